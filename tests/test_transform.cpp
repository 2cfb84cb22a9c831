// Transform kernels: the inverse against the standard's matrix definition, forward arithmetic,
// round trips, basis responses, and every CPU level against the reference kernels.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/primitives/primitives.h"
#include "common/transform/TComTrQuantTables.h"
#include "common/primitives/x86/dct_kernels.h"

using namespace zolt;

namespace zolt { void Setup_Primitives_Level(EncoderPrimitives &p, int level); }

namespace {

typedef std::vector<int> Matrix;   // N x N, row k = basis function k

// The DCT matrices from the 32 distinct magnitudes of the standard's 32-point matrix: entry (k, n)
// is the coefficient of angle k (2n + 1) pi / 64, folded by the symmetries of the cosine.
Matrix dctMatrix(int n)
{
    // Indexed by angle in steps of pi / 64, from 0 to a quarter turn at 32. Entry 0 is 64, not 90,
    // because the flat row carries a smaller scale. Only k = 0 can give angle 0: for other rows k
    // * (32 / n) is below 32 and the second factor is odd.
    static const int mag[33] = { 64, 90, 90, 90, 89, 88, 87, 85, 83, 82, 80, 78, 75, 73, 70, 67, 64,
                                 61, 57, 54, 50, 46, 43, 38, 36, 31, 25, 22, 18, 13, 9, 4, 0 };
    Matrix t(n * n);
    for (int k = 0; k < n; k++)
        for (int i = 0; i < n; i++)
        {
            // Row k of a smaller matrix is row k * (32 / n) of the 32-point one, so one table
            // serves all four sizes. The modulus 128 is a full turn. For n = 4, k = 1 the angles
            // are 8, 24, 40, 56.
            const int m = (k * (32 / n) * (2 * i + 1)) % 128;
            // One branch per quarter turn: the cosine falls to zero, goes negative, returns to
            // zero and rises again. The angles 8, 24, 40, 56 become 83, 36, -36, -83.
            t[k * n + i] = m <= 32 ? mag[m] : m <= 64 ? -mag[64 - m] : m <= 96 ? -mag[m - 64] : mag[128 - m];
        }
    return t;
}

Matrix dstMatrix()
{
    // Row-major like dctMatrix, so both can be passed to the same reference functions. The first
    // row rises from 29 to 84, so this matrix has no constant row.
    return { 29, 55, 74, 84, 74, 74, 0, -74, 84, -29, -74, 55, 55, -84, 74, -29 };
}

// Clamping happens in 64 bits before the cast, so a large sum saturates at the 16-bit limit
// instead of wrapping around.
int16_t clip16(int64_t v) { return (int16_t)std::min<int64_t>(32767, std::max<int64_t>(-32768, v)); }

// Two-stage inverse of the standard: columns with shift 7 and 16-bit clipping, then rows with shift 12.
std::vector<int16_t> refInverse(const Matrix &t, int n, const std::vector<int32_t> &coef)
{
    std::vector<int16_t> g(n * n), r(n * n);
    // The inverse uses the transposed matrix: k runs down the basis functions while y picks the
    // sample. The order of the stages matters, since g is rounded and clipped before the second
    // one reads it. A lone 4x4 DC of 128 gives (64 * 128 + 64) >> 7 = 64 in its column, then (64 *
    // 64 + 2048) >> 12 = 1 in every sample.
    for (int x = 0; x < n; x++)
        for (int y = 0; y < n; y++)
        {
            int64_t e = 0;
            for (int k = 0; k < n; k++)
                e += (int64_t)t[k * n + y] * coef[k * n + x];
            g[y * n + x] = clip16((e + 64) >> 7);
        }
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
        {
            int64_t e = 0;
            for (int k = 0; k < n; k++)
                e += (int64_t)t[k * n + x] * g[y * n + k];
            r[y * n + x] = clip16((e + 2048) >> 12);
        }
    return r;
}

// Forward transform by matrix products with the encoder's rounding: rows with shift log2 N - 1 into
// 16 bits, then columns with shift log2 N + 6.
std::vector<int32_t> refForward(const Matrix &t, int n, const std::vector<int16_t> &res)
{
    // Only 4, 8, 16 and 32 are expected; any other n would silently be treated as 32.
    const int log2n = n == 4 ? 2 : n == 8 ? 3 : n == 16 ? 4 : 5;
    // The shifts grow with the size to cancel the longer sums, so a flat block has the same gain
    // of 128 at each size. For n = 4 they are 1 and 8, for n = 32 they are 4 and 11.
    const int s1 = log2n - 1, s2 = log2n + 6;
    std::vector<int16_t> h(n * n);
    std::vector<int32_t> c(n * n);
    for (int y = 0; y < n; y++)
        for (int u = 0; u < n; u++)
        {
            int64_t e = 0;
            for (int x = 0; x < n; x++)
                e += (int64_t)t[u * n + x] * res[y * n + x];
            // Adding half the divisor before the shift rounds to nearest. s1 is at least 1, so the
            // shift count s1 - 1 stays non-negative for n = 4.
            h[y * n + u] = clip16((e + (1 << (s1 - 1))) >> s1);
        }
    for (int v = 0; v < n; v++)
        for (int u = 0; u < n; u++)
        {
            int64_t e = 0;
            for (int y = 0; y < n; y++)
                e += (int64_t)t[v * n + y] * h[y * n + u];
            c[v * n + u] = clip16((e + (1 << (s2 - 1))) >> s2);
        }
    return c;
}

// One row of the test table. fwdSlot indexes the dct array of EncoderPrimitives and invSlot its
// idct array; the two must name the same transform, or the round trip test compares unrelated
// kernels.
struct TransformCase
{
    const char *name;
    int size;
    bool dst;
    int fwdSlot;
    int invSlot;
    int roundTripError;   // the integer matrices are only nearly orthogonal
};

// The last column is the largest sample error allowed after forward plus inverse on residuals
// within 255. DCT4 must be exact, while the larger sizes accumulate more rounding.
const TransformCase kTransforms[] = {
    { "DST4", 4, true, DST_4x4, IDST_4x4, 1 },
    { "DCT4", 4, false, DCT_4x4, IDCT_4x4, 0 },
    { "DCT8", 8, false, DCT_8x8, IDCT_8x8, 1 },
    { "DCT16", 16, false, DCT_16x16, IDCT_16x16, 4 },
    { "DCT32", 32, false, DCT_32x32, IDCT_32x32, 4 },
};

Matrix matrixOf(const TransformCase &tc) { return tc.dst ? dstMatrix() : dctMatrix(tc.size); }

// Random blocks of several kinds plus saturating patterns.
std::vector<std::vector<int32_t> > coefficientBlocks(int n, std::mt19937 &rng)
{
    std::vector<std::vector<int32_t> > blocks;
    std::uniform_int_distribution<int> full(-32768, 32767), small(-300, 300), pos(0, n * n - 1);
    // The kinds rotate with i: dense over the full 16-bit range, dense and small, then sparse. A
    // sparse block makes 1 + i % 5 draws, so i = 14 makes five, but positions may repeat and leave
    // fewer non-zero values.
    for (int i = 0; i < 40; i++)
    {
        std::vector<int32_t> b(n * n, 0);
        if (i % 3 == 0)
            for (auto &v : b) v = full(rng);
        else if (i % 3 == 1)
            for (auto &v : b) v = small(rng);
        else
            for (int j = 0; j < 1 + i % 5; j++) b[pos(rng)] = full(rng);
        blocks.push_back(b);
    }
    const int32_t extremes[2] = { 32767, -32768 };
    for (int32_t e : extremes)
    {
        // Four patterns per extreme: constant, checkerboard, first coefficient only and last only.
        // The opposite value is written as -1 - e because it maps 32767 to -32768 and back,
        // whereas -e would turn -32768 into 32768, outside 16 bits.
        blocks.push_back(std::vector<int32_t>(n * n, e));
        std::vector<int32_t> checker(n * n), dc(n * n, 0), last(n * n, 0);
        for (int i = 0; i < n * n; i++)
            checker[i] = ((i / n + i % n) & 1) ? e : -1 - e;
        dc[0] = e;
        last[n * n - 1] = e;
        blocks.push_back(checker);
        blocks.push_back(dc);
        blocks.push_back(last);
    }
    // Signs following the basis functions drive the first stage into saturation.
    const Matrix t = dctMatrix(n);
    // Here k is an output sample, not a frequency. Each coefficient takes the sign of its basis
    // function at that sample, so all products in the column sum are non-negative. For n = 4, k =
    // 0 the magnitudes add up to 247, and 247 * 32767 / 128 is about 63000, well above the 16-bit
    // limit.
    for (int k = 0; k < 2; k++)
    {
        std::vector<int32_t> b(n * n);
        for (int i = 0; i < n * n; i++)
            b[i] = t[(i / n) * n + k] >= 0 ? 32767 : -32768;
        blocks.push_back(b);
    }
    return blocks;
}

std::vector<int16_t> randomResidual(int n, std::mt19937 &rng, int range = 255)
{
    std::uniform_int_distribution<int> d(-range, range);
    std::vector<int16_t> r(n * n);
    for (auto &v : r) v = (int16_t)d(rng);
    return r;
}

// The fixture for the per-size tests. Each test gets a new object and SetUp fills its table with
// the C kernels, so no test depends on another's state.
class TransformTest : public ::testing::TestWithParam<TransformCase>
{
protected:
    void SetUp() override { Setup_C_DCTPrimitives(ref); }
    EncoderPrimitives ref = EncoderPrimitives();
};

TEST_P(TransformTest, InverseMatchesMatrixDefinition)
{
    const TransformCase tc = GetParam();
    const int n = tc.size;
    // Fixed seeds keep failures repeatable. Adding the dst flag separates the two 4-point cases,
    // which would otherwise draw the same numbers.
    std::mt19937 rng(n + tc.dst);
    const Matrix t = matrixOf(tc);
    // The kernel writes into a strided buffer; samples beside the block must stay untouched.
    const int stride = n + 3;
    for (auto &coef : coefficientBlocks(n, rng))
    {
        std::vector<int16_t> out(n * stride, 0x5a5a);
        // The kernel gets a copy through a mutable pointer. The expected block is computed from
        // coef itself, so the comparison does not depend on what the kernel leaves in its input.
        std::vector<int32_t> in = coef;
        ref.idct[tc.invSlot](in.data(), out.data(), stride);
        const std::vector<int16_t> expect = refInverse(t, n, coef);
        for (int y = 0; y < n; y++)
        {
            for (int x = 0; x < n; x++)
                ASSERT_EQ(expect[y * n + x], out[y * stride + x]) << tc.name << " at " << x << "," << y;
            for (int x = n; x < stride; x++)
                ASSERT_EQ(0x5a5a, out[y * stride + x]);
        }
    }
}

TEST_P(TransformTest, ForwardMatchesMatrixArithmetic)
{
    const TransformCase tc = GetParam();
    const int n = tc.size;
    std::mt19937 rng(7 * n + tc.dst);
    const Matrix t = matrixOf(tc);
    const int stride = 2 * n;
    for (int iter = 0; iter < 50; iter++)
    {
        // The first five blocks use the full 8-bit residual range; after that it grows from 26 at
        // iteration 5 to 246 at iteration 49.
        const std::vector<int16_t> res = randomResidual(n, rng, iter < 5 ? 255 : 1 + iter * 5);
        // The filler 999 lies outside the range of the residuals, so reading past a row or using a
        // wrong stride disturbs the sums.
        std::vector<int16_t> strided(n * stride, 999);
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                strided[y * stride + x] = res[y * n + x];
        std::vector<int32_t> coef(n * n);
        ref.dct[tc.fwdSlot](strided.data(), coef.data(), stride);
        ASSERT_EQ(refForward(t, n, res), coef) << tc.name;
    }
}

TEST_P(TransformTest, RoundTripRestoresResidual)
{
    const TransformCase tc = GetParam();
    const int n = tc.size;
    std::mt19937 rng(11 * n + tc.dst);
    int worst = 0;
    double sqErr = 0;
    for (int iter = 0; iter < 100; iter++)
    {
        std::vector<int16_t> res = randomResidual(n, rng), back(n * n);
        std::vector<int32_t> coef(n * n);
        ref.dct[tc.fwdSlot](res.data(), coef.data(), n);
        ref.idct[tc.invSlot](coef.data(), back.data(), n);
        for (int i = 0; i < n * n; i++)
        {
            worst = std::max(worst, std::abs(res[i] - back[i]));
            sqErr += (res[i] - back[i]) * (res[i] - back[i]);
        }
    }
    EXPECT_LE(worst, tc.roundTripError) << tc.name;
    // The mean catches widespread error that the worst-case limit lets through: with every sample
    // off by 2, a limit of 4 still passes, but the mean square is 4. The divisor must follow the
    // iteration count above.
    EXPECT_LT(sqErr / (100 * n * n), 1.25) << tc.name;
}

// A separable basis pattern lands on its own coefficient: vertical frequency as row, horizontal as column.
TEST_P(TransformTest, BasisPatternsGiveTheirCoefficient)
{
    const TransformCase tc = GetParam();
    const int n = tc.size;
    const Matrix t = matrixOf(tc);
    // Pairs are vertical, then horizontal frequency, and must stay below 4 to suit the smallest
    // size. At n = 4 the last pair is { 2, 3 } again.
    const int freqs[][2] = { { 0, 1 }, { 1, 0 }, { 2, 3 }, { n - 1, 0 }, { 0, n - 1 }, { n / 2, n - 1 } };
    for (const auto &f : freqs)
    {
        const int v = f[0], u = f[1];
        std::vector<int16_t> res(n * n);
        // The outer product of two basis rows. Dividing by 64 keeps it within 8-bit residual
        // range, at most 90 * 90 / 64 = 126, but truncation makes the pattern slightly impure.
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                res[y * n + x] = (int16_t)((t[v * n + y] * t[u * n + x]) / 64);
        std::vector<int32_t> coef(n * n);
        ref.dct[tc.fwdSlot](res.data(), coef.data(), n);
        // Summed in double because a few squared 16-bit coefficients already exceed a 32-bit
        // integer.
        double energy = 0;
        for (int32_t c : coef)
            energy += (double)c * c;
        const double peak = (double)coef[v * n + u] * coef[v * n + u];
        // The sign needs its own check, since the squared peak below would hide an inverted
        // coefficient. The 0.97 share leaves room for truncation and for the nearly orthogonal
        // rows.
        EXPECT_GT(coef[v * n + u], 0) << tc.name << " v=" << v << " u=" << u;
        EXPECT_GT(peak, 0.97 * energy) << tc.name << " v=" << v << " u=" << u;
    }
}

INSTANTIATE_TEST_SUITE_P(AllSizes, TransformTest, ::testing::ValuesIn(kTransforms),
                         [](const ::testing::TestParamInfo<TransformCase> &info) { return info.param.name; });

TEST(TransformDc, ConstantBlockGivesOnlyDc)
{
    EncoderPrimitives ref = EncoderPrimitives();
    Setup_C_DCTPrimitives(ref);
    const int16_t values[] = { 1, -1, 100, -255, 255 };
    for (const TransformCase &tc : kTransforms)
    {
        if (tc.dst)
            continue;   // the DST has no flat basis function
        const int n = tc.size;
        for (int16_t value : values)
        {
            std::vector<int16_t> res(n * n, value);
            std::vector<int32_t> coef(n * n);
            ref.dct[tc.fwdSlot](res.data(), coef.data(), n);
            // Size drops out of the gain: for n = 8 and value 1 the row pass gives (8 * 64 + 2) >>
            // 2 = 128 and the column pass (8 * 64 * 128 + 256) >> 9 = 128. With 255 the result is
            // 32640, still inside 16 bits.
            EXPECT_EQ(128 * value, coef[0]);
            // Exact zeros are required because every DCT row after the first sums to zero, leaving
            // only the rounding offset, which the shift removes.
            for (int i = 1; i < n * n; i++)
                ASSERT_EQ(0, coef[i]) << tc.name << " value " << value << " at " << i;
        }
    }
}

// The transform, quant and dequant slots of opt give the results of the reference kernels.
void expectSameKernels(const EncoderPrimitives &opt, const std::string &what, uint32_t seed)
{
    // An ASSERT failure returns from this helper only, so a caller that loops goes on to its next
    // kernel set.
    EncoderPrimitives ref = EncoderPrimitives();
    Setup_C_DCTPrimitives(ref);
    std::mt19937 rng(seed);

    for (const TransformCase &tc : kTransforms)
    {
        const int n = tc.size, stride = n + 8;
        for (int iter = 0; iter < 30; iter++)
        {
            std::vector<int16_t> res(n * stride);
            // Three phases: 8-bit residuals, the full 16-bit range, then small values of 21 to 30.
            // The lower bound -range - 1 reaches -32768 without overflowing the cast.
            const int range = iter < 10 ? 255 : iter < 20 ? 32767 : 1 + iter;
            std::uniform_int_distribution<int> d(-range - 1, range);
            for (auto &v : res) v = (int16_t)d(rng);
            std::vector<int32_t> c1(n * n), c2(n * n);
            ref.dct[tc.fwdSlot](res.data(), c1.data(), stride);
            opt.dct[tc.fwdSlot](res.data(), c2.data(), stride);
            ASSERT_EQ(c1, c2) << tc.name << " forward, " << what;
        }
        for (auto &coef : coefficientBlocks(n, rng))
        {
            std::vector<int32_t> in1 = coef, in2 = coef;
            // Both buffers start equal and are compared whole, so writes beside the block count as
            // differences too.
            std::vector<int16_t> r1(n * stride, 0), r2(n * stride, 0);
            ref.idct[tc.invSlot](in1.data(), r1.data(), stride);
            opt.idct[tc.invSlot](in2.data(), r2.data(), stride);
            ASSERT_EQ(r1, r2) << tc.name << " inverse, " << what;
        }
    }

    for (int log2n = 2; log2n <= 5; log2n++)
    {
        const int num = 1 << (2 * log2n);
        for (int iter = 0; iter < 40; iter++)
        {
            // per and rem step together, covering 0 to 8 and 0 to 5. qbits then lies between 16
            // (log2n 5, per 0) and 27 (log2n 2, per 8), so the shift by qbits - 9 is never
            // negative.
            const int per = iter % 9, rem = iter % 6;
            const int qbits = 21 + per - log2n;
            // The rounding offset is about a third (171 / 512) or a sixth (85 / 512) of 1 <<
            // qbits, alternating with iter.
            const int add = (iter & 1 ? 171 : 85) << (qbits - 9);
            const int range = iter < 10 ? 32767 : iter < 20 ? 3 : 600;
            std::uniform_int_distribution<int> d(-range - 1, range);
            std::vector<int32_t> coef(num), scale(num, g_quantScales[rem]);
            for (auto &v : coef) v = d(rng);
            // Every fourth block has an empty second half, which gives the kernels a long run of
            // trailing zeros.
            if (iter % 4 == 3)
                std::fill(coef.begin() + num / 2, coef.end(), 0);
            std::vector<int32_t> q1(num), q2(num), dl1(num), dl2(num);
            // Both start from the same odd value, so a kernel that leaves the position unwritten
            // where the other one sets it shows up as a difference.
            int32_t last1 = -7, last2 = -7;
            const uint32_t s1 = ref.quant(coef.data(), scale.data(), dl1.data(), q1.data(), qbits, add, num, &last1);
            const uint32_t s2 = opt.quant(coef.data(), scale.data(), dl2.data(), q2.data(), qbits, add, num, &last2);
            ASSERT_EQ(s1, s2) << "quant, " << what;
            ASSERT_EQ(q1, q2) << "quant, " << what;
            ASSERT_EQ(dl1, dl2) << "quant, " << what;
            ASSERT_EQ(last1, last2) << "quant, " << what;

            // Levels go beyond 16 bits on purpose: the kernels must also agree on input that does
            // not fit a 16-bit lane.
            std::uniform_int_distribution<int> dl(-40000, 40000);
            std::vector<int32_t> levels(num), dq1(num), dq2(num), deq(num, g_invQuantScales[rem] << 4);
            for (auto &v : levels) v = dl(rng);
            for (bool list : { false, true })
            {
                ref.dequant(levels.data(), dq1.data(), 1 << log2n, 1 << log2n, per, rem, list, log2n, deq.data());
                opt.dequant(levels.data(), dq2.data(), 1 << log2n, 1 << log2n, per, rem, list, log2n, deq.data());
                ASSERT_EQ(dq1, dq2) << "dequant, " << what;
            }
        }
    }
}

// Each CPU level's table gives the reference results.
class TransformLevelTest : public ::testing::TestWithParam<int>
{
};

TEST_P(TransformLevelTest, KernelsMatchReference)
{
    const int level = GetParam();
    // Running kernels above the detected level could hit an illegal instruction and end the whole
    // test program, so the case is skipped.
    if (level > instrset_detect())
        GTEST_SKIP() << "processor lacks level " << level;
    EncoderPrimitives opt = EncoderPrimitives();
    Setup_Primitives_Level(opt, level);
    expectSameKernels(opt, "level " + std::to_string(level), level);
}

// The upper bound of Range is exclusive: levels 1 to 8 are tested.
INSTANTIATE_TEST_SUITE_P(CpuLevels, TransformLevelTest, ::testing::Range(1, 9));

// Every x86 kernel set on its own, whether or not the set-up installs it at some level.
TEST(TransformKernelSets, MatchReference)
{
    struct Set { const char *name; int level; void (*install)(EncoderPrimitives &); };
    const Set sets[] = { { "SSE4.1", 5, Setup_DCT_SSE41 }, { "AVX2", 8, Setup_DCT_AVX2 } };
    for (const Set &set : sets)
    {
        // A plain continue, so one unsupported set does not keep the others from being tested.
        if (set.level > instrset_detect())
            continue;
        EncoderPrimitives opt = EncoderPrimitives();
        // The C kernels go in first because expectSameKernels calls every transform, quant and
        // dequant slot, including those a set may not replace. The order matters: installed
        // second, they would overwrite the set under test.
        Setup_C_DCTPrimitives(opt);
        set.install(opt);
        expectSameKernels(opt, set.name, set.level);
    }
}

} // namespace
