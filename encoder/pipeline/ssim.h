// Structural similarity (SSIM) of a luma plane: 8x8 windows on a 4x4 grid, and its decibel form.
#ifndef ZOLT_SSIM_H
#define ZOLT_SSIM_H

#include "common/base/common.h"

namespace zolt {

// Mean SSIM over every 8x8 window whose top-left corner lies on the 4-sample grid and that fits the
// width x height region (a side below 8 makes the window that side long). Window statistics are the
// plain (biased) means, variances and covariance; constants (0.01 * 255)^2 and (0.03 * 255)^2.
double computeSSIM(const pixel *a, intptr_t strideA, const pixel *b, intptr_t strideB, int width, int height);

// -10 log10(1 - ssim), at most 99.99 like a perfect PSNR.
double ssimToDb(double ssim);

} // namespace zolt

#endif // ZOLT_SSIM_H
