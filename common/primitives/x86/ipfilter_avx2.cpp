// AVX2 interpolation kernels: 16 outputs per step, the narrower rest of a row by the 128-bit runs.
#include "common/primitives/x86/x86_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "common/primitives/x86/ipfilter_x86.h"

namespace zolt {

namespace {

// The 128-bit coefficient pairs in both lanes.
inline __m256i both(__m128i v) { return _mm256_broadcastsi128_si256(v); }

// Sixteen horizontal outputs need bytes 0 .. N + 14 from the first tap: lane 0 holds bytes 0..15 for
// outputs 0..7, lane 1 bytes N - 1 .. N + 14 for outputs 8..15, both loads exact.
template<int N>
struct HMasks16
{
    alignas(32) int8_t m[N / 2][32];

    constexpr HMasks16() : m()
    {
        for (int q = 0; q < N / 2; q++)
            for (int lane = 0; lane < 2; lane++)
                for (int j = 0; j < 8; j++)
                {
                    const int base = lane ? 9 - N : 0;
                    m[q][16 * lane + 2 * j] = (int8_t)(j + 2 * q + base);
                    m[q][16 * lane + 2 * j + 1] = (int8_t)(j + 2 * q + 1 + base);
                }
    }
    __m256i operator[](int q) const { return _mm256_load_si256((const __m256i *)m[q]); }
};

template<int N>
constexpr HMasks16<N> kHMasks16{};

inline __m256i load32(const void *p) { return _mm256_loadu_si256((const __m256i *)p); }

inline __m256i pair128(__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }

// Sixteen bytes in order from the low byte of each 64-bit quarter 0 and 2, as packus leaves them.
inline __m128i gatherPacked(__m256i v) { return _mm256_castsi256_si128(_mm256_permute4x64_epi64(v, 0x08)); }

template<int N>
inline __m256i hSums16(const pixel *p, const TapBytes<N> &t)
{
    const __m256i win = pair128(load16(p), load16(p + N - 1));
    __m256i sum = _mm256_maddubs_epi16(_mm256_shuffle_epi8(win, kHMasks16<N>[0]), both(t.pair[0]));
    for (int q = 1; q < N / 2; q++)
        sum = _mm256_add_epi16(sum, _mm256_maddubs_epi16(_mm256_shuffle_epi8(win, kHMasks16<N>[q]), both(t.pair[q])));
    return sum;
}

// Thirty-two columns: in-lane interleaving leaves columns 0-7 | 16-23 in lo and 8-15 | 24-31 in hi.
template<int N>
inline void vSums32Columns(const pixel *p, intptr_t stride, const TapBytes<N> &t, __m256i &lo, __m256i &hi)
{
    lo = hi = _mm256_setzero_si256();
    for (int q = 0; q < N / 2; q++)
    {
        const __m256i r0 = load32(p + 2 * q * stride), r1 = load32(p + (2 * q + 1) * stride);
        lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(r0, r1), both(t.pair[q])));
        hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(r0, r1), both(t.pair[q])));
    }
}

// 32-bit sums of columns 0-3 | 8-11 (lo) and 4-7 | 12-15 (hi); packing them in-lane restores the order.
template<int N>
inline void vSums16_32(const int16_t *p, intptr_t stride, const TapWords<N> &t, __m256i &lo, __m256i &hi)
{
    lo = hi = _mm256_setzero_si256();
    for (int q = 0; q < N / 2; q++)
    {
        const __m256i r0 = load32(p + 2 * q * stride), r1 = load32(p + (2 * q + 1) * stride);
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(r0, r1), both(t.pair[q])));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(r0, r1), both(t.pair[q])));
    }
}

inline __m256i roundToPixels(__m256i sum)
{
    return _mm256_srai_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(1 << (IF_FILTER_PREC - 1))), IF_FILTER_PREC);
}

