// AVX2 kernels for shapes at least 16 wide (SAD, multi-candidate SAD, SSE, SATD, SA8D) and the SATD of 8-wide ones.
#include "common/primitives/x86/x86_kernels.h"
#include "common/primitives/pixel_compose.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "common/primitives/x86/sad_loops.h"
#include "common/primitives/x86/sse2_helpers.h"

namespace zolt {

namespace {

inline __m256i load32(const pixel *p) { return _mm256_loadu_si256((const __m256i *)p); }

// Both 128-bit halves added, then summed as one.
inline int hsum64(__m256i v) { return hsum64(_mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1))); }
inline int hsum32(__m256i v) { return hsum32(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1))); }

// SAD of one row of W samples (W a multiple of 16).
template<int W>
inline __m256i sadRow(const pixel *a, const pixel *b, __m256i acc)
{
    // W = 48 takes one 32-byte step and then the 16-byte remainder below.
    int x = 0;
    for (; x + 32 <= W; x += 32)
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(load32(a + x), load32(b + x)));
    // A plain 128-to-256 cast leaves the upper half undefined; the sum needs it zero.
    if (W - x == 16)
        acc = _mm256_add_epi64(acc, _mm256_set_m128i(_mm_setzero_si128(), _mm_sad_epu8(load16(a + x), load16(b + x))));
    return acc;
}

// The accumulator of the shared SAD loops.
struct SadVector
{
    // Partial sums stay in four 64-bit lanes from row to row and are folded to an int only in
    // total.
    typedef __m256i Acc;
    static Acc zero() { return _mm256_setzero_si256(); }
    template<int W> static Acc row(const pixel *a, const pixel *b, Acc acc) { return sadRow<W>(a, b, acc); }
    static int total(Acc v) { return hsum64(v); }
};

// Sixteen differences of one row as 16-bit lanes.
inline __m256i diffRow16(const pixel *a, const pixel *b)
{
    // Differences span -255 to 255, so bytes are widened first. Columns 0-7 land in the low
    // 128-bit lane and 8-15 in the high one, a split the transposes below depend on.
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(load16(a)), _mm256_cvtepu8_epi16(load16(b)));
}

template<int W, int H>
int sse_pp(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    // Each multiply-add puts two squares, at most 130050, into a 32-bit lane. Even a 64x64 block
    // of full differences totals 266342400, which fits an int.
    __m256i acc = _mm256_setzero_si256();
    for (int y = 0; y < H; y++, a += strideA, b += strideB)
        for (int x = 0; x < W; x += 16)
        {
            __m256i d = diffRow16(a + x, b + x);
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(d, d));
        }
    return hsum32(acc);
}

// Replaces (a, b) with (a + b, a - b). The sum waits in a temporary because the difference still
// needs the old a.
inline void butterfly(__m256i &a, __m256i &b)
{
    __m256i s = _mm256_add_epi16(a, b);
    b = _mm256_sub_epi16(a, b);
    a = s;
}

// The 16-bit add must not overflow before the multiply-add widens to 32 bits. The largest 8x8
// coefficient is 64 * 255 = 16320, so a pair reaches 32640, just under 32767.
inline __m256i absSum(__m256i a, __m256i b)
{
    return _mm256_madd_epi16(_mm256_add_epi16(_mm256_abs_epi16(a), _mm256_abs_epi16(b)), _mm256_set1_epi16(1));
}

