// Reference pixel kernels: values checked against independent formulations and known edge cases.
#include <gtest/gtest.h>

#include <vector>

#include "common/primitives/primitives.h"

using namespace zolt;

namespace {

// Checks the pixel kernels reached through the primitive table against plain formulas, direct
// matrix products and hand-computed edge cases. The fixture fills one static table before its
// first test, and the tests share it, so they must not modify it. Random blocks come from a seeded
// generator, which makes a failure repeatable. The basic kernels are compared with independent
// sums first, and larger shapes are then compared with sums of the smaller kernels, so a fault in
// a small kernel can also show up in the composite tests. The partition index test at the end
// needs no table.
class PixelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Clears the table first, so an entry that the setup leaves out is a null pointer.
        memset(&p, 0, sizeof(p));
        Setup_Primitives_Level(p, 1);
    }

    // Deterministic pseudo-random samples.
    static void randomFill(pixel *buf, int n, uint32_t seed)
    {
        for (int i = 0; i < n; i++)
        {
            seed = seed * 1664525u + 1013904223u;
            // Takes the top byte because the low bits of a generator that wraps at 2^32 repeat
            // after short periods.
            buf[i] = (pixel)(seed >> 24);
        }
    }

    static EncoderPrimitives p;
};

EncoderPrimitives PixelTest::p;

// Hadamard entry of the Sylvester construction, +1 or -1.
int hadamardSign(int i, int j) { return (__builtin_popcount(i & j) & 1) ? -1 : 1; }

// Sum of |H D H^T| by plain matrix products.
int hadamardByMatrix(const pixel *a, intptr_t sa, const pixel *b, intptr_t sb, int n)
{
    // Each coefficient (u, v) is summed over the whole block, n^4 terms in all. It is slow but
    // shares no butterfly steps with the kernels under test. The result is not normalised; callers
    // apply the shift.
    int sum = 0;
    for (int u = 0; u < n; u++)
        for (int v = 0; v < n; v++)
        {
            int c = 0;
            for (int y = 0; y < n; y++)
                for (int x = 0; x < n; x++)
                    c += hadamardSign(u, y) * hadamardSign(v, x) * (a[y * sa + x] - b[y * sb + x]);
            sum += abs(c);
        }
    return sum;
}

} // namespace

TEST_F(PixelTest, IdenticalBlocksCostNothing)
{
    std::vector<pixel> a(64 * 64);
    randomFill(a.data(), (int)a.size(), 7);
    for (int i = 0; i < NUM_PARTITIONS; i++)
    {
        EXPECT_EQ(0, p.sad[i](a.data(), 64, a.data(), 64)) << i;
        EXPECT_EQ(0, p.sse_pp[i](a.data(), 64, a.data(), 64)) << i;
        EXPECT_EQ(0, p.satd[i](a.data(), 64, a.data(), 64)) << i;
        EXPECT_EQ(0, p.sa8d_inter[i](a.data(), 64, a.data(), 64)) << i;
    }
}

TEST_F(PixelTest, ConstantDifferenceGivesKnownCosts)
{
    for (int d : { 1, -1, 7, 255, -255 })
    {
        // Samples cannot be negative, so a negative difference puts -d in b and leaves a at 0.
        std::vector<pixel> a(64 * 64, (pixel)(d > 0 ? d : 0)), b(64 * 64, (pixel)(d > 0 ? 0 : -d));
        // A constant block has one nonzero Hadamard coefficient, 16 * |d| for 4x4, and satd halves
        // it. For d = 7 that is 112 >> 1 = 56.
        EXPECT_EQ(8 * abs(d), p.satd[PARTITION_4x4](a.data(), 64, b.data(), 64)) << d;
        EXPECT_EQ(64 * abs(d), p.sad[PARTITION_8x8](a.data(), 64, b.data(), 64)) << d;
        EXPECT_EQ(64 * d * d, p.sse_pp[PARTITION_8x8](a.data(), 64, b.data(), 64)) << d;
        // The single 8x8 coefficient is 64 * |d|. For d = 7, (448 + 2) >> 2 = 112.
        EXPECT_EQ((64 * abs(d) + 2) >> 2, p.sa8d[BLOCK_8x8](a.data(), 64, b.data(), 64)) << d;
        EXPECT_EQ(4096 * d * d, p.sse_pp[PARTITION_64x64](a.data(), 64, b.data(), 64)) << d;
    }
}

