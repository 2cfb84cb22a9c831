// CU mode decision over the coding quad-tree of one CTU, and coding of the decided CTU.
#ifndef ZOLT_TENCCU_H
#define ZOLT_TENCCU_H

#include "common/base/common.h"
#include "common/base/TypeDef.h"
#include "encoder/analysis/TEncSearch.h"

namespace zolt {

class TComDataCU;
class TComPic;
class TComYuv;
class TShortYUV;
class TComTrQuant;
class TComRdCost;
class TEncEntropy;
class TEncSbac;
struct TEncCuTestAccess;

class TEncCu
{
public:

    TEncCu();
    ~TEncCu();

    // Working CUs and block buffers for every CU depth of a CTU of maxWidth samples split
    // totalDepth times down to the 4x4 unit (g_maxCUDepth), with PCM samples when pcm; false when
    // memory runs out.
    bool create(uint32_t totalDepth, uint32_t maxWidth, bool pcm = false);
    void destroy();

    // Collaborators of the CTU row; rdSbacCoders is [depth][RDCoderSlot] for depths
    // 0..g_maxCUDepth, rdGoOnSbacCoder the counting coder the dispatcher writes into.
    void init(const zolt_param_t* param, TEncSearch* search, TComRdCost* rdCost, TEncEntropy* entropyCoder,
              TEncSbac* (*rdSbacCoders)[CI_NUM], TEncSbac* rdGoOnSbacCoder);

    // Decides the CTU bound by ctu->initCU and commits decision and reconstruction to the picture.
    void compressCU(TComDataCU* ctu);

    // Codes the committed CTU through the entropy dispatcher's current coder.
    void encodeCU(TComDataCU* ctu);

    // Mode trials compared by full RD cost (xCheckBestMode calls) since the last take; resets the count.
    uint64_t takeRdEvaluations() { uint64_t n = m_rdEvaluations; m_rdEvaluations = 0; return n; }

private:

    friend struct TEncCuTestAccess;   // white-box checks of single trials

    uint32_t            m_totalDepth;
    TComDataCU**        m_bestCU;
    TComDataCU**        m_tempCU;
    TComYuv**           m_origYuv;
    TComYuv**           m_bestPredYuv;
    TComYuv**           m_tmpPredYuv;
    TComYuv**           m_bestRecoYuv;
    TComYuv**           m_tmpRecoYuv;
    TShortYUV**         m_bestResiYuv;
    TShortYUV**         m_tmpResiYuv;
    // Without RDO: the inter shape closest to the source so far, with its prediction.
    TComDataCU**        m_interCU;
    TComYuv**           m_interPredYuv;

    const zolt_param_t* m_param;
    TEncSearch*         m_search;
    TComRdCost*         m_rdCost;
    TEncEntropy*        m_entropyCoder;
    TEncSbac*           (*m_rdSbacCoders)[CI_NUM];
    TEncSbac*           m_rdGoOnSbacCoder;
    bool                m_dqpPending;
    uint64_t            m_rdEvaluations;   // one thread at a time uses this CU encoder: a plain count

    uint32_t minCUDepth() const { return g_maxCUDepth - g_addCUDepth; }

    typedef void (TEncCu::*CompressFn)(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth);
    typedef CompressFn ModesFn;   // the modes one CU tries, without its split

    void xCompressWith(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth, ModesFn tryModes,
                       CompressFn recurse);
    void xCheckIntraModes(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth);
    void xCheckInterModes(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth);
    void xCheckInterModesFast(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth);

    void xCompressIntraCU(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth);
    // P/B slices: full RD over every mode (xCompressCU), or inter shapes compared by prediction error first.
    void xCompressCU(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth);
    void xCompressInterCU(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth);
    // The four quarters coded by recurse, with the split flag, against the unsplit best.
    void xCheckSplit(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth, bool inside, CompressFn recurse);
    void xCheckRDCostMerge2Nx2N(TComDataCU*& bestCU, TComDataCU*& tempCU, bool& earlySkip);
    bool xIntraMayWin(TComDataCU* tempCU, uint32_t depth);
    void xTryInterModes(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth);
    void xRecodeInterBest(TComDataCU* bestCU, uint32_t depth);
    void xPredictMerge(TComDataCU* cu, const TComMvField* fields, const uint8_t* dirs, int i, bool chroma = true);
    int  xBestMergeEstimate(TComDataCU* cu, TComMvField* fields, uint8_t* dirs, uint32_t& estimate);
    uint64_t xMergeCost(TComDataCU* cu, const TComMvField* fields, const uint8_t* dirs, int i, int numCands,
                        pixelcmp_t cmp);
    int  xRankMergeCandidates(TComDataCU* cu, const TComMvField* fields, const uint8_t* dirs, int numCands, int* order);
    void xCheckRDCostInter(TComDataCU*& bestCU, TComDataCU*& tempCU, PartSize partSize, bool useMerge = false);
    void xCheckAMP(TComDataCU*& bestCU, TComDataCU*& tempCU, bool& moreParts);
    void xSetInterTrial(TComDataCU* cu, PartSize partSize);
    // An intra trial of partSize; returns its chroma RD cost. With chromaGuess (the 2Nx2N trial's chroma
    // cost), a trial whose luma cost and the guess together exceed the best CU's stops before its chroma.
    uint64_t xCheckRDCostIntra(TComDataCU*& bestCU, TComDataCU*& tempCU, PartSize partSize, uint64_t chromaGuess = 0);
    void xCheckBestMode(TComDataCU*& bestCU, TComDataCU*& tempCU, uint32_t depth);
    void xAddSplitFlagBits(TComDataCU* cu, uint32_t depth);
    int xNeighbourDepths(TComDataCU* cu, uint32_t depth);
    bool xBelowNoise(const TComDataCU* cu) const;

    void xCopyYuv2Pic(TComPic* pic, uint32_t cuAddr, uint32_t absPartIdx, uint32_t depth, uint32_t srcDepth,
                      uint32_t lpelx, uint32_t tpely);
    void xCopyYuv2Tmp(uint32_t partUnitIdx, uint32_t nextDepth);

    void xEncodeCU(TComDataCU* cu, uint32_t absPartIdx, uint32_t depth);
    void finishCU(TComDataCU* cu, uint32_t absPartIdx, uint32_t depth);

    // ---- Per-CU QPs (the PPS's cu_qp_delta on) ----
    // QP of the CU of g_maxCUWidth >> depth samples at (x, y): the slice QP plus the mean QP offset of the
    // 16x16 blocks of its quantisation group (of the CU itself when it is no smaller), rounded; the slice QP
    // when CUs keep it.
    int xCuQp(TComDataCU* cu, uint32_t x, uint32_t y, uint32_t depth) const;
    void xSetLambdas(TComDataCU* cu, int qp);
    // The QPs of the decided CTU as the decoder derives them: in each quantisation group the CUs before the
    // first one with a coded residual (the one whose cu_qp_delta is coded) take the predicted QP.
    struct QpGroup { int predicted; int coded; bool deltaCoded; };
    void xSettleQps(TComDataCU* ctu, uint32_t absPartIdx, uint32_t depth, QpGroup& group);
};

} // namespace zolt

#endif // ZOLT_TENCCU_H
