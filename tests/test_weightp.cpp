// Weighted-prediction analysis: codable weights, chroma offsets as the decoder derives them, fades found
// and unchanged content left unweighted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "common/base/TComRom.h"
#include "common/picture/TComPic.h"
#include "encoder/lookahead/WeightPredAnalysis.h"
#include "support/clip_frames.h"
#include "support/geometry.h"

using namespace zolt;
using zolt_test::ClipFrame;

namespace {

// Chroma offset predicted from the weight: the value that maps mid-grey 128 back to itself. Weight
// 64 at d 6 gives 128 - 128 = 0, weight 96 gives 128 - 192 = -64. The header codes only the
// difference from this.
int chromaPred(int weight, int d)
{
    return 128 - ((128 * weight) >> d);
}

// The weight difference (the coded element) is -128..127, also where the AC ratio asks for more: a
// threefold contrast needs weight 192 = 64 + 128 at denominator 6, which cannot be coded, but 96 at 5 can.
TEST(WeightDerivation, WeightDifferenceMustBeCodable)
{
    struct Case { const char *name; int64_t curAc, curDc, refAc, refDc; int d; bool ok; int weight, offset; };
    // The weight is the AC ratio times 2^d, and the offset is curDc minus the weighted refDc. For
    // halfContrast, 0.5 * 64 = 32 and 100 - 50 = 50. A flat reference gives no ratio, so the
    // weight stays at the neutral 64 and the offset carries the whole DC change, clipped to 127
    // when it would be 240. A flat current picture gets weight 0 and its own DC as offset.
    const Case cases[] = {
        { "threefoldAt6", 3000, 120, 1000, 40, 6, false, 0, 0 },
        { "threefoldAt5", 3000, 120, 1000, 40, 5, true, 96, 0 },
        { "flatReference", 500, 90, 0, 70, 6, true, 64, 20 },
        { "flatReferenceClipped", 500, 250, 0, 10, 6, true, 64, 127 },
        { "flatCurrent", 0, 77, 900, 30, 6, true, 0, 77 },
        { "halfContrast", 500, 100, 1000, 100, 6, true, 32, 50 },
    };
    for (const Case &c : cases)
    {
        WpACDC cur, ref;
        cur.ac = c.curAc;
        cur.dc = c.curDc;
        ref.ac = c.refAc;
        ref.dc = c.refDc;
        WpScalingParam wp;
        // The fourth argument selects the chroma rule; false means the offset is not tied to a
        // prediction from the weight.
        EXPECT_EQ(WeightPredAnalysis::deriveWeight(cur, ref, c.d, false, wp), c.ok) << c.name;
        if (!c.ok)
            continue;
        EXPECT_TRUE(wp.presentFlag) << c.name;
        EXPECT_EQ((int)wp.log2WeightDenom, c.d) << c.name;
        EXPECT_EQ(wp.weight, c.weight) << c.name;
        EXPECT_EQ(wp.offset, c.offset) << c.name;
    }
}

// Over a grid of statistics and denominators: every derived weight is codable, and every chroma offset is
// the one a decoder derives from the delta the header codes for it, so header and compensation agree.
TEST(WeightDerivation, ChromaOffsetIsTheDecodedOne)
{
    // Counts the combinations that were checked, since uncodable ones are skipped.
    int derived = 0;
    for (int d = 0; d <= 7; d++)
        for (int64_t curAc : { 0, 10, 400, 1000, 2500, 20000 })
            for (int curDc : { 0, 16, 128, 200, 255 })
                for (int refDc : { 0, 60, 128, 255 })
                {
                    WpACDC cur, ref;
                    cur.ac = curAc;
                    cur.dc = curDc;
                    // The fixed reference AC makes curAc / 1000 the ratio, from 0 to 20. Ratio 20
                    // gives weight 80 at d 2, a codable difference of 76, but 160 at d 3, whose
                    // difference of 152 is refused.
                    ref.ac = 1000;
                    ref.dc = refDc;
                    WpScalingParam wp;
                    if (!WeightPredAnalysis::deriveWeight(cur, ref, d, true, wp))
                        continue;
                    derived++;
                    const int weightDelta = wp.weight - (1 << d);
                    EXPECT_TRUE(weightDelta >= -128 && weightDelta <= 127) << d << " " << wp.weight;
                    const int pred = chromaPred(wp.weight, d);
                    // Repeats the coding round trip: the delta is limited to -512..511, then the
                    // decoder adds the prediction and clips. With weight 80 at d 2 the prediction
                    // is -2432, so even a delta of 511 ends at -128 and no other offset would
                    // survive.
                    const int codedDelta = Clip3(-512, 511, wp.offset - pred);
                    EXPECT_EQ(wp.offset, Clip3(-128, 127, pred + codedDelta))
                        << "d " << d << " weight " << wp.weight << " offset " << wp.offset;
                }
    // Of 960 combinations more than 500 must be derived, so the test cannot pass by skipping
    // nearly everything.
    EXPECT_GT(derived, 500);
}

// ---- estimation on source pictures ----

typedef std::function<int(int)> SampleMap;

struct EstimateCase
{
    const char *name;
    // Applied to luma and chroma alike. Results must stay within 0..255, because they are cast to
    // uint8_t without clipping.
    SampleMap current;   // the current picture's samples from the reference's
    int numRefs;
    bool weighted;
    double ratio;        // expected weight / 2^d and offset when weighted
    int offset;
    // Checked for unweighted entries too, which must still hold the neutral weight 2^denom and
    // offset 0.
    int denom;
};

class WeightEstimation : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { zolt_test::setGeometry(64); }

