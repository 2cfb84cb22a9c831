// CSV log: one line per run, header on a new file, arguments quoted so no column can be forged.
#ifndef ZOLT_CLI_CSV_H
#define ZOLT_CLI_CSV_H

#include "cli/progress.h"

#include <cstdio>
#include <string>

namespace zolt {

extern const char *const g_csvHeader;

// Opens for appending and writes the header when the file is empty; null (errno set) when either fails.
FILE *openCsv(const char *name);

// Writes and flushes; false (errno set) when the text did not reach the file.
bool appendCsv(FILE *f, const char *text);

// The text, quoted with doubled quotes when it holds a comma, a double quote or a line break.
std::string csvField(const char *text);

// Arguments after the program name, each after a blank, then date/time and the run's figures; the SSIM
// column is left empty when SSIM was not measured (not a number).
std::string csvLine(int argc, char **argv, const char *dateTime, const RunFigures &figures, double globalPsnr,
                    double globalSsim);

// Local date and time in the locale's format.
std::string localDateTime();

} // namespace zolt

#endif // ZOLT_CLI_CSV_H
