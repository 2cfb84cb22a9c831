// Parameter record: defaults, profiles, every validation check, globals, summary, logging and the open/close calls.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "zolt.h"
#include "common/base/common.h"
#include "encoder/api/param.h"
#include "common/base/TComRom.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Gives the passing record the tests start from. The defaults alone fail three checks (frame rate,
// width, height), so exactly these three fields are filled in, and a failure after one more change
// can be put down to that change.
zolt_param_t validParam()
{
    zolt_param_t p;
    // Must run before the assignments: it resets the whole record, and a later call would put
    // frameRate back to 0.
    zolt_param_default(&p);
    p.frameRate = 30;
    p.sourceWidth = 416;
    p.sourceHeight = 240;
    return p;
}

// Builds the exact stderr text for a list of messages, one prefixed line each in the order given.
// An empty list gives an empty string, so the same comparison also proves that nothing was logged.
std::string errors(std::vector<std::string> messages)
{
    std::string out;
    for (const std::string &m : messages)
        out += "zolt [error]: " + m + "\n";
    return out;
}

// These texts are compared character for character, so a change of wording or punctuation in the
// library must be repeated here. This one is expected for CU sizes 0, 48 and 128 but not for 8.
const char *const kMinCU8 = "Minimum partition width size should be larger than or equal to 8";
const char *const kMaxCU16 = "Maximum partition width size should be larger than or equal to 16";
const char *const kCtuSize = "Maximum CU size must be 16, 32 or 64";
// The limit moves with the CU size. At 64, depth 5 passes and 6 fails, which puts the log2 minimum
// at 2: 6 - 2 + 1 = 5. At 32 the limit is 4, so depth 5 fails. At 8 it is 2, so even the default
// depth of 3 fails.
const char *const kTUInterMax = "QuadtreeTUMaxDepthInter must be less than or equal to the difference between log2(maxCUSize) and QuadtreeTULog2MinSize plus 1";
const char *const kTUIntraMax = "QuadtreeTUMaxDepthIntra must be less than or equal to the difference between log2(maxCUSize) and QuadtreeTULog2MinSize plus 1";
const char *const kTULog2 = "QuadtreeTULog2MaxSize must be log2(maxCUSize) or smaller.";
// Two limits share this message. 16896x240 is small in area but too wide. 16888x2112 has a
// permitted width but 35667456 samples, 15872 too many. 8192x4320 has 35389440 and passes.
const char *const kSize = "Picture size exceeds the largest HEVC picture (16888 per side, 35651584 luma samples)";
const char *const kSearchMethod = "Search method is not supported value (0:DIA 1:HEX 2:UMH 3:STAR 4:FULL)";
// The lower bound depends on the bit depth. At depth 8 the offset is 0, so QP 0 passes and -1
// fails. A depth of INT_MIN upsets the bound so far that the default QP fails too, and this
// message comes before the depth one.
const char *const kQpRange = "QP exceeds supported range (-QpBDOffsety to 51)";
// The default lookahead is 10, so 10 frame threads pass and 11 fail. A lookahead of 0 logs this as
// well, because even the default single frame thread exceeds it.
const char *const kFrameThreadsLookahead = "Frame Parallelism Threads must be less or equal to Lookahead depth";
const char *const kLookahead = "lookaheadDepth (--rc-lookahead) must be between 1 and 250";

// One row of the validation table: an edit to the passing record and the messages it must cause,
// listed in the order in which zolt_check_params logs them.
struct CheckCase
{
    // Used as the test name suffix, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    // Gets the record by reference and may change several fields or replace it whole, as the
    // "defaults" row does.
    std::function<void(zolt_param_t &)> change;
    std::vector<std::string> messages; // empty: the record passes (unless silent)
    // Needed because an empty message list otherwise means that the call must return 0. The row
    // with logLevel -2 uses it: the check fails, yet that threshold hides the error itself.
    bool silent = false;               // fails, but its log level prints nothing
};

