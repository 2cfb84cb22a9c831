// 128-bit interpolation runs shared by the SSE4.1 and AVX2 kernel files; needs SSE4.1 at least.
#ifndef ZOLT_IPFILTER_X86_H
#define ZOLT_IPFILTER_X86_H

#include <smmintrin.h>

#include "common/primitives/primitives.h"
#include "common/primitives/ipfilter_tables.h"
#include "common/primitives/x86/sse2_helpers.h"

namespace zolt {
// Internal linkage: each kernel file compiles these for its own instruction set.
namespace {

inline int packBytePair(int16_t a, int16_t b) { return (int)((uint32_t)(a & 0xff) | ((uint32_t)(b & 0xff) << 8)); }
inline int packWordPair(int16_t a, int16_t b) { return (int)((uint32_t)(a & 0xffff) | ((uint32_t)(b & 0xffff) << 16)); }

// Coefficient pairs (2q, 2q + 1), broadcast: signed bytes against samples (pmaddubsw), 16-bit lanes against
// intermediates (pmaddwd).
template<int N>
struct TapBytes
{
    __m128i pair[N / 2];

    explicit TapBytes(const int16_t *c)
    {
        for (int q = 0; q < N / 2; q++)
            pair[q] = _mm_set1_epi16((int16_t)packBytePair(c[2 * q], c[2 * q + 1]));
    }
};

template<int N>
struct TapWords
{
    __m128i pair[N / 2];

    explicit TapWords(const int16_t *c)
    {
        for (int q = 0; q < N / 2; q++)
            pair[q] = _mm_set1_epi32(packWordPair(c[2 * q], c[2 * q + 1]));
    }
};

// The n + N - 1 source bytes of n horizontal outputs, gathered by two loads of half a vector each
// (the second one ends exactly at the last tap), so no byte beyond the filter's reach is read.
template<int N, int n>
struct HWindow
{
    static constexpr int need = n + N - 1;
    static constexpr int half = need > 8 ? 8 : 4;
    // Vector position of source byte k.
    static constexpr int8_t index(int k) { return (int8_t)(k < half ? k : k + 2 * half - need); }

    static __m128i load(const pixel *p)
    {
        const __m128i lo = loadBytes<half>(p), hi = loadBytes<half>(p + need - half);
        return half == 8 ? _mm_unpacklo_epi64(lo, hi) : _mm_unpacklo_epi32(lo, hi);
    }
};

// Shuffles per tap pair q: output j takes source bytes j + 2q and j + 2q + 1.
template<int N, int n>
struct HMasks
{
    alignas(16) int8_t m[N / 2][16];

    constexpr HMasks() : m()
    {
        for (int q = 0; q < N / 2; q++)
            for (int j = 0; j < n; j++)
            {
                m[q][2 * j] = HWindow<N, n>::index(j + 2 * q);
                m[q][2 * j + 1] = HWindow<N, n>::index(j + 2 * q + 1);
            }
    }
    __m128i operator[](int q) const { return _mm_load_si128((const __m128i *)m[q]); }
};

template<int N, int n>
constexpr HMasks<N, n> kHMasks{};

// Tap sums of up to eight outputs as 16-bit lanes; exact, since every partial sum of 8-bit samples
// and these coefficients stays within int16. p is the first tap of the first output.
template<int N, int n>
inline __m128i hSums(const pixel *p, const TapBytes<N> &t)
{
    const __m128i win = HWindow<N, n>::load(p);
    __m128i sum = _mm_maddubs_epi16(_mm_shuffle_epi8(win, kHMasks<N, n>[0]), t.pair[0]);
    for (int q = 1; q < N / 2; q++)
        sum = _mm_add_epi16(sum, _mm_maddubs_epi16(_mm_shuffle_epi8(win, kHMasks<N, n>[q]), t.pair[q]));
    return sum;
}

// Vertical tap sums of up to eight columns; p is the first tap row.
template<int N, int n>
inline __m128i vSums(const pixel *p, intptr_t stride, const TapBytes<N> &t)
{
    __m128i sum = _mm_setzero_si128();
    for (int q = 0; q < N / 2; q++)
    {
        const __m128i r0 = loadBytes<n>(p + 2 * q * stride), r1 = loadBytes<n>(p + (2 * q + 1) * stride);
        sum = _mm_add_epi16(sum, _mm_maddubs_epi16(_mm_unpacklo_epi8(r0, r1), t.pair[q]));
    }
    return sum;
}

// Vertical tap sums of up to eight columns of intermediates, as 32-bit lanes (columns 0-3 and 4-7).
template<int N, int n>
inline void vSums32(const int16_t *p, intptr_t stride, const TapWords<N> &t, __m128i &lo, __m128i &hi)
{
    lo = hi = _mm_setzero_si128();
    for (int q = 0; q < N / 2; q++)
    {
        const __m128i r0 = loadBytes<2 * n>(p + 2 * q * stride), r1 = loadBytes<2 * n>(p + (2 * q + 1) * stride);
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(r0, r1), t.pair[q]));
        if constexpr (n > 4)
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(r0, r1), t.pair[q]));
    }
}

