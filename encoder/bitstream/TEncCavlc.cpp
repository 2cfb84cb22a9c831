// Parameter set and slice header syntax.
#include "encoder/bitstream/TEncCavlc.h"

namespace zolt {

// Writes an 88-bit block: 8 bits of space, tier and profile, 32 compatibility flags from j = 0 up,
// 4 source and constraint flags, then 44 zero bits. The level is left to codePTL, since a
// sub-layer can carry a level without a profile.
void TEncCavlc::codeProfileTier(const ProfileTierLevel* ptl)
{
    xWriteCode(ptl->getProfileSpace(), 2);
    xWriteFlag(ptl->getTierFlag());
    xWriteCode(ptl->getProfileIdc(), 5);
    for (int j = 0; j < 32; j++)
        xWriteFlag(ptl->getProfileCompatibilityFlag(j));
    xWriteFlag(ptl->getProgressiveSourceFlag());
    xWriteFlag(ptl->getInterlacedSourceFlag());
    xWriteFlag(ptl->getNonPackedConstraintFlag());
    xWriteFlag(ptl->getFrameOnlyConstraintFlag());
    xWriteCode(0, 16);   // 44 reserved zero bits
    xWriteCode(0, 16);
    xWriteCode(0, 12);
}

// The general level is written even when profilePresentFlag is false; that flag also suppresses
// the sub-layer profiles. maxNumSubLayersMinus1 counts the sub-layers below the highest, so 0
// leaves just the general part.
void TEncCavlc::codePTL(const TComPTL* ptl, bool profilePresentFlag, int maxNumSubLayersMinus1)
{
    const TComPTL& p = *ptl;
    if (profilePresentFlag)
        codeProfileTier(p.getGeneralPTL());
    xWriteCode(p.getGeneralPTL()->getLevelIdc(), 8);

    for (int i = 0; i < maxNumSubLayersMinus1; i++)
    {
        xWriteFlag(p.getSubLayerProfilePresentFlag(i));
        xWriteFlag(p.getSubLayerLevelPresentFlag(i));
    }
    // The presence flags are padded to eight pairs, 16 bits. With maxNumSubLayersMinus1 = 2, two
    // real pairs are followed by six zero pairs; with 0 there are neither flags nor padding.
    if (maxNumSubLayersMinus1 > 0)
        for (int i = maxNumSubLayersMinus1; i < 8; i++)
            xWriteCode(0, 2);
    for (int i = 0; i < maxNumSubLayersMinus1; i++)
    {
        if (profilePresentFlag && p.getSubLayerProfilePresentFlag(i))
            codeProfileTier(p.getSubLayerPTL(i));
        if (p.getSubLayerLevelPresentFlag(i))
            xWriteCode(p.getSubLayerPTL(i)->getLevelIdc(), 8);
    }
}

// Buffer sizes are stored as picture counts; the syntax carries them minus one.
void TEncCavlc::xCodeSubLayerOrdering(const TComSubLayers& layers)
{
    xWriteFlag(1);   // sub_layer_ordering_info_present_flag
    for (UInt i = 0; i < layers.getMaxTLayers(); i++)
    {
        // A stored count of 0 would wrap to 2^32 - 1, which is beyond what xWriteUvlc can code, so
        // the count must be at least 1.
        xWriteUvlc(layers.getMaxDecPicBuffering(i) - 1);
        xWriteUvlc(layers.getNumReorderPics(i));
        xWriteUvlc(layers.getMaxLatencyIncrease(i));
    }
}

void TEncCavlc::codeVPS(TComVPS* vps)
{
    xWriteCode(vps->getVPSId(), 4);
    xWriteCode(3, 2);   // vps_reserved_three_2bits
    // Counts are sent minus one in fixed widths: 6 bits hold 1 to 64 layers, 3 bits hold 1 to 8
    // temporal layers. A larger value would spill into neighbouring bits, as the bit sink does not
    // mask its input.
    xWriteCode(vps->getMaxLayers() - 1, 6);
    xWriteCode(vps->getMaxTLayers() - 1, 3);
    xWriteFlag(vps->getTemporalIdNestingFlag());
    xWriteCode(0xffff, 16);
    codePTL(vps->getPTL(), true, (int)vps->getMaxTLayers() - 1);

    xCodeSubLayerOrdering(*vps);

    xWriteCode(vps->getMaxLayerId(), 6);
    xWriteUvlc(vps->getNumLayerSets() - 1);
    xWriteFlag(vps->getTimingInfo()->timingInfoPresentFlag);
    xWriteFlag(0);   // vps_extension_flag
}

void TEncCavlc::codeSPS(TComSPS* sps)
{
    xWriteCode(sps->getVPSId(), 4);
    xWriteCode(sps->getMaxTLayers() - 1, 3);
    xWriteFlag(sps->getTemporalIdNestingFlag());
    codePTL(sps->getPTL(), true, (int)sps->getMaxTLayers() - 1);

    xWriteUvlc(sps->getSPSId());
    xWriteUvlc(sps->getChromaFormatIdc());
    if (sps->getChromaFormatIdc() == 3)
        xWriteFlag(0);   // separate_colour_plane_flag
    xWriteUvlc(sps->getPicWidthInLumaSamples());
    xWriteUvlc(sps->getPicHeightInLumaSamples());

    const Window& conf = sps->getConformanceWindow();
    xWriteFlag(conf.enabledFlag);
    if (conf.enabledFlag)
    {
        /* Offsets are coded in chroma sample units (4:2:0). */
        xWriteUvlc(conf.leftOffset / 2);
        xWriteUvlc(conf.rightOffset / 2);
        xWriteUvlc(conf.topOffset / 2);
        xWriteUvlc(conf.bottomOffset / 2);
    }

    // Depths and POC width are sent relative to the smallest value the syntax permits: 8-bit
    // samples and 4 POC bits code as 0, 10-bit samples as 2. Smaller values would wrap when passed
    // as unsigned.
    xWriteUvlc(sps->getBitDepthY() - 8);
    xWriteUvlc(sps->getBitDepthC() - 8);
    xWriteUvlc(sps->getBitsForPOC() - 4);

    xCodeSubLayerOrdering(*sps);

    xWriteUvlc(sps->getLog2MinCodingBlockSize() - 3);
    xWriteUvlc(sps->getLog2DiffMaxMinCodingBlockSize());
    xWriteUvlc(sps->getQuadtreeTULog2MinSize() - 2);
    xWriteUvlc(sps->getQuadtreeTULog2MaxSize() - sps->getQuadtreeTULog2MinSize());
    xWriteUvlc(sps->getQuadtreeTUMaxDepthInter() - 1);
    xWriteUvlc(sps->getQuadtreeTUMaxDepthIntra() - 1);
    xWriteFlag(sps->getScalingListFlag());
    xWriteFlag(sps->getUseAMP());
    xWriteFlag(sps->getUseSAO());

    xWriteFlag(sps->getUsePCM());
    if (sps->getUsePCM())
    {
        xWriteCode(sps->getPCMBitDepthLuma() - 1, 4);
        xWriteCode(sps->getPCMBitDepthChroma() - 1, 4);
        xWriteUvlc(sps->getPCMLog2MinSize() - 3);
        xWriteUvlc(sps->getPCMLog2MaxSize() - sps->getPCMLog2MinSize());
        xWriteFlag(sps->getPCMFilterDisableFlag());
    }

    TComRPSList* rpsList = sps->getRPSList();
    // The count precedes the sets, and i is passed as the index so that set 0, which has no
    // predecessor to predict from, omits the prediction flag.
    xWriteUvlc(rpsList->getNumberOfReferencePictureSets());
    for (int i = 0; i < rpsList->getNumberOfReferencePictureSets(); i++)
        codeShortTermRefPicSet(rpsList->getReferencePictureSet(i), false, i);

    xWriteFlag(sps->getLongTermRefsPresent());
    if (sps->getLongTermRefsPresent())
        xWriteUvlc(sps->getNumLongTermRefPicSPS());   // no candidate pictures are listed

    xWriteFlag(sps->getTMVPFlagsPresent());
    xWriteFlag(sps->getUseStrongIntraSmoothing());
    xWriteFlag(0);   // vui_parameters_present_flag
    xWriteFlag(0);   // sps_extension_flag
}

void TEncCavlc::codePPS(TComPPS* pps)
{
    xWriteUvlc(pps->getPPSId());
    xWriteUvlc(pps->getSPSId());
    xWriteFlag(pps->getDependentSliceSegmentsEnabledFlag());
    xWriteFlag(pps->getOutputFlagPresentFlag());
    xWriteCode(pps->getNumExtraSliceHeaderBits(), 3);
    xWriteFlag(pps->getSignHideFlag());
    xWriteFlag(pps->getCabacInitPresentFlag());
    xWriteUvlc(pps->getNumRefIdxL0DefaultActive() - 1);
    xWriteUvlc(pps->getNumRefIdxL1DefaultActive() - 1);
    // Slices send their QP relative to 26 plus this value, so an initial QP of 30 is stored and
    // coded as 4.
    xWriteSvlc(pps->getPicInitQPMinus26());
    xWriteFlag(pps->getConstrainedIntraPred());
    xWriteFlag(pps->getUseTransformSkip());
    xWriteFlag(pps->getUseDQP());
    if (pps->getUseDQP())
        xWriteUvlc(pps->getMaxCuDQPDepth());
    xWriteSvlc(pps->getChromaCbQpOffset());
    xWriteSvlc(pps->getChromaCrQpOffset());
    xWriteFlag(pps->getSliceChromaQpFlag());
    xWriteFlag(pps->getUseWP());
    xWriteFlag(pps->getWPBiPred());
    xWriteFlag(pps->getTransquantBypassEnableFlag());
    xWriteFlag(pps->getTilesEnabledFlag());
    xWriteFlag(pps->getEntropyCodingSyncEnabledFlag());
    xWriteFlag(pps->getLoopFilterAcrossSlicesEnabledFlag());
    xWriteFlag(pps->getDeblockingFilterControlPresentFlag());
    if (pps->getDeblockingFilterControlPresentFlag())
    {
        xWriteFlag(pps->getDeblockingFilterOverrideEnabledFlag());
        xWriteFlag(pps->getPicDisableDeblockingFilterFlag());
        if (!pps->getPicDisableDeblockingFilterFlag())
        {
            xWriteSvlc(pps->getDeblockingFilterBetaOffsetDiv2());
            xWriteSvlc(pps->getDeblockingFilterTcOffsetDiv2());
        }
    }
    xWriteFlag(pps->getScalingListPresentFlag());
    xWriteFlag(pps->getListsModificationPresentFlag());
    xWriteUvlc(pps->getLog2ParallelMergeLevelMinus2());
    xWriteFlag(pps->getSliceHeaderExtensionPresentFlag());
    xWriteFlag(0);   // pps_extension_flag
}

// A set is coded either as a change to an earlier set or as explicit runs of negative and positive
// POC distances. The explicit form expects rps to hold the negative pictures first, nearest first,
// then the positive ones.
void TEncCavlc::codeShortTermRefPicSet(const TComReferencePictureSet* rps, bool inSliceHeader, int index)
{
    if (index > 0)
        xWriteFlag(rps->getInterRPSPrediction());
    if (index > 0 && rps->getInterRPSPrediction())
    {
        int deltaRPS = rps->getDeltaRPS();
        if (inSliceHeader)
            xWriteUvlc(rps->getDeltaRIdxMinus1());
        // Sign and magnitude are sent apart, the magnitude minus one: -3 gives 1, then 2. A
        // deltaRPS of 0 cannot be represented.
        xWriteFlag(deltaRPS < 0);
        xWriteUvlc((UInt)(std::abs(deltaRPS) - 1));
        for (int j = 0; j < rps->getNumRefIdc(); j++)
        {
            // A refIdc of 1 sends a single 1 bit. 2 sends 0 then 1, keeping the picture without
            // using it for the current one; 0 sends 0 then 0, dropping it.
            int refIdc = rps->getRefIdc(j);
            xWriteFlag(refIdc == 1);          // used_by_curr_pic_flag
            if (refIdc != 1)
                xWriteFlag(refIdc >> 1);      // use_delta_flag
        }
        return;
    }

    int numNegative = rps->getNumberOfNegativePictures();
    int numPositive = rps->getNumberOfPositivePictures();
    xWriteUvlc(numNegative);
    xWriteUvlc(numPositive);
    // Each run moves away from the current picture (sign -1: before it, +1: after it); every picture is
    // coded as its distance from the previous one minus one.
    auto codeRun = [&](int first, int count, int sign) {
        int prev = 0;
        for (int j = first; j < first + count; j++)
        {
            // Deltas -1 and -3 give -1 * (-1 - 0) - 1 = 0, then -1 * (-3 + 1) - 1 = 1. A repeated
            // or misordered delta would make the value negative, which wraps as unsigned.
            xWriteUvlc(sign * (rps->getDeltaPOC(j) - prev) - 1);
            prev = rps->getDeltaPOC(j);
            xWriteFlag(rps->getUsed(j));
        }
    };
    codeRun(0, numNegative, -1);
    codeRun(numNegative, numPositive, 1);
}

void TEncCavlc::codeSliceHeader(TComSlice* s)
{
    const TComSPS* sps = s->getSPS();
    const TComPPS* pps = s->getPPS();

    xWriteFlag(1);   // first_slice_segment_in_pic_flag: one slice per picture
    if (s->getRapPicFlag())
        xWriteFlag(0);   // no_output_of_prior_pics_flag
    xWriteUvlc(pps->getPPSId());
    for (int i = 0; i < pps->getNumExtraSliceHeaderBits(); i++)
        xWriteFlag(0);   // slice_reserved_flag
    xWriteUvlc(s->getSliceType());
    if (pps->getOutputFlagPresentFlag())
        xWriteFlag(1);   // pic_output_flag

    if (!s->getIdrPicFlag())
    {
        UInt pocBits = sps->getBitsForPOC();
        // The low bits of the distance from the last IDR are sent: with 8 bits, 300 goes out as
        // 44. The mask is needed because the bit sink would merge higher bits into those before
        // them.
        xWriteCode((UInt)(s->getPOC() - s->getLastIDR()) & ((1u << pocBits) - 1), pocBits);
        xWriteFlag(0);   // short_term_ref_pic_set_sps_flag: the set follows explicitly
        // The index is one past the last SPS set. If the SPS has sets, the inter prediction flag
        // is therefore coded here too; with an empty list the index is 0 and the flag is omitted.
        codeShortTermRefPicSet(s->getRPS(), true, sps->getRPSList()->getNumberOfReferencePictureSets());
        if (sps->getTMVPFlagsPresent())
            xWriteFlag(s->getEnableTMVPFlag());
    }

    if (sps->getUseSAO())
    {
        xWriteFlag(s->getSaoEnabledFlag());
        xWriteFlag(s->getSaoEnabledFlagChroma());
    }

    if (!s->isIntra())
    {
        // One flag covers both lists, so a mismatch in either makes both counts of a B slice
        // explicit. P slices have no list 1 to compare.
        bool overrideCount = s->getNumRefIdx(REF_PIC_LIST_0) != (int)pps->getNumRefIdxL0DefaultActive() ||
            (s->isInterB() && s->getNumRefIdx(REF_PIC_LIST_1) != (int)pps->getNumRefIdxL1DefaultActive());
        xWriteFlag(overrideCount);
        if (overrideCount)
        {
            xWriteUvlc(s->getNumRefIdx(REF_PIC_LIST_0) - 1);
            if (s->isInterB())
                xWriteUvlc(s->getNumRefIdx(REF_PIC_LIST_1) - 1);
        }
        if (s->isInterB())
            xWriteFlag(s->getMvdL1ZeroFlag());

        if (pps->getCabacInitPresentFlag())
            xWriteFlag(s->getCabacInitFlag());

        if (s->getEnableTMVPFlag() && sps->getTMVPFlagsPresent())
        {
            // P slices use one list, so the choice is implied and no flag is sent. The index is
            // likewise sent just when the chosen list has more than one entry.
            bool fromL0 = !s->isInterB() || s->getColFromL0Flag();
            if (s->isInterB())
                xWriteFlag(fromL0);
            int colList = fromL0 ? REF_PIC_LIST_0 : REF_PIC_LIST_1;
            if (s->getNumRefIdx(colList) > 1)
                xWriteUvlc(s->getColRefIdx());
        }

        if ((pps->getUseWP() && s->isInterP()) || (pps->getWPBiPred() && s->isInterB()))
            xCodePredWeightTable(s);

        xWriteUvlc(5 - s->getMaxNumMergeCand());
    }

    xWriteSvlc(s->getSliceQp() - (26 + pps->getPicInitQPMinus26()));

    // Starts from the PPS setting, which holds unless the slice overrides it; the final value also
    // decides whether the loop filter flag below is present.
    bool deblockingDisabled = pps->getPicDisableDeblockingFilterFlag();
    if (pps->getDeblockingFilterControlPresentFlag() && pps->getDeblockingFilterOverrideEnabledFlag())
    {
        xWriteFlag(1);   // deblocking_filter_override_flag
        deblockingDisabled = s->getDeblockingFilterDisable();
        xWriteFlag(deblockingDisabled);
        if (!deblockingDisabled)
        {
            xWriteSvlc(s->getDeblockingFilterBetaOffsetDiv2());
            xWriteSvlc(s->getDeblockingFilterTcOffsetDiv2());
        }
    }

    bool saoOn = sps->getUseSAO() && (s->getSaoEnabledFlag() || s->getSaoEnabledFlagChroma());
    if (pps->getLoopFilterAcrossSlicesEnabledFlag() && (saoOn || !deblockingDisabled))
        xWriteFlag(s->getLFCrossSliceBoundaryFlag());
}

// Runs after codeSliceHeader, as the entry points follow its fields, and after the substream sizes
// are set on the slice.
void TEncCavlc::codeTilesWPPEntryPoint(TComSlice* s)
{
    if (!s->getPPS()->getEntropyCodingSyncEnabledFlag())
        return;

    const TComSPS* sps = s->getSPS();
    // One substream per CTU row, rounded up: height 1080 with 64-sample CTUs gives 1143 / 64 = 17
    // rows and 16 entry points. The first substream needs none, since it starts where the slice
    // data starts.
    UInt rows = (sps->getPicHeightInLumaSamples() + sps->getMaxCUHeight() - 1) / sps->getMaxCUHeight();
    UInt numEntryPoints = rows - 1;
    s->setNumEntryPointOffsets(numEntryPoints);
    xWriteUvlc(numEntryPoints);
    if (!numEntryPoints)
        return;

    // Sizes are in bits and are cut to bytes. The last substream's size is not sent; it runs to
    // the end of the slice data.
    const UInt* sizeBits = s->getSubstreamSizes();
    UInt maxBytes = 0;
    for (UInt i = 0; i < numEntryPoints; i++)
        maxBytes = std::max(maxBytes, sizeBits[i] >> 3);
    UInt offsetLen = 1;
    // Finds the bit length of the largest size: 300 >> 8 is 1 and 300 >> 9 is 0, so 9 bits. One
    // common width serves all offsets.
    while (offsetLen < 32 && (maxBytes >> offsetLen))
        offsetLen++;
    xWriteUvlc(offsetLen - 1);
    // A substream below 8 bits would give 0 - 1 and wrap, so each one before the last must hold at
    // least a byte.
    for (UInt i = 0; i < numEntryPoints; i++)
        xWriteCode((sizeBits[i] >> 3) - 1, offsetLen);
}

// Within a list, the luma flags of all references come first, then the chroma flags, then the
// weights, which is why the references are walked three times.
void TEncCavlc::xCodePredWeightTable(const TComSlice* s)
{
    bool denomCoded = false;
    int numLists = s->isInterB() ? 2 : 1;
    for (int list = 0; list < numLists; list++)
    {
        int numRef = s->getNumRefIdx(list);
        if (!numRef)
            continue;
        // The denominators are shared by both lists, so they are sent once, taken from reference 0
        // of the first non-empty list; the other references must use the same ones.
        if (!denomCoded)
        {
            const WpScalingParam* wp = s->getWpScaling(list, 0);
            xWriteUvlc(wp[0].log2WeightDenom);
            xWriteSvlc((int)wp[1].log2WeightDenom - (int)wp[0].log2WeightDenom);
            denomCoded = true;
        }
        for (int r = 0; r < numRef; r++)
            xWriteFlag(s->getWpScaling(list, r)[0].presentFlag);
        for (int r = 0; r < numRef; r++)
            xWriteFlag(s->getWpScaling(list, r)[1].presentFlag);
        for (int r = 0; r < numRef; r++)
        {
            const WpScalingParam* wp = s->getWpScaling(list, r);
            if (wp[0].presentFlag)
            {
                // Weights are sent as the difference from unity, which is 1 << denominator: with a
                // denominator of 6, weight 70 codes as 6.
                xWriteSvlc(wp[0].weight - (1 << wp[0].log2WeightDenom));
                xWriteSvlc(wp[0].offset);
            }
            if (wp[1].presentFlag)
                for (int c = 1; c < 3; c++)
                {
                    int denom = (int)wp[c].log2WeightDenom;
                    xWriteSvlc(wp[c].weight - (1 << denom));
                    xWriteSvlc(codeChromaOffset(wp[c]).delta);
                }
        }
    }
}

} // namespace zolt
