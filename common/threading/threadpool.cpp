// Worker pool: workers walk the provider list earliest-enqueued first and sleep on a shared wake event.
#include "common/threading/threadpool.h"
#include "common/threading/threading.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zolt {

namespace {

// The workers' shared wake event. Pokes are counted (up to one per worker) rather than
// collapsed, so that several rows queued in a burst wake as many sleepers, and a poke given
// while its worker is on the way to sleep still wakes it.
class WakeEvent
{
public:

    void wait()
    {
        std::unique_lock<std::mutex> guard(mutex);
        // Testing the count instead of trusting the wake-up covers both a spurious return and a
        // poke that came before the worker began to wait.
        cond.wait(guard, [this] { return pending > 0; });
        pending--;
    }

    void trigger(int limit)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            // With 4 workers, ten pokes while nobody sleeps leave pending at 4, so at most four
            // later waits return at once and find no work.
            if (pending < limit)
                pending++;
        }
        cond.notify_one();
    }

private:

    std::mutex              mutex;
    std::condition_variable cond;
    int                     pending = 0;
};

// Guards the pool instance and its user count.
std::mutex s_instanceLock;

} // namespace

class ThreadPoolImpl;

// Each worker publishes its state through atomics, which release() and waitForWalks() poll without
// taking a lock.
class PoolThread : public Thread
{
public:

    PoolThread() : pool(nullptr), inPass(false), sleeping(false), finished(false) {}

    void threadMain() override;

    ThreadPoolImpl*   pool;
    // Set by waitForWalks() and cleared by the worker at the end of its walk.
    std::atomic<bool> inPass;
    std::atomic<bool> sleeping;
    std::atomic<bool> finished;

    static WakeEvent        s_wakeEvent;
    static std::atomic<int> s_sleepCount;
};

WakeEvent        PoolThread::s_wakeEvent;
std::atomic<int> PoolThread::s_sleepCount(0);

class ThreadPoolImpl : public ThreadPool
{
public:

    explicit ThreadPoolImpl(int numThreads);
    ~ThreadPoolImpl() override;

    void enqueueJobProvider(JobProvider& provider) override;
    void dequeueJobProvider(JobProvider& provider) override;
    void pokeIdleThread() override { PoolThread::s_wakeEvent.trigger(m_workerCount); }
    void release() override;
    int  getThreadCount() const override { return m_workerCount; }
    int  getMissingThreadCount() const override { return m_requestedCount - m_workerCount; }

    bool         isValid() const  { return m_valid.load(); }
    JobProvider* firstProvider()  { return m_listHead.load(); }
    // Returns once every worker that was awake has finished the walk it was in.
    void         waitForWalks();

    static ThreadPoolImpl* instance;
    // Guarded by s_instanceLock, like instance.
    int                    userCount;

private:

    std::atomic<bool>         m_valid;
    int                       m_requestedCount;
    int                       m_workerCount;
    PoolThread*               m_workers;
    // Guards the links, m_listTail and each provider's m_listed. The head is atomic because
    // workers read it without this lock.
    std::mutex                m_listLock;
    std::atomic<JobProvider*> m_listHead;
    JobProvider*              m_listTail;

    void xWaitUntilIdle();
};

ThreadPoolImpl* ThreadPoolImpl::instance = nullptr;

void PoolThread::threadMain()
{
    lowerThreadPriority();
    while (pool->isValid())
    {
        bool found = false;
        JobProvider* provider = pool->firstProvider();
        // A walk ends at the first provider that had work, and the next one starts again at the
        // head, so earlier providers are asked first after every unit.
        while (provider && !found)
        {
            found = provider->findJob();
            if (!found)
                provider = provider->m_nextProvider.load();
        }
        // Cleared only after findJob() has returned and the worker has let go of its provider
        // pointer, which is what waitForWalks() relies on.
        inPass = false;
        if (!found)
        {
            sleeping = true;
            s_sleepCount++;
            s_wakeEvent.wait();
            s_sleepCount--;
            sleeping = false;
        }
    }
    finished = true;
}

ThreadPool* ThreadPool::allocThreadPool(int threadCount)
{
    std::lock_guard<std::mutex> guard(s_instanceLock);
    if (ThreadPoolImpl::instance)
        ThreadPoolImpl::instance->userCount++;
    else
        ThreadPoolImpl::instance = new ThreadPoolImpl(threadCount);
    return ThreadPoolImpl::instance;
}

ThreadPool* ThreadPool::getThreadPool()
{
    std::lock_guard<std::mutex> guard(s_instanceLock);
    return ThreadPoolImpl::instance;
}

