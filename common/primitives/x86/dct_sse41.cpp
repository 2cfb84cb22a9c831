// SSE4.1 kernels of the DST/DCT, inverse DST/DCT, quant and dequant slots, bit-exact with the reference.
#include "common/primitives/x86/dct_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>

#include "common/primitives/x86/dct_matrix.h"
#include "common/primitives/x86/sse2_helpers.h"

namespace zolt {

namespace {

using namespace dct_x86;

// Runs the block transforms as two one-dimensional passes of 16-bit multiply-adds, and quantises,
// dequantises and scans coefficients in vectors of four 32-bit lanes. A forward transform calls
// rowPass twice and an inverse calls columnPass twice; each pass leaves its result transposed, so
// the second restores the block's orientation. Passes hand over saturated 16-bit values in stack
// buffers, while coefficients enter and leave as 32-bit values. No state survives a call except
// the interleaved matrix tables, built on first use. The kernels have internal linkage and are
// reached through the slots that Setup_DCT_SSE41 fills.
inline __m128i roundShift(__m128i v, __m128i rnd, int shift) { return _mm_srai_epi32(_mm_add_epi32(v, rnd), shift); }

// dst[a][b] = sat16((sum_n m[a][n] * x[b][n] + rnd) >> shift): rows of x against rows of the matrix.
template<int N>
void rowPass(const int16_t *m, const int16_t *x, intptr_t xStride, int16_t *dst, int shift)
{
    // Half the divisor, so the arithmetic shift rounds to nearest; shift must be at least 1. With
    // shift 2, a sum of 7 gives (7 + 2) >> 2 = 2.
    const __m128i rnd = _mm_set1_epi32(1 << (shift - 1));
    for (int a = 0; a < N; a++)
    {
        const int16_t *mRow = m + a * N;
        if (N == 4)
        {
            const __m128i mm = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)mRow),
                                                  _mm_loadl_epi64((const __m128i *)mRow));
            const __m128i x01 = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)x),
                                                   _mm_loadl_epi64((const __m128i *)(x + xStride)));
            const __m128i x23 = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)(x + 2 * xStride)),
                                                   _mm_loadl_epi64((const __m128i *)(x + 3 * xStride)));
            // madd leaves two partial sums per row of x and hadd joins neighbours, so r holds the
            // totals for b = 0..3 in order.
            const __m128i r = _mm_hadd_epi32(_mm_madd_epi16(mm, x01), _mm_madd_epi16(mm, x23));
            const __m128i s = roundShift(r, rnd, shift);
            _mm_storel_epi64((__m128i *)(dst + a * N), _mm_packs_epi32(s, s));
            continue;
        }
        __m128i mv[N / 8];
        for (int c = 0; c < N / 8; c++)
            mv[c] = _mm_loadu_si128((const __m128i *)(mRow + 8 * c));
        for (int b = 0; b < N; b += 4)
        {
            __m128i sum[4];
            for (int i = 0; i < 4; i++)
            {
                const int16_t *xRow = x + (b + i) * xStride;
                __m128i acc = _mm_madd_epi16(mv[0], _mm_loadu_si128((const __m128i *)xRow));
                for (int c = 1; c < N / 8; c++)
                    acc = _mm_add_epi32(acc, _mm_madd_epi16(mv[c], _mm_loadu_si128((const __m128i *)(xRow + 8 * c))));
                sum[i] = acc;
            }
            // Two levels of hadd reduce the four accumulators to one vector whose lane i is the
            // total of sum[i], so outputs b to b + 3 stay in order.
            const __m128i r = _mm_hadd_epi32(_mm_hadd_epi32(sum[0], sum[1]), _mm_hadd_epi32(sum[2], sum[3]));
            const __m128i s = roundShift(r, rnd, shift);
            _mm_storel_epi64((__m128i *)(dst + a * N + b), _mm_packs_epi32(s, s));
        }
    }
}

