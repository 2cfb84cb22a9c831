// Help text: usage lines, then every option of the table with its section, description and default.
#include "cli/CLIOptions.h"
#include "cli/options.h"
#include "cli/version.h"

#include <cstdio>
#include <cstdlib>

namespace zolt {

// Prints the option table as help text and ends the process. The parameters are reset to their
// defaults first, so values read from them do not reflect options parsed earlier. Each row then
// prints its heading if it has one, its names, its description and any default.
void CLIOptions::do_help(zolt_param_t *param)
{
    zolt_param_default(param);
    printVersion(param);
    zolt_setup_primitives(param, 0);

    printf("\nSyntax: zolt [options] infile [-o] outfile\n");
    printf("    infile can be YUV or Y4M\n");
    printf("    outfile is raw HEVC bitstream\n");
    for (const OptionSpec &opt : g_options)
    {
        if (opt.section)
            printf("\n%s\n", opt.section);
        if (opt.shortName)
            printf("-%c/", opt.shortName);
        else
            printf("   ");
        printf("--%-20s\t%s\n", opt.name, opt.description);
        // Values that may be fractions are read from the parameter's own record and printed with
        // %g; helpValue would cut them to int.
        const zolt_param_option_t *number = paramOption(opt);
        if (number && number->type == ZOLT_OPTION_NUMBER)
            printf("\t\t\t\tDefault: %g\n", number->number(param));
        else if (opt.helpDefault == HelpDefault::Number)
            printf("\t\t\t\tDefault: %d\n", helpValue(opt, *this, *param));
        else if (opt.helpDefault == HelpDefault::Flag)
            printf("\t\t\t\tDefault: %s\n", helpValue(opt, *this, *param) ? "Enabled" : "Disabled");
    }
    fflush(stdout);
    exit(0);
}

} // namespace zolt
