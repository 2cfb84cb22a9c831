// Quantisation and dequantisation: QP mapping, plain rounding, round trips at every QP and size,
// transform skip and bypass, the DC-only inverse, and sign data hiding.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/transform/TComTrQuant.h"
#include "common/transform/TComTrQuantTables.h"
#include "common/base/TComRom.h"
#include "common/primitives/primitives.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComSlice.h"
#include "support/cu_picture.h"
#include "support/residual_blocks.h"

using namespace zolt;

namespace {

TUQuantInfo makeTu(bool intra, bool iSlice, bool signHiding, uint32_t scanIdx = 0)
{
    // Fields without a parameter here, such as transquantBypass, stay as value-initialisation
    // leaves them. A test that needs one sets it on the returned object.
    TUQuantInfo tu = TUQuantInfo();
    tu.intra = intra;
    tu.iSlice = iSlice;
    tu.signHiding = signHiding;
    tu.scanIdx = scanIdx;
    return tu;
}

// Values span -255 to 255, the full range of a difference between two 8-bit samples. The generator
// comes in by reference, so successive calls continue one sequence and give different blocks.
std::vector<int16_t> randomResidual(int n, std::mt19937 &rng)
{
    std::uniform_int_distribution<int> d(-255, 255);
    std::vector<int16_t> r(n * n);
    for (auto &v : r) v = (int16_t)d(rng);
    return r;
}

// Random and real residual blocks of one size.
std::vector<std::vector<int16_t> > residualBlocks(int n, int numRandom, int numReal, uint32_t seed)
{
    // The seed comes from the caller, so a failing block comes back when the same build is run
    // again.
    std::mt19937 rng(seed);
    std::vector<std::vector<int16_t> > blocks;
    for (int i = 0; i < numRandom; i++)
        blocks.push_back(randomResidual(n, rng));
    for (auto &b : zolt_test::foremanResiduals(n, numReal))
        blocks.push_back(b);
    return blocks;
}

class QuantTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, because the tests call through the primitives
    // table directly as well as through trQuant.
    static void SetUpTestSuite() { zolt_setup_primitives(NULL, 1); }
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body. Each test gets its own fixture
        // object, so a QP set in one test does not carry over to the next.
        ASSERT_TRUE(trQuant.create());
        trQuant.init(false, false);
    }
    TComTrQuant trQuant;
};

TEST_F(QuantTest, QpMappingOfLumaAndChroma)
{
    struct Case { int qp; TextType ttype; int chromaOffset; int expected; };
    // Luma ignores the chroma offset: QP 22 with offset 5 stays 22. Chroma adds the offset, clips,
    // then maps: 30 - 3 = 27 is below 30 and stays as it is, 35 becomes 33, and from 43 up the
    // result is 6 lower. The clip shows at both ends: 45 + 12 = 57 and 51 + 12 = 63 both give 51,
    // and 5 - 12 = -7 gives 0.
    const Case cases[] = {
        { 22, TEXT_LUMA, 5, 22 }, { 51, TEXT_LUMA, 0, 51 }, { 0, TEXT_LUMA, 0, 0 },
        { 29, TEXT_CHROMA_U, 0, 29 }, { 30, TEXT_CHROMA_U, 0, 29 }, { 34, TEXT_CHROMA_V, 0, 33 },
        { 35, TEXT_CHROMA_V, 0, 33 }, { 39, TEXT_CHROMA_U, 0, 35 }, { 43, TEXT_CHROMA_U, 0, 37 },
        { 44, TEXT_CHROMA_U, 0, 38 }, { 51, TEXT_CHROMA_U, 0, 45 }, { 45, TEXT_CHROMA_U, 12, 51 },
        { 51, TEXT_CHROMA_V, 12, 51 }, { 5, TEXT_CHROMA_U, -12, 0 }, { 30, TEXT_CHROMA_U, -3, 27 },
    };
    for (const Case &c : cases)
    {
        trQuant.setQPforQuant(c.qp, c.ttype, 0, c.chromaOffset);
        EXPECT_EQ(c.expected, trQuant.getQpParam().qp) << "qp " << c.qp << " offset " << c.chromaOffset;
        // per is the number of whole octaves of the step size and rem selects the scale within
        // one. A mapped QP of 51 gives per 8 and rem 3.
        EXPECT_EQ(c.expected / 6, trQuant.getQpParam().per);
        EXPECT_EQ(c.expected % 6, trQuant.getQpParam().rem);
    }
}