// Results of a filter over samples: rounded and clipped samples, or intermediates.
template<int n>
inline void storeSums(pixel *dst, __m128i sum)
{
    const __m128i v = _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(1 << (IF_FILTER_PREC - 1))), IF_FILTER_PREC);
    storeBytes<n>(dst, _mm_packus_epi16(v, v));
}

template<int n>
inline void storeSums(int16_t *dst, __m128i sum)
{
    storeBytes<2 * n>(dst, _mm_sub_epi16(sum, _mm_set1_epi16(INTERP_OFFSET)));
}

// Results of a filter over intermediates; the saturating packs only act where the final clip would.
template<int n>
inline void storeSums32(pixel *dst, __m128i lo, __m128i hi)
{
    const __m128i round = _mm_set1_epi32(FILTER_SP_ROUND);
    lo = _mm_srai_epi32(_mm_add_epi32(lo, round), FILTER_SP_SHIFT);
    hi = _mm_srai_epi32(_mm_add_epi32(hi, round), FILTER_SP_SHIFT);
    const __m128i v = _mm_packs_epi32(lo, hi);
    storeBytes<n>(dst, _mm_packus_epi16(v, v));
}

template<int n>
inline void storeSums32(int16_t *dst, __m128i lo, __m128i hi)
{
    storeBytes<2 * n>(dst, _mm_packs_epi32(_mm_srai_epi32(lo, IF_FILTER_PREC), _mm_srai_epi32(hi, IF_FILTER_PREC)));
}

// Row runs of count outputs in steps of at most eight. src addresses the first tap of output 0.
template<int N, typename D>
inline void hRow(const pixel *src, D *dst, int count, const TapBytes<N> &t)
{
    forRuns<8>(count, [&](auto n, int x) {
        constexpr int C = decltype(n)::value;
        storeSums<C>(dst + x, hSums<N, C>(src + x, t));
    });
}

template<int N, typename D>
inline void vRow(const pixel *src, intptr_t stride, D *dst, int count, const TapBytes<N> &t)
{
    forRuns<8>(count, [&](auto n, int x) {
        constexpr int C = decltype(n)::value;
        storeSums<C>(dst + x, vSums<N, C>(src + x, stride, t));
    });
}

template<int N, typename D>
inline void vRow32(const int16_t *src, intptr_t stride, D *dst, int count, const TapWords<N> &t)
{
    forRuns<8>(count, [&](auto n, int x) {
        constexpr int C = decltype(n)::value;
        __m128i lo, hi;
        vSums32<N, C>(src + x, stride, t, lo, hi);
        storeSums32<C>(dst + x, lo, hi);
    });
}

inline void p2sRow(const pixel *src, int16_t *dst, int count)
{
    forRuns<8>(count, [&](auto n, int x) {
        constexpr int C = decltype(n)::value;
        const __m128i v = _mm_slli_epi16(_mm_cvtepu8_epi16(loadBytes<C>(src + x)), INTERP_SHIFT);
        storeBytes<2 * C>(dst + x, _mm_sub_epi16(v, _mm_set1_epi16(INTERP_OFFSET)));
    });
}

// The saturating add only saturates values that clip to 255 anyway.
inline void s2pRow(const int16_t *src, pixel *dst, int count)
{
    forRuns<8>(count, [&](auto n, int x) {
        constexpr int C = decltype(n)::value;
        const __m128i v = _mm_srai_epi16(_mm_adds_epi16(loadBytes<2 * C>(src + x), _mm_set1_epi16(FILTER_S2P_ROUND)),
                                         INTERP_SHIFT);
        storeBytes<C>(dst + x, _mm_packus_epi16(v, v));
    });
}

// Block kernels: each row in wide runs by W (V outputs, VV for the vertical filters of samples; none when
// 0), the rest by the runs above. Blocks narrower than one wide run take the narrow kernel, kept out of
// line so that it carries none of the wide kernel's set-up.
struct NoWideRuns
{
    static constexpr int V = 0, VV = 0;
    template<int N, typename D> static void h(const pixel *, D *, const TapBytes<N> &) {}
    template<int N, typename D> static void v(const pixel *, intptr_t, D *, const TapBytes<N> &) {}
    template<int N, typename D> static void vs(const int16_t *, intptr_t, D *, const TapWords<N> &) {}
    static void p2s(const pixel *, int16_t *) {}
    static void s2p(const int16_t *, pixel *) {}
};

