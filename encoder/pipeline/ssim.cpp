// Structural similarity (SSIM) of a luma plane: 8x8 windows on a 4x4 grid, and its decibel form.
#include "encoder/pipeline/ssim.h"

#include <cmath>

namespace zolt {

namespace {

const int kWindow = 8;
const int kStep = 4;
const double kC1 = (0.01 * 255) * (0.01 * 255);
const double kC2 = (0.03 * 255) * (0.03 * 255);

// SSIM of one w x h window from integer sums, the formula multiplied through by n^4 (n = w * h samples).
double windowSSIM(const pixel *a, intptr_t strideA, const pixel *b, intptr_t strideB, int w, int h)
{
    int64_t sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int y = 0; y < h; y++, a += strideA, b += strideB)
        for (int x = 0; x < w; x++)
        {
            sa += a[x];
            sb += b[x];
            saa += a[x] * a[x];
            sbb += b[x] * b[x];
            sab += a[x] * b[x];
        }
    const double n = (double)w * h;
    const double meanTerm = 2.0 * sa * sb + kC1 * n * n;
    const double covarTerm = 2.0 * (n * sab - (double)sa * sb) + kC2 * n * n;
    const double meanNorm = (double)sa * sa + (double)sb * sb + kC1 * n * n;
    const double varNorm = n * saa - (double)sa * sa + n * sbb - (double)sb * sb + kC2 * n * n;
    return meanTerm * covarTerm / (meanNorm * varNorm);
}

} // namespace

double computeSSIM(const pixel *a, intptr_t strideA, const pixel *b, intptr_t strideB, int width, int height)
{
    const int w = std::min(kWindow, width), h = std::min(kWindow, height);
    double sum = 0;
    int windows = 0;
    for (int y = 0; y + h <= height; y += kStep)
        for (int x = 0; x + w <= width; x += kStep)
        {
            sum += windowSSIM(a + y * strideA + x, strideA, b + y * strideB + x, strideB, w, h);
            windows++;
        }
    return windows ? sum / windows : 1.0;
}

double ssimToDb(double ssim)
{
    return ssim < 1 ? std::min(99.99, -10.0 * std::log10(1.0 - ssim)) : 99.99;
}

} // namespace zolt
