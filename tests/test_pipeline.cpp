// Frame pipeline: slice-type pattern, constant-QP choice, picture SSD and PSNR maths, the coefficient store.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "encoder/pipeline/DPB.h"
#include "encoder/pipeline/FrameEncoder.h"
#include "common/picture/lowres.h"
#include "encoder/api/param.h"
#include "common/picture/TComPic.h"
#include "common/base/TComRom.h"
#include "encoder/api/TEncCfg.h"
#include "common/primitives/primitives.h"
#include "encoder/pipeline/psnr.h"
#include "encoder/ratecontrol/RateControl.h"
#include "encoder/lookahead/gop.h"
#include "encoder/lookahead/slicetype.h"
#include "encoder/pipeline/CoefficientStore.h"
#include "support/cu_picture.h"

using namespace zolt;

namespace {

const char typeLetter[] = { '?', 'I', 'I', 'P', 'R', 'B' };

// Feeds POCs 0..n-1 through the decision as the lookahead does with fixed runs (a step when 'depth' pictures
// wait, steps until the queue is empty at the end) and lists "POC type" in coding order (R: a B reference);
// the pictures in cuts start new scenes.
std::string codingOrder(int keyint, int bframes, int n, int depth, std::set<int> cuts = {}, bool pyramid = true)
{
    std::deque<int> queue;
    std::string out;
    int decided = 0, lastKey = 0;
    auto emit = [&](int poc, int type) {
        out += (out.empty() ? "" : " ") + std::to_string(poc) + typeLetter[type];
        if (type == ZOLT_TYPE_I)
            lastKey = poc;
        decided++;
    };
    auto step = [&]() {
        std::vector<int> pocs(queue.begin(), queue.end());
        // The flags run parallel to the queue snapshot, entry i belonging to the i-th waiting
        // picture. Queues longer than 32 would have no flags beyond that, and the cases here stay
        // well below.
        bool sceneCut[32] = {};
        for (size_t i = 0; i < pocs.size() && i < 32; i++)
            sceneCut[i] = cuts.count(pocs[i]) > 0;
        const int limit = bRunLimit(decided, keyint, bframes, pocs.data(), (int)pocs.size(), lastKey, sceneCut);
        if (limit < 0)
        {
            emit(pocs[0], ZOLT_TYPE_I);
            queue.pop_front();
            return;
        }
        const MiniGop gop = layoutMiniGop(limit, pyramid);
        // Offsets count from the previous anchor, so offset 1 is the head of the queue. With a
        // limit of 1 and POCs 1 and 2 waiting, offset 2 comes first, giving "2P 1B".
        for (int i = 0; i < gop.count; i++)
            emit(pocs[gop.pic[i].offset - 1], gop.pic[i].type);
        // The run and its anchor leave the queue together, which is limit + 1 pictures.
        queue.erase(queue.begin(), queue.begin() + limit + 1);
    };
    for (int poc = 0; poc < n; poc++)
    {
        queue.push_back(poc);
        // A step removes at least one picture, so the queue never grows past the depth and testing
        // for equality is enough.
        if ((int)queue.size() == depth)
            step();
    }
    // At the end of input the remaining pictures are decided however few they are. Each step
    // shortens the queue, so the loop ends.
    while (!queue.empty())
        step();
    return out;
}

} // namespace

