// CABAC writer of CU, PU, TU, residual and SAO syntax, with the RDOQ bit estimates.
#ifndef ZOLT_TENCSBAC_H
#define ZOLT_TENCSBAC_H

#include "common/base/common.h"
#include "common/base/TypeDef.h"
#include "encoder/entropy/ContextModel.h"
#include "encoder/entropy/ContextTables.h"
#include "encoder/entropy/TEncEntropyIf.h"

namespace zolt {

class TEncBinIf;

class TEncSbac : public TEncEntropyIf
{
public:

    TEncSbac();

    // Binds the arithmetic engine (a real coder or a counter); not owned.
    void init(TEncBinIf* binIf) { m_binIf = binIf; }
    void uninit()               { m_binIf = NULL; }
    TEncBinIf* getEncBinIf() const { return m_binIf; }

    void resetEntropy() override;
    void setBitstream(TComBitIf* bitIf) override;
    void setSlice(TComSlice* slice) override { m_slice = slice; }
    void resetBits() override;
    UInt getNumberOfWrittenBits() override;

    void codeVPS(TComVPS*) override {}
    void codeSPS(TComSPS*) override {}
    void codePPS(TComPPS*) override {}
    void codeSliceHeader(TComSlice*) override {}
    void codeTilesWPPEntryPoint(TComSlice*) override {}
    void codeTerminatingBit(UInt isLast) override;
    void codeSliceFinish() override;
    void codeMVPIdx(TComDataCU* cu, UInt absPartIdx, RefPicList list) override;
    void codeScalingList(TComScalingList*) override {}

    void codeCUTransquantBypassFlag(TComDataCU* cu, UInt absPartIdx) override;
    void codeSkipFlag(TComDataCU* cu, UInt absPartIdx) override;
    void codeMergeFlag(TComDataCU* cu, UInt absPartIdx) override;
    void codeMergeIndex(TComDataCU* cu, UInt absPartIdx) override;
    void codeSplitFlag(TComDataCU* cu, UInt absPartIdx, UInt depth) override;
    void codePartSize(TComDataCU* cu, UInt absPartIdx, UInt depth) override;
    void codePredMode(TComDataCU* cu, UInt absPartIdx) override;
    void codeIPCMInfo(TComDataCU* cu, UInt absPartIdx) override;
    void codeTransformSubdivFlag(UInt symbol, UInt ctx) override;
    void codeQtCbf(TComDataCU* cu, UInt absPartIdx, TextType ttype, UInt trDepth) override;
    void codeQtRootCbf(TComDataCU* cu, UInt absPartIdx) override;
    void codeQtCbfZero(TComDataCU* cu, TextType ttype, UInt trDepth) override;
    void codeQtRootCbfZero(TComDataCU* cu) override;
    void codeIntraDirLumaAng(TComDataCU* cu, UInt absPartIdx, bool isMultiple) override;
    void codeIntraDirChroma(TComDataCU* cu, UInt absPartIdx) override;
    void codeInterDir(TComDataCU* cu, UInt absPartIdx) override;
    void codeRefFrmIdx(TComDataCU* cu, UInt absPartIdx, RefPicList list) override;
    void codeMvd(TComDataCU* cu, UInt absPartIdx, RefPicList list) override;
    void codeDeltaQP(TComDataCU* cu, UInt absPartIdx) override;
    void codeCoeffNxN(TComDataCU* cu, int32_t* coeff, UInt absPartIdx, UInt width, UInt height,
                      UInt depth, TextType ttype) override;
    void codeTransformSkipFlags(TComDataCU* cu, UInt absPartIdx, UInt width, UInt height,
                                TextType ttype) override;

    void codeSAOSign(UInt sign) override;
    void codeSaoMaxUvlc(UInt value, UInt maxValue) override;
    void codeSaoMerge(UInt flag) override;
    void codeSaoTypeIdx(UInt code) override;
    void codeSaoUflc(UInt length, UInt value) override;

    void estBit(estBitsSbacStruct* estBitsSbac, int width, int height, TextType ttype) override;
    void updateContextTables(SliceType sliceType, int qp, bool executeFinish) override;
    void updateContextTables(SliceType sliceType, int qp) override { updateContextTables(sliceType, qp, true); }

    // Residual of one block with its scan and hiding decided by the caller: the transform
    // skip flag is not coded here. Levels in raster order; the block must have a non-zero level.
    void codeResidual(const int32_t* coeff, UInt log2Size, UInt scanIdx, bool isLuma, bool signHiding);

