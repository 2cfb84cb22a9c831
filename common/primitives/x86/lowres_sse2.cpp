// SSE2 down-scaling kernels: half-resolution planes for the lookahead and the 64x64 intra scalers.
#include "x86_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "sse2_helpers.h"

namespace zolt {

namespace {

// Averages of the even and odd bytes of a 32-byte run held as two registers: 16 results.
inline __m128i pairAverage(__m128i lo, __m128i hi)
{
    // Each 16-bit lane holds an even byte low and an odd byte high. The mask clears the odd one,
    // because the pack saturates: an unmasked 0x0A05 would become 255 instead of 5.
    const __m128i mask = _mm_set1_epi16(0xff);
    __m128i even = _mm_packus_epi16(_mm_and_si128(lo, mask), _mm_and_si128(hi, mask));
    // The shift must fill with zeros; a sign-extending one would turn odd bytes of 128 and up
    // negative, and the pack would clamp them to 0.
    __m128i odd = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
    return _mm_avg_epu8(even, odd);
}

// Halves round up, and nesting rounds twice: samples 0, 0, 0, 1 give 1, where a single (sum + 2)
// >> 2 would give 0.
inline int avg2(int p, int q) { return (p + q + 1) >> 1; }

// One output row of the four planes; pavgb rounds exactly like (p + q + 1) >> 1.
void lowresRow(const pixel *s0, const pixel *s1, const pixel *s2, pixel *d0, pixel *dh, pixel *dv, pixel *dc, int width)
{
    int x = 0;
    for (; x + 16 <= width; x += 16)
    {
        const int c = 2 * x;
        // Rows are averaged before columns, as in the scalar tail. The order matters because each
        // step rounds: rows (0, 2) and (1, 1) give 2 this way but 1 with columns first.
        __m128i a0 = _mm_avg_epu8(load16(s0 + c), load16(s1 + c)), a1 = _mm_avg_epu8(load16(s0 + c + 16), load16(s1 + c + 16));
        // The window shifted by one column reads up to s0[c + 32], one sample past the 32 that d0
        // uses.
        __m128i b0 = _mm_avg_epu8(load16(s0 + c + 1), load16(s1 + c + 1)), b1 = _mm_avg_epu8(load16(s0 + c + 17), load16(s1 + c + 17));
        _mm_storeu_si128((__m128i *)(d0 + x), pairAverage(a0, a1));
        _mm_storeu_si128((__m128i *)(dh + x), pairAverage(b0, b1));
        a0 = _mm_avg_epu8(load16(s1 + c), load16(s2 + c));
        a1 = _mm_avg_epu8(load16(s1 + c + 16), load16(s2 + c + 16));
        b0 = _mm_avg_epu8(load16(s1 + c + 1), load16(s2 + c + 1));
        b1 = _mm_avg_epu8(load16(s1 + c + 17), load16(s2 + c + 17));
        _mm_storeu_si128((__m128i *)(dv + x), pairAverage(a0, a1));
        _mm_storeu_si128((__m128i *)(dc + x), pairAverage(b0, b1));
    }
    // Leftover columns use the same rounding, so a result does not depend on which loop produced
    // it.
    for (; x < width; x++)
    {
        const int c = 2 * x;
        d0[x] = (pixel)avg2(avg2(s0[c], s1[c]), avg2(s0[c + 1], s1[c + 1]));
        dh[x] = (pixel)avg2(avg2(s0[c + 1], s1[c + 1]), avg2(s0[c + 2], s1[c + 2]));
        dv[x] = (pixel)avg2(avg2(s1[c], s2[c]), avg2(s1[c + 1], s2[c + 1]));
        dc[x] = (pixel)avg2(avg2(s1[c + 1], s2[c + 1]), avg2(s1[c + 2], s2[c + 2]));
    }
}

void frame_init_lowres_core(pixel *src, pixel *dst0, pixel *dstH, pixel *dstV, pixel *dstC,
                            intptr_t srcStride, intptr_t dstStride, int width, int height)
{
    // Output row y reads source rows 2y to 2y + 2, so the source must be readable one row and one
    // column beyond 2 * height by 2 * width.
    for (int y = 0; y < height; y++)
    {
        const pixel *s0 = src + 2 * y * srcStride;
        lowresRow(s0, s0 + srcStride, s0 + 2 * srcStride, dst0 + y * dstStride, dstH + y * dstStride,
                  dstV + y * dstStride, dstC + y * dstStride, width);
    }
}

// Halves one contiguous row of 128 samples; the stride argument is ignored.
void scale1D_128to64(pixel *dst, pixel *src, intptr_t)
{
    for (int x = 0; x < 64; x += 16)
        _mm_storeu_si128((__m128i *)(dst + x), pairAverage(load16(src + 2 * x), load16(src + 2 * x + 16)));
}

// Four-sample sums need 16 bits: rows are added as words, then adjacent words by multiply-add.
void scale2D_64to32(pixel *dst, pixel *src, intptr_t stride)
{
    // Here the four samples are summed exactly and rounded once by adding 2 before the shift,
    // unlike the nested averages above.
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1), two = _mm_set1_epi32(2);
    for (int y = 0; y < 32; y++)
    {
        const pixel *r0 = src + 2 * y * stride, *r1 = r0 + stride;
        for (int x = 0; x < 32; x += 8)
        {
            __m128i a = load16(r0 + 2 * x), b = load16(r1 + 2 * x);
            __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            lo = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(lo, ones), two), 2);
            hi = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(hi, ones), two), 2);
            __m128i words = _mm_packs_epi32(lo, hi);
            // The output is packed, with 32 bytes per row whatever the source stride.
            _mm_storel_epi64((__m128i *)(dst + y * 32 + x), _mm_packus_epi16(words, words));
        }
    }
}

} // namespace

void Setup_Lowres_SSE2(EncoderPrimitives &p)
{
    p.frame_init_lowres_core = frame_init_lowres_core;
    p.scale1D_128to64 = scale1D_128to64;
    p.scale2D_64to32 = scale2D_64to32;
}

} // namespace zolt

#else
namespace zolt {
void Setup_Lowres_SSE2(EncoderPrimitives &) {}
}
#endif
