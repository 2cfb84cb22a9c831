// Frame encoder: slice set-up, lambdas, CTU rows (serial mode), slice data and NAL unit assembly.
#include "encoder/pipeline/FrameEncoder.h"
#include "encoder/lookahead/WeightPredAnalysis.h"
#include "encoder/bitstream/StreamHeaders.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/base/TComRom.h"
#include "common/filter/TComSampleAdaptiveOffset.h"
#include "encoder/pipeline/TEncTop.h"
#include "encoder/analysis/motion/BitCost.h"
#include "encoder/ratecontrol/AdaptiveQuant.h"
#include "encoder/ratecontrol/lambda.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace zolt {

// The SAO syntax of one CTU, when the slice has SAO on for luma or chroma.
static void encodeSaoSyntax(TEncEntropy& entropy, const TComSlice* slice, SAOParam* sao, uint32_t addr,
                            uint32_t col, uint32_t row)
{
    const bool luma = slice->getSaoEnabledFlag(), chroma = slice->getSaoEnabledFlagChroma();
    if (!sao || (!luma && !chroma))
        return;
    SaoLcuParam* const params[3] = { &sao->lcuParams[0][addr], &sao->lcuParams[1][addr], &sao->lcuParams[2][addr] };
    entropy.encodeSaoCtu(params, luma, chroma, (int)col, (int)row, col > 0, row > 0);
}

FrameEncoder::FrameEncoder()
    : m_keepRunning(true), m_top(NULL), m_pic(NULL), m_running(false), m_failed(false), m_rowCount(0),
      m_reach(), m_rows(NULL), m_ctuCoefficients(NULL), m_rowsCompleted(0), m_lambda(0),
      m_runRdEvaluations(0), m_rdEvaluations(0)
{
    m_frameCoder.init(&m_frameArithmeticCoder);
}

FrameEncoder::~FrameEncoder()
{
    destroy();
}

bool FrameEncoder::init(TEncTop* top, int rowCount)
{
    m_top = top;
    m_rowCount = rowCount;
    const zolt_param_t& param = top->param;
    if (rowCount <= 0)
        return false;
    m_reach = MotionReach::forSearchRange(param.searchRange, (int)g_maxCUWidth, (int)g_maxCUHeight);
    m_rows = new CTURow[rowCount];
    m_sliceCuCoder.init(&param, NULL, NULL, &m_entropy, NULL, NULL);
    const size_t columns = (top->codedWidth + g_maxCUWidth - 1) / g_maxCUWidth;
    m_ctuCoefficients = (int32_t*)zolt_malloc(sizeof(int32_t) * ctuCoefficientCount());
    bool allocated = m_coefficientStore.create((uint32_t)columns, (uint32_t)rowCount) && m_ctuCoefficients;
    if (!WaveFront::init(rowCount))
        setThreadPool(NULL);
    if (!allocated || !m_frameFilter.init(top, rowCount))
    {
        zolt_log(&param, ZOLT_LOG_ERROR, "out of memory for the frame encoders\n");
        return false;
    }
    initParameterSets(*top, m_sps, m_pps);
    if (!start())
    {
        zolt_log(&param, ZOLT_LOG_ERROR, "cannot start a frame encoder thread\n");
        return false;
    }
    return true;
}

void FrameEncoder::setThreadPool(ThreadPool* pool)
{
    WaveFront::setThreadPool(pool);
    m_frameFilter.setThreadPool(pool);
}

void FrameEncoder::destroy()
{
    if (m_running)
    {
        // still coding a picture (a close without flush): let it finish before anything goes
        AccessUnit discarded;
        bool failed;
        getEncodedPicture(discarded, failed);
    }
    flush();
    if (isStarted())
    {
        m_keepRunning = false;
        m_startEvent.trigger();
        stop();
    }
    m_frameFilter.destroy();
    delete[] m_rows;
    m_rows = NULL;
    m_coefficientStore.destroy();
    ZOLT_FREE(m_ctuCoefficients);
}

void FrameEncoder::threadMain()
{
    for (;;)
    {
        m_startEvent.wait();
        if (!m_keepRunning)
            break;
        compressFrame();
        m_finishedEvent.trigger();
    }
}

void FrameEncoder::startEncode()
{
    m_running = true;
    m_startEvent.trigger();
}

TComPic* FrameEncoder::getEncodedPicture(AccessUnit& accessUnit, bool& failed)
{
    if (!m_running)
        return NULL;
    m_finishedEvent.wait();
    m_running = false;
    failed = m_failed;
    accessUnit.splice(accessUnit.end(), m_accessUnit);
    TComPic* pic = m_pic;
    m_pic = NULL;
    return pic;
}