TEST_F(QuantTest, QuantKernelKnownValues)
{
    // qp 22 (per 3, rem 4), 8x8, I slice: qbits 21, rounding offset 171/512 of a step.
    int32_t coef[2] = { 100, -100 }, scale[2] = { 16384, 16384 }, delta[2], level[2], last = -1;
    // By hand: 100 * 16384 = 1638400, plus the offset 700416 is 2338816, and shifting right by 21
    // gives level 1. The remainder (1638400 - 2097152) >> 13 is -56. It is taken from the
    // magnitude, so -100 yields the same delta and only the level changes sign. The return value
    // sums absolute levels, and last is the index of the final non-zero one.
    const uint32_t sum = primitives.quant(coef, scale, delta, level, 21, 171 << 12, 2, &last);
    EXPECT_EQ(2u, sum);
    EXPECT_EQ(1, level[0]);
    EXPECT_EQ(-1, level[1]);
    EXPECT_EQ(-56, delta[0]);
    EXPECT_EQ(-56, delta[1]);
    EXPECT_EQ(1, last);
}

TEST_F(QuantTest, DequantMatchesScalingProcess)
{
    std::mt19937 rng(3);
    // The range goes past 16 bits on purpose, so that the clamp of the input level is exercised
    // too.
    std::uniform_int_distribution<int> d(-40000, 40000);
    for (int log2n = 2; log2n <= 5; log2n++)
        for (int qp = 0; qp <= 51; qp++)
        {
            const int n = 1 << log2n, num = n * n, per = qp / 6, rem = qp % 6;
            // An entry of a flat scaling list has weight 16, hence the shift by 4. With it the
            // list path must give the same result as the path without a list.
            std::vector<int32_t> level(num), out(num), flat(num, g_invQuantScales[rem] << 4);
            for (auto &v : level) v = d(rng);
            // The two 16-bit limits are pinned so that every size and QP meets them, whatever the
            // generator draws.
            level[0] = 32767;
            level[1] = -32768;
            primitives.dequant(level.data(), out.data(), n, n, per, rem, false, log2n, flat.data());
            std::vector<int32_t> listOut(num);
            primitives.dequant(level.data(), listOut.data(), n, n, per, rem, true, log2n, flat.data());
            // The sum of bit depth 8 and log2 of the size, less 5: 5 for 4x4 up to 8 for 32x32.
            const int bdShift = 8 + log2n - 5;
            for (int i = 0; i < num; i++)
            {
                const int64_t l = std::min(32767, std::max(-32768, level[i]));
                // Level 4 at QP 4 in an 8x8 block: (4 * 16 * 64 + 32) >> 6 = 64. The product needs
                // 64 bits: at QP 51 a level of -32768 reaches about -7.6 thousand million before
                // the shift.
                int64_t v = (l * 16 * g_invQuantScales[rem] * (1LL << per) + (1LL << (bdShift - 1))) >> bdShift;
                v = std::min<int64_t>(32767, std::max<int64_t>(-32768, v));
                ASSERT_EQ(v, out[i]) << "qp " << qp << " size " << n << " level " << level[i];
                ASSERT_EQ(v, listOut[i]) << "flat list, qp " << qp << " size " << n;
            }
        }
}

