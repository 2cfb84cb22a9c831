// Defaults of the parameter set and slice records; slice initialisation and weight derivation.
#include "common/picture/TComSlice.h"

namespace zolt {

// Gives the parameter set and slice records a defined starting state and holds the few
// computations the slice needs. Constructors set long-lived defaults, while TComSlice::initSlice()
// restores the fields that change per picture, including the weight table, and initWpScaling()
// then completes the weight records that are not present. The free functions check whether a
// weight can be coded and turn a chroma offset into its coded delta. The NAL unit tests classify a
// picture from its stored type alone.
void ProfileTierLevel::reset()
{
    m_profileSpace = 0;
    m_tierFlag = Level::MAIN;
    m_profileIdc = Profile::NONE;
    for (bool& f : m_profileCompatibilityFlag)
        f = false;
    m_progressiveSourceFlag = false;
    m_interlacedSourceFlag = false;
    m_nonPackedConstraintFlag = false;
    m_frameOnlyConstraintFlag = false;
    m_levelIdc = Level::NONE;
}

TComPTL::TComPTL()
{
    for (int i = 0; i < MAX_TLAYER; i++)
    {
        m_subLayerProfilePresentFlag[i] = false;
        m_subLayerLevelPresentFlag[i] = false;
    }
}

// Sets all counts and entries to zero, so a set can be reused for another picture without stale
// references.
void TComReferencePictureSet::clear()
{
    m_numberOfPictures = 0;
    m_numberOfNegativePictures = 0;
    m_numberOfPositivePictures = 0;
    m_numberOfLongtermPictures = 0;
    for (int i = 0; i < MAX_NUM_REF_PICS; i++)
    {
        m_deltaPOC[i] = 0;
        m_POC[i] = 0;
        m_used[i] = false;
        m_refIdc[i] = 0;
    }
    // The array is one longer than the others, so its last element falls outside the loop.
    m_refIdc[MAX_NUM_REF_PICS] = 0;
    m_interRPSPrediction = false;
    m_deltaRIdxMinus1 = 0;
    m_deltaRPS = 0;
    m_numRefIdc = 0;
}

// One sub-layer is the smallest valid count; the buffering values of zero are to be filled in by
// whoever configures the stream.
TComSubLayers::TComSubLayers() : m_maxTLayers(1), m_temporalIdNestingFlag(true)
{
    for (int i = 0; i < MAX_TLAYER; i++)
    {
        m_maxDecPicBuffering[i] = 0;
        m_numReorderPics[i] = 0;
        m_maxLatencyIncrease[i] = 0;
    }
}

TComVPS::TComVPS() : m_VPSId(0), m_maxLayers(1), m_maxLayerId(0), m_numLayerSets(1)
{
}

TComSPS::TComSPS()
    : m_SPSId(0), m_VPSId(0), m_chromaFormatIdc(1),
      m_picWidthInLumaSamples(0), m_picHeightInLumaSamples(0), m_bitDepthY(8), m_bitDepthC(8),
      m_bitsForPOC(8), m_maxCUWidth(32), m_maxCUHeight(32), m_maxCUDepth(3), m_log2MinCodingBlockSize(3),
      m_log2DiffMaxMinCodingBlockSize(0), m_quadtreeTULog2MaxSize(2), m_quadtreeTULog2MinSize(2),
      m_quadtreeTUMaxDepthInter(1), m_quadtreeTUMaxDepthIntra(1), m_maxTrSize(32), m_usePCM(false),
      m_pcmLog2MaxSize(5), m_pcmLog2MinSize(3), m_pcmBitDepthLuma(8), m_pcmBitDepthChroma(8),
      m_pcmFilterDisableFlag(false), m_useAMP(false), m_useSAO(false), m_scalingListEnabledFlag(false),
      m_longTermRefsPresent(false), m_numLongTermRefPicSPS(0), m_TMVPFlagsPresent(false),
      m_useStrongIntraSmoothing(false), m_vuiParametersPresentFlag(false)
{
    // The array has no entry in the initialiser list, so it is cleared here for every depth.
    for (bool& f : m_ampAcc)
        f = false;
}

TComPPS::TComPPS()
    : m_PPSId(0), m_SPSId(0), m_sps(NULL), m_dependentSliceSegmentsEnabledFlag(false),
      m_outputFlagPresentFlag(false), m_numExtraSliceHeaderBits(0), m_signHideFlag(false),
      m_cabacInitPresentFlag(false), m_numRefIdxL0DefaultActive(1),
      m_numRefIdxL1DefaultActive(1), m_picInitQPMinus26(0), m_constrainedIntraPred(false),
      m_useTransformSkip(false), m_useDQP(false), m_maxCuDQPDepth(0), m_minCuDQPSize(0),
      m_chromaCbQpOffset(0), m_chromaCrQpOffset(0), m_sliceChromaQpFlag(false), m_useWeightedPred(false),
      m_useWeightedBiPred(false), m_transquantBypassEnableFlag(false), m_tilesEnabledFlag(false),
      m_entropyCodingSyncEnabledFlag(false), m_loopFilterAcrossSlicesEnabledFlag(true),
      m_deblockingFilterControlPresentFlag(false), m_deblockingFilterOverrideEnabledFlag(false),
      m_picDisableDeblockingFilterFlag(false), m_deblockingFilterBetaOffsetDiv2(0),
      m_deblockingFilterTcOffsetDiv2(0), m_scalingListPresentFlag(false), m_listsModificationPresentFlag(false),
      m_log2ParallelMergeLevelMinus2(0), m_sliceHeaderExtensionPresentFlag(false)
{
}

// The reference set pointer starts at the slice's own local set, so it can be used before setRPS()
// is called. The parameter set and picture pointers start null and have to be supplied.
TComSlice::TComSlice()
    : m_POC(0), m_lastIDR(0), m_nalUnitType(NAL_UNIT_CODED_SLICE_IDR_W_RADL), m_sliceType(I_SLICE),
      m_bReferenced(true), m_depth(0), m_sps(NULL), m_pps(NULL), m_pic(NULL), m_rps(&m_localRPS), m_rpsIdx(-1),
      m_sliceQp(26), m_sliceQpBase(26), m_saoEnabledFlag(false), m_saoEnabledFlagChroma(false),
      m_deblockingFilterDisable(false), m_deblockingFilterOverrideFlag(false),
      m_deblockingFilterBetaOffsetDiv2(0), m_deblockingFilterTcOffsetDiv2(0), m_LFCrossSliceBoundaryFlag(true)
{
    for (int list = 0; list < 2; list++)
        for (int i = 0; i <= MAX_NUM_REF; i++)
        {
            m_refPicList[list][i] = NULL;
            m_refPOCList[list][i] = 0;
        }
    for (int i = 0; i < MAX_NUM_REF; i++)
        m_list1IdxToList0Idx[i] = -1;
    initSlice();
    initWpScaling();
}

// Leaves the POC, NAL type, slice type, QPs, filter settings and the reference lists themselves
// untouched. The active counts drop to zero, so old list entries remain stored but are no longer
// counted.
void TComSlice::initSlice()
{
    m_numRefIdx[0] = m_numRefIdx[1] = 0;
    m_colFromL0 = true;
    m_colRefIdx = 0;
    for (int list = 0; list < 2; list++)
        for (int i = 0; i < MAX_NUM_REF; i++)
            for (int j = 0; j < MAX_NUM_REF; j++)
                m_equalRef[list][i][j] = i == j;
    m_lowDelay = false;
    m_mvdL1Zero = false;
    m_sliceQpDeltaCb = 0;
    m_sliceQpDeltaCr = 0;
    m_maxNumMergeCand = 5;
    m_cabacInitFlag = false;
    m_numEntryPointOffsets = 0;
    m_enableTMVPFlag = true;
    // Weights of an earlier picture must not leak into this one's header or motion compensation.
    for (auto &list : m_weightPredTable)
        for (auto &ref : list)
            for (WpScalingParam &wp : ref)
                wp = WpScalingParam();
}

// Present records are skipped, so explicit weights survive. An absent record with a denominator of
// 6 gets weight 64, which scales by exactly one.
void TComSlice::initWpScaling()
{
    for (auto &list : m_weightPredTable)
        for (auto &ref : list)
            for (WpScalingParam &wp : ref)
                if (!wp.presentFlag)
                {
                    wp.weight = 1 << wp.log2WeightDenom;
                    wp.offset = 0;
                }
}

ChromaOffsetCode codeChromaOffset(const WpScalingParam &chroma)
{
    // The decoder predicts the offset from the weight and adds the coded delta, clipping the sum.
    const int pred = 128 - ((128 * chroma.weight) >> chroma.log2WeightDenom);
    // The limit on the delta can change the result: weight 5 with denominator 0 predicts -512, an
    // offset of 0 needs delta 512, gets 511 and decodes to -1. Returning the decoded offset keeps
    // the encoder in step with the decoder.
    const int delta = Clip3(-512, 511, Clip3(-128, 127, chroma.offset) - pred);
    return { delta, Clip3(-128, 127, pred + delta) };
}

// With a denominator of 6 the unit weight is 64, so weights from -64 to 191 pass and 192 does not.
bool isWeightCodable(int weight, UInt log2Denom)
{
    const int delta = weight - (1 << log2Denom);
    return delta >= -128 && delta <= 127;
}

// A range test that depends on the enumerators keeping the numeric order of the HEVC NAL unit
// types; IDR types fall inside the range.
bool TComSlice::getRapPicFlag() const
{
    return m_nalUnitType >= NAL_UNIT_CODED_SLICE_BLA_W_LP && m_nalUnitType <= NAL_UNIT_RESERVED_IRAP_VCL23;
}

bool TComSlice::getIdrPicFlag() const
{
    return m_nalUnitType == NAL_UNIT_CODED_SLICE_IDR_W_RADL || m_nalUnitType == NAL_UNIT_CODED_SLICE_IDR_N_LP;
}

} // namespace zolt
