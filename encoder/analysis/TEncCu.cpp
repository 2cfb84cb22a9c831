// CU mode decision (intra path) over the quad-tree of one CTU, and CABAC coding of the result.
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
#include "encoder/ratecontrol/AdaptiveQuant.h"

#include <algorithm>
#include <cmath>

namespace zolt {

namespace {

// Searches the quad-tree of a CTU for the cheapest coding and later writes a decided tree as CABAC
// syntax. compressCU picks a recursion by slice type; the intra one runs through xCompressWith,
// which calls one member function to try the modes of a CU and another to recurse into its
// children. Candidates meet in xCheckBestMode, which swaps temp and best records, buffers and
// coder state. Each depth has its own records, buffers and coder slots, so a child's search leaves
// its parent's candidates intact. create must succeed and init must run before either stage.
uint32_t picWidth(TComDataCU* cu)  { return cu->getSlice()->getSPS()->getPicWidthInLumaSamples(); }
uint32_t picHeight(TComDataCU* cu) { return cu->getSlice()->getSPS()->getPicHeightInLumaSamples(); }

// One buffer per CU depth, each prepared by make(buffer, depth), which reports success. The array
// belongs to levels from the start (null entries until made), so deleteLevels frees a partial one.
template<typename T, typename Make>
bool newLevels(T**& levels, uint32_t count, Make make)
{
    levels = new T*[count]();
    for (uint32_t d = 0; d < count; d++)
    {
        levels[d] = new T;
        if (!make(*levels[d], d))
            return false;
    }
    return true;
}

// Buffers release their storage in their destructors.
template<typename T>
void deleteLevels(T**& levels, uint32_t count)
{
    // Arrays that create did not reach are still NULL and are passed over, and deleting a null
    // entry does nothing. count must be the value given to newLevels, which is why destroy clears
    // m_totalDepth last.
    if (!levels)
        return;
    for (uint32_t d = 0; d < count; d++)
        delete levels[d];
    delete[] levels;
    levels = NULL;
}

// Square block buffers halving in size from maxWidth at depth 0.
template<typename T>
bool newBlockLevels(T**& levels, uint32_t count, uint32_t maxWidth)
{
    // Depth d gets width maxWidth >> d, so 64 gives 64, 32, 16 and 8 for four levels. The result
    // of the buffer's own create becomes the result of make.
    return newLevels(levels, count, [=](T& buf, uint32_t d) { return buf.create(maxWidth >> d, maxWidth >> d); });
}

} // namespace

TEncCu::TEncCu()
    : m_totalDepth(0)
    , m_bestCU(NULL)
    , m_tempCU(NULL)
    , m_origYuv(NULL)
    , m_bestPredYuv(NULL)
    , m_tmpPredYuv(NULL)
    , m_bestRecoYuv(NULL)
    , m_tmpRecoYuv(NULL)
    , m_bestResiYuv(NULL)
    , m_tmpResiYuv(NULL)
    , m_interCU(NULL)
    , m_interPredYuv(NULL)
    , m_param(NULL)
    , m_search(NULL)
    , m_rdCost(NULL)
    , m_entropyCoder(NULL)
    , m_rdSbacCoders(NULL)
    , m_rdGoOnSbacCoder(NULL)
    , m_dqpPending(false)
    , m_rdEvaluations(0)
{
}

TEncCu::~TEncCu()
{
    destroy();
}

bool TEncCu::create(uint32_t totalDepth, uint32_t maxWidth, bool pcm)
{
    destroy();
    // CU depths stop at 8x8; the last split level belongs to transforms only.
    m_totalDepth = totalDepth;
    const uint32_t numPartitions = 1u << (totalDepth << 1);
    const int unitSize = (int)(maxWidth >> totalDepth);
    auto cuLevels = [&](TComDataCU**& levels) {
        return newLevels(levels, totalDepth, [&](TComDataCU& cu, uint32_t d) {
            return cu.create(numPartitions >> (d << 1), maxWidth >> d, maxWidth >> d, unitSize,
                             CU_COEFFICIENTS | (pcm ? CU_PCM_SAMPLES : 0));
        });
    };
    return cuLevels(m_bestCU) && cuLevels(m_tempCU) && cuLevels(m_interCU) &&
           newBlockLevels(m_interPredYuv, totalDepth, maxWidth) &&
           newBlockLevels(m_origYuv, totalDepth, maxWidth) &&
           newBlockLevels(m_bestPredYuv, totalDepth, maxWidth) &&
           newBlockLevels(m_tmpPredYuv, totalDepth, maxWidth) &&
           newBlockLevels(m_bestRecoYuv, totalDepth, maxWidth) &&
           newBlockLevels(m_tmpRecoYuv, totalDepth, maxWidth) &&
           newBlockLevels(m_bestResiYuv, totalDepth, maxWidth) &&
           newBlockLevels(m_tmpResiYuv, totalDepth, maxWidth);
}

void TEncCu::destroy()
{
    deleteLevels(m_bestCU, m_totalDepth);
    deleteLevels(m_tempCU, m_totalDepth);
    deleteLevels(m_interCU, m_totalDepth);
    deleteLevels(m_interPredYuv, m_totalDepth);
    deleteLevels(m_origYuv, m_totalDepth);
    deleteLevels(m_bestPredYuv, m_totalDepth);
    deleteLevels(m_tmpPredYuv, m_totalDepth);
    deleteLevels(m_bestRecoYuv, m_totalDepth);
    deleteLevels(m_tmpRecoYuv, m_totalDepth);
    deleteLevels(m_bestResiYuv, m_totalDepth);
    deleteLevels(m_tmpResiYuv, m_totalDepth);
    m_totalDepth = 0;
}

void TEncCu::init(const zolt_param_t* param, TEncSearch* search, TComRdCost* rdCost, TEncEntropy* entropyCoder,
                  TEncSbac* (*rdSbacCoders)[CI_NUM], TEncSbac* rdGoOnSbacCoder)
{
    // Borrowed pointers: destroy does not free them, so their owner must keep them alive while
    // this object is in use.
    m_param = param;
    m_search = search;
    m_rdCost = rdCost;
    m_entropyCoder = entropyCoder;
    m_rdSbacCoders = rdSbacCoders;
    m_rdGoOnSbacCoder = rdGoOnSbacCoder;
}

// ---------------------------------------------------------------------------------------------
// Analysis

void TEncCu::compressCU(TComDataCU* ctu)
{
    m_bestCU[0]->initCU(ctu->getPic(), ctu->getAddr());
    m_tempCU[0]->initCU(ctu->getPic(), ctu->getAddr());
    const bool perCuQp = ctu->getSlice()->getPPS()->getUseDQP();
    if (perCuQp)
    {
        const int qp = xCuQp(ctu, ctu->getCUPelX(), ctu->getCUPelY(), 0);
        m_bestCU[0]->setQPSubParts(qp, 0, 0);
        m_tempCU[0]->setQPSubParts(qp, 0, 0);
    }
    if (ctu->getSlice()->isIntra())
        xCompressIntraCU(m_bestCU[0], m_tempCU[0], 0);
    else if (m_param->bEnableRDO)
        xCompressCU(m_bestCU[0], m_tempCU[0], 0);
    else
        xCompressInterCU(m_bestCU[0], m_tempCU[0], 0);
    if (perCuQp)
    {
        QpGroup group = { 0, 0, false };
        xSettleQps(ctu, 0, 0, group);
    }
}

int TEncCu::xCuQp(TComDataCU* cu, uint32_t x, uint32_t y, uint32_t depth) const
{
    const TComSlice* slice = cu->getSlice();
    const int sliceQp = slice->getSliceQp();
    if (!slice->getPPS()->getUseDQP())
        return sliceQp;
    const uint32_t group = std::max(g_maxCUWidth >> depth, slice->getPPS()->getMinCuDQPSize());
    x -= x % group;
    y -= y % group;
    const Lowres& lowres = cu->getPic()->getLowres();
    const int side = std::max(1, (int)group / QP_OFFSET_BLOCK);
    const int bx0 = (int)x / QP_OFFSET_BLOCK, by0 = (int)y / QP_OFFSET_BLOCK;
    const int bx1 = std::min(bx0 + side, lowres.widthInBlocks), by1 = std::min(by0 + side, lowres.heightInBlocks);
    double sum = 0;
    for (int by = by0; by < by1; by++)
        for (int bx = bx0; bx < bx1; bx++)
        {
            const int b = by * lowres.widthInBlocks + bx;
            sum += lowres.qpAqOffset[b] + lowres.qpCutreeOffset[b];
        }
    const double mean = sum / std::max(1, (bx1 - bx0) * (by1 - by0));
    return Clip3(0, 51, sliceQp + (int)std::floor(mean + 0.5));
}

void TEncCu::xSetLambdas(TComDataCU* cu, int qp)
{
    if (cu->getSlice()->getPPS()->getUseDQP())
        m_search->setCUQP(cu, qp);
}

void TEncCu::xSettleQps(TComDataCU* ctu, uint32_t absPartIdx, uint32_t depth, QpGroup& group)
{
    if (depth <= ctu->getSlice()->getPPS()->getMaxCuDQPDepth())
        group = { ctu->getRefQP(absPartIdx), 0, false };
    uint32_t size = g_maxCUWidth >> depth;
    uint32_t lpelx = ctu->getCUPelX() + g_rasterToPelX[g_zscanToRaster[absPartIdx]];
    uint32_t tpely = ctu->getCUPelY() + g_rasterToPelY[g_zscanToRaster[absPartIdx]];
    bool inside = lpelx + size <= picWidth(ctu) && tpely + size <= picHeight(ctu);
    if (!inside || depth < ctu->getDepth(absPartIdx))
    {
        uint32_t qNumParts = (1u << ((g_maxCUDepth - depth) << 1)) >> 2;
        for (uint32_t part = 0; part < 4; part++, absPartIdx += qNumParts)
        {
            uint32_t x = ctu->getCUPelX() + g_rasterToPelX[g_zscanToRaster[absPartIdx]];
            uint32_t y = ctu->getCUPelY() + g_rasterToPelY[g_zscanToRaster[absPartIdx]];
            if (x < picWidth(ctu) && y < picHeight(ctu))
                xSettleQps(ctu, absPartIdx, depth + 1, group);
        }
        return;
    }
    if (!group.deltaCoded && ctu->getQtRootCbf(absPartIdx))
    {
        group.deltaCoded = true;
        group.coded = ctu->getQP(absPartIdx);
    }
    ctu->setQPSubParts(group.deltaCoded ? group.coded : group.predicted, absPartIdx, depth);
}

void TEncCu::xAddSplitFlagBits(TComDataCU* cu, uint32_t depth)
{
    // Starts from the depth's entry state, so the whole CU and the split are charged for their
    // flag under the same contexts. The state after the flag is not saved to a slot.
    m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_CURR_BEST]);
    m_entropyCoder->resetBits();
    m_entropyCoder->encodeSplitFlag(cu, 0, depth, true);
    cu->m_totalBits += m_entropyCoder->getNumberOfWrittenBits();
    cu->m_totalCost = m_rdCost->calcRdCost(cu->m_totalDistortion, cu->m_totalBits);
}

