// What the file-backed readers and writers share: stream, picture size, frame buffer and POC-ordered slots.
#include "cli/videofile.h"
#include "cli/frame.h"

#include <cstring>

namespace zolt {

// Moves whole frames between files and picture structures for the concrete readers and writers. A
// reader fills buf through readFrame, and failures go through endRead, which stores the reason. A
// writer places pictures with writeSlot, in whatever order they arrive.
FileInput::FileInput(const char *filename) : source(filename), ifs(&source)
{
    if (source.isDirectory())
        m_error = "the input is a directory";
}

void FileInput::skipByReading(int numFrames)
{
    // readPicture is virtual, so the derived reader checks its own headers; the first failure ends
    // the skip.
    zolt_picture_t scratch;
    for (int i = 0; i < numFrames && readPicture(scratch); i++)
        ;
}

bool FileInput::readFrame(zolt_picture_t &pic, bool headerRead)
{
    pointPictureAt(pic, buf, width, height);
    uint64_t size = frameBytes(width, height);
    ifs.read((char *)buf, (std::streamsize)size);
    uint64_t got = (uint64_t)ifs.gcount();
    if (got == size)
    {
        nextFrame++;
        return true;
    }
    if (source.error())
        return endRead(ReadEnd::Malformed, std::string(": read error (") + strerror(source.error()) + ")");
    // With the header already read, zero bytes are a cut-short frame, not the end.
    if (!got && !headerRead)
        return endRead(ReadEnd::EndOfFile, "");
    return frameCutShort(std::to_string(got) + " of " + std::to_string(size) + " bytes");
}

bool FileInput::endRead(ReadEnd end, const std::string &problem)
{
    m_readEnd = end;
    // readFrame advances nextFrame on success alone, so here it is still the index of the failing
    // frame.
    m_readProblem = end == ReadEnd::EndOfFile ? "" : "frame " + std::to_string(nextFrame) + problem;
    return false;
}

bool FileOutput::writeSlot(const zolt_picture_t &pic, std::streamoff dataStart, const char *frameHeader,
                           int headerBytes)
{
    if (pic.poc < 0)
        return false;
    uint64_t slot = frameBytes(width, height) + headerBytes;
    // With a 6-byte header, POC 2 starts at dataStart + 2 * (frame bytes + 6).
    ofs.seekp(dataStart + (std::streamoff)(slot * (uint64_t)pic.poc));
    ofs.write(frameHeader, headerBytes);
    writePlanes(ofs, pic, width, height);
    ofs.flush(); // a full disk shows at this picture, not when the file is closed
    return ofs.good();
}

} // namespace zolt
