// Command-line parsing into the parameter record, opening of every file, logging and NAL output.
#include "cli/CLIOptions.h"
#include "common/base/common.h"
#include "cli/csv.h"
#include "cli/options.h"
#include "common/base/textparse.h"
#include "cli/profiling.h"
#include "cli/progress.h"
#include "cli/samefile.h"
#include "cli/version.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace zolt {

namespace {

// Progress lines are at least this far apart.
const int64_t kProgressIntervalUs = 250000;

} // namespace

// The clock starts at construction, so the elapsed time in the progress line includes parsing and
// opening files.
CLIOptions::CLIOptions()
    : startTime(zolt_mdate())
{
}

// Parsing can stop at any step, so each pointer may still be null here.
CLIOptions::~CLIOptions()
{
    if (input)
        input->release();
    if (recon)
        recon->release();
    if (csvFile)
        fclose(csvFile);
}

void CLIOptions::log(int level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    logMessage(cliLogLevel, level, fmt, args);
    va_end(args);
}

// A long option already comes with its table index; a short one is looked up by its letter. A '?'
// from getopt_long matches no entry and gives -1, which makes parse() fail.
int CLIOptions::findOption(int c, int longIndex)
{
    if (longIndex >= 0)
        return longIndex;
    if (c <= 0)
    {
        log(ZOLT_LOG_WARNING, "short option '%x' unrecognized\n", c);
        return -1;
    }
    for (int i = 0; i < NUM_OPTIONS; i++)
        if (g_options[i].shortName == c)
            return i;
    return -1; // getopt_long has complained about it already, or it is the unused 'w'
}

// Returns true on failure. An option with its own apply handler has an integer argument
// range-checked here, while its other argument kinds reach the handler unchecked with value 0. An
// option without a handler goes to zolt_param_parse() by name, which stores the value itself.
bool CLIOptions::applyOption(int index, const char *arg, zolt_param_t *param)
{
    const OptionSpec &opt = g_options[index];
    int value = 0;
    bool valid = opt.apply ? opt.arg != OptionArg::Int || parseInt(arg, opt.minValue, opt.maxValue, value)
                           : zolt_param_parse(param, opt.name, arg) == 0;
    if (!valid)
    {
        int minValue, maxValue;
        optionRange(opt, minValue, maxValue);
        const zolt_param_option_t *desc = paramOption(opt);
        log(ZOLT_LOG_ERROR, "invalid value <%s> for option --%s: expected %s from %d to %d\n", arg, opt.name,
            desc && desc->type == ZOLT_OPTION_NUMBER ? "a number" : "an integer", minValue, maxValue);
        return true;
    }
    if (opt.apply)
        opt.apply(*this, *param, value, arg);
    return false;
}

namespace {

// The value of the last --preset, which applies before every other option wherever it stands; null for none.
const char *presetArgument(int argc, char **argv)
{
    // A later match overwrites an earlier one: "--preset fast --preset=slow" yields slow.
    const char *preset = nullptr;
    for (int i = 1; i < argc; i++)
    {
        if (!strcmp(argv[i], "--"))
            break;
        // The value is consumed along with the option, so it is not examined as an option itself.
        // A trailing --preset without a value is left for getopt_long to report.
        if (!strcmp(argv[i], "--preset") && i + 1 < argc)
            preset = argv[++i];
        else if (!strncmp(argv[i], "--preset=", 9))
            preset = argv[i] + 9;
    }
    return preset;
}

} // namespace

