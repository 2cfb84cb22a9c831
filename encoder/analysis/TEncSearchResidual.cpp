// Residual quad-tree of an inter CU: RD choice of transform splits, zeroed blocks and transform skip, and its cost.
#include "encoder/analysis/TEncSearch.h"

#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComYuv.h"
#include "common/picture/TShortYUV.h"
#include "common/picture/TComSlice.h"
#include "common/transform/TComTrQuant.h"
#include "common/transform/TComTrQuantTables.h"
#include "common/base/TComRom.h"
#include "common/base/TComRdCost.h"
#include "encoder/entropy/TEncEntropy.h"
#include "encoder/entropy/TEncSbac.h"
#include "common/primitives/primitives.h"

namespace zolt {

namespace {

// Doubles as the "no result yet" cost: a TU that may not be coded whole keeps it as its single
// cost, so the split trial is compared with the largest possible value.
const uint64_t MAX_COST = UINT64_MAX;
const TextType kPlaneText[3] = { TEXT_LUMA, TEXT_CHROMA_U, TEXT_CHROMA_V };

// Counts the smallest partition units covered by a block at an absolute depth; each further depth
// quarters it. With g_maxCUDepth 4 the largest CU has 256 units, and depth 2 gives 256 >> 4 = 16.
inline uint32_t unitsAt(uint32_t fullDepth)
{
    return (1u << (g_maxCUDepth << 1)) >> (fullDepth << 1);
}

// The table counts from size 4, hence the added 2: size 4 gives 2 and size 32 gives 5. Callers
// that index primitives by block size take the 2 off again.
inline uint32_t log2Of(uint32_t size)
{
    return (uint32_t)g_convertToBit[size] + 2;
}

} // namespace

// Squared error between two square blocks of residuals. Chroma is weighted through
// scaleChromaDist, so the results of the three planes can be added up and compared in one RD cost.
uint32_t TEncSearch::xPlaneSSE(uint32_t plane, uint32_t width, int16_t* a, intptr_t strideA, int16_t* b, intptr_t strideB)
{
    const uint32_t sse = (uint32_t)primitives.sse_ss[PartitionFromSizes(width, width)](a, strideA, b, strideB);
    return plane ? m_rdCost->scaleChromaDist(plane, sse) : sse;
}

// Cbf bits follow the TU: a chroma block coded with the first of four 4x4 luma TUs covers the 8x8 parent's
// units but sets the bit of the luma TU's depth, which the parent then folds into its own bit.

// Transforms one plane of a TU (with or without transform skip) into its layer slot and reconstructs the
// residual there; returns whether any level is non-zero (the plane's cbf at trMode is set to match).
bool TEncSearch::xTransformPlane(TComDataCU* cu, uint32_t plane, uint32_t trMode, uint32_t absPartIdx,
                                 TShortYUV* resiYuv, bool tskip, bool rdoq)
{
    const TextType ttype = kPlaneText[plane];
    const TextType qpType = plane ? TEXT_CHROMA : TEXT_LUMA;
    LayerSlot slot = layerSlot(cu, trMode, absPartIdx, plane);
    uint32_t codedDepth = trMode;
    // chromaTUAt lowers codedDepth when the chroma block belongs to the parent. For a 4x4 luma TU
    // at trMode 2, the chroma flags are spread over the units of depth 1 while the cbf bit stays 1
    // << 2.
    if (plane)
        chromaTUAt(cu, codedDepth, absPartIdx);
    const uint32_t tuDepth = cu->getDepth(0) + codedDepth;
    cu->setTransformSkipSubParts(tskip ? 1 : 0, ttype, absPartIdx, tuDepth);
    if (rdoq)
        m_entropyCoder->estimateBit(m_trQuant->selectEstimates(slot.width, plane == 0), slot.width, slot.width,
                                    qpType);
    // QP and lambda are state of the shared m_trQuant, so they have to be set again for this plane
    // before transformNxN. Planes 1 and 2 map to chroma offsets 0 and 1.
    m_trQuant->setQPforQuant(cu->getQP(0), qpType, 0, plane ? chromaQpOffset(cu, plane - 1) : 0);
    m_trQuant->selectLambda(plane);

    int16_t* resi = resiYuv->getPlaneAddr(plane, absPartIdx);
    const uint32_t stride = resiYuv->getPlaneStride(plane);
    // Filled in by the forward transform and handed on to the inverse one; it is read only when
    // there are levels.
    int32_t lastPos = -1;
    const uint32_t absSum = m_trQuant->transformNxN(cu, resi, stride, slot.coeff, slot.width, slot.width, ttype,
                                                    absPartIdx, &lastPos, tskip);
    cu->setCbfSubParts(absSum ? 1u << trMode : 0, ttype, absPartIdx, tuDepth);
    // Without levels the inverse transform is skipped, but the slot may still hold an earlier
    // trial, so it has to be cleared explicitly.
    if (absSum)
        m_trQuant->invtransformNxN(cu->getCUTransquantBypass(absPartIdx), TComTrQuant::NO_MODE, slot.recon, slot.stride,
                                   slot.coeff, slot.width, slot.width, g_eTTable[ttype], tskip, lastPos);
    else
        xZeroPlane(cu, plane, trMode, absPartIdx);
    return absSum != 0;
}

// Makes a plane of a TU count as not coded: levels, reconstructed residual and cbf all become
// zero. The buffers must be cleared along with the flag, because xSetResidualQTData later copies
// them without looking at the cbf. The transform-skip flag is left as it is.
void TEncSearch::xZeroPlane(TComDataCU* cu, uint32_t plane, uint32_t trMode, uint32_t absPartIdx)
{
    LayerSlot slot = layerSlot(cu, trMode, absPartIdx, plane);
    memset(slot.coeff, 0, sizeof(int32_t) * slot.width * slot.width);
    // The fill primitives are indexed from 4x4 upwards, so a width of 4 selects entry 0 and a
    // width of 32 selects entry 3.
    primitives.blockfill_s[log2Of(slot.width) - 2](slot.recon, slot.stride, 0);
    uint32_t codedDepth = trMode;
    if (plane)
        chromaTUAt(cu, codedDepth, absPartIdx);
    cu->setCbfSubParts(0, kPlaneText[plane], absPartIdx, cu->getDepth(0) + codedDepth);
}

// Codes the plane's cbf and, if it is set, its levels. The result is the running total since the
// last resetBits, not the bits of this plane alone, so callers subtract the previous total. The
// call also moves the coder's contexts on, which makes the order of the planes matter.
uint32_t TEncSearch::xPlaneBits(TComDataCU* cu, uint32_t plane, uint32_t trMode, uint32_t absPartIdx)
{
    const TextType ttype = kPlaneText[plane];
    uint32_t codedDepth = trMode;
    if (plane)
        chromaTUAt(cu, codedDepth, absPartIdx);
    m_entropyCoder->encodeQtCbf(cu, absPartIdx, ttype, trMode);
    if (cu->getCbf(absPartIdx, ttype, trMode))
    {
        LayerSlot slot = layerSlot(cu, trMode, absPartIdx, plane);
        m_entropyCoder->encodeCoeffNxN(cu, slot.coeff, absPartIdx, slot.width, slot.width,
                                       cu->getDepth(0) + codedDepth, ttype);
    }
    return m_entropyCoder->getNumberOfWrittenBits();
}

// The unsplit TU: every coded plane transformed, each kept only where coding beats zeroing it, then the
// transform-skip trials of 4x4 blocks. Returns the TU's RD cost with its bits and distortion.
uint64_t TEncSearch::xCodeInterTU(TComDataCU* cu, uint32_t absPartIdx, TShortYUV* resiYuv, uint32_t depth,
                                  bool checkSplit, uint32_t& bitsOut, uint32_t& distOut, uint32_t* zeroDist)
{
    // Depth relative to the CU, which serves as the transform index, as the cbf bit number and as
    // the selector of the layer slot.
    const uint32_t trMode = depth - cu->getDepth(0);
    const uint32_t log2TrSize = log2Of(g_maxCUWidth >> depth);
    uint32_t chromaDepth = trMode;
    const bool codeChroma = chromaTUAt(cu, chromaDepth, absPartIdx);
    const int numPlanes = codeChroma ? 3 : 1;
    const bool lossless = cu->isLosslessCoded(0);
    // the plainly quantised trials leave transform skip to the chosen mode's RDOQ pass when the decision says so
    const bool tskipAllowed = cu->getSlice()->getPPS()->getUseTransformSkip() && !lossless
        && !(m_param->bFastInterTSkip && m_trQuant->rdoqSuspended());
    // Only 4x4 blocks may skip the transform. Chroma has half the luma width, so an 8x8 luma TU
    // carries 4x4 chroma, and a 4x4 luma TU shares the 4x4 chroma of its parent; both sizes
    // therefore qualify for chroma.
    const bool checkTSkip[3] = { tskipAllowed && log2TrSize == 2, tskipAllowed && (log2TrSize == 2 || log2TrSize == 3),
                                 tskipAllowed && (log2TrSize == 2 || log2TrSize == 3) };

    cu->setTrIdxSubParts(trMode, absPartIdx, depth);
    bool coded[3] = { false, false, false };
    // All planes are quantised before any bits are counted, because counting moves the contexts
    // from which RDOQ takes its estimates.
    for (int p = 0; p < numPlanes; p++)
        coded[p] = xTransformPlane(cu, p, trMode, absPartIdx, resiYuv, false, m_param->bEnableRDOQ && !m_trQuant->rdoqSuspended());

    m_entropyCoder->resetBits();
    uint32_t planeBits[3] = { 0, 0, 0 }, prev = 0;
    for (int p = 0; p < numPlanes; p++)
    {
        // Turns running totals into bits per plane: totals of 120, 150 and 155 give 120, 30 and 5.
        const uint32_t count = xPlaneBits(cu, p, trMode, absPartIdx);
        planeBits[p] = count - prev;
        prev = count;
    }
    // The count of the whole TU below codes the same bins, the split flag and the planes' flags first: each
    // context sees the same bins in the same order, so without a zeroed plane or a kept transform skip this
    // count (kept aside while the other trials are priced) and the split flag give the TU's total and contexts.
    m_rdGoOnSbacCoder->store(m_rdSbacCoders[depth][CI_QT_TRAFO_TEST]);
    bool changed = false;

    uint32_t dist[3] = { 0, 0, 0 };
    uint64_t minCost[3] = { MAX_COST, MAX_COST, MAX_COST };
    for (int p = 0; p < numPlanes; p++)
    {
        LayerSlot slot = layerSlot(cu, trMode, absPartIdx, p);
        int16_t* resi = resiYuv->getPlaneAddr(p, absPartIdx);
        const uint32_t stride = resiYuv->getPlaneStride(p);
        // The error against a zero block is the energy of the residual itself, which is the
        // distortion if this plane is not coded.
        const uint32_t zero = xPlaneSSE(p, slot.width, resi, stride, m_zeroResi, MAX_CU_SIZE);
        // Adds up the distortion of coding nothing over the whole CU. The pointer is null when an
        // enclosing TU has already added these samples.
        if (zeroDist)
            *zeroDist += zero;
        m_entropyCoder->resetBits();
        m_entropyCoder->encodeQtCbfZero(cu, kPlaneText[p], trMode);
        const uint64_t nullCost = m_rdCost->calcRdCost(zero, m_entropyCoder->getNumberOfWrittenBits());
        dist[p] = zero;
        if (coded[p])
        {
            const uint32_t nonzero = xPlaneSSE(p, slot.width, resi, stride, slot.recon, slot.stride);
            const uint64_t codedCost = m_rdCost->calcRdCost(nonzero, planeBits[p]);
            // Lossless coding must keep its levels whatever they cost, since zeroing would drop
            // the residual. Otherwise a tie goes to the coded version.
            if (lossless || codedCost <= nullCost)
            {
                dist[p] = nonzero;
                minCost[p] = codedCost;
            }
            else
            {
                // From here on the bits counted earlier no longer describe the TU, so the changed
                // flag forces a fresh count at the end.
                xZeroPlane(cu, p, trMode, absPartIdx);
                minCost[p] = nullCost;
                changed = true;
            }
        }
        else if (checkTSkip[p])
            minCost[p] = nullCost;
    }

    if (checkTSkip[0])
        changed |= xTrySkipPlanes(cu, absPartIdx, resiYuv, depth, 0, 0, dist, minCost);
    if (codeChroma && checkTSkip[1])
        changed |= xTrySkipPlanes(cu, absPartIdx, resiYuv, depth, 1, 2, dist, minCost);

    distOut = dist[0] + dist[1] + dist[2];
    if (!changed)
    {
        // The load brings back the bit count together with the contexts, so there must be no
        // resetBits here: the split flag is added on top of the bits of the planes.
        m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_QT_TRAFO_TEST]);
        if (checkSplit)
            m_entropyCoder->encodeTransformSubdivFlag(0, 5 - log2TrSize);
        bitsOut = m_entropyCoder->getNumberOfWrittenBits();
        return m_rdCost->calcRdCost(distOut, bitsOut);
    }
    // A plane was zeroed or switched to transform skip, so the TU is counted again from the
    // contexts it started with: split flag, chroma flags, luma flag, then levels.
    m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_QT_TRAFO_ROOT]);
    m_entropyCoder->resetBits();
    if (checkSplit)
        m_entropyCoder->encodeTransformSubdivFlag(0, 5 - log2TrSize);
    if (codeChroma)
    {
        m_entropyCoder->encodeQtCbf(cu, absPartIdx, TEXT_CHROMA_U, trMode);
        m_entropyCoder->encodeQtCbf(cu, absPartIdx, TEXT_CHROMA_V, trMode);
    }
    m_entropyCoder->encodeQtCbf(cu, absPartIdx, TEXT_LUMA, trMode);
    for (int p = 0; p < numPlanes; p++)
        if (cu->getCbf(absPartIdx, kPlaneText[p], trMode))
        {
            LayerSlot slot = layerSlot(cu, trMode, absPartIdx, p);
            // Chroma levels are coded at chromaDepth, which is one less than trMode when the block
            // belongs to the 8x8 parent.
            m_entropyCoder->encodeCoeffNxN(cu, slot.coeff, absPartIdx, slot.width, slot.width,
                                           cu->getDepth(0) + (p ? chromaDepth : trMode), kPlaneText[p]);
        }
    bitsOut = m_entropyCoder->getNumberOfWrittenBits();
    return m_rdCost->calcRdCost(distOut, bitsOut);
}

