// AVX2 kernels of the 16x16 and 32x32 DCT and inverse DCT, quant and dequant, bit-exact with the reference.
#include "common/primitives/x86/dct_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

#include "common/primitives/x86/dct_matrix.h"
#include "common/primitives/x86/sse2_helpers.h"

namespace zolt {

namespace {

using namespace dct_x86;

// Transforms 16x16 and 32x32 blocks in both directions, quantizes and dequantizes coefficients,
// and picks the cheapest parity move of a 4x4 group. Each transform runs as two passes through a
// 16-bit stack buffer; a pass also transposes its result, so the second one covers the other
// dimension and restores the orientation. The kernels keep no state between calls and are reached
// through the table slots filled by the installer at the end. Dequantization with a scaling list
// goes to the reference kernel.
inline __m256i roundShift(__m256i v, __m256i rnd, int shift) { return _mm256_srai_epi32(_mm256_add_epi32(v, rnd), shift); }

// dst[a][b] = sat16((sum_n m[a][n] * x[b][n] + rnd) >> shift), N = 16 or 32.
template<int N>
void rowPass(const int16_t *m, const int16_t *x, intptr_t xStride, int16_t *dst, int shift)
{
    // Half of the divisor, so shift must be at least 1.
    const __m128i rnd = _mm_set1_epi32(1 << (shift - 1));
    for (int a = 0; a < N; a++)
    {
        __m256i mv[N / 16];
        for (int c = 0; c < N / 16; c++)
            mv[c] = _mm256_loadu_si256((const __m256i *)(m + a * N + 16 * c));
        for (int b = 0; b < N; b += 4)
        {
            // Four source rows are reduced together: two levels of horizontal adds then leave one
            // total per row, in the order of b.
            __m256i sum[4];
            for (int i = 0; i < 4; i++)
            {
                const int16_t *xRow = x + (b + i) * xStride;
                __m256i acc = _mm256_madd_epi16(mv[0], _mm256_loadu_si256((const __m256i *)xRow));
                for (int c = 1; c < N / 16; c++)
                    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(mv[c], _mm256_loadu_si256((const __m256i *)(xRow + 16 * c))));
                sum[i] = acc;
            }
            // Per 128-bit lane: partial sums of the four rows; the two lanes then add up.
            const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(sum[0], sum[1]), _mm256_hadd_epi32(sum[2], sum[3]));
            const __m128i r = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
            const __m128i s = _mm_srai_epi32(_mm_add_epi32(r, rnd), shift);
            // The pack saturates to 16 bits, which the next pass needs for its 16-bit multiplies;
            // the low half holds the four results.
            _mm_storel_epi64((__m128i *)(dst + a * N + b), _mm_packs_epi32(s, s));
        }
    }
}

// dst[a][b] = sat16((sum_k m[k][a] * t[k][b] + rnd) >> shift), N = 16 or 32.
template<int N>
void columnPass(const int16_t *m, const Interleaved<N> &t, int16_t *dst, intptr_t dstStride, int shift)
{
    const __m256i rnd = _mm256_set1_epi32(1 << (shift - 1));
    for (int a = 0; a < N; a++)
    {
        __m256i acc[N / 8];
        for (int c = 0; c < N / 8; c++)
            acc[c] = _mm256_setzero_si256();
        for (int k = 0; k < N; k += 2)
        {
            // Coefficients k and k + 1 of column a share one 32-bit lane, matching the interleaved
            // rows, so one madd adds both products. The uint16_t casts matter: a negative low
            // coefficient would otherwise sign-extend over the upper one.
            const uint32_t pair = (uint16_t)m[k * N + a] | ((uint32_t)(uint16_t)m[(k + 1) * N + a] << 16);
            const __m256i w = _mm256_set1_epi32((int)pair);
            const int16_t *tRow = t.v[k / 2];
            for (int c = 0; c < N / 8; c++)
                acc[c] = _mm256_add_epi32(acc[c], _mm256_madd_epi16(w, _mm256_loadu_si256((const __m256i *)(tRow + 16 * c))));
        }
        int16_t *out = dst + a * dstStride;
        for (int c = 0; c < N / 8; c += 2)
        {
            // The pack works per 128-bit lane and leaves the quarters in the order 0-3, 8-11, 4-7,
            // 12-15; 0xd8 swaps the middle two back.
            const __m256i packed = _mm256_packs_epi32(roundShift(acc[c], rnd, shift), roundShift(acc[c + 1], rnd, shift));
            _mm256_storeu_si256((__m256i *)(out + 8 * c), _mm256_permute4x64_epi64(packed, 0xd8));
        }
    }
}

