// Wavefront rows: lowest queued row first, blocked when not enabled, multi-word bitmaps, no row run twice.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "common/threading/threadpool.h"
#include "common/threading/wavefront.h"

using namespace zolt;

namespace {

// A pool without workers that counts pokes, so the bitmaps can be driven step by step.
class CountingPool : public ThreadPool
{
public:
    // Registering with the pool does nothing here, so no thread picks up rows by itself. A row
    // runs only when the test calls findJob, which makes each step deterministic.
    void enqueueJobProvider(JobProvider &) override {}
    void dequeueJobProvider(JobProvider &) override {}
    void pokeIdleThread() override { pokes++; }
    void release() override {}
    // Zero threads must not make init fail: the tests expect init to succeed with this pool and to
    // fail only when no pool was set.
    int  getThreadCount() const override { return 0; }
    int  getMissingThreadCount() const override { return 0; }

    int pokes = 0;
};

class RecordingFront : public WaveFront
{
public:
    // Called from inside findJob on the test's own thread, so the vector needs no lock and is
    // complete once findJob returns.
    void processRow(int row) override { processed.push_back(row); }
    std::vector<int> processed;
};

struct FindCase
{
    const char *name;
    int rows;
    std::vector<int> queued, enabled;
    int expected;   // row processed by findJob, -1: none
};

} // namespace

TEST(WaveFront, FindJobTakesTheLowestQueuedRowOnlyWhenEnabled)
{
    // A bitmap word covers 64 rows, so 130 rows need three: row 70 is bit 6 of the second word and
    // row 129 is bit 1 of the third. Rows 63 and 64 are neighbours in different words.
    const FindCase cases[] = {
        { "nothing queued", 10, {}, { 0, 1, 2 }, -1 },
        { "lowest of two", 10, { 5, 3 }, { 3, 5 }, 3 },
        { "blocked by a disabled upper row", 10, { 3, 5 }, { 5 }, -1 },
        { "queued but not enabled", 10, { 0 }, {}, -1 },
        { "second word", 130, { 70 }, { 70 }, 70 },
        { "third word", 130, { 129 }, { 129 }, 129 },
        { "word boundary", 130, { 64, 63 }, { 63, 64 }, 63 },
        { "upper word blocks the next word", 130, { 10, 70 }, { 70 }, -1 },
    };
    for (const FindCase &c : cases)
    {
        CountingPool pool;
        RecordingFront front;
        front.setThreadPool(&pool);
        ASSERT_TRUE(front.init(c.rows));
        for (int r : c.enabled)
            front.enableRow(r);
        for (int r : c.queued)
            front.enqueueRow(r);
        // findJob is called once, so at most one row may run even when two are queued and enabled.
        EXPECT_EQ(c.expected >= 0, front.findJob()) << c.name;
        EXPECT_EQ(c.expected >= 0 ? std::vector<int>{ c.expected } : std::vector<int>{}, front.processed) << c.name;
        // Each enqueueRow pokes once, whether or not the row may run yet, and enableRow adds no
        // poke.
        EXPECT_EQ((int)c.queued.size(), pool.pokes) << c.name;
    }
}

TEST(WaveFront, HigherPriorityRowAcrossWords)
{
    CountingPool pool;
    RecordingFront front;
    front.setThreadPool(&pool);
    ASSERT_TRUE(front.init(200));
    front.enqueueRow(70);
    // Row 70 is queued but never enabled, so only the queued bits count. The test is strict: 70
    // does not outrank itself. For 128 and 199 the queued bit lies in an earlier word than the row
    // asked about.
    const struct { int row; bool higher; } cases[] = { { 0, false }, { 69, false }, { 70, false }, { 71, true },
                                                       { 127, true }, { 128, true }, { 199, true } };
    for (const auto &c : cases)
        EXPECT_EQ(c.higher, front.checkHigherPriorityRow(c.row)) << "row " << c.row;
}

TEST(WaveFront, RowQueuedTwiceRunsOnceAndPokesTwice)
{
    CountingPool pool;
    RecordingFront front;
    front.setThreadPool(&pool);
    ASSERT_TRUE(front.init(8));
    front.enableRow(2);
    front.enqueueRow(2);
    // The bit is already set, so this leaves one pending run but still pokes.
    front.enqueueRow(2);
    EXPECT_EQ(2, pool.pokes);
    EXPECT_TRUE(front.findJob());
    EXPECT_FALSE(front.findJob());
    EXPECT_EQ(std::vector<int>{ 2 }, front.processed);

    front.clearEnabledRowMask();
    // Queued again after the mask was cleared: a queued bit alone does not let the row run.
    front.enqueueRow(2);
    EXPECT_FALSE(front.findJob()) << "cleared enable mask";
}

TEST(WaveFront, NoPoolMeansSerial)
{
    RecordingFront front;
    EXPECT_FALSE(front.init(4));
}

// Real workers over three bitmap words: each row queues the next one several times before
// enabling it; every row runs exactly once.
TEST(WaveFront, ConcurrentRowsRunOncePerQueuedBit)
{
    const int rows = 150;
    class ChainFront : public WaveFront
    {
    public:
        void processRow(int row) override
        {
            runs[row]++;
            if (row + 1 < rows)
            {
                // The order matters. While the next row is disabled, the three calls collapse into
                // one bit. Were it enabled first, a worker could take the row between two calls
                // and a later call would queue it for a second run.
                for (int i = 0; i < 3; i++)
                    enqueueRow(row + 1);
                enableRow(row + 1);
            }
            // Counted last, so a row's runs entry can be visible before finished includes it.
            finished++;
        }
        std::atomic<int> runs[rows] = {};
        std::atomic<int> finished{ 0 };
    };
    ThreadPool *pool = ThreadPool::allocThreadPool(8);
    ChainFront front;
    front.setThreadPool(pool);
    ASSERT_TRUE(front.init(rows));
    front.enqueue();
    front.enableRow(0);
    // Row 0 has no predecessor to release it, so the test starts the chain by hand.
    front.enqueueRow(0);
    while (!front.runs[rows - 1])
        std::this_thread::yield();
    // The loop ends once the last row has bumped runs, possibly before its finished++. The count
    // below relies on flush not returning while a row is still in progress.
    front.flush();
    EXPECT_EQ(rows, front.finished.load());
    for (int r = 0; r < rows; r++)
        EXPECT_EQ(1, front.runs[r].load()) << r;
    pool->release();
}
