// Intra mode search of one CU (modes, transform tree, transform skip, chroma) and its bit counters.
#ifndef ZOLT_TENCSEARCH_H
#define ZOLT_TENCSEARCH_H

#include "common/base/common.h"
#include "common/base/TypeDef.h"
#include "common/base/TComRom.h"
#include "common/predict/TComPrediction.h"
#include "common/picture/TComYuv.h"
#include "common/picture/TComSlice.h"
#include "common/picture/MotionReference.h"
#include "common/cu/TComDataCU.h"
#include "encoder/analysis/InterResidualMemo.h"
#include "encoder/analysis/motion/MotionEstimate.h"
#include "encoder/analysis/motion/MotionReach.h"

namespace zolt {

class TComDataCU;
class TComYuv;
class TShortYUV;
class TComTrQuant;
class TComRdCost;
class TEncEntropy;
class TEncSbac;

// RD coder state slots kept per CU depth by the caller.
enum RDCoderSlot
{
    CI_CURR_BEST = 0,     // state before the CU
    CI_NEXT_BEST,         // state after the best candidate so far
    CI_TEMP_BEST,         // state after the current candidate
    CI_CHROMA_INTRA,      // spare
    CI_QT_TRAFO_TEST,     // transform tree: after the unsplit trial
    CI_QT_TRAFO_ROOT,     // transform tree: before the trials
    CI_NUM
};

// Transform layers: TU sizes 32 down to 4.
static const int MAX_TU_LAYERS = 4;

// Candidates kept by the fast intra pre-selection, by log2(PU width) - 1.
extern const uint8_t g_intraModeNumFast[7];

class TEncSearch : public TComPrediction
{
public:

    TEncSearch();
    ~TEncSearch();

    // Binds the collaborators and allocates the work buffers (CTU-sized, from g_maxCUWidth).
    // rdSbacCoders is indexed [depth][RDCoderSlot] for depths 0..g_maxCUDepth; rdGoOnSbacCoder
    // is the counting coder the entropy dispatcher writes into during the search. False when memory
    // runs out (destroy() frees what was allocated).
    bool init(const zolt_param_t* param, TComRdCost* rdCost, TComTrQuant* trQuant, TEncEntropy* entropyCoder,
              TEncSbac* (*rdSbacCoders)[CI_NUM], TEncSbac* rdGoOnSbacCoder);
    void destroy();

    // Per picture: lambda of the RD cost and of the RDOQ quantiser (luma and chroma).
    void setQPLambda(int qp, const double lambda[3]);   // luma, Cb, Cr
    // Per CU when CUs change the QP: the lambdas, chroma distortion weights and vector costs of the CU's QP
    // (nothing to do when that is the QP already set).
    void setCUQP(TComDataCU* cu, int qp);

    // The intra search's first pass alone on the CU as one 2Nx2N PU: the smallest SA8D plus mode bits over the
    // 35 modes (the CU must be set up as an intra 2Nx2N trial); with fewModes (CUs up to 32x32), over planar,
    // DC, horizontal, vertical and the most probable modes only.
    uint64_t intraSatdCost(TComDataCU* cu, TComYuv* fencYuv, bool fewModes = false);
    // Whether inter residuals use RDOQ (if enabled at all): off for the trials of the fast decision.
    void setInterRdoq(bool on);
    // Luma modes and transform trees of every PU of an intra CU; sets the CU's distortion to the luma
    // distortion and returns the sum of the PUs' luma RD costs. Chroma is left to estIntraPredChromaQT.
    uint64_t estIntraPredQT(TComDataCU* cu, TComYuv* fencYuv, TComYuv* predYuv, TShortYUV* resiYuv,
                            TComYuv* reconYuv);

    // Chroma mode of an intra CU whose luma is decided; adds the chroma distortion to the CU's and returns
    // the chroma RD cost.
    uint64_t estIntraPredChromaQT(TComDataCU* cu, TComYuv* fencYuv, TComYuv* predYuv, TShortYUV* resiYuv,
                                  TComYuv* reconYuv);

    // Per picture: the motion references of the slice's lists (null past them), and how far down a vector
    // may reach in them.
    void setSliceReferences(MotionReference* const refs[2][MAX_NUM_REF], const MotionReach& reach);

    // True when the motion of every list the inter direction uses stays within the reference rows the
    // frame encoder waits for; merge candidates that do not are never tried (the decoder derives them).
    bool withinReach(const TComMvField* fields, uint32_t interDir) const;

