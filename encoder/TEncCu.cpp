// CU mode decision (intra path) over the quad-tree of one CTU, and CABAC coding of the result.
#include "TEncCu.h"

#include "TComDataCU.h"
#include "TComPic.h"
#include "TComYuv.h"
#include "TShortYUV.h"
#include "TComRdCost.h"
#include "TComSlice.h"
#include "TEncEntropy.h"
#include "TEncSbac.h"
#include "TComRom.h"

namespace zolt {

namespace {

// Chooses the intra coding of a CTU by recursive rate-distortion search, then writes a decided
// quad-tree as CABAC syntax. compressCU descends the depths; at each one the whole-CU trials and
// the four-way split compete through xCheckBestMode, which swaps the temp record and buffers with
// the best ones. Coder states travel in three slots per depth: CI_CURR_BEST on entry, CI_TEMP_BEST
// after a trial, CI_NEXT_BEST after the winner. create and init must precede compressCU, and
// encodeCU follows the depths stored in the CTU it is given.
uint32_t picWidth(TComDataCU* cu)  { return cu->getSlice()->getSPS()->getPicWidthInLumaSamples(); }
uint32_t picHeight(TComDataCU* cu) { return cu->getSlice()->getSPS()->getPicHeightInLumaSamples(); }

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
    , m_param(NULL)
    , m_search(NULL)
    , m_rdCost(NULL)
    , m_entropyCoder(NULL)
    , m_rdSbacCoders(NULL)
    , m_rdGoOnSbacCoder(NULL)
    , m_dqpPending(false)
{
}

TEncCu::~TEncCu()
{
    destroy();
}

// Allocates one set of CU records and block buffers per CU depth, releasing an earlier set first.
// With maxWidth 64 and totalDepth 4 there are 256 partitions of 4x4 samples; depth 0 gets 256 of
// them at width 64, and depth 3 gets 4 at width 8.
void TEncCu::create(uint32_t totalDepth, uint32_t maxWidth)
{
    destroy();
    // CU depths stop at 8x8; the last split level belongs to transforms only.
    m_totalDepth = totalDepth;
    uint32_t numDepths = totalDepth;
    m_bestCU = new TComDataCU*[numDepths];
    m_tempCU = new TComDataCU*[numDepths];
    m_origYuv = new TComYuv*[numDepths];
    m_bestPredYuv = new TComYuv*[numDepths];
    m_tmpPredYuv = new TComYuv*[numDepths];
    m_bestRecoYuv = new TComYuv*[numDepths];
    m_tmpRecoYuv = new TComYuv*[numDepths];
    m_bestResiYuv = new TShortYUV*[numDepths];
    m_tmpResiYuv = new TShortYUV*[numDepths];

    uint32_t numPartitions = 1u << (totalDepth << 1);
    int unitSize = (int)(maxWidth >> totalDepth);
    for (uint32_t d = 0; d < numDepths; d++)
    {
        uint32_t parts = numPartitions >> (d << 1);
        uint32_t width = maxWidth >> d;
        m_bestCU[d] = new TComDataCU;
        m_bestCU[d]->create(parts, width, width, unitSize);
        m_tempCU[d] = new TComDataCU;
        m_tempCU[d]->create(parts, width, width, unitSize);

        m_origYuv[d] = new TComYuv;
        m_origYuv[d]->create(width, width);
        m_bestPredYuv[d] = new TComYuv;
        m_bestPredYuv[d]->create(width, width);
        m_tmpPredYuv[d] = new TComYuv;
        m_tmpPredYuv[d]->create(width, width);
        m_bestRecoYuv[d] = new TComYuv;
        m_bestRecoYuv[d]->create(width, width);
        m_tmpRecoYuv[d] = new TComYuv;
        m_tmpRecoYuv[d]->create(width, width);
        m_bestResiYuv[d] = new TShortYUV;
        m_bestResiYuv[d]->create(width, width);
        m_tmpResiYuv[d] = new TShortYUV;
        m_tmpResiYuv[d]->create(width, width);
    }
}

void TEncCu::destroy()
{
    // m_bestCU stands for all the arrays, since create allocates them together. The check lets
    // create and the destructor call this on an empty object.
    if (!m_bestCU)
        return;
    for (uint32_t d = 0; d < m_totalDepth; d++)
    {
        TComDataCU* cus[2] = { m_bestCU[d], m_tempCU[d] };
        for (TComDataCU* cu : cus)
        {
            cu->destroy();
            delete cu;
        }
        TComYuv* yuvs[5] = { m_origYuv[d], m_bestPredYuv[d], m_tmpPredYuv[d], m_bestRecoYuv[d], m_tmpRecoYuv[d] };
        for (TComYuv* yuv : yuvs)
        {
            yuv->destroy();
            delete yuv;
        }
        TShortYUV* resis[2] = { m_bestResiYuv[d], m_tmpResiYuv[d] };
        for (TShortYUV* resi : resis)
        {
            resi->destroy();
            delete resi;
        }
    }
    delete[] m_bestCU;
    delete[] m_tempCU;
    delete[] m_origYuv;
    delete[] m_bestPredYuv;
    delete[] m_tmpPredYuv;
    delete[] m_bestRecoYuv;
    delete[] m_tmpRecoYuv;
    delete[] m_bestResiYuv;
    delete[] m_tmpResiYuv;
    m_bestCU = m_tempCU = NULL;
    m_origYuv = m_bestPredYuv = m_tmpPredYuv = m_bestRecoYuv = m_tmpRecoYuv = NULL;
    m_bestResiYuv = m_tmpResiYuv = NULL;
    m_totalDepth = 0;
}

// Keeps the pointers without taking ownership: destroy leaves them alone, so the objects must
// outlive the use of this one.
void TEncCu::init(const zolt_param_t* param, TEncSearch* search, TComRdCost* rdCost, TEncEntropy* entropyCoder,
                  TEncSbac* (*rdSbacCoders)[CI_NUM], TEncSbac* rdGoOnSbacCoder)
{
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
    // Both records start as the same CTU. They are passed on as references to the array entries,
    // so a swap at depth 0 also changes which record m_bestCU[0] names.
    m_bestCU[0]->initCU(ctu->getPic(), ctu->getAddr());
    m_tempCU[0]->initCU(ctu->getPic(), ctu->getAddr());
    // Inter slices reach this path only until motion search exists; intra CUs are valid there.
    xCompressIntraCU(m_bestCU[0], m_tempCU[0], 0);
}

// Prices the split flag from the state the depth was entered with and adds it to the candidate's
// bits and cost. Just the bit count is kept; the coder state after the flag is not stored in a
// slot.
void TEncCu::xAddSplitFlagBits(TComDataCU* cu, uint32_t depth)
{
    m_rdGoOnSbacCoder->load(m_rdSbacCoders[depth][CI_CURR_BEST]);
    m_entropyCoder->resetBits();
    m_entropyCoder->encodeSplitFlag(cu, 0, depth, true);
    cu->m_totalBits += m_entropyCoder->getNumberOfWrittenBits();
    cu->m_totalCost = m_rdCost->calcRdCost(cu->m_totalDistortion, cu->m_totalBits);
}

void TEncCu::xCompressIntraCU(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth)
{
    TComPic* pic = bestCU->getPic();
    uint32_t width = bestCU->getWidth(0);
    uint32_t lpelx = bestCU->getCUPelX();
    uint32_t tpely = bestCU->getCUPelY();
    // At height 1080 a 64-wide CTU at y 1024 would end at 1088, so it crosses the edge; its
    // 32-wide child at 1024 ends at 1056 and fits.
    bool inside = lpelx + width <= picWidth(bestCU) && tpely + width <= picHeight(bestCU);
    int qp = tempCU->getQP(0);

    m_origYuv[depth]->copyFromPicYuv(pic->getPicYuvOrg(), bestCU->getAddr(), bestCU->getZorderIdxInCU());

    if (inside)
    {
        xCheckRDCostIntra(bestCU, tempCU, PART_2Nx2N);
        // tempCU now holds either the losing trial or the previous best, so it is reset before the
        // next candidate uses it.
        tempCU->initEstData(depth, qp);
        uint32_t minTUSize = 1u << bestCU->getSlice()->getSPS()->getQuadtreeTULog2MinSize();
        // NxN cuts the CU into four blocks of half the width, which must not fall below the
        // smallest TU: width 8 passes with a 4-wide minimum and fails with an 8-wide one.
        if (depth == minCUDepth() && width > minTUSize)
        {
            xCheckRDCostIntra(bestCU, tempCU, PART_NxN);
            tempCU->initEstData(depth, qp);
        }
        if (depth < minCUDepth())
            xAddSplitFlagBits(bestCU, depth);
    }

    if (depth < minCUDepth())
    {
        uint32_t nextDepth = depth + 1;
        TComDataCU* subBest = m_bestCU[nextDepth];
        TComDataCU* subTemp = m_tempCU[nextDepth];
        for (uint32_t k = 0; k < 4; k++)
        {
            subBest->initSubCU(tempCU, k, nextDepth, qp);
            subTemp->initSubCU(tempCU, k, nextDepth, qp);
            if (subBest->getCUPelX() < picWidth(bestCU) && subBest->getCUPelY() < picHeight(bestCU))
            {
                // Children are priced in coding order. The first starts from the parent's entry
                // state, each later one from the winning state of the child searched before it. A
                // child outside the picture leaves CI_NEXT_BEST untouched, so with child 1
                // outside, child 2 continues from child 0.
                TEncSbac* from = k == 0 ? m_rdSbacCoders[depth][CI_CURR_BEST] : m_rdSbacCoders[nextDepth][CI_NEXT_BEST];
                m_rdSbacCoders[nextDepth][CI_CURR_BEST]->load(from);
                xCompressIntraCU(subBest, subTemp, nextDepth);
                tempCU->copyPartFrom(subBest, k, nextDepth);
                xCopyYuv2Tmp(subBest->getTotalNumPart() * k, nextDepth);
            }
            else
            {
                // A child starting outside the picture is not searched; its freshly initialised
                // record still fills its quadrant, in the picture and in the parent.
                subBest->copyToPic(nextDepth);
                tempCU->copyPartFrom(subBest, k, nextDepth);
            }
        }
        // A split forced by the picture edge is implied and codes no flag, so there the cost is
        // computed without one.
        if (inside)
            xAddSplitFlagBits(tempCU, depth);
        else
            tempCU->m_totalCost = m_rdCost->calcRdCost(tempCU->m_totalDistortion, tempCU->m_totalBits);
        // The state after the last searched child becomes this depth's trial result, so
        // xCheckBestMode can promote it like that of a whole-CU trial.
        m_rdSbacCoders[nextDepth][CI_NEXT_BEST]->store(m_rdSbacCoders[depth][CI_TEMP_BEST]);
        xCheckBestMode(bestCU, tempCU, depth);
    }

    // Comes after the split because the children have already written their own results into the
    // picture; if the whole CU won, this replaces them. Intra blocks coded later predict from the
    // samples left here.
    bestCU->copyToPic(depth);
    xCopyYuv2Pic(pic, bestCU->getAddr(), bestCU->getZorderIdxInCU(), depth, depth, lpelx, tpely);
}

void TEncCu::xCheckRDCostIntra(TComDataCU*& bestCU, TComDataCU*& tempCU, PartSize partSize)
{
    uint32_t depth = tempCU->getDepth(0);
    tempCU->setSkipFlagSubParts(false, 0, depth);
    tempCU->setPartSizeSubParts(partSize, 0, depth);
    tempCU->setPredModeSubParts(MODE_INTRA, 0, depth);

    m_search->estIntraPredQT(tempCU, m_origYuv[depth], m_tmpPredYuv[depth], m_tmpResiYuv[depth],
                             m_tmpRecoYuv[depth]);
    m_tmpRecoYuv[depth]->copyToPicLuma(tempCU->getPic()->getPicYuvRec(), tempCU->getAddr(),
                                       tempCU->getZorderIdxInCU());
    m_search->estIntraPredChromaQT(tempCU, m_origYuv[depth], m_tmpPredYuv[depth], m_tmpResiYuv[depth],
                                   m_tmpRecoYuv[depth]);

    m_entropyCoder->resetBits();
    if (tempCU->getSlice()->getPPS()->getTransquantBypassEnableFlag())
        m_entropyCoder->encodeCUTransquantBypassFlag(tempCU, 0, true);
    m_entropyCoder->encodeSkipFlag(tempCU, 0, true);
    m_entropyCoder->encodePredMode(tempCU, 0, true);
    m_entropyCoder->encodePartSize(tempCU, 0, depth, true);
    m_entropyCoder->encodeIPCMInfo(tempCU, 0, true);
    m_entropyCoder->encodePredInfo(tempCU, 0, true);
    // A local copy: what encodeCoeff does to it is dropped, so a trial leaves m_dqpPending as it
    // was for the next trial.
    bool codeDQP = m_dqpPending;
    m_entropyCoder->encodeCoeff(tempCU, 0, depth, tempCU->getWidth(0), tempCU->getHeight(0), codeDQP);
    // Saves the state after this trial before another one reuses the coder; xCheckBestMode moves
    // it on to CI_NEXT_BEST if the trial wins.
    m_rdGoOnSbacCoder->store(m_rdSbacCoders[depth][CI_TEMP_BEST]);

    tempCU->m_totalBits = m_entropyCoder->getNumberOfWrittenBits();
    tempCU->m_totalCost = m_rdCost->calcRdCost(tempCU->m_totalDistortion, tempCU->m_totalBits);
    xCheckBestMode(bestCU, tempCU, depth);
}

// Keeps the cheaper of two candidates by exchanging pointers instead of copying samples. The
// parameters are references, so the caller's bestCU names the winner afterwards. The comparison is
// strict: on equal cost the earlier candidate stays.
void TEncCu::xCheckBestMode(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth)
{
    if (tempCU->m_totalCost < bestCU->m_totalCost)
    {
        std::swap(bestCU, tempCU);
        std::swap(m_bestPredYuv[depth], m_tmpPredYuv[depth]);
        std::swap(m_bestRecoYuv[depth], m_tmpRecoYuv[depth]);
        m_rdSbacCoders[depth][CI_TEMP_BEST]->store(m_rdSbacCoders[depth][CI_NEXT_BEST]);
    }
}

// Copies the chosen reconstruction of a srcDepth CU into the picture. A block crossing the edge is
// quartered recursively until its pieces fit, and pieces starting outside are dropped. srcDepth
// stays fixed, because the samples still come from that one buffer.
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
        // Position of the block inside the source CU, in units of its own size. With 16 partitions
        // per row, srcDepth 0, depth 1 and absPartIdx 192, raster is 136, so partX and partY are 1
        // and partIdx is 3.
        uint32_t partX = ((raster % partsInWidth) % srcBlk) / blk;
        uint32_t partY = ((raster / partsInWidth) % srcBlk) / blk;
        uint32_t partIdx = partY * (srcBlk / blk) + partX;
        m_bestRecoYuv[srcDepth]->copyToPicYuv(pic->getPicYuvRec(), cuAddr, absPartIdx, depth - srcDepth, partIdx);
        return;
    }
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

