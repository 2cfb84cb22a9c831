// What the file-backed readers and writers share: stream, picture size, frame buffer and POC-ordered slots.
#include "cli/videofile.h"
#include "cli/frame.h"

namespace zolt {

bool FileInput::readFrame(zolt_picture_t &pic)
{
    pointPictureAt(pic, buf, width, height);
    ifs.read((char *)buf, (std::streamsize)frameBytes(width, height));
    return ifs.good();
}

bool FileOutput::writeSlot(const zolt_picture_t &pic, std::streamoff dataStart, const char *frameHeader,
                           int headerBytes)
{
    if (pic.poc < 0)
        return false;
    uint64_t slot = frameBytes(width, height) + headerBytes;
    ofs.seekp(dataStart + (std::streamoff)(slot * (uint64_t)pic.poc));
    ofs.write(frameHeader, headerBytes);
    writePlanes(ofs, pic, width, height);
    return ofs.good();
}

} // namespace zolt