// Summed 4x4 Hadamard magnitudes of four rows of differences, each 128-bit lane an 8x4 block of its own.
inline int hadamardLanesRaw(__m256i r0, __m256i r1, __m256i r2, __m256i r3)
{
    butterfly(r0, r1);
    butterfly(r2, r3);
    butterfly(r0, r2);
    butterfly(r1, r3);

    __m256i u0 = _mm256_unpacklo_epi16(r0, r1), u1 = _mm256_unpacklo_epi16(r2, r3);
    __m256i u2 = _mm256_unpackhi_epi16(r0, r1), u3 = _mm256_unpackhi_epi16(r2, r3);
    __m256i v0 = _mm256_unpacklo_epi32(u0, u1), v1 = _mm256_unpackhi_epi32(u0, u1);
    __m256i v2 = _mm256_unpacklo_epi32(u2, u3), v3 = _mm256_unpackhi_epi32(u2, u3);
    __m256i c0 = _mm256_unpacklo_epi64(v0, v2), c1 = _mm256_unpackhi_epi64(v0, v2);
    __m256i c2 = _mm256_unpacklo_epi64(v1, v3), c3 = _mm256_unpackhi_epi64(v1, v3);
    butterfly(c0, c1);
    butterfly(c2, c3);
    butterfly(c0, c2);
    butterfly(c1, c3);
    return hsum32(_mm256_add_epi32(absSum(c0, c1), absSum(c2, c3)));
}

// A 16x4 block: each lane one 8x4 half.
int hadamard16x4Raw(const pixel *a, intptr_t strideA, const pixel *b, intptr_t strideB)
{
    return hadamardLanesRaw(diffRow16(a, b), diffRow16(a + strideA, b + strideB),
                            diffRow16(a + 2 * strideA, b + 2 * strideB), diffRow16(a + 3 * strideA, b + 3 * strideB));
}

// Eight differences of rows y and y + 4 side by side, so an 8x8 block fills both lanes.
inline __m256i diffRows8(const pixel *a, intptr_t strideA, const pixel *b, intptr_t strideB)
{
    const __m128i va = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)a),
                                          _mm_loadl_epi64((const __m128i *)(a + 4 * strideA)));
    const __m128i vb = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)b),
                                          _mm_loadl_epi64((const __m128i *)(b + 4 * strideB)));
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(va), _mm256_cvtepu8_epi16(vb));
}

// An 8x8 block: the upper 8x4 half in the low lane, the lower in the high one.
int hadamard8x8LanesRaw(const pixel *a, intptr_t strideA, const pixel *b, intptr_t strideB)
{
    return hadamardLanesRaw(diffRows8(a, strideA, b, strideB), diffRows8(a + strideA, strideA, b + strideB, strideB),
                            diffRows8(a + 2 * strideA, strideA, b + 2 * strideB, strideB),
                            diffRows8(a + 3 * strideA, strideA, b + 3 * strideB, strideB));
}

// Widths that are multiples of 16; SATD is half the summed 4x4 magnitudes over all tiles.
template<int W, int H>
int satd(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    // H must be a multiple of 4, since each step reads four rows. A single difference of 1 gives
    // sixteen coefficients of magnitude 1, so raw is 16 and the result 8.
    int raw = 0;
    for (int y = 0; y < H; y += 4)
        for (int x = 0; x < W; x += 16)
            raw += hadamard16x4Raw(a + y * strideA + x, strideA, b + y * strideB + x, strideB);
    return raw >> 1;
}

// Width 8, heights that are multiples of 8.
template<int H>
int satd8(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    int raw = 0;
    for (int y = 0; y < H; y += 8)
        raw += hadamard8x8LanesRaw(a + y * strideA, strideA, b + y * strideB, strideB);
    return raw >> 1;
}

// Transposes the 8x8 block in each 128-bit lane independently by interleaving 16-, 32- and then
// 64-bit units, so no data has to cross lanes.
inline void transpose8x8Lanes(__m256i *m)
{
    __m256i a[8], c[8];
    for (int i = 0; i < 4; i++)
    {
        a[2 * i] = _mm256_unpacklo_epi16(m[2 * i], m[2 * i + 1]);
        a[2 * i + 1] = _mm256_unpackhi_epi16(m[2 * i], m[2 * i + 1]);
    }
    for (int i = 0; i < 2; i++)
    {
        // c[4 * i + k] now holds columns 2k and 2k + 1 of rows 4i to 4i + 3; the last step joins
        // the upper and lower four rows.
        c[4 * i + 0] = _mm256_unpacklo_epi32(a[4 * i + 0], a[4 * i + 2]);
        c[4 * i + 1] = _mm256_unpackhi_epi32(a[4 * i + 0], a[4 * i + 2]);
        c[4 * i + 2] = _mm256_unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);
        c[4 * i + 3] = _mm256_unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);
    }
    for (int i = 0; i < 4; i++)
    {
        m[2 * i] = _mm256_unpacklo_epi64(c[i], c[i + 4]);
        m[2 * i + 1] = _mm256_unpackhi_epi64(c[i], c[i + 4]);
    }
}

