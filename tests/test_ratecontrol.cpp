// Rate control: ABR meets its budget on a looped real clip, CRF spends fewer bits at a higher factor and does
// not depend on the thread layout, and the model stays inside the QP range on hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "common/base/TComRom.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComSlice.h"
#include "encoder/api/param.h"
#include "encoder/ratecontrol/RateControl.h"
#include "support/api_encode.h"
#include "support/clip.h"
#include "zolt.h"

using namespace zolt;

namespace {

// The bundled clip played forwards and backwards until it has n pictures (no jump at the seams).
std::vector<zolt_test::Planar> loopedClip(int n, int &width, int &height)
{
    zolt_test::Clip c = zolt_test::loadClip(ZOLT_TEST_DATA "/foreman_176x144_5f.y4m", 5);
    width = c.width;
    height = c.height;
    std::vector<zolt_test::Planar> frames;
    const int period = 2 * (int)c.frames.size() - 2;
    for (int i = 0; i < n && period > 0; i++)
    {
        const int k = i % period;
        frames.push_back(c.frames[k < (int)c.frames.size() ? k : period - k]);
    }
    return frames;
}

void clipParams(zolt_param_t &p, int width, int height)
{
    zolt_param_default(&p);
    p.logLevel = ZOLT_LOG_ERROR;
    p.sourceWidth = width;
    p.sourceHeight = height;
    p.frameRate = 29;
    p.fpsNum = 30000;
    p.fpsDenom = 1001;
}

} // namespace

TEST(RateControlAbr, LoopedClipMeetsTheTarget)
{
    int width, height;
    std::vector<zolt_test::Planar> frames = loopedClip(48, width, height);
    ASSERT_EQ(48u, frames.size());
    zolt_param_t p;
    clipParams(p, width, height);
    p.rc.bitrate = 150;
    p.bframes = 1;
    zolt_test::EncodedStream e = zolt_test::encodeThroughApi(p, frames);
    ASSERT_TRUE(e.opened);
    // the budget of the true rate, 29.97 pictures per second
    const double kbps = e.stream.size() * 8.0 / (frames.size() * 1001.0 / 30000) / 1000;
    EXPECT_NEAR(150, kbps, 150 * 0.05);
}

TEST(RateControlCrf, HigherFactorGivesFewerBitsWhateverTheThreads)
{
    int width, height;
    std::vector<zolt_test::Planar> frames = loopedClip(8, width, height);
    ASSERT_EQ(8u, frames.size());
    size_t previous = std::numeric_limits<size_t>::max();
    for (double crf : { 18.0, 24.5, 30.0, 36.0 })
    {
        zolt_param_t p;
        clipParams(p, width, height);
        ASSERT_EQ(0, zolt_param_parse(&p, "crf", std::to_string(crf).c_str()));
        p.bframes = 1;
        p.keyframeMax = 8;
        zolt_test::EncodedStream e = zolt_test::encodeThroughApi(p, frames);
        ASSERT_TRUE(e.opened);
        EXPECT_LT(e.stream.size(), previous) << "crf " << crf;
        previous = e.stream.size();
        // the QPs come from the lookahead costs alone: the same stream from another thread layout
        p.frameNumThreads = 3;
        p.poolNumThreads = 4;
        EXPECT_TRUE(e.stream == zolt_test::encodeThroughApi(p, frames).stream) << "crf " << crf;
    }
}

namespace {

// Pictures whose slices rate control reads: types, POCs, references and the QPs it chose.
struct RcRun
{
    std::vector<std::unique_ptr<TComPic>> pictures;

    TComPic *picture(int poc, SliceType type, TComPic *ref0 = nullptr, TComPic *ref1 = nullptr)
    {
        pictures.emplace_back(new TComPic);
        TComPic *pic = pictures.back().get();
        pic->create(16, 16, g_maxCUWidth, g_maxCUHeight, g_maxCUDepth, Window(), Window(), 1);
        TComSlice *slice = pic->getSlice();
        slice->setPOC(poc);
        slice->initSlice();
        slice->setSliceType(type);
        slice->setReferenced(type != B_SLICE);
        TComPic *refs[2] = { ref0, ref1 };
        for (int l = 0; l < 2; l++)
        {
            slice->setNumRefIdx(l, refs[l] ? 1 : 0);
            if (refs[l])
                slice->setRefPic(refs[l], l, 0);
        }
        return pic;
    }
};

// Defaults without log output, with the small CTU the model tests' pictures are cut into.
zolt_param_t quietParams()
{
    zolt_param_t p;
    zolt_param_default(&p);
    p.logLevel = ZOLT_LOG_NONE;
    p.maxCUSize = 16;
    zolt_set_globals(&p);
    return p;
}

} // namespace

