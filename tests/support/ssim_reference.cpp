// Luma SSIM straight from its textbook formula, to check the encoder's figures against.
#include "support/ssim_reference.h"

#include <algorithm>

namespace zolt_test {

namespace {

// Means first, then mean squared deviations and the mean product of deviations.
double textbookWindow(const uint8_t *a, const uint8_t *b, int stride, int w, int h)
{
    const double n = (double)w * h, c1 = 6.5025, c2 = 58.5225;
    double ma = 0, mb = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            ma += a[y * stride + x] / n;
            mb += b[y * stride + x] / n;
        }
    double va = 0, vb = 0, cov = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            double da = a[y * stride + x] - ma, db = b[y * stride + x] - mb;
            va += da * da / n;
            vb += db * db / n;
            cov += da * db / n;
        }
    return (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
}

} // namespace

double textbookSSIM(const uint8_t *a, const uint8_t *b, int stride, int width, int height)
{
    const int w = std::min(8, width), h = std::min(8, height);
    double sum = 0;
    int count = 0;
    for (int y = 0; y + h <= height; y += 4)
        for (int x = 0; x + w <= width; x += 4, count++)
            sum += textbookWindow(a + y * stride + x, b + y * stride + x, stride, w, h);
    return sum / count;
}

} // namespace zolt_test
