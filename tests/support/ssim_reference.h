// Luma SSIM straight from its textbook formula, to check the encoder's figures against.
#ifndef ZOLT_TEST_SSIM_REFERENCE_H
#define ZOLT_TEST_SSIM_REFERENCE_H

#include <cstdint>

namespace zolt_test {

// Mean over the 8x8 windows on the 4-sample grid (shorter when a side is below 8) of
// ((2 ma mb + C1)(2 cov + C2)) / ((ma^2 + mb^2 + C1)(va + vb + C2)) from centred window statistics.
double textbookSSIM(const uint8_t *a, const uint8_t *b, int stride, int width, int height);

} // namespace zolt_test

#endif // ZOLT_TEST_SSIM_REFERENCE_H