// Zero costs (a black picture), costs near the 64-bit limit and degenerate factors keep every QP finite and
// inside [0, 51].
TEST(RateControlModel, QpStaysInRangeOnHostileInput)
{
    zolt_param_t base = quietParams();
    struct Case { const char *what; void (*change)(zolt_param_t &); };
    const Case cases[] = {
        { "abr", [](zolt_param_t &p) { p.rc.rateControlMode = ZOLT_RC_ABR; p.rc.bitrate = 100; } },
        { "abr, degenerate factors", [](zolt_param_t &p) {
              p.rc.rateControlMode = ZOLT_RC_ABR; p.rc.bitrate = 1; p.rc.rateTolerance = 0; p.rc.ipFactor = 0;
              p.rc.pbFactor = -1; p.rc.qCompress = std::nan(""); p.frameRate = 0; p.sourceWidth = 8; } },
        { "crf", [](zolt_param_t &p) { p.rc.rateControlMode = ZOLT_RC_CRF; p.crf = 0; } },
        { "crf 51, infinite factor", [](zolt_param_t &p) {
              p.rc.rateControlMode = ZOLT_RC_CRF; p.crf = 51; p.rc.ipFactor = HUGE_VAL; p.rc.qCompress = 1; } },
    };
    const int64_t costs[] = { 0, 0, 1, std::numeric_limits<int64_t>::max() / 2, 0, 5000, 0 };
    for (const Case &c : cases)
    {
        zolt_param_t p = base;
        p.sourceWidth = p.sourceHeight = 16;
        p.frameRate = 25;
        c.change(p);
        RateControl rc(&p);
        RcRun run;
        TComPic *anchor = run.picture(0, I_SLICE);
        std::vector<TComPic *> order = { anchor };
        // then P at 2k + 2 and B at 2k + 1 between the anchors, in coding order
        for (int k = 0; k + 1 < (int)(sizeof(costs) / sizeof(costs[0])); k++)
        {
            TComPic *next = run.picture(2 * k + 2, P_SLICE, anchor);
            order.push_back(next);
            order.push_back(run.picture(2 * k + 1, B_SLICE, anchor, next));
            anchor = next;
        }
        for (size_t i = 0; i < order.size(); i++)
        {
            const int64_t cost = costs[(i + 1) / 2];
            rc.rateControlStart(order[i], cost);
            const int qp = order[i]->getSlice()->getSliceQp();
            EXPECT_TRUE(qp >= 0 && qp <= 51) << c.what << ", POC " << order[i]->getPOC() << ": QP " << qp;
            rc.rateControlEnd(cost ? 100000 : 0);
        }
    }
}

// CRF lowers a referenced picture's QP as more of it is reused by later pictures, and a B picture between
// two such references takes its QP from their model QPs, not from the lowered ones.
TEST(RateControlCrf, ReusedPicturesTakeLowerQps)
{
    zolt_param_t p = quietParams();
    p.sourceWidth = p.sourceHeight = 64;
    p.rc.rateControlMode = ZOLT_RC_CRF;
    p.crf = 30;
    std::vector<int> qpP, qpB;
    for (double propagation : { 0.0, 0.5, 1.0, 2.0, 4.0 })
    {
        RateControl rc(&p);
        RcRun run;
        TComPic *i0 = run.picture(0, I_SLICE);
        TComPic *p2 = run.picture(2, P_SLICE, i0);
        TComPic *b1 = run.picture(1, B_SLICE, i0, p2);
        i0->getLowres().propagation = p2->getLowres().propagation = propagation;
        b1->getLowres().propagation = 4;   // not referenced: never lowered
        for (TComPic *pic : { i0, p2, b1 })
        {
            rc.rateControlStart(pic, pic == i0 ? 40000 : 8000);
            rc.rateControlEnd(10000);
        }
        qpP.push_back(p2->getSlice()->getSliceQp());
        qpB.push_back(b1->getSlice()->getSliceQp());
        EXPECT_LE(qpP.back(), qpP[0]) << "propagation " << propagation;
        EXPECT_EQ(qpB[0], qpB.back()) << "propagation " << propagation;
    }
    EXPECT_TRUE(std::is_sorted(qpP.rbegin(), qpP.rend()));
    EXPECT_LE(qpP.back(), qpP[0] - 2);
}
