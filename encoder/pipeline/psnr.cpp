// Plane SSD in 64/16/4-row bands of 64/16/4-wide blocks, and PSNR.
#include "encoder/pipeline/psnr.h"
#include "common/primitives/primitives.h"

#include <cmath>

namespace zolt {

static uint64_t sampleSSD(const pixel *a, intptr_t strideA, const pixel *b, intptr_t strideB, int width, int height)
{
    // Scalar path for sizes the block primitives cannot tile; the 64-bit total holds large planes.
    uint64_t sum = 0;
    for (int y = 0; y < height; y++, a += strideA, b += strideB)
        for (int x = 0; x < width; x++)
        {
            int d = a[x] - b[x];
            sum += (uint64_t)(d * d);
        }
    return sum;
}

// One band of 'rows' rows: 64-wide blocks (strides multiples of 32), then 16-wide (of 16), then 4-wide.
static uint64_t bandSSD(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB, int width, int rows)
{
    static const int widths[3] = { 64, 16, 4 };
    static const int strideAlign[3] = { 32, 16, 1 };
    uint64_t sum = 0;
    int x = 0;
    for (int i = 0; i < 3; i++)
    {
        // Both alignments are powers of two, so the remainder of the ORed strides is zero only
        // when both strides are multiples. With strides of 80, the 64-wide pass is skipped and the
        // 16-wide one runs.
        if ((strideA | strideB) % strideAlign[i])
            continue;
        int part = PartitionFromSizes(widths[i], rows);
        // x carries over between passes, so each width takes up where the wider one stopped: width
        // 92 gives one 64, one 16 and three 4s.
        for (; x + widths[i] <= width; x += widths[i])
            sum += (uint64_t)primitives.sse_pp[part](a + x, strideA, b + x, strideB);
    }
    return sum;
}

uint64_t computeSSD(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB, int width, int height)
{
    // A side that is not a multiple of 4 would leave samples no block covers.
    if ((width | height) & 3)
        return sampleSSD(a, strideA, b, strideB, width, height);
    static const int bands[3] = { 64, 16, 4 };
    uint64_t sum = 0;
    int y = 0;
    for (int i = 0; i < 3; i++)
        for (; y + bands[i] <= height; y += bands[i])
            sum += bandSSD(a + y * strideA, strideA, b + y * strideB, strideB, width, bands[i]);
    return sum;
}

double psnrFromSSD(uint64_t ssd, double samples)
{
    // Zero error would divide by zero below.
    if (!ssd)
        return 99.99;
    return 10.0 * std::log10(65025.0 * samples / (double)ssd);
}

} // namespace zolt
