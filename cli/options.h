// The command-line option table: names, arguments, ranges, help texts and effects.
#ifndef ZOLT_CLI_OPTIONS_H
#define ZOLT_CLI_OPTIONS_H

#include "zolt.h"

#include <getopt.h>

namespace zolt {

struct CLIOptions;

enum class OptionArg { None, Int, Text };
enum class HelpDefault { None, Number, Flag };

// A front-end option has its own range, default and effect; a parameter option (null apply) has none here:
// the library's table gives its range and value, and zolt_param_parse sets it.
struct OptionSpec
{
    const char *name;
    int shortName;              // getopt value: the short letter, 0 for long-only options
    OptionArg arg;
    int minValue, maxValue;     // accepted range of a front-end integer argument
    const char *section;        // help section that starts with this option, or null
    const char *description;
    HelpDefault helpDefault;
    int (*current)(const CLIOptions &cli, const zolt_param_t &param);       // value of the default line
    void (*apply)(CLIOptions &cli, zolt_param_t &param, int value, const char *text);
};

// The library's description of a parameter option; null for a front-end option.
const zolt_param_option_t *paramOption(const OptionSpec &opt);

// Accepted range of an integer option.
void optionRange(const OptionSpec &opt, int &minValue, int &maxValue);

// Value printed on the option's help default line.
int helpValue(const OptionSpec &opt, const CLIOptions &cli, const zolt_param_t &param);

const int NUM_OPTIONS = 127;
extern const OptionSpec g_options[NUM_OPTIONS];

// getopt_long view of the table, terminator included.
const struct option *longOptions();

extern const char *const g_shortOptions;

} // namespace zolt

#endif // ZOLT_CLI_OPTIONS_H
