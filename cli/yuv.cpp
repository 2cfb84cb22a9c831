// Raw planar 8-bit 4:2:0 reader and writer.
#include "cli/yuv.h"
#include "cli/frame.h"

namespace zolt {

// Reads and writes headerless frames, so a frame's position is its index times the frame size.
void YUVInput::skipFrames(int numFrames)
{
    if (numFrames <= 0)
        return;
    if (!source.seekable())
        return skipByReading(numFrames);
    ifs.seekg((std::streamoff)(frameBytes(width, height) * (uint64_t)numFrames), std::ios::cur);
    // Keeps the frame number in later error messages right.
    nextFrame += numFrames;
}

bool YUVInput::readPicture(zolt_picture_t &pic)
{
    uint64_t size = frameBytes(width, height);
    if (!size)
        return false;
    // a buffer the size of a frame that memory cannot hold ends the input as an error, not as its end
    if (!buf && !(buf = (uint8_t *)zolt_malloc(size)))
        return endRead(ReadEnd::Malformed, ": out of memory for the frame buffer");
    return readFrame(pic, false);
}

int YUVInput::guessFrameCount()
{
    return countFrames(ifs, frameBytes(width, height));
}

bool YUVOutput::writePicture(const zolt_picture_t &pic)
{
    return writeSlot(pic, 0, "", 0);
}

} // namespace zolt
