// In-loop filtering of a picture CTU by CTU behind the coding rows: deblocking, SAO, border extension, progress.
#ifndef ZOLT_FRAMEFILTER_H
#define ZOLT_FRAMEFILTER_H

#include <array>
#include <atomic>
#include <vector>

#include "common/filter/TComLoopFilter.h"
#include "encoder/entropy/TEncBinCABAC.h"
#include "encoder/entropy/TEncEntropy.h"
#include "encoder/entropy/TEncSbac.h"
#include "encoder/sao/TEncSampleAdaptiveOffset.h"
#include "common/threading/threading.h"
#include "common/threading/threadpool.h"

namespace zolt {

class TComPic;
class TEncTop;

// Each CTU passes through these steps, each taken as soon as the coded CTUs and the earlier steps of
// its neighbours allow, so that the result never depends on the timing:
//   pre-statistics  SAO border statistics before deblocking (only with saoLcuBoundary)
//   deblocking      step s of a row: vertical edges of CTU s, then horizontal edges of CTU s but its
//                   last segment, and of the last segment of CTU s - 1; the samples it finishes are
//                   copied for SAO's classification
//   parts A-D       SAO decision (with A) and application, borders extended, progress announced: A
//                   left of the unsettled columns (which the next CTU's deblocking changes) and above
//                   the unsettled lines (which the row below changes), B right of A, C and D below them
// Shaped as a job provider of the worker pool: findJob takes every step that is ready, one worker
// at a time. Without a pool the frame encoder calls advance() itself.
class FrameFilter : public JobProvider
{
public:
    // Columns of a horizontal-edge segment, decided and filtered on their own.
    static const int kSegment = 4;

    FrameFilter();
    ~FrameFilter() override;

    // False when memory runs out.
    bool init(TEncTop *top, int rowCount);
    void destroy();

    // On the encoder top's thread before the picture is coded: its SAO records (made once per
    // picture), so that coding on the frame encoder's thread allocates nothing.
    void preparePicture(TComPic *pic);

    // Begins a picture: nothing filtered; with a pool and wavefront coding the filter joins the
    // pool's providers.
    void start(TComPic *pic);
    // More CTUs of the picture are coded: a worker looks for ready steps.
    void notifyCoded();
    // Takes every ready step unless another worker is filtering; true when it took one.
    bool findJob() override;
    // Takes every ready step; on the thread that owns the filter when there is no pool.
    void advance();
    // Blocks until the whole picture is filtered, then leaves the pool. With picture-based SAO it
    // then decides and applies SAO for the whole picture and makes every CTU final.
    void wait();

    // Takes the picture's lambdas before start().
    TEncSampleAdaptiveOffset &getSAO() { return m_sao; }

private:
    TEncTop         *m_top;
    TComPic         *m_pic;
    std::atomic<int> m_busy;
    std::atomic<unsigned> m_pending;    // notifications so far; a change means there may be new work
    TComLoopFilter   m_loopFilter;
    TEncSampleAdaptiveOffset m_sao;
    TEncEntropy      m_saoEntropy;      // the SAO decision's own rate counting
    TEncSbac         m_saoCoder;
    TEncBinCABACCounter m_saoBins;
    int              m_rowCount;
    int              m_columns;
    bool             m_done;
    // steps taken per row: deblocking 0..columns + 1, the others 0..columns; parts A, B, C, D
    std::vector<int> m_preDone, m_deblockDone, m_partDone[4];
    // what was announced per row: upper parts, settled and final CTUs
    std::vector<int> m_upperDone, m_settledDone, m_finalDone;
    Event            m_doneEvent;

    std::array<std::vector<int> *, 9> xStepCounts();
    bool xSaoOn() const;
    bool xSaoCtuWise() const;
    // Whether the first `count` CTUs of `row` are coded; rows past the last count as coded.
    bool xCoded(int row, int count) const;
    bool xPreReady(int row, int col) const;
    bool xDeblockReady(int row, int step) const;
    void xPartRect(int part, int &xFrom, int &xTo, int &yFrom, int &yTo) const;
    bool xPartReady(int part, int row, int col) const;
    // One pass over the rows taking every ready step; true when it took any.
    bool xAdvanceRows();
    void xDeblockStep(int row, int step);
    void xSaveDeblocked(int row, int step);
    // SAO of one part of a CTU (the decision comes with part A), PCM and lossless samples put back,
    // then the part's margins extended.
    void xPart(int part, int row, int col, bool sao);
    // Announces what the row's parts made final; true when it announced more.
    bool xAnnounce(int row);
    // Extends the margins next to luma columns [xFrom, xTo) and lines [yFrom, yTo) of a CTU (and the
    // chroma samples with them).
    void xFinishPart(int row, int col, int xFrom, int xTo, int yFrom, int yTo);

    FrameFilter(const FrameFilter &) = delete;
    FrameFilter &operator=(const FrameFilter &) = delete;
};

} // namespace zolt

#endif // ZOLT_FRAMEFILTER_H