ThreadPoolImpl::ThreadPoolImpl(int numThreads)
    : userCount(1), m_valid(false), m_requestedCount(numThreads > 0 ? numThreads : getCpuCount()), m_workerCount(0),
      m_workers(nullptr), m_listHead(nullptr), m_listTail(nullptr)
{
    m_workers = new PoolThread[std::max(m_requestedCount, 1)];   // at least one: no negative count to allocate
    // Must precede start(): a worker that saw false would leave its loop without sleeping, and
    // xWaitUntilIdle() would wait for it forever.
    m_valid = true;
    for (int i = 0; i < m_requestedCount; i++)
    {
        // threadMain() dereferences pool straight away, so it is set before the thread exists.
        m_workers[i].pool = this;
        // Stopping at the first failure keeps the running workers at indices 0 to m_workerCount -
        // 1, the range the other loops use. With 8 requested and the sixth failing, 5 run and 3
        // are reported missing.
        if (!m_workers[i].start())
            break;
        m_workerCount++;
    }
    // A worker that could not start leaves a smaller pool; only the started ones go to sleep.
    if (!m_workerCount)
        m_valid = false;
    xWaitUntilIdle();
}

ThreadPoolImpl::~ThreadPoolImpl()
{
    delete[] m_workers;
}

void ThreadPoolImpl::xWaitUntilIdle()
{
    while (PoolThread::s_sleepCount.load() < m_workerCount)
        std::this_thread::yield();
}

void ThreadPoolImpl::release()
{
    {
        std::lock_guard<std::mutex> guard(s_instanceLock);
        if (--userCount > 0)
            return;
        instance = nullptr;
    }
    if (m_valid)
    {
        // A provider whose findJob() keeps returning true holds release() here, since its worker
        // never goes to sleep.
        xWaitUntilIdle();
        m_valid = false;
        // A sleeping worker sees m_valid only after waking, and one poke wakes one worker, so
        // poking repeats until all have set finished.
        for (;;)
        {
            int finished = 0;
            for (int i = 0; i < m_workerCount; i++)
                finished += m_workers[i].finished;
            if (finished == m_workerCount)
                break;
            pokeIdleThread();
            std::this_thread::yield();
        }
    }
    for (int i = 0; i < m_workerCount; i++)
        m_workers[i].stop();
    delete this;
}

void ThreadPoolImpl::enqueueJobProvider(JobProvider& provider)
{
    std::lock_guard<std::mutex> guard(m_listLock);
    if (provider.m_listed)
        return;
    provider.m_listed = true;
    // The links are filled in before the provider becomes reachable, because a worker may step
    // onto it without the lock as soon as it is linked.
    provider.m_nextProvider = nullptr;
    provider.m_prevProvider = m_listTail;
    if (m_listTail)
        m_listTail->m_nextProvider = &provider;
    else
        m_listHead = &provider;
    m_listTail = &provider;
}

void ThreadPoolImpl::dequeueJobProvider(JobProvider& provider)
{
    std::lock_guard<std::mutex> guard(m_listLock);
    if (!provider.m_listed)
        return;
    JobProvider* next = provider.m_nextProvider.load();
    JobProvider* prev = provider.m_prevProvider;
    if (prev)
        prev->m_nextProvider = next;
    else
        m_listHead = next;
    if (next)
        next->m_prevProvider = prev;
    else
        m_listTail = prev;
    // A worker still inside this provider's findJob() will load null here and end its walk early,
    // missing later providers; the poke in JobProvider::dequeue() gets the list walked again.
    provider.m_nextProvider = nullptr;
    provider.m_prevProvider = nullptr;
    provider.m_listed = false;
}

void ThreadPoolImpl::waitForWalks()
{
    // Marks the awake workers. A mark set just after a walk ended merely prolongs the wait to the
    // end of the next walk or to sleep. Calling this from within findJob() would never return, as
    // the worker would wait for its own walk.
    for (int i = 0; i < m_workerCount; i++)
        m_workers[i].inPass = !m_workers[i].sleeping;
    for (;;)
    {
        bool walking = false;
        for (int i = 0; i < m_workerCount && !walking; i++)
            walking = m_workers[i].inPass && !m_workers[i].sleeping;
        if (!walking)
            return;
        std::this_thread::yield();
    }
}

void JobProvider::enqueue()
{
    m_pool->enqueueJobProvider(*this);
    // Poked after listing, so the woken worker can already reach the provider. Unlike flush(),
    // this needs a non-null m_pool.
    m_pool->pokeIdleThread();
}

void JobProvider::dequeue()
{
    m_pool->dequeueJobProvider(*this);
    m_pool->pokeIdleThread();
}

void JobProvider::flush()
{
    if (!m_pool)
        return;
    // Unlinking comes first so that walks starting from now on cannot reach the provider; only
    // those already under way need waiting for.
    dequeue();
    // The cast requires a pool obtained from allocThreadPool().
    static_cast<ThreadPoolImpl*>(m_pool)->waitForWalks();
}

} // namespace zolt
