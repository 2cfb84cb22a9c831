// Residual blocks of a real clip against a DC prediction, for quantiser tests.
#ifndef ZOLT_TEST_RESIDUAL_BLOCKS_H
#define ZOLT_TEST_RESIDUAL_BLOCKS_H

#include <cstdint>
#include <vector>

namespace zolt_test {

typedef std::vector<int16_t> ResidualBlock;   // size x size, raster order

// Up to maxBlocks luma blocks of the given size from the 176x144 foreman clip, each minus the rounded
// mean of the samples above and left of it. Empty when the clip is not available.
std::vector<ResidualBlock> foremanResiduals(int size, int maxBlocks);

} // namespace zolt_test

#endif // ZOLT_TEST_RESIDUAL_BLOCKS_H