// +1 when at least two of the CU's left, above-left, above and above-right neighbours are coded and all of them
// are deeper than depth, -1 when they are all shallower, otherwise 0.
int TEncCu::xNeighbourDepths(TComDataCU* cu, uint32_t depth)
{
    const uint32_t z = cu->getZorderIdxInCU();
    uint32_t idx = 0;
    int known = 0, deeper = 0, shallower = 0;
    for (int n = 0; n < 4; n++)
    {
        TComDataCU* nb = n == 0 ? cu->getPULeft(idx, z) : n == 1 ? cu->getPUAboveLeft(idx, z)
                       : n == 2 ? cu->getPUAbove(idx, z) : cu->getPUAboveRight(idx, z);
        if (!nb)
            continue;
        known++;
        deeper += nb->getDepth(idx) > depth;
        shallower += nb->getDepth(idx) < depth;
    }
    if (known < 2)
        return 0;
    return deeper == known ? 1 : shallower == known ? -1 : 0;
}

// Whether the CU's distortion is below the fast decision's multiple of the quantisation noise: step^2 / 12 per
// sample for a uniform quantiser of step 2^((QP - 4) / 6).
bool TEncCu::xBelowNoise(const TComDataCU* cu) const
{
    const uint32_t width = cu->getWidth(0);
    const double factor = width == 16 ? m_param->fastSplitNoise : width == 32 ? 0.4 * m_param->fastSplitNoise : 0;
    return factor > 0 && cu->m_totalDistortion < factor * width * width * exp2((cu->getQP(0) - 4) / 3.0) / 12;
}

