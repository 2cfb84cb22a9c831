// CU mode decision in P and B slices: merge and skip, inter partitions (square, rectangular, asymmetric), intra.
#include "encoder/analysis/TEncCu.h"

#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComYuv.h"
#include "common/picture/TShortYUV.h"
#include "common/base/TComRdCost.h"
#include "common/picture/TComSlice.h"
#include "encoder/entropy/TEncEntropy.h"
#include "encoder/entropy/TEncSbac.h"
#include "common/base/TComRom.h"
#include "common/primitives/primitives.h"

#include <algorithm>

namespace zolt {

namespace {

// Tells skip-like results from coded ones by the root coded-block flag at partition 0. The early
// exits in this unit, and the decision to try intra at all, hang on it.
bool hasResidual(TComDataCU* cu)
{
    return cu->getQtRootCbf(0);
}

} // namespace

// Prepares a CU for one inter trial by spreading its settings over all partitions. Merge flag,
// merge index, direction and motion are not touched here, so a caller that wants a merge must set
// them afterwards.
void TEncCu::xSetInterTrial(TComDataCU* cu, PartSize partSize)
{
    const uint32_t depth = cu->getDepth(0);
    cu->setDepthSubParts(depth, 0);
    cu->setSkipFlagSubParts(false, 0, depth);
    cu->setPartSizeSubParts(partSize, 0, depth);
    cu->setPredModeSubParts(MODE_INTER, 0, depth);
    cu->setCUTransquantBypassSubParts(false, 0, depth);
}

// Passes itself as the recursion, so the quarters of a split go through the same full search as
// their parent.
void TEncCu::xCompressCU(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth)
{
    xCompressWith(bestCU, tempCU, depth, &TEncCu::xCheckInterModes, &TEncCu::xCompressCU);
}

// Full RD: the inter modes (quantised plainly with the fast decision, the chosen one then coded again with
// RDOQ), then intra behind a residual.
void TEncCu::xCheckInterModes(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth)
{
    const bool rdoqFinalOnly = m_param->bFastRdoq && m_param->bEnableRDOQ;
    m_search->setInterRdoq(!rdoqFinalOnly);
    xTryInterModes(bestCU, tempCU, depth);
    m_search->setInterRdoq(true);
    if (rdoqFinalOnly && !bestCU->isSkipped(0))
        xRecodeInterBest(bestCU, depth);
    if (hasResidual(bestCU) && (!m_param->bFastInterIntra || xIntraMayWin(tempCU, depth)))
        xCheckIntraModes(bestCU, tempCU, depth);
}

// The chosen inter mode coded again, now with RDOQ: its residual, reconstruction, cost and the coder state
// after it replace the trial's.
void TEncCu::xRecodeInterBest(TComDataCU* bestCU, uint32_t depth)
{
    m_search->encodeResAndCalcRdInterCU(bestCU, m_origYuv[depth], m_bestPredYuv[depth], m_tmpResiYuv[depth],
                                        m_bestResiYuv[depth], m_bestRecoYuv[depth], false);
    m_rdSbacCoders[depth][CI_TEMP_BEST]->store(m_rdSbacCoders[depth][CI_NEXT_BEST]);
}

// Merge and inter 2Nx2N (in the order early skip wants), the other shapes unless a skip was found or a shape
// without residual stops them.
void TEncCu::xTryInterModes(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth)
{
    const int qp = tempCU->getQP(0);
    bool earlySkip = false, moreParts = true;
    if (m_param->bEnableEarlySkip)
    {
        xCheckRDCostInter(bestCU, tempCU, PART_2Nx2N);
        tempCU->initEstData(depth, qp);
        xCheckRDCostMerge2Nx2N(bestCU, tempCU, earlySkip);
        tempCU->initEstData(depth, qp);
    }
    else
    {
        xCheckRDCostMerge2Nx2N(bestCU, tempCU, earlySkip);
        tempCU->initEstData(depth, qp);
        xCheckRDCostInter(bestCU, tempCU, PART_2Nx2N);
        tempCU->initEstData(depth, qp);
        if (m_param->bEnableCbfFastMode)
            moreParts = hasResidual(bestCU);
    }
    if (earlySkip)
        return;
    if (m_param->bEnableRectInter && moreParts)
    {
        xCheckRDCostInter(bestCU, tempCU, PART_Nx2N);
        tempCU->initEstData(depth, qp);
        if (m_param->bEnableCbfFastMode && bestCU->getPartitionSize(0) == PART_Nx2N && !hasResidual(bestCU))
            moreParts = false;
        else
        {
            xCheckRDCostInter(bestCU, tempCU, PART_2NxN);
            tempCU->initEstData(depth, qp);
            if (m_param->bEnableCbfFastMode && bestCU->getPartitionSize(0) == PART_2NxN)
                moreParts = hasResidual(bestCU);
        }
    }
    if (bestCU->getSlice()->getSPS()->getAMPAcc(depth))
        xCheckAMP(bestCU, tempCU, moreParts);
}

// Whether the SA8D estimate of intra 2Nx2N (best mode with its mode bits; with the fast estimate of a few modes
// only) beats the SA8D of the best inter prediction; only then are the intra trials worth their RD cost.
bool TEncCu::xIntraMayWin(TComDataCU* tempCU, uint32_t depth)
{
    const uint32_t width = tempCU->getWidth(0);
    if (m_param->bFastIntra64 && width > (1u << tempCU->getSlice()->getSPS()->getQuadtreeTULog2MaxSize()))
        return depth == minCUDepth();   // no 2Nx2N trial to estimate
    tempCU->setSkipFlagSubParts(false, 0, depth);
    tempCU->setPartSizeSubParts(PART_2Nx2N, 0, depth);
    tempCU->setPredModeSubParts(MODE_INTRA, 0, depth);
    const uint64_t intra = m_search->intraSatdCost(tempCU, m_origYuv[depth], m_param->bFastIntraEstimate);
    tempCU->initEstData(depth, tempCU->getQP(0));
    const int sizeIdx = (int)floorLog2(std::min(width, 32u)) - 2;
    uint64_t inter = 0;
    // a 64x64 CU as four 32x32 blocks
    for (uint32_t y = 0; y < width; y += 32)
        for (uint32_t x = 0; x < width; x += 32)
        {
            pixel* orig = m_origYuv[depth]->getLumaAddr() + y * m_origYuv[depth]->getStride() + x;
            pixel* pred = m_bestPredYuv[depth]->getLumaAddr() + y * m_bestPredYuv[depth]->getStride() + x;
            inter += (uint64_t)primitives.sa8d[sizeIdx](orig, m_origYuv[depth]->getStride(), pred,
                                                         m_bestPredYuv[depth]->getStride());
        }
    return intra < inter;
}

// Without RDO: the merge check, then the inter shapes compared by the luma SSE of their predictions and only
// the closest coded (with the fast choice, only the better of merge and that shape by their estimates, the
// merge then still tried as a skip); intra behind a residual; the split as in the full search.
void TEncCu::xCompressInterCU(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth)
{
    xCompressWith(bestCU, tempCU, depth, &TEncCu::xCheckInterModesFast, &TEncCu::xCompressInterCU);
}

void TEncCu::xCheckInterModesFast(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth)
{
    const int qp = tempCU->getQP(0);
    const bool choice = m_param->bFastInterChoice;
    TComMvField fields[2 * MRG_MAX_NUM_CANDS];
    uint8_t dirs[MRG_MAX_NUM_CANDS];
    uint32_t mergeEstimate = UINT32_MAX;
    int mergeIdx = -1;
    if (choice)
        mergeIdx = xBestMergeEstimate(tempCU, fields, dirs, mergeEstimate);
    else
    {
        bool earlySkip = false;
        xCheckRDCostMerge2Nx2N(bestCU, tempCU, earlySkip);
        tempCU->initEstData(depth, qp);
        if (earlySkip)
            return;
    }
    TComDataCU*& interCU = m_interCU[depth];
    interCU->initSameCU(tempCU, depth, qp);
    const uint32_t width = bestCU->getWidth(0);
    const int part = PartitionFromSizes(width, width);
    uint32_t bestSse = UINT32_MAX, interEstimate = UINT32_MAX;
    for (PartSize shape : { PART_2Nx2N, PART_Nx2N, PART_2NxN })
    {
        if (shape != PART_2Nx2N && !m_param->bEnableRectInter)
            break;
        xSetInterTrial(tempCU, shape);
        uint32_t estimate = 0;
        m_search->predInterSearch(tempCU, m_origYuv[depth], m_tmpPredYuv[depth], false, choice ? &estimate : nullptr);
        const uint32_t sse = (uint32_t)primitives.sse_pp[part](m_origYuv[depth]->getLumaAddr(),
            m_origYuv[depth]->getStride(), m_tmpPredYuv[depth]->getLumaAddr(), m_tmpPredYuv[depth]->getStride());
        if (sse < bestSse)
        {
            bestSse = sse;
            interEstimate = estimate;
            std::swap(tempCU, interCU);
            std::swap(m_tmpPredYuv[depth], m_interPredYuv[depth]);
        }
        tempCU->initEstData(depth, qp);
    }
    if (choice && mergeIdx >= 0 && mergeEstimate <= interEstimate)
    {
        bool earlySkip = false;
        xCheckRDCostMerge2Nx2N(bestCU, tempCU, earlySkip);
        tempCU->initEstData(depth, qp);
    }
    else
    {
        if (mergeIdx >= 0)
        {
            xSetInterTrial(tempCU, PART_2Nx2N);
            xPredictMerge(tempCU, fields, dirs, mergeIdx);
            m_search->encodeResAndCalcRdInterCU(tempCU, m_origYuv[depth], m_tmpPredYuv[depth], m_tmpResiYuv[depth],
                                                m_bestResiYuv[depth], m_tmpRecoYuv[depth], true);
            xCheckBestMode(bestCU, tempCU, depth);
            tempCU->initEstData(depth, qp);
        }
        std::swap(m_tmpPredYuv[depth], m_interPredYuv[depth]);
        m_search->encodeResAndCalcRdInterCU(interCU, m_origYuv[depth], m_tmpPredYuv[depth], m_tmpResiYuv[depth],
                                            m_bestResiYuv[depth], m_tmpRecoYuv[depth], false);
        xCheckBestMode(bestCU, interCU, depth);
    }
    if (hasResidual(bestCU) && (!m_param->bFastInterIntra || xIntraMayWin(tempCU, depth)))
    {
        xCheckRDCostIntra(bestCU, tempCU, PART_2Nx2N);
        tempCU->initEstData(depth, qp);
    }
}

// The merge candidate within reach with the lowest SA8D of its prediction plus lambda times its index bits, in
// the units of the motion search's estimates; -1 when none is within reach.
int TEncCu::xBestMergeEstimate(TComDataCU* cu, TComMvField* fields, uint8_t* dirs, uint32_t& estimate)
{
    const uint32_t depth = cu->getDepth(0);
    int numCands = 0, best = -1;
    xSetInterTrial(cu, PART_2Nx2N);
    cu->getInterMergeCandidates(0, 0, fields, dirs, numCands);
    const pixelcmp_t sa8d = primitives.sa8d_inter[PartitionFromSizes(cu->getWidth(0), cu->getWidth(0))];
    for (int i = 0; i < numCands; i++)
    {
        if (!m_search->withinReach(&fields[2 * i], dirs[i]))
            continue;
        const uint32_t cost = (uint32_t)xMergeCost(cu, fields, dirs, i, numCands, sa8d);
        if (cost < estimate)
        {
            estimate = cost;
            best = i;
        }
    }
    cu->initEstData(depth, cu->getQP(0));
    return best;
}

// Asymmetric shapes, tried (or tried as merges only) in the direction the best shape so far points to; with the
// fast decision only after a rectangular best.
void TEncCu::xCheckAMP(TComDataCU*& bestCU, TComDataCU*& tempCU, bool& moreParts)
{
    const uint32_t depth = tempCU->getDepth(0);
    const int qp = tempCU->getQP(0);
    const PartSize best = bestCU->getPartitionSize(0);
    const bool plain2Nx2N = best == PART_2Nx2N && !bestCU->isSkipped(0) && !m_param->bFastAMP;
    bool testHor = best == PART_2NxN || (plain2Nx2N && !bestCU->getMergeFlag(0));
    bool testVer = best == PART_Nx2N || (plain2Nx2N && !bestCU->getMergeFlag(0));
    const bool testMergeHor = best == PART_2NxN || plain2Nx2N;
    const bool testMergeVer = best == PART_Nx2N || plain2Nx2N;
    if (bestCU->getWidth(0) == 64)
        testHor = testVer = false;

    auto trial = [&](PartSize part, bool useMerge) {
        xCheckRDCostInter(bestCU, tempCU, part, useMerge);
        tempCU->initEstData(depth, qp);
        return bestCU->getPartitionSize(0) == part;
    };
    bool stop = false;
    if ((testHor || testMergeHor) && moreParts)
    {
        if (trial(PART_2NxnU, !testHor) && m_param->bEnableCbfFastMode && !hasResidual(bestCU))
            stop = true;
        else if (trial(PART_2NxnD, !testHor) && m_param->bEnableCbfFastMode)
            moreParts = hasResidual(bestCU);
    }
    if (!stop && (testVer || testMergeVer) && moreParts)
    {
        if (!(trial(PART_nLx2N, !testVer) && m_param->bEnableCbfFastMode && !hasResidual(bestCU)))
            trial(PART_nRx2N, !testVer);
    }
}

// Runs one shape from motion search to cost comparison. When predInterSearch returns false the
// shape is dropped before any cost exists and bestCU stays as it was; callers reset tempCU either
// way.
void TEncCu::xCheckRDCostInter(TComDataCU*& bestCU, TComDataCU*& tempCU, PartSize partSize, bool useMerge)
{
    const uint32_t depth = tempCU->getDepth(0);
    xSetInterTrial(tempCU, partSize);
    m_tmpRecoYuv[depth]->clear();
    m_tmpResiYuv[depth]->clear();
    if (!m_search->predInterSearch(tempCU, m_origYuv[depth], m_tmpPredYuv[depth], useMerge))
        return;
    m_search->encodeResAndCalcRdInterCU(tempCU, m_origYuv[depth], m_tmpPredYuv[depth], m_tmpResiYuv[depth],
                                        m_bestResiYuv[depth], m_tmpRecoYuv[depth], false);
    xCheckBestMode(bestCU, tempCU, depth);
}

// The 2Nx2N CU as merge candidate i, predicted into the depth's trial buffer (its luma alone when not chroma).
void TEncCu::xPredictMerge(TComDataCU* cu, const TComMvField* fields, const uint8_t* dirs, int i, bool chroma)
{
    const uint32_t depth = cu->getDepth(0);
    cu->setMergeFlagSubParts(true, 0, 0, depth);
    cu->setMergeIndexSubParts((uint32_t)i, 0, 0, depth);
    cu->setInterDirSubParts(dirs[i], 0, 0, depth);
    for (int l = 0; l < 2; l++)
        cu->getCUMvField(l)->setAllMvField(fields[2 * i + l], PART_2Nx2N, 0, depth, 0);
    m_search->motionCompensation(cu, m_tmpPredYuv[depth], REF_PIC_LIST_X, 0, chroma);
}

// Merge candidate i of numCands, predicted into the depth's trial buffer, priced as cmp of its prediction plus
// lambda times its index bits (truncated unary).
uint64_t TEncCu::xMergeCost(TComDataCU* cu, const TComMvField* fields, const uint8_t* dirs, int i, int numCands,
                            pixelcmp_t cmp)
{
    const uint32_t depth = cu->getDepth(0);
    xPredictMerge(cu, fields, dirs, i, false);
    const uint32_t distortion = (uint32_t)cmp(m_origYuv[depth]->getLumaAddr(), m_origYuv[depth]->getStride(),
                                              m_tmpPredYuv[depth]->getLumaAddr(), m_tmpPredYuv[depth]->getStride());
    return m_rdCost->calcRdSADCost(distortion, mergeIndexBits(i, numCands));
}

// The merge candidates within reach, in index order or, when more of them than the fast decision's count are
// left, the count with the smallest luma SATD of their prediction plus the index's bits; returns how many.
int TEncCu::xRankMergeCandidates(TComDataCU* cu, const TComMvField* fields, const uint8_t* dirs, int numCands,
                                 int* order)
{
    int count = 0;
    for (int i = 0; i < numCands; i++)
        if (m_search->withinReach(&fields[2 * i], dirs[i]))
            order[count++] = i;
    if (count <= m_param->mergeRdCandidates)
        return count;
    uint64_t cost[MRG_MAX_NUM_CANDS];
    const pixelcmp_t satd = primitives.satd[PartitionFromSizes(cu->getWidth(0), cu->getWidth(0))];
    for (int t = 0; t < count; t++)
    {
        // a repeat of an earlier candidate (the list's zero fill) has its distortion, priced with its own index bits
        const int i = order[t];
        int same = -1;
        for (int u = 0; u < t && same < 0; u++)
            if (dirs[order[u]] == dirs[i] && sameMotion(&fields[2 * order[u]], &fields[2 * i], dirs[i]))
                same = order[u];
        cost[i] = same < 0 ? xMergeCost(cu, fields, dirs, i, numCands, satd)
                           : cost[same] - m_rdCost->calcRdSADCost(0, mergeIndexBits(same, numCands))
                                        + m_rdCost->calcRdSADCost(0, mergeIndexBits(i, numCands));
    }
    std::stable_sort(order, order + count, [&](int a, int b) { return cost[a] < cost[b]; });
    return m_param->mergeRdCandidates;
}

void TEncCu::xCheckRDCostMerge2Nx2N(TComDataCU*& bestCU, TComDataCU*& tempCU, bool& earlySkip)
{
    const uint32_t depth = tempCU->getDepth(0);
    const int qp = tempCU->getQP(0);
    TComMvField fields[2 * MRG_MAX_NUM_CANDS];
    uint8_t dirs[MRG_MAX_NUM_CANDS];
    int numCands = 0;
    xSetInterTrial(tempCU, PART_2Nx2N);
    tempCU->getInterMergeCandidates(0, 0, fields, dirs, numCands);
    int order[MRG_MAX_NUM_CANDS];
    const int tried = xRankMergeCandidates(tempCU, fields, dirs, numCands, order);

    // Candidates whose coded residual came out empty are not tried again as skips.
    bool noResidual[MRG_MAX_NUM_CANDS] = {};
    bool skipReached = false;
    for (int pass = 0; pass < 2; pass++)
    {
        for (int t = 0; t < tried; t++)
        {
            const int i = order[t];
            if (pass == 1 ? noResidual[i] : skipReached)
                continue;
            xSetInterTrial(tempCU, PART_2Nx2N);
            xPredictMerge(tempCU, fields, dirs, i);
            m_search->encodeResAndCalcRdInterCU(tempCU, m_origYuv[depth], m_tmpPredYuv[depth], m_tmpResiYuv[depth],
                                                m_bestResiYuv[depth], m_tmpRecoYuv[depth], pass == 1);
            if (pass == 0 && !hasResidual(tempCU))
                noResidual[i] = true;
            xCheckBestMode(bestCU, tempCU, depth);
            tempCU->initEstData(depth, qp);
            if (!skipReached && !hasResidual(bestCU) && bestCU->getPredictionMode(0) == MODE_INTER)
                skipReached = true;
        }
        if (pass == 0 && m_param->bEnableEarlySkip && !hasResidual(bestCU) && bestCU->getPredictionMode(0) == MODE_INTER)
        {
            int mvdSum = 0;
            for (int l = 0; l < 2; l++)
                if (bestCU->getSlice()->getNumRefIdx(l) > 0)
                {
                    const MV& mvd = bestCU->getCUMvField(l)->getMvd(0);
                    mvdSum += std::abs(mvd.x) + std::abs(mvd.y);
                }
            earlySkip = bestCU->getMergeFlag(0) || mvdSum == 0;
        }
    }
}

} // namespace zolt
