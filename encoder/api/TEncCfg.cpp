// Fixed configuration values and the parameter set records derived from the configuration.
#include "encoder/api/TEncCfg.h"
#include "common/base/TComRom.h"
#include "encoder/lookahead/gop.h"

#include <algorithm>

namespace zolt {

namespace {

// log2_min_luma_coding_block_size is 3 for every CTU size the encoder takes.
const int kMinCUSize = 8;

} // namespace

// The values set here hold until configure() replaces some of them; it leaves the PCM, loop filter
// offset and parallel merge members alone, so those initial values are what xInitSPS() and
// xInitPPS() write unless a caller changes the public members. The level stays NONE until
// determineLevelAndProfile() has run.
TEncCfg::TEncCfg()
    : codedWidth(0), codedHeight(0), profile(Profile::MAIN), levelTier(Level::MAIN), level(Level::NONE), progressiveSourceFlag(true),
      interlacedSourceFlag(false), nonPackedConstraintFlag(false), frameOnlyConstraintFlag(false),
      quadtreeTULog2MaxSize(5), quadtreeTULog2MinSize(2), maxCuDQPDepth(0), useDeltaQP(false), deblockingFilterOverrideEnabled(true),
      loopFilterBetaOffsetDiv2(0), loopFilterTcOffsetDiv2(0), maxNumOffsetsPerPic(2048), usePCM(false),
      pcmLog2MaxSize(5), pcmLog2MinSize(3), pcmBitDepthLuma(8), pcmBitDepthChroma(8), pcmFilterDisableFlag(false),
      transquantBypassEnable(false), useScalingListId(0), log2ParallelMergeLevel(2),
      vuiParametersPresentFlag(false), recoveryPointSEIEnabled(false), displayOrientationSEIAngle(false),
      activeParameterSetsSEIEnabled(false), decodingUnitInfoSEIEnabled(false)
{
    // configure() adjusts the caller's record, not this copy, so param stays all zero until the
    // owner assigns the adjusted record. xInitSPS() and xInitPPS() read their tool switches from
    // it and must come after that assignment.
    memset(&param, 0, sizeof(param));
    for (int i = 0; i < MAX_TLAYER; i++)
    {
        // One picture and no reordering is the smallest valid description of a buffer; configure()
        // overwrites it with the needs of the GOP.
        maxDecPicBuffering[i] = 1;
        numReorderPics[i] = 0;
    }
}

// Expects a record that passed zolt_check_params(), because the log2 arithmetic below relies on a
// CTU size of 16, 32 or 64 and a power-of-two qgSize. It must run before
// determineLevelAndProfile(), which reads maxDecPicBuffering[0], and before the record is copied
// to param, since it writes its adjustments into *p.
void TEncCfg::configure(zolt_param_t* p)
{
    if (!p->bEnableWavefront)
        p->poolNumThreads = 1;
    int missing = 0;
    // The base class version reports one thread and none missing, so a plain TEncCfg ends up
    // serial; a derived class supplies the real pool.
    int poolThreads = obtainThreadPool(p->poolNumThreads, missing);
    if (missing)
        zolt_log(p, ZOLT_LOG_WARNING, "%d worker threads could not be started, the pool has %d\n", missing,
                 poolThreads);
    // Clearing the flag also changes the stream: xInitPPS() signals entropy coding sync from the
    // copied record. Otherwise there is one WPP stream per CTU row, rounded up: 1080 lines with
    // 64-line CTUs give (1080 + 63) / 64 = 17.
    if (poolThreads < 2)
    {
        zolt_log(p, ZOLT_LOG_INFO, "Parallelism disabled, single thread mode\n");
        p->bEnableWavefront = 0;
    }
    else
        zolt_log(p, ZOLT_LOG_INFO, "thread pool with %d threads, WPP enabled (%d streams)\n", poolThreads,
                 (int)((p->sourceHeight + p->maxCUSize - 1) / p->maxCUSize));

    // Zero means automatic and becomes the maximum: 0 and 250 turn into 250 and 250.
    if (!p->keyframeMin)
        p->keyframeMin = p->keyframeMax;
    // A bitrate above zero wins over whatever mode the caller chose, CRF included.
    if (p->rc.bitrate)
        p->rc.rateControlMode = ZOLT_RC_ABR;

    /* An all-intra stream never holds a reference or reorders: its one-picture buffer is
     * also what the still-picture profile demands. Otherwise the GOP decides, and references
     * give way where the buffer would pass the 16 pictures a stream may signal. */
    DpbNeeds needs = { 0, 1 };
    // A keyframeMax of 0 (automatic) takes this branch too; only 1 means all-intra.
    if (p->keyframeMax != 1)
    {
        const int asked = p->maxNumReferences;
        needs = dpbNeeds(p->bframes, p->bBPyramid != 0, p->maxNumReferences);
        // Drops one reference at a time and asks again, because the buffer size depends on the
        // B-frame layout as well. It stops at the first count that fits, and never goes below one
        // reference. The reduced count stays in the caller's record.
        while (needs.pictures > MAX_NUM_REF_PICS && p->maxNumReferences > 1)
            needs = dpbNeeds(p->bframes, p->bBPyramid != 0, --p->maxNumReferences);
        if (p->maxNumReferences < asked)
            zolt_log(p, ZOLT_LOG_WARNING, "references reduced from %d to %d: the GOP's picture buffer holds 16 pictures at most\n",
                     asked, p->maxNumReferences);
    }
    for (int i = 0; i < MAX_TLAYER; i++)
    {
        maxDecPicBuffering[i] = needs.pictures;
        numReorderPics[i] = needs.reorder;
    }
    vps.setMaxLayers(1);
    // Copies the two arrays filled just above, so it cannot move before that loop.
    xInitSubLayers(vps);
    vps.getTimingInfo()->timingInfoPresentFlag = false;

    // A height of 1078 is coded as 1080, and the window then crops the 2 extra lines at the
    // bottom. Source sides are even, so the padding is even as well and matches whole chroma
    // samples.
    codedWidth = codedSize(p->sourceWidth);
    codedHeight = codedSize(p->sourceHeight);
    conformanceWindow.setWindow(0, codedWidth - p->sourceWidth, 0, codedHeight - p->sourceHeight);
    defaultDisplayWindow.setWindow(0, 0, 0, 0);
    progressiveSourceFlag = true;
    interlacedSourceFlag = false;
    nonPackedConstraintFlag = false;
    frameOnlyConstraintFlag = false;
    // The largest transform is half the CTU side: 64 gives log2 value 5 (32 samples), 16 gives 3
    // (8 samples).
    quadtreeTULog2MaxSize = floorLog2(p->maxCUSize) - 1;
    quadtreeTULog2MinSize = 2;

    // A quantisation group is at most one CTU. Cutree needs inter pictures: an all-intra stream keeps one QP
    // per slice (and so the stream it had without the tool) unless adaptive quantisation asks for more.
    p->qgSize = std::min(p->qgSize, (int)p->maxCUSize);
    // Must precede the next statement, which derives useDeltaQP from the flag.
    if (p->keyframeMax == 1)
        p->bEnableCutree = 0;
    useDeltaQP = p->aqMode != 0 || p->bEnableCutree;
    // Number of halvings from CTU to quantisation group: CTU 64 with group 16 gives 6 - 4 = 2.
    // Without the cap on qgSize above, group 64 in a CTU of 32 would give -1.
    maxCuDQPDepth = useDeltaQP ? (int)(floorLog2(p->maxCUSize) - floorLog2((uint32_t)p->qgSize)) : 0;
}

// Rounds up by integer division, so 1078 becomes 1085 / 8 * 8 = 1080 and a multiple of 8 is
// unchanged. determineLevelAndProfile() uses it too, so the level is judged on the padded size.
int TEncCfg::codedSize(int sourceSize)
{
    return (sourceSize + kMinCUSize - 1) / kMinCUSize * kMinCUSize;
}

// One temporal sub-layer; every entry carries the same buffering.
void TEncCfg::xInitSubLayers(TComSubLayers& layers) const
{
    // Serves both the VPS and the SPS, which keeps their buffering values identical.
    layers.setMaxTLayers(1);
    layers.setTemporalIdNestingFlag(true);
    for (int i = 0; i < MAX_TLAYER; i++)
    {
        layers.setMaxDecPicBuffering(maxDecPicBuffering[i], i);
        layers.setNumReorderPics(numReorderPics[i], i);
        layers.setMaxLatencyIncrease(0, i);
    }
}

// Needs configure(), determineLevelAndProfile(), the copy to param and zolt_set_globals() to have
// run. Besides the SPS it also updates the VPS.
void TEncCfg::xInitSPS(TComSPS* sps)
{
    ProfileTierLevel& ptl = *sps->getPTL()->getGeneralPTL();
    ptl.setProfileIdc(profile);
    ptl.setTierFlag(levelTier);
    ptl.setLevelIdc(level);
    ptl.setProfileCompatibilityFlag(profile, true);
    // A Main stream also meets the constraints of Main10, so decoders of either profile may take
    // it.
    if (profile == Profile::MAIN)
        ptl.setProfileCompatibilityFlag(Profile::MAIN10, true);
    else if (profile == Profile::MAIN10)
        ptl.setProfileCompatibilityFlag(Profile::MAIN, true);
    else if (profile == Profile::MAINSTILLPICTURE)
    {
        /* A still-picture stream satisfies every constraint of Main, and so of Main10. */
        ptl.setProfileCompatibilityFlag(Profile::MAIN, true);
        ptl.setProfileCompatibilityFlag(Profile::MAIN10, true);
    }
    // The constraint flags have to be in place before the profile record is copied to the VPS
    // below, or the two parameter sets would disagree.
    ptl.setProgressiveSourceFlag(progressiveSourceFlag);
    ptl.setInterlacedSourceFlag(interlacedSourceFlag);
    ptl.setNonPackedConstraintFlag(nonPackedConstraintFlag);
    ptl.setFrameOnlyConstraintFlag(frameOnlyConstraintFlag);
    *vps.getPTL() = *sps->getPTL();
    vps.getTimingInfo()->timingInfoPresentFlag = false;

    sps->setPicWidthInLumaSamples(codedWidth);
    sps->setPicHeightInLumaSamples(codedHeight);
    sps->setConformanceWindow(conformanceWindow);

    sps->setMaxCUWidth(g_maxCUWidth);
    sps->setMaxCUHeight(g_maxCUHeight);
    sps->setMaxCUDepth(g_maxCUDepth);
    // zolt_set_globals() sets these to cvt + extraDepth and extraDepth + 1, so the difference is
    // cvt - 1 whatever the extra depth. With CTU 64 and cvt 4 that is 3 splits, down to blocks of
    // 64 >> 3 = 8.
    UInt codingDepths = g_maxCUDepth - g_addCUDepth;
    sps->setLog2MinCodingBlockSize((int)floorLog2(g_maxCUWidth >> codingDepths));
    sps->setLog2DiffMaxMinCodingBlockSize((int)codingDepths);

    sps->setQuadtreeTULog2MaxSize(quadtreeTULog2MaxSize);
    sps->setQuadtreeTULog2MinSize(quadtreeTULog2MinSize);
    sps->setQuadtreeTUMaxDepthInter(param.quadtreeTUMaxDepthInter);
    sps->setQuadtreeTUMaxDepthIntra(param.quadtreeTUMaxDepthIntra);
    sps->setMaxTrSize(1 << quadtreeTULog2MaxSize);

    sps->setUsePCM(usePCM);
    sps->setPCMLog2MaxSize(pcmLog2MaxSize);
    sps->setPCMLog2MinSize(pcmLog2MinSize);
    sps->setPCMBitDepthLuma(pcmBitDepthLuma);
    sps->setPCMBitDepthChroma(pcmBitDepthChroma);
    sps->setPCMFilterDisableFlag(pcmFilterDisableFlag);

    sps->setUseAMP(param.bEnableAMP);
    // Depth codingDepths is the smallest coding block, where HEVC has no asymmetric partitions, so
    // it gets false. The second bound keeps d inside the SPS's own array.
    for (UInt d = 0; d < g_maxCUDepth && d < (UInt)MAX_CU_DEPTH_SPS; d++)
        sps->setAMPAcc(d, d < codingDepths ? param.bEnableAMP : false);

    sps->setBitDepthY(8);
    sps->setBitDepthC(8);
    xInitSubLayers(*sps);

    sps->setUseSAO(param.bEnableSAO);
    sps->setScalingListFlag(false);
    sps->setUseStrongIntraSmoothing(param.bEnableStrongIntraSmoothing);
    sps->setVuiParametersPresentFlag(false);
    sps->setTMVPFlagsPresent(false);
}

// Reads the CTU width and the id through the PPS's SPS pointer, so that SPS must already be
// filled.
void TEncCfg::xInitPPS(TComPPS* pps)
{
    pps->setConstrainedIntraPred(param.bEnableConstrainedIntra);
    pps->setUseTransformSkip(param.bEnableTransformSkip);
    pps->setSignHideFlag(param.bEnableSignHiding);

    pps->setUseDQP(useDeltaQP);
    pps->setMaxCuDQPDepth(maxCuDQPDepth);
    // Undoes the log2 form of configure(): 64 >> 2 is a group of 16 samples, and depth 0 makes the
    // whole CTU one group.
    pps->setMinCuDQPSize(pps->getSPS()->getMaxCUWidth() >> maxCuDQPDepth);

    pps->setChromaCbQpOffset(param.cbQpOffset);
    pps->setChromaCrQpOffset(param.crQpOffset);
    pps->setUseWP(param.bEnableWeightedPred);
    pps->setWPBiPred(param.bEnableWeightedBiPred);
    pps->setOutputFlagPresentFlag(false);
    pps->setTransquantBypassEnableFlag(transquantBypassEnable);
    pps->setEntropyCodingSyncEnabledFlag(param.bEnableWavefront);

    // The control syntax is sent only to switch the filter off. With the filter on, all three
    // flags are false and the decoder falls back to its defaults, filtering enabled with zero
    // offsets.
    bool deblockingControl = !param.bEnableLoopFilter;
    pps->setDeblockingFilterControlPresentFlag(deblockingControl);
    pps->setDeblockingFilterOverrideEnabledFlag(deblockingControl && deblockingFilterOverrideEnabled);
    pps->setPicDisableDeblockingFilterFlag(deblockingControl);
    pps->setDeblockingFilterBetaOffsetDiv2(loopFilterBetaOffsetDiv2);
    pps->setDeblockingFilterTcOffsetDiv2(loopFilterTcOffsetDiv2);

    pps->setCabacInitPresentFlag(true);
    // A slice that uses more than one reference in a list has to signal its own count.
    pps->setNumRefIdxL0DefaultActive(1);
    pps->setNumRefIdxL1DefaultActive(1);
    // The syntax element stores the level minus 2, so the constructor's 2 is sent as 0.
    pps->setLog2ParallelMergeLevelMinus2(log2ParallelMergeLevel - 2);
    pps->setLoopFilterAcrossSlicesEnabledFlag(true);
    pps->setSPSId(pps->getSPS()->getSPSId());
}

} // namespace zolt
