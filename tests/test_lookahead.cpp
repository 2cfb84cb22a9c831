// Lookahead costs on half-resolution pictures: intra SATD against the standard's predictors, a planted motion
// found by the hexagon search, which blocks count, caching and determinism, and CRF's reuse estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/base/TComRom.h"
#include "common/picture/TComPic.h"
#include "common/primitives/primitives.h"
#include "encoder/api/TEncCfg.h"
#include "encoder/api/param.h"
#include "encoder/lookahead/CostEstimator.h"
#include "encoder/lookahead/Lookahead.h"

using namespace zolt;

namespace {

const int kAngle[35] = { 0, 0, 32, 26, 21, 17, 13, 9, 5, 2, 0, -2, -5, -9, -13, -17, -21, -26,
                         -32, -26, -21, -17, -13, -9, -5, -2, 0, 2, 5, 9, 13, 17, 21, 26, 32 };
const int kInvAngle[35] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -4096, -1638, -910, -630, -482, -390, -315,
                            -256, -315, -390, -482, -630, -910, -1638, -4096, 0, 0, 0, 0, 0, 0, 0, 0, 0 };

uint8_t clipPel(int v) { return (uint8_t)std::min(255, std::max(0, v)); }

// An 8x8 luma prediction by the equations of the standard; top[0..15] and left[0..15] are the neighbours
// beside the block, corner the sample above-left; all filtering decisions are those of an 8x8 luma block.
void predict8x8(int mode, int corner, const int *topIn, const int *leftIn, uint8_t pred[8][8])
{
    int top[16], left[16];
    std::copy(topIn, topIn + 16, top);
    std::copy(leftIn, leftIn + 16, left);
    if (mode == 0 || mode == 2 || mode == 18 || mode == 34)
    {
        int c = (leftIn[0] + 2 * corner + topIn[0] + 2) >> 2;
        for (int i = 0; i < 15; i++)
        {
            top[i] = ((i ? topIn[i - 1] : corner) + 2 * topIn[i] + topIn[i + 1] + 2) >> 2;
            left[i] = ((i ? leftIn[i - 1] : corner) + 2 * leftIn[i] + leftIn[i + 1] + 2) >> 2;
        }
        corner = c;
    }
    if (mode == 0)
    {
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                pred[y][x] = (uint8_t)(((7 - x) * left[y] + (x + 1) * top[8] + (7 - y) * top[x] + (y + 1) * left[8] + 8) >> 4);
        return;
    }
    if (mode == 1)
    {
        int dc = 8;
        for (int i = 0; i < 8; i++)
            dc += top[i] + left[i];
        dc >>= 4;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                pred[y][x] = (uint8_t)dc;
        pred[0][0] = (uint8_t)((left[0] + 2 * dc + top[0] + 2) >> 2);
        for (int i = 1; i < 8; i++)
        {
            pred[0][i] = (uint8_t)((top[i] + 3 * dc + 2) >> 2);
            pred[i][0] = (uint8_t)((left[i] + 3 * dc + 2) >> 2);
        }
        return;
    }
    // vertical modes run along the top row; horizontal modes are the same with the axes swapped
    const bool vertical = mode >= 18;
    const int *main = vertical ? top : left, *side = vertical ? left : top;
    const int angle = kAngle[mode];
    int refBuf[40], *ref = refBuf + 16;
    ref[0] = corner;
    for (int x = 1; x <= 16; x++)
        ref[x] = main[x - 1];
    if (angle < 0 && (8 * angle) >> 5 < -1)
        for (int x = (8 * angle) >> 5; x <= -1; x++)
            ref[x] = ((x * kInvAngle[mode] + 128) >> 8) == 0 ? corner : side[((x * kInvAngle[mode] + 128) >> 8) - 1];
    for (int j = 0; j < 8; j++)        // distance from the main reference
        for (int i = 0; i < 8; i++)    // position along it
        {
            const int idx = ((j + 1) * angle) >> 5, fact = ((j + 1) * angle) & 31;
            int v = fact ? ((32 - fact) * ref[i + idx + 1] + fact * ref[i + idx + 2] + 16) >> 5 : ref[i + idx + 1];
            if (angle == 0 && i == 0)
                v = clipPel(main[0] + ((side[j] - corner) >> 1));
            (vertical ? pred[j][i] : pred[i][j]) = (uint8_t)v;
        }
}

