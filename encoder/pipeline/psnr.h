// Sum of squared differences over a plane region and the PSNR derived from it.
#ifndef ZOLT_PSNR_H
#define ZOLT_PSNR_H

#include "common/base/common.h"

namespace zolt {

// 64-bit SSD of a width x height region of two planes sharing one stride, through the block-SSE
// primitives when the size allows it.
uint64_t computeSSD(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB, int width, int height);

// PSNR of a plane of 'samples' 8-bit samples; the peak is computed in double (65025 x 4K x 2K
// does not fit 32 bits). A perfect match reports 99.99.
double psnrFromSSD(uint64_t ssd, double samples);

} // namespace zolt

#endif // ZOLT_PSNR_H