// The frame every recursion shares: the source block, the modes tried by tryModes (only for CUs inside the
// picture, and with the fast decisions not for inter 64x64 CUs, inter CUs whose neighbours are all smaller nor
// CUs of all-intra streams whose neighbours are all two sizes smaller),
// the split flag, the split (never below a skip CU; with the fast decisions not below an inter CU without
// residual, an inter CU whose neighbours are all larger, nor a CU whose distortion is below the noise; forced
// across the picture edge; abandoned once its first quarters cost more than the unsplit CU) and the commit.
void TEncCu::xCompressWith(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth, ModesFn tryModes,
                           CompressFn recurse)
{
    TComPic* pic = bestCU->getPic();
    uint32_t width = bestCU->getWidth(0);
    uint32_t lpelx = bestCU->getCUPelX();
    uint32_t tpely = bestCU->getCUPelY();
    bool inside = lpelx + width <= picWidth(bestCU) && tpely + width <= picHeight(bestCU);
    m_origYuv[depth]->copyFromPicYuv(pic->getPicYuvOrg(), bestCU->getAddr(), bestCU->getZorderIdxInCU());

    bool considerSplit = true;
    if (inside)
    {
        xSetLambdas(bestCU, bestCU->getQP(0));
        const bool inter = !bestCU->getSlice()->isIntra();
        const bool splits = depth < minCUDepth();
        const int neighbours = inter && splits && m_param->bFastCuDepth ? xNeighbourDepths(bestCU, depth) : 0;
        // A CU whose neighbours are all two sizes smaller (8x8 around 32x32) rarely stays whole. Only all-intra
        // streams skip it: a picture that others predict from is worth more than its own cost says.
        const bool fineAround = m_param->keyframeMax == 1 && splits && m_param->bFastIntraDepth &&
                                xNeighbourDepths(bestCU, depth + 1) > 0;
        const bool interSkip = inter && ((m_param->bFastCu64 && width == 64) || neighbours > 0);
        const bool skipModes = splits && (fineAround || interSkip);
        if (!skipModes)
            (this->*tryModes)(bestCU, tempCU, depth);
        // the fast decisions may leave a CU without any mode: its split is then the only choice
        const bool tried = bestCU->m_totalCost != TComDataCU::NO_COST;
        if (splits && tried)
            xAddSplitFlagBits(bestCU, depth);
        considerSplit = !tried ||
                        (!bestCU->isSkipped(0) && neighbours >= 0 && !xBelowNoise(bestCU) &&
                         !(m_param->bFastCuSplit && bestCU->getPredictionMode(0) == MODE_INTER && !bestCU->getQtRootCbf(0)));
    }
    if (considerSplit && depth < minCUDepth())
        xCheckSplit(bestCU, tempCU, depth, inside, recurse);

    bestCU->copyToPic(depth);
    xCopyYuv2Pic(pic, bestCU->getAddr(), bestCU->getZorderIdxInCU(), depth, depth, lpelx, tpely);
}