TEST(SliceTypeDecision, FixedPatternInCodingOrder)
{
    struct Case { int keyint, bframes, n, depth; const char *order; std::set<int> cuts = {}; bool pyramid = true; };
    // With a depth of 10 and at most 10 pictures, decisions see nearly the whole sequence. The
    // depth of 4 shows the queue limiting a run: 7 B pictures are allowed, but POCs 1 to 4 are all
    // that wait, so POC 4 becomes the anchor with three B pictures before it. A cut at POC 2 with
    // keyint 4 moves the next key picture to POC 6.
    const Case cases[] = {
        { 1, 0, 4, 10, "0I 1I 2I 3I" },
        { 1, 1, 3, 1, "0I 1I 2I" },
        { 4, 0, 6, 10, "0I 1P 2P 3P 4I 5P" },
        { 250, 1, 5, 10, "0I 2P 1B 4P 3B" },
        { 250, 1, 4, 2, "0I 2P 1B 3P" },
        // a run never reaches a key position: the picture before it is an anchor
        { 4, 1, 9, 10, "0I 2P 1B 3P 4I 6P 5B 7P 8I" },
        { 3, 1, 7, 10, "0I 2P 1B 3I 5P 4B 6I" },
        { 0, 0, 4, 10, "0I 1P 2P 3P" },
        { 0, 1, 5, 10, "0I 2P 1B 4P 3B" },
        // runs of up to bframes pictures, the queue (lookahead depth) and the end of input shortening them
        { 250, 3, 9, 10, "0I 4P 2R 1B 3B 8P 6R 5B 7B" },
        { 250, 3, 9, 10, "0I 4P 1B 2B 3B 8P 5B 6B 7B", {}, false },
        { 250, 7, 10, 10, "0I 8P 4R 2R 1B 3B 6R 5B 7B 9P" },
        { 250, 7, 12, 4, "0I 4P 2R 1B 3B 8P 6R 5B 7B 11P 9R 10B" },
        { 250, 2, 6, 10, "0I 3P 1R 2B 5P 4B" },
        { 6, 4, 13, 10, "0I 5P 2R 1B 3R 4B 6I 11P 8R 7B 9R 10B 12I" },
        // a scene cut is an I picture and the GOP counts from it
        { 4, 0, 9, 10, "0I 1P 2I 3P 4P 5P 6I 7P 8P", { 2 } },
        { 0, 0, 4, 10, "0I 1P 2I 3P", { 2 } },
        { 250, 1, 7, 10, "0I 1I 3P 2B 5P 4B 6P", { 1 } },
        { 250, 1, 7, 10, "0I 1P 2I 4P 3B 6P 5B", { 2 } },
        { 4, 1, 9, 10, "0I 2P 1B 3I 5P 4B 6P 7I 8P", { 3 } },
        { 250, 3, 9, 10, "0I 2P 1B 3I 7P 5R 4B 6B 8P", { 3 } },
        // a cut on a key position changes nothing
        { 4, 0, 6, 10, "0I 1P 2P 3P 4I 5P", { 4 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.order, codingOrder(c.keyint, c.bframes, c.n, c.depth, c.cuts, c.pyramid))
            << "keyint " << c.keyint << " bframes " << c.bframes;
}

TEST(RateControlCqp, SliceQpPerType)
{
    struct Case { int mode, qp; int i, p, b; };
    const Case cases[] = {
        { ZOLT_RC_CQP, 32, 29, 32, 34 },
        { ZOLT_RC_CQP, 0, 0, 0, 2 },
        { ZOLT_RC_CQP, 51, 48, 51, 51 },
        { ZOLT_RC_CRF, 30, 30, 30, 30 },
    };
    for (const Case &c : cases)
    {
        zolt_param_t param;
        zolt_param_default(&param);
        param.rc.rateControlMode = c.mode;
        param.rc.qp = c.qp;
        RateControl rc(&param);
        EXPECT_EQ(c.i, rc.qpForSliceType(I_SLICE)) << "qp " << c.qp;
        EXPECT_EQ(c.p, rc.qpForSliceType(P_SLICE)) << "qp " << c.qp;
        EXPECT_EQ(c.b, rc.qpForSliceType(B_SLICE)) << "qp " << c.qp;
    }
}

TEST(PictureSsd, BlockPathsMatchSampleSum)
{
    zolt_param_t param;
    zolt_param_default(&param);
    param.logLevel = -1;
    // The primitives are installed before computeSSD runs, so that the block functions it may call
    // exist.
    zolt_setup_primitives(&param, 0);

    // a source and a reconstruction of different pitches, as their margins make them
    struct Case { int width, height, strideA, strideB; };
    // The sizes leave different remainders: 6x4 is smaller than an 8x8 block, 200x136 leaves 8
    // columns and 8 rows after 64x64 blocks, and 64x68 leaves 4 rows. Equal and unequal strides
    // both occur.
    const Case cases[] = {
        { 6, 4, 6, 6 }, { 416, 240, 464, 512 }, { 416, 240, 512, 512 }, { 200, 136, 232, 264 }, { 8, 8, 8, 8 },
        { 64, 68, 96, 128 },
    };
    // A fixed seed keeps the samples, and so any failure, the same from run to run.
    std::mt19937 rng(7);
    for (const Case &c : cases)
    {
        std::vector<pixel> a(c.strideA * c.height), b(c.strideB * c.height);
        for (pixel &v : a)
            v = (pixel)rng();
        for (pixel &v : b)
            v = (pixel)rng();
        uint64_t expect = 0;
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++)
            {
                int d = a[y * c.strideA + x] - b[y * c.strideB + x];
                // One squared difference is at most 65025 and fits an int, but the 99840 samples
                // of a 416x240 picture could add up to about 6.5e9, which needs the 64-bit sum.
                expect += d * d;
            }
        EXPECT_EQ(expect, computeSSD(a.data(), c.strideA, b.data(), c.strideB, c.width, c.height))
            << c.width << "x" << c.height << " strides " << c.strideA << ", " << c.strideB;
    }
}

TEST(PictureSsd, PsnrPeakDoesNotOverflow)
{
    // 8192x4320 at the largest error: the peak 65025 x samples is far above 32 bits.
    const double samples = 8192.0 * 4320.0;
    // The cast on the first factor makes the whole product 64 bits wide; it comes to about 2.3e12.
    // An error of 255 in each sample equals the peak, so the ratio is 1 and the result 0 dB.
    EXPECT_DOUBLE_EQ(0.0, psnrFromSSD((uint64_t)65025 * 8192 * 4320, samples));
    // A mean squared error of 4 gives 10 * log10(16256.25), about 42.11 dB.
    EXPECT_NEAR(10.0 * std::log10(65025.0 / 4.0), psnrFromSSD((uint64_t)4 * 8192 * 4320, samples), 1e-9);
    // Identical pictures would divide by zero, so a finite 99.99 is expected in place of infinity.
    EXPECT_DOUBLE_EQ(99.99, psnrFromSSD(0, samples));
}

// ---- the encoder top through the public calls ----

namespace {

// Owns one encoder together with its parameters and a single input picture. Construction only
// fills in the parameters, so a test can still change them before calling open.
struct Pipeline
{
    zolt_param_t param;
    zolt_t *enc = nullptr;
    std::vector<uint8_t> frame;
    zolt_picture_t in;

    Pipeline(int lookahead, int frameThreads, int width = 16, int height = 16)
    {
        // The defaults are loaded first, as loading them later would overwrite the settings below.
        zolt_param_default(&param);
        param.logLevel = ZOLT_LOG_NONE;
        param.sourceWidth = width;
        param.sourceHeight = height;
        param.frameRate = 25;
        param.maxCUSize = 16;
        // A key distance of 1 makes every picture intra, so coding order equals input order and
        // output POCs can be compared with a plain count.
        param.keyframeMax = 1;
        param.bEnableLoopFilter = 0;
        param.bEnableSAO = 0;
        param.lookaheadDepth = lookahead;
        param.frameNumThreads = frameThreads;
        // One block holds the three 4:2:0 planes in a row. For 16x16 that is 384 bytes, with luma
        // at 0, Cb at 256 and Cr at 320. It is never resized afterwards, which keeps the plane
        // pointers valid.
        frame.assign(width * height * 3 / 2, 0);
        in.planes[0] = frame.data();
        in.planes[1] = frame.data() + width * height;
        in.planes[2] = frame.data() + width * height * 5 / 4;
        in.stride[0] = width;
        in.stride[1] = in.stride[2] = width / 2;
        in.bitDepth = 8;
        in.poc = 0;
    }
    ~Pipeline()
    {
        // Closes the encoder unless open failed or a test has closed it and set the pointer to
        // null.
        if (enc)
            zolt_encoder_close(enc, nullptr);
    }
    bool open() { return (enc = zolt_encoder_open(&param)) != nullptr; }

    // One call; returns the POC output or -1.
    int call(bool withPicture, zolt_picture_t *out)
    {
        zolt_nal_t *nals;
        int count;
        // The same buffer is rewritten on every call, flush calls included, so the content varies
        // from picture to picture.
        for (size_t i = 0; i < frame.size(); i++)
            frame[i] = (uint8_t)(i * 7 + calls * 13);
        // The time stamp index is the call number, which matches the POC as long as pictures are
        // passed on consecutive calls from the first one.
        in.pts = ptsOf(calls++);
        // The output picture is read only when the encoder reports one, so the caller's structure
        // may be uninitialised until then.
        return zolt_encoder_encode(enc, &nals, &count, withPicture ? &in : nullptr, out) ? out->poc : -1;
    }
    // Already incremented when call returns, so a test reading it afterwards gets the number of
    // that call counted from 1.
    int calls = 0;

    // Time stamps of the n-th input picture: neither starting at 0 nor one apart.
    static int64_t ptsOf(int n) { return 90000LL * 3600 * 24 + 3600 * n; }
};

} // namespace

TEST(EncoderTop, PicturesLeaveInOrderAfterTheLatency)
{
    struct Case { int lookahead, frameThreads, pictures; };
    // The last two cases supply fewer pictures than the latency, 3 against 4 + 2 and 2 against 5 +
    // 3, so their output has to come from the calls without a picture.
    const Case cases[] = { { 1, 1, 5 }, { 2, 1, 6 }, { 3, 3, 9 }, { 4, 2, 3 }, { 5, 3, 2 } };
    for (const Case &c : cases)
    {
        Pipeline p(c.lookahead, c.frameThreads);
        ASSERT_TRUE(p.open());
        zolt_picture_t out;
        std::vector<int> pocs;
        int firstOutputCall = 0;
        // every picture keeps its time stamp; all-intra access units are decoded when they are presented
        auto collect = [&](int poc) {
            // Reads the shared output structure, so it has to run before the next encode call can
            // overwrite it.
            pocs.push_back(poc);
            EXPECT_EQ(out.pts, Pipeline::ptsOf(poc));
            EXPECT_EQ(out.dts, out.pts);
        };
        for (int i = 0; i < c.pictures; i++)
        {
            int poc = p.call(true, &out);
            if (poc >= 0)
            {
                collect(poc);
                // Zero stands for no output yet, which works because call numbers start at 1.
                if (!firstOutputCall)
                    firstOutputCall = p.calls;
            }
        }
        // the front end's end of input: one call without a picture, then flush until nothing comes
        int poc = p.call(false, &out);
        if (poc >= 0)
            collect(poc);
        // The first call that returns nothing ends the flush. If a call came back empty with
        // pictures still inside, the comparison of POC lists below would fail.
        while ((poc = p.call(false, &out)) >= 0)
            collect(poc);
        std::vector<int> expect;
        for (int i = 0; i < c.pictures; i++)
            expect.push_back(i);
        EXPECT_EQ(expect, pocs) << "lookahead " << c.lookahead << " frame threads " << c.frameThreads;
        // The latency can be observed only if enough pictures went in. A lookahead of 3 with 3
        // frame threads must first deliver on call 6.
        if (c.pictures >= c.lookahead + c.frameThreads)
        {
            EXPECT_EQ(c.lookahead + c.frameThreads, firstOutputCall) << "lookahead " << c.lookahead;
        }
    }
}

TEST(EncoderTop, PicturesAreRecycled)
{
    struct Case { int lookahead, frameThreads; };
    const Case cases[] = { { 1, 1 }, { 3, 1 }, { 3, 3 } };
    for (const Case &c : cases)
    {
        Pipeline p(c.lookahead, c.frameThreads);
        ASSERT_TRUE(p.open());
        zolt_picture_t out;
        // Distinct luma plane addresses stand for distinct picture buffers.
        std::set<void *> buffers;
        // 24 pictures are far more than the largest bound, 3 + 3 + 1 = 7, so an encoder that
        // allocated a new buffer per picture would exceed it.
        for (int i = 0; i < 24; i++)
            if (p.call(true, &out) >= 0)
                buffers.insert(out.planes[0]);
        // pictures waiting in the lookahead, in the frame encoders, and the one just returned
        EXPECT_LE(buffers.size(), (size_t)(c.lookahead + c.frameThreads + 1)) << "lookahead " << c.lookahead;
    }
}

TEST(EncoderTop, CloseWithoutOutputGivesNoSummary)
{
    Pipeline p(2, 1);
    // The info level is needed for the check to mean anything, since a lower one could suppress a
    // summary that was wrongly produced.
    p.param.logLevel = ZOLT_LOG_INFO;
    testing::internal::CaptureStderr();
    // The result is kept in a variable so that the capture ends before the assertion, which may
    // leave the test early. Messages printed while opening are dropped.
    bool opened = p.open();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened);
    zolt_picture_t out;
    // One picture is below the latency of 2 + 1 calls, so nothing has been output when the encoder
    // is closed.
    p.call(true, &out);
    // Starting from 0 proves that closing writes the NaN itself.
    double psnr = 0;
    testing::internal::CaptureStderr();
    zolt_encoder_close(p.enc, &psnr);
    // Prevents the destructor from closing the same encoder a second time.
    p.enc = nullptr;
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(std::isnan(psnr));
}

