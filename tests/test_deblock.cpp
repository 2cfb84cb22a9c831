// Deblocking: sample filters, edges and boundary strengths, exemptions and switches, the frame filter's
// row pass, and whole streams at every CTU size decoded by libde265.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "encoder/pipeline/FrameFilter.h"
#include "common/cu/TComDataCU.h"
#include "common/filter/TComLoopFilter.h"
#include "common/picture/TComPic.h"
#include "common/base/TComRom.h"
#include "encoder/pipeline/TEncTop.h"
#include "support/api_encode.h"
#include "support/cu_picture.h"
#include "support/decoder.h"
#include "support/geometry.h"
#include "zolt.h"

namespace {

using namespace zolt;
using zolt_test::CuPicture;
using zolt_test::CuPictureConfig;

// ---- sample filters ----

// One 4-line luma segment across an edge; every line holds p3 p2 p1 p0 | q0 q1 q2 q3.
struct LumaCase
{
    const char *name;
    int in[8];
    // tc limits how far a sample may move and, through multiples of it, how large a step is still
    // smoothed; beta limits the texture allowed beside the edge. Both go straight to the filter,
    // so no QP or threshold table takes part in these cases.
    int tc, beta;
    // A set flag freezes the samples of that side. The other side still gets the values it would
    // have without the flag, as strongKeepsP and strongKeepsQ show against the first case.
    bool noP, noQ;
    int out[8];
};

// At tc 5 the strong filter needs a step below (5 * 5 + 1) >> 1 = 13: 10 takes it, 30 goes to the
// weak filter. There delta is (9 * 30 - 3 * 30 + 8) >> 4 = 11, clipped to 5, and p1 moves by at
// most 5 >> 1 = 2. A step of 150 gives delta 56, which is not below 10 * tc = 50, so nothing
// moves. The alternating P side sums to 160 over two decision lines, above beta 36. With q1 = 134
// the Q side sums to 16, above its limit (36 + 18) >> 3 = 6, so q1 stays.
const LumaCase kLumaCases[] = {
    { "flatSmallStepStrong", { 100, 100, 100, 100, 110, 110, 110, 110 }, 5, 36, false, false,
      { 100, 101, 103, 104, 106, 108, 109, 110 } },
    { "strongKeepsP", { 100, 100, 100, 100, 110, 110, 110, 110 }, 5, 36, true, false,
      { 100, 100, 100, 100, 106, 108, 109, 110 } },
    { "strongKeepsQ", { 100, 100, 100, 100, 110, 110, 110, 110 }, 5, 36, false, true,
      { 100, 101, 103, 104, 110, 110, 110, 110 } },
    { "stepAboveStrongLimitWeak", { 100, 100, 100, 100, 130, 130, 130, 130 }, 5, 36, false, false,
      { 100, 100, 102, 105, 125, 128, 130, 130 } },
    { "weakSecondSampleOnlyOnFlatSide", { 100, 100, 100, 100, 130, 134, 130, 130 }, 5, 36, false, false,
      { 100, 100, 102, 105, 125, 134, 130, 130 } },
    { "weakKeepsQ", { 100, 100, 100, 100, 130, 130, 130, 130 }, 5, 36, false, true,
      { 100, 100, 102, 105, 130, 130, 130, 130 } },
    { "naturalEdgeUntouched", { 50, 50, 50, 50, 200, 200, 200, 200 }, 5, 36, false, false,
      { 50, 50, 50, 50, 200, 200, 200, 200 } },
    { "textureAboveBetaUntouched", { 100, 140, 100, 140, 150, 150, 150, 150 }, 5, 36, false, false,
      { 100, 140, 100, 140, 150, 150, 150, 150 } },
};

// A sample block of 8x8 around an edge in the middle, in either orientation.
struct EdgeBlock
{
    // Storage is the same for both orientations; vertical alone decides whether a line across the
    // edge is a row or a column of s. It has no default, so it must be set before any accessor is
    // used.
    pixel s[8][8];
    bool vertical;

    // Addresses a sample by its line along the edge and its position across it: positions 0 to 3
    // are p3 to p0 and 4 to 7 are q0 to q3.
    pixel &at(int line, int pos) { return vertical ? s[line][pos] : s[pos][line]; }
    pixel *q0() { return &at(0, 4); }
    // Distance between neighbouring samples across the edge, while step() is the distance from one
    // line to the next. Turning the edge swaps the two, so one filter function serves both
    // directions.
    intptr_t offset() const { return vertical ? 1 : 8; }
    intptr_t step() const { return vertical ? 8 : 1; }
};

// In both orientations: every line holds in(sample), filter runs on the block, and samples
// [first, last) of each line must equal expected(line, sample).
void expectFilteredEdge(const std::function<int(int)> &in, const std::function<void(EdgeBlock &)> &filter,
                        const std::function<int(int, int)> &expected, int first, int last)
{
    // Running both orientations on the same numbers catches a filter that mixes up offset and
    // step, which a single orientation could hide.
    for (bool vertical : { true, false })
    {
        EdgeBlock b;
        b.vertical = vertical;
        for (int line = 0; line < 8; line++)
            for (int i = 0; i < 8; i++)
                b.at(line, i) = (pixel)in(i);
        filter(b);
        // Eight lines are compared although the filters under test cover fewer, so a write past
        // the end of the segment shows up as a changed line.
        for (int line = 0; line < 8; line++)
            for (int i = first; i < last; i++)
                EXPECT_EQ(expected(line, i), b.at(line, i))
                    << (vertical ? "vertical" : "horizontal") << " line " << line << " sample " << i;
    }
}

class LumaFilter : public testing::TestWithParam<LumaCase> {};

TEST_P(LumaFilter, MatchesHandComputedSamples)
{
    const LumaCase &c = GetParam();
    expectFilteredEdge(
        [&](int i) { return c.in[i]; },
        [&](EdgeBlock &b) { TComLoopFilter::edgeFilterLuma(b.q0(), b.offset(), b.step(), c.tc, c.beta, c.noP, c.noQ); },
        [&](int line, int i) { return line < 4 ? c.out[i] : c.in[i]; }, 0, 8);
}

// The case name becomes part of the test name, so it has to be unique within the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Deblock, LumaFilter, testing::ValuesIn(kLumaCases),
                         [](const testing::TestParamInfo<LumaCase> &i) { return std::string(i.param.name); });

