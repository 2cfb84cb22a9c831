// Command line: help and version, every failure row, option ranges, info/progress/summary lines, CSV, interrupt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/CLIOptions.h"
#include "cli/csv.h"
#include "cli/encodeloop.h"
#include "cli/options.h"
#include "cli/profiling.h"
#include "cli/progress.h"
#include "encoder/api/param_options.h"
#include "support/process.h"

using namespace zolt;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;
using zolt_test::ProcessResult;
using zolt_test::runProcess;

namespace {

// The bundled clip is 176x144 with 5 frames. The tables below write the placeholder "CLIP" and the
// tests swap this path in when they build the argument list.
const std::string kClip = ZOLT_TEST_DATA "/foreman_176x144_5f.y4m";

// A file that cannot be opened yields an empty string, not an error, so a caller that must tell a
// missing file from an empty one has to check for that itself. Binary mode keeps the bytes exact
// for comparison.
std::string readFile(const std::string &path)
{
    std::ifstream is(path, std::ios::binary);
    std::stringstream ss;
    ss << is.rdbuf();
    return ss.str();
}

// Gives a test its own scratch directory, made before the body and deleted after it, so outputs of
// one test cannot be mistaken for those of another. Table-driven fixtures below inherit this,
// which makes the directory fresh for each row too.
class Cli : public testing::Test
{
protected:
    std::string dir;

    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // array and may be copied into dir only after the call has succeeded.
        char pattern[] = "/tmp/zolt_cli_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }

    void TearDown() override
    {
        // The single quotes are enough here because the path consists of the fixed prefix and the
        // characters mkdtemp filled in, none of which is a quote.
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    // Builds a path and nothing more: the file need not exist, and tests use this for outputs, for
    // missing inputs and for directories that are not there.
    std::string file(const std::string &name) const { return dir + "/" + name; }

    // The stream is a temporary, so it is flushed and closed at the end of the statement. The
    // bytes are therefore on disk before the path is returned and a child process can read them.
    std::string write(const std::string &name, const std::string &bytes) const
    {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }

    // Takes the arguments by value so the program path can be put in front without changing the
    // caller's list. Callers pass just what a user would type after the program name.
    static ProcessResult run(std::vector<std::string> args)
    {
        args.insert(args.begin(), ZOLT_BINARY);
        return runProcess(args);
    }
};

// --preset applies before every other option, wherever it stands; an unknown preset is refused.
TEST_F(Cli, PresetComesFirstAndOtherOptionsOverrideIt)
{
    const std::string clip = ZOLT_TEST_DATA "/foreman_176x144_5f.y4m";
    // --me 2 stands before the preset and must still be reported as umh. If options were applied
    // strictly from left to right, the preset would be able to overwrite it.
    ProcessResult r = run({ "--me", "2", "--preset", "ultrafast", "--frames", "1", "--log", "2", clip, file("o.hevc") });
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("ME method / range / maxmerge : umh / 16 / 1")) << r.err;
    r = run({ "--preset=nosuch", clip, file("o.hevc") });
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("zolt [error]: invalid preset <nosuch>")) << r.err;
    // the program, built as users build it, takes every name the library lists
    for (int i = 0; zolt_preset_name(i); i++)
    {
        // The loop ends at the first null name. One frame per preset is enough to show that the
        // name is accepted and that the encoder opens and runs with its settings.
        r = run({ "--preset", zolt_preset_name(i), "--frames", "1", clip, file("o.hevc") });
        EXPECT_EQ(0, r.status) << zolt_preset_name(i) << ": " << r.err;
    }
}

TEST_F(Cli, HelpIsExactAndIgnoresLaterOptions)
{
    const std::string help = readFile(ZOLT_TEST_DATA "/help.txt");
    // readFile returns an empty string for a missing file, so this stops the test with a clear
    // cause instead of a mismatch on each form below.
    ASSERT_FALSE(help.empty());
    // No arguments at all counts as a request for help. "--qp abc" after -h would be refused on
    // its own, so status 0 there shows that parsing ends at -h, while the third form shows that
    // valid options before it do no harm.
    const std::vector<std::vector<std::string>> forms = { {}, { "-h" }, { "--qp", "40", "--no-sao", "-h" },
                                                          { "-h", "--qp", "abc" }, { "--help" } };
    for (const auto &args : forms)
    {
        ProcessResult r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, help) << testing::PrintToString(args);
        // rfind with position 0 can match only at the very start, so comparing its result with 0
        // is a prefix test. The same idiom is used throughout these tests.
        EXPECT_EQ(r.err.rfind("zolt [info]: HEVC encoder version ", 0), 0u) << r.err;
    }
}

// The help text shows the current values of the two frame counts as their defaults. The expected
// text is made by patching the stored help, and --qp 20 is given as well to show that its value
// leaves the text alone.
TEST_F(Cli, HelpShowsFrameCountsGivenBeforeIt)
{
    std::string help = readFile(ZOLT_TEST_DATA "/help.txt");
    for (const char *line : { "start of input file\n\t\t\t\tDefault: ", "(0 implies all)\n\t\t\t\tDefault: " })
    {
        size_t at = help.find(line);
        ASSERT_NE(at, std::string::npos);
        // Exactly one character after "Default: " is replaced, so both counts must be single
        // digits. The skip entry stands before "(0 implies" and gets 3; the frames entry starts at
        // that very position, so the comparison is false and it gets 7.
        help.replace(at + strlen(line), 1, at < help.find("(0 implies") ? "3" : "7");
    }
    ProcessResult r = run({ "--frames", "7", "--frame-skip", "3", "--qp", "20", "-h" });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help);
}

TEST_F(Cli, VersionReportOnStandardError)
{
    ProcessResult r = run({ "-V" });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    char compiler[16] = "";
    int major = -1, minor = -1, patch = -1, consumed = 0;
    // The starred set skips the version number without being counted, and %n is not counted
    // either, so a full match returns 4. %15s leaves room for the terminating null in the 16-byte
    // buffer.
    EXPECT_EQ(sscanf(r.err.c_str(), "zolt [info]: HEVC encoder version %*[0-9.]\nzolt [info]: build info [Linux][%15s %d.%d.%d][64 bit] 8bpp\n%n",
                     compiler, &major, &minor, &patch, &consumed), 4) << r.err;
    EXPECT_TRUE(!strcmp(compiler, "GCC") || !strcmp(compiler, "clang")) << compiler;
    // sscanf would return 4 even if the text after the last number differed. consumed is set only
    // when the scan gets past "[64 bit] 8bpp" and the line end, so this check covers the tail.
    EXPECT_GT(consumed, 0);
    // The compared prefix is 35 characters: 34 up to and including the space after "version", then
    // the first digit of the version number.
    EXPECT_EQ(r.err.substr(0, 35), "zolt [info]: HEVC encoder version 0");
}

// One command line with its expected outcome. Most rows fail, but some expect status 0 and mark
// the border of a rule, such as a cut-short third frame that does not matter when --frames 2 never
// reaches it.
struct FailureCase
{
    // Becomes part of the GoogleTest test name, so it must be unique within the table and consist
    // of letters, digits and underscores.
    const char *name;
    std::vector<std::string> args; // "@" is replaced by the test directory, "CLIP" by the bundled clip
    int status;
    std::vector<std::string> messages; // each must appear; a failure prints a summary only when one is expected
    bool cliMessage;                   // false: no "zolt [" message at all
};

