// The command-line option table: names, arguments, ranges, help texts and effects.
#ifndef ZOLT_CLI_OPTIONS_H
#define ZOLT_CLI_OPTIONS_H

#include "zolt.h"

#include <getopt.h>

namespace zolt {

struct CLIOptions;

enum class OptionArg { None, Int, Text };
enum class HelpDefault { None, Number, Flag };

struct OptionSpec
{
    const char *name;
    int shortName;              // getopt value: the short letter, 0 for long-only options
    OptionArg arg;
    int minValue, maxValue;     // accepted range of an integer argument
    const char *section;        // help section that starts with this option, or null
    const char *description;
    HelpDefault helpDefault;
    int (*current)(const CLIOptions &cli, const zolt_param_t &param);       // value of the default line
    void (*apply)(CLIOptions &cli, zolt_param_t &param, int value, const char *text);
};

const int NUM_OPTIONS = 68;
extern const OptionSpec g_options[NUM_OPTIONS];

// getopt_long view of the table, terminator included.
const struct option *longOptions();

extern const char *const g_shortOptions;

} // namespace zolt

#endif // ZOLT_CLI_OPTIONS_H