// The decisions look at lines 0 and 3 only: texture on lines 1 and 2 is filtered with them.
TEST(LumaFilterDecision, TakenFromFirstAndLastLine)
{
    EdgeBlock b;
    b.vertical = true;
    const int flat[8] = { 100, 100, 100, 100, 110, 110, 110, 110 };
    for (int line = 0; line < 4; line++)
        for (int i = 0; i < 8; i++)
            b.at(line, i) = (pixel)(flat[i] + ((line == 1 || line == 2) && i == 2 ? 60 : 0));
    TComLoopFilter::edgeFilterLuma(b.q0(), b.offset(), b.step(), 5, 36, false, false);
    EXPECT_EQ(104, b.at(0, 3));
    // The strong filter wants p1 = (100 + 160 + 100 + 110 + 2) >> 2 = 118 here but may move it by
    // no more than 2 * tc = 10, so the sample leaves 160 without reaching the average.
    EXPECT_NE(160, b.at(1, 2)) << "line 1 was not filtered";
    EXPECT_EQ(b.at(1, 2), b.at(2, 2));
}

struct ChromaCase
{
    const char *name;
    int in[4];   // p1 p0 q0 q1
    // Largest change of p0 and q0; chroma filtering leaves p1 and q1 alone and merely reads them.
    int tc;
    bool noP, noQ;
    int out[4];
};

// The change is (4 * (q0 - p0) + p1 - q1 + 4) >> 3, clipped to tc, added to p0 and taken from q0.
// A step of 10 gives 34 >> 3 = 4, clipped to 2 in the first case. The step of -10 gives -26 >> 3 =
// -4, since the shift rounds towards minus infinity, and is clipped to -3. Outer samples of 90 and
// 120 reduce the same step of 10 to 14 >> 3 = 1.
const ChromaCase kChromaCases[] = {
    { "clippedToTc", { 100, 100, 110, 110 }, 2, false, false, { 100, 102, 108, 110 } },
    { "withinTc", { 100, 100, 104, 104 }, 4, false, false, { 100, 102, 102, 104 } },
    { "downStepRoundsDown", { 110, 110, 100, 100 }, 3, false, false, { 110, 107, 103, 100 } },
    { "outerSamplesWeigh", { 90, 100, 110, 120 }, 10, false, false, { 90, 101, 109, 120 } },
    { "keepsQ", { 100, 100, 110, 110 }, 2, false, true, { 100, 102, 110, 110 } },
    { "keepsP", { 100, 100, 110, 110 }, 2, true, false, { 100, 100, 108, 110 } },
};

class ChromaFilter : public testing::TestWithParam<ChromaCase> {};

TEST_P(ChromaFilter, MatchesHandComputedSamples)
{
    const ChromaCase &c = GetParam();
    // The four samples of a case sit at positions 2 to 5 of the block, so that p0 and q0 meet at
    // the edge in the middle; the outer positions repeat p1 and q1. The argument 2 is the number
    // of lines to filter, hence lines from 2 on keep the input.
    expectFilteredEdge(
        [&](int i) { return i < 2 ? c.in[0] : i < 6 ? c.in[i - 2] : c.in[3]; },
        [&](EdgeBlock &b) { TComLoopFilter::edgeFilterChroma(b.q0(), b.offset(), b.step(), 2, c.tc, c.noP, c.noQ); },
        [&](int line, int i) { return line < 2 ? c.out[i - 2] : c.in[i - 2]; }, 2, 6);
}

INSTANTIATE_TEST_SUITE_P(Deblock, ChromaFilter, testing::ValuesIn(kChromaCases),
                         [](const testing::TestParamInfo<ChromaCase> &i) { return std::string(i.param.name); });

TEST(DeblockTables, ThresholdsRiseWithQ)
{
    // A tc of 0 allows no change at all, so index 18 is the first at which filtering can have an
    // effect; beta starts at index 16.
    EXPECT_EQ(0, TComLoopFilter::sm_tcTable[17]);
    EXPECT_EQ(1, TComLoopFilter::sm_tcTable[18]);
    EXPECT_EQ(24, TComLoopFilter::sm_tcTable[LF_TC_TABLE_SIZE - 1]);
    EXPECT_EQ(0, TComLoopFilter::sm_betaTable[15]);
    EXPECT_EQ(6, TComLoopFilter::sm_betaTable[16]);
    EXPECT_EQ(64, TComLoopFilter::sm_betaTable[LF_BETA_TABLE_SIZE - 1]);
    for (int q = 1; q < LF_TC_TABLE_SIZE; q++)
        EXPECT_LE(TComLoopFilter::sm_tcTable[q - 1], TComLoopFilter::sm_tcTable[q]) << q;
    // Beta climbs by 1 from 6 at index 16 to 18 at index 28, then by 2 up to 64 at index 51.
    // Checking the differences together with the end values pins every entry from 16 on.
    for (int q = 17; q < LF_BETA_TABLE_SIZE; q++)
        EXPECT_EQ(q < 29 ? 1 : 2, TComLoopFilter::sm_betaTable[q] - TComLoopFilter::sm_betaTable[q - 1]) << q;
}

// ---- edges and boundary strengths on CU data ----

const uint32_t kCtu = CuPicture::kCtu;

uint32_t unitAt(int x, int y)
{
    // CU data is stored per 4x4 unit in z-order, so the raster index of the unit must be
    // converted. For example (8, 12) is column 2, row 3, raster 3 * 16 + 2 = 50, and z-order index
    // 14.
    return g_rasterToZscan[(y / 4) * (kCtu / 4) + x / 4];
}

// One coded CU of side kCtu >> depth at absIdx; cbf marks a coded luma block at every transform depth.
void setCU(TComDataCU *ctu, uint32_t absIdx, uint32_t depth, PredMode mode, PartSize part = PART_2Nx2N,
           uint32_t trIdx = 0, bool cbf = false)
{
    // The depth setter takes its arguments in the order depth, index, unlike the setters below,
    // which take the index before the depth. Both are integers, so a swap would compile silently.
    ctu->setDepthSubParts(depth, absIdx);
    ctu->setSizeSubParts(kCtu >> depth, kCtu >> depth, absIdx, depth);
    ctu->setPredModeSubParts(mode, absIdx, depth);
    ctu->setPartSizeSubParts(part, absIdx, depth);
    ctu->setTrIdxSubParts(trIdx, absIdx, depth);
    // Bit n of the flag tells whether there are coefficients at transform depth n. (2u << trIdx) -
    // 1 sets bits 0 to trIdx: 1 for trIdx 0, 3 for trIdx 1.
    ctu->setCbfSubParts(cbf ? (2u << trIdx) - 1 : 0, TEXT_LUMA, absIdx, depth);
}

// Every CU of the CTU at one depth, inside the picture.
void fillCtu(CuPicture &cp, int addr, uint32_t depth, PredMode mode, uint32_t trIdx)
{
    TComDataCU *ctu = cp.ctu(addr);
    // Units per CU, which is also the z-order distance from one CU to the next: a 64x64 CTU has
    // 256 units, so depth 3 gives 4 and depth 2 gives 16.
    uint32_t count = ctu->getTotalNumPart() >> (2 * depth);
    for (uint32_t a = 0; a < ctu->getTotalNumPart(); a += count)
    {
        uint32_t r = g_zscanToRaster[a];
        // A CU is set when its top left corner is inside the picture. The test pictures are
        // multiples of the CU size used, so such a CU never crosses the border, and units outside
        // keep whatever state they had.
        if (ctu->getCUPelX() + g_rasterToPelX[r] < cp.sps.getPicWidthInLumaSamples() &&
            ctu->getCUPelY() + g_rasterToPelY[r] < cp.sps.getPicHeightInLumaSamples())
            setCU(ctu, a, depth, mode, PART_2Nx2N, trIdx);
    }
}