// dst[a][b] = sat16((sum_k m[k][a] * t[k][b] + rnd) >> shift): columns of m weight the matrix rows.
template<int N>
void columnPass(const int16_t *m, const Interleaved<N> &t, int16_t *dst, intptr_t dstStride, int shift)
{
    const __m128i rnd = _mm_set1_epi32(1 << (shift - 1));
    for (int a = 0; a < N; a++)
    {
        __m128i acc[N / 4];
        for (int c = 0; c < N / 4; c++)
            acc[c] = _mm_setzero_si128();
        for (int k = 0; k < N; k += 2)
        {
            // The uint16_t casts stop a negative low coefficient from sign-extending over its
            // neighbour: -1 and 2 must pack to 0x0002FFFF.
            const uint32_t pair = (uint16_t)m[k * N + a] | ((uint32_t)(uint16_t)m[(k + 1) * N + a] << 16);
            const __m128i w = _mm_set1_epi32((int)pair);
            const int16_t *tRow = t.v[k / 2];
            // Eight interleaved entries are four column pairs, so acc[c] gathers outputs 4c to 4c
            // + 3.
            for (int c = 0; c < N / 4; c++)
                acc[c] = _mm_add_epi32(acc[c], _mm_madd_epi16(w, _mm_loadu_si128((const __m128i *)(tRow + 8 * c))));
        }
        int16_t *out = dst + a * dstStride;
        if (N == 4)
        {
            const __m128i s = roundShift(acc[0], rnd, shift);
            _mm_storel_epi64((__m128i *)out, _mm_packs_epi32(s, s));
            continue;
        }
        for (int c = 0; c < N / 4; c += 2)
            _mm_storeu_si128((__m128i *)(out + 4 * c),
                             _mm_packs_epi32(roundShift(acc[c], rnd, shift), roundShift(acc[c + 1], rnd, shift)));
    }
}

// The first pass turns source row b into column b of tmp, the second does the same to tmp, so out
// has vertical frequency by row and horizontal by column. coef is written as N * N contiguous
// values; stride, in samples, applies to src only.
template<int N, bool dst>
void forward(int16_t *src, int32_t *coef, intptr_t stride)
{
    alignas(16) int16_t tmp[N * N], out[N * N];
    // The shifts grow with the block size to offset the larger sums: 1 then 8 for N = 4, 4 then 11
    // for N = 32.
    rowPass<N>(matrixRows<N, dst>(), src, stride, tmp, log2Size<N>() - 1);
    rowPass<N>(matrixRows<N, dst>(), tmp, N, out, log2Size<N>() + 6);
    for (int i = 0; i < N * N; i += 4)
        _mm_storeu_si128((__m128i *)(coef + i), _mm_cvtepi16_epi32(_mm_loadl_epi64((const __m128i *)(out + i))));
}

// Mirrors forward: the first pass undoes the vertical transform into a transposed tmp, the second
// the horizontal one, straight into res with its own stride.
template<int N, bool dst>
void inverse(int32_t *coef, int16_t *res, intptr_t stride)
{
    alignas(16) int16_t in[N * N], tmp[N * N];
    // Saturates the coefficients to 16 bits, the width columnPass needs for its multiply-adds.
    for (int i = 0; i < N * N; i += 8)
        _mm_storeu_si128((__m128i *)(in + i), _mm_packs_epi32(_mm_loadu_si128((const __m128i *)(coef + i)),
                                                              _mm_loadu_si128((const __m128i *)(coef + i + 4))));
    const Interleaved<N> &t = interleaved<N, dst>();
    columnPass<N>(in, t, tmp, N, 7);
    columnPass<N>(tmp, t, res, stride, 12);
}