// Works in a fixed order: preset, options, positional names, then files. The preset has to come
// first because it sets many parameters at once and would otherwise undo options given before it.
bool CLIOptions::parse(int argc, char **argv, zolt_param_t *param)
{
    const char *preset = presetArgument(argc, argv);
    if (zolt_param_default_preset(param, preset))
    {
        zolt_param_default(param);
        log(ZOLT_LOG_ERROR, "invalid preset <%s>: expected ultrafast, superfast, veryfast, faster, fast, medium, "
            "slow, slower, veryslow or placebo\n", preset);
        return true;
    }
    const struct option *longOpts = longOptions();
    optind = 0; // full rescan, also when called more than once in a process

    for (;;)
    {
        // Reset on every round: getopt_long leaves it untouched for a short option, and
        // findOption() would take a stale index for the current option.
        int longIndex = -1;
        int c = getopt_long(argc, argv, g_shortOptions, longOpts, &longIndex);
        if (c == -1)
            break;
        // Ends the process on the spot, so options after it are not looked at.
        if (c == 'V')
        {
            printVersion(param);
            zolt_setup_primitives(param, 0);
            exit(0);
        }
        // Covers the short form only; a long option returning the same letter goes through the
        // table like the rest.
        if (c == 'h' && longIndex < 0)
            do_help(param);
        int index = findOption(c, longIndex);
        if (index < 0 || applyOption(index, optarg, param))
            return true;
    }

    // From here on messages follow the log level the options asked for.
    cliLogLevel = param->logLevel;
    // Positional arguments fill only the names that no option has set. With the input already
    // named by an option, the first positional argument becomes the output.
    if (optind < argc && !inputName)
        inputName = argv[optind++];
    if (optind < argc && !outputName)
        outputName = argv[optind++];
    // Logged as a warning, yet it still fails the parse.
    if (optind < argc)
    {
        log(ZOLT_LOG_WARNING, "extra unused command arguments given <%s>\n", argv[optind]);
        return true;
    }
    // Checked before the file names, so asking for help does not require any.
    if (bHelp || argc < 2)
        do_help(param);
    if (!inputName || !outputName)
    {
        log(ZOLT_LOG_ERROR, "input or output file not specified, try -V for help\n");
        return true;
    }
    return openFiles(param);
}

// Takes the size from the first source that has one: the input's own header, then --input-res,
// then the values already in param. Needs an open input and returns true on failure.
bool CLIOptions::takePictureSize(zolt_param_t *param)
{
    if (input->getWidth())
    {
        param->sourceWidth = input->getWidth();
        param->sourceHeight = input->getHeight();
        inputDepth = 8;
        // A header without a rate skips this block and falls through to the integer rate at the
        // end.
        if (input->getRateDenom())
        {
            // The integer rate is truncated, so 29.97 becomes 29, while the fraction below keeps
            // the exact value. A rate such as 1/2 becomes 0 and is refused.
            param->frameRate = (int)input->getRate();
            fpsNum = input->getRateNum();
            fpsDenom = input->getRateDenom();
            // rate control budgets with the exact rate
            param->fpsNum = fpsNum;
            param->fpsDenom = fpsDenom;
            return checkFrameRate(param->frameRate);
        }
    }
    else if (inputRes)
    {
        int width, height;
        if (!parsePictureSize(inputRes, width, height))
        {
            log(ZOLT_LOG_ERROR, "invalid picture size <%s> for option --input-res: expected WxH\n", inputRes);
            return true;
        }
        // A null result means the size is accepted; otherwise it is the reason to print.
        if (const char *why = checkPictureSize(width, height))
        {
            log(ZOLT_LOG_ERROR, "picture size <%s> is not supported: %s\n", inputRes, why);
            return true;
        }
        param->sourceWidth = width;
        param->sourceHeight = height;
        // Raw data carries no size, so the reader must be told before any frame is skipped or
        // counted.
        input->setDimensions(width, height);
        input->setBitDepth(inputDepth);
    }
    else if (param->sourceWidth < 1 || param->sourceHeight < 1 || param->frameRate < 1)
    {
        log(ZOLT_LOG_ERROR, "YUV input requires source width, height, and rate to be specified\n");
        return true;
    }
    // The rate of a raw input, or of a Y4M header without one, comes from --fps.
    fpsNum = param->frameRate;
    fpsDenom = 1;
    return checkFrameRate(param->frameRate);
}

bool CLIOptions::checkFrameRate(int frameRate)
{
    if (frameRate >= 1)
        return false;
    // A positive fraction can only fail here by truncating to 0, which points at the header. Raw
    // input has set fpsNum to the rejected rate itself, so it gets the other message.
    if (fpsDenom > 0 && fpsNum > 0)
        log(ZOLT_LOG_ERROR, "Frame rate must be at least 1: the Y4M header gives %d/%d\n", fpsNum, fpsDenom);
    else
        log(ZOLT_LOG_ERROR, "Frame rate must be at least 1: the input gives none, set it with --fps\n");
    return true;
}

// A failed input object stays in the member, so its error text can be read here and the destructor
// still releases it.
bool CLIOptions::openInput()
{
    input = Input::open(inputName, inputRes != nullptr);
    if (!input || input->isFail())
    {
        log(ZOLT_LOG_ERROR, "unable to open input file <%s>\n", inputName);
        if (input && !input->getError().empty())
            log(ZOLT_LOG_ERROR, "%s\n", input->getError().c_str());
        if (isStandardStream(inputName))
            log(ZOLT_LOG_INFO, "standard input is read as Y4M, or as raw YUV when --input-res is given\n");
        return true;
    }
    return false;
}

