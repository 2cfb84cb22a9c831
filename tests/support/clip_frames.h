// Test helper: frames of the bundled 176x144 clip as planar 4:2:0 pictures.
#ifndef ZOLT_TEST_CLIP_FRAMES_H
#define ZOLT_TEST_CLIP_FRAMES_H

#include <cstdint>
#include <vector>

namespace zolt {
class TComPicYuv;
}

namespace zolt_test {

struct ClipFrame
{
    int width = 0, height = 0;
    std::vector<uint8_t> planes[3];   // Y, Cb, Cr without padding
};

// Up to maxFrames frames of tests/data/foreman_176x144_5f.y4m (empty when the file cannot be read).
std::vector<ClipFrame> loadBundledClip(int maxFrames);

// Copies a frame of the picture's size into its visible area.
void copyToPicYuv(const ClipFrame &frame, zolt::TComPicYuv &pic);

} // namespace zolt_test

#endif // ZOLT_TEST_CLIP_FRAMES_H
