// Codes one picture at a time into one access unit on a thread of its own.
#ifndef ZOLT_FRAMEENCODER_H
#define ZOLT_FRAMEENCODER_H

#include "encoder/bitstream/AccessUnit.h"
#include "encoder/pipeline/CTUAnalysis.h"
#include "encoder/pipeline/CTURow.h"
#include "encoder/pipeline/CoefficientStore.h"
#include "encoder/pipeline/FrameFilter.h"
#include "encoder/bitstream/TComBitStream.h"
#include "common/picture/TComSlice.h"
#include "encoder/entropy/TEncBinCABAC.h"
#include "encoder/bitstream/TEncCavlc.h"
#include "encoder/entropy/TEncSbac.h"
#include "encoder/analysis/motion/MotionReach.h"
#include "common/threading/threading.h"
#include "common/threading/wavefront.h"
#include "common/picture/TComPic.h"

#include <atomic>

namespace zolt {

class TComPic;
class TEncTop;

// With a pool and wavefront coding on, the CTU rows run on the pool's workers, each row two
// CTUs behind the row above; otherwise they run in order on the frame encoder's thread.
class FrameEncoder : public WaveFront, public Thread, public ReferenceListener
{
public:

    FrameEncoder();
    virtual ~FrameEncoder();

    // Builds the rows and parameter sets and starts the thread, which then waits for pictures.
    // False when memory runs out or the thread cannot start; destroy() undoes what was done.
    bool init(TEncTop* top, int rowCount);
    // Before init: the pool of the wavefront and of the frame filter.
    void setThreadPool(ThreadPool* pool);
    // Waits for a picture still being coded, stops the thread and frees the rows.
    void destroy();

    void threadMain() override;

    // Hand-over, on the encoder top's thread before startEncode().
    void initSlice(TComPic* pic);
    void computeLambdaForQp();
    void startEncode();

    // Null when idle; otherwise waits for the picture, moves its NAL units into accessUnit and
    // returns it. failed: memory ran out while its slice was written (it then has no NAL units).
    TComPic* getEncodedPicture(AccessUnit& accessUnit, bool& failed);

    // VPS, SPS and PPS NAL units.
    int getStreamHeaders(AccessUnit& accessUnit);

    TComSPS* getSPS() { return &m_sps; }
    TComPPS* getPPS() { return &m_pps; }
    TComPic* getPic() { return m_pic; }
    // Whether the rows run on the pool's workers (wavefront) rather than on this encoder's thread.
    bool     rowsRunOnPool() const;
    double   getLambda() const { return m_lambda; }
    // Mode trials priced by full RD cost in the picture getEncodedPicture returned last.
    uint64_t getRdEvaluations() const { return m_rdEvaluations; }

    // The coding steps, run on the frame encoder's thread.
    void compressFrame();
    void compressCTURows();
    void processRow(int row) override;
    // A reference picture made progress: stalled rows that can go on are queued again.
    void referenceProgressed() override;
    void encodeSlice(TComOutputBitstream* substreams, int numSubstreams);
    // Slice header, substreams and entry points of the coded rows into the access unit.
    void writeSlice();
    void xWriteSliceNal(OutputNALUnit& nalu);

private:

    Event               m_startEvent;
    Event               m_finishedEvent;
    bool                m_keepRunning;
    TComSPS             m_sps;
    TComPPS             m_pps;
    TEncTop*            m_top;
    TEncSbac            m_frameCoder;
    TEncEntropy         m_entropy;      // slice writing
    TEncCu              m_sliceCuCoder; // codes the decided CTUs into the substreams (no analysis buffers)
    TEncBinCABAC        m_frameArithmeticCoder;
    TEncCavlc           m_headerWriter;
    FrameFilter         m_frameFilter;
    TComBitCounter      m_bitCounter;
    TComPic*            m_pic;
    bool                m_running;      // the thread has a picture (startEncode until collected)
    bool                m_failed;       // the picture's slice could not be written
    AccessUnit          m_accessUnit;
    int                 m_rowCount;
    MotionReach         m_reach;        // how far below and right of a CTU its motion reads the references
    CTURow*             m_rows;
    // The levels of the picture's CTUs from mode decision until the slice is written, so the frame encoder
    // keeps them rather than every picture. A CU record holds them as 32-bit values only while its CTU is
    // analysed or written (m_ctuCoefficients).
    CoefficientStore    m_coefficientStore;
    int32_t*            m_ctuCoefficients;
    Event               m_rowsDoneEvent;
    std::atomic<int>    m_rowsCompleted;
    double              m_lambda;
    AnalysisSetup       m_setup;        // what every running row's analysis is set to
    std::atomic<uint64_t> m_runRdEvaluations;   // added by each run of a row
    uint64_t            m_rdEvaluations;

    // A run of a row: takes analysis objects set up for the picture, with the row's CABAC estimate.
    CTUAnalysis* xBeginRun(CTURow& ctuRow);
    // Before the row may run elsewhere: keeps its estimate and gives the analysis objects back.
    void xEndRun(CTURow& ctuRow, CTUAnalysis* analysis);
    // Whether row `row` may code column `col`: the row above is two CTUs ahead (or complete).
    bool xAboveIsAhead(int row, int col) const;
    void xCompressRowsOnPool();
    // Whether every reference is final as far as the CTU at (row, col) may read it; with wait, once it is.
    bool xReferencesReady(int row, int col, bool wait = false) const;
    void xStallOnReferences(int row, int col);
    void xRowCompleted(int row);

    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;
};

} // namespace zolt

#endif // ZOLT_FRAMEENCODER_H