    // The caller owns the picture. Slices are handed raw pointers to it, so it must outlive the
    // estimate that reads them.
    std::unique_ptr<TComPic> picture(const ClipFrame &f, const SampleMap &map)
    {
        // Maps a copy, because the loaded clip is shared by the tests and must stay unchanged.
        ClipFrame mapped = f;
        for (std::vector<uint8_t> &plane : mapped.planes)
            for (uint8_t &v : plane)
                v = (uint8_t)map(v);
        std::unique_ptr<TComPic> pic(new TComPic);
        // EXPECT is used because a gtest ASSERT returns without a value and would not compile in
        // this function.
        EXPECT_TRUE(pic->create(f.width, f.height, 64, 64, g_maxCUDepth, Window(), Window(), 0));
        zolt_test::copyToPicYuv(mapped, *pic->getPicYuvOrg());
        return pic;
    }

    // Loads the clip once and keeps it for the whole run, so the pointer stays valid. Returns null
    // when fewer than n frames were read; callers must check before indexing.
    const ClipFrame *frames(int n)
    {
        static const std::vector<ClipFrame> clip = zolt_test::loadBundledClip(2);
        return (int)clip.size() >= n ? clip.data() : nullptr;
    }
};

TEST_F(WeightEstimation, FadesAreWeightedAndUnchangedContentIsNot)
{
    const ClipFrame *f = frames(1);
    ASSERT_TRUE(f) << "bundled clip unreadable";
    const SampleMap same = [](int v) { return v; };
    // At denominator 6 the fade asks for 0.8 * 64 = 51.2, with five references at 7 for 102.4. The
    // tolerance of 1 below absorbs the rounding to whole weights.
    const EstimateCase cases[] = {
        { "fade", [](int v) { return (int)std::lround(0.8 * v + 20); }, 1, true, 0.8, 20, 6 },
        { "fadeFiveReferences", [](int v) { return (int)std::lround(0.8 * v + 20); }, 5, true, 0.8, 20, 7 },
        { "brighten", [](int v) { return std::min(255, v + 12); }, 1, true, 1.0, 12, 6 },
        { "identical", same, 1, false, 1.0, 0, 6 },
    };
    for (const EstimateCase &c : cases)
    {
        std::unique_ptr<TComPic> ref = picture(*f, same), cur = picture(*f, c.current);
        TComSlice &slice = *cur->getSlice();
        slice.setPic(cur.get());
        slice.setSliceType(P_SLICE);
        slice.setNumRefIdx(0, c.numRefs);
        slice.setNumRefIdx(1, 0);
        // Every index points to the same picture, so all of them must end up with the same
        // weights.
        for (int r = 0; r < c.numRefs; r++)
            slice.setRefPic(ref.get(), 0, r);
        WeightPredAnalysis wpa;
        EXPECT_EQ(wpa.estimate(slice), c.weighted) << c.name;
        for (int r = 0; r < c.numRefs; r++)
            for (int plane = 0; plane < 3; plane++)
            {
                const WpScalingParam &wp = slice.getWpScaling(0, r)[plane];
                EXPECT_EQ(wp.presentFlag, c.weighted) << c.name << " plane " << plane;
                EXPECT_EQ((int)wp.log2WeightDenom, c.denom) << c.name;
                EXPECT_NEAR(wp.weight, c.ratio * (1 << c.denom), 1.0) << c.name << " plane " << plane;
                EXPECT_NEAR(wp.offset, c.offset, 1) << c.name << " plane " << plane;
            }
    }
}

// Real motion without a brightness change (the next frame of the clip), and a B slice whose list-1
// reference already equals the current picture: only the faded list-0 reference is weighted.
TEST_F(WeightEstimation, OnlyReferencesThatPayAreWeighted)
{
    const ClipFrame *f = frames(2);
    ASSERT_TRUE(f) << "bundled clip unreadable";
    const SampleMap same = [](int v) { return v; };
    std::unique_ptr<TComPic> first = picture(f[0], same), second = picture(f[1], same);
    {
        TComSlice &slice = *second->getSlice();
        slice.setPic(second.get());
        slice.setSliceType(P_SLICE);
        slice.setNumRefIdx(0, 1);
        slice.setRefPic(first.get(), 0, 0);
        WeightPredAnalysis wpa;
        EXPECT_FALSE(wpa.estimate(slice));
    }

    // Seen from the darkened copy, the current picture is 2 * (v - 10), so the expected weight is
    // twice neutral, with a negative offset.
    std::unique_ptr<TComPic> dark = picture(f[0], [](int v) { return v / 2 + 10; });
    std::unique_ptr<TComPic> copy = picture(f[0], same);
    // The first frame was the reference above and is now the current picture.
    TComSlice &slice = *first->getSlice();
    slice.setPic(first.get());
    slice.setSliceType(B_SLICE);
    slice.setNumRefIdx(0, 1);
    slice.setNumRefIdx(1, 1);
    slice.setRefPic(dark.get(), 0, 0);
    slice.setRefPic(copy.get(), 1, 0);
    WeightPredAnalysis wpa;
    EXPECT_TRUE(wpa.estimate(slice));
    EXPECT_TRUE(slice.getWpScaling(0, 0)[0].presentFlag);
    // 2 * 64 = 128 at denominator 6, a codable difference of 64. The wider tolerance allows for
    // the precision lost in the integer halving.
    EXPECT_NEAR(slice.getWpScaling(0, 0)[0].weight, 128, 2);
    for (int plane = 0; plane < 3; plane++)
        EXPECT_FALSE(slice.getWpScaling(1, 0)[plane].presentFlag) << plane;
}

} // namespace
