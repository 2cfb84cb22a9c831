// The command-line option table: names, arguments, ranges, help texts and effects, in help order.
#include "cli/options.h"
#include "cli/CLIOptions.h"

#include <climits>

namespace zolt {

namespace {

// Describes the command line as one table that parsing and help both draw on. A row with a setter
// belongs to the front end and brings its own range and effect; a row without one is looked up by
// name among the encoder parameters, which then supply the range and the current value. The macros
// build the common kinds of row. paramOption makes the distinction, and optionRange and helpValue
// rest on it. longOptions turns the same rows, in the same order, into the form getopt_long reads,
// so an index means the same row in both tables.
typedef const CLIOptions &CliRef;
// Both aliases are references to const, so a getter that help calls cannot change the state it
// reports.
typedef const zolt_param_t &ParamRef;

// Reads the default from the encoder parameters for an option that is stored elsewhere:
// recon-depth is kept in CLIOptions, but its help shows internalBitDepth. The cast to int would
// drop a fraction, so this suits whole-number fields only.
#define GET_PARAM(field) [](CliRef, ParamRef p) { return (int)p.field; }
// For defaults that are not read from any state. The number has to be kept in step by hand with
// the real default: input-depth shows 8 because CLIOptions initialises inputDepth to 8. For the
// help row, 1 prints as Enabled.
#define GET_LITERAL(value) [](CliRef, ParamRef) { return (int)(value); }
// Reads the member from the CLIOptions object that help is called on. The cast to int loses
// nothing for framesToBeEncoded, although it is unsigned, because its row limits the value to
// INT_MAX.
#define GET_CLI(member) [](CliRef c, ParamRef) { return (int)c.member; }
// Stores the number it is handed and makes no range test of its own; the limits stand in the row.
// A setter that is not null also marks the row as one of the front end's, which keeps paramOption
// from looking the name up.
#define SET_CLI(member) [](CLIOptions &c, zolt_param_t &, int v, const char *) { c.member = v; }
// Keeps the pointer and makes no copy, so the text must outlive the CLIOptions object. Strings
// from argv do, since they last as long as the process.
#define SET_TEXT(member) [](CLIOptions &c, zolt_param_t &, int, const char *t) { c.member = t; }

// A row for a number that the encoder parameters own. With no setter, the name alone ties it to
// its record, so it must match the spelling zolt_param_option knows. The two zeros are not a real
// range: optionRange replaces them with the limits of the record. With no getter either, help
// relies on that record for the default.
#define INT_PARAM(name, letter, section, desc) \
    { name, letter, OptionArg::Int, 0, 0, section, desc, HelpDefault::Number, nullptr, nullptr }
// A row for a number held in CLIOptions. Here lo and hi are the real limits, because the setter
// makes optionRange use the row. The member serves as both the target and the source of the
// default; cpuid, input-depth and recon-depth are written out in full because their default comes
// from somewhere else.
#define INT_CLI(name, letter, member, lo, hi, section, desc) \
    { name, letter, OptionArg::Int, lo, hi, section, desc, HelpDefault::Number, GET_CLI(member), SET_CLI(member) }
// A row for a string held in CLIOptions. HelpDefault::None matters here: the row has neither a
// getter nor a parameter record, so helpValue would have nothing to read and would follow a null
// pointer.
#define TEXT_CLI(name, letter, member, section, desc) \
    { name, letter, OptionArg::Text, 0, 0, section, desc, HelpDefault::None, nullptr, SET_TEXT(member) }
// Makes two rows, the negative one first: "wpp" becomes no-wpp and wpp. The name must be a string
// literal, because "no-" is joined to it at compile time. Only the first row carries the section,
// so that the heading is printed once, and only the second shows a default. Neither has a setter,
// so each is looked up under its own full name. A pair counts as two rows in NUM_OPTIONS.
#define FLAG_PAIR(name, section, noDesc, desc) \
    { "no-" name, 0, OptionArg::None, 0, 0, section, noDesc, HelpDefault::None, nullptr, nullptr }, \
    { name, 0, OptionArg::None, 0, 0, nullptr, desc, HelpDefault::Flag, nullptr, nullptr }

} // namespace

// In getopt's notation a colon after a letter means that it takes a value. This must agree with
// the rows below: q is followed by a colon because qp needs a number, h is not because help takes
// none. A new letter in the table needs an entry here as well, or only its long name will work.
const char *const g_shortOptions = "o:f:F:r:i:b:s:q:whV";

// The order of the rows is the order of the help text, and a section title stands only on the
// first row of its group; null continues the group. NUM_OPTIONS has to change with every row added
// or removed. Too many rows do not compile, but too few leave zeroed rows at the end, whose null
// name would reach the help text.
const OptionSpec g_options[NUM_OPTIONS] = {
    { "help", 'h', OptionArg::None, 0, 0, "Standalone Executable Options:", "Show this help text",
      HelpDefault::Flag, GET_LITERAL(1), [](CLIOptions &c, zolt_param_t &, int, const char *) { c.bHelp = true; } },
    { "cpuid", 0, OptionArg::Int, 0, 8, nullptr, "Limit SIMD arch 0:auto 1:None 2:SSE2 .. 8:AVX2",
      HelpDefault::Number, GET_LITERAL(0), SET_CLI(cpuid) },
    INT_PARAM("threads", 0, nullptr, "Number of threads for thread pool (0: detect CPU core count)"),
    INT_PARAM("frame-threads", 'F', nullptr, "Number of concurrently encoded frames"),
    INT_PARAM("log", 0, nullptr, "Logging level 0:ERROR 1:WARNING 2:INFO 3:DEBUG -1:NONE"),
    TEXT_CLI("csv", 0, csvName, nullptr, "`Comma separated value' log file, appends one line per run"),
    { "no-progress", 0, OptionArg::None, 0, 0, nullptr, "Disable progress reports",
      HelpDefault::None, nullptr, [](CLIOptions &c, zolt_param_t &, int, const char *) { c.bProgress = 0; } },
    TEXT_CLI("output", 'o', outputName, nullptr, "Bitstream output file name"),

    TEXT_CLI("input", 0, inputName, "Input Options:", "Raw YUV or Y4M input file name"),
    { "input-depth", 0, OptionArg::Int, 1, 16, nullptr, "Bit-depth of input file (YUV only)",
      HelpDefault::Number, GET_LITERAL(8), SET_CLI(inputDepth) },
    TEXT_CLI("input-res", 0, inputRes, nullptr, "Source picture size [w x h], auto-detect if Y4M"),
    INT_PARAM("fps", 0, nullptr, "Frame rate, auto-detect if Y4M"),
    INT_CLI("frame-skip", 0, frameSkip, 0, INT_MAX, nullptr, "Number of frames to skip at start of input file"),
    INT_CLI("frames", 'f', framesToBeEncoded, 0, INT_MAX, nullptr, "Number of frames to be encoded (0 implies all)"),

    TEXT_CLI("recon", 'r', reconName, "Reconstructed video options (debugging):", "Reconstructed image YUV or Y4M output file name"),
    { "recon-depth", 0, OptionArg::Int, 0, 16, nullptr, "Bit-depth of output file",
      HelpDefault::Number, GET_PARAM(internalBitDepth), SET_CLI(reconDepth) },

    FLAG_PAIR("wpp", "Quad-Tree analysis:",
              "Disable Wavefront Parallel Processing", "Enable Wavefront Parallel Processing"),
    INT_PARAM("ctu", 's', nullptr, "Maximum CU size (default: 64x64)"),
    INT_PARAM("tu-intra-depth", 0, nullptr, "Max TU recursive depth for intra CUs"),
    INT_PARAM("tu-inter-depth", 0, nullptr, "Max TU recursive depth for inter CUs"),

    INT_PARAM("me", 0, "Temporal / motion search options:", "Motion search method 0:dia 1:hex 2:umh 3:star 4:full"),
    INT_PARAM("merange", 0, nullptr, "Motion search range"),
    INT_PARAM("bpredrange", 0, nullptr, "Motion search range for bipred refinement"),
    FLAG_PAIR("rect", nullptr,
              "Disable rectangular motion partitions Nx2N and 2NxN", "Enable rectangular motion partitions Nx2N and 2NxN"),
    FLAG_PAIR("amp", nullptr,
              "Disable asymmetric motion partitions", "Enable asymmetric motion partitions, requires --rect"),
    FLAG_PAIR("rdo", nullptr,
              "Enable mode decision without rate distortion optimization", "Enable rate distortion-based mode decision"),
    INT_PARAM("max-merge", 0, nullptr, "Maximum number of merge candidates"),
    FLAG_PAIR("early-skip", nullptr, "Disable early SKIP detection", "Enable early SKIP detection"),
    FLAG_PAIR("fast-cbf", nullptr, "Disable Cbf fast mode", "Enable Cbf fast mode"),
    FLAG_PAIR("weightp", nullptr, "Disable weighted prediction in P slices", "Enable weighted prediction in P slices"),
    FLAG_PAIR("weightb", nullptr, "Disable weighted prediction in B slices", "Enable weighted prediction in B slices"),

    INT_PARAM("rdpenalty", 0, "Spatial / intra options:",
              "penalty for 32x32 intra TU in non-I slices. 0:disabled 1:RD-penalty 2:maximum"),
    FLAG_PAIR("tskip", nullptr, "Disable intra transform skipping", "Enable intra transform skipping"),
    FLAG_PAIR("tskip-fast", nullptr,
              "Disable fast intra transform skipping", "Enable fast intra transform skipping"),
    FLAG_PAIR("strong-intra-smoothing", nullptr,
              "Disable strong intra smoothing for 32x32 blocks", "Enable strong intra smoothing for 32x32 blocks"),
    FLAG_PAIR("constrained-intra", nullptr,
              "Disable constrained intra prediction (use only intra coded reference pixels)",
              "Constrained intra prediction (use only intra coded reference pixels)"),

    INT_PARAM("refresh", 0, "Slice decision options:",
              "Intra refresh type - 0:none, 1:CDR, 2:IDR (default: CDR)"),
    INT_PARAM("keyint", 'i', nullptr, "Max intra period in frames"),
    INT_PARAM("rc-lookahead", 0, nullptr,
              "Number of frames for frame-type lookahead (determines encoder latency)"),
    INT_PARAM("bframes", 'b', nullptr,
              "Maximum number of consecutive b-frames"),
    INT_PARAM("bframe-bias", 0, nullptr, "Bias towards B frame decisions"),
    INT_PARAM("b-adapt", 0, nullptr, "B frame placement 0:always the maximum 1:fast 2:search the run lengths"),
    FLAG_PAIR("b-pyramid", nullptr, "Disable B frames as references", "Code the middle B frame of a run as a reference for the others"),
    INT_PARAM("ref", 0, nullptr, "Number of references per list of P and B frames (1 .. 8)"),
    { "no-scenecut", 0, OptionArg::None, 0, 0, nullptr, "Disable adaptive I-frame decision at scene cuts",
      HelpDefault::None, nullptr, nullptr },
    INT_PARAM("scenecut", 0, nullptr, "How aggressively I-frames are inserted at scene cuts, higher: more (0 disables)"),

    INT_PARAM("bitrate", 0, "QP, rate control and rate distortion options:",
              "Target bitrate (kbps), implies ABR"),
    INT_PARAM("qp", 'q', nullptr, "Base QP for CQP mode"),
    INT_PARAM("crf", 0, nullptr, "Quality-based constant rate factor (0-51, fractions allowed), implies CRF"),
    INT_PARAM("cbqpoffs", 0, nullptr, "Chroma Cb QP Offset"),
    INT_PARAM("crqpoffs", 0, nullptr, "Chroma Cr QP Offset"),
    FLAG_PAIR("rdoq", nullptr, "Disable RDO quantization", "Enable RDO quantization"),
    FLAG_PAIR("rdoqts", nullptr,
              "Disable RDO quantization with transform skip", "Enable RDO quantization with transform skip"),
    FLAG_PAIR("signhide", nullptr,
              "Disable hide sign bit of one coeff per TU (rdo)", "Hide sign bit of one coeff per TU (rdo)"),
    INT_PARAM("qg-size", 0, nullptr,
              "Side of the groups whose CUs may change the QP (8, 16, 32, 64; clamped to the CTU size)"),
    INT_PARAM("aq-mode", 0, nullptr, "Adaptive quantization 0:off 1:variance (QP offset per 16x16 block)"),
    INT_PARAM("aq-strength", 0, nullptr, "QP offset per doubling of a block's energy (0-3, fractions allowed)"),
    FLAG_PAIR("cutree", nullptr, "Disable lower QPs for blocks that later pictures reuse",
              "Lower the QP of blocks that later pictures reuse, from the lookahead's motion"),

    FLAG_PAIR("lft", "Loop filter:", "Disable Loop Filter", "Enable Loop Filter"),

    FLAG_PAIR("sao", "Sample Adaptive Offset loop filter:",
              "Disable Sample Adaptive Offset", "Enable Sample Adaptive Offset"),
    INT_PARAM("sao-lcu-bounds", 0, nullptr,
              "0: right/bottom boundary areas skipped  1: non-deblocked pixels are used"),
    INT_PARAM("sao-lcu-opt", 0, nullptr,
              "0: SAO picture-based optimization, 1: SAO LCU-based optimization "),

    INT_PARAM("hash", 0, "SEI options:",
              "Decoded Picture Hash SEI 0: disabled, 1: MD5, 2: CRC, 3: Checksum "),

    FLAG_PAIR("ssim", "Quality metrics:", "Disable SSIM calculation",
              "Calculate luma SSIM (8x8 windows on a 4x4 grid) per picture and for the whole encode"),

    TEXT_CLI("preset", 0, presetName, "Presets:",
             "Speed against compression, applied before the other options: ultrafast superfast veryfast faster "
             "fast medium slow slower veryslow placebo (default medium)"),

    INT_PARAM("intra-rd-cands", 0, "Fast decisions (placebo turns them off):",
              "Intra modes of 8x8 blocks checked with full RD after the SATD pass (1 .. 8)"),
    FLAG_PAIR("fast-intra64", nullptr, "Try intra 2Nx2N on 64x64 CUs",
              "Skip intra 2Nx2N on 64x64 CUs, whose transform tree must split"),
    INT_PARAM("merge-rd-cands", 0, nullptr,
              "Merge candidates checked with full RD, the best by SATD of their prediction (1 .. 5)"),
    FLAG_PAIR("fast-amp", nullptr, "Try asymmetric partitions after every inter 2Nx2N",
              "Try asymmetric partitions only after a rectangular partition won"),
    FLAG_PAIR("fast-inter-intra", nullptr, "Try intra in every P and B CU with a residual",
              "Try intra in P and B CUs only when its SA8D estimate beats the best inter prediction"),
    FLAG_PAIR("fast-rdoq", nullptr, "Use RDOQ in every inter trial",
              "Quantise inter trials plainly and code only the chosen inter mode with RDOQ"),
    FLAG_PAIR("fast-rqt", nullptr, "Try splitting every inter TU",
              "Do not split an inter TU below the root whose unsplit residual codes nothing"),
    FLAG_PAIR("fast-cu-split", nullptr, "Split inter CUs without residual as any other",
              "Do not split an inter CU whose best mode codes no residual"),
    FLAG_PAIR("fast-inter-choice", nullptr, "Without RDO, code both the best merge and the best searched shape",
              "Without RDO, code only the better of merge and searched shape by their SA8D estimate"),
    FLAG_PAIR("fast-intra-est", nullptr, "Estimate intra in P and B CUs from all 35 modes",
              "Estimate intra in P and B CUs from planar, DC, horizontal, vertical and the most probable modes"),
    FLAG_PAIR("fast-hpel", nullptr, "Refine motion over all 8 half-sample positions",
              "Refine motion over the 4 nearest half-sample positions"),
    FLAG_PAIR("fast-cu64", nullptr, "Try P and B CUs of 64x64 whole",
              "Split P and B CUs of 64x64 without trying them whole"),
    FLAG_PAIR("fast-intra-nxn", nullptr, "Try intra NxN in the smallest CUs",
              "Never try intra NxN (four prediction units in the smallest CUs)"),
    INT_PARAM("fast-split-noise", 0, nullptr,
              "Do not split a 16x16 CU whose distortion is below this multiple of the quantiser's noise, "
              "32x32 at 0.4 of it (0-10, fractions allowed; 0: off)"),
    FLAG_PAIR("fast-cu-depth", nullptr, "Try every size of P and B CUs",
              "Size P and B CUs like their neighbours: split where all are smaller, keep where all are larger"),
    FLAG_PAIR("fast-intra-mpm", nullptr, "Add the most probable modes to the intra RD search",
              "Intra RD search of the modes the SATD pass ranked best only"),
    FLAG_PAIR("fast-qpel", nullptr, "Refine motion over all 8 quarter-sample positions",
              "Refine motion over the 4 nearest quarter-sample positions"),
    INT_PARAM("chroma-rd-cands", 0, nullptr,
              "Intra chroma modes checked with full RD, the best by SA8D of their prediction (1 .. 5)"),
    INT_PARAM("intra4-rd-cands", 0, nullptr,
              "Intra modes of 4x4 blocks checked with full RD after the SATD pass (1 .. 8)"),
    INT_PARAM("intra4-bits-weight", 0, nullptr,
              "Weight of the mode bits against the SATD when the modes of 4x4 blocks are ranked (1 .. 8)"),
    INT_PARAM("tskip-rd-cands", 0, nullptr,
              "Try 4x4 intra transform skip with this many modes, the cheapest without it (0: every mode)"),
    FLAG_PAIR("fast-inter-tskip", nullptr, "Try inter transform skip in every inter trial",
              "Try inter transform skip only when the chosen mode is coded again with RDOQ (--fast-rdoq)"),
    FLAG_PAIR("fast-intra-depth", nullptr, "Try intra 2Nx2N on every CU of all-intra streams",
              "Split CUs of all-intra streams whose neighbours are all two sizes smaller without trying them whole"),
    INT_PARAM("fast-intra-satd", 0, nullptr,
              "Leave out of the intra RD search of all-intra streams the modes whose SATD cost is above this multiple "
              "of the lowest (0-10, fractions allowed; 0: off)"),
    FLAG_PAIR("fast-intra-chroma", nullptr, "Search the chroma of every intra NxN trial of all-intra streams",
              "Stop intra NxN trials of all-intra streams before chroma when luma and the 2Nx2N chroma cost lose"),
};

// Tells who owns an option. A row with a setter, such as frames, yields null without a lookup; a
// row without one, such as qp, yields the record found under its name. Callers have to allow for
// null, as optionRange and do_help do.
const zolt_param_option_t *paramOption(const OptionSpec &opt)
{
    return opt.apply ? nullptr : zolt_param_option(opt.name);
}

// Sets both limits whatever the row. The parameter record wins when there is one, so the zeros in
// the qp row are never taken for its range; otherwise the row decides, as for input-depth with 1
// to 16.
void optionRange(const OptionSpec &opt, int &minValue, int &maxValue)
{
    const zolt_param_option_t *param = paramOption(opt);
    minValue = param ? param->minValue : opt.minValue;
    maxValue = param ? param->maxValue : opt.maxValue;
}

// Gives the default as an int; for flags, anything but zero means enabled. The row must have a
// getter or a parameter record, so call this only for rows whose helpDefault is Number or Flag.
// The result is a default only while param still holds its defaults, which is why do_help resets
// it first.
int helpValue(const OptionSpec &opt, const CLIOptions &cli, const zolt_param_t &param)
{
    // The getter has to be tried first: a front-end row such as cpuid has a setter, so paramOption
    // returns null for it and could not be followed.
    return opt.current ? opt.current(cli, param) : paramOption(opt)->get(&param);
}

// Gives getopt_long its view of the option table. The array is static, so the pointer stays valid
// and the caller must not free it. Rows keep their index, which lets the long index that
// getopt_long reports be used directly in g_options.
const struct option *longOptions()
{
    // The extra entry is never written. Static storage leaves it all zero, and that is the end
    // mark getopt_long needs to stop its search.
    static struct option table[NUM_OPTIONS + 1];
    // A null first name means that the table has not been filled yet, so later calls skip the
    // loop. With a null flag pointer getopt_long returns the last field: keyint comes back as 'i',
    // just as -i does, while threads has no letter and comes back as 0, so only the long index
    // tells which option it was. Number and text options alike require an argument.
    if (!table[0].name)
        for (int i = 0; i < NUM_OPTIONS; i++)
            table[i] = { g_options[i].name, g_options[i].arg == OptionArg::None ? no_argument : required_argument,
                         nullptr, g_options[i].shortName };
    return table;
}

} // namespace zolt
