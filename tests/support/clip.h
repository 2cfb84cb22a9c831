// Test clips: planar 4:2:0 pictures of one size, read from a Y4M file or made by a test.
#ifndef ZOLT_TEST_CLIP_H
#define ZOLT_TEST_CLIP_H

#include <cstdint>
#include <string>
#include <vector>

namespace zolt_test {

struct Clip
{
    int width, height;
    std::vector<std::vector<uint8_t>> frames;   // planar 4:2:0
};

// The first frames of a 4:2:0 Y4M clip; none when it cannot be read.
Clip loadClip(const std::string &path, int frames);

} // namespace zolt_test

#endif // ZOLT_TEST_CLIP_H
