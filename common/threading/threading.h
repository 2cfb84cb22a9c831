// Platform threading: auto-reset events, locks and a thread wrapper running an object's threadMain.
#ifndef ZOLT_THREADING_H
#define ZOLT_THREADING_H

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zolt {

typedef std::mutex Lock;
typedef std::lock_guard<std::mutex> ScopedLock;

// Auto-reset event: created non-signalled; one wait consumes one signal. A signal given while
// nobody waits is kept (once) for the next waiter.
class Event
{
public:
    Event() : signalled(false) {}

    void wait();
    void trigger();

private:
    std::mutex              mutex;
    std::condition_variable cond;
    bool                    signalled;

    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
};

// A thread running threadMain() of the derived object. The owner makes threadMain return before stop().
class Thread
{
public:
    Thread() {}
    virtual ~Thread();

    virtual void threadMain() = 0;

    bool start();
    void stop();
    bool isStarted() const { return thread.joinable(); }

private:
    std::thread thread;

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
};

// Lowers the calling thread's scheduling priority below normal (best effort).
void lowerThreadPriority();

// Number of logical processors (at least 1).
int getCpuCount();

} // namespace zolt

#endif // ZOLT_THREADING_H