// Transform skip on planes first..last of a 4x4 block: kept per plane when it has levels and costs no more
// than the plane's best so far; otherwise the plane's earlier result is restored. Returns whether any was kept.
bool TEncSearch::xTrySkipPlanes(TComDataCU* cu, uint32_t absPartIdx, TShortYUV* resiYuv, uint32_t depth,
                                uint32_t first, uint32_t last, uint32_t* dist, const uint64_t* minCost)
{
    const uint32_t trMode = depth - cu->getDepth(0);
    // The trial writes into the same layer slots as the normal transform, so the earlier levels
    // and residual are put aside first.
    for (uint32_t p = first; p <= last; p++)
        xStoreIntraResult(cu, trMode, absPartIdx, p);
    uint8_t saved[3];
    // Saves the whole cbf byte rather than one bit, so it can be written back unchanged.
    for (uint32_t p = first; p <= last; p++)
        saved[p] = cu->getCbf(kPlaneText[p])[absPartIdx];
    // The trial must start from the contexts the normal transform started from, or its RDOQ
    // estimates and bit counts could not be compared with the earlier costs.
    m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_QT_TRAFO_ROOT]);
    bool coded[3] = { false, false, false }, kept = false;
    for (uint32_t p = first; p <= last; p++)
        coded[p] = xTransformPlane(cu, p, trMode, absPartIdx, resiYuv, true, m_param->bEnableRDOQTS && !m_trQuant->rdoqSuspended());
    m_entropyCoder->resetBits();
    uint32_t prev = 0;
    for (uint32_t p = first; p <= last; p++)
    {
        // Counted even for a plane without levels, so that the running total and contexts are
        // right for the next plane.
        const uint32_t count = xPlaneBits(cu, p, trMode, absPartIdx);
        const uint32_t bits = count - prev;
        prev = count;
        LayerSlot slot = layerSlot(cu, trMode, absPartIdx, p);
        if (coded[p])
        {
            const uint32_t d = xPlaneSSE(p, slot.width, resiYuv->getPlaneAddr(p, absPartIdx),
                                         resiYuv->getPlaneStride(p), slot.recon, slot.stride);
            if (m_rdCost->calcRdCost(d, bits) <= minCost[p])
            {
                dist[p] = d;
                kept = true;
                continue;
            }
        }
        uint32_t codedDepth = trMode;
        if (p)
            chromaTUAt(cu, codedDepth, absPartIdx);
        const uint32_t tuDepth = cu->getDepth(0) + codedDepth;
        // Reached when the trial has no levels or costs more. The earlier result never used
        // transform skip, so its flag simply returns to 0, while the cbf comes from the saved
        // byte.
        xRestoreTUStore(cu, trMode, absPartIdx, p);
        cu->setTransformSkipSubParts(0, kPlaneText[p], absPartIdx, tuDepth);
        cu->setCbfSubParts(saved[p], kPlaneText[p], absPartIdx, tuDepth);
    }
    return kept;
}

