// Entry point of the zolt command-line encoder.
#include "cli/CLIOptions.h"
#include "cli/encodeloop.h"
#include "cli/profiling.h"

#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    zolt::initializeKTR();
    // getopt_long reorders argv; the CSV log records the arguments as given.
    std::vector<char *> given(argv, argv + argc);
    zolt_param_t param;
    zolt::CLIOptions cli;
    if (cli.parse(argc, argv, &param))
        exit(1);
    return zolt::encodeLoop(cli, param, argc, given.data());
}