// The first pass transforms the rows of src, the second the columns. The shifts grow with the
// size: 3 and 10 for 16x16, 4 and 11 for 32x32.
template<int N>
void forward(int16_t *src, int32_t *coef, intptr_t stride)
{
    alignas(32) int16_t tmp[N * N], out[N * N];
    rowPass<N>(matrixRows<N, false>(), src, stride, tmp, log2Size<N>() - 1);
    rowPass<N>(matrixRows<N, false>(), tmp, N, out, log2Size<N>() + 6);
    for (int i = 0; i < N * N; i += 8)
        _mm256_storeu_si256((__m256i *)(coef + i), _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i *)(out + i))));
}

// The data goes in as the m operand and the constant matrix as the interleaved one, so nothing has
// to be interleaved per block. The first pass undoes the vertical transform, the second the
// horizontal one.
template<int N>
void inverse(int32_t *coef, int16_t *res, intptr_t stride)
{
    alignas(32) int16_t in[N * N], tmp[N * N];
    for (int i = 0; i < N * N; i += 16)
    {
        // Coefficients beyond 16 bits saturate here; the permute undoes the lane order of the
        // pack.
        const __m256i packed = _mm256_packs_epi32(_mm256_loadu_si256((const __m256i *)(coef + i)),
                                                  _mm256_loadu_si256((const __m256i *)(coef + i + 8)));
        _mm256_storeu_si256((__m256i *)(in + i), _mm256_permute4x64_epi64(packed, 0xd8));
    }
    const Interleaved<N> &t = interleaved<N, false>();
    columnPass<N>(in, t, tmp, N, 7);
    columnPass<N>(tmp, t, res, stride, 12);
}

// Quantizes magnitudes and restores the signs at the end. Returns the sum of the levels and stores
// the array index of the last nonzero one. numCoeff must be a multiple of 8, and qBits at least 8
// for the delta shift.
uint32_t quant_avx2(int32_t *coef, const int32_t *quantCoeff, int32_t *deltaU, int32_t *qCoef, int qBits, int add,
                    int numCoeff, int32_t *lastPos)
{
    const __m256i vAdd = _mm256_set1_epi32(add);
    const __m256i lo = _mm256_set1_epi32(-32768), hi = _mm256_set1_epi32(32767);
    const __m128i vShift = _mm_cvtsi32_si128(qBits), vShift8 = _mm_cvtsi32_si128(qBits - 8);
    __m256i sum = _mm256_setzero_si256();
    int last = -1;
    for (int n = 0; n < numCoeff; n += 8)
    {
        const __m256i c = _mm256_loadu_si256((const __m256i *)(coef + n));
        const __m256i t = _mm256_mullo_epi32(_mm256_abs_epi32(c), _mm256_loadu_si256((const __m256i *)(quantCoeff + n)));
        const __m256i level = _mm256_sra_epi32(_mm256_add_epi32(t, vAdd), vShift);
        // Rounding error in 1/256 of a step, positive when the level was rounded down. With qBits
        // 10 and add 512, t = 1500 gives level 1 and delta (1500 - 1024) >> 2 = 119; t = 1600
        // gives level 2 and delta -112.
        _mm256_storeu_si256((__m256i *)(deltaU + n),
                            _mm256_sra_epi32(_mm256_sub_epi32(t, _mm256_sll_epi32(level, vShift)), vShift8));
        // Summed before the sign and the 16-bit clamp are applied, so the total is of unclamped
        // magnitudes.
        sum = _mm256_add_epi32(sum, level);
        const int nz = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(level, _mm256_setzero_si256())));
        // The highest set bit is the last nonzero lane: nz = 0x24 has 26 leading zeros, giving n +
        // 5.
        if (nz)
            last = n + 31 - __builtin_clz((unsigned)nz);
        _mm256_storeu_si256((__m256i *)(qCoef + n), _mm256_min_epi32(hi, _mm256_max_epi32(lo, _mm256_sign_epi32(level, c))));
    }
    // With no nonzero level the caller's value is left untouched.
    if (last >= 0)
        *lastPos = last;
    return (uint32_t)hsum32(_mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1)));
}

