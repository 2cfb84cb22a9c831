// SSE2 kernels: SAD, multi-candidate SAD, SSE, SATD and SA8D for every partition shape.
#include "x86_kernels.h"
#include "pixel_compose.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "sad_loops.h"
#include "sse2_helpers.h"

namespace zolt {

namespace {

// SAD of one row of W samples, accumulated as two 64-bit lanes.
template<int W>
inline __m128i sadRow(const pixel *a, const pixel *b, __m128i acc)
{
    // W must be a multiple of 4: it is split into 16-byte steps, then at most one of 8 and one of
    // 4. W = 12 uses 8 + 4; W = 24 uses 16 + 8.
    int x = 0;
    for (; x + 16 <= W; x += 16)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(load16(a + x), load16(b + x)));
    if (W - x >= 8)
    {
        // The SAD instruction sums all sixteen bytes, so this relies on the bytes beyond the short
        // load being equal in both registers.
        acc = _mm_add_epi64(acc, _mm_sad_epu8(load8(a + x), load8(b + x)));
        x += 8;
    }
    if (W - x >= 4)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(load4(a + x), load4(b + x)));
    return acc;
}

// The accumulator of the shared SAD loops.
struct SadVector
{
    // One SAD instruction yields two partial sums, one per 64-bit lane; they are carried across
    // rows and joined only in total.
    typedef __m128i Acc;
    static Acc zero() { return _mm_setzero_si128(); }
    template<int W> static Acc row(const pixel *a, const pixel *b, Acc acc) { return sadRow<W>(a, b, acc); }
    static int total(Acc v) { return hsum64(v); }
};

// Squared differences of up to eight samples widened to 16 bits, summed into 32-bit lanes.
inline __m128i sqdiff(__m128i a, __m128i b, __m128i acc)
{
    // Interleaving with zero widens the bytes, since SSE2 has no direct widening instruction. The
    // subtraction then yields signed values from -255 to 255.
    const __m128i zero = _mm_setzero_si128();
    __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    return _mm_add_epi32(acc, _mm_madd_epi16(d, d));
}

template<int W, int H>
int sse_pp(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    // Four 32-bit lanes collect the squares of the whole block. Each multiply-add contributes at
    // most 2 * 255 * 255 = 130050 to a lane, leaving ample room for 64x64 samples.
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < H; y++, a += strideA, b += strideB)
    {
        int x = 0;
        for (; x + 16 <= W; x += 16)
        {
            const __m128i zero = _mm_setzero_si128();
            __m128i va = load16(a + x), vb = load16(b + x);
            __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
            __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
            acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
        }
        // Fewer than 16 samples remain here, so a plain test for 8 and another for 4 cover the
        // rest without a loop.
        if (W - x >= 8)
        {
            acc = sqdiff(load8(a + x), load8(b + x), acc);
            x += 8;
        }
        if (W - x >= 4)
            acc = sqdiff(load4(a + x), load4(b + x), acc);
    }
    return hsum32(acc);
}

// SSE2 has no 16-bit absolute value, so the larger of v and -v is taken. This fails only for
// -32768, which the transforms here cannot produce: their coefficients stay within 16320.
inline __m128i absEpi16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Rows of eight (or four, zero-padded) differences as 16-bit lanes.
template<int N>
inline __m128i diffRow(const pixel *a, const pixel *b)
{
    // For N = 4 the upper four lanes come out as zero, so the second 4x4 tile of the transform
    // adds nothing to the sum.
    const __m128i zero = _mm_setzero_si128();
    __m128i va = N == 8 ? load8(a) : load4(a), vb = N == 8 ? load8(b) : load4(b);
    return _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
}

// Yields the sum in a and the difference in b; the temporary keeps the old a alive for the
// subtraction. Lanes wrap on overflow, so callers must keep their inputs small enough.
inline void butterfly(__m128i &a, __m128i &b)
{
    __m128i s = _mm_add_epi16(a, b);
    b = _mm_sub_epi16(a, b);
    a = s;
}