// Decides recursively whether a TU is coded whole or as four quarters, and adds the winner's cost,
// bits and distortion to the caller's totals, which must therefore start at zero. On return from a
// decided TU, the CU's flags and the running coder's contexts are those of the winner, so the next
// sibling continues from them.
void TEncSearch::xEstimateResidualQT(TComDataCU* cu, uint32_t absPartIdx, TShortYUV* resiYuv, uint32_t depth,
                                     uint64_t& rdCost, uint32_t& outBits, uint32_t& outDist, uint32_t* zeroDist)
{
    const uint32_t cuDepth = cu->getDepth(0);
    const uint32_t trMode = depth - cuDepth;
    const uint32_t log2TrSize = log2Of(g_maxCUWidth >> depth);
    const TComSPS* sps = cu->getSlice()->getSPS();
    const uint32_t minInCU = cu->getQuadtreeTULog2MinSizeInCU(absPartIdx);
    // A TU above the largest transform size can only be split: with a maximum of 32x32, a 64x64 CU
    // has log2TrSize 6 against 5 and goes straight to its four quarters.
    bool checkFull = log2TrSize <= sps->getQuadtreeTULog2MaxSize();
    // The split of a non-2Nx2N inter CU's root is implied when the inter tree has a single level.
    if (sps->getQuadtreeTUMaxDepthInter() == 1 && cu->getPartitionSize(absPartIdx) != PART_2Nx2N && trMode == 0)
        checkFull = checkFull && log2TrSize <= minInCU;
    bool checkSplit = log2TrSize > minInCU;

    // Contexts are stored per depth, so the recursion at depth + 1 cannot overwrite the starting
    // point of this TU.
    m_rdGoOnSbacCoder->store(m_rdSbacCoders[depth][CI_QT_TRAFO_ROOT]);
    uint64_t singleCost = MAX_COST;
    uint32_t singleBits = 0, singleDist = 0;
    if (checkFull)
    {
        singleCost = xCodeInterTU(cu, absPartIdx, resiYuv, depth, checkSplit, singleBits, singleDist, zeroDist);
        // the fast decision: a TU below the root that codes nothing whole is not split either
        if (checkSplit && m_param->bFastRqt && trMode > 0 &&
            !(cu->getCbf(TEXT_LUMA)[absPartIdx] | cu->getCbf(TEXT_CHROMA_U)[absPartIdx] | cu->getCbf(TEXT_CHROMA_V)[absPartIdx]))
            checkSplit = false;
        if (checkSplit)
        {
            // TEST now holds the contexts after the unsplit TU, ready for the case that it wins,
            // while the quarters start again from ROOT.
            m_rdGoOnSbacCoder->store(m_rdSbacCoders[depth][CI_QT_TRAFO_TEST]);
            m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_QT_TRAFO_ROOT]);
        }
    }
    else if (!checkSplit)
    {
        rdCost = MAX_COST;
        return;
    }

    if (checkSplit)
    {
        // Keep the unsplit decision of this TU to restore it if the split loses.
        const uint32_t parts = unitsAt(depth);
        // One value per plane is enough, because the unsplit TU wrote the same value to all its
        // units. Levels and residual are not copied: this relies on the quarters using the layer
        // slots of trMode + 1.
        uint8_t tskip[3], cbf[3];
        for (int p = 0; p < 3; p++)
        {
            tskip[p] = cu->getTransformSkip(kPlaneText[p])[absPartIdx];
            cbf[p] = cu->getCbf(kPlaneText[p])[absPartIdx];
        }
        uint64_t childCost = 0;
        uint32_t childBits = 0, childDist = 0;
        const uint32_t qParts = parts >> 2;
        // Only childDist enters the decision; the rate is counted anew below over the whole
        // subtree. The quarters add to zeroDist only if this TU was not tried whole, so no samples
        // are added twice.
        for (uint32_t k = 0; k < 4; k++)
            xEstimateResidualQT(cu, absPartIdx + k * qParts, resiYuv, depth + 1, childCost, childBits, childDist,
                                checkFull ? nullptr : zeroDist);
        bool anyCbf = false;
        for (int p = 0; p < 3; p++)
        {
            uint8_t* arr = cu->getCbf(kPlaneText[p]);
            uint32_t any = 0;
            // Merges the quarters' cbf bits into this TU's bit. At trMode 0, quarter values of 2,
            // 0, 0, 0 give any = 1 and become 3, 1, 1, 1. This must precede the count below, as
            // the flags of a deeper level are coded depending on the bit of the level above.
            for (uint32_t k = 0; k < 4; k++)
                any |= (arr[absPartIdx + k * qParts] >> (trMode + 1)) & 1;
            for (uint32_t i = 0; i < parts; i++)
                arr[absPartIdx + i] |= any << trMode;
            anyCbf |= any != 0;
        }
        m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_QT_TRAFO_ROOT]);
        m_entropyCoder->resetBits();
        xEncodeResidualFlagsQT(cu, absPartIdx, depth);
        for (int p = 0; p < 3; p++)
            xEncCoeffQT(cu, trMode, absPartIdx, kPlaneText[p]);
        const uint32_t splitBits = m_entropyCoder->getNumberOfWrittenBits();
        const uint64_t splitCost = m_rdCost->calcRdCost(childDist, splitBits);
        // A split without any levels is accepted only where the TU could not be coded whole. The
        // strict comparison leaves a tie with the unsplit TU.
        if ((anyCbf || !checkFull) && splitCost < singleCost)
        {
            rdCost += splitCost;
            outBits += splitBits;
            outDist += childDist;
            return;
        }
        // The quarters overwrote the flags, transform index and contexts, so all of them return to
        // the unsplit TU's state.
        for (int p = 0; p < 3; p++)
        {
            cu->setTransformSkipSubParts(tskip[p], kPlaneText[p], absPartIdx, depth);
            memset(cu->getCbf(kPlaneText[p]) + absPartIdx, cbf[p], parts);
        }
        m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_QT_TRAFO_TEST]);
        cu->setTrIdxSubParts(trMode, absPartIdx, depth);
    }
    rdCost += singleCost;
    outBits += singleBits;
    outDist += singleDist;
}