// ---- reference picture management ----

namespace {

// Codes a sequence of pictures through the DPB alone and describes each picture's NAL unit type,
// reference set (delta POC, u = used by the picture), lists and final slice type.
struct DpbRun
{
    TEncCfg      cfg;
    // The DPB takes the buffer size from this object's SPS, so the constructor sets that size
    // directly without setting up an encoder.
    FrameEncoder frameEncoder;   // only its SPS is read
    DPB          *dpb;
    PicList      freeList;
    std::vector<std::unique_ptr<TComPic>> pictures;   // the DPB only points at them

    DpbRun(int keyint, int refresh, int bframes, int dpbSize)
    {
        // The order matters: defaults, then the overrides, then the globals derived from them,
        // which code later reads when it creates pictures. The DPB is given the address of cfg, so
        // a test may still change the number of references before the first picture is coded.
        zolt_param_default(&cfg.param);
        cfg.param.logLevel = ZOLT_LOG_NONE;
        cfg.param.maxCUSize = 16;
        cfg.param.sourceWidth = cfg.param.sourceHeight = 16;
        cfg.param.keyframeMax = keyint;
        cfg.param.decodingRefreshType = refresh;
        cfg.param.bframes = bframes;
        zolt_set_globals(&cfg.param);
        frameEncoder.getSPS()->setMaxDecPicBuffering(dpbSize, 0);
        dpb = new DPB(&cfg);
    }
    // The DPB is deleted in the destructor body, before the members are destroyed, so the pictures
    // it points at still exist at that time.
    ~DpbRun() { delete dpb; }

