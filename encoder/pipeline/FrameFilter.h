// In-loop filtering of a picture row by row behind the coding rows: deblocking, SAO, border extension, row announcement.
#ifndef ZOLT_FRAMEFILTER_H
#define ZOLT_FRAMEFILTER_H

#include <atomic>

#include "common/filter/TComLoopFilter.h"
#include "encoder/sao/TEncSampleAdaptiveOffset.h"
#include "common/threading/threading.h"
#include "common/threading/threadpool.h"

namespace zolt {

class TComPic;
class TEncEntropy;
class TEncSbac;
class TEncTop;

// Shaped as a job provider of the worker pool: rows are released with enqueueRow and taken by
// findJob one at a time and in order. Without a pool the frame encoder calls processRow itself.
class FrameFilter : public JobProvider
{
public:
    FrameFilter();
    ~FrameFilter() override;

    // entropy and rdCoder are row 0's dispatcher and running coder, for counting SAO bits. False when
    // memory runs out.
    bool init(TEncTop *top, int rowCount, TEncEntropy *entropy, TEncSbac *rdCoder);
    void destroy();

    // On the encoder top's thread before the picture is coded: its SAO records (made once per
    // picture), so that coding on the frame encoder's thread allocates nothing.
    void preparePicture(TComPic *pic);

    // Begins a picture: no row released or done; with a pool and wavefront coding the filter
    // joins the pool's providers.
    void start(TComPic *pic);
    // Rows up to and including row may now be filtered; a lower row than one released before
    // changes nothing (rows may complete out of order).
    void enqueueRow(int row);
    // Filters the next released row unless another worker is filtering; true when it did.
    bool findJob() override;
    // Filters row, makes row - 1 (and the last row, when row is the last) final: borders extended
    // and announced to the picture's waiters. With picture-based SAO rows are only deblocked here.
    void processRow(int row);
    // Blocks until the last row is done, then leaves the pool. With picture-based SAO it then
    // decides and applies SAO for the whole picture and makes every row final.
    void wait();

    int getLastRowDone() const { return m_lastRowDone; }
    // Takes the picture's lambdas and hierarchy depth before start().
    TEncSampleAdaptiveOffset &getSAO() { return m_sao; }

private:
    TEncTop         *m_top;
    TComPic         *m_pic;
    std::atomic<int> m_busy;
    TComLoopFilter   m_loopFilter;
    TEncSampleAdaptiveOffset m_sao;
    TEncEntropy     *m_entropy;
    TEncSbac        *m_rdCoder;
    int              m_rowCount;
    std::atomic<int> m_lastRowReleased;
    int              m_lastRowDone;
    Event            m_doneEvent;

    bool xSaoOn() const;
    bool xSaoRowWise() const;
    void xDeblockRow(int row);
    // SAO of every enabled component of a decided row, then PCM and lossless samples put back.
    void xSaoRow(int row);
    // Extends the row's margins (top and bottom ones at the picture's ends) and announces it.
    void xFinishRow(int row);
    // Extends the left and right margins of a CTU row of `lines` luma lines.
    void xExtendRowBorders(int row, int lines);
    // Copies the first (top) or last line of every plane, margins included, into its margin.
    void xExtendTopBottom(bool top);

    FrameFilter(const FrameFilter &) = delete;
    FrameFilter &operator=(const FrameFilter &) = delete;
};

} // namespace zolt

#endif // ZOLT_FRAMEFILTER_H
