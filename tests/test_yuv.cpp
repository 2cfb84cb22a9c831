// Block buffers: addressing, picture and part copies, reconstruction, averaging and subtraction.
#include <gtest/gtest.h>

#include "common/picture/TComYuv.h"
#include "common/picture/TShortYUV.h"
#include "common/picture/TComPicYuv.h"
#include "common/base/TComRom.h"
#include "common/primitives/primitives.h"
#include "support/geometry.h"

using namespace zolt;

namespace {

class YuvTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before every test, so each one starts with newly created buffers. Block operations
        // go through the global primitives table, which therefore has to be filled before any of
        // them is called.
        zolt_test::setGeometry(64);
        zolt_test::setReferencePrimitives();
        a.create(64, 64);
        b.create(64, 64);
        s.create(64, 64);
        t.create(64, 64);
    }

    // Every plane of y gets value(plane, x, y).
    template<typename Buf, typename F>
    static void fillAll(Buf &buf, F value)
    {
        for (int plane = 0; plane < 3; plane++)
        {
            auto *p = plane == 0 ? buf.getLumaAddr() : plane == 1 ? buf.getCbAddr() : buf.getCrAddr();
            // Chroma planes have their own size, 32x32 for these 64x64 buffers. The width also
            // serves as the stride in the loop, since rows are stored without padding.
            const uint32_t w = plane ? buf.getCWidth() : buf.getWidth(), h = plane ? buf.getCHeight() : buf.getHeight();
            for (uint32_t y = 0; y < h; y++)
                for (uint32_t x = 0; x < w; x++)
                    p[y * w + x] = value(plane, x, y);
        }
    }

    TComYuv a, b;
    TShortYUV s, t;
};

// Kept at file scope because the primitives table holds plain function pointers, which cannot
// carry state.
int countingCopies = 0;
// Must be set before countingCopy is installed, which calls through it.
blockcpy_pp_t realCopy = NULL;
void countingCopy(int bx, int by, pixel *dst, intptr_t ds, pixel *src, intptr_t ss)
{
    countingCopies++;
    realCopy(bx, by, dst, ds, src, ss);
}

TEST_F(YuvTest, UnitAddressingFollowsZOrderAndTransformLayout)
{
    struct Case { uint32_t z; int lumaOffset, chromaOffset; };
    // Units are 4x4 luma samples. Even bits of z give the column and odd bits the row: z 3 is
    // column 1, row 1, so offset 4 * 64 + 4, and z 64 has only bit 6 set, which is column 8, or 32
    // samples. Chroma halves both coordinates and the stride.
    const Case cases[] = { { 0, 0, 0 }, { 1, 4, 2 }, { 2, 4 * 64, 2 * 32 }, { 3, 4 * 64 + 4, 2 * 32 + 2 }, { 4, 8, 4 },
                           { 64, 32, 16 }, { 128, 32 * 64, 16 * 32 }, { 255, 60 * 64 + 60, 30 * 32 + 30 } };
    for (const Case &c : cases)
    {
        EXPECT_EQ(c.lumaOffset, a.getLumaAddr(c.z) - a.getLumaAddr()) << c.z;
        EXPECT_EQ(c.chromaOffset, a.getCbAddr(c.z) - a.getCbAddr()) << c.z;
        EXPECT_EQ(c.chromaOffset, s.getCrAddr(c.z) - s.getCrAddr()) << c.z;
    }
    // Transform units of 16 in a 64-wide buffer: four per row, raster order.
    EXPECT_EQ(0, a.getLumaAddr(0u, 16u) - a.getLumaAddr());
    EXPECT_EQ(48, a.getLumaAddr(3u, 16u) - a.getLumaAddr());
    EXPECT_EQ(16 * 64 + 16, a.getLumaAddr(5u, 16u) - a.getLumaAddr());
    // Chroma units of 8 also lie four per row in the 32-wide plane: unit 7 is column 3, row 1.
    EXPECT_EQ(8 * 32 + 24, s.getCbAddr(7u, 8u) - s.getCbAddr());
}

