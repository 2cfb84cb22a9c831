// SSE4.1 intra kernels: angular row interpolation (single mode and all modes) and planar.
#include "common/primitives/primitives.h"
#include "common/primitives/intrapred.h"
#include "common/primitives/x86/intrapred_x86.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace zolt {

namespace {

// 16 interpolated samples ((32 - f) * r[x] + f * r[x + 1] + 16) >> 5; w holds the byte pair (32 - f, f).
inline __m128i interp16(const pixel *r, __m128i w)
{
    // Reads r[0] to r[16] whatever the block width, so even a width of 4 needs 17 readable bytes
    // here.
    const __m128i a = _mm_loadu_si128((const __m128i *)r);
    const __m128i b = _mm_loadu_si128((const __m128i *)(r + 1));
    const __m128i rnd = _mm_set1_epi16(16);
    // The weights add up to 32, so a sum is at most 32 * 255 + 16 = 8176 and fits 16 bits. With f
    // = 8, samples 100 and 120 give (2400 + 960 + 16) >> 5 = 105.
    const __m128i lo = _mm_srai_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), w), rnd), 5);
    const __m128i hi = _mm_srai_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), w), rnd), 5);
    return _mm_packus_epi16(lo, hi);
}

// One interpolated row of 8 from r with the weight pair w, as 16-bit values.
inline __m128i interp8Wide(const pixel *r, __m128i w)
{
    const __m128i pairs = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)r),
                                            _mm_loadl_epi64((const __m128i *)(r + 1)));
    return _mm_srai_epi16(_mm_add_epi16(_mm_maddubs_epi16(pairs, w), _mm_set1_epi16(16)), 5);
}

inline __m128i weightPair(int fact)
{
    // The low byte weights the first sample of each interleaved pair, so 32 - fact goes there:
    // fact 5 gives 0x051B.
    return _mm_set1_epi16((short)((fact << 8) | (32 - fact)));
}

} // namespace

// Row y is the reference shifted by (y + 1) * angle in 1/32 samples. Negative angles read before
// ref + 1, down to ref + 1 - width at angle -32, so those entries must exist. Widths are 4, 8 or
// multiples of 16.
void intraAngRows_sse41(pixel *dst, intptr_t dstStride, int width, int angle, const pixel *ref)
{
    if (width == 8)
    {
        // Two rows a register; a whole-sample row comes out of the weights (32, 0) unchanged.
        for (int y = 0; y < 8; y += 2)
        {
            const int pos0 = (y + 1) * angle, pos1 = pos0 + angle;
            const __m128i rows = _mm_packus_epi16(interp8Wide(ref + (pos0 >> 5) + 1, weightPair(pos0 & 31)),
                                                  interp8Wide(ref + (pos1 >> 5) + 1, weightPair(pos1 & 31)));
            _mm_storel_epi64((__m128i *)(dst + y * dstStride), rows);
            _mm_storel_epi64((__m128i *)(dst + (y + 1) * dstStride), _mm_unpackhi_epi64(rows, rows));
        }
        return;
    }
    for (int y = 0; y < width; y++)
    {
        const int pos = (y + 1) * angle;
        // The shift rounds down and the mask stays in 0..31, so both also suit negative positions:
        // -13 splits into -1 whole sample and 19/32.
        const int fact = pos & 31;
        const pixel *r = ref + (pos >> 5) + 1;
        pixel *row = dst + y * dstStride;
        // A whole-sample row is a plain copy, which also avoids reading past r[width - 1].
        if (!fact)
        {
            memcpy(row, r, width);
            continue;
        }
        const __m128i w = weightPair(fact);
        if (width >= 16)
            for (int x = 0; x < width; x += 16)
                _mm_storeu_si128((__m128i *)(row + x), interp16(r + x, w));
        else
        {
            // Only width 4 gets here; the copy through v writes exactly four bytes, leaving the
            // neighbouring columns alone.
            const int v = _mm_cvtsi128_si32(interp16(r, w));
            memcpy(row, &v, 4);
        }
    }
}

// Averages a horizontal and a vertical linear blend; above and left are each read up to index
// width. For width 4 with left[0] = 10, above[0] = 20, above[4] = 40 and left[4] = 60, the first
// sample is (30 + 40 + 60 + 60 + 4) >> 3 = 24.
void intraPlanar_sse41(pixel *above, pixel *left, pixel *dst, intptr_t dstStride, int width)
{
    const __m128i shift = _mm_cvtsi32_si128(intraLog2(width) + 1);
    const __m128i topRight = _mm_set1_epi16(above[width]);
    const __m128i bottomLeft = _mm_set1_epi16(left[width]);
    const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    for (int x = 0; x < width; x += 8)
    {
        // Column terms of this chunk of 8 (of which width 4 keeps 4).
        int64_t bytes = 0;
        // Width 4 copies only its four samples; the zeroed rest fills lanes whose results are
        // never stored.
        memcpy(&bytes, above + x, width < 8 ? 4 : 8);
        const __m128i top = _mm_cvtepu8_epi16(_mm_cvtsi64_si128(bytes));
        const __m128i xs = _mm_add_epi16(lane, _mm_set1_epi16((short)x));
        const __m128i leftWeight = _mm_sub_epi16(_mm_set1_epi16((short)(width - 1)), xs);
        const __m128i rightTerm = _mm_mullo_epi16(_mm_add_epi16(xs, _mm_set1_epi16(1)), topRight);
        // (width - 1 - y) * top + (y + 1) * bottomLeft + width, advanced row by row.
        __m128i vertical = _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16((short)(width - 1))),
                                         _mm_add_epi16(bottomLeft, _mm_set1_epi16((short)width)));
        // One row down, the blend loses one top and gains one bottomLeft. The difference may be
        // negative, but 16-bit wraparound keeps the running sum exact.
        const __m128i step = _mm_sub_epi16(bottomLeft, top);
        for (int y = 0; y < width; y++)
        {
            const __m128i horizontal = _mm_add_epi16(_mm_mullo_epi16(leftWeight, _mm_set1_epi16(left[y])), rightTerm);
            const __m128i v = _mm_srl_epi16(_mm_add_epi16(horizontal, vertical), shift);
            const __m128i packed = _mm_packus_epi16(v, v);
            pixel *out = dst + y * dstStride + x;
            if (width < 8)
            {
                const int w4 = _mm_cvtsi128_si32(packed);
                memcpy(out, &w4, 4);
            }
            else
                _mm_storel_epi64((__m128i *)out, packed);
            vertical = _mm_add_epi16(vertical, step);
        }
    }
}

void Setup_Vec_IPredPrimitives_sse41(EncoderPrimitives &p)
{
    // Planar is one kernel for all widths, while the angular rows are passed as a template
    // argument to setupAngularWith.
    p.intra_pred_planar = intraPlanar_sse41;
    setupAngularWith<intraAngRows_sse41>(p);
}

} // namespace zolt

#else

namespace zolt {

void Setup_Vec_IPredPrimitives_sse41(EncoderPrimitives &) {}

} // namespace zolt

#endif
