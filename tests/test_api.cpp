// Public calls: encoders sharing the process (threads, clean-up, primitives) and misuse of the calls.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zolt.h"
#include "common/base/common.h"
#include "common/primitives/primitives.h"
#include "encoder/pipeline/TEncTop.h"
#include "support/api_encode.h"
#include "support/clip.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Drives the public encoder calls on one short clip and checks return values, coded bytes and the
// exact text on stderr. The clip is loaded on first use and shared; clipParam() builds the
// settings from it and encodeClip() turns them into a finished stream, so a test can take a
// reference stream first and compare later encodes with it byte for byte. CTU size and SIMD
// primitives belong to the process, not to one encoder. Tests that open an encoder therefore end
// with zolt_cleanup() after the close, or the next test would inherit their CTU size.
const zolt_test::Clip &foreman()
{
    static const zolt_test::Clip clip = zolt_test::loadClip(ZOLT_TEST_DATA "/foreman_176x144_5f.y4m", 5);
    return clip;
}

// All-intra with both loop filters and MD5 hashes, on the shared pool.
zolt_param_t clipParam(int qp, uint32_t ctu = 64, int frameThreads = 1)
{
    zolt_param_t p;
    zolt_param_default(&p);
    // At this level only errors reach stderr, which the tests that compare captured text exactly
    // depend on.
    p.logLevel = ZOLT_LOG_ERROR;
    p.sourceWidth = foreman().width;
    p.sourceHeight = foreman().height;
    p.frameRate = 25;
    p.keyframeMax = 1;
    p.maxCUSize = ctu;
    p.rc.qp = qp;
    p.poolNumThreads = 3;
    p.frameNumThreads = frameThreads;
    p.decodedPictureHashSEI = 1;
    return p;
}

// Takes the parameters by value, so one const record can serve several encodes and threads. The
// checks are EXPECT because ASSERT needs a void function; a failed open is reported and the
// function still returns whatever stream there is.
std::vector<uint8_t> encodeClip(zolt_param_t p)
{
    zolt_test::EncodedStream e = zolt_test::encodeThroughApi(p, foreman().frames);
    EXPECT_TRUE(e.opened);
    EXPECT_EQ(e.recon.size(), foreman().frames.size());
    return e.stream;
}

class ProcessState : public testing::Test
{
protected:
    // A fatal failure here skips the test body, so no test runs on a clip that was loaded only in
    // part.
    void SetUp() override { ASSERT_EQ(foreman().frames.size(), 5u); }
    // Every test leaves the process as it found it: no encoder open, no geometry kept.
    void TearDown() override { zolt_cleanup(); }
};

// Nothing of one encoder leaks into the other: the shared tables are built once and only read.
TEST_F(ProcessState, TwoEncodersInTwoThreadsGiveTheirStreamsAlone)
{
    // The two differ in QP and in frame threads but share CTU size 64, since encoders open in one
    // process must agree on it.
    const zolt_param_t a = clipParam(27), b = clipParam(37, 64, 2);
    const std::vector<uint8_t> aloneA = encodeClip(a), aloneB = encodeClip(b);
    // Equal streams would make the comparisons below blind to one encoder using the other's state.
    ASSERT_NE(aloneA, aloneB);
    zolt_cleanup();   // the threads below race to build the tables again

    // No clean-up is called between the rounds, so only round 0 starts straight after one.
    for (int round = 0; round < 2; round++)
    {
        std::vector<uint8_t> streamA, streamB;
        // Each thread writes a vector of its own, and both are joined before the vectors are read,
        // so the test adds no data race to what it checks.
        std::thread threadA([&] { streamA = encodeClip(a); });
        std::thread threadB([&] { streamB = encodeClip(b); });
        threadA.join();
        threadB.join();
        EXPECT_TRUE(streamA == aloneA) << "round " << round;
        EXPECT_TRUE(streamB == aloneB) << "round " << round;
    }
}