template<class W, int N, typename D>
__attribute__((noinline)) void filterH(pixel *src, intptr_t srcStride, D *dst, intptr_t dstStride, int width, int height,
                                       const int16_t *coeff)
{
    if (W::V && width < W::V)
        return filterH<NoWideRuns, N, D>(src, srcStride, dst, dstStride, width, height, coeff);
    const TapBytes<N> t(coeff);
    src -= N / 2 - 1;
    blockRows<W::V>(width, height,
                    [&](int y, int x) { W::template h<N>(src + y * srcStride + x, dst + y * dstStride + x, t); },
                    [&](int y, int x, int n) { hRow<N>(src + y * srcStride + x, dst + y * dstStride + x, n, t); });
}

template<class W, int N, typename D>
__attribute__((noinline)) void filterV(pixel *src, intptr_t srcStride, D *dst, intptr_t dstStride, int width, int height,
                                       const int16_t *coeff)
{
    if (W::VV && width < W::VV)
        return filterV<NoWideRuns, N, D>(src, srcStride, dst, dstStride, width, height, coeff);
    const TapBytes<N> t(coeff);
    src -= (N / 2 - 1) * srcStride;
    blockRows<W::VV>(width, height,
                     [&](int y, int x) { W::template v<N>(src + y * srcStride + x, srcStride, dst + y * dstStride + x, t); },
                     [&](int y, int x, int n) { vRow<N>(src + y * srcStride + x, srcStride, dst + y * dstStride + x, n, t); });
}

template<class W, int N, typename D>
__attribute__((noinline)) void filterVs(int16_t *src, intptr_t srcStride, D *dst, intptr_t dstStride, int width, int height,
                                        const int16_t *coeff)
{
    if (W::V && width < W::V)
        return filterVs<NoWideRuns, N, D>(src, srcStride, dst, dstStride, width, height, coeff);
    const TapWords<N> t(coeff);
    src -= (N / 2 - 1) * srcStride;
    blockRows<W::V>(width, height,
                    [&](int y, int x) { W::template vs<N>(src + y * srcStride + x, srcStride, dst + y * dstStride + x, t); },
                    [&](int y, int x, int n) { vRow32<N>(src + y * srcStride + x, srcStride, dst + y * dstStride + x, n, t); });
}

template<class W>
__attribute__((noinline)) void convertP2S(pixel *src, intptr_t srcStride, int16_t *dst, intptr_t dstStride, int width, int height)
{
    if (W::V && width < W::V)
        return convertP2S<NoWideRuns>(src, srcStride, dst, dstStride, width, height);
    blockRows<W::V>(width, height, [&](int y, int x) { W::p2s(src + y * srcStride + x, dst + y * dstStride + x); },
                    [&](int y, int x, int n) { p2sRow(src + y * srcStride + x, dst + y * dstStride + x, n); });
}

template<class W>
__attribute__((noinline)) void convertS2P(int16_t *src, intptr_t srcStride, pixel *dst, intptr_t dstStride, int width, int height)
{
    if (W::V && width < W::V)
        return convertS2P<NoWideRuns>(src, srcStride, dst, dstStride, width, height);
    blockRows<W::V>(width, height, [&](int y, int x) { W::s2p(src + y * srcStride + x, dst + y * dstStride + x); },
                    [&](int y, int x, int n) { s2pRow(src + y * srcStride + x, dst + y * dstStride + x, n); });
}

template<class W, int F, int N>
void installFilter(EncoderPrimitives &p)
{
    p.filterHpp[F] = filterH<W, N, pixel>;
    p.filterHps[F] = filterH<W, N, int16_t>;
    p.filterVpp[F] = filterV<W, N, pixel>;
    p.filterVps[F] = filterV<W, N, int16_t>;
    p.filterVsp[F] = filterVs<W, N, pixel>;
    p.filterVss[F] = filterVs<W, N, int16_t>;
}

template<class W>
void installIPFilters(EncoderPrimitives &p)
{
    installFilter<W, FILTER_8TAP, NTAPS_LUMA>(p);
    installFilter<W, FILTER_4TAP, NTAPS_CHROMA>(p);
    p.filterP2S = convertP2S<W>;
    p.filterS2P = convertS2P<W>;
}

} // namespace
} // namespace zolt

#endif // ZOLT_IPFILTER_X86_H
