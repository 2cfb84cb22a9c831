// Fuzz target: the command-line parser on an argument vector from the input (arguments separated by NUL
// bytes), up to opening every file, without encoding. It runs inside a private scratch folder and no argument
// may name a path ('/' is dropped), so nothing outside that folder is created or truncated; standard input is
// empty. Vectors that would print the help text or the version (both end the process) are skipped.
#include "fuzz_support.h"

#include "cli/CLIOptions.h"
#include "cli/options.h"

#include <algorithm>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const size_t kMaxArguments = 64;

// Two small inputs the vectors can name: a Y4M file (16x16, 2 frames) and a raw file of the same frames.
void writeInputs()
{
    const std::vector<uint8_t> frame(16 * 16 * 3 / 2, 128);
    std::vector<uint8_t> y4m, yuv;
    const std::string header = "YUV4MPEG2 W16 H16 F25:1 Ip C420\n";
    y4m.insert(y4m.end(), header.begin(), header.end());
    for (int i = 0; i < 2; i++)
    {
        const std::string frameHeader = "FRAME\n";
        y4m.insert(y4m.end(), frameHeader.begin(), frameHeader.end());
        y4m.insert(y4m.end(), frame.begin(), frame.end());
        yuv.insert(yuv.end(), frame.begin(), frame.end());
    }
    zolt_fuzz::writeFile("in.y4m", y4m.data(), y4m.size());
    zolt_fuzz::writeFile("in.yuv", yuv.data(), yuv.size());
}

std::vector<std::string> argumentsOf(const uint8_t *data, size_t size)
{
    std::vector<std::string> args(1, "zolt");
    std::string arg;
    for (size_t i = 0; i <= size && args.size() <= kMaxArguments; i++)
    {
        if (i == size || !data[i])
        {
            args.push_back(arg);
            arg.clear();
        }
        else if (data[i] != '/')
            arg += (char)data[i];
    }
    return args;
}

std::vector<char *> argvOf(std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return argv;
}

// True when parsing would print the help text or the version: a short or long option that getopt_long
// resolves to 'h' or 'V' (abbreviations and clusters included), or no argument at all.
bool endsProcess(std::vector<std::string> args)
{
    if (args.size() < 2)
        return true;
    std::vector<char *> argv = argvOf(args);
    const int savedOpterr = opterr;
    opterr = 0;
    optind = 0;
    bool ends = false;
    for (int c; !ends && (c = getopt_long((int)args.size(), argv.data(), zolt::g_shortOptions, zolt::longOptions(),
                                          nullptr)) != -1;)
        ends = c == 'h' || c == 'V';
    opterr = savedOpterr;
    return ends;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (chdir(zolt_fuzz::scratchDir().c_str()) != 0)
        zolt_fuzz::fail("cannot enter the scratch folder");
    const int empty = open("/dev/null", O_RDONLY);
    if (empty < 0 || dup2(empty, 0) < 0)
        zolt_fuzz::fail("cannot empty standard input");
    close(empty);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> args = argumentsOf(data, size);
    if (endsProcess(args))
        return 0;
    zolt_fuzz::clearScratch();
    writeInputs();
    std::vector<char *> argv = argvOf(args);
    zolt_param_t param;
    zolt::CLIOptions cli;
    if (!cli.parse((int)args.size(), argv.data(), &param))
    {
        zolt_fuzz::check(cli.input && !cli.input->isFail(), "parsing succeeded without an open input");
        zolt_fuzz::check(param.sourceWidth > 0 && param.sourceHeight > 0 && param.frameRate > 0,
                         "parsing succeeded without a picture size and rate");
        zolt_fuzz::check(cli.framesToBeEncoded > 0, "parsing succeeded with no frame to encode");
        zolt_fuzz::check(!cli.recon == !cli.reconName, "a reconstruction file was asked for but not opened");
    }
    return 0;
}
