// Parameter set, slice and reference picture set records.
#ifndef ZOLT_TCOMSLICE_H
#define ZOLT_TCOMSLICE_H

#include <cstdint>
#include <vector>

#include "common/base/common.h"
#include "common/base/TypeDef.h"

namespace zolt {

// Holds the records that describe a stream and each of its pictures: level and profile data, the
// VPS, SPS and PPS, the reference picture set and the slice. They are mostly plain storage with
// setters that neither check ranges nor update related fields, so the code that fills them must
// keep dependent values consistent. A slice points to its PPS, SPS, picture and references without
// owning them, and a PPS points to its SPS the same way. The slice adds per-picture state:
// reference lists, weights and substream sizes.
class TComPic;

// Sizes the sub-layer arrays in TComPTL and TComSubLayers, so a sub-layer index must stay in 0..7.
const int MAX_TLAYER = 8;          // temporal sub-layer entries of the records
// Bounds the per-picture arrays of TComReferencePictureSet; m_refIdc has one element more.
const int MAX_NUM_REF_PICS = 16;   // entries of a reference picture set
// Applies to each of the two lists separately. The equality matrix and the weight table have
// exactly this many entries, while the picture and POC arrays have one more.
const int MAX_NUM_REF = 16;        // entries of a reference picture list
// Sizes the table of asymmetric partition permissions, the only array here indexed by CU depth.
const int MAX_CU_DEPTH_SPS = 8;    // per-depth entries of the SPS

namespace Profile {
// The numbers are the profile codes of the HEVC syntax, so they must not be renumbered.
enum Name { NONE = 0, MAIN = 1, MAIN10 = 2, MAINSTILLPICTURE = 3 };
}

namespace Level {
// Numbered to match the one-bit tier flag: 0 for the main tier and 1 for the high tier.
enum Tier { MAIN = 0, HIGH = 1 };
// Each value is 30 times the level number, as HEVC codes it: level 4.1 is 123 and level 6.2 is
// 186. Comparing two values therefore compares the levels.
enum Name
{
    NONE = 0,
    LEVEL1 = 30, LEVEL2 = 60, LEVEL2_1 = 63, LEVEL3 = 90, LEVEL3_1 = 93, LEVEL4 = 120, LEVEL4_1 = 123,
    LEVEL5 = 150, LEVEL5_1 = 153, LEVEL5_2 = 156, LEVEL6 = 180, LEVEL6_1 = 183, LEVEL6_2 = 186
};
}

// One set of profile, tier and level values. The setters are independent, so choosing a profile
// does not raise its compatibility flag; that needs its own call.
class ProfileTierLevel
{
public:

    // Shares reset() with callers, so a used record can be returned to the same state as a new
    // one.
    ProfileTierLevel() { reset(); }
    void reset();

    int  getProfileSpace() const                 { return m_profileSpace; }
    void setProfileSpace(int v)                  { m_profileSpace = v; }
    Level::Tier getTierFlag() const              { return m_tierFlag; }
    void setTierFlag(Level::Tier v)              { m_tierFlag = v; }
    Profile::Name getProfileIdc() const          { return m_profileIdc; }
    void setProfileIdc(Profile::Name v)          { m_profileIdc = v; }
    // The index is a profile number in 0..31 and is not checked.
    bool getProfileCompatibilityFlag(int i) const { return m_profileCompatibilityFlag[i]; }
    void setProfileCompatibilityFlag(int i, bool v) { m_profileCompatibilityFlag[i] = v; }
    bool getProgressiveSourceFlag() const        { return m_progressiveSourceFlag; }
    void setProgressiveSourceFlag(bool v)        { m_progressiveSourceFlag = v; }
    bool getInterlacedSourceFlag() const         { return m_interlacedSourceFlag; }
    void setInterlacedSourceFlag(bool v)         { m_interlacedSourceFlag = v; }
    bool getNonPackedConstraintFlag() const      { return m_nonPackedConstraintFlag; }
    void setNonPackedConstraintFlag(bool v)      { m_nonPackedConstraintFlag = v; }
    bool getFrameOnlyConstraintFlag() const      { return m_frameOnlyConstraintFlag; }
    void setFrameOnlyConstraintFlag(bool v)      { m_frameOnlyConstraintFlag = v; }
    Level::Name getLevelIdc() const              { return m_levelIdc; }
    void setLevelIdc(Level::Name v)              { m_levelIdc = v; }

private:

    int           m_profileSpace;
    Level::Tier   m_tierFlag;
    Profile::Name m_profileIdc;
    bool          m_profileCompatibilityFlag[32];
    bool          m_progressiveSourceFlag;
    bool          m_interlacedSourceFlag;
    bool          m_nonPackedConstraintFlag;
    bool          m_frameOnlyConstraintFlag;
    Level::Name   m_levelIdc;
};

// The profile, tier and level of the whole stream plus one optional record per temporal sub-layer.
// All of it is stored by value, so a copy is independent of the original.
class TComPTL
{
public:

    TComPTL();

    // Hands out a pointer into this object, to be edited in place; it is valid only while the
    // object lives.
    ProfileTierLevel* getGeneralPTL()                   { return &m_generalPTL; }
    const ProfileTierLevel* getGeneralPTL() const       { return &m_generalPTL; }
    ProfileTierLevel* getSubLayerPTL(int i)             { return &m_subLayerPTL[i]; }
    const ProfileTierLevel* getSubLayerPTL(int i) const { return &m_subLayerPTL[i]; }
    // Tells whether the sub-layer's record carries profile data. The record itself exists either
    // way, holding its reset values when nothing was set.
    bool getSubLayerProfilePresentFlag(int i) const     { return m_subLayerProfilePresentFlag[i]; }
    void setSubLayerProfilePresentFlag(int i, bool v)   { m_subLayerProfilePresentFlag[i] = v; }
    // Separate from the profile flag, so a sub-layer can have a level of its own without a
    // profile.
    bool getSubLayerLevelPresentFlag(int i) const       { return m_subLayerLevelPresentFlag[i]; }
    void setSubLayerLevelPresentFlag(int i, bool v)     { m_subLayerLevelPresentFlag[i] = v; }

private:

