// Luma SSIM: the encoder's window sums against a direct computation of the textbook formula.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encoder/pipeline/ssim.h"
#include "support/ssim_reference.h"

using namespace zolt;

TEST(Ssim, MatchesTheTextbookFormulaOnEveryWindowLayout)
{
    const struct { int width, height, noise; } cases[] = {
        { 176, 144, 6 }, { 202, 138, 20 }, { 74, 10, 3 }, { 8, 2, 40 }, { 6, 4, 1 }, { 64, 64, 255 },
    };
    std::mt19937 rng(7);
    for (const auto &c : cases)
    {
        // The stride is 13 samples wider than the picture and the padding is filled too, so code
        // that took one for the other would read different samples.
        const int stride = c.width + 13;
        std::vector<pixel> a(stride * c.height), b(a.size());
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < stride; x++)
            {
                int v = (x * 5 + y * 3) & 255;
                a[y * stride + x] = (pixel)v;
                // The remainder spans 0..2 * noise, so noise 6 moves v by -6..6 before clipping.
                // The cast comes before the subtraction, which would otherwise wrap in unsigned
                // arithmetic.
                b[y * stride + x] = ClipPel(v + (int)(rng() % (2 * c.noise + 1)) - c.noise);
            }
        const double got = computeSSIM(a.data(), stride, b.data(), stride, c.width, c.height);
        EXPECT_NEAR(got, zolt_test::textbookSSIM(a.data(), b.data(), stride, c.width, c.height), 1e-12) << c.width << "x" << c.height;
        EXPECT_LT(got, 1.0);
        EXPECT_EQ(computeSSIM(a.data(), stride, a.data(), stride, c.width, c.height), 1.0);
    }
}

TEST(Ssim, DecibelForm)
{
    EXPECT_NEAR(ssimToDb(0.9), 10.0, 1e-12);
    EXPECT_NEAR(ssimToDb(0.99), 20.0, 1e-9);
    EXPECT_EQ(ssimToDb(1.0), 99.99);
    // By -10 * log10(1 - ssim) this would be about 150 dB, so the 99.99 cap must also hold just
    // below 1.0.
    EXPECT_EQ(ssimToDb(1.0 - 1e-15), 99.99);
}