// Fills the whole buffer of every plane, margins included, from f(x, y, plane) in visible coordinates.
void fillPlanes(TComPicYuv *rec, const std::function<int(int, int, int)> &f)
{
    for (int plane = 0; plane < 3; plane++)
    {
        int w = plane ? rec->getWidth() / 2 : rec->getWidth(), h = plane ? rec->getHeight() / 2 : rec->getHeight();
        int padX = plane ? rec->getChromaMarginX() : rec->getLumaMarginX();
        int padY = plane ? rec->getChromaMarginY() : rec->getLumaMarginY();
        int stride = plane ? rec->getCStride() : rec->getStride();
        pixel *origin = plane == 0 ? rec->getLumaAddr() : plane == 1 ? rec->getCbAddr() : rec->getCrAddr();
        // Negative coordinates reach the top and left margins, because origin points at the first
        // visible sample rather than at the start of the buffer.
        for (int y = -padY; y < h + padY; y++)
            for (int x = -padX; x < w + padX; x++)
                origin[y * stride + x] = (pixel)f(x, y, plane);
    }
}

struct GridCase
{
    int ctu, dir, x, y;   // unit at (x, y) of the CTU, its left (dir 0) or top edge
    // Expected strength: 0 leaves the edge alone, 1 is for inter edges and 2 for edges that touch
    // an intra CU.
    int bs;
    const char *why;
};

// 2x2 CTUs of 8x8 intra CUs with 4x4 transforms; CTU 3 holds 16x16 CUs with one transform each.
TEST(DeblockEdges, IntraGridAndPictureBorders)
{
    CuPicture cp(CuPictureConfig{});
    // Transform depth 1 splits the 8x8 CUs into 4x4 transforms. Their inner edges are real
    // transform edges but off the 8x8 grid, so they must still get strength 0.
    for (int a = 0; a < 3; a++)
        fillCtu(cp, a, 3, MODE_INTRA, 1);
    fillCtu(cp, 3, 2, MODE_INTRA, 0);
    // A flat picture stays flat under deblocking, so filtering the same CTU again for several
    // cases cannot make one case influence the next.
    fillPlanes(cp.pic()->getPicYuvRec(), [](int, int, int) { return 128; });
    TComLoopFilter lf;
    lf.create(g_maxCUDepth);
    const GridCase cases[] = {
        { 0, EDGE_VER, 0, 0, 0, "left picture border" },
        { 0, EDGE_VER, 4, 0, 0, "4x4 transform edge off the 8x8 grid" },
        { 0, EDGE_VER, 8, 12, 2, "CU edge" },
        { 0, EDGE_VER, 60, 60, 0, "last 4x4 transform edge" },
        { 1, EDGE_VER, 0, 20, 2, "CTU edge inside the picture" },
        { 2, EDGE_VER, 0, 8, 0, "left border, second CTU row" },
        { 0, EDGE_HOR, 0, 0, 0, "top picture border" },
        { 0, EDGE_HOR, 8, 4, 0, "horizontal 4x4 transform edge" },
        { 0, EDGE_HOR, 16, 8, 2, "horizontal CU edge" },
        { 2, EDGE_HOR, 8, 0, 2, "CTU row edge" },
        { 1, EDGE_HOR, 40, 0, 0, "top border, second CTU" },
        { 3, EDGE_VER, 8, 0, 0, "inside a 16x16 transform" },
        { 3, EDGE_VER, 16, 4, 2, "16x16 CU edge" },
        { 3, EDGE_HOR, 4, 8, 0, "inside a 16x16 transform, horizontally" },
        { 3, EDGE_HOR, 20, 0, 2, "CTU row edge above 16x16 CUs" },
    };
    for (const GridCase &c : cases)
    {
        // The strengths belong to the filter object and are indexed by direction and unit, without
        // a CTU address. They have to be read before another CTU is filtered in that direction.
        lf.loopFilterCU(cp.ctu(c.ctu), c.dir);
        EXPECT_EQ(c.bs, lf.getBS(c.dir, unitAt(c.x, c.y))) << c.why;
    }
}

// CTUs at the right and bottom picture border hold CUs only inside the picture; nothing outside is
// marked or written.
TEST(DeblockEdges, PartialCtusStayInsideThePicture)
{
    CuPictureConfig cfg;
    cfg.width = 72;
    cfg.height = 80;
    CuPicture cp(cfg);
    // 72x80 gives 2x2 CTUs, where the right column has 8 luma columns inside the picture and the
    // bottom row has 16 lines.
    for (int a = 0; a < 4; a++)
        fillCtu(cp, a, 3, MODE_INTRA, 0);
    TComPicYuv *rec = cp.pic()->getPicYuvRec();
    // a checkerboard of 8x8 blocks of two close values gives filterable steps on every edge;
    // outside the picture a sentinel value
    auto pattern = [&](int x, int y, int plane) {
        // Chroma has half the size in both directions, so its 4x4 squares cover the same area as
        // the 8x8 squares of luma.
        int w = plane ? 36 : 72, h = plane ? 40 : 80, b = plane ? 4 : 8;
        if (x < 0 || y < 0 || x >= w || y >= h)
            return 7;
        return 120 + 6 * (((x / b) + (y / b)) & 1);
    };
    fillPlanes(rec, pattern);
    TComLoopFilter lf;
    lf.create(g_maxCUDepth);
    // Vertical edges of the whole picture come before any horizontal edge, because the horizontal
    // pass works on the output of the vertical one, including samples changed across CTU borders.
    for (int a = 0; a < 4; a++)
    {
        lf.loopFilterCU(cp.ctu(a), EDGE_VER);
        for (int y = 0; y < (int)kCtu; y += 4)
            for (int x = 0; x < (int)kCtu; x += 4)
            {
                // The picture has two CTU columns, so the low bit of a is the column and the rest
                // is the row. In CTU 1, x = 0 is picture column 64 and gets strength 2, while x =
                // 8 is column 72, already outside, and must be 0.
                int px = (a & 1) * 64 + x, py = (a >> 1) * 64 + y;
                bool inside = px < 72 && py < 80;
                EXPECT_EQ(inside && px % 8 == 0 && px > 0 ? 2 : 0, lf.getBS(EDGE_VER, unitAt(x, y)))
                    << "CTU " << a << " at " << x << "," << y;
            }
    }
    for (int a = 0; a < 4; a++)
        lf.loopFilterCU(cp.ctu(a), EDGE_HOR);
    // Without this count the test would also pass if the filter wrote nothing at all.
    int changed = 0;
    for (int plane = 0; plane < 3; plane++)
    {
        int w = plane ? 36 : 72, h = plane ? 40 : 80;
        int stride = plane ? rec->getCStride() : rec->getStride();
        int padX = plane ? rec->getChromaMarginX() : rec->getLumaMarginX();
        int padY = plane ? rec->getChromaMarginY() : rec->getLumaMarginY();
        pixel *origin = plane == 0 ? rec->getLumaAddr() : plane == 1 ? rec->getCbAddr() : rec->getCrAddr();
        for (int y = -padY; y < h + padY; y++)
            for (int x = -padX; x < w + padX; x++)
            {
                bool inside = x >= 0 && y >= 0 && x < w && y < h;
                if (!inside)
                {
                    // A fatal check stops at the first bad sample instead of reporting a whole
                    // margin.
                    ASSERT_EQ(7, origin[y * stride + x]) << "plane " << plane << " wrote outside at " << x << "," << y;
                }
                changed += inside && origin[y * stride + x] != pattern(x, y, plane);
            }
    }
    EXPECT_GT(changed, 0);
}

