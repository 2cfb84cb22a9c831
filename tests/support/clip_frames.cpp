// Test helper: frames of the bundled clip.
#include "support/clip_frames.h"
#include "common/picture/TComPicYuv.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace zolt_test {

// Reads frames of one fixed size from the bundled file and passes them on to a picture object
// through the public input record. A missing file, a line that does not start with FRAME or a
// short read ends the loading, and the whole frames read so far are returned.
std::vector<ClipFrame> loadBundledClip(int maxFrames)
{
    const int w = 176, h = 144;
    std::vector<ClipFrame> frames;
    const std::string path = std::string(ZOLT_TEST_DATA) + "/foreman_176x144_5f.y4m";
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return frames;
    char line[256];
    bool ok = fgets(line, sizeof(line), f) != NULL;
    while (ok && (int)frames.size() < maxFrames && fgets(line, sizeof(line), f) && !strncmp(line, "FRAME", 5))
    {
        ClipFrame frame;
        frame.width = w;
        frame.height = h;
        for (int c = 0; c < 3 && ok; c++)
        {
            // 25344 luma samples, then 88 * 72 = 6336 for each chroma plane.
            frame.planes[c].resize(c ? (w / 2) * (h / 2) : w * h);
            ok = fread(frame.planes[c].data(), 1, frame.planes[c].size(), f) == frame.planes[c].size();
        }
        if (ok)
            frames.push_back(std::move(frame));
    }
    fclose(f);
    return frames;
}

void copyToPicYuv(const ClipFrame &frame, zolt::TComPicYuv &pic)
{
    zolt_picture_t in;
    // Zeroed so that the fields not set below have a defined value.
    memset(&in, 0, sizeof(in));
    for (int c = 0; c < 3; c++)
    {
        in.planes[c] = (void *)frame.planes[c].data();
        in.stride[c] = c ? frame.width / 2 : frame.width;
    }
    in.bitDepth = 8;
    pic.copyFromPicture(in);
}

} // namespace zolt_test