// Many limits are tested by a pair of rows, the last value that passes and the first that fails.
// Checks do not stop at the first failure, so one bad value can log several lines: a searchRange
// of 32768 breaks both the "less than 32768" and the "8191 or less" rule, while 8192 breaks only
// the second.
const std::vector<CheckCase> &checkCases()
{
    // The NaN rows matter because NaN compares false with everything, so a test of the form "below
    // min or above max" would let it through. The huge TU depths guard against unsigned wrap:
    // 0xFFFFFFFF + 2 - 1 is 0, which would look like a small depth. frameThreads100000 raises the
    // lookahead equally, so the comparison of the two passes and only their own range checks fail.
    static const std::vector<CheckCase> cases = {
        { "valid", [](zolt_param_t &) {}, {} },
        { "defaults", [](zolt_param_t &p) { zolt_param_default(&p); },
          { "Frame rate must be more than 1", "Picture width must be greater than 0", "Picture height must be greater than 0" } },
        { "depth9", [](zolt_param_t &p) { p.internalBitDepth = 9; }, { "InternalBitDepth must be <= zolt_max_bit_depth" } },
        { "qp51", [](zolt_param_t &p) { p.rc.qp = 51; }, {} },
        { "qp52", [](zolt_param_t &p) { p.rc.qp = 52; }, { "QP exceeds supported range (-QpBDOffsety to 51)" } },
        { "qpMinus1", [](zolt_param_t &p) { p.rc.qp = -1; }, { "QP exceeds supported range (-QpBDOffsety to 51)" } },
        { "qp0", [](zolt_param_t &p) { p.rc.qp = 0; }, {} },
        { "fps0", [](zolt_param_t &p) { p.frameRate = 0; }, { "Frame rate must be more than 1" } },
        { "meMinus1", [](zolt_param_t &p) { p.searchMethod = -1; },
          { kSearchMethod } },
        { "me5", [](zolt_param_t &p) { p.searchMethod = 5; },
          { kSearchMethod } },
        { "me4", [](zolt_param_t &p) { p.searchMethod = 4; }, {} },
        { "merangeMinus1", [](zolt_param_t &p) { p.searchRange = -1; }, { "Search Range must be more than 0" } },
        { "merange32768", [](zolt_param_t &p) { p.searchRange = 32768; },
          { "Search Range must be less than 32768", "Search Range must be 8191 or less" } },
        { "merange8192", [](zolt_param_t &p) { p.searchRange = 8192; }, { "Search Range must be 8191 or less" } },
        { "merange8191", [](zolt_param_t &p) { p.searchRange = 8191; }, {} },
        { "bipredMinus1", [](zolt_param_t &p) { p.bipredSearchRange = -1; }, { "Search Range must be more than 0" } },
        { "bipred8192", [](zolt_param_t &p) { p.bipredSearchRange = 8192; }, { "Bipred Search Range must be 8191 or less" } },
        { "keyintMinus1", [](zolt_param_t &p) { p.keyframeMax = -1; },
          { "Keyframe interval must be 0 (auto) 1 (intra-only) or greater than 1" } },
        { "frameThreads0", [](zolt_param_t &p) { p.frameNumThreads = 0; },
          { "frameNumThreads (--frame-threads) must be 1 or higher" } },
        { "frameThreads11", [](zolt_param_t &p) { p.frameNumThreads = 11; },
          { "Frame Parallelism Threads must be less or equal to Lookahead depth" } },
        { "frameThreads10", [](zolt_param_t &p) { p.frameNumThreads = 10; }, {} },
        { "cbMinus13", [](zolt_param_t &p) { p.cbQpOffset = -13; }, { "Min. Chroma Cb QP Offset is -12" } },
        { "cb13", [](zolt_param_t &p) { p.cbQpOffset = 13; }, { "Max. Chroma Cb QP Offset is  12" } },
        { "crMinus13", [](zolt_param_t &p) { p.crQpOffset = -13; }, { "Min. Chroma Cr QP Offset is -12" } },
        { "cr13", [](zolt_param_t &p) { p.crQpOffset = 13; }, { "Max. Chroma Cr QP Offset is  12" } },
        { "offsets12", [](zolt_param_t &p) { p.cbQpOffset = -12; p.crQpOffset = 12; }, {} },
        { "ctu32hd", [](zolt_param_t &p) { p.maxCUSize = 32; p.sourceWidth = 1920; p.sourceHeight = 1080; }, {} },
        { "width1918", [](zolt_param_t &p) { p.maxCUSize = 32; p.sourceWidth = 1918; p.sourceHeight = 1080; }, {} },
        { "size8x2", [](zolt_param_t &p) { p.sourceWidth = 8; p.sourceHeight = 2; }, {} },
        { "width1921", [](zolt_param_t &p) { p.maxCUSize = 32; p.sourceWidth = 1921; p.sourceHeight = 1080; },
          { "Picture width must be an integer multiple of the specified chroma subsampling" } },
        { "height241", [](zolt_param_t &p) { p.sourceHeight = 241; },
          { "Picture height must be an integer multiple of the specified chroma subsampling" } },
        { "ctu16", [](zolt_param_t &p) { p.maxCUSize = 16; }, {} },
        { "ctu8", [](zolt_param_t &p) { p.maxCUSize = 8; }, { kMaxCU16, kTUInterMax, kTUIntraMax, kCtuSize } },
        { "ctu48", [](zolt_param_t &p) { p.maxCUSize = 48; }, { kMinCU8, "Width should be 2^n", kCtuSize } },
        { "ctu128", [](zolt_param_t &p) { p.maxCUSize = 128; }, { kMinCU8, kCtuSize } },
        { "ctu0", [](zolt_param_t &p) { p.maxCUSize = 0; }, { kMinCU8, kMaxCU16, kTULog2, kTUInterMax, kTUIntraMax, kCtuSize } },
        { "tuInter0", [](zolt_param_t &p) { p.quadtreeTUMaxDepthInter = 0; },
          { "QuadtreeTUMaxDepthInter must be greater than or equal to 1" } },
        { "tuInter5", [](zolt_param_t &p) { p.quadtreeTUMaxDepthInter = 5; }, {} },
        { "tuInter6", [](zolt_param_t &p) { p.quadtreeTUMaxDepthInter = 6; }, { kTUInterMax } },
        { "tuInter31", [](zolt_param_t &p) { p.quadtreeTUMaxDepthInter = 31; }, { kTUInterMax } },
        { "tuInterHuge", [](zolt_param_t &p) { p.quadtreeTUMaxDepthInter = 0xFFFFFFFFu; }, { kTUInterMax } },
        { "tuInter5ctu32", [](zolt_param_t &p) { p.maxCUSize = 32; p.quadtreeTUMaxDepthInter = 5; }, { kTUInterMax } },
        { "tuIntra0", [](zolt_param_t &p) { p.quadtreeTUMaxDepthIntra = 0; },
          { "QuadtreeTUMaxDepthIntra must be greater than or equal to 1" } },
        { "tuIntra6", [](zolt_param_t &p) { p.quadtreeTUMaxDepthIntra = 6; }, { kTUIntraMax } },
        { "tuIntraHuge", [](zolt_param_t &p) { p.quadtreeTUMaxDepthIntra = 0x80000000u; }, { kTUIntraMax } },
        { "merge0", [](zolt_param_t &p) { p.maxNumMergeCand = 0; }, { "MaxNumMergeCand must be 1 or greater." } },
        { "merge6", [](zolt_param_t &p) { p.maxNumMergeCand = 6; }, { "MaxNumMergeCand must be 5 or smaller." } },
        { "rcMode3", [](zolt_param_t &p) { p.rc.rateControlMode = 3; }, { "Rate control mode is out of range" } },
        { "rcModeMinus1", [](zolt_param_t &p) { p.rc.rateControlMode = -1; }, { "Rate control mode is out of range" } },
        { "wppMinus1", [](zolt_param_t &p) { p.bEnableWavefront = -1; }, { "WaveFrontSynchro cannot be negative" } },
        { "widthMinus8", [](zolt_param_t &p) { p.sourceWidth = -8; }, { "Picture width must be greater than 0" } },
        { "width16896", [](zolt_param_t &p) { p.sourceWidth = 16896; }, { kSize } },
        { "tooManySamples", [](zolt_param_t &p) { p.sourceWidth = 16888; p.sourceHeight = 2112; }, { kSize } },
        { "eightK", [](zolt_param_t &p) { p.sourceWidth = 8192; p.sourceHeight = 4320; }, {} },
        { "threadsMinus1", [](zolt_param_t &p) { p.poolNumThreads = -1; }, { "poolNumThreads (--threads) must be between 0 and 256" } },
        { "threads257", [](zolt_param_t &p) { p.poolNumThreads = 257; }, { "poolNumThreads (--threads) must be between 0 and 256" } },
        { "threads256", [](zolt_param_t &p) { p.poolNumThreads = 256; }, {} },
        { "bframesMinus1", [](zolt_param_t &p) { p.bframes = -1; }, { "bframes (--bframes) must be between 0 and 14" } },
        { "bframes15", [](zolt_param_t &p) { p.bframes = 15; }, { "bframes (--bframes) must be between 0 and 14" } },
        { "bframes14", [](zolt_param_t &p) { p.bframes = 14; }, {} },
        { "biasMinus91", [](zolt_param_t &p) { p.bFrameBias = -91; }, { "bFrameBias (--bframe-bias) must be between -90 and 100" } },
        { "bias101", [](zolt_param_t &p) { p.bFrameBias = 101; }, { "bFrameBias (--bframe-bias) must be between -90 and 100" } },
        { "biasLimits", [](zolt_param_t &p) { p.bFrameBias = -90; }, {} },
        // every field has the range of its command-line option
        { "depth7", [](zolt_param_t &p) { p.internalBitDepth = 7; }, { "InternalBitDepth must be 8, the only depth supported" } },
        { "depthIntMin", [](zolt_param_t &p) { p.internalBitDepth = INT_MIN; },
          { kQpRange, "InternalBitDepth must be 8, the only depth supported" } },
        { "depthIntMax", [](zolt_param_t &p) { p.internalBitDepth = INT_MAX; }, { "InternalBitDepth must be <= zolt_max_bit_depth" } },
        { "logMinus2", [](zolt_param_t &p) { p.logLevel = -2; }, {}, true },
        { "log4", [](zolt_param_t &p) { p.logLevel = 4; }, { "logLevel (--log) must be between -1 and 3" } },
        { "logLimits", [](zolt_param_t &p) { p.logLevel = ZOLT_LOG_NONE; }, {} },
        { "wpp2", [](zolt_param_t &p) { p.bEnableWavefront = 2; }, { "bEnableWavefront (--wpp) must be 0 or 1" } },
        { "frameThreads257", [](zolt_param_t &p) { p.frameNumThreads = 257; p.lookaheadDepth = 250; },
          { kFrameThreadsLookahead, "frameNumThreads (--frame-threads) must be 256 or less" } },
        { "frameThreads100000", [](zolt_param_t &p) { p.frameNumThreads = p.lookaheadDepth = 100000; },
          { "frameNumThreads (--frame-threads) must be 256 or less", kLookahead } },
        { "fps1001", [](zolt_param_t &p) { p.frameRate = 1001; }, { "Frame rate must be 1000 or less" } },
        { "fps1000", [](zolt_param_t &p) { p.frameRate = 1000; }, {} },
        { "refresh3", [](zolt_param_t &p) { p.decodingRefreshType = 3; },
          { "decodingRefreshType (--refresh) must be between 0 and 2" } },
        { "refreshMinus1", [](zolt_param_t &p) { p.decodingRefreshType = -1; },
          { "decodingRefreshType (--refresh) must be between 0 and 2" } },
        { "keyintMinMinus1", [](zolt_param_t &p) { p.keyframeMin = -1; }, { "keyframeMin must be 0 (auto) or more" } },
        { "lookahead0", [](zolt_param_t &p) { p.lookaheadDepth = 0; }, { kFrameThreadsLookahead, kLookahead } },
        { "lookahead251", [](zolt_param_t &p) { p.lookaheadDepth = 251; }, { kLookahead } },
        { "lookahead250", [](zolt_param_t &p) { p.lookaheadDepth = 250; }, {} },
        { "scenecutMinus1", [](zolt_param_t &p) { p.scenecutThreshold = -1; }, { "scenecutThreshold must be between 0 and 100" } },
        { "scenecut101", [](zolt_param_t &p) { p.scenecutThreshold = 101; }, { "scenecutThreshold must be between 0 and 100" } },
        { "rdpenalty3", [](zolt_param_t &p) { p.rdPenalty = 3; }, { "rdPenalty (--rdpenalty) must be between 0 and 2" } },
        { "hash4", [](zolt_param_t &p) { p.decodedPictureHashSEI = 4; }, { "decodedPictureHashSEI (--hash) must be between 0 and 3" } },
        { "hashMinus1", [](zolt_param_t &p) { p.decodedPictureHashSEI = -1; },
          { "decodedPictureHashSEI (--hash) must be between 0 and 3" } },
        { "hash3", [](zolt_param_t &p) { p.decodedPictureHashSEI = 3; }, {} },
        { "bitrateMinus1", [](zolt_param_t &p) { p.rc.bitrate = -1; }, { "rc.bitrate (--bitrate) must be between 0 and 800000" } },
        { "bitrate800001", [](zolt_param_t &p) { p.rc.bitrate = 800001; }, { "rc.bitrate (--bitrate) must be between 0 and 800000" } },
        { "toleranceZero", [](zolt_param_t &p) { p.rc.rateTolerance = 0; }, { "rc.rateTolerance must be a finite number above 0" } },
        { "toleranceInf", [](zolt_param_t &p) { p.rc.rateTolerance = INFINITY; }, { "rc.rateTolerance must be a finite number above 0" } },
        { "qcompressNaN", [](zolt_param_t &p) { p.rc.qCompress = NAN; }, { "rc.qCompress must be between 0 and 1" } },
        { "qcompressAbove1", [](zolt_param_t &p) { p.rc.qCompress = 1.5; }, { "rc.qCompress must be between 0 and 1" } },
        { "qcompressLimits", [](zolt_param_t &p) { p.rc.qCompress = 1; }, {} },
        { "ipFactorMinus1", [](zolt_param_t &p) { p.rc.ipFactor = -1; }, { "rc.ipFactor must be a finite number above 0" } },
        { "pbFactorNaN", [](zolt_param_t &p) { p.rc.pbFactor = NAN; }, { "rc.pbFactor must be a finite number above 0" } },
        { "qpStep0", [](zolt_param_t &p) { p.rc.qpStep = 0; }, { "rc.qpStep must be between 1 and 51" } },
        { "qpStep52", [](zolt_param_t &p) { p.rc.qpStep = 52; }, { "rc.qpStep must be between 1 and 51" } },
        { "crfMinus1", [](zolt_param_t &p) { p.rc.rateFactor = -1; }, { "rc.rateFactor must be between 0 and 51" } },
        { "crf52", [](zolt_param_t &p) { p.rc.rateFactor = 52; }, { "rc.rateFactor must be between 0 and 51" } },
        { "crfNumberAbove51", [](zolt_param_t &p) { p.crf = 51.5; }, { "crf (--crf) must be a number between 0 and 51" } },
        { "crfNotANumber", [](zolt_param_t &p) { p.crf = std::nan(""); }, { "crf (--crf) must be a number between 0 and 51" } },
        { "fpsDenomMissing", [](zolt_param_t &p) { p.fpsNum = 30000; }, { "fpsNum and fpsDenom must both be 0 or both be above 0" } },
        { "fpsNegative", [](zolt_param_t &p) { p.fpsNum = -30; p.fpsDenom = -1; }, { "fpsNum and fpsDenom must both be 0 or both be above 0" } },
        { "qgSize4", [](zolt_param_t &p) { p.qgSize = 4; }, { "qgSize (--qg-size) must be 8, 16, 32 or 64" } },
        { "qgSize24", [](zolt_param_t &p) { p.qgSize = 24; }, { "qgSize (--qg-size) must be 8, 16, 32 or 64" } },
        { "qgSize128", [](zolt_param_t &p) { p.qgSize = 128; }, { "qgSize (--qg-size) must be 8, 16, 32 or 64" } },
        { "qgSize64Ctu16", [](zolt_param_t &p) { p.qgSize = 64; p.maxCUSize = 16; }, {} },
        { "aqMode2", [](zolt_param_t &p) { p.aqMode = 2; }, { "aqMode (--aq-mode) must be 0 (off) or 1 (variance)" } },
        { "aqModeMinus1", [](zolt_param_t &p) { p.aqMode = -1; }, { "aqMode (--aq-mode) must be 0 (off) or 1 (variance)" } },
        { "aqStrengthLimits", [](zolt_param_t &p) { p.aqMode = 1; p.aqStrength = 3; }, {} },
        { "aqStrengthAbove3", [](zolt_param_t &p) { p.aqStrength = 3.01; }, { "aqStrength (--aq-strength) must be a number between 0 and 3" } },
        { "aqStrengthNaN", [](zolt_param_t &p) { p.aqStrength = NAN; }, { "aqStrength (--aq-strength) must be a number between 0 and 3" } },
        { "fastSplitNoiseAbove10", [](zolt_param_t &p) { p.fastSplitNoise = 10.5; }, { "fastSplitNoise (--fast-split-noise) must be a number between 0 and 10" } },
        { "fastSplitNoiseNaN", [](zolt_param_t &p) { p.fastSplitNoise = NAN; }, { "fastSplitNoise (--fast-split-noise) must be a number between 0 and 10" } },
        { "fastIntraSatdNegative", [](zolt_param_t &p) { p.fastIntraSatd = -1; }, { "fastIntraSatd (--fast-intra-satd) must be a number between 0 and 10" } },
        { "chromaRdCands0", [](zolt_param_t &p) { p.chromaRdCandidates = 0; }, { "chromaRdCandidates (--chroma-rd-cands) must be between 1 and 5" } },
        { "chromaRdCands6", [](zolt_param_t &p) { p.chromaRdCandidates = 6; }, { "chromaRdCandidates (--chroma-rd-cands) must be between 1 and 5" } },
        { "intra4RdCands0", [](zolt_param_t &p) { p.intra4RdCandidates = 0; }, { "intra4RdCandidates (--intra4-rd-cands) must be between 1 and 8" } },
        { "intra4RdCands9", [](zolt_param_t &p) { p.intra4RdCandidates = 9; }, { "intra4RdCandidates (--intra4-rd-cands) must be between 1 and 8" } },
        { "intra4BitsWeight0", [](zolt_param_t &p) { p.intra4BitsWeight = 0; }, { "intra4BitsWeight (--intra4-bits-weight) must be between 1 and 8" } },
        { "intra4BitsWeight9", [](zolt_param_t &p) { p.intra4BitsWeight = 9; }, { "intra4BitsWeight (--intra4-bits-weight) must be between 1 and 8" } },
        { "tskipRdCandsMinus1", [](zolt_param_t &p) { p.tskipRdCandidates = -1; }, { "tskipRdCandidates (--tskip-rd-cands) must be between 0 and 8" } },
        { "tskipRdCands9", [](zolt_param_t &p) { p.tskipRdCandidates = 9; }, { "tskipRdCandidates (--tskip-rd-cands) must be between 0 and 8" } },
    };
    // The table lives until the program ends, so the reference stays valid for callers.
    return cases;
}