// Three stages pair registers at distances 1, 2 and 4. Each pass can grow a value eightfold, so
// two passes over differences stay within 16 bits.
inline void hadamard8(__m256i *m)
{
    butterfly(m[0], m[1]); butterfly(m[2], m[3]); butterfly(m[4], m[5]); butterfly(m[6], m[7]);
    butterfly(m[0], m[2]); butterfly(m[1], m[3]); butterfly(m[4], m[6]); butterfly(m[5], m[7]);
    butterfly(m[0], m[4]); butterfly(m[1], m[5]); butterfly(m[2], m[6]); butterfly(m[3], m[7]);
}

// Summed 8x8 Hadamard magnitudes of the two 8x8 blocks of a 16x8 area.
int hadamard16x8Raw(const pixel *a, intptr_t strideA, const pixel *b, intptr_t strideB)
{
    __m256i m[8];
    for (int y = 0; y < 8; y++)
        m[y] = diffRow16(a + y * strideA, b + y * strideB);
    // The first pass transforms columns; after the transpose the same routine transforms rows.
    // Transposing back is unnecessary because the sum ignores position.
    hadamard8(m);
    transpose8x8Lanes(m);
    hadamard8(m);
    __m256i sum = _mm256_setzero_si256();
    for (int y = 0; y < 8; y += 2)
        sum = _mm256_add_epi32(sum, absSum(m[y], m[y + 1]));
    return hsum32(sum);
}

int sa8d_16x16(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    // The raw sums of all four 8x8 blocks are added first, so rounding happens once for the whole
    // 16x16 area.
    int raw = hadamard16x8Raw(a, strideA, b, strideB) + hadamard16x8Raw(a + 8 * strideA, strideA, b + 8 * strideB, strideB);
    return (raw + 2) >> 2;
}

template<int P>
void setupPartition(EncoderPrimitives &p)
{
    constexpr int W = g_partitionSide[P / 8], H = g_partitionSide[P % 8];
    if constexpr (W % 16 == 0)
    {
        p.sad[P] = x86_sad::sad<SadVector, W, H>;
        p.sad_x3[P] = x86_sad::sad_x3<SadVector, W, H>;
        p.sad_x4[P] = x86_sad::sad_x4<SadVector, W, H>;
        p.sse_pp[P] = sse_pp<W, H>;
        p.satd[P] = satd<W, H>;
        if constexpr (H == 4 || H == 12)
            p.sa8d_inter[P] = satd<W, H>;
        else if constexpr (H % 16 == 0)
            p.sa8d_inter[P] = tiled<W, H, 16, 16, sa8d_16x16>;
    }
    else if constexpr (W == 8 && H % 8 == 0)
        p.satd[P] = satd8<H>;
}

} // namespace

// Run this after Setup_Pixel_SSE2: both write the same entries for wide shapes, so the later call
// wins, and the narrow shapes and the 4x4 and 8x8 sa8d entries are not set here.
void Setup_Pixel_AVX2(EncoderPrimitives &p)
{
    forEachPartition([&p](auto part) { setupPartition<decltype(part)::value>(p); });
    p.sa8d[BLOCK_16x16] = sa8d_16x16;
    p.sa8d[BLOCK_32x32] = tiled<32, 32, 16, 16, sa8d_16x16>;
    p.sa8d[BLOCK_64x64] = tiled<64, 64, 16, 16, sa8d_16x16>;
}

} // namespace zolt

#else
namespace zolt {
void Setup_Pixel_AVX2(EncoderPrimitives &) {}
}
#endif