    // Creates a picture, passes it through prepareEncode and returns the outcome as text. For
    // example, "0 [-1u,1u] [0] [2] B idr0" at POC 1 means NAL type 0, a set holding POCs 0 and 2,
    // both used, POC 0 in list 0, POC 2 in list 1, a B slice, and the last IDR at POC 0.
    std::string code(int poc, SliceType type, int lowresType = ZOLT_TYPE_AUTO)
    {
        pictures.emplace_back(new TComPic);
        TComPic *pic = pictures.back().get();
        pic->create(16, 16, g_maxCUWidth, g_maxCUHeight, g_maxCUDepth, Window(), Window(), cfg.param.bframes);
        TComSlice *slice = pic->getSlice();
        slice->setPOC(poc);
        slice->initSlice();
        slice->setSliceType(type);
        // The lookahead type tells a B picture that others refer to from one that none does; the
        // slice type is B for both.
        pic->getLowres().sliceType = lowresType;
        dpb->prepareEncode(pic, &frameEncoder);

        // In HEVC numbering 19 is an IDR and 21 a CRA picture, while 1 and 0 are trailing pictures
        // that are and are not used for reference in their temporal layer.
        std::string d = std::to_string((int)slice->getNalUnitType()) + " [";
        const TComReferencePictureSet *rps = slice->getRPS();
        for (int i = 0; i < rps->getNumberOfPictures(); i++)
            d += (i ? "," : "") + std::to_string(rps->getDeltaPOC(i)) + (rps->getUsed(i) ? "u" : "n");
        d += "]";
        for (int l = 0; l < 2; l++)
        {
            d += " [";
            for (int i = 0; i < slice->getNumRefIdx(l); i++)
                d += (i ? "," : "") + std::to_string(slice->getRefPOC(l, i));
            d += "]";
        }
        // The slice type is read back because prepareEncode may change it: a B picture with no
        // later reference comes out as P. The string is indexed by the type value, 0 for B, 1 for
        // P and 2 for I.
        d += std::string(" ") + "BPI"[slice->getSliceType()] + " idr" + std::to_string(slice->getLastIDR());
        // the frame encoder lets go of its references when the picture is coded
        for (int l = 0; l < 2; l++)
            for (int i = 0; i < slice->getNumRefIdx(l); i++)
                slice->getRefPic(l, i)->decUseCount();
        return d;
    }