// The transform-tree flags of the stored tree below a TU: split_transform_flag, cbf_cb/cbf_cr and cbf_luma.
void TEncSearch::xEncodeResidualFlagsQT(TComDataCU* cu, uint32_t absPartIdx, uint32_t depth)
{
    const uint32_t cuDepth = cu->getDepth(0);
    const uint32_t trMode = depth - cuDepth;
    const uint32_t log2TrSize = log2Of(g_maxCUWidth >> depth);
    // The stored transform index is deeper than this level exactly when the tree splits here.
    const bool subdiv = cu->getTransformIdx(absPartIdx) + cuDepth > depth;
    // The flag is sent only where both choices exist. Outside this size range the split follows
    // from the size. The second argument rises as the TU shrinks: 0 for 32x32, 2 for 8x8.
    if (log2TrSize <= cu->getSlice()->getSPS()->getQuadtreeTULog2MaxSize() &&
        log2TrSize > cu->getQuadtreeTULog2MinSizeInCU(absPartIdx))
        m_entropyCoder->encodeTransformSubdivFlag(subdiv, 5 - log2TrSize);
    // 4x4 luma TUs send no chroma flags of their own; the 8x8 parent has already sent them. Below
    // the root, a chroma flag is sent only if the level above has its bit set.
    if (log2TrSize > 2)
        for (TextType c : { TEXT_CHROMA_U, TEXT_CHROMA_V })
            if (trMode == 0 || cu->getCbf(absPartIdx, c, trMode - 1))
                m_entropyCoder->encodeQtCbf(cu, absPartIdx, c, trMode);
    if (!subdiv)
    {
        m_entropyCoder->encodeQtCbf(cu, absPartIdx, TEXT_LUMA, trMode);
        return;
    }
    const uint32_t qParts = unitsAt(depth + 1);
    for (uint32_t k = 0; k < 4; k++)
        xEncodeResidualFlagsQT(cu, absPartIdx + k * qParts, depth + 1);
}

