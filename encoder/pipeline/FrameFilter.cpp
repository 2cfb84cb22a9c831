// Frame filter: per-row deblocking and SAO, then border extension and announcement of each final row.
#include "encoder/pipeline/FrameFilter.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/base/TComRom.h"
#include "encoder/pipeline/TEncTop.h"
#include "common/primitives/primitives.h"

namespace zolt {

FrameFilter::FrameFilter()
    : m_top(NULL), m_pic(NULL), m_busy(0), m_entropy(NULL), m_rdCoder(NULL), m_rowCount(0), m_lastRowReleased(-1),
      m_lastRowDone(-1)
{
}

FrameFilter::~FrameFilter()
{
    destroy();
}

bool FrameFilter::init(TEncTop *top, int rowCount, TEncEntropy *entropy, TEncSbac *rdCoder)
{
    m_top = top;
    m_rowCount = rowCount;
    m_entropy = entropy;
    m_rdCoder = rdCoder;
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
    m_lastRowReleased = -1;
    m_lastRowDone = -1;
    if (xSaoOn())
    {
        m_sao.resetStats();
        m_sao.createPicSaoInfo(pic);
        SAOParam *saoParam = pic->getPicSym()->getSaoParam();
        m_sao.resetSAOParam(saoParam);
        m_sao.rdoSaoUnitRowInit(saoParam);
    }
    m_busy = 0;
    if (m_pool && m_top->param.bEnableWavefront)
        enqueue();
}

void FrameFilter::enqueueRow(int row)
{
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
    if (xSaoOn() && !xSaoRowWise())
    {
        m_sao.SAOProcess(m_pic->getPicSym()->getSaoParam());
        m_sao.endSaoEnc();
        m_sao.PCMLFDisableProcess(m_pic);
        for (int row = 0; row < m_rowCount; row++)
            xFinishRow(row);
    }
}

bool FrameFilter::findJob()
{
    int idle = 0;
    if (!m_busy.compare_exchange_strong(idle, 1))
        return false;
    bool found = m_lastRowDone < m_lastRowReleased;
    if (found)
        processRow(m_lastRowDone + 1);
    m_busy = 0;
    return found;
}

bool FrameFilter::xSaoOn() const
{
    return m_top->param.bEnableSAO != 0;
}

bool FrameFilter::xSaoRowWise() const
{
    return xSaoOn() && m_top->param.saoLcuBasedOptimization;
}

void FrameFilter::processRow(int row)
{
    const zolt_param_t &param = m_top->param;
    bool last = row == m_rowCount - 1;
    SAOParam *saoParam = xSaoOn() ? m_pic->getPicSym()->getSaoParam() : NULL;
    if (row == 0 && saoParam)
        m_sao.startSaoEnc(m_pic, m_entropy, m_rdCoder);
    if (xSaoRowWise() && param.saoLcuBoundary)
        m_sao.calcSaoStatsRowCus_BeforeDblk(m_pic, row);

    if (param.bEnableLoopFilter)
        xDeblockRow(row);

    // SAO of row r - 1 reads the deblocked top lines of row r
    if (xSaoRowWise())
    {
        m_sao.rdoSaoUnitRow(saoParam, row);
        if (row >= 1)
            xSaoRow(row - 1);
        if (last)
        {
            xSaoRow(row);
            m_sao.endSaoEnc();
        }
    }

    // deblocking row r changes up to three lines at the bottom of row r - 1, which is now final
    if (!xSaoOn() || xSaoRowWise())
    {
        if (row >= 1)
            xFinishRow(row - 1);
        if (last)
            xFinishRow(row);
    }
    m_lastRowDone = row;
    if (last)
        m_doneEvent.trigger();
}

void FrameFilter::xSaoRow(int row)
{
    SAOParam *saoParam = m_pic->getPicSym()->getSaoParam();
    for (int comp = 0; comp < 3; comp++)
        if (saoParam->saoFlag[comp ? 1 : 0])
            m_sao.processSaoUnitRow(saoParam->lcuParams[comp], row, comp);

    const TComSlice *slice = m_pic->getSlice();
    bool pcm = slice->getSPS()->getUsePCM() && slice->getSPS()->getPCMFilterDisableFlag();
    if (!pcm && !slice->getPPS()->getTransquantBypassEnableFlag())
        return;
    uint32_t columns = m_pic->getFrameWidthInCU();
    for (uint32_t c = 0; c < columns; c++)
        m_sao.xPCMCURestoration(m_pic->getCU((uint32_t)row * columns + c), 0, 0);
}

void FrameFilter::xFinishRow(int row)
{
    int lines = (int)g_maxCUHeight;
    if (row == m_rowCount - 1 && m_pic->getPicYuvRec()->getHeight() % lines)
        lines = m_pic->getPicYuvRec()->getHeight() % lines;
    xExtendRowBorders(row, lines);
    if (row == 0)
        xExtendTopBottom(true);
    if (row == m_rowCount - 1)
        xExtendTopBottom(false);
    m_pic->incrementRowsReady();
}

void FrameFilter::xDeblockRow(int row)
{
    // vertical edges of CTU c before the horizontal edges of CTU c - 1, whose left samples they change
    uint32_t columns = m_pic->getFrameWidthInCU(), first = (uint32_t)row * columns;
    for (uint32_t c = 0; c < columns; c++)
    {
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