// Flags are 0 or 1; 2, -1 and INT_MIN each fail with the flag's own message, 1 passes.
struct FlagField
{
    // A pointer to member lets one loop set any flag by table row. It fits only fields of type
    // int.
    int zolt_param_t::*field;
    // The bare text, without the log prefix, which errors() adds.
    const char *message;
};

// bEnableWavefront is not listed because it does not follow the pattern: -1 logs "WaveFrontSynchro
// cannot be negative" and only 2 logs the "0 or 1" message. Its rows are in checkCases() instead.
const std::vector<FlagField> &flagFields()
{
    static const std::vector<FlagField> fields = {
        { &zolt_param_t::bOpenGOP, "bOpenGOP must be 0 or 1" },
        { &zolt_param_t::bBPyramid, "bBPyramid (--b-pyramid) must be 0 or 1" },
        { &zolt_param_t::bEnableCutree, "bEnableCutree (--cutree) must be 0 or 1" },
        { &zolt_param_t::bEnableConstrainedIntra, "bEnableConstrainedIntra (--constrained-intra) must be 0 or 1" },
        { &zolt_param_t::bEnableStrongIntraSmoothing,
          "bEnableStrongIntraSmoothing (--strong-intra-smoothing) must be 0 or 1" },
        { &zolt_param_t::bEnableWeightedPred, "bEnableWeightedPred must be 0 or 1" },
        { &zolt_param_t::bEnableWeightedBiPred, "bEnableWeightedBiPred must be 0 or 1" },
        { &zolt_param_t::bEnableAMP, "bEnableAMP (--amp) must be 0 or 1" },
        { &zolt_param_t::bEnableRectInter, "bEnableRectInter (--rect) must be 0 or 1" },
        { &zolt_param_t::bEnableCbfFastMode, "bEnableCbfFastMode (--fast-cbf) must be 0 or 1" },
        { &zolt_param_t::bEnableEarlySkip, "bEnableEarlySkip (--early-skip) must be 0 or 1" },
        { &zolt_param_t::bEnableRDO, "bEnableRDO (--rdo) must be 0 or 1" },
        { &zolt_param_t::bEnableRDOQ, "bEnableRDOQ (--rdoq) must be 0 or 1" },
        { &zolt_param_t::bEnableSignHiding, "bEnableSignHiding (--signhide) must be 0 or 1" },
        { &zolt_param_t::bEnableTransformSkip, "bEnableTransformSkip (--tskip) must be 0 or 1" },
        { &zolt_param_t::bEnableTSkipFast, "bEnableTSkipFast (--tskip-fast) must be 0 or 1" },
        { &zolt_param_t::bEnableRDOQTS, "bEnableRDOQTS (--rdoqts) must be 0 or 1" },
        { &zolt_param_t::bEnableLoopFilter, "bEnableLoopFilter (--lft) must be 0 or 1" },
        { &zolt_param_t::bEnableSAO, "bEnableSAO (--sao) must be 0 or 1" },
        { &zolt_param_t::saoLcuBoundary, "saoLcuBoundary (--sao-lcu-bounds) must be 0 or 1" },
        { &zolt_param_t::saoLcuBasedOptimization, "saoLcuBasedOptimization (--sao-lcu-opt) must be 0 or 1" },
    };
    return fields;
}

