// The process-wide worker pool and the job providers its workers poll for work.
#ifndef ZOLT_THREADPOOL_H
#define ZOLT_THREADPOOL_H

#include <atomic>

namespace zolt {

class JobProvider;

class ThreadPool
{
public:

    // The one pool: a later call returns the existing pool (threadCount ignored) and adds a
    // user; threadCount 0 means one worker per logical processor.
    static ThreadPool* allocThreadPool(int threadCount);
    static ThreadPool* getThreadPool();

    virtual void enqueueJobProvider(JobProvider& provider) = 0;
    virtual void dequeueJobProvider(JobProvider& provider) = 0;
    // Wakes one sleeping worker; with none asleep the next worker to sleep returns at once.
    virtual void pokeIdleThread() = 0;
    // Drops one user; the last one stops the workers and deletes the pool.
    virtual void release() = 0;
    // Workers actually running (fewer than requested when some could not be started).
    virtual int  getThreadCount() const = 0;
    // Workers requested when the pool was made that could not be started.
    virtual int  getMissingThreadCount() const = 0;

protected:

    virtual ~ThreadPool() {}
};

// Anything that hands out units of work to the pool. The owner keeps the provider listed only
// while it has work; a provider without a pool runs its work serially on the owner's thread.
class JobProvider
{
public:

    JobProvider() : m_pool(nullptr), m_nextProvider(nullptr), m_prevProvider(nullptr), m_listed(false) {}
    virtual ~JobProvider() {}

    // Does one unit of work and returns true, or returns false at once when there is none.
    virtual bool findJob() = 0;

    void enqueue();
    void dequeue();
    // Takes the provider out of the pool and waits until no worker can still be inside a
    // findJob() that began before; required before the provider is destroyed.
    void flush();

    void        setThreadPool(ThreadPool* pool) { m_pool = pool; }
    ThreadPool* getThreadPool() const           { return m_pool; }

protected:

    ThreadPool* m_pool;

private:

    friend class ThreadPoolImpl;
    friend class PoolThread;

    // links of the pool's provider list; workers walk next without the list lock
    std::atomic<JobProvider*> m_nextProvider;
    JobProvider*              m_prevProvider;
    bool                      m_listed;     // under the pool's list lock

    JobProvider(const JobProvider&) = delete;
    JobProvider& operator=(const JobProvider&) = delete;
};

} // namespace zolt

#endif // ZOLT_THREADPOOL_H
