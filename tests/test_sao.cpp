// SAO: application against a direct per-sample model, quad-tree geometry, offset choice, statistics and decisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/picture/TComPic.h"
#include "common/picture/TComPicYuv.h"
#include "common/base/TComRom.h"
#include "encoder/entropy/TEncEntropy.h"
#include "encoder/sao/TEncSampleAdaptiveOffset.h"
#include "support/api_encode.h"
#include "support/cu_picture.h"
#include "support/decoder.h"
#include "support/geometry.h"
#include "zolt.h"

using namespace zolt;

namespace {

// Checks SAO filtering against a plain model written here, then checks the encoder's statistics,
// offset choice and merge decisions against values worked out from simple pictures. Planes are
// reached through views that borrow the picture's memory, and copies without stride padding feed
// the model. DecisionRig joins a picture, a bit-counting coder and the SAO object: startPicture()
// comes first, then either rowWise() or SAOProcess() followed by endSaoEnc(). The deblocked
// picture has to be saved before filtering, because samples are classified from that copy while
// the reconstruction changes. The last test encodes a short clip and compares the decoder's output
// with the encoder's reconstruction.
struct PlaneView
{
    pixel *base;
    int stride, width, height;

    pixel &at(int x, int y) const { return base[y * stride + x]; }
};

// Component 0 is luma, 1 is Cb and 2 is Cr; chroma has half the size in both directions. The view
// owns nothing and is valid only as long as the picture buffer.
PlaneView planeOf(TComPicYuv *yuv, int comp)
{
    const int shift = comp ? 1 : 0;
    pixel *base = comp == 0 ? yuv->getLumaAddr() : comp == 1 ? yuv->getCbAddr() : yuv->getCrAddr();
    return { base, comp ? yuv->getCStride() : yuv->getStride(), yuv->getWidth() >> shift, yuv->getHeight() >> shift };
}

// Drops the stride padding, so sample (x, y) lands at y * width + x, the layout modelSao()
// indexes.
std::vector<uint8_t> copyPlane(const PlaneView &p)
{
    std::vector<uint8_t> v;
    for (int y = 0; y < p.height; y++)
        v.insert(v.end(), &p.at(0, y), &p.at(0, y) + p.width);
    return v;
}

int signOf(int v) { return (v > 0) - (v < 0); }

// SAO of one plane as a decoder derives it: merges resolved from the neighbours' resolved parameters,
// every sample classified from the unfiltered plane, edge samples with a neighbour outside left alone.
std::vector<uint8_t> modelSao(const std::vector<uint8_t> &in, int width, int height, int ctu, int columns,
                              const std::vector<SaoLcuParam> &params)
{
    // Raster order matters: the left and upper records are already resolved when a CTU copies from
    // them, so a chain of merges ends at the record that started it. A merge flag without a
    // neighbour in that direction has no effect.
    std::vector<SaoLcuParam> eff(params);
    for (size_t a = 0; a < eff.size(); a++)
    {
        if (params[a].mergeLeft && a % columns)
            eff[a] = eff[a - 1];
        else if (params[a].mergeUp && (int)a >= columns)
            eff[a] = eff[a - columns];
    }
    // Offsets of the two opposite neighbours, indexed by edge type: 0 horizontal, 1 vertical, 2
    // the falling diagonal, 3 the rising one.
    static const int hPos[4][2] = { { -1, 1 }, { 0, 0 }, { -1, 1 }, { 1, -1 } };
    static const int vPos[4][2] = { { 0, 0 }, { -1, 1 }, { -1, 1 }, { -1, 1 } };
    std::vector<uint8_t> out(in);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
        {
            const SaoLcuParam &p = eff[(y / ctu) * columns + x / ctu];
            const int v = in[y * width + x];
            int offset = 0;
            if (p.type == SAO_BO)
            {
                // A band is 8 values wide, so v >> 3 is 0..31, and the four-band window wraps.
                // With bandPosition 30 it covers bands 30, 31, 0 and 1; a sample of 5 is in band 0
                // and takes offsets[2].
                for (int k = 0; k < 4; k++)
                    if (((p.bandPosition + k) & 31) == v >> 3)
                        offset = p.offsets[k];
            }
            else if (p.type >= 0)
            {
                bool inside = true;
                int sum = 0;
                for (int n = 0; n < 2; n++)
                {
                    const int nx = x + hPos[p.type][n], ny = y + vPos[p.type][n];
                    inside = inside && nx >= 0 && ny >= 0 && nx < width && ny < height;
                    // Neighbours come from the input plane and may lie in another CTU; only the
                    // picture border stops the lookup, which also keeps the index in range.
                    if (inside)
                        sum += signOf(v - in[ny * width + nx]);
                }
                // The output started as a copy of the input, so skipping the sample leaves it
                // unfiltered.
                if (!inside)
                    continue;
                const int edgeIdx = 2 + sum;
                // Maps the sign sum to a category: -2 and -1 give 1 and 2, 0 gives none, 1 and 2
                // give 3 and 4. A sample below both neighbours has sum -2, so it is category 1 and
                // takes offsets[0].
                const int category = edgeIdx <= 2 ? (edgeIdx == 2 ? 0 : edgeIdx + 1) : edgeIdx;
                offset = category ? p.offsets[category - 1] : 0;
            }
            out[y * width + x] = (uint8_t)std::min(255, std::max(0, v + offset));
        }
    return out;
}

// Content with flat areas, small ripples, edges and saturated samples, so every category and clip occurs.
void fillPicture(TComPicYuv *yuv, std::mt19937 &rng)
{
    for (int comp = 0; comp < 3; comp++)
    {
        PlaneView p = planeOf(yuv, comp);
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++)
            {
                const int region = ((x / 11) + (y / 7)) % 4;
                // The regions are ripples of 120..122, full-range noise, samples of 2 or 253 that
                // an offset of up to 7 can push past the limits, and a ramp whose wrap at 256
                // makes sharp edges.
                p.at(x, y) = (pixel)(region == 0 ? 120 + rng() % 3
                                   : region == 1 ? rng() % 256
                                   : region == 2 ? (rng() % 2 ? 2 : 253)
                                                 : (x * 9 + y * 5) & 255);
            }
    }
}

