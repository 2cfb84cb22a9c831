// Reference kernels of the transform, quantisation and dequantisation slots.
#include "common/primitives/primitives.h"
#include "common/transform/TComTrQuantTables.h"

#include <cstdlib>

namespace zolt {

namespace {

// Saturates to the 16-bit range. The passes work in int32 but store int16 between stages, so an
// out-of-range value sticks at the limit instead of wrapping: 40000 becomes 32767, not -25536.
inline int16_t clip16(int32_t v) { return (int16_t)Clip3<int32_t>(-32768, 32767, v); }

template<int N> struct Dct;
template<> struct Dct<4>  { static int c(int k, int n) { return g_t4[k][n]; } };
template<> struct Dct<8>  { static int c(int k, int n) { return g_t8[k][n]; } };
template<> struct Dct<16> { static int c(int k, int n) { return g_t16[k][n]; } };
template<> struct Dct<32> { static int c(int k, int n) { return g_t32[k][n]; } };

// out[k] = sum_n T[k][n] * s[n]; even rows of T_N are T_N/2, odd rows are antisymmetric.
template<int N>
struct FwdDct
{
    // Folds the input about its centre. The mirrored sums e feed the half-size transform, which
    // yields the even outputs, and the differences o feed the odd rows directly, so each level
    // needs only N/2 products per odd output. With 16-bit input and N = 32, out[0] stays within 64
    // * 32 * 32768 = 2^26, well inside int32.
    static void run(const int32_t *s, int32_t *out)
    {
        int32_t e[N / 2], o[N / 2], eOut[N / 2];
        for (int n = 0; n < N / 2; n++)
        {
            e[n] = s[n] + s[N - 1 - n];
            o[n] = s[n] - s[N - 1 - n];
        }
        for (int k = 1; k < N; k += 2)
        {
            int32_t sum = 0;
            for (int n = 0; n < N / 2; n++)
                sum += Dct<N>::c(k, n) * o[n];
            out[k] = sum;
        }
        // The half-size result is in packed order, so it goes through eOut and is then spread over
        // the even indices; the odd ones are already filled.
        FwdDct<N / 2>::run(e, eOut);
        for (int m = 0; m < N / 2; m++)
            out[2 * m] = eOut[m];
    }
};

// Ends the recursion. The 2-point matrix is symmetric, which is why InvDct<2> has the same
// arithmetic.
template<>
struct FwdDct<2>
{
    static void run(const int32_t *s, int32_t *out)
    {
        out[0] = 64 * (s[0] + s[1]);
        out[1] = 64 * (s[0] - s[1]);
    }
};

// out[n] = sum_k T[k][n] * c[k], the transpose of FwdDct.
template<int N>
struct InvDct
{
    // Even coefficients give a part e that is equal at n and N - 1 - n, odd ones a part o that
    // changes sign there. Half the positions are therefore computed and the other half follows as
    // e - o, and only the first N/2 columns of the table are read.
    static void run(const int32_t *c, int32_t *out)
    {
        int32_t cEven[N / 2], e[N / 2];
        for (int m = 0; m < N / 2; m++)
            cEven[m] = c[2 * m];
        InvDct<N / 2>::run(cEven, e);
        for (int n = 0; n < N / 2; n++)
        {
            int32_t o = 0;
            for (int k = 1; k < N; k += 2)
                o += Dct<N>::c(k, n) * c[k];
            out[n] = e[n] + o;
            out[N - 1 - n] = e[n] - o;
        }
    }
};

template<>
struct InvDct<2>
{
    static void run(const int32_t *c, int32_t *out)
    {
        out[0] = 64 * (c[0] + c[1]);
        out[1] = 64 * (c[0] - c[1]);
    }
};

// The sine matrix is applied as a full 4 x 4 product, without the even/odd split of the cosine
// kernels. Here k picks the table row; InvDst swaps the two indices to apply the transpose.
struct FwdDst
{
    static void run(const int32_t *s, int32_t *out)
    {
        for (int k = 0; k < 4; k++)
            out[k] = g_dst4[k][0] * s[0] + g_dst4[k][1] * s[1] + g_dst4[k][2] * s[2] + g_dst4[k][3] * s[3];
    }
};

struct InvDst
{
    static void run(const int32_t *c, int32_t *out)
    {
        for (int n = 0; n < 4; n++)
            out[n] = g_dst4[0][n] * c[0] + g_dst4[1][n] * c[1] + g_dst4[2][n] * c[2] + g_dst4[3][n] * c[3];
    }
};

// One 1-D pass over an N x N block. Forward passes read rows and write columns, inverse passes
// read columns and write rows, so two passes leave the result in natural orientation.
template<int N, class T, bool inverse>
void pass(const int16_t *src, int16_t *dst, int shift)
{
    // Half of the divisor, so the shift rounds to nearest. The shift must be at least 1; the
    // smallest in use is the first forward pass of a 4 x 4 block, where shift and add are both 1.
    const int32_t add = 1 << (shift - 1);
    int32_t in[N], out[N];
    for (int j = 0; j < N; j++)
    {
        // Every pass also transposes, so src and dst must be different buffers. With N = 4 and j =
        // 1, a forward pass reads src[4..7] and writes dst[1], dst[5], dst[9] and dst[13]; an
        // inverse pass reads src[1], src[5], src[9] and src[13] and writes dst[4..7].
        for (int n = 0; n < N; n++)
            in[n] = inverse ? src[n * N + j] : src[j * N + n];
        T::run(in, out);
        for (int k = 0; k < N; k++)
            (inverse ? dst[j * N + k] : dst[k * N + j]) = clip16((out[k] + add) >> shift);
    }
}

// Valid for the four transform sizes only: whatever is not 4, 8 or 16 yields 5.
template<int N> constexpr int log2Size() { return N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5; }

// Rows first (shift log2 N - 1), then columns (shift log2 N + 6); vertical frequency is the row index.
template<int N, class T>
void forward(int16_t *src, int32_t *dst, intptr_t stride)
{
    // The stride belongs to the residual alone; coefficients are written as N * N consecutive
    // values. A flat 4 x 4 residual of 10 sums to 2560 per row, becomes 1280 after shift 1, then
    // 5120 * 64 >> 8 leaves a single coefficient of 1280 at index 0.
    int16_t block[N * N], tmp[N * N], coef[N * N];
    for (int y = 0; y < N; y++)
        memcpy(&block[y * N], &src[y * stride], N * sizeof(int16_t));
    pass<N, T, false>(block, tmp, log2Size<N>() - 1);
    pass<N, T, false>(tmp, coef, log2Size<N>() + 6);
    for (int i = 0; i < N * N; i++)
        dst[i] = coef[i];
}

// Columns first (shift 7, saturated to 16 bits), then rows (shift 12).
template<int N, class T>
void inverse(int32_t *src, int16_t *dst, intptr_t stride)
{
    int16_t coef[N * N], tmp[N * N], block[N * N];
    // Coefficients arrive as int32 but the passes take int16, so they are saturated first.
    // Continuing the flat example, a lone 1280 gives (81920 + 64) >> 7 = 640 along the first row,
    // then (40960 + 2048) >> 12 = 10 for every sample.
    for (int i = 0; i < N * N; i++)
        coef[i] = clip16(src[i]);
    pass<N, T, true>(coef, tmp, 7);
    pass<N, T, true>(tmp, block, 12);
    for (int y = 0; y < N; y++)
        memcpy(&dst[y * stride], &block[y * N], N * sizeof(int16_t));
}

void dst4_c(int16_t *src, int32_t *dst, intptr_t stride)  { forward<4, FwdDst>(src, dst, stride); }
void dct4_c(int16_t *src, int32_t *dst, intptr_t stride)  { forward<4, FwdDct<4> >(src, dst, stride); }
void dct8_c(int16_t *src, int32_t *dst, intptr_t stride)  { forward<8, FwdDct<8> >(src, dst, stride); }
void dct16_c(int16_t *src, int32_t *dst, intptr_t stride) { forward<16, FwdDct<16> >(src, dst, stride); }
void dct32_c(int16_t *src, int32_t *dst, intptr_t stride) { forward<32, FwdDct<32> >(src, dst, stride); }

void idst4_c(int32_t *src, int16_t *dst, intptr_t stride)  { inverse<4, InvDst>(src, dst, stride); }
void idct4_c(int32_t *src, int16_t *dst, intptr_t stride)  { inverse<4, InvDct<4> >(src, dst, stride); }
void idct8_c(int32_t *src, int16_t *dst, intptr_t stride)  { inverse<8, InvDct<8> >(src, dst, stride); }
void idct16_c(int32_t *src, int16_t *dst, intptr_t stride) { inverse<16, InvDct<16> >(src, dst, stride); }
void idct32_c(int32_t *src, int16_t *dst, intptr_t stride) { inverse<32, InvDct<32> >(src, dst, stride); }

// Quantises magnitudes and restores the sign at the end, so rounding is symmetric about zero. The
// product is 32-bit, so |coef| * quantCoeff + add has to fit in int32, and qBits must be at least
// 8. The returned sum uses the levels before they are clipped to 16 bits.
uint32_t quant_c(int32_t *coef, const int32_t *quantCoeff, int32_t *deltaU, int32_t *qCoef, int qBits, int add,
                 int numCoeff, int32_t *lastPos)
{
    const int qBits8 = qBits - 8;
    uint32_t absSum = 0;
    for (int n = 0; n < numCoeff; n++)
    {
        const int32_t c = coef[n];
        const int32_t t = std::abs(c) * quantCoeff[n];
        const int32_t level = (t + add) >> qBits;
        // Rounding error in 1/256 of a level, positive when the level was rounded down. With c =
        // -100, a scale of 1000, qBits 16 and add 32768, t is 100000, the level is 2, the error is
        // -31072 >> 8 = -122 and the stored result is -2.
        deltaU[n] = (t - (level << qBits)) >> qBits8;
        absSum += level;
        // Index in array order, not scan order. It stays untouched when every level is zero, so
        // the caller must set it beforehand or test the sum.
        if (level)
            *lastPos = n;
        qCoef[n] = Clip3(-32768, 32767, c < 0 ? -level : level);
    }
    return absSum;
}

// Walks the scan backwards over coefficients smaller than the threshold and returns the scan
// position of the first one that reaches it, or -1 if none does. sumSq receives the energy of
// those passed over: in a 4 x 4 block ending in magnitudes 9, 2, 1 with threshold 5, the result is
// 13 and the sum 5.
int zerotail_c(const int32_t *coef, int log2TrSize, const uint32_t *, const uint32_t *scan, int32_t threshold,
               uint64_t *sumSq)
{
    uint64_t sum = 0;
    int p = (1 << (2 * log2TrSize)) - 1;
    for (; p >= 0; p--)
    {
        const int64_t a = std::abs(coef[scan[p]]);
        if (a >= threshold)
            break;
        sum += (uint64_t)(a * a);
    }
    *sumSq = sum;
    return p;
}

// Finds the cheapest change of one level's magnitude by one within a 4 x 4 group, weighing
// distortion against rate. Returns the raster position, with +1 or -1 in change, or -1 with change
// unwritten when no candidate qualifies. On equal cost the position met first, the higher one in
// the scan, is kept.
int sbhpick_c(const SbhGroup &g, int *change)
{
    const int64_t oneBit = 32768;
    int64_t minCost = INT64_MAX;
    int best = -1;
    for (int n = g.start; n >= 0; n--)
    {
        const int r = g.rasterOf[n];
        // The raster index within the group splits into row and column, because the arrays are
        // laid out with the stride of the whole block.
        const intptr_t at = (r >> 2) * g.stride + (r & 3);
        const int32_t level = g.level[at];
        const int64_t d = g.delta[at];
        int64_t cost;
        int move;
        if (level)
        {
            const bool isOne = std::abs(level) == 1;
            // A positive d makes raising the level reduce distortion and lowering it increase it,
            // hence the opposite signs.
            const int64_t up = g.factor * -d + g.rateUp[at];
            int64_t down = g.factor * d + g.rateDown[at];
            // dropping a 1 also saves its significance flag, and the block's last one moves the last position
            if (isOne)
                down -= oneBit + g.sigRateDiff[at] + (g.isLastGroup && n == g.lastNZ ? 4 * oneBit : 0);
            if (up < down)
            {
                cost = up;
                move = 1;
            }
            else
            {
                // removing the first level would move the position whose sign is hidden
                if (n == g.firstNZ && isOne)
                    continue;
                cost = down;
                move = -1;
            }
        }
        else
        {
            // a new first level must carry the sign the parity will signal
            if (n < g.firstNZ && (g.coef[at] < 0) != g.signbit)
                continue;
            cost = g.factor * -std::abs(d) + oneBit + g.rateUp[at] + g.sigRateDiff[at];
            move = 1;
        }
        if (cost < minCost)
        {
            minCost = cost;
            *change = move;
            best = r;
        }
    }
    return best;
}

} // namespace

void dequant_c(const int32_t *src, int32_t *dst, int width, int height, int per, int rem, bool useScalingList,
               uint32_t log2TrSize, const int32_t *dequantCoef)
{
    // No more than 32 x 32 coefficients are processed, whatever the dimensions say.
    const int numCoeff = std::min(width * height, 1024);
    if (!useScalingList)
    {
        const int shift = (int)log2TrSize - 1;
        const int32_t add = 1 << (shift - 1);
        // The flat path uses one scale for the whole block and never reads dequantCoef. For 8 x 8
        // the shift is 2 and add is 2, so level 3 with a scale of 40 gives (120 + 2) >> 2 = 30.
        const int32_t scale = g_invQuantScales[rem] << per;
        for (int n = 0; n < numCoeff; n++)
        {
            const int32_t level = Clip3(-32768, 32767, src[n]);
            dst[n] = Clip3(-32768, 32767, (level * scale + add) >> shift);
        }
        return;
    }
    // Per-coefficient scales carry the factor 16 of the flat matrix, hence four more bits of shift.
    const int shift = (int)log2TrSize + 3;
    const int64_t add = (int64_t)1 << (shift - 1);
    for (int n = 0; n < numCoeff; n++)
    {
        const int64_t level = Clip3(-32768, 32767, src[n]);
        // Widened to 64 bits because level, matrix entry and the power of two for per multiply
        // together before the shift brings the value down.
        const int64_t v = (level * dequantCoef[n] * ((int64_t)1 << per) + add) >> shift;
        dst[n] = (int32_t)Clip3<int64_t>(-32768, 32767, v);
    }
}

void Setup_C_DCTPrimitives(EncoderPrimitives &p)
{
    p.dct[DST_4x4] = dst4_c;
    p.dct[DCT_4x4] = dct4_c;
    p.dct[DCT_8x8] = dct8_c;
    p.dct[DCT_16x16] = dct16_c;
    p.dct[DCT_32x32] = dct32_c;
    p.idct[IDST_4x4] = idst4_c;
    p.idct[IDCT_4x4] = idct4_c;
    p.idct[IDCT_8x8] = idct8_c;
    p.idct[IDCT_16x16] = idct16_c;
    p.idct[IDCT_32x32] = idct32_c;
    p.quant = quant_c;
    p.dequant = dequant_c;
    p.zerotail = zerotail_c;
    p.sbhPick = sbhpick_c;
}

} // namespace zolt
