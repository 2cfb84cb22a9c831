// Vector kernels of the SSE3 level: 16-bit SSE, block copies and fills, residual, reconstruction, transpose.
#include "x86_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "sse2_helpers.h"

namespace zolt {

namespace {

// Eight (or four, upper half zero) 16-bit samples of a row of either buffer type.
template<int N> inline __m128i row16(const int16_t *p) { return N == 8 ? _mm_loadu_si128((const __m128i *)p) : load8(p); }
// Widens pixels to 16 bits with zeros. Sharing a name with the int16_t overload lets sse16 take
// either buffer type.
template<int N> inline __m128i row16(const pixel *p)
{
    return _mm_unpacklo_epi8(N == 8 ? load8(p) : load4(p), _mm_setzero_si128());
}

// Residual-domain SSE; the differences of the callers' values fit 16 bits.
template<int W, int H, typename T1, typename T2>
int sse16(T1 *a, intptr_t strideA, T2 *b, intptr_t strideB)
{
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < H; y++, a += strideA, b += strideB)
    {
        int x = 0;
        // Partition widths are multiples of 4, so after the eight-sample steps either nothing or
        // exactly four samples remain; W = 12 takes one step of each kind.
        for (; x + 8 <= W; x += 8)
        {
            // The subtraction wraps at 16 bits, hence the limit on the differences. madd then
            // squares them and adds neighbours into 32-bit lanes: 3 and -4 contribute 9 + 16 = 25.
            __m128i d = _mm_sub_epi16(row16<8>(a + x), row16<8>(b + x));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
        }
        if (x < W)
        {
            // Four-sample loads do not touch memory past the block, and their zero upper halves
            // add nothing to the sum.
            __m128i d = _mm_sub_epi16(row16<4>(a + x), row16<4>(b + x));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
        }
    }
    return hsum32(acc);
}

// Only the two kernels with an int16_t input are replaced; sse_pp keeps whatever was installed
// before.
template<int P>
void setupPartition(EncoderPrimitives &p)
{
    constexpr int W = g_partitionSide[P / 8], H = g_partitionSide[P % 8];
    p.sse_ss[P] = sse16<W, H, int16_t, int16_t>;
    p.sse_sp[P] = sse16<W, H, int16_t, pixel>;
}

// Copies with eight-sample steps and a scalar tail for the 2- and 6-wide chroma blocks.
void blockcopy_pp(int bx, int by, pixel *dst, intptr_t dstStride, pixel *src, intptr_t srcStride)
{
    // Widths need not be multiples of 8: 24 is copied as 16 + 8, and 6 entirely by the scalar
    // loop. No step writes beyond bx, so neighbouring blocks stay intact.
    for (int y = 0; y < by; y++, dst += dstStride, src += srcStride)
    {
        int x = 0;
        for (; x + 16 <= bx; x += 16)
            _mm_storeu_si128((__m128i *)(dst + x), _mm_loadu_si128((const __m128i *)(src + x)));
        for (; x + 8 <= bx; x += 8)
            store8(dst + x, load8(src + x));
        for (; x < bx; x++)
            dst[x] = src[x];
    }
}

void blockcopy_ps(int bx, int by, pixel *dst, intptr_t dstStride, int16_t *src, intptr_t srcStride)
{
    // packus saturates, but the reference copy keeps the low byte. Masking first makes both agree:
    // 300 becomes 44, where packing alone would give 255.
    const __m128i low = _mm_set1_epi16(0xff);
    for (int y = 0; y < by; y++, dst += dstStride, src += srcStride)
    {
        int x = 0;
        for (; x + 8 <= bx; x += 8)
        {
            __m128i v = _mm_and_si128(_mm_loadu_si128((const __m128i *)(src + x)), low);
            store8(dst + x, _mm_packus_epi16(v, v));
        }
        for (; x < bx; x++)
            dst[x] = (pixel)src[x];
    }
}

// Widening is by zero extension, so pixels of 128 and above stay positive.
void blockcopy_sp(int bx, int by, int16_t *dst, intptr_t dstStride, pixel *src, intptr_t srcStride)
{
    for (int y = 0; y < by; y++, dst += dstStride, src += srcStride)
    {
        int x = 0;
        for (; x + 8 <= bx; x += 8)
            _mm_storeu_si128((__m128i *)(dst + x), row16<8>(src + x));
        for (; x < bx; x++)
            dst[x] = src[x];
    }
}

void pixelsub_sp(int bx, int by, int16_t *dst, intptr_t dstStride, pixel *a, pixel *b, intptr_t strideA, intptr_t strideB)
{
    for (int y = 0; y < by; y++, dst += dstStride, a += strideA, b += strideB)
    {
        int x = 0;
        // Zero-extended pixels differ by -255..255, so the 16-bit subtraction cannot wrap and
        // matches the scalar tail.
        for (; x + 8 <= bx; x += 8)
            _mm_storeu_si128((__m128i *)(dst + x), _mm_sub_epi16(row16<8>(a + x), row16<8>(b + x)));
        for (; x < bx; x++)
            dst[x] = (int16_t)(a[x] - b[x]);
    }
}

template<int N>
void blockfill_s(int16_t *dst, intptr_t stride, int16_t value)
{
    const __m128i v = _mm_set1_epi16(value);
    for (int y = 0; y < N; y++, dst += stride)
        for (int x = 0; x < N; x += 8)
        {
            // For N = 4 the inner loop runs once, and store8 writes just four 16-bit values. A
            // full store would spill into the four samples after the row.
            if (N == 4)
                store8(dst, v);
            else
                _mm_storeu_si128((__m128i *)(dst + x), v);
        }
}

template<int N>
void getResidual(pixel *fenc, pixel *pred, int16_t *residual, intptr_t stride)
{
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < N; y++, fenc += stride, pred += stride, residual += stride)
    {
        // The 4-wide block gets its own path because the loop below loads eight pixels and stores
        // eight residuals at a time.
        if (N == 4)
        {
            __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(load4(fenc), zero), _mm_unpacklo_epi8(load4(pred), zero));
            store8(residual, d);
            continue;
        }
        for (int x = 0; x < N; x += 8)
        {
            __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(load8(fenc + x), zero), _mm_unpacklo_epi8(load8(pred + x), zero));
            _mm_storeu_si128((__m128i *)(residual + x), d);
        }
    }
}