    // Motion of every PU of an inter CU of the PartSize already set (each PU's merge flag and index, inter
    // direction, vectors, MVDs, reference and AMVP indices), and the prediction of the whole CU into predYuv.
    // useMerge: the two PUs of a wide CU take their cheapest merge candidates, without motion search; false
    // when a PU then has no candidate within reach (the trial is void). estimate, when given, receives the sum
    // over the PUs of the SA8D of their prediction plus lambda times their motion bits.
    bool predInterSearch(TComDataCU* cu, TComYuv* fencYuv, TComYuv* predYuv, bool useMerge,
                         uint32_t* estimate = nullptr);

    // Codes the residual of a predicted inter CU (or none, as skip, with skipRes) and prices it: the CU's
    // transform tree, levels, totalCost, totalDistortion and totalBits; reconYuv gets the reconstruction,
    // resiBest the decoded residual; resiYuv is scratch. The coder ends in the CU depth's CI_TEMP_BEST slot.
    void encodeResAndCalcRdInterCU(TComDataCU* cu, TComYuv* fencYuv, TComYuv* predYuv, TShortYUV* resiYuv,
                                   TShortYUV* resiBest, TComYuv* reconYuv, bool skipRes);

    // Bits of the intra CU's header, transform tree flags and coefficients of the chosen planes.
    uint32_t xGetIntraBitsQT(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, bool luma, bool chroma);

    // Keeps modeList/costList sorted by ascending cost; returns 1 when mode was inserted.
    static uint32_t xUpdateCandList(uint32_t mode, uint64_t cost, uint32_t fastCandNum, uint32_t* modeList,
                                    uint64_t* costList);

private:

    const zolt_param_t* m_param;
    TComRdCost*         m_rdCost;
    TComTrQuant*        m_trQuant;
    TEncEntropy*        m_entropyCoder;
    TEncSbac*           (*m_rdSbacCoders)[CI_NUM];
    TEncSbac*           m_rdGoOnSbacCoder;
    int                 m_qp;   // the QP the lambdas are set for

    // Per transform layer (log2 max TU size - log2 TU size): coefficients and 16-bit
    // reconstruction of CTU size, each TU at its own position.
    int32_t* m_qtTempCoeff[3][MAX_TU_LAYERS];
    int16_t* m_qtTempRecon[3][MAX_TU_LAYERS];
    // One TU's result while the transform-skip trial runs.
    int32_t* m_tuStoreCoeff[3];
    int16_t* m_tuStoreRecon[3];
    // Predictions saved by the first transform-skip trial for the second.
    pixel*   m_sharedPred[3];
    // Backup of the best candidate's per-partition transform decisions.
    uint8_t* m_qtTempTrIdx;
    uint8_t* m_qtTempCbf[3];
    uint8_t* m_qtTempTransformSkip[3];
    // Fast pre-selection scratch: all angular predictions, transposed and scaled sources.
    pixel*   m_predAngBuf;
    pixel*   m_fencTransposed;
    pixel*   m_fencScaled;
    pixel*   m_predTmp;
    // ---- Inter search state ----
    MotionEstimate   m_me;
    InterResidualMemo m_residualMemo;   // inter streams with full RD only
    MotionReference* m_mref[2][MAX_NUM_REF];
    AMVPInfo         m_amvp[2][MAX_NUM_REF];
    TComYuv          m_listPredYuv[2];   // the fixed list's prediction while the other is refined
    TComYuv          m_trialYuv;         // AMVP trials, bi-prediction target
    TComYuv          m_candYuv;          // searched motion and merge candidates
    pixel*           m_biTarget;         // 64-stride luma of the bi-prediction target
    pixel*           m_subpelBuf;        // 64-stride sub-sample prediction
    MotionReach      m_reach;

    // A PU of the CU being searched.
    struct PUInfo { uint32_t idx, addr; int width, height, part; pixel* fenc; uint32_t fencStride; };

    uint32_t lambdaBits(uint32_t bits) const;
    static void xGetBlkBits(PartSize partSize, bool isPSlice, int puIdx, int prevDir, uint32_t dirBits[3]);
    void xEstimateMvPredAMVP(TComDataCU* cu, const PUInfo& pu, int list, int refIdx, MV& mvPred, uint32_t& cost);
    void xCheckBestMVP(const AMVPInfo* info, const MV& mv, MV& mvPred, int& mvpIdx, uint32_t& bits, uint32_t& cost);
    void xMotionEstimation(TComDataCU* cu, TComYuv* fencYuv, const PUInfo& pu, int list, const MV& mvPred, int refIdx,
                           MV& mv, uint32_t& bits, uint32_t& cost);
    uint32_t xPatternSearch(const pixel* target, const pixel* ref, intptr_t stride, int part, const MV& mvmin,
                            const MV& mvmax, MV& mv);
    const pixel* xSubpelBlock(const pixel* ref, intptr_t stride, const MV& q, int width, int height, intptr_t& outStride);
    uint32_t xPatternRefinement(const pixel* target, const pixel* ref, intptr_t stride, const PUInfo& pu, int fracStep,
                                MV& mv);
    void xMergeEstimation(TComDataCU* cu, TComYuv* fencYuv, const PUInfo& pu, uint32_t& interDir,
                          TComMvField* mvField, uint32_t& mergeIndex, uint32_t& cost);

