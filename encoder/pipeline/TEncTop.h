// Encoder top level: per-sequence state, the picture pipeline through the frame encoders,
// per-picture PSNR and hash, statistics and the summary.
#ifndef ZOLT_TENCTOP_H
#define ZOLT_TENCTOP_H

#include "encoder/bitstream/AccessUnit.h"
#include "encoder/pipeline/AnalysisPool.h"
#include "encoder/pipeline/DPB.h"
#include "encoder/bitstream/SEIwrite.h"
#include "encoder/api/TEncCfg.h"

#include <deque>
#include <vector>

namespace zolt {

class FrameEncoder;
class Lookahead;
class ThreadPool;
class RateControl;
class TComPic;
class TComPicSym;

// Sums over the output pictures of one slice type (or of all).
struct EncStats
{
    double   psnrY = 0, psnrU = 0, psnrV = 0;
    double   ssimY = 0;  // stays 0 when SSIM is off
    double   bits = 0;
    uint64_t rdEvaluations = 0;   // mode trials priced by full RD cost
    uint32_t count = 0;

    void add(const double psnr[3], double ssim, double pictureBits, uint64_t pictureRdEvaluations)
    {
        psnrY += psnr[0];
        psnrU += psnr[1];
        psnrV += psnr[2];
        ssimY += ssim;
        bits += pictureBits;
        rdEvaluations += pictureRdEvaluations;
        count++;
    }

    // 6:1:1 luma/chroma weighting of the mean PSNRs; 0/0 (not a number) without pictures.
    double globalPsnr() const { return (6 * psnrY + psnrU + psnrV) / (8.0 * count); }
};

class TEncTop : public TEncCfg
{
public:

    TEncTop();
    virtual ~TEncTop();

    // Both false (after logging why) when the encoder cannot be built; destroy() then frees what
    // was built. Memory that `new` cannot get surfaces as std::bad_alloc.
    bool create();
    bool init();
    // Waits for every frame encoder still coding, then frees everything.
    void destroy();

    int  getStreamHeaders(AccessUnit& accessUnit);

    // Takes one picture (none when flushing), returns at most one finished picture (in coding
    // order) with its NAL units in accessUnit, and starts the next decided picture. 1 when a
    // picture was output, 0 when none, -1 when memory ran out (logged; the encoder is then only
    // fit to be destroyed).
    int  encode(bool flush, const zolt_picture_t* pictureIn, zolt_picture_t* pictureOut, AccessUnit& accessUnit);

    // Prints the per-type and global lines (log level 2 and up); returns the global PSNR.
    double printSummary();

    // PSNR, statistics (with the picture's RD evaluations), optional hash SEI (appended to accessUnit)
    // and debug line of an output picture; returns its bits without SEI.
    double calculateHashAndPSNR(TComPic* pic, AccessUnit& accessUnit, uint64_t rdEvaluations);

    const EncStats& getStats(int sliceType) const { return m_stats[sliceType]; }
    const EncStats& getStatsAll() const           { return m_statsAll; }

    ThreadPool*   m_threadPool;
    PicList       m_allPictures;   // owns every picture made; the lists below only point at them
    PicList       m_freeList;
    // Coding data no picture holds (owned here): a picture takes one when its coding starts and gives
    // it back when it is recycled, so pictures waiting in the lookahead hold none.
    std::vector<TComPicSym*> m_codingDataPool;
    // The latest output picture: its reconstruction is the caller's until the next call.
    TComPic*      m_heldOutput;
    int           m_pocLast;
    Lookahead*    m_lookahead;
    FrameEncoder* m_frameEncoders;
    AnalysisPool  m_analysisPool;   // for the rows running at once: one per worker, or per frame encoder without
    DPB*          m_dpb;
    RateControl*  m_rateControl;
    int           m_curEncoder;

protected:

    // The shared worker pool for numThreads workers (0: one per processor); its thread count.
    int obtainThreadPool(int numThreads, int& missing) override;

private:

    // Input time stamps in input order: the n-th access unit out is decoded at the n-th of them, shifted
    // back by the reorder delay so that no picture is decoded after it is presented.
    std::deque<int64_t> m_inputPts;
    int64_t       m_dtsShift;
    bool          m_dtsShiftKnown;

    SEIWriter     m_seiWriter;
    EncStats      m_statsAll;
    EncStats      m_stats[3];   // by slice type B, P, I

    TComPic* xGetNewPicture();
    // Sends unreferenced pictures to the free list and their coding data to the pool.
    void     xRecycle();
    int64_t  xNextDts();
    // False (logged) when the picture's coding data cannot be built.
    bool     xStartPicture(TComPic* pic, FrameEncoder* frameEncoder);
    void     xPrintPictureLine(TComPic* pic, double bits, const double psnr[3], double ssim, const char* hashName,
                               const std::string& hash);
};

} // namespace zolt

#endif // ZOLT_TENCTOP_H
