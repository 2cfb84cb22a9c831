// AVX2 intra kernels: 32-wide angular row interpolation; narrower blocks use the SSE4.1 rows.
#include "common/primitives/primitives.h"
#include "common/primitives/intrapred.h"
#include "common/primitives/x86/intrapred_x86.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace zolt {

namespace {

// 32 interpolated samples; the per-lane unpack and pack keep the sample order.
inline __m256i interp32(const pixel *r, __m256i w)
{
    // Reads r[0] to r[32], one sample more than it outputs, because each result blends two
    // neighbours.
    const __m256i a = _mm256_loadu_si256((const __m256i *)r);
    const __m256i b = _mm256_loadu_si256((const __m256i *)(r + 1));
    const __m256i rnd = _mm256_set1_epi16(16);
    const __m256i lo = _mm256_srai_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w), rnd), 5);
    const __m256i hi = _mm256_srai_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w), rnd), 5);
    return _mm256_packus_epi16(lo, hi);
}

// Handles widths that are multiples of 32 as square blocks; smaller ones go to the 128-bit
// version, as a 32-byte store would overrun their rows.
void intraAngRows_avx2(pixel *dst, intptr_t dstStride, int width, int angle, const pixel *ref)
{
    if (width < 32)
    {
        intraAngRows_sse41(dst, dstStride, width, angle, ref);
        return;
    }
    for (int y = 0; y < width; y++)
    {
        // With angle 26 and y = 2, pos is 78: the row starts at ref + 3 with weights 18 and 14.
        // Negative angles can start before ref, so those entries must be valid.
        const int pos = (y + 1) * angle;
        const int fact = pos & 31;
        const pixel *r = ref + (pos >> 5) + 1;
        pixel *row = dst + y * dstStride;
        if (!fact)
        {
            memcpy(row, r, width);
            continue;
        }
        // The low byte weights r[x] and the high byte r[x + 1], matching the unpack order in
        // interp32.
        const __m256i w = _mm256_set1_epi16((short)((fact << 8) | (32 - fact)));
        for (int x = 0; x < width; x += 32)
            _mm256_storeu_si256((__m256i *)(row + x), interp32(r + x, w));
    }
}

} // namespace

// Planar keeps the 128-bit kernel; only the angular slots get the wider rows.
void Setup_Vec_IPredPrimitives_avx2(EncoderPrimitives &p)
{
    p.intra_pred_planar = intraPlanar_sse41;
    setupAngularWith<intraAngRows_avx2>(p);
}

} // namespace zolt

#else

namespace zolt {

void Setup_Vec_IPredPrimitives_avx2(EncoderPrimitives &) {}

} // namespace zolt

#endif