// Walks the decided tree and gathers the winning leaves out of the layer slots. With spatial set
// it copies the reconstructed residual into resiYuv; otherwise it copies levels into the CU's
// coefficient arrays and resiYuv may be null. It has to run before another search reuses the
// slots.
void TEncSearch::xSetResidualQTData(TComDataCU* cu, uint32_t absPartIdx, TShortYUV* resiYuv, uint32_t depth,
                                    bool spatial)
{
    const uint32_t cuDepth = cu->getDepth(0);
    if (cu->getTransformIdx(absPartIdx) + cuDepth > depth)
    {
        const uint32_t qParts = unitsAt(depth + 1);
        for (uint32_t k = 0; k < 4; k++)
            xSetResidualQTData(cu, absPartIdx + k * qParts, resiYuv, depth + 1, spatial);
        return;
    }
    const uint32_t trMode = depth - cuDepth;
    uint32_t chromaDepth = trMode;
    // Where four 4x4 luma TUs share a chroma block, it is copied once, with the TU for which
    // chromaTUAt returns true.
    const int numPlanes = chromaTUAt(cu, chromaDepth, absPartIdx) ? 3 : 1;
    for (int p = 0; p < numPlanes; p++)
    {
        LayerSlot slot = layerSlot(cu, trMode, absPartIdx, p);
        if (spatial)
        {
            int16_t* dst = resiYuv->getPlaneAddr(p, absPartIdx);
            const uint32_t stride = resiYuv->getPlaneStride(p);
            for (uint32_t y = 0; y < slot.width; y++)
                memcpy(dst + y * stride, slot.recon + y * slot.stride, slot.width * sizeof(int16_t));
        }
        else
        {
            int32_t* coeff = p == 0 ? cu->getCoeffY() : p == 1 ? cu->getCoeffCb() : cu->getCoeffCr();
            // A partition unit stands for 16 luma or 4 chroma coefficients, so unit 16 starts at
            // luma offset 256 and chroma offset 64.
            memcpy(coeff + (absPartIdx << (p ? 2 : 4)), slot.coeff, sizeof(int32_t) * slot.width * slot.width);
        }
    }
}