// With RDOQ off the quantiser is dead-zone rounding of the transform output: 171/512 in I slices,
// 85/512 otherwise; intra luma 4x4 uses the DST.
TEST_F(QuantTest, PlainQuantiserIsDeadZoneRounding)
{
    struct Case { int log2n; TextType ttype; bool intra; bool iSlice; };
    const Case cases[] = {
        { 2, TEXT_LUMA, true, true }, { 2, TEXT_CHROMA_U, true, true }, { 2, TEXT_LUMA, false, false },
        { 3, TEXT_LUMA, true, true }, { 3, TEXT_CHROMA_V, false, false }, { 4, TEXT_LUMA, false, true },
        { 4, TEXT_CHROMA_U, true, false }, { 5, TEXT_LUMA, true, true }, { 5, TEXT_LUMA, false, false },
    };
    // A separate table holding the C transforms supplies the expected coefficients, so they do not
    // depend on which functions the global table selected.
    EncoderPrimitives ref = EncoderPrimitives();
    Setup_C_DCTPrimitives(ref);
    for (const Case &c : cases)
        for (int qp = 0; qp <= 51; qp++)
        {
            const int n = 1 << c.log2n;
            const bool dst = c.log2n == 2 && c.intra && c.ttype == TEXT_LUMA;
            // The QP is set as luma even for the chroma cases. This keeps it unmapped, so per and
            // rem can be derived straight from qp below.
            trQuant.setQPforQuant(qp, TEXT_LUMA, 0, 0);
            // A larger transform has less scaling left to remove, so its shift is smaller: QP 22
            // gives 22 for 4x4 and 19 for 32x32.
            const int per = qp / 6, rem = qp % 6, qbits = 21 + per - c.log2n;
            // The fraction is in units of 1/512, which is 2^9, so shifting by qbits - 9 expresses
            // it in the quantiser's precision. The smallest qbits is 16, so the shift count stays
            // positive.
            const int64_t add = (int64_t)(c.iSlice ? 171 : 85) << (qbits - 9);
            for (auto &res : residualBlocks(n, 2, 2, c.log2n + qp))
            {
                std::vector<int32_t> coef(n * n), levels(n * n);
                // The index arithmetic relies on the DCT entries being consecutive in order of
                // size, starting at DCT_4x4.
                ref.dct[dst ? DST_4x4 : DCT_4x4 + c.log2n - 2](res.data(), coef.data(), n);
                int32_t lastPos = -1;
                const uint32_t absSum = trQuant.transformNxN(makeTu(c.intra, c.iSlice, false), res.data(), n,
                                                             levels.data(), n, n, c.ttype, &lastPos);
                uint32_t expectSum = 0;
                int expectLast = -1;
                for (int i = 0; i < n * n; i++)
                {
                    // Rounding works on the magnitude and the sign is put back afterwards, so
                    // positive and negative coefficients are treated alike.
                    const int64_t l = (std::abs((int64_t)coef[i]) * g_quantScales[rem] + add) >> qbits;
                    ASSERT_EQ(coef[i] < 0 ? -l : l, levels[i]) << "size " << n << " qp " << qp << " at " << i;
                    expectSum += (uint32_t)l;
                    // The last position is counted in raster order, not in scan order.
                    if (l)
                        expectLast = i;
                }
                EXPECT_EQ(expectSum, absSum);
                // For an all-zero block only the zero sum is checked; nothing is required of
                // lastPos.
                if (expectLast >= 0)
                {
                    EXPECT_EQ(expectLast, lastPos);
                }
            }
        }
}