    bool dqpGroupStart = pps->getUseDQP() && depth == pps->getMaxCuDQPDepth();
    // Descends where the stored depth is deeper, or where the block crosses the picture edge; in
    // the second case no split flag was written above.
    if (!inside || (depth < cu->getDepth(absPartIdx) && depth < minCUDepth()))
    {
        // Armed once for the whole quantisation group. CUs deeper than the group depth do not arm
        // it again, so they share one pending delta QP.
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
    if (pps->getUseDQP() && depth <= pps->getMaxCuDQPDepth())
        m_dqpPending = true;

    if (pps->getTransquantBypassEnableFlag())
        m_entropyCoder->encodeCUTransquantBypassFlag(cu, absPartIdx);
    m_entropyCoder->encodeSkipFlag(cu, absPartIdx);
    // A skipped CU ends after its merge index. It codes no coefficients, so m_dqpPending stays as
    // it is for a later CU of the group.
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
        if (cu->getIPCMFlag(absPartIdx))
        {
            finishCU(cu, absPartIdx, depth);
            return;
        }
    }
    m_entropyCoder->encodePredInfo(cu, absPartIdx);
    bool codeDQP = m_dqpPending;
    m_entropyCoder->encodeCoeff(cu, absPartIdx, depth, cu->getWidth(absPartIdx), cu->getHeight(absPartIdx), codeDQP);
    // Unlike in the trials, the flag is written back, so the next CU of the group sees what
    // encodeCoeff made of it.
    m_dqpPending = codeDQP;
    finishCU(cu, absPartIdx, depth);
}