// Returns the sum of the level magnitudes. numCoeff has to be a multiple of 4 and qBits at least
// 8, since qBits - 8 is itself a shift count.
uint32_t quant_sse41(int32_t *coef, const int32_t *quantCoeff, int32_t *deltaU, int32_t *qCoef, int qBits, int add,
                     int numCoeff, int32_t *lastPos)
{
    const __m128i vAdd = _mm_set1_epi32(add);
    const __m128i lo = _mm_set1_epi32(-32768), hi = _mm_set1_epi32(32767);
    const __m128i vShift = _mm_cvtsi32_si128(qBits), vShift8 = _mm_cvtsi32_si128(qBits - 8);
    __m128i sum = _mm_setzero_si128();
    int last = -1;
    for (int n = 0; n < numCoeff; n += 4)
    {
        const __m128i c = _mm_loadu_si128((const __m128i *)(coef + n));
        const __m128i t = _mm_mullo_epi32(_mm_abs_epi32(c), _mm_loadu_si128((const __m128i *)(quantCoeff + n)));
        const __m128i level = _mm_sra_epi32(_mm_add_epi32(t, vAdd), vShift);
        // Rounding error in units of 1/256 level, negative when the level was rounded up. For c =
        // -100, quantCoeff 1000, add 32768 and qBits 16, t is 100000, level 2 and deltaU (100000 -
        // 131072) >> 8 = -122.
        _mm_storeu_si128((__m128i *)(deltaU + n), _mm_sra_epi32(_mm_sub_epi32(t, _mm_sll_epi32(level, vShift)), vShift8));
        sum = _mm_add_epi32(sum, level);
        const int nz = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(level, _mm_setzero_si128())));
        // The highest set mask bit is the last nonzero lane: nz = 0101 in binary at n = 8 gives 8
        // + 2 = 10. The test is required because __builtin_clz is undefined for 0.
        if (nz)
            last = n + 31 - __builtin_clz((unsigned)nz);
        // The sign of c returns only here, so the sum, last and deltaU come from the unsigned,
        // unclipped level.
        _mm_storeu_si128((__m128i *)(qCoef + n), _mm_min_epi32(hi, _mm_max_epi32(lo, _mm_sign_epi32(level, c))));
    }
    // An all-zero block leaves *lastPos untouched, so the caller must rely on the returned sum of
    // 0 or preset it. The position is an index into coef, not a scan position.
    if (last >= 0)
        *lastPos = last;
    return (uint32_t)hsum32(sum);
}

void dequant_sse41(const int32_t *src, int32_t *dst, int width, int height, int per, int rem, bool useScalingList,
                   uint32_t log2TrSize, const int32_t *dequantCoef)
{
    // Per-coefficient scaling is left to dequant_c; the loop below handles one flat scale for the
    // whole block.
    if (useScalingList)
    {
        dequant_c(src, dst, width, height, per, rem, useScalingList, log2TrSize, dequantCoef);
        return;
    }
    const int numCoeff = std::min(width * height, 1024);
    // log2TrSize must be at least 2 so that the rounding shift is positive. For size 8, a scale of
    // 64 and level 3 give (192 + 2) >> 2 = 48.
    const int shift = (int)log2TrSize - 1;
    const __m128i lo = _mm_set1_epi32(-32768), hi = _mm_set1_epi32(32767);
    const __m128i scale = _mm_set1_epi32(g_invQuantScales[rem] << per);
    const __m128i rnd = _mm_set1_epi32(1 << (shift - 1));
    const __m128i vShift = _mm_cvtsi32_si128(shift);
    for (int n = 0; n < numCoeff; n += 4)
    {
        // Clipping before the multiply keeps the low 32 bits of the product exact for scales below
        // 65536.
        const __m128i level = _mm_min_epi32(hi, _mm_max_epi32(lo, _mm_loadu_si128((const __m128i *)(src + n))));
        const __m128i v = _mm_sra_epi32(_mm_add_epi32(_mm_mullo_epi32(level, scale), rnd), vShift);
        _mm_storeu_si128((__m128i *)(dst + n), _mm_min_epi32(hi, _mm_max_epi32(lo, v)));
    }
}

inline uint64_t sumLanes64(__m128i v)
{
    alignas(16) uint64_t lanes[2];
    _mm_store_si128((__m128i *)lanes, v);
    return lanes[0] + lanes[1];
}