// Saturating add then unsigned pack equals clipping pred + residual to 0..255 for every int16 residual.
template<int N>
void calcRecons(pixel *pred, int16_t *residual, pixel *recon, int16_t *reconQt, pixel *reconIPred,
                int stride, int qtStride, int ipredStride)
{
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < N; y++)
    {
        if (N == 4)
        {
            // The add must saturate: 255 + 32767 stays at 32767 and packs to 255, whereas a
            // wrapping add would turn negative and pack to 0.
            __m128i v = _mm_adds_epi16(_mm_unpacklo_epi8(load4(pred), zero), load8(residual));
            __m128i packed = _mm_packus_epi16(v, v);
            store4(recon, packed);
            store4(reconIPred, packed);
            // The 16-bit copy is widened from the packed pixels rather than taken from v, which
            // may still lie outside 0..255.
            store8(reconQt, _mm_unpacklo_epi8(packed, zero));
        }
        else
            for (int x = 0; x < N; x += 8)
            {
                __m128i v = _mm_adds_epi16(_mm_unpacklo_epi8(load8(pred + x), zero),
                                           _mm_loadu_si128((const __m128i *)(residual + x)));
                __m128i packed = _mm_packus_epi16(v, v);
                store8(recon + x, packed);
                store8(reconIPred + x, packed);
                _mm_storeu_si128((__m128i *)(reconQt + x), _mm_unpacklo_epi8(packed, zero));
            }
        // As in the reference kernel, pred, residual and recon share one stride, while the other
        // two outputs have their own.
        pred += stride;
        residual += stride;
        recon += stride;
        reconQt += qtStride;
        reconIPred += ipredStride;
    }
}

// Transposes one 8x8 byte tile from src (stride) into dst (dstStride).
inline void transpose8x8(pixel *dst, intptr_t dstStride, const pixel *src, intptr_t stride)
{
    // All eight rows are loaded before the first store. Three rounds of interleaving then gather
    // each source column into eight consecutive bytes.
    __m128i r[8];
    for (int i = 0; i < 8; i++)
        r[i] = load8(src + i * stride);
    // Interleaving bytes pairs up adjacent rows: a0 holds column 0 of rows 0 and 1, then column 1
    // of the same rows, and so on.
    __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
    __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
    // Now four rows are joined: b0 has columns 0..3 and b1 columns 4..7 of rows 0..3, while b2 and
    // b3 hold the same for rows 4..7.
    __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    // Joining the upper and lower rows completes the columns, two per register: c[0] holds columns
    // 0 and 1, c[3] columns 6 and 7. The operand order matters, as b0 and b1 must supply the first
    // four bytes.
    __m128i c[4] = { _mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2),
                     _mm_unpacklo_epi32(b1, b3), _mm_unpackhi_epi32(b1, b3) };
    for (int i = 0; i < 4; i++)
    {
        store8(dst + (2 * i) * dstStride, c[i]);
        // The odd column sits in the upper eight bytes and is shifted down, because store8 writes
        // the low half.
        store8(dst + (2 * i + 1) * dstStride, _mm_srli_si128(c[i], 8));
    }
}

// Each tile is transposed and also moved to its mirrored place. For N = 16, the tile at row 8,
// column 0 goes to dst + 8, which is row 0, column 8. The output is packed, so N is its stride.
template<int N>
void transpose(pixel *dst, pixel *src, intptr_t stride)
{
    for (int by = 0; by < N; by += 8)
        for (int bx = 0; bx < N; bx += 8)
            transpose8x8(dst + bx * N + by, N, src + by * stride + bx, stride);
}

template<int B>
void setupSquare(EncoderPrimitives &p)
{
    constexpr int N = 4 << B;
    p.blockfill_s[B] = blockfill_s<N>;
    p.calcresidual[B] = getResidual<N>;
    p.calcrecon[B] = calcRecons<N>;
    // The tile kernel reads and writes full 8x8 areas, too large for a 4x4 block, so that slot
    // keeps its earlier kernel.
    if constexpr (N >= 8)
        p.transpose[B] = transpose<N>;
}

} // namespace

// Run this after the reference installers. It overwrites only some slots, and running them later
// would put the scalar kernels back.
void Setup_Block_SSE3(EncoderPrimitives &p)
{
    forEachPartition([&p](auto part) { setupPartition<decltype(part)::value>(p); });
    p.blockcopy_pp = blockcopy_pp;
    p.blockcopy_ps = blockcopy_ps;
    p.blockcopy_sp = blockcopy_sp;
    p.pixelsub_sp = pixelsub_sp;
    forEachSquareBlock([&p](auto block) { setupSquare<decltype(block)::value>(p); });
}

} // namespace zolt

#else
namespace zolt {
// On other processors the installer still exists but leaves the table unchanged, so callers need
// no condition of their own.
void Setup_Block_SSE3(EncoderPrimitives &) {}
}
#endif