// Texture a search can descend on: smooth waves plus detail, a function of position only.
int texture(int x, int y)
{
    return clipPel((int)(128 + 50 * std::sin(x / 7.0 + y / 11.0) + 40 * std::cos(y / 5.0 - x / 13.0) +
                         12 * std::sin((x * 3 + y * 5) * 0.9)));
}

class LowresCost : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zolt_param_t p;
        zolt_param_default(&p);
        p.logLevel = ZOLT_LOG_NONE;
        p.maxCUSize = 16;
        zolt_setup_primitives(&p, 0);
        zolt_set_globals(&p);
    }

    // A picture of the given size whose luma is f(x, y), with its lowres built.
    template<typename F>
    TComPic *picture(int width, int height, F f)
    {
        pictures.emplace_back(new TComPic);
        TComPic *pic = pictures.back().get();
        EXPECT_TRUE(pic->create(width, height, g_maxCUWidth, g_maxCUHeight, g_maxCUDepth, Window(), Window(), 1));
        std::vector<uint8_t> luma(width * height), chroma(width * height / 4, 128);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                luma[y * width + x] = (uint8_t)f(x, y);
        zolt_picture_t in;
        zolt_picture_init(&in);
        in.planes[0] = luma.data();
        in.planes[1] = in.planes[2] = chroma.data();
        in.stride[0] = width;
        in.stride[1] = in.stride[2] = width / 2;
        pic->getPicYuvOrg()->copyFromPicture(in, width, height);
        pic->getLowres().init(pic->getPicYuvOrg());
        return pic;
    }

    std::vector<std::unique_ptr<TComPic>> pictures;
};

} // namespace

TEST_F(LowresCost, IntraBlockCostIsTheBestSatdOverThe35Modes)
{
    TComPic *pic = picture(96, 64, [](int x, int y) { return texture(x, y) ^ ((x * y) & 7); });
    Lowres &lowres = pic->getLowres();
    CostEstimator estimator(0);
    const pixelcmp_t satd = primitives.satd[PartitionFromSizes(8, 8)];
    const intptr_t stride = lowres.lumaStride;
    // inner blocks and the corner ones, whose neighbours are the extended margins
    for (auto [bx, by] : { std::pair<int, int>{ 1, 1 }, { 4, 2 }, { 0, 0 }, { 5, 3 }, { 0, 3 } })
    {
        pixel *src = lowres.fpelPlane + 8 * by * stride + 8 * bx;
        int top[16], left[16];
        for (int i = 0; i < 16; i++)
        {
            top[i] = src[-stride + std::min(i, 7)];
            left[i] = src[std::min(i, 7) * stride - 1];
        }
        uint8_t pred[35][8][8];
        int best = INT32_MAX;
        for (int mode = 0; mode < 35; mode++)
        {
            predict8x8(mode, src[-stride - 1], top, left, pred[mode]);
            best = std::min(best, satd(src, stride, &pred[mode][0][0], 8));
        }
        EXPECT_EQ(best, estimator.intraBlockCost(lowres, bx, by)) << "block " << bx << "," << by;
        // a block that is exactly one mode's prediction costs nothing: every mode is predicted as the
        // standard predicts it
        pixel saved[8][8];
        for (int y = 0; y < 8; y++)
            std::copy(src + y * stride, src + y * stride + 8, saved[y]);
        for (int mode = 0; mode < 35; mode++)
        {
            for (int y = 0; y < 8; y++)
                std::copy(pred[mode][y], pred[mode][y] + 8, src + y * stride);
            EXPECT_EQ(0, estimator.intraBlockCost(lowres, bx, by)) << "mode " << mode << " block " << bx << "," << by;
        }
        for (int y = 0; y < 8; y++)
            std::copy(saved[y], saved[y] + 8, src + y * stride);
    }
}

TEST_F(LowresCost, PlantedMotionIsFound)
{
    // the current picture shows the reference moved by (-6, +4) samples: (3, -2) lowres samples, in
    // quarter samples (12, -8)
    TComPic *ref = picture(160, 128, texture);
    TComPic *cur = picture(160, 128, [](int x, int y) { return texture(x + 6, y - 4); });
    Lowres &l = cur->getLowres();
    CostEstimator estimator(0);
    const int64_t inter = estimator.frameCost(ref->getLowres(), l, 1, NULL, 0);
    const int64_t intra = estimator.intraCost(l);
    EXPECT_LT(inter * 4, intra);
    const MV *field = l.mvField(0, 1);
    for (int by = 1; by < l.heightInBlocks - 1; by++)
        for (int bx = 1; bx < l.widthInBlocks - 1; bx++)
        {
            const MV mv = field[by * l.widthInBlocks + bx];
            EXPECT_TRUE(mv.x == 12 && mv.y == -8) << "block " << bx << "," << by << ": " << mv.x << "," << mv.y;
        }
    EXPECT_EQ(0, l.intraBlockCount[1]);
    // cached: asked again, the same figures without a new search
    EXPECT_EQ(inter, estimator.frameCost(ref->getLowres(), l, 1, NULL, 0));
    // a fresh estimate of fresh pictures gives the same figures
    TComPic *again = picture(160, 128, [](int x, int y) { return texture(x + 6, y - 4); });
    CostEstimator other(0);
    EXPECT_EQ(inter, other.frameCost(ref->getLowres(), again->getLowres(), 1, NULL, 0));
    EXPECT_EQ(intra, other.intraCost(again->getLowres()));
}

