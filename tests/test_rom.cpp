// Z-order geometry tables and coefficient scan orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <tuple>
#include <vector>

#include "common/base/TComRom.h"
#include "support/geometry.h"

using namespace zolt;

namespace {

// Every other bit of v, starting at bit 0.
uint32_t evenBits(uint32_t v)
{
    uint32_t r = 0;
    // Sixteen steps cover all 32 input bits, moving bit 2i to bit i. For v = 6 (binary 110) bit 2
    // lands in bit 1, so the result is 2; calling it with v >> 1 picks the odd bits instead and
    // gives 1.
    for (int i = 0; i < 16; i++)
        r |= ((v >> (2 * i)) & 1) << i;
    return r;
}

// Scan order of an n x n grid written as a sort key, independent of how the tables walk it.
std::vector<uint32_t> sortedOrder(int n, int type)
{
    std::vector<uint32_t> pos(n * n);
    std::iota(pos.begin(), pos.end(), 0u);
    // The diagonal key sorts by x + y and then by x, so each diagonal runs from its bottom-left
    // end upwards: a 4x4 block starts 0, 4, 1, 8, 5, 2. Types other than diagonal and horizontal
    // fall through to column order.
    auto key = [n, type](uint32_t p) {
        int x = p % n, y = p / n;
        if (type == SCAN_DIAG) return std::make_tuple(x + y, x);
        if (type == SCAN_HOR) return std::make_tuple(y, x);
        return std::make_tuple(x, y);
    };
    // Each position has a distinct key, so the unstable std::sort still gives one definite order.
    std::sort(pos.begin(), pos.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    return pos;
}

class RomTest : public ::testing::Test
{
protected:
    void SetUp() override { initROM(); }
};

} // namespace

TEST_F(RomTest, ConvertToBitMapsPowersOfTwoOnly)
{
    for (int i = 0; i <= MAX_CU_SIZE; i++)
    {
        // Sizes other than 4, 8, 16, 32 and 64 keep -1, including 0 and the sizes in between.
        int expected = -1;
        for (int k = 0; k < 5; k++)
            if (i == (4 << k))
                expected = k;
        EXPECT_EQ(expected, g_convertToBit[i]) << "size " << i;
    }
}

struct GeometryCase
{
    uint32_t ctu;
    uint32_t zscanHead[8];
    uint32_t rasterOfUnitBelow; // raster index of the unit below unit 0
};

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTest, TablesFollowMortonOrderAndInvertEachOther)
{
    const GeometryCase &c = GetParam();
    zolt_test::setGeometry(c.ctu);
    const uint32_t partsInWidth = c.ctu / 4, count = partsInWidth * partsInWidth;

    for (int i = 0; i < 8; i++)
        EXPECT_EQ(c.zscanHead[i], g_zscanToRaster[i]) << "z " << i;
    // Z-order visits a 2x2 group as left, right, lower left, lower right, so the unit below unit 0
    // has z index 2.
    EXPECT_EQ(2u, g_rasterToZscan[c.rasterOfUnitBelow]);
    EXPECT_EQ(4u, g_rasterToPelX[partsInWidth + 1]);
    EXPECT_EQ(4u, g_rasterToPelY[partsInWidth + 1]);

    for (uint32_t z = 0; z < count; z++)
    {
        const uint32_t r = g_zscanToRaster[z];
        // This check must stop the test on failure, because r indexes three more tables below.
        ASSERT_LT(r, count);
        EXPECT_EQ(evenBits(z), r % partsInWidth) << "z " << z;
        EXPECT_EQ(evenBits(z >> 1), r / partsInWidth) << "z " << z;
        EXPECT_EQ(z, g_rasterToZscan[r]);
        EXPECT_EQ(4 * (r % partsInWidth), g_rasterToPelX[r]);
        EXPECT_EQ(4 * (r / partsInWidth), g_rasterToPelY[r]);
    }
}

INSTANTIATE_TEST_SUITE_P(Ctu, GeometryTest, ::testing::Values(
    GeometryCase{ 64, { 0, 1, 16, 17, 2, 3, 18, 19 }, 16 },
    GeometryCase{ 32, { 0, 1, 8, 9, 2, 3, 10, 11 }, 8 },
    GeometryCase{ 16, { 0, 1, 4, 5, 2, 3, 6, 7 }, 4 }));

TEST_F(RomTest, DiagonalScansStartAsExpected)
{
    const uint32_t diag4[6] = { 0, 4, 1, 8, 5, 2 };
    // The first 16 entries stay inside the top-left 4x4 group and end at 27 (row 3, column 3).
    // Entry 17 is 32, the start of the group below it.
    const uint32_t diag8[17] = { 0, 8, 1, 16, 9, 2, 24, 17, 10, 3, 25, 18, 11, 26, 19, 27, 32 };
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(diag4[i], g_sigLastScan[SCAN_DIAG][1][i]);
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(diag8[i], g_sigLastScan[SCAN_DIAG][2][i]);
}

TEST_F(RomTest, SmallScansCoverTheWholeBlock)
{
    for (int type = 0; type < NUM_SCAN_TYPES; type++)
        for (int idx = 0; idx < 2; idx++)
        {
            const int n = 2 << idx;
            std::vector<uint32_t> expected = sortedOrder(n, type);
            for (int k = 0; k < n * n; k++)
                EXPECT_EQ(expected[k], g_sigLastScan[type][idx][k]) << "type " << type << " size " << n << " k " << k;
        }
}

TEST_F(RomTest, LargeScansVisitCoefficientGroupsInScanOrder)
{
    std::vector<uint32_t> plain8 = sortedOrder(8, SCAN_DIAG);
    EXPECT_TRUE(std::equal(plain8.begin(), plain8.end(), g_sigLastScanCG32x32));
    for (int type = 0; type < NUM_SCAN_TYPES; type++)
    {
        std::vector<uint32_t> groups2 = sortedOrder(2, type);
        EXPECT_TRUE(std::equal(groups2.begin(), groups2.end(), g_sigLastScan8x8[type])) << "type " << type;
        std::vector<uint32_t> inGroup = sortedOrder(4, type);
        for (int idx = 2; idx < NUM_SCAN_SIZES; idx++)
        {
            const int size = 2 << idx, n = size / 4;
            std::vector<uint32_t> groups = sortedOrder(n, type);
            for (int k = 0; k < size * size; k++)
            {
                const uint32_t g = groups[k / 16], p = inGroup[k % 16];
                // The group index g gives the 4x4 corner and p the place inside it. In an 8x8
                // diagonal scan k = 16 gives g = 2 and p = 0, so (1 * 4 + 0) * 8 + 0 = 32.
                const uint32_t expected = ((g / n) * 4 + p / 4) * size + (g % n) * 4 + p % 4;
                ASSERT_EQ(expected, g_sigLastScan[type][idx][k]) << "type " << type << " size " << size << " k " << k;
            }
        }
    }
}

TEST_F(RomTest, DestroyReleasesAndInitRebuilds)
{
    destroyROM();
    for (int type = 0; type < NUM_SCAN_TYPES; type++)
        for (int idx = 0; idx < NUM_SCAN_SIZES; idx++)
            EXPECT_EQ(nullptr, g_sigLastScan[type][idx]);
    initROM();
    // Stops before the next line would read through a null table. The second entry of a vertical
    // scan lies one row down, so its raster index equals the block width.
    ASSERT_NE(nullptr, g_sigLastScan[SCAN_VER][NUM_SCAN_SIZES - 1]);
    EXPECT_EQ(64u, g_sigLastScan[SCAN_VER][NUM_SCAN_SIZES - 1][1]);
}