struct Motion
{
    // An entry selects a picture through the lists of the slice, so different indices may mean the
    // same picture. Strength depends on the picture reached, not on the index or the list.
    int ref[2];   // index into the slice's lists, -1 unused
    MV mv[2];
};

struct InterCase
{
    const char *name;
    Motion p, q;
    bool cbfP, cbfQ;
    int bs;
};

// Lists: L0 = { A, B }, L1 = { B, A }, so the same picture is reachable from both lists.
const Motion kA = { { 0, -1 }, { MV(0, 0), MV() } };

// P is left of or above the edge, Q right of or below it. A vector component differing by 4 units
// gives strength 1, by 3 units 0. In biSwappedLists P reaches A with (8, 0) and B with (0, 8); Q
// reaches the same pairs through the other lists, so the result is 0. When both vectors point to
// A, the straight and the crossed pairing are both tried, and one match is enough. In
// biOnePictureNoPairing (8, 0) finds no partner in either, giving 1.
const InterCase kInterCases[] = {
    { "sameMotion", kA, kA, false, false, 0 },
    { "vectorsAQuarterApartX", kA, { { 0, -1 }, { MV(4, 0), MV() } }, false, false, 1 },
    { "vectorsThreeQuartersApartY", kA, { { 0, -1 }, { MV(0, -3), MV() } }, false, false, 0 },
    { "otherPicture", kA, { { 1, -1 }, { MV(0, 0), MV() } }, false, false, 1 },
    { "samePictureOtherList", kA, { { -1, 1 }, { MV(), MV(0, 0) } }, false, false, 0 },
    { "oneVersusTwoVectors", kA, { { 0, 0 }, { MV(0, 0), MV(0, 0) } }, false, false, 1 },
    { "codedCoefficientsP", kA, kA, true, false, 1 },
    { "codedCoefficientsQ", kA, kA, false, true, 1 },
    { "biSwappedLists", { { 0, 0 }, { MV(8, 0), MV(0, 8) } }, { { 1, 1 }, { MV(0, 8), MV(8, 0) } }, false, false, 0 },
    { "biSwappedListsVectorDiffers", { { 0, 0 }, { MV(8, 0), MV(0, 8) } }, { { 1, 1 }, { MV(0, 8), MV(4, 0) } },
      false, false, 1 },
    { "biOnePictureCrossedMatch", { { 0, 1 }, { MV(8, 0), MV(0, 8) } }, { { 0, 1 }, { MV(0, 8), MV(8, 0) } },
      false, false, 0 },
    { "biOnePictureNoPairing", { { 0, 1 }, { MV(8, 0), MV(0, 8) } }, { { 0, 1 }, { MV(0, 8), MV(0, 8) } },
      false, false, 1 },
    { "biTwoPicturesOneDiffers", { { 0, 0 }, { MV(0, 0), MV(0, 0) } }, { { 0, 0 }, { MV(0, 0), MV(0, 4) } },
      false, false, 1 },
};

void setMotion(TComDataCU *ctu, uint32_t absIdx, uint32_t count, const Motion &m)
{
    // Motion is stored per 4x4 unit, so it is repeated over the z-order range of the block. The
    // range covers exactly the block only if it is a square starting at its own z-order position.
    for (uint32_t i = absIdx; i < absIdx + count; i++)
        for (int l = 0; l < 2; l++)
        {
            ctu->getCUMvField(l)->setRefIdx((int)i, m.ref[l]);
            ctu->getCUMvField(l)->setMv((int)i, m.mv[l]);
        }
}

class InterStrength : public testing::TestWithParam<InterCase> {};

// Two 16x16 inter CUs side by side and one below; the strength of the edge between them, both ways.
TEST_P(InterStrength, OfTheEdgeBetweenTwoCUs)
{
    const InterCase &c = GetParam();
    CuPicture cp(CuPictureConfig{});
    // These pictures hold no samples; they serve as two distinct identities for the reference
    // lists.
    TComPic a, b;
    TComSlice *slice = cp.pic()->getSlice();
    slice->setNumRefIdx(0, 2);
    slice->setNumRefIdx(1, 2);
    slice->setRefPic(&a, 0, 0);
    slice->setRefPic(&b, 0, 1);
    slice->setRefPic(&b, 1, 0);
    slice->setRefPic(&a, 1, 1);
    fillPlanes(cp.pic()->getPicYuvRec(), [](int, int, int) { return 128; });
    TComDataCU *ctu = cp.ctu(0);
    // This gives every CU of the CTU a valid state first, since loopFilterCU walks the whole CTU;
    // the calls below then set the three CUs that matter.
    fillCtu(cp, 0, 2, MODE_INTER, 0);
    const uint32_t cuParts = 16;   // 16x16 CU
    // In z-order the 16x16 CUs at indices 0, 16 and 32 lie at (0, 0), (16, 0) and (0, 16). CU 0 is
    // thus the P side of both tested edges, and the other two carry the same Q data.
    setCU(ctu, 0, 2, MODE_INTER, PART_2Nx2N, 0, c.cbfP);
    setCU(ctu, cuParts, 2, MODE_INTER, PART_2Nx2N, 0, c.cbfQ);
    setCU(ctu, 2 * cuParts, 2, MODE_INTER, PART_2Nx2N, 0, c.cbfQ);
    setMotion(ctu, 0, cuParts, c.p);
    setMotion(ctu, cuParts, cuParts, c.q);
    setMotion(ctu, 2 * cuParts, cuParts, c.q);
    TComLoopFilter lf;
    lf.create(g_maxCUDepth);
    lf.loopFilterCU(ctu, EDGE_VER);
    for (int y = 0; y < 16; y += 4)
        EXPECT_EQ(c.bs, lf.getBS(EDGE_VER, unitAt(16, y))) << "row " << y;
    lf.loopFilterCU(ctu, EDGE_HOR);
    for (int x = 0; x < 16; x += 4)
        EXPECT_EQ(c.bs, lf.getBS(EDGE_HOR, unitAt(x, 16))) << "column " << x;
}

