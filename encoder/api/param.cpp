// Parameter record: defaults, profiles, validation, process-wide set-up, summary and small shared helpers.
#include "encoder/api/param.h"
#include "common/base/common.h"
#include "common/base/TComRom.h"

#include <cmath>
#include <cstdio>

using namespace zolt;

namespace {

// Encoders in one process share the CTU geometry: set by the first successful open, compared afterwards
// until a clean-up with no encoder open clears it.
bool s_globalsSet = false;

// Shared by zolt_check_params() and zolt_set_globals(), so that the second refuses a bad size even
// when called without the first.
bool isValidCtuSize(uint32_t size)
{
    return size == 16 || size == 32 || size == 64;
}

// g_convertToBit has entries for 0..64 only; anything larger has no entry.
int convertToBit(uint32_t size)
{
    // The bound comes first, so the table is never read past its end. The -1 for larger sizes is a
    // marker that zolt_check_params() tests before it shifts by the result.
    return size <= MAX_CU_SIZE ? g_convertToBit[size] : -1;
}

} // namespace

// Gives a starting point, not a complete record: picture size and frame rate stay 0, and
// zolt_check_params() refuses the record until the caller fills them in. Returns -1 for a null
// pointer, otherwise 0.
int zolt_param_default(zolt_param_t *param)
{
    if (!param)
        return -1;
    // Clearing first gives each field not named below a default of 0, including keyframeMin
    // (automatic), bframes, aqMode and rc.bitrate. A new field whose default is not 0 needs its
    // own line here.
    memset(param, 0, sizeof(*param));

    param->logLevel = ZOLT_LOG_INFO;
    param->bEnableWavefront = 1;
    param->frameNumThreads = 1;
    param->internalBitDepth = 8;

    param->maxCUSize = 64;
    // Both depths must stay below log2 of the CTU size. Since log2(16) is 4, a depth of 3 remains
    // valid if the caller picks a smaller CTU.
    param->quadtreeTUMaxDepthInter = 3;
    param->quadtreeTUMaxDepthIntra = 3;

    param->decodingRefreshType = 1;
    param->keyframeMax = 250;
    // Must not be less than frameNumThreads, so raising the thread count above 10 requires a
    // deeper lookahead too.
    param->lookaheadDepth = 10;
    param->bFrameAdaptive = 1;
    param->bBPyramid = 1;
    param->maxNumReferences = 1;
    param->intraRdCandidates = 3;
    param->chromaRdCandidates = 5;
    param->intra4RdCandidates = 4;
    param->intra4BitsWeight = 4;
    param->tskipRdCandidates = 1;
    param->bFastInterTSkip = 1;
    param->bFastIntraDepth = 1;
    param->fastIntraSatd = 1.5;
    param->bFastIntraChroma = 1;
    param->bFastIntra64 = 1;
    param->mergeRdCandidates = 1;
    param->bFastAMP = 1;
    param->bFastInterIntra = 1;
    param->bFastRdoq = 1;
    param->bFastRqt = 1;
    param->bFastHalfSample = 1;
    param->bFastCu64 = 1;
    param->fastSplitNoise = 0.2;
    param->scenecutThreshold = 40;

    param->bEnableStrongIntraSmoothing = 1;
    param->searchMethod = 3;
    // With the filter's 4 extra lines this fills exactly one CTU row of 64:
    // MotionReach::forSearchRange() computes (60 + 4 + 63) / 64 = 1 row. A range of 61 would give
    // 128 / 64 = 2, so motion could reach one more row of the reference.
    param->searchRange = 60;
    param->bipredSearchRange = 4;
    param->maxNumMergeCand = 5;
    param->bEnableAMP = 1;
    param->bEnableRectInter = 1;
    param->bEnableRDO = 1;
    param->bEnableRDOQ = 1;
    param->bEnableSignHiding = 1;
    param->bEnableTransformSkip = 1;
    param->bEnableTSkipFast = 1;
    param->bEnableRDOQTS = 1;
    param->bEnableLoopFilter = 1;
    param->bEnableSAO = 1;
    param->saoLcuBasedOptimization = 1;

    param->rc.rateTolerance = 0.1;
    param->rc.qCompress = 0.6;
    param->rc.ipFactor = 1.4f;
    param->rc.pbFactor = 1.3f;
    param->rc.qpStep = 4;
    // Constant QP applies only while rc.bitrate is 0; configure() switches to ABR for any other
    // bitrate.
    param->rc.rateControlMode = ZOLT_RC_CQP;
    param->rc.qp = 32;
    param->crf = 28;
    // Has no effect while aqMode and bEnableCutree are both 0, because configure() then uses one
    // group per CTU. With CTU 16 it is cut to 16.
    param->qgSize = 32;
    param->aqStrength = 1.0;
    param->bEnableCutree = 0;
    return 0;
}