// Without a scaling list one scale serves the whole block: a 16x16 block has shift 3, so level 3
// at scale 100 becomes (300 + 4) >> 3 = 38. log2TrSize must be at least 2, or the rounding term
// would shift by a negative count.
void dequant_avx2(const int32_t *src, int32_t *dst, int width, int height, int per, int rem, bool useScalingList,
                  uint32_t log2TrSize, const int32_t *dequantCoef)
{
    if (useScalingList)
    {
        dequant_c(src, dst, width, height, per, rem, useScalingList, log2TrSize, dequantCoef);
        return;
    }
    const int numCoeff = std::min(width * height, 1024);
    const int shift = (int)log2TrSize - 1;
    const __m256i lo = _mm256_set1_epi32(-32768), hi = _mm256_set1_epi32(32767);
    const __m256i scale = _mm256_set1_epi32(g_invQuantScales[rem] << per);
    const __m256i rnd = _mm256_set1_epi32(1 << (shift - 1));
    const __m128i vShift = _mm_cvtsi32_si128(shift);
    for (int n = 0; n < numCoeff; n += 8)
    {
        const __m256i level = _mm256_min_epi32(hi, _mm256_max_epi32(lo, _mm256_loadu_si256((const __m256i *)(src + n))));
        const __m256i v = _mm256_sra_epi32(_mm256_add_epi32(_mm256_mullo_epi32(level, scale), rnd), vShift);
        _mm256_storeu_si256((__m256i *)(dst + n), _mm256_min_epi32(hi, _mm256_max_epi32(lo, v)));
    }
}

// factor * v for lanes |v| < 2^16 and 0 <= factor < 2^40, in two 32x32-bit products.
inline __m256i mulFactor(__m256i v, __m256i factorHigh, __m256i factorLow)
{
    // The 32-bit multiply reads the low half of each lane as signed, so factor is split at bit 16:
    // the high part stays below 2^24, the low part below 2^16. The result stays below 2^56 in
    // magnitude, leaving room for the key's factor of 16.
    return _mm256_add_epi64(_mm256_slli_epi64(_mm256_mul_epi32(v, factorHigh), 16), _mm256_mul_epi32(v, factorLow));
}