// Inputs of the table in the test directory, 16x16 unless named otherwise.
std::vector<std::pair<std::string, std::string>> tableInputs()
{
    // A 4:2:0 picture of 16x16 has 256 luma and 2 x 64 chroma bytes, 384 in total. The cast keeps
    // the low byte of i * 7, so the pattern wraps around and differs from the flat picture below.
    std::string frame;
    for (int i = 0; i < 16 * 16 * 3 / 2; i++)
        frame += (char)(i * 7);
    const std::string flat(16 * 16 * 3 / 2, '\x80');
    const std::string header = "YUV4MPEG2 W16 H16 F25:1\n";
    // Two complete pictures, each behind its marker: 2 x (6 + 384) = 780 bytes. Under the 64x64
    // header of size64.y4m this is less than one picture, which would need 6144 bytes.
    const std::string frames = "FRAME\n" + frame + "FRAME\n" + frame;
    // The short files hold two whole pictures and then 100 or 10 bytes of a third. Frames are
    // numbered from 0, so the messages name frame 2. Changing a size here means changing the byte
    // counts in the failure table.
    return {
        { "raw.yuv", flat + flat },
        { "bad_width.y4m", "YUV4MPEG2 W-5 H16 F25:1\nFRAME\n" + flat },
        { "overflow.y4m", "YUV4MPEG2 W99999999999 H16 F25:1\nFRAME\n" + flat },
        { "c422.y4m", "YUV4MPEG2 W16 H16 F25:1 C422\nFRAME\n" + flat },
        { "zero_rate.y4m", "YUV4MPEG2 W16 H16 F0:1\nFRAME\n" + flat },
        { "zero_den.y4m", "YUV4MPEG2 W16 H16 F25:0\nFRAME\n" + flat },
        { "v.y4m", header + frames },
        { "hard.y4m", header + frames }, // made a hard link of v.y4m
        { "short.yuv", frame + frame + frame.substr(0, 100) },
        { "short.y4m", header + frames + "FRAME\n" + frame.substr(0, 10) },
        { "no_marker.y4m", header + frame + frame },
        { "bad_marker.y4m", header + "FRAME\n" + frame + "FRAMX\n" + frame },
        { "size64.y4m", "YUV4MPEG2 W64 H64 F25:1\n" + frames },
        { "header_only.y4m", header },
        { "empty.yuv", "" },
        { "no_signature.y4m", "YUV4MPEG W16 H16 F25:1\n" + frames },
        { "no_size.y4m", "YUV4MPEG2 F25:1\n" + frames },
        { "no_rate.y4m", "YUV4MPEG2 W16 H16\n" + frames },
        { "half_rate.y4m", "YUV4MPEG2 W16 H16 F1:2\n" + frames },
    };
}

// These are macros because they expand to several elements inside a braced argument list, which a
// constant could not do. Raw input carries no header, so size and rate have to come from the
// command line.
#define RAW16 "--input-res", "16x16", "--fps", "25"
#define INTRA "--keyint", "1", "--no-progress"

