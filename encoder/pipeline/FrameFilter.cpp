// Frame filter: per-CTU deblocking and SAO behind the coding rows, then border extension and announcement.
#include "encoder/pipeline/FrameFilter.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/base/TComRom.h"
#include "encoder/pipeline/TEncTop.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace zolt {

FrameFilter::FrameFilter()
    : m_top(NULL), m_pic(NULL), m_busy(0), m_pending(0), m_rowCount(0), m_columns(0), m_done(true)
{
    m_saoCoder.init(&m_saoBins);
}

FrameFilter::~FrameFilter()
{
    destroy();
}

bool FrameFilter::init(TEncTop *top, int rowCount)
{
    m_top = top;
    m_rowCount = rowCount;
    m_columns = (int)((top->codedWidth + g_maxCUWidth - 1) / g_maxCUWidth);
    for (std::vector<int>* steps : { &m_preDone, &m_deblockDone, &m_saoDone, &m_upperDone, &m_lowerDone, &m_finalDone })
        steps->assign((size_t)rowCount, 0);
    const zolt_param_t &param = top->param;
    if (param.bEnableLoopFilter)
        m_loopFilter.create(g_maxCUDepth);
    if (param.bEnableSAO)
    {
        m_sao.setSaoLcuBoundary(param.saoLcuBoundary);
        m_sao.setSaoLcuBasedOptimization(param.saoLcuBasedOptimization);
        if (!m_sao.create(top->codedWidth, top->codedHeight, (int)g_maxCUWidth, (int)g_maxCUHeight))
            return false;
        m_sao.createEncBuffer();
    }
    return true;
}

void FrameFilter::preparePicture(TComPic *pic)
{
    if (xSaoOn() && !pic->getPicSym()->getSaoParam())
        pic->getPicSym()->allocSaoParam(&m_sao);
}

void FrameFilter::destroy()
{
    flush();
    m_loopFilter.destroy();
    m_sao.destroyEncBuffer();
    m_sao.destroy();
}

void FrameFilter::start(TComPic *pic)
{
    // a worker may still stand in findJob of the previous picture: reset under the busy flag
    for (int idle = 0; !m_busy.compare_exchange_weak(idle, 1); idle = 0)
        std::this_thread::yield();
    m_pic = pic;
    m_loopFilter.setCfg(pic->getSlice()->getPPS()->getLoopFilterAcrossSlicesEnabledFlag());
    for (std::vector<int>* steps : { &m_preDone, &m_deblockDone, &m_saoDone, &m_upperDone, &m_lowerDone, &m_finalDone })
        std::fill(steps->begin(), steps->end(), 0);
    m_done = false;
    if (xSaoOn())
    {
        m_sao.resetStats();
        m_sao.createPicSaoInfo(pic);
        SAOParam *saoParam = pic->getPicSym()->getSaoParam();
        m_sao.resetSAOParam(saoParam);
        m_sao.rdoSaoUnitRowInit(saoParam);
        m_sao.startSaoEnc(pic, &m_saoEntropy, &m_saoCoder);
    }
    m_busy = 0;
    if (m_pool && m_top->param.bEnableWavefront)
        enqueue();
}

void FrameFilter::notifyCoded()
{
    m_pending.fetch_add(1, std::memory_order_acq_rel);
    if (m_pool)
        m_pool->pokeIdleThread();
}

// A notification that comes while another worker holds the filter is seen by that worker: it
// looks again whenever the count changed during its pass.
bool FrameFilter::findJob()
{
    bool worked = false;
    for (;;)
    {
        int idle = 0;
        if (!m_busy.compare_exchange_strong(idle, 1))
            return worked;
        const unsigned seen = m_pending.load(std::memory_order_acquire);
        while (!m_done && xAdvanceRows())
            worked = true;
        m_busy = 0;
        if (m_pending.load(std::memory_order_acquire) == seen)
            return worked;
    }
}