    // last_sig_coeff_x/y prefixes and suffixes of a square block (coordinates before the vertical-scan swap).
    void codeLastSignificantXY(UInt posX, UInt posY, UInt log2Size, bool isLuma, UInt scanIdx);

    // Coder state transfer: engine registers and contexts (load, store), contexts only
    // (loadContexts), engine registers plus the intra luma mode context (loadIntraDirModeLuma).
    void load(const TEncSbac* src);
    void store(TEncSbac* dst) const;
    void loadContexts(const TEncSbac* src);
    void loadIntraDirModeLuma(const TEncSbac* src);

    // Context array, for inspection and for seeding a decoder in tests.
    ContextModel* getContextModels() { return m_contextModels; }
    int getNumContextModels() const  { return m_numContextModels; }

private:

    struct ViewInit;
    static const int NUM_VIEWS = 27;
    static const ViewInit s_viewInits[NUM_VIEWS];

    void initContexts(SliceType sliceType, int qp);
    void xCopyContextsFrom(const TEncSbac* src);

    void xWriteUnaryMaxSymbol(UInt symbol, ContextModel* ctx, int offset, UInt maxSymbol);
    void xWriteEpExGolomb(UInt symbol, UInt count);
    // Residual coding over the engine interface, or over a tally of the counting engine (inline bins).
    template<class Bin>
    void xCodeResidual(Bin& bin, const int32_t* coeff, UInt log2Size, UInt scanIdx, bool isLuma, bool signHiding);
    template<class Bin>
    void xCodeLastSignificantXY(Bin& bin, UInt posX, UInt posY, UInt log2Size, bool isLuma, UInt scanIdx);
    template<class Bin>
    static void xWriteCoefRemainExGolomb(Bin& bin, UInt symbol, UInt rParam);

    void codePartSizeInter(PartSize partSize, bool minSize, bool size8x8, bool amp);
    template<class Bin>
    void xCodeGroupLevels(Bin& bin, const UInt* absCoeff, UInt numNonZero, UInt signs, UInt numSigns, UInt ctxSet,
                          bool isLuma, UInt& c1);
    static void estLastPrefixBits(int32_t* bits, ContextModel* ctx, int size, bool isLuma);
    void xEstBit(estBitsSbacStruct* est, int width, int height, bool isLuma);

    TComBitIf*   m_bitIf;
    TComSlice*   m_slice;
    TEncBinIf*   m_binIf;

    ContextModel m_contextModels[MAX_NUM_CTX_MOD];
    int          m_numContextModels;

    // Views into m_contextModels, carved out in this order (the layout is part of the coder state).
    ContextModel3DBuffer m_cuSplitFlagModel;
    ContextModel3DBuffer m_cuSkipFlagModel;
    ContextModel3DBuffer m_cuMergeFlagExtModel;
    ContextModel3DBuffer m_cuMergeIdxExtModel;
    ContextModel3DBuffer m_cuPartSizeModel;
    ContextModel3DBuffer m_cuPredModeModel;
    ContextModel3DBuffer m_cuIntraPredModel;
    ContextModel3DBuffer m_cuChromaPredModel;
    ContextModel3DBuffer m_cuDeltaQpModel;
    ContextModel3DBuffer m_cuInterDirModel;
    ContextModel3DBuffer m_cuRefPicModel;
    ContextModel3DBuffer m_cuMvdModel;
    ContextModel3DBuffer m_cuQtCbfModel;
    ContextModel3DBuffer m_cuTransSubdivFlagModel;
    ContextModel3DBuffer m_cuQtRootCbfModel;
    ContextModel3DBuffer m_cuSigCoeffGroupModel;
    ContextModel3DBuffer m_cuSigModel;
    ContextModel3DBuffer m_cuCtxLastX;
    ContextModel3DBuffer m_cuCtxLastY;
    ContextModel3DBuffer m_cuOneModel;
    ContextModel3DBuffer m_cuAbsModel;
    ContextModel3DBuffer m_mvpIdxModel;
    ContextModel3DBuffer m_cuAMPModel;
    ContextModel3DBuffer m_saoMergeModel;
    ContextModel3DBuffer m_saoTypeIdxModel;
    ContextModel3DBuffer m_transformSkipModel;
    ContextModel3DBuffer m_cuTransquantBypassFlagModel;
};

} // namespace zolt

#endif // ZOLT_TENCSBAC_H