    std::string recycled()
    {
        dpb->recycleUnreferenced(freeList);
        // The ordered set sorts the POCs, so the result does not depend on the order in which
        // pictures reach the free list.
        std::set<int> pocs;
        for (TComPic *pic : freeList)
            pocs.insert(pic->getPOC());
        std::string d;
        for (int poc : pocs)
            d += (d.empty() ? "" : ",") + std::to_string(poc);
        return d;
    }
};

} // namespace

TEST(Dpb, NalTypesReferenceSetsAndLists)
{
    struct Step { int poc; SliceType type; const char *expect; int lowresType = ZOLT_TYPE_AUTO; };
    // 'freed' lists the POCs released once all steps are done, and 'refs' is the largest number of
    // references per list. Steps are in coding order.
    struct Case { const char *what; int keyint, refresh, bframes, dpbSize; std::vector<Step> steps; const char *freed; int refs = 1; };
    // In the pyramid case POC 1 keeps POCs 0, 2 and 4 as -1, +1 and +3, yet with one reference per
    // list it uses just 0 and 2. In the first case a buffer of 2 lets POC 3 keep only POC 2, so
    // POCs 0 and 1 are freed. The last picture coded is freed too if nothing may refer to it, as
    // POC 3 is in the case of one B between anchors.
    const std::vector<Case> cases = {
        { "P pictures: the set holds dpb size - 1 pictures", 250, 1, 0, 2, {
            { 0, I_SLICE, "19 [] [] [] I idr0" },
            { 1, P_SLICE, "1 [-1u] [0] [] P idr0" },
            { 2, P_SLICE, "1 [-1u] [1] [] P idr0" },
            { 3, P_SLICE, "1 [-1u] [2] [] P idr0" } }, "0,1" },
        { "one B between anchors", 250, 1, 1, 3, {
            { 0, I_SLICE, "19 [] [] [] I idr0" },
            { 2, P_SLICE, "1 [-2u] [0] [] P idr0" },
            { 1, B_SLICE, "0 [-1u,1u] [0] [2] B idr0" },
            { 4, P_SLICE, "1 [-2u] [2] [] P idr0" },
            { 3, B_SLICE, "0 [-1u,1u] [2] [4] B idr0" } }, "0,1,3" },
        { "a pyramid: the run's references and the anchor before it are kept until the next anchor", 250, 1, 3, 4, {
            { 0, I_SLICE, "19 [] [] [] I idr0" },
            { 4, P_SLICE, "1 [-4u] [0] [] P idr0" },
            { 2, B_SLICE, "1 [-2u,2u] [0] [4] B idr0", ZOLT_TYPE_BREF },
            { 1, B_SLICE, "0 [-1u,1u,3u] [0] [2] B idr0", ZOLT_TYPE_B },
            { 3, B_SLICE, "0 [-1u,-3u,1u] [2] [4] B idr0", ZOLT_TYPE_B },
            { 8, P_SLICE, "1 [-4u] [4] [] P idr0" } }, "0,1,2,3" },
        { "two references", 250, 1, 0, 3, {
            { 0, I_SLICE, "19 [] [] [] I idr0" },
            { 1, P_SLICE, "1 [-1u] [0] [] P idr0" },
            { 2, P_SLICE, "1 [-1u,-2u] [1,0] [] P idr0" },
            { 3, P_SLICE, "1 [-1u,-2u] [2,1] [] P idr0" } }, "0", 2 },
        { "two references of a B picture in each list", 250, 1, 1, 5, {
            { 0, I_SLICE, "19 [] [] [] I idr0" },
            { 2, P_SLICE, "1 [-2u] [0] [] P idr0" },
            { 4, P_SLICE, "1 [-2u,-4u] [2,0] [] P idr0" },
            { 3, B_SLICE, "0 [-1u,-3u,1u] [2,0] [4] B idr0" } }, "3", 2 },
        { "a B without a later reference is a P", 250, 1, 1, 3, {
            { 0, I_SLICE, "19 [] [] [] I idr0" },
            { 1, B_SLICE, "0 [-1u] [0] [] P idr0" } }, "1" },
        { "CRA: earlier pictures dropped after the next picture", 2, 1, 0, 2, {
            { 0, I_SLICE, "19 [] [] [] I idr0" },
            { 1, P_SLICE, "1 [-1u] [0] [] P idr0" },
            { 2, I_SLICE, "21 [-1n] [] [] I idr0" },
            { 3, P_SLICE, "1 [-1u] [2] [] P idr0" } }, "0,1" },
        { "an I picture off the key positions (a scene cut) is a CRA", 250, 1, 1, 3, {
            { 0, I_SLICE, "19 [] [] [] I idr0" },
            { 2, P_SLICE, "1 [-2u] [0] [] P idr0" },
            { 1, B_SLICE, "0 [-1u,1u] [0] [2] B idr0" },
            { 3, I_SLICE, "21 [-1n] [] [] I idr0" },
            { 4, P_SLICE, "1 [-1u] [3] [] P idr0" } }, "0,1,2" },
        { "an I picture off the key positions with IDR refresh", 250, 2, 0, 2, {
            { 0, I_SLICE, "19 [] [] [] I idr0" },
            { 1, P_SLICE, "1 [-1u] [0] [] P idr0" },
            { 2, I_SLICE, "19 [] [] [] I idr2" },
            { 3, P_SLICE, "1 [-1u] [2] [] P idr2" } }, "0,1" },
        { "IDR refresh", 2, 2, 0, 2, {
            { 0, I_SLICE, "19 [] [] [] I idr0" },
            { 1, P_SLICE, "1 [-1u] [0] [] P idr0" },
            { 2, I_SLICE, "19 [] [] [] I idr2" },
            { 3, P_SLICE, "1 [-1u] [2] [] P idr2" } }, "0,1" },
        { "all intra, CRA: nothing kept", 1, 1, 0, 1, {
            { 0, I_SLICE, "19 [] [] [] I idr0" },
            { 1, I_SLICE, "21 [] [] [] I idr0" },
            { 2, I_SLICE, "21 [] [] [] I idr0" } }, "0,1" },
        { "all intra, no refresh", 1, 0, 0, 1, {
            { 0, I_SLICE, "19 [] [] [] I idr0" },
            { 1, I_SLICE, "1 [] [] [] I idr0" },
            { 2, I_SLICE, "1 [] [] [] I idr0" } }, "0,1" },
        { "all intra, IDR refresh", 1, 2, 0, 1, {
            { 0, I_SLICE, "19 [] [] [] I idr0" },
            { 1, I_SLICE, "19 [] [] [] I idr1" },
            { 2, I_SLICE, "19 [] [] [] I idr2" } }, "0,1" },
    };
    for (const Case &c : cases)
    {
        // A new run per case starts with an empty DPB, so no reference carries over from the
        // previous case.
        DpbRun run(c.keyint, c.refresh, c.bframes, c.dpbSize);
        run.cfg.param.maxNumReferences = c.refs;
        for (const Step &s : c.steps)
            EXPECT_EQ(s.expect, run.code(s.poc, s.type, s.lowresType)) << c.what << ", POC " << s.poc;
        // Recycling is asked for only after the last step, so the list gathers whatever became
        // unreferenced over the whole sequence.
        EXPECT_EQ(c.freed, run.recycled()) << c.what;
    }
}

