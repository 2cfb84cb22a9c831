// Entry point of the zolt command-line encoder.
#include "cli/CLIOptions.h"
#include "cli/encodeloop.h"
#include "cli/profiling.h"

#include <csignal>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    zolt::initializeKTR();
    // A reader that goes away (zolt ... -o - | head) must end the encode with a message, not kill it.
    signal(SIGPIPE, SIG_IGN);
    // getopt_long reorders argv; the CSV log records the arguments as given.
    std::vector<char *> given(argv, argv + argc);
    zolt_param_t param;
    zolt::CLIOptions cli;
    if (cli.parse(argc, argv, &param))
        exit(1);
    return zolt::encodeLoop(cli, param, argc, given.data());
}
