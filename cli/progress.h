// Progress line, summary line and the figures they print.
#ifndef ZOLT_CLI_PROGRESS_H
#define ZOLT_CLI_PROGRESS_H

#include <cstdint>
#include <string>

namespace zolt {

// Figures of the summary and CSV lines; 0 wherever nothing was measured.
struct RunFigures
{
    double seconds;
    double fps;
    double kbps;
};

RunFigures summaryFigures(int64_t elapsedUs, uint32_t outFrames, uint32_t inFrames, uint64_t totalBytes, double frameRate);

// "\nencoded ..." line of standard output.
std::string summaryLine(uint32_t outFrames, const RunFigures &figures);

// Progress text starting with "zolt "; the long form when the total and some output are known.
std::string progressText(int64_t elapsedUs, uint32_t outFrames, uint32_t framesToBeEncoded, uint64_t totalBytes,
                         int frameRate);

// Window title of a terminal on standard error (nothing when it is not one).
void setConsoleTitle(const char *title);

} // namespace zolt

#endif // ZOLT_CLI_PROGRESS_H