TEST(Dpb, ReferenceSetNeverExceedsSixteenPictures)
{
    // Both the buffer size and the reference count ask for 20, so neither of them explains a set
    // of 16.
    DpbRun run(250, 1, 0, 20);
    run.cfg.param.maxNumReferences = 20;
    std::string last;
    for (int poc = 0; poc < 20; poc++)
        last = run.code(poc, poc ? P_SLICE : I_SLICE);
    // POC 19 has 19 earlier pictures but keeps just the nearest 16, POCs 18 down to 3. Finding the
    // text at position 0 makes this a prefix match, which leaves the rest of list 0 unchecked.
    EXPECT_EQ(0u, last.find("1 [-1u,-2u,-3u,-4u,-5u,-6u,-7u,-8u,-9u,-10u,-11u,-12u,-13u,-14u,-15u,-16u] [18,")) << last;
}

// Every GOP the lookahead may form, played through the DPB with the buffer size its needs give: each picture
// finds the nearest references of its run at the front of its lists, an anchor finds all the references it may
// use, the set never outgrows the buffer, and a pyramid of 7 B pictures reorders 3 pictures as a hierarchical
// GOP of 8 does.
TEST(Dpb, GopsFitTheirBufferAndFindTheirReferences)
{
    // Reordering grows with the depth of the pyramid: 7 B pictures nest as one, two and four,
    // giving 3. Without a pyramid the anchor alone is coded ahead of the B pictures, and without B
    // pictures nothing is. Four references plus the current picture need 5 buffers.
    EXPECT_EQ(3, dpbNeeds(7, true, 1).reorder);
    EXPECT_EQ(1, dpbNeeds(7, false, 1).reorder);
    EXPECT_EQ(0, dpbNeeds(0, true, 4).reorder);
    EXPECT_EQ(5, dpbNeeds(0, true, 4).pictures);
    for (int bframes : { 0, 1, 2, 3, 5, 7, 8 })
        for (bool pyramid : { false, true })
            for (int refs : { 1, 2, 4 })
            {
                const DpbNeeds needs = dpbNeeds(bframes, pyramid, refs);
                DpbRun run(250, 1, bframes, needs.pictures);
                run.cfg.param.maxNumReferences = refs;
                run.code(0, I_SLICE);
                int referencesCoded = 1;
                const std::string what = "bframes " + std::to_string(bframes) + (pyramid ? " pyramid" : "") +
                                         ", refs " + std::to_string(refs);
                // Four GOPs follow POC 0, and 'anchor' is the POC each one starts from: 0, 4, 8
                // and 12 for three B pictures. Later GOPs check that the set stays bounded once
                // older pictures have piled up.
                for (int anchor = 0; anchor < 4 * (bframes + 1); anchor += bframes + 1)
                {
                    const MiniGop gop = layoutMiniGop(bframes, pyramid);
                    for (int i = 0; i < gop.count; i++)
                    {
                        const MiniGopPicture &g = gop.pic[i];
                        // Offsets and references of a layout are relative to the preceding anchor,
                        // so adding its POC gives absolute values. A pyramid of three B pictures
                        // on anchor 4 codes POCs 8, 6, 5 and 7.
                        const int poc = anchor + g.offset;
                        run.code(poc, g.type == ZOLT_TYPE_P ? P_SLICE : B_SLICE, g.type);
                        const TComSlice *slice = run.pictures.back()->getSlice();
                        // The picture being coded occupies one buffer itself, which leaves one
                        // less for its set.
                        ASSERT_LE(slice->getRPS()->getNumberOfPictures(), needs.pictures - 1) << what << ", POC " << poc;
                        EXPECT_EQ(anchor + g.ref0, slice->getRefPOC(REF_PIC_LIST_0, 0)) << what << ", POC " << poc;
                        if (g.type != ZOLT_TYPE_P)
                        {
                            EXPECT_EQ(anchor + g.ref1, slice->getRefPOC(REF_PIC_LIST_1, 0)) << what << ", POC " << poc;
                        }
                        else
                        {
                            // Early anchors have fewer candidates than allowed. With three B
                            // pictures in a pyramid and 4 references, POC 8 can use POCs 0, 2 and
                            // 4, so 3 are expected.
                            EXPECT_EQ(std::min(refs, referencesCoded), slice->getNumRefIdx(REF_PIC_LIST_0)) << what << ", POC " << poc;
                        }
                        // Anchors and reference B pictures add to the count; plain B pictures do
                        // not, as no later picture may use them.
                        referencesCoded += g.type != ZOLT_TYPE_B;
                    }
                }
            }
}