TEST_F(ProcessState, CleanupLetsTheNextEncoderChooseAnotherCtuSize)
{
    // This first encode ties the process to CTU size 32, and its stream is the reference for the
    // last check.
    const std::vector<uint8_t> first32 = encodeClip(clipParam(32, 32));

    zolt_param_t p64 = clipParam(32, 64);
    CaptureStderr();
    EXPECT_EQ(zolt_encoder_open(&p64), nullptr) << "the CTU size is kept until clean-up";
    EXPECT_EQ(GetCapturedStderr(), "zolt [error]: maxCUSize must be the same for all encoders in a single process\n");

    zolt_cleanup();
    const std::vector<uint8_t> stream64 = encodeClip(clipParam(32, 64));
    EXPECT_FALSE(stream64.empty());
    zolt_cleanup();
    EXPECT_TRUE(encodeClip(clipParam(32, 32)) == first32) << "tables rebuilt for 32 after 64";
}

TEST_F(ProcessState, CleanupWithAnEncoderOpenWaitsForItsClose)
{
    // Reference made with the same settings through the support helper; the hand-driven encode
    // below has to reproduce it exactly.
    const std::vector<uint8_t> alone = encodeClip(clipParam(30));
    zolt_cleanup();

    zolt_param_t p = clipParam(30);
    zolt_t *enc = zolt_encoder_open(&p);
    ASSERT_NE(enc, nullptr);
    zolt_cleanup();   // deferred: the encoder keeps its tables

    zolt_test::EncodedStream e;
    zolt_nal_t *nals;
    int count;
    ASSERT_EQ(zolt_encoder_headers(enc, &nals, &count), 0);
    // The headers go in front of the coded pictures; without them the stream could not equal the
    // reference.
    zolt_test::appendNals(e, nals, count);
    zolt_picture_t in, out;
    // Runs one step past the last frame: with 5 frames, f = 0 to 4 feed pictures and f = 5 passes
    // a null picture, which flushes the encoder.
    for (size_t f = 0; f <= foreman().frames.size(); f++)
    {
        bool have = f < foreman().frames.size();
        if (have)
            zolt_test::pictureFromPlanar(foreman().frames[f], p.sourceWidth, p.sourceHeight, in);
        // A positive result means a picture came out. With an input the loop stops after one call,
        // or the same frame would be fed twice; while flushing it repeats until the encoder has
        // nothing left.
        while (zolt_encoder_encode(enc, &nals, &count, have ? &in : nullptr, &out) > 0)
        {
            zolt_test::appendNals(e, nals, count);
            if (have)
                break;
        }
    }
    EXPECT_TRUE(e.stream == alone);

    zolt_param_t other = clipParam(30, 32);
    // The refusal logs an error; it is captured and dropped here to keep it out of the test
    // output.
    CaptureStderr();
    EXPECT_EQ(zolt_encoder_open(&other), nullptr) << "geometry kept while an encoder is open";
    GetCapturedStderr();

    zolt_encoder_close(enc, nullptr);   // runs the clean-up asked for above
    // Opening with CTU size 32 can succeed only if the close above ran the deferred clean-up, as
    // the test makes no further zolt_cleanup() call in between.
    zolt_t *reopened = zolt_encoder_open(&other);
    EXPECT_NE(reopened, nullptr);
    zolt_encoder_close(reopened, nullptr);
}

TEST_F(ProcessState, PrimitivesStayWhileAnEncoderIsOpen)
{
    // With a level below 2 there is no second level to switch to, so nothing could be told apart.
    const int detected = zolt::instrset_detect();
    if (detected < 2)
        GTEST_SKIP() << "one CPU level only";
    // Private tables for the two levels. Their function pointers are compared with the global
    // table to see which level is installed.
    zolt::EncoderPrimitives reference, vector;
    zolt::Setup_Primitives_Level(reference, 1);
    zolt::Setup_Primitives_Level(vector, detected);

    zolt_param_t p = clipParam(32);
    // clipParam() sets the error level, which would hide the warning this test compares.
    p.logLevel = ZOLT_LOG_WARNING;
    zolt_setup_primitives(&p, detected);
    zolt_t *enc = zolt_encoder_open(&p);
    ASSERT_NE(enc, nullptr);
    CaptureStderr();
    // Asking for another level while the encoder is open must leave the table alone and give one
    // warning. The exact comparison also proves that the second call stays silent.
    zolt_setup_primitives(&p, 1);
    zolt_setup_primitives(&p, detected);   // the level in use: nothing to say
    EXPECT_EQ(GetCapturedStderr(), "zolt [warning]: primitives are in use by an open encoder: keeping SIMD level " +
                                       std::to_string(detected) + ", ignoring level 1\n");
    EXPECT_EQ(zolt::primitives.sad[zolt::PARTITION_16x16], vector.sad[zolt::PARTITION_16x16]);
    zolt_encoder_close(enc, nullptr);

    // With the encoder closed the same request takes effect.
    zolt_setup_primitives(&p, 1);
    EXPECT_EQ(zolt::primitives.sad[zolt::PARTITION_16x16], reference.sad[zolt::PARTITION_16x16]);
    // The table is global and outlives the test, so the detected level is put back for whatever
    // runs next.
    zolt_setup_primitives(&p, detected);
}