void TEncCu::xCompressIntraCU(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth)
{
    // Passing itself as the recursion keeps the children on the same set of modes.
    xCompressWith(bestCU, tempCU, depth, &TEncCu::xCheckIntraModes, &TEncCu::xCompressIntraCU);
}

// Intra 2Nx2N (unless the fast decision skips it on CUs larger than the largest TU) and, for the smallest CUs
// wider than the smallest TU, intra NxN (unless the fast decision leaves it out).
void TEncCu::xCheckIntraModes(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth)
{
    const int qp = tempCU->getQP(0);
    const TComSPS* sps = bestCU->getSlice()->getSPS();
    uint64_t chroma2Nx2N = 0;
    if (!m_param->bFastIntra64 || tempCU->getWidth(0) <= (1u << sps->getQuadtreeTULog2MaxSize()))
    {
        chroma2Nx2N = xCheckRDCostIntra(bestCU, tempCU, PART_2Nx2N);
        tempCU->initEstData(depth, qp);
    }
    const uint32_t minTUSize = 1u << sps->getQuadtreeTULog2MinSize();
    if (!m_param->bFastIntraNxN && depth == minCUDepth() && tempCU->getWidth(0) > minTUSize)
    {
        // All-intra streams only (see xCompressWith): NxN codes the same chroma block as 2Nx2N, whose chroma
        // cost stands in for its own until its luma says it may win.
        const bool guess = m_param->bFastIntraChroma && m_param->keyframeMax == 1 &&
                           bestCU->getPredictionMode(0) == MODE_INTRA;
        xCheckRDCostIntra(bestCU, tempCU, PART_NxN, guess ? chroma2Nx2N : 0);
        tempCU->initEstData(depth, qp);
    }
}

