// Compositions of distortion kernels: a block shape measured as the sum over tiles of a smaller kernel.
#ifndef ZOLT_PIXEL_COMPOSE_H
#define ZOLT_PIXEL_COMPOSE_H

#include "common/primitives/primitives.h"

namespace zolt {

// Tiles row by row, left to right; the result is the plain sum of the tile results.
template<int W, int H, int w, int h, pixelcmp_t kernel>
int tiled(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    int sum = 0;
    for (int y = 0; y < H; y += h)
        for (int x = 0; x < W; x += w)
            sum += kernel(a + y * strideA + x, strideA, b + y * strideB + x, strideB);
    return sum;
}

// The sa8d_inter entry of a shape: its SATD when a side is 4 or 12, otherwise 16x16 tiles when both
// sides allow them and 8x8 tiles else. The tiling is fixed per shape since tiles round separately.
template<int W, int H, pixelcmp_t satdWH, pixelcmp_t sa8d8x8, pixelcmp_t sa8d16x16>
constexpr pixelcmp_t sa8dInterFor()
{
    if constexpr (W == 4 || W == 12 || H == 4 || H == 12)
        return satdWH;
    else if constexpr (W == 8 && H == 8)
        return sa8d8x8;
    else if constexpr (W == 16 && H == 16)
        return sa8d16x16;
    else if constexpr (W % 16 == 0 && H % 16 == 0)
        return tiled<W, H, 16, 16, sa8d16x16>;
    else
        return tiled<W, H, 8, 8, sa8d8x8>;
}

} // namespace zolt

#endif // ZOLT_PIXEL_COMPOSE_H