TEST_F(PixelTest, HadamardKernelsMatchMatrixProducts)
{
    std::vector<pixel> a(64 * 64), b(64 * 64);
    for (uint32_t seed = 1; seed < 6; seed++)
    {
        randomFill(a.data(), (int)a.size(), seed);
        randomFill(b.data(), (int)b.size(), seed * 77);
        // satd halves the raw sum, while sa8d divides it by 4 with rounding.
        EXPECT_EQ(hadamardByMatrix(a.data(), 64, b.data(), 64, 4) >> 1, p.satd[PARTITION_4x4](a.data(), 64, b.data(), 64));
        EXPECT_EQ((hadamardByMatrix(a.data(), 64, b.data(), 64, 8) + 2) >> 2, p.sa8d[BLOCK_8x8](a.data(), 64, b.data(), 64));

        int raw16 = 0, sum8 = 0;
        for (int q = 0; q < 4; q++)
        {
            // Offsets of the four 8x8 quadrants in a 64-wide block: 0, 8, 512 and 520.
            const int off = (q >> 1) * 8 * 64 + (q & 1) * 8;
            raw16 += hadamardByMatrix(&a[off], 64, &b[off], 64, 8);
            sum8 += p.sa8d[BLOCK_8x8](&a[off], 64, &b[off], 64);
        }
        const int sa8d16 = p.sa8d[BLOCK_16x16](a.data(), 64, b.data(), 64);
        // The 16x16 kernel adds the four raw sums and rounds once, not once per quadrant.
        EXPECT_EQ((raw16 + 2) >> 2, sa8d16);
        // The 64 coefficients of an 8x8 block share their parity, so a raw sum is even and
        // rounding adds at most a half per quadrant. Four raw sums of 102 give 4 * 26 = 104
        // separately but (408 + 2) >> 2 = 102 together, the largest gap of 2.
        EXPECT_GE(sum8 - sa8d16, 0);
        EXPECT_LE(sum8 - sa8d16, 2);
    }
}

// Every satd entry is the sum of satd_4x4 over its 4x4 tiles; sa8d_inter tiles by 16 or by 8.
TEST_F(PixelTest, CompositeShapesSumTheirTiles)
{
    std::vector<pixel> a(64 * 64), b(64 * 64);
    randomFill(a.data(), (int)a.size(), 3);
    randomFill(b.data(), (int)b.size(), 4);
    for (int part = 0; part < NUM_PARTITIONS; part++)
    {
        // The index is 8 * width class + height class, so index 8 is 8x4 and index 1 is 4x8.
        const int w = g_partitionSide[part / 8], h = g_partitionSide[part % 8];
        auto tileSum = [&](pixelcmp_t k, int tw, int th) {
            int s = 0;
            for (int y = 0; y < h; y += th)
                for (int x = 0; x < w; x += tw)
                    s += k(&a[y * 64 + x], 64, &b[y * 64 + x], 64);
            return s;
        };
        const int satd = p.satd[part](a.data(), 64, b.data(), 64);
        EXPECT_EQ(tileSum(p.satd[PARTITION_4x4], 4, 4), satd) << w << "x" << h;
        int expected = satd;
        // A side of 4 or 12 cannot be tiled by 8, so such shapes expect plain satd. 32x16 uses
        // 16x16 tiles, while 24x32 uses twelve 8x8 tiles. The tile size matters because the two
        // kernels round differently.
        if (w != 4 && w != 12 && h != 4 && h != 12)
            expected = (w % 16 == 0 && h % 16 == 0) ? tileSum(p.sa8d[BLOCK_16x16], 16, 16) : tileSum(p.sa8d[BLOCK_8x8], 8, 8);
        EXPECT_EQ(expected, p.sa8d_inter[part](a.data(), 64, b.data(), 64)) << w << "x" << h;
    }
    EXPECT_EQ(p.sa8d_inter[PARTITION_32x32](a.data(), 64, b.data(), 64), p.sa8d[BLOCK_32x32](a.data(), 64, b.data(), 64));
    EXPECT_EQ(p.sa8d_inter[PARTITION_64x64](a.data(), 64, b.data(), 64), p.sa8d[BLOCK_64x64](a.data(), 64, b.data(), 64));
}

