// 128-bit explicit-weighting runs shared by the SSE4.1 and AVX2 kernel files; needs SSE4.1 at least.
#ifndef ZOLT_WEIGHT_X86_H
#define ZOLT_WEIGHT_X86_H

#include <smmintrin.h>

#include "common/primitives/primitives.h"
#include "common/primitives/ipfilter_tables.h"
#include "common/primitives/x86/sse2_helpers.h"

namespace zolt {
// Internal linkage: each kernel file compiles these for its own instruction set.
namespace {

// Weights as 16-bit pairs for pmaddwd: (w0, 0) for one prediction, (w0, w1) for two. The intermediates'
// offset is restored by adding 8192 * (w0 + w1) after the products, so any 16-bit input stays exact.
inline int weightPair(int w0, int w1) { return (int)((uint32_t)(w0 & 0xffff) | ((uint32_t)(w1 & 0xffff) << 16)); }

struct WeightParams
{
    int pair, add, shift, offset;

    WeightParams(int w0, int w1, int round, int sh, int off)
        : pair(weightPair(w0, w1)), add(INTERP_OFFSET * (w0 + w1) + round), shift(sh), offset(off) {}
};

struct Weight128
{
    __m128i pair, add, offset, shift;

    explicit Weight128(const WeightParams &k)
        : pair(_mm_set1_epi32(k.pair)), add(_mm_set1_epi32(k.add)), offset(_mm_set1_epi32(k.offset)),
          shift(_mm_cvtsi32_si128(k.shift)) {}

    __m128i apply(__m128i products) const
    {
        return _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(products, add), shift), offset);
    }
    // Weighted samples of up to eight lanes a (and b) interleaved; the packs saturate only where the clip would.
    template<int n>
    void store(pixel *dst, __m128i a, __m128i b) const
    {
        const __m128i lo = apply(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), pair));
        const __m128i hi = apply(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), pair));
        const __m128i v = _mm_packs_epi32(lo, hi);
        storeBytes<n>(dst, _mm_packus_epi16(v, v));
    }
};

inline void weightUniRow(const int16_t *src, pixel *dst, int count, const Weight128 &k)
{
    forRuns<8>(count, [&](auto n, int x) {
        constexpr int C = decltype(n)::value;
        k.store<C>(dst + x, loadBytes<2 * C>(src + x), _mm_setzero_si128());
    });
}

inline void weightBiRow(const int16_t *src0, const int16_t *src1, pixel *dst, int count, const Weight128 &k)
{
    forRuns<8>(count, [&](auto n, int x) {
        constexpr int C = decltype(n)::value;
        k.store<C>(dst + x, loadBytes<2 * C>(src0 + x), loadBytes<2 * C>(src1 + x));
    });
}

// Block kernels: wide runs of W::V samples by W (none when W::V is 0), the rest of each row by the runs above.
// Blocks narrower than one wide run take the narrow kernel, kept out of line so that it carries none of
// the wide kernel's set-up.
struct NoWideWeights
{
    static constexpr int V = 0;
    struct Params { explicit Params(const WeightParams &) {} };
    static void uni(const int16_t *, pixel *, const Params &) {}
    static void bi(const int16_t *, const int16_t *, pixel *, const Params &) {}
};

template<class W>
__attribute__((noinline)) void weightUnidir(int16_t *src, pixel *dst, intptr_t srcStride, intptr_t dstStride, int width,
                                            int height, int w0, int round, int shift, int offset)
{
    if (W::V && width < W::V)
        return weightUnidir<NoWideWeights>(src, dst, srcStride, dstStride, width, height, w0, round, shift, offset);
    const WeightParams k(w0, 0, round, shift, offset);
    const Weight128 k128(k);
    const typename W::Params kw(k);
    blockRows<W::V>(width, height, [&](int y, int x) { W::uni(src + y * srcStride + x, dst + y * dstStride + x, kw); },
                    [&](int y, int x, int n) { weightUniRow(src + y * srcStride + x, dst + y * dstStride + x, n, k128); });
}

template<class W>
__attribute__((noinline)) void weightBidir(int16_t *src0, int16_t *src1, pixel *dst, intptr_t srcStride, intptr_t dstStride,
                                           int width, int height, int w0, int w1, int round, int shift)
{
    if (W::V && width < W::V)
        return weightBidir<NoWideWeights>(src0, src1, dst, srcStride, dstStride, width, height, w0, w1, round, shift);
    const WeightParams k(w0, w1, round, shift, 0);
    const Weight128 k128(k);
    const typename W::Params kw(k);
    blockRows<W::V>(width, height,
                    [&](int y, int x) { W::bi(src0 + y * srcStride + x, src1 + y * srcStride + x, dst + y * dstStride + x, kw); },
                    [&](int y, int x, int n) {
                        weightBiRow(src0 + y * srcStride + x, src1 + y * srcStride + x, dst + y * dstStride + x, n, k128);
                    });
}

template<class W>
void installWeights(EncoderPrimitives &p)
{
    p.weightUnidir = weightUnidir<W>;
    p.weightBidir = weightBidir<W>;
}

} // namespace
} // namespace zolt

#endif // ZOLT_WEIGHT_X86_H
