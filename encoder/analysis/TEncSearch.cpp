// Intra mode search: fast pre-selection, MPMs, RD over candidates, transform tree and chroma modes.
#include "encoder/analysis/TEncSearch.h"

#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComYuv.h"
#include "common/picture/TShortYUV.h"
#include "common/transform/TComTrQuant.h"
#include "common/transform/TComTrQuantTables.h"
#include "common/picture/TComSlice.h"
#include "common/base/TComRom.h"
#include "common/base/TComRdCost.h"
#include "encoder/entropy/TEncEntropy.h"
#include "encoder/entropy/TEncSbac.h"
#include "encoder/ratecontrol/lambda.h"
#include "common/predict/IntraTables.h"
#include "common/primitives/primitives.h"

namespace zolt {

// Indexed by log2 of the PU width minus 1, so a 4x4 PU reads entry 1 (8 modes), 8x8 entry 2 (8
// modes), and 16x16, 32x32 and 64x64 entries 3 to 5 (3 modes). estIntraPredQT() lowers the count
// further for widths up to 8 by its RD candidate settings.
const uint8_t g_intraModeNumFast[7] = { 3, 8, 8, 3, 3, 3, 3 };

namespace {

// Stands for "no cost yet" or "not tried". Comparisons with it are strict, so a trial that itself
// costs MAX_COST is not taken as an improvement.
const uint64_t MAX_COST = UINT64_MAX;

// Takes the chroma index, 0 or 1, not the plane number. Code that counts planes 0 to 2 must pass
// plane - 1.
inline TextType chromaText(uint32_t chromaId)
{
    return chromaId ? TEXT_CHROMA_V : TEXT_CHROMA_U;
}

// Units of a TU at depth fullDepth.
inline uint32_t unitsAt(uint32_t fullDepth)
{
    // Counts the smallest partition units inside a block at this depth; one level down holds a
    // quarter of them. With g_maxCUDepth at 4 the CTU has 256 units, depth 1 has 64, depth 3 has 4
    // and depth 4 has 1.
    return (1u << (g_maxCUDepth << 1)) >> (fullDepth << 1);
}

// The table counts from size 4 as 0, hence the 2 added: 4 gives 2, 32 gives 5. Code that picks a
// primitive by size subtracts the 2 again.
inline uint32_t log2Of(uint32_t size)
{
    return (uint32_t)g_convertToBit[size] + 2;
}

// Both strides count samples, while memcpy counts bytes, so just the row length is multiplied by
// the sample size.
void copyBlock16(int16_t* dst, intptr_t dstStride, const int16_t* src, intptr_t srcStride, uint32_t size)
{
    for (uint32_t y = 0; y < size; y++)
        memcpy(dst + y * dstStride, src + y * srcStride, size * sizeof(int16_t));
}

// Turns a 16-bit reconstruction from a layer buffer back into pixels. The cast merely drops const
// to fit the primitive's parameter; src is the block being read.
void narrowBlock(pixel* dst, intptr_t dstStride, const int16_t* src, intptr_t srcStride, uint32_t size)
{
    primitives.blockcopy_ps(size, size, dst, dstStride, (int16_t*)src, srcStride);
}

} // namespace

// Owned buffers must start as NULL because init() begins with destroy(), which frees every one of
// them. The QP of -1 makes the first setCUQP() with a real QP pass its early return, and the -1 in
// m_refsPart says that no partition's reference samples are loaded.
TEncSearch::TEncSearch()
    : m_param(NULL)
    , m_rdCost(NULL)
    , m_trQuant(NULL)
    , m_entropyCoder(NULL)
    , m_rdSbacCoders(NULL)
    , m_rdGoOnSbacCoder(NULL)
    , m_qp(-1)
    , m_qtTempTrIdx(NULL)
    , m_predAngBuf(NULL)
    , m_fencTransposed(NULL)
    , m_fencScaled(NULL)
    , m_predTmp(NULL)
    , m_mref()
    , m_biTarget(NULL)
    , m_subpelBuf(NULL)
    , m_reach()
    , m_zeroResi(NULL)
    , m_reuseRecon(NULL)
    , m_reuseDist(0)
    , m_tskipTrials(TSKIP_BOTH)
    , m_tskipBound(0)
    , m_refsPart(-1)
    , m_chromaRefs(0)
{
    for (int p = 0; p < 3; p++)
    {
        for (int l = 0; l < MAX_TU_LAYERS; l++)
        {
            m_qtTempCoeff[p][l] = NULL;
            m_qtTempRecon[p][l] = NULL;
        }
        m_tuStoreCoeff[p] = NULL;
        m_tuStoreRecon[p] = NULL;
        m_sharedPred[p] = NULL;
        m_qtTempCbf[p] = NULL;
        m_qtTempTransformSkip[p] = NULL;
    }
}

TEncSearch::~TEncSearch()
{
    destroy();
}

// Takes up borrowed helpers, which destroy() leaves alone, and allocates the work buffers. The CTU
// size and depth globals must be set beforehand, and the coder at [0][CI_CURR_BEST] must exist
// when the residual memo is created. A failed allocation does not stop the others: the result is
// false, and what was obtained stays owned until destroy() runs.
bool TEncSearch::init(const zolt_param_t* param, TComRdCost* rdCost, TComTrQuant* trQuant,
                      TEncEntropy* entropyCoder, TEncSbac* (*rdSbacCoders)[CI_NUM], TEncSbac* rdGoOnSbacCoder)
{
    destroy();
    m_param = param;
    m_rdCost = rdCost;
    m_trQuant = trQuant;
    m_entropyCoder = entropyCoder;
    m_rdSbacCoders = rdSbacCoders;
    m_rdGoOnSbacCoder = rdGoOnSbacCoder;

    bool ok = initTempBuff();

    uint32_t ctuArea = g_maxCUWidth * g_maxCUHeight;
    uint32_t numParts = 1u << (g_maxCUDepth << 1);
    for (int p = 0; p < 3; p++)
    {
        // Chroma is subsampled by two in both directions, so its planes hold a quarter of the luma
        // area: 1024 samples against 4096 for a 64x64 CTU.
        uint32_t area = p ? ctuArea >> 2 : ctuArea;
        for (int l = 0; l < MAX_TU_LAYERS; l++)
        {
            // One CTU-sized plane for each TU size. Trials of different TU sizes at the same
            // position therefore do not overwrite each other, which lets xRecurIntraCodingQT() go
            // back to an unsplit TU after trying its four children.
            m_qtTempCoeff[p][l] = (int32_t*)zolt_malloc(area * sizeof(int32_t));
            m_qtTempRecon[p][l] = (int16_t*)zolt_malloc(area * sizeof(int16_t));
        }
        m_tuStoreCoeff[p] = (int32_t*)zolt_malloc(32 * 32 * sizeof(int32_t));
        m_tuStoreRecon[p] = (int16_t*)zolt_malloc(32 * 32 * sizeof(int16_t));
        // The byte count is given without a sizeof, so this and the other pixel buffers below rely
        // on a pixel taking one byte.
        m_sharedPred[p] = (pixel*)zolt_malloc(32 * 32);
        m_qtTempCbf[p] = (uint8_t*)zolt_malloc(numParts);
        m_qtTempTransformSkip[p] = (uint8_t*)zolt_malloc(numParts);
        for (int l = 0; l < MAX_TU_LAYERS; l++)
            ok = ok && m_qtTempCoeff[p][l] && m_qtTempRecon[p][l];
        ok = ok && m_tuStoreCoeff[p] && m_tuStoreRecon[p] && m_sharedPred[p] && m_qtTempCbf[p] &&
             m_qtTempTransformSkip[p];
    }
    m_qtTempTrIdx = (uint8_t*)zolt_malloc(numParts);
    // Room for the 33 angular modes, 2 to 34, at the largest compared size of 32x32; mode m starts
    // at (m - 2) * size * size.
    m_predAngBuf = (pixel*)zolt_malloc(33 * 32 * 32);
    m_fencTransposed = (pixel*)zolt_malloc(32 * 32);
    m_fencScaled = (pixel*)zolt_malloc(32 * 32);
    m_predTmp = (pixel*)zolt_malloc(32 * 32);
    m_me.setSearchMethod(param->searchMethod);
    m_me.setFastHalfSample(param->bFastHalfSample);
    m_me.setFastQuarterSample(param->bFastQuarterSample);
    // create() stands before ok in the expression so that it still runs after an earlier failure,
    // leaving all four buffers in a state that destroy() handles in the same way.
    for (TComYuv* yuv : { &m_listPredYuv[0], &m_listPredYuv[1], &m_trialYuv, &m_candYuv })
        ok = yuv->create(g_maxCUWidth, g_maxCUHeight) && ok;
    m_biTarget = (pixel*)zolt_malloc(FENC_STRIDE * MAX_CU_SIZE);
    m_subpelBuf = (pixel*)zolt_malloc(FENC_STRIDE * MAX_CU_SIZE);
    // Only the full RD search of inter pictures codes several residuals per CU.
    if (param->keyframeMax != 1 && param->bEnableRDO)
        ok = m_residualMemo.create(g_maxCUWidth, g_maxCUDepth - g_addCUDepth + 1,
                                   (uint32_t)(rdSbacCoders[0][CI_CURR_BEST]->getNumContextModels() *
                                              sizeof(ContextModel))) && ok;
    m_zeroResi = (int16_t*)zolt_malloc(MAX_CU_SIZE * MAX_CU_SIZE * sizeof(int16_t));
    if (m_zeroResi)
        memset(m_zeroResi, 0, MAX_CU_SIZE * MAX_CU_SIZE * sizeof(int16_t));
    return ok && m_qtTempTrIdx && m_predAngBuf && m_fencTransposed && m_fencScaled && m_predTmp && m_biTarget &&
           m_subpelBuf && m_zeroResi;
}

// Runs from the destructor and at the start of init(), so it has to cope with an object that was
// never initialised. The borrowed pointers to parameters, cost, quantiser and coders are not
// released here.
void TEncSearch::destroy()
{
    for (int p = 0; p < 3; p++)
    {
        for (int l = 0; l < MAX_TU_LAYERS; l++)
        {
            ZOLT_FREE(m_qtTempCoeff[p][l]);
            ZOLT_FREE(m_qtTempRecon[p][l]);
        }
        ZOLT_FREE(m_tuStoreCoeff[p]);
        ZOLT_FREE(m_tuStoreRecon[p]);
        ZOLT_FREE(m_sharedPred[p]);
        ZOLT_FREE(m_qtTempCbf[p]);
        ZOLT_FREE(m_qtTempTransformSkip[p]);
    }
    ZOLT_FREE(m_qtTempTrIdx);
    ZOLT_FREE(m_predAngBuf);
    ZOLT_FREE(m_fencTransposed);
    ZOLT_FREE(m_fencScaled);
    ZOLT_FREE(m_predTmp);
    ZOLT_FREE(m_zeroResi);
    m_residualMemo.destroy();
    ZOLT_FREE(m_biTarget);
    ZOLT_FREE(m_subpelBuf);
    for (TComYuv* yuv : { &m_listPredYuv[0], &m_listPredYuv[1], &m_trialYuv, &m_candYuv })
        yuv->destroy();
}

// Lambda 0 alone prices mode decisions, because chroma distortion is brought to the luma scale by
// weights; the quantiser gets all three and picks one per plane in xCodeTU(). The weights are not
// set here, so a caller that bypasses setCUQP() has to provide them itself.
void TEncSearch::setQPLambda(int qp, const double lambda[3])
{
    m_qp = qp;
    m_residualMemo.forget();   // its trials were priced with the old lambdas and chroma weights
    m_rdCost->setLambda(lambda[0]);
    m_trQuant->setLambdas(lambda);
    m_me.setQP(qp);
}

// Changes the whole pricing to another QP, and returns at once when the QP is already in force.
// The test looks at the QP alone, although slice type and chroma offsets also enter the lambdas,
// so a change of those under an unchanged QP has to go through setQPLambda().
void TEncSearch::setCUQP(TComDataCU* cu, int qp)
{
    if (qp == m_qp)
        return;
    const int cbOffset = chromaQpOffset(cu, 0), crOffset = chromaQpOffset(cu, 1);
    double lambda[3];
    lambdasForQp(cu->getSlice()->isIntra(), qp, cbOffset, crOffset, lambda);
    m_rdCost->setChromaDistortionWeights(qp, cbOffset, crOffset);
    setQPLambda(qp, lambda);
}

// ---------------------------------------------------------------------------------------------
// Small helpers

int TEncSearch::log2MaxTUSize(TComDataCU* cu) const
{
    return (int)cu->getSlice()->getSPS()->getQuadtreeTULog2MaxSize();
}

// Beyond the PPS switch, two cases rule transform skip out: a CU that bypasses transform and
// quantisation, and QP 0 in a stream with lossless coding enabled.
bool TEncSearch::tskipAllowed(TComDataCU* cu) const
{
    return cu->getSlice()->getPPS()->getUseTransformSkip() && !cu->getCUTransquantBypass(0)
        && !(cu->getQP(0) == 0 && cu->getSlice()->getSPS()->getUseLossless());
}

// Layer 0 belongs to the largest TU: with a maximum of 32x32, size 32 gives 0, 16 gives 1 and 4
// gives 3. A size above the maximum would give a negative index, so larger blocks must be split
// before a layer is asked for.
int TEncSearch::qtLayer(TComDataCU* cu, uint32_t log2TrSize) const
{
    return log2MaxTUSize(cu) - (int)log2TrSize;
}

// Points into the picture's reconstruction, which later blocks use as prediction reference.
// Whoever rejects a trial has to put the kept reconstruction back here, or the next block predicts
// from the wrong samples.
pixel* TEncSearch::reconPicY(TComDataCU* cu, uint32_t absPartIdx, int& stride) const
{
    TComPicYuv* rec = cu->getPic()->getPicYuvRec();
    stride = rec->getStride();
    return rec->getLumaAddr(cu->getAddr(), cu->getZorderIdxInCU() + absPartIdx);
}

pixel* TEncSearch::reconPicC(TComDataCU* cu, uint32_t absPartIdx, uint32_t chromaId, int& stride) const
{
    TComPicYuv* rec = cu->getPic()->getPicYuvRec();
    stride = rec->getCStride();
    uint32_t z = cu->getZorderIdxInCU() + absPartIdx;
    return chromaId ? rec->getCrAddr(cu->getAddr(), z) : rec->getCbAddr(cu->getAddr(), z);
}

// The picture and slice offsets add up: 2 in the PPS and -1 in the slice give 1. The sum is not
// clipped here.
int TEncSearch::chromaQpOffset(TComDataCU* cu, uint32_t chromaId) const
{
    TComSlice* slice = cu->getSlice();
    return chromaId ? slice->getPPS()->getChromaCrQpOffset() + slice->getSliceQpDeltaCr()
                    : slice->getPPS()->getChromaCbQpOffset() + slice->getSliceQpDeltaCb();
}

// Four 4x4 luma TUs share one 4x4 chroma block, coded with the first of them. For an 8x8 CU split
// once, trDepth drops from 1 to 0 and the result is true for unit 0 and false for units 1 to 3.
// Note that trDepth is lowered in both cases; larger TUs keep their depth and return true.
bool TEncSearch::chromaTUAt(TComDataCU* cu, uint32_t& trDepth, uint32_t absPartIdx) const
{
    uint32_t fullDepth = cu->getDepth(0) + trDepth;
    if (log2Of(g_maxCUWidth >> fullDepth) != 2)
        return true;
    trDepth--;
    return absPartIdx % unitsAt(fullDepth - 1) == 0;
}

// Insertion into a list sorted by rising cost. The caller must fill costList beforehand, as
// entries are compared at once. Adding 15 to 10, 20, 30 gives 10, 15, 20 and drops the 30. On
// equal costs the earlier mode stays in front, and a cost equal to the last entry is turned away
// with 0.
uint32_t TEncSearch::xUpdateCandList(uint32_t mode, uint64_t cost, uint32_t fastCandNum, uint32_t* modeList,
                                     uint64_t* costList)
{
    if (cost >= costList[fastCandNum - 1])
        return 0;
    uint32_t pos = fastCandNum - 1;
    while (pos > 0 && cost < costList[pos - 1])
    {
        modeList[pos] = modeList[pos - 1];
        costList[pos] = costList[pos - 1];
        pos--;
    }
    modeList[pos] = mode;
    costList[pos] = cost;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Bit counters

void TEncSearch::xEncIntraHeader(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, bool luma, bool chroma)
{
    // Codes the syntax that precedes the transform tree. It is sent once per CU, so later blocks
    // of the tree, with absPartIdx above 0, add at most the luma mode of the partition they begin.
    if (luma)
    {
        if (absPartIdx == 0)
        {
            // Intra slices carry neither a skip flag nor a prediction mode, so these bins are
            // counted in P and B slices alone.
            if (!cu->getSlice()->isIntra())
            {
                if (cu->getSlice()->getPPS()->getTransquantBypassEnableFlag())
                    m_entropyCoder->encodeCUTransquantBypassFlag(cu, 0, true);
                m_entropyCoder->encodeSkipFlag(cu, 0, true);
                m_entropyCoder->encodePredMode(cu, 0, true);
            }
            m_entropyCoder->encodePartSize(cu, 0, cu->getDepth(0), true);
            if (cu->getPartitionSize(0) == PART_2Nx2N)
            {
                m_entropyCoder->encodeIPCMInfo(cu, 0, true);
                if (cu->getIPCMFlag(0))
                    return;
            }
        }
        if (cu->getPartitionSize(0) == PART_2Nx2N)
        {
            if (absPartIdx == 0)
                m_entropyCoder->encodeIntraDirModeLuma(cu, 0);
        }
        else
        {
            uint32_t qNumParts = cu->getTotalNumPart() >> 2;
            // With four partitions, a count from the CU root covers all four luma modes. A count
            // from one partition covers just its own, and blocks further inside the partition add
            // none.
            if (trDepth == 0)
            {
                for (uint32_t part = 0; part < 4; part++)
                    m_entropyCoder->encodeIntraDirModeLuma(cu, part * qNumParts);
            }
            else if (absPartIdx % qNumParts == 0)
                m_entropyCoder->encodeIntraDirModeLuma(cu, absPartIdx);
        }
    }
    if (chroma && absPartIdx == 0)
        m_entropyCoder->encodeIntraDirModeChroma(cu, 0, true);
}

// Walks the tree stored in the CU's transform indices and codes split flags and coded block flags,
// but no levels. A child's chroma flag is coded only under a set parent flag, so the parents'
// flags must have been merged from their children before the count.
void TEncSearch::xEncSubdivCbfQT(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, bool luma, bool chroma)
{
    uint32_t fullDepth = cu->getDepth(0) + trDepth;
    uint32_t trMode = cu->getTransformIdx(absPartIdx);
    uint32_t subdiv = trMode > trDepth ? 1 : 0;
    uint32_t log2TrSize = log2Of(g_maxCUWidth >> fullDepth);

    // Where the decoder can infer the split no flag is sent: NxN splits at its root, a block above
    // the maximum TU size has to split, and one at the minimum size cannot.
    bool implied = (cu->getPartitionSize(0) == PART_NxN && trDepth == 0)
        || log2TrSize > cu->getSlice()->getSPS()->getQuadtreeTULog2MaxSize()
        || log2TrSize == cu->getSlice()->getSPS()->getQuadtreeTULog2MinSize()
        || log2TrSize == cu->getQuadtreeTULog2MinSizeInCU(absPartIdx);
    // The second argument selects the context by size: 32x32 gives 0, 16x16 gives 1 and 8x8 gives
    // 2.
    if (luma && !implied)
        m_entropyCoder->encodeTransformSubdivFlag(subdiv, 5 - log2TrSize);

    // At 4x4 luma the chroma block belongs to the parent, whose flag already covers it, so none is
    // coded here.
    if (chroma && log2TrSize > 2)
    {
        if (trDepth == 0 || cu->getCbf(absPartIdx, TEXT_CHROMA_U, trDepth - 1))
            m_entropyCoder->encodeQtCbf(cu, absPartIdx, TEXT_CHROMA_U, trDepth);
        if (trDepth == 0 || cu->getCbf(absPartIdx, TEXT_CHROMA_V, trDepth - 1))
            m_entropyCoder->encodeQtCbf(cu, absPartIdx, TEXT_CHROMA_V, trDepth);
    }

    if (subdiv)
    {
        uint32_t qParts = unitsAt(fullDepth + 1);
        for (uint32_t part = 0; part < 4; part++)
            xEncSubdivCbfQT(cu, trDepth + 1, absPartIdx + part * qParts, luma, chroma);
    }
    else if (luma)
        m_entropyCoder->encodeQtCbf(cu, absPartIdx, TEXT_LUMA, trMode);
}

// Codes the levels of one plane in tree order, read from the layer buffers because a trial has not
// yet been committed to the CU. The coded block flag is tested at the luma leaf's depth, where
// xCodeTU() sets it, while the coder receives the depth of the block that really holds the chroma.
void TEncSearch::xEncCoeffQT(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TextType ttype)
{
    uint32_t fullDepth = cu->getDepth(0) + trDepth;
    uint32_t trMode = cu->getTransformIdx(absPartIdx);
    if (trMode > trDepth)
    {
        uint32_t qParts = unitsAt(fullDepth + 1);
        for (uint32_t part = 0; part < 4; part++)
            xEncCoeffQT(cu, trDepth + 1, absPartIdx + part * qParts, ttype);
        return;
    }
    uint32_t plane = ttype == TEXT_LUMA ? 0 : ttype == TEXT_CHROMA_U ? 1 : 2;
    uint32_t codedDepth = trDepth;
    if (plane && !chromaTUAt(cu, codedDepth, absPartIdx))
        return;
    if (!cu->getCbf(absPartIdx, ttype, trDepth))
        return;
    LayerSlot slot = layerSlot(cu, trDepth, absPartIdx, plane);
    m_entropyCoder->encodeCoeffNxN(cu, slot.coeff, absPartIdx, slot.width, slot.width, cu->getDepth(0) + codedDepth,
                                   ttype);
}

// Counts the bits of a whole subtree. Just the bit counter is reset: the contexts continue from
// their present state and are changed by the count, so callers load the starting state first and
// may keep the state afterwards as the result of the trial.
uint32_t TEncSearch::xGetIntraBitsQT(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, bool luma, bool chroma)
{
    m_entropyCoder->resetBits();
    xEncIntraHeader(cu, trDepth, absPartIdx, luma, chroma);
    xEncSubdivCbfQT(cu, trDepth, absPartIdx, luma, chroma);
    if (luma)
        xEncCoeffQT(cu, trDepth, absPartIdx, TEXT_LUMA);
    if (chroma)
    {
        xEncCoeffQT(cu, trDepth, absPartIdx, TEXT_CHROMA_U);
        xEncCoeffQT(cu, trDepth, absPartIdx, TEXT_CHROMA_V);
    }
    return m_entropyCoder->getNumberOfWrittenBits();
}

// Levels of one chroma plane without mode or flags, enough to weigh transform skip against the
// transform for that plane.
uint32_t TEncSearch::xGetIntraBitsQTChroma(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TextType ttype)
{
    m_entropyCoder->resetBits();
    xEncCoeffQT(cu, trDepth, absPartIdx, ttype);
    return m_entropyCoder->getNumberOfWrittenBits();
}

// Prices one luma mode. Reloading the mode contexts from the CU's starting state keeps the result
// independent of the modes priced before it. The CU is left with this mode set, so the caller has
// to write its final choice afterwards.
uint32_t TEncSearch::xModeBitsIntra(TComDataCU* cu, uint32_t mode, uint32_t partOffset, uint32_t depth,
                                    uint32_t initTrDepth)
{
    m_rdGoOnSbacCoder->loadIntraDirModeLuma(m_rdSbacCoders[depth][CI_CURR_BEST]);
    cu->setLumaIntraDirSubParts(mode, partOffset, depth + initTrDepth);
    m_entropyCoder->resetBits();
    m_entropyCoder->encodeIntraDirModeLuma(cu, partOffset);
    return m_entropyCoder->getNumberOfWrittenBits();
}

// ---------------------------------------------------------------------------------------------
// One transform block

void TEncSearch::xIntraCodingLumaBlk(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TComYuv* fencYuv,
                                     TComYuv* predYuv, TShortYUV* resiYuv, uint32_t& dist, int predMode)
{
    uint32_t fullDepth = cu->getDepth(0) + trDepth;
    uint32_t width = cu->getWidth(0) >> trDepth;
    uint32_t stride = fencYuv->getStride();
    pixel* fenc = fencYuv->getLumaAddr(absPartIdx);
    pixel* pred = predYuv->getLumaAddr(absPartIdx);
    int16_t* resi = resiYuv->getLumaAddr(absPartIdx);
    uint32_t lumaMode = cu->getLumaIntraDir(absPartIdx);

    // predMode 0 predicts, 1 predicts and keeps a copy, 2 takes that copy. The copy is needed
    // because xCodeTU() writes the reconstruction over the prediction, so a second trial of the
    // same block would otherwise have to predict again.
    if (predMode == 2)
        primitives.blockcopy_pp(width, width, pred, stride, m_sharedPred[0], width);
    else
    {
        uint32_t puDepth = cu->getPartitionSize(0) == PART_NxN ? 1 : 0;
        // The references gathered for the rough mode search serve all trials at partition level,
        // as the neighbouring samples do not depend on the mode. A block at another depth or
        // position loads its own into the same buffers, so the mark is cleared first.
        if (trDepth != puDepth || m_refsPart != (int)absPartIdx)
        {
            m_refsPart = -1;
            cu->getPattern()->initPattern(cu, trDepth, absPartIdx);
            cu->getPattern()->initAdiPattern(cu, absPartIdx, trDepth, m_predBuf, m_predBufStride, m_predBufHeight,
                                             refAbove, refAboveFlt, refLeft, refLeftFlt);
        }
        predIntraLumaAng(lumaMode, pred, stride, width);
        if (predMode == 1)
            primitives.blockcopy_pp(width, width, m_sharedPred[0], width, pred, stride);
    }

    cu->setTrIdxSubParts(trDepth, absPartIdx, fullDepth);
    dist += xCodeTU(cu, 0, trDepth, absPartIdx, fullDepth, lumaMode, { fenc, pred, resi, stride, width });
}

// Codes one TU of any plane: residual, transform and quantisation, inverse, reconstruction, then
// the SSE of the result. Levels and 16-bit reconstruction go to the layer slot, pixels to the
// picture and over b.pred. The transform skip flag is read from the CU, so it must be set before
// the call. The distortion comes back unweighted.
uint32_t TEncSearch::xCodeTU(TComDataCU* cu, uint32_t plane, uint32_t trDepth, uint32_t absPartIdx, uint32_t cbfDepth,
                             uint32_t dirMode, const TuBlock& b)
{
    TextType ttype = plane == 0 ? TEXT_LUMA : chromaText(plane - 1);
    TextType qpType = plane == 0 ? TEXT_LUMA : TEXT_CHROMA;
    int sizeIdx = (int)log2Of(b.width) - 2;
    LayerSlot slot = layerSlot(cu, trDepth, absPartIdx, plane);
    int reconIPredStride;
    pixel* reconIPred = plane ? reconPicC(cu, absPartIdx, plane - 1, reconIPredStride)
                              : reconPicY(cu, absPartIdx, reconIPredStride);
    bool useTSkip = cu->getTransformSkip(absPartIdx, ttype) != 0;

    primitives.calcresidual[sizeIdx](b.fenc, b.pred, b.resi, b.stride);

    // RDOQ weighs levels by their bit cost, so the estimates are refreshed from the present
    // contexts before quantising. Transform skip has its own RDOQ switch.
    if (m_param->bEnableRDOQ || (useTSkip && m_param->bEnableRDOQTS))
        m_entropyCoder->estimateBit(m_trQuant->selectEstimates(b.width, plane == 0), b.width, b.width, qpType);
    m_trQuant->setQPforQuant(cu->getQP(0), qpType, 0, plane ? chromaQpOffset(cu, plane - 1) : 0);
    m_trQuant->selectLambda(plane);

    int32_t lastPos = -1;
    uint32_t absSum = m_trQuant->transformNxN(cu, b.resi, b.stride, slot.coeff, b.width, b.width, ttype, absPartIdx,
                                              &lastPos, useTSkip);
    // The flag's bit is that of the leaf depth, while cbfDepth says how many units receive it. For
    // the chroma shared by four 4x4 luma TUs at depth 1, bit 1 is set across all four units.
    cu->setCbfSubParts(absSum ? 1u << trDepth : 0, ttype, absPartIdx, cbfDepth);
    if (absSum)
        m_trQuant->invtransformNxN(cu->getCUTransquantBypass(absPartIdx), dirMode, b.resi, b.stride, slot.coeff,
                                   b.width, b.width, g_eTTable[ttype], useTSkip, lastPos);
    else
    {
        // With nothing coded the residual is zeroed, which makes the reconstruction equal the
        // prediction. The levels are cleared as well, so that a later commit does not copy
        // leftovers into the CU.
        memset(slot.coeff, 0, sizeof(int32_t) * b.width * b.width);
        primitives.blockfill_s[sizeIdx](b.resi, b.stride, 0);
    }

    // One pass writes three copies: over the prediction, into the layer slot, and into the picture
    // for later blocks. The SSE below therefore compares the source with the reconstruction,
    // although the buffer is still called pred.
    primitives.calcrecon[sizeIdx](b.pred, b.resi, b.pred, slot.recon, reconIPred, b.stride, slot.stride,
                                  reconIPredStride);
    return primitives.sse_pp[PartitionFromSizes(b.width, b.width)](b.fenc, b.stride, b.pred, b.stride);
}

// Chroma counterpart of the luma block coder, with the same predMode values. For the second to
// fourth of four 4x4 luma TUs it returns without touching dist. The leaf depth is kept aside
// because layer and flag bit follow the luma leaf, while size and covered units follow the
// adjusted depth.
void TEncSearch::xIntraCodingChromaBlk(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TComYuv* fencYuv,
                                       TComYuv* predYuv, TShortYUV* resiYuv, uint32_t& dist, uint32_t chromaId,
                                       int predMode)
{
    uint32_t origTrDepth = trDepth;
    if (!chromaTUAt(cu, trDepth, absPartIdx))
        return;
    uint32_t plane = chromaId + 1;
    uint32_t width = cu->getWidth(0) >> (trDepth + 1);
    uint32_t stride = fencYuv->getCStride();
    pixel* fenc = chromaId ? fencYuv->getCrAddr(absPartIdx) : fencYuv->getCbAddr(absPartIdx);
    pixel* pred = chromaId ? predYuv->getCrAddr(absPartIdx) : predYuv->getCbAddr(absPartIdx);
    int16_t* resi = chromaId ? resiYuv->getCrAddr(absPartIdx) : resiYuv->getCbAddr(absPartIdx);

    if (predMode == 2)
        primitives.blockcopy_pp(width, width, pred, stride, m_sharedPred[plane], width);
    else
    {
        uint32_t chromaMode = cu->getChromaIntraDir(absPartIdx);
        // The derived mode copies the luma mode of unit 0, which in an NxN CU is that of the first
        // partition.
        if (chromaMode == DM_CHROMA_IDX)
            chromaMode = cu->getLumaIntraDir(0);
        // One bit per chroma plane records that the CU-sized block's references are loaded, so
        // further chroma modes can reuse them: 1 after Cb, 3 after Cr. Loading for a smaller block
        // writes to the same buffer and so clears both bits.
        bool rootBlock = trDepth == 0 && absPartIdx == 0;
        if (!(rootBlock && (m_chromaRefs >> chromaId & 1)))
        {
            cu->getPattern()->initPattern(cu, trDepth, absPartIdx);
            cu->getPattern()->initAdiPatternChromaPlane(cu, absPartIdx, trDepth, m_predBuf, m_predBufStride,
                                                        chromaId);
            m_chromaRefs = rootBlock ? m_chromaRefs | (1u << chromaId) : 0;
        }
        pixel* adi = chromaId ? TComPattern::getAdiCrBuf(width, m_predBuf) : TComPattern::getAdiCbBuf(width, m_predBuf);
        predIntraChromaAng(adi, chromaMode, pred, stride, width);
        if (predMode == 1)
            primitives.blockcopy_pp(width, width, m_sharedPred[plane], width, pred, stride);
    }

    uint32_t sse = xCodeTU(cu, plane, origTrDepth, absPartIdx, cu->getDepth(0) + trDepth, TComTrQuant::NO_MODE,
                           { fenc, pred, resi, stride, width });
    dist += m_rdCost->scaleChromaDist(plane, sse);
}

// ---------------------------------------------------------------------------------------------
// Result stores between the layer buffers, the TU store, the CU and the reconstruction

TEncSearch::LayerSlot TEncSearch::layerSlot(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, uint32_t plane)
{
    // Levels lie block after block in unit order, 16 per unit for luma and 4 for chroma, so unit 4
    // starts at 64 or 16. The reconstruction is laid out as a picture with the CTU's stride. The
    // layer follows the luma TU size for chroma too, hence it is taken before the depth is
    // adjusted.
    int layer = qtLayer(cu, log2Of(cu->getWidth(0) >> trDepth));
    if (plane == 0)
        return { m_qtTempCoeff[0][layer] + (absPartIdx << 4),
                 m_qtTempRecon[0][layer] + lumaPartOffset(absPartIdx, g_maxCUWidth), g_maxCUWidth,
                 cu->getWidth(0) >> trDepth };
    // Called just for the adjusted trDepth; the slot is the same whichever of the four luma TUs
    // asks.
    chromaTUAt(cu, trDepth, absPartIdx);
    return { m_qtTempCoeff[plane][layer] + (absPartIdx << 2),
             m_qtTempRecon[plane][layer] + chromaPartOffset(absPartIdx, g_maxCUWidth >> 1), g_maxCUWidth >> 1,
             cu->getWidth(0) >> (trDepth + 1) };
}

// Keeps one TU per plane aside, and the next call for the same plane replaces it. It covers the
// case where two trials share a layer slot, as transform and transform skip do.
void TEncSearch::xStoreIntraResult(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, uint32_t plane)
{
    LayerSlot slot = layerSlot(cu, trDepth, absPartIdx, plane);
    memcpy(m_tuStoreCoeff[plane], slot.coeff, sizeof(int32_t) * slot.width * slot.width);
    copyBlock16(m_tuStoreRecon[plane], slot.width, slot.recon, slot.stride, slot.width);
}

void TEncSearch::xRestoreTUStore(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, uint32_t plane)
{
    LayerSlot slot = layerSlot(cu, trDepth, absPartIdx, plane);
    memcpy(slot.coeff, m_tuStoreCoeff[plane], sizeof(int32_t) * slot.width * slot.width);
    copyBlock16(slot.recon, slot.stride, m_tuStoreRecon[plane], slot.width, slot.width);
}

// Brings the stored TU back into its layer slot and also into the picture, since the losing trial
// left its own samples there for later blocks to predict from.
void TEncSearch::xLoadIntraResult(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, uint32_t plane)
{
    xRestoreTUStore(cu, trDepth, absPartIdx, plane);
    LayerSlot slot = layerSlot(cu, trDepth, absPartIdx, plane);
    int stride;
    pixel* reconIPred = plane ? reconPicC(cu, absPartIdx, plane - 1, stride) : reconPicY(cu, absPartIdx, stride);
    narrowBlock(reconIPred, stride, slot.recon, slot.stride, slot.width);
}

// After a lost split the picture holds the children's samples. The larger TU's layer was not
// written by them, so its reconstruction can still be fetched from there.
void TEncSearch::xRestoreLumaReconFromLayer(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx)
{
    LayerSlot slot = layerSlot(cu, trDepth, absPartIdx, 0);
    int stride;
    pixel* reconIPred = reconPicY(cu, absPartIdx, stride);
    narrowBlock(reconIPred, stride, slot.recon, slot.stride, slot.width);
}

// Copies a TU from its layer slot to the CU's levels and the reconstruction picture of the CU. The
// level offsets match those of the slots: 16 per unit for luma, 4 for chroma.
void TEncSearch::xCommitIntraResult(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, uint32_t plane,
                                    TComYuv* reconYuv)
{
    LayerSlot slot = layerSlot(cu, trDepth, absPartIdx, plane);
    int32_t* coeff = plane == 0 ? cu->getCoeffY() : plane == 1 ? cu->getCoeffCb() : cu->getCoeffCr();
    memcpy(coeff + (absPartIdx << (plane ? 2 : 4)), slot.coeff, sizeof(int32_t) * slot.width * slot.width);
    pixel* recon = plane == 0 ? reconYuv->getLumaAddr(absPartIdx)
                 : plane == 1 ? reconYuv->getCbAddr(absPartIdx) : reconYuv->getCrAddr(absPartIdx);
    narrowBlock(recon, plane ? reconYuv->getCStride() : reconYuv->getStride(), slot.recon, slot.stride, slot.width);
}

// Commits the leaves of the tree that the CU's transform indices describe. It must run before the
// next trial, which reuses the layer slots. Chroma of four 4x4 luma TUs is committed once, with
// the first.
void TEncSearch::xSetIntraResultQT(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TComYuv* reconYuv,
                                   bool chroma)
{
    if (cu->getTransformIdx(absPartIdx) > trDepth)
    {
        uint32_t qParts = unitsAt(cu->getDepth(0) + trDepth + 1);
        for (uint32_t part = 0; part < 4; part++)
            xSetIntraResultQT(cu, trDepth + 1, absPartIdx + part * qParts, reconYuv, chroma);
        return;
    }
    if (!chroma)
    {
        xCommitIntraResult(cu, trDepth, absPartIdx, 0, reconYuv);
        return;
    }
    uint32_t chromaDepth = trDepth;
    if (!chromaTUAt(cu, chromaDepth, absPartIdx))
        return;
    xCommitIntraResult(cu, trDepth, absPartIdx, 1, reconYuv);
    xCommitIntraResult(cu, trDepth, absPartIdx, 2, reconYuv);
}

// Inverse of what the first pass kept of an unsplit root: transform decisions, levels, 16-bit and
// picture reconstruction.
void TEncSearch::xRestoreKeptRoot(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TComYuv* reconYuv)
{
    uint32_t parts = unitsAt(cu->getDepth(0) + trDepth);
    // The kept decisions start at index 0 of the side buffers, whatever the partition's position,
    // because a single partition is saved there at a time.
    memcpy(cu->getTransformIdx() + absPartIdx, m_qtTempTrIdx, parts);
    memcpy(cu->getCbf(TEXT_LUMA) + absPartIdx, m_qtTempCbf[0], parts);
    memcpy(cu->getTransformSkip(TEXT_LUMA) + absPartIdx, m_qtTempTransformSkip[0], parts);
    LayerSlot slot = layerSlot(cu, trDepth, absPartIdx, 0);
    memcpy(slot.coeff, cu->getCoeffY() + (absPartIdx << 4), sizeof(int32_t) * slot.width * slot.width);
    uint32_t stride = reconYuv->getStride();
    pixel* recon = reconYuv->getLumaAddr(absPartIdx);
    primitives.blockcopy_sp(slot.width, slot.width, slot.recon, slot.stride, recon, stride);
    int picStride;
    pixel* pic = reconPicY(cu, absPartIdx, picStride);
    primitives.blockcopy_pp(slot.width, slot.width, pic, picStride, recon, stride);
}

// ---------------------------------------------------------------------------------------------
// Transform trees

void TEncSearch::xRecurIntraCodingQT(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TComYuv* fencYuv,
                                     TComYuv* predYuv, TShortYUV* resiYuv, uint32_t& distY, bool checkFirst,
                                     uint64_t& rdCost)
{
    // The offer of a kept result is taken and withdrawn at once. Otherwise the recursive calls for
    // the children would find it still set and restore the root's result in place of coding their
    // own blocks.
    TComYuv* keptRecon = m_reuseRecon;
    m_reuseRecon = NULL;
    uint32_t fullDepth = cu->getDepth(0) + trDepth;
    uint32_t log2TrSize = log2Of(g_maxCUWidth >> fullDepth);
    uint32_t log2MaxTU = (uint32_t)log2MaxTUSize(cu);
    bool intraSlice = cu->getSlice()->isIntra();
    bool checkFull = log2TrSize <= log2MaxTU;
    bool noSplitAtMax = checkFull;
    // In P and B slices a nonzero penalty stops a 32x32 TU from counting as the natural end of the
    // first pass, so its split is tried too. With 2 the unsplit trial is dropped altogether,
    // unless the tree depth allows no split.
    if (m_param->rdPenalty && !intraSlice)
    {
        noSplitAtMax = log2TrSize <= std::min(log2MaxTU, 4u);
        if (m_param->rdPenalty == 2)
            checkFull = noSplitAtMax;
    }
    bool checkSplit = log2TrSize > cu->getQuadtreeTULog2MinSizeInCU(absPartIdx);
    // The penalty may steer away from a large TU but cannot refuse one that the tree depth forbids splitting.
    if (!checkSplit && log2TrSize <= log2MaxTU)
        checkFull = true;
    // The first pass compares modes with the largest TU that fits, leaving the search for a better
    // tree to the chosen mode. A 64x64 CU still splits into 32x32 TUs, because the unsplit block
    // exceeds the maximum size.
    if (checkFirst && noSplitAtMax)
        checkSplit = false;

    bool checkTSkip = log2TrSize == 2 && tskipAllowed(cu) && m_tskipTrials != TSKIP_NONE;
    if (m_param->bEnableTSkipFast)
        checkTSkip &= cu->getPartitionSize(0) == PART_NxN;

    uint64_t singleCost = MAX_COST;
    uint32_t singleDistY = 0;
    uint32_t singleCbfY = 0;
    uint32_t bestTSkip = 0;

    if (checkFull)
    {
        // The entry state is saved so that the unsplit and split trials start from the same
        // contexts and their bits can be compared.
        m_rdGoOnSbacCoder->store(m_rdSbacCoders[fullDepth][CI_QT_TRAFO_ROOT]);
        if (checkTSkip && !keptRecon)
        {
            TSkipChoice best = xChooseTransformSkip(cu, trDepth, absPartIdx, fencYuv, predYuv, resiYuv, 0, fullDepth);
            singleCost = best.cost;
            singleDistY = best.dist;
            singleCbfY = best.cbf;
            bestTSkip = best.tskip;
        }
        else
        {
            if (keptRecon)
            {
                // The kept TU is restored rather than coded again, but its bits are still counted
                // below. That count moves the contexts to the state following this TU, which is
                // needed if the split loses.
                xRestoreKeptRoot(cu, trDepth, absPartIdx, keptRecon);
                singleDistY = m_reuseDist;
                bestTSkip = cu->getTransformSkip(absPartIdx, TEXT_LUMA);
            }
            else
            {
                cu->setTransformSkipSubParts(0, TEXT_LUMA, absPartIdx, fullDepth);
                xIntraCodingLumaBlk(cu, trDepth, absPartIdx, fencYuv, predYuv, resiYuv, singleDistY, 0);
            }
            singleCbfY = cu->getCbf(absPartIdx, TEXT_LUMA, trDepth);
            uint32_t bits = xGetIntraBitsQT(cu, trDepth, absPartIdx, true, false);
            // The penalty makes a 32x32 TU in a P or B slice look four times as expensive in bits:
            // 50 counted bits are priced as 200.
            if (m_param->rdPenalty && !intraSlice && log2TrSize == 5)
                bits *= 4;
            singleCost = m_rdCost->calcRdCost(singleDistY, bits);
        }
        if (checkSplit)
        {
            // The state after the unsplit trial is set aside in case it wins, then the coder is
            // wound back for the split trial.
            m_rdGoOnSbacCoder->store(m_rdSbacCoders[fullDepth][CI_QT_TRAFO_TEST]);
            m_rdGoOnSbacCoder->load(m_rdSbacCoders[fullDepth][CI_QT_TRAFO_ROOT]);
        }
    }
    else
    {
        if (!checkSplit)
        {
            // The block is too large to code whole and may not be split, so there is no result.
            // The cost is assigned, not added, as adding to MAX_COST would wrap around.
            rdCost = MAX_COST;
            return;
        }
        m_rdGoOnSbacCoder->store(m_rdSbacCoders[fullDepth][CI_QT_TRAFO_ROOT]);
    }

    if (checkSplit)
    {
        uint32_t splitDistY = 0;
        uint64_t splitCost = 0;
        uint32_t splitCbfY = 0;
        uint32_t qParts = unitsAt(fullDepth + 1);
        for (uint32_t part = 0; part < 4; part++)
        {
            uint32_t sub = absPartIdx + part * qParts;
            // Distortion adds up over the four children. The cost gathered here is replaced below,
            // since the sum of the children's costs lacks this level's own split flag.
            xRecurIntraCodingQT(cu, trDepth + 1, sub, fencYuv, predYuv, resiYuv, splitDistY, checkFirst, splitCost);
            splitCbfY |= cu->getCbf(sub, TEXT_LUMA, trDepth + 1);
        }
        uint8_t* cbf = cu->getCbf(TEXT_LUMA);
        // Bit d of a unit's flags says whether levels exist in the TU at depth d that covers it.
        // If one of four children at depth 1 has levels, its units go from binary 10 to 11 and the
        // other three children's from 0 to 1.
        for (uint32_t i = 0; i < 4 * qParts; i++)
            cbf[absPartIdx + i] |= splitCbfY << trDepth;

        // The subtree is counted as a whole from the entry state, after the flags were merged,
        // because the count reads them.
        m_rdGoOnSbacCoder->load(m_rdSbacCoders[fullDepth][CI_QT_TRAFO_ROOT]);
        uint32_t splitBits = xGetIntraBitsQT(cu, trDepth, absPartIdx, true, false);
        splitCost = m_rdCost->calcRdCost(splitDistY, splitBits);
        // On equal cost the unsplit TU is kept. When the split wins, nothing has to be restored:
        // CU data, picture and contexts already hold it.
        if (splitCost < singleCost)
        {
            distY += splitDistY;
            rdCost += splitCost;
            return;
        }
        // The split lost, so everything it overwrote is put back: contexts, transform skip flag,
        // tree depth, coded flags and picture samples. The levels need no copy, as they still lie
        // in this TU size's own layer.
        m_rdGoOnSbacCoder->load(m_rdSbacCoders[fullDepth][CI_QT_TRAFO_TEST]);
        cu->setTransformSkipSubParts(bestTSkip, TEXT_LUMA, absPartIdx, fullDepth);
        cu->setTrIdxSubParts(trDepth, absPartIdx, fullDepth);
        cu->setCbfSubParts(singleCbfY << trDepth, TEXT_LUMA, absPartIdx, fullDepth);
        xRestoreLumaReconFromLayer(cu, trDepth, absPartIdx);
    }
    distY += singleDistY;
    rdCost += singleCost;
}

// Codes both chroma planes along the tree that luma has chosen, so luma must be finished first.
// Distortion adds up in dist; the cost is left to the caller, which counts the bits of the whole
// tree for each mode.
void TEncSearch::xRecurIntraChromaCodingQT(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TComYuv* fencYuv,
                                           TComYuv* predYuv, TShortYUV* resiYuv, uint32_t& dist)
{
    uint32_t fullDepth = cu->getDepth(0) + trDepth;
    if (cu->getTransformIdx(absPartIdx) > trDepth)
    {
        uint32_t qParts = unitsAt(fullDepth + 1);
        uint32_t splitCbfU = 0, splitCbfV = 0;
        for (uint32_t part = 0; part < 4; part++)
        {
            uint32_t sub = absPartIdx + part * qParts;
            xRecurIntraChromaCodingQT(cu, trDepth + 1, sub, fencYuv, predYuv, resiYuv, dist);
            // Flags are merged upwards as for luma. The bit count needs this, as it goes down to a
            // child's chroma flag only where the parent's is set.
            splitCbfU |= cu->getCbf(sub, TEXT_CHROMA_U, trDepth + 1);
            splitCbfV |= cu->getCbf(sub, TEXT_CHROMA_V, trDepth + 1);
        }
        uint8_t* cbfU = cu->getCbf(TEXT_CHROMA_U);
        uint8_t* cbfV = cu->getCbf(TEXT_CHROMA_V);
        for (uint32_t i = 0; i < 4 * qParts; i++)
        {
            cbfU[absPartIdx + i] |= splitCbfU << trDepth;
            cbfV[absPartIdx + i] |= splitCbfV << trDepth;
        }
        return;
    }

    bool lumaIs4x4 = log2Of(g_maxCUWidth >> fullDepth) == 2;
    uint32_t chromaDepth = trDepth;
    if (!chromaTUAt(cu, chromaDepth, absPartIdx))
        return;
    uint32_t chromaFullDepth = cu->getDepth(0) + chromaDepth;
    uint32_t chromaWidth = cu->getWidth(0) >> (chromaDepth + 1);

    // A 4x4 chroma block comes either from one 8x8 luma TU or from four 4x4 ones. With the fast
    // setting, transform skip is tried only if one of the four 4x4 luma TUs chose it, so an 8x8
    // luma TU rules it out.
    bool checkTSkip = cu->getSlice()->getPPS()->getUseTransformSkip() && chromaWidth == 4;
    if (m_param->bEnableTSkipFast)
    {
        uint32_t lumaTSkips = 0;
        if (lumaIs4x4)
            for (uint32_t i = 0; i < 4; i++)
                lumaTSkips += cu->getTransformSkip(absPartIdx + i, TEXT_LUMA);
        checkTSkip &= lumaTSkips > 0;
    }

    if (!checkTSkip)
    {
        cu->setTransformSkipSubParts(0, TEXT_CHROMA_U, absPartIdx, chromaFullDepth);
        cu->setTransformSkipSubParts(0, TEXT_CHROMA_V, absPartIdx, chromaFullDepth);
        xIntraCodingChromaBlk(cu, trDepth, absPartIdx, fencYuv, predYuv, resiYuv, dist, 0, 0);
        xIntraCodingChromaBlk(cu, trDepth, absPartIdx, fencYuv, predYuv, resiYuv, dist, 1, 0);
        return;
    }

    for (uint32_t chromaId = 0; chromaId < 2; chromaId++)
    {
        // The choice below winds back to this saved state between its two trials. It leaves the
        // contexts as the winning trial had them, so Cr is priced from the state after Cb.
        m_rdGoOnSbacCoder->store(m_rdSbacCoders[fullDepth][CI_QT_TRAFO_ROOT]);
        dist += xChooseTransformSkip(cu, trDepth, absPartIdx, fencYuv, predYuv, resiYuv, chromaId + 1,
                                     chromaFullDepth).dist;
    }
}

// Codes one TU with the transform and then with transform skip, and leaves the cheaper one in the
// CU, the layer slot, the picture and the contexts. The caller must have saved the entry state
// under CI_QT_TRAFO_ROOT of this depth. Called for skip alone, it reports MAX_COST when the bound
// is not beaten.
TEncSearch::TSkipChoice TEncSearch::xChooseTransformSkip(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx,
                                                         TComYuv* fencYuv, TComYuv* predYuv, TShortYUV* resiYuv,
                                                         uint32_t plane, uint32_t planeDepth)
{
    TextType ttype = plane == 0 ? TEXT_LUMA : chromaText(plane - 1);
    uint32_t fullDepth = cu->getDepth(0) + trDepth;
    // Alone, the transform-skip trial predicts for itself and competes with the bound.
    const bool skipOnly = plane == 0 && m_tskipTrials == TSKIP_ONLY;
    TSkipChoice best = { skipOnly ? m_tskipBound : MAX_COST, 0, 0, 0 };
    for (uint32_t tskip = skipOnly ? 1 : 0; tskip < 2; tskip++)
    {
        uint32_t trialDist = 0;
        cu->setTransformSkipSubParts(tskip, ttype, absPartIdx, planeDepth);
        if (plane == 0)
            xIntraCodingLumaBlk(cu, trDepth, absPartIdx, fencYuv, predYuv, resiYuv, trialDist,
                                tskip ? (skipOnly ? 0 : 2) : 1);
        else
            xIntraCodingChromaBlk(cu, trDepth, absPartIdx, fencYuv, predYuv, resiYuv, trialDist, plane - 1,
                                  tskip ? 2 : 1);
        // A skip trial without levels keeps MAX_COST and so cannot win: with nothing coded there
        // is no residual for the flag to apply to.
        uint32_t trialCbf = cu->getCbf(absPartIdx, ttype, trDepth);
        uint64_t trialCost = MAX_COST;
        // bits only add to the cost: transform skip needs no count once its distortion alone reaches the best
        if (!(tskip && (!trialCbf || trialDist >= best.cost)))
        {
            uint32_t bits = plane == 0 ? xGetIntraBitsQT(cu, trDepth, absPartIdx, true, false)
                                       : xGetIntraBitsQTChroma(cu, trDepth, absPartIdx, ttype);
            trialCost = m_rdCost->calcRdCost(trialDist, bits);
        }
        // Strict, so the plain transform, or the bound when skip is tried alone, wins a tie.
        if (trialCost < best.cost)
        {
            best = { trialCost, trialDist, trialCbf, tskip };
            // Just the transform's result is put aside. Skip comes last, so if it wins its data is
            // still in place.
            if (tskip == 0)
            {
                xStoreIntraResult(cu, trDepth, absPartIdx, plane);
                m_rdGoOnSbacCoder->store(m_rdSbacCoders[fullDepth][CI_TEMP_BEST]);
            }
        }
        // Skip must be priced from the same contexts as the transform was, hence the return to the
        // entry state.
        if (tskip == 0)
            m_rdGoOnSbacCoder->load(m_rdSbacCoders[fullDepth][CI_QT_TRAFO_ROOT]);
    }
    if (skipOnly && best.tskip == 0)
        return TSkipChoice{ MAX_COST, 0, 0, 1 };   // not below the bound: the caller keeps what it has
    cu->setTransformSkipSubParts(best.tskip, ttype, absPartIdx, planeDepth);
    if (best.tskip == 0)
    {
        // The skip trial wrote over the layer slot, picture, coded flags and contexts, so a
        // winning transform is brought back in all four places.
        xLoadIntraResult(cu, trDepth, absPartIdx, plane);
        cu->setCbfSubParts(best.cbf << trDepth, ttype, absPartIdx, planeDepth);
        m_rdGoOnSbacCoder->load(m_rdSbacCoders[fullDepth][CI_TEMP_BEST]);
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Mode searches

uint64_t TEncSearch::xFastModeCosts(TComDataCU* cu, TComYuv* fencYuv, uint32_t partOffset, uint32_t initTrDepth,
                                    uint32_t numCand, uint32_t* modeList, uint64_t* costList, uint64_t* modeCosts)
{
    // Estimates the 35 luma modes as SA8D plus lambda times mode bits, fills the sorted candidate
    // list and returns the lowest cost. The reference samples of this partition must already be
    // loaded. When modeCosts is given, it receives the cost of each mode, including those that
    // miss the list.
    uint32_t depth = cu->getDepth(0);
    uint32_t width = cu->getWidth(0) >> initTrDepth;
    uint32_t stride = fencYuv->getStride();
    pixel* fenc = fencYuv->getLumaAddr() + lumaPartOffset(partOffset, stride);

    // Index 0 of each reference is the corner sample, with the neighbours from 1 on; the width - 1
    // entries in front of it belong to the same buffer.
    pixel* above = refAbove + width - 1;
    pixel* left = refLeft + width - 1;
    pixel* aboveFlt = refAboveFlt + width - 1;
    pixel* leftFlt = refLeftFlt + width - 1;
    uint32_t size = width;
    uint32_t costShift = 0;
    pixel aboveScaled[2 * 32 + 1 + 32];
    pixel leftScaled[2 * 32 + 1 + 32];
    if (width == 64)
    {
        // Compare at 32x32 on a 2:1 downscaled source and references; costs times 4.
        primitives.scale2D_64to32(m_fencScaled, fenc, stride);
        fenc = m_fencScaled;
        stride = 32;
        // The corner sits at entry 31, the same width - 1 distance that a real 32x32 block has,
        // and 64 neighbours follow it within the 97 entries.
        pixel* a = aboveScaled + 31;
        pixel* l = leftScaled + 31;
        a[0] = l[0] = above[0];
        primitives.scale1D_128to64(a + 1, above + 1, 0);
        primitives.scale1D_128to64(l + 1, left + 1, 0);
        // There is no separate filtered version of the downscaled references, so both names point
        // to the same samples.
        above = aboveFlt = a;
        left = leftFlt = l;
        size = 32;
        // The 32x32 comparison sees a quarter of the 64x64 samples, so a shift by 2 brings its
        // SA8D back to scale: 1000 becomes 4000.
        costShift = 2;
    }
    int sizeIdx = (int)log2Of(size) - 2;
    const uint32_t bitsWeight = size == 4 ? (uint32_t)m_param->intra4BitsWeight : 1;
    pixelcmp_t sa8d = primitives.sa8d[sizeIdx];
    uint64_t costs[NUM_INTRA_MODE];

    primitives.intra_pred_dc(above + 1, left + 1, m_predTmp, size, size, size <= 16);
    costs[DC_IDX] = (uint64_t)sa8d(fenc, stride, m_predTmp, size) << costShift;

    // Planar uses the smoothed references from 8x8 upwards and the unsmoothed ones at 4x4.
    pixel* abovePlanar = size >= 8 ? aboveFlt : above;
    pixel* leftPlanar = size >= 8 ? leftFlt : left;
    primitives.intra_pred_planar(abovePlanar + 1, leftPlanar + 1, m_predTmp, size, size);
    costs[PLANAR_IDX] = (uint64_t)sa8d(fenc, stride, m_predTmp, size) << costShift;

    primitives.intra_pred_allangs[sizeIdx](m_predAngBuf, above, left, aboveFlt, leftFlt, size <= 16);
    primitives.transpose[sizeIdx](m_fencTransposed, fenc, stride);
    for (uint32_t mode = 2; mode < NUM_INTRA_MODE; mode++)
    {
        // Modes 2 to 17 are produced transposed, so they are compared with the transposed source
        // instead of turning each prediction. For mode 10 at 32x32 the prediction starts at 8 *
        // 1024 = 8192.
        bool horizontal = mode < 18;
        pixel* cmp = horizontal ? m_fencTransposed : fenc;
        intptr_t cmpStride = horizontal ? size : stride;
        costs[mode] = (uint64_t)sa8d(cmp, cmpStride, m_predAngBuf + (mode - 2) * size * size, size) << costShift;
    }

    for (uint32_t i = 0; i < numCand; i++)
    {
        // Slots start at MAX_COST so the first modes always find room; the DC entry is just a
        // placeholder.
        modeList[i] = DC_IDX;
        costList[i] = MAX_COST;
    }
    // Every trial starts from the same coder state, so a mode's bits depend only on its place among
    // the most probable modes: code one mode per place and the last mode (whose state stays behind).
    int preds[3];
    cu->getIntraDirLumaPredictor(partOffset, preds, NULL);
    uint32_t placeBits[4];
    bool placeKnown[4] = { false, false, false, false };
    for (uint32_t mode = 0; mode < NUM_INTRA_MODE; mode++)
    {
        // Place 3 stands for a mode outside the three most probable ones. With four places plus
        // the last mode, at most five bit counts replace 35.
        int place = 3;
        for (int i = 0; i < 3; i++)
            if (preds[i] == (int)mode)
                place = i;
        if (!placeKnown[place] || mode == NUM_INTRA_MODE - 1)
        {
            placeBits[place] = xModeBitsIntra(cu, mode, partOffset, depth, initTrDepth);
            placeKnown[place] = true;
        }
        const uint64_t cost = m_rdCost->calcRdSADCost(costs[mode], placeBits[place] * bitsWeight);
        if (modeCosts)
            modeCosts[mode] = cost;
        xUpdateCandList(mode, cost, numCand, modeList, costList);
    }
    return costList[0];
}

// The quantiser's switch has the opposite sense: on lifts the suspension. The setting stays until
// the next call, so code that turns RDOQ off for inter trials has to turn it on again before later
// coding relies on it.
void TEncSearch::setInterRdoq(bool on)
{
    m_trQuant->suspendRdoq(!on);
}

// Lowest SA8D cost of intra 2Nx2N without coding anything. It loads references into the shared
// buffers and leaves the last priced mode in the CU, so the caller has to reset the CU data
// afterwards.
uint64_t TEncSearch::intraSatdCost(TComDataCU* cu, TComYuv* fencYuv, bool fewModes)
{
    cu->getPattern()->initPattern(cu, 0, 0);
    cu->getPattern()->initAdiPattern(cu, 0, 0, m_predBuf, m_predBufStride, m_predBufHeight, refAbove, refAboveFlt,
                                     refLeft, refLeftFlt);
    const uint32_t width = cu->getWidth(0);
    // The short list predicts into a 32x32 buffer, so a 64x64 CU goes through the full estimate,
    // which works on a downscaled source.
    if (!fewModes || width > 32)
    {
        uint32_t mode;
        uint64_t cost;
        return xFastModeCosts(cu, fencYuv, 0, 0, 1, &mode, &cost);
    }
    int preds[3];
    cu->getIntraDirLumaPredictor(0, preds, NULL);
    const uint32_t modes[7] = { PLANAR_IDX, DC_IDX, HOR_IDX, VER_IDX, (uint32_t)preds[0], (uint32_t)preds[1],
                                (uint32_t)preds[2] };
    const pixelcmp_t sa8d = primitives.sa8d[log2Of(width) - 2];
    uint64_t best = MAX_COST;
    for (int i = 0; i < 7; i++)
    {
        // A predictor that repeats an earlier entry is passed over. If the predictors are planar,
        // DC and vertical, four modes are priced instead of seven.
        if (std::find(modes, modes + i, modes[i]) != modes + i)
            continue;
        predIntraLumaAng(modes[i], m_predTmp, width, (int)width);
        const uint64_t distortion = sa8d(fencYuv->getLumaAddr(), fencYuv->getStride(), m_predTmp, width);
        best = std::min(best, m_rdCost->calcRdSADCost(distortion, xModeBitsIntra(cu, modes[i], 0, cu->getDepth(0), 0)));
    }
    return best;
}

// Chooses the luma modes of an intra CU, partition by partition: a rough ranking, RD trials of the
// candidates with the largest TUs, then the winner again with the full transform tree. It returns
// the summed cost and overwrites the CU's total distortion, so it must run before the chroma
// search, which adds to it.
uint64_t TEncSearch::estIntraPredQT(TComDataCU* cu, TComYuv* fencYuv, TComYuv* predYuv, TShortYUV* resiYuv,
                                    TComYuv* reconYuv)
{
    uint32_t depth = cu->getDepth(0);
    uint32_t numPU = cu->getPartitionSize(0) == PART_NxN ? 4 : 1;
    uint32_t initTrDepth = numPU == 4 ? 1 : 0;
    uint32_t width = cu->getWidth(0) >> initTrDepth;
    uint32_t puParts = cu->getTotalNumPart() >> (initTrDepth << 1);
    uint32_t overallDistY = 0;
    uint64_t overallCost = 0;
    // A mode whose SATD cost is far above the best one's rarely wins the RD check. Only all-intra streams leave
    // such modes out: a picture that others predict from is worth more than its own cost says.
    const bool satdCut = m_param->fastIntraSatd > 0 && m_param->keyframeMax == 1;

    if (!cu->getSlice()->getPPS()->getUseDQP())
        cu->setQPSubParts(cu->getSlice()->getSliceQp(), 0, depth);

    for (uint32_t pu = 0, partOffset = 0; pu < numPU; pu++, partOffset += puParts)
    {
        cu->getPattern()->initPattern(cu, initTrDepth, partOffset);
        cu->getPattern()->initAdiPattern(cu, partOffset, initTrDepth, m_predBuf, m_predBufStride, m_predBufHeight,
                                         refAbove, refAboveFlt, refLeft, refLeftFlt);

        uint32_t modeList[NUM_INTRA_MODE];
        uint64_t costList[NUM_INTRA_MODE];
        // The table's count is capped for small blocks: a 4x4 PU starts with 8 candidates, and a
        // setting of 5 leaves 5.
        uint32_t numCand = g_intraModeNumFast[log2Of(width) - 1];
        if (width <= 8)
            numCand = std::min(numCand, (uint32_t)(width == 4 ? m_param->intra4RdCandidates
                                                              : m_param->intraRdCandidates));
        uint64_t satdCost[NUM_INTRA_MODE];
        xFastModeCosts(cu, fencYuv, partOffset, initTrDepth, numCand, modeList, costList, satdCost);
        // The limit is relative to the cheapest mode, which stands first in the list. With a
        // factor of 1.5 and a best cost of 200, modes above 300 are left out.
        const double satdLimit = m_param->fastIntraSatd * (double)satdCost[modeList[0]];

        int preds[3] = { -1, -1, -1 };
        int numMpm = -1;
        cu->getIntraDirLumaPredictor(partOffset, preds, &numMpm);
        uint32_t numFull = numCand;
        // Most probable modes are cheap to signal, so those the ranking missed are added at the
        // end, at most three of them. Their rough costs are known too, as satdCost covers all
        // modes and not just the listed ones.
        for (int j = 0; j < numMpm && !m_param->bFastIntraMpm; j++)
        {
            bool listed = false;
            for (uint32_t i = 0; i < numFull; i++)
                listed |= modeList[i] == (uint32_t)preds[j];
            if (!listed)
                modeList[numFull++] = (uint32_t)preds[j];
        }

        uint32_t bestMode = 0;
        uint32_t bestDist = 0;
        uint64_t bestCost = MAX_COST;
        uint32_t puDepth = depth + initTrDepth;
        // Saves a new best result right away, since the next trial reuses the layer buffers and
        // the CU's transform data. Equal cost keeps the earlier mode, which in the second pass
        // means the unsplit result of the first.
        auto keepIfBetter = [&](uint32_t mode, uint32_t dist, uint64_t cost) {
            if (cost >= bestCost)
                return;
            bestMode = mode;
            bestDist = dist;
            bestCost = cost;
            xSetIntraResultQT(cu, initTrDepth, partOffset, reconYuv, false);
            memcpy(m_qtTempTrIdx, cu->getTransformIdx() + partOffset, puParts);
            memcpy(m_qtTempCbf[0], cu->getCbf(TEXT_LUMA) + partOffset, puParts);
            memcpy(m_qtTempTransformSkip[0], cu->getTransformSkip(TEXT_LUMA) + partOffset, puParts);
        };
        // One trial of mode from the coder state before the CU; returns its cost.
        auto tryMode = [&](uint32_t mode, bool checkFirst) {
            uint32_t dist = 0;
            uint64_t cost = 0;
            cu->setLumaIntraDirSubParts(mode, partOffset, puDepth);
            // Each mode starts from the contexts that held before the CU, so its cost does not
            // depend on the order of trials.
            m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_CURR_BEST]);
            xRecurIntraCodingQT(cu, initTrDepth, partOffset, fencYuv, predYuv, resiYuv, dist, checkFirst, cost);
            keepIfBetter(mode, dist, cost);
            return cost;
        };

        for (int pass = 0; pass < 2; pass++)
        {
            m_refsPart = pass == 0 ? (int)partOffset : -1;
            uint32_t count = pass == 0 ? numFull : 1;
            // Transform skip may wait until the first pass has priced every mode without it.
            const bool tskipLater = pass == 0 && width == 4 && m_param->tskipRdCandidates > 0 && tskipAllowed(cu);
            uint64_t trialCost[NUM_INTRA_MODE + 2];
            m_tskipTrials = tskipLater ? TSKIP_NONE : TSKIP_BOTH;
            for (uint32_t i = 0; i < count; i++)
            {
                // The first listed mode is exempt, so at least one is priced. A mode left out is
                // marked with MAX_COST, which also keeps it from the later transform skip trials.
                if (pass == 0 && i > 0 && satdCut && (double)satdCost[modeList[i]] > satdLimit)
                {
                    trialCost[i] = MAX_COST;
                    continue;
                }
                if (pass == 1)
                {
                    // The second pass repeats the winning mode, so its root TU is handed over
                    // instead of being coded anew; the trial then adds the splits. The offer must
                    // be renewed before each trial because it is withdrawn on use.
                    m_reuseRecon = reconYuv;
                    m_reuseDist = bestDist;
                }
                trialCost[i] = tryMode(pass == 0 ? modeList[i] : bestMode, pass == 0);
            }
            if (tskipLater)
            {
                // then with transform skip alone, the cheapest modes first
                m_tskipTrials = TSKIP_ONLY;
                for (int k = 0; k < m_param->tskipRdCandidates && k < (int)count; k++)
                {
                    // Picks the cheapest remaining mode and then marks it as used. With costs 90,
                    // 70, 80 and two trials allowed, the modes at 1 and 2 are tried, in that
                    // order.
                    const uint32_t i = (uint32_t)(std::min_element(trialCost, trialCost + count) - trialCost);
                    if (trialCost[i] == MAX_COST)
                        break;   // no mode priced is left
                    trialCost[i] = MAX_COST;
                    // The bound is the best cost at this moment, so each skip trial competes with
                    // the earlier ones as well. One that fails returns MAX_COST and is not kept.
                    m_tskipBound = bestCost;
                    tryMode(modeList[i], true);
                }
                m_tskipTrials = TSKIP_BOTH;
            }
        }

        m_refsPart = -1;
        // The CU holds the data of the last trial, not of the best one, so the saved transform
        // decisions are written back.
        memcpy(cu->getTransformIdx() + partOffset, m_qtTempTrIdx, puParts);
        memcpy(cu->getCbf(TEXT_LUMA) + partOffset, m_qtTempCbf[0], puParts);
        memcpy(cu->getTransformSkip(TEXT_LUMA) + partOffset, m_qtTempTransformSkip[0], puParts);

        // The next partition predicts from these samples, and the picture may hold a losing
        // trial's. After the last partition none in this CU follows.
        if (pu != numPU - 1)
        {
            int picStride;
            pixel* dst = reconPicY(cu, partOffset, picStride);
            uint32_t stride = reconYuv->getStride();
            primitives.blockcopy_pp(width, width, dst, picStride, reconYuv->getLumaAddr() + lumaPartOffset(partOffset, stride),
                                    stride);
        }
        overallDistY += bestDist;
        overallCost += bestCost;
        // The trials left their own modes in the CU, so the chosen one must be set before the
        // partition's data is copied to the picture.
        cu->setLumaIntraDirSubParts(bestMode, partOffset, puDepth);
        cu->copyToPic(depth, pu, initTrDepth);
    }

    // Each partition set its flags from depth 1 down. Bit 0, the flag of the CU root, is merged
    // here: it is set in all units once one partition has levels.
    if (numPU > 1)
    {
        uint32_t combCbf = 0;
        for (uint32_t pu = 0; pu < 4; pu++)
            combCbf |= cu->getCbf(pu * puParts, TEXT_LUMA, 1);
        uint8_t* cbf = cu->getCbf(TEXT_LUMA);
        for (uint32_t i = 0; i < 4 * puParts; i++)
            cbf[i] |= combCbf;
    }

    // The trials moved the contexts, so the coder goes back to its state before the CU. Whoever
    // prices the whole CU can start from there.
    m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_CURR_BEST]);
    cu->m_totalDistortion = overallDistY;
    return overallCost;
}

