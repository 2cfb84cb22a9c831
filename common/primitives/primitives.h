// The process-wide table of pixel, transform, interpolation and intra kernels, and the per-shape installer loops.
#ifndef ZOLT_PRIMITIVES_H
#define ZOLT_PRIMITIVES_H

#include "common/base/common.h"

#include <type_traits>
#include <utility>

namespace zolt {

// Partition index: class(width) * 8 + class(height), classes 4,8,12,16,24,32,48,64.
enum Partitions
{
    PARTITION_4x4,  PARTITION_4x8,  PARTITION_4x12,  PARTITION_4x16,  PARTITION_4x24,  PARTITION_4x32,  PARTITION_4x48,  PARTITION_4x64,
    PARTITION_8x4,  PARTITION_8x8,  PARTITION_8x12,  PARTITION_8x16,  PARTITION_8x24,  PARTITION_8x32,  PARTITION_8x48,  PARTITION_8x64,
    PARTITION_12x4, PARTITION_12x8, PARTITION_12x12, PARTITION_12x16, PARTITION_12x24, PARTITION_12x32, PARTITION_12x48, PARTITION_12x64,
    PARTITION_16x4, PARTITION_16x8, PARTITION_16x12, PARTITION_16x16, PARTITION_16x24, PARTITION_16x32, PARTITION_16x48, PARTITION_16x64,
    PARTITION_24x4, PARTITION_24x8, PARTITION_24x12, PARTITION_24x16, PARTITION_24x24, PARTITION_24x32, PARTITION_24x48, PARTITION_24x64,
    PARTITION_32x4, PARTITION_32x8, PARTITION_32x12, PARTITION_32x16, PARTITION_32x24, PARTITION_32x32, PARTITION_32x48, PARTITION_32x64,
    PARTITION_48x4, PARTITION_48x8, PARTITION_48x12, PARTITION_48x16, PARTITION_48x24, PARTITION_48x32, PARTITION_48x48, PARTITION_48x64,
    PARTITION_64x4, PARTITION_64x8, PARTITION_64x12, PARTITION_64x16, PARTITION_64x24, PARTITION_64x32, PARTITION_64x48, PARTITION_64x64,
    NUM_PARTITIONS
};

enum SquareBlocks
{
    BLOCK_4x4,
    BLOCK_8x8,
    BLOCK_16x16,
    BLOCK_32x32,
    BLOCK_64x64,
    NUM_SQUARE_BLOCKS
};

enum FilterConf
{
    FILTER_8TAP,
    FILTER_4TAP,
    NUM_FILTER
};

enum Dcts
{
    DST_4x4,
    DCT_4x4,
    DCT_8x8,
    DCT_16x16,
    DCT_32x32,
    NUM_DCTS
};

enum IDcts
{
    IDST_4x4,
    IDCT_4x4,
    IDCT_8x8,
    IDCT_16x16,
    IDCT_32x32,
    NUM_IDCTS
};

// Side lengths of the eight partition classes, by class number.
constexpr int g_partitionSide[8] = { 4, 8, 12, 16, 24, 32, 48, 64 };

// Calls f(std::integral_constant<int, I>()) for every index I: installers instantiate their kernel
// templates per shape from the constant.
template<typename F, int... I>
void forEachIndex(F f, std::integer_sequence<int, I...>)
{
    (f(std::integral_constant<int, I>()), ...);
}

// Every partition shape P, or every square block size B.
template<typename F>
void forEachPartition(F f)
{
    forEachIndex(f, std::make_integer_sequence<int, NUM_PARTITIONS>());
}

template<typename F>
void forEachSquareBlock(F f)
{
    forEachIndex(f, std::make_integer_sequence<int, NUM_SQUARE_BLOCKS>());
}

// Stride of the source-block cache that sad_x3/sad_x4 read their first block from.
const intptr_t FENC_STRIDE = 64;

// Partition index of a block shape; both sides must be one of 4,8,12,16,24,32,48,64.
int PartitionFromSizes(int width, int height);

typedef int  (*pixelcmp_t)(pixel *fenc, intptr_t fencstride, pixel *fref, intptr_t frefstride);
typedef int  (*pixelcmp_ss_t)(int16_t *fenc, intptr_t fencstride, int16_t *fref, intptr_t frefstride);
typedef int  (*pixelcmp_sp_t)(int16_t *fenc, intptr_t fencstride, pixel *fref, intptr_t frefstride);
typedef void (*pixelcmp_x3_t)(pixel *fenc, pixel *fref0, pixel *fref1, pixel *fref2, intptr_t frefstride, int32_t *res);
typedef void (*pixelcmp_x4_t)(pixel *fenc, pixel *fref0, pixel *fref1, pixel *fref2, pixel *fref3, intptr_t frefstride, int32_t *res);
typedef void (*blockcpy_pp_t)(int bx, int by, pixel *dst, intptr_t dstride, pixel *src, intptr_t sstride);
typedef void (*blockcpy_ps_t)(int bx, int by, pixel *dst, intptr_t dstride, int16_t *src, intptr_t sstride);
typedef void (*blockcpy_sp_t)(int bx, int by, int16_t *dst, intptr_t dstride, pixel *src, intptr_t sstride);
typedef void (*blockfill_s_t)(int16_t *dst, intptr_t dstride, int16_t val);
typedef void (*cvt16to32_shl_t)(int32_t *dst, int16_t *src, intptr_t stride, int shift, int size);
typedef void (*cvt32to16_shr_t)(int16_t *dst, int32_t *src, int shift, int num);
typedef void (*ipfilter_pp_t)(pixel *src, intptr_t srcStride, pixel *dst, intptr_t dstStride, int width, int height, const int16_t *coeff);
typedef void (*ipfilter_ps_t)(pixel *src, intptr_t srcStride, int16_t *dst, intptr_t dstStride, int width, int height, const int16_t *coeff);
typedef void (*ipfilter_sp_t)(int16_t *src, intptr_t srcStride, pixel *dst, intptr_t dstStride, int width, int height, const int16_t *coeff);
typedef void (*ipfilter_ss_t)(int16_t *src, intptr_t srcStride, int16_t *dst, intptr_t dstStride, int width, int height, const int16_t *coeff);
typedef void (*ipfilter_p2s_t)(pixel *src, intptr_t srcStride, int16_t *dst, intptr_t dstStride, int width, int height);
typedef void (*ipfilter_s2p_t)(int16_t *src, intptr_t srcStride, pixel *dst, intptr_t dstStride, int width, int height);
typedef void (*extendCURowBorder_t)(pixel *txt, intptr_t stride, int width, int height, int marginX);
typedef void (*intra_dc_t)(pixel *above, pixel *left, pixel *dst, intptr_t dstStride, int width, int bFilter);
typedef void (*intra_planar_t)(pixel *above, pixel *left, pixel *dst, intptr_t dstStride, int width);
typedef void (*intra_ang_t)(pixel *dst, int dstStride, int width, int dirMode, bool bFilter, pixel *refLeft, pixel *refAbove);
typedef void (*intra_allangs_t)(pixel *dst, pixel *above0, pixel *left0, pixel *above1, pixel *left1, bool bLuma);
typedef void (*dct_t)(int16_t *src, int32_t *dst, intptr_t stride);
typedef void (*idct_t)(int32_t *src, int16_t *dst, intptr_t stride);
typedef uint32_t (*quant_t)(int32_t *coef, const int32_t *quantCoeff, int32_t *deltaU, int32_t *qCoef, int qBits, int add, int numCoeff, int32_t *lastPos);
typedef void (*dequant_t)(const int32_t *src, int32_t *dst, int width, int height, int per, int rem, bool useScalingList, uint32_t log2TrSize, const int32_t *dequantCoef);
// Scan position of the last coefficient with |coef| >= threshold (-1 if none) and, in sumSq, the sum of the squared
// magnitudes after it; groupOrder: the 4x4 groups in scan order, scan: raster position of each scan position.
// threshold 1..32768, |coef| < 2^31.
typedef int (*zerotail_t)(const int32_t *coef, int log2TrSize, const uint32_t *groupOrder, const uint32_t *scan,
                          int32_t threshold, uint64_t *sumSq);
// One 4x4 coefficient group whose hidden sign disagrees with its parity, priced for RDOQ: the level to move
// by one. Arrays point at the group's corner in raster blocks of the given stride; rasterOf maps the group's
// scan positions to raster positions (row * 4 + column). The rates are in units of 1/32768 bit.
struct SbhGroup
{
    const int32_t *level, *coef, *delta, *rateUp, *rateDown, *sigRateDiff;
    intptr_t stride;
    const uint8_t *rasterOf;
    int64_t factor;                  // distortion of one rounding step (delta in 1/256 step) in rate units, >= 0
    int start, firstNZ, lastNZ;      // scan positions: the first one tried (downwards) and the group's levels
    bool isLastGroup, signbit;       // the block's last coded group; the sign the parity is to signal
};
// Raster position (0..15) of the move of least cost, the later scan position on ties, or -1; change: +1 or -1.
// |delta| < 2^16, 0 <= factor < 2^40.
typedef int (*sbhpick_t)(const SbhGroup &g, int *change);
typedef void (*calcresidual_t)(pixel *fenc, pixel *pred, int16_t *residual, intptr_t stride);
typedef void (*addclip_t)(pixel *dst, intptr_t dstStride, const pixel *pred, intptr_t predStride, const int16_t *resi,
                          intptr_t resiStride);
typedef void (*calcrecon_t)(pixel *pred, int16_t *residual, pixel *recon, int16_t *reconqt, pixel *reconipred, int stride, int strideqt, int strideipred);
typedef void (*transpose_t)(pixel *dst, pixel *src, intptr_t stride);
typedef void (*weightUnidir_t)(int16_t *src, pixel *dst, intptr_t srcStride, intptr_t dstStride, int width, int height, int w0, int round, int shift, int offset);
typedef void (*weightBidir_t)(int16_t *src0, int16_t *src1, pixel *dst, intptr_t srcStride, intptr_t dstStride, int width, int height, int w0, int w1, int round, int shift);
typedef void (*pixelsub_sp_t)(int bx, int by, int16_t *dst, intptr_t dstride, pixel *src0, pixel *src1, intptr_t sstride0, intptr_t sstride1);
typedef void (*scale_t)(pixel *dst, pixel *src, intptr_t stride);
// SAO edge-offset statistics of a width x height block: for each sample with an edge category 1..4 (its
// neighbours at rec + offA and rec + offB), count[category] += 1 and sum[category] += org - rec; flat samples
// (category 0) leave count[0] and sum[0] as they are.
typedef void (*sao_eo_stats_t)(const pixel *org, intptr_t orgStride, const pixel *rec, intptr_t recStride,
                               intptr_t offA, intptr_t offB, int width, int height, int64_t count[5], int64_t sum[5]);
typedef void (*downscale_t)(pixel *src0, pixel *dstf, pixel *dsth, pixel *dstv, pixel *dstc,
                            intptr_t src_stride, intptr_t dst_stride, int width, int height);

// The table itself: slot order is part of the design, keep it.
struct EncoderPrimitives
{
    pixelcmp_t      sad[NUM_PARTITIONS];
    pixelcmp_x3_t   sad_x3[NUM_PARTITIONS];
    pixelcmp_x4_t   sad_x4[NUM_PARTITIONS];
    pixelcmp_t      sse_pp[NUM_PARTITIONS];
    pixelcmp_ss_t   sse_ss[NUM_PARTITIONS];
    pixelcmp_sp_t   sse_sp[NUM_PARTITIONS];
    pixelcmp_t      satd[NUM_PARTITIONS];
    pixelcmp_t      sa8d_inter[NUM_PARTITIONS];
    pixelcmp_t      sa8d[NUM_SQUARE_BLOCKS];

