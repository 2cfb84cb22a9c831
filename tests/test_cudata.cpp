// CU decision store: neighbour access against the z-scan availability rule, QP prediction, mode candidates, contexts.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComPicYuv.h"
#include "common/picture/TComSlice.h"
#include "common/base/TComRom.h"
#include "common/predict/TComPattern.h"
#include "support/cu_picture.h"

using namespace zolt;
using zolt_test::CuPicture;
using zolt_test::CuPictureConfig;

namespace {

// The tests below also write this size as literals: a 64-sample CTU holds 16 x 16 units of 4x4
// samples, hence row strides of 16 and 256 z-order entries. Changing it means revisiting those
// numbers.
const int kCtu = CuPicture::kCtu;

// A picture with every CTU record bound; tests reach the parameter sets through it.
class PictureFixture : public ::testing::Test
{
protected:
    // Replaces the picture, so a TComPic or TComDataCU pointer fetched before a second build()
    // dangles. Tests that build inside a loop fetch their CTU records again after the call.
    void build(int width, int height, bool sync = false, int qgDepth = 0)
    {
        CuPictureConfig cfg;
        cfg.width = width;
        cfg.height = height;
        cfg.entropySync = sync;
        cfg.qgDepth = qgDepth;
        picture.reset(); // one picture at a time: the geometry tables are process-wide
        // The argument is constructed before reset() deletes the old object, so without the
        // separate reset() above two pictures would exist at once.
        picture.reset(new CuPicture(cfg));
        pic = picture->pic();
        cols = picture->cols();
        rows = picture->rows();
    }