INSTANTIATE_TEST_SUITE_P(Deblock, InterStrength, testing::ValuesIn(kInterCases),
                         [](const testing::TestParamInfo<InterCase> &i) { return std::string(i.param.name); });

struct PuEdgeCase
{
    const char *name;
    PartSize part;
    uint32_t trIdx;
    // cbf marks coefficients in the whole CU; secondPuMoves gives the second prediction block a
    // vector 16 units away from the first, enough for strength 1.
    bool cbf, secondPuMoves;
    int x, y, dir;   // the unit of the edge inside the 32x32 CU
    int bs;
};

// Internal boundaries of one 32x32 inter CU: a prediction edge takes its strength from motion, and
// from coded coefficients only when it is also a transform edge.
TEST(DeblockEdges, PredictionBlockEdgesInsideACU)
{
    // Asymmetric partitions split the 32 samples at 8 or 24, so their edges stay on the 8x8 grid.
    // With trIdx 0 a single 32x32 transform covers the CU and coefficients do not count at x = 16;
    // trIdx 1 makes 16x16 transforms, x = 16 becomes a transform edge, and the same coefficients
    // give 1.
    const PuEdgeCase cases[] = {
        { "Nx2NMotion", PART_Nx2N, 0, false, true, 16, 0, EDGE_VER, 1 },
        { "Nx2NSameMotion", PART_Nx2N, 0, false, false, 16, 8, EDGE_VER, 0 },
        { "Nx2NCoefficientsNoTransformEdge", PART_Nx2N, 0, true, false, 16, 4, EDGE_VER, 0 },
        { "Nx2NCoefficientsOnTransformEdge", PART_Nx2N, 1, true, false, 16, 4, EDGE_VER, 1 },
        { "2NxNMotion", PART_2NxN, 0, false, true, 8, 16, EDGE_HOR, 1 },
        { "2NxNHasNoVerticalEdge", PART_2NxN, 0, false, true, 16, 0, EDGE_VER, 0 },
        { "2NxnUQuarter", PART_2NxnU, 0, false, true, 0, 8, EDGE_HOR, 1 },
        { "2NxnDThreeQuarters", PART_2NxnD, 0, false, true, 12, 24, EDGE_HOR, 1 },
        { "nLx2NQuarter", PART_nLx2N, 0, false, true, 8, 28, EDGE_VER, 1 },
        { "nRx2NThreeQuarters", PART_nRx2N, 0, false, true, 24, 0, EDGE_VER, 1 },
    };
    for (const PuEdgeCase &c : cases)
    {
        CuPicture cp(CuPictureConfig{});
        TComPic a;
        TComSlice *slice = cp.pic()->getSlice();
        slice->setNumRefIdx(0, 1);
        slice->setRefPic(&a, 0, 0);
        fillPlanes(cp.pic()->getPicYuvRec(), [](int, int, int) { return 128; });
        TComDataCU *ctu = cp.ctu(0);
        fillCtu(cp, 0, 1, MODE_INTER, 0);
        setCU(ctu, 0, 1, MODE_INTER, c.part, c.trIdx, c.cbf);
        // The 32x32 CU has 64 units. All of them start with the same vector, so without
        // secondPuMoves the partition edge separates equal motion.
        setMotion(ctu, 0, 64, kA);
        if (c.secondPuMoves)
        {
            uint32_t partAddr;
            int w, h;
            // The start of the second block follows from the partition size, so setCU must have
            // stored that before this call.
            ctu->getPartIndexAndSize(1, partAddr, w, h, 0);
            Motion moved = { { 0, -1 }, { MV(0, 16), MV() } };
            for (uint32_t i = 0; i < 64; i++)
            {
                uint32_t r = g_zscanToRaster[i];
                int x = (int)g_rasterToPelX[r], y = (int)g_rasterToPelY[r];
                uint32_t rp = g_zscanToRaster[partAddr];
                // In these partitions the second block reaches the lower right corner of the CU,
                // so its units are those at or beyond its start in both directions. For PART_Nx2N
                // it starts at (16, 0), and the test comes down to x >= 16.
                if (x >= (int)g_rasterToPelX[rp] && y >= (int)g_rasterToPelY[rp])
                    setMotion(ctu, i, 1, moved);
            }
        }
        TComLoopFilter lf;
        lf.create(g_maxCUDepth);
        lf.loopFilterCU(ctu, c.dir);
        EXPECT_EQ(c.bs, lf.getBS(c.dir, unitAt(c.x, c.y))) << c.name;
    }
}

// ---- switches and exemptions ----

// A picture of two 8x8-aligned intra CTUs whose samples step by 6 between 8x8 blocks.
struct SteppedPicture
{
    CuPicture cp;

    explicit SteppedPicture(const CuPictureConfig &cfg) : cp(cfg)
    {
        // The CUs are 8x8 like the squares of the pattern, so each square border inside the
        // picture is a CU edge with strength 2 and a step of 6.
        for (int a = 0; a < cp.cols() * cp.rows(); a++)
            fillCtu(cp, a, 3, MODE_INTRA, 0);
        fillPlanes(cp.pic()->getPicYuvRec(), [](int x, int y, int plane) {
            int b = plane ? 4 : 8;
            return 120 + 6 * (((x / b) + (y / b)) & 1);
        });
    }

    pixel luma(int x, int y) { return cp.pic()->getPicYuvRec()->getLumaAddr()[y * cp.pic()->getPicYuvRec()->getStride() + x]; }
    pixel cb(int x, int y) { return cp.pic()->getPicYuvRec()->getCbAddr()[y * cp.pic()->getPicYuvRec()->getCStride() + x]; }

    void deblock()
    {
        TComLoopFilter lf;
        lf.create(g_maxCUDepth);
        // All CTUs are done in direction 0, the vertical edges, before direction 1 starts, as in
        // the order the decoder follows.
        for (int dir = 0; dir < 2; dir++)
            for (int a = 0; a < cp.cols() * cp.rows(); a++)
                lf.loopFilterCU(cp.ctu(a), dir);
    }
};