// Whole groups from the end of the scan while none reaches the threshold (their magnitudes then fit 16 bits, so
// the squares pair up in madd); the group holding the last such coefficient finishes in scan order.
int zerotail_sse41(const int32_t *coef, int log2TrSize, const uint32_t *groupOrder, const uint32_t *scan,
                   int32_t threshold, uint64_t *sumSq)
{
    const int width = 1 << log2TrSize, log2Groups = log2TrSize - 2;
    // SSE has no 32-bit greater-or-equal, so reaching the threshold is tested as being greater
    // than threshold - 1.
    const __m128i below = _mm_set1_epi32(threshold - 1);
    __m128i sum = _mm_setzero_si128();
    for (int g = (1 << (2 * log2Groups)) - 1; g >= 0; g--)
    {
        const uint32_t cg = groupOrder[g];
        // cg is a raster index over 4x4 groups. In an 8x8 block cg = 3 is group row 1, column 1,
        // so blk starts at (1 << 5) + (1 << 2) = 36, which is row 4, column 4.
        const int32_t *blk = coef + ((cg >> log2Groups) << (log2TrSize + 2)) + ((cg & ((1u << log2Groups) - 1)) << 2);
        const __m128i r0 = _mm_abs_epi32(_mm_loadu_si128((const __m128i *)blk));
        const __m128i r1 = _mm_abs_epi32(_mm_loadu_si128((const __m128i *)(blk + width)));
        const __m128i r2 = _mm_abs_epi32(_mm_loadu_si128((const __m128i *)(blk + 2 * width)));
        const __m128i r3 = _mm_abs_epi32(_mm_loadu_si128((const __m128i *)(blk + 3 * width)));
        const __m128i reach = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(r0, below), _mm_cmpgt_epi32(r1, below)),
                                           _mm_or_si128(_mm_cmpgt_epi32(r2, below), _mm_cmpgt_epi32(r3, below)));
        if (!_mm_testz_si128(reach, reach))
        {
            uint64_t tail = sumLanes64(sum);
            int p = 16 * g + 15;
            // No lower bound on p is needed as long as scan entries 16g to 16g + 15 cover the same
            // 4x4 group as groupOrder[g]: the vector test has shown that one of them ends the
            // loop.
            for (;; p--)
            {
                const int64_t a = std::abs(coef[scan[p]]);
                if (a >= threshold)
                    break;
                tail += (uint64_t)(a * a);
            }
            *sumSq = tail;
            return p;
        }
        const __m128i a01 = _mm_packs_epi32(r0, r1), a23 = _mm_packs_epi32(r2, r3);
        // Each pair sum is below 2^31, so the two add up within 32 unsigned bits.
        const __m128i sq = _mm_add_epi32(_mm_madd_epi16(a01, a01), _mm_madd_epi16(a23, a23));
        // The squares are widened as unsigned because a lane may have its top bit set; 64-bit
        // lanes then hold the total over the block.
        sum = _mm_add_epi64(sum, _mm_add_epi64(_mm_cvtepu32_epi64(sq), _mm_cvtepu32_epi64(_mm_srli_si128(sq, 8))));
    }
    *sumSq = sumLanes64(sum);
    // No coefficient reached the threshold, so *sumSq covers the whole block.
    return -1;
}

} // namespace

void Setup_DCT_SSE41(EncoderPrimitives &p)
{
    p.dct[DST_4x4] = forward<4, true>;
    p.dct[DCT_4x4] = forward<4, false>;
    p.dct[DCT_8x8] = forward<8, false>;
    p.dct[DCT_16x16] = forward<16, false>;
    p.dct[DCT_32x32] = forward<32, false>;
    p.idct[IDST_4x4] = inverse<4, true>;
    p.idct[IDCT_4x4] = inverse<4, false>;
    p.idct[IDCT_8x8] = inverse<8, false>;
    p.idct[IDCT_16x16] = inverse<16, false>;
    p.idct[IDCT_32x32] = inverse<32, false>;
    p.quant = quant_sse41;
    p.dequant = dequant_sse41;
    // zerotail is replaced together with the transform and quantisation slots, so it needs the
    // same processor level.
    p.zerotail = zerotail_sse41;
}

} // namespace zolt


#else

namespace zolt {
void Setup_DCT_SSE41(EncoderPrimitives &) {}
} // namespace zolt

#endif
