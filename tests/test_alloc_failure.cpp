// Running out of memory: every allocation of an open, encode and close (operator new and zolt_malloc)
// fails in turn, and the calls then report an error or succeed with the unchanged stream, never crash
// and leak nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "zolt.h"
#include "common/base/common.h"
#include "support/process.h"

// Sanitizer runtimes reserve far more address space than an address-space limit leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZOLT_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZOLT_TEST_SANITIZED 1
#endif
#endif

namespace {

// While armed, allocation number failAt (counted from 1 across all threads) fails; 0 fails none.
std::atomic<bool> s_armed{ false };
std::atomic<long> s_count{ 0 };
std::atomic<long> s_failAt{ 0 };
std::atomic<long> s_live{ 0 };   // operator new blocks allocated minus freed while armed

bool failThisAllocation()
{
    if (!s_armed.load())
        return false;
    return s_count.fetch_add(1) + 1 == s_failAt.load();
}

void *allocate(size_t size, size_t alignment)
{
    if (failThisAllocation())
        return nullptr;
    void *ptr = nullptr;
    if (posix_memalign(&ptr, std::max(alignment, sizeof(void *)), size ? size : 1))
        return nullptr;
    if (s_armed.load())
        s_live++;
    return ptr;
}

void *allocateOrThrow(size_t size, size_t alignment)
{
    void *ptr = allocate(size, alignment);
    if (!ptr)
        throw std::bad_alloc();
    return ptr;
}

void release(void *ptr)
{
    if (ptr && s_armed.load())
        s_live--;
    free(ptr);
}

} // namespace

// The test executable's allocator: every form of operator new goes through the failure counter.
void *operator new(size_t size) { return allocateOrThrow(size, 0); }
void *operator new[](size_t size) { return allocateOrThrow(size, 0); }
void *operator new(size_t size, std::align_val_t a) { return allocateOrThrow(size, (size_t)a); }
void *operator new[](size_t size, std::align_val_t a) { return allocateOrThrow(size, (size_t)a); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return allocate(size, 0); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return allocate(size, 0); }
void *operator new(size_t size, std::align_val_t a, const std::nothrow_t &) noexcept { return allocate(size, (size_t)a); }
void *operator new[](size_t size, std::align_val_t a, const std::nothrow_t &) noexcept { return allocate(size, (size_t)a); }
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, size_t) noexcept { release(p); }
void operator delete[](void *p, size_t) noexcept { release(p); }
void operator delete(void *p, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::align_val_t) noexcept { release(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p); }

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

const int kWidth = 64, kHeight = 96, kPictures = 3;

// Small, but with every part that allocates: several CTU rows on a pool, two frame encoders, the
// loop filters and picture hashes.
zolt_param_t tinyParam()
{
    zolt_param_t p;
    zolt_param_default(&p);
    p.logLevel = ZOLT_LOG_WARNING;
    p.sourceWidth = kWidth;
    p.sourceHeight = kHeight;
    p.frameRate = 25;
    p.maxCUSize = 32;
    p.keyframeMax = 1;
    p.poolNumThreads = 2;
    p.frameNumThreads = 2;
    p.lookaheadDepth = 2;
    p.decodedPictureHashSEI = 1;
    return p;
}

struct Outcome
{
    bool opened = false;
    bool failed = false;           // a call after open returned an error
    long allocations = 0;
    long leakedBlocks = 0;
    std::vector<uint8_t> stream;   // headers and every returned unit
    std::string log;
};

// Reserved beforehand, so that keeping the stream allocates nothing while the counter runs.
void append(Outcome &o, const zolt_nal_t *nals, int count)
{
    for (int i = 0; i < count; i++)
        o.stream.insert(o.stream.end(), nals[i].payload, nals[i].payload + nals[i].sizeBytes);
}

// Open, headers, the pictures, the flush, close and clean-up (so that the one-time tables are built
// again by every run), with allocation failAt failing.
Outcome encodeWithFailure(long failAt, zolt_picture_t (&pictures)[kPictures], bool wavefront = true)
{
    Outcome o;
    o.stream.reserve(1 << 20);
    zolt_param_t p = tinyParam();
    p.bEnableWavefront = wavefront;
    CaptureStderr();
    s_count = 0;
    s_live = 0;
    s_failAt = failAt;
    s_armed = true;
    zolt_t *enc = zolt_encoder_open(&p);
    if (enc)
    {
        o.opened = true;
        zolt_nal_t *nals = nullptr;
        int count = 0;
        if (zolt_encoder_headers(enc, &nals, &count) == 0)
            append(o, nals, count);
        else
            o.failed = true;
        for (int f = 0; !o.failed; f++)
        {
            int result = zolt_encoder_encode(enc, &nals, &count, f < kPictures ? &pictures[f] : nullptr, nullptr);
            if (result < 0)
                o.failed = true;
            else if (result > 0)
                append(o, nals, count);
            else if (f >= kPictures)
                break;
        }
        zolt_encoder_close(enc, nullptr);
    }
    zolt_cleanup();
    s_armed = false;
    o.allocations = s_count;
    o.leakedBlocks = s_live;
    o.log = GetCapturedStderr();
    return o;
}