SaoLcuParam randomParam(std::mt19937 &rng, bool mergeLeft, bool mergeUp)
{
    SaoLcuParam p;
    TComSampleAdaptiveOffset::resetSaoUnit(&p);
    // Yields -1..4; the model leaves the samples of a negative type as they are.
    p.type = (int)(rng() % 6) - 1;
    p.bandPosition = (int)(rng() % 32);
    for (int k = 0; k < 4; k++)
    {
        const int mag = (int)(rng() % 8);
        // Band offsets take either sign. Edge offsets are at least 0 for the first two categories
        // and at most 0 for the last two, with magnitudes up to 7.
        p.offsets[k] = p.type == SAO_BO ? (rng() % 2 ? mag : -mag) : k < 2 ? mag : -mag;
    }
    p.offsetCount = 4;
    p.mergeLeft = mergeLeft;
    // Left wins when both merges are drawn, so a record carries at most one merge flag.
    p.mergeUp = mergeUp && !mergeLeft;
    return p;
}

struct ApplyCase
{
    int ctu, width, height;
};

class SaoApplication : public ::testing::TestWithParam<ApplyCase> {};

// Every CTU in four parts (the frame filter's A to D), one kind of part over the whole picture after
// the other, from the last: the classification reads only the deblocked copy.
void applyInParts(TComSampleAdaptiveOffset &sao, const SaoLcuParam *params, int comp, int ctu)
{
    // Bit 0 of the part number selects the right strip and bit 1 the bottom strip, split at xs and
    // ys. The CTU size and these bounds are in luma samples for chroma too.
    const int xs = ctu - TComPic::UNSETTLED_COLUMNS, ys = ctu - TComPic::UNSETTLED_LINES;
    for (int part = 3; part >= 0; part--)
        for (int r = 0; r < sao.getCtuRows(); r++)
            for (int col = 0; col < sao.getCtuColumns(); col++)
                sao.processSaoUnit(params, r, col, comp, part & 1 ? xs : 0, part & 1 ? ctu : xs, part & 2 ? ys : 0,
                                   part & 2 ? ctu : ys);
}

// Row by row, whole picture, and CTU by CTU in parts, with random merges over records holding other
// values.
TEST_P(SaoApplication, RowsAndWholePictureMatchTheModel)
{
    const ApplyCase c = GetParam();
    zolt_test::setGeometry((uint32_t)c.ctu);
    // The seed depends only on the case, so a failing size can be run alone with the same data.
    std::mt19937 rng((uint32_t)(c.ctu * 1000 + c.width + c.height));
    TComPic pic;
    ASSERT_TRUE(pic.create(c.width, c.height, c.ctu, c.ctu, g_maxCUDepth, Window(), Window(), 0));
    TComSampleAdaptiveOffset sao;
    sao.create(c.width, c.height, c.ctu, c.ctu);
    sao.createPicSaoInfo(&pic);
    const int columns = sao.getCtuColumns(), rows = sao.getCtuRows();

    // 0 row by row, 1 whole picture, 2 whole picture with one unit, 3 CTU-wise in parts
    for (int mode = 0; mode < 4; mode++)
    {
        fillPicture(pic.getPicYuvRec(), rng);
        // Taken after the new content is written and before the first component is filtered;
        // otherwise classification would read samples of the previous mode.
        sao.saveDeblockedPicture();
        for (int comp = 0; comp < 3; comp++)
        {
            std::vector<SaoLcuParam> params;
            // Merges are drawn only where a neighbour exists: left outside the first column, up
            // below the first row.
            for (int a = 0; a < columns * rows; a++)
                params.push_back(randomParam(rng, a % columns && rng() % 3 == 0, a >= columns && rng() % 3 == 0));
            PlaneView pl = planeOf(pic.getPicYuvRec(), comp);
            const int ctu = comp ? c.ctu / 2 : c.ctu;
            std::vector<SaoLcuParam> modelParams(params);
            // With one unit the first record applies to the whole picture, so the model gets that
            // record for every CTU, whatever the others hold.
            if (mode == 2)
                for (SaoLcuParam &p : modelParams)
                {
                    p = params[0];
                    p.mergeLeft = p.mergeUp = false;
                }
            // Computed before the filter runs, since the view points at the reconstruction that is
            // about to be changed in place.
            const std::vector<uint8_t> expected = modelSao(copyPlane(pl), pl.width, pl.height, ctu, columns, modelParams);
            if (mode == 0)
                for (int r = 0; r < rows; r++)
                    sao.processSaoUnitRow(params.data(), r, comp);
            else if (mode == 3)
                applyInParts(sao, params.data(), comp, c.ctu);
            else
                sao.processSaoUnitAll(params.data(), mode == 2, comp);
            EXPECT_EQ(expected, copyPlane(pl)) << "mode " << mode << " component " << comp;
        }
    }
    pic.destroy();
}