// Reconstruction error stays within the dead zone of the step size at every QP and size.
TEST_F(QuantTest, RoundTripEveryQpAndSize)
{
    for (int log2n = 2; log2n <= 5; log2n++)
    {
        const int n = 1 << log2n;
        const auto blocks = residualBlocks(n, 2, 4, 100 + log2n);
        // The intra flag is also passed as the I-slice flag, so it decides the rounding fraction
        // used in deadZone.
        for (int qp = 0; qp <= 51; qp++)
            for (int intra = 0; intra <= 1; intra++)
            {
                trQuant.setQPforQuant(qp, TEXT_LUMA, 0, 0);
                // The step doubles every 6 QPs: 1 at QP 4, 2 at QP 10, 8 at QP 22.
                const double step = std::pow(2.0, (qp - 4) / 6.0);
                // A coefficient below this fraction of a step is quantised to zero and lost whole,
                // which makes it the largest error: about 0.67 of a step for intra and 0.83 for
                // inter.
                const double deadZone = 1.0 - (intra ? 171 : 85) / 512.0;
                // The transform is close to orthonormal, so a limit on coefficient error also
                // limits the mean squared sample error. The 1.5 leaves room for integer rounding.
                // For intra at QP 22 the bound is 0.444 * 64 + 1.5, about 29.9.
                const double bound = deadZone * deadZone * step * step + 1.5;
                for (const auto &block : blocks)
                {
                    // The quantiser works on a copy, so block still holds the source when the
                    // error is summed. back starts at zero, which is the right reconstruction when
                    // there are no levels.
                    std::vector<int16_t> res = block, back(n * n, 0);
                    std::vector<int32_t> levels(n * n);
                    int32_t lastPos = -1;
                    const uint32_t absSum = trQuant.transformNxN(makeTu(intra, intra, false), res.data(), n,
                                                                 levels.data(), n, n, TEXT_LUMA, &lastPos);
                    // The forward call reads intra from the TU info while the inverse is told
                    // through its own arguments. The two must agree, since intra 4x4 luma uses a
                    // different transform.
                    if (absSum)
                        trQuant.invtransformNxN(false, intra ? 26 : TComTrQuant::NO_MODE, back.data(), n,
                                                levels.data(), n, n, intra ? 0 : 3, false, lastPos);
                    double sse = 0;
                    for (int i = 0; i < n * n; i++)
                        sse += (double)(block[i] - back[i]) * (block[i] - back[i]);
                    ASSERT_LE(sse / (n * n), bound) << "size " << n << " qp " << qp << " intra " << intra;
                }
            }
    }
}

TEST_F(QuantTest, TransformSkipIsLosslessAtUnitStep)
{
    std::mt19937 rng(5);
    // At QP 4 the step is exactly 1, so without a transform each level equals its residual sample
    // and rounding loses nothing.
    trQuant.setQPforQuant(4, TEXT_LUMA, 0, 0);
    for (int iter = 0; iter < 20; iter++)
    {
        std::vector<int16_t> res = randomResidual(4, rng), back(4 * 4);
        std::vector<int32_t> levels(16);
        int32_t lastPos = -1;
        trQuant.transformNxN(makeTu(true, true, false), res.data(), 4, levels.data(), 4, 4, TEXT_LUMA, &lastPos, true);
        for (int i = 0; i < 16; i++)
            ASSERT_EQ(res[i], levels[i]);
        trQuant.invtransformNxN(false, 26, back.data(), 4, levels.data(), 4, 4, 0, true, lastPos);
        ASSERT_EQ(res, back);
    }
}

TEST_F(QuantTest, TransquantBypassPassesResidualThrough)
{
    std::mt19937 rng(6);
    // The residual rows are wider than the 8x8 block while the coefficients are packed at 8, so
    // mixing up the two strides would show.
    const int stride = 12;
    std::vector<int16_t> res(8 * stride), back(8 * stride, 0);
    for (auto &v : res) v = (int16_t)std::uniform_int_distribution<int>(-255, 255)(rng);
    TUQuantInfo tu = makeTu(false, false, true);
    // Sign hiding is on in this TU, yet the levels must still equal the residual, so bypass has to
    // take precedence over it. No QP is set because none is needed.
    tu.transquantBypass = true;
    std::vector<int32_t> coeff(64);
    int32_t lastPos = -1;
    const uint32_t absSum = trQuant.transformNxN(tu, res.data(), stride, coeff.data(), 8, 8, TEXT_LUMA, &lastPos);
    uint32_t expectSum = 0;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
        {
            ASSERT_EQ(res[y * stride + x], coeff[y * 8 + x]);
            expectSum += std::abs(res[y * stride + x]);
        }
    EXPECT_EQ(expectSum, absSum);
    trQuant.invtransformNxN(true, TComTrQuant::NO_MODE, back.data(), stride, coeff.data(), 8, 8, 3);
    // Only the 8 block columns are compared; the 4 padding columns of each row are outside the
    // block.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(res[y * stride + x], back[y * stride + x]);
}