void TEncCu::finishCU(TComDataCU* cu, uint32_t absPartIdx, uint32_t depth)
{
    uint32_t size = g_maxCUWidth >> depth;
    uint32_t right = cu->getCUPelX() + g_rasterToPelX[g_zscanToRaster[absPartIdx]] + size;
    uint32_t bottom = cu->getCUPelY() + g_rasterToPelY[g_zscanToRaster[absPartIdx]] + size;
    // The CU closes its CTU when its right and bottom ends both lie on a CTU boundary or reach the
    // picture edge. At height 1080 the lowest CU ends at 1080, which is no multiple of 64 but
    // still counts.
    bool ctuEnd = (right % g_maxCUWidth == 0 || right >= picWidth(cu))
        && (bottom % g_maxCUHeight == 0 || bottom >= picHeight(cu));
    uint32_t ctuCols = (picWidth(cu) + g_maxCUWidth - 1) / g_maxCUWidth;
    uint32_t ctuRows = (picHeight(cu) + g_maxCUHeight - 1) / g_maxCUHeight;
    // For 1920x1080 and 64-sample CTUs there are 30 columns and 17 rows, so address 509 is the one
    // that gets no terminating bit here.
    bool lastInSlice = cu->getAddr() == ctuCols * ctuRows - 1;
    if (ctuEnd && !lastInSlice)
        m_entropyCoder->encodeTerminatingBit(0);
}

} // namespace zolt