void FrameFilter::advance()
{
    while (!m_done && xAdvanceRows())
        ;
}

void FrameFilter::wait()
{
    m_doneEvent.wait();
    if (m_pool)
        dequeue();
    if (xSaoOn() && !xSaoCtuWise())
    {
        m_sao.SAOProcess(m_pic->getPicSym()->getSaoParam());
        m_sao.endSaoEnc();
        m_sao.PCMLFDisableProcess(m_pic);
        for (int row = 0; row < m_rowCount; row++)
        {
            for (int col = 0; col < m_columns; col++)
                xFinishCtu(row, col, 0, (int)g_maxCUHeight);
            m_pic->setColumnsUpperFinal(row, m_columns);
            m_pic->setColumnsFinal(row, m_columns);
        }
    }
}

bool FrameFilter::xSaoOn() const
{
    return m_top->param.bEnableSAO != 0;
}

bool FrameFilter::xSaoCtuWise() const
{
    return xSaoOn() && m_top->param.saoLcuBasedOptimization;
}

bool FrameFilter::xCoded(int row, int count) const
{
    return row >= m_rowCount || m_pic->getCuRowProgress(row) >= count;
}

// Border statistics read the CTU and its neighbours before any of them is deblocked, with the row
// above deblocked as far as it reaches into the CTU's surroundings.
bool FrameFilter::xPreReady(int row, int col) const
{
    const int right = std::min(col + 2, m_columns);
    return xCoded(row, right) && xCoded(row + 1, right) &&
           (row == 0 || m_deblockDone[row - 1] >= std::min(col + 3, m_columns + 1));
}

// Intra prediction of the row below reads the unfiltered copy of a row's last line, so a row is
// deblocked right behind its own coding. Steps of a row follow the same step of the row above (its
// horizontal edges come after the vertical edges there).
bool FrameFilter::xDeblockReady(int row, int step) const
{
    const int coded = std::min(step + 1, m_columns);
    return xCoded(row, coded) && (row == 0 || m_deblockDone[row - 1] >= step + 1) &&
           (!m_sao.getSaoLcuBoundary() || !xSaoCtuWise() || m_preDone[row] >= coded);
}

// The decision of a CTU reads its deblocked area above the unsettled lines, short of the samples its
// neighbours may have SAO-filtered (the line above comes from the saved copy), and the decisions of
// the row above, whose parameters it may merge; the application of its upper part reads the
// deblocked samples around that part: step col + 1 finishes the CTU and the first column right of it.
bool FrameFilter::xSaoReady(int row, int col) const
{
    return m_deblockDone[row] >= col + 2 && (row == 0 || m_saoDone[row - 1] >= col + 1);
}

// The lower part reads the saved deblocked first line of the row below and the saved last line of
// the upper parts beside it.
bool FrameFilter::xLowerReady(int row, int col) const
{
    return m_deblockDone[row + 1] >= col + 2 && m_saoDone[row] >= std::min(col + 2, m_columns);
}

bool FrameFilter::xUpperReady(int row, int col) const
{
    if (xSaoCtuWise())
        return m_saoDone[row] >= col + 1;
    // the vertical edges of the next CTU change the last three columns of this one
    return m_deblockDone[row] >= col + 2;
}

bool FrameFilter::xFinalReady(int row, int col) const
{
    if ((row > 0 && m_finalDone[row - 1] < col + 1) || m_upperDone[row] < col + 1)
        return false;
    if (xSaoCtuWise())
        return (xSplit(row) ? m_lowerDone[row] : m_saoDone[row]) >= col + 1;
    // deblocking of the row below changes the last three lines of this one
    return m_deblockDone[std::min(row + 1, m_rowCount - 1)] >= col + 2;
}

int FrameFilter::xUpperLines(int row) const
{
    return xSplit(row) ? (int)g_maxCUHeight - TComPic::UNSETTLED_LINES : (int)g_maxCUHeight;
}