// Covers whole CTUs, cut-off last rows and columns, and a picture smaller than a CTU. For 200x136
// with CTU 64, the last column and the last row are just 8 samples wide and high.
INSTANTIATE_TEST_SUITE_P(Sizes, SaoApplication,
                         ::testing::Values(ApplyCase{ 16, 48, 40 }, ApplyCase{ 16, 56, 24 }, ApplyCase{ 16, 8, 8 },
                                           ApplyCase{ 32, 72, 40 }, ApplyCase{ 32, 96, 64 },
                                           ApplyCase{ 64, 200, 136 }, ApplyCase{ 64, 64, 64 }));

// A merge-left CTU filters with its neighbour's type, offsets and band; the horizontal class never
// touches the first and last picture column, whatever the offsets.
TEST(SaoApplication, MergeLeftReuseAndPictureEdgeColumns)
{
    zolt_test::setGeometry(16);
    TComPic pic;
    ASSERT_TRUE(pic.create(32, 16, 16, 16, g_maxCUDepth, Window(), Window(), 0));
    TComSampleAdaptiveOffset sao;
    sao.create(32, 16, 16, 16);
    sao.createPicSaoInfo(&pic);
    PlaneView luma = planeOf(pic.getPicYuvRec(), 0);

    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++)
            luma.at(x, y) = (pixel)(x & 1 ? 100 : 60);   // every inner sample is a local extreme
    SaoLcuParam params[2];
    TComSampleAdaptiveOffset::resetSaoUnit(&params[0]);
    // With the horizontal class, every inner 60 is a local minimum and takes offsets[0], giving
    // 65, while every inner 100 is a local maximum and takes offsets[3], giving 93.
    params[0].type = SAO_EO_0;
    params[0].offsets[0] = 5;
    params[0].offsets[3] = -7;
    params[1] = params[0];
    // The second record's own type and first offset differ from its neighbour's, so a filter that
    // ignores the merge flag gives other values in columns 16 to 31.
    params[1].type = SAO_BO;
    params[1].offsets[0] = 7;
    params[1].mergeLeft = true;
    sao.saveDeblockedPicture();
    sao.processSaoUnitRow(params, 0, 0);
    for (int y = 0; y < 16; y++)
    {
        EXPECT_EQ(60, luma.at(0, y));
        EXPECT_EQ(100, luma.at(31, y));
        // Includes columns 15 and 16, whose neighbours lie across the CTU border, so
        // classification has to look past the CTU.
        for (int x = 1; x < 31; x++)
            ASSERT_EQ(x & 1 ? 93 : 65, luma.at(x, y)) << x << "," << y;
    }
    pic.destroy();
}