// All 16 positions priced at once, a row of the group per vector; each cost becomes cost * 16 + (15 - scan
// position), so the smallest key is the cheapest move and, among equal costs, the later scan position.
int sbhpick_avx2(const SbhGroup &g, int *change)
{
    const __m256i oneBit = _mm256_set1_epi64x(32768);
    const __m256i never = _mm256_set1_epi64x(INT64_MAX);
    const __m256i factorHigh = _mm256_set1_epi64x(g.factor >> 16), factorLow = _mm256_set1_epi64x(g.factor & 0xffff);
    const __m256i start = _mm256_set1_epi64x(g.start), firstNZ = _mm256_set1_epi64x(g.firstNZ);
    // -1 matches no scan position, so the bonus for the last coefficient applies just in the
    // block's last group.
    const __m256i lastPos = _mm256_set1_epi64x(g.isLastGroup ? g.lastNZ : -1);
    const __m256i signbit = _mm256_set1_epi64x(g.signbit ? -1 : 0);
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi64x(1), minusOne = _mm256_set1_epi64x(-1);
    const __m256i fifteen = _mm256_set1_epi64x(15);
    uint8_t scanPos[16];
    // Inverts the scan, since the rows below are read in raster order. rasterOf must be a
    // permutation of 0..15, or entries stay unset.
    for (int n = 0; n < 16; n++)
        scanPos[g.rasterOf[n]] = (uint8_t)n;
    alignas(32) int64_t keys[16], moves[16];
    for (int row = 0; row < 4; row++)
    {
        const intptr_t at = row * g.stride;
        auto load = [&](const int32_t *a) { return _mm256_cvtepi32_epi64(_mm_loadu_si128((const __m128i *)(a + at))); };
        const __m256i level = load(g.level), d = load(g.delta), rateUp = load(g.rateUp);
        const __m256i rateDown = load(g.rateDown), sigRate = load(g.sigRateDiff), coef = load(g.coef);
        int32_t pos4;
        memcpy(&pos4, scanPos + 4 * row, 4);
        const __m256i n = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(pos4));

        const __m256i fd = mulFactor(d, factorHigh, factorLow);
        const __m256i fAbs = mulFactor(_mm256_cvtepi32_epi64(_mm_abs_epi32(_mm_loadu_si128((const __m128i *)(g.delta + at)))),
                                       factorHigh, factorLow);
        const __m256i isZero = _mm256_cmpeq_epi64(level, zero);
        const __m256i isOne = _mm256_or_si256(_mm256_cmpeq_epi64(level, one), _mm256_cmpeq_epi64(level, minusOne));
        // A positive delta means the level was rounded down, so raising the magnitude recovers
        // distortion and lowering it adds some.
        const __m256i up = _mm256_sub_epi64(rateUp, fd);
        // Dropping a magnitude of 1 to zero also saves the sign bit and the significance
        // difference, plus four bits at the block's last coefficient.
        const __m256i dropBits = _mm256_add_epi64(_mm256_add_epi64(oneBit, sigRate),
                                                  _mm256_and_si256(_mm256_cmpeq_epi64(n, lastPos), _mm256_slli_epi64(oneBit, 2)));
        const __m256i down = _mm256_sub_epi64(_mm256_add_epi64(fd, rateDown), _mm256_and_si256(isOne, dropBits));
        const __m256i takeUp = _mm256_cmpgt_epi64(down, up);
        // Zeroing the first nonzero level would hand its role to another coefficient, so that move
        // is barred. The test applies once down has won; up is not tried in its place.
        const __m256i keepFirst = _mm256_andnot_si256(takeUp, _mm256_and_si256(isOne, _mm256_cmpeq_epi64(n, firstNZ)));
        __m256i levelCost = _mm256_blendv_epi8(down, up, takeUp);
        levelCost = _mm256_blendv_epi8(levelCost, never, keepFirst);
        // A zero raised before firstNZ becomes the new first level, so its sign must equal the one
        // being signalled.
        const __m256i wrongSign = _mm256_and_si256(_mm256_cmpgt_epi64(firstNZ, n),
                                                   _mm256_xor_si256(_mm256_cmpgt_epi64(zero, coef), signbit));
        __m256i zeroCost = _mm256_sub_epi64(_mm256_add_epi64(_mm256_add_epi64(oneBit, rateUp), sigRate), fAbs);
        zeroCost = _mm256_blendv_epi8(zeroCost, never, wrongSign);
        const __m256i cost = _mm256_blendv_epi8(levelCost, zeroCost, isZero);
        const __m256i key = _mm256_add_epi64(_mm256_slli_epi64(cost, 4), _mm256_sub_epi64(fifteen, n));
        // Barred costs are found before scaling, because INT64_MAX shifted left by 4 wraps to -16
        // and would look cheap. For valid ones, cost -3 gives key -38 at scan position 5 and -42
        // at 9, so the later wins.
        const __m256i skipped = _mm256_or_si256(_mm256_cmpgt_epi64(n, start), _mm256_cmpeq_epi64(cost, never));
        _mm256_store_si256((__m256i *)(keys + 4 * row), _mm256_blendv_epi8(key, never, skipped));
        // Moves count in magnitude: a zero level can only go up, and -1 brings a level of either
        // sign towards zero.
        _mm256_store_si256((__m256i *)(moves + 4 * row), _mm256_blendv_epi8(minusOne, one, _mm256_or_si256(takeUp, isZero)));
    }
    int best = -1;
    int64_t bestKey = INT64_MAX;
    for (int r = 0; r < 16; r++)
        if (keys[r] < bestKey)
        {
            bestKey = keys[r];
            best = r;
        }
    // If every position is barred or past start, best stays -1 and change is not written.
    if (best >= 0)
        *change = (int)moves[best];
    return best;
}

} // namespace

// Must run after the reference installers, whose entries it replaces; the smaller transform slots
// keep what they held. The processor must support AVX2.
void Setup_DCT_AVX2(EncoderPrimitives &p)
{
    p.dct[DCT_16x16] = forward<16>;
    p.dct[DCT_32x32] = forward<32>;
    p.idct[IDCT_16x16] = inverse<16>;
    p.idct[IDCT_32x32] = inverse<32>;
    p.quant = quant_avx2;
    p.dequant = dequant_avx2;
    p.sbhPick = sbhpick_avx2;
}

} // namespace zolt


#else

namespace zolt {
// On other architectures this leaves the table as it is, so callers need no platform check.
void Setup_DCT_AVX2(EncoderPrimitives &) {}
} // namespace zolt

#endif