TEST_F(PixelTest, MultiCandidateSadUsesFixedSourceStride)
{
    std::vector<pixel> fenc(64 * 64), ref(96 * 80);
    randomFill(fenc.data(), (int)fenc.size(), 11);
    randomFill(ref.data(), (int)ref.size(), 12);
    // The candidates start at mixed column offsets, 0, 5 and 13. Even the lowest one, at row 9,
    // keeps a 24x32 block inside the 96x80 reference.
    pixel *c[4] = { &ref[0], &ref[5], &ref[96 * 3], &ref[96 * 9 + 13] };
    int32_t res[4];
    p.sad_x4[PARTITION_16x8](fenc.data(), c[0], c[1], c[2], c[3], 96, res);
    // The multi-candidate call passes a stride for the references only; the source stride is fixed
    // at 64.
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(p.sad[PARTITION_16x8](fenc.data(), 64, c[k], 96), res[k]);
    int32_t res3[3];
    p.sad_x3[PARTITION_24x32](fenc.data(), c[1], c[2], c[3], 96, res3);
    // This call started with c[1], so result k belongs to candidate k + 1.
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(p.sad[PARTITION_24x32](fenc.data(), 64, c[k + 1], 96), res3[k]);
}

TEST_F(PixelTest, ShiftConversionsRoundHalfUp)
{
    int32_t src[4] = { -3, 3, -4, 5 };
    int16_t dst[4];
    // Half is added before an arithmetic shift, so ties go upwards: (-3 + 1) >> 1 = -1 and (3 + 1)
    // >> 1 = 2. For -4 the shift floors -3 / 2 back to -2.
    p.cvt32to16_shr(dst, src, 1, 4);
    EXPECT_EQ(-1, dst[0]);
    EXPECT_EQ(2, dst[1]);
    EXPECT_EQ(-2, dst[2]);
    EXPECT_EQ(3, dst[3]);

    int16_t block[2 * 8] = { 1, -2, 3, 4, 0, 0, 0, 0, -5, 6, 7, -8, 0, 0, 0, 0 };
    int32_t packed[16];
    // Reads a 2x2 block with a row stride of 8 and packs it tightly, so 1, -2, -5, 6 become four
    // adjacent values times 4. The 3, 4 and 7, -8 beside the block must not appear.
    p.cvt16to32_shl(packed, block, 8, 2, 2);
    EXPECT_EQ(4, packed[0]);
    EXPECT_EQ(-8, packed[1]);
    EXPECT_EQ(-20, packed[2]);
    EXPECT_EQ(24, packed[3]);
}

TEST_F(PixelTest, ReconstructionClipsAndWritesAllThreeOutputs)
{
    // The outputs use different strides, 4, 6 and 8, so a mix-up of strides puts samples in the
    // wrong place.
    pixel pred[16], recon[16], ipred[4 * 8];
    int16_t res[16], qt[4 * 6];
    const int16_t resid[4] = { 10, -10, 300, -300 };
    for (int i = 0; i < 16; i++)
    {
        pred[i] = (i & 1) ? 3 : 250;
        res[i] = resid[i & 3];
    }
    // Each column clips: 250 + 10 and 250 + 300 go to 255, 3 - 10 and 3 - 300 go to 0.
    p.calcrecon[BLOCK_4x4](pred, res, recon, qt, ipred, 4, 6, 8);
    const pixel expected[4] = { 255, 0, 255, 0 };
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
        {
            EXPECT_EQ(expected[x], recon[y * 4 + x]);
            EXPECT_EQ(expected[x], qt[y * 6 + x]);
            EXPECT_EQ(expected[x], ipred[y * 8 + x]);
        }
}

TEST_F(PixelTest, WeightingRoundsShiftsOffsetsAndClips)
{
    struct Case { int offset; pixel expected; };
    for (Case c : { Case{ 0, 100 }, Case{ 200, 255 }, Case{ -150, 0 } })
    {
        // The intermediate is 100 * 64 - 8192 = -1792.
        int16_t src[4] = { -1792, -1792, -1792, -1792 }; // sample 100 as an interpolation intermediate
        pixel dst[4];
        // Weight 64, rounding 2048 and shift 12 restore the sample: (6400 * 64 + 2048) >> 12 =
        // 100. The offset is added after the shift and then clipped, so 100 + 200 ends at 255 and
        // 100 - 150 at 0.
        p.weightUnidir(src, dst, 4, 4, 4, 1, 64, 2048, 12, c.offset);
        for (pixel v : dst)
            EXPECT_EQ(c.expected, v) << c.offset;
    }
}