TEST_F(QuantTest, DcOnlyInverseEqualsFullInverse)
{
    // Small values of both signs test the rounding, and the 16-bit limits test the clipping, in
    // both inverse paths.
    const int32_t dcLevels[] = { 1, -1, 7, 300, -1000, 32767, -32768 };
    const int qps[] = { 0, 4, 22, 51 };
    for (int log2n = 2; log2n <= 5; log2n++)
        for (int qp : qps)
            for (int32_t dc : dcLevels)
            {
                const int n = 1 << log2n;
                trQuant.setQPforQuant(qp, TEXT_LUMA, 0, 0);
                std::vector<int32_t> levels(n * n, 0);
                levels[0] = dc;
                std::vector<int16_t> shortcut(n * n), full(n * n);
                // A last position of 0 says that only the DC level is present and allows the
                // shortcut. The next call passes -1, which gives no such promise, so the full
                // inverse runs on the same levels.
                trQuant.invtransformNxN(false, TComTrQuant::NO_MODE, shortcut.data(), n, levels.data(), n, n, 3, false, 0);
                trQuant.invtransformNxN(false, TComTrQuant::NO_MODE, full.data(), n, levels.data(), n, n, 3, false, -1);
                ASSERT_EQ(full, shortcut) << "size " << n << " qp " << qp << " dc " << dc;
            }

    // Dequantised DC 64 in an 8x8 block reconstructs 1 everywhere.
    trQuant.setQPforQuant(4, TEXT_LUMA, 0, 0);
    std::vector<int32_t> levels(64, 0);
    // Level 4 dequantises to 64 here. The first inverse pass gives (64 * 64 + 64) >> 7 = 32, and
    // the second (32 * 64 + 2048) >> 12 = 1, a half rounded up.
    levels[0] = 4;
    std::vector<int16_t> res(64);
    trQuant.invtransformNxN(false, TComTrQuant::NO_MODE, res.data(), 8, levels.data(), 8, 8, 3, false, 0);
    EXPECT_EQ(std::vector<int16_t>(64, 1), res);
}

// Checks the decoder's sign inference on every group and that each group moved at most one level by one.
void expectHiddenSigns(const std::vector<int32_t> &plain, const std::vector<int32_t> &hidden, const uint32_t *scan,
                       int numGroups, int &adjusted)
{
    for (int g = 0; g < numGroups; g++)
    {
        // The span is tracked twice: the plain levels decide whether the encoder may change the
        // group, while the hidden levels are what a decoder sees. One adjustment can alter the
        // span, for example when a last level of 1 drops to 0.
        int first = -1, last = -1, firstPlain = -1, lastPlain = -1, sum = 0, changes = 0;
        for (int n = 0; n < 16; n++)
        {
            const uint32_t b = scan[16 * g + n];
            if (hidden[b])
            {
                if (first < 0) first = n;
                last = n;
                sum += std::abs(hidden[b]);
            }
            if (plain[b])
            {
                if (firstPlain < 0) firstPlain = n;
                lastPlain = n;
            }
            if (hidden[b] != plain[b])
            {
                ASSERT_EQ(1, std::abs(hidden[b] - plain[b]));
                changes++;
            }
        }
        ASSERT_LE(changes, 1);
        // The span must be at least 4 scan positions. Levels at positions 2 and 5 are 3 apart, so
        // that group must come through unchanged.
        if (firstPlain < 0 || lastPlain - firstPlain < 4)
        {
            ASSERT_EQ(0, changes) << "group " << g << " cannot hide a sign";
        }
        if (first >= 0 && last - first >= 4)
        {
            // An odd sum means the first non-zero level is negative, an even sum that it is
            // positive. Levels 1 and 3 add up to 4, so the first one must be positive.
            ASSERT_EQ(sum & 1, hidden[scan[16 * g + first]] < 0 ? 1 : 0) << "group " << g;
        }
        adjusted += changes;
    }
}