// Counts the bits of the complete CU from the contexts the caller has loaded. It is not a pure
// count: a 2Nx2N merge CU without residual is turned into a skipped CU here, and its skip flag is
// set.
uint32_t TEncSearch::xSymbolBitsInter(TComDataCU* cu)
{
    m_entropyCoder->resetBits();
    const bool bypass = cu->getSlice()->getPPS()->getTransquantBypassEnableFlag();
    if (cu->getMergeFlag(0) && cu->getPartitionSize(0) == PART_2Nx2N && !cu->getQtRootCbf(0))
    {
        cu->setSkipFlagSubParts(true, 0, cu->getDepth(0));
        if (bypass)
            m_entropyCoder->encodeCUTransquantBypassFlag(cu, 0, true);
        m_entropyCoder->encodeSkipFlag(cu, 0, true);
        m_entropyCoder->encodeMergeIndex(cu, 0, true);
        return m_entropyCoder->getNumberOfWrittenBits();
    }
    if (bypass)
        m_entropyCoder->encodeCUTransquantBypassFlag(cu, 0, true);
    m_entropyCoder->encodeSkipFlag(cu, 0, true);
    m_entropyCoder->encodePredMode(cu, 0, true);
    m_entropyCoder->encodePartSize(cu, 0, cu->getDepth(0), true);
    m_entropyCoder->encodePredInfo(cu, 0, true);
    // a trial prices the CU as if it coded the delta of its quantisation group
    bool codeDQP = cu->getSlice()->getPPS()->getUseDQP();
    m_entropyCoder->encodeCoeff(cu, 0, cu->getDepth(0), cu->getWidth(0), cu->getHeight(0), codeDQP);
    return m_entropyCoder->getNumberOfWrittenBits();
}

