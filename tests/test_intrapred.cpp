// Intra predictors, reference sample gathering and smoothing against a direct model of the prediction equations.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/primitives/primitives.h"
#include "common/predict/IntraTables.h"
#include "common/primitives/intrapred.h"
#include "common/cu/TComDataCU.h"
#include "common/predict/TComPattern.h"
#include "common/picture/TComPicSym.h"
#include "common/picture/TComPicYuv.h"
#include "common/predict/TComPrediction.h"
#include "common/base/TComRom.h"
#include "support/cu_picture.h"

using namespace zolt;
using zolt_test::CuPicture;
using zolt_test::CuPictureConfig;

namespace {

// ---- Direct model: samples p(x, -1) for x = -1 .. 2N-1 and p(-1, y) for y = 0 .. 2N-1. ----

struct Refs
{
    // The corner is stored in both arrays, so code that walks either edge from index 0 finds it.
    // Change it through setCorner only, or the two copies drift apart.
    int n = 0;
    std::vector<int> top;  // top[x + 1] = p(x, -1), x = -1 .. 2N-1
    std::vector<int> left; // left[y + 1] = p(-1, y), y = -1 .. 2N-1 (left[0] is the corner again)

    explicit Refs(int size = 0) : n(size), top(2 * size + 1), left(2 * size + 1) {}
    // Valid only for x = -1 or y = -1. The corner satisfies both and is read from top.
    int p(int x, int y) const { return y < 0 ? top[x + 1] : left[y + 1]; }
    void setCorner(int v) { top[0] = left[0] = v; }
};

// Indexed by mode: how far the prediction moves along the reference per row or column, in 1/32
// sample. The first two entries are placeholders, since planar and DC return before the table is
// read.
const int kAngle[35] = { 0, 0, 32, 26, 21, 17, 13, 9, 5, 2, 0, -2, -5, -9, -13, -17, -21, -26,
                         -32, -26, -21, -17, -13, -9, -5, -2, 0, 2, 5, 9, 13, 17, 21, 26, 32 };

// Exact for powers of two, which all block sizes here are; 1 gives 0 and 32 gives 5.
int log2Of(int n) { int k = 0; while ((1 << k) < n) k++; return k; }
int clip1(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Prediction of one block; edge enables the DC and horizontal/vertical boundary smoothing.
std::vector<int> modelPredict(const Refs &r, int mode, bool edge)
{
    const int n = r.n;
    std::vector<int> pred(n * n);
    auto at = [&](int x, int y) -> int & { return pred[y * n + x]; };
    // The four weights add up to 2n at each position, so adding n and shifting by log2(n) + 1 is a
    // rounded average. For n = 4 they add up to 8 and the shift is 3.
    if (mode == 0)
    {
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                at(x, y) = ((n - 1 - x) * r.p(-1, y) + (x + 1) * r.p(n, -1) + (n - 1 - y) * r.p(x, -1)
                            + (y + 1) * r.p(-1, n) + n) >> (log2Of(n) + 1);
        return pred;
    }
    if (mode == 1)
    {
        // Starting at n adds half of the 2n divisor, which rounds the average of the 2n neighbours
        // to nearest.
        int sum = n;
        for (int i = 0; i < n; i++)
            sum += r.p(i, -1) + r.p(-1, i);
        const int dc = sum >> (log2Of(n) + 1);
        for (int i = 0; i < n * n; i++)
            pred[i] = dc;
        // The first row and column blend towards their neighbours with weights 1:3, and the corner
        // sample uses both neighbours with 1:2:1. Callers pass edge as false where the smoothing
        // does not apply.
        if (edge)
        {
            at(0, 0) = (r.p(-1, 0) + 2 * dc + r.p(0, -1) + 2) >> 2;
            for (int x = 1; x < n; x++)
                at(x, 0) = (r.p(x, -1) + 3 * dc + 2) >> 2;
            for (int y = 1; y < n; y++)
                at(0, y) = (r.p(-1, y) + 3 * dc + 2) >> 2;
        }
        return pred;
    }
    const int angle = kAngle[mode];
    // Rounded 8192 / |angle| with a negative sign, used to project positions onto the side
    // reference. For angle -26 it is (8192 + 13) / 26 = 315, so -315. Angles of zero or more need
    // no projection, which also avoids dividing by zero.
    const int invAngle = angle < 0 ? -((8192 + (-angle) / 2) / -angle) : 0;
    // ref is addressed from -n to 2n, hence 3n + 1 entries with the origin moved up by n.
    std::vector<int> refBuf(3 * n + 1);
    int *ref = refBuf.data() + n;
    const bool vertical = mode >= 18;
    // main(k) = sample k - 1 along the main reference, side(k) likewise along the other one.
    auto mainRef = [&](int k) { return vertical ? r.p(-1 + k, -1) : r.p(-1, -1 + k); };
    auto sideRef = [&](int k) { return vertical ? r.p(-1, -1 + k) : r.p(-1 + k, -1); };
    for (int x = 0; x <= n; x++)
        ref[x] = mainRef(x);
    if (angle < 0)
    {
        // Negative angles reach left of the corner, so side samples are projected there. For n = 8
        // and angle -26, -208 >> 5 is -7, and ref[-1] takes side((315 + 128) >> 8) = side(1). When
        // the shift gives -1, ref[0] is the lowest entry read and no extension is needed.
        if (((n * angle) >> 5) < -1)
            for (int x = (n * angle) >> 5; x <= -1; x++)
                ref[x] = sideRef((x * invAngle + 128) >> 8);
    }
    else
        for (int x = n + 1; x <= 2 * n; x++)
            ref[x] = mainRef(x);
    for (int j = 0; j < n; j++)     // j: distance from the main reference
        for (int i = 0; i < n; i++) // i: position along it
        {
            // Shift and mask agree for negative products too: -26 splits into idx -1 and fact 6,
            // since -32 + 6 = -26.
            const int idx = ((j + 1) * angle) >> 5, fact = ((j + 1) * angle) & 31;
            // The fact == 0 case is more than a shortcut. At angle 32 the last sample has i + idx
            // + 2 = 2n + 1, one past the end of the reference, so the second tap must not be read.
            const int v = fact ? ((32 - fact) * ref[i + idx + 1] + fact * ref[i + idx + 2] + 16) >> 5 : ref[i + idx + 1];
            // Horizontal modes run the same arithmetic with the two edges exchanged, so the result
            // is written with x and y swapped.
            if (vertical)
                at(i, j) = v;
            else
                at(j, i) = v;
        }
    // Purely vertical prediction adds half of the left edge's change from the corner to the first
    // column. The sum can leave the 8-bit range, as in 250 + 200 / 2 = 350, so it is clipped.
    if (edge && mode == 26)
        for (int y = 0; y < n; y++)
            at(0, y) = clip1(r.p(0, -1) + ((r.p(-1, y) - r.p(-1, -1)) >> 1));
    if (edge && mode == 10)
        for (int x = 0; x < n; x++)
            at(x, 0) = clip1(r.p(-1, 0) + ((r.p(x, -1) - r.p(-1, -1)) >> 1));
    return pred;
}

// Whether a luma block of size n predicts mode from smoothed references.
bool modelFilterFlag(int mode, int n)
{
    if (mode == 1 || n == 4 || n == 64)
        return false;
    // Distance to the nearer of pure horizontal (10) and pure vertical (26). At n = 8 only planar
    // (distance 10) and the diagonals 2, 18 and 34 (distance 8) exceed 7; at n = 32 everything but
    // 10 and 26 is smoothed, apart from DC, which has already returned.
    const int minDist = std::min(std::abs(mode - 26), std::abs(mode - 10));
    const int thres = n == 8 ? 7 : n == 16 ? 1 : 0;
    return minDist > thres;
}

// [1 2 1] smoothing or, for 32x32 with strong smoothing allowed and flat edges, the bilinear ramp.
Refs modelFilter(const Refs &r, bool strongAllowed, bool *usedStrong = nullptr)
{
    const int n = r.n;
    Refs f(n);
    const int c = r.p(-1, -1), bl = r.p(-1, 2 * n - 1), tr = r.p(2 * n - 1, -1);
    // An edge counts as flat when its middle sample is within a small margin of the straight line
    // between its ends. Both edges must pass, otherwise the whole block falls back to the [1 2 1]
    // filter.
    const bool strong = strongAllowed && n == 32 && std::abs(c + tr - 2 * r.p(n - 1, -1)) < 8
                        && std::abs(c + bl - 2 * r.p(-1, n - 1)) < 8;
    if (usedStrong)
        *usedStrong = strong;
    // The ramp keeps the corner as it is, while the [1 2 1] filter takes it together with its
    // first neighbour on each edge.
    f.setCorner(strong ? c : (r.p(-1, 0) + 2 * c + r.p(0, -1) + 2) >> 2);
    // Reads come from r and writes go to f, so no sample is filtered from already filtered
    // neighbours. The last sample on each edge has no successor and is copied.
    for (int i = 0; i < 2 * n; i++)
    {
        const bool last = i == 2 * n - 1;
        if (strong)
        {
            // Halfway along, with c = 64, tr = 128 and i = 31, this gives (32 * 64 + 32 * 128 +
            // 32) >> 6 = 96.
            f.top[i + 1] = last ? tr : ((63 - i) * c + (i + 1) * tr + 32) >> 6;
            f.left[i + 1] = last ? bl : ((63 - i) * c + (i + 1) * bl + 32) >> 6;
        }
        else
        {
            f.top[i + 1] = last ? tr : (r.p(i - 1, -1) + 2 * r.p(i, -1) + r.p(i + 1, -1) + 2) >> 2;
            f.left[i + 1] = last ? bl : (r.p(-1, i - 1) + 2 * r.p(-1, i) + r.p(-1, i + 1) + 2) >> 2;
        }
    }
    return f;
}

enum RefPattern { RANDOM, EXTREME, FLAT, RAMP };

Refs makeRefs(int n, RefPattern pat, std::mt19937 &rng)
{
    Refs r(n);
    std::uniform_int_distribution<int> any(0, 255), bit(0, 1);
    // Drawn for each pattern, not just FLAT. RAMP starts from half of it, so even the longest edge
    // ends at 127 + 128 = 255 at most.
    const int flat = any(rng);
    auto gen = [&](int i) {
        switch (pat)
        {
        case RANDOM:  return any(rng);
        case EXTREME: return bit(rng) ? 255 : 0;
        case FLAT:    return flat;
        default:      return Clip3(0, 255, flat / 2 + i);
        }
    };
    // The corner is generated once and shared, so the two edges always meet in one value.
    r.setCorner(gen(0));
    for (int i = 1; i <= 2 * n; i++)
    {
        r.top[i] = gen(i);
        r.left[i] = gen(i);
    }
    return r;
}

// Linear arrays as the kernels take them: the corner at index n - 1, the 2n samples after it.
struct Linear
{
    // Room for the largest block: with the corner at n - 1 the last sample sits at 3n - 1, which
    // is 191 for n = 64.
    pixel above[3 * 64 + 1];
    pixel left[3 * 64 + 1];
    explicit Linear(const Refs &r)
    {
        // The two arrays get different filler bytes, so a kernel that reads outside its valid
        // samples, or takes the wrong edge, is likely to produce a mismatch.
        memset(above, 0xAA, sizeof(above));
        memset(left, 0x55, sizeof(left));
        for (int i = 0; i <= 2 * r.n; i++)
        {
            above[r.n - 1 + i] = (pixel)r.top[i];
            left[r.n - 1 + i] = (pixel)r.left[i];
        }
    }
    // Pass the same n the object was built from, because the corner's position depends on it.
    pixel *aboveCorner(int n) { return above + n - 1; }
    pixel *leftCorner(int n) { return left + n - 1; }
};

void expectBlock(const std::vector<int> &want, const pixel *got, intptr_t stride, int n, bool transposed,
                 const char *what, int mode)
{
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
        {
            // A transposed buffer holds the sample for (x, y) at row x, column y. The ASSERT
            // leaves only this helper, so a caller's loop carries on after a mismatch.
            const int g = transposed ? got[x * stride + y] : got[y * stride + x];
            ASSERT_EQ(want[y * n + x], g) << what << " mode " << mode << " size " << n << " at (" << x << "," << y << ")";
        }
}

// Kernel sets: the reference kernels alone, and with each vector installer on top.
enum KernelLevel { LEVEL_C, LEVEL_SSE41, LEVEL_AVX2 };

// On processors other than x86 only the reference level reports true, so the vector levels are
// skipped there.
bool cpuHas(KernelLevel level)
{
#if defined(__i386__) || defined(__x86_64__)
    if (level == LEVEL_SSE41)
        return __builtin_cpu_supports("sse4.1");
    if (level == LEVEL_AVX2)
        return __builtin_cpu_supports("avx2");
#endif
    return level == LEVEL_C;
}

// Reference kernels go in first and the chosen vector set overwrites what it provides, so the
// other slots keep the reference version. AVX2 is laid directly over the reference kernels,
// without the SSE4.1 set between them.
void installLevel(EncoderPrimitives &p, KernelLevel level)
{
    // A slot that no installer fills stays null, so calling it fails at once instead of jumping to
    // a random address.
    memset(&p, 0, sizeof(p));
    Setup_C_IPredPrimitives(p);
    if (level == LEVEL_SSE41)
        Setup_Vec_IPredPrimitives_sse41(p);
    if (level == LEVEL_AVX2)
        Setup_Vec_IPredPrimitives_avx2(p);
}

class IntraKernels : public ::testing::TestWithParam<KernelLevel>
{
protected:
    void SetUp() override
    {
        // Skipping here also keeps the test body from running, so no unsupported instruction is
        // reached.
        if (!cpuHas(GetParam()))
            GTEST_SKIP() << "processor lacks this level";
        installLevel(ref, GetParam());
    }
    // Holds the kernel set under test, despite its name. The trusted comparison is modelPredict
    // or, in the vector test, a separate reference set called c.
    EncoderPrimitives ref;
};

const int kSizes[] = { 4, 8, 16, 32, 64 };
const RefPattern kPatterns[] = { RANDOM, EXTREME, FLAT, RAMP };

TEST_P(IntraKernels, SingleModeKernelsMatchTheEquations)
{
    std::mt19937 rng(1);
    // Wider than the largest block, so column n exists for each size and can be checked for stray
    // writes.
    const intptr_t stride = 80;
    std::vector<pixel> dst(stride * 64);
    for (int n : kSizes)
        for (RefPattern pat : kPatterns)
            for (int rep = 0; rep < 3; rep++)
            {
                Refs r = makeRefs(n, pat, rng);
                Linear lin(r);
                for (int mode = 0; mode < 35; mode++)
                    for (int edge = 0; edge < 2; edge++)
                    {
                        // The planar kernel has no edge argument, so a second pass would only
                        // repeat the first.
                        if (mode == 0 && edge)
                            continue;
                        std::fill(dst.begin(), dst.end(), 0x33);
                        // Calling conventions differ: planar and DC take pointers to the first
                        // sample after the corner, above edge first, whereas the angular kernel
                        // takes pointers to the corner itself, left edge first.
                        if (mode == 0)
                            ref.intra_pred_planar(lin.aboveCorner(n) + 1, lin.leftCorner(n) + 1, dst.data(), stride, n);
                        else if (mode == 1)
                            ref.intra_pred_dc(lin.aboveCorner(n) + 1, lin.leftCorner(n) + 1, dst.data(), stride, n, edge);
                        else
                            ref.intra_pred_ang(dst.data(), (int)stride, n, mode, edge, lin.leftCorner(n), lin.aboveCorner(n));
                        expectBlock(modelPredict(r, mode, edge), dst.data(), stride, n, false, "single", mode);
                        // The column right of the block must still hold the fill value. It is
                        // checked for the block's own rows.
                        for (int y = 0; y < n; y++)
                            ASSERT_EQ(0x33, dst[y * stride + n]) << "wrote past the block, mode " << mode;
                    }
            }
}

TEST_P(IntraKernels, AllAnglesMatchTheEquationsWithFilteredReferences)
{
    std::mt19937 rng(2);
    for (int n : kSizes)
        for (RefPattern pat : kPatterns)
            for (int luma = 0; luma < 2; luma++)
            {
                Refs r = makeRefs(n, pat, rng);
                Refs f = modelFilter(r, false);
                Linear lin(r), linF(f);
                // One call writes all 33 angular modes back to back, n * n samples each, so mode m
                // starts at (m - 2) * n * n. For n = 8, mode 10 starts at 512.
                std::vector<pixel> dst(33 * n * n);
                // The table is indexed by log2(n) - 2, which maps sizes 4 to 64 onto 0 to 4.
                ref.intra_pred_allangs[log2Of(n) - 2](dst.data(), lin.aboveCorner(n), lin.leftCorner(n),
                                                      linF.aboveCorner(n), linF.leftCorner(n), luma != 0);
                for (int mode = 2; mode < 35; mode++)
                {
                    // The kernel receives both reference sets and picks one per mode, so the model
                    // has to make the same choice. Horizontal modes, below 18, are stored
                    // transposed.
                    const bool useF = modelFilterFlag(mode, n);
                    expectBlock(modelPredict(useF ? f : r, mode, luma && n < 32), dst.data() + (mode - 2) * n * n, n, n,
                                mode < 18, "allangs", mode);
                }
            }
}

// Every slot of a vector level gives the reference kernel's bytes on many random references.
TEST_P(IntraKernels, VectorKernelsEqualTheReferenceKernels)
{
    if (GetParam() == LEVEL_C)
        GTEST_SKIP() << "the reference level is the reference";
    EncoderPrimitives c;
    installLevel(c, LEVEL_C);
    std::mt19937 rng(7);
    const intptr_t stride = 72;
    // Whole buffers are compared, including parts a small block leaves alone. They start out equal
    // and each passing comparison leaves them equal, so a stray write by just one kernel set is
    // noticed.
    std::vector<pixel> want(33 * 64 * 64), got(33 * 64 * 64);
    for (int n : kSizes)
        for (int rep = 0; rep < 40; rep++)
        {
            Refs r = makeRefs(n, rep % 4 ? RANDOM : EXTREME, rng);
            Linear lin(r), linF(modelFilter(r, true));
            const int b = log2Of(n) - 2;
            // Bit 0 of rep selects luma edge smoothing here, and bit 1 selects the edge flag of
            // the single-mode kernels below.
            c.intra_pred_allangs[b](want.data(), lin.aboveCorner(n), lin.leftCorner(n), linF.aboveCorner(n), linF.leftCorner(n), rep & 1);
            ref.intra_pred_allangs[b](got.data(), lin.aboveCorner(n), lin.leftCorner(n), linF.aboveCorner(n), linF.leftCorner(n), rep & 1);
            ASSERT_TRUE(want == got) << "allangs size " << n;
            for (int mode = 0; mode < 35; mode++)
            {
                const bool edge = rep & 2;
                std::fill(want.begin(), want.end(), 1);
                std::fill(got.begin(), got.end(), 1);
                // The same call runs for both sets, and the output buffer is chosen by which set k
                // points to, so the arguments cannot differ between the two.
                for (EncoderPrimitives *k : { &c, &ref })
                {
                    pixel *dst = (k == &c ? want : got).data();
                    if (mode == 0)
                        k->intra_pred_planar(lin.aboveCorner(n) + 1, lin.leftCorner(n) + 1, dst, stride, n);
                    else if (mode == 1)
                        k->intra_pred_dc(lin.aboveCorner(n) + 1, lin.leftCorner(n) + 1, dst, stride, n, edge);
                    else
                        k->intra_pred_ang(dst, (int)stride, n, mode, edge, lin.leftCorner(n), lin.aboveCorner(n));
                }
                ASSERT_TRUE(want == got) << "mode " << mode << " size " << n;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Levels, IntraKernels, ::testing::Values(LEVEL_C, LEVEL_SSE41, LEVEL_AVX2),
                         [](const ::testing::TestParamInfo<KernelLevel> &i) {
                             return std::string(i.param == LEVEL_C ? "C" : i.param == LEVEL_SSE41 ? "SSE41" : "AVX2");
                         });

// ---- Reference samples gathered from a reconstructed picture ----

enum PicturePattern { PIC_RANDOM, PIC_GRADIENT, PIC_FLAT_WITH_STEP };

// The gradient rises by one every 8 columns or 4 rows and peaks at 60 + (199 + 270) / 8 = 118 in a
// 200x136 plane, so it never wraps. It is smooth enough for strong smoothing, which random samples
// hardly ever allow.
void fillPlane(pixel *origin, int stride, int width, int height, PicturePattern pat, std::mt19937 &rng)
{
    std::uniform_int_distribution<int> any(0, 255);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
        {
            int v;
            switch (pat)
            {
            case PIC_RANDOM:   v = any(rng); break;
            case PIC_GRADIENT: v = 60 + (x + 2 * y) / 8; break;
            default:           v = (y % 48) < 40 ? 90 : 140; break; // flat with steps every 48 rows
            }
            origin[y * stride + x] = (pixel)v;
        }
}

// One test block: a working CU bound below a CTU record, and a square block inside it.
struct BlockCase
{
    // Unit indices count 4x4 luma blocks in z-order. For { ctu, 1, 192, 16, 1 }, the CU is the
    // last 32x32 quadrant and the block is the second 16x16 quadrant inside it.
    int ctu;
    uint32_t cuDepth;    // depth of the working CU
    uint32_t cuZ;        // its first unit in the CTU
    uint32_t absPartIdx; // block's first unit, relative to the CU
    uint32_t partDepth;  // block size = CU size >> partDepth
};

// Binds cu as the CU at (depth, zStart) of the CTU by walking the quadrants from the CTU record.
void bindWorkingCU(TComPic *pic, TComDataCU &cu, const BlockCase &b)
{
    // A CU at depth d covers 256 >> 2d units: 4 for an 8x8 CU at depth 3.
    cu.create(256 >> (2 * b.cuDepth), 64 >> b.cuDepth, 64 >> b.cuDepth, 4);
    if (b.cuDepth == 0)
    {
        cu.initCU(pic, b.ctu);
        return;
    }
    // Intermediate CUs live here because parent points at the previous one while the next is
    // initialised.
    TComDataCU level[4];
    TComDataCU *parent = pic->getCU(b.ctu);
    for (uint32_t d = 1; d <= b.cuDepth; d++)
    {
        TComDataCU *next = d == b.cuDepth ? &cu : &level[d];
        if (next != &cu)
            next->create(256 >> (2 * d), 64 >> d, 64 >> d, 4);
        // Each level uses two bits of cuZ, highest first. For cuZ = 76 at depth 3 the quadrants
        // are 1, 0 and 3, and 1 * 64 + 0 * 16 + 3 * 4 = 76.
        next->initSubCU(parent, (b.cuZ >> (2 * (g_maxCUDepth - d))) & 3, d, 30);
        parent = next;
    }
}

// The reference samples of a block per the availability and substitution rules: a sample exists when
// its unit precedes the block's first unit in coding order and, with constrained intra, lies in an
// intra CU; missing ones are substituted from the bottom of the left column upwards then rightwards.
Refs modelRefs(CuPicture &p, const TComDataCU &cu, const BlockCase &b, int n, int plane)
{
    TComPicYuv *rec = p.pic()->getPicYuvRec();
    const int cols = p.cols();
    // The block's index counted from the start of the CTU, which is what coding order is compared
    // on.
    const uint32_t blockZ = cu.getZorderIdxInCU() + b.absPartIdx;
    const int shift = plane ? 1 : 0;
    const int bx = ((b.ctu % cols) * 64 + (int)g_rasterToPelX[g_zscanToRaster[blockZ]]) >> shift;
    const int by = ((b.ctu / cols) * 64 + (int)g_rasterToPelY[g_zscanToRaster[blockZ]]) >> shift;
    const pixel *origin = plane == 0 ? rec->getLumaAddr() : plane == 1 ? rec->getCbAddr() : rec->getCrAddr();
    const int stride = plane ? rec->getCStride() : rec->getStride();
    const bool constrained = p.pps.getConstrainedIntraPred();
    const int width = p.sps.getPicWidthInLumaSamples(), height = p.sps.getPicHeightInLumaSamples();

    auto available = [&](int x, int y) {
        // Chroma positions are scaled to luma before the lookup. Multiplying instead of shifting
        // keeps this well defined for the negative coordinates left of and above the picture.
        const int lx = x * (1 << shift), ly = y * (1 << shift);
        if (lx < 0 || ly < 0 || lx >= width || ly >= height)
            return false;
        const int ctu = (ly / 64) * cols + lx / 64;
        const uint32_t z = g_rasterToZscan[((ly % 64) / 4) * 16 + (lx % 64) / 4];
        // Coding order decides: a later CTU is not there yet, and within the same CTU neither is
        // any unit from the block's first one onwards.
        if (ctu > b.ctu || (ctu == b.ctu && z >= blockZ))
            return false;
        // Prediction modes inside the working CU are read from that CU, because checkBlock marks
        // it intra there while the CTU record keeps its random mode.
        const bool insideCU = ctu == b.ctu && z >= cu.getZorderIdxInCU() && z < cu.getZorderIdxInCU() + cu.getTotalNumPart();
        return !constrained || (insideCU ? cu.isIntra(z - cu.getZorderIdxInCU()) : p.ctu(ctu)->isIntra(z));
    };

    // Sample k of the substitution order: k = 0 is p(-1, 2n-1), k = 2n is the corner, k = 4n is p(2n-1, -1).
    auto pos = [&](int k, int &x, int &y) {
        // For n = 4, k = 0 is (-1, 7), k = 8 is the corner (-1, -1) and k = 16 is (7, -1).
        if (k <= 2 * n) { x = -1; y = 2 * n - 1 - k; }
        else { x = k - 2 * n - 1; y = -1; }
    };
    std::vector<int> val(4 * n + 1);
    std::vector<bool> avail(4 * n + 1);
    int numAvail = 0;
    for (int k = 0; k <= 4 * n; k++)
    {
        int x, y;
        pos(k, x, y);
        avail[k] = available(bx + x, by + y);
        if (avail[k])
        {
            val[k] = origin[(by + y) * stride + bx + x];
            numAvail++;
        }
    }
    // With no neighbour at all, each sample takes the middle of the 8-bit range.
    if (!numAvail)
        std::fill(val.begin(), val.end(), 128);
    else
    {
        // The bottom-left sample has no predecessor to copy, so it takes the first available one
        // further along. The search ends because at least one exists. After that a single forward
        // pass can fill each remaining gap from the sample before it.
        if (!avail[0])
        {
            int k = 1;
            while (!avail[k])
                k++;
            val[0] = val[k];
        }
        for (int k = 1; k <= 4 * n; k++)
            if (!avail[k])
                val[k] = val[k - 1];
    }
    Refs r(n);
    for (int k = 0; k <= 4 * n; k++)
    {
        int x, y;
        pos(k, x, y);
        // Two separate tests, not an else: the corner has x = -1 and y = -1 and must reach both
        // arrays.
        if (y == -1)
            r.top[x + 1] = val[k];
        if (x == -1)
            r.left[y + 1] = val[k];
    }
    return r;
}

class IntraReferences : public ::testing::Test
{
protected:
    void SetUp() override { Setup_C_IPredPrimitives(primitives); }

    std::unique_ptr<CuPicture> makePicture(bool constrained, bool strong, PicturePattern pat, uint32_t seed)
    {
        CuPictureConfig cfg;
        cfg.width = 200; // 4 x 3 CTUs, the last column and row partly outside
        cfg.height = 136;
        cfg.constrainedIntra = constrained;
        cfg.strongIntraSmoothing = strong;
        std::unique_ptr<CuPicture> p(new CuPicture(cfg));
        std::mt19937 rng(seed);
        TComPicYuv *rec = p->pic()->getPicYuvRec();
        fillPlane(rec->getLumaAddr(), rec->getStride(), 200, 136, pat, rng);
        fillPlane(rec->getCbAddr(), rec->getCStride(), 100, 68, pat, rng);
        // Cr is random whatever the pattern, so it differs from Cb and reading the wrong chroma
        // plane is noticed.
        fillPlane(rec->getCrAddr(), rec->getCStride(), 100, 68, PIC_RANDOM, rng);
        // Must follow the plane fills, since it takes its samples from rec.
        for (int a = 0; a < p->cols() * p->rows(); a++)
            p->pic()->getPicSym()->getIntraLines().saveCtu(*rec, a, a / p->cols(), a % p->cols());
        // Every 8x8 CU of every CTU intra or inter at random, for constrained intra.
        std::bernoulli_distribution intra(0.6);
        // Four units make one 8x8 CU, which is depth 3, hence the step of 4.
        for (int a = 0; a < p->cols() * p->rows(); a++)
            for (uint32_t z = 0; z < 256; z += 4)
                p->ctu(a)->setPredModeSubParts(intra(rng) ? MODE_INTRA : MODE_INTER, z, 3);
        return p;
    }

    // Predicts every luma mode and both chroma planes of block b and compares with the model.
    void checkBlock(CuPicture &p, const BlockCase &b)
    {
        TComDataCU cu;
        bindWorkingCU(p.pic(), cu, b);
        const int cuSize = 64 >> b.cuDepth;
        if (cu.getCUPelX() + cuSize > p.sps.getPicWidthInLumaSamples() || cu.getCUPelY() + cuSize > p.sps.getPicHeightInLumaSamples())
            return; // CUs crossing the picture edge are always split, never coded
        // The block under test is intra by definition, whatever mode the random map gave its area.
        // Its own earlier units then count as available under constrained intra.
        cu.setPredModeSubParts(MODE_INTRA, 0, b.cuDepth);
        const int n = cuSize >> b.partDepth;
        SCOPED_TRACE(::testing::Message() << "ctu " << b.ctu << " cu depth " << b.cuDepth << " at " << b.cuZ
                                          << " block " << b.absPartIdx << " size " << n);

        TComPrediction pred;
        pred.initTempBuff();
        cu.getPattern()->initAdiPattern(&cu, b.absPartIdx, b.partDepth, pred.getPredicBuf(), pred.getPredicBufWidth(),
                                        pred.getPredicBufHeight(), pred.refAbove, pred.refAboveFlt, pred.refLeft,
                                        pred.refLeftFlt);
        const Refs r = modelRefs(p, cu, b, n, 0);
        bool strong = false;
        const Refs f = modelFilter(r, p.sps.getUseStrongIntraSmoothing(), &strong);
        // Records which smoothing branch the picture content led to. The flags build up over all
        // blocks, and the test finally requires both.
        strongSeen[strong] = true;
        for (int i = 0; i <= 2 * n; i++)
        {
            // The gathered arrays use the same layout as Linear, with the corner at n - 1 followed
            // by 2n samples.
            ASSERT_EQ(r.top[i], pred.refAbove[n - 1 + i]) << "above " << i;
            ASSERT_EQ(r.left[i], pred.refLeft[n - 1 + i]) << "left " << i;
            ASSERT_EQ(f.top[i], pred.refAboveFlt[n - 1 + i]) << "filtered above " << i;
            ASSERT_EQ(f.left[i], pred.refLeftFlt[n - 1 + i]) << "filtered left " << i;
        }
        std::vector<pixel> dst(64 * 64);
        if (n <= 32) // blocks the coding loop predicts; 64 is the search's reference path only
            for (int mode = 0; mode < 35; mode++)
            {
                pred.predIntraLumaAng(mode, dst.data(), 64, n);
                // Edge smoothing stops below 32x32, and the reference set is chosen per mode, so
                // this covers the filter decision as well as the prediction.
                expectBlock(modelPredict(modelFilterFlag(mode, n) ? f : r, mode, n < 32), dst.data(), 64, n, false,
                            "luma", mode);
            }

        const int nc = n / 2;
        // A 4x4 luma block has no chroma block of its own size, so there is nothing further to
        // compare.
        if (nc < 4)
            return;
        cu.getPattern()->initAdiPatternChroma(&cu, b.absPartIdx, b.partDepth, pred.getPredicBuf(),
                                              pred.getPredicBufWidth(), pred.getPredicBufHeight());
        for (int plane = 1; plane <= 2; plane++)
        {
            const Refs rc = modelRefs(p, cu, b, nc, plane);
            pixel *buf = plane == 1 ? TComPattern::getAdiCbBuf(nc, pred.getPredicBuf())
                                    : TComPattern::getAdiCrBuf(nc, pred.getPredicBuf());
            for (int mode : { 0, 1, 2, 10, 11, 18, 25, 26, 34 })
            {
                pred.predIntraChromaAng(buf, mode, dst.data(), 64, nc);
                // Chroma is modelled from unfiltered references and without edge smoothing, for
                // each mode tried.
                expectBlock(modelPredict(rc, mode, false), dst.data(), 64, nc, false, plane == 1 ? "cb" : "cr", mode);
            }
        }

        // One plane alone writes exactly that plane's part of the two-plane result.
        const size_t bufSize = (size_t)pred.getPredicBufWidth() * pred.getPredicBufHeight();
        // Each plane occupies 2 * nc + 1 rows of the full buffer width, with Cb first and Cr
        // directly after it.
        const size_t planeSize = (size_t)(2 * nc + 1) * pred.getPredicBufWidth();
        pixel *predBuf = pred.getPredicBuf();
        for (uint32_t chromaId = 0; chromaId < 2; chromaId++)
        {
            // Filling the buffer before each call makes samples the call did not write
            // recognisable, so the loop below can require that everything outside the selected
            // plane is untouched.
            memset(predBuf, 0x5a, bufSize);
            cu.getPattern()->initAdiPatternChroma(&cu, b.absPartIdx, b.partDepth, predBuf, pred.getPredicBufWidth(),
                                                  pred.getPredicBufHeight());
            const std::vector<pixel> both(predBuf, predBuf + bufSize);
            memset(predBuf, 0x5a, bufSize);
            cu.getPattern()->initAdiPatternChromaPlane(&cu, b.absPartIdx, b.partDepth, predBuf,
                                                       pred.getPredicBufWidth(), chromaId);
            const size_t start = chromaId * planeSize;
            for (size_t i = 0; i < bufSize; i++)
                ASSERT_EQ(i >= start && i < start + planeSize ? both[i] : (pixel)0x5a, predBuf[i])
                    << "plane " << chromaId << " sample " << i;
        }
    }

    bool strongSeen[2] = { false, false };
};

// Blocks of every size at CTU corners, picture edges and inside CTUs, in coding order positions
// where the above-right and below-left neighbours are and are not yet coded.
std::vector<BlockCase> blockCases()
{
    std::vector<BlockCase> v;
    // With 4 CTU columns and 3 rows these include the picture's corners at 0, 3 and 11, the left
    // and right edges, and inner positions. CUs that do not fit a partial CTU are dropped later by
    // checkBlock.
    const int ctus[] = { 0, 1, 3, 4, 5, 7, 9, 11 };
    for (int ctu : ctus)
    {
        v.push_back({ ctu, 0, 0, 0, 0 });   // 64 (the search's reference path)
        // A 32x32 quadrant spans 64 units, so k * 64 is its first one.
        for (uint32_t k = 0; k < 4; k++)
            v.push_back({ ctu, 1, k * 64, 0, 0 }); // 32
        for (uint32_t z : { 0u, 16u, 48u, 80u, 112u, 160u, 240u })
            v.push_back({ ctu, 2, z, 0, 0 }); // 16
        for (uint32_t z : { 0u, 4u, 8u, 12u, 52u, 76u, 200u, 252u })
        {
            v.push_back({ ctu, 3, z, 0, 0 });           // 8
            // Unit k with partDepth 1 selects one 4x4 quarter of the 8x8 CU. For k > 0 some
            // neighbours lie inside the working CU itself.
            for (uint32_t k = 0; k < 4; k++)
                v.push_back({ ctu, 3, z, k, 1 });       // 4, NxN-style inside an 8x8 CU
        }
        v.push_back({ ctu, 1, 192, 16, 1 }); // 16 inside a 32x32 CU
    }
    return v;
}

TEST_F(IntraReferences, GatherSubstituteFilterAndPredictLikeTheEquations)
{
    const struct { bool constrained, strong; PicturePattern pat; } pictures[] = {
        { false, true, PIC_RANDOM }, { true, true, PIC_RANDOM }, { false, true, PIC_GRADIENT },
        { false, false, PIC_GRADIENT }, { true, true, PIC_FLAT_WITH_STEP },
    };
    uint32_t seed = 10;
    for (const auto &pc : pictures)
    {
        std::unique_ptr<CuPicture> p = makePicture(pc.constrained, pc.strong, pc.pat, seed++);
        for (const BlockCase &b : blockCases())
        {
            checkBlock(*p, b);
            // A failed ASSERT returns only from checkBlock, so without this test each remaining
            // block would go on reporting after the first mismatch.
            if (HasFatalFailure())
                return;
        }
    }
    // Guards the coverage: if the pictures stopped triggering one of the two smoothing branches,
    // the comparisons above would still pass without testing it.
    EXPECT_TRUE(strongSeen[0]);
    EXPECT_TRUE(strongSeen[1]);
}

TEST_F(IntraReferences, PictureCornerBlockPredictsMidGreyInEveryMode)
{
    std::unique_ptr<CuPicture> p = makePicture(false, true, PIC_RANDOM, 3);
    TComDataCU cu;
    // The 8x8 CU at the picture's first sample has no coded neighbour, so all references become
    // 128. Smoothing keeps a constant, (4 * 128 + 2) >> 2 = 128, and each mode must then return it
    // throughout the block.
    bindWorkingCU(p->pic(), cu, { 0, 3, 0, 0, 0 });
    TComPrediction pred;
    pred.initTempBuff();
    cu.getPattern()->initAdiPattern(&cu, 0, 0, pred.getPredicBuf(), pred.getPredicBufWidth(), pred.getPredicBufHeight(),
                                    pred.refAbove, pred.refAboveFlt, pred.refLeft, pred.refLeftFlt);
    pixel dst[8 * 8];
    for (int mode = 0; mode < 35; mode++)
    {
        pred.predIntraLumaAng(mode, dst, 8, 8);
        for (pixel v : dst)
            ASSERT_EQ(128, v) << "mode " << mode;
    }
}

} // namespace