void TEncCu::xCheckSplit(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth, bool inside, CompressFn recurse)
{
    const int qp = tempCU->getQP(0);
    const uint32_t nextDepth = depth + 1;
    // The recursion swaps the records of its depth: keep the arrays themselves in step.
    TComDataCU*& subBest = m_bestCU[nextDepth];
    TComDataCU*& subTemp = m_tempCU[nextDepth];
    tempCU->initEstData(depth, qp);
    const uint32_t half = g_maxCUWidth >> nextDepth;
    for (uint32_t k = 0; k < 4; k++)
    {
        const int subQp = xCuQp(tempCU, tempCU->getCUPelX() + (k & 1) * half, tempCU->getCUPelY() + (k >> 1) * half,
                                nextDepth);
        subBest->initSubCU(tempCU, k, nextDepth, subQp);
        subTemp->initSubCU(tempCU, k, nextDepth, subQp);
        if (subBest->getCUPelX() < picWidth(bestCU) && subBest->getCUPelY() < picHeight(bestCU))
        {
            TEncSbac* from = k == 0 ? m_rdSbacCoders[depth][CI_CURR_BEST] : m_rdSbacCoders[nextDepth][CI_NEXT_BEST];
            m_rdSbacCoders[nextDepth][CI_CURR_BEST]->load(from);
            (this->*recurse)(subBest, subTemp, nextDepth);
            tempCU->copyPartFrom(subBest, k, nextDepth);
            xCopyYuv2Tmp(subBest->getTotalNumPart() * k, nextDepth);
            // costs only grow: once the quarters so far cost more than the unsplit CU, the split cannot win
            if (inside && k < 3 &&
                m_rdCost->calcRdCost(tempCU->m_totalDistortion, tempCU->m_totalBits) > bestCU->m_totalCost)
                return;
        }
        else
        {
            subBest->copyToPic(nextDepth);
            tempCU->copyPartFrom(subBest, k, nextDepth);
        }
    }
    // the split flag belongs to this CU: priced at its own QP again after the quarters
    xSetLambdas(tempCU, qp);
    if (inside)
        xAddSplitFlagBits(tempCU, depth);
    else
        tempCU->m_totalCost = m_rdCost->calcRdCost(tempCU->m_totalDistortion, tempCU->m_totalBits);
    m_rdSbacCoders[nextDepth][CI_NEXT_BEST]->store(m_rdSbacCoders[depth][CI_TEMP_BEST]);
    xCheckBestMode(bestCU, tempCU, depth);
}