TEST(SaoQuadTree, PartsTileEveryLevelAndHalveWithTheExtraCtuLast)
{
    struct Grid { int width, height, ctu, maxLevel; };
    // The levels follow how often the smaller CTU count can be halved: 5x3 CTUs give 1, 20x12 give
    // 3 and 11x9 give 3. The 80x45 grid could be halved five times, but 4 is expected.
    const Grid grids[] = { { 320, 192, 64, 1 }, { 1280, 720, 64, 3 }, { 1280, 720, 16, 4 }, { 64, 64, 64, 0 },
                           { 176, 144, 16, 3 } };
    for (const Grid &g : grids)
    {
        zolt_test::setGeometry((uint32_t)g.ctu);
        TComSampleAdaptiveOffset sao;
        sao.create(g.width, g.height, g.ctu, g.ctu);
        ASSERT_EQ(g.maxLevel, sao.getMaxSplitLevel()) << g.width << "x" << g.height << "/" << g.ctu;
        SAOParam param;
        sao.allocSaoParam(&param);
        const int cols = sao.getCtuColumns(), rows = sao.getCtuRows();
        for (int level = 0; level <= g.maxLevel; level++)
        {
            // Counts how many parts of one level contain each CTU. A value of exactly 1 everywhere
            // rules out both gaps and overlaps.
            std::vector<int> cover(cols * rows, 0);
            // Levels are stored one after another with 4^level parts each, so they start at 0, 1,
            // 5, 21 and so on; within a level the parts run row by row.
            const int first = ((1 << (2 * level)) - 1) / 3;
            for (int i = first; i < first + (1 << (2 * level)); i++)
            {
                const SaoQTPart &part = param.parts[0][i];
                EXPECT_EQ(level, part.partLevel);
                EXPECT_EQ(i, part.partCol + (part.partRow << level) + first);
                for (int y = part.startCUY; y <= part.endCUY; y++)
                    for (int x = part.startCUX; x <= part.endCUX; x++)
                        cover[y * cols + x]++;
                if (level == g.maxLevel)
                {
                    EXPECT_EQ(-1, part.downPartsIdx[0]);
                    continue;
                }
                // Children 0 and 3 are the top-left and bottom-right quarters. The first half
                // rounds down, so 5 columns split into 2 and 3 and the bottom-right child ends
                // where its parent does.
                const SaoQTPart &topLeft = param.parts[0][part.downPartsIdx[0]];
                const SaoQTPart &bottomRight = param.parts[0][part.downPartsIdx[3]];
                EXPECT_EQ(i, topLeft.upPartIdx);
                EXPECT_EQ((part.endCUX - part.startCUX + 1) / 2, topLeft.endCUX - topLeft.startCUX + 1);
                EXPECT_EQ((part.endCUY - part.startCUY + 1) / 2, topLeft.endCUY - topLeft.startCUY + 1);
                EXPECT_EQ(part.endCUX, bottomRight.endCUX);
                EXPECT_EQ(part.endCUY, bottomRight.endCUY);
            }
            EXPECT_EQ(std::vector<int>(cols * rows, 1), cover) << "level " << level;
        }
        // The arrays are released here for each grid, since param goes out of scope with the loop
        // body.
        for (int comp = 0; comp < 3; comp++)
        {
            delete[] param.parts[comp];
            delete[] param.lcuParams[comp];
        }
    }
}

TEST(SaoOffsets, ClassOffsetChoice)
{
    // n is the number of samples in the class and s the sum of their source-minus-reconstruction
    // differences, so s / n is the unrounded best offset.
    struct Case { bool band; int cls; int64_t n, s; double lambda; int expected; };
    // An offset o changes the squared error by n * o * o - 2 * o * s. In the last case 5 gives -50
    // plus 6 bins at 4, a cost of -26, and 4 gives -48 plus 5 bins, a cost of -28, so 4 is chosen.
    const Case cases[] = {
        { false, 1, 0, 0, 10, 0 },          // empty class
        { false, 1, 100, 300, 1, 3 },        // mean 3
        { false, 2, 100, -300, 1, 0 },       // categories 1, 2 only take positive offsets
        { false, 3, 100, 300, 1, 0 },        // categories 3, 4 only negative
        { false, 4, 100, -300, 1, -3 },
        { true, 7, 100, -250, 0, -3 },       // -2.5 rounds away from zero; -3 and -2 tie, the larger wins
        { true, 7, 100, 249, 1, 2 },
        { true, 9, 10, 500, 1, 7 },          // clipped to the largest offset
        { true, 9, 4, 4, 1000, 0 },          // rate dearer than the gain
        { false, 1, 2, 10, 4, 4 },           // mean 5, stepped down: 4 saves as much and one bin
    };
    for (const Case &c : cases)
    {
        double cost = 0;
        const int o = TEncSampleAdaptiveOffset::estIterOffset(c.band, c.cls, c.n, c.s, c.lambda, &cost);
        EXPECT_EQ(c.expected, o) << c.n << " " << c.s << " " << c.lambda;
        const int mag = std::abs(o);
        // The magnitude is coded in unary with a closing bin that the largest value, 7, does
        // without, and a band offset adds a sign bin. A zero takes one bin; a band offset of -3
        // takes 5 and one of 7 takes 8.
        const int bins = o ? mag + (c.band ? 2 : 1) - (mag == 7) : 1;
        EXPECT_DOUBLE_EQ((double)TEncSampleAdaptiveOffset::distChange(c.n, c.s, o) + c.lambda * bins, cost);
    }
}