// Squared error of the reconstruction against the source over all three planes, with chroma at
// half width and weighted as in xPlaneSSE so that both distortions are on the same scale.
uint64_t TEncSearch::xCuDistortion(TComDataCU* cu, TComYuv* fencYuv, TComYuv* reconYuv)
{
    const uint32_t width = cu->getWidth(0);
    uint64_t dist = 0;
    for (int p = 0; p < 3; p++)
    {
        const uint32_t w = p ? width >> 1 : width;
        const uint32_t stride = fencYuv->getPlaneStride(p);
        const uint32_t sse = (uint32_t)primitives.sse_pp[PartitionFromSizes(w, w)](
            fencYuv->getPlaneAddr(p), stride, reconYuv->getPlaneAddr(p), reconYuv->getPlaneStride(p));
        dist += p ? m_rdCost->scaleChromaDist(p, sse) : sse;
    }
    return dist;
}

// The residual's transform tree, levels and reconstructed residual (into resiBest), or none when coding nothing
// costs less.
void TEncSearch::xCodeResidualTree(TComDataCU* cu, TShortYUV* resiYuv, TShortYUV* resiBest)
{
    const uint32_t depth = cu->getDepth(0);
    const uint32_t width = cu->getWidth(0);
    // The search starts from the best contexts at this depth; xEstimateResidualQT stores them as
    // the root state of the tree.
    m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_CURR_BEST]);
    uint64_t cost = 0;
    uint32_t bits = 0, dist = 0, zeroDist = 0;
    xEstimateResidualQT(cu, 0, resiYuv, depth, cost, bits, dist, &zeroDist);

    m_entropyCoder->resetBits();
    m_entropyCoder->encodeQtRootCbfZero(cu);
    // For a lossless CU the alternative is priced one above the tree, so that the residual is
    // never dropped.
    const uint64_t zeroCost = cu->isLosslessCoded(0) ? cost + 1
                                                     : m_rdCost->calcRdCost(zeroDist, m_entropyCoder->getNumberOfWrittenBits());
    if (zeroCost < cost)
    {
        // Dropping the residual means clearing every trace of the tree in the CU, including the
        // flags and levels the trials left behind.
        for (int p = 0; p < 3; p++)
        {
            memset(cu->getCbf(kPlaneText[p]), 0, cu->getTotalNumPart());
            memset(cu->getTransformSkip(kPlaneText[p]), 0, cu->getTotalNumPart());
        }
        const uint32_t area = width * width;
        memset(cu->getCoeffY(), 0, area * sizeof(int32_t));
        memset(cu->getCoeffCb(), 0, area / 4 * sizeof(int32_t));
        memset(cu->getCoeffCr(), 0, area / 4 * sizeof(int32_t));
        cu->setTrIdxSubParts(0, 0, depth);
    }
    else
        xSetResidualQTData(cu, 0, nullptr, depth, false);
    // Without a root cbf the layer slots may still hold the rejected tree, so the residual is
    // cleared rather than copied.
    if (cu->getQtRootCbf(0))
        xSetResidualQTData(cu, 0, resiBest, depth, true);
    else
        resiBest->clear();
}