bool FrameFilter::xAdvanceRows()
{
    const bool ctuSao = xSaoCtuWise();
    const bool pre = ctuSao && m_sao.getSaoLcuBoundary();
    // with SAO decided for the whole picture, nothing is final before wait()
    const bool announce = ctuSao || !xSaoOn();
    bool any = false;
    for (int row = 0; row < m_rowCount; row++)
    {
        if (m_finalDone[row] == m_columns)
            continue;
        for (bool moved = true; moved;)
        {
            moved = false;
            if (pre && m_preDone[row] < m_columns && xPreReady(row, m_preDone[row]))
            {
                m_sao.calcSaoPreStats(row, m_preDone[row]++);
                moved = true;
            }
            if (m_deblockDone[row] <= m_columns && xDeblockReady(row, m_deblockDone[row]))
            {
                const int step = m_deblockDone[row]++;
                xDeblockStep(row, step);
                // the lines on both sides of the row's top edge are deblocked up to the step's
                // segment of CTU s now
                if (ctuSao && row > 0)
                {
                    const int ctuW = (int)g_maxCUWidth, width = m_pic->getPicYuvRec()->getWidth();
                    const int from = step ? (step - 1) * ctuW + kSegment : 0;
                    m_sao.saveDeblockedLines(row, from, std::min(step * ctuW + kSegment, width));
                }
                moved = true;
            }
            if (ctuSao && m_saoDone[row] < m_columns && xSaoReady(row, m_saoDone[row]))
            {
                xSaoCtu(row, m_saoDone[row]++, false);
                moved = true;
            }
            if (ctuSao && xSplit(row) && m_lowerDone[row] < m_columns && xLowerReady(row, m_lowerDone[row]))
            {
                xSaoCtu(row, m_lowerDone[row]++, true);
                moved = true;
            }
            if (announce && m_upperDone[row] < m_columns && xUpperReady(row, m_upperDone[row]))
            {
                int col = m_upperDone[row];
                for (; col < m_columns && xUpperReady(row, col); col++)
                    xFinishCtu(row, col, 0, xUpperLines(row));
                m_upperDone[row] = col;
                m_pic->setColumnsUpperFinal(row, col);
                moved = true;
            }
            if (announce && m_finalDone[row] < m_columns && xFinalReady(row, m_finalDone[row]))
            {
                int col = m_finalDone[row];
                for (; col < m_columns && xFinalReady(row, col); col++)
                    xFinishCtu(row, col, xUpperLines(row), (int)g_maxCUHeight);
                m_finalDone[row] = col;
                m_pic->setColumnsFinal(row, col);
                moved = true;
            }
            any |= moved;
        }
    }

    const int last = m_rowCount - 1;
    bool finished = xSaoOn() && !ctuSao ? m_deblockDone[last] == m_columns + 1 : m_finalDone[last] == m_columns;
    if (finished)
    {
        if (ctuSao)
            m_sao.endSaoEnc();
        m_done = true;
        m_doneEvent.trigger();
    }
    return any;
}

void FrameFilter::xDeblockStep(int row, int step)
{
    if (!m_top->param.bEnableLoopFilter)
        return;
    // vertical edges of CTU s before the horizontal edges of CTU s - 1, whose right samples they change;
    // the first segment of CTU s's horizontal edges, which only the vertical edges at its left
    // boundary reach, is deblocked with them
    uint32_t first = (uint32_t)(row * m_columns);
    if (step < m_columns)
        m_loopFilter.loopFilterCU(m_pic->getCU(first + (uint32_t)step), EDGE_VER);
    if (step > 0)
        m_loopFilter.loopFilterCU(m_pic->getCU(first + (uint32_t)step - 1), EDGE_HOR, kSegment);
    if (step < m_columns)
        m_loopFilter.loopFilterCU(m_pic->getCU(first + (uint32_t)step), EDGE_HOR, 0, kSegment);
}