TEST_F(PixelTest, DownscalersRoundUp)
{
    std::vector<pixel> src(64 * 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            src[y * 64 + x] = (pixel)(((x & 1) && (y & 1)) ? 12 : 10); // 2x2 cell sum 42 = 4 * 10 + 2
    std::vector<pixel> dst(32 * 32);
    // (42 + 2) >> 2 = 11, whereas truncation would give 10.
    p.scale2D_64to32(dst.data(), src.data(), 64);
    for (pixel v : dst)
        EXPECT_EQ(11, v);

    pixel line[128], half[64];
    for (int i = 0; i < 128; i++)
        line[i] = (pixel)(i & 1 ? 5 : 2);
    // Pairs of 2 and 5 average to 3.5, which rounds up to 4.
    p.scale1D_128to64(half, line, 0);
    for (pixel v : half)
        EXPECT_EQ(4, v);
}

TEST_F(PixelTest, LowresPlanesSampleTheirHalfPelPositions)
{
    // The shifted planes read one column and one row beyond the 2w x 2h area, hence the extra
    // sample in stride and height. The ramp peaks at 6 * 8 + 4 * 32 = 176, so it fits a sample.
    const int w = 3, h = 2, stride = 2 * w + 1;
    std::vector<pixel> src(stride * (2 * h + 1));
    for (int y = 0; y <= 2 * h; y++)
        for (int x = 0; x < stride; x++)
            src[y * stride + x] = (pixel)(x * 8 + y * 32); // rounding-free averages of a linear ramp
    pixel d0[w * h], dh[w * h], dv[w * h], dc[w * h];
    p.frame_init_lowres_core(src.data(), d0, dh, dv, dc, stride, w, w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            // A 2x2 average of the ramp is its value at the cell centre (+4 for x, +16 for y).
            const int base = 2 * x * 8 + 2 * y * 32 + 4 + 16;
            // For x = y = 1 the cell holds 80, 88, 112 and 120, with an average of 100. Moving the
            // cell one sample right adds 8, one down adds 32, and both add 40.
            EXPECT_EQ(base, d0[y * w + x]);
            EXPECT_EQ(base + 8, dh[y * w + x]);
            EXPECT_EQ(base + 32, dv[y * w + x]);
            EXPECT_EQ(base + 40, dc[y * w + x]);
        }
}

TEST_F(PixelTest, TransposeAndRowBorder)
{
    pixel src[8 * 10], dst[64];
    // All 80 values are distinct, so a sample taken from the wrong place shows. The source stride
    // of 10 also differs from the packed output stride of 8.
    for (int i = 0; i < 80; i++)
        src[i] = (pixel)i;
    p.transpose[BLOCK_8x8](dst, src, 10);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(src[y * 10 + x], dst[x * 8 + y]);

    pixel rows[2][3 + 4 + 3] = { { 0, 0, 0, 1, 2, 3, 4, 0, 0, 0 }, { 0, 0, 0, 9, 8, 7, 6, 0, 0, 0 } };
    // The pointer addresses the first picture sample, not the start of the row; the kernel writes
    // 3 samples to its left and 3 past the width of 4.
    p.extendRowBorder(&rows[0][3], 10, 4, 2, 3);
    const pixel expected[2][10] = { { 1, 1, 1, 1, 2, 3, 4, 4, 4, 4 }, { 9, 9, 9, 9, 8, 7, 6, 6, 6, 6 } };
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 10; x++)
            EXPECT_EQ(expected[y][x], rows[y][x]);
}

TEST(PartitionIndex, FollowsSideClasses)
{
    struct Case { int w, h, index; };
    // The pairs 4x8 = 1 and 8x4 = 8 catch swapped sides; 64x64 = 7 * 8 + 7 = 63 is the last index.
    const Case cases[] = { { 4, 4, PARTITION_4x4 }, { 4, 8, 1 }, { 8, 4, 8 }, { 8, 8, 9 }, { 12, 16, PARTITION_12x16 },
                           { 24, 32, PARTITION_24x32 }, { 48, 64, PARTITION_48x64 }, { 64, 64, 63 }, { 64, 16, PARTITION_64x16 } };
    for (const Case &c : cases)
        EXPECT_EQ(c.index, PartitionFromSizes(c.w, c.h)) << c.w << "x" << c.h;
}