// ---------------------------------------------------------------------------------------------
// Misuse: every case gets an open encoder and a valid input picture, makes one wrong call, and the
// encoder must still code the picture afterwards.

struct MisuseCase
{
    // Becomes part of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    // Gets the open encoder and a picture record it may spoil, and folds what it observed into one
    // int that is compared with result.
    std::function<int(zolt_t *enc, zolt_picture_t &pic)> call;
    int result;
    const char *message;   // logged error, "" for none
};

// The count starts at 7 so that a failing call which forgets to reset it is noticed: a result of
// -1 with 7 left over turns into -99, which no case expects.
int encodeWith(zolt_t *enc, zolt_picture_t pic)
{
    zolt_nal_t *nals;
    int count = 7;
    int result = zolt_encoder_encode(enc, &nals, &count, &pic, nullptr);
    return result < 0 && count != 0 ? -99 : result;   // an error never leaves units to write
}

// The table is built on the first call, so it does not depend on the order in which static objects
// are initialised.
const std::vector<MisuseCase> &misuseCases()
{
    static const std::vector<MisuseCase> cases = {
        { "openNull", [](zolt_t *, zolt_picture_t &) { return zolt_encoder_open(nullptr) ? 0 : -1; }, -1,
          "zolt [error]: zolt_encoder_open: no parameter record\n" },
        { "headersNull", [](zolt_t *, zolt_picture_t &) {
              zolt_nal_t *nals;
              int count;
              return zolt_encoder_headers(nullptr, &nals, &count);
          }, -1, "zolt [error]: zolt_encoder_headers: no encoder\n" },
        { "headersNoArray", [](zolt_t *enc, zolt_picture_t &) {
              // A null array is accepted and the count must stay untouched: 0 + 0 gives the
              // expected 0, while a changed count gives 100.
              int count = 5;
              return zolt_encoder_headers(enc, nullptr, &count) + (count == 5 ? 0 : 100);
          }, 0, "" },
        { "encodeNull", [](zolt_t *, zolt_picture_t &pic) {
              zolt_nal_t *nals;
              // Here the count must be cleared even without an encoder: -1 + 0 gives the expected
              // -1, while a leftover 3 gives 99.
              int count = 3;
              return zolt_encoder_encode(nullptr, &nals, &count, &pic, nullptr) + (count == 0 ? 0 : 100);
          }, -1, "zolt [error]: zolt_encoder_encode: no encoder\n" },
        { "paramDefaultNull", [](zolt_t *, zolt_picture_t &) { return zolt_param_default(nullptr); }, -1, "" },
        { "profileNullRecord", [](zolt_t *, zolt_picture_t &) { return zolt_param_apply_profile(nullptr, "main"); },
          -1, "" },
        { "closeNull", [](zolt_t *, zolt_picture_t &) { zolt_encoder_close(nullptr, nullptr); return 0; }, 0, "" },
        { "cleanupWhileOpen", [](zolt_t *, zolt_picture_t &) { zolt_cleanup(); return 0; }, 0, "" },
        { "nullLuma", [](zolt_t *enc, zolt_picture_t &pic) { pic.planes[0] = nullptr; return encodeWith(enc, pic); },
          -1, "zolt [error]: input picture refused: a plane pointer is null\n" },
        { "nullCr", [](zolt_t *enc, zolt_picture_t &pic) { pic.planes[2] = nullptr; return encodeWith(enc, pic); },
          -1, "zolt [error]: input picture refused: a plane pointer is null\n" },
        { "lumaStrideBelowWidth", [](zolt_t *enc, zolt_picture_t &pic) { pic.stride[0]--; return encodeWith(enc, pic); },
          -1, "zolt [error]: input picture refused: a stride is smaller than the plane width\n" },
        { "chromaStrideBelowWidth", [](zolt_t *enc, zolt_picture_t &pic) { pic.stride[1] /= 2; return encodeWith(enc, pic); },
          -1, "zolt [error]: input picture refused: a stride is smaller than the plane width\n" },
        { "negativeStride", [](zolt_t *enc, zolt_picture_t &pic) { pic.stride[2] = -pic.stride[2]; return encodeWith(enc, pic); },
          -1, "zolt [error]: input picture refused: a stride is smaller than the plane width\n" },
        { "bitDepth10", [](zolt_t *enc, zolt_picture_t &pic) { pic.bitDepth = 10; return encodeWith(enc, pic); },
          -1, "zolt [error]: input picture refused: only 8-bit samples are accepted\n" },
        { "bitDepth0", [](zolt_t *enc, zolt_picture_t &pic) { pic.bitDepth = 0; return encodeWith(enc, pic); },
          -1, "zolt [error]: input picture refused: only 8-bit samples are accepted\n" },
        { "widerStride", [](zolt_t *enc, zolt_picture_t &pic) {
              // Static, so the samples stay valid after the lambda returns, whatever the encoder
              // still reads from the picture.
              static std::vector<uint8_t> wide;
              const int w = foreman().width, h = foreman().height;
              // Room for twice the luma plane at the new stride: for 176x144 that is 192 * 144 * 2
              // = 55296 bytes.
              wide.assign((size_t)(w + 16) * h * 2, 0);
              pic.planes[0] = wide.data();
              pic.stride[0] = w + 16;
              return encodeWith(enc, pic);
          }, 0, "" },
    };
    return cases;
}