TEST_F(QuantTest, SignHidingGivesTheInferredParity)
{
    int adjusted = 0;
    for (int log2n = 2; log2n <= 5; log2n++)
    {
        const int n = 1 << log2n;
        // The alternative scans apply only to 4x4 and 8x8 blocks; larger ones use scan 0 alone.
        for (uint32_t scanIdx = 0; scanIdx < (log2n <= 3 ? 3u : 1u); scanIdx++)
            for (int qp : { 12, 22, 27, 32, 37 })
            {
                trQuant.setQPforQuant(qp, TEXT_LUMA, 0, 0);
                for (const auto &block : residualBlocks(n, 4, 8, 200 + log2n))
                {
                    std::vector<int16_t> res = block;
                    std::vector<int32_t> plain(n * n), hidden(n * n);
                    int32_t lastPos = -1;
                    // Both runs use the same block, QP and scan and differ only in the sign hiding
                    // flag, so any difference in levels comes from hiding.
                    trQuant.transformNxN(makeTu(true, true, false, scanIdx), res.data(), n, plain.data(), n, n,
                                         TEXT_LUMA, &lastPos);
                    trQuant.transformNxN(makeTu(true, true, true, scanIdx), res.data(), n, hidden.data(), n, n,
                                         TEXT_LUMA, &lastPos);
                    // The number of 16-level groups runs from 1 for 4x4 to 64 for 32x32. A fatal
                    // failure inside the helper leaves only the helper, so the loops here go on
                    // with the next block.
                    expectHiddenSigns(plain, hidden, g_sigLastScan[scanIdx][log2n - 1], n * n / 16, adjusted);
                }
            }
    }
    // Keeps the test from passing merely because sign hiding changed few or no levels.
    EXPECT_GT(adjusted, 100);
}

// The quantiser's view of a transform block comes from the CU, slice and PPS.
TEST(TUQuantInfoFromCU, ReadsCuSliceAndPps)
{
    // This test has no fixture to set up the primitives, and it may be run alone.
    zolt_setup_primitives(NULL, 1);
    struct Case
    {
        SliceType slice; PredMode mode; uint32_t trIdx; TextType ttype; uint32_t width; uint32_t lumaDir;
        uint32_t chromaDir; bool bypass; bool signHide;
        uint32_t scanIdx; uint32_t cbfCtx; bool rootCbf;
    };
    // Near-vertical luma mode 26 gives scan 1, near-horizontal 10 and 6 give scan 2, and at width
    // 16 the scan is 0 whatever the mode. Chroma mode 36 takes the luma direction, so row two
    // follows mode 10. The luma context is 1 at transform depth 0 and 0 below it; chroma uses 5
    // plus the depth. rootCbf holds only for inter luma at depth 0.
    const Case cases[] = {
        { I_SLICE, MODE_INTRA, 1, TEXT_LUMA, 4, 26, 36, false, true, 1, 0, false },
        { I_SLICE, MODE_INTRA, 2, TEXT_CHROMA_V, 4, 10, 36, false, false, 2, 7, false },
        { I_SLICE, MODE_INTRA, 0, TEXT_LUMA, 16, 10, 0, true, true, 0, 1, false },
        { P_SLICE, MODE_INTER, 0, TEXT_LUMA, 16, 1, 0, false, true, 0, 1, true },
        { P_SLICE, MODE_INTER, 0, TEXT_CHROMA_U, 8, 1, 0, false, false, 0, 5, false },
        { B_SLICE, MODE_INTER, 2, TEXT_LUMA, 8, 1, 0, false, false, 0, 0, false },
        { P_SLICE, MODE_INTRA, 1, TEXT_LUMA, 8, 6, 0, false, false, 2, 0, false },
    };
    // One picture and CU serve all the cases. Each iteration writes every input it depends on, so
    // nothing is left over from the case before.
    zolt_test::CuPicture picture(zolt_test::CuPictureConfig{});
    TComDataCU *cu = picture.ctu(0);
    for (const Case &c : cases)
    {
        cu->getSlice()->setSliceType(c.slice);
        picture.pps.setSignHideFlag(c.signHide);
        cu->setPredModeSubParts(c.mode, 0, 0);
        cu->setTrIdxSubParts(c.trIdx, 0, 0);
        cu->setCUTransquantBypassSubParts(c.bypass, 0, 0);
        cu->setLumaIntraDirSubParts(c.lumaDir, 0, 0);
        cu->setChromIntraDirSubParts(c.chromaDir, 0, 0);
        const TUQuantInfo tu = TComTrQuant::getTUQuantInfo(cu, 0, c.width, c.ttype);
        EXPECT_EQ(c.mode == MODE_INTRA, tu.intra);
        EXPECT_EQ(c.slice == I_SLICE, tu.iSlice);
        EXPECT_EQ(c.bypass, tu.transquantBypass);
        EXPECT_EQ(c.signHide, tu.signHiding);
        EXPECT_EQ(c.scanIdx, tu.scanIdx) << "mode " << c.lumaDir << " width " << c.width;
        EXPECT_EQ(c.cbfCtx, tu.cbfCtx);
        EXPECT_EQ(c.rootCbf, tu.rootCbf);
    }
}

