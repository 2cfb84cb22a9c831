// Rate-distortion optimised quantisation and the coefficient context derivations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "common/transform/TComTrQuant.h"
#include "common/transform/TComTrQuantTables.h"
#include "common/base/TComRom.h"
#include "common/picture/TComSlice.h"
#include "encoder/entropy/TEncSbac.h"
#include "encoder/entropy/TEncBinCABAC.h"
#include "encoder/ratecontrol/lambda.h"
#include "common/primitives/primitives.h"
#include "support/residual_blocks.h"

using namespace zolt;

namespace {

// Hand-worked rows pin the derivation, and a sweep afterwards checks its bounds. For instance,
// pattern 1 at (5,4) in a 16x16 luma block expects 26: 21 for the large luma sizes, 3 for lying
// outside the first 4x4 group, and 2 because the position is in the top row of its group, where
// (5,6) only gets 24.
TEST(CoefficientContexts, SigCtxInc)
{
    // 4x4 blocks use pattern -1 because they have a single group and so no neighbouring groups;
    // there the increment depends on the position alone, which is why scan 2 at (2,1) still
    // expects the plain table value 4.
    struct Case { int pattern; uint32_t scanIdx; int x, y, log2n; TextType ttype; int expected; };
    const Case cases[] = {
        { 0, 0, 0, 0, 3, TEXT_LUMA, 0 },        { 3, 1, 0, 0, 5, TEXT_CHROMA_U, 0 },
        { -1, 0, 1, 0, 2, TEXT_LUMA, 1 },       { -1, 0, 0, 1, 2, TEXT_LUMA, 2 },
        { -1, 2, 2, 1, 2, TEXT_LUMA, 4 },       { -1, 0, 3, 3, 2, TEXT_LUMA, 8 },
        { -1, 0, 1, 2, 2, TEXT_CHROMA_V, 6 },   { -1, 0, 3, 2, 2, TEXT_LUMA, 8 },
        { 0, 0, 1, 0, 3, TEXT_LUMA, 10 },       { 0, 0, 4, 0, 3, TEXT_LUMA, 14 },
        { 0, 1, 1, 0, 3, TEXT_LUMA, 16 },       { 0, 2, 3, 3, 3, TEXT_LUMA, 15 },
        { 0, 0, 1, 1, 3, TEXT_CHROMA_U, 10 },   { 0, 1, 1, 1, 3, TEXT_CHROMA_U, 10 },
        { 1, 0, 5, 6, 4, TEXT_LUMA, 24 },       { 1, 0, 5, 4, 4, TEXT_LUMA, 26 },
        { 2, 0, 5, 6, 4, TEXT_LUMA, 25 },       { 3, 0, 5, 6, 4, TEXT_LUMA, 26 },
        { 0, 0, 2, 1, 5, TEXT_CHROMA_U, 12 },   { 3, 0, 7, 7, 5, TEXT_CHROMA_V, 14 },
        { 0, 0, 1, 1, 5, TEXT_LUMA, 22 },       { 2, 0, 2, 0, 4, TEXT_CHROMA_U, 12 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, TComTrQuant::getSigCtxInc(c.pattern, c.scanIdx, c.x, c.y, c.log2n, c.ttype))
            << "pattern " << c.pattern << " scan " << c.scanIdx << " pos " << c.x << "," << c.y << " log2 " << c.log2n
            << " type " << c.ttype;

    // Every increment stays inside the component's contexts: 27 luma, 15 chroma.
    for (int log2n = 2; log2n <= 5; log2n++)
        for (int pattern = 0; pattern < 4; pattern++)
            for (uint32_t scanIdx = 0; scanIdx < 3; scanIdx++)
                for (int y = 0; y < (1 << log2n); y++)
                    for (int x = 0; x < (1 << log2n); x++)
                    {
                        // The sweep keeps to the same convention, so for 4x4 the pattern loop
                        // repeats one case instead of passing a pattern that size does not have.
                        const int p = log2n == 2 ? -1 : pattern;
                        ASSERT_LT(TComTrQuant::getSigCtxInc(p, scanIdx, x, y, log2n, TEXT_LUMA), 27);
                        ASSERT_LT(TComTrQuant::getSigCtxInc(p, scanIdx, x, y, log2n, TEXT_CHROMA_U), 15);
                    }
}

// In the expected pattern, bit 0 stands for a coded group to the right and bit 1 for one below,
// while the group context is 1 as soon as either is set. Flags are indexed in raster order of
// groups, so with 16x16 and its 4 groups per row, flag 7 is group (3,1), which lies below (3,0)
// and gives pattern 2.
TEST(CoefficientContexts, GroupNeighbours)
{
    struct Case { int size; std::vector<int> flagged; uint32_t cgX, cgY; int pattern; int groupCtx; };
    const Case cases[] = {
        { 4, { 0 }, 0, 0, -1, 0 },
        { 16, { 1, 4 }, 0, 0, 3, 1 },      // right (1,0) and below (0,1)
        { 16, { 1 }, 0, 0, 1, 1 },
        { 16, { 4 }, 0, 0, 2, 1 },
        { 16, { 0, 5 }, 1, 0, 2, 1 },      // only below (1,1) counts, left and diagonal do not
        { 16, { 7 }, 3, 0, 2, 1 },         // right border: nothing to the right
        { 16, { 0, 1, 2 }, 3, 0, 0, 0 },
        { 16, { 13 }, 0, 3, 1, 1 },        // bottom border
        { 8, { 1, 2, 3 }, 1, 1, 0, 0 },    // last group of 8x8 has no neighbours
        { 8, { 3 }, 0, 1, 1, 1 },
        { 32, { 9 }, 1, 0, 2, 1 },
        { 32, { 63 }, 7, 6, 2, 1 },
    };
    for (const Case &c : cases)
    {
        // 64 entries cover the largest case, 32x32 with its 8 by 8 groups; smaller sizes use only
        // the front of the array, with a shorter row.
        std::vector<uint32_t> flags(64, 0);
        for (int i : c.flagged)
            flags[i] = 1;
        EXPECT_EQ(c.pattern, TComTrQuant::calcPatternSigCtx(flags.data(), c.cgX, c.cgY, c.size, c.size))
            << "size " << c.size << " group " << c.cgX << "," << c.cgY;
        EXPECT_EQ(c.groupCtx, TComTrQuant::getSigCoeffGroupCtxInc(flags.data(), c.cgX, c.cgY, c.size, c.size))
            << "size " << c.size << " group " << c.cgX << "," << c.cgY;
    }
}

// The zeros at the end of a block, at every QP and size, with the reference and the detected kernels: the last
// position whose level rounds to non-zero, the levels cleared, and the uncoded cost equal to the per-coefficient
// sum sq(|c| * q) * unit / q^2 taken from the end of the scan, to the last bit: for every single magnitude that
// rounds to zero, and for random tails behind a level at a random position.
TEST(RdoqZeroTail, MatchesThePerCoefficientSum)
{
    TComTrQuant trQuant;
    ASSERT_TRUE(trQuant.create());
    std::mt19937 rng(11);
    for (int cpuid : { 1, 0 })
    {
        zolt_setup_primitives(NULL, cpuid);   // also the scan tables
        for (int log2n = 2; log2n <= 5; log2n++)
            for (int qp = 0; qp <= 51; qp++)
            {
                trQuant.setQPforQuant(qp, TEXT_LUMA, 0, 0);
                // The QP splits into a shift part and a scale part: per adds one bit of shift for
                // every 6 QP steps, and q is the multiplier for the remainder.
                const int n = 1 << log2n, per = qp / 6, q = g_quantScales[qp % 6];
                // Half of one quantisation step in the scaled domain, where the full shift is 21 +
                // per - log2n. A coefficient rounds to zero exactly while |c| * q stays below this
                // value.
                const int64_t half = int64_t(1) << (21 + per - log2n - 1);
                // With q = 16384, a 4x4 block and per 0, half is 262144, so below is 262143 /
                // 16384 = 15 and above is 16, whose product reaches half exactly and therefore
                // rounds up to 1.
                const int32_t below = (int32_t)((half - 1) / q), above = below + 1;   // largest zero, smallest one
                const double w = TComTrQuant::zeroCostUnit(log2n - 2) / ((double)q * q);
                const uint32_t *scan = g_sigLastScan[0][log2n - 1];
                auto check = [&](const std::vector<int32_t> &coef, int lastLevel) {
                    // The levels start with a non-zero filler, so the comparison with an all-zero
                    // block proves that zeroTail itself cleared every entry, including those in
                    // front of the last level.
                    std::vector<int32_t> levels(n * n, 0x55);
                    const TComTrQuant::ZeroTail tail = trQuant.zeroTail(coef.data(), levels.data(), log2n, 0, scan,
                                                                        groupScanOrder(log2n, 0));
                    double cost = 0;
                    // The sum has to run from the end of the scan downwards, because
                    // floating-point addition depends on its order and the result is compared with
                    // == and not with a tolerance.
                    for (int p = n * n - 1; p > lastLevel; p--)
                    {
                        const double scaled = (double)std::abs(coef[scan[p]]) * q;
                        cost += scaled * scaled * w;
                    }
                    return tail.last == lastLevel && tail.cost == cost && levels == std::vector<int32_t>(n * n, 0);
                };

                std::vector<int32_t> single(n * n, 0);
                // The smallest magnitude that rounds to non-zero sits at the first scan position,
                // so the tail must stop at 0. This also tests the rounding boundary from above,
                // with a negative sign.
                single[scan[0]] = -above;
                for (int32_t c = 0; c <= below; c++)
                {
                    // The sign alternates with the magnitude, odd values positive and even ones
                    // negative, so both signs pass through the kernel without doubling the number
                    // of runs.
                    single[scan[n * n - 1]] = c % 2 ? c : -c;
                    ASSERT_TRUE(check(single, 0)) << "size " << n << " qp " << qp << " magnitude " << c;
                }
                std::uniform_int_distribution<int32_t> tailValue(-below, below);
                for (int trial = 0; trial < 4; trial++)
                {
                    // Trial 0 has no level at all: the tail is then the whole block, the reported
                    // last position must be -1 and the cost covers all n * n coefficients.
                    const int lastLevel = trial == 0 ? -1 : (int)(rng() % (n * n));
                    std::vector<int32_t> coef(n * n);
                    for (int p = 0; p < n * n; p++)
                    {
                        const int32_t v = tailValue(rng);
                        // Odd trials put the smallest non-zero magnitude at the chosen position,
                        // even ones a very large value. Coefficients in front of it are scaled by
                        // 7, so many of them would round to non-zero too, and the search must
                        // still report the later position and leave them out of the cost.
                        coef[scan[p]] = p == lastLevel ? (trial % 2 ? -above : 1 << 20) : (p < lastLevel ? 7 * v : v);
                    }
                    ASSERT_TRUE(check(coef, lastLevel)) << "size " << n << " qp " << qp << " trial " << trial;
                }
            }
    }
}

TUQuantInfo makeTu(bool intra, bool signHiding, uint32_t scanIdx = 0)
{
    TUQuantInfo tu = TUQuantInfo();
    tu.intra = intra;
    tu.iSlice = intra;
    tu.signHiding = signHiding;
    tu.scanIdx = scanIdx;
    tu.cbfCtx = intra ? 1 : 0;
    tu.rootCbf = false;
    return tu;
}

// Every context bin costs one bit: a neutral estimate for the structural tests.
void fillFlatEstimate(estBitsSbacStruct &est)
{
    // The structure is filled as a flat array of 32-bit integers, which relies on it holding
    // nothing but such fields. A value of 32768 is one bit, the same unit codeBlock divides by.
    int32_t *p = reinterpret_cast<int32_t *>(&est);
    for (size_t i = 0; i < sizeof(est) / sizeof(int32_t); i++)
        p[i] = 32768;
    // The last-position prices rise with the prefix, from 1 bit for prefix 0 to 32 bits for prefix
    // 31, so a last position further out costs more.
    for (int g = 0; g < 32; g++)
        est.lastXBits[g] = est.lastYBits[g] = 32768 * (g + 1);
}

// Each test gets its own quantiser with RDOQ on and a freshly filled flat estimate, so the prices
// one test overwrites cannot reach the next. Tests set the QP and the lambda themselves before
// they call quantise.
class RdoqTest : public ::testing::Test
{
protected:
    // Runs once before the suite's first test and selects the kernels again, since the zero tail
    // test above ends with a different setup.
    static void SetUpTestSuite() { zolt_setup_primitives(NULL, 1); }
    void SetUp() override
    {
        ASSERT_TRUE(trQuant.create());
        trQuant.init(true, true);
        fillFlatEstimate(*trQuant.m_estBitsSbac);
    }

    // Returns the sum of the absolute levels. The residual comes in by value because transformNxN
    // takes a mutable pointer, and lastPos is handed through uninitialised by this helper, so a
    // caller's sentinel shows whether it was written.
    uint32_t quantise(const TUQuantInfo &tu, std::vector<int16_t> res, int n, std::vector<int32_t> &levels,
                      int32_t &lastPos, TextType ttype = TEXT_LUMA)
    {
        levels.assign(n * n, 0);
        return trQuant.transformNxN(tu, res.data(), n, levels.data(), n, n, ttype, &lastPos);
    }

    TComTrQuant trQuant;
};

// Values are uniform in [-range, range] with both ends included, so range must fit 16 bits. The
// generator is passed by reference: successive calls give different blocks, while the fixed seed
// of each test keeps the whole sequence repeatable.
std::vector<int16_t> randomResidual(int n, std::mt19937 &rng, int range)
{
    std::uniform_int_distribution<int> d(-range, range);
    std::vector<int16_t> r(n * n);
    for (auto &v : r) v = (int16_t)d(rng);
    return r;
}

// A single residual sample of 1 at (1,1) is far too weak to reach a level at QP 37. The block must
// return 0, and lastPos must keep the sentinel, so callers may only read it when the returned sum
// is non-zero.
TEST_F(RdoqTest, AllZeroBlockLeavesOutputsAlone)
{
    trQuant.setQPforQuant(37, TEXT_LUMA, 0, 0);
    trQuant.setLambdaValue(100.0);
    for (int n = 4; n <= 32; n *= 2)
    {
        std::vector<int16_t> res(n * n, 0);
        res[n + 1] = 1;
        std::vector<int32_t> levels;
        int32_t lastPos = -77;
        EXPECT_EQ(0u, quantise(makeTu(true, true), res, n, levels, lastPos));
        EXPECT_EQ(std::vector<int32_t>(n * n, 0), levels);
        EXPECT_EQ(-77, lastPos);
    }
}

// With a vanishing lambda only distortion counts: RDOQ is rounding to the nearest level.
TEST_F(RdoqTest, NegligibleLambdaRoundsToNearest)
{
    // A separate table with the C kernels supplies the coefficients for the expected values,
    // independently of the kernels the quantiser itself uses.
    EncoderPrimitives ref = EncoderPrimitives();
    Setup_C_DCTPrimitives(ref);
    std::mt19937 rng(1);
    trQuant.setLambdaValue(1e-9);
    for (int log2n = 2; log2n <= 5; log2n++)
        for (int qp : { 4, 22, 37 })
        {
            // At QP 22 and 8x8, per is 3, rem is 4 and the shift is 21 + 3 - 3 = 21.
            const int n = 1 << log2n, per = qp / 6, rem = qp % 6, qbits = 21 + per - log2n;
            trQuant.setQPforQuant(qp, TEXT_LUMA, 0, 0);
            for (int iter = 0; iter < 4; iter++)
            {
                const std::vector<int16_t> res = randomResidual(n, rng, 100);
                std::vector<int16_t> copy = res;
                std::vector<int32_t> coef(n * n), levels;
                // Intra luma uses the DST at 4x4 and the DCT at the larger sizes, so the expected
                // coefficients must be computed with the same choice as the block that
                // makeTu(true, ...) describes.
                ref.dct[log2n == 2 ? DST_4x4 : DCT_4x4 + log2n - 2](copy.data(), coef.data(), n);
                int32_t lastPos;
                quantise(makeTu(true, false), res, n, levels, lastPos);
                for (int i = 0; i < n * n; i++)
                {
                    const int64_t scaled = std::abs((int64_t)coef[i]) * g_quantScales[rem];
                    // Low bits equal to exactly half a step mean both neighbouring levels have the
                    // same distortion. At QP 4 and 4x4, with q = 16384 and a shift of 19,
                    // magnitude 16 is such a tie, while 17 gives (278528 + 262144) >> 19 = 1.
                    if ((scaled & ((1 << qbits) - 1)) == (1 << (qbits - 1)))
                        continue;   // exact tie between two levels: rate decides
                    const int64_t l = (scaled + (1 << (qbits - 1))) >> qbits;
                    ASSERT_EQ(coef[i] < 0 ? -l : l, levels[i]) << "size " << n << " qp " << qp << " at " << i;
                }
            }
        }
}

// With such a lambda a single bit outweighs any distortion these residuals can cause, so the empty
// block wins although the residual is strong. It must look to the caller just like a block that
// quantised to zero: sum 0, no levels, lastPos untouched.
TEST_F(RdoqTest, HugeLambdaCodesNothing)
{
    std::mt19937 rng(2);
    trQuant.setQPforQuant(22, TEXT_LUMA, 0, 0);
    trQuant.setLambdaValue(1e15);
    for (int n = 4; n <= 32; n *= 2)
    {
        std::vector<int32_t> levels;
        int32_t lastPos = -5;
        EXPECT_EQ(0u, quantise(makeTu(true, true), randomResidual(n, rng, 255), n, levels, lastPos));
        EXPECT_EQ(std::vector<int32_t>(n * n, 0), levels);
        EXPECT_EQ(-5, lastPos);
    }
}

// Levels keep the source sign, never exceed the nearest level, and lastPos/absSum describe the output.
TEST_F(RdoqTest, OutputDescribesItself)
{
    EncoderPrimitives ref = EncoderPrimitives();
    Setup_C_DCTPrimitives(ref);
    std::mt19937 rng(3);
    for (int log2n = 2; log2n <= 5; log2n++)
        for (uint32_t scanIdx = 0; scanIdx < (log2n <= 3 ? 3u : 1u); scanIdx++)
            for (int qp : { 12, 27, 40 })
            {
                const int n = 1 << log2n, per = qp / 6, rem = qp % 6, qbits = 21 + per - log2n;
                trQuant.setQPforQuant(qp, TEXT_LUMA, 0, 0);
                trQuant.setLambdaValue(zolt_lambda2_tab_I[qp]);
                const uint32_t *scan = g_sigLastScan[scanIdx][log2n - 1];
                for (int iter = 0; iter < 6; iter++)
                {
                    const std::vector<int16_t> res = randomResidual(n, rng, 20 + 40 * iter);
                    std::vector<int16_t> copy = res;
                    std::vector<int32_t> coef(n * n), levels;
                    ref.dct[log2n == 2 ? DST_4x4 : DCT_4x4 + log2n - 2](copy.data(), coef.data(), n);
                    int32_t lastPos = -1;
                    // Sign hiding stays off here, because its parity correction changes levels by
                    // one and could push one above the nearest level, which is the upper bound
                    // checked below.
                    const uint32_t absSum = quantise(makeTu(true, false, scanIdx), res, n, levels, lastPos);
                    uint32_t sum = 0;
                    int lastScan = -1;
                    for (int p = 0; p < n * n; p++)
                    {
                        const uint32_t b = scan[p];
                        // Plain rounding of the magnitude, used as the upper bound: RDOQ may lower
                        // a level to save bits but must not raise it.
                        const int64_t nearest = (std::abs((int64_t)coef[b]) * g_quantScales[rem] + (1 << (qbits - 1))) >> qbits;
                        ASSERT_LE(std::abs(levels[b]), nearest);
                        if (levels[b])
                        {
                            ASSERT_EQ(coef[b] < 0, levels[b] < 0);
                            lastScan = p;
                        }
                        sum += std::abs(levels[b]);
                    }
                    EXPECT_EQ(sum, absSum);
                    // lastPos is a raster position, so the last non-zero scan index is mapped
                    // through the scan before comparing. An all-zero result is left out, since
                    // lastPos is not written then.
                    if (lastScan >= 0)
                    {
                        EXPECT_EQ((int)scan[lastScan], lastPos);
                    }
                }
            }
}

// With sign hiding the sign of a group's first non-zero level in scan order is not sent but read
// from the parity of the level sum: even means positive, odd negative. Levels -2 and 1 sum to 3 in
// magnitude, so the decoder infers the negative sign correctly.
TEST_F(RdoqTest, SignHidingGivesTheInferredParity)
{
    std::mt19937 rng(4);
    int hidden = 0;
    for (int log2n = 2; log2n <= 5; log2n++)
        for (int qp : { 17, 22, 27, 32 })
        {
            const int n = 1 << log2n;
            trQuant.setQPforQuant(qp, TEXT_LUMA, 0, 0);
            trQuant.setLambdaValue(zolt_lambda2_tab_I[qp]);
            std::vector<std::vector<int16_t> > blocks = zolt_test::foremanResiduals(n, 10);
            for (int i = 0; i < 4; i++)
                blocks.push_back(randomResidual(n, rng, 120));
            for (const auto &res : blocks)
            {
                std::vector<int32_t> levels;
                int32_t lastPos;
                quantise(makeTu(true, true), res, n, levels, lastPos);
                const uint32_t *scan = g_sigLastScan[0][log2n - 1];
                // The scan lists the coefficients group by group, so each run of 16 entries is one
                // 4x4 group.
                for (int g = 0; g < n * n / 16; g++)
                {
                    int first = -1, last = -1, sum = 0;
                    for (int k = 0; k < 16; k++)
                        if (levels[scan[16 * g + k]])
                        {
                            if (first < 0) first = k;
                            last = k;
                            sum += std::abs(levels[scan[16 * g + k]]);
                        }
                    // A sign is hidden only when the first and last non-zero levels of the group
                    // are at least 4 scan positions apart; closer groups send every sign and have
                    // no parity rule.
                    if (first >= 0 && last - first >= 4)
                    {
                        ASSERT_EQ(sum & 1, levels[scan[16 * g + first]] < 0 ? 1 : 0) << "size " << n << " group " << g;
                        hidden++;
                    }
                }
            }
        }
    // Guards against an empty pass: without enough qualifying groups the parity assertion would
    // hardly run.
    EXPECT_GT(hidden, 50);
}

// The empty alternative is priced with rqt_root_cbf for inter luma at depth 0, else with the block's cbf.
TEST_F(RdoqTest, EmptyBlockPricedWithTheRightFlag)
{
    struct Case { bool rootCbf; uint32_t cbfCtx; bool expensiveRoot; bool expectCoded; };
    const Case cases[] = {
        { true, 0, true, false },    // coding needs a costly root flag: drop the block
        { true, 0, false, true },
        { false, 0, true, true },    // the root flag does not matter
        { false, 6, false, true },
    };
    std::mt19937 rng(5);
    const std::vector<int16_t> res = randomResidual(8, rng, 60);
    trQuant.setQPforQuant(27, TEXT_LUMA, 0, 0);
    trQuant.setLambdaValue(zolt_lambda2_non_I[27]);
    for (const Case &c : cases)
    {
        // The estimate is rebuilt for every case, otherwise the costly root flag of one case would
        // still be in force in the next.
        fillFlatEstimate(*trQuant.m_estBitsSbac);
        if (c.expensiveRoot)
            trQuant.m_estBitsSbac->rootCbfBits[0][1] = 1 << 30;
        TUQuantInfo tu = makeTu(false, false);
        tu.rootCbf = c.rootCbf;
        tu.cbfCtx = c.cbfCtx;
        std::vector<int32_t> levels;
        int32_t lastPos;
        EXPECT_EQ(c.expectCoded, quantise(tu, res, 8, levels, lastPos) > 0)
            << "root " << c.rootCbf << " ctx " << c.cbfCtx << " expensive " << c.expensiveRoot;
    }
}

// A costly coded_sub_block_flag empties the middle groups but never group 0 or the last group.
TEST_F(RdoqTest, GroupZeroingSparesFirstAndLastGroup)
{
    const int n = 16;
    trQuant.setQPforQuant(22, TEXT_LUMA, 0, 0);
    trQuant.setLambdaValue(1.0);
    // Both contexts of the flag get the same huge price, so a middle group is dropped whatever its
    // neighbours hold. The first group and the group with the last position send no such flag and
    // so do not pay for it.
    trQuant.m_estBitsSbac->sigCgBits[0][1] = trQuant.m_estBitsSbac->sigCgBits[1][1] = 1 << 30;
    // Levels 3 at the start of groups 0, 5 and 15 of the diagonal scan; the residual is their
    // reconstruction, so quantising it gives them back up to rounding noise.
    const uint32_t *scan = g_sigLastScan[0][3];
    std::vector<int32_t> coefLevels(n * n, 0);
    for (int g : { 0, 5, 15 })
        for (int k = 0; k < 3; k++)
            coefLevels[scan[16 * g + k]] = 3;
    std::vector<int16_t> res(n * n);
    trQuant.invtransformNxN(false, TComTrQuant::NO_MODE, res.data(), n, coefLevels.data(), n, n, 0);
    std::vector<int32_t> levels;
    int32_t lastPos;
    ASSERT_GT(quantise(makeTu(true, false), res, n, levels, lastPos), 0u);
    for (int g = 0; g < 16; g++)
    {
        int nonZero = 0;
        for (int k = 0; k < 16; k++)
            nonZero += levels[scan[16 * g + k]] != 0;
        // Groups 0 and 15 keep their levels, whereas group 5, which started with the same three
        // levels of 3, must end up empty like the groups that had none.
        if (g == 0 || g == 15)
        {
            EXPECT_GT(nonZero, 0) << "group " << g;
        }
        else
        {
            EXPECT_EQ(0, nonZero) << "group " << g;
        }
    }
}

// The last position is priced with its coordinates swapped for the vertical scan: only a last position
// in row 0 (column 0 for the vertical scan) has a cheap y prefix here.
TEST_F(RdoqTest, LastPositionCostFollowsTheScan)
{
    // In the diagonal and horizontal scans raster 12 comes last and its y of 3 is dear, so it is
    // dropped and raster 1 becomes the last position. In the vertical scan raster 1 comes last,
    // and its swapped coordinates (0,1) carry the dear y, while raster 12 becomes (3,0) and is
    // free.
    struct Case { uint32_t scanIdx; int keptRaster; int droppedRaster; };
    const Case cases[] = { { 0, 1, 12 }, { 1, 1, 12 }, { 2, 12, 1 } };
    trQuant.setQPforQuant(22, TEXT_LUMA, 0, 0);
    trQuant.setLambdaValue(zolt_lambda2_tab_I[22]);
    for (int g = 1; g < 32; g++)
    {
        trQuant.m_estBitsSbac->lastXBits[g] = 0;
        // Each non-zero y prefix costs 1 << 26, or 2048 bits, and every x prefix is free, so the y
        // coordinate as coded alone decides which level survives.
        trQuant.m_estBitsSbac->lastYBits[g] = 1 << 26;
    }
    trQuant.m_estBitsSbac->lastXBits[0] = trQuant.m_estBitsSbac->lastYBits[0] = 0;
    std::vector<int32_t> source(16, 0);
    source[1] = source[12] = 1;   // (x 1, y 0) and (x 0, y 3)
    std::vector<int16_t> res(16);
    trQuant.invtransformNxN(false, 26, res.data(), 4, source.data(), 4, 4, 0);
    for (const Case &c : cases)
    {
        std::vector<int32_t> levels;
        int32_t lastPos = -1;
        quantise(makeTu(true, false, c.scanIdx), res, 4, levels, lastPos);
        EXPECT_EQ(1, levels[c.keptRaster]) << "scan " << c.scanIdx;
        EXPECT_EQ(0, levels[c.droppedRaster]) << "scan " << c.scanIdx;
        EXPECT_EQ(c.keptRaster, lastPos) << "scan " << c.scanIdx;
    }
}

// A 4x4 intra luma residual whose quantisation at the current QP gives back the given raster levels.
std::vector<int16_t> residualOf(TComTrQuant &trQuant, const std::vector<std::pair<int, int> > &levels)
{
    std::vector<int32_t> coef(16, 0);
    for (const auto &l : levels)
        coef[l.first] = l.second;
    std::vector<int16_t> res(16);
    // The reconstruction uses the quantiser's current step size, so setQPforQuant has to be called
    // before this helper.
    trQuant.invtransformNxN(false, 26, res.data(), 4, coef.data(), 4, 4, 0);
    return res;
}

// With significance made prohibitively expensive, levels that could round to 0 or 1..2 go to 0,
// but a position whose nearest level is 3 or more keeps a non-zero level.
TEST_F(RdoqTest, LargeLevelsSurviveCostlySignificance)
{
    trQuant.setQPforQuant(22, TEXT_LUMA, 0, 0);
    trQuant.setLambdaValue(zolt_lambda2_tab_I[22]);
    // Each significant flag now costs 8192 bits. The level at raster 13 is the last one, whose
    // significance is implied and not sent, so only the level at raster 0 still has to pay.
    for (int c = 0; c < 42; c++)
        trQuant.m_estBitsSbac->sigBits[c][1] = 1 << 28;
    // An empty block costs 16384 bits, twice the price of that one flag, so keeping the two large
    // levels remains the cheaper way out.
    trQuant.m_estBitsSbac->cbfBits[1][0] = 1 << 29;   // dropping the block is dearer still
    const std::vector<int16_t> res = residualOf(trQuant, { { 13, 3 }, { 2, 1 }, { 1, 2 }, { 0, 3 } });
    std::vector<int32_t> levels;
    int32_t lastPos = -1;
    quantise(makeTu(true, false), res, 4, levels, lastPos);
    // The bound is 2 and not 3 because RDOQ may still lower a level by one; what matters is that
    // it does not reach zero.
    EXPECT_GE(levels[13], 2);
    EXPECT_GE(levels[0], 2);
    EXPECT_EQ(0, levels[1]);
    EXPECT_EQ(0, levels[2]);
    EXPECT_EQ(13, lastPos);
}

// The last-position search gives up at the first level above 1: even when only the DC position has
// a cheap last-position code, the level 2 at raster 8 (and the last level behind it) stay.
TEST_F(RdoqTest, LastPositionSearchStopsAtLevelAboveOne)
{
    trQuant.setQPforQuant(22, TEXT_LUMA, 0, 0);
    trQuant.setLambdaValue(zolt_lambda2_tab_I[22]);
    // Any last position outside row 0 or column 0 pays 2048 bits per coordinate. Rasters 12 and 8
    // both lie in column 0 and pay for y only, so ending at DC would save 2048 bits if the search
    // got that far.
    for (int g = 1; g < 32; g++)
        trQuant.m_estBitsSbac->lastXBits[g] = trQuant.m_estBitsSbac->lastYBits[g] = 1 << 26;
    trQuant.m_estBitsSbac->lastXBits[0] = trQuant.m_estBitsSbac->lastYBits[0] = 0;
    trQuant.m_estBitsSbac->cbfBits[1][0] = 1 << 28;   // dropping the block is no way out
    const std::vector<int16_t> res = residualOf(trQuant, { { 12, 1 }, { 8, 2 }, { 0, 1 } });
    std::vector<int32_t> levels;
    int32_t lastPos = -1;
    quantise(makeTu(true, false), res, 4, levels, lastPos);
    EXPECT_EQ(2, levels[8]);
    EXPECT_EQ(1, levels[0]);
    // Either raster 12 or raster 8 may be the last position; only a search that ran past the level
    // 2 would arrive at 0.
    EXPECT_NE(0, lastPos);
}

// RD cost of coding real and random residuals with RDOQ against plain rounding, measured with the
// counting CABAC engine on running contexts, distortion in the sample domain. RDOQ must win in every
// combination of block type, size and QP.
struct RdTotals
{
    // Sums of distortion plus lambda times bits over all blocks of all combinations, one per
    // quantiser.
    double plain = 0, rdoq = 0;
};

struct MeasuredCoder
{
    TComSlice slice;
    TComPPS pps;
    TEncBinCABACCounter counter;
    TEncSbac sbac;

    // The slice needs its type and QP before resetEntropy, because the initial context states are
    // derived from both. From then on the contexts adapt from block to block, as in a real stream.
    MeasuredCoder(SliceType sliceType, int qp)
    {
        slice.setPPS(&pps);
        slice.setSliceType(sliceType);
        slice.setSliceQp(qp);
        sbac.init(&counter);
        sbac.setSlice(&slice);
        sbac.resetEntropy();
    }
};

// Returns the cost of one block as squared error plus lambda times bits; an error of 1000 and 40
// bits at lambda 10 give 1400. Calls on the same coder are order dependent, since each coded block
// changes the contexts that price the next.
double codeBlock(TComTrQuant &trQuant, MeasuredCoder &coder, const TUQuantInfo &tu, const std::vector<int16_t> &res,
                 int n, TextType ttype, double lambda)
{
    // The prices must be refreshed from the running contexts before transformNxN, which weighs its
    // decisions with them.
    coder.sbac.estBit(trQuant.m_estBitsSbac, n, n, ttype);
    const estBitsSbacStruct est = *trQuant.m_estBitsSbac;
    // The reconstruction starts at zero, so a block without levels is charged the full energy of
    // its residual.
    std::vector<int16_t> work = res, recon(n * n, 0);
    std::vector<int32_t> levels(n * n);
    int32_t lastPos = -1;
    const uint32_t absSum = trQuant.transformNxN(tu, work.data(), n, levels.data(), n, n, ttype, &lastPos);
    bool coded = false;
    for (int32_t l : levels)
        coded |= l != 0;
    // The cbf flag is not coded through the counter but priced from the estimate, for empty and
    // coded blocks alike, so dropping a block is not free.
    double bits = est.cbfBits[tu.cbfCtx][coded ? 1 : 0] / 32768.0;
    if (coded)
    {
        // The counter keeps running across blocks, so this block's share is the difference, again
        // in units of 1/32768 bit.
        const uint64_t before = coder.counter.getFracBits();
        coder.sbac.codeResidual(levels.data(), g_convertToBit[n] + 2, tu.scanIdx, ttype == TEXT_LUMA, tu.signHiding);
        bits += (coder.counter.getFracBits() - before) / 32768.0;
        trQuant.invtransformNxN(false, tu.intra && ttype == TEXT_LUMA ? 26 : TComTrQuant::NO_MODE, recon.data(), n,
                                levels.data(), n, n, (tu.intra ? 0 : 3) + g_eTTable[ttype], false,
                                absSum ? lastPos : -1);
    }
    double sse = 0;
    for (int i = 0; i < n * n; i++)
        sse += (double)(res[i] - recon[i]) * (res[i] - recon[i]);
    return sse + lambda * bits;
}

RdTotals measure(bool signHiding)
{
    RdTotals totals;
    std::mt19937 rng(9);
    struct Config { bool intra; TextType ttype; };
    const Config configs[] = { { true, TEXT_LUMA }, { false, TEXT_LUMA }, { true, TEXT_CHROMA_U } };
    for (const Config &cfg : configs)
        for (int log2n = 2; log2n <= 5; log2n++)
            for (int qp : { 22, 27, 32, 37 })
            {
                // In 4:2:0 a 32x32 luma transform goes with 16x16 chroma, so the largest chroma
                // size is left out.
                if (cfg.ttype != TEXT_LUMA && log2n == 5)
                    continue;
                const int n = 1 << log2n;
                const SliceType sliceType = cfg.intra ? I_SLICE : P_SLICE;
                const double lambda = cfg.intra ? zolt_lambda2_tab_I[qp] : zolt_lambda2_non_I[qp];
                std::vector<std::vector<int16_t> > blocks = zolt_test::foremanResiduals(n, 60);
                for (int i = 0; i < 10; i++)
                    blocks.push_back(randomResidual(n, rng, 10 + 10 * i));

                TUQuantInfo tu = TUQuantInfo();
                tu.intra = cfg.intra;
                tu.iSlice = cfg.intra;
                tu.signHiding = signHiding;
                tu.cbfCtx = cfg.ttype == TEXT_LUMA ? 0 : 5;

                TComTrQuant plain, rdoq;
                EXPECT_TRUE(plain.create() && rdoq.create());
                plain.init(false, false);
                rdoq.init(true, true);
                for (TComTrQuant *q : { &plain, &rdoq })
                {
                    q->setQPforQuant(qp, cfg.ttype, 0, 0);
                    // All three components get the very lambda that codeBlock uses for the cost,
                    // so the quantiser optimises the quantity being measured.
                    const double lambdas[3] = { lambda, lambda, lambda };
                    q->setLambdas(lambdas);
                    q->selectLambda(cfg.ttype == TEXT_LUMA ? 0 : 1);
                }
                // Each quantiser has its own coder, started afresh for every combination, so the
                // bits of one never shift the context states of the other.
                MeasuredCoder plainCoder(sliceType, qp), rdoqCoder(sliceType, qp);
                double plainCost = 0, rdoqCost = 0;
                for (size_t i = 0; i < blocks.size(); i++)
                {
                    const std::vector<int16_t> &res = blocks[i];
                    // Intra blocks of 4x4 and 8x8 luma and 4x4 chroma may use any of the three scans.
                    const bool anyScan = cfg.intra && (n == 4 || (n == 8 && cfg.ttype == TEXT_LUMA));
                    // Cycling through the scans by block index gives both quantisers the same scan
                    // for the same block.
                    tu.scanIdx = anyScan ? (uint32_t)(i % 3) : 0;
                    plainCost += codeBlock(plain, plainCoder, tu, res, n, cfg.ttype, lambda);
                    rdoqCost += codeBlock(rdoq, rdoqCoder, tu, res, n, cfg.ttype, lambda);
                }
                EXPECT_LT(rdoqCost, plainCost) << (cfg.intra ? "intra" : "inter") << " type " << cfg.ttype
                                               << " size " << n << " qp " << qp;
                totals.plain += plainCost;
                totals.rdoq += rdoqCost;
            }
    return totals;
}

TEST(RdoqCost, LowerMeasuredRdCostThanPlainRounding)
{
    zolt_setup_primitives(NULL, 1);
    for (bool signHiding : { false, true })
    {
        const RdTotals t = measure(signHiding);
        // Relative saving in percent: totals of 200 and 190 give 5.
        const double gain = 100.0 * (t.plain - t.rdoq) / t.plain;
        printf("sign hiding %s: RD cost plain %.0f, RDOQ %.0f, RDOQ lower by %.2f%%\n", signHiding ? "on" : "off",
               t.plain, t.rdoq, gain);
        RecordProperty(signHiding ? "rdoqGainWithSignHidingPercent" : "rdoqGainPercent", std::to_string(gain));
        EXPECT_LT(t.rdoq, t.plain);
    }
}

} // namespace