TEST_F(LowresCost, EdgeBlocksCountOnlyInSmallPictures)
{
    struct Case { int width, height; bool allBlocks; };
    const Case cases[] = { { 48, 48, false }, { 32, 16, true }, { 16, 96, true }, { 64, 48, false } };
    for (const Case &c : cases)
    {
        TComPic *pic = picture(c.width, c.height, [](int x, int y) { return texture(3 * x, 2 * y); });
        Lowres &l = pic->getLowres();
        CostEstimator estimator(0);
        const int64_t total = estimator.intraCost(l);
        int64_t expected = 0;
        for (int by = 0; by < l.heightInBlocks; by++)
            for (int bx = 0; bx < l.widthInBlocks; bx++)
                if (c.allBlocks || (bx > 0 && by > 0 && bx < l.widthInBlocks - 1 && by < l.heightInBlocks - 1))
                    expected += estimator.intraBlockCost(l, bx, by);
        EXPECT_EQ(expected, total) << c.width << "x" << c.height;
        EXPECT_GT(total, 0) << c.width << "x" << c.height;
    }
}

TEST_F(LowresCost, FutureReferenceLowersTheCostByTheBias)
{
    // a picture identical to both neighbours: every block's best is its vector cost, scaled by 100 / (120 + bias)
    TComPic *a = picture(96, 64, texture), *c = picture(96, 64, texture);
    for (int bias : { 0, 30, -60 })
    {
        TComPic *cur = picture(96, 64, texture);
        CostEstimator estimator(bias);
        const int64_t p = estimator.frameCost(a->getLowres(), cur->getLowres(), 1, NULL, 0);
        TComPic *cur2 = picture(96, 64, texture);
        const int64_t bCost = estimator.frameCost(a->getLowres(), cur2->getLowres(), 1, &c->getLowres(), 1);
        EXPECT_EQ(p * 100 / (120 + bias), bCost) << "bias " << bias;
    }
}

// CRF's reuse estimate: along a slowly moving scene it falls towards the cut that ends the scene, a
// still scene after the cut passes most of itself on, and the last picture of the input passes on nothing.
TEST_F(LowresCost, PropagationEndsAtCutsAndAtTheEndOfInput)
{
    TEncCfg cfg;
    zolt_param_default(&cfg.param);
    cfg.param.logLevel = ZOLT_LOG_NONE;
    cfg.param.rc.rateControlMode = ZOLT_RC_CRF;
    cfg.param.scenecutThreshold = 0;
    cfg.param.bframes = 0;
    cfg.param.lookaheadDepth = 10;
    const int cut = 5, count = 8;
    std::vector<TComPic *> order;
    {
        Lookahead lookahead(&cfg);
        for (int k = 0; k < count; k++)
        {
            TComPic *pic = k < cut ? picture(96, 64, [k](int x, int y) { return texture(x + k, y); })
                                   : picture(96, 64, [](int x, int y) { return (int)(((x * 37u + y * 91u) * 2654435761u) >> 24); });
            pic->getSlice()->setPOC(k);
            lookahead.addPicture(pic);
            order.push_back(pic);
        }
        lookahead.flush();
    }
    std::vector<double> propagation;
    for (TComPic *pic : order)
        propagation.push_back(pic->getLowres().propagation);
    EXPECT_TRUE(std::is_sorted(propagation.rend() - cut, propagation.rend()));
    EXPECT_TRUE(std::is_sorted(propagation.rbegin(), propagation.rend() - cut));
    EXPECT_GT(propagation[0], 1.0);
    EXPECT_LT(propagation[cut - 1], 0.1);
    EXPECT_GT(propagation[cut], 1.0);
    EXPECT_EQ(0.0, propagation[count - 1]);
}
