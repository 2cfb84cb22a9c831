// Auto-reset events and the thread wrapper over the standard library.
#include "common/threading/threading.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace zolt {

void Event::wait()
{
    std::unique_lock<std::mutex> guard(mutex);
    // The predicate absorbs spurious wake-ups and lets a signal given before the wait pass without
    // blocking.
    cond.wait(guard, [this] { return signalled; });
    signalled = false;
}

void Event::trigger()
{
    {
        ScopedLock guard(mutex);
        signalled = true;
    }
    cond.notify_one();
}

Thread::~Thread()
{
    stop();
}

bool Thread::start()
{
    // A thread that has returned but was not joined still counts as joinable, so a restart needs
    // stop() first.
    if (thread.joinable())
        return false;
    try
    {
        thread = std::thread([this] { threadMain(); });
    }
    catch (...)
    {
        return false;
    }
    return true;
}

void Thread::stop()
{
    if (thread.joinable())
        thread.join();
}

void lowerThreadPriority()
{
#if defined(__linux__)
    // Linux keeps the nice value per thread, so passing the thread id leaves the rest of the
    // process alone.
    setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), 5);
#endif
}

int getCpuCount()
{
    unsigned n = std::thread::hardware_concurrency();
    return n ? (int)n : 1;
}

} // namespace zolt