// Call it after zolt_param_default(), which would overwrite what it sets. Only "mainstillpicture"
// changes the record; a null name counts as "main" and succeeds. On -1 the record is as it was
// before the call.
int zolt_param_apply_profile(zolt_param_t *param, const char *profile)
{
    if (!param)
        return -1;
    if (!profile || !strcmp(profile, "main"))
        return 0;
    // The request fails although the message speaks of a fallback: the caller gets -1 and decides
    // whether to go on with the unchanged record, which then encodes as before.
    if (!strcmp(profile, "main10"))
    {
        zolt_log(param, ZOLT_LOG_WARNING, "not compiled for 16bpp. Falling back to main profile.\n");
        return -1;
    }
    if (!strcmp(profile, "mainstillpicture"))
    {
        // An interval of 1 is the sign for still pictures elsewhere: configure() then keeps a
        // one-picture buffer, and determineLevelAndProfile() picks the still-picture profile for
        // 8-bit input.
        param->keyframeMax = 1;
        param->bOpenGOP = 0;
        return 0;
    }
    zolt_log(param, ZOLT_LOG_ERROR, "unknown profile <%s>\n", profile);
    return -1;
}

// Runs every check instead of stopping at the first failure, so the caller sees all problems in
// one go. As a result each expression must be well defined even when an earlier check has already
// refused its operands. The record is only read and must not be null; the result is 1 for any
// failure and 0 for none.
int zolt_check_params(zolt_param_t *param)
{
    int failures = 0;
    // The condition is an ordinary argument, evaluated before the call, so no check shields a
    // later one; guards belong inside the condition itself.
    auto check = [&](bool failed, const char *message) {
        if (failed)
        {
            zolt_log(param, ZOLT_LOG_ERROR, "%s\n", message);
            failures++;
        }
    };

    const uint32_t ctu = param->maxCUSize;
    // Is -1 for sizes above 64; every later use has to allow for that.
    const int cvt = convertToBit(ctu);
    const uint32_t ctuLog2 = floorLog2(ctu);

    check(param->internalBitDepth > zolt_max_bit_depth, "InternalBitDepth must be <= zolt_max_bit_depth");
    // 64-bit: the offset of a hostile depth such as INT_MIN does not fit an int
    check(param->rc.qp < 6 * (8 - (int64_t)param->internalBitDepth) || param->rc.qp > 51,
          "QP exceeds supported range (-QpBDOffsety to 51)");
    check(param->frameRate <= 0, "Frame rate must be more than 1");
    // The cast folds both bounds into one comparison: -1 becomes 4294967295 and fails like any
    // value above 4. The same trick serves the other range checks with a uint32_t cast.
    check((uint32_t)param->searchMethod > 4, "Search method is not supported value (0:DIA 1:HEX 2:UMH 3:STAR 4:FULL)");
    check(param->searchRange < 0, "Search Range must be more than 0");
    // The limit of 8191 further down is the effective one; a range of 40000 is reported by both
    // checks.
    check(param->searchRange > 32767, "Search Range must be less than 32768");
    check(param->bipredSearchRange < 0, "Search Range must be more than 0");
    check(param->keyframeMax < 0, "Keyframe interval must be 0 (auto) 1 (intra-only) or greater than 1");
    check(param->frameNumThreads <= 0, "frameNumThreads (--frame-threads) must be 1 or higher");
    check(param->cbQpOffset < -12, "Min. Chroma Cb QP Offset is -12");
    check(param->cbQpOffset > 12, "Max. Chroma Cb QP Offset is  12");
    check(param->crQpOffset < -12, "Min. Chroma Cr QP Offset is -12");
    check(param->crQpOffset > 12, "Max. Chroma Cr QP Offset is  12");
    // The test for a negative cvt must stay on the left, since shifting by -1 is undefined.
    check(cvt < 0 || (ctu >> cvt) <= 3, "Minimum partition width size should be larger than or equal to 8");
    check(ctu <= 15, "Maximum partition width size should be larger than or equal to 16");
    // Any even size is coded: the encoder pads the picture to whole minimum CUs.
    check((1u << (cvt + 1)) > ctu, "QuadtreeTULog2MaxSize must be log2(maxCUSize) or smaller.");
    // The depth limits compare against log2 directly: shifting by depth + 1 is undefined for large depths.
    check(param->quadtreeTUMaxDepthInter == 0, "QuadtreeTUMaxDepthInter must be greater than or equal to 1");
    // CTU 64 has log2 6 and so allows depths 1 to 5, CTU 16 allows 1 to 3. That equals the
    // message's formula: 6 - 2 + 1 = 5.
    check(param->quadtreeTUMaxDepthInter >= ctuLog2,
          "QuadtreeTUMaxDepthInter must be less than or equal to the difference between log2(maxCUSize) and QuadtreeTULog2MinSize plus 1");
    check(param->quadtreeTUMaxDepthIntra == 0, "QuadtreeTUMaxDepthIntra must be greater than or equal to 1");
    check(param->quadtreeTUMaxDepthIntra >= ctuLog2,
          "QuadtreeTUMaxDepthIntra must be less than or equal to the difference between log2(maxCUSize) and QuadtreeTULog2MinSize plus 1");
    check(param->maxNumMergeCand == 0, "MaxNumMergeCand must be 1 or greater.");
    check(param->maxNumMergeCand > 5, "MaxNumMergeCand must be 5 or smaller.");
    check(param->sourceWidth % 2 != 0, "Picture width must be an integer multiple of the specified chroma subsampling");
    check(param->sourceHeight % 2 != 0, "Picture height must be an integer multiple of the specified chroma subsampling");
    check((uint32_t)param->rc.rateControlMode > 2, "Rate control mode is out of range");
    check(param->frameNumThreads > param->lookaheadDepth,
          "Frame Parallelism Threads must be less or equal to Lookahead depth");
    // Halves the size and looks for an odd value other than 1, which a power of two never yields:
    // 48 gives 24, 12, 6, 3 and fails at 3, while 64 runs down to 1. It may log more than once, as
    // for 56 with 7 and 3. An odd size such as 17 gives 8, 4, 2, 1 and is left to isValidCtuSize()
    // below.
    for (uint32_t size = ctu >> 1; size; size >>= 1)
        check((size & 1) && size != 1, "Width should be 2^n");
    check(param->bEnableWavefront < 0, "WaveFrontSynchro cannot be negative");

    // Ranges the checks above leave open, in the order of the record: callers of the library get the
    // ranges of the command line.
    check(param->logLevel < ZOLT_LOG_NONE || param->logLevel > ZOLT_LOG_DEBUG,
          "logLevel (--log) must be between -1 and 3");
    check(param->bEnableWavefront > 1, "bEnableWavefront (--wpp) must be 0 or 1");
    check(param->frameNumThreads > 256, "frameNumThreads (--frame-threads) must be 256 or less");
    check(param->internalBitDepth < 8, "InternalBitDepth must be 8, the only depth supported");
    check(param->frameRate > 1000, "Frame rate must be 1000 or less");
    // The binding rule for the CTU size; the earlier checks on it add more specific messages.
    check(!isValidCtuSize(ctu), "Maximum CU size must be 16, 32 or 64");
    check(param->sourceWidth <= 0, "Picture width must be greater than 0");
    check(param->sourceHeight <= 0, "Picture height must be greater than 0");
    // Area is limited as well as each side: 8192 x 4352 is exactly 35651584 samples and passes,
    // 8192 x 4354 does not. The product is formed in 64 bits so it cannot overflow.
    check(param->sourceWidth > ZOLT_MAX_PICTURE_SIDE || param->sourceHeight > ZOLT_MAX_PICTURE_SIDE ||
          (int64_t)param->sourceWidth * param->sourceHeight > ZOLT_MAX_LUMA_SAMPLES,
          "Picture size exceeds the largest HEVC picture (16888 per side, 35651584 luma samples)");
    check(param->poolNumThreads < 0 || param->poolNumThreads > 256,
          "poolNumThreads (--threads) must be between 0 and 256");
    check(param->bframes < 0 || param->bframes > 14, "bframes (--bframes) must be between 0 and 14");
    check(param->bFrameAdaptive < 0 || param->bFrameAdaptive > 2, "bFrameAdaptive (--b-adapt) must be 0, 1 or 2");
    check(param->intraRdCandidates < 1 || param->intraRdCandidates > 8,
          "intraRdCandidates (--intra-rd-cands) must be between 1 and 8");
    check(param->chromaRdCandidates < 1 || param->chromaRdCandidates > 5,
          "chromaRdCandidates (--chroma-rd-cands) must be between 1 and 5");
    check(param->intra4RdCandidates < 1 || param->intra4RdCandidates > 8,
          "intra4RdCandidates (--intra4-rd-cands) must be between 1 and 8");
    check(param->intra4BitsWeight < 1 || param->intra4BitsWeight > 8,
          "intra4BitsWeight (--intra4-bits-weight) must be between 1 and 8");
    check(param->tskipRdCandidates < 0 || param->tskipRdCandidates > 8,
          "tskipRdCandidates (--tskip-rd-cands) must be between 0 and 8");
    check(param->mergeRdCandidates < 1 || param->mergeRdCandidates > 5,
          "mergeRdCandidates (--merge-rd-cands) must be between 1 and 5");
    // An upper bound on the request only; configure() may lower the count further to fit the
    // picture buffer.
    check(param->maxNumReferences < 1 || param->maxNumReferences > 8, "maxNumReferences (--ref) must be between 1 and 8");
    check(param->bFrameBias < -90 || param->bFrameBias > 100, "bFrameBias (--bframe-bias) must be between -90 and 100");
    check((uint32_t)param->decodingRefreshType > 2, "decodingRefreshType (--refresh) must be between 0 and 2");
    check(param->keyframeMin < 0, "keyframeMin must be 0 (auto) or more");
    check(param->lookaheadDepth < 1 || param->lookaheadDepth > 250,
          "lookaheadDepth (--rc-lookahead) must be between 1 and 250");
    check(param->scenecutThreshold < 0 || param->scenecutThreshold > 100,
          "scenecutThreshold must be between 0 and 100");
    // Quarter-sample motion vectors are 16-bit.
    check(param->searchRange > 8191, "Search Range must be 8191 or less");
    // 8191 whole samples are 32764 quarter samples, which fits a signed 16-bit value; 8192 would
    // be 32768, one more than the largest.
    check(param->bipredSearchRange > 8191, "Bipred Search Range must be 8191 or less");
    // Pairs each switch's value with its message so that one loop can test them all. A new on/off
    // field needs an entry here, or other values go through unnoticed.
    const struct { int value; const char *message; } flags[] = {
        { param->bOpenGOP, "bOpenGOP must be 0 or 1" },
        { param->bBPyramid, "bBPyramid (--b-pyramid) must be 0 or 1" },
        { param->bFastIntra64, "bFastIntra64 (--fast-intra64) must be 0 or 1" },
        { param->bFastAMP, "bFastAMP (--fast-amp) must be 0 or 1" },
        { param->bFastInterIntra, "bFastInterIntra (--fast-inter-intra) must be 0 or 1" },
        { param->bFastRdoq, "bFastRdoq (--fast-rdoq) must be 0 or 1" },
        { param->bFastRqt, "bFastRqt (--fast-rqt) must be 0 or 1" },
        { param->bFastCuSplit, "bFastCuSplit (--fast-cu-split) must be 0 or 1" },
        { param->bFastInterChoice, "bFastInterChoice (--fast-inter-choice) must be 0 or 1" },
        { param->bFastIntraEstimate, "bFastIntraEstimate (--fast-intra-est) must be 0 or 1" },
        { param->bFastHalfSample, "bFastHalfSample (--fast-hpel) must be 0 or 1" },
        { param->bFastCu64, "bFastCu64 (--fast-cu64) must be 0 or 1" },
        { param->bFastIntraNxN, "bFastIntraNxN (--fast-intra-nxn) must be 0 or 1" },
        { param->bFastCuDepth, "bFastCuDepth (--fast-cu-depth) must be 0 or 1" },
        { param->bFastIntraMpm, "bFastIntraMpm (--fast-intra-mpm) must be 0 or 1" },
        { param->bFastQuarterSample, "bFastQuarterSample (--fast-qpel) must be 0 or 1" },
        { param->bFastInterTSkip, "bFastInterTSkip (--fast-inter-tskip) must be 0 or 1" },
        { param->bFastIntraDepth, "bFastIntraDepth (--fast-intra-depth) must be 0 or 1" },
        { param->bFastIntraChroma, "bFastIntraChroma (--fast-intra-chroma) must be 0 or 1" },
        { param->bEnableConstrainedIntra, "bEnableConstrainedIntra (--constrained-intra) must be 0 or 1" },
        { param->bEnableStrongIntraSmoothing, "bEnableStrongIntraSmoothing (--strong-intra-smoothing) must be 0 or 1" },
        { param->bEnableWeightedPred, "bEnableWeightedPred must be 0 or 1" },
        { param->bEnableWeightedBiPred, "bEnableWeightedBiPred must be 0 or 1" },
        { param->bEnableAMP, "bEnableAMP (--amp) must be 0 or 1" },
        { param->bEnableRectInter, "bEnableRectInter (--rect) must be 0 or 1" },
        { param->bEnableCbfFastMode, "bEnableCbfFastMode (--fast-cbf) must be 0 or 1" },
        { param->bEnableEarlySkip, "bEnableEarlySkip (--early-skip) must be 0 or 1" },
        { param->bEnableRDO, "bEnableRDO (--rdo) must be 0 or 1" },
        { param->bEnableRDOQ, "bEnableRDOQ (--rdoq) must be 0 or 1" },
        { param->bEnableSignHiding, "bEnableSignHiding (--signhide) must be 0 or 1" },
        { param->bEnableTransformSkip, "bEnableTransformSkip (--tskip) must be 0 or 1" },
        { param->bEnableTSkipFast, "bEnableTSkipFast (--tskip-fast) must be 0 or 1" },
        { param->bEnableRDOQTS, "bEnableRDOQTS (--rdoqts) must be 0 or 1" },
        { param->bEnableLoopFilter, "bEnableLoopFilter (--lft) must be 0 or 1" },
        { param->bEnableSAO, "bEnableSAO (--sao) must be 0 or 1" },
        { param->saoLcuBoundary, "saoLcuBoundary (--sao-lcu-bounds) must be 0 or 1" },
        { param->saoLcuBasedOptimization, "saoLcuBasedOptimization (--sao-lcu-opt) must be 0 or 1" },
        { param->bEnableCutree, "bEnableCutree (--cutree) must be 0 or 1" },
    };
    // Converted to unsigned, a negative value is large, so everything except 0 and 1 is refused.
    for (const auto &flag : flags)
        check((uint32_t)flag.value > 1, flag.message);
    check((uint32_t)param->rdPenalty > 2, "rdPenalty (--rdpenalty) must be between 0 and 2");
    check((uint32_t)param->decodedPictureHashSEI > 3, "decodedPictureHashSEI (--hash) must be between 0 and 3");
    // The upper end equals the largest bitrate, in kbit/s, of the level table that
    // determineLevelAndProfile() searches.
    check(param->rc.bitrate < 0 || param->rc.bitrate > 800000, "rc.bitrate (--bitrate) must be between 0 and 800000");
    // Written as "not inside" so that NaN fails too.
    auto positive = [](double v) { return std::isfinite(v) && v > 0; };
    check(!positive(param->rc.rateTolerance), "rc.rateTolerance must be a finite number above 0");
    // Both comparisons are false for NaN, so the negated range is true and the check fails.
    // Rewriting it as "< 0 || > 1" would let NaN through.
    check(!(param->rc.qCompress >= 0 && param->rc.qCompress <= 1), "rc.qCompress must be between 0 and 1");
    check(!positive(param->rc.ipFactor), "rc.ipFactor must be a finite number above 0");
    check(!positive(param->rc.pbFactor), "rc.pbFactor must be a finite number above 0");
    check(param->rc.qpStep < 1 || param->rc.qpStep > 51, "rc.qpStep must be between 1 and 51");
    check(param->rc.rateFactor < 0 || param->rc.rateFactor > 51, "rc.rateFactor must be between 0 and 51");
    // Comparing the two signs catches a half-filled fraction: 25 over 0 gives true != false and
    // fails, while 0 over 0 counts as not given.
    check(param->fpsNum < 0 || param->fpsDenom < 0 || (param->fpsNum > 0) != (param->fpsDenom > 0),
          "fpsNum and fpsDenom must both be 0 or both be above 0");
    check(!(param->crf >= 0 && param->crf <= 51), "crf (--crf) must be a number between 0 and 51");
    // Only powers of two, because configure() turns the size into a depth with floorLog2(). A
    // group larger than the CTU is accepted here and cut to the CTU size there.
    check(param->qgSize != 8 && param->qgSize != 16 && param->qgSize != 32 && param->qgSize != 64,
          "qgSize (--qg-size) must be 8, 16, 32 or 64");
    check((uint32_t)param->aqMode > 1, "aqMode (--aq-mode) must be 0 (off) or 1 (variance)");
    check(!(param->aqStrength >= 0 && param->aqStrength <= 3), "aqStrength (--aq-strength) must be a number between 0 and 3");
    check(!(param->fastSplitNoise >= 0 && param->fastSplitNoise <= 10),
          "fastSplitNoise (--fast-split-noise) must be a number between 0 and 10");
    check(!(param->fastIntraSatd >= 0 && param->fastIntraSatd <= 10),
          "fastIntraSatd (--fast-intra-satd) must be a number between 0 and 10");

    // Reduced to 0 or 1, so callers should test for non-zero and not read a count from it.
    return failures != 0;
}

