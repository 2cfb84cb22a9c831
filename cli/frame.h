// Layout of one planar 8-bit 4:2:0 frame in a file or buffer.
#ifndef ZOLT_CLI_FRAME_H
#define ZOLT_CLI_FRAME_H

#include "zolt.h"

#include <cstdint>
#include <istream>
#include <ostream>

namespace zolt {

// Luma plane then the two quarter-size chroma planes, rows back to back.
inline uint64_t frameBytes(int width, int height)
{
    return (uint64_t)width * (uint64_t)height * 3 / 2;
}

// Points the record's planes into a frame buffer laid out as above.
void pointPictureAt(zolt_picture_t &pic, uint8_t *buf, int width, int height);

// Writes the three planes of a picture row by row, honouring its strides.
void writePlanes(std::ostream &os, const zolt_picture_t &pic, int width, int height);

// Frames that fit between the current position and the end of the stream, -1 for a stream without an end to
// measure (a pipe); the position is kept.
int countFrames(std::istream &is, uint64_t bytesPerFrame);

} // namespace zolt

#endif // ZOLT_CLI_FRAME_H