// Has to run before any output is opened, because opening for writing could destroy the input.
bool CLIOptions::refuseSameFiles()
{
    // "-" is standard input as the input and standard output as the bitstream: compared as what they are, but
    // only as regular files (a terminal may well be both).
    const struct { const char *role, *name, *path; } files[] = {
        { "input file", inputName, isStandardStream(inputName) ? "/dev/stdin" : inputName },
        { "bitstream file", outputName, isStandardStream(outputName) ? "/dev/stdout" : outputName },
        { "reconstruction file", reconName, reconName }, { "CSV file", csvName, csvName },
    };
    // Compares each pair once, the later entry against the earlier ones. Names that were not given
    // are null and skipped. The last argument is true only for a pair with the input in which
    // neither name is "-".
    for (size_t i = 1; i < sizeof(files) / sizeof(files[0]); i++)
        for (size_t j = 0; j < i; j++)
            if (files[i].name && files[j].name &&
                sameFile(files[i].path, files[j].path,
                         j == 0 && !isStandardStream(files[i].name) && !isStandardStream(files[j].name)))
            {
                log(ZOLT_LOG_ERROR, "%s <%s> is the same file as the %s <%s>\n", files[i].role, files[i].name,
                    files[j].role, files[j].name);
                return true;
            }
    return false;
}

// Returns true in both cases so that callers can pass the failure straight on.
bool CLIOptions::noFrames()
{
    if (frameSkip)
        log(ZOLT_LOG_ERROR, "--frame-skip %d leaves no complete frame of input file <%s>\n", frameSkip, inputName);
    else
        log(ZOLT_LOG_ERROR, "input file <%s> holds no complete %dx%d frame\n", inputName, input->getWidth(),
            input->getHeight());
    return true;
}

// Malformed input is an error whatever was read before. A cut-off last frame is only a warning,
// but the result is still true. ReadEnd::None with no frames read is no failure, which is what
// countFrames() relies on after skipping.
bool CLIOptions::inputFailed(uint32_t framesRead)
{
    ReadEnd end = input->readEnd();
    if (end == ReadEnd::Malformed)
    {
        log(ZOLT_LOG_ERROR, "input file <%s>: %s\n", inputName, input->readProblem().c_str());
        return true;
    }
    if (end == ReadEnd::ShortFrame)
        log(ZOLT_LOG_WARNING, "input file <%s>: %s\n", inputName, input->readProblem().c_str());
    if (!framesRead && end != ReadEnd::None)
        return noFrames();
    return end == ReadEnd::ShortFrame;
}

bool CLIOptions::countFrames(const zolt_param_t &param)
{
    int count = input->guessFrameCount(); // a pipe has no count: it is read to its end (or to --frames)
    // With 10 frames, skipping 10 already leaves nothing. A negative count is unknown and passes.
    if (count >= 0 && count <= frameSkip)
        return noFrames();
    input->skipFrames(frameSkip);
    if (inputFailed(0))
        return true;
    // Saved before framesToBeEncoded is narrowed to the count, so the limit as requested survives.
    frameLimit = framesToBeEncoded;
    if (count >= 0)
        framesToBeEncoded = framesToBeEncoded ? std::min(framesToBeEncoded, (uint32_t)count) : (uint32_t)count;

    if (cliLogLevel < ZOLT_LOG_INFO)
        return false;
    std::string last = framesToBeEncoded ? std::to_string((long long)frameSkip + framesToBeEncoded - 1) : "?";
    std::string total = count >= 0 ? std::to_string(count) : "?";
    fprintf(stderr, "%s  [info]: %dx%d %dHz, frames %u - %s of %s\n", input->getName(), param.sourceWidth,
            param.sourceHeight, param.frameRate, frameSkip, last.c_str(), total.c_str());
    return false;
}