    ProfileTierLevel m_generalPTL;
    ProfileTierLevel m_subLayerPTL[MAX_TLAYER];
    bool             m_subLayerProfilePresentFlag[MAX_TLAYER];
    bool             m_subLayerLevelPresentFlag[MAX_TLAYER];
};

// Conformance or display window; offsets in luma samples.
struct Window
{
    // Disabled with zero offsets, which means the whole picture is shown.
    Window() : enabledFlag(false), leftOffset(0), rightOffset(0), topOffset(0), bottomOffset(0) {}

    // Enables the window even when the four offsets are zero; assigning a fresh Window is the way
    // back to disabled. For 1080 lines coded as 1088 the bottom offset is 8. HEVC codes these
    // offsets in chroma units, so with 4:2:0 that 8 becomes 4 in the stream.
    void setWindow(int left, int right, int top, int bottom)
    {
        enabledFlag = true;
        leftOffset = left;
        rightOffset = right;
        topOffset = top;
        bottomOffset = bottom;
    }

    bool enabledFlag;
    int  leftOffset;
    int  rightOffset;
    int  topOffset;
    int  bottomOffset;
};

// Clock description of the stream. One tick lasts numUnitsInTick / timeScale seconds, so the
// defaults give 1001 / 60000, about 59.94 ticks per second. The values count only once
// timingInfoPresentFlag is set.
struct TComTimingInfo
{
    TComTimingInfo() : timingInfoPresentFlag(false), numUnitsInTick(1001), timeScale(60000) {}

    bool     timingInfoPresentFlag;
    uint32_t numUnitsInTick;
    uint32_t timeScale;
};

// Holds just the two presence flags, both off by default; there is no storage for the buffer model
// parameters themselves.
struct TComHRD
{
    TComHRD() : nalHrdParametersPresentFlag(false), vclHrdParametersPresentFlag(false) {}

    bool nalHrdParametersPresentFlag;
    bool vclHrdParametersPresentFlag;
};

// Display and timing hints gathered for the SPS. Its parts carry their own presence flags, in
// addition to the SPS flag that says whether there is any VUI.
struct TComVUI
{
    Window         defaultDisplayWindow;
    TComTimingInfo timingInfo;
    TComHRD        hrdParameters;
};

// Lists the pictures that must stay available for the current or later pictures. The entries live
// in fixed arrays of 16, and the counts say how many of them are meaningful.
class TComReferencePictureSet
{
public:

    TComReferencePictureSet() { clear(); }
    void clear();

    // Stored on its own and not summed from the negative, positive and long-term counts, so a
    // caller that changes one of those has to update the total too.
    int  getNumberOfPictures() const         { return m_numberOfPictures; }
    void setNumberOfPictures(int n)          { m_numberOfPictures = n; }
    int  getNumberOfNegativePictures() const { return m_numberOfNegativePictures; }
    void setNumberOfNegativePictures(int n)  { m_numberOfNegativePictures = n; }
    int  getNumberOfPositivePictures() const { return m_numberOfPositivePictures; }
    void setNumberOfPositivePictures(int n)  { m_numberOfPositivePictures = n; }
    int  getNumberOfLongtermPictures() const { return m_numberOfLongtermPictures; }
    void setNumberOfLongtermPictures(int n)  { m_numberOfLongtermPictures = n; }

    // A signed display-order distance, negative for pictures that come earlier. Setting it does
    // not update the absolute POC kept beside it.
    int  getDeltaPOC(int i) const            { return m_deltaPOC[i]; }
    void setDeltaPOC(int i, int v)           { m_deltaPOC[i] = v; }
    int  getPOC(int i) const                 { return m_POC[i]; }
    void setPOC(int i, int v)                { m_POC[i] = v; }
    // Separates pictures the current picture may reference from those merely kept for later ones.
    bool getUsed(int i) const                { return m_used[i]; }
    void setUsed(int i, bool v)              { m_used[i] = v; }

    // Inter prediction of the set from another set: never used by this encoder.
    bool getInterRPSPrediction() const       { return m_interRPSPrediction; }
    void setInterRPSPrediction(bool v)       { m_interRPSPrediction = v; }
    int  getDeltaRIdxMinus1() const          { return m_deltaRIdxMinus1; }
    void setDeltaRIdxMinus1(int v)           { m_deltaRIdxMinus1 = v; }
    int  getDeltaRPS() const                 { return m_deltaRPS; }
    void setDeltaRPS(int v)                  { m_deltaRPS = v; }
    int  getNumRefIdc() const                { return m_numRefIdc; }
    void setNumRefIdc(int v)                 { m_numRefIdc = v; }
    int  getRefIdc(int i) const              { return m_refIdc[i]; }
    void setRefIdc(int i, int v)             { m_refIdc[i] = v; }

private:

    int  m_numberOfPictures;
    int  m_numberOfNegativePictures;
    int  m_numberOfPositivePictures;
    int  m_numberOfLongtermPictures;
    int  m_deltaPOC[MAX_NUM_REF_PICS];
    int  m_POC[MAX_NUM_REF_PICS];
    bool m_used[MAX_NUM_REF_PICS];

    bool m_interRPSPrediction;
    int  m_deltaRIdxMinus1;
    int  m_deltaRPS;
    int  m_numRefIdc;
    // One element longer than the other arrays, since predicting from a set of n pictures takes n
    // + 1 codes: one for each picture and one for the set's own picture.
    int  m_refIdc[MAX_NUM_REF_PICS + 1];
};

// The short-term sets an SPS carries (none in this encoder's streams).
class TComRPSList
{
public:

    // Replaces all earlier sets with cleared ones, and zero empties the list. Pointers obtained
    // from getReferencePictureSet() before the call become invalid.
    void create(int numberOfEntries)                  { m_sets.assign(numberOfEntries, TComReferencePictureSet()); }
    int  getNumberOfReferencePictureSets() const      { return (int)m_sets.size(); }
    // The index must be below getNumberOfReferencePictureSets(); on an empty list no index is
    // valid.
    TComReferencePictureSet* getReferencePictureSet(int i) { return &m_sets[i]; }

private:

    std::vector<TComReferencePictureSet> m_sets;
};

// What a VPS and an SPS both carry: the sub-layers, their picture buffering and the profile/tier/level.
class TComSubLayers
{
public:

    TComSubLayers();

    // A count and not a highest index: with a value of 1, only sub-layer 0 is in use.
    UInt getMaxTLayers() const                 { return m_maxTLayers; }
    void setMaxTLayers(UInt v)                 { m_maxTLayers = v; }
    bool getTemporalIdNestingFlag() const      { return m_temporalIdNestingFlag; }
    void setTemporalIdNestingFlag(bool v)      { m_temporalIdNestingFlag = v; }
    // Decoded picture buffer size of a sub-layer (the syntax element plus one).
    UInt getMaxDecPicBuffering(UInt t) const   { return m_maxDecPicBuffering[t]; }
    // The value comes first and the sub-layer second. Both are UInt, so swapped arguments compile
    // without a word and write to the wrong place; the two setters below share this order.
    void setMaxDecPicBuffering(UInt v, UInt t) { m_maxDecPicBuffering[t] = v; }
    // Number of pictures that may precede another in decoding order yet follow it in display
    // order. It has to fit within the buffer size set for the same sub-layer.
    UInt getNumReorderPics(UInt t) const       { return m_numReorderPics[t]; }
    void setNumReorderPics(UInt v, UInt t)     { m_numReorderPics[t] = v; }
    UInt getMaxLatencyIncrease(UInt t) const   { return m_maxLatencyIncrease[t]; }
    void setMaxLatencyIncrease(UInt v, UInt t) { m_maxLatencyIncrease[t] = v; }

    // Points at the embedded record, so changes made through it take effect in this parameter set
    // directly.
    TComPTL* getPTL()                          { return &m_PTL; }
    const TComPTL* getPTL() const              { return &m_PTL; }

private:

    UInt    m_maxTLayers;
    bool    m_temporalIdNestingFlag;
    UInt    m_maxDecPicBuffering[MAX_TLAYER];
    UInt    m_numReorderPics[MAX_TLAYER];
    UInt    m_maxLatencyIncrease[MAX_TLAYER];
    TComPTL m_PTL;
};

// Adds layer bookkeeping and stream timing to the shared sub-layer data. The constructor's values
// of one layer, highest layer id 0 and one layer set describe a plain single-layer stream.
class TComVPS : public TComSubLayers
{
public:

    TComVPS();

    int  getVPSId() const                       { return m_VPSId; }
    void setVPSId(int v)                        { m_VPSId = v; }
    UInt getMaxLayers() const                   { return m_maxLayers; }
    void setMaxLayers(UInt v)                   { m_maxLayers = v; }
    UInt getMaxLayerId() const                  { return m_maxLayerId; }
    void setMaxLayerId(UInt v)                  { m_maxLayerId = v; }
    UInt getNumLayerSets() const                { return m_numLayerSets; }
    void setNumLayerSets(UInt v)                { m_numLayerSets = v; }

    // Separate from the timing inside the SPS's VUI. Neither copy follows the other, so both must
    // be filled if both are sent.
    TComTimingInfo* getTimingInfo()             { return &m_timingInfo; }
    const TComTimingInfo* getTimingInfo() const { return &m_timingInfo; }

private:

    int            m_VPSId;
    UInt           m_maxLayers;
    UInt           m_maxLayerId;
    UInt           m_numLayerSets;
    TComTimingInfo m_timingInfo;
};

// Parameters that hold for a whole sequence: picture size, block sizes, bit depths and enabled
// tools. Sizes appear partly in samples and partly as log2 values, and no setter converts between
// the two.
class TComSPS : public TComSubLayers
{
public:

    TComSPS();

    int  getSPSId() const                      { return m_SPSId; }
    void setSPSId(int v)                       { m_SPSId = v; }
    // A bare number that names the VPS; there is no pointer to it, unlike the link from a PPS to
    // its SPS.
    int  getVPSId() const                      { return m_VPSId; }
    void setVPSId(int v)                       { m_VPSId = v; }
    // The default of 1 is 4:2:0, which is also the layout the picture buffers allocate, with
    // chroma halved in both directions.
    int  getChromaFormatIdc() const            { return m_chromaFormatIdc; }
    void setChromaFormatIdc(int v)             { m_chromaFormatIdc = v; }

    UInt getPicWidthInLumaSamples() const      { return m_picWidthInLumaSamples; }
    void setPicWidthInLumaSamples(UInt v)      { m_picWidthInLumaSamples = v; }
    UInt getPicHeightInLumaSamples() const     { return m_picHeightInLumaSamples; }
    void setPicHeightInLumaSamples(UInt v)     { m_picHeightInLumaSamples = v; }
    // The non-const version lets a caller edit the window in place; the setter below copies the
    // whole record.
    Window& getConformanceWindow()             { return m_conformanceWindow; }
    const Window& getConformanceWindow() const { return m_conformanceWindow; }
    void setConformanceWindow(const Window& w) { m_conformanceWindow = w; }

    // The real depth, such as 8, where the HEVC syntax sends the depth minus eight.
    int  getBitDepthY() const                  { return m_bitDepthY; }
    void setBitDepthY(int v)                   { m_bitDepthY = v; }
    int  getBitDepthC() const                  { return m_bitDepthC; }
    void setBitDepthC(int v)                   { m_bitDepthC = v; }
    // Number of low-order POC bits sent in slice headers. With 8 bits the value wraps at 256, so
    // POC 300 is sent as 44 and the decoder restores the rest from earlier pictures.
    UInt getBitsForPOC() const                 { return m_bitsForPOC; }
    void setBitsForPOC(UInt v)                 { m_bitsForPOC = v; }