TEST(SaoOffsets, BandWindowNeverWraps)
{
    SaoStats st;
    st.clear();
    // errors in the last three bands and the first: the window takes bands 29..32, not 30..32 with 1
    for (int b : { 30, 31, 32, 1 })
    {
        // The statistics index bands from 1 and bandPosition counts from 0, so a window starting
        // at index 29 is reported as 28. A wrapped window of 30..32 and 1 would lower the error by
        // 8400 instead of 7500, so choosing it would show.
        st.count[SAO_BO][b] = 100;
        st.offsetOrg[SAO_BO][b] = b == 1 ? 300 : 500;
    }
    SaoLcuParam p;
    const int64_t dist = TEncSampleAdaptiveOffset::chooseOffsets(st, SAO_BO, 1.0, &p);
    EXPECT_EQ(SAO_BO, p.type);
    EXPECT_EQ(28, p.bandPosition);
    EXPECT_EQ((std::vector<int>{ 0, 5, 5, 5 }), std::vector<int>(p.offsets, p.offsets + 4));
    // The returned value is the distortion change alone, without the rate that steered the choice.
    EXPECT_EQ(dist, TEncSampleAdaptiveOffset::paramDist(st, p));
}

// A picture with its source and reconstruction, the SAO decision object and a counting coder.
struct DecisionRig
{
    // The configuration is built inside the initializer because the picture member has to be
    // constructed from it before the constructor body runs.
    explicit DecisionRig(int width, int height, bool lcuBased, bool boundary)
        : picture([&] {
              zolt_test::CuPictureConfig cfg;
              cfg.width = width;
              cfg.height = height;
              return cfg;
          }())
    {
        zolt_test::setReferencePrimitives();   // the statistics kernels
        pic()->getSlice()->setSliceType(I_SLICE);
        coder.init(&counter);
        coder.setBitstream(&bits);
        sao.create(width, height, zolt_test::CuPicture::kCtu, zolt_test::CuPicture::kCtu);
        sao.setSaoLcuBasedOptimization(lcuBased);
        sao.setSaoLcuBoundary(boundary);
        sao.createEncBuffer();
        const double lambdas[3] = { 30.0, 30.0, 30.0 };
        sao.setLambdas(lambdas);
        sao.createPicSaoInfo(pic());
        // Points into the picture's own symbol data, so the rig does not free it.
        param = pic()->getPicSym()->getSaoParam();
    }

    TComPic *pic() { return picture.pic(); }

    // Clears the statistics and the previous picture's parameters before the new picture's flags
    // are set up and the coder is attached. Call it before each decision pass; endSaoEnc() closes
    // the pass.
    void startPicture()
    {
        sao.resetStats();
        sao.resetSAOParam(param);
        sao.rdoSaoUnitRowInit(param);
        sao.startSaoEnc(pic(), &entropy, &coder);
    }

    // CTU-wise decision and application of every enabled component, in an order the frame filter may
    // take: every CTU of a row decided before the row above is filtered.
    void rowWise()
    {
        sao.saveDeblockedPicture();
        const int rows = sao.getCtuRows();
        // One pass more than there are rows, because filtering trails deciding by a row. With two
        // rows, pass 0 decides row 0, pass 1 decides row 1 and filters row 0, and pass 2 only
        // filters row 1.
        for (int r = 0; r <= rows; r++)
        {
            for (int col = 0; r < rows && col < sao.getCtuColumns(); col++)
            {
                // In boundary mode the CTU's preliminary statistics are gathered before its
                // decision, while its own row and the one above are still unfiltered.
                if (sao.getSaoLcuBoundary())
                    sao.calcSaoPreStats(r, col);
                sao.rdoSaoUnit(param, r, col);
            }
            for (int comp = 0; r > 0 && comp < 3; comp++)
                if (param->saoFlag[comp ? 1 : 0])
                    sao.processSaoUnitRow(param->lcuParams[comp], r - 1, comp);
        }
        sao.endSaoEnc();
    }

    uint64_t sse(int comp)
    {
        PlaneView o = planeOf(pic()->getPicYuvOrg(), comp), r = planeOf(pic()->getPicYuvRec(), comp);
        uint64_t s = 0;
        for (int y = 0; y < o.height; y++)
            for (int x = 0; x < o.width; x++)
                s += (uint64_t)((o.at(x, y) - r.at(x, y)) * (o.at(x, y) - r.at(x, y)));
        return s;
    }

    // Declared before the SAO object and therefore destroyed after it, so the picture outlives the
    // object set up on it.
    zolt_test::CuPicture picture;
    TEncSampleAdaptiveOffset sao;
    TEncEntropy entropy;
    TEncSbac coder;
    TEncBinCABACCounter counter;
    TComBitCounter bits;
    SAOParam *param = nullptr;
};

