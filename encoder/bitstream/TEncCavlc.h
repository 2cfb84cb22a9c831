// Header writer: parameter sets, reference picture sets, slice headers, entry points, weights.
#ifndef ZOLT_TENCCAVLC_H
#define ZOLT_TENCCAVLC_H

#include "common/base/common.h"
#include "encoder/bitstream/SyntaxElementWriter.h"
#include "encoder/entropy/TEncEntropyIf.h"
#include "common/picture/TComSlice.h"

namespace zolt {

// CU-level operations do nothing: slice data is always written by the CABAC coder.
class TEncCavlc : public SyntaxElementWriter, public TEncEntropyIf
{
public:

    // The bit sink starts out NULL in SyntaxElementWriter, so setBitstream() has to come before
    // any write, resetBits() or getNumberOfWrittenBits(), which all go straight through that
    // pointer.
    TEncCavlc() : slice(NULL) {}

    void resetEntropy() override {}
    // Both bases offer a function of this name, and the one in SyntaxElementWriter is not virtual.
    // Declaring it here stores the sink in the same bitIf whether the call comes through this
    // class or through TEncEntropyIf.
    void setBitstream(TComBitIf* bs) override { bitIf = bs; }
    void setSlice(TComSlice* s) override      { slice = s; }
    // The effect depends on the sink: a TComBitCounter goes back to zero, while a
    // TComOutputBitstream ignores the call and keeps the bits it already holds.
    void resetBits() override                 { bitIf->resetBits(); }
    // Bits of an unfinished byte count too: two complete bytes and three held bits give 19.
    UInt getNumberOfWrittenBits() override    { return bitIf->getNumberOfWrittenBits(); }

    void codeVPS(TComVPS* vps) override;
    void codeSPS(TComSPS* sps) override;
    void codePPS(TComPPS* pps) override;
    // The slice segment header without its entry points; sets the slice's cabac_init_flag.
    void codeSliceHeader(TComSlice* slice) override;
    // Entry points of the wavefront substreams (nothing without wavefront).
    void codeTilesWPPEntryPoint(TComSlice* slice) override;
    void codeTerminatingBit(UInt) override    {}
    void codeSliceFinish() override           {}
    void codeMVPIdx(TComDataCU*, UInt, RefPicList) override {}
    void codeScalingList(TComScalingList*) override {}

    // These empty bodies leave the sink untouched, so the written-bit count is the same before and
    // after a call and says nothing about the cost of CU syntax.
    void codeCUTransquantBypassFlag(TComDataCU*, UInt) override {}
    void codeSkipFlag(TComDataCU*, UInt) override {}
    void codeMergeFlag(TComDataCU*, UInt) override {}
    void codeMergeIndex(TComDataCU*, UInt) override {}
    void codeSplitFlag(TComDataCU*, UInt, UInt) override {}
    void codePartSize(TComDataCU*, UInt, UInt) override {}
    void codePredMode(TComDataCU*, UInt) override {}
    void codeIPCMInfo(TComDataCU*, UInt) override {}
    void codeTransformSubdivFlag(UInt, UInt) override {}
    void codeQtCbf(TComDataCU*, UInt, TextType, UInt) override {}
    void codeQtRootCbf(TComDataCU*, UInt) override {}
    void codeQtCbfZero(TComDataCU*, TextType, UInt) override {}
    void codeQtRootCbfZero(TComDataCU*) override {}
    void codeIntraDirLumaAng(TComDataCU*, UInt, bool) override {}
    void codeIntraDirChroma(TComDataCU*, UInt) override {}
    void codeInterDir(TComDataCU*, UInt) override {}
    void codeRefFrmIdx(TComDataCU*, UInt, RefPicList) override {}
    void codeMvd(TComDataCU*, UInt, RefPicList) override {}
    void codeDeltaQP(TComDataCU*, UInt) override {}
    void codeCoeffNxN(TComDataCU*, int32_t*, UInt, UInt, UInt, UInt, TextType) override {}
    void codeTransformSkipFlags(TComDataCU*, UInt, UInt, UInt, TextType) override {}
    void codeSAOSign(UInt) override {}
    void codeSaoMaxUvlc(UInt, UInt) override {}
    void codeSaoMerge(UInt) override {}
    void codeSaoTypeIdx(UInt) override {}
    void codeSaoUflc(UInt, UInt) override {}
    // The estimate table passed in is left as it was; a caller cannot rely on this class to fill
    // it.
    void estBit(estBitsSbacStruct*, int, int, TextType) override {}
    void updateContextTables(SliceType, int, bool) override {}
    void updateContextTables(SliceType, int) override {}

    // A set inside the SPS list (index > 0 allows inter prediction) or in a slice header.
    void codeShortTermRefPicSet(const TComReferencePictureSet* rps, bool inSliceHeader, int index);
    void codeProfileTier(const ProfileTierLevel* ptl);
    void codePTL(const TComPTL* ptl, bool profilePresentFlag, int maxNumSubLayersMinus1);
    void xCodePredWeightTable(const TComSlice* slice);

private:

    void xCodeSubLayerOrdering(const TComSubLayers& layers);

    // Borrowed, never freed here, and NULL until setSlice(). codeSliceHeader() and
    // codeTilesWPPEntryPoint() are handed their slice as an argument of the same name.
    TComSlice* slice;
};

} // namespace zolt

#endif // ZOLT_TENCCAVLC_H