// Sum of |coefficients| of the 4x4 Hadamard transforms of the two 4x4 halves of an 8x4 block.
template<int N>
int hadamard8x4Raw(const pixel *a, intptr_t strideA, const pixel *b, intptr_t strideB)
{
    __m128i r0 = diffRow<N>(a, b), r1 = diffRow<N>(a + strideA, b + strideB);
    __m128i r2 = diffRow<N>(a + 2 * strideA, b + 2 * strideB), r3 = diffRow<N>(a + 3 * strideA, b + 3 * strideB);
    // Two stages over the four rows form the vertical 4-point transform of each column.
    butterfly(r0, r1);
    butterfly(r2, r3);
    butterfly(r0, r2);
    butterfly(r1, r3);

    // Transpose each 4x4 half so that the column transform becomes a register-wise one.
    __m128i u0 = _mm_unpacklo_epi16(r0, r1), u1 = _mm_unpacklo_epi16(r2, r3);
    __m128i u2 = _mm_unpackhi_epi16(r0, r1), u3 = _mm_unpackhi_epi16(r2, r3);
    __m128i v0 = _mm_unpacklo_epi32(u0, u1), v1 = _mm_unpackhi_epi32(u0, u1);
    __m128i v2 = _mm_unpacklo_epi32(u2, u3), v3 = _mm_unpackhi_epi32(u2, u3);
    // c0 to c3 hold columns 0 to 3 of the left tile in the low half and those of the right tile in
    // the high half.
    __m128i c0 = _mm_unpacklo_epi64(v0, v2), c1 = _mm_unpackhi_epi64(v0, v2);
    __m128i c2 = _mm_unpacklo_epi64(v1, v3), c3 = _mm_unpackhi_epi64(v1, v3);
    butterfly(c0, c1);
    butterfly(c2, c3);
    butterfly(c0, c2);
    butterfly(c1, c3);

    const __m128i ones = _mm_set1_epi16(1);
    // A 4x4 coefficient is at most 16 * 255 = 4080, so two magnitudes add safely in 16 bits before
    // the multiply by one widens them to 32.
    __m128i sum = _mm_madd_epi16(_mm_add_epi16(absEpi16(c0), absEpi16(c1)), ones);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_add_epi16(absEpi16(c2), absEpi16(c3)), ones));
    return hsum32(sum);
}

// Any SATD equals half the summed 4x4 magnitudes over all tiles (each 4x4 sum is even).
template<int W, int H>
int satd(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    // H must be a multiple of 4 because each pass consumes four rows.
    int raw = 0;
    for (int y = 0; y < H; y += 4)
    {
        const pixel *ra = a + y * strideA, *rb = b + y * strideB;
        int x = 0;
        for (; x + 8 <= W; x += 8)
            raw += hadamard8x4Raw<8>(ra + x, strideA, rb + x, strideB);
        // Only widths with a remainder of 4 get here: W = 12 takes one 8x4 step and then this 4x4
        // one, which reads just four columns.
        if (x < W)
            raw += hadamard8x4Raw<4>(ra + x, strideA, rb + x, strideB);
    }
    // As every tile sum is even, halving the total equals adding up halved tiles, and no rounding
    // term is needed.
    return raw >> 1;
}

// Transposes in place through three rounds of interleaving, of 16-, 32- and 64-bit units.
inline void transpose8x8(__m128i *m)
{
    __m128i a0 = _mm_unpacklo_epi16(m[0], m[1]), a1 = _mm_unpackhi_epi16(m[0], m[1]);
    __m128i a2 = _mm_unpacklo_epi16(m[2], m[3]), a3 = _mm_unpackhi_epi16(m[2], m[3]);
    __m128i a4 = _mm_unpacklo_epi16(m[4], m[5]), a5 = _mm_unpackhi_epi16(m[4], m[5]);
    __m128i a6 = _mm_unpacklo_epi16(m[6], m[7]), a7 = _mm_unpackhi_epi16(m[6], m[7]);
    // b0 to b3 carry column pairs 0-1, 2-3, 4-5 and 6-7 of the top four rows; b4 to b7 carry the
    // same pairs of the bottom four. Each final unpack joins one column's two halves.
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    m[0] = _mm_unpacklo_epi64(b0, b4);
    m[1] = _mm_unpackhi_epi64(b0, b4);
    m[2] = _mm_unpacklo_epi64(b1, b5);
    m[3] = _mm_unpackhi_epi64(b1, b5);
    m[4] = _mm_unpacklo_epi64(b2, b6);
    m[5] = _mm_unpackhi_epi64(b2, b6);
    m[6] = _mm_unpacklo_epi64(b3, b7);
    m[7] = _mm_unpackhi_epi64(b3, b7);
}

