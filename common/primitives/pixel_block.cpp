// Reference block kernels: copies, fills, conversions, residual/reconstruction, weighting and down-scaling.
#include "common/primitives/primitives.h"
#include "common/primitives/ipfilter_tables.h"

namespace zolt {

namespace {

// Converts by plain cast without saturation, so when 16-bit values are copied to samples they must
// already lie in the sample range.
template<typename D, typename S>
void blockcopy(int bx, int by, D *dst, intptr_t dstStride, S *src, intptr_t srcStride)
{
    for (int y = 0; y < by; y++, dst += dstStride, src += srcStride)
        for (int x = 0; x < bx; x++)
            dst[x] = (D)src[x];
}

void blockcopy_p_p(int bx, int by, pixel *dst, intptr_t dstStride, pixel *src, intptr_t srcStride)
{
    blockcopy(bx, by, dst, dstStride, src, srcStride);
}

// In these names the destination type comes first: p_s writes samples from 16-bit values, s_p the
// reverse.
void blockcopy_p_s(int bx, int by, pixel *dst, intptr_t dstStride, int16_t *src, intptr_t srcStride)
{
    blockcopy(bx, by, dst, dstStride, src, srcStride);
}

void blockcopy_s_p(int bx, int by, int16_t *dst, intptr_t dstStride, pixel *src, intptr_t srcStride)
{
    blockcopy(bx, by, dst, dstStride, src, srcStride);
}

template<int N>
void blockfil_s_c(int16_t *dst, intptr_t stride, int16_t value)
{
    for (int y = 0; y < N; y++, dst += stride)
        for (int x = 0; x < N; x++)
            dst[x] = value;
}

void convert16to32_shl(int32_t *dst, int16_t *src, intptr_t stride, int shift, int size)
{
    // Shifting goes through unsigned because a left shift of a negative int is not defined in
    // older C++ standards; -3 shifted by 2 still gives -12. The output is packed, size values per
    // row.
    for (int r = 0; r < size; r++)
        for (int c = 0; c < size; c++)
            dst[r * size + c] = (int32_t)((uint32_t)(int32_t)src[r * stride + c] << shift);
}

void convert32to16_shr(int16_t *dst, int32_t *src, int shift, int count)
{
    // A zero shift needs its own case, since 1 << -1 is undefined. Halves round upwards: with
    // shift 2, 6 becomes 2 and -6 becomes -1. The result is cast, not saturated.
    const int32_t round = shift ? 1 << (shift - 1) : 0;
    for (int i = 0; i < count; i++)
        dst[i] = (int16_t)((src[i] + round) >> shift);
}

template<int N>
void getResidual(pixel *fenc, pixel *pred, int16_t *residual, intptr_t stride)
{
    for (int y = 0; y < N; y++, fenc += stride, pred += stride, residual += stride)
        for (int x = 0; x < N; x++)
            residual[x] = (int16_t)(fenc[x] - pred[x]);
}

// Stores the same clipped sum in three places, one of them 16-bit. Prediction, residual and recon
// share one stride, while the other two outputs advance by their own.
template<int N>
void calcRecons(pixel *pred, int16_t *residual, pixel *recon, int16_t *reconQt, pixel *reconIPred,
                int stride, int qtStride, int ipredStride)
{
    for (int y = 0; y < N; y++)
    {
        for (int x = 0; x < N; x++)
        {
            pixel v = ClipPel(pred[x] + residual[x]);
            recon[x] = v;
            reconQt[x] = v;
            reconIPred[x] = v;
        }
        pred += stride;
        residual += stride;
        recon += stride;
        reconQt += qtStride;
        reconIPred += ipredStride;
    }
}

// Writes a packed N x N block, so only the source has a stride; the two must not overlap.
template<int N>
void transpose(pixel *dst, pixel *src, intptr_t stride)
{
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++)
            dst[x * N + y] = src[y * stride + x];
}

void pixelsub_sp_c(int bx, int by, int16_t *dst, intptr_t dstStride, pixel *a, pixel *b, intptr_t strideA, intptr_t strideB)
{
    for (int y = 0; y < by; y++, dst += dstStride, a += strideA, b += strideB)
        for (int x = 0; x < bx; x++)
            dst[x] = (int16_t)(a[x] - b[x]);
}

void weightUnidir(int16_t *src, pixel *dst, intptr_t srcStride, intptr_t dstStride, int width, int height,
                  int w0, int round, int shift, int offset)
{
    // Adding INTERP_OFFSET undoes the bias of the intermediates before weighting, and offset is
    // added in sample units after the shift. Sample 100 is held as -1792; with w0 = 64, round =
    // 2048 and shift = 12 it returns (409600 + 2048) >> 12 = 100, and an offset of 5 makes it 105.
    for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
        for (int x = 0; x < width; x++)
            dst[x] = ClipPel((((src[x] + INTERP_OFFSET) * w0 + round) >> shift) + offset);
}

// Two weighted intermediates; the offsets of both predictions are folded into round.
void weightBidir(int16_t *src0, int16_t *src1, pixel *dst, intptr_t srcStride, intptr_t dstStride, int width, int height,
                 int w0, int w1, int round, int shift)
{
    // Raising round by 1 << shift lifts each sample by one before clipping, which is how offsets
    // take effect here. Samples 100 and 110 with both weights 64, round 4096 and shift 13 give
    // 105.
    for (int y = 0; y < height; y++, src0 += srcStride, src1 += srcStride, dst += dstStride)
        for (int x = 0; x < width; x++)
            dst[x] = ClipPel(((src0[x] + INTERP_OFFSET) * w0 + (src1[x] + INTERP_OFFSET) * w1 + round) >> shift);
}

// Halves one line of 128 samples; the stride is unused because only a single row is read.
void scale1D_128to64(pixel *dst, pixel *src, intptr_t)
{
    for (int i = 0; i < 64; i++)
        dst[i] = (pixel)((src[2 * i] + src[2 * i + 1] + 1) >> 1);
}

void scale2D_64to32(pixel *dst, pixel *src, intptr_t stride)
{
    for (int y = 0; y < 32; y++)
    {
        const pixel *r0 = src + 2 * y * stride, *r1 = r0 + stride;
        // One rounding over the sum of four samples, unlike the nested averages of
        // frame_init_lowres_core.
        for (int x = 0; x < 32; x++)
            dst[y * 32 + x] = (pixel)((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) >> 2);
    }
}

inline int avg2(int p, int q) { return (p + q + 1) >> 1; }

// Builds four half-size planes whose 2 x 2 windows start at the even position, one sample right,
// one down, and both. Width and height are those of the outputs, and the source must be readable
// up to column 2 * width and row 2 * height, one beyond the area covered by dst0.
void frame_init_lowres_core(pixel *src, pixel *dst0, pixel *dstH, pixel *dstV, pixel *dstC,
                            intptr_t srcStride, intptr_t dstStride, int width, int height)
{
    for (int y = 0; y < height; y++)
    {
        const pixel *s0 = src + 2 * y * srcStride, *s1 = s0 + srcStride, *s2 = s1 + srcStride;
        for (int x = 0; x < width; x++)
        {
            const int c = 2 * x;
            // Each averaging step rounds up, columns before rows, so the result can exceed a
            // single rounding: samples 1, 0, 0, 0 give 1 here but 0 in scale2D_64to32.
            dst0[x] = (pixel)avg2(avg2(s0[c], s1[c]), avg2(s0[c + 1], s1[c + 1]));
            dstH[x] = (pixel)avg2(avg2(s0[c + 1], s1[c + 1]), avg2(s0[c + 2], s1[c + 2]));
            dstV[x] = (pixel)avg2(avg2(s1[c], s2[c]), avg2(s1[c + 1], s2[c + 1]));
            dstC[x] = (pixel)avg2(avg2(s1[c + 1], s2[c + 1]), avg2(s1[c + 2], s2[c + 2]));
        }
        dst0 += dstStride;
        dstH += dstStride;
        dstV += dstStride;
        dstC += dstStride;
    }
}

// Repeats the first and last sample of each row into the margins, which must exist in the buffer
// on both sides. memset counts bytes, so this relies on one-byte samples. Rows above and below are
// not filled.
void extendCURowColBorder(pixel *row, intptr_t stride, int width, int height, int marginX)
{
    for (int y = 0; y < height; y++, row += stride)
    {
        memset(row - marginX, row[0], marginX);
        memset(row + width, row[width - 1], marginX);
    }
}

// Same clipped sum as calcRecons, but with a single output and a separate stride for each block.
template<int N>
void addClip(pixel *dst, intptr_t dstStride, const pixel *pred, intptr_t predStride, const int16_t *resi,
             intptr_t resiStride)
{
    for (int y = 0; y < N; y++, dst += dstStride, pred += predStride, resi += resiStride)
        for (int x = 0; x < N; x++)
            dst[x] = (pixel)ClipPel(pred[x] + resi[x]);
}

template<int B>
void setupSquare(EncoderPrimitives &p)
{
    // The slot index fixes the size: 0 gives 4, 1 gives 8, and 4 gives 64.
    constexpr int N = 4 << B;
    p.blockfill_s[B] = blockfil_s_c<N>;
    p.calcresidual[B] = getResidual<N>;
    p.addclip[B] = addClip<N>;
    p.calcrecon[B] = calcRecons<N>;
    p.transpose[B] = transpose<N>;
}

} // namespace

void Setup_C_BlockPrimitives(EncoderPrimitives &p)
{
    // The index travels in the type of the lambda's argument, since setupSquare needs it as a
    // compile-time constant.
    forEachSquareBlock([&p](auto block) { setupSquare<decltype(block)::value>(p); });

    p.blockcopy_pp = blockcopy_p_p;
    p.blockcopy_ps = blockcopy_p_s;
    p.blockcopy_sp = blockcopy_s_p;
    p.cvt16to32_shl = convert16to32_shl;
    p.cvt32to16_shr = convert32to16_shr;
    p.weightUnidir = weightUnidir;
    p.weightBidir = weightBidir;
    p.pixelsub_sp = pixelsub_sp_c;
    p.scale1D_128to64 = scale1D_128to64;
    p.scale2D_64to32 = scale2D_64to32;
    p.frame_init_lowres_core = frame_init_lowres_core;
    p.extendRowBorder = extendCURowColBorder;
}

} // namespace zolt