// Horizontal edges filtered as the frame filter does, all but the last 4-column segment of a CTU with
// its vertical edges and the last after the vertical edges of the CTU to its right, give what one
// pass per direction gives.
TEST(DeblockSegments, HorizontalEdgesInTwoColumnRangesEqualOnePass)
{
    CuPictureConfig cfg;
    cfg.width = 136;
    cfg.height = 72;
    SteppedPicture whole(cfg), parts(cfg);
    for (SteppedPicture *sp : { &whole, &parts })
        fillPlanes(sp->cp.pic()->getPicYuvRec(), [](int x, int y, int plane) {
            int b = plane ? 4 : 8;
            return 120 + 6 * (((x / b) + (y / b)) & 1) + (x * 7 + y * 3) % 5;
        });
    whole.deblock();
    TComLoopFilter lf;
    lf.create(g_maxCUDepth);
    const int columns = parts.cp.cols();
    for (int r = 0; r < parts.cp.rows(); r++)
        for (int step = 0; step <= columns; step++)
        {
            const int a = r * columns + step;
            if (step < columns)
                lf.loopFilterCU(parts.cp.ctu(a), EDGE_VER);
            const uint32_t last = g_maxCUWidth - FrameFilter::kSegment;
            if (step > 0)
                lf.loopFilterCU(parts.cp.ctu(a - 1), EDGE_HOR, last);
            if (step < columns)
                lf.loopFilterCU(parts.cp.ctu(a), EDGE_HOR, 0, last);
        }
    TComPicYuv *a = whole.cp.pic()->getPicYuvRec(), *b = parts.cp.pic()->getPicYuvRec();
    for (int y = 0; y < cfg.height; y++)
        for (int x = 0; x < cfg.width; x++)
            ASSERT_EQ(a->getLumaAddr()[y * a->getStride() + x], b->getLumaAddr()[y * b->getStride() + x]) << x << "," << y;
    for (int y = 0; y < cfg.height / 2; y++)
        for (int x = 0; x < cfg.width / 2; x++)
        {
            ASSERT_EQ(a->getCbAddr()[y * a->getCStride() + x], b->getCbAddr()[y * b->getCStride() + x]) << x << "," << y;
            ASSERT_EQ(a->getCrAddr()[y * a->getCStride() + x], b->getCrAddr()[y * b->getCStride() + x]) << x << "," << y;
        }
}

struct SwitchCase
{
    const char *name;
    // The slice flag counts only if both controlPresent and overrideEnabled are set. Otherwise the
    // PPS flag decides, and without control data filtering is on.
    bool controlPresent, overrideEnabled, ppsDisabled, sliceDisabled;
    bool filtered;
};

TEST(DeblockSwitches, PictureAndSliceDisableFlags)
{
    const SwitchCase cases[] = {
        { "noControl", false, false, false, false, true },
        { "noControlIgnoresSliceFlag", false, false, false, true, true },
        { "ppsDisables", true, false, true, false, false },
        { "ppsEnablesSliceCannotOverride", true, false, false, true, true },
        { "sliceOverridesToDisabled", true, true, false, true, false },
        { "sliceOverridesToEnabled", true, true, true, false, true },
    };
    for (const SwitchCase &c : cases)
    {
        CuPictureConfig cfg;
        cfg.width = cfg.height = 64;
        SteppedPicture sp(cfg);
        sp.cp.pps.setDeblockingFilterControlPresentFlag(c.controlPresent);
        sp.cp.pps.setDeblockingFilterOverrideEnabledFlag(c.overrideEnabled);
        sp.cp.pps.setPicDisableDeblockingFilterFlag(c.ppsDisabled);
        sp.cp.pic()->getSlice()->setDeblockingFilterDisable(c.sliceDisabled);
        pixel before = sp.luma(7, 3);
        sp.deblock();
        EXPECT_EQ(c.filtered, sp.luma(7, 3) != before) << c.name;
        // Checks the decision itself as well as its effect, so a failure tells whether the flags
        // were misread or the filter ignored them.
        EXPECT_EQ(c.filtered, DeblockingControl::of(*sp.cp.pic()->getSlice()).disabled == false) << c.name;
    }
}

// The offsets come from the slice when it may override the PPS, else from the PPS; a larger tc
// offset lets the weak filter move the edge samples further.
TEST(DeblockSwitches, OffsetsComeFromTheSignalledPlace)
{
    struct Case { bool overrideEnabled; int ppsTc, sliceTc; int expectTc; };
    // The last case has a negative slice offset below the PPS one, which rules out an
    // implementation that takes the larger of the two or adds them.
    const Case cases[] = { { true, 0, 3, 3 }, { false, 2, 3, 2 }, { true, 2, -1, -1 } };
    for (const Case &c : cases)
    {
        CuPictureConfig cfg;
        cfg.width = cfg.height = 64;
        CuPicture cp(cfg);
        cp.pps.setDeblockingFilterControlPresentFlag(true);
        cp.pps.setDeblockingFilterOverrideEnabledFlag(c.overrideEnabled);
        // tc and beta get the same number, so one expected value checks both fields.
        cp.pps.setDeblockingFilterTcOffsetDiv2(c.ppsTc);
        cp.pps.setDeblockingFilterBetaOffsetDiv2(c.ppsTc);
        cp.pic()->getSlice()->setDeblockingFilterTcOffsetDiv2(c.sliceTc);
        cp.pic()->getSlice()->setDeblockingFilterBetaOffsetDiv2(c.sliceTc);
        DeblockingControl ctrl = DeblockingControl::of(*cp.pic()->getSlice());
        EXPECT_EQ(c.expectTc, ctrl.tcOffsetDiv2);
        EXPECT_EQ(c.expectTc, ctrl.betaOffsetDiv2);
    }

    // at QP 30 an intra edge has tc 3 (index 32); a step of 30 between flat sides gives
    // a delta of 11, clipped to tc, and tc is 6 (index 40) with a tc offset of 2 x 4
    for (int offset : { 0, 4 })
    {
        CuPictureConfig cfg;
        cfg.width = cfg.height = 64;
        CuPicture cp(cfg);
        // 16x16 CUs put an edge exactly on the step at x = 16; the other edges lie in flat areas
        // and change nothing.
        fillCtu(cp, 0, 2, MODE_INTRA, 0);
        fillPlanes(cp.pic()->getPicYuvRec(), [](int x, int, int plane) { return plane ? 128 : (x < 16 ? 100 : 130); });
        cp.pps.setDeblockingFilterControlPresentFlag(true);
        cp.pps.setDeblockingFilterOverrideEnabledFlag(true);
        // The offset is stored halved: 4 raises the table index by 8, from 32 to 40. Only the
        // slice value is set, which works because the override is enabled above.
        cp.pic()->getSlice()->setDeblockingFilterTcOffsetDiv2(offset);
        TComLoopFilter lf;
        lf.create(g_maxCUDepth);
        lf.loopFilterCU(cp.ctu(0), EDGE_VER);
        pixel *row = cp.pic()->getPicYuvRec()->getLumaAddr();
        // The step of 30 is over the strong limit in both runs, 8 at tc 3 and 15 at tc 6, so the
        // weak filter is used. It moves both edge samples by the full tc: 103 and 127, then 106
        // and 124.
        EXPECT_EQ(100 + (offset ? 6 : 3), row[15]) << "tc offset " << offset;
        EXPECT_EQ(130 - (offset ? 6 : 3), row[16]) << "tc offset " << offset;
    }
}