// Found by googletest through argument-dependent lookup, so it has to stay in the namespace of
// MisuseCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const MisuseCase &c, std::ostream *os) { *os << c.name; }

class Misuse : public testing::TestWithParam<MisuseCase> {};

TEST_P(Misuse, ErrorResultThenTheEncoderStillWorks)
{
    zolt_param_t p = clipParam(32);
    p.poolNumThreads = 1;
    zolt_t *enc = zolt_encoder_open(&p);
    ASSERT_NE(enc, nullptr);
    zolt_picture_t pic;
    zolt_test::pictureFromPlanar(foreman().frames[0], p.sourceWidth, p.sourceHeight, pic);
    // The case spoils this copy of the record; pic keeps its own pointers and strides for the
    // valid encode that follows.
    zolt_picture_t wrong = pic;

    CaptureStderr();
    const int result = GetParam().call(enc, wrong);
    // An empty expected message is a check too: the call must then log nothing at all.
    EXPECT_EQ(GetCapturedStderr(), GetParam().message);
    EXPECT_EQ(result, GetParam().result);

    // the lookahead keeps the picture until the flush returns the first one taken
    EXPECT_EQ(encodeWith(enc, pic), 0);
    zolt_nal_t *nals;
    int count = 0;
    EXPECT_EQ(zolt_encoder_encode(enc, &nals, &count, nullptr, nullptr), 1);
    EXPECT_GT(count, 0);
    zolt_encoder_close(enc, nullptr);
    zolt_cleanup();
}

INSTANTIATE_TEST_SUITE_P(Table, Misuse, testing::ValuesIn(misuseCases()),
                         [](const testing::TestParamInfo<MisuseCase> &info) { return std::string(info.param.name); });