// Marks which chroma modes deserve an RD trial, judged by the SA8D of Cb and Cr together on the
// CU-sized block, plus mode bits. When the setting covers the whole list, nothing is estimated. It
// needs the final luma mode, because the derived mode stands for it.
void TEncSearch::xChromaCandidates(TComDataCU* cu, TComYuv* fencYuv, const uint32_t* modeList, bool* tryMode)
{
    const int keep = m_param->chromaRdCandidates;
    std::fill(tryMode, tryMode + NUM_CHROMA_MODE, true);
    if (keep >= (int)NUM_CHROMA_MODE)
        return;
    const uint32_t width = cu->getWidth(0) >> 1;
    const pixelcmp_t sa8d = primitives.sa8d[log2Of(width) - 2];
    uint64_t cost[NUM_CHROMA_MODE] = {};
    for (uint32_t chromaId = 0; chromaId < 2; chromaId++)
    {
        cu->getPattern()->initPattern(cu, 0, 0);
        cu->getPattern()->initAdiPatternChromaPlane(cu, 0, 0, m_predBuf, m_predBufStride, chromaId);
        pixel* adi = chromaId ? TComPattern::getAdiCrBuf(width, m_predBuf) : TComPattern::getAdiCbBuf(width, m_predBuf);
        pixel* fenc = chromaId ? fencYuv->getCrAddr(0) : fencYuv->getCbAddr(0);
        for (uint32_t i = 0; i < NUM_CHROMA_MODE; i++)
        {
            const uint32_t mode = modeList[i] == DM_CHROMA_IDX ? cu->getLumaIntraDir(0) : modeList[i];
            predIntraChromaAng(adi, mode, m_predTmp, width, width);
            cost[i] += sa8d(fenc, fencYuv->getCStride(), m_predTmp, width);
        }
    }
    // The luma mode's copy costs one context-coded bin, any other mode that bin and two bypass bins.
    for (uint32_t i = 0; i < NUM_CHROMA_MODE; i++)
        cost[i] = m_rdCost->calcRdSADCost(cost[i], modeList[i] == DM_CHROMA_IDX ? 1 : 3);
    for (uint32_t i = 0; i < NUM_CHROMA_MODE; i++)
    {
        // Counts the modes that rank ahead, with the lower index first on a tie, so that equal
        // costs cannot let too many through. Costs 50, 40, 40, 60, 70 with two to keep give ranks
        // 2, 0, 1, 3, 4, and the second and third modes are tried.
        int ahead = 0;
        for (uint32_t j = 0; j < NUM_CHROMA_MODE; j++)
            ahead += cost[j] < cost[i] || (cost[j] == cost[i] && j < i);
        tryMode[i] = ahead < keep;
    }
}

