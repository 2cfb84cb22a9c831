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

// args[0] is the program path; nothing comes from a shell.
ProcessResult runProcess(const std::vector<std::string> &args);

} // namespace zolt_test

#endif // ZOLT_TEST_PROCESS_H