uint64_t TEncCu::xCheckRDCostIntra(TComDataCU*& bestCU, TComDataCU*& tempCU, PartSize partSize, uint64_t chromaGuess)
{
    uint32_t depth = tempCU->getDepth(0);
    tempCU->setSkipFlagSubParts(false, 0, depth);
    tempCU->setPartSizeSubParts(partSize, 0, depth);
    tempCU->setPredModeSubParts(MODE_INTRA, 0, depth);

    const uint64_t lumaCost = m_search->estIntraPredQT(tempCU, m_origYuv[depth], m_tmpPredYuv[depth],
                                                      m_tmpResiYuv[depth], m_tmpRecoYuv[depth]);
    m_tmpRecoYuv[depth]->copyToPicLuma(tempCU->getPic()->getPicYuvRec(), tempCU->getAddr(),
                                       tempCU->getZorderIdxInCU());
    if (chromaGuess && lumaCost + chromaGuess > bestCU->m_totalCost)
        return 0;
    const uint64_t chromaCost = m_search->estIntraPredChromaQT(tempCU, m_origYuv[depth], m_tmpPredYuv[depth],
                                                              m_tmpResiYuv[depth], m_tmpRecoYuv[depth]);

    m_entropyCoder->resetBits();
    if (tempCU->getSlice()->getPPS()->getTransquantBypassEnableFlag())
        m_entropyCoder->encodeCUTransquantBypassFlag(tempCU, 0, true);
    m_entropyCoder->encodeSkipFlag(tempCU, 0, true);
    m_entropyCoder->encodePredMode(tempCU, 0, true);
    m_entropyCoder->encodePartSize(tempCU, 0, depth, true);
    m_entropyCoder->encodeIPCMInfo(tempCU, 0, true);
    m_entropyCoder->encodePredInfo(tempCU, 0, true);
    // a trial prices the CU as if it coded the delta of its quantisation group
    bool codeDQP = tempCU->getSlice()->getPPS()->getUseDQP();
    m_entropyCoder->encodeCoeff(tempCU, 0, depth, tempCU->getWidth(0), tempCU->getHeight(0), codeDQP);
    m_rdGoOnSbacCoder->store(m_rdSbacCoders[depth][CI_TEMP_BEST]);

    tempCU->m_totalBits = m_entropyCoder->getNumberOfWrittenBits();
    tempCU->m_totalCost = m_rdCost->calcRdCost(tempCU->m_totalDistortion, tempCU->m_totalBits);
    xCheckBestMode(bestCU, tempCU, depth);
    return chromaCost;
}

// Counts the comparison, then keeps the cheaper candidate. Equal cost keeps the earlier one, so a
// split must be strictly cheaper than the whole CU. Swapping pointers avoids copying samples and
// leaves the loser's buffers free for the next trial.
void TEncCu::xCheckBestMode(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth)
{
    m_rdEvaluations++;
    if (tempCU->m_totalCost < bestCU->m_totalCost)
    {
        std::swap(bestCU, tempCU);
        std::swap(m_bestPredYuv[depth], m_tmpPredYuv[depth]);
        std::swap(m_bestRecoYuv[depth], m_tmpRecoYuv[depth]);
        m_rdSbacCoders[depth][CI_TEMP_BEST]->store(m_rdSbacCoders[depth][CI_NEXT_BEST]);
    }
}

