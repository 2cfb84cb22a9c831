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

std::array<std::vector<int> *, 9> FrameFilter::xStepCounts()
{
    return { &m_preDone, &m_deblockDone, &m_partDone[0], &m_partDone[1], &m_partDone[2], &m_partDone[3],
             &m_upperDone, &m_settledDone, &m_finalDone };
}

bool FrameFilter::init(TEncTop *top, int rowCount)
{
    m_top = top;
    m_rowCount = rowCount;
    m_columns = (int)((top->codedWidth + g_maxCUWidth - 1) / g_maxCUWidth);
    for (std::vector<int>* steps : xStepCounts())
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
    for (std::vector<int>* steps : xStepCounts())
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
                xFinishPart(row, col, 0, (int)g_maxCUWidth, 0, (int)g_maxCUHeight);
            m_pic->setColumnsUpperFinal(row, m_columns);
            m_pic->setColumnsSettled(row, m_columns);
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

// Parts of a CTU, in luma samples: A above the unsettled lines and left of the unsettled columns, B
// right of A, C below A, D below B. Deblocking finishes A with step col of the row, B with step
// col + 1, C and D with steps col and col + 1 of the row below (of the row itself in the last row);
// SAO of a part reads the deblocked copy around it, which the same steps complete.
void FrameFilter::xPartRect(int part, int &xFrom, int &xTo, int &yFrom, int &yTo) const
{
    const int ctuW = (int)g_maxCUWidth, ctuH = (int)g_maxCUHeight;
    const int xs = ctuW - TComPic::UNSETTLED_COLUMNS, ys = ctuH - TComPic::UNSETTLED_LINES;
    xFrom = part & 1 ? xs : 0;
    xTo = part & 1 ? ctuW : xs;
    yFrom = part & 2 ? ys : 0;
    yTo = part & 2 ? ctuH : ys;
}

// The decision of a CTU comes with its part A: after its left neighbour's and the one above it,
// whose parameters it may merge; the other parts apply what it decided. At the picture's right edge
// the decision reads the CTU's last columns too, so there it waits for the CTU's last step.
bool FrameFilter::xPartReady(int part, int row, int col) const
{
    const int deblockRow = part & 2 && row + 1 < m_rowCount ? row + 1 : row;
    const bool rightEdge = part == 0 && col + 1 == m_columns && xSaoCtuWise();
    if (m_deblockDone[deblockRow] < col + 1 + ((part & 1) || rightEdge ? 1 : 0))
        return false;
    if (part == 0)
        return row == 0 || m_partDone[0][row - 1] >= col + 1;
    return m_partDone[0][row] >= col + 1;
}

// Copies what deblocking step `step` of `row` finished: A of CTU step and B of CTU step - 1 of the
// row, C and D of the row above (of the row itself in the last row).
void FrameFilter::xSaveDeblocked(int row, int step)
{
    const int ctuW = (int)g_maxCUWidth, ctuH = (int)g_maxCUHeight;
    for (int comp = 0; comp < 3; comp++)
    {
        const int shift = comp ? 1 : 0, w = ctuW >> shift, h = ctuH >> shift;
        // the last horizontal-edge segment of a CTU (4 luma columns, 2 chroma) waits for the next CTU's
        // vertical edge; the row below's top edge changes 3 luma lines (1 chroma)
        const int dx = kSegment >> shift, dy = comp ? 1 : 3;
        const int x = step * w;
        auto save = [&](int r, int yFrom, int yTo) {
            const int y = r * h;
            if (step < m_columns)
                m_sao.saveDeblocked(comp, x, y + yFrom, w - dx, yTo - yFrom);
            if (step > 0)
                m_sao.saveDeblocked(comp, x - dx, y + yFrom, dx, yTo - yFrom);
        };
        save(row, 0, row + 1 < m_rowCount ? h - dy : h);
        if (row > 0)
            save(row - 1, h - dy, h);
    }
}

bool FrameFilter::xAdvanceRows()
{
    const bool ctuSao = xSaoCtuWise();
    const bool pre = ctuSao && m_sao.getSaoLcuBoundary();
    // with SAO decided for the whole picture, nothing is final before wait()
    const bool parts = ctuSao || !xSaoOn();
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
                if (ctuSao)
                    xSaveDeblocked(row, step);
                moved = true;
            }
            for (int part = 0; parts && part < 4; part++)
                while (m_partDone[part][row] < m_columns && xPartReady(part, row, m_partDone[part][row]))
                {
                    xPart(part, row, m_partDone[part][row]++, ctuSao);
                    moved = true;
                }
            any |= moved;
        }
        if (parts)
            any |= xAnnounce(row);
    }

    const int last = m_rowCount - 1;
    bool finished = parts ? m_finalDone[last] == m_columns : m_deblockDone[last] == m_columns + 1;
    if (finished)
    {
        if (ctuSao)
            m_sao.endSaoEnc();
        m_done = true;
        m_doneEvent.trigger();
    }
    return any;
}

