// Command-line state of the front end: option parsing, opened files, logging and NAL output.
#ifndef ZOLT_CLI_CLIOPTIONS_H
#define ZOLT_CLI_CLIOPTIONS_H

#include "zolt.h"
#include "cli/fdstream.h"
#include "cli/input.h"
#include "cli/output.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace zolt {

struct CLIOptions
{
    Input *input = nullptr;
    Output *recon = nullptr;
    OutputFile bitstreamFile;
    FILE *csvFile = nullptr;
    int bProgress = 1;
    int cliLogLevel = ZOLT_LOG_INFO;
    int frameSkip = 0;
    uint32_t framesToBeEncoded = 0;
    uint32_t frameLimit = 0; // frames as given: 0 reads to the end of the input
    uint64_t totalBytes = 0;
    int64_t startTime;
    int64_t prevUpdateTime = 0;

    // Values gathered while parsing.
    int cpuid = 0;
    int inputDepth = 8;
    int reconDepth = 8;
    bool bHelp = false;
    const char *inputName = nullptr;
    const char *outputName = nullptr;
    const char *reconName = nullptr;
    const char *csvName = nullptr;
    const char *presetName = nullptr;
    const char *inputRes = nullptr;
    int fpsNum = 0;   // exact rate of the input (Y4M fraction, or the integer rate over 1)
    int fpsDenom = 1;
    bool bitstreamFailed = false;
    bool reconFailed = false;

    CLIOptions();
    ~CLIOptions();
    CLIOptions(const CLIOptions &) = delete;
    CLIOptions &operator=(const CLIOptions &) = delete;

    // False on success with every file open; true after a failure has been logged.
    bool parse(int argc, char **argv, zolt_param_t *param);

    // Prints the help text on standard output and ends the process with status 0.
    [[noreturn]] void do_help(zolt_param_t *param);

    void log(int level, const char *fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

    // Index into the option table of a getopt_long result, or -1 (logged when the value is not a letter).
    int findOption(int c, int longIndex);

    // Writes the payloads in order; the first failed write is logged and remembered.
    void writeNALs(const zolt_nal_t *nal, uint32_t count);

    // Closes the stream; false (logged) when anything written was lost.
    bool closeBitstream();

    // Where the summary line goes: standard output, unless the bitstream does.
    FILE *summaryStream() const { return bitstreamFile.isStandardOutput() ? stderr : stdout; }

    // Stores a reconstructed picture; the first failed write is logged and remembered.
    void writeRecon(const zolt_picture_t &pic);

    // Appends to the CSV log; false (logged) when the line could not be written.
    bool writeCsvLine(const std::string &line);

    // After reading stopped: true (logged) when the input was malformed, ended inside a frame, or gave no frame.
    bool inputFailed(uint32_t framesRead);

    // Throttled progress line on standard error.
    void printStatus(uint32_t outFrameCount, const zolt_param_t &param);

private:
    bool applyOption(int index, const char *arg, zolt_param_t *param);
    bool openFiles(zolt_param_t *param);
    bool openInput();
    // True (logged) when an output would overwrite the input or another output.
    bool refuseSameFiles();
    bool takePictureSize(zolt_param_t *param);
    bool checkFrameRate(int frameRate);
    // Guesses the count, skips the frames to skip and prints the info line; true (logged) when nothing is left.
    bool countFrames(const zolt_param_t &param);
    bool noFrames();
    bool csvFailed();
    // Logs and remembers the first failure of the bitstream file.
    void checkBitstream();
};

} // namespace zolt

#endif // ZOLT_CLI_CLIOPTIONS_H