    blockcpy_pp_t   blockcopy_pp;
    blockcpy_ps_t   blockcopy_ps;
    blockcpy_sp_t   blockcopy_sp;
    blockfill_s_t   blockfill_s[NUM_SQUARE_BLOCKS];
    cvt16to32_shl_t cvt16to32_shl;
    cvt32to16_shr_t cvt32to16_shr;

    ipfilter_pp_t   filterHpp[NUM_FILTER];
    ipfilter_pp_t   filterVpp[NUM_FILTER];
    ipfilter_ps_t   filterHps[NUM_FILTER];
    ipfilter_ps_t   filterVps[NUM_FILTER];
    ipfilter_sp_t   filterVsp[NUM_FILTER];
    ipfilter_ss_t   filterVss[NUM_FILTER];
    ipfilter_p2s_t  filterP2S;
    ipfilter_s2p_t  filterS2P;
    extendCURowBorder_t extendRowBorder;

    intra_dc_t      intra_pred_dc;
    intra_planar_t  intra_pred_planar;
    intra_ang_t     intra_pred_ang;
    intra_allangs_t intra_pred_allangs[NUM_SQUARE_BLOCKS];

    dct_t           dct[NUM_DCTS];
    idct_t          idct[NUM_IDCTS];
    quant_t         quant;
    dequant_t       dequant;
    zerotail_t      zerotail;
    sbhpick_t       sbhPick;

