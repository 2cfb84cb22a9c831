// Reference distortion kernels: SAD, multi-candidate SAD, SSE, SATD and SA8D for every block shape.
#include "common/primitives/primitives.h"
#include "common/primitives/pixel_compose.h"

namespace zolt {

namespace {

// Both block sides are template arguments, so a kernel only takes strides and has the pixelcmp_t
// signature that tiled() also accepts. The largest total, 64 * 64 * 255 = 1044480, fits an int
// easily.
template<int W, int H>
int sad(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    int sum = 0;
    for (int y = 0; y < H; y++, a += strideA, b += strideB)
        for (int x = 0; x < W; x++)
            sum += abs(a[x] - b[x]);
    return sum;
}

// Only the candidates use strideR, and they share it. The source block must sit in a buffer with
// rows FENC_STRIDE apart, and res receives the sums in candidate order.
template<int W, int H>
void sad_x3(pixel *fenc, pixel *r0, pixel *r1, pixel *r2, intptr_t strideR, int32_t *res)
{
    res[0] = sad<W, H>(fenc, FENC_STRIDE, r0, strideR);
    res[1] = sad<W, H>(fenc, FENC_STRIDE, r1, strideR);
    res[2] = sad<W, H>(fenc, FENC_STRIDE, r2, strideR);
}

template<int W, int H>
void sad_x4(pixel *fenc, pixel *r0, pixel *r1, pixel *r2, pixel *r3, intptr_t strideR, int32_t *res)
{
    res[0] = sad<W, H>(fenc, FENC_STRIDE, r0, strideR);
    res[1] = sad<W, H>(fenc, FENC_STRIDE, r1, strideR);
    res[2] = sad<W, H>(fenc, FENC_STRIDE, r2, strideR);
    res[3] = sad<W, H>(fenc, FENC_STRIDE, r3, strideR);
}

// Samples are promoted to int before the subtraction, so mixed types and negative differences
// work. With pixel inputs the worst case is 64 * 64 * 255 * 255 = 266342400, which still fits sum.
template<int W, int H, typename T1, typename T2>
int sse(T1 *a, intptr_t strideA, T2 *b, intptr_t strideB)
{
    int sum = 0;
    for (int y = 0; y < H; y++, a += strideA, b += strideB)
        for (int x = 0; x < W; x++)
        {
            int d = a[x] - b[x];
            sum += d * d;
        }
    return sum;
}

// In-place Walsh-Hadamard butterflies over N elements spaced by step.
template<int N>
void hadamard1D(int *v, int step)
{
    // N must be a power of two, as len doubles until it reaches N. For N = 4, {1, 2, 3, 4} becomes
    // {3, -1, 7, -1} with len 1 and {10, -2, -4, 0} with len 2.
    for (int len = 1; len < N; len <<= 1)
        for (int i = 0; i < N; i += 2 * len)
            for (int j = i; j < i + len; j++)
            {
                // Both inputs are read before either is overwritten, since the transform works in
                // place.
                int p = v[j * step], q = v[(j + len) * step];
                v[j * step] = p + q;
                v[(j + len) * step] = p - q;
            }
}

// Sum of magnitudes of the unnormalised N x N Hadamard transform of a - b.
template<int N>
int hadamardRaw(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    int m[N * N];
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++)
            m[y * N + x] = a[y * strideA + x] - b[y * strideB + x];
    // Rows are transformed with step 1, then columns with step N. The coefficients do not come out
    // in frequency order, which is harmless because only their magnitudes are summed.
    for (int row = 0; row < N; row++)
        hadamard1D<N>(m + row * N, 1);
    for (int col = 0; col < N; col++)
        hadamard1D<N>(m + col, N);
    int sum = 0;
    for (int i = 0; i < N * N; i++)
        sum += abs(m[i]);
    return sum;
}

// A constant difference of 1 gives a single coefficient of 16 and a result of 8. The raw sum is
// always even, so the halving loses nothing.
int satd_4x4(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    return hadamardRaw<4>(a, strideA, b, strideB) >> 1;
}

int satd_8x4(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    return (hadamardRaw<4>(a, strideA, b, strideB) + hadamardRaw<4>(a + 4, strideA, b + 4, strideB)) >> 1;
}

int sa8d_8x8(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    return (hadamardRaw<8>(a, strideA, b, strideB) + 2) >> 2;
}

// The four raw sums are rounded once, together. Raw sums of 66 each would give (264 + 2) >> 2 =
// 66, whereas rounding every 8x8 separately would give 4 * 17 = 68, so this cannot be swapped for
// tiled 8x8 kernels.
int sa8d_16x16(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    int raw = hadamardRaw<8>(a, strideA, b, strideB)
            + hadamardRaw<8>(a + 8, strideA, b + 8, strideB)
            + hadamardRaw<8>(a + 8 * strideA, strideA, b + 8 * strideB, strideB)
            + hadamardRaw<8>(a + 8 * strideA + 8, strideA, b + 8 * strideB + 8, strideB);
    return (raw + 2) >> 2;
}

// Widths 4 and 12 are not multiples of 8 and need 4x4 tiles; the other widths use 8x4 tiles. A
// 12x16 block is thus 3 * 4 = 12 tiles.
template<int W, int H>
constexpr pixelcmp_t satdFor()
{
    if constexpr (W == 4 && H == 4)
        return satd_4x4;
    else if constexpr (W == 4 || W == 12)
        return tiled<W, H, 4, 4, satd_4x4>;
    else if constexpr (W == 8 && H == 4)
        return satd_8x4;
    else
        return tiled<W, H, 8, 4, satd_8x4>;
}

template<int P>
void setupPartition(EncoderPrimitives &p)
{
    // This inverts the partition numbering: P = 11 gives sides [1] and [3], which is 8x16.
    constexpr int W = g_partitionSide[P / 8], H = g_partitionSide[P % 8];
    p.sad[P] = sad<W, H>;
    p.sad_x3[P] = sad_x3<W, H>;
    p.sad_x4[P] = sad_x4<W, H>;
    p.sse_pp[P] = sse<W, H, pixel, pixel>;
    p.sse_ss[P] = sse<W, H, int16_t, int16_t>;
    p.sse_sp[P] = sse<W, H, int16_t, pixel>;
    p.satd[P] = satdFor<W, H>();
    p.sa8d_inter[P] = sa8dInterFor<W, H, satdFor<W, H>(), sa8d_8x8, sa8d_16x16>();
}

} // namespace

void Setup_C_PixelPrimitives(EncoderPrimitives &p)
{
    // The index arrives as a type, so decltype(part)::value is a constant that can serve as a
    // template argument.
    forEachPartition([&p](auto part) { setupPartition<decltype(part)::value>(p); });

    p.sa8d[BLOCK_4x4] = satd_4x4;
    p.sa8d[BLOCK_8x8] = sa8d_8x8;
    p.sa8d[BLOCK_16x16] = sa8d_16x16;
    p.sa8d[BLOCK_32x32] = tiled<32, 32, 16, 16, sa8d_16x16>;
    p.sa8d[BLOCK_64x64] = tiled<64, 64, 16, 16, sa8d_16x16>;

    // The set-up does not call the block installer itself, so dropping this call would leave the
    // copy, residual and scaling slots without reference kernels.
    Setup_C_BlockPrimitives(p);
}

} // namespace zolt