    UInt getMaxCUWidth() const                 { return m_maxCUWidth; }
    void setMaxCUWidth(UInt v)                 { m_maxCUWidth = v; }
    UInt getMaxCUHeight() const                { return m_maxCUHeight; }
    void setMaxCUHeight(UInt v)                { m_maxCUHeight = v; }
    UInt getMaxCUDepth() const                 { return m_maxCUDepth; }
    void setMaxCUDepth(UInt v)                 { m_maxCUDepth = v; }
    // Together with the difference below this gives the CTU size: a minimum of 3 and a difference
    // of 3 make log2 6, or 64 samples.
    int  getLog2MinCodingBlockSize() const     { return m_log2MinCodingBlockSize; }
    void setLog2MinCodingBlockSize(int v)      { m_log2MinCodingBlockSize = v; }
    int  getLog2DiffMaxMinCodingBlockSize() const { return m_log2DiffMaxMinCodingBlockSize; }
    void setLog2DiffMaxMinCodingBlockSize(int v)  { m_log2DiffMaxMinCodingBlockSize = v; }
    // A log2 value: 5 stands for transforms of 32 x 32.
    UInt getQuadtreeTULog2MaxSize() const      { return m_quadtreeTULog2MaxSize; }
    void setQuadtreeTULog2MaxSize(UInt v)      { m_quadtreeTULog2MaxSize = v; }
    UInt getQuadtreeTULog2MinSize() const      { return m_quadtreeTULog2MinSize; }
    void setQuadtreeTULog2MinSize(UInt v)      { m_quadtreeTULog2MinSize = v; }
    // Transform tree depths as configured (the syntax elements are one less).
    UInt getQuadtreeTUMaxDepthInter() const    { return m_quadtreeTUMaxDepthInter; }
    void setQuadtreeTUMaxDepthInter(UInt v)    { m_quadtreeTUMaxDepthInter = v; }
    UInt getQuadtreeTUMaxDepthIntra() const    { return m_quadtreeTUMaxDepthIntra; }
    void setQuadtreeTUMaxDepthIntra(UInt v)    { m_quadtreeTUMaxDepthIntra = v; }
    // The largest transform in samples, so 32 here corresponds to a log2 of 5. It is stored apart
    // from the log2 limit and has to be set along with it.
    UInt getMaxTrSize() const                  { return m_maxTrSize; }
    void setMaxTrSize(UInt v)                  { m_maxTrSize = v; }

    bool getUsePCM() const                     { return m_usePCM; }
    void setUsePCM(bool v)                     { m_usePCM = v; }
    // The PCM size limits are log2 values as well: the defaults 5 and 3 allow blocks from 32 down
    // to 8 samples, provided that PCM is switched on.
    UInt getPCMLog2MaxSize() const             { return m_pcmLog2MaxSize; }
    void setPCMLog2MaxSize(UInt v)             { m_pcmLog2MaxSize = v; }
    UInt getPCMLog2MinSize() const             { return m_pcmLog2MinSize; }
    void setPCMLog2MinSize(UInt v)             { m_pcmLog2MinSize = v; }
    UInt getPCMBitDepthLuma() const            { return m_pcmBitDepthLuma; }
    void setPCMBitDepthLuma(UInt v)            { m_pcmBitDepthLuma = v; }
    UInt getPCMBitDepthChroma() const          { return m_pcmBitDepthChroma; }
    void setPCMBitDepthChroma(UInt v)          { m_pcmBitDepthChroma = v; }
    bool getPCMFilterDisableFlag() const       { return m_pcmFilterDisableFlag; }
    void setPCMFilterDisableFlag(bool v)       { m_pcmFilterDisableFlag = v; }

    // The sequence-wide switch; the permission for each depth is held separately in the table
    // below.
    bool getUseAMP() const                     { return m_useAMP; }
    void setUseAMP(bool v)                     { m_useAMP = v; }
    // Whether asymmetric partitions are allowed at a CU depth.
    bool getAMPAcc(UInt depth) const           { return m_ampAcc[depth]; }
    // Here the index comes first and the value second, the reverse of the sub-layer setters. The
    // depth must be below MAX_CU_DEPTH_SPS.
    void setAMPAcc(UInt depth, bool v)         { m_ampAcc[depth] = v; }
    // Sequence-level switch for SAO; each slice has its own luma and chroma flags besides.
    bool getUseSAO() const                     { return m_useSAO; }
    void setUseSAO(bool v)                     { m_useSAO = v; }
    // A constant with no field or setter behind it, so callers that ask always take the lossy
    // path.
    bool getUseLossless() const                { return false; }
    bool getScalingListFlag() const            { return m_scalingListEnabledFlag; }
    void setScalingListFlag(bool v)            { m_scalingListEnabledFlag = v; }

    // Returned by pointer so that the list can be sized and filled in place.
    TComRPSList* getRPSList()                  { return &m_RPSList; }
    const TComRPSList* getRPSList() const      { return &m_RPSList; }
    bool getLongTermRefsPresent() const        { return m_longTermRefsPresent; }
    void setLongTermRefsPresent(bool v)        { m_longTermRefsPresent = v; }
    UInt getNumLongTermRefPicSPS() const       { return m_numLongTermRefPicSPS; }
    void setNumLongTermRefPicSPS(UInt v)       { m_numLongTermRefPicSPS = v; }
    // Sequence-level permission for temporal motion vector prediction; the slice holds a flag of
    // its own for the single picture.
    bool getTMVPFlagsPresent() const           { return m_TMVPFlagsPresent; }
    void setTMVPFlagsPresent(bool v)           { m_TMVPFlagsPresent = v; }
    bool getUseStrongIntraSmoothing() const    { return m_useStrongIntraSmoothing; }
    void setUseStrongIntraSmoothing(bool v)    { m_useStrongIntraSmoothing = v; }

    // Governs whether the VUI is part of the SPS. The record below exists regardless, so it can be
    // filled before this is set.
    bool getVuiParametersPresentFlag() const   { return m_vuiParametersPresentFlag; }
    void setVuiParametersPresentFlag(bool v)   { m_vuiParametersPresentFlag = v; }
    TComVUI* getVuiParameters()                { return &m_vuiParameters; }

private:

    int         m_SPSId;
    int         m_VPSId;
    int         m_chromaFormatIdc;
    UInt        m_picWidthInLumaSamples;
    UInt        m_picHeightInLumaSamples;
    Window      m_conformanceWindow;
    int         m_bitDepthY;
    int         m_bitDepthC;
    UInt        m_bitsForPOC;
    UInt        m_maxCUWidth;
    UInt        m_maxCUHeight;
    UInt        m_maxCUDepth;
    int         m_log2MinCodingBlockSize;
    int         m_log2DiffMaxMinCodingBlockSize;
    UInt        m_quadtreeTULog2MaxSize;
    UInt        m_quadtreeTULog2MinSize;
    UInt        m_quadtreeTUMaxDepthInter;
    UInt        m_quadtreeTUMaxDepthIntra;
    UInt        m_maxTrSize;
    bool        m_usePCM;
    UInt        m_pcmLog2MaxSize;
    UInt        m_pcmLog2MinSize;
    UInt        m_pcmBitDepthLuma;
    UInt        m_pcmBitDepthChroma;
    bool        m_pcmFilterDisableFlag;
    bool        m_useAMP;
    // Indexed by CU depth, with 0 for a whole CTU.
    bool        m_ampAcc[MAX_CU_DEPTH_SPS];
    bool        m_useSAO;
    bool        m_scalingListEnabledFlag;
    TComRPSList m_RPSList;
    bool        m_longTermRefsPresent;
    UInt        m_numLongTermRefPicSPS;
    bool        m_TMVPFlagsPresent;
    bool        m_useStrongIntraSmoothing;
    bool        m_vuiParametersPresentFlag;
    TComVUI     m_vuiParameters;
};

// Parameters that may differ between pictures of one sequence. Several of its flags only permit
// something that a slice then decides, such as chroma QP offsets, deblocking overrides and the
// choice of CABAC tables.
class TComPPS
{
public:

    TComPPS();

    int  getPPSId() const                          { return m_PPSId; }
    void setPPSId(int v)                           { m_PPSId = v; }
    int  getSPSId() const                          { return m_SPSId; }
    void setSPSId(int v)                           { m_SPSId = v; }
    // Borrowed pointer, null until set. setSPS() does not copy the identifier, so setSPSId() must
    // be called with the matching number.
    TComSPS* getSPS() const                        { return m_sps; }
    void setSPS(TComSPS* sps)                      { m_sps = sps; }

    bool getDependentSliceSegmentsEnabledFlag() const { return m_dependentSliceSegmentsEnabledFlag; }
    void setDependentSliceSegmentsEnabledFlag(bool v) { m_dependentSliceSegmentsEnabledFlag = v; }
    bool getOutputFlagPresentFlag() const          { return m_outputFlagPresentFlag; }
    void setOutputFlagPresentFlag(bool v)          { m_outputFlagPresentFlag = v; }
    int  getNumExtraSliceHeaderBits() const        { return m_numExtraSliceHeaderBits; }
    void setNumExtraSliceHeaderBits(int v)         { m_numExtraSliceHeaderBits = v; }
    bool getSignHideFlag() const                   { return m_signHideFlag; }
    void setSignHideFlag(bool v)                   { m_signHideFlag = v; }
    // Must be on for the slice's own CABAC initialisation flag to be sent.
    bool getCabacInitPresentFlag() const           { return m_cabacInitPresentFlag; }
    void setCabacInitPresentFlag(bool v)           { m_cabacInitPresentFlag = v; }
    // Slice type whose initialisation tables the next P or B picture uses.
    UInt getNumRefIdxL0DefaultActive() const       { return m_numRefIdxL0DefaultActive; }
    void setNumRefIdxL0DefaultActive(UInt v)       { m_numRefIdxL0DefaultActive = v; }
    UInt getNumRefIdxL1DefaultActive() const       { return m_numRefIdxL1DefaultActive; }
    void setNumRefIdxL1DefaultActive(UInt v)       { m_numRefIdxL1DefaultActive = v; }
    // Stored as a difference from 26, so 0 means a starting QP of 26 and 6 means 32.
    int  getPicInitQPMinus26() const               { return m_picInitQPMinus26; }
    void setPicInitQPMinus26(int v)                { m_picInitQPMinus26 = v; }
    bool getConstrainedIntraPred() const           { return m_constrainedIntraPred; }
    void setConstrainedIntraPred(bool v)           { m_constrainedIntraPred = v; }
    bool getUseTransformSkip() const               { return m_useTransformSkip; }
    void setUseTransformSkip(bool v)               { m_useTransformSkip = v; }
    // Allows the QP to vary inside a picture; the depth and size below set how finely.
    bool getUseDQP() const                         { return m_useDQP; }
    void setUseDQP(bool v)                         { m_useDQP = v; }
    // How far below the CTU a QP change can be signalled: a depth of 2 in a 64-sample CTU means
    // areas of 16 samples. The size below expresses the same limit, and the two must be set
    // together.
    UInt getMaxCuDQPDepth() const                  { return m_maxCuDQPDepth; }
    void setMaxCuDQPDepth(UInt v)                  { m_maxCuDQPDepth = v; }
    UInt getMinCuDQPSize() const                   { return m_minCuDQPSize; }
    void setMinCuDQPSize(UInt v)                   { m_minCuDQPSize = v; }
    // Added to the luma-derived QP for Cb in the whole picture; a slice can contribute a further
    // delta of its own.
    int  getChromaCbQpOffset() const               { return m_chromaCbQpOffset; }
    void setChromaCbQpOffset(int v)                { m_chromaCbQpOffset = v; }
    int  getChromaCrQpOffset() const               { return m_chromaCrQpOffset; }
    void setChromaCrQpOffset(int v)                { m_chromaCrQpOffset = v; }
    // Needed before the slice's Cb and Cr QP deltas can appear in its header.
    bool getSliceChromaQpFlag() const              { return m_sliceChromaQpFlag; }
    void setSliceChromaQpFlag(bool v)              { m_sliceChromaQpFlag = v; }
    // Covers P slices only; B slices have the separate flag below, so explicit weights in both
    // kinds need both flags.
    bool getUseWP() const                          { return m_useWeightedPred; }
    void setUseWP(bool v)                          { m_useWeightedPred = v; }
    bool getWPBiPred() const                       { return m_useWeightedBiPred; }
    void setWPBiPred(bool v)                       { m_useWeightedBiPred = v; }
    bool getTransquantBypassEnableFlag() const     { return m_transquantBypassEnableFlag; }
    void setTransquantBypassEnableFlag(bool v)     { m_transquantBypassEnableFlag = v; }
    bool getTilesEnabledFlag() const               { return m_tilesEnabledFlag; }
    void setTilesEnabledFlag(bool v)               { m_tilesEnabledFlag = v; }
    // Turns on wavefront coding, in which each CTU row forms its own substream. This is what makes
    // the slice's entry point sizes necessary.
    bool getEntropyCodingSyncEnabledFlag() const   { return m_entropyCodingSyncEnabledFlag; }
    void setEntropyCodingSyncEnabledFlag(bool v)   { m_entropyCodingSyncEnabledFlag = v; }
    // On by default, as is the slice's own flag for its boundaries.
    bool getLoopFilterAcrossSlicesEnabledFlag() const { return m_loopFilterAcrossSlicesEnabledFlag; }
    void setLoopFilterAcrossSlicesEnabledFlag(bool v) { m_loopFilterAcrossSlicesEnabledFlag = v; }
    // Says whether the PPS carries deblocking settings at all; the disable flag and the offsets
    // below can be conveyed only when it is on.
    bool getDeblockingFilterControlPresentFlag() const { return m_deblockingFilterControlPresentFlag; }
    void setDeblockingFilterControlPresentFlag(bool v) { m_deblockingFilterControlPresentFlag = v; }
    // Lets a slice replace the picture's deblocking settings, which it does by raising its own
    // override flag.
    bool getDeblockingFilterOverrideEnabledFlag() const { return m_deblockingFilterOverrideEnabledFlag; }
    void setDeblockingFilterOverrideEnabledFlag(bool v) { m_deblockingFilterOverrideEnabledFlag = v; }
    bool getPicDisableDeblockingFilterFlag() const { return m_picDisableDeblockingFilterFlag; }
    void setPicDisableDeblockingFilterFlag(bool v) { m_picDisableDeblockingFilterFlag = v; }
    // Half of the offset that takes effect: a stored 3 means 6. The tc value below uses the same
    // scale.
    int  getDeblockingFilterBetaOffsetDiv2() const { return m_deblockingFilterBetaOffsetDiv2; }
    void setDeblockingFilterBetaOffsetDiv2(int v)  { m_deblockingFilterBetaOffsetDiv2 = v; }
    int  getDeblockingFilterTcOffsetDiv2() const   { return m_deblockingFilterTcOffsetDiv2; }
    void setDeblockingFilterTcOffsetDiv2(int v)    { m_deblockingFilterTcOffsetDiv2 = v; }
    bool getScalingListPresentFlag() const         { return m_scalingListPresentFlag; }
    void setScalingListPresentFlag(bool v)         { m_scalingListPresentFlag = v; }
    bool getListsModificationPresentFlag() const   { return m_listsModificationPresentFlag; }
    void setListsModificationPresentFlag(bool v)   { m_listsModificationPresentFlag = v; }
    // Stored as log2 minus two: 0 gives merge regions of 4 x 4 samples and 1 gives 8 x 8.
    UInt getLog2ParallelMergeLevelMinus2() const   { return m_log2ParallelMergeLevelMinus2; }
    void setLog2ParallelMergeLevelMinus2(UInt v)   { m_log2ParallelMergeLevelMinus2 = v; }
    bool getSliceHeaderExtensionPresentFlag() const { return m_sliceHeaderExtensionPresentFlag; }
    void setSliceHeaderExtensionPresentFlag(bool v) { m_sliceHeaderExtensionPresentFlag = v; }

private:

    int       m_PPSId;
    int       m_SPSId;
    // Not owned; the SPS must outlive every use of this PPS.
    TComSPS*  m_sps;
    bool      m_dependentSliceSegmentsEnabledFlag;
    bool      m_outputFlagPresentFlag;
    int       m_numExtraSliceHeaderBits;
    bool      m_signHideFlag;
    bool      m_cabacInitPresentFlag;
    UInt      m_numRefIdxL0DefaultActive;
    UInt      m_numRefIdxL1DefaultActive;
    int       m_picInitQPMinus26;
    bool      m_constrainedIntraPred;
    bool      m_useTransformSkip;
    bool      m_useDQP;
    UInt      m_maxCuDQPDepth;
    UInt      m_minCuDQPSize;
    int       m_chromaCbQpOffset;
    int       m_chromaCrQpOffset;
    bool      m_sliceChromaQpFlag;
    bool      m_useWeightedPred;
    bool      m_useWeightedBiPred;
    bool      m_transquantBypassEnableFlag;
    bool      m_tilesEnabledFlag;
    bool      m_entropyCodingSyncEnabledFlag;
    bool      m_loopFilterAcrossSlicesEnabledFlag;
    bool      m_deblockingFilterControlPresentFlag;
    bool      m_deblockingFilterOverrideEnabledFlag;
    bool      m_picDisableDeblockingFilterFlag;
    int       m_deblockingFilterBetaOffsetDiv2;
    int       m_deblockingFilterTcOffsetDiv2;
    bool      m_scalingListPresentFlag;
    bool      m_listsModificationPresentFlag;
    UInt      m_log2ParallelMergeLevelMinus2;
    bool      m_sliceHeaderExtensionPresentFlag;
};

// Explicit weighted prediction of one component of one reference, as coded; w, offsetSum and shift are the
// values motion compensation applies (derived into copies of the record, never into the slice's table).
struct WpScalingParam
{
    // False means that no weights were coded for this component. initWpScaling() then supplies the
    // identity, and initSlice() returns every record to this state.
    bool presentFlag = false;
    // The weight is in units of 1 / 2^log2WeightDenom, so weight 96 with a value of 6 scales by
    // 1.5.
    UInt log2WeightDenom = 0;
    // One is the identity for the default denominator of 2^0; a larger denominator requires a
    // matching change here.
    int  weight = 1;
    int  offset = 0;

    int  w = 0;
    int  offsetSum = 0;
    int  shift = 0;
};

// A chroma offset as pred_weight_table codes it (delta_chroma_offset, -512..511) and the offset a decoder
// derives back from that delta, which motion compensation must apply too.
struct ChromaOffsetCode
{
    // The value to write in the slice header, already limited to the range the syntax allows.
    int delta;
    // Can differ from the offset asked for when the delta had to be limited, so prediction has to
    // use this one.
    int offset;
};
ChromaOffsetCode codeChromaOffset(const WpScalingParam &chroma);

// True when the coded delta weight, weight - 2^log2Denom, lies in -128..127.
bool isWeightCodable(int weight, UInt log2Denom);

// State of one picture's slice, allocated by TComPicSym and reused from picture to picture.
// Between pictures initSlice() resets only part of it; the caller must assign the rest, such as
// POC, types, QPs and reference lists, again.
class TComSlice
{
public:

    TComSlice();

    // Per-picture defaults before reference set-up; the weight table is reset to absent records.
    void initSlice();
    // Gives absent weight records the identity: weight 2^log2WeightDenom, offset 0.
    void initWpScaling();

    int  getPOC() const                           { return m_POC; }
    void setPOC(int v)                            { m_POC = v; }
    // Basis for coding the POC relative to the most recent IDR picture: at POC 70 with an IDR at
    // 64 the distance is 6.
    int  getLastIDR() const                       { return m_lastIDR; }
    void setLastIDR(int v)                        { m_lastIDR = v; }
    NalUnitType getNalUnitType() const            { return m_nalUnitType; }
    void setNalUnitType(NalUnitType v)            { m_nalUnitType = v; }
    // True for every random access type, including IDR, so it holds whenever getIdrPicFlag() does.
    bool getRapPicFlag() const;
    bool getIdrPicFlag() const;
    // Fixed at zero: the slice places its picture in the lowest temporal sub-layer and there is no
    // setter to change that.
    UInt getTLayer() const                        { return 0; }

    SliceType getSliceType() const                { return m_sliceType; }
    void setSliceType(SliceType v)                { m_sliceType = v; }
    bool isIntra() const                          { return m_sliceType == I_SLICE; }
    bool isInterB() const                         { return m_sliceType == B_SLICE; }
    bool isInterP() const                         { return m_sliceType == P_SLICE; }
    // On by default; a picture that no other picture uses has to be marked explicitly.
    bool isReferenced() const                     { return m_bReferenced; }
    void setReferenced(bool v)                    { m_bReferenced = v; }
    int  getDepth() const                         { return m_depth; }
    void setDepth(int v)                          { m_depth = v; }

    // The slice only borrows its SPS, PPS and picture. They start null and must be set before code
    // follows them.
    TComSPS* getSPS() const                       { return m_sps; }
    void setSPS(TComSPS* sps)                     { m_sps = sps; }
    TComPPS* getPPS() const                       { return m_pps; }
    void setPPS(TComPPS* pps)                     { m_pps = pps; }
    TComPic* getPic() const                       { return m_pic; }
    // Back link to the owning picture, which TComPicSym::create() does not set up.
    void setPic(TComPic* pic)                     { m_pic = pic; }

    // The picture's own reference picture set, coded in the slice header.
    TComReferencePictureSet* getLocalRPS()        { return &m_localRPS; }
    const TComReferencePictureSet* getRPS() const { return m_rps; }
    TComReferencePictureSet* getRPS()             { return m_rps; }
    // Redirects the slice to a set held elsewhere, which must then outlive its use. Passing
    // getLocalRPS() returns to the slice's own set.
    void setRPS(TComReferencePictureSet* rps)     { m_rps = rps; }
    // Index of a set in the SPS list; the initial -1 means that none is chosen there.
    int  getRPSidx() const                        { return m_rpsIdx; }
    void setRPSidx(int v)                         { m_rpsIdx = v; }

    // Number of active entries in list 0 or 1. Entries past it may still hold pictures from an
    // earlier use, so loops must stop at this count.
    int  getNumRefIdx(int list) const             { return m_numRefIdx[list]; }
    void setNumRefIdx(int list, int v)            { m_numRefIdx[list] = v; }
    TComPic* getRefPic(int list, int idx) const   { return m_refPicList[list][idx]; }
    // Stores the pointer and nothing else: the picture's use count and the POC table stay
    // unchanged, so the caller takes care of both.
    void setRefPic(TComPic* pic, int list, int idx) { m_refPicList[list][idx] = pic; }
    // Kept beside the picture pointer, so the POC the list was built with stays readable even if
    // the picture object is later reused. setRefPic() does not fill it.
    int  getRefPOC(int list, int idx) const       { return m_refPOCList[list][idx]; }
    void setRefPOC(int poc, int list, int idx)    { m_refPOCList[list][idx] = poc; }
    // For a list 1 entry, the list 0 index that holds the same picture, or -1. It lets work done
    // for one list be reused for the other.
    int  getList1IdxToList0Idx(int idx) const     { return m_list1IdxToList0Idx[idx]; }
    void setList1IdxToList0Idx(int idx, int v)    { m_list1IdxToList0Idx[idx] = v; }
    bool isEqualRef(int list, int i, int j) const { return m_equalRef[list][i][j]; }
    // Writes both halves of the matrix, so the order of i and j never matters to a reader.
    void setEqualRef(int list, int i, int j, bool v) { m_equalRef[list][i][j] = m_equalRef[list][j][i] = v; }

    // Selects the list, and getColRefIdx() the entry in it, of the picture that supplies temporal
    // motion vectors. The defaults choose entry 0 of list 0.
    bool getColFromL0Flag() const                 { return m_colFromL0; }
    void setColFromL0Flag(bool v)                 { m_colFromL0 = v; }
    UInt getColRefIdx() const                     { return m_colRefIdx; }
    void setColRefIdx(UInt v)                     { m_colRefIdx = v; }
    // When set, the list 1 motion vector difference of bi-predicted blocks is taken as zero and
    // not sent.
    bool getMvdL1ZeroFlag() const                 { return m_mvdL1Zero; }
    void setMvdL1ZeroFlag(bool v)                 { m_mvdL1Zero = v; }
    // Low delay: no reference follows the picture in display order.
    bool getCheckLDC() const                      { return m_lowDelay; }
    void setCheckLDC(bool v)                      { m_lowDelay = v; }
    bool getEnableTMVPFlag() const                { return m_enableTMVPFlag; }
    void setEnableTMVPFlag(bool v)                { m_enableTMVPFlag = v; }