    std::unique_ptr<CuPicture> picture;
    // Borrowed from picture, valid until the next build().
    TComPic *pic = nullptr;
    int cols = 0, rows = 0;
};

// ---- Neighbour access ----

enum Dir { LEFT, ABOVE, ABOVE_LEFT, ABOVE_RIGHT, BELOW_LEFT };
// Offsets in units, not samples, indexed by Dir. The order must match the enum: entry 4 is
// BELOW_LEFT, one unit left and one down.
const int kDx[] = { -1, 0, -1, 1, -1 };
const int kDy[] = { 0, -1, -1, -1, 1 };

// Turns a direction into the matching accessor call with its optional arguments left at their
// defaults. cur is a z-order index in the CTU, even when cu is a sub-CU; idx is written by the
// accessor. BELOW_LEFT takes the default arm.
TComDataCU *lookup(TComDataCU *cu, Dir d, uint32_t &idx, uint32_t cur)
{
    switch (d)
    {
    case LEFT:        return cu->getPULeft(idx, cur);
    case ABOVE:       return cu->getPUAbove(idx, cur);
    case ABOVE_LEFT:  return cu->getPUAboveLeft(idx, cur);
    case ABOVE_RIGHT: return cu->getPUAboveRight(idx, cur);
    default:          return cu->getPUBelowLeft(idx, cur);
    }
}

// Position computed by the test itself, as an independent reference for what the accessors return.
struct Unit
{
    int ctu;     // raster CTU address
    uint32_t z;  // z-order index in the CTU
};

// Unit holding luma sample (x, y), or ctu -1 outside the picture.
Unit unitAt(int x, int y, int width, int height, int cols)
{
    // Has to come before the divisions: they truncate toward zero, so x = -4 would land in CTU
    // column 0 and yield unit column -1, possibly a negative table index.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return { -1, 0 };
    const int w = kCtu / 4;
    // Raster index first, then z-order through the table. With 4 CTU columns, sample (68, 12) is
    // CTU 1, column 1, row 3: r = 3 * 16 + 1 = 49, which is z-order index 11.
    const int r = ((y % kCtu) / 4) * w + (x % kCtu) / 4;
    return { (y / kCtu) * cols + x / kCtu, g_rasterToZscan[r] };
}

// Coding-order availability: a unit inside the picture that precedes the current one.
bool precedes(const Unit &n, const Unit &cur)
{
    // The -1 of an outside unit has to be rejected first, since it would otherwise compare as
    // earlier than any CTU. The comparison is strict, so a unit does not precede itself.
    return n.ctu >= 0 && (n.ctu < cur.ctu || (n.ctu == cur.ctu && n.z < cur.z));
}

// Checks every neighbour of every unit of cu inside the picture: the holder is cu itself when the
// neighbour lies inside it, otherwise the picture record of the neighbour's CTU.
void checkAllNeighbours(TComPic *pic, TComDataCU *cu, int width, int height, int cols)
{
    const uint32_t first = cu->getZorderIdxInCU();
    // A CU covers one contiguous run of z-order indices, so membership can be decided from the
    // index alone, without comparing rectangles.
    const std::set<uint32_t> inside = [&] {
        std::set<uint32_t> s;
        for (uint32_t i = 0; i < cu->getTotalNumPart(); i++)
            s.insert(first + i);
        return s;
    }();
    const int ctuX = (cu->getAddr() % cols) * kCtu, ctuY = (cu->getAddr() / cols) * kCtu;
    for (uint32_t i = 0; i < cu->getTotalNumPart(); i++)
    {
        const uint32_t z = first + i;
        const int x = ctuX + g_rasterToPelX[g_zscanToRaster[z]], y = ctuY + g_rasterToPelY[g_zscanToRaster[z]];
        // CTUs on the right and bottom edges reach past the picture. Their outside units are never
        // current units, so nothing is expected of them.
        if (x >= width || y >= height)
            continue;
        const Unit cur = { (int)cu->getAddr(), z };
        for (int d = LEFT; d <= BELOW_LEFT; d++)
        {
            const Unit n = unitAt(x + 4 * kDx[d], y + 4 * kDy[d], width, height, cols);
            // An arbitrary start value no unit index can equal, so an accessor that returns a
            // holder but forgets to write idx fails the comparison below.
            uint32_t idx = 12345;
            TComDataCU *got = lookup(cu, (Dir)d, idx, z);
            SCOPED_TRACE(::testing::Message() << "ctu " << cur.ctu << " unit " << z << " dir " << d);
            // This also covers units inside cu itself: a later unit in z-order must come back as
            // null although cu holds its entry.
            if (!precedes(n, cur))
            {
                EXPECT_EQ(nullptr, got);
                continue;
            }
            // The index is relative to the holder. For a sub-CU starting at entry 64, neighbour 70
            // is expected as index 6 when it lies inside the CU, while neighbour 20 is expected as
            // 20 in the CTU record.
            const bool own = n.ctu == cur.ctu && inside.count(n.z);
            // Fatal because idx means nothing with the wrong holder. ASSERT leaves just this
            // helper, so the calling test goes on with its next CU.
            ASSERT_EQ(own ? cu : pic->getCU(n.ctu), got);
            EXPECT_EQ(own ? n.z - first : n.z, idx);
        }
    }
}

TEST_F(PictureFixture, CtuRecordNeighboursFollowCodingOrderAndPictureEdges)
{
    // 200 / 64 and 136 / 64 round up to 4 and 3. The last column and row are 8 samples, or two
    // units, deep inside the picture.
    build(200, 136); // 4 x 3 CTUs, the last column and row partly outside
    for (int a = 0; a < cols * rows; a++)
        checkAllNeighbours(pic, pic->getCU(a), 200, 136, cols);
}

TEST_F(PictureFixture, WorkingCuAnswersFromItselfInsideAndFromThePictureOutside)
{
    build(200, 136);
    // Sub-CUs of CTU 5 (second row) at every depth and quadrant position down to 8x8.
    std::vector<std::unique_ptr<TComDataCU>> cus;
    // CTU 5 is column 1 of row 1, so it has coded CTUs to the left, above, above-left and
    // above-right.
    TComDataCU *parent = pic->getCU(5);
    for (uint32_t depth = 1; depth <= g_maxCUDepth - 1; depth++)
        for (uint32_t k = 0; k < 4; k++)
        {
            // Held by pointer for the whole test: a sub-CU becomes the parent of the next depth,
            // and growth of the vector must not move it.
            cus.emplace_back(new TComDataCU);
            TComDataCU *sub = cus.back().get();
            // A quarter of the parent's entries per depth: 256 gives 64, then 16, then 4, while
            // the side goes from 32 to 16 to 8.
            sub->create(parent->getTotalNumPart() >> 2, kCtu >> depth, kCtu >> depth, 4);
            sub->initSubCU(parent, k, depth, 30);
            checkAllNeighbours(pic, sub, 200, 136, cols);
            // Descends into the last quadrant, after its three siblings were made from the old
            // parent. First entries therefore go 192, 240, 252, which exercises non-zero offsets
            // at each depth.
            if (k == 3)
                parent = sub;
        }
}

struct EdgeCase
{
    const char *what;
    int ctu, ux, uy;  // unit column and row inside the CTU
    Dir dir;
    bool available;
};

TEST_F(PictureFixture, NamedEdgeCases)
{
    // 30 x 3 CTUs. The bottom CTU row starts at y = 128 and has just two unit rows inside the
    // picture, so the neighbour below-left of row 1 would be at y = 136, outside.
    build(1920, 136);
    const int last = cols - 1;
    // The last two rows differ by z-order alone. Unit (1, 1) has index 3 and its above-right unit
    // (2, 0) has index 4, so it is still to come; unit (1, 2) has index 9 and its above-right unit
    // (2, 1) has index 6, so it is already coded.
    const EdgeCase cases[] = {
        { "first row: nothing above", 3, 5, 0, ABOVE, false },
        { "first row: nothing above-left", 3, 0, 0, ABOVE_LEFT, false },
        { "first row: nothing above-right", 3, 15, 0, ABOVE_RIGHT, false },
        { "second row: above-right CTU exists", cols + 3, 15, 0, ABOVE_RIGHT, true },
        { "last column, y > 0: right CTU not coded", cols + 2, 15, 2, ABOVE_RIGHT, false },
        { "last CTU column: no above-right CTU", cols + last, 15, 0, ABOVE_RIGHT, false },
        { "bottom unit row: CTU below-left not coded", cols + 1, 0, 15, BELOW_LEFT, false },
        { "below-left in the left CTU", cols + 1, 0, 3, BELOW_LEFT, true },
        { "below-left under the picture bottom", 2 * cols + 1, 0, 1, BELOW_LEFT, false },
        { "above-right later in z-order", 0, 1, 1, ABOVE_RIGHT, false },
        { "above-right earlier in z-order", 0, 1, 2, ABOVE_RIGHT, true },
    };
    for (const EdgeCase &c : cases)
    {
        uint32_t idx;
        const uint32_t z = g_rasterToZscan[c.uy * 16 + c.ux];
        EXPECT_EQ(c.available, lookup(pic->getCU(c.ctu), c.dir, idx, z) != nullptr) << c.what;
    }
}

TEST_F(PictureFixture, UnboundNeighbourCtuCountsOnlyWithoutRestriction)
{
    build(128, 64);
    // Clearing the slice makes CTU 0 unbound although its record still exists in the picture.
    pic->getCU(0)->setSlice(nullptr);
    uint32_t idx;
    EXPECT_EQ(nullptr, pic->getCU(1)->getPULeft(idx, 0));
    // With both restriction flags off, the record is returned whether or not it is bound.
    EXPECT_EQ(pic->getCU(0), pic->getCU(1)->getPULeft(idx, 0, false, false));
    // Raster 15 is unit (15, 0), the top-right unit of CTU 0, which touches the first unit of CTU
    // 1.
    EXPECT_EQ(g_rasterToZscan[15], idx);
}

TEST_F(PictureFixture, PlanarAtCtuBoundaryHidesTheCtuAbove)
{
    build(128, 128);
    uint32_t idx;
    EXPECT_NE(nullptr, pic->getCU(2)->getPUAbove(idx, 0, true, false));
    // The last argument hides the neighbour just when the step up crosses into another CTU. CTU 2
    // lies directly below CTU 0 in this 2 x 2 layout.
    EXPECT_EQ(nullptr, pic->getCU(2)->getPUAbove(idx, 0, true, true));
    EXPECT_EQ(pic->getCU(2), pic->getCU(2)->getPUAbove(idx, 2, true, true)); // unit row 1 still sees row 0
}

// ---- QP prediction ----

// Marks the whole CU at (absPartIdx, depth) of a CTU record as coded intra with qp.
void codeCU(TComDataCU *ctu, uint32_t absPartIdx, uint32_t depth, int qp)
{
    // The prediction mode is what makes an entry count as decided. Entries left untouched after
    // build() stay undecided, and the last-QP walk has to step over them.
    ctu->setPredModeSubParts(MODE_INTRA, absPartIdx, depth);
    // Takes depth before the index, the reverse of the two calls around it.
    ctu->setDepthSubParts(depth, absPartIdx);
    ctu->setQPSubParts(qp, absPartIdx, depth);
}

struct LastQpCase
{
    const char *what;
    bool sync;
    int ctu;
    uint32_t absPartIdx;
    int expected;
};

TEST_F(PictureFixture, LastCodedQpWalksBackAcrossCtusUnlessARowStartsWithSync)
{
    // CTU 2 starts the second row. In CTU 3 entries 64 to 127 alone are coded, so index 128 finds
    // 27 directly before it, while index 192 first steps back over undecided entries 128 to 191.
    // The last case shows that sync affects the row's first CTU and not the second, which still
    // reads 24 from CTU 2.
    const LastQpCase cases[] = {
        { "first CTU of the picture", false, 0, 0, 30 },
        { "row start without sync: previous CTU's last QP", false, 2, 0, 33 },
        { "row start with sync: slice QP", true, 2, 0, 30 },
        { "inside a CTU: the CU before", false, 3, 128, 27 },
        { "skips undecided entries", false, 3, 192, 27 },
        { "second CTU of a row with sync", true, 3, 0, 24 },
    };
    for (const LastQpCase &c : cases)
    {
        build(128, 128, c.sync, 2);
        codeCU(pic->getCU(0), 0, 0, 26);
        // Differs from the last CU's 33, so reading the first entry of CTU 1 instead of its last
        // coded one would show.
        codeCU(pic->getCU(1), 0, 1, 20);
        codeCU(pic->getCU(1), 192, 1, 33); // last CU of CTU 1
        codeCU(pic->getCU(2), 0, 0, 24);
        codeCU(pic->getCU(3), 64, 1, 27);
        EXPECT_EQ(c.expected, pic->getCU(c.ctu)->getLastCodedQP(c.absPartIdx)) << c.what;
    }
}

TEST_F(PictureFixture, RefQpAveragesLeftAndAboveGroupsInsideTheCtu)
{
    build(128, 64, false, 2); // 16x16 quantization groups: 16 units each
    TComDataCU *ctu = pic->getCU(1);
    // Outside the range 20 to 35 used in the tested CTU, so a value taken from the neighbouring
    // CTU stands out.
    codeCU(pic->getCU(0), 0, 0, 40);
    for (uint32_t g = 0; g < 16; g++)
        codeCU(ctu, g * 16, 2, 20 + (int)g);
    // Groups are 16x16 blocks in z-order: 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1), 4 (2,0).
    const struct { uint32_t group; int expected; } cases[] = {
        { 3, (22 + 21 + 1) / 2 }, // left group 2, above group 1
        { 0, 40 },                // both at the CTU edge: last QP of the CTU before
        { 2, (21 + 20 + 1) / 2 }, // left missing: last coded before the group (group 1); above group 0
        { 1, 20 },                // above missing: last coded is group 0, left is group 0
        { 4, (21 + 23 + 1) / 2 }, // left group 1; above missing: last coded is group 3
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, ctu->getRefQP(c.group * 16)) << "group " << c.group;
}

TEST_F(PictureFixture, QpSubCusStopsAtTheFirstCodedBlock)
{
    build(64, 64);
    TComDataCU *ctu = pic->getCU(0);
    for (uint32_t k = 0; k < 4; k++)
        codeCU(ctu, k * 64, 1, 30);
    // A chroma V flag alone, in the third 32x32 CU, must be enough to count as coded.
    ctu->setCbfSubParts(1, TEXT_CHROMA_V, 128, 1);
    bool found = false;
    // The walk starts at entry 0 and depth 0 and passes found along by reference. It rewrites the
    // uncoded CUs at entries 0 to 127, then stops at 128. The fourth CU has no coefficients
    // either, but keeps 30 because it comes after the coded one.
    ctu->setQPSubCUs(22, ctu, 0, 0, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(22, ctu->getQP(0));
    EXPECT_EQ(22, ctu->getQP(127));
    EXPECT_EQ(30, ctu->getQP(128));
    EXPECT_EQ(30, ctu->getQP(192));
}

// ---- Mode candidates, scans, contexts ----

struct MpmCase
{
    int left, above; // -1: inter neighbour
    bool aboveInCtuAbove;
    int preds[3];
    int mode;
};

TEST_F(PictureFixture, MostProbableModes)
{
    // Equal angular neighbours give the mode and its two adjacent ones, wrapping at the ends: 2
    // gives 33 and 3. Equal modes below 2 give 0, 1, 26. For different neighbours the third
    // candidate is the first of 0, 1, 26 not yet used. An inter neighbour, or an above unit in
    // another CTU, counts as mode 1, so the last row behaves as 18 and 1.
    const MpmCase cases[] = {
        { 1, 1, false, { 0, 1, 26 }, 1 },
        { 0, 0, false, { 0, 1, 26 }, 1 },
        { 10, 10, false, { 10, 9, 11 }, 1 },
        { 2, 2, false, { 2, 33, 3 }, 1 },
        { 34, 34, false, { 34, 33, 3 }, 1 },
        { 0, 26, false, { 0, 26, 1 }, 2 },
        { 1, 0, false, { 1, 0, 26 }, 2 },
        { 5, 7, false, { 5, 7, 0 }, 2 },
        { 1, 18, false, { 1, 18, 0 }, 2 },
        { -1, 18, false, { 1, 18, 0 }, 2 },
        { 18, -1, false, { 18, 1, 0 }, 2 },
        { 18, 18, true, { 18, 1, 0 }, 2 },
    };
    for (const MpmCase &c : cases)
    {
        // A fresh picture per case keeps directions set by one case from reaching the next.
        build(128, 128);
        TComDataCU *ctu = pic->getCU(3);
        // Column 2 keeps the left neighbour inside the CTU. Row 0 puts the above neighbour into
        // CTU 1, while row 2 keeps it in the same CTU.
        const uint32_t cur = c.aboveInCtuAbove ? g_rasterToZscan[2] : g_rasterToZscan[2 * 16 + 2];
        const uint32_t left = g_rasterToZscan[g_zscanToRaster[cur] - 1];
        // Writes at the deepest level so the left and above units can differ. An inter unit still
        // gets direction 5, so a predictor that read the direction without checking the mode would
        // produce 5 instead of 1.
        auto setUnit = [&](TComDataCU *cu, uint32_t idx, int dir) {
            cu->setPredModeSubParts(dir < 0 ? MODE_INTER : MODE_INTRA, idx, g_maxCUDepth);
            cu->setLumaIntraDirSubParts(dir < 0 ? 5 : dir, idx, g_maxCUDepth);
        };
        setUnit(ctu, left, c.left);
        if (c.aboveInCtuAbove)
            setUnit(pic->getCU(1), g_rasterToZscan[15 * 16 + 2], c.above);
        else
            setUnit(ctu, g_rasterToZscan[16 + 2], c.above);
        int preds[3], mode = 0;
        EXPECT_EQ(3, ctu->getIntraDirLumaPredictor(cur, preds, &mode));
        EXPECT_EQ(c.mode, mode) << c.left << "/" << c.above;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(c.preds[i], preds[i]) << c.left << "/" << c.above << " #" << i;
    }
}

TEST_F(PictureFixture, ChromaCandidatesReplaceTheLumaModeBy34)
{
    build(64, 64);
    TComDataCU *ctu = pic->getCU(0);
    // The base list is 0, 26, 10, 1, 36. The slot equal to the luma mode becomes 34, so no
    // candidate repeats; luma 7 matches no slot and leaves the list as it is.
    const struct { uint32_t luma; uint32_t modes[5]; } cases[] = {
        { 0, { 34, 26, 10, 1, 36 } }, { 26, { 0, 34, 10, 1, 36 } }, { 10, { 0, 26, 34, 1, 36 } },
        { 1, { 0, 26, 10, 34, 36 } }, { 7, { 0, 26, 10, 1, 36 } },
    };
    for (const auto &c : cases)
    {
        ctu->setLumaIntraDirSubParts(c.luma, 0, 0);
        uint32_t modes[5];
        ctu->getAllowedChromaDir(0, modes);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(c.modes[i], modes[i]) << "luma " << c.luma;
    }
}

TEST_F(PictureFixture, CoefficientScanDependsOnModeOnlyForSmallIntraBlocks)
{
    build(64, 64);
    TComDataCU *ctu = pic->getCU(0);
    // Modes near 10 scan vertically and modes near 26 horizontally, with 14 and 30 still inside
    // and 15 and 31 already diagonal. Luma qualifies at widths 4 and 8, chroma at 4 but not 8.
    // Chroma mode 36 follows the luma mode, so 26/36 gives the horizontal scan, while 5/26 uses
    // chroma's own 26.
    const struct { uint32_t luma, chroma, width; bool isLuma, isIntra; uint32_t scan; } cases[] = {
        { 10, 0, 4, true, true, SCAN_VER },   { 6, 0, 8, true, true, SCAN_VER },
        { 14, 0, 8, true, true, SCAN_VER },   { 15, 0, 8, true, true, SCAN_DIAG },
        { 26, 0, 4, true, true, SCAN_HOR },   { 22, 0, 8, true, true, SCAN_HOR },
        { 30, 0, 4, true, true, SCAN_HOR },   { 31, 0, 4, true, true, SCAN_DIAG },
        { 10, 0, 16, true, true, SCAN_DIAG }, { 10, 0, 4, true, false, SCAN_DIAG },
        { 0, 10, 4, false, true, SCAN_VER },  { 0, 10, 8, false, true, SCAN_DIAG },
        { 26, 36, 4, false, true, SCAN_HOR }, { 5, 26, 4, false, true, SCAN_HOR },
    };
    for (const auto &c : cases)
    {
        ctu->setLumaIntraDirSubParts(c.luma, 0, 0);
        ctu->setChromIntraDirSubParts(c.chroma, 0, 0);
        EXPECT_EQ(c.scan, ctu->getCoefScanIdx(0, c.width, c.isLuma, c.isIntra))
            << c.luma << "/" << c.chroma << " w" << c.width;
    }
}

TEST_F(PictureFixture, SplitAndSkipContextsCountAvailableNeighbours)
{
    build(128, 128);
    // CTU 3 (bottom-right): left is CTU 2, above is CTU 1.
    pic->getCU(2)->setDepthSubParts(2, 80); // holds unit (15, 0), left of CTU 3's first unit
    // Entries 64 to 127 include index 85 for unit (15, 0) and index 93 for unit (15, 2), the two
    // left neighbours read below.
    pic->getCU(2)->setSkipFlagSubParts(true, 64, 1);
    // Entries 128 to 191 include index 170, unit (0, 15), which lies directly above CTU 3's first
    // unit.
    pic->getCU(1)->setDepthSubParts(1, 128);
    pic->getCU(1)->setSkipFlagSubParts(true, 128, 1);
    TComDataCU *ctu = pic->getCU(3);
    // Counts neighbours split deeper than the given depth: left is at 2 and above at 1, so both
    // exceed 0 but just the left one exceeds 1.
    EXPECT_EQ(2u, ctu->getCtxSplitFlag(0, 0));
    EXPECT_EQ(1u, ctu->getCtxSplitFlag(0, 1));
    EXPECT_EQ(2u, ctu->getCtxSkipFlag(0));
    EXPECT_EQ(1u, ctu->getCtxSkipFlag(g_rasterToZscan[32])); // above is CTU 3's own, unskipped
    EXPECT_EQ(0u, pic->getCU(0)->getCtxSplitFlag(0, 0)); // no neighbours at the picture corner
    // For luma the context is 1 at transform depth 0 and 0 at depth 2; for chroma it is the depth
    // itself.
    EXPECT_EQ(1u, ctu->getCtxQtCbf(TEXT_LUMA, 0));
    EXPECT_EQ(0u, ctu->getCtxQtCbf(TEXT_LUMA, 2));
    EXPECT_EQ(2u, ctu->getCtxQtCbf(TEXT_CHROMA_U, 2));
}

TEST_F(PictureFixture, MinimumTransformSizeInCu)
{
    build(64, 64);
    TComDataCU *ctu = pic->getCU(0);
    // expected is a log2 size: log2 of the width, minus (depth limit - 1), minus one for an intra
    // NxN split or for a divided inter CU whose limit is 1, then held between 2 and 5. Width 8
    // with limit 3 gives 3 - 2 = 1, raised to 2. The inter 2NxN CU gives 4 with limit 1 through
    // the extra split, and 4 again with limit 2 through the limit alone.
    const struct { uint32_t width; PredMode mode; PartSize part; uint32_t depthIntra, depthInter, expected; } cases[] = {
        { 32, MODE_INTRA, PART_2Nx2N, 1, 1, 5 }, { 32, MODE_INTRA, PART_2Nx2N, 3, 3, 3 },
        { 8, MODE_INTRA, PART_2Nx2N, 3, 3, 2 },  { 32, MODE_INTRA, PART_NxN, 1, 1, 4 },
        { 64, MODE_INTRA, PART_2Nx2N, 1, 1, 5 }, { 32, MODE_INTER, PART_2NxN, 1, 1, 4 },
        { 32, MODE_INTER, PART_2NxN, 1, 2, 4 },  { 32, MODE_INTER, PART_2Nx2N, 1, 1, 5 },
    };
    for (const auto &c : cases)
    {
        picture->sps.setQuadtreeTUMaxDepthIntra(c.depthIntra);
        picture->sps.setQuadtreeTUMaxDepthInter(c.depthInter);
        uint32_t depth = 0;
        // Finds the depth whose CU side equals the width, 32 giving 1 and 8 giving 3, so the fills
        // below cover exactly that CU.
        while ((64u >> depth) > c.width)
            depth++;
        ctu->setSizeSubParts(c.width, c.width, 0, depth);
        ctu->setPredModeSubParts(c.mode, 0, depth);
        ctu->setPartSizeSubParts(c.part, 0, depth);
        EXPECT_EQ(c.expected, ctu->getQuadtreeTULog2MinSizeInCU(0))
            << c.width << " mode " << c.mode << " part " << c.part << " depths " << c.depthIntra << "/" << c.depthInter;
    }
}

// ---- Partitions and motion ----

TEST_F(PictureFixture, PartitionShapesAndPuFillCoverExactlyEachPu)
{
    build(64, 64);
    const int n = 64; // a 32x32 CU: 8 x 8 units
    // addr1 is the z-order index of the second PU's first unit, relative to the CU. For PART_2NxnD
    // that PU starts 24 samples, or 6 units, down: unit (0, 6) has index 40 = 32 + 8. For
    // PART_nRx2N it is unit (6, 0), index 16 + 4 = 20.
    const struct { PartSize part; int pus; int w0, h0, w1, h1; uint32_t addr1; } shapes[] = {
        { PART_2Nx2N, 1, 32, 32, 0, 0, 0 },       { PART_2NxN, 2, 32, 16, 32, 16, n / 2 },
        { PART_Nx2N, 2, 16, 32, 16, 32, n / 4 },  { PART_NxN, 4, 16, 16, 16, 16, n / 4 },
        { PART_2NxnU, 2, 32, 8, 32, 24, n / 8 },  { PART_2NxnD, 2, 32, 24, 32, 8, n / 2 + n / 8 },
        { PART_nLx2N, 2, 8, 32, 24, 32, n / 16 }, { PART_nRx2N, 2, 24, 32, 8, 32, n / 4 + n / 16 },
    };
    TComDataCU cu;
    cu.create(n, 32, 32, 4);
    // Quadrant 3 at depth 1 begins at entry 192, the base used for the CTU record and the position
    // tables below.
    cu.initSubCU(pic->getCU(0), 3, 1, 30);
    for (const auto &s : shapes)
    {
        cu.initEstData(1, 30);
        cu.setPartSizeSubParts(s.part, 0, 1);
        EXPECT_EQ((uint32_t)s.pus, cu.getNumPartInter());
        // -1 marks a unit no PU has claimed yet.
        std::vector<int> owner(n, -1);
        for (int pu = 0; pu < s.pus; pu++)
        {
            uint32_t addr;
            int w, h;
            cu.getPartIndexAndSize(pu, addr, w, h);
            EXPECT_EQ(pu == 0 ? s.w0 : s.w1, w) << "part " << s.part << " pu " << pu;
            EXPECT_EQ(pu == 0 ? s.h0 : s.h1, h) << "part " << s.part << " pu " << pu;
            EXPECT_EQ(pu == 1 ? s.addr1 : pu * (n / 4), addr) << "part " << s.part << " pu " << pu;
            // The same CU seen from the CTU record at its first entry.
            pic->getCU(0)->setPartSizeSubParts(s.part, 192, 1);
            // The record needs the CU's size too, since the PU dimensions are derived from it. The
            // address it returns must still be relative to entry 192, equal to the one from the
            // working CU.
            pic->getCU(0)->setSizeSubParts(32, 32, 192, 1);
            uint32_t recAddr;
            int recW, recH;
            pic->getCU(0)->getPartIndexAndSize(pu, recAddr, recW, recH, 192);
            EXPECT_EQ(addr, recAddr);
            EXPECT_EQ(w, recW);
            EXPECT_EQ((uint32_t)s.pus, pic->getCU(0)->getNumPartInter(192));
            int x, y, pw, ph;
            cu.getPartPosition(pu, x, y, pw, ph);
            // The direction and the vector differ between PUs, so a fill that spills into a
            // neighbouring PU leaves a visible wrong value.
            cu.setInterDirSubParts(pu + 1, addr, pu, 1);
            cu.getCUMvField(0)->setAllMv(MV(pu + 1, -pu), s.part, addr, 1, pu);
            // Every unit whose sample position lies in the PU rectangle, and no other, carries the PU's value.
            for (int i = 0; i < n; i++)
            {
                // These coordinates are relative to the CTU, as are x and y from getPartPosition,
                // so the CU's own offset of (32, 32) is present on both sides.
                const int ux = g_rasterToPelX[g_zscanToRaster[192 + i]];
                const int uy = g_rasterToPelY[g_zscanToRaster[192 + i]];
                if (ux >= x && ux < x + pw && uy >= y && uy < y + ph)
                {
                    EXPECT_EQ(-1, owner[i]) << "overlap, part " << s.part;
                    owner[i] = pu;
                }
            }
        }
        // Runs after the last PU is filled, which also catches a later fill that overwrote an
        // earlier PU. Asymmetric PUs are not one contiguous z-order run, so checking the first and
        // last entry would not be enough.
        for (int i = 0; i < n; i++)
        {
            ASSERT_GE(owner[i], 0) << "uncovered unit " << i << " part " << s.part;
            EXPECT_EQ((uint32_t)owner[i] + 1, cu.getInterDir(i)) << "unit " << i << " part " << s.part;
            EXPECT_EQ(MV(owner[i] + 1, -owner[i]), cu.getCUMvField(0)->getMv(i)) << "unit " << i << " part " << s.part;
        }
    }
}

TEST_F(PictureFixture, CopiesKeepEntryAndSampleOffsets)
{
    build(128, 64);
    TComDataCU parent, sub;
    parent.create(256, 64, 64, 4);
    sub.create(64, 32, 32, 4);
    // CTU 1 rather than 0, so that a copy ignoring the CTU address would miss the record read
    // below.
    parent.initCU(pic, 1);
    for (uint32_t k = 0; k < 4; k++)
    {
        // One sub-CU object is reused for the four quarters, so each quarter must be copied into
        // the parent before the next initSubCU.
        sub.initSubCU(&parent, k, 1, 30);
        sub.setPredModeSubParts(MODE_INTRA, 0, 1);
        sub.setQPSubParts(20 + k, 0, 1);
        sub.setLumaIntraDirSubParts(2 + k, 0, 1);
        sub.getCUMvField(1)->setAllRefIdx(k, PART_2Nx2N, 0, 1, 0);
        for (int i = 0; i < 32 * 32; i++)
            sub.getCoeffY()[i] = (int)(k * 10000 + i);
        // Negative values keep Cr distinguishable from luma if the planes were mixed up.
        for (int i = 0; i < 16 * 16; i++)
            sub.getCoeffCr()[i] = -(int)(k * 1000 + i);
        sub.setTotalDistortion(100 * (k + 1));
        sub.setTotalCost(1000);
        parent.copyPartFrom(&sub, k, 1, k != 0);
    }
    // The parent accumulates the quarters: 100 + 200 + 300 + 400.
    EXPECT_EQ(1000u, parent.getTotalDistortion());
    parent.copyToPic(0);
    TComDataCU *rec = pic->getCU(1);
    // Quarter k starts at a different offset per array: entry k * 64, luma coefficient k * 1024
    // (64 units of 16 samples) and chroma coefficient k * 256, as each chroma plane has a quarter
    // of the luma samples.
    for (uint32_t k = 0; k < 4; k++)
    {
        EXPECT_EQ(20 + (int)k, rec->getQP(k * 64 + 5));
        EXPECT_EQ(2 + k, rec->getLumaIntraDir(k * 64 + 63));
        EXPECT_EQ((int)k, rec->getCUMvField(1)->getRefIdx(k * 64));
        EXPECT_EQ((int)(k * 10000 + 7), rec->getCoeffY()[k * 1024 + 7]);
        EXPECT_EQ(-(int)(k * 1000 + 255), rec->getCoeffCr()[k * 256 + 255]);
    }

    // Committing one quarter of a CU leaves the rest of the record alone.
    TComDataCU other;
    other.create(64, 32, 32, 4);
    other.initSubCU(pic->getCU(1), 2, 1, 30);
    other.setQPSubParts(40, 0, 1);
    // Commits part 1 at one level below the CU: 16 of its 64 entries, starting at 128 + 16. The
    // checks sit on both sides of each boundary, where the old value is 20 + 2 = 22.
    other.copyToPic(1, 1, 1);
    EXPECT_EQ(22, rec->getQP(128 + 15));
    EXPECT_EQ(40, rec->getQP(128 + 16));
    EXPECT_EQ(40, rec->getQP(128 + 31));
    EXPECT_EQ(22, rec->getQP(128 + 32));
}

TEST_F(PictureFixture, ClipMvBoundsByThePictureAndCtuMargin)
{
    build(1920, 64);
    TComDataCU *ctu = pic->getCU(cols - 1);
    // The cast keeps the arithmetic signed; the lower bounds computed from it are negative.
    const int pelX = (int)ctu->getCUPelX();
    ASSERT_EQ(29 * 64, pelX);
    // Far past both limits in both components, so each component ends exactly on its bound.
    MV big(32000, 32000), small(-32000, -32000);
    ctu->clipMv(big);
    ctu->clipMv(small);
    // Vectors count quarter samples, hence the factor 4. With pelX = 1856 the right limit is 4 *
    // 71 = 284 and the left one -4 * 1927 = -7708.
    EXPECT_EQ(4 * (1920 - pelX + 7), big.x);
    EXPECT_EQ(4 * (64 - 0 + 7), big.y);
    EXPECT_EQ(-4 * (pelX + 64 + 7), small.x);
    EXPECT_EQ(-4 * (0 + 64 + 7), small.y);
}

TEST_F(PictureFixture, FilterBlockBordersFollowThePictureEdges)
{
    build(200, 136);
    // An edge is closed where the block touches the picture border: the third block ends at 192 +
    // 8 = 200 and 128 + 8 = 136, so its right and bottom are closed. A corner needs both of its
    // sides open.
    struct { uint32_t x, y, w, h; bool l, r, t, b, all; } cases[] = {
        { 0, 0, 64, 64, false, true, false, true, false },
        { 64, 64, 64, 64, true, true, true, true, true },
        { 192, 128, 8, 8, true, false, true, false, false },
    };
    for (const auto &c : cases)
    {
        // CTU 0 serves for the three cases, even for blocks placed elsewhere, because availability
        // is expected to follow the block's own picture coordinates.
        TComDataCU *ctu = pic->getCU(0);
        ctu->getNDBFilterBlocks()->assign(1, NDBFBlockInfo());
        // The reference points into the vector, so it is taken after assign() and used before the
        // next one. The coordinates must be set before the availability call reads them.
        NDBFBlockInfo &b = ctu->getNDBFilterBlocks()->front();
        b.x = c.x, b.y = c.y, b.width = c.w, b.height = c.h;
        ctu->setNDBFilterBlockBorderAvailability(200, 136);
        EXPECT_EQ(c.l, b.isBorderAvailable[SGU_L]);
        EXPECT_EQ(c.r, b.isBorderAvailable[SGU_R]);
        EXPECT_EQ(c.t, b.isBorderAvailable[SGU_T]);
        EXPECT_EQ(c.b, b.isBorderAvailable[SGU_B]);
        EXPECT_EQ(c.t && c.r, b.isBorderAvailable[SGU_TR]);
        EXPECT_EQ(c.b && c.l, b.isBorderAvailable[SGU_BL]);
        EXPECT_EQ(c.all, b.allBordersAvailable);
    }
}

TEST_F(PictureFixture, PatternRegionPointsIntoTheReconstruction)
{
    build(128, 128);
    TComDataCU cu;
    cu.create(64, 32, 32, 4);
    TComPicYuv *rec = pic->getPicYuvRec();
    // Above is missing just when the block touches the top of the picture. Quarter 2 of CTU 0 has
    // quarter 0 above it, and CTU 3 has CTU 1 above it.
    const struct { int ctu; uint32_t k; int offAbove; } cases[] = {
        { 0, 0, 0 }, { 0, 1, 0 }, { 0, 2, 1 }, { 3, 0, 1 },
    };
    for (const auto &c : cases)
    {
        cu.initSubCU(pic->getCU(c.ctu), c.k, 1, 30);
        cu.getPattern()->initPattern(&cu, 1, 16); // the second 16x16 of the CU
        const TComPattern *pat = cu.getPattern();
        // The address index is relative to the CTU, so the CU's first entry, k * 64, is added to
        // the 16 entries skipped inside the CU.
        EXPECT_EQ(rec->getLumaAddr(c.ctu, c.k * 64 + 16), pat->getROIY());
        EXPECT_EQ(rec->getCrAddr(c.ctu, c.k * 64 + 16), pat->getROICr());
        EXPECT_EQ(16, pat->getROIYWidth());
        // Half of the 16 luma samples, as chroma is subsampled.
        EXPECT_EQ(8, pat->m_patternCb.roiWidth);
        EXPECT_EQ(1, pat->m_patternY.offsetLeft); // the second 16x16 always has a column to its left
        EXPECT_EQ(c.offAbove, pat->m_patternY.offsetAbove) << "ctu " << c.ctu << " k " << c.k;
    }
}

TEST(MotionVector, ScalingRoundsMagnitudesAndClips)
{
    // 256 is the neutral factor; the product is divided by 256 with rounding. Opposite components
    // check that negative values round like positive ones.
    EXPECT_EQ(MV(8, -8), MV(8, -8).scaleMv(256));
    EXPECT_EQ(MV(4, -4), MV(8, -8).scaleMv(128));
    EXPECT_EQ(MV(0, 0), MV(1, -1).scaleMv(128)); // a magnitude of exactly one half drops
    EXPECT_EQ(MV(1, -1), MV(1, -1).scaleMv(129));
    // The products are far outside 16 bits and must saturate at the two limits instead of
    // wrapping.
    EXPECT_EQ(MV(32767, -32768), MV(20000, -20000).scaleMv(4095));
    // Mixed signs in the packed round trip show whether the sign bits of one component leak into
    // the other.
    EXPECT_EQ(MV(-3, 5), MV::fromWord(MV(-3, 5).word()));
}

} // namespace