// Writes the winning reconstruction of a srcDepth CU to the picture. Blocks crossing the edge are
// divided until each piece lies inside, and pieces starting outside are left out. depth shrinks
// the piece while srcDepth keeps naming the source buffer.
void TEncCu::xCopyYuv2Pic(TComPic* pic, uint32_t cuAddr, uint32_t absPartIdx, uint32_t depth, uint32_t srcDepth,
                          uint32_t lpelx, uint32_t tpely)
{
    TComDataCU* cu = m_bestCU[srcDepth];
    uint32_t size = g_maxCUWidth >> depth;
    if (lpelx + size <= picWidth(cu) && tpely + size <= picHeight(cu))
    {
        uint32_t partsInWidth = 1u << g_maxCUDepth;
        uint32_t raster = g_zscanToRaster[absPartIdx];
        uint32_t srcBlk = partsInWidth >> srcDepth;
        uint32_t blk = partsInWidth >> depth;
        // Locates the piece within the source CU. With 16 partitions per row, srcDepth 1, depth 2
        // and absPartIdx 112, raster is 76; partX and partY are both 1, which gives partIdx 3.
        uint32_t partX = ((raster % partsInWidth) % srcBlk) / blk;
        uint32_t partY = ((raster / partsInWidth) % srcBlk) / blk;
        uint32_t partIdx = partY * (srcBlk / blk) + partX;
        m_bestRecoYuv[srcDepth]->copyToPicYuv(pic->getPicYuvRec(), cuAddr, absPartIdx, depth - srcDepth, partIdx);
        return;
    }
    // Partitions in one quadrant: with g_maxCUDepth 4, a depth 1 block has 64, so its quadrants
    // start 16 apart.
    uint32_t qNumParts = (1u << ((g_maxCUDepth - depth) << 1)) >> 2;
    uint32_t half = size >> 1;
    for (uint32_t part = 0; part < 4; part++)
    {
        uint32_t x = lpelx + half * (part & 1);
        uint32_t y = tpely + half * (part >> 1);
        if (x < picWidth(cu) && y < picHeight(cu))
            xCopyYuv2Pic(pic, cuAddr, absPartIdx + part * qNumParts, depth + 1, srcDepth, x, y);
    }
}

void TEncCu::xCopyYuv2Tmp(uint32_t partUnitIdx, uint32_t nextDepth)
{
    m_bestRecoYuv[nextDepth]->copyToPartYuv(m_tmpRecoYuv[nextDepth - 1], partUnitIdx);
}

// ---------------------------------------------------------------------------------------------
// Coding the decided CTU

void TEncCu::encodeCU(TComDataCU* ctu)
{
    m_dqpPending = ctu->getSlice()->getPPS()->getUseDQP();
    xEncodeCU(ctu, 0, 0);
}