    int  getSliceQp() const                       { return m_sliceQp; }
    void setSliceQp(int v)                        { m_sliceQp = v; }
    int  getSliceQpBase() const                   { return m_sliceQpBase; }
    void setSliceQpBase(int v)                    { m_sliceQpBase = v; }
    // Slice part of the Cb QP offset, added to the one in the PPS: 2 there and -1 here give 1.
    // Reset to zero for every picture by initSlice().
    int  getSliceQpDeltaCb() const                { return m_sliceQpDeltaCb; }
    void setSliceQpDeltaCb(int v)                 { m_sliceQpDeltaCb = v; }
    int  getSliceQpDeltaCr() const                { return m_sliceQpDeltaCr; }
    void setSliceQpDeltaCr(int v)                 { m_sliceQpDeltaCr = v; }
    // Starts at 5, the most that HEVC permits; smaller values shorten the merge index.
    UInt getMaxNumMergeCand() const               { return m_maxNumMergeCand; }
    void setMaxNumMergeCand(UInt v)               { m_maxNumMergeCand = v; }
    bool getCabacInitFlag() const                 { return m_cabacInitFlag; }
    void setCabacInitFlag(bool v)                 { m_cabacInitFlag = v; }

    // Luma switch for SAO; chroma has its own below, and the two can differ. initSlice() does not
    // reset either.
    bool getSaoEnabledFlag() const                { return m_saoEnabledFlag; }
    void setSaoEnabledFlag(bool v)                { m_saoEnabledFlag = v; }
    bool getSaoEnabledFlagChroma() const          { return m_saoEnabledFlagChroma; }
    void setSaoEnabledFlagChroma(bool v)          { m_saoEnabledFlagChroma = v; }
    bool getDeblockingFilterDisable() const       { return m_deblockingFilterDisable; }
    void setDeblockingFilterDisable(bool v)       { m_deblockingFilterDisable = v; }
    // Marks that the slice's deblocking values replace those of the PPS; only useful when the PPS
    // enables overrides.
    bool getDeblockingFilterOverrideFlag() const  { return m_deblockingFilterOverrideFlag; }
    void setDeblockingFilterOverrideFlag(bool v)  { m_deblockingFilterOverrideFlag = v; }
    int  getDeblockingFilterBetaOffsetDiv2() const { return m_deblockingFilterBetaOffsetDiv2; }
    void setDeblockingFilterBetaOffsetDiv2(int v)  { m_deblockingFilterBetaOffsetDiv2 = v; }
    int  getDeblockingFilterTcOffsetDiv2() const  { return m_deblockingFilterTcOffsetDiv2; }
    void setDeblockingFilterTcOffsetDiv2(int v)   { m_deblockingFilterTcOffsetDiv2 = v; }
    bool getLFCrossSliceBoundaryFlag() const      { return m_LFCrossSliceBoundaryFlag; }
    void setLFCrossSliceBoundaryFlag(bool v)      { m_LFCrossSliceBoundaryFlag = v; }

    // Entry points: sizes of every substream but the last, in bits, emulation bytes included.
    void allocSubstreamSizes(UInt numSubstreams)  { m_substreamSizes.assign(numSubstreams, 0); }
    // Points into the vector, so a later allocSubstreamSizes() invalidates it. With no substreams
    // it must not be dereferenced.
    UInt* getSubstreamSizes()                     { return m_substreamSizes.data(); }
    const std::vector<UInt>& getSubstreamSizeList() const { return m_substreamSizes; }
    // Tracked apart from the length of the size list. initSlice() zeroes this count but keeps the
    // list, so the two can disagree until both are set again.
    UInt getNumEntryPointOffsets() const          { return m_numEntryPointOffsets; }
    void setNumEntryPointOffsets(UInt v)          { m_numEntryPointOffsets = v; }

    // Yields the first of three consecutive records, one per colour component. refIdx must be
    // below MAX_NUM_REF, as the table lacks the spare entry that the reference lists have.
    WpScalingParam* getWpScaling(int list, int refIdx) { return m_weightPredTable[list][refIdx]; }
    const WpScalingParam* getWpScaling(int list, int refIdx) const { return m_weightPredTable[list][refIdx]; }

private:

    int       m_POC;
    int       m_lastIDR;
    NalUnitType m_nalUnitType;
    SliceType m_sliceType;
    bool      m_bReferenced;
    int       m_depth;

    TComSPS*  m_sps;
    TComPPS*  m_pps;
    TComPic*  m_pic;

    TComReferencePictureSet  m_localRPS;
    // Points at m_localRPS of this same object by default, so a member-wise copy of a slice would
    // still refer to the source's set until setRPS() is called.
    TComReferencePictureSet* m_rps;
    int       m_rpsIdx;

    int       m_numRefIdx[2];
    // One spare element beyond the 16 usable ones; the constructor nulls it with the rest.
    TComPic*  m_refPicList[2][MAX_NUM_REF + 1];
    int       m_refPOCList[2][MAX_NUM_REF + 1];
    int       m_list1IdxToList0Idx[MAX_NUM_REF];
    // Tells, per list, whether two indices name the same reference, so that duplicates can be
    // recognised without comparing pictures.
    bool      m_equalRef[2][MAX_NUM_REF][MAX_NUM_REF];
    bool      m_colFromL0;
    UInt      m_colRefIdx;
    bool      m_mvdL1Zero;
    bool      m_lowDelay;
    bool      m_enableTMVPFlag;

    int       m_sliceQp;
    int       m_sliceQpBase;
    int       m_sliceQpDeltaCb;
    int       m_sliceQpDeltaCr;
    UInt      m_maxNumMergeCand;
    bool      m_cabacInitFlag;

    bool      m_saoEnabledFlag;
    bool      m_saoEnabledFlagChroma;
    bool      m_deblockingFilterDisable;
    bool      m_deblockingFilterOverrideFlag;
    int       m_deblockingFilterBetaOffsetDiv2;
    int       m_deblockingFilterTcOffsetDiv2;
    bool      m_LFCrossSliceBoundaryFlag;

    std::vector<UInt> m_substreamSizes;
    UInt      m_numEntryPointOffsets;

    // Indexed by list, reference and component, 2 x 16 x 3 = 96 records held by value, so
    // resetting it involves no allocation.
    WpScalingParam m_weightPredTable[2][MAX_NUM_REF][3];
};

} // namespace zolt

#endif // ZOLT_TCOMSLICE_H
