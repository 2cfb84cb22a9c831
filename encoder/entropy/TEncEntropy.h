// Syntax dispatcher: walks the CU, PU and transform-tree syntax and calls the current entropy writer.
#ifndef ZOLT_TENCENTROPY_H
#define ZOLT_TENCENTROPY_H

#include "common/base/common.h"
#include "common/base/TypeDef.h"
#include "encoder/entropy/TEncEntropyIf.h"
#include "common/filter/TComSaoParam.h"

namespace zolt {

// PU offsets by PartSize in sixteenths of the CU's partition count.
extern const uint32_t g_puOffset[8];

// With bRD set the CU is a working copy whose data starts at index 0, so absPartIdx is replaced by 0.
class TEncEntropy
{
public:

    TEncEntropy();

    void setEntropyCoder(TEncEntropyIf* entropyCoder, TComSlice* slice);
    TEncEntropyIf* getEntropyCoder() const { return m_entropyCoderIf; }
    void setBitstream(TComBitIf* bitIf)    { m_entropyCoderIf->setBitstream(bitIf); }
    void resetBits()                       { m_entropyCoderIf->resetBits(); }
    UInt getNumberOfWrittenBits()          { return m_entropyCoderIf->getNumberOfWrittenBits(); }
    void resetEntropy()                    { m_entropyCoderIf->resetEntropy(); }

    void encodeSliceHeader(TComSlice* slice)        { m_entropyCoderIf->codeSliceHeader(slice); }
    void encodeTilesWPPEntryPoint(TComSlice* slice) { m_entropyCoderIf->codeTilesWPPEntryPoint(slice); }
    void encodeTerminatingBit(UInt isLast)          { m_entropyCoderIf->codeTerminatingBit(isLast); }
    void encodeSliceFinish()                        { m_entropyCoderIf->codeSliceFinish(); }
    void encodeVPS(TComVPS* vps)                    { m_entropyCoderIf->codeVPS(vps); }
    void encodeSPS(TComSPS* sps)                    { m_entropyCoderIf->codeSPS(sps); }
    void encodePPS(TComPPS* pps)                    { m_entropyCoderIf->codePPS(pps); }

    void encodeCUTransquantBypassFlag(TComDataCU* cu, UInt absPartIdx, bool bRD = false);
    void encodeSkipFlag(TComDataCU* cu, UInt absPartIdx, bool bRD = false);
    void encodeMergeFlag(TComDataCU* cu, UInt absPartIdx);
    void encodeMergeIndex(TComDataCU* cu, UInt absPartIdx, bool bRD = false);
    void encodeSplitFlag(TComDataCU* cu, UInt absPartIdx, UInt depth, bool bRD = false);
    void encodePartSize(TComDataCU* cu, UInt absPartIdx, UInt depth, bool bRD = false);
    void encodePredMode(TComDataCU* cu, UInt absPartIdx, bool bRD = false);
    void encodeIPCMInfo(TComDataCU* cu, UInt absPartIdx, bool bRD = false);
    void encodePredInfo(TComDataCU* cu, UInt absPartIdx, bool bRD = false);
    void encodePUWise(TComDataCU* cu, UInt absPartIdx, bool bRD = false);
    void encodeIntraDirModeLuma(TComDataCU* cu, UInt absPartIdx, bool isMultiple = false);
    void encodeIntraDirModeChroma(TComDataCU* cu, UInt absPartIdx, bool bRD = false);
    void encodeQP(TComDataCU* cu, UInt absPartIdx, bool bRD = false);

    void encodeTransformSubdivFlag(UInt symbol, UInt ctx)        { m_entropyCoderIf->codeTransformSubdivFlag(symbol, ctx); }
    void encodeQtCbf(TComDataCU* cu, UInt absPartIdx, TextType ttype, UInt trDepth)
    {
        m_entropyCoderIf->codeQtCbf(cu, absPartIdx, ttype, trDepth);
    }
    void encodeQtCbfZero(TComDataCU* cu, TextType ttype, UInt trDepth) { m_entropyCoderIf->codeQtCbfZero(cu, ttype, trDepth); }
    void encodeQtRootCbfZero(TComDataCU* cu)                      { m_entropyCoderIf->codeQtRootCbfZero(cu); }
    void encodeQtRootCbf(TComDataCU* cu, UInt absPartIdx)         { m_entropyCoderIf->codeQtRootCbf(cu, absPartIdx); }
    void encodeCoeffNxN(TComDataCU* cu, int32_t* coeff, UInt absPartIdx, UInt width, UInt height, UInt depth,
                        TextType ttype)
    {
        m_entropyCoderIf->codeCoeffNxN(cu, coeff, absPartIdx, width, height, depth, ttype);
    }

    // Residual syntax of a CU: rqt_root_cbf for inter CUs, then the transform tree. codeDQP is
    // cleared once the quantisation group's delta QP has been coded.
    void encodeCoeff(TComDataCU* cu, UInt absPartIdx, UInt depth, UInt width, UInt height, bool& codeDQP);

    // RDOQ rate tables from the current contexts; chroma types count as one component.
    void estimateBit(estBitsSbacStruct* estBitsSbac, int width, int height, TextType ttype);

    void encodeSaoOffset(SaoLcuParam* saoLcuParam, UInt compIdx);
    // One component's merge flags and parameters; merge flags are shared by the three components of a
    // CTU, so with chroma on, callers pass allowMerge only for luma or use encodeSaoCtu.
    void encodeSaoUnitInterleaving(int compIdx, bool saoFlag, int rx, int ry, SaoLcuParam* saoLcuParam,
                                   int cuAddrInSlice, int cuAddrUpInSlice, int allowMergeLeft, int allowMergeUp);
    // The whole SAO syntax of a CTU: merge flags once (luma's record holds them; they are copied to the
    // chroma records), then the parameters of each enabled component unless merged. allowMergeLeft/Up
    // say whether the left/above CTU exists in the same slice.
    void encodeSaoCtu(SaoLcuParam* const params[3], bool lumaOn, bool chromaOn, int rx, int ry,
                      bool allowMergeLeft, bool allowMergeUp);

    static int countNonZeroCoeffs(const int32_t* coeff, UInt count);

private:

    void encodeInterDirPU(TComDataCU* cu, UInt absPartIdx);
    void encodeRefFrmIdxPU(TComDataCU* cu, UInt absPartIdx, RefPicList list);
    void encodeMvdPU(TComDataCU* cu, UInt absPartIdx, RefPicList list);
    void encodeMVPIdxPU(TComDataCU* cu, UInt absPartIdx, RefPicList list);

    bool xSubdivFlagCoded(TComDataCU* cu, UInt absPartIdx, UInt depth, UInt log2TrafoSize) const;
    void xEncodeTransform(TComDataCU* cu, UInt offsetLuma, UInt offsetChroma, UInt absPartIdx, UInt depth,
                          UInt width, UInt trDepth, bool& codeDQP);

    TEncEntropyIf* m_entropyCoderIf;
    UInt           m_tuTreeRootIdx;      // absPartIdx at transform depth 0
    UInt           m_chroma4x4PartIdx;   // first 4x4 luma block of a split 8x8 ...
    UInt           m_chroma4x4Offset;    // ... and its chroma coefficient offset
};

} // namespace zolt

#endif // ZOLT_TENCENTROPY_H