// Two CTUs of a row packed in turn, the first at its worst (every unit flagged, every level non-zero, the 16-bit
// extremes among them), the second sparse (stale levels outside its flagged units): each unpacks to its levels
// where its flags cover them and to zeros elsewhere. A chroma chunk of four units counts when any of them is
// flagged.
TEST(CoefficientStore, RowOfCtusUnpacksToTheFlaggedLevels)
{
    zolt_test::CuPicture cp(zolt_test::CuPictureConfig{});
    const uint32_t count = ctuCoefficientCount(), luma = g_maxCUWidth * g_maxCUHeight;
    TComDataCU *dense = cp.ctu(0), *sparse = cp.ctu(1);
    for (TextType t : { TEXT_LUMA, TEXT_CHROMA_U, TEXT_CHROMA_V })
    {
        // Depth 0 from unit 0 covers the whole CTU, so a single call flags all its units for the
        // component.
        dense->setCbfSubParts(1, t, 0, 0);
        memset(sparse->getCbf(t), 0, sparse->getTotalNumPart());
    }
    sparse->setCbfSubParts(1, TEXT_LUMA, 16, 2);   // a 16x16 TU: units 16..31
    sparse->getCbf(TEXT_CHROMA_U)[6] = 1;           // one unit of the chroma chunk of units 4..7
    std::mt19937 rng(3);
    std::vector<int32_t> levels[2] = { std::vector<int32_t>(count), std::vector<int32_t>(count) };
    for (uint32_t i = 0; i < count; i++)
    {
        // Multiples of 97 take the 16-bit limits, 32767 at odd and -32768 at even positions.
        // Setting the lowest bit of the others makes them odd, and so never zero.
        levels[0][i] = i % 97 == 0 ? (i & 1 ? 32767 : -32768) : (((int32_t)(rng() % 2001) - 1000) | 1);
        // Small levels from -3 to 3 fill the whole sparse CTU, including units that are not
        // flagged. They must not come back, which shows that the flags and not the values decide
        // what is stored.
        levels[1][i] = (int32_t)(rng() % 7) - 3;
    }
    CoefficientStore store;
    ASSERT_TRUE(store.create((uint32_t)cp.cols(), (uint32_t)cp.rows()));
    // Both CTUs are packed before either is unpacked, so data of the second that overran the first
    // in the same row would be noticed.
    store.pack(dense, levels[0].data(), 0, 0);
    store.pack(sparse, levels[1].data(), 1, 0);

    auto kept = [&](uint32_t ctu, uint32_t i) {
        if (ctu == 0)
            return true;
        // A unit holds 16 luma levels, so units 16 to 31 are levels 256 to 511. Four units share
        // 16 levels in a chroma plane, which is why one flagged unit brings back levels 16 to 31
        // of Cb.
        if (i < luma)
            return i / 16 >= 16 && i / 16 < 32;
        return i < luma + luma / 4 && (i - luma) / 16 == 1;   // Cb chunk 1: units 4..7
    };
    // The starting value of 99 shows whether levels are really written. By the second CTU the
    // buffer holds the dense levels of the first, so unpack has to write the zeros itself and
    // cannot count on a cleared buffer.
    std::vector<int32_t> out(count, 99);
    for (uint32_t ctu = 0; ctu < 2; ctu++)
    {
        store.unpack(ctu ? sparse : dense, out.data(), ctu, 0);
        for (uint32_t i = 0; i < count; i++)
            ASSERT_EQ(kept(ctu, i) ? levels[ctu][i] : 0, out[i]) << "CTU " << ctu << " level " << i;
    }
}