// "@" and "CLIP" are expanded at run time, in arguments and messages alike. Neighbouring rows
// probe two sides of a rule: a Y4M header without a rate accepts --fps 30, whereas a header rate
// of 1/2 is refused even with --fps 30. Likewise raw.yuv holds two frames, so --frame-skip 2 is
// the smallest skip that leaves nothing.
const FailureCase kFailures[] = {
    { "unusedShortOption", { "-w" }, 1, {}, false },
    { "unknownLongOption", { "--bogus", "CLIP", "@/o.hevc" }, 1, { "unrecognized option" }, false },
    { "extraArguments", { "CLIP", "@/o.hevc", "third" }, 1,
      { "zolt [warning]: extra unused command arguments given <third>\n" }, true },
    { "longHelpWithExtraArguments", { "--help", "a", "b", "c" }, 1,
      { "zolt [warning]: extra unused command arguments given <c>\n" }, true },
    { "noOutput", { "--input", "CLIP" }, 1, { "zolt [error]: input or output file not specified, try -V for help\n" }, true },
    { "missingInput", { "@/missing.y4m", "@/o.hevc" }, 1, { "zolt [error]: unable to open input file <@/missing.y4m>\n" }, true },
    { "rawWithoutSize", { "@/raw.yuv", "@/o.hevc", "--fps", "30" }, 1,
      { "zolt [error]: YUV input requires source width, height, and rate to be specified\n" }, true },
    { "rawWithoutRate", { "@/raw.yuv", "@/o.hevc", "--input-res", "16x16" }, 1,
      { "zolt [error]: Frame rate must be at least 1: the input gives none, set it with --fps\n" }, true },
    { "loopFilterWithoutSao", { "CLIP", "@/o.hevc", "--no-lft" }, 1,
      { "zolt [error]: Loopfilter and SAO must be same value\n" }, true },
    { "saoWithoutLoopFilter", { "CLIP", "@/o.hevc", "--no-sao" }, 1,
      { "zolt [error]: Loopfilter and SAO must be same value\n" }, true },
    { "inputDepth10", { "@/raw.yuv", "@/o.hevc", "--input-res", "16x16", "--fps", "30", "--input-depth", "10" }, 1,
      { "zolt [error]: not compiled for bit depths greater than 8\n" }, true },
    { "reconDepth10", { "CLIP", "@/o.hevc", "--recon-depth", "10" }, 1,
      { "zolt [error]: not compiled for bit depths greater than 8\n" }, true },
    { "bitstreamUnwritable", { "CLIP", "@/no/dir/o.hevc" }, 1,
      { "zolt [error]: failed to open bitstream file <@/no/dir/o.hevc> for writing\n" }, true },
    { "encoderRefuses", { "CLIP", "@/o.hevc", "-F", "11" }, 1,
      { "zolt [error]: Frame Parallelism Threads must be less or equal to Lookahead depth\n",
        "zolt [error]: failed to open encoder\n" }, true },
    { "reconUnopenable", { "@/v.y4m", "@/o.hevc", "-r", "@/no/dir/r.yuv", INTRA }, 1,
      { "zolt [error]: unable to write reconstruction file\n" }, true },
    { "reconHeaderUnwritable", { "@/v.y4m", "@/o.hevc", "-r", "@/full.y4m", INTRA }, 1,
      { "zolt [error]: unable to write reconstruction file\n" }, true },
    { "reconPictureUnwritable", { "@/v.y4m", "@/o.hevc", "-r", "/dev/full", INTRA }, 1,
      { "zolt [error]: failed to write reconstruction file </dev/full>\n", "\nencoded " }, true },
    { "csvUnopenable", { "@/v.y4m", "@/o.hevc", "--csv", "@/no/dir/log.csv", INTRA }, 1,
      { "zolt [error]: unable to write CSV file <@/no/dir/log.csv>: No such file or directory\n" }, true },
    { "csvUnwritable", { "@/v.y4m", "@/o.hevc", "--csv", "/dev/full", INTRA }, 1,
      { "zolt [error]: unable to write CSV file </dev/full>: No space left on device\n" }, true },
    { "devicesMayBeShared", { "@/v.y4m", "/dev/null", "-r", "/dev/null", "--csv", "/dev/null", INTRA }, 0,
      { "\nencoded 2 frames" }, true },
    { "outputOntoInput", { "@/raw.yuv", "-o", "@/raw.yuv", RAW16, INTRA }, 1,
      { "zolt [error]: bitstream file <@/raw.yuv> is the same file as the input file <@/raw.yuv>\n" }, true },
    { "outputOntoInputByOtherName", { "@/v.y4m", "@/./v.y4m", INTRA }, 1,
      { "zolt [error]: bitstream file <@/./v.y4m> is the same file as the input file <@/v.y4m>\n" }, true },
    { "outputOntoHardLinkOfInput", { "@/v.y4m", "@/hard.y4m", INTRA }, 1,
      { "zolt [error]: bitstream file <@/hard.y4m> is the same file as the input file <@/v.y4m>\n" }, true },
    { "reconOntoInput", { "@/v.y4m", "@/o.hevc", "-r", "@/v.y4m", INTRA }, 1,
      { "zolt [error]: reconstruction file <@/v.y4m> is the same file as the input file <@/v.y4m>\n" }, true },
    { "csvOntoInput", { "@/v.y4m", "@/o.hevc", "--csv", "@/v.y4m", INTRA }, 1,
      { "zolt [error]: CSV file <@/v.y4m> is the same file as the input file <@/v.y4m>\n" }, true },
    { "reconOntoBitstream", { "@/v.y4m", "@/o.hevc", "-r", "@/./o.hevc", INTRA }, 1,
      { "zolt [error]: reconstruction file <@/./o.hevc> is the same file as the bitstream file <@/o.hevc>\n" }, true },
    { "y4mWithoutFrameMarkers", { "@/no_marker.y4m", "@/o.hevc", INTRA }, 1,
      { "zolt [error]: input file <@/no_marker.y4m>: frame 0: Y4M frame header missing\n", "\nencoded 0 frames" }, true },
    { "y4mBrokenFrameMarker", { "@/bad_marker.y4m", "@/o.hevc", INTRA }, 1,
      { "zolt [error]: input file <@/bad_marker.y4m>: frame 1: Y4M frame header missing\n", "\nencoded 1 frames" }, true },
    { "y4mSizeAboveData", { "@/size64.y4m", "@/o.hevc", INTRA }, 1,
      { "zolt [error]: input file <@/size64.y4m> holds no complete 64x64 frame\n" }, true },
    { "y4mHeaderOnly", { "@/header_only.y4m", "@/o.hevc", INTRA }, 1,
      { "zolt [error]: input file <@/header_only.y4m> holds no complete 16x16 frame\n" }, true },
    { "emptyRaw", { "@/empty.yuv", "@/o.hevc", RAW16, INTRA }, 1,
      { "zolt [error]: input file <@/empty.yuv> holds no complete 16x16 frame\n" }, true },
    { "directoryInput", { "@/dir.y4m", "@/o.hevc", INTRA }, 1,
      { "zolt [error]: unable to open input file <@/dir.y4m>\nzolt [error]: the input is a directory\n" }, true },
    { "rawFrameSkipPastEnd", { "@/raw.yuv", "@/o.hevc", RAW16, "--frame-skip", "2", INTRA }, 1,
      { "zolt [error]: --frame-skip 2 leaves no complete frame of input file <@/raw.yuv>\n" }, true },
    { "y4mFrameSkipPastEnd", { "@/v.y4m", "@/o.hevc", "--frame-skip", "3", INTRA }, 1,
      { "zolt [error]: --frame-skip 3 leaves no complete frame of input file <@/v.y4m>\n" }, true },
    { "rawShortLastFrame", { "@/short.yuv", "@/o.hevc", RAW16, INTRA }, 1,
      { "zolt [warning]: input file <@/short.yuv>: frame 2 is cut short (100 of 384 bytes)\n", "\nencoded 2 frames" }, true },
    { "y4mShortLastFrame", { "@/short.y4m", "@/o.hevc", INTRA }, 1,
      { "zolt [warning]: input file <@/short.y4m>: frame 2 is cut short (10 of 384 bytes)\n", "\nencoded 2 frames" }, true },
    { "shortFrameNotAskedFor", { "@/short.yuv", "@/o.hevc", RAW16, "--frames", "2", INTRA }, 0,
      { "\nencoded 2 frames" }, true },
    { "y4mWithoutSignature", { "@/no_signature.y4m", "@/o.hevc", INTRA }, 1,
      { "zolt [error]: Y4M header: no YUV4MPEG2 signature\n" }, true },
    { "y4mWithoutSize", { "@/no_size.y4m", "@/o.hevc", INTRA }, 1,
      { "zolt [error]: Y4M header: no picture size (W and H tags)\n" }, true },
    { "y4mWithoutRate", { "@/no_rate.y4m", "@/o.hevc", INTRA }, 1,
      { "zolt [error]: Frame rate must be at least 1: the input gives none, set it with --fps\n" }, true },
    { "y4mWithoutRateTakesFps", { "@/no_rate.y4m", "@/o.hevc", "--fps", "30", INTRA }, 0,
      { "y4m  [info]: 16x16 30Hz, frames 0 - 1 of 2\n", "\nencoded 2 frames" }, true },
    { "y4mRateBelowOne", { "@/half_rate.y4m", "@/o.hevc", "--fps", "30", INTRA }, 1,
      { "zolt [error]: Frame rate must be at least 1: the Y4M header gives 1/2\n" }, true },
    { "qpGarbage", { "CLIP", "@/o.hevc", "--qp", "abc" }, 1,
      { "zolt [error]: invalid value <abc> for option --qp: expected an integer from 0 to 51\n" }, true },
    { "qpTrailingGarbage", { "CLIP", "@/o.hevc", "-q", "30x" }, 1,
      { "zolt [error]: invalid value <30x> for option --qp: expected an integer from 0 to 51\n" }, true },
    { "qpOutOfRange", { "CLIP", "@/o.hevc", "--qp=52" }, 1,
      { "zolt [error]: invalid value <52> for option --qp: expected an integer from 0 to 51\n" }, true },
    { "ctu128", { "CLIP", "@/o.hevc", "--ctu", "128" }, 1,
      { "zolt [error]: invalid value <128> for option --ctu: expected an integer from 16 to 64\n" }, true },
    { "ctu48", { "CLIP", "@/o.hevc", "--ctu", "48" }, 1,
      { "zolt [error]: Maximum CU size must be 16, 32 or 64\n", "zolt [error]: failed to open encoder\n" }, true },
    { "tuDepthForCtu16", { "CLIP", "@/o.hevc", "--ctu", "16", "--tu-inter-depth", "4" }, 1,
      { "QuadtreeTUMaxDepthInter must be less than or equal to", "zolt [error]: failed to open encoder\n" }, true },
    { "cpuid9", { "CLIP", "@/o.hevc", "--cpuid", "9" }, 1,
      { "zolt [error]: invalid value <9> for option --cpuid: expected an integer from 0 to 8\n" }, true },
    { "frameSkipNegative", { "CLIP", "@/o.hevc", "--frame-skip", "-1" }, 1,
      { "zolt [error]: invalid value <-1> for option --frame-skip: expected an integer from 0 to 2147483647\n" }, true },
    { "threadsHuge", { "CLIP", "@/o.hevc", "--threads", "99999999999" }, 1,
      { "zolt [error]: invalid value <99999999999> for option --threads: expected an integer from 0 to 256\n" }, true },
    { "bframes15", { "CLIP", "@/o.hevc", "-b", "15" }, 1,
      { "zolt [error]: invalid value <15> for option --bframes: expected an integer from 0 to 14\n" }, true },
    { "merange8192", { "CLIP", "@/o.hevc", "--merange", "8192" }, 1,
      { "zolt [error]: invalid value <8192> for option --merange: expected an integer from 0 to 8191\n" }, true },
    { "inputResGarbage", { "@/raw.yuv", "@/o.hevc", "--input-res", "16x", "--fps", "30" }, 1,
      { "zolt [error]: invalid picture size <16x> for option --input-res: expected WxH\n" }, true },
    { "inputResOverflow", { "@/raw.yuv", "@/o.hevc", "--input-res", "99999999999x16", "--fps", "30" }, 1,
      { "zolt [error]: invalid picture size <99999999999x16> for option --input-res: expected WxH\n" }, true },
    { "inputResOdd", { "@/raw.yuv", "@/o.hevc", "--input-res", "17x16", "--fps", "30" }, 1,
      { "zolt [error]: picture size <17x16> is not supported: width and height must be even for 4:2:0\n" }, true },
    { "inputResHuge", { "@/raw.yuv", "@/o.hevc", "--input-res", "16888x16888", "--fps", "30" }, 1,
      { "zolt [error]: picture size <16888x16888> is not supported: larger than the largest HEVC picture" }, true },
    { "hostileY4MWidth", { "@/bad_width.y4m", "@/o.hevc" }, 1,
      { "zolt [error]: unable to open input file <@/bad_width.y4m>\n", "zolt [error]: Y4M header: invalid width <W-5>\n" }, true },
    { "hostileY4MOverflow", { "@/overflow.y4m", "@/o.hevc" }, 1,
      { "zolt [error]: Y4M header: invalid width <W99999999999>\n" }, true },
    { "y4mColourSpace422", { "@/c422.y4m", "@/o.hevc" }, 1,
      { "zolt [error]: Y4M header: unsupported colour space (8-bit 4:2:0 only) <C422>\n" }, true },
    { "y4mZeroRate", { "@/zero_rate.y4m", "@/o.hevc" }, 1,
      { "zolt [error]: Frame rate must be at least 1: the input gives none, set it with --fps\n" }, true },
    { "y4mZeroDenominator", { "@/zero_den.y4m", "@/o.hevc" }, 1,
      { "zolt [error]: Frame rate must be at least 1: the input gives none, set it with --fps\n" }, true },
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// FailureCase. Without it a failing row would be printed as a dump of the object's bytes.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

// Joins the scratch directory with a table row. Because SetUp runs per row, rows may damage or
// replace files without affecting one another.
class CliFailure : public Cli, public testing::WithParamInterface<FailureCase>
{
protected:
    // "CLIP" is replaced only when it is the whole string, while "@" is replaced wherever it
    // occurs. Expected messages pass through here too, so they can name the files of this run.
    std::string expand(const std::string &s) const
    {
        if (s == "CLIP")
            return kClip;
        std::string out = s;
        // Searches from the start again after each replacement, so it ends only because dir itself
        // has no "@" in it. A message such as "<@/./v.y4m> ... <@/v.y4m>" takes two rounds.
        for (size_t at; (at = out.find('@')) != std::string::npos;)
            out.replace(at, 1, dir);
        return out;
    }
};

TEST_P(CliFailure, MessageStatusAndInputsUnchanged)
{
    // Kept for the whole test, because the same list first creates the files and at the end serves
    // as the reference for what they must still contain.
    const auto inputs = tableInputs();
    for (const auto &in : inputs)
        write(in.first, in.second);
    // link fails if the new name exists, so the ordinary copy written by the loop is removed
    // first. Both names hold the same bytes, which lets the final comparison treat hard.y4m like
    // the other inputs.
    ASSERT_EQ(remove(file("hard.y4m").c_str()), 0);
    ASSERT_EQ(link(file("v.y4m").c_str(), file("hard.y4m").c_str()), 0);
    // A directory with a Y4M name can be opened on some systems and fails only when read, so it
    // needs its own message. That is what the directoryInput row checks.
    ASSERT_EQ(mkdir(file("dir.y4m").c_str(), 0700), 0);
    // The name ends in .y4m but writes go to the full device, so the reconstruction file fails at
    // its header already. The row that names /dev/full directly gets past opening and fails at a
    // picture instead.
    ASSERT_EQ(symlink("/dev/full", file("full.y4m").c_str()), 0);
    std::vector<std::string> args;
    for (const std::string &a : GetParam().args)
        args.push_back(expand(a));
    // access returns 0 when writing is permitted, so a nonzero result means that the row cannot
    // produce its "No space left" condition on this system.
    if (std::find(args.begin(), args.end(), "/dev/full") != args.end() && access("/dev/full", W_OK))
        GTEST_SKIP() << "no /dev/full";

    ProcessResult r = run(args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    // Diagnostics come on standard error and the summary on standard output. Joining the two lets
    // a row list both without saying which stream it expects.
    const std::string all = r.err + r.out;
    bool summary = false;
    for (const std::string &m : GetParam().messages)
    {
        EXPECT_NE(all.find(expand(m)), std::string::npos) << "missing: " << m << "\nstderr:\n" << r.err;
        // A row that lists a message starting with "\nencoded " expects encoding to have begun.
        // This is remembered so that the check on empty standard output below is left out for it.
        summary |= m.rfind("\nencoded ", 0) == 0;
    }
    // For these rows the complaint, if there is one, must not carry the program's own "zolt ["
    // tag, as with an option that is refused as unrecognized.
    if (!GetParam().cliMessage)
    {
        EXPECT_EQ(r.err.find("zolt ["), std::string::npos) << r.err;
    }
    // A command refused before encoding must leave standard output empty, so that a script reading
    // it never takes part of a summary for a result.
    if (GetParam().status && !summary)
    {
        EXPECT_EQ(r.out, "");
    }
    // This matters most for the rows that aim an output at an input. If the output were opened for
    // writing before the two files were compared, the input would be truncated, and it would show
    // here even though the error message was right.
    for (const auto &in : inputs)
        EXPECT_EQ(readFile(file(in.first)), in.second) << in.first << " changed";
}

// The generator names the tests after the rows, so a single row can be selected with a test filter
// and a failure names its case rather than an index.
INSTANTIATE_TEST_SUITE_P(Table, CliFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// Standard input and output as pipes. The stream is on standard output, so every message and the summary are
// on standard error; a pipe has no length, so it is read to its end (or to --frames), skipped by reading.
struct PipeCase
{
    const char *name;
    std::string input;              // "CLIP", "CLIP:N" (its first N bytes), "RAW16x16" (two raw frames), "" (none)
    std::vector<std::string> args;  // after the program; "NOISE" is a file of noise that codes big at --qp 0
    size_t keepOutput;              // bytes read from standard output before closing it
    int status;
    std::vector<std::string> messages; // on standard error
};

// The largest size_t, longer than any stream here, so output is read to its end. The test also
// compares against it to recognise the rows in which the reader closes early.
const size_t kAll = std::string::npos;

// A pipe cannot tell its length, hence "?" for the total. The last frame is known only with
// --frames: skipping 1 and taking 2 gives "frames 1 - 2 of ?". The clip has 5 frames, so
// --frame-skip 5 uses up the input. Both reader-closes rows read 100 bytes and expect the failed
// write to be reported, once for "-" and once for /dev/stdout.
const PipeCase kPipes[] = {
    { "y4mInAndOut", "CLIP", { "-", "-o", "-", INTRA }, kAll, 0,
      { "y4m  [info]: 176x144 29Hz, frames 0 - ? of ?\n", "\nencoded 5 frames in " } },
    { "framesAndSkipByReading", "CLIP", { "-", "-", "--frame-skip", "1", "--frames", "2", INTRA }, kAll, 0,
      { "y4m  [info]: 176x144 29Hz, frames 1 - 2 of ?\n", "\nencoded 2 frames in " } },
    { "skipPastTheEnd", "CLIP", { "-", "-o", "-", "--frame-skip", "5", INTRA }, kAll, 1,
      { "zolt [error]: --frame-skip 5 leaves no complete frame of input file <->\n" } },
    // 1000 bytes into frame 3: the 49-byte header, 3 frames of "FRAME\n" and 38016 bytes, and "FRAME\n"
    { "endsMidFrame", "CLIP:" + std::to_string(49 + 3 * 38022 + 6 + 1000), { "-", "-o", "-", INTRA }, kAll, 1,
      { "zolt [warning]: input file <->: frame 3 is cut short (1000 of 38016 bytes)\n", "\nencoded 3 frames in " } },
    { "rawWithSize", "RAW16x16", { "-", "-o", "-", RAW16, INTRA }, kAll, 0,
      { "yuv  [info]: 16x16 25Hz, frames 0 - ? of ?\n", "\nencoded 2 frames in " } },
    { "rawWithoutSize", "RAW16x16", { "-", "-o", "-", INTRA }, kAll, 1,
      { "zolt [error]: Y4M header: no YUV4MPEG2 signature\n",
        "zolt [info]: standard input is read as Y4M, or as raw YUV when --input-res is given\n" } },
    { "devStdoutIsStandardOutput", "", { "CLIP", "-o", "/dev/stdout", INTRA }, kAll, 0, { "\nencoded 5 frames in " } },
    { "readerCloses", "", { "NOISE", "-o", "-", "--qp", "0", INTRA }, 100, 1,
      { "zolt [error]: failed to write bitstream to standard output: Broken pipe\n", "\nencoded " } },
    { "readerClosesDevStdout", "", { "NOISE", "-o", "/dev/stdout", "--qp", "0", INTRA }, 100, 1,
      { "zolt [error]: failed to write bitstream file </dev/stdout>: Broken pipe\n" } },
};

// Has the same purpose as the overload for FailureCase: a failing row is shown by its name.
void PrintTo(const PipeCase &c, std::ostream *os) { *os << c.name; }

class CliPipe : public Cli, public testing::WithParamInterface<PipeCase> {};

TEST_P(CliPipe, StreamOnStandardOutputMessagesOnStandardError)
{
    const PipeCase &c = GetParam();
    const std::string clip = readFile(kClip);
    std::string noise;
    // A linear congruential generator with a fixed seed, so the noise is the same on each run.
    // Unsigned arithmetic wraps modulo 2^32, and the byte is taken from bits 16 to 23: the first
    // is 0, the second 0xC6. The result is 8 pictures of 24576 bytes, poorly compressible, so that
    // the stream outgrows a pipe's buffer and a write is still to come when the reader has gone.
    for (uint32_t i = 0, x = 1; i < 128 * 128 * 3 / 2 * 8; i++, x = x * 1103515245 + 12345)
        noise += (char)(x >> 16);
    write("noise.yuv", noise);

    // The placeholder is turned into the bytes sent down the pipe. "CLIP:" must be followed by a
    // decimal number: the endsMidFrame row computes 115121, and that many bytes of the clip are
    // sent. An empty string matches no branch and stays empty.
    std::string input = c.input;
    if (input == "CLIP")
        input = clip;
    else if (input.rfind("CLIP:", 0) == 0)
        input = clip.substr(0, std::stoul(input.substr(5)));
    else if (input == "RAW16x16")
        input = std::string(16 * 16 * 3, '\x60');
    // runPiped is given the complete command, unlike run() of the fixture, so the program path has
    // to be the first element here.
    std::vector<std::string> args = { ZOLT_BINARY };
    // "NOISE" stands for five arguments, since raw noise needs its size and rate stated. Other
    // arguments, among them "-", are handed on unchanged.
    for (const std::string &a : c.args)
    {
        if (a == "CLIP")
            args.push_back(kClip);
        else if (a == "NOISE")
            args.insert(args.end(), { file("noise.yuv"), "--input-res", "128x128", "--fps", "25" });
        else
            args.push_back(a);
    }

    ProcessResult r = zolt_test::runPiped(args, input, c.keepOutput);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string &m : c.messages)
        EXPECT_NE(r.err.find(m), std::string::npos) << "missing: " << m << "\nstderr:\n" << r.err;
    // standard output holds nothing but the stream: it starts with the VPS behind a four-byte start code
    if (c.status == 0 || c.keepOutput != kAll)
    {
        // The explicit length 5 is needed because a string built from the literal alone would end
        // at its first zero byte. 0x40 is the first byte of the NAL header, type 32 shifted left
        // by one.
        EXPECT_EQ(r.out.substr(0, 5), std::string("\0\0\0\1\x40", 5));
    }
    // Covers every row, failing ones included: a summary mixed into the stream would corrupt it
    // for whatever program reads the pipe.
    EXPECT_EQ(r.out.find("encoded "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, CliPipe, testing::ValuesIn(kPipes),
                         [](const testing::TestParamInfo<PipeCase> &info) { return std::string(info.param.name); });

// "-" is compared as the file standard input is: an output onto it is refused, the input left whole.
TEST_F(Cli, OutputOntoStandardInputIsRefused)
{
    // The clip is copied into the scratch directory first, so that if the refusal failed to work,
    // the copy would be overwritten and not the bundled clip.
    const std::string clip = readFile(kClip);
    write("in.y4m", clip);
    // The second argument is the file the child gets as standard input. The command line itself
    // shows no clash between "-" and the output path, so the comparison has to look at the open
    // files and not at names.
    ProcessResult r = runProcess({ ZOLT_BINARY, "-", "-o", file("in.y4m"), INTRA }, file("in.y4m"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zolt [error]: bitstream file <" + file("in.y4m") + "> is the same file as the input file <->\n"),
              std::string::npos) << r.err;
    EXPECT_EQ(readFile(file("in.y4m")), clip);
    // a file on standard input has a length, so its frames are counted (the skipped ones included)
    r = runProcess({ ZOLT_BINARY, "-", "-o", file("o.hevc"), "--frame-skip", "3", INTRA }, kClip);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("y4m  [info]: 176x144 29Hz, frames 3 - 7 of 5\n"), std::string::npos) << r.err;
}

// Parses a command line in this process (no encoding) and returns what it printed on standard error.
std::string parseMessages(std::vector<std::string> args, bool expectFailure = false)
{
    // Option parsing takes element 0 for the program name. The insertion must come before the
    // pointers are collected, because it may move the strings.
    args.insert(args.begin(), "zolt");
    std::vector<char *> argv;
    // The pointers refer to the characters owned by args, which therefore must not be changed or
    // go out of scope until parsing is done.
    for (std::string &a : args)
        argv.push_back(&a[0]);
    zolt_param_t param;
    CLIOptions cli;
    CaptureStderr();
    // parse returns true on failure, which is why its result is compared with expectFailure
    // directly.
    bool failed = cli.parse((int)argv.size(), argv.data(), &param);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(failed, expectFailure) << err;
    return err;
}

TEST_F(Cli, SharedClipInfoLine)
{
    const std::string clip = ZOLT_SHARED_CLIPS "/foreman_352x288.y4m";
    // The shared clips are optional, so a checkout without them skips this test instead of failing
    // it.
    if (!std::ifstream(clip))
        GTEST_SKIP() << "shared clips not present";
    std::string err = parseMessages({ clip, file("o.hevc") });
    EXPECT_EQ(err.rfind("y4m  [info]: 352x288 29Hz, frames 0 - 13 of 14\n", 0), 0u) << err;
}

TEST_F(Cli, FrameRangeInInfoLine)
{
    // The header rate 30000:1001 is about 29.97 and is shown as 29. With --frames 2 the range ends
    // at 1, and a request for 99 frames is cut back to the 5 available, so it ends at 4.
    const struct { std::vector<std::string> extra; const char *info; } cases[] = {
        { {}, "y4m  [info]: 176x144 29Hz, frames 0 - 4 of 5\n" },
        { { "--frames", "2" }, "y4m  [info]: 176x144 29Hz, frames 0 - 1 of 5\n" },
        { { "-f", "99" }, "y4m  [info]: 176x144 29Hz, frames 0 - 4 of 5\n" },
        { { "--frame-skip", "3" }, "y4m  [info]: 176x144 29Hz, frames 3 - 7 of 5\n" },
        { { "--frame-skip", "3", "--frames", "1" }, "y4m  [info]: 176x144 29Hz, frames 3 - 3 of 5\n" },
        { { "--log", "1" }, "" },
    };
    for (const auto &c : cases)
    {
        std::vector<std::string> args = { kClip, file("o.hevc") };
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string err = parseMessages(args);
        EXPECT_EQ(err.rfind(c.info, 0), 0u) << err;
        // For --log 1 the expected text is empty, and every string begins with the empty string,
        // so the prefix test above proves nothing. This second check makes sure that nothing was
        // printed.
        if (!*c.info)
        {
            EXPECT_EQ(err, "");
        }
    }
}

TEST_F(Cli, RunPrintsProgressAndSummaryAndAppendsCsv)
{
    const std::string csv = file("log.csv");
    const std::vector<std::string> args = { kClip, "-o", file("o.hevc"), "--csv", csv, "--frames", "2", "--keyint", "1",
                                            "--no-lft", "--no-sao", "--ssim" };
    // The command is run twice with the same CSV file: the first run has to create it with a
    // header, the second has to add a line without repeating the header.
    for (int i = 0; i < 2; i++)
    {
        ProcessResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(" frames: "), std::string::npos) << r.err; // first progress line, before any output
        // 79 blanks and a carriage return wipe the progress line from the console, so that its
        // remains do not run into later output.
        EXPECT_NE(r.err.find(std::string(79, ' ') + "\r"), std::string::npos);
        double seconds = -1, fps = -1, kbps = -1;
        int consumed = 0;
        EXPECT_EQ(sscanf(r.out.c_str(), "\nencoded 2 frames in %lfs (%lf fps), %lf kb/s\n%n", &seconds, &fps, &kbps,
                         &consumed), 3) << r.out;
        // Three conversions alone would allow extra text behind the summary. Comparing the
        // consumed length with the whole output shows that standard output holds that line and
        // nothing more.
        EXPECT_EQ((size_t)consumed, r.out.size()) << r.out;
        EXPECT_GT(kbps, 0.0);
    }
    std::istringstream log(readFile(csv));
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    // getline strips the line end, while g_csvHeader includes it, so it is added back before
    // comparing.
    EXPECT_EQ(line + "\n", g_csvHeader);
    // Rebuilds the command column: a space before each argument and no program name. This plain
    // join works because none of these arguments contains a character that the CSV writer would
    // quote.
    std::string given;
    for (const std::string &a : args)
        given += " " + a;
    for (int i = 0; i < 2; i++)
    {
        ASSERT_TRUE(std::getline(log, line));
        EXPECT_EQ(line.rfind(given + ", ", 0), 0u) << line;
        // A line is command, date, then figures, separated by ", ". Starting the search 2
        // characters past the command skips the first separator, so the one found is behind the
        // date, and the scan begins with it.
        size_t figures = line.find(", ", given.size() + 2);
        ASSERT_NE(figures, std::string::npos) << line;
        double seconds, fps, kbps, psnr = 0, ssim = 0;
        int consumed = 0;
        EXPECT_EQ(sscanf(line.c_str() + figures, ", %lf, %lf, %lf, %lf, %lf%n", &seconds, &fps, &kbps, &psnr, &ssim,
                         &consumed), 5) << line;
        EXPECT_EQ((size_t)consumed, line.size() - figures) << line;
        // Exact quality figures would change with any encoder tuning, so wide bounds are used.
        // They still catch columns that are swapped, zero or not a number, and SSIM below 1 is
        // right for a lossy encode.
        EXPECT_GT(psnr, 20.0) << line;
        EXPECT_GT(ssim, 0.5) << line;
        EXPECT_LT(ssim, 1.0) << line;
    }
    // The file must end after the header and two rows, which shows that the second run wrote one
    // line and no second header.
    EXPECT_FALSE(std::getline(log, line));
}

TEST_F(Cli, ReconFileOfY4MInputKeepsExactRate)
{
    ProcessResult r = run({ kClip, "-o", file("o.hevc"), "-r", file("r.y4m"), "--log", "0", "--frames", "1",
                            "--keyint", "1", "--no-lft", "--no-sao" });
    EXPECT_EQ(r.status, 0) << r.err;
    // The header line takes 40 bytes and "FRAME\n" 6, hence 46. The rate must appear as the exact
    // fraction of the input, since a rounded 29 or 30 would slowly shift playback against the
    // source.
    EXPECT_EQ(readFile(file("r.y4m")).substr(0, 46), "YUV4MPEG2 W176 H144 F30000:1001 Ip C420\nFRAME\n");
}

TEST(CliFindOption, ShortValuesAndLongIndexes)
{
    // A long index that is not -1 wins over the character, as {'h', 3} gives 3. With no long
    // index, 'w' and '?' give -1 silently, whereas 0 and negative codes are also logged, in
    // hexadecimal: -5 as a 32-bit value is fffffffb.
    const struct { int c, longIndex, expected; const char *log; } cases[] = {
        { 0, -1, -1, "zolt [warning]: short option '0' unrecognized\n" },
        { -5, -1, -1, "zolt [warning]: short option 'fffffffb' unrecognized\n" },
        { 'w', -1, -1, "" },
        { '?', -1, -1, "" },
        { 0, 7, 7, "" },
        { 'h', 3, 3, "" },
    };
    for (const auto &c : cases)
    {
        CLIOptions cli;
        CaptureStderr();
        EXPECT_EQ(cli.findOption(c.c, c.longIndex), c.expected);
        EXPECT_EQ(GetCapturedStderr(), c.log);
    }
    CLIOptions cli;
    // Looks up the name behind the returned index rather than the index itself, so the table can
    // be reordered without breaking the test.
    EXPECT_STREQ(g_options[cli.findOption('q', -1)].name, "qp");
    EXPECT_STREQ(g_options[cli.findOption('F', -1)].name, "frame-threads");
}

TEST(CliOptionTable, ShapeMatchesGetoptTables)
{
    // getopt_long reports a position in its own table, and that number is used as an index into
    // g_options. The two must therefore agree entry by entry, or an option would be applied under
    // another one's name.
    const struct option *longOpts = longOptions();
    std::string letters;
    for (int i = 0; i < NUM_OPTIONS; i++)
    {
        ASSERT_NE(g_options[i].name, nullptr) << i;
        EXPECT_STREQ(longOpts[i].name, g_options[i].name);
        EXPECT_EQ(longOpts[i].has_arg, g_options[i].arg == OptionArg::None ? no_argument : required_argument);
        std::string name = g_options[i].name;
        // Fixes the order of the table: a negative switch stands directly before its positive
        // twin, for example "no-sao" before "sao". no-progress has no such twin and is exempt.
        if (name.rfind("no-", 0) == 0 && name != "no-progress")
        {
            // Must be a fatal check, because the next line reads entry i + 1 and would run past
            // the table if a negative switch came last.
            ASSERT_LT(i + 1, NUM_OPTIONS);
            EXPECT_EQ(std::string("no-") + g_options[i + 1].name, name);
        }
        if (g_options[i].shortName)
        {
            letters += (char)g_options[i].shortName;
            const char *inShort = strchr(g_shortOptions, g_options[i].shortName);
            ASSERT_NE(inShort, nullptr);
            // In a getopt string a colon behind a letter means that it takes a value. If this
            // disagreed with the table, the short form would parse differently from the long form.
            EXPECT_EQ(inShort[1] == ':', g_options[i].arg != OptionArg::None) << name;
        }
    }
    // getopt_long has no length argument and stops at an entry with a null name, so the table
    // needs this one extra element.
    EXPECT_EQ(longOpts[NUM_OPTIONS].name, nullptr);
    // Lists the letters in table order, so adding, removing or moving an option with a short name
    // requires an update here.
    EXPECT_EQ(letters, "hFofrsibq");
}

// The parameter options of the command line are the library's, of the same kind, and the library knows no other
// option (its picture size is the front end's --input-res, which applies to raw input only).
TEST(CliOptionTable, ParameterOptionsAreTheLibrarys)
{
    std::vector<std::string> cliNames;
    for (const OptionSpec &opt : g_options)
    {
        const zolt_param_option_t *param = paramOption(opt);
        // Options with an apply function are handled by the front end itself and must have no
        // counterpart found in the library. The rest are passed through and are collected in
        // cliNames.
        if (opt.apply)
        {
            EXPECT_TRUE(param == nullptr) << opt.name;
            continue;
        }
        ASSERT_TRUE(param != nullptr) << opt.name;
        if (opt.arg == OptionArg::Int)
            EXPECT_TRUE(param->type == ZOLT_OPTION_INT || param->type == ZOLT_OPTION_NUMBER) << opt.name;
        else
            EXPECT_EQ(param->type, ZOLT_OPTION_FLAG) << opt.name;
        cliNames.push_back(opt.name);
    }
    for (int i = 0; i < g_numParamOptions; i++)
    {
        const std::string name = g_paramOptions[i].desc.name;
        // Exactly one pass-through entry is expected per library option, so this catches both an
        // option missing from the command line and a duplicate. input-res is expected zero times
        // because the front end handles that name itself.
        EXPECT_EQ(std::count(cliNames.begin(), cliNames.end(), name), name == "input-res" ? 0 : 1) << name;
    }
}

// Every integer option refuses garbage, both neighbours of its range, and takes both ends.
TEST(CliOptionTable, EveryIntegerOptionIsRangeChecked)
{
    for (const OptionSpec &opt : g_options)
    {
        if (opt.arg != OptionArg::Int)
            continue;
        const std::string name = std::string("--") + opt.name;
        int lo, hi;
        // Both ends are inclusive, so lo and hi must be accepted and the values next to them
        // refused.
        optionRange(opt, lo, hi);
        ASSERT_LT(lo, hi) << name;
        // The neighbours are computed in long long because a range may end at the limit of int:
        // --frame-skip goes up to 2147483647, and adding 1 to that as an int would overflow.
        std::vector<std::pair<std::string, bool>> values = {
            { "abc", false }, { "7z", false }, { "", false },
            { std::to_string(lo), true }, { std::to_string(hi), true },
            { std::to_string((long long)lo - 1), false }, { std::to_string((long long)hi + 1), false },
        };
        for (const auto &v : values)
        {
            // Fails in any case: no input and output names.
            const std::string err = parseMessages({ name, v.first, "--log", "0" }, true);
            // Since parsing fails for accepted values too, the return value says nothing here. The
            // test looks for the message that quotes this value and this option.
            bool refused = err.find("zolt [error]: invalid value <" + v.first + "> for option " + name) != std::string::npos;
            EXPECT_EQ(refused, !v.second) << name << " " << v.first;
        }
    }
}

TEST(CliFigures, NothingMeasuredPrintsZero)
{
    // Elapsed time is in microseconds and the columns after it are frames out and frames in. The
    // bitrate is spread over the frames read: 1000 bytes at 25 fps over 5 frames give 1000 x 8 x
    // 25 / 5 / 1000 = 40 kb/s, and over 10 frames 20. A zero time, frame count or rate prints 0.00
    // instead of dividing by zero.
    const struct { int64_t elapsed; uint32_t out, in; uint64_t bytes; int rate; const char *line; } cases[] = {
        { 0, 0, 0, 0, 30, "\nencoded 0 frames in 0.00s (0.00 fps), 0.00 kb/s\n" },
        { 0, 5, 5, 1000, 25, "\nencoded 5 frames in 0.00s (0.00 fps), 40.00 kb/s\n" },
        { 2000000, 0, 0, 1000, 25, "\nencoded 0 frames in 2.00s (0.00 fps), 0.00 kb/s\n" },
        { 2000000, 5, 10, 1000, 25, "\nencoded 5 frames in 2.00s (2.50 fps), 20.00 kb/s\n" },
        { 2000000, 5, 10, 1000, 0, "\nencoded 5 frames in 2.00s (2.50 fps), 0.00 kb/s\n" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(summaryLine(c.out, summaryFigures(c.elapsed, c.out, c.in, c.bytes, c.rate)), c.line);
}

TEST(CliFigures, ProgressForms)
{
    // The long form needs a known total and at least one finished frame, because the remaining
    // time is elapsed x (total - done) / done: one of three frames after an hour leaves 2:00:00.
    // Otherwise the short form is used. A negative elapsed time, as after a clock change, gives
    // 0.00 fps.
    const struct { int64_t elapsed; uint32_t out, total; uint64_t bytes; int rate; const char *text; } cases[] = {
        { 2000000, 5, 10, 1000, 25, "zolt [50.0%] 5/10 frames, 2.50 fps, 40.00 kb/s, eta 0:00:02" },
        { 3600000000LL, 1, 3, 0, 25, "zolt [33.3%] 1/3 frames, 0.00 fps, 0.00 kb/s, eta 2:00:00" },
        { 0, 1, 1, 500, 0, "zolt [100.0%] 1/1 frames, 0.00 fps, 0.00 kb/s, eta 0:00:00" },
        { 1000000, 0, 10, 1000, 25, "zolt 0 frames: 0.00 fps, 0.00 kb/s" },   // header bytes only
        { 1000000, 2, 0, 1000, 25, "zolt 2 frames: 2.00 fps, 0.32 kb/s" },
        { 1000000, 4, 0, 1000, 0, "zolt 4 frames: 4.00 fps, 0.00 kb/s" },
        { -5, 3, 0, 0, 30, "zolt 3 frames: 0.00 fps, 0.00 kb/s" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(progressText(c.elapsed, c.out, c.total, c.bytes, c.rate), c.text);
}

TEST(CliCsv, FieldsCannotForgeColumnsOrLines)
{
    // A field is quoted only if it contains a comma, a quote, a line feed or a carriage return,
    // and quotes inside it are doubled. An empty field stays empty, without quotes.
    const struct { const char *in, *out; } cases[] = {
        { "--qp", "--qp" }, { "a,b", "\"a,b\"" }, { "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { "two\nlines", "\"two\nlines\"" }, { "cr\r", "\"cr\r\"" }, { "", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(csvField(c.in), c.out);

    // argv has to point to writable characters, so the arguments are held in strings and not in
    // literals. The comma in the file name forces quoting in the command column.
    std::string a0 = "zolt", a1 = "in,put.y4m", a2 = "-o", a3 = "x.hevc";
    char *argv[] = { &a0[0], &a1[0], &a2[0], &a3[0] };
    RunFigures f = { 1.5, 2.0, 300.25 };
    // NaN stands for a figure that was not measured: PSNR is then printed as 0.00 and the SSIM
    // column is left empty, with its comma kept so that the column count does not change.
    EXPECT_EQ(csvLine(4, argv, "Tue Dec 22 10:00:00 2026", f, std::nan(""), std::nan("")),
              " \"in,put.y4m\" -o x.hevc, Tue Dec 22 10:00:00 2026, 1.50, 2.00, 300.25, 0.00,\n");
    // With argc 1 there is nothing but the program name, which is not logged, so the line starts
    // with the separator. The next call shows the rounding: PSNR to two decimals, SSIM to four,
    // 0.98765 becoming 0.9877.
    EXPECT_EQ(csvLine(1, argv, "d", f, 38.123, std::nan("")), ", d, 1.50, 2.00, 300.25, 38.12,\n");
    EXPECT_EQ(csvLine(1, argv, "d", f, 38.123, 0.98765), ", d, 1.50, 2.00, 300.25, 38.12, 0.9877\n");
}

TEST_F(Cli, CsvHeaderOnlyOnEmptyFile)
{
    // null means that the file does not exist and "" that it exists but is empty; both must
    // receive the header. The third row shows that existing text is kept and appended to, even
    // when it does not start with a header.
    const struct { const char *before, *after; } cases[] = {
        { nullptr, g_csvHeader }, { "", g_csvHeader }, { "old line\n", "old line\n" },
    };
    for (const auto &c : cases)
    {
        std::string path = file("c.csv");
        // The path is reused by all rows, so what the previous row left has to go first. For the
        // first row the call fails harmlessly, and its result is ignored.
        remove(path.c_str());
        if (c.before)
            write("c.csv", c.before);
        FILE *f = openCsv(path.c_str());
        ASSERT_NE(f, nullptr);
        fputs("next\n", f);
        fclose(f);
        EXPECT_EQ(readFile(path), std::string(c.after) + "next\n");
    }
    // The parent directory does not exist and is not created; the caller is told by a null
    // pointer.
    EXPECT_EQ(openCsv(file("no/dir.csv").c_str()), nullptr);
}

TEST(CliBitstream, FullDiskIsReported)
{
    CLIOptions cli;
    cli.outputName = "/dev/full";
    if (!cli.bitstreamFile.open(cli.outputName))
        GTEST_SKIP() << "no /dev/full";
    // One mebibyte per call is far more than a stream buffer holds, so the data reaches the device
    // during the writes and is not held back until closing.
    std::vector<uint8_t> bytes(1 << 20, 0x5A);
    // The two units share the buffer without a gap: 100 bytes, then the remaining 1048476.
    // Together they are exactly bytes.size(), which the total at the end relies on.
    zolt_nal_t nals[2] = { { 32, 100, bytes.data() }, { 1, (int)bytes.size() - 100, bytes.data() + 100 } };
    CaptureStderr();
    cli.writeNALs(nals, 2);
    // The second call comes after the first has already met the error. The expected text holds a
    // single message, so a failure must be reported once and not per call.
    cli.writeNALs(nals, 2);
    EXPECT_FALSE(cli.closeBitstream());
    EXPECT_EQ(GetCapturedStderr(), "zolt [error]: failed to write bitstream file </dev/full>: No space left on device\n");
    // totalBytes counts what was handed over, 2 x 1048576 bytes, whether or not it reached the
    // disk.
    EXPECT_EQ(cli.totalBytes, 2u * bytes.size());
}

TEST_F(Cli, BitstreamWrittenAndClosedCleanly)
{
    CLIOptions cli;
    std::string path = file("s.hevc");
    cli.outputName = path.c_str();
    ASSERT_TRUE(cli.bitstreamFile.open(path.c_str()));
    // Two units back to back: 6 bytes with a four-byte start code and 4 bytes with a three-byte
    // one. The start codes are part of the payload, so the writer must copy the bytes unchanged
    // and add nothing between the units.
    uint8_t payload[] = { 0, 0, 0, 1, 0x40, 0x01, 0, 0, 1, 0x26 };
    zolt_nal_t nals[2] = { { 32, 6, payload }, { 19, 4, payload + 6 } };
    cli.writeNALs(nals, 2);
    EXPECT_TRUE(cli.closeBitstream());
    EXPECT_EQ(readFile(path), std::string((const char *)payload, sizeof(payload)));
    EXPECT_EQ(cli.totalBytes, 10u);
}

// Raises SIGINT while the third picture is read, as a user pressing Ctrl-C would.
class InterruptingInput : public Input
{
public:
    explicit InterruptingInput(Input *inner) : m_inner(inner) {}
    // The wrapper takes over the inner input and gives it back through release(), the way inputs
    // of this interface are disposed of, rather than by delete.
    ~InterruptingInput() override { m_inner->release(); }
    void setDimensions(int w, int h) override { m_inner->setDimensions(w, h); }
    void setBitDepth(int d) override { m_inner->setBitDepth(d); }
    double getRate() const override { return m_inner->getRate(); }
    int getWidth() const override { return m_inner->getWidth(); }
    int getHeight() const override { return m_inner->getHeight(); }
    // Deletes the object itself, so an instance must be created with new and must not be touched
    // after this call.
    void release() override { delete this; }
    void skipFrames(int n) override { m_inner->skipFrames(n); }
    bool readPicture(zolt_picture_t &pic) override
    {
        // raise returns only after the handler has run in this thread, so the interrupt flag is
        // already set when the third picture is delivered. That picture is still read normally,
        // which makes the count in the test exact.
        if (++m_reads == 3)
            raise(SIGINT);
        return m_inner->readPicture(pic);
    }
    bool isEof() const override { return m_inner->isEof(); }
    bool isFail() const override { return m_inner->isFail(); }
    int guessFrameCount() override { return m_inner->guessFrameCount(); }
    const char *getName() const override { return m_inner->getName(); }
    int getRateNum() const override { return m_inner->getRateNum(); }
    int getRateDenom() const override { return m_inner->getRateDenom(); }
    int reads() const { return m_reads; }

private:
    Input *m_inner;
    int m_reads = 0;
};

TEST_F(Cli, InterruptStopsReadingAndStillSummarises)
{
    std::string out = file("o.hevc"), csv = file("i.csv");
    std::vector<std::string> args = { "zolt", kClip, out, "--frame-skip", "1", "--no-progress", "--log", "0", "--csv", csv,
                                      "--keyint", "1", "--no-lft", "--no-sao" };
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    std::vector<char *> given = argv; // parsing reorders argv
    zolt_param_t param;
    CLIOptions cli;
    ASSERT_FALSE(cli.parse((int)argv.size(), argv.data(), &param));
    // The input opened by parse is handed to the wrapper, which then takes its place in cli. The
    // raw pointer is kept just to ask for the read count later, while cli still holds the object.
    InterruptingInput *input = new InterruptingInput(cli.input);
    cli.input = input;

    // The flag is global to the process, so it is cleared before the run, and cleared again
    // afterwards so that a later test does not start out interrupted.
    b_ctrl_c = 0;
    CaptureStderr();
    CaptureStdout();
    int status = encodeLoop(cli, param, (int)given.size(), given.data());
    std::string stdoutText = GetCapturedStdout();
    std::string stderrText = GetCapturedStderr();
    EXPECT_EQ(b_ctrl_c, 1);
    b_ctrl_c = 0;
    // The run took place inside the test process, so its signal handling would stay in force.
    // Restoring the default lets Ctrl-C stop the test program again.
    signal(SIGINT, SIG_DFL);

    // 130 is the shell convention for a program ended by SIGINT, 128 + 2.
    EXPECT_EQ(status, 130);
    EXPECT_EQ(input->reads(), 3);
    // The skipped frame counts as well: 1 skipped and 3 read make input frame 4. The output frame
    // number depends on how much the encoder had finished, so it is not compared.
    EXPECT_EQ(stderrText.rfind("aborted at input frame 4, output frame ", 0), 0u) << stderrText;
    EXPECT_EQ(stdoutText.rfind("\nencoded ", 0), 0u) << stdoutText;
    // Closing flushes the log line before the file is read below. The pointer is cleared so that
    // the stream cannot be closed a second time.
    fclose(cli.csvFile);
    cli.csvFile = nullptr;
    // The arguments must be logged in the order they were typed, with the file names first, which
    // is why the unpermuted copy was handed to encodeLoop.
    EXPECT_NE(readFile(csv).find(" " + kClip + " " + out + " --frame-skip 1"), std::string::npos);
}

// The profiling library may only come from places no other user can write to.
TEST_F(Cli, ProfilingLibraryOnlyFromRootOwnedPaths)
{
    // The content does not matter, because the check judges the path: this file is refused for its
    // place, while /bin/sh passes although it is no library. The link checks that a second name
    // for the planted file is refused as well.
    std::string planted = write("libktr.so", "not a library");
    ASSERT_EQ(symlink(planted.c_str(), file("link.so").c_str()), 0);
    const struct { std::string path; bool trusted; } cases[] = {
        { "libktr.so", false },           // bare names follow the search path, which may include the working directory
        { "./libktr.so", false },
        { planted, false },               // below the world-writable /tmp
        { file("link.so"), false },
        { "/nonexistent/libktr.so", false },
        { "/usr/lib", false },            // not a file
        { "/bin/sh", true },              // a root-owned system file, reached through a link
    };
    for (const auto &c : cases)
        EXPECT_EQ(isTrustedLibraryPath(c.path.c_str()), c.trusted) << c.path;
}

TEST(CliProgress, ThrottledToOneLinePerQuarterSecond)
{
    // offset is added to the current time in microseconds to set the previous update, so -10000000
    // means ten seconds ago. never stores 0 instead, which marks that nothing has been printed
    // yet. A previous update in the future must not print.
    const struct { const char *name; bool never; int64_t offset; bool progress; bool printed; } cases[] = {
        { "first line", true, 0, true, true },
        { "ten seconds later", false, -10000000, true, true },
        { "clock went backwards", false, 10000000, true, false },
        { "progress off", true, 0, false, false },
    };
    for (const auto &c : cases)
    {
        CLIOptions cli;
        cli.bProgress = c.progress;
        cli.framesToBeEncoded = 10;
        cli.prevUpdateTime = c.never ? 0 : zolt_mdate() + c.offset;
        zolt_param_t param;
        zolt_param_default(&param);
        param.frameRate = 25;
        CaptureStderr();
        cli.printStatus(0, param);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(!err.empty(), c.printed) << c.name;
        if (c.printed)
        {
            EXPECT_EQ(err.rfind("0 frames: ", 0), 0u) << err; // the console line omits "zolt "
            // The line ends in blanks and a carriage return instead of a line feed: the next line
            // overwrites it, and the blanks cover what a slightly longer predecessor left behind.
            EXPECT_EQ(err.substr(err.size() - 3), "  \r");
        }
    }
}

} // namespace