    // Zero residual of CTU size (stride MAX_CU_SIZE): the operand of the drop-the-block distortions.
    int16_t* m_zeroResi;
    // Set for the final pass over the best mode: its unsplit root is the one the first pass kept
    // (in this reconstruction, with this distortion), restored instead of coded again.
    TComYuv* m_reuseRecon;
    uint32_t m_reuseDist;
    // Which transform-skip trials a 4x4 luma block gets: both (the default), none (the first pass over the
    // modes when transform skip waits for the cheapest of them), or only the one with transform skip, which
    // must then cost less than m_tskipBound to count.
    enum TSkipTrials { TSKIP_BOTH, TSKIP_NONE, TSKIP_ONLY } m_tskipTrials;
    uint64_t m_tskipBound;
    // While the first pass tries modes on a PU's root block, the reference samples built for the PU
    // stay valid (the trials reconstruct only inside it); the PU's part index, or -1.
    int      m_refsPart;
    // Likewise for the chroma modes of a CU: planes (bit chromaId) whose root-block references are built.
    uint32_t m_chromaRefs;

    int log2MaxTUSize(TComDataCU* cu) const;
    // Whether the CU's 4x4 blocks may use transform skip.
    bool tskipAllowed(TComDataCU* cu) const;
    int qtLayer(TComDataCU* cu, uint32_t log2TrSize) const;
    pixel* reconPicY(TComDataCU* cu, uint32_t absPartIdx, int& stride) const;
    pixel* reconPicC(TComDataCU* cu, uint32_t absPartIdx, uint32_t chromaId, int& stride) const;
    int chromaQpOffset(TComDataCU* cu, uint32_t chromaId) const;

    // The numCand modes of the lowest SATD cost into modeList and costList, cheapest first; modeCosts, when
    // given, gets the cost of every mode.
    uint64_t xFastModeCosts(TComDataCU* cu, TComYuv* fencYuv, uint32_t partOffset, uint32_t initTrDepth,
                            uint32_t numCand, uint32_t* modeList, uint64_t* costList, uint64_t* modeCosts = NULL);
    uint32_t xModeBitsIntra(TComDataCU* cu, uint32_t mode, uint32_t partOffset, uint32_t depth,
                            uint32_t initTrDepth);
    // Marks in tryMode the chromaRdCandidates chroma modes of the list whose Cb and Cr predictions of the
    // whole CU have the smallest SA8D plus an estimate of the mode bits (ties to the earlier mode).
    void xChromaCandidates(TComDataCU* cu, TComYuv* fencYuv, const uint32_t* modeList, bool* tryMode);

    void xRecurIntraCodingQT(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TComYuv* fencYuv,
                             TComYuv* predYuv, TShortYUV* resiYuv, uint32_t& distY, bool checkFirst,
                             uint64_t& rdCost);
    void xRecurIntraChromaCodingQT(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TComYuv* fencYuv,
                                   TComYuv* predYuv, TShortYUV* resiYuv, uint32_t& dist);
    // Codes the TU of plane (0 luma, 1 Cb, 2 Cr) without and with transform skip and keeps the cheaper:
    // flag, cbf, levels, reconstruction and the coder state after it. The coder state at entry must be
    // in the CI_QT_TRAFO_ROOT slot of the TU's depth; planeDepth is the depth the plane's flags are set at.
    struct TSkipChoice { uint64_t cost; uint32_t dist, cbf, tskip; };
    TSkipChoice xChooseTransformSkip(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TComYuv* fencYuv,
                                     TComYuv* predYuv, TShortYUV* resiYuv, uint32_t plane, uint32_t planeDepth);
    // Source, prediction and residual of one TU in the CU's block buffers.
    struct TuBlock { pixel* fenc; pixel* pred; int16_t* resi; uint32_t stride; uint32_t width; };
    // Residual of pred against fenc through transform and quantisation and back: levels and 16-bit
    // reconstruction into the layer slot, the picture reconstruction, the cbf set at cbfDepth. Returns the SSE.
    uint32_t xCodeTU(TComDataCU* cu, uint32_t plane, uint32_t trDepth, uint32_t absPartIdx, uint32_t cbfDepth,
                     uint32_t dirMode, const TuBlock& b);
    void xIntraCodingLumaBlk(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TComYuv* fencYuv,
                             TComYuv* predYuv, TShortYUV* resiYuv, uint32_t& dist, int predMode);
    void xIntraCodingChromaBlk(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TComYuv* fencYuv,
                               TComYuv* predYuv, TShortYUV* resiYuv, uint32_t& dist, uint32_t chromaId,
                               int predMode);