    calcresidual_t  calcresidual[NUM_SQUARE_BLOCKS];
    addclip_t       addclip[NUM_SQUARE_BLOCKS];   // reconstruction: prediction plus residual, clipped
    calcrecon_t     calcrecon[NUM_SQUARE_BLOCKS];
    transpose_t     transpose[NUM_SQUARE_BLOCKS];

    weightUnidir_t  weightUnidir;
    weightBidir_t   weightBidir;
    pixelsub_sp_t   pixelsub_sp;
    scale_t         scale1D_128to64;
    scale_t         scale2D_64to32;
    downscale_t     frame_init_lowres_core;

    sao_eo_stats_t  saoEoStats;
};

extern EncoderPrimitives primitives;

// Reference installers, run in this order by the set-up.
void Setup_C_PixelPrimitives(EncoderPrimitives &p);
void Setup_C_BlockPrimitives(EncoderPrimitives &p);   // copies, conversions, residuals; run by the pixel installer
void Setup_C_DCTPrimitives(EncoderPrimitives &p);
// The reference dequant kernel, also the scaling-list path of the vector ones.
void dequant_c(const int32_t *src, int32_t *dst, int width, int height, int per, int rem, bool useScalingList,
               uint32_t log2TrSize, const int32_t *dequantCoef);
void Setup_C_IPFilterPrimitives(EncoderPrimitives &p);
void Setup_C_IPredPrimitives(EncoderPrimitives &p);
void Setup_C_SaoPrimitives(EncoderPrimitives &p);
// The reference SAO statistics kernel, also taken by the vector ones for blocks narrower than a vector.
void saoEoStats_c(const pixel *org, intptr_t orgStride, const pixel *rec, intptr_t recStride, intptr_t offA,
                  intptr_t offB, int width, int height, int64_t count[5], int64_t sum[5]);
void Setup_Vector_Primitives(EncoderPrimitives &p, int cpuid);
void Setup_Assembly_Primitives(EncoderPrimitives &p, int cpuid);

// Runs every installer for one instruction-set level into p (no logging, no clamping).
void Setup_Primitives_Level(EncoderPrimitives &p, int level);

// Level to install for a requested cpuid (0 detect, 1..8 limit): out-of-range values are reported and
// detected, levels above the processor's are clamped with a warning; logs the detected set for 0.
int selectCpuLevel(const zolt_param_t *param, int cpuid, int detected);

// Fills the process-wide table for a cpuid (-1: keep an installed table, 0: detect, 1..8: limit).
// inUse: encoders are reading the table, so an installed one is never rewritten; a request for
// another level is refused with a warning.
void setupPrimitives(const zolt_param_t *param, int cpuid, bool inUse);

// Printed names of the instruction-set levels 0..8.
extern const char *const instrsetNames[9];

int  instrset_detect();
bool hasXOP();
bool hasFMA3();
bool hasFMA4();

} // namespace zolt

#endif // ZOLT_PRIMITIVES_H
