// Layout of one planar 8-bit 4:2:0 frame in a file or buffer.
#include "cli/frame.h"

#include <climits>

namespace zolt {

// Maps, writes and counts planar frames whose chroma planes have half the width and height of
// luma. pointPictureAt only stores pointers, so the buffer must outlive the picture. For 416x240
// the planes start at 0, 99840 and 124800.
void pointPictureAt(zolt_picture_t &pic, uint8_t *buf, int width, int height)
{
    size_t lumaSize = (size_t)width * height;
    pic.planes[0] = buf;
    pic.planes[1] = buf + lumaSize;
    pic.planes[2] = buf + lumaSize + lumaSize / 4;
    pic.stride[0] = width;
    pic.stride[1] = width / 2;
    pic.stride[2] = width / 2;
    pic.bitDepth = 8;
}

void writePlanes(std::ostream &os, const zolt_picture_t &pic, int width, int height)
{
    for (int plane = 0; plane < 3; plane++)
    {
        int w = plane ? width / 2 : width;
        int h = plane ? height / 2 : height;
        const char *row = (const char *)pic.planes[plane];
        for (int y = 0; y < h; y++, row += pic.stride[plane])
            os.write(row, w);
    }
}

int countFrames(std::istream &is, uint64_t bytesPerFrame)
{
    if (!bytesPerFrame)
        return 0;
    std::streampos pos = is.tellg();
    // Clearing the state keeps the stream readable after the failed position query.
    if (pos < 0)
    {
        is.clear();
        return -1;
    }
    is.seekg(0, std::ios::end);
    std::streampos end = is.tellg();
    is.seekg(pos);
    if (end < pos)
        return 0;
    // Division drops a partial last frame: 400000 bytes at 149760 each give 2.
    uint64_t frames = (uint64_t)(end - pos) / bytesPerFrame;
    return frames > INT_MAX ? INT_MAX : (int)frames;
}

} // namespace zolt