int FrameEncoder::getStreamHeaders(AccessUnit& accessUnit)
{
    // a writer of its own: this thread may be writing a slice header with m_headerWriter meanwhile
    TEncCavlc writer;
    writeStreamHeaders(writer, m_top->getVPS(), &m_sps, &m_pps, accessUnit);
    return 0;
}

void FrameEncoder::initSlice(TComPic* pic)
{
    const zolt_param_t& param = m_top->param;
    m_pic = pic;
    m_frameFilter.preparePicture(pic);
    TComSlice* slice = pic->getSlice();
    slice->setSPS(&m_sps);
    slice->setPPS(&m_pps);
    slice->setPic(pic);
    slice->initSlice();

    int type = pic->getLowres().sliceType;
    slice->setSliceType(type == ZOLT_TYPE_B || type == ZOLT_TYPE_BREF ? B_SLICE :
                        type == ZOLT_TYPE_P ? P_SLICE : I_SLICE);
    slice->setReferenced(true);

    bool control = m_pps.getDeblockingFilterControlPresentFlag();
    slice->setDeblockingFilterOverrideFlag(control);
    slice->setDeblockingFilterDisable(control && !param.bEnableLoopFilter);
    slice->setDeblockingFilterBetaOffsetDiv2(0);
    slice->setDeblockingFilterTcOffsetDiv2(0);

    slice->setDepth(pic->getLowres().layer);
    slice->setMaxNumMergeCand(param.maxNumMergeCand);
}

void FrameEncoder::computeLambdaForQp()
{
    TComSlice* slice = m_pic->getSlice();
    m_setup.qp = slice->getSliceQp();
    m_setup.cbOffset = m_pps.getChromaCbQpOffset() + slice->getSliceQpDeltaCb();
    m_setup.crOffset = m_pps.getChromaCrQpOffset() + slice->getSliceQpDeltaCr();
    lambdasForQp(slice->isIntra(), m_setup.qp, m_setup.cbOffset, m_setup.crOffset, m_setup.lambda);
    // the vector costs of the QP are built here, where running out of memory is reported: the rows only pick them
    BitCost().setQP(m_setup.qp);
    const int lists = slice->isInterB() ? 2 : slice->isInterP() ? 1 : 0;
    for (int l = 0; l < 2; l++)
        for (int r = 0; r < MAX_NUM_REF; r++)
            m_setup.refs[l][r] = l < lists && r < slice->getNumRefIdx(l)
                ? slice->getRefPic(l, r)->getPicYuvRec()->generateMotionReference(NULL) : NULL;
    m_setup.reach = m_reach;
    m_lambda = m_setup.lambda[0];
    m_frameFilter.getSAO().setLambdas(m_setup.lambda);
    slice->setSliceQpDeltaCb(0);
    slice->setSliceQpDeltaCr(0);
}

void FrameEncoder::compressFrame()
{
    // Explicit weights come from the source pictures, so they are known before any row is coded; the
    // PPS flag stays as configured and a slice without useful weights codes an identity table.
    TComSlice* picSlice = m_pic->getSlice();
    if ((picSlice->isInterP() && m_pps.getUseWP()) || (picSlice->isInterB() && m_pps.getWPBiPred()))
        WeightPredAnalysis().estimate(*picSlice);
    // likewise the adaptive quantisation offsets, which the CUs' QPs add to the lookahead's
    if (m_top->param.aqMode)
    {
        Lowres& lowres = m_pic->getLowres();
        computeAqOffsets(*m_pic->getPicYuvOrg(), m_top->param.aqStrength, lowres.widthInBlocks,
                         lowres.heightInBlocks, lowres.qpAqOffset.data());
    }

    compressCTURows();
    // every run of a row has added its count before the row counted as completed
    m_rdEvaluations = m_runRdEvaluations.exchange(0, std::memory_order_relaxed);
    m_frameFilter.wait();

    // Only writing the slice allocates (its byte buffers grow). This thread has no caller to report
    // to: running out of memory fails the picture, which the encoder top reports when it collects it.
    m_failed = false;
    try
    {
        writeSlice();
    }
    catch (const std::bad_alloc&)
    {
        m_accessUnit.clear();
        m_failed = true;
    }

    TComSlice* slice = m_pic->getSlice();
    int lists = slice->isInterB() ? 2 : slice->isInterP() ? 1 : 0;
    for (int l = 0; l < lists; l++)
        for (int i = 0; i < slice->getNumRefIdx(l); i++)
            slice->getRefPic(l, i)->decUseCount();
}