class AllocationFailure : public testing::Test
{
protected:
    void SetUp() override
    {
        zolt::setAllocationFailureHook(failThisAllocation);
        for (int f = 0; f < kPictures; f++)
        {
            std::vector<uint8_t> &plane = m_samples[f];
            plane.resize(kWidth * kHeight * 3 / 2);
            for (size_t i = 0; i < plane.size(); i++)
                plane[i] = (uint8_t)((i * 7 + f * 29) ^ (i >> 5));
            zolt_picture_t &in = m_pictures[f];
            in.planes[0] = plane.data();
            in.planes[1] = plane.data() + kWidth * kHeight;
            in.planes[2] = plane.data() + kWidth * kHeight * 5 / 4;
            in.stride[0] = kWidth;
            in.stride[1] = in.stride[2] = kWidth / 2;
            in.bitDepth = 8;
            in.poc = 0;
        }
    }
    void TearDown() override { zolt::setAllocationFailureHook(nullptr); }

    std::vector<uint8_t> m_samples[kPictures];
    zolt_picture_t m_pictures[kPictures];
};

TEST_F(AllocationFailure, EveryAllocationInTurnGivesAnErrorOrTheSameStream)
{
    const Outcome reference = encodeWithFailure(0, m_pictures);
    ASSERT_TRUE(reference.opened);
    ASSERT_FALSE(reference.failed);
    ASSERT_EQ(reference.log, "");
    ASSERT_EQ(reference.leakedBlocks, 0);
    ASSERT_GT(reference.stream.size(), 100u);
    ASSERT_GT(reference.allocations, 100);
    // what a pool reduced to one worker codes
    const Outcome serial = encodeWithFailure(0, m_pictures, false);
    ASSERT_FALSE(serial.failed);

    int refusedOpens = 0, failedEncodes = 0;
    for (long n = 1; n <= reference.allocations; n++)
    {
        const Outcome o = encodeWithFailure(n, m_pictures);
        ASSERT_GE(o.allocations, n) << "the failure was not reached";
        EXPECT_EQ(o.leakedBlocks, 0) << "allocation " << n;
        if (!o.opened || o.failed)
        {
            refusedOpens += !o.opened;
            failedEncodes += o.failed;
            EXPECT_NE(o.log.find("zolt [error]: "), std::string::npos) << "allocation " << n << " failed silently";
        }
        else if (o.log.find("worker threads could not be started") != std::string::npos)
            // a worker that could not start leaves a pool too small for wavefront coding
            EXPECT_TRUE(o.stream == serial.stream) << "allocation " << n;
        else
            EXPECT_TRUE(o.stream == reference.stream) << "allocation " << n << " changed the stream";
    }
    EXPECT_GT(refusedOpens, 0);
    EXPECT_GT(failedEncodes, 0);
}

// The program under an address-space limit: a picture near the largest HEVC size cannot get its
// memory, at open or at the first picture, and the run ends with status 1 and the reason.
TEST(CliOutOfMemory, StatusOneAndTheReason)
{
#ifdef ZOLT_TEST_SANITIZED
    GTEST_SKIP() << "sanitizer runtimes do not run under an address-space limit";
#endif
    const int width = 16880, height = 2104;
    // per process: suites running at once on one machine must not share the files
    const std::string tag = std::to_string(getpid());
    const std::string input = testing::TempDir() + "zolt_oom_input_" + tag + ".yuv",
                      output = testing::TempDir() + "zolt_oom_" + tag + ".hevc";
    {
        std::vector<uint8_t> frame((size_t)width * height * 3 / 2, 128);
        FILE *f = fopen(input.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(frame.data(), 1, frame.size(), f), frame.size());
        fclose(f);
    }
    for (const char *limitKb : { "150000", "400000" })
    {
        const std::string command = std::string("ulimit -v ") + limitKb + " && exec " ZOLT_BINARY " " + input +
                                    " --input-res 16880x2104 --fps 25 --keyint 1 -f 1 --threads 1 -F 1 --no-progress -o " +
                                    output;
        const zolt_test::ProcessResult r = zolt_test::runProcess({ "/bin/sh", "-c", command });
        EXPECT_EQ(r.status, 1) << limitKb << "\n" << r.err;
        EXPECT_NE(r.err.find("out of memory"), std::string::npos) << limitKb << "\n" << r.err;
    }
    remove(input.c_str());
    remove(output.c_str());
}

} // namespace

