// The parameter options: every parameter field that has a command-line name, with its range and setter.
#include "encoder/api/param_options.h"

#include <climits>

namespace zolt {

namespace {

// Expands to a captureless lambda, which converts to the plain function pointer the table stores.
// The cast to int drops any fraction, so a number option holding 0.5 reads as 0 through this
// getter and needs NUMBER beside it.
#define GET(field) [](const zolt_param_t *p) { return (int)p->field; }
// The unnamed third parameter is the height, which only a size option uses. Nothing is clamped or
// rejected here, so the value must be checked against the option's range before the call. Because
// the field is pasted in as text, a nested one such as rc.bitrate works too.
#define SET(field) [](zolt_param_t &p, int v, int) { p.field = v; }
// Fills the second getter slot of the number options, where it keeps the fraction that GET loses;
// the other options leave that slot null.
#define NUMBER(field) [](const zolt_param_t *p) { return (double)p->field; }

// The inner braces are the descriptor: name, kind, lowest and highest value, integer getter,
// number getter. After them come the two setters, of which an integer option has only the first.
// Both bounds are themselves accepted values.
#define INT(name, field, lo, hi) { { name, ZOLT_OPTION_INT, lo, hi, GET(field), nullptr }, SET(field), nullptr }
// The "no-" form stores 0 when given, the positive form 1; both report the field.
#define FLAG(name, field) \
    { { "no-" name, ZOLT_OPTION_FLAG, 0, 1, GET(field), nullptr }, SET(field), nullptr }, \
    { { name, ZOLT_OPTION_FLAG, 0, 1, GET(field), nullptr }, SET(field), nullptr }

} // namespace

// A FLAG row adds two entries, so "wpp" yields "no-wpp" and then "wpp" on the same field. Rows
// written out by hand do what the macros cannot: "input-res" stores two fields but reports only
// the width, and "crf" also switches the rate control mode, which "bitrate" and "qp" leave alone.
// "no-scenecut" works on a threshold instead of a 0 or 1 field: with 25 stored, 1 keeps 25 and 0
// stores 0, after which 1 gives 40. A number option must leave set null and fill setNumber.
const ParamOption g_paramOptions[] = {
    INT("threads", poolNumThreads, 0, 256),
    INT("frame-threads", frameNumThreads, 1, 256),
    INT("log", logLevel, -1, 3),
    { { "input-res", ZOLT_OPTION_SIZE, 2, ZOLT_MAX_PICTURE_SIDE, GET(sourceWidth), nullptr },
      [](zolt_param_t &p, int w, int h) { p.sourceWidth = w; p.sourceHeight = h; }, nullptr },
    INT("fps", frameRate, 1, 1000),
    FLAG("wpp", bEnableWavefront),
    INT("ctu", maxCUSize, 16, 64),
    INT("tu-intra-depth", quadtreeTUMaxDepthIntra, 1, 5),
    INT("tu-inter-depth", quadtreeTUMaxDepthInter, 1, 5),
    INT("me", searchMethod, 0, 4),
    INT("merange", searchRange, 0, 8191),
    INT("bpredrange", bipredSearchRange, 0, 8191),
    FLAG("rect", bEnableRectInter),
    FLAG("amp", bEnableAMP),
    FLAG("rdo", bEnableRDO),
    INT("max-merge", maxNumMergeCand, 1, 5),
    FLAG("early-skip", bEnableEarlySkip),
    FLAG("fast-cbf", bEnableCbfFastMode),
    FLAG("weightp", bEnableWeightedPred),
    FLAG("weightb", bEnableWeightedBiPred),
    INT("rdpenalty", rdPenalty, 0, 2),
    FLAG("tskip", bEnableTransformSkip),
    FLAG("tskip-fast", bEnableTSkipFast),
    FLAG("strong-intra-smoothing", bEnableStrongIntraSmoothing),
    FLAG("constrained-intra", bEnableConstrainedIntra),
    INT("refresh", decodingRefreshType, 0, 2),
    INT("keyint", keyframeMax, 0, INT_MAX),
    INT("rc-lookahead", lookaheadDepth, 1, 250),
    INT("bframes", bframes, 0, 14),
    INT("bframe-bias", bFrameBias, -90, 100),
    INT("b-adapt", bFrameAdaptive, 0, 2),
    FLAG("b-pyramid", bBPyramid),
    INT("ref", maxNumReferences, 1, 8),
    // off stores 0; "no-scenecut=0" (on) brings back the default threshold when it was off
    { { "no-scenecut", ZOLT_OPTION_FLAG, 0, 1, [](const zolt_param_t *p) { return p->scenecutThreshold ? 1 : 0; },
        nullptr },
      [](zolt_param_t &p, int on, int) { p.scenecutThreshold = on ? (p.scenecutThreshold ? p.scenecutThreshold : 40) : 0; },
      nullptr },
    INT("scenecut", scenecutThreshold, 0, 100),
    INT("bitrate", rc.bitrate, 0, 800000),
    INT("qp", rc.qp, 0, 51),
    { { "crf", ZOLT_OPTION_NUMBER, 0, 51, GET(crf), NUMBER(crf) }, nullptr,
      [](zolt_param_t &p, double v) { p.crf = v; p.rc.rateControlMode = ZOLT_RC_CRF; } },
    INT("cbqpoffs", cbQpOffset, -12, 12),
    INT("crqpoffs", crQpOffset, -12, 12),
    FLAG("rdoq", bEnableRDOQ),
    FLAG("rdoqts", bEnableRDOQTS),
    FLAG("signhide", bEnableSignHiding),
    FLAG("lft", bEnableLoopFilter),
    FLAG("sao", bEnableSAO),
    INT("sao-lcu-bounds", saoLcuBoundary, 0, 1),
    INT("sao-lcu-opt", saoLcuBasedOptimization, 0, 1),
    INT("hash", decodedPictureHashSEI, 0, 3),
    INT("intra-rd-cands", intraRdCandidates, 1, 8),
    FLAG("fast-intra64", bFastIntra64),
    INT("merge-rd-cands", mergeRdCandidates, 1, 5),
    FLAG("fast-amp", bFastAMP),
    FLAG("fast-inter-intra", bFastInterIntra),
    FLAG("fast-rdoq", bFastRdoq),
    FLAG("fast-rqt", bFastRqt),
    FLAG("fast-cu-split", bFastCuSplit),
    FLAG("fast-inter-choice", bFastInterChoice),
    FLAG("fast-intra-est", bFastIntraEstimate),
    FLAG("fast-hpel", bFastHalfSample),
    FLAG("fast-cu64", bFastCu64),
    FLAG("fast-intra-nxn", bFastIntraNxN),
    { { "fast-split-noise", ZOLT_OPTION_NUMBER, 0, 10, GET(fastSplitNoise), NUMBER(fastSplitNoise) }, nullptr,
      [](zolt_param_t &p, double v) { p.fastSplitNoise = v; } },
    FLAG("fast-cu-depth", bFastCuDepth),
    FLAG("fast-intra-mpm", bFastIntraMpm),
    FLAG("fast-qpel", bFastQuarterSample),
    INT("chroma-rd-cands", chromaRdCandidates, 1, 5),
    INT("intra4-rd-cands", intra4RdCandidates, 1, 8),
    INT("intra4-bits-weight", intra4BitsWeight, 1, 8),
    INT("tskip-rd-cands", tskipRdCandidates, 0, 8),
    FLAG("fast-inter-tskip", bFastInterTSkip),
    FLAG("fast-intra-depth", bFastIntraDepth),
    { { "fast-intra-satd", ZOLT_OPTION_NUMBER, 0, 10, GET(fastIntraSatd), NUMBER(fastIntraSatd) }, nullptr,
      [](zolt_param_t &p, double v) { p.fastIntraSatd = v; } },
    FLAG("fast-intra-chroma", bFastIntraChroma),
    FLAG("ssim", bEnableSsim),
    INT("qg-size", qgSize, 8, 64),
    INT("aq-mode", aqMode, 0, 1),
    { { "aq-strength", ZOLT_OPTION_NUMBER, 0, 3, GET(aqStrength), NUMBER(aqStrength) }, nullptr,
      [](zolt_param_t &p, double v) { p.aqStrength = v; } },
    FLAG("cutree", bEnableCutree),
};

// The table has no end marker, so loops over it need this count, which follows by itself when a
// row is added. It has to be computed here, since the header declares the array without a size.
// The extern declarations in that header also give both constants external linkage; a const at
// namespace scope would otherwise be private to this file.
const int g_numParamOptions = sizeof(g_paramOptions) / sizeof(g_paramOptions[0]);

} // namespace zolt