// Reconstruction = a 64-periodic ramp in bands 12..14 (0-based); source = reconstruction + bias.
void biasedPicture(TComPic *pic, int bias)
{
    for (int comp = 0; comp < 3; comp++)
    {
        PlaneView o = planeOf(pic->getPicYuvOrg(), comp), r = planeOf(pic->getPicYuvRec(), comp);
        for (int y = 0; y < o.height; y++)
            for (int x = 0; x < o.width; x++)
            {
                // The values are 100..119, which fall in three bands of 8. Source and
                // reconstruction differ by the same bias everywhere, so the ideal band offset is
                // the bias itself.
                r.at(x, y) = (pixel)(100 + ((x * 7 + y * 3) & 63) % 20);
                o.at(x, y) = (pixel)(r.at(x, y) + bias);
            }
    }
}

TEST(SaoStatistics, RowWiseAreaLeavesOutUnfinishedBordersExceptAtThePictureEdge)
{
    for (bool boundary : { false, true })
    {
        DecisionRig rig(128, 128, true, boundary);
        biasedPicture(rig.pic(), 1);
        rig.sao.saveDeblockedPicture();
        struct Expect { int addr, comp; int64_t bandSamples; };
        // CTU 0 has neighbours to the right and below. Without border statistics its luma area is
        // 59 columns by 60 lines, 3540 samples; with them it is 60 by 61, 3660. Chroma gives 870
        // and 930.
        const int64_t inner = boundary ? (64 - 3) * (64 - 4) : (64 - 4) * (64 - 5);
        const int64_t innerChroma = boundary ? (32 - 1) * (32 - 2) : (32 - 2) * (32 - 3);
        // In this 2x2 grid CTU 3 touches the right and bottom picture edges and counts in full,
        // while CTU 1 touches only the right edge and loses just its bottom lines.
        const Expect cases[] = { { 0, 0, inner }, { 0, 1, innerChroma }, { 3, 0, 64 * 64 }, { 3, 2, 32 * 32 },
                                 { 1, 0, 64 * (64 - (boundary ? 3 : 4)) } };
        for (const Expect &e : cases)
        {
            // Cleared for each case so that the totals below belong to a single CTU.
            rig.sao.getStats(e.comp).clear();
            rig.sao.calcSaoStatsCu(e.addr, e.comp);
            const SaoStats &st = rig.sao.getStats(e.comp);
            int64_t n = 0, s = 0;
            for (int b = 1; b <= 32; b++)
            {
                n += st.count[SAO_BO][b];
                s += st.offsetOrg[SAO_BO][b];
            }
            EXPECT_EQ(e.bandSamples, n) << "ctu " << e.addr << " comp " << e.comp << " boundary " << boundary;
            // The source is one above the reconstruction everywhere, so the summed differences
            // equal the number of samples.
            EXPECT_EQ(e.bandSamples, s);
        }
    }
}

// The distortion the statistics predict for any parameters is exactly what applying them changes.
TEST(SaoStatistics, PredictedDistortionEqualsAppliedChange)
{
    DecisionRig rig(192, 128, false, false);
    std::mt19937 rng(7);
    fillPicture(rig.pic()->getPicYuvOrg(), rng);
    fillPicture(rig.pic()->getPicYuvRec(), rng);
    for (int comp = 0; comp < 3; comp++)   // no clipping, so the change is exactly quadratic
    {
        PlaneView rec = planeOf(rig.pic()->getPicYuvRec(), comp);
        for (int y = 0; y < rec.height; y++)
            for (int x = 0; x < rec.width; x++)
                rec.at(x, y) = (pixel)std::min(247, std::max(8, (int)rec.at(x, y)));
    }
    rig.sao.saveDeblockedPicture();
    const int ctus = rig.sao.getCtuColumns() * rig.sao.getCtuRows();
    for (int comp = 0; comp < 3; comp++)
        for (int type = 0; type < SAO_NUM_TYPES; type++)
        {
            // The plane is put back after each type, so the deblocked copy saved once above still
            // matches the reconstruction for the next type.
            std::vector<uint8_t> saved = copyPlane(planeOf(rig.pic()->getPicYuvRec(), comp));
            const int64_t before = (int64_t)rig.sse(comp);
            std::vector<SaoLcuParam> params(ctus);
            int64_t predicted = 0;
            for (int a = 0; a < ctus; a++)
            {
                rig.sao.getStats(comp).clear();
                rig.sao.calcSaoStatsCu(a, comp);
                params[a] = randomParam(rng, false, false);
                // Replaces the random type but keeps the drawn offsets, so an edge type may get
                // signs the encoder would not choose; the prediction has to hold for those as
                // well.
                params[a].type = type;
                predicted += TEncSampleAdaptiveOffset::paramDist(rig.sao.getStats(comp), params[a]);
            }
            rig.sao.processSaoUnitAll(params.data(), false, comp);
            EXPECT_EQ(predicted, (int64_t)rig.sse(comp) - before) << "comp " << comp << " type " << type;
            PlaneView rec = planeOf(rig.pic()->getPicYuvRec(), comp);
            for (int y = 0; y < rec.height; y++)
                std::copy(saved.begin() + y * rec.width, saved.begin() + (y + 1) * rec.width, &rec.at(0, y));
        }
}