// The first successful call fixes the CTU size and bit depth and builds the scan tables; later
// calls only compare, and return -1 on a mismatch without changing anything. The flag and the
// globals are not locked here, so the caller has to keep two calls from overlapping.
int zolt_set_globals(zolt_param_t *param)
{
    if (s_globalsSet)
    {
        // Open encoders index their blocks through the shared tables, so a different size cannot
        // be taken until zolt_clear_globals() has run.
        if (param->maxCUSize != g_maxCUWidth)
        {
            zolt_log(param, ZOLT_LOG_ERROR, "maxCUSize must be the same for all encoders in a single process\n");
            return -1;
        }
        if (param->internalBitDepth != g_bitDepth)
        {
            zolt_log(param, ZOLT_LOG_ERROR, "internalBitDepth must be the same for all encoders in a single process\n");
            return -1;
        }
        return 0;
    }
    // Comes before any global is written, so a refused size leaves the process unset and a later
    // call can still succeed. No message is logged here.
    if (!isValidCtuSize(param->maxCUSize))
        return -1;

    g_maxCUWidth = g_maxCUHeight = param->maxCUSize;
    g_bitDepth = param->internalBitDepth;
    // Nothing after this point can return an error, so the flag is never left set by a failed
    // call.
    s_globalsSet = true;

    const int cvt = convertToBit(param->maxCUSize);
    uint32_t extraDepth = 0;
    // Counts the further halvings from maxCUSize >> cvt down to 4 samples: if that quotient is 4
    // the loop does not run, if it is 8 it runs once.
    while ((4u << extraDepth) < (param->maxCUSize >> cvt))
        extraDepth++;
    // Makes maxCUSize >> g_maxCUDepth equal to 4, the side of the smallest partition. For CTU 64
    // with cvt 4 and no extra depth, 64 >> 4 = 4.
    g_maxCUDepth = cvt + extraDepth;
    // The added 1 keeps coding blocks one level above those partitions. xInitSPS() subtracts this
    // value from g_maxCUDepth, which for the same example leaves 3 splits and a smallest block of
    // 8.
    g_addCUDepth = extraDepth + 1;

    uint32_t *cursor = g_zscanToRaster;
    // The tables are laid out from the sizes and depth assigned above, so they have to be built
    // last. The argument g_maxCUDepth + 1 counts levels and not splits: depth 4 has the five sizes
    // 64, 32, 16, 8 and 4.
    initZscanToRaster(g_maxCUDepth + 1, 1, 0, cursor);
    initRasterToZscan(g_maxCUWidth, g_maxCUHeight, g_maxCUDepth + 1);
    initRasterToPelXY(g_maxCUWidth, g_maxCUHeight, g_maxCUDepth + 1);
    return 0;
}