struct ExemptCase
{
    const char *name;
    std::function<void(SteppedPicture &)> setup;
    // Whether the sample left of the CU, and the samples inside it, are expected to change.
    bool pChanges, qChanges;
};

// The CU at x 8..15 of the first row is the Q side of the edge at x = 8 and the P side of x = 16;
// exempt samples keep their values on both planes while the other side is filtered.
TEST(DeblockExemptions, LosslessAndPcmSamplesKeepTheirValues)
{
    // Each exemption needs two conditions: the CU flag and a switch in the PPS or SPS. The cases
    // that set the CU flag without the switch must filter like "none". The depth of 3 limits the
    // flag to the one 8x8 CU.
    const ExemptCase cases[] = {
        { "none", [](SteppedPicture &) {}, true, true },
        { "lossless", [](SteppedPicture &sp) {
              sp.cp.pps.setTransquantBypassEnableFlag(true);
              sp.cp.ctu(0)->setCUTransquantBypassSubParts(true, unitAt(8, 0), 3);
          }, true, false },
        { "bypassFlagWithoutPpsEnable", [](SteppedPicture &sp) {
              sp.cp.ctu(0)->setCUTransquantBypassSubParts(true, unitAt(8, 0), 3);
          }, true, true },
        { "pcmFilterDisabled", [](SteppedPicture &sp) {
              sp.cp.sps.setUsePCM(true);
              sp.cp.sps.setPCMFilterDisableFlag(true);
              sp.cp.ctu(0)->setIPCMFlagSubParts(true, unitAt(8, 0), 3);
          }, true, false },
        { "pcmFilterEnabled", [](SteppedPicture &sp) {
              sp.cp.sps.setUsePCM(true);
              sp.cp.ctu(0)->setIPCMFlagSubParts(true, unitAt(8, 0), 3);
          }, true, true },
    };
    for (const ExemptCase &c : cases)
    {
        CuPictureConfig cfg;
        cfg.width = cfg.height = 64;
        SteppedPicture sp(cfg);
        c.setup(sp);
        pixel p = sp.luma(7, 2), q = sp.luma(8, 2), q2 = sp.luma(15, 2);
        // The CU covers chroma columns 4 to 7. Column 4 is luma 8, not a multiple of 16, so no
        // chroma filtering happens there; 7 and 8 are the two sides of the edge at luma 16.
        pixel offGrid = sp.cb(4, 1), pc = sp.cb(7, 1), qc = sp.cb(8, 1);
        sp.deblock();
        EXPECT_EQ(c.pChanges, sp.luma(7, 2) != p) << c.name;
        EXPECT_EQ(c.qChanges, sp.luma(8, 2) != q) << c.name;
        EXPECT_EQ(c.qChanges, sp.luma(15, 2) != q2) << c.name << ": as P side of the next edge";
        // chroma edges lie every 16 luma samples: the CU's chroma meets one only at its right side
        EXPECT_EQ(offGrid, sp.cb(4, 1)) << c.name;
        EXPECT_EQ(c.qChanges, sp.cb(7, 1) != pc) << c.name;
        EXPECT_NE(qc, sp.cb(8, 1)) << c.name;
    }
}

// ---- the frame filter's row pass ----

struct RowPassCase
{
    int width, height;
};

class FrameFilterRows : public testing::TestWithParam<RowPassCase> {};