// Tries each flag alone with two values just outside the range, the most negative int, and 1.
// Passing with 1 also shows that switching on a single flag does not clash with the rest of the
// default record.
TEST(CheckParamsFlags, OnlyZeroAndOnePass)
{
    zolt_setup_primitives(nullptr, -1);
    for (const FlagField &f : flagFields())
        for (int value : { 2, -1, INT_MIN, 1 })
        {
            // A fresh record for each value keeps one bad flag from adding its message to the next
            // result.
            zolt_param_t p = validParam();
            p.*f.field = value;
            // Only one stderr capture can be active at a time, so each one is ended by
            // GetCapturedStderr before the loop comes round to start another.
            CaptureStderr();
            int result = zolt_check_params(&p);
            std::string log = GetCapturedStderr();
            EXPECT_EQ(log, value == 1 ? "" : errors({ f.message })) << f.message << " " << value;
            EXPECT_EQ(result != 0, value != 1);
        }
}

// Test output finds this through the namespace of CheckCase, so it must stay beside the type.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }

// Holds no state of its own; the row arrives through GetParam().
class CheckParams : public testing::TestWithParam<CheckCase> {};

// Compares the whole captured text, so a missing, extra or reordered message fails the case. The
// ctu0 row, for example, must give exactly six lines.
TEST_P(CheckParams, LogsExactlyTheFailedChecks)
{
    // Runs again for each row, so when the whole table runs in one process, calls after the first
    // must leave things working.
    zolt_setup_primitives(nullptr, -1);
    zolt_param_t p = validParam();
    // The edit comes after validParam() has filled the record, so it has the last word on each
    // field it touches.
    GetParam().change(p);
    CaptureStderr();
    int result = zolt_check_params(&p);
    std::string log = GetCapturedStderr();
    EXPECT_EQ(log, errors(GetParam().messages));
    // Only zero or non-zero is tested here, not a particular error value. A row must fail if it
    // lists messages or is marked silent; logLevel -2 has no messages and still has to return
    // non-zero.
    EXPECT_EQ(result != 0, !GetParam().messages.empty() || GetParam().silent);
}