// Drops only the mark; the old sizes and tables stay until the next zolt_set_globals() overwrites
// them. Call it only when no encoder is open, because that next call may choose another CTU size
// and rebuild the tables an open encoder would still be using.
void zolt_clear_globals(void)
{
    s_globalsSet = false;
}

// buildEncoder() calls it after configure(), so it shows the values in effect and not those the
// caller asked for.
void zolt_print_params(zolt_param_t *param)
{
    // Needed in addition to the level test of the log calls, because the tool names below go
    // straight to stderr and would appear even in a quiet run.
    if (param->logLevel < ZOLT_LOG_INFO)
        return;

    // The order follows the searchMethod numbers 0 to 4. The unsigned comparison on the next line
    // keeps a negative or larger number from indexing outside the array.
    static const char *const meNames[] = { "dia", "hex", "umh", "star", "full" };
    const char *meName = (uint32_t)param->searchMethod < 5 ? meNames[param->searchMethod] : "unknown";

    zolt_log(param, ZOLT_LOG_INFO, "CU size                      : %d\n", param->maxCUSize);
    zolt_log(param, ZOLT_LOG_INFO, "Max RQT depth inter / intra  : %d / %d\n",
             param->quadtreeTUMaxDepthInter, param->quadtreeTUMaxDepthIntra);
    zolt_log(param, ZOLT_LOG_INFO, "ME method / range / maxmerge : %s / %d / %d\n",
             meName, param->searchRange, param->maxNumMergeCand);
    if (param->bOpenGOP)
        zolt_log(param, ZOLT_LOG_INFO, "Keyframe min / max           : open-gop\n");
    else
        zolt_log(param, ZOLT_LOG_INFO, "Keyframe min / max           : %d / %d\n", param->keyframeMin, param->keyframeMax);
    // Prints the one setting that drives the chosen mode; since configure() has already replaced
    // the mode where a bitrate is set, ABR shows up here even if the caller asked for CQP.
    switch (param->rc.rateControlMode)
    {
    case ZOLT_RC_CQP: zolt_log(param, ZOLT_LOG_INFO, "Rate Control                 : CQP-%d\n", param->rc.qp); break;
    case ZOLT_RC_CRF: zolt_log(param, ZOLT_LOG_INFO, "Rate Control                 : CRF-%g\n", param->crf); break;
    case ZOLT_RC_ABR: zolt_log(param, ZOLT_LOG_INFO, "Rate Control                 : ABR-%d kbps\n", param->rc.bitrate); break;
    default: break;
    }
    if (param->cbQpOffset || param->crQpOffset)
        zolt_log(param, ZOLT_LOG_INFO, "Cb/Cr QP Offset              : %d / %d\n", param->cbQpOffset, param->crQpOffset);
    if (param->rdPenalty)
        zolt_log(param, ZOLT_LOG_INFO, "RDpenalty                    : %d\n", param->rdPenalty);
    zolt_log(param, ZOLT_LOG_INFO, "Lookahead len / -b / bAdapt  : %d / %d / %d\n",
             param->lookaheadDepth, param->bframes, param->bFrameAdaptive);
    zolt_log(param, ZOLT_LOG_INFO, "Concurrently encoded frames  : %d\n", param->frameNumThreads);

    // Has no line end on purpose: the names of the enabled tools are appended one by one, and the
    // single newline after the last one closes the line. Another log call placed in between would
    // split it.
    zolt_log(param, ZOLT_LOG_INFO, "tools: ");
    auto tool = [](int enabled, const char *name) {
        if (enabled)
            fprintf(stderr, "%s ", name);
    };
    tool(param->bEnableRectInter, "rect");
    tool(param->bEnableAMP, "amp");
    tool(param->bEnableCbfFastMode, "cfm");
    tool(param->bEnableConstrainedIntra, "cip");
    tool(param->bEnableEarlySkip, "esd");
    // Unlike the other tools this one is shown in both states.
    fprintf(stderr, param->bEnableRDO ? "rdo " : "no-rdo ");
    tool(param->bEnableRDOQ, "rdoq");
    tool(param->bEnableLoopFilter, "lft");
    tool(param->bEnableSAO, "sao");
    // Depends on its parent tool: with SAO off nothing is listed, although saoLcuBasedOptimization
    // is 1 by default. The two transform-skip options below follow the same rule.
    tool(param->bEnableSAO && param->saoLcuBasedOptimization, "sao-lcu");
    tool(param->bEnableSignHiding, "sign-hide");
    tool(param->bEnableTransformSkip, "tskip");
    tool(param->bEnableTransformSkip && param->bEnableTSkipFast, "tskip-fast");
    tool(param->bEnableTransformSkip && param->bEnableRDOQTS, "rdoqts");
    tool(param->bEnableWeightedPred, "weightp");
    tool(param->bEnableWeightedBiPred, "weightbp");
    fprintf(stderr, "\n");
    // Pushes the finished line out at once in case the program has given stderr a buffer.
    fflush(stderr);
}