// An 8-point transform down each lane, with register distances 1, 2 and 4. If all eight registers
// hold 1, m[0] grows to 2, 4 and then 8 while the others become 0.
inline void hadamard8(__m128i *m)
{
    butterfly(m[0], m[1]); butterfly(m[2], m[3]); butterfly(m[4], m[5]); butterfly(m[6], m[7]);
    butterfly(m[0], m[2]); butterfly(m[1], m[3]); butterfly(m[4], m[6]); butterfly(m[5], m[7]);
    butterfly(m[0], m[4]); butterfly(m[1], m[5]); butterfly(m[2], m[6]); butterfly(m[3], m[7]);
}

// Sum of |coefficients| of the 8x8 Hadamard transform of a - b (at most 64 * 255 per coefficient).
int hadamard8x8Raw(const pixel *a, intptr_t strideA, const pixel *b, intptr_t strideB)
{
    __m128i m[8];
    for (int y = 0; y < 8; y++)
        m[y] = diffRow<8>(a + y * strideA, b + y * strideB);
    // Columns are transformed first, then the transpose lets the same register-wise routine handle
    // the rows. The result stays transposed, which does not change the sum of magnitudes.
    hadamard8(m);
    transpose8x8(m);
    hadamard8(m);
    const __m128i ones = _mm_set1_epi16(1);
    __m128i sum = _mm_setzero_si128();
    // Multiplying by one adds neighbouring magnitudes into 32-bit lanes; the total over 64
    // coefficients would not fit 16 bits.
    for (int y = 0; y < 8; y++)
        sum = _mm_add_epi32(sum, _mm_madd_epi16(absEpi16(m[y]), ones));
    return hsum32(sum);
}

int sa8d_8x8(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    // Divides by 4 with rounding. A constant difference of 1 leaves one coefficient of 64, so the
    // result is (64 + 2) >> 2 = 16.
    return (hadamard8x8Raw(a, strideA, b, strideB) + 2) >> 2;
}

int sa8d_16x16(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    // The four quadrants are summed unrounded, then rounded once, so this is not defined as the
    // sum of four sa8d_8x8 results.
    int raw = hadamard8x8Raw(a, strideA, b, strideB) + hadamard8x8Raw(a + 8, strideA, b + 8, strideB)
            + hadamard8x8Raw(a + 8 * strideA, strideA, b + 8 * strideB, strideB)
            + hadamard8x8Raw(a + 8 * strideA + 8, strideA, b + 8 * strideB + 8, strideB);
    return (raw + 2) >> 2;
}

template<int P>
void setupPartition(EncoderPrimitives &p)
{
    // The quotient of P by 8 selects the width and the remainder the height, so the table index
    // must follow the same layout as g_partitionSide.
    constexpr int W = g_partitionSide[P / 8], H = g_partitionSide[P % 8];
    p.sad[P] = x86_sad::sad<SadVector, W, H>;
    p.sad_x3[P] = x86_sad::sad_x3<SadVector, W, H>;
    p.sad_x4[P] = x86_sad::sad_x4<SadVector, W, H>;
    p.sse_pp[P] = sse_pp<W, H>;
    p.satd[P] = satd<W, H>;
    // SATD is passed along with the 8x8 and 16x16 kernels because a shape with a side of 4 or 12
    // cannot be tiled by 8x8 transforms.
    p.sa8d_inter[P] = sa8dInterFor<W, H, satd<W, H>, sa8d_8x8, sa8d_16x16>();
}

} // namespace

// Fills the entries for every partition shape, including those Setup_Pixel_AVX2 also writes, so
// calling it after that function would replace the wider kernels.
void Setup_Pixel_SSE2(EncoderPrimitives &p)
{
    forEachPartition([&p](auto part) { setupPartition<decltype(part)::value>(p); });
    // A 4x4 block is too small for an 8x8 transform, so SATD stands in for it.
    p.sa8d[BLOCK_4x4] = satd<4, 4>;
    p.sa8d[BLOCK_8x8] = sa8d_8x8;
    p.sa8d[BLOCK_16x16] = sa8d_16x16;
    p.sa8d[BLOCK_32x32] = tiled<32, 32, 16, 16, sa8d_16x16>;
    p.sa8d[BLOCK_64x64] = tiled<64, 64, 16, 16, sa8d_16x16>;
}

} // namespace zolt

#else
namespace zolt {
// On other architectures the call compiles to nothing and leaves the table unchanged, so callers
// need no platform check.
void Setup_Pixel_SSE2(EncoderPrimitives &) {}
}
#endif