// The decisions are final; only the entropy coding is repeated: a P or B slice is written with both
// initialisation tables (cabac_init_flag 0 and 1) and keeps the shorter one, a function of the picture alone.
void FrameEncoder::writeSlice()
{
    TComSlice* slice = m_pic->getSlice();
    slice->setCabacInitFlag(false);
    OutputNALUnit nalu(slice->getNalUnitType(), 0);
    xWriteSliceNal(nalu);
    if (!slice->isIntra() && m_pps.getCabacInitPresentFlag())
    {
        slice->setCabacInitFlag(true);
        OutputNALUnit swapped(slice->getNalUnitType(), 0);
        xWriteSliceNal(swapped);
        if (swapped.bitstream.getNumberOfWrittenBits() < nalu.bitstream.getNumberOfWrittenBits())
            nalu = swapped;
        else
            slice->setCabacInitFlag(false);
    }
    m_accessUnit.push_back(nalu);
}

void FrameEncoder::xWriteSliceNal(OutputNALUnit& nalu)
{
    TComSlice* slice = m_pic->getSlice();
    int numSubstreams = m_top->param.bEnableWavefront ? m_rowCount : 1;
    std::unique_ptr<TComOutputBitstream[]> owner(new TComOutputBitstream[numSubstreams]);
    TComOutputBitstream* substreams = owner.get();

    for (int i = 0; i < m_rowCount; i++)
    {
        m_rows[i].rowCoder.setSlice(slice);
        m_rows[i].rowCoder.resetEntropy();
    }
    slice->allocSubstreamSizes(numSubstreams);

    TEncEntropy& entropy = m_entropy;
    entropy.setEntropyCoder(&m_headerWriter, slice);
    entropy.setBitstream(&nalu.bitstream);
    SAOParam* sao = m_sps.getUseSAO() ? m_pic->getPicSym()->getSaoParam() : NULL;
    slice->setSaoEnabledFlag(sao && sao->saoFlag[0]);
    slice->setSaoEnabledFlagChroma(sao && sao->saoFlag[1]);
    entropy.encodeSliceHeader(slice);

    encodeSlice(substreams, numSubstreams);

    for (int s = 0; s < numSubstreams; s++)
    {
        TEncSbac& coder = m_rows[s].rowCoder;
        coder.setBitstream(&substreams[s]);
        coder.codeTerminatingBit(1);
        coder.codeSliceFinish();
        substreams[s].writeByteAlignment();
        if (s + 1 < numSubstreams)
            slice->getSubstreamSizes()[s] = substreams[s].getNumberOfWrittenBits() +
                                            8 * substreams[s].countStartCodeEmulations();
    }

    entropy.setEntropyCoder(&m_headerWriter, slice);
    entropy.setBitstream(&nalu.bitstream);
    entropy.encodeTilesWPPEntryPoint(slice);
    nalu.bitstream.writeByteAlignment();
    for (int s = 0; s < numSubstreams; s++)
        nalu.bitstream.addSubstream(substreams[s]);
}

void FrameEncoder::compressCTURows()
{
    TComSlice* slice = m_pic->getSlice();
    m_frameCoder.setSlice(slice);
    m_frameCoder.setBitstream(&m_bitCounter);
    m_frameCoder.resetEntropy();
    for (int i = 0; i < m_rowCount; i++)
    {
        m_rows[i].active = false;
        m_rows[i].stalled = false;
        m_rows[i].estimate.load(&m_frameCoder);
        m_pic->setCuRowProgress(i, 0);
    }

    m_rowsCompleted = 0;
    m_frameFilter.start(m_pic);
    if (rowsRunOnPool())
    {
        xCompressRowsOnPool();
        return;
    }

    for (int row = 0; row < m_rowCount; row++)
    {
        processRow(row);
        m_frameFilter.advance();
    }
}

