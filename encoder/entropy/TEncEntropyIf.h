// Entropy-coder interface shared by the CABAC slice-data writer and the header writer.
#ifndef ZOLT_TENCENTROPYIF_H
#define ZOLT_TENCENTROPYIF_H

#include "common/base/common.h"
#include "common/base/TypeDef.h"

namespace zolt {

// Declares the calls through which syntax elements reach an entropy coder; the methods are pure
// virtual and the class holds no state. TEncEntropy keeps a pointer to this interface and forwards
// its calls here, so the writer that is set decides how a syntax element becomes bits. The slice
// and the bit sink have to be set before coding starts. A cost is measured by calling resetBits,
// coding the elements and then reading getNumberOfWrittenBits.
class TComBitIf;
class TComDataCU;
class TComSlice;
class TComVPS;
class TComSPS;
class TComPPS;
class TComScalingList;
struct estBitsSbacStruct;

// The slot order is fixed: both implementations share it.
class TEncEntropyIf
{
public:

    virtual void resetEntropy() = 0;
    virtual void setBitstream(TComBitIf* bitIf) = 0;
    virtual void setSlice(TComSlice* slice) = 0;
    virtual void resetBits() = 0;
    virtual UInt getNumberOfWrittenBits() = 0;

    virtual void codeVPS(TComVPS* vps) = 0;
    virtual void codeSPS(TComSPS* sps) = 0;
    virtual void codePPS(TComPPS* pps) = 0;
    virtual void codeSliceHeader(TComSlice* slice) = 0;
    virtual void codeTilesWPPEntryPoint(TComSlice* slice) = 0;
    virtual void codeTerminatingBit(UInt isLast) = 0;
    virtual void codeSliceFinish() = 0;
    // The predictor index is stored per list, so a bi-predicted PU takes one call for list 0 and
    // one for list 1.
    virtual void codeMVPIdx(TComDataCU* cu, UInt absPartIdx, RefPicList list) = 0;
    virtual void codeScalingList(TComScalingList* scalingList) = 0;

    virtual void codeCUTransquantBypassFlag(TComDataCU* cu, UInt absPartIdx) = 0;
    virtual void codeSkipFlag(TComDataCU* cu, UInt absPartIdx) = 0;
    virtual void codeMergeFlag(TComDataCU* cu, UInt absPartIdx) = 0;
    virtual void codeMergeIndex(TComDataCU* cu, UInt absPartIdx) = 0;
    virtual void codeSplitFlag(TComDataCU* cu, UInt absPartIdx, UInt depth) = 0;
    virtual void codePartSize(TComDataCU* cu, UInt absPartIdx, UInt depth) = 0;
    virtual void codePredMode(TComDataCU* cu, UInt absPartIdx) = 0;
    virtual void codeIPCMInfo(TComDataCU* cu, UInt absPartIdx) = 0;
    virtual void codeTransformSubdivFlag(UInt symbol, UInt ctx) = 0;
    virtual void codeQtCbf(TComDataCU* cu, UInt absPartIdx, TextType ttype, UInt trDepth) = 0;
    virtual void codeQtRootCbf(TComDataCU* cu, UInt absPartIdx) = 0;
    // The two Zero variants take no partition index because they code the value 0 whatever the CU
    // stores, which lets a search price a block without residual before its cbf is changed.
    virtual void codeQtCbfZero(TComDataCU* cu, TextType ttype, UInt trDepth) = 0;
    virtual void codeQtRootCbfZero(TComDataCU* cu) = 0;
    virtual void codeIntraDirLumaAng(TComDataCU* cu, UInt absPartIdx, bool isMultiple) = 0;
    virtual void codeIntraDirChroma(TComDataCU* cu, UInt absPartIdx) = 0;
    virtual void codeInterDir(TComDataCU* cu, UInt absPartIdx) = 0;
    virtual void codeRefFrmIdx(TComDataCU* cu, UInt absPartIdx, RefPicList list) = 0;
    virtual void codeMvd(TComDataCU* cu, UInt absPartIdx, RefPicList list) = 0;
    virtual void codeDeltaQP(TComDataCU* cu, UInt absPartIdx) = 0;
    virtual void codeCoeffNxN(TComDataCU* cu, int32_t* coeff, UInt absPartIdx, UInt width, UInt height,
                              UInt depth, TextType ttype) = 0;
    virtual void codeTransformSkipFlags(TComDataCU* cu, UInt absPartIdx, UInt width, UInt height,
                                        TextType ttype) = 0;

    virtual void codeSAOSign(UInt sign) = 0;
    virtual void codeSaoMaxUvlc(UInt value, UInt maxValue) = 0;
    virtual void codeSaoMerge(UInt flag) = 0;
    virtual void codeSaoTypeIdx(UInt code) = 0;
    virtual void codeSaoUflc(UInt length, UInt value) = 0;

    // Writes nothing to the bitstream: it fills the caller's table with bit costs taken from the
    // current context states, for one block size and component type.
    virtual void estBit(estBitsSbacStruct* estBitsSbac, int width, int height, TextType ttype) = 0;
    virtual void updateContextTables(SliceType sliceType, int qp, bool executeFinish) = 0;
    virtual void updateContextTables(SliceType sliceType, int qp) = 0;

    // Virtual so that a coder can be destroyed through a pointer to this interface.
    virtual ~TEncEntropyIf() {}
};

} // namespace zolt

#endif // ZOLT_TENCENTROPYIF_H
