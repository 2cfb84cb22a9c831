// SSE4.1 kernels of the block family: the transform-skip conversions between residuals and coefficients,
// and reconstruction from prediction and residual.
#include "common/primitives/x86/x86_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>

#include "common/primitives/x86/sse2_helpers.h"

namespace zolt {

namespace {

// size x size residuals (rows of 4 or multiples of 8) widened and shifted into packed coefficients.
void convert16to32_shl(int32_t *dst, int16_t *src, intptr_t stride, int shift, int size)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (int r = 0; r < size; r++, src += stride, dst += size)
    {
        if (size == 4)
        {
            _mm_storeu_si128((__m128i *)dst, _mm_sll_epi32(_mm_cvtepi16_epi32(load8(src)), count));
            continue;
        }
        for (int c = 0; c < size; c += 8)
        {
            const __m128i v = load16(src + c);
            _mm_storeu_si128((__m128i *)(dst + c), _mm_sll_epi32(_mm_cvtepi16_epi32(v), count));
            _mm_storeu_si128((__m128i *)(dst + c + 4), _mm_sll_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(v, 8)), count));
        }
    }
}

// Rounded right shift of count (a multiple of 4) coefficients into residuals; callers' results fit 16 bits,
// so the saturating pack is the plain narrowing.
void convert32to16_shr(int16_t *dst, int32_t *src, int shift, int count)
{
    const __m128i round = _mm_set1_epi32(shift ? 1 << (shift - 1) : 0), bits = _mm_cvtsi32_si128(shift);
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m128i lo = _mm_sra_epi32(_mm_add_epi32(_mm_loadu_si128((const __m128i *)(src + i)), round), bits);
        const __m128i hi = _mm_sra_epi32(_mm_add_epi32(_mm_loadu_si128((const __m128i *)(src + i + 4)), round), bits);
        _mm_storeu_si128((__m128i *)(dst + i), _mm_packs_epi32(lo, hi));
    }
    if (i < count)
    {
        const __m128i v = _mm_sra_epi32(_mm_add_epi32(_mm_loadu_si128((const __m128i *)(src + i)), round), bits);
        store8(dst + i, _mm_packs_epi32(v, v));
    }
}

// Prediction widened to 16 bits plus the residual, saturating (a sum past the 16-bit range clips to the
// same end as the exact sum), packed back with unsigned saturation: the 8-bit clip.
template<int N>
void addClip(pixel *dst, intptr_t dstStride, const pixel *pred, intptr_t predStride, const int16_t *resi,
             intptr_t resiStride)
{
    for (int y = 0; y < N; y++, dst += dstStride, pred += predStride, resi += resiStride)
    {
        if (N == 4)
        {
            const __m128i sum = _mm_adds_epi16(_mm_cvtepu8_epi16(load4(pred)), load8(resi));
            store4(dst, _mm_packus_epi16(sum, sum));
            continue;
        }
        for (int x = 0; x < N; x += 8)
        {
            const __m128i sum = _mm_adds_epi16(_mm_cvtepu8_epi16(load8(pred + x)), load16(resi + x));
            store8(dst + x, _mm_packus_epi16(sum, sum));
        }
    }
}

} // namespace

void Setup_Block_SSE41(EncoderPrimitives &p)
{
    p.cvt16to32_shl = convert16to32_shl;
    p.cvt32to16_shr = convert32to16_shr;
    forEachSquareBlock([&p](auto b) { p.addclip[decltype(b)::value] = addClip<4 << decltype(b)::value>; });
}

} // namespace zolt

#else
namespace zolt {
void Setup_Block_SSE41(EncoderPrimitives &) {}
}
#endif