    // Where the layer buffers hold the levels and 16-bit reconstruction of the TU of plane
    // (0 luma, 1 Cb, 2 Cr) at (trDepth, absPartIdx).
    struct LayerSlot { int32_t* coeff; int16_t* recon; uint32_t stride; uint32_t width; };
    LayerSlot layerSlot(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, uint32_t plane);
    // Keep a TU's trial result in the TU store / bring it back, also into the picture reconstruction.
    void xStoreIntraResult(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, uint32_t plane);
    void xLoadIntraResult(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, uint32_t plane);
    // Moves the decided levels and reconstruction of one TU plane / of every luma or chroma TU of the
    // tree into the CU and reconYuv.
    void xCommitIntraResult(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, uint32_t plane, TComYuv* reconYuv);
    void xSetIntraResultQT(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TComYuv* reconYuv, bool chroma);
    void xRestoreKeptRoot(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TComYuv* reconYuv);
    void xRestoreLumaReconFromLayer(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx);
    void xRestoreTUStore(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, uint32_t plane);

    // ---- Inter residual quad-tree ----
    void xEstimateResidualQT(TComDataCU* cu, uint32_t absPartIdx, TShortYUV* resiYuv, uint32_t depth,
                             uint64_t& rdCost, uint32_t& outBits, uint32_t& outDist, uint32_t* zeroDist);
    uint64_t xCodeInterTU(TComDataCU* cu, uint32_t absPartIdx, TShortYUV* resiYuv, uint32_t depth, bool checkSplit,
                          uint32_t& bitsOut, uint32_t& distOut, uint32_t* zeroDist);
    bool xTrySkipPlanes(TComDataCU* cu, uint32_t absPartIdx, TShortYUV* resiYuv, uint32_t depth, uint32_t first,
                        uint32_t last, uint32_t* dist, const uint64_t* minCost);
    bool xTransformPlane(TComDataCU* cu, uint32_t plane, uint32_t trMode, uint32_t absPartIdx, TShortYUV* resiYuv,
                         bool tskip, bool rdoq);
    void xZeroPlane(TComDataCU* cu, uint32_t plane, uint32_t trMode, uint32_t absPartIdx);
    uint32_t xPlaneBits(TComDataCU* cu, uint32_t plane, uint32_t trMode, uint32_t absPartIdx);
    uint32_t xPlaneSSE(uint32_t plane, uint32_t width, int16_t* a, intptr_t strideA, int16_t* b, intptr_t strideB);
    void xEncodeResidualFlagsQT(TComDataCU* cu, uint32_t absPartIdx, uint32_t depth);
    // The residual's transform tree, levels and reconstructed residual (into resiBest), or none when coding
    // nothing costs less.
    void xCodeResidualTree(TComDataCU* cu, TShortYUV* resiYuv, TShortYUV* resiBest);
    void xSetResidualQTData(TComDataCU* cu, uint32_t absPartIdx, TShortYUV* resiYuv, uint32_t depth, bool spatial);
    uint32_t xSymbolBitsInter(TComDataCU* cu);
    uint64_t xCuDistortion(TComDataCU* cu, TComYuv* fencYuv, TComYuv* reconYuv);

    void xEncIntraHeader(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, bool luma, bool chroma);
    void xEncSubdivCbfQT(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, bool luma, bool chroma);
    void xEncCoeffQT(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TextType ttype);
    uint32_t xGetIntraBitsQTChroma(TComDataCU* cu, uint32_t trDepth, uint32_t absPartIdx, TextType ttype);

    // Chroma of a 4x4 luma TU lives one level up, with the first of the four: returns false for
    // the other three and otherwise lowers trDepth to the level the chroma block is coded at.
    bool chromaTUAt(TComDataCU* cu, uint32_t& trDepth, uint32_t absPartIdx) const;
};

} // namespace zolt

#endif // ZOLT_TENCSEARCH_H
