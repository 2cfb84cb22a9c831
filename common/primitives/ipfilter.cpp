// Reference interpolation kernels: 8- and 4-tap filters between samples and 16-bit intermediates.
#include "common/primitives/primitives.h"
#include "common/primitives/ipfilter_tables.h"

namespace zolt {

namespace {

// Taps centred on the output: N/2 - 1 samples before it, N/2 after, spaced by step.
template<int N, typename T>
inline int tapSum(const T *src, intptr_t step, const int16_t *coeff)
{
    int sum = 0;
    for (int i = 0; i < N; i++)
        sum += coeff[i] * src[(i - (N / 2 - 1)) * step];
    return sum;
}

// Shared loop of the filter kernels: step selects the direction (1 for horizontal, srcStride for
// vertical) and out turns the raw sum into the stored format. The caller must provide readable
// samples around the block, so an 8-tap vertical filter reads from 3 rows above to 4 rows below
// it. A preceding horizontal pass must therefore produce height + 7 rows. Source and destination
// must not overlap, since later sums still read neighbours.
template<int N, typename S, typename D, typename Out>
inline void filterBlock(const S *src, intptr_t srcStride, D *dst, intptr_t dstStride, int width, int height,
                        const int16_t *coeff, intptr_t step, Out out)
{
    for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
        for (int x = 0; x < width; x++)
            dst[x] = out(tapSum<N>(src + x, step, coeff));
}

// Negative taps can overshoot, so the clip is needed: a half-sample luma sum of 22440 rounds to
// 351 and is stored as 255.
inline pixel roundToPixel(int sum) { return ClipPel((sum + (1 << (IF_FILTER_PREC - 1))) >> IF_FILTER_PREC); }
// No rounding or shift is applied, so the full filter precision survives. For 8-bit samples the
// half-sample luma taps give sums from -6120 to 22440, stored as -14312 to 14248.
inline int16_t toIntermediate(int sum) { return (int16_t)(sum - INTERP_OFFSET); }

template<int N>
void filterHorizontal_p_p(pixel *src, intptr_t srcStride, pixel *dst, intptr_t dstStride, int width, int height, const int16_t *coeff)
{
    filterBlock<N>(src, srcStride, dst, dstStride, width, height, coeff, 1, roundToPixel);
}

template<int N>
void filterVertical_p_p(pixel *src, intptr_t srcStride, pixel *dst, intptr_t dstStride, int width, int height, const int16_t *coeff)
{
    filterBlock<N>(src, srcStride, dst, dstStride, width, height, coeff, srcStride, roundToPixel);
}

template<int N>
void filterHorizontal_p_s(pixel *src, intptr_t srcStride, int16_t *dst, intptr_t dstStride, int width, int height, const int16_t *coeff)
{
    filterBlock<N>(src, srcStride, dst, dstStride, width, height, coeff, 1, toIntermediate);
}

template<int N>
void filterVertical_p_s(pixel *src, intptr_t srcStride, int16_t *dst, intptr_t dstStride, int width, int height, const int16_t *coeff)
{
    filterBlock<N>(src, srcStride, dst, dstStride, width, height, coeff, srcStride, toIntermediate);
}

template<int N>
void filterVertical_s_p(int16_t *src, intptr_t srcStride, pixel *dst, intptr_t dstStride, int width, int height, const int16_t *coeff)
{
    // Both passes' gain and the stored offset are removed in one step. A flat area of 100 is held
    // as -1792 and sums to -114688; adding 526336 and shifting by 12 gives 100.
    filterBlock<N>(src, srcStride, dst, dstStride, width, height, coeff, srcStride,
                   [](int sum) { return ClipPel((sum + FILTER_SP_ROUND) >> FILTER_SP_SHIFT); });
}

// The offset of the inputs passes through unchanged: the coefficients sum to 64 and 8192 * 64 >> 6 = 8192.
template<int N>
void filterVertical_s_s(int16_t *src, intptr_t srcStride, int16_t *dst, intptr_t dstStride, int width, int height, const int16_t *coeff)
{
    // The shift drops the fraction without rounding and keeps the intermediate format, leaving
    // rounding to the later conversion to samples. Luma inputs from the horizontal pass give
    // results within -25022 to 24958, so the cast does not wrap.
    filterBlock<N>(src, srcStride, dst, dstStride, width, height, coeff, srcStride,
                   [](int sum) { return (int16_t)(sum >> IF_FILTER_PREC); });
}

template<typename S, typename D, typename Op>
inline void convertBlock(const S *src, intptr_t srcStride, D *dst, intptr_t dstStride, int width, int height, Op op)
{
    for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
        for (int x = 0; x < width; x++)
            dst[x] = op(src[x]);
}

// Yields what a p_s filter would give at the full-sample position, 64 * v - 8192, so filtered and
// unfiltered blocks can be combined: 100 becomes -1792.
void filterConvertPelToShort(pixel *src, intptr_t srcStride, int16_t *dst, intptr_t dstStride, int width, int height)
{
    convertBlock(src, srcStride, dst, dstStride, width, height,
                 [](int v) { return (int16_t)((v << INTERP_SHIFT) - INTERP_OFFSET); });
}

// Adds back the offset plus half a unit: (-1792 + 8224) >> 6 = 100. Filtered intermediates can lie
// outside the sample range, hence the clip.
void filterConvertShortToPel(int16_t *src, intptr_t srcStride, pixel *dst, intptr_t dstStride, int width, int height)
{
    convertBlock(src, srcStride, dst, dstStride, width, height,
                 [](int v) { return ClipPel((v + FILTER_S2P_ROUND) >> INTERP_SHIFT); });
}

// F selects the table slot and N the tap count; the two must agree, because callers choose
// coefficients by slot and each kernel reads N of them.
template<int F, int N>
void setupFilter(EncoderPrimitives &p)
{
    p.filterHpp[F] = filterHorizontal_p_p<N>;
    p.filterVpp[F] = filterVertical_p_p<N>;
    p.filterHps[F] = filterHorizontal_p_s<N>;
    p.filterVps[F] = filterVertical_p_s<N>;
    p.filterVsp[F] = filterVertical_s_p<N>;
    p.filterVss[F] = filterVertical_s_s<N>;
}

} // namespace

void Setup_C_IPFilterPrimitives(EncoderPrimitives &p)
{
    setupFilter<FILTER_8TAP, NTAPS_LUMA>(p);
    setupFilter<FILTER_4TAP, NTAPS_CHROMA>(p);
    p.filterP2S = filterConvertPelToShort;
    p.filterS2P = filterConvertShortToPel;
}

} // namespace zolt