TEST_F(YuvTest, AddClipSaturatesAtBothEnds)
{
    // With the residual below, even columns reach 260 and odd ones -7, so both limits are crossed.
    // The 77 in b marks samples that must not be written.
    fillAll(a, [](int, uint32_t x, uint32_t) { return (pixel)((x & 1) ? 3 : 250); });
    fillAll(s, [](int, uint32_t x, uint32_t) { return (int16_t)((x & 1) ? -10 : 10); });
    fillAll(b, [](int, uint32_t, uint32_t) { return (pixel)77; });
    b.addClip(&a, &s, 5, 16);

    pixel *luma = b.getLumaAddr(5u, 16u);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_EQ((x & 1) ? 0 : 255, luma[y * 64 + x]);
    // The same index 5 with half the size finds the matching chroma block, because plane width and
    // unit size halve together.
    pixel *cr = b.getCrAddr(5u, 8u);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ((x & 1) ? 0 : 255, cr[y * 32 + x]);
    EXPECT_EQ(77, b.getLumaAddr()[0]);          // unit 0 untouched
    EXPECT_EQ(77, b.getLumaAddr(5u, 16u)[16]);  // right of the unit untouched
}

TEST_F(YuvTest, AverageOfTwoIntermediatesRestoresTheSample)
{
    // Intermediate samples are scaled by 64 and shifted down by 8192 to fit 16 bits: 100 becomes
    // -1792 and 50 becomes -4992. For chroma the sum is -6784; adding back 2 * 8192 gives 9600,
    // and 9600 / 128 = 75.
    const int16_t v100 = (100 << 6) - 8192, v50 = (50 << 6) - 8192;
    fillAll(s, [&](int, uint32_t, uint32_t) { return v100; });
    fillAll(t, [&](int plane, uint32_t, uint32_t) { return plane ? v50 : v100; });
    // Part 64 starts at column 32 of row 0. The 32x16 block is 16x8 in chroma, hence the last
    // samples at 15 * 64 + 31 and 7 * 32 + 15.
    a.addAvg(&s, &t, 64, 32, 16);
    EXPECT_EQ(100, a.getLumaAddr(64)[0]);
    EXPECT_EQ(100, a.getLumaAddr(64)[15 * 64 + 31]);
    EXPECT_EQ(75, a.getCbAddr(64)[7 * 32 + 15]);
    EXPECT_EQ(75, a.getCrAddr(64)[0]);
}

TEST_F(YuvTest, RemoveHighFrequencyClipsTwiceMinusSource)
{
    fillAll(a, [](int, uint32_t x, uint32_t) { return (pixel)(x < 4 ? 200 : 10); });
    fillAll(b, [](int, uint32_t, uint32_t) { return (pixel)100; });
    // The result is 2 * a - b, written over a: 400 - 100 = 300 clips to 255, and 20 - 100 = -80
    // clips to 0.
    a.removeHighFreq(&b, 0, 8, 8);
    EXPECT_EQ(255, a.getLumaAddr()[0]);
    EXPECT_EQ(0, a.getLumaAddr()[4]);
    EXPECT_EQ(255, a.getCbAddr()[0]);
    EXPECT_EQ(10, a.getLumaAddr()[8]);   // outside the 8x8 block
}

TEST_F(YuvTest, SubtractWidensAndNarrowCopiesBack)
{
    // The largest value is 63 + 63 = 126 in luma and 64 in Cr, so nothing wraps in the cast to
    // pixel.
    fillAll(a, [](int plane, uint32_t x, uint32_t y) { return (pixel)(x + y + plane); });
    fillAll(b, [](int, uint32_t x, uint32_t) { return (pixel)(x * 2); });
    s.clear();
    s.subtract(&a, &b, 2, 32);
    int16_t *r = s.getLumaAddr(2u, 32u);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            ASSERT_EQ(32 + y - x, r[y * 64 + x]) << x; // unit 2 of 32 starts at row 32
    EXPECT_EQ(0, s.getLumaAddr()[0]);

    // Widen one CU of a and narrow it back into b at the same place.
    a.copyPartToPartLuma(&t, 192, 32, 32);
    // Part 192 is the bottom-right quarter. Chroma takes the same part index but half the size,
    // and the last argument picks the plane.
    a.copyPartToPartChroma(&t, 192, 16, 16, 1);
    t.copyPartToPartLuma(&b, 192, 32, 32);
    t.copyPartToPartChroma(&b, 192, 16, 16, 1);
    EXPECT_EQ(a.getLumaAddr(192)[31 * 64 + 31], b.getLumaAddr(192)[31 * 64 + 31]);
    // These differed before the copy, 31 + 31 + 2 = 64 in a against 62 in b, so equality shows
    // that Cr was written.
    EXPECT_EQ(a.getCrAddr(192)[15 * 32 + 15], b.getCrAddr(192)[15 * 32 + 15]);
    EXPECT_NE(a.getCbAddr(192)[0], b.getCbAddr(192)[0]); // chromaId 1 leaves Cb alone
}