// Every row is enabled at once and row 0 queued; every later row is queued by the row above it
// once that is two CTUs ahead. A row whose next CTU needs more of a reference than is final stops
// and is queued again when that reference makes progress.
void FrameEncoder::xCompressRowsOnPool()
{
    TComSlice* slice = m_pic->getSlice();
    const int lists = slice->isInterB() ? 2 : slice->isInterP() ? 1 : 0;
    for (int l = 0; l < lists; l++)
        for (int i = 0; i < slice->getNumRefIdx(l); i++)
            slice->getRefPic(l, i)->addListener(this);
    clearEnabledRowMask();
    enqueue();
    for (int row = 0; row < m_rowCount; row++)
        enableRow(row);
    m_rows[0].active = true;
    enqueueRow(0);
    m_rowsDoneEvent.wait();
    dequeue();
    for (int l = 0; l < lists; l++)
        for (int i = 0; i < slice->getNumRefIdx(l); i++)
            slice->getRefPic(l, i)->removeListener(this);
}

// Every vector the CTU may use (searched, merge, AMVP, temporal, with its interpolation taps) is kept
// within m_reach.rows reference CTU rows below, less the unsettled lines of the lowest, and
// m_reach.columns CTU columns right of its own CTU; those CTUs, readable in every reference, are
// what the CTU waits for (and with them everything above and left of them). With wait, blocks until
// they are; otherwise tells whether they are.
bool FrameEncoder::xReferencesReady(int row, int col, bool wait) const
{
    TComSlice* slice = m_pic->getSlice();
    const int needRow = std::min(row + m_reach.rows, m_rowCount - 1);
    const int needColumns = std::min(col + 1 + m_reach.columns, (int)m_pic->getFrameWidthInCU());
    const int lists = slice->isInterB() ? 2 : slice->isInterP() ? 1 : 0;
    for (int l = 0; l < lists; l++)
        for (int i = 0; i < slice->getNumRefIdx(l); i++)
        {
            TComPic* ref = slice->getRefPic(l, i);
            if (wait)
                ref->waitUntilReadable(needRow, needColumns);
            else if (!ref->isReadable(needRow, needColumns))
                return false;
        }
    return true;
}

// A row is active from the moment it is queued until its runner returns, so one worker at most
// codes it. The runner stops the row as stalled, then looks at the references again: progress
// made since its first look is then seen either here or by referenceProgressed, which reads the
// stall under the row's lock after publishing the progress; either queues the row again.
void FrameEncoder::xStallOnReferences(int row, int col)
{
    CTURow& ctuRow = m_rows[row];
    ScopedLock guard(ctuRow.lock);
    ctuRow.active = false;
    ctuRow.stalled = true;
    if (xReferencesReady(row, col))
    {
        ctuRow.stalled = false;
        ctuRow.active = true;
        enqueueRow(row);
    }
}

void FrameEncoder::referenceProgressed()
{
    for (int row = 0; row < m_rowCount; row++)
    {
        CTURow& ctuRow = m_rows[row];
        ScopedLock guard(ctuRow.lock);
        if (ctuRow.stalled && !ctuRow.active && xReferencesReady(row, m_pic->getCuRowProgress(row)))
        {
            ctuRow.stalled = false;
            ctuRow.active = true;
            enqueueRow(row);
        }
    }
}

bool FrameEncoder::rowsRunOnPool() const
{
    return m_pool && m_top->param.bEnableWavefront;
}

CTUAnalysis* FrameEncoder::xBeginRun(CTURow& ctuRow)
{
    CTUAnalysis* analysis = m_top->m_analysisPool.checkOut();
    analysis->prepare(m_setup);
    analysis->rowState()->load(&ctuRow.estimate);
    return analysis;
}

void FrameEncoder::xEndRun(CTURow& ctuRow, CTUAnalysis* analysis)
{
    ctuRow.estimate.load(analysis->rowState());
    m_runRdEvaluations.fetch_add(analysis->takeRdEvaluations(), std::memory_order_relaxed);
    m_top->m_analysisPool.checkIn(analysis);
}

bool FrameEncoder::xAboveIsAhead(int row, int col) const
{
    int columns = (int)m_pic->getFrameWidthInCU();
    return row == 0 || m_pic->getCuRowProgress(row - 1) >= std::min(columns, col + 2);
}