// A CTU becomes final once the deblocking of the CTUs below and right of it, which changes its last
// lines and columns, is done, the rest of it once its own row is deblocked as far; a row is
// deblocked right behind its own coding (intra prediction of the
// row below reads a copy of its unfiltered last line). At the end every margin sample repeats the
// nearest sample of the picture.
TEST_P(FrameFilterRows, ExtendBordersAndAnnounceCtus)
{
    const RowPassCase &c = GetParam();
    zolt_test::setReferencePrimitives();
    CuPictureConfig cfg;
    cfg.width = c.width;
    cfg.height = c.height;
    CuPicture cp(cfg);
    TComPicYuv *rec = cp.pic()->getPicYuvRec();
    auto value = [](int x, int y, int plane) { return (x * 7 + y * 13 + plane * 50) & 255; };
    fillPlanes(rec, [&](int x, int y, int plane) {
        int w = plane ? c.width / 2 : c.width, h = plane ? c.height / 2 : c.height;
        return x < 0 || y < 0 || x >= w || y >= h ? 1 : value(x, y, plane);
    });

    TEncTop top;
    zolt_param_default(&top.param);
    top.param.bEnableSAO = 0;
    top.codedWidth = c.width;
    FrameFilter filter;
    filter.init(&top, cp.rows());
    const int rows = cp.rows(), columns = (c.width + 63) / 64;
    for (int r = 0; r < rows; r++)
        cp.pic()->setCuRowProgress(r, 0);
    filter.start(cp.pic());
    // rows 0..r coded, row r + 1 coded up to n CTUs: row r is final up to n - 1 CTUs
    for (int r = 0; r + 1 < rows; r++)
    {
        cp.pic()->setCuRowProgress(r, columns);
        for (int n = 0; n < columns; n++)
        {
            cp.pic()->setCuRowProgress(r + 1, n);
            filter.notifyCoded();
            filter.findJob();
            EXPECT_EQ(r, zolt_test::rowsFinal(*cp.pic())) << "row " << r << " n " << n;
            const int final = std::max(n - 1, 0);
            EXPECT_TRUE(cp.pic()->isFinal(r, final)) << "row " << r << " n " << n;
            EXPECT_FALSE(cp.pic()->isFinal(r, final + 1)) << "row " << r << " n " << n;
            // and row r + 1 readable (all but its unsettled lines, and the unsettled columns of the
            // last CTU, final) as far as it is deblocked; the last row when final
            const int readable = r + 2 == rows ? final : n;
            EXPECT_TRUE(cp.pic()->isReadable(r + 1, readable)) << "row " << r << " n " << n;
            EXPECT_FALSE(cp.pic()->isReadable(r + 1, readable + 1)) << "row " << r << " n " << n;
        }
    }
    cp.pic()->setCuRowProgress(rows - 1, columns);
    filter.notifyCoded();
    filter.findJob();
    EXPECT_EQ(rows, zolt_test::rowsFinal(*cp.pic()));
    filter.wait();

    for (int plane = 0; plane < 3; plane++)
    {
        int w = plane ? c.width / 2 : c.width, h = plane ? c.height / 2 : c.height;
        int stride = plane ? rec->getCStride() : rec->getStride();
        int padX = plane ? rec->getChromaMarginX() : rec->getLumaMarginX();
        int padY = plane ? rec->getChromaMarginY() : rec->getLumaMarginY();
        pixel *origin = plane == 0 ? rec->getLumaAddr() : plane == 1 ? rec->getCbAddr() : rec->getCrAddr();
        for (int y = -padY; y < h + padY; y++)
            for (int x = -padX; x < w + padX; x++)
                ASSERT_EQ(value(Clip3(0, w - 1, x), Clip3(0, h - 1, y), plane), origin[y * stride + x])
                    << "plane " << plane << " at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Deblock, FrameFilterRows,
                         testing::Values(RowPassCase{ 64, 64 }, RowPassCase{ 72, 40 }, RowPassCase{ 128, 136 },
                                         RowPassCase{ 200, 128 }, RowPassCase{ 264, 200 }),
                         [](const testing::TestParamInfo<RowPassCase> &i) {
                             return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

// ---- whole streams ----

struct StreamCase
{
    // cbOffset is applied to Cb and, with its sign reversed, to Cr, so each nonzero case covers
    // both directions.
    int width, height, qp, cbOffset;
};

typedef std::vector<std::vector<uint8_t>> Pictures;

// Two pictures of blocky texture with a little noise, planar 4:2:0.
Pictures sourceOf(const StreamCase &c)
{
    Pictures source;
    for (int f = 0; f < 2; f++)
    {
        std::vector<uint8_t> pic;
        for (int plane = 0; plane < 3; plane++)
        {
            // The planes follow each other without padding, in the layout that checkStream later
            // rebuilds from the decoded picture. Adding f shifts the texture so that the two
            // pictures differ.
            int w = plane ? c.width / 2 : c.width, h = plane ? c.height / 2 : c.height;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    pic.push_back((uint8_t)(plane ? 110 + 20 * plane + ((x + f) / 3 % 3) * 5
                                                  : 60 + ((x / 7 + y / 5 + f) % 4) * 9 + ((x * y) % 5)));
        }
        source.push_back(pic);
    }
    return source;
}

// Encodes all-intra with hash SEI; false when the encoder refuses the parameters.
bool encodeStream(int ctu, const StreamCase &c, bool loopFilter, const Pictures &source,
                  std::vector<uint8_t> &stream, Pictures &recon)
{
    zolt_param_t p;
    zolt_param_default(&p);
    p.logLevel = ZOLT_LOG_ERROR;
    p.sourceWidth = c.width;
    p.sourceHeight = c.height;
    p.frameRate = 25;
    // A keyframe distance of 1 makes every picture intra, so the inner CU edges get the highest
    // strength.
    p.keyframeMax = 1;
    p.bEnableLoopFilter = loopFilter;
    p.bEnableSAO = 0;
    p.maxCUSize = ctu;
    p.rc.qp = c.qp;
    p.cbQpOffset = c.cbOffset;
    p.crQpOffset = -c.cbOffset;
    p.decodedPictureHashSEI = 1;
    zolt_test::EncodedStream e = zolt_test::encodeThroughApi(p, source);
    stream = e.stream;
    recon = e.recon;
    // The outputs are assigned even if the encoder did not open, so the caller must look at this
    // result before using them.
    return e.opened;
}

// Empty when the deblocked stream decodes to the reconstruction and (for pictures with inner
// edges) deblocking changed the reconstruction.
std::string checkStream(int ctu, const StreamCase &c)
{
    Pictures source = sourceOf(c), recon, unfiltered;
    std::vector<uint8_t> stream, other;
    // The second encode differs in the loop filter switch alone. Its stream is not decoded; its
    // reconstruction serves for comparison at the end.
    if (!encodeStream(ctu, c, true, source, stream, recon) || !encodeStream(ctu, c, false, source, other, unfiltered))
        return "refused";
    zolt_test::DecodeResult d = zolt_test::decodeAnnexB(stream);
    if (!d.ok())
        return d.available ? d.describe() : "built without libde265";
    // Both counts are checked before the loop, which indexes the two lists by the source count.
    if (d.pictures.size() != source.size() || recon.size() != source.size())
        return "picture count";
    for (size_t i = 0; i < source.size(); i++)
    {
        // The decoder returns separate planes, while the reconstruction is one buffer, so they are
        // joined in the order Y, Cb, Cr before the comparison.
        std::vector<uint8_t> samples = d.pictures[i].planes[0];
        samples.insert(samples.end(), d.pictures[i].planes[1].begin(), d.pictures[i].planes[1].end());
        samples.insert(samples.end(), d.pictures[i].planes[2].begin(), d.pictures[i].planes[2].end());
        if (samples != recon[i])
            return "picture " + std::to_string(i) + " differs from the reconstruction";
    }
    // The 8x8 picture has no edge inside it, so there deblocked and plain reconstruction are
    // rightly equal and the check is skipped.
    if (c.width > 8 && recon == unfiltered)
        return "deblocking changed nothing";
    return "";
}

// Each CTU size needs a process of its own (the CTU geometry is process-wide): the cases run in a
// child that exits 0 when all pass.
void runStreamCases(int ctu, const std::vector<StreamCase> &cases)
{
    // This function never returns: it ends the process at the first failing case, with the reason
    // on stderr, or with 0 after the last one. It must therefore be called in a child process
    // only.
    for (const StreamCase &c : cases)
    {
        std::string result = checkStream(ctu, c);
        if (!result.empty())
        {
            fprintf(stderr, "CTU %d, %dx%d, QP %d, chroma offsets %d: %s\n", ctu, c.width, c.height, c.qp,
                    c.cbOffset, result.c_str());
            exit(1);
        }
    }
    exit(0);
}

class DeblockStreams : public testing::TestWithParam<int> {};

TEST_P(DeblockStreams, DecoderMatchesReconstruction)
{
    // In this style the child starts the test binary afresh instead of continuing from a fork, so
    // it does not inherit the CTU geometry set up by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 200x136 leaves a rest of 8 samples in both directions at all three CTU sizes, giving partial
    // CTUs. 8x8 is smaller than any CTU, and the last two cases pair QP 51 and 22 with chroma
    // offsets of 12 and -12.
    const std::vector<StreamCase> cases = {
        { 200, 136, 32, 0 }, { 8, 8, 37, 0 }, { 24, 40, 27, 0 }, { 64, 64, 51, 12 }, { 136, 72, 22, -12 },
    };
    // The empty pattern accepts any stderr text, so the exit code alone decides.
    EXPECT_EXIT(runStreamCases(GetParam(), cases), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Deblock, DeblockStreams, testing::Values(16, 32, 64),
                         [](const testing::TestParamInfo<int> &i) { return "ctu" + std::to_string(i.param); });

} // namespace
