// Raw planar 8-bit 4:2:0 reader and writer.
#include "yuv.h"
#include "frame.h"

namespace zolt {

YUVInput::YUVInput(const char *filename)
    : ifs(filename, std::ios::in | std::ios::binary)
{
}

YUVInput::~YUVInput()
{
    zolt_free(buf);
}

void YUVInput::skipFrames(int numFrames)
{
    if (numFrames > 0)
        ifs.seekg((std::streamoff)(frameBytes(width, height) * (uint64_t)numFrames), std::ios::cur);
}

bool YUVInput::readPicture(zolt_picture_t &pic)
{
    uint64_t size = frameBytes(width, height);
    if (!size)
        return false;
    if (!buf && !(buf = (uint8_t *)zolt_malloc(size)))
        return false;
    pointPictureAt(pic, buf, width, height);
    ifs.read((char *)buf, (std::streamsize)size);
    return ifs.good();
}

int YUVInput::guessFrameCount()
{
    return countFrames(ifs, frameBytes(width, height));
}

YUVOutput::YUVOutput(const char *filename, int w, int h, int d)
    : width(w), height(h), depth(d), ofs(filename, std::ios::out | std::ios::binary | std::ios::trunc)
{
}

bool YUVOutput::writePicture(const zolt_picture_t &pic)
{
    if (pic.poc < 0)
        return false;
    ofs.seekp((std::streamoff)(frameBytes(width, height) * (uint64_t)pic.poc));
    writePlanes(ofs, pic, width, height);
    return ofs.good();
}

} // namespace zolt