// What the parts done make final: the upper parts (A and B), all but the lower parts' unsettled columns
// (A and C) and everything, each as a count of CTUs from the left whose last may miss its unsettled
// columns (upper and settled), and never ahead of the row above; the last row counts whole CTUs.
bool FrameFilter::xAnnounce(int row)
{
    const int a = m_partDone[0][row], b = m_partDone[1][row], c = m_partDone[2][row], d = m_partDone[3][row];
    const int whole = std::min(std::min(a, b), std::min(c, d));
    // CTUs [0, full) whole and the next one's left parts; the row's last CTU only whole
    auto leading = [&](int left, int full) {
        return full >= m_columns ? m_columns : std::min(std::min(left, full + 1), m_columns - 1);
    };
    const bool lastRow = row + 1 == m_rowCount;
    int upper = lastRow ? whole : leading(a, std::min(a, b));
    int settled = lastRow ? whole : leading(std::min(a, c), whole);
    int final = whole;
    if (row > 0)
    {
        settled = std::min(settled, m_settledDone[row - 1]);
        final = std::min(final, m_finalDone[row - 1]);
    }
    const bool progressed = upper > m_upperDone[row] || settled > m_settledDone[row] || final > m_finalDone[row];
    if (upper > m_upperDone[row])
        m_pic->setColumnsUpperFinal(row, m_upperDone[row] = upper);
    if (settled > m_settledDone[row])
        m_pic->setColumnsSettled(row, m_settledDone[row] = settled);
    if (final > m_finalDone[row])
        m_pic->setColumnsFinal(row, m_finalDone[row] = final);
    return progressed;
}

void FrameFilter::xDeblockStep(int row, int step)
{
    if (!m_top->param.bEnableLoopFilter)
        return;
    // the vertical edges of CTU s, then the horizontal edges of CTU s but its last segment (only CTU s's
    // own vertical edges reach those) and of the last segment of CTU s - 1 (the edge between them does)
    const uint32_t first = (uint32_t)(row * m_columns), last = g_maxCUWidth - kSegment;
    if (step < m_columns)
        m_loopFilter.loopFilterCU(m_pic->getCU(first + (uint32_t)step), EDGE_VER);
    if (step > 0)
        m_loopFilter.loopFilterCU(m_pic->getCU(first + (uint32_t)step - 1), EDGE_HOR, last);
    if (step < m_columns)
        m_loopFilter.loopFilterCU(m_pic->getCU(first + (uint32_t)step), EDGE_HOR, 0, last);
}

void FrameFilter::xPart(int part, int row, int col, bool sao)
{
    int xFrom, xTo, yFrom, yTo;
    xPartRect(part, xFrom, xTo, yFrom, yTo);
    if (sao)
    {
        SAOParam *saoParam = m_pic->getPicSym()->getSaoParam();
        if (part == 0)
            m_sao.rdoSaoUnit(saoParam, row, col);
        for (int comp = 0; comp < 3; comp++)
            if (saoParam->saoFlag[comp ? 1 : 0])
                m_sao.processSaoUnit(saoParam->lcuParams[comp], row, col, comp, xFrom, xTo, yFrom, yTo);
        // PCM and lossless samples put back (whole CUs: samples of later parts are put back again)
        const TComSlice *slice = m_pic->getSlice();
        bool pcm = slice->getSPS()->getUsePCM() && slice->getSPS()->getPCMFilterDisableFlag();
        if (pcm || slice->getPPS()->getTransquantBypassEnableFlag())
            m_sao.xPCMCURestoration(m_pic->getCU((uint32_t)(row * m_columns + col)), 0, 0);
    }
    xFinishPart(row, col, xFrom, xTo, yFrom, yTo);
}

namespace {

struct PlaneGeometry
{
    pixel *origin;
    intptr_t stride;
    int width, height, padX, padY;
    bool nearSides;   // margins left and above too
};

// Extends the margins next to a rectangle of a plane (clipped to the picture): left and right at the
// picture's sides, then above and below (corners included) at the picture's top and bottom.
void extendMargins(const PlaneGeometry &p, int x, int y, int w, int h)
{
    w = std::min(w, p.width - x);
    h = std::min(h, p.height - y);
    if (w <= 0 || h <= 0)
        return;
    const bool left = x == 0 && p.nearSides, right = x + w == p.width;
    for (int i = y; i < y + h; i++)
    {
        pixel *line = p.origin + i * p.stride;
        if (left)
            memset(line - p.padX, line[0], (size_t)p.padX);
        if (right)
            memset(line + p.width, line[p.width - 1], (size_t)p.padX);
    }
    const int from = left ? -p.padX : x, to = right ? p.width + p.padX : x + w;
    if (y == 0 && p.nearSides)
        for (int i = 1; i <= p.padY; i++)
            memcpy(p.origin - i * p.stride + from, p.origin + from, (size_t)(to - from));
    if (y + h == p.height)
    {
        const pixel *lastLine = p.origin + (p.height - 1) * p.stride;
        for (int i = 1; i <= p.padY; i++)
            memcpy(p.origin + (p.height - 1 + i) * p.stride + from, lastLine + from, (size_t)(to - from));
    }
}

} // namespace

void FrameFilter::xFinishPart(int row, int col, int xFrom, int xTo, int yFrom, int yTo)
{
    TComPicYuv *rec = m_pic->getPicYuvRec();
    const int width = rec->getWidth(), height = rec->getHeight();
    const PlaneGeometry planes[3] = {
        { rec->getLumaAddr(), rec->getStride(), width, height, rec->getLumaMarginX(), rec->getLumaMarginY(),
          rec->hasNearMargins() },
        { rec->getCbAddr(), rec->getCStride(), width / 2, height / 2, rec->getChromaMarginX(), rec->getChromaMarginY(),
          rec->hasNearMargins() },
        { rec->getCrAddr(), rec->getCStride(), width / 2, height / 2, rec->getChromaMarginX(), rec->getChromaMarginY(),
          rec->hasNearMargins() },
    };
    const int x0 = col * (int)g_maxCUWidth + xFrom, y0 = row * (int)g_maxCUHeight + yFrom;
    for (int plane = 0; plane < 3; plane++)
    {
        const int shift = plane ? 1 : 0;
        extendMargins(planes[plane], x0 >> shift, y0 >> shift, (xTo - xFrom) >> shift, (yTo - yFrom) >> shift);
    }
}

} // namespace zolt