// Codes the residual of an inter CU for a given prediction and fills in its reconstruction, bits,
// distortion and cost. The caller must have stored the starting contexts in CI_CURR_BEST; the
// contexts after the CU are left in CI_TEMP_BEST. Intra CUs are returned untouched.
void TEncSearch::encodeResAndCalcRdInterCU(TComDataCU* cu, TComYuv* fencYuv, TComYuv* predYuv, TShortYUV* resiYuv,
                                           TShortYUV* resiBest, TComYuv* reconYuv, bool skipRes)
{
    if (cu->isIntra(0))
        return;
    const uint32_t depth = cu->getDepth(0);
    const uint32_t width = cu->getWidth(0);
    const bool bypass = cu->getSlice()->getPPS()->getTransquantBypassEnableFlag();
    for (int p = 0; p < 3; p++)
        memset(cu->getCbf(kPlaneText[p]), 0, cu->getTotalNumPart());

    // With skipRes the prediction is the reconstruction, so the CU costs only the skip flag, the
    // merge index and, if enabled, the bypass flag.
    if (skipRes)
    {
        cu->setSkipFlagSubParts(true, 0, depth);
        cu->setTrIdxSubParts(0, 0, depth);
        resiBest->clear();
        predYuv->copyToPartYuv(reconYuv, 0);
        const uint64_t dist = xCuDistortion(cu, fencYuv, reconYuv);
        m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_CURR_BEST]);
        m_entropyCoder->resetBits();
        if (bypass)
            m_entropyCoder->encodeCUTransquantBypassFlag(cu, 0, true);
        m_entropyCoder->encodeSkipFlag(cu, 0, true);
        m_entropyCoder->encodeMergeIndex(cu, 0, true);
        const uint32_t bits = m_entropyCoder->getNumberOfWrittenBits();
        m_rdGoOnSbacCoder->store(m_rdSbacCoders[depth][CI_TEMP_BEST]);
        cu->m_totalBits = bits;
        cu->m_totalDistortion = (uint32_t)dist;
        cu->m_totalCost = m_rdCost->calcRdCost(dist, bits);
        return;
    }

    resiYuv->subtract(fencYuv, predYuv, 0, width);
    const TComSPS* sps = cu->getSlice()->getSPS();
    const bool impliedSplit = sps->getQuadtreeTUMaxDepthInter() == 1 && cu->getPartitionSize(0) != PART_2Nx2N;
    // The last field packs conditions that change the outcome of the search: RDOQ suspended is 1,
    // lossless 2, implied split 4, so suspended RDOQ with an implied split gives 5.
    const InterResidualMemo::Key key = { cu->getPic(), cu->getAddr(), cu->getZorderIdxInCU(), depth, cu->getQP(0),
                                         (m_trQuant->rdoqSuspended() ? 1u : 0u) | (cu->isLosslessCoded(0) ? 2u : 0u) |
                                             (impliedSplit ? 4u : 0u) };
    const ContextModel* start = m_rdSbacCoders[depth][CI_CURR_BEST]->getContextModels();
    // The starting contexts and the residual are passed beside the key, since the tree's decisions
    // depend on both. A hit must supply the CU's tree data and resiBest, as the steps below use
    // them in either case.
    if (!m_residualMemo.restore(key, start, *resiYuv, cu, resiBest))
    {
        xCodeResidualTree(cu, resiYuv, resiBest);
        m_residualMemo.keep(key, start, *resiYuv, cu, resiBest);
    }

    // The tree search moved the running contexts, and a hit in the memo never loaded them, so the
    // count of the full CU begins with a fresh load.
    m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_CURR_BEST]);
    const uint32_t bits = xSymbolBitsInter(cu);
    m_rdGoOnSbacCoder->store(m_rdSbacCoders[depth][CI_TEMP_BEST]);

    reconYuv->addClip(predYuv, resiBest, 0, width);
    // Measured on the clipped pixels, so it can differ from the distortion the tree search summed
    // over residuals; the final cost uses this one.
    const uint64_t recoDist = xCuDistortion(cu, fencYuv, reconYuv);
    cu->m_totalBits = bits;
    cu->m_totalDistortion = (uint32_t)recoDist;
    cu->m_totalCost = m_rdCost->calcRdCost(recoDist, bits);
    cu->setQPSubParts(cu->getQP(0), 0, depth);
}

} // namespace zolt
