// Partial loads and stores, horizontal sums and row-run loops of 128-bit kernels; built with each kernel file's instruction set.
#ifndef ZOLT_SSE2_HELPERS_H
#define ZOLT_SSE2_HELPERS_H

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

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

// Loads and stores of exactly B bytes (1, 2, 4, 8 or 16) into and from the low end of a vector.
template<int B>
inline __m128i loadBytes(const void *p)
{
    if constexpr (B == 16)
        return load16(p);
    else if constexpr (B == 8)
        return load8(p);
    else if constexpr (B == 4)
        return load4(p);
    else
    {
        uint16_t v = 0;
        memcpy(&v, p, B);
        return _mm_cvtsi32_si128(v);
    }
}

template<int B>
inline void storeBytes(void *p, __m128i v)
{
    if constexpr (B == 16)
        _mm_storeu_si128((__m128i *)p, v);
    else if constexpr (B == 8)
        store8(p, v);
    else if constexpr (B == 4)
        store4(p, v);
    else
    {
        uint16_t x = (uint16_t)_mm_cvtsi128_si32(v);
        memcpy(p, &x, B);
    }
}

// Splits count elements into runs of V (a power of two) and a tail of halving runs down to 1:
// f(std::integral_constant<int, n>(), x) handles elements x .. x + n - 1.
template<int V, typename F>
inline void forRuns(int count, F f)
{
    int x = 0;
    for (; x + V <= count; x += V)
        f(std::integral_constant<int, V>(), x);
    if constexpr (V > 1)
        if (x < count)
        {
            const int tail = count - x;
            forRuns<V / 2>(tail, [&](auto n, int t) { f(n, x + t); });
        }
}

// Rows of a block: runs of V samples (a power of two, or 0 for none) by wide(y, x), the rest of each row
// by narrow(y, x, count).
template<int V, typename Wide, typename Narrow>
inline void blockRows(int width, int height, Wide wide, Narrow narrow)
{
    const int end = V ? width & ~(V - 1) : 0;
    for (int y = 0; y < height; y++)
    {
        for (int x = 0; x < end; x += V)
            wide(y, x);
        narrow(y, end, width - end);
    }
}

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