// The generator makes the names readable and usable in a filter, for example
// Table/CheckParams.LogsExactlyTheFailedChecks/ctu48. ValuesIn copies the rows, so the tests do
// not depend on the original table.
INSTANTIATE_TEST_SUITE_P(Table, CheckParams, testing::ValuesIn(checkCases()),
                         [](const testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

// Starts from a record full of junk, so a field that the defaults skip keeps a visible non-zero
// value instead of passing by luck.
TEST(ParamDefault, ClearsEveryFieldBeforeSettingDefaults)
{
    zolt_param_t p;
    // 0xA5 in each byte makes every integer field non-zero, which an untouched stack variable
    // would not guarantee.
    memset(&p, 0xA5, sizeof(p));
    zolt_param_default(&p);
    EXPECT_EQ(p.keyframeMin, 0);
    EXPECT_EQ(p.bOpenGOP, 0);
    EXPECT_EQ(p.rc.bitrate, 0);
    EXPECT_EQ(p.rc.rateFactor, 0);
    EXPECT_EQ(p.frameRate, 0);
    EXPECT_EQ(p.rc.rateControlMode, ZOLT_RC_CQP);
    // The defaults go through float: 1.4f widened to double is about 1.39999998, not 1.4. The
    // comparison is exact, so writing the default as a double literal would change the stored
    // value and fail here.
    EXPECT_EQ(p.rc.ipFactor, (double)1.4f);
    EXPECT_EQ(p.rc.pbFactor, (double)1.3f);
    EXPECT_NE(p.rc.ipFactor, 1.4);
}

// One call of zolt_param_apply_profile: the name passed in, the return value, the keyframeMax left
// in the record and the exact log text.
struct ProfileCase
{
    const char *profile;
    int result;
    // Also decides the expected bOpenGOP: a value of 1 means that the profile must have switched
    // open GOP off.
    int keyframeMax;
    const char *log;
};

// Streaming a null char pointer is not allowed, and the first row has one, so it is replaced by a
// word.
void PrintTo(const ProfileCase &c, std::ostream *os) { *os << (c.profile ? c.profile : "null"); }

class ApplyProfile : public testing::TestWithParam<ProfileCase> {};

TEST_P(ApplyProfile, ResultRecordAndMessage)
{
    zolt_param_t p = validParam();
    // The default is 0, so it is set to 1 first; otherwise the clearing done by "mainstillpicture"
    // could not be seen.
    p.bOpenGOP = 1;
    CaptureStderr();
    EXPECT_EQ(zolt_param_apply_profile(&p, GetParam().profile), GetParam().result);
    EXPECT_EQ(GetCapturedStderr(), GetParam().log);
    EXPECT_EQ(p.keyframeMax, GetParam().keyframeMax);
    // Shows both sides: the still picture profile turns 1 into 0, and the other rows, including
    // the two that return -1, leave the 1 in place.
    EXPECT_EQ(p.bOpenGOP, GetParam().keyframeMax == 1 ? 0 : 1);
}

// A null profile is accepted and changes neither checked field. Names are case sensitive, so
// "Main" is unknown while "main" passes. "main10" is known but returns -1 with a warning rather
// than an error. The 250 is the default keyframeMax.
INSTANTIATE_TEST_SUITE_P(Table, ApplyProfile, testing::Values(
    ProfileCase{ nullptr, 0, 250, "" },
    ProfileCase{ "main", 0, 250, "" },
    ProfileCase{ "main10", -1, 250, "zolt [warning]: not compiled for 16bpp. Falling back to main profile.\n" },
    ProfileCase{ "mainstillpicture", 0, 1, "" },
    ProfileCase{ "Main", -1, 250, "zolt [error]: unknown profile <Main>\n" }));

// Checks the name printed for each level and the rule that a message appears only if its level is
// not above the record's logLevel.
TEST(Log, LevelNamesAndThreshold)
{
    zolt_param_t p = validParam();
    p.logLevel = ZOLT_LOG_DEBUG;
    CaptureStderr();
    // 7 lies above the debug threshold and is dropped. -2 lies below it, so it is printed, but
    // with "unknown" because it has no name: the threshold is an upper bound only.
    for (int level : { 0, 1, 2, 3, 7, -2 })
        zolt_log(&p, level, "%d\n", level);
    EXPECT_EQ(GetCapturedStderr(), "zolt [error]: 0\nzolt [warning]: 1\nzolt [info]: 2\nzolt [debug]: 3\n"
                                   "zolt [unknown]: -2\n");

    // Even errors, the lowest named level, must vanish at this setting.
    p.logLevel = ZOLT_LOG_NONE;
    CaptureStderr();
    zolt_log(&p, ZOLT_LOG_ERROR, "hidden\n");
    EXPECT_EQ(GetCapturedStderr(), "");
}

// Checks that each block is aligned to 32 bytes and writable over its full length, whatever the
// size asked for.
TEST(Memory, AlignedBlocksAndNullFree)
{
    // 0 must still give a real pointer, and 31 and 33 lie on either side of the alignment unit.
    // The last size is large and not a multiple of it.
    for (size_t size : { 0, 1, 31, 33, 4096, 1000001 })
    {
        // Blocks from zolt_malloc are given back with zolt_free, as below, not with plain free.
        void *ptr = zolt_malloc(size);
        ASSERT_NE(ptr, nullptr);
        EXPECT_EQ((uintptr_t)ptr % 32, 0u) << size;
        // Touches every byte requested, so a block that is too short can show up under a memory
        // checker. For size 0 it writes nothing.
        memset(ptr, 0, size);
        zolt_free(ptr);
    }
    // Freeing null must do nothing, as with the standard free.
    zolt_free(nullptr);
    EXPECT_EQ(zolt_max_bit_depth, 8);
}

// Elapsed times must come from the monotonic clock: a wall-clock step would corrupt fps and durations.
TEST(Mdate, MicrosecondsOfTheMonotonicClock)
{
    using namespace std::chrono;
    // Cuts the clock to whole microseconds. A result in another unit or from a clock with another
    // starting point would fall outside the two readings taken around the call.
    auto micros = [] { return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count(); };
    int64_t before = micros();
    int64_t m = zolt_mdate();
    int64_t after = micros();
    // Equality is allowed because all three readings can fall within the same microsecond.
    EXPECT_LE(before, m);
    EXPECT_LE(m, after);
}

// The geometry is shared by the whole process and fixed by the first successful call. Any other
// test that sets it in the same process must therefore use CU size 64 and bit depth 8, or the
// first assertion here fails.
TEST(SetGlobals, FirstCallBuildsGeometryLaterCallsMustMatch)
{
    zolt_setup_primitives(nullptr, -1);
    zolt_param_t p = validParam();
    ASSERT_EQ(zolt_set_globals(&p), 0);
    EXPECT_EQ(zolt::g_maxCUWidth, 64u);
    EXPECT_EQ(zolt::g_maxCUHeight, 64u);
    // 64 >> 4 is 4, the side of the smallest unit in samples, which gives the 16x16 grid of 256
    // units used below.
    EXPECT_EQ(zolt::g_maxCUDepth, 4u);
    EXPECT_EQ(zolt::g_addCUDepth, 1u);
    EXPECT_EQ(zolt::g_bitDepth, 8);
    // z-order over a 16x16 grid of 4x4 units
    const uint32_t zscanStart[] = { 0, 1, 16, 17, 2, 3, 18, 19, 32 };
    // The bits of a z-order index alternate between x and y, starting with x. Index 3 (binary 11)
    // is x 1, y 1, so raster 1 * 16 + 1 = 17; index 4 is x 2, y 0, so raster 2; index 8 is x 0, y
    // 2, so raster 32.
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(zolt::g_zscanToRaster[i], zscanStart[i]) << i;
    // With all eight bits set, x and y are both 15, the bottom right unit, and both orders end at
    // 255.
    EXPECT_EQ(zolt::g_zscanToRaster[255], 255u);
    for (uint32_t i = 0; i < 256; i++)
    {
        uint32_t raster = zolt::g_zscanToRaster[i];
        // Getting i back for all 256 values proves that the two tables are inverses and that no
        // raster position is used twice.
        EXPECT_EQ(zolt::g_rasterToZscan[raster], i);
        // Unit to sample position: raster 17 is column 1, row 1, so both offsets are 4.
        EXPECT_EQ(zolt::g_rasterToPelX[raster], (raster % 16) * 4);
        EXPECT_EQ(zolt::g_rasterToPelY[raster], (raster / 16) * 4);
    }

    // One capture covers the three calls below. The expected text has only two lines, so it also
    // proves that the repeated matching call logs nothing.
    CaptureStderr();
    EXPECT_EQ(zolt_set_globals(&p), 0);
    // 32 is a valid CU size by itself; it is refused only because it differs from the geometry
    // already in place.
    p.maxCUSize = 32;
    EXPECT_EQ(zolt_set_globals(&p), -1);
    // Put back so that the next call differs in bit depth alone and logs just that message.
    p.maxCUSize = 64;
    p.internalBitDepth = 7;
    EXPECT_EQ(zolt_set_globals(&p), -1);
    EXPECT_EQ(GetCapturedStderr(),
              "zolt [error]: maxCUSize must be the same for all encoders in a single process\n"
              "zolt [error]: internalBitDepth must be the same for all encoders in a single process\n");
    // A refused call must leave the existing geometry as it was, since encoders already open rely
    // on it.
    EXPECT_EQ(zolt::g_maxCUWidth, 64u);
}

// The complete summary of the default record. There is no line for chroma QP offsets or RDpenalty,
// which appear once they are non-zero. Each tool name is followed by a space, so the last line
// ends in a space before the line break.
const char *const kDefaultSummary =
    "zolt [info]: CU size                      : 64\n"
    "zolt [info]: Max RQT depth inter / intra  : 3 / 3\n"
    "zolt [info]: ME method / range / maxmerge : star / 60 / 5\n"
    "zolt [info]: Keyframe min / max           : 0 / 250\n"
    "zolt [info]: Rate Control                 : CQP-32\n"
    "zolt [info]: Lookahead len / -b / bAdapt  : 10 / 0 / 1\n"
    "zolt [info]: Concurrently encoded frames  : 1\n"
    "zolt [info]: tools: rect amp rdo rdoq lft sao sao-lcu sign-hide tskip tskip-fast rdoqts \n";

// Compares the full text, so a new or removed summary line must be reflected in kDefaultSummary.
TEST(PrintParams, DefaultSummary)
{
    zolt_param_t p = validParam();
    CaptureStderr();
    zolt_print_params(&p);
    EXPECT_EQ(GetCapturedStderr(), kDefaultSummary);

    // Summary lines are logged at info level, so a warning threshold must hide all of them.
    p.logLevel = ZOLT_LOG_WARNING;
    CaptureStderr();
    zolt_print_params(&p);
    EXPECT_EQ(GetCapturedStderr(), "");
}

// An edit to the passing record and a piece of summary text that it must produce.
struct SummaryCase
{
    std::function<void(zolt_param_t &)> change;
    // Searched for as plain text, so it can be part of a line or run over several lines.
    const char *line;
};

void PrintTo(const SummaryCase &c, std::ostream *os) { *os << c.line; }

class PrintParamsLine : public testing::TestWithParam<SummaryCase> {};

// Looks for the text anywhere in the output, so each row states only what its edit changes and not
// the whole summary.
TEST_P(PrintParamsLine, ContainsLine)
{
    zolt_param_t p = validParam();
    GetParam().change(p);
    CaptureStderr();
    zolt_print_params(&p);
    std::string log = GetCapturedStderr();
    EXPECT_NE(log.find(GetParam().line), std::string::npos) << log;
}

// The CRF rows show that the value comes from crf and is printed without needless decimals: 23
// gives "CRF-23" and 23.5 gives "CRF-23.5". Setting only crQpOffset still prints both offsets, as
// "0 / -3".
INSTANTIATE_TEST_SUITE_P(Table, PrintParamsLine, testing::Values(
    SummaryCase{ [](zolt_param_t &p) { p.bOpenGOP = 1; }, "zolt [info]: Keyframe min / max           : open-gop\n" },
    SummaryCase{ [](zolt_param_t &p) { p.rc.rateControlMode = 2; p.crf = 23; },
                 "zolt [info]: Rate Control                 : CRF-23\n" },
    SummaryCase{ [](zolt_param_t &p) { p.rc.rateControlMode = 2; p.crf = 23.5; },
                 "zolt [info]: Rate Control                 : CRF-23.5\n" },
    SummaryCase{ [](zolt_param_t &p) { p.rc.rateControlMode = 0; p.rc.bitrate = 900; },
                 "zolt [info]: Rate Control                 : ABR-900 kbps\n" },
    SummaryCase{ [](zolt_param_t &p) { p.crQpOffset = -3; }, "zolt [info]: Cb/Cr QP Offset              : 0 / -3\n" },
    SummaryCase{ [](zolt_param_t &p) { p.rdPenalty = 2; }, "zolt [info]: RDpenalty                    : 2\n" },
    SummaryCase{ [](zolt_param_t &p) { p.searchMethod = 0; }, "ME method / range / maxmerge : dia / 60 / 5\n" },
    SummaryCase{ [](zolt_param_t &p) {
                     // Leaves the dependent flags on while their parents go off: without SAO
                     // "sao-lcu" is dropped, and without transform skip so are "tskip-fast" and
                     // "rdoqts". Only "rdo" is left. The expected text spans two lines, which also
                     // shows that nothing is printed between them.
                     p.bEnableRectInter = p.bEnableAMP = p.bEnableRDOQ = p.bEnableLoopFilter = p.bEnableSAO = 0;
                     p.bEnableSignHiding = p.bEnableTransformSkip = 0;
                 }, "zolt [info]: Concurrently encoded frames  : 1\nzolt [info]: tools: rdo \n" },
    SummaryCase{ [](zolt_param_t &p) {
                     // RDO is the one tool in this row whose absence is spelled out, as "no-rdo";
                     // other tools that are off are left out of the list.
                     p.bEnableRDO = 0; p.bEnableCbfFastMode = p.bEnableConstrainedIntra = p.bEnableEarlySkip = 1;
                     // The reverse of the row above: the parents stay on, so "sao", "tskip" and
                     // "rdoqts" remain while only "sao-lcu" and "tskip-fast" disappear.
                     p.saoLcuBasedOptimization = p.bEnableTSkipFast = 0;
                     p.bEnableWeightedPred = p.bEnableWeightedBiPred = 1;
                 }, "tools: rect amp cfm cip esd no-rdo rdoq lft sao sign-hide tskip rdoqts weightp weightbp \n" }));

// An invalid record must be refused with null and a reason in the log. The text is searched for
// rather than compared, so opening may log other lines too.
TEST(EncoderOpen, InvalidRecordGivesNull)
{
    zolt_param_t p = validParam();
    p.frameRate = 0;
    CaptureStderr();
    EXPECT_EQ(zolt_encoder_open(&p), nullptr);
    EXPECT_NE(GetCapturedStderr().find("zolt [error]: Frame rate must be more than 1\n"), std::string::npos);
}

// A configuration the encoder codes today: all-intra, no loop filters, constant QP.
zolt_param_t openableParam()
{
    zolt_param_t p = validParam();
    // Keeps the library's messages out of the test output, so tests that use this record cannot
    // check log text.
    p.logLevel = ZOLT_LOG_NONE;
    // 1 means intra-only, and 0 would leave the choice to the encoder.
    p.keyframeMax = 1;
    p.bEnableLoopFilter = p.bEnableSAO = 0;
    return p;
}

// Opening writes its final settings back into the caller's record, so the record is checked after
// the call. The rest covers an encoder that never receives a picture.
TEST(EncoderOpen, ConfiguresRecordAndClosesWithoutPictures)
{
    zolt_param_t p = openableParam();
    p.bEnableWavefront = 0;
    // 8 is a valid count, so the 1 read back below shows that opening reduced it for a record with
    // wavefront off.
    p.poolNumThreads = 8;
    zolt_t *enc = zolt_encoder_open(&p);
    // Stops the test on null, because every later call needs the handle.
    ASSERT_NE(enc, nullptr);
    // It was 0, meaning auto, and is settled as 1 to go with a keyframeMax of 1.
    EXPECT_EQ(p.keyframeMin, 1);
    EXPECT_EQ(p.poolNumThreads, 1);

    // An arbitrary non-zero start value: with a null output pointer the headers call must return 0
    // and leave the count alone.
    int count = 7;
    EXPECT_EQ(zolt_encoder_headers(enc, nullptr, &count), 0);
    EXPECT_EQ(count, 7);

    // Starts as an ordinary number, so a NaN afterwards can only have been written by the close
    // call.
    double psnr = 1.0;
    // Ends the life of the handle; enc must not be used after this.
    zolt_encoder_close(enc, &psnr);
    // With no pictures coded there is no average to report. NaN is unequal even to itself, so it
    // has to be tested with isnan.
    EXPECT_TRUE(std::isnan(psnr));
}

} // namespace