// Chooses one chroma mode for the CU by coding the candidates along the luma transform tree. The
// luma search must come first: it fixes the tree, the luma mode that the derived mode copies, and
// the total distortion to which the chroma part is added here.
uint64_t TEncSearch::estIntraPredChromaQT(TComDataCU* cu, TComYuv* fencYuv, TComYuv* predYuv, TShortYUV* resiYuv,
                                          TComYuv* reconYuv)
{
    uint32_t depth = cu->getDepth(0);
    uint32_t numParts = cu->getTotalNumPart();
    uint32_t modeList[NUM_CHROMA_MODE];
    cu->getAllowedChromaDir(0, modeList);

    bool tryMode[NUM_CHROMA_MODE];
    xChromaCandidates(cu, fencYuv, modeList, tryMode);

    uint32_t bestMode = 0;
    uint32_t bestDist = 0;
    uint64_t bestCost = MAX_COST;
    // The candidate estimate used the same reference buffer without recording it, so the first
    // trial is made to load its references itself.
    m_chromaRefs = 0;
    for (uint32_t i = 0; i < NUM_CHROMA_MODE; i++)
    {
        if (!tryMode[i])
            continue;
        uint32_t dist = 0;
        cu->setChromIntraDirSubParts(modeList[i], 0, depth);
        m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_CURR_BEST]);
        xRecurIntraChromaCodingQT(cu, 0, 0, fencYuv, predYuv, resiYuv, dist);
        // The choice of transform skip counts bits along the way and so moves the contexts. They
        // are wound back before the mode's full count, so that modes are compared from the same
        // start.
        if (cu->getSlice()->getPPS()->getUseTransformSkip())
            m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_CURR_BEST]);
        uint32_t bits = xGetIntraBitsQT(cu, 0, 0, false, true);
        uint64_t cost = m_rdCost->calcRdCost(dist, bits);
        if (cost < bestCost)
        {
            bestCost = cost;
            bestDist = dist;
            bestMode = modeList[i];
            // The best result is committed before the next mode overwrites the layer buffers.
            // Flags and transform skip decisions go to side buffers, as the next trial writes them
            // in the CU itself.
            xSetIntraResultQT(cu, 0, 0, reconYuv, true);
            for (uint32_t plane = 1; plane < 3; plane++)
            {
                TextType ttype = chromaText(plane - 1);
                memcpy(m_qtTempCbf[plane], cu->getCbf(ttype), numParts);
                memcpy(m_qtTempTransformSkip[plane], cu->getTransformSkip(ttype), numParts);
            }
        }
    }
    for (uint32_t plane = 1; plane < 3; plane++)
    {
        TextType ttype = chromaText(plane - 1);
        // The CU still has the flags of the last mode tried, so those of the best mode are copied
        // back before its mode is set.
        memcpy(cu->getCbf(ttype), m_qtTempCbf[plane], numParts);
        memcpy(cu->getTransformSkip(ttype), m_qtTempTransformSkip[plane], numParts);
    }
    m_chromaRefs = 0;
    cu->setChromIntraDirSubParts(bestMode, 0, depth);
    cu->m_totalDistortion += bestDist;
    m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_CURR_BEST]);
    return bestCost;
}

} // namespace zolt
