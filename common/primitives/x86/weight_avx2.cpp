// AVX2 explicit-weighting kernels: 16 samples per step, the narrower rest of a row by the 128-bit runs.
#include "common/primitives/x86/x86_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "common/primitives/x86/weight_x86.h"

namespace zolt {

namespace {

// The wide run type that installWeights() plugs into the shared block kernels: they give it the
// multiple-of-16 part of each row and the 128-bit rows the remainder. Blocks narrower than V do
// not reach it.
struct Weights16
{
    static constexpr int V = 16;

    struct Params
    {
        __m256i pair, add, offset;
        // One count for all lanes: _mm256_sra_epi32 reads it from the low 64 bits of a 128-bit
        // register.
        __m128i shift;

        explicit Params(const WeightParams &k)
            : pair(_mm256_set1_epi32(k.pair)), add(_mm256_set1_epi32(k.add)), offset(_mm256_set1_epi32(k.offset)),
              shift(_mm_cvtsi32_si128(k.shift)) {}

        __m256i apply(__m256i products) const
        {
            // For w0 64, w1 0, round 2048 and shift 12, add is 8192 * 64 + 2048, so an
            // intermediate of 0 becomes 526336 >> 12 = 128 before the offset.
            return _mm256_add_epi32(_mm256_sra_epi32(_mm256_add_epi32(products, add), shift), offset);
        }
        // In-lane unpacking and packing cancel out, so the sixteen results come out in order.
        void store(pixel *dst, __m256i a, __m256i b) const
        {
            const __m256i lo = apply(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pair));
            const __m256i hi = apply(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pair));
            const __m256i v = _mm256_packs_epi32(lo, hi);
            // packus leaves results 0 to 7 in quadword 0 and 8 to 15 in quadword 2, each repeated;
            // selector 0x08 brings the two together in the low half.
            const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
            _mm_storeu_si128((__m128i *)dst, _mm256_castsi256_si128(bytes));
        }
    };

    static __m256i load(const int16_t *p) { return _mm256_loadu_si256((const __m256i *)p); }

    static void uni(const int16_t *src, pixel *dst, const Params &k) { k.store(dst, load(src), _mm256_setzero_si256()); }
    static void bi(const int16_t *src0, const int16_t *src1, pixel *dst, const Params &k)
    {
        k.store(dst, load(src0), load(src1));
    }
};

} // namespace

void Setup_Vec_WeightPrimitives_avx2(EncoderPrimitives &p)
{
    installWeights<Weights16>(p);
}

} // namespace zolt

#else
namespace zolt {
void Setup_Vec_WeightPrimitives_avx2(EncoderPrimitives &) {}
}
#endif