// A failed encode call loses the encoder's state: every later call but close is refused.
TEST(ApiFailure, AfterAFailedEncodeOnlyCloseIsLeft)
{
    zolt_param_t p = clipParam(32);
    zolt_t *enc = zolt_encoder_open(&p);
    ASSERT_NE(enc, nullptr);
    zolt_picture_t pic;
    zolt_test::pictureFromPlanar(foreman().frames[0], p.sourceWidth, p.sourceHeight, pic);

    // Installed only after the encoder is open and the picture is ready, so the failure hits the
    // encode call and not the set-up.
    zolt::setAllocationFailureHook([] { return true; });
    CaptureStderr();
    EXPECT_EQ(encodeWith(enc, pic), -1);
    // Memory is available again from here on, so the refusals that follow come from the remembered
    // failure.
    zolt::setAllocationFailureHook(nullptr);
    EXPECT_EQ(encodeWith(enc, pic), -1);
    zolt_nal_t *nals;
    int count;
    EXPECT_EQ(zolt_encoder_headers(enc, &nals, &count), -1);
    // Three calls fail but only two lines are expected: the refused header call returns -1 without
    // logging.
    EXPECT_EQ(GetCapturedStderr(), "zolt [error]: out of memory for a new picture\n"
                                   "zolt [error]: zolt_encoder_encode: an earlier call failed, only close is possible\n");
    zolt_encoder_close(enc, nullptr);
    zolt_cleanup();
}

// What the encoder top cannot work with is refused when it is built, with the reason.
TEST(ApiFailure, EncoderTopRefusesWhatItCannotCode)
{
    struct Case { const char *what; int scalingList; bool primitives; const char *message; };
    const Case cases[] = {
        { "non-flat scaling list", 1, true,
          "zolt [error]: scaling list mode 1 is not supported, only flat scaling lists (0)\n" },
        { "default scaling list", 2, true,
          "zolt [error]: scaling list mode 2 is not supported, only flat scaling lists (0)\n" },
        { "no primitives", 0, false, "zolt [error]: Primitives must be initialized before encoder is created\n" },
    };
    // TEncTop is created directly here, without zolt_encoder_open, so the global table has to be
    // filled first.
    zolt_setup_primitives(nullptr, -1);
    // A full copy, put back after each case, because one case zeroes the global table and later
    // tests need it.
    const zolt::EncoderPrimitives installed = zolt::primitives;
    for (const Case &c : cases)
    {
        zolt::TEncTop top;
        top.param = clipParam(32);
        top.useScalingListId = c.scalingList;
        if (!c.primitives)
            memset(&zolt::primitives, 0, sizeof(zolt::primitives));
        CaptureStderr();
        EXPECT_FALSE(top.create()) << c.what;
        EXPECT_EQ(GetCapturedStderr(), c.message) << c.what;
        zolt::primitives = installed;
    }
}

// The headers may be asked for at any time, also while frame encoders write slices.
TEST(ApiThreads, HeadersWhilePicturesAreCodedStayTheSame)
{
    zolt_param_t p = clipParam(32, 64, 2);
    // Together with the two frame threads this lets several pictures be inside the encoder while
    // the headers are asked for.
    p.lookaheadDepth = 2;
    zolt_t *enc = zolt_encoder_open(&p);
    ASSERT_NE(enc, nullptr);
    zolt_nal_t *nals;
    int count;
    // Shares nals and count with the loop below and overwrites them, which is fine because the
    // loop never reads the units of a coded picture. The header bytes are collected in a stream of
    // their own.
    auto headers = [&] {
        zolt_test::EncodedStream e;
        EXPECT_EQ(zolt_encoder_headers(enc, &nals, &count), 0);
        zolt_test::appendNals(e, nals, count);
        return e.stream;
    };
    const std::vector<uint8_t> first = headers();
    zolt_picture_t in;
    for (const std::vector<uint8_t> &frame : foreman().frames)
    {
        zolt_test::pictureFromPlanar(frame, p.sourceWidth, p.sourceHeight, in);
        // Zero is valid while the encoder is still holding pictures back; only a negative result
        // is an error.
        EXPECT_GE(zolt_encoder_encode(enc, &nals, &count, &in, nullptr), 0);
        EXPECT_TRUE(headers() == first);
    }
    // There is no flush before this, so the close may meet pictures that are still being coded.
    zolt_encoder_close(enc, nullptr);
    zolt_cleanup();
}

} // namespace

