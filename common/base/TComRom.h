// Process-wide CTU geometry, z-order conversion tables and coefficient scan orders.
#ifndef ZOLT_TCOMROM_H
#define ZOLT_TCOMROM_H

#include "common/base/common.h"

namespace zolt {

#define MAX_CU_SIZE        64                             // largest CTU in luma samples
#define MIN_PU_SIZE        4                              // partition unit in luma samples
#define MAX_NUM_SPU_W      (MAX_CU_SIZE / MIN_PU_SIZE)    // partition units per CTU row
#define MAX_PARTS          (MAX_NUM_SPU_W * MAX_NUM_SPU_W) // partition units per CTU
#define NUM_SCAN_SIZES     6                              // scan block sizes 2, 4, 8, 16, 32, 64

enum COEFF_SCAN_TYPE
{
    SCAN_DIAG = 0,
    SCAN_HOR = 1,
    SCAN_VER = 2,
    NUM_SCAN_TYPES = 3
};

// CTU geometry, set once by zolt_set_globals.
extern uint32_t g_maxCUWidth;
extern uint32_t g_maxCUHeight;
extern uint32_t g_maxCUDepth;
extern uint32_t g_addCUDepth;
extern int      g_bitDepth;

// log2(size) - 2 for 4..64, -1 for every other index.
extern int8_t g_convertToBit[MAX_CU_SIZE + 1];

extern uint32_t g_zscanToRaster[MAX_PARTS];
extern uint32_t g_rasterToZscan[MAX_PARTS];
extern uint32_t g_rasterToPelX[MAX_PARTS];
extern uint32_t g_rasterToPelY[MAX_PARTS];

// [scan type][log2(size) - 1]: entry k is the raster position y * size + x of the k-th coefficient.
extern uint32_t *g_sigLastScan[NUM_SCAN_TYPES][NUM_SCAN_SIZES];
// Coefficient-group order of 32x32 blocks: the plain diagonal of an 8x8 grid.
extern uint32_t g_sigLastScanCG32x32[64];
// Coefficient-group order of 8x8 blocks (2x2 groups) by scan type.
extern const uint32_t g_sigLastScan8x8[NUM_SCAN_TYPES][4];

// The 4x4 coefficient groups of a transform block in scan order.
inline const uint32_t *groupScanOrder(uint32_t log2Size, uint32_t scanIdx)
{
    static const uint32_t singleGroup[1] = { 0 };
    switch (log2Size)
    {
    case 2:  return singleGroup;
    case 3:  return g_sigLastScan8x8[scanIdx];
    case 4:  return g_sigLastScan[scanIdx][1];
    default: return g_sigLastScanCG32x32;
    }
}

// Sample offset of z-order unit z inside a luma block buffer of the given stride.
inline int lumaPartOffset(uint32_t z, intptr_t stride)
{
    const uint32_t r = g_zscanToRaster[z];
    return (int)(g_rasterToPelX[r] + g_rasterToPelY[r] * stride);
}

// The same unit in a chroma buffer: both coordinates halved.
inline int chromaPartOffset(uint32_t z, intptr_t stride)
{
    const uint32_t r = g_zscanToRaster[z];
    return (int)((g_rasterToPelX[r] >> 1) + (g_rasterToPelY[r] >> 1) * stride);
}

// Offset of transform unit i of size s, units laid out in raster order in a buffer of width w (a power of two).
inline int trUnitOffset(uint32_t i, uint32_t s, uint32_t w)
{
    const uint32_t pos = i * s;
    return (int)((pos % w) + (pos - pos % w) * s);
}

void initROM();
void destroyROM();

void initZscanToRaster(int maxDepth, int depth, uint32_t startVal, uint32_t *&curIdx);
void initRasterToZscan(uint32_t maxCUWidth, uint32_t maxCUHeight, uint32_t maxDepth);
void initRasterToPelXY(uint32_t maxCUWidth, uint32_t maxCUHeight, uint32_t maxDepth);
void initSigLastScan(uint32_t *diag, uint32_t *hor, uint32_t *ver, int width, int height);

} // namespace zolt

#endif // ZOLT_TCOMROM_H