TEST(SaoDecision, RowWiseBandOffsetsWithMergesLowerTheError)
{
    for (bool boundary : { false, true })
    {
        DecisionRig rig(192, 128, true, boundary);
        biasedPicture(rig.pic(), 3);
        const uint64_t before[3] = { rig.sse(0), rig.sse(1), rig.sse(2) };
        rig.startPicture();
        ASSERT_TRUE(rig.param->saoFlag[0] && rig.param->saoFlag[1]);
        const int columns = rig.sao.getCtuColumns();
        rig.rowWise();
        for (int comp = 0; comp < 3; comp++)
        {
            // The starting error is 9 per sample, and offsets of 3 remove it in every sample they
            // reach.
            EXPECT_LT(rig.sse(comp), before[comp] / 4) << comp;
            const SaoLcuParam &first = rig.param->lcuParams[comp][0];
            EXPECT_EQ(SAO_BO, first.type);
            // Windows starting at band 11 and at band 12 both cover the three bands in use. The
            // expected result is the lower one, with a zero offset for the unused band 11.
            EXPECT_EQ(11, first.bandPosition);
            EXPECT_EQ((std::vector<int>{ 0, 3, 3, 3 }), std::vector<int>(first.offsets, first.offsets + 4));
            for (int a = 1; a < columns * rig.sao.getCtuRows(); a++)
            {
                const SaoLcuParam &p = rig.param->lcuParams[comp][a];
                // Every CTU has the same best parameters, so merging is the cheap choice: from the
                // left where there is a left neighbour, otherwise from above.
                EXPECT_TRUE(a % columns ? p.mergeLeft : p.mergeUp) << "ctu " << a << " comp " << comp;
                // A merged record also holds the values it took over, not just the flag.
                EXPECT_EQ(first.bandPosition, p.bandPosition);
            }
        }
    }
}

// Every picture starts with SAO on and takes no history from earlier ones, so a stream never depends
// on which frame encoder coded which picture; where SAO does not pay, every CTU is left unfiltered.
TEST(SaoDecision, UnhelpfulSaoIsOffInEveryPicture)
{
    DecisionRig rig(128, 128, true, false);
    // Source and reconstruction are identical, so any nonzero offset that reaches a sample can
    // only add error.
    biasedPicture(rig.pic(), 0);
    // The second round reuses the rig after a picture in which nothing was filtered. The flags
    // must still start as on, which fails if that outcome carries over.
    for (int picture = 0; picture < 2; picture++)
    {
        rig.startPicture();
        EXPECT_TRUE(rig.param->saoFlag[0]);
        EXPECT_TRUE(rig.param->saoFlag[1]);
        rig.rowWise();
        for (int comp = 0; comp < 3; comp++)
            for (int a = 0; a < 4; a++)
                EXPECT_EQ(SAO_NONE, rig.param->lcuParams[comp][a].type);
    }
}

TEST(SaoDecision, PictureQuadTreeFiltersLumaOnlyWhenItPays)
{
    for (int bias : { 0, 3 })
    {
        DecisionRig rig(256, 192, false, false);
        biasedPicture(rig.pic(), bias);
        const uint64_t before = rig.sse(0), chromaBefore = rig.sse(1);
        rig.startPicture();
        rig.sao.SAOProcess(rig.param);
        rig.sao.endSaoEnc();
        // The flag is read after SAOProcess(), which makes the decision for the whole picture and
        // filters it in the same call.
        EXPECT_EQ(bias != 0, rig.param->saoFlag[0]);
        // Chroma stays off even with a bias of 3 that offsets could remove, and its unchanged
        // error confirms that no chroma sample was filtered.
        EXPECT_FALSE(rig.param->saoFlag[1]);
        EXPECT_EQ(chromaBefore, rig.sse(1));
        if (!bias)
        {
            EXPECT_EQ(before, rig.sse(0));
            continue;
        }
        EXPECT_LT(rig.sse(0), before / 4);
        const int columns = rig.sao.getCtuColumns();
        for (int a = 1; a < columns * rig.sao.getCtuRows(); a++)
        {
            const SaoLcuParam *luma = rig.param->lcuParams[0];
            // The merge flag must be set exactly when a CTU outside the first column has the same
            // type, offsets and band position as its left neighbour; both a missing and a surplus
            // flag fail.
            const bool sameAsLeft = a % columns && luma[a].type == luma[a - 1].type &&
                                    std::equal(luma[a].offsets, luma[a].offsets + 4, luma[a - 1].offsets) &&
                                    luma[a].bandPosition == luma[a - 1].bandPosition;
            EXPECT_EQ(sameAsLeft, luma[a].mergeLeft) << a;
        }
    }
}