inline void storeSums16(pixel *dst, __m256i sum)
{
    const __m256i v = roundToPixels(sum);
    _mm_storeu_si128((__m128i *)dst, gatherPacked(_mm256_packus_epi16(v, v)));
}

inline void storeSums16(int16_t *dst, __m256i sum)
{
    _mm256_storeu_si256((__m256i *)dst, _mm256_sub_epi16(sum, _mm256_set1_epi16(INTERP_OFFSET)));
}

inline void storeSums16_32(pixel *dst, __m256i lo, __m256i hi)
{
    const __m256i round = _mm256_set1_epi32(FILTER_SP_ROUND);
    lo = _mm256_srai_epi32(_mm256_add_epi32(lo, round), FILTER_SP_SHIFT);
    hi = _mm256_srai_epi32(_mm256_add_epi32(hi, round), FILTER_SP_SHIFT);
    const __m256i v = _mm256_packs_epi32(lo, hi);
    _mm_storeu_si128((__m128i *)dst, gatherPacked(_mm256_packus_epi16(v, v)));
}

inline void storeSums16_32(int16_t *dst, __m256i lo, __m256i hi)
{
    _mm256_storeu_si256((__m256i *)dst, _mm256_packs_epi32(_mm256_srai_epi32(lo, IF_FILTER_PREC),
                                                           _mm256_srai_epi32(hi, IF_FILTER_PREC)));
}

// Sums of lo (columns 0-7 | 16-23) and hi (8-15 | 24-31): packing in-lane, or swapping halves, orders them.
inline void storeSums32Columns(pixel *dst, __m256i lo, __m256i hi)
{
    _mm256_storeu_si256((__m256i *)dst, _mm256_packus_epi16(roundToPixels(lo), roundToPixels(hi)));
}

inline void storeSums32Columns(int16_t *dst, __m256i lo, __m256i hi)
{
    storeSums16(dst, _mm256_permute2x128_si256(lo, hi, 0x20));
    storeSums16(dst + 16, _mm256_permute2x128_si256(lo, hi, 0x31));
}

// The wide runs of every interpolation kernel: 16 outputs, 32 columns for the vertical filters of samples.
struct Runs16
{
    static constexpr int V = 16, VV = 32;

    template<int N, typename D>
    static void h(const pixel *src, D *dst, const TapBytes<N> &t) { storeSums16(dst, hSums16<N>(src, t)); }

    template<int N, typename D>
    static void v(const pixel *src, intptr_t stride, D *dst, const TapBytes<N> &t)
    {
        __m256i lo, hi;
        vSums32Columns<N>(src, stride, t, lo, hi);
        storeSums32Columns(dst, lo, hi);
    }

    template<int N, typename D>
    static void vs(const int16_t *src, intptr_t stride, D *dst, const TapWords<N> &t)
    {
        __m256i lo, hi;
        vSums16_32<N>(src, stride, t, lo, hi);
        storeSums16_32(dst, lo, hi);
    }

    static void p2s(const pixel *src, int16_t *dst)
    {
        const __m256i v = _mm256_slli_epi16(_mm256_cvtepu8_epi16(load16(src)), INTERP_SHIFT);
        _mm256_storeu_si256((__m256i *)dst, _mm256_sub_epi16(v, _mm256_set1_epi16(INTERP_OFFSET)));
    }

    static void s2p(const int16_t *src, pixel *dst)
    {
        const __m256i v = _mm256_srai_epi16(_mm256_adds_epi16(load32(src), _mm256_set1_epi16(FILTER_S2P_ROUND)),
                                            INTERP_SHIFT);
        _mm_storeu_si128((__m128i *)dst, gatherPacked(_mm256_packus_epi16(v, v)));
    }
};

} // namespace

void Setup_Vec_IPFilterPrimitives_avx2(EncoderPrimitives &p)
{
    installIPFilters<Runs16>(p);
}

} // namespace zolt

#else
namespace zolt {
void Setup_Vec_IPFilterPrimitives_avx2(EncoderPrimitives &) {}
}
#endif