// The order matters: the size comes from the open input, and outputs are opened only after the
// input has proved usable. Returns true at the first failure; whatever is open by then is left to
// the destructor.
bool CLIOptions::openFiles(zolt_param_t *param)
{
    if (openInput() || refuseSameFiles() || takePictureSize(param))
        return true;
    if (param->bEnableLoopFilter != param->bEnableSAO)
    {
        log(ZOLT_LOG_ERROR, "Loopfilter and SAO must be same value\n");
        return true;
    }
    // A depth of 0 means unset. The internal depth is settled first because the reconstruction
    // depth falls back to it.
    if (!param->internalBitDepth)
        param->internalBitDepth = inputDepth;
    if (!reconDepth)
        reconDepth = param->internalBitDepth;

    // Done before any output is opened, so an input without frames does not leave empty files
    // behind.
    if (countFrames(*param))
        return true;

    if (reconName)
    {
        recon = Output::open(reconName, param->sourceWidth, param->sourceHeight, reconDepth, fpsNum, fpsDenom);
        if (recon->isFail())
        {
            log(ZOLT_LOG_ERROR, "unable to write reconstruction file\n");
            return true;
        }
    }
    if (reconDepth != 8 || inputDepth != 8 || param->internalBitDepth != 8)
    {
        log(ZOLT_LOG_ERROR, "not compiled for bit depths greater than 8\n");
        return true;
    }

    if (!bitstreamFile.open(outputName))
    {
        log(ZOLT_LOG_ERROR, "failed to open bitstream file <%s> for writing\n", outputName);
        return true;
    }
    // openCsv() keeps errno from the failed step, and csvFailed() turns it into the message.
    if (csvName && !(csvFile = openCsv(csvName)))
        return csvFailed();

    zolt_setup_primitives(param, cpuid);
    return false;
}

bool CLIOptions::csvFailed()
{
    // errno is read while the arguments are built, before logging can change it.
    log(ZOLT_LOG_ERROR, "unable to write CSV file <%s>: %s\n", csvName, strerror(errno));
    return true;
}

// Returns true on success, the opposite of parse() and csvFailed(). The CSV file must be open.
bool CLIOptions::writeCsvLine(const std::string &line)
{
    if (appendCsv(csvFile, line.c_str()))
        return true;
    csvFailed();
    return false;
}

void CLIOptions::writeRecon(const zolt_picture_t &pic)
{
    ZOLT_PROFILE_SCOPE(PROFILE_WRITE_YUV);
    // Later pictures are still attempted after a failure, but only the first failure is reported.
    // The caller must have a reconstruction file open.
    if (!recon->writePicture(pic) && !reconFailed)
    {
        log(ZOLT_LOG_ERROR, "failed to write reconstruction file <%s>\n", reconName);
        reconFailed = true;
    }
}

void CLIOptions::writeNALs(const zolt_nal_t *nal, uint32_t count)
{
    ZOLT_PROFILE_SCOPE(PROFILE_BITSTREAM_WRITE);
    for (uint32_t i = 0; i < count; i++)
    {
        bitstreamFile.write(nal[i].payload, nal[i].sizeBytes);
        // Counts the bytes handed over, whether or not the write succeeded; the progress line uses
        // this total.
        totalBytes += nal[i].sizeBytes;
    }
    checkBitstream();
}

bool CLIOptions::closeBitstream()
{
    // Closing comes before the check because buffered data may fail to reach the disk only at this
    // point. An earlier write failure also makes the result false.
    bitstreamFile.close();
    checkBitstream();
    return !bitstreamFailed;
}

void CLIOptions::checkBitstream()
{
    // The flag keeps one broken stream from logging an error for every later batch.
    if (!bitstreamFile.failed() || bitstreamFailed)
        return;
    if (isStandardStream(outputName))
        log(ZOLT_LOG_ERROR, "failed to write bitstream to standard output: %s\n", strerror(bitstreamFile.error()));
    else
        log(ZOLT_LOG_ERROR, "failed to write bitstream file <%s>: %s\n", outputName, strerror(bitstreamFile.error()));
    bitstreamFailed = true;
}

void CLIOptions::printStatus(uint32_t outFrameCount, const zolt_param_t &param)
{
    if (!bProgress)
        return;
    int64_t now = zolt_mdate();
    // A zero prevUpdateTime means nothing has been printed, so the first call gets through. After
    // that the 250000 us gap allows at most four updates a second.
    if (prevUpdateTime && now - prevUpdateTime < kProgressIntervalUs)
        return;
    std::string text = progressText(now - startTime, outFrameCount, framesToBeEncoded, totalBytes, param.frameRate);
    // The console line drops the first five characters of the text, while the window title shows
    // it whole. The carriage return lets the next update overwrite this one, and the two spaces
    // cover the tail of a slightly longer line.
    fprintf(stderr, "%s  \r", text.c_str() + 5);
    setConsoleTitle(text.c_str());
    fflush(stderr);
    prevUpdateTime = now;
}

} // namespace zolt
