// What the file-backed readers and writers share: the stream, the picture size and the frame buffer.
#include "videofile.h"
#include "frame.h"

namespace zolt {

bool FileInput::readFrame(zolt_picture_t &pic)
{
    pointPictureAt(pic, buf, width, height);
    ifs.read((char *)buf, (std::streamsize)frameBytes(width, height));
    return ifs.good();
}

} // namespace zolt