// First pictures of a shared 4:2:0 clip, each width * height * 3 / 2 bytes.
struct Clip
{
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> pictures;
};

Clip loadClip(const std::string &path, int count)
{
    Clip c;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // An unreadable file gives an empty clip, which the caller detects by the number of pictures.
    if (!std::getline(in, line))
        return c;
    // The header holds fields such as " W176 H144"; the search stops at the blank and the letter,
    // and atoi reads the digits up to the next blank.
    c.width = std::atoi(line.c_str() + line.find(" W") + 2);
    c.height = std::atoi(line.c_str() + line.find(" H") + 2);
    const size_t size = (size_t)c.width * c.height * 3 / 2;
    // Each picture is preceded by a text header, which getline() consumes before the raw bytes.
    // The count is tested first, so nothing is read beyond the last wanted picture.
    while ((int)c.pictures.size() < count && std::getline(in, line))
    {
        std::vector<uint8_t> pic(size);
        // A truncated picture is dropped rather than added half filled.
        if (!in.read((char *)pic.data(), (std::streamsize)size))
            break;
        c.pictures.push_back(pic);
    }
    return c;
}

typedef zolt_test::EncodedStream Stream;

Stream encodeClip(const Clip &c, const std::function<void(zolt_param_t &)> &setup)
{
    zolt_param_t p;
    zolt_param_default(&p);
    p.logLevel = ZOLT_LOG_ERROR;
    p.sourceWidth = c.width;
    p.sourceHeight = c.height;
    p.frameRate = 25;
    p.keyframeMax = 1;
    p.rc.qp = 37;
    p.decodedPictureHashSEI = 1;
    // Runs after the common settings, so a caller can override any of them.
    setup(p);
    return zolt_test::encodeThroughApi(p, c.pictures);
}

uint64_t lumaSse(const Clip &c, const Stream &s)
{
    uint64_t sse = 0;
    // The luma plane comes first in both buffers, so the first width * height bytes are enough.
    // The clip needs at least as many pictures as the reconstruction.
    for (size_t f = 0; f < s.recon.size(); f++)
        for (size_t i = 0; i < (size_t)c.width * c.height; i++)
        {
            const int d = c.pictures[f][i] - s.recon[f][i];
            sse += (uint64_t)(d * d);
        }
    return sse;
}

// Every decision mode really filters (the reconstruction moves and gets closer to the source) and the
// decoder reproduces the filtered pictures.
TEST(SaoStream, EveryModeFiltersAndDecodesToTheReconstruction)
{
    zolt_test::setGeometry(64);   // the encoder's CTU size, which other tests here change
    const Clip clip = loadClip(std::string(ZOLT_TEST_DATA) + "/foreman_176x144_5f.y4m", 2);
    ASSERT_EQ(2u, clip.pictures.size());
    struct Mode { const char *name; int deblock, lcuBased, boundary; };
    const Mode modes[] = { { "row-wise", 1, 1, 0 }, { "row-wise, border statistics", 1, 1, 1 },
                           { "picture quad-tree", 1, 0, 0 }, { "row-wise without deblocking", 0, 1, 0 } };
    for (const Mode &m : modes)
    {
        auto common = [&](zolt_param_t &p) {
            p.bEnableLoopFilter = m.deblock;
            p.saoLcuBasedOptimization = m.lcuBased;
            p.saoLcuBoundary = m.boundary;
        };
        // Both encodes share the mode's settings and differ only in the SAO switch, so a lower
        // error is due to SAO.
        const Stream without = encodeClip(clip, [&](zolt_param_t &p) { common(p); p.bEnableSAO = 0; });
        const Stream with = encodeClip(clip, [&](zolt_param_t &p) { common(p); p.bEnableSAO = 1; });
        // The picture counts are checked before the errors are compared, since an encode that
        // returned no pictures would have an error sum of 0.
        ASSERT_EQ(2u, with.recon.size()) << m.name;
        ASSERT_EQ(2u, without.recon.size()) << m.name;
        EXPECT_LT(lumaSse(clip, with), lumaSse(clip, without)) << m.name;
        const zolt_test::DecodeResult d = zolt_test::decodeAnnexB(with.stream);
        ASSERT_TRUE(d.ok()) << m.name << ": " << d.describe();
        ASSERT_EQ(2u, d.pictures.size());
        for (size_t f = 0; f < 2; f++)
        {
            // The decoder returns separate planes, while the reconstruction is one buffer, so the
            // planes are joined in the order Y, Cb, Cr before the comparison.
            std::vector<uint8_t> samples(d.pictures[f].planes[0]);
            samples.insert(samples.end(), d.pictures[f].planes[1].begin(), d.pictures[f].planes[1].end());
            samples.insert(samples.end(), d.pictures[f].planes[2].begin(), d.pictures[f].planes[2].end());
            EXPECT_EQ(with.recon[f], samples) << m.name << " picture " << f;
        }
    }
}

} // namespace
