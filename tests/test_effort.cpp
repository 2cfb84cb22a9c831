// Search effort per preset: the mode trials the CU analysis prices by full RD cost, per CTU, on the bundled
// clip. A guard against presets quietly doing more work than they did, or a slower preset trying fewer modes
// than a faster one; how long the work takes is measured in bench/.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "support/api_encode.h"
#include "support/clip.h"
#include "zolt.h"

namespace {

const zolt_test::Clip &foreman()
{
    static const zolt_test::Clip clip = zolt_test::loadClip(ZOLT_TEST_DATA "/foreman_176x144_5f.y4m", 5);
    return clip;
}

struct Layout
{
    int poolThreads, frameThreads;
    bool wpp;
};

// RD evaluations per CTU of the clip coded low-delay P at constant QP 32 with the preset and thread layout.
double rdEvaluationsPerCtu(const char *preset, Layout layout)
{
    zolt_param_t p;
    EXPECT_EQ(0, zolt_param_default_preset(&p, preset));
    p.logLevel = ZOLT_LOG_ERROR;
    p.sourceWidth = foreman().width;
    p.sourceHeight = foreman().height;
    p.frameRate = 25;
    p.bframes = 0;
    p.rc.rateControlMode = ZOLT_RC_CQP;
    p.rc.qp = 32;
    p.poolNumThreads = layout.poolThreads;
    p.frameNumThreads = layout.frameThreads;
    p.bEnableWavefront = layout.wpp;
    const zolt_test::EncodedStream e = zolt_test::encodeThroughApi(p, foreman().frames);
    EXPECT_TRUE(e.opened);
    EXPECT_EQ((int)foreman().frames.size(), e.stats.frames);
    const int ctu = (int)p.maxCUSize;
    const int ctus = ((p.sourceWidth + ctu - 1) / ctu) * ((p.sourceHeight + ctu - 1) / ctu);
    return (double)e.stats.rdEvaluations / ((double)ctus * (double)foreman().frames.size());
}

const Layout kOneThread = { 1, 1, false };

// Fastest first, as zolt_preset_name lists them. maxPerCtu: the count measured with one thread plus about 3 %,
// rounded up. To re-record after a deliberate change of effort, run build/tests/test_effort: it prints each
// preset's count; multiply it by 1.03 and round up.
// deeperOnly: the preset tries the same modes as the one before it and only searches deeper within each trial
// (transform depth, motion range). Its count then moves only with the decisions the deeper search makes, so
// it is held near the count of the last preset that changed the modes instead of above the one before it.
struct PresetEffort
{
    const char *preset;
    double maxPerCtu;
    bool deeperOnly;
};
const PresetEffort kEfforts[] = {
    { "ultrafast", 22, false }, { "superfast", 56, false }, { "veryfast", 80, false }, { "faster", 102, false },
    { "fast", 111, false },     { "medium", 137, false },    { "slow", 137, true },      { "slower", 137, true },
    { "veryslow", 137, true },  { "placebo", 295, false },
};
const double kDeeperOnlyTolerance = 0.05;   // relative: slow..veryslow stay within 5 % of medium

TEST(Effort, EveryPresetStaysUnderItsBoundAndSlowerPresetsTryNoFewerModes)
{
    ASSERT_EQ(5u, foreman().frames.size());
    int listed = 0;
    while (zolt_preset_name(listed))
        listed++;
    ASSERT_EQ((int)(sizeof(kEfforts) / sizeof(kEfforts[0])), listed);
    double previous = 0, modesChanged = 0;
    for (int i = 0; i < listed; i++)
    {
        const PresetEffort &e = kEfforts[i];
        ASSERT_STREQ(zolt_preset_name(i), e.preset);
        const double perCtu = rdEvaluationsPerCtu(e.preset, kOneThread);
        printf("%-9s %.2f RD evaluations per CTU\n", e.preset, perCtu);
        EXPECT_LE(perCtu, e.maxPerCtu) << e.preset;
        if (e.deeperOnly)
            EXPECT_LE(std::fabs(perCtu - modesChanged), kDeeperOnlyTolerance * modesChanged) << e.preset;
        else
        {
            EXPECT_GE(perCtu, previous) << e.preset << " tries fewer modes than the preset before it";
            modesChanged = perCtu;
        }
        previous = perCtu;
    }
}

// The rows count apart and are summed once done: pool size and frame threads change nothing. Wavefront coding
// is part of the stream (each row starts from the contexts of the row above), so it changes some decisions and
// with them the count a little; a one-thread pool codes without it.
TEST(Effort, TheCountDoesNotDependOnTheThreadLayout)
{
    ASSERT_EQ(5u, foreman().frames.size());
    const double single = rdEvaluationsPerCtu("medium", kOneThread);
    EXPECT_EQ(single, rdEvaluationsPerCtu("medium", { 1, 2, false }));
    const double wavefront = rdEvaluationsPerCtu("medium", { 2, 1, true });
    EXPECT_EQ(wavefront, rdEvaluationsPerCtu("medium", { 4, 2, true }));
    EXPECT_NEAR(single, wavefront, 0.05 * single);   // every row counted, not only the first
}

} // namespace
