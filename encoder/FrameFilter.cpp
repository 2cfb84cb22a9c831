// Frame filter: per-row deblocking, then border extension and announcement of each final row.
#include "FrameFilter.h"
#include "TComDataCU.h"
#include "TComPic.h"
#include "TComRom.h"
#include "TEncTop.h"
#include "primitives.h"

namespace zolt {

// Deblocks the reconstructed picture one CTU row at a time, then pads its borders. start binds a
// picture and resets two counters, enqueueRow raises the last released row, and findJob lets one
// worker at a time process the row after the last finished one. A row becomes final one step late,
// because deblocking the next row still alters its bottom lines, so processRow publishes row r - 1
// while handling row r. wait blocks until the last row is done.
FrameFilter::FrameFilter()
    : m_top(NULL), m_pic(NULL), m_busy(0), m_entropy(NULL), m_rdCoder(NULL), m_rowCount(0), m_lastRowReleased(-1),
      m_lastRowDone(-1)
{
}

FrameFilter::~FrameFilter()
{
    destroy();
}

void FrameFilter::init(TEncTop *top, int rowCount, TEncEntropy *entropy, TEncSbac *rdCoder)
{
    m_top = top;
    m_rowCount = rowCount;
    m_entropy = entropy;
    m_rdCoder = rdCoder;
    if (top->param.bEnableLoopFilter)
        m_loopFilter.create(g_maxCUDepth);
}

void FrameFilter::destroy()
{
    flush();
    m_loopFilter.destroy();
}

// A failed exchange writes the flag's current value into idle, so the loop sets idle back to 0;
// otherwise the next attempt would match a busy flag and take it from its holder.
void FrameFilter::start(TComPic *pic)
{
    // a worker may still stand in findJob of the previous picture: reset under the busy flag
    for (int idle = 0; !m_busy.compare_exchange_weak(idle, 1); idle = 0)
        std::this_thread::yield();
    m_pic = pic;
    m_loopFilter.setCfg(pic->getSlice()->getPPS()->getLoopFilterAcrossSlicesEnabledFlag());
    m_lastRowReleased = -1;
    m_lastRowDone = -1;
    m_busy = 0;
    if (m_pool && m_top->param.bEnableWavefront)
        enqueue();
}

void FrameFilter::enqueueRow(int row)
{
    // Raises the released row as a maximum: with 4 stored, a call for row 3 changes nothing. A
    // failed exchange reloads released, so the loop ends once another thread has stored an equal
    // or higher row.
    int released = m_lastRowReleased.load();
    while (released < row && !m_lastRowReleased.compare_exchange_weak(released, row))
        ;
    if (m_pool)
        m_pool->pokeIdleThread();
}

void FrameFilter::wait()
{
    m_doneEvent.wait();
    if (m_pool)
        dequeue();
}

bool FrameFilter::findJob()
{
    int idle = 0;
    // The strong form matters because there is no retry: a spurious failure would report no work
    // while a row is waiting.
    if (!m_busy.compare_exchange_strong(idle, 1))
        return false;
    bool found = m_lastRowDone < m_lastRowReleased;
    if (found)
        processRow(m_lastRowDone + 1);
    m_busy = 0;
    return found;
}

void FrameFilter::processRow(int row)
{
    if (m_top->param.bEnableLoopFilter)
        xDeblockRow(row);

    // deblocking row r changes up to three lines at the bottom of row r - 1, which is now final
    if (row >= 1)
    {
        xExtendRowBorders(row - 1, (int)g_maxCUHeight);
        if (row == 1)
            xExtendTopBottom(true);
        // Counted after the borders are filled, so a row announced here already has its side
        // margins, and row 0 its top margin.
        m_pic->incrementRowsReady();
    }
    if (row == m_rowCount - 1)
    {
        // The last row may be partial: height 1080 with 64-line CTUs leaves 56 lines, while 1088
        // leaves remainder 0 and so takes the full 64.
        int lines = m_pic->getPicYuvRec()->getHeight() % (int)g_maxCUHeight;
        xExtendRowBorders(row, lines ? lines : (int)g_maxCUHeight);
        if (row == 0)
            xExtendTopBottom(true);
        xExtendTopBottom(false);
        m_pic->incrementRowsReady();
    }
    m_lastRowDone = row;
    if (row == m_rowCount - 1)
        m_doneEvent.trigger();
}

void FrameFilter::xDeblockRow(int row)
{
    // vertical edges of CTU c before the horizontal edges of CTU c - 1, whose left samples they change
    uint32_t columns = m_pic->getFrameWidthInCU(), first = (uint32_t)row * columns;
    for (uint32_t c = 0; c < columns; c++)
    {
        // With three columns the order is V0, V1, H0, V2, H1, and H2 after the loop.
        m_loopFilter.loopFilterCU(m_pic->getCU(first + c), EDGE_VER);
        if (c > 0)
            m_loopFilter.loopFilterCU(m_pic->getCU(first + c - 1), EDGE_HOR);
    }
    m_loopFilter.loopFilterCU(m_pic->getCU(first + columns - 1), EDGE_HOR);
}

void FrameFilter::xExtendRowBorders(int row, int lines)
{
    TComPicYuv *rec = m_pic->getPicYuvRec();
    int cuAddr = row * (int)m_pic->getFrameWidthInCU();
    int width = rec->getWidth();
    primitives.extendRowBorder(rec->getLumaAddr(cuAddr), rec->getStride(), width, lines, rec->getLumaMarginX());
    primitives.extendRowBorder(rec->getCbAddr(cuAddr), rec->getCStride(), width / 2, lines / 2, rec->getChromaMarginX());
    primitives.extendRowBorder(rec->getCrAddr(cuAddr), rec->getCStride(), width / 2, lines / 2, rec->getChromaMarginX());
}

namespace {

// Replicates the line at `line` (margins included) into the `count` lines beyond it in direction dirStride.
void replicateLine(pixel *line, intptr_t dirStride, int bytes, int count)
{
    for (int i = 1; i <= count; i++)
        memcpy(line + i * dirStride, line, bytes);
}

} // namespace

// Must run after the side margins of the first or last row are filled: the copied line includes
// them, which is what fills the corners.
void FrameFilter::xExtendTopBottom(bool top)
{
    TComPicYuv *rec = m_pic->getPicYuvRec();
    int lumaLine = top ? 0 : rec->getHeight() - 1, chromaLine = top ? 0 : rec->getHeight() / 2 - 1;
    intptr_t stride = rec->getStride(), cstride = rec->getCStride();
    int padX = rec->getLumaMarginX(), cpadX = rec->getChromaMarginX();
    int lumaBytes = rec->getWidth() + 2 * padX, chromaBytes = rec->getWidth() / 2 + 2 * cpadX;
    replicateLine(rec->getLumaAddr() + lumaLine * stride - padX, top ? -stride : stride, lumaBytes,
                  rec->getLumaMarginY());
    replicateLine(rec->getCbAddr() + chromaLine * cstride - cpadX, top ? -cstride : cstride, chromaBytes,
                  rec->getChromaMarginY());
    replicateLine(rec->getCrAddr() + chromaLine * cstride - cpadX, top ? -cstride : cstride, chromaBytes,
                  rec->getChromaMarginY());
}

} // namespace zolt
