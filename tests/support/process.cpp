// Runs a program to its end and captures its exit status, standard output and standard error.
#include "process.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zolt_test {

namespace {

// Starts a program with fork and exec and returns its exit status and captured output. One entry
// point gives the child files for all three streams; the other feeds its input and collects its
// output through pipes in a poll loop. Both flush stdio before forking, since buffered text copied
// into the child could be printed twice, and both wait for the child before reading back its
// temporary files.
void execChild(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the parent.
    _exit(127);
}

int waitStatus(pid_t pid)
{
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    // An exit code is returned as it is; death by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string slurp(FILE *f)
{
    std::string text;
    // The child wrote through a duplicate of this descriptor, which shares the file position, so
    // reading must go back to the start.
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text;
}

} // namespace

ProcessResult runProcess(const std::vector<std::string> &args, const std::string &stdinPath)
{
    // Temporary files rather than pipes: no deadlock however much the child writes.
    FILE *out = tmpfile();
    FILE *err = tmpfile();
    ProcessResult result = { -1, "", "" };
    if (!out || !err)
        return result;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0)
    {
        int in = open(stdinPath.c_str(), O_RDONLY);
        dup2(in, STDIN_FILENO);
        // Duplicated descriptors stay open across execv, so the program writes straight into the
        // temporary files.
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        execChild(args);
    }
    result.status = waitStatus(pid);
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

ProcessResult runPiped(const std::vector<std::string> &args, const std::string &input, size_t keepOutput)
{
    ProcessResult result = { -1, "", "" };
    FILE *err = tmpfile();
    int in[2], out[2];
    if (!err || pipe(in) || pipe(out))
        return result;
    signal(SIGPIPE, SIG_IGN); // the child may stop reading before all input is fed
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        close(in[0]);
        // If the child kept this write end, its own standard input would never reach the end.
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execChild(args);
    }
    close(in[0]);
    // While the parent held this write end, reading the output would never report the end.
    close(out[1]);
    int feed = in[1], drain = out[0];
    size_t fed = 0;
    if (input.empty())
    {
        // Nothing to feed: closing now lets the child see the end of its input at once.
        close(feed);
        feed = -1;
    }
    while (drain >= 0)
    {
        struct pollfd fds[2] = { { drain, POLLIN, 0 }, { feed, POLLOUT, 0 } };
        // Once feeding is over only the first entry is polled.
        if (poll(fds, feed >= 0 ? 2 : 1, -1) < 0)
            break;
        if (feed >= 0 && fds[1].revents)
        {
            ssize_t n = write(feed, input.data() + fed, std::min<size_t>(input.size() - fed, 1 << 16));
            if (n > 0)
                fed += (size_t)n;
            // Feeding stops when all is written or when the write fails, as it does once the child
            // has closed its input.
            if (n <= 0 || fed == input.size())
            {
                close(feed);
                feed = -1;
            }
        }
        if (fds[0].revents)
        {
            char buf[1 << 16];
            // The read never takes more than is still wanted: with keepOutput 100000, a full first
            // read of 65536 leaves at most 34464 for the next.
            ssize_t n = read(drain, buf, std::min(sizeof(buf), keepOutput - result.out.size()));
            if (n > 0)
                result.out.append(buf, (size_t)n);
            if (n <= 0 || result.out.size() == keepOutput)
            {
                close(drain);
                drain = -1;
            }
        }
    }
    // The output can end before all input is fed. Closing here, ahead of the wait, lets a child
    // that still reads its input finish.
    if (feed >= 0)
        close(feed);
    result.status = waitStatus(pid);
    result.err = slurp(err);
    return result;
}

} // namespace zolt_test
