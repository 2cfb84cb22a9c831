// SSE2 kernel of the SAO edge-offset statistics: 16 samples at a time.
#include "common/primitives/x86/x86_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

namespace zolt {

namespace {

// Lanes i >= 16 - n of a load at kTailMask + n are set: the new samples of a last chunk that overlaps the one
// before it.
const uint8_t kTailMask[32] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };

// -1, 0 or 1 per byte: the sign of c - n for unsigned samples.
inline __m128i sign(__m128i c, __m128i n)
{
    const __m128i zero = _mm_setzero_si128();
    // The saturating subtraction is zero exactly where c <= n, so le is -1 there, and ge is -1
    // where c >= n. Then le - ge gives -1 - 0 = -1 for c < n, 0 for equal samples and 0 - (-1) = 1
    // for c > n.
    const __m128i le = _mm_cmpeq_epi8(_mm_subs_epu8(c, n), zero);
    const __m128i ge = _mm_cmpeq_epi8(_mm_subs_epu8(n, c), zero);
    return _mm_sub_epi8(le, ge);
}

inline int64_t hsum32(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

inline int64_t hsum64(__m128i v)
{
    // The low 32 bits of each half are enough, since psadbw leaves at most 8 * 255 = 2040 in each.
    return _mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v));
}

struct Accumulators
{
    __m128i count8[4];   // bytes: flushed every 255 chunks
    // Two differences of magnitude up to 255 share a 16-bit lane and madd joins two such lanes,
    // hence 4 * 255 = 1020 per chunk.
    __m128i sum32[4];    // at most 255 * 1020 per lane between flushes
    int chunks = 0;

    Accumulators() { clear(); }
    void clear()
    {
        for (int k = 0; k < 4; k++)
            count8[k] = sum32[k] = _mm_setzero_si128();
        chunks = 0;
    }
    void flush(int64_t count[5], int64_t sum[5])
    {
        for (int k = 0; k < 4; k++)
        {
            // Results are added to the caller's totals, and index 0, the samples in no edge
            // category, is left untouched.
            count[k + 1] += hsum64(_mm_sad_epu8(count8[k], _mm_setzero_si128()));
            sum[k + 1] += hsum32(sum32[k]);
        }
        clear();
    }
    // 16 samples; keep selects the lanes that count.
    void add(const pixel *org, const pixel *rec, intptr_t offA, intptr_t offB, __m128i keep, int64_t count[5],
             int64_t sum[5])
    {
        const __m128i c = _mm_loadu_si128((const __m128i *)rec);
        // Both neighbour loads span 16 samples, so rec must be readable at offA and offB around
        // the whole block.
        const __m128i edge = _mm_add_epi8(sign(c, _mm_loadu_si128((const __m128i *)(rec + offA))),
                                          sign(c, _mm_loadu_si128((const __m128i *)(rec + offB))));
        const __m128i o = _mm_loadu_si128((const __m128i *)org);
        const __m128i zero = _mm_setzero_si128();
        const __m128i diffLo = _mm_sub_epi16(_mm_unpacklo_epi8(o, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i diffHi = _mm_sub_epi16(_mm_unpackhi_epi8(o, zero), _mm_unpackhi_epi8(c, zero));
        static const int8_t kEdge[4] = { -2, -1, 1, 2 };   // categories 1..4
        for (int k = 0; k < 4; k++)
        {
            const __m128i m = _mm_and_si128(_mm_cmpeq_epi8(edge, _mm_set1_epi8(kEdge[k])), keep);
            // A matching lane of m is -1, so subtracting it counts one.
            count8[k] = _mm_sub_epi8(count8[k], m);
            // Unpacking m with itself widens each byte mask to 16 bits to fit the differences.
            const __m128i s = _mm_add_epi16(_mm_and_si128(diffLo, _mm_unpacklo_epi8(m, m)),
                                            _mm_and_si128(diffHi, _mm_unpackhi_epi8(m, m)));
            sum32[k] = _mm_add_epi32(sum32[k], _mm_madd_epi16(s, _mm_set1_epi16(1)));
        }
        // A byte counter gains at most one per chunk and would wrap at the 256th.
        if (++chunks == 255)
            flush(count, sum);
    }
};

void saoEoStats(const pixel *org, intptr_t orgStride, const pixel *rec, intptr_t recStride, intptr_t offA,
                intptr_t offB, int width, int height, int64_t count[5], int64_t sum[5])
{
    // The tail chunk starts at width - 16, which would lie before the row here.
    if (width < 16)
    {
        saoEoStats_c(org, orgStride, rec, recStride, offA, offB, width, height, count, sum);
        return;
    }
    const int tail = width & 15;
    const __m128i all = _mm_set1_epi8(-1);
    // For width 20, tail is 4: the last chunk covers samples 4..19 and only its lanes 12..15,
    // samples 16..19, are kept.
    const __m128i tailKeep = _mm_loadu_si128((const __m128i *)(kTailMask + tail));
    Accumulators acc;
    for (int y = 0; y < height; y++, org += orgStride, rec += recStride)
    {
        for (int x = 0; x + 16 <= width; x += 16)
            acc.add(org + x, rec + x, offA, offB, all, count, sum);
        if (tail)
            acc.add(org + width - 16, rec + width - 16, offA, offB, tailKeep, count, sum);
    }
    // Chunks since the last automatic flush are still held only in acc.
    acc.flush(count, sum);
}

} // namespace

void Setup_Sao_SSE2(EncoderPrimitives &p)
{
    p.saoEoStats = saoEoStats;
}

} // namespace zolt

#else

namespace zolt {
void Setup_Sao_SSE2(EncoderPrimitives &) {}
}

#endif
