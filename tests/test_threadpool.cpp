// Worker pool: sharing and release, earliest provider first, wake-ups for bursts, flush.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/threading/threading.h"
#include "common/threading/threadpool.h"

using namespace zolt;

namespace {

// Hands out `jobs` units; each runs `work` with its provider-local index.
class CountingProvider : public JobProvider
{
public:
    CountingProvider(int jobs, std::function<void(int)> work) : remaining(jobs), total(jobs), work(work) {}

    // Claims one unit and runs it on the calling worker; false means nothing was left to claim.
    bool findJob() override
    {
        int left = remaining.load();
        // A failed exchange reloads left, so the loop tests it again and the count cannot drop
        // below zero when workers race for the last unit.
        while (left > 0 && !remaining.compare_exchange_weak(left, left - 1))
            ;
        if (left <= 0)
            return false;
        // left is the count before the claim: with 3 jobs the indices are 0, 1, 2. Units added to
        // remaining later are not in total, so their indices can be negative.
        work(total - left);
        return true;
    }

    std::atomic<int> remaining;
    int total;
    std::function<void(int)> work;
};

// Waits (bounded, so that a lost wake-up fails instead of hanging) until pred holds.
template <typename Pred>
bool eventually(std::mutex &m, std::condition_variable &cv, Pred pred)
{
    // The predicate runs with m held, so it may read state guarded by m; the caller must not hold
    // m already.
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), pred);
}

} // namespace

TEST(ThreadPool, SharedByUsersAndGoneAfterTheLastRelease)
{
    ThreadPool *pool = ThreadPool::allocThreadPool(0);
    EXPECT_EQ(getCpuCount(), pool->getThreadCount());
    EXPECT_EQ(pool, ThreadPool::allocThreadPool(3)) << "the second user gets the same pool";
    EXPECT_EQ(pool, ThreadPool::getThreadPool());
    // Two allocations need two releases: the first leaves the pool in place for the other user.
    pool->release();
    EXPECT_EQ(pool, ThreadPool::getThreadPool());
    pool->release();
    EXPECT_EQ(nullptr, ThreadPool::getThreadPool());

    pool = ThreadPool::allocThreadPool(3);
    EXPECT_EQ(3, pool->getThreadCount());
    pool->release();
}

TEST(ThreadPool, EarlierProviderIsServedFirst)
{
    // With a single worker, jobs run one after another and the recorded order is the order of
    // choice.
    ThreadPool *pool = ThreadPool::allocThreadPool(1);
    std::mutex m;
    std::condition_variable cv;
    bool secondListed = false;
    std::vector<int> order;
    auto record = [&](int id) {
        std::lock_guard<std::mutex> lock(m);
        order.push_back(id);
        cv.notify_all();
    };
    CountingProvider first(3, [&](int i) {
        // Job 0 keeps the only worker busy until both providers are enqueued. Otherwise the first
        // could run dry before the second was there to compete.
        if (i == 0)
            eventually(m, cv, [&] { return secondListed; });
        record(10 + i);
    });
    CountingProvider second(3, [&](int i) { record(20 + i); });
    first.setThreadPool(pool);
    second.setThreadPool(pool);
    first.enqueue();
    second.enqueue();
    {
        std::lock_guard<std::mutex> lock(m);
        secondListed = true;
        cv.notify_all();
    }
    ASSERT_TRUE(eventually(m, cv, [&] { return order.size() == 6; }));
    EXPECT_EQ((std::vector<int>{ 10, 11, 12, 20, 21, 22 }), order);
    // The providers and the state their jobs capture live on this stack, so both are flushed
    // before the scope ends.
    first.flush();
    second.flush();
    pool->release();
}

// Every job of a burst waits until all of them run at once: each queued job must wake its own worker.
TEST(ThreadPool, BurstOfWorkWakesAsManyWorkers)
{
    for (int workers : { 2, 4, 8 })
    {
        ThreadPool *pool = ThreadPool::allocThreadPool(workers);
        std::mutex m;
        std::condition_variable cv;
        // Guarded by m and never decremented, so the condition stays true for jobs that wake late.
        int running = 0;
        bool allMet = true;
        CountingProvider burst(0, [&](int) {
            std::unique_lock<std::mutex> lock(m);
            running++;
            cv.notify_all();
            allMet &= cv.wait_for(lock, std::chrono::seconds(20), [&] { return running == workers; });
        });
        burst.setThreadPool(pool);
        burst.enqueue();
        for (int i = 0; i < workers; i++)
        {
            // The unit is added before the poke, so that a woken worker finds it.
            burst.remaining++;
            pool->pokeIdleThread();
        }
        ASSERT_TRUE(eventually(m, cv, [&] { return running == workers; })) << workers << " workers";
        // Jobs may still be writing allMet after the count is reached; flushing first makes the
        // read below final.
        burst.flush();
        EXPECT_TRUE(allMet);
        pool->release();
    }
}

// After flush no worker is inside the provider and none comes back to it.
TEST(ThreadPool, FlushWaitsForWorkersInsideTheProvider)
{
    ThreadPool *pool = ThreadPool::allocThreadPool(4);
    std::atomic<int> inside(0), calls(0);
    // Far more units than the test can use up, so the calls must stop because of the flush and not
    // for lack of work.
    CountingProvider busy(1 << 30, [&](int) {
        inside++;
        calls++;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        inside--;
    });
    busy.setThreadPool(pool);
    busy.enqueue();
    for (int i = 0; i < 4; i++)
        pool->pokeIdleThread();
    while (calls.load() < 8)
        std::this_thread::yield();
    busy.flush();
    EXPECT_EQ(0, inside.load());
    int after = calls.load();
    // Ten times the length of a job, which gives a worker that came back time to show up in calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(after, calls.load());
    pool->release();
}
