// CTU geometry globals, z-order conversion tables and coefficient scan orders.
#include "common/base/TComRom.h"

namespace zolt {

uint32_t g_maxCUWidth = MAX_CU_SIZE;
uint32_t g_maxCUHeight = MAX_CU_SIZE;
uint32_t g_maxCUDepth = 4;
uint32_t g_addCUDepth = 1;
int      g_bitDepth = 8;

int8_t g_convertToBit[MAX_CU_SIZE + 1];

uint32_t g_zscanToRaster[MAX_PARTS];
uint32_t g_rasterToZscan[MAX_PARTS];
uint32_t g_rasterToPelX[MAX_PARTS];
uint32_t g_rasterToPelY[MAX_PARTS];

uint32_t *g_sigLastScan[NUM_SCAN_TYPES][NUM_SCAN_SIZES];
uint32_t g_sigLastScanCG32x32[64];
const uint32_t g_sigLastScan8x8[NUM_SCAN_TYPES][4] =
{
    { 0, 2, 1, 3 },
    { 0, 1, 2, 3 },
    { 0, 2, 1, 3 },
};

namespace {

// Up-right diagonal order of an n x n grid: each anti-diagonal from bottom-left to top-right.
void diagonalOrder(uint32_t *out, int n)
{
    int i = 0;
    for (int line = 0; line < 2 * n - 1; line++)
        for (int y = line, x = 0; y >= 0; y--, x++)
            if (x < n && y < n)
                out[i++] = y * n + x;
}

void rasterOrder(uint32_t *out, int n)
{
    for (int i = 0; i < n * n; i++)
        out[i] = i;
}

void columnOrder(uint32_t *out, int n)
{
    int i = 0;
    for (int x = 0; x < n; x++)
        for (int y = 0; y < n; y++)
            out[i++] = y * n + x;
}

// Expands a group order and an in-group order of 4x4 coefficient groups into block positions.
void groupedOrder(uint32_t *out, int size, const uint32_t *groups, const uint32_t *inGroup)
{
    const int groupsPerRow = size / 4;
    int i = 0;
    for (int g = 0; g < groupsPerRow * groupsPerRow; g++)
    {
        int gx = groups[g] % groupsPerRow, gy = groups[g] / groupsPerRow;
        for (int k = 0; k < 16; k++)
        {
            int x = gx * 4 + inGroup[k] % 4, y = gy * 4 + inGroup[k] / 4;
            out[i++] = y * size + x;
        }
    }
}

// The plain order of an n x n grid, by scan type.
void (*const kGridOrder[NUM_SCAN_TYPES])(uint32_t *, int) = { diagonalOrder, rasterOrder, columnOrder };

} // namespace

void initSigLastScan(uint32_t *diag, uint32_t *hor, uint32_t *ver, int width, int height)
{
    const int size = width;
    uint32_t *const out[NUM_SCAN_TYPES] = { diag, hor, ver };
    if (size == 8)
        diagonalOrder(g_sigLastScanCG32x32, size);
    // Up to 4x4 the grid order itself; larger blocks scan their 4x4 groups in the same kind of order.
    for (int t = 0; t < NUM_SCAN_TYPES; t++)
    {
        if (size <= 4)
        {
            kGridOrder[t](out[t], size);
            continue;
        }
        uint32_t inGroup[16];
        uint32_t groups[MAX_CU_SIZE / 4 * MAX_CU_SIZE / 4];
        kGridOrder[t](inGroup, 4);
        kGridOrder[t](groups, size / 4);
        groupedOrder(out[t], size, groups, inGroup);
    }
}

void initROM()
{
    // the last table is built last: a set-up that ran out of memory before it is completed here
    if (g_sigLastScan[NUM_SCAN_TYPES - 1][NUM_SCAN_SIZES - 1])
        return;

    memset(g_convertToBit, -1, sizeof(g_convertToBit));
    for (int i = 0, size = 4; size <= MAX_CU_SIZE; i++, size <<= 1)
        g_convertToBit[size] = (int8_t)i;

    for (int idx = 0, size = 2; idx < NUM_SCAN_SIZES; idx++, size <<= 1)
    {
        for (int t = 0; t < NUM_SCAN_TYPES; t++)
            if (!g_sigLastScan[t][idx])
                g_sigLastScan[t][idx] = new uint32_t[size * size];
        initSigLastScan(g_sigLastScan[SCAN_DIAG][idx], g_sigLastScan[SCAN_HOR][idx], g_sigLastScan[SCAN_VER][idx], size, size);
    }
}

void destroyROM()
{
    for (int t = 0; t < NUM_SCAN_TYPES; t++)
        for (int idx = 0; idx < NUM_SCAN_SIZES; idx++)
        {
            delete[] g_sigLastScan[t][idx];
            g_sigLastScan[t][idx] = NULL;
        }
}

void initZscanToRaster(int maxDepth, int depth, uint32_t startVal, uint32_t *&curIdx)
{
    const int stride = 1 << (maxDepth - 1);
    if (depth == maxDepth)
    {
        *curIdx++ = startVal;
        return;
    }
    const int step = stride >> depth;
    initZscanToRaster(maxDepth, depth + 1, startVal, curIdx);
    initZscanToRaster(maxDepth, depth + 1, startVal + step, curIdx);
    initZscanToRaster(maxDepth, depth + 1, startVal + step * stride, curIdx);
    initZscanToRaster(maxDepth, depth + 1, startVal + step * stride + step, curIdx);
}

void initRasterToZscan(uint32_t maxCUWidth, uint32_t maxCUHeight, uint32_t maxDepth)
{
    const uint32_t unit = maxCUWidth >> (maxDepth - 1);
    const uint32_t count = (maxCUWidth / unit) * (maxCUHeight / unit);
    for (uint32_t i = 0; i < count; i++)
        g_rasterToZscan[g_zscanToRaster[i]] = i;
}

void initRasterToPelXY(uint32_t maxCUWidth, uint32_t maxCUHeight, uint32_t maxDepth)
{
    const uint32_t unit = maxCUWidth >> (maxDepth - 1);
    const uint32_t partsInWidth = maxCUWidth / unit;
    const uint32_t count = partsInWidth * (maxCUHeight / unit);
    for (uint32_t i = 0; i < count; i++)
    {
        g_rasterToPelX[i] = (i % partsInWidth) * unit;
        g_rasterToPelY[i] = (i / partsInWidth) * unit;
    }
}

} // namespace zolt