void FrameEncoder::processRow(int row)
{
    bool wavefront = rowsRunOnPool();
    CTURow& ctuRow = m_rows[wavefront ? row : 0];
    TComSlice* slice = m_pic->getSlice();
    int columns = (int)m_pic->getFrameWidthInCU();
    CTUAnalysis* analysis = xBeginRun(ctuRow);
    for (int col = m_pic->getCuRowProgress(row); col < columns; col++)
    {
        if (!xReferencesReady(row, col))
        {
            if (!wavefront)
                xReferencesReady(row, col, true);
            else
            {
                xEndRun(ctuRow, analysis);
                xStallOnReferences(row, col);
                return;
            }
        }
        uint32_t addr = (uint32_t)(row * columns + col);
        TComDataCU* cu = m_pic->getCU(addr);
        cu->bindCoefficients(analysis->coefficients());
        cu->initCU(m_pic, addr);
        // one CTU column has no above-right CTU to synchronise from: the row starts afresh
        TEncSbac* loadFrom = wavefront && col == 0 && row > 0 && columns > 1 ? &m_rows[row - 1].syncStore : NULL;
        analysis->processCU(cu, slice, loadFrom, wavefront && col == 1 ? &ctuRow.syncStore : NULL);
        m_coefficientStore.pack(cu, analysis->coefficients(), col, row);
        cu->bindCoefficients(NULL);
        // before the CTU counts as coded, so before the loop filter may touch it
        m_pic->getPicSym()->getIntraLines().saveCtu(*m_pic->getPicYuvRec(), (int)addr, row, col);
        int done = col + 1;
        m_pic->setCuRowProgress(row, done);
        if (!wavefront || done == columns)
            continue;
        m_frameFilter.notifyCoded();

        if (row + 1 < m_rowCount)
        {
            CTURow& below = m_rows[row + 1];
            ScopedLock guard(below.lock);
            if (!below.active && xAboveIsAhead(row + 1, m_pic->getCuRowProgress(row + 1)))
            {
                below.active = true;
                below.stalled = false;
                enqueueRow(row + 1);
            }
        }

        ScopedLock guard(ctuRow.lock);
        if (!xAboveIsAhead(row, done))
        {
            // the row above queues this row again when it is far enough ahead
            xEndRun(ctuRow, analysis);
            ctuRow.active = false;
            return;
        }
        if (checkHigherPriorityRow(row))
        {
            // a row above waits for a worker: let it go first, this row stays queued behind it
            xEndRun(ctuRow, analysis);
            enqueueRow(row);
            return;
        }
    }
    xEndRun(ctuRow, analysis);
    if (wavefront)
        xRowCompleted(row);
}

// Every access to the frame encoder's state by this worker happens before the completion count,
// so once the last row is counted nothing of the picture is touched by a worker any more.
void FrameEncoder::xRowCompleted(int row)
{
    if (row + 1 < m_rowCount)
    {
        CTURow& below = m_rows[row + 1];
        ScopedLock guard(below.lock);
        if (!below.active)
        {
            below.active = true;
            below.stalled = false;
            enqueueRow(row + 1);
        }
    }
    m_frameFilter.notifyCoded();
    if (m_rowsCompleted.fetch_add(1, std::memory_order_acq_rel) + 1 == m_rowCount)
        m_rowsDoneEvent.trigger();
}

void FrameEncoder::encodeSlice(TComOutputBitstream* substreams, int numSubstreams)
{
    TComSlice* slice = m_pic->getSlice();
    TEncEntropy& entropy = m_entropy;
    m_frameCoder.setSlice(slice);
    m_frameCoder.resetEntropy();
    entropy.setEntropyCoder(&m_frameCoder, slice);
    for (int i = 0; i < m_rowCount; i++)
        m_rows[i].syncStore.loadContexts(&m_frameCoder);

    bool wpp = m_top->param.bEnableWavefront && numSubstreams > 1;
    uint32_t columns = m_pic->getFrameWidthInCU();
    uint32_t count = m_pic->getNumCUsInFrame();
    for (uint32_t addr = 0; addr < count; addr++)
    {
        uint32_t row = addr / columns, col = addr % columns;
        int s = (int)(row % (uint32_t)numSubstreams);
        CTURow& rowState = m_rows[s];
        entropy.setBitstream(&substreams[s]);
        if (wpp && col == 0 && row > 0 && columns > 1)
            rowState.rowCoder.loadContexts(&m_rows[row - 1].syncStore);
        m_frameCoder.load(&rowState.rowCoder);
        encodeSaoSyntax(entropy, slice, m_sps.getUseSAO() ? m_pic->getPicSym()->getSaoParam() : NULL, addr, col, row);

        TComDataCU* cu = m_pic->getCU(addr);
        m_coefficientStore.unpack(cu, m_ctuCoefficients, col, row);
        cu->bindCoefficients(m_ctuCoefficients);
        m_sliceCuCoder.encodeCU(cu);
        cu->bindCoefficients(NULL);

        rowState.rowCoder.load(&m_frameCoder);
        if (wpp && col == 1)
            m_rows[row].syncStore.loadContexts(&rowState.rowCoder);
    }
}

} // namespace zolt
