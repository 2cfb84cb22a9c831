// Frame pipeline: slice-type pattern, constant-QP choice, picture SSD and PSNR maths.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "lowres.h"
#include "primitives.h"
#include "psnr.h"
#include "RateControl.h"
#include "slicetype.h"

using namespace zolt;

namespace {

const char typeLetter[] = { '?', 'I', 'I', 'P', 'B', 'B' };

// Feeds POCs 0..n-1 through the decision as the lookahead does (a step when 'depth' pictures
// wait, one step per flush call at the end) and lists "POC type" in coding order.
std::string codingOrder(int keyint, int bframes, int n, int depth)
{
    std::deque<int> queue;
    std::string out;
    int decided = 0;
    auto step = [&]() {
        std::vector<int> pocs(queue.begin(), queue.end());
        SliceTypeStep s = decideSliceTypes(decided, keyint, bframes, pocs.data(), (int)pocs.size());
        for (int i = 0; i < s.count; i++)
            out += (out.empty() ? "" : " ") + std::to_string(pocs[s.index[i]]) + typeLetter[s.type[i]];
        queue.erase(queue.begin(), queue.begin() + s.count);
        decided += s.count;
    };
    for (int poc = 0; poc < n; poc++)
    {
        queue.push_back(poc);
        if ((int)queue.size() == depth)
            step();
    }
    while (!queue.empty())
        step();
    return out;
}

} // namespace

TEST(SliceTypeDecision, FixedPatternInCodingOrder)
{
    struct Case { int keyint, bframes, n, depth; const char *order; };
    const Case cases[] = {
        { 1, 0, 4, 10, "0I 1I 2I 3I" },
        { 1, 1, 3, 1, "0I 1I 2I" },
        { 4, 0, 6, 10, "0I 1P 2P 3P 4I 5P" },
        { 250, 1, 5, 10, "0I 2P 1B 4P 3B" },
        { 250, 1, 4, 2, "0I 2P 1B 3P" },
        { 4, 1, 9, 10, "0I 2P 1B 3P 4I 6P 5B 7P 8I" },
        { 3, 1, 7, 10, "0I 2P 1B 3I 4P 5P 6I" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.order, codingOrder(c.keyint, c.bframes, c.n, c.depth))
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
    zolt_setup_primitives(&param, 0);

    struct Case { int width, height, stride; };
    const Case cases[] = {
        { 6, 4, 6 }, { 416, 240, 464 }, { 416, 240, 512 }, { 200, 136, 232 }, { 8, 8, 8 }, { 64, 68, 96 },
    };
    std::mt19937 rng(7);
    for (const Case &c : cases)
    {
        std::vector<pixel> a(c.stride * c.height), b(a.size());
        for (size_t i = 0; i < a.size(); i++)
        {
            a[i] = (pixel)rng();
            b[i] = (pixel)rng();
        }
        uint64_t expect = 0;
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++)
            {
                int d = a[y * c.stride + x] - b[y * c.stride + x];
                expect += d * d;
            }
        EXPECT_EQ(expect, computeSSD(a.data(), b.data(), c.stride, c.width, c.height))
            << c.width << "x" << c.height << " stride " << c.stride;
    }
}

TEST(PictureSsd, PsnrPeakDoesNotOverflow)
{
    // 8192x4320 at the largest error: the peak 65025 x samples is far above 32 bits.
    const double samples = 8192.0 * 4320.0;
    EXPECT_DOUBLE_EQ(0.0, psnrFromSSD((uint64_t)65025 * 8192 * 4320, samples));
    EXPECT_NEAR(10.0 * std::log10(65025.0 / 4.0), psnrFromSSD((uint64_t)4 * 8192 * 4320, samples), 1e-9);
    EXPECT_DOUBLE_EQ(99.99, psnrFromSSD(0, samples));
}