void FrameFilter::xSaoCtu(int row, int col, bool lower)
{
    SAOParam *saoParam = m_pic->getPicSym()->getSaoParam();
    if (!lower)
        m_sao.rdoSaoUnit(saoParam, row, col);
    const int split = xSplit(row) ? xUpperLines(row) : 0;
    for (int comp = 0; comp < 3; comp++)
        if (saoParam->saoFlag[comp ? 1 : 0])
            m_sao.processSaoUnit(saoParam->lcuParams[comp], row, col, comp, split, lower);

    const TComSlice *slice = m_pic->getSlice();
    bool pcm = slice->getSPS()->getUsePCM() && slice->getSPS()->getPCMFilterDisableFlag();
    if (pcm || slice->getPPS()->getTransquantBypassEnableFlag())
        m_sao.xPCMCURestoration(m_pic->getCU((uint32_t)(row * m_columns + col)), 0, 0);
}

namespace {

struct PlaneGeometry
{
    pixel *origin;
    intptr_t stride;
    int width, height, padX, padY, ctuWidth, ctuHeight;
};

// Extends the margins next to lines [yFrom, yTo) of one CTU of a plane: left and right at the
// picture's sides, then above and below (corners included) at the picture's top and bottom.
void extendCtuMargins(const PlaneGeometry &p, int row, int col, int rows, int columns, int yFrom, int yTo)
{
    const int x0 = col * p.ctuWidth, y0 = row * p.ctuHeight;
    const int w = std::min(p.ctuWidth, p.width - x0), h = std::min(yTo, p.height - y0);
    if (yFrom >= h)
        return;
    for (int y = y0 + yFrom; y < y0 + h; y++)
    {
        pixel *line = p.origin + y * p.stride;
        if (col == 0)
            memset(line - p.padX, line[0], (size_t)p.padX);
        if (col == columns - 1)
            memset(line + p.width, line[p.width - 1], (size_t)p.padX);
    }
    const int from = col == 0 ? -p.padX : x0, to = col == columns - 1 ? p.width + p.padX : x0 + w;
    if (row == 0 && yFrom == 0)
        for (int i = 1; i <= p.padY; i++)
            memcpy(p.origin - i * p.stride + from, p.origin + from, (size_t)(to - from));
    if (row == rows - 1 && y0 + h == p.height)
    {
        const pixel *lastLine = p.origin + (p.height - 1) * p.stride;
        for (int i = 1; i <= p.padY; i++)
            memcpy(p.origin + (p.height - 1 + i) * p.stride + from, lastLine + from, (size_t)(to - from));
    }
}

} // namespace

void FrameFilter::xFinishCtu(int row, int col, int yFrom, int yTo)
{
    TComPicYuv *rec = m_pic->getPicYuvRec();
    const int width = rec->getWidth(), height = rec->getHeight();
    const int ctuW = (int)g_maxCUWidth, ctuH = (int)g_maxCUHeight;
    const PlaneGeometry planes[3] = {
        { rec->getLumaAddr(), rec->getStride(), width, height, rec->getLumaMarginX(), rec->getLumaMarginY(), ctuW, ctuH },
        { rec->getCbAddr(), rec->getCStride(), width / 2, height / 2, rec->getChromaMarginX(), rec->getChromaMarginY(),
          ctuW / 2, ctuH / 2 },
        { rec->getCrAddr(), rec->getCStride(), width / 2, height / 2, rec->getChromaMarginX(), rec->getChromaMarginY(),
          ctuW / 2, ctuH / 2 },
    };
    for (int plane = 0; plane < 3; plane++)
    {
        const int shift = plane ? 1 : 0;
        extendCtuMargins(planes[plane], row, col, m_rowCount, m_columns, yFrom >> shift, yTo >> shift);
    }
}

} // namespace zolt