TEST_F(YuvTest, PartCopiesSkipIdenticalPlanes)
{
    // Saved before the swap, both for the wrapper to forward to and to restore the table
    // afterwards.
    realCopy = primitives.blockcopy_pp;
    primitives.blockcopy_pp = countingCopy;
    countingCopies = 0;
    // Source and destination are the same buffer, so no plane should reach the copy primitive; the
    // call into b below needs one copy per plane.
    a.copyPartToPartYuv(&a, 16, 16, 16);
    EXPECT_EQ(0, countingCopies);
    a.copyPartToPartYuv(&b, 16, 16, 16);
    EXPECT_EQ(3, countingCopies);
    // The table is global, so the wrapper must not stay installed beyond the calls it counts.
    primitives.blockcopy_pp = realCopy;

    fillAll(t, [](int plane, uint32_t x, uint32_t y) { return (int16_t)(x * 3 + y + plane); });
    s.clear();
    t.copyPartToPartLuma(&s, 4, 8, 8);
    t.copyPartToPartChroma(&s, 4, 4, 4);
    EXPECT_EQ(t.getLumaAddr(4)[7 * 64 + 7], s.getLumaAddr(4)[7 * 64 + 7]);
    EXPECT_EQ(t.getCrAddr(4)[3 * 32 + 3], s.getCrAddr(4)[3 * 32 + 3]);
    // The source holds 16 * 3 = 48 here, just right of the 8x8 block, so a copy that ran too wide
    // would show.
    EXPECT_EQ(0, s.getLumaAddr(4)[8]);
}

TEST_F(YuvTest, PictureRoundTripThroughSubBlocks)
{
    // Two CTUs side by side, so that reading from one and writing to the other exercises the CTU
    // address. Picture rows are stepped by the picture's own stride, not by its width.
    TComPicYuv pic, out;
    ASSERT_TRUE(pic.create(128, 64, 64, 64, g_maxCUDepth));
    ASSERT_TRUE(out.create(128, 64, 64, 64, g_maxCUDepth));
    // The cast wraps values above 255, which does no harm because only copies of the same sample
    // are compared.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++)
            pic.getLumaAddr()[y * pic.getStride() + x] = (pixel)(x * 3 + y * 5);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++)
            pic.getCbAddr()[y * pic.getCStride() + x] = (pixel)(x + 2 * y);

    // Takes all of CTU 1, so column 0 of a is column 64 of the picture.
    a.copyFromPicYuv(&pic, 1, 0);
    EXPECT_EQ(pic.getLumaAddr(1)[63 * pic.getStride() + 63], a.getLumaAddr()[63 * 64 + 63]);
    EXPECT_EQ(pic.getCbAddr(1)[31 * pic.getCStride() + 31], a.getCbAddr()[31 * 32 + 31]);

    // Transform unit 3 at depth 1 is the bottom-right 32x32 quarter; write it at z-order 192 of CTU 0.
    a.copyToPicYuv(&out, 0, 192, 1, 3);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            ASSERT_EQ(pic.getLumaAddr(1)[(32 + y) * pic.getStride() + 32 + x], out.getLumaAddr(0, 192)[y * out.getStride() + x]);
    // In chroma the quarter is 16x16 and starts at column 16, row 16 of the CTU.
    EXPECT_EQ(pic.getCbAddr(1)[16 * pic.getCStride() + 16], out.getCbAddr(0, 192)[0]);

    b.clear();
    a.copyToPartYuv(&b, 0);
    // The sample comes from picture column 69, 69 * 3 = 207, so it cannot be mistaken for the
    // cleared buffer.
    EXPECT_EQ(a.getLumaAddr()[5], b.getLumaAddr()[5]);
}

} // namespace