// Hand-made groups of a 4x4 block (one group, the last) or an 8x8 block (group 1 holds a lone DC-like level).
TEST(SignBitHiding, CandidateRules)
{
    zolt_setup_primitives(NULL, 1);
    struct Case
    {
        const char *name;
        int log2n;
        int level[16];    // group 0 levels in scan order
        int delta[16];    // rounding remainders in scan order
        int sign[16];     // sign of the unquantised coefficient where the level is 0 (1 = negative)
        int changedPos;   // scan position expected to change, -1 for none
        int newLevel;
    };
    // In "raise the best remainder" the sum 1 + 2 is odd but the first level is positive, so
    // position 6 goes to 3. At 32767 a raise would not fit 16 bits, so the level drops. A first
    // level of 1 must not vanish, as that would change which sign is hidden. In the hidden-sign
    // case position 1 has the larger remainder, 255, but is positive; the group's first level is
    // negative, so position 0 becomes -1.
    const Case cases[] = {
        { "distance 3 is not hidden", 2, { 0, 0, 1, 0, 0, 2 }, { 0, 0, 0, 0, 0, 100 }, {}, -1, 0 },
        { "raise the best remainder", 2, { 0, 0, 1, 0, 0, 0, 2 }, { 5, 5, 5, 5, 10, 10, 100 }, {}, 6, 3 },
        { "limit level goes down", 2, { 0, 0, 2, 0, 0, 0, 32767 }, { 0, 0, 0, 0, 0, 0, 100 }, {}, 6, 32766 },
        { "first one is kept", 2, { 0, 0, 1, 0, 0, 0, 2 }, { 0, 0, -200, 0, 0, 0, -10 }, {}, 6, 1 },
        { "tie goes to the later position", 2, { 0, 0, 1, 0, 0, 0, 2 }, { 0, 0, 0, 0, 50, 0, 50 }, {}, 6, 3 },
        { "new first level needs the hidden sign", 2, { 0, 0, 0, -1, 0, 0, 0, 0, 1 },
          { 200, 255, 0, 0, 0, 0, 0, 0, 0 }, { 1, 0 }, 0, -1 },
        { "earlier groups try every position", 3, { 0, 0, 1, 0, 0, 0, 2 },
          { 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 120 }, {}, 12, 1 },
    };
    for (const Case &c : cases)
    {
        const int n = 1 << c.log2n;
        const uint32_t *scan = g_sigLastScan[0][c.log2n - 1];
        std::vector<int32_t> level(n * n, 0), coef(n * n, 0), delta(n * n, 0);
        for (int p = 0; p < 16; p++)
        {
            const uint32_t b = scan[p];
            level[b] = c.level[p];
            delta[b] = c.delta[p];
            // The coefficient matters for its sign where the level is 0, since a level raised from
            // zero takes its sign from there.
            coef[b] = c.level[p] ? c.level[p] * 1000 : (c.sign[p] ? -10 : 10);
        }
        // A non-zero level in group 1 means group 0 is no longer the last group, so positions
        // after its last level become candidates too. The lone level spans nothing and must stay
        // at 3.
        if (c.log2n == 3)
        {
            level[scan[16]] = 3;
            coef[scan[16]] = 3000;
        }
        // Copied before the call because the levels are edited in place. Comparing whole blocks
        // also catches a change at any other position.
        std::vector<int32_t> expect = level;
        if (c.changedPos >= 0)
            expect[scan[c.changedPos]] = c.newLevel;
        TComTrQuant::signBitHidingHDQ(level.data(), coef.data(), scan, delta.data(), n, n);
        EXPECT_EQ(expect, level) << c.name;
    }
}

} // namespace
