// Adaptive quantisation offsets from the AC energy of each 16x16 block of the source.
#include "encoder/ratecontrol/AdaptiveQuant.h"
#include "common/picture/TComPicYuv.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zolt {

namespace {

// Sum of squared differences from the mean over a w x h region, scaled to side x side samples.
double acEnergy(const pixel *src, intptr_t stride, int w, int h, int side)
{
    uint64_t sum = 0, sumSq = 0;
    for (int y = 0; y < h; y++, src += stride)
        for (int x = 0; x < w; x++)
        {
            sum += src[x];
            sumSq += (uint32_t)src[x] * src[x];
        }
    const uint64_t n = (uint64_t)w * h;
    // The integer difference is n times the energy, so a flat region gives exactly 0 with no
    // rounding. The last factor scales up cut blocks: 8x16 luma samples, n = 128, count 256 / 128
    // = 2 times.
    return (double)(sumSq * n - sum * sum) / (double)n * (side * side) / (double)n;
}

} // namespace

void computeAqOffsets(const TComPicYuv &pic, double strength, int blocksX, int blocksY, double *offsets)
{
    const int width = pic.getWidth(), height = pic.getHeight();
    const intptr_t stride = pic.getStride(), cstride = pic.getCStride();
    double sum = 0;
    for (int by = 0; by < blocksY; by++)
        for (int bx = 0; bx < blocksX; bx++)
        {
            const int x = bx * QP_OFFSET_BLOCK, y = by * QP_OFFSET_BLOCK;
            // Blocks at the right and bottom edges shrink to what the picture holds. Both sides
            // must stay at least 2, or the halved chroma sizes reach 0 and acEnergy divides by
            // zero.
            const int w = std::min(QP_OFFSET_BLOCK, width - x), h = std::min(QP_OFFSET_BLOCK, height - y);
            const intptr_t c = (y / 2) * cstride + x / 2;
            const double energy = acEnergy(pic.getLumaAddr() + y * stride + x, stride, w, h, QP_OFFSET_BLOCK) +
                                  acEnergy(pic.getCbAddr() + c, cstride, w / 2, h / 2, QP_OFFSET_BLOCK / 2) +
                                  acEnergy(pic.getCrAddr() + c, cstride, w / 2, h / 2, QP_OFFSET_BLOCK / 2);
            // The floor of 1 makes a flat block's term 0; log2 of 0 would be minus infinity and
            // spoil the mean for every block.
            const double term = std::log2(std::max(energy, 1.0));
            offsets[by * blocksX + bx] = term;
            sum += term;
        }
    const int count = blocksX * blocksY;
    const double mean = sum / count;
    // The mean needs all terms, hence this second pass over the stored logarithms. At strength 1,
    // energies 256 and 4096 give terms 8 and 12, mean 10, offsets -2 and +2.
    for (int i = 0; i < count; i++)
        offsets[i] = strength * (offsets[i] - mean);
}

} // namespace zolt
