// Partial loads and stores and horizontal sums of 128-bit vectors, built with the includer's ISA flags.
#ifndef ZOLT_SSE2_HELPERS_H
#define ZOLT_SSE2_HELPERS_H

#include <emmintrin.h>

#include <cstring>

namespace zolt {
// Internal linkage: each kernel file compiles these under its own instruction-set target.
namespace {

inline __m128i load4(const void *p)
{
    int v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void store4(void *p, __m128i v)
{
    int x = _mm_cvtsi128_si32(v);
    memcpy(p, &x, 4);
}

inline __m128i load8(const void *p) { return _mm_loadl_epi64((const __m128i *)p); }
inline void store8(void *p, __m128i v) { _mm_storel_epi64((__m128i *)p, v); }
inline __m128i load16(const void *p) { return _mm_loadu_si128((const __m128i *)p); }

// Sum of the two 64-bit lanes (as psadbw leaves them), truncated to int.
inline int hsum64(__m128i v) { return _mm_cvtsi128_si32(_mm_add_epi64(v, _mm_srli_si128(v, 8))); }

inline int hsum32(__m128i v)
{
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
    return _mm_cvtsi128_si32(v);
}

} // namespace
} // namespace zolt

#endif // ZOLT_SSE2_HELPERS_H
