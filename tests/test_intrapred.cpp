// Intra predictors, reference sample gathering and smoothing against a direct model of the prediction equations.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "primitives.h"
#include "IntraTables.h"

using namespace zolt;

namespace {

// ---- Direct model: samples p(x, -1) for x = -1 .. 2N-1 and p(-1, y) for y = 0 .. 2N-1. ----

struct Refs
{
    int n = 0;
    std::vector<int> top;  // top[x + 1] = p(x, -1), x = -1 .. 2N-1
    std::vector<int> left; // left[y + 1] = p(-1, y), y = -1 .. 2N-1 (left[0] is the corner again)

    explicit Refs(int size = 0) : n(size), top(2 * size + 1), left(2 * size + 1) {}
    int p(int x, int y) const { return y < 0 ? top[x + 1] : left[y + 1]; }
    void setCorner(int v) { top[0] = left[0] = v; }
};

const int kAngle[35] = { 0, 0, 32, 26, 21, 17, 13, 9, 5, 2, 0, -2, -5, -9, -13, -17, -21, -26,
                         -32, -26, -21, -17, -13, -9, -5, -2, 0, 2, 5, 9, 13, 17, 21, 26, 32 };

int log2Of(int n) { int k = 0; while ((1 << k) < n) k++; return k; }
int clip1(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Prediction of one block; edge enables the DC and horizontal/vertical boundary smoothing.
std::vector<int> modelPredict(const Refs &r, int mode, bool edge)
{
    const int n = r.n;
    std::vector<int> pred(n * n);
    auto at = [&](int x, int y) -> int & { return pred[y * n + x]; };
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
        int sum = n;
        for (int i = 0; i < n; i++)
            sum += r.p(i, -1) + r.p(-1, i);
        const int dc = sum >> (log2Of(n) + 1);
        for (int i = 0; i < n * n; i++)
            pred[i] = dc;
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
    const int invAngle = angle < 0 ? -((8192 + (-angle) / 2) / -angle) : 0;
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
            const int idx = ((j + 1) * angle) >> 5, fact = ((j + 1) * angle) & 31;
            const int v = fact ? ((32 - fact) * ref[i + idx + 1] + fact * ref[i + idx + 2] + 16) >> 5 : ref[i + idx + 1];
            if (vertical)
                at(i, j) = v;
            else
                at(j, i) = v;
        }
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
    const int minDist = std::min(std::abs(mode - 26), std::abs(mode - 10));
    const int thres = n == 8 ? 7 : n == 16 ? 1 : 0;
    return minDist > thres;
}

// [1 2 1] smoothing or, for 32x32 with strong smoothing allowed and flat edges, the bilinear ramp.
Refs modelFilter(const Refs &r, bool strongAllowed)
{
    const int n = r.n;
    Refs f(n);
    const int c = r.p(-1, -1), bl = r.p(-1, 2 * n - 1), tr = r.p(2 * n - 1, -1);
    const bool strong = strongAllowed && n == 32 && std::abs(c + tr - 2 * r.p(n - 1, -1)) < 8
                        && std::abs(c + bl - 2 * r.p(-1, n - 1)) < 8;
    f.setCorner(strong ? c : (r.p(-1, 0) + 2 * c + r.p(0, -1) + 2) >> 2);
    for (int i = 0; i < 2 * n; i++)
    {
        const bool last = i == 2 * n - 1;
        if (strong)
        {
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
    pixel above[3 * 64 + 1];
    pixel left[3 * 64 + 1];
    explicit Linear(const Refs &r)
    {
        memset(above, 0xAA, sizeof(above));
        memset(left, 0x55, sizeof(left));
        for (int i = 0; i <= 2 * r.n; i++)
        {
            above[r.n - 1 + i] = (pixel)r.top[i];
            left[r.n - 1 + i] = (pixel)r.left[i];
        }
    }
    pixel *aboveCorner(int n) { return above + n - 1; }
    pixel *leftCorner(int n) { return left + n - 1; }
};

void expectBlock(const std::vector<int> &want, const pixel *got, intptr_t stride, int n, bool transposed,
                 const char *what, int mode)
{
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
        {
            const int g = transposed ? got[x * stride + y] : got[y * stride + x];
            ASSERT_EQ(want[y * n + x], g) << what << " mode " << mode << " size " << n << " at (" << x << "," << y << ")";
        }
}

class IntraKernels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        memset(&ref, 0, sizeof(ref));
        Setup_C_IPredPrimitives(ref);
    }
    EncoderPrimitives ref;
};

const int kSizes[] = { 4, 8, 16, 32, 64 };
const RefPattern kPatterns[] = { RANDOM, EXTREME, FLAT, RAMP };

TEST_F(IntraKernels, SingleModeKernelsMatchTheEquations)
{
    std::mt19937 rng(1);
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
                        if (mode == 0 && edge)
                            continue;
                        std::fill(dst.begin(), dst.end(), 0x33);
                        if (mode == 0)
                            ref.intra_pred_planar(lin.aboveCorner(n) + 1, lin.leftCorner(n) + 1, dst.data(), stride, n);
                        else if (mode == 1)
                            ref.intra_pred_dc(lin.aboveCorner(n) + 1, lin.leftCorner(n) + 1, dst.data(), stride, n, edge);
                        else
                            ref.intra_pred_ang(dst.data(), (int)stride, n, mode, edge, lin.leftCorner(n), lin.aboveCorner(n));
                        expectBlock(modelPredict(r, mode, edge), dst.data(), stride, n, false, "single", mode);
                        for (int y = 0; y < n; y++)
                            ASSERT_EQ(0x33, dst[y * stride + n]) << "wrote past the block, mode " << mode;
                    }
            }
}

TEST_F(IntraKernels, AllAnglesMatchTheEquationsWithFilteredReferences)
{
    std::mt19937 rng(2);
    for (int n : kSizes)
        for (RefPattern pat : kPatterns)
            for (int luma = 0; luma < 2; luma++)
            {
                Refs r = makeRefs(n, pat, rng);
                Refs f = modelFilter(r, false);
                Linear lin(r), linF(f);
                std::vector<pixel> dst(33 * n * n);
                ref.intra_pred_allangs[log2Of(n) - 2](dst.data(), lin.aboveCorner(n), lin.leftCorner(n),
                                                      linF.aboveCorner(n), linF.leftCorner(n), luma != 0);
                for (int mode = 2; mode < 35; mode++)
                {
                    const bool useF = modelFilterFlag(mode, n);
                    expectBlock(modelPredict(useF ? f : r, mode, luma && n < 32), dst.data() + (mode - 2) * n * n, n, n,
                                mode < 18, "allangs", mode);
                }
            }
}

} // namespace
