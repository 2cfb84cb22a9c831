// The encode loop: headers, reading and flushing phases, summaries, and the interrupt flag.
#ifndef ZOLT_CLI_ENCODELOOP_H
#define ZOLT_CLI_ENCODELOOP_H

#include "cli/CLIOptions.h"

#include <csignal>

namespace zolt {

// Set by SIGINT; the loops test it between encoder calls.
extern volatile sig_atomic_t b_ctrl_c;

void sigint_handler(int signal);

const int kExitError = 1;
const int kExitInterrupted = 130; // as a shell reports a program ended by SIGINT

// Runs a parsed command line to the end; the process exit status: 0, kExitError after any failure (a short
// last frame included; the whole frames are encoded), otherwise kExitInterrupted after SIGINT.
int encodeLoop(CLIOptions &cli, zolt_param_t &param, int argc, char **argv);

} // namespace zolt

#endif // ZOLT_CLI_ENCODELOOP_H
