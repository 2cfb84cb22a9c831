// The command-line option table: names, arguments, ranges, help texts and effects, in help order.
#include "cli/options.h"
#include "cli/CLIOptions.h"

#include <climits>

namespace zolt {

namespace {

typedef const CLIOptions &CliRef;
typedef const zolt_param_t &ParamRef;

#define GET_PARAM(field) [](CliRef, ParamRef p) { return (int)p.field; }
#define GET_CLI(member) [](CliRef c, ParamRef) { return (int)c.member; }
#define GET_LITERAL(value) [](CliRef, ParamRef) { return (int)(value); }
#define SET_PARAM(field) [](CLIOptions &, zolt_param_t &p, int v, const char *) { p.field = v; }
#define SET_CLI(member) [](CLIOptions &c, zolt_param_t &, int v, const char *) { c.member = v; }
#define SET_TEXT(member) [](CLIOptions &c, zolt_param_t &, int, const char *t) { c.member = t; }

#define INT_PARAM(name, letter, field, lo, hi, section, desc) \
    { name, letter, OptionArg::Int, lo, hi, section, desc, HelpDefault::Number, GET_PARAM(field), SET_PARAM(field) }
#define INT_CLI(name, letter, member, lo, hi, section, desc) \
    { name, letter, OptionArg::Int, lo, hi, section, desc, HelpDefault::Number, GET_CLI(member), SET_CLI(member) }
#define TEXT_CLI(name, letter, member, section, desc) \
    { name, letter, OptionArg::Text, 0, 0, section, desc, HelpDefault::None, nullptr, SET_TEXT(member) }
#define FLAG_PAIR(name, field, section, noDesc, desc) \
    { "no-" name, 0, OptionArg::None, 0, 0, section, noDesc, HelpDefault::None, nullptr, \
      [](CLIOptions &, zolt_param_t &p, int, const char *) { p.field = 0; } }, \
    { name, 0, OptionArg::None, 0, 0, nullptr, desc, HelpDefault::Flag, GET_PARAM(field), \
      [](CLIOptions &, zolt_param_t &p, int, const char *) { p.field = 1; } }

} // namespace

const char *const g_shortOptions = "o:f:F:r:i:b:s:q:whV";

const OptionSpec g_options[NUM_OPTIONS] = {
    { "help", 'h', OptionArg::None, 0, 0, "Standalone Executable Options:", "Show this help text",
      HelpDefault::Flag, GET_LITERAL(1), [](CLIOptions &c, zolt_param_t &, int, const char *) { c.bHelp = true; } },
    { "cpuid", 0, OptionArg::Int, 0, 8, nullptr, "Limit SIMD arch 0:auto 1:None 2:SSE2 .. 8:AVX2",
      HelpDefault::Number, GET_LITERAL(0), SET_CLI(cpuid) },
    INT_PARAM("threads", 0, poolNumThreads, 0, 256, nullptr, "Number of threads for thread pool (0: detect CPU core count)"),
    INT_PARAM("frame-threads", 'F', frameNumThreads, 1, 256, nullptr, "Number of concurrently encoded frames"),
    INT_PARAM("log", 0, logLevel, -1, 3, nullptr, "Logging level 0:ERROR 1:WARNING 2:INFO 3:DEBUG -1:NONE"),
    TEXT_CLI("csv", 0, csvName, nullptr, "`Comma separated value' log file, appends one line per run"),
    { "no-progress", 0, OptionArg::None, 0, 0, nullptr, "Disable progress reports",
      HelpDefault::None, nullptr, [](CLIOptions &c, zolt_param_t &, int, const char *) { c.bProgress = 0; } },
    TEXT_CLI("output", 'o', outputName, nullptr, "Bitstream output file name"),

    TEXT_CLI("input", 0, inputName, "Input Options:", "Raw YUV or Y4M input file name"),
    { "input-depth", 0, OptionArg::Int, 1, 16, nullptr, "Bit-depth of input file (YUV only)",
      HelpDefault::Number, GET_LITERAL(8), SET_CLI(inputDepth) },
    TEXT_CLI("input-res", 0, inputRes, nullptr, "Source picture size [w x h], auto-detect if Y4M"),
    INT_PARAM("fps", 0, frameRate, 1, 1000, nullptr, "Frame rate, auto-detect if Y4M"),
    INT_CLI("frame-skip", 0, frameSkip, 0, INT_MAX, nullptr, "Number of frames to skip at start of input file"),
    INT_CLI("frames", 'f', framesToBeEncoded, 0, INT_MAX, nullptr, "Number of frames to be encoded (0 implies all)"),

    TEXT_CLI("recon", 'r', reconName, "Reconstructed video options (debugging):", "Reconstructed image YUV or Y4M output file name"),
    { "recon-depth", 0, OptionArg::Int, 0, 16, nullptr, "Bit-depth of output file",
      HelpDefault::Number, GET_PARAM(internalBitDepth), SET_CLI(reconDepth) },

    FLAG_PAIR("wpp", bEnableWavefront, "Quad-Tree analysis:",
              "Disable Wavefront Parallel Processing", "Enable Wavefront Parallel Processing"),
    INT_PARAM("ctu", 's', maxCUSize, 16, 64, nullptr, "Maximum CU size (default: 64x64)"),
    INT_PARAM("tu-intra-depth", 0, quadtreeTUMaxDepthIntra, 1, 5, nullptr, "Max TU recursive depth for intra CUs"),
    INT_PARAM("tu-inter-depth", 0, quadtreeTUMaxDepthInter, 1, 5, nullptr, "Max TU recursive depth for inter CUs"),

    INT_PARAM("me", 0, searchMethod, 0, 4, "Temporal / motion search options:", "Motion search method 0:dia 1:hex 2:umh 3:star 4:full"),
    INT_PARAM("merange", 0, searchRange, 0, 8191, nullptr, "Motion search range"),
    INT_PARAM("bpredrange", 0, bipredSearchRange, 0, 8191, nullptr, "Motion search range for bipred refinement"),
    FLAG_PAIR("rect", bEnableRectInter, nullptr,
              "Disable rectangular motion partitions Nx2N and 2NxN", "Enable rectangular motion partitions Nx2N and 2NxN"),
    FLAG_PAIR("amp", bEnableAMP, nullptr,
              "Disable asymmetric motion partitions", "Enable asymmetric motion partitions, requires --rect"),
    FLAG_PAIR("rdo", bEnableRDO, nullptr,
              "Enable mode decision without rate distortion optimization", "Enable rate distortion-based mode decision"),
    INT_PARAM("max-merge", 0, maxNumMergeCand, 1, 5, nullptr, "Maximum number of merge candidates"),
    FLAG_PAIR("early-skip", bEnableEarlySkip, nullptr, "Disable early SKIP detection", "Enable early SKIP detection"),
    FLAG_PAIR("fast-cbf", bEnableCbfFastMode, nullptr, "Disable Cbf fast mode", "Enable Cbf fast mode"),

    INT_PARAM("rdpenalty", 0, rdPenalty, 0, 2, "Spatial / intra options:",
              "penalty for 32x32 intra TU in non-I slices. 0:disabled 1:RD-penalty 2:maximum"),
    FLAG_PAIR("tskip", bEnableTransformSkip, nullptr, "Disable intra transform skipping", "Enable intra transform skipping"),
    FLAG_PAIR("tskip-fast", bEnableTSkipFast, nullptr,
              "Disable fast intra transform skipping", "Enable fast intra transform skipping"),
    FLAG_PAIR("strong-intra-smoothing", bEnableStrongIntraSmoothing, nullptr,
              "Disable strong intra smoothing for 32x32 blocks", "Enable strong intra smoothing for 32x32 blocks"),
    FLAG_PAIR("constrained-intra", bEnableConstrainedIntra, nullptr,
              "Disable constrained intra prediction (use only intra coded reference pixels)",
              "Constrained intra prediction (use only intra coded reference pixels)"),

    INT_PARAM("refresh", 0, decodingRefreshType, 0, 2, "Slice decision options:",
              "Intra refresh type - 0:none, 1:CDR, 2:IDR (default: CDR)"),
    INT_PARAM("keyint", 'i', keyframeMax, 0, INT_MAX, nullptr, "Max intra period in frames"),
    INT_PARAM("rc-lookahead", 0, lookaheadDepth, 1, 250, nullptr,
              "Number of frames for frame-type lookahead (determines encoder latency)"),
    INT_PARAM("bframes", 'b', bframes, 0, 14, nullptr,
              "Maximum number of consecutive b-frames (now it only enables B GOP structure)"),
    INT_PARAM("bframe-bias", 0, bFrameBias, -90, 100, nullptr, "Bias towards B frame decisions"),

    INT_PARAM("bitrate", 0, rc.bitrate, 0, 800000, "QP, rate control and rate distortion options:",
              "Target bitrate (kbps), implies ABR"),
    INT_PARAM("qp", 'q', rc.qp, 0, 51, nullptr, "Base QP for CQP mode"),
    INT_PARAM("cbqpoffs", 0, cbQpOffset, -12, 12, nullptr, "Chroma Cb QP Offset"),
    INT_PARAM("crqpoffs", 0, crQpOffset, -12, 12, nullptr, "Chroma Cr QP Offset"),
    FLAG_PAIR("rdoq", bEnableRDOQ, nullptr, "Disable RDO quantization", "Enable RDO quantization"),
    FLAG_PAIR("rdoqts", bEnableRDOQTS, nullptr,
              "Disable RDO quantization with transform skip", "Enable RDO quantization with transform skip"),
    FLAG_PAIR("signhide", bEnableSignHiding, nullptr,
              "Disable hide sign bit of one coeff per TU (rdo)", "Hide sign bit of one coeff per TU (rdo)"),

    FLAG_PAIR("lft", bEnableLoopFilter, "Loop filter:", "Disable Loop Filter", "Enable Loop Filter"),

    FLAG_PAIR("sao", bEnableSAO, "Sample Adaptive Offset loop filter:",
              "Disable Sample Adaptive Offset", "Enable Sample Adaptive Offset"),
    INT_PARAM("sao-lcu-bounds", 0, saoLcuBoundary, 0, 1, nullptr,
              "0: right/bottom boundary areas skipped  1: non-deblocked pixels are used"),
    INT_PARAM("sao-lcu-opt", 0, saoLcuBasedOptimization, 0, 1, nullptr,
              "0: SAO picture-based optimization, 1: SAO LCU-based optimization "),

    INT_PARAM("hash", 0, decodedPictureHashSEI, 0, 3, "SEI options:",
              "Decoded Picture Hash SEI 0: disabled, 1: MD5, 2: CRC, 3: Checksum "),

    FLAG_PAIR("ssim", bEnableSsim, "Quality metrics:", "Disable SSIM calculation",
              "Calculate luma SSIM (8x8 windows on a 4x4 grid) per picture and for the whole encode"),
};

const struct option *longOptions()
{
    static struct option table[NUM_OPTIONS + 1];
    if (!table[0].name)
        for (int i = 0; i < NUM_OPTIONS; i++)
            table[i] = { g_options[i].name, g_options[i].arg == OptionArg::None ? no_argument : required_argument,
                         nullptr, g_options[i].shortName };
    return table;
}

} // namespace zolt
