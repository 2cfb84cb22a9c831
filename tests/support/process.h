// Runs a program to its end and captures its exit status, standard output and standard error.
#ifndef ZOLT_TEST_PROCESS_H
#define ZOLT_TEST_PROCESS_H

#include <string>
#include <vector>

namespace zolt_test {

struct ProcessResult
{
    int status;       // exit status, or 128 + signal number when killed
    std::string out;  // standard output
    std::string err;  // standard error
};

// args[0] is the program path; nothing comes from a shell. Standard input is read from stdinPath.
ProcessResult runProcess(const std::vector<std::string> &args, const std::string &stdinPath = "/dev/null");

// As runProcess, with standard input and output as pipes, the way a shell pipeline connects them: the
// input is fed through the pipe (then closed), and after keepOutput bytes of output the reading end is
// closed, as "| head -c N" does.
ProcessResult runPiped(const std::vector<std::string> &args, const std::string &input,
                       size_t keepOutput = std::string::npos);

} // namespace zolt_test

#endif // ZOLT_TEST_PROCESS_H