void TEncCu::xEncodeCU(TComDataCU* cu, uint32_t absPartIdx, uint32_t depth)
{
    TComPPS* pps = cu->getSlice()->getPPS();
    uint32_t size = g_maxCUWidth >> depth;
    uint32_t lpelx = cu->getCUPelX() + g_rasterToPelX[g_zscanToRaster[absPartIdx]];
    uint32_t tpely = cu->getCUPelY() + g_rasterToPelY[g_zscanToRaster[absPartIdx]];
    bool inside = lpelx + size <= picWidth(cu) && tpely + size <= picHeight(cu);
    if (inside)
        m_entropyCoder->encodeSplitFlag(cu, absPartIdx, depth);

    // With a maximum delta QP depth of 1, a split 32-wide block of a 64-wide CTU arms the flag
    // once for its four children, which lie too deep to arm it themselves.
    bool dqpGroupStart = pps->getUseDQP() && depth == pps->getMaxCuDQPDepth();
    if (!inside || (depth < cu->getDepth(absPartIdx) && depth < minCUDepth()))
    {
        if (dqpGroupStart)
            m_dqpPending = true;
        uint32_t qNumParts = (1u << ((g_maxCUDepth - depth) << 1)) >> 2;
        for (uint32_t part = 0; part < 4; part++, absPartIdx += qNumParts)
        {
            uint32_t x = cu->getCUPelX() + g_rasterToPelX[g_zscanToRaster[absPartIdx]];
            uint32_t y = cu->getCUPelY() + g_rasterToPelY[g_zscanToRaster[absPartIdx]];
            if (x < picWidth(cu) && y < picHeight(cu))
                xEncodeCU(cu, absPartIdx, depth + 1);
        }
        return;
    }
    // A CU at least as large as the quantisation group is a group of its own and arms the flag
    // itself.
    if (pps->getUseDQP() && depth <= pps->getMaxCuDQPDepth())
        m_dqpPending = true;

    if (pps->getTransquantBypassEnableFlag())
        m_entropyCoder->encodeCUTransquantBypassFlag(cu, absPartIdx);
    m_entropyCoder->encodeSkipFlag(cu, absPartIdx);
    // A skipped CU has no prediction mode, partition or coefficient syntax after its merge index,
    // and leaves m_dqpPending unchanged.
    if (cu->isSkipped(absPartIdx))
    {
        m_entropyCoder->encodeMergeIndex(cu, absPartIdx);
        finishCU(cu, absPartIdx, depth);
        return;
    }
    m_entropyCoder->encodePredMode(cu, absPartIdx);
    m_entropyCoder->encodePartSize(cu, absPartIdx, depth);
    if (cu->isIntra(absPartIdx) && cu->getPartitionSize(absPartIdx) == PART_2Nx2N)
    {
        m_entropyCoder->encodeIPCMInfo(cu, absPartIdx);
        // PCM samples replace both prediction and coefficients, so the CU ends here, still passing
        // through finishCU for the end-of-CTU test.
        if (cu->getIPCMFlag(absPartIdx))
        {
            finishCU(cu, absPartIdx, depth);
            return;
        }
    }
    m_entropyCoder->encodePredInfo(cu, absPartIdx);
    bool codeDQP = m_dqpPending;
    m_entropyCoder->encodeCoeff(cu, absPartIdx, depth, cu->getWidth(absPartIdx), cu->getHeight(absPartIdx), codeDQP);
    // Written back so that the state of the delta QP carries over to the next CU of the group.
    m_dqpPending = codeDQP;
    finishCU(cu, absPartIdx, depth);
}

// Called at each exit of a coded CU. After the CU that completes a CTU it writes a terminating bit
// of 0, meaning more CTUs follow; for the last CTU of the picture it writes none.
void TEncCu::finishCU(TComDataCU* cu, uint32_t absPartIdx, uint32_t depth)
{
    uint32_t size = g_maxCUWidth >> depth;
    uint32_t right = cu->getCUPelX() + g_rasterToPelX[g_zscanToRaster[absPartIdx]] + size;
    uint32_t bottom = cu->getCUPelY() + g_rasterToPelY[g_zscanToRaster[absPartIdx]] + size;
    // Reaching the picture edge counts as well as a CTU boundary: at width 416 a CU ending at 416
    // closes the CTU horizontally, although 416 % 64 is 32.
    bool ctuEnd = (right % g_maxCUWidth == 0 || right >= picWidth(cu))
        && (bottom % g_maxCUHeight == 0 || bottom >= picHeight(cu));
    // Rounded up to include partial CTUs: 416x240 with 64-sample CTUs gives 7 columns and 4 rows,
    // so the last address is 27.
    uint32_t ctuCols = (picWidth(cu) + g_maxCUWidth - 1) / g_maxCUWidth;
    uint32_t ctuRows = (picHeight(cu) + g_maxCUHeight - 1) / g_maxCUHeight;
    bool lastInSlice = cu->getAddr() == ctuCols * ctuRows - 1;
    if (ctuEnd && !lastInSlice)
        m_entropyCoder->encodeTerminatingBit(0);
}

} // namespace zolt
