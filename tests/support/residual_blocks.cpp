// Residual blocks of a real clip against a DC prediction, for quantiser tests.
#include "residual_blocks.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace zolt_test {

namespace {

// Cuts the luma plane of successive frames into size x size squares and turns each into a residual
// by subtracting one DC value. readLuma takes one frame and leaves the file at the next frame
// header, so foremanResiduals can call it until it has enough blocks or a read fails.
const int kWidth = 176, kHeight = 144;

// Reads the next frame's luma plane; the chroma planes are skipped.
bool readLuma(FILE *f, std::vector<uint8_t> &luma)
{
    char line[128];
    if (!fgets(line, sizeof(line), f) || strncmp(line, "FRAME", 5))
        return false;
    luma.resize(kWidth * kHeight);
    if (fread(luma.data(), 1, luma.size(), f) != luma.size())
        return false;
    // Two quarter-size planes make 176 * 144 / 2 = 12672 bytes to step over.
    return fseek(f, kWidth * kHeight / 2, SEEK_CUR) == 0;
}

} // namespace

std::vector<ResidualBlock> foremanResiduals(int size, int maxBlocks)
{
    std::vector<ResidualBlock> blocks;
    const std::string path = std::string(ZOLT_TEST_DATA) + "/foreman_176x144_5f.y4m";
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return blocks;
    char header[256];
    if (!fgets(header, sizeof(header), f))
    {
        fclose(f);
        return blocks;
    }
    std::vector<uint8_t> luma;
    while ((int)blocks.size() < maxBlocks && readLuma(f, luma))
    {
        // Starting at size leaves out the first row and column of blocks, which lack neighbours.
        // Size 8 gives 17 x 21 = 357 blocks per frame.
        for (int by = size; by + size <= kHeight && (int)blocks.size() < maxBlocks; by += size)
            for (int bx = size; bx + size <= kWidth && (int)blocks.size() < maxBlocks; bx += size)
            {
                int sum = 0;
                for (int i = 0; i < size; i++)
                    sum += luma[(by - 1) * kWidth + bx + i] + luma[(by + i) * kWidth + bx - 1];
                // Adding size, half the divisor, rounds to nearest: for size 4, a sum of 804 gives
                // 808 / 8 = 101.
                const int dc = (sum + size) / (2 * size);
                ResidualBlock b(size * size);
                for (int y = 0; y < size; y++)
                    for (int x = 0; x < size; x++)
                        b[y * size + x] = (int16_t)(luma[(by + y) * kWidth + bx + x] - dc);
                blocks.push_back(b);
            }
    }
    fclose(f);
    return blocks;
}

} // namespace zolt_test
