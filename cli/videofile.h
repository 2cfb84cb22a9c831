// What the file-backed readers and writers share: stream, picture size, frame buffer and POC-ordered slots.
#ifndef ZOLT_CLI_VIDEOFILE_H
#define ZOLT_CLI_VIDEOFILE_H

#include "cli/fdstream.h"
#include "cli/input.h"
#include "cli/output.h"

#include <cstdint>
#include <fstream>
#include <istream>
#include <string>

namespace zolt {

class FileInput : public Input
{
public:
    // The file, or standard input for "-". A directory opens like a file on some systems but reads as
    // nothing: it is refused here.
    explicit FileInput(const char *filename);
    ~FileInput() override { zolt_free(buf); }

    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    void release() override { delete this; }
    bool isEof() const override { return ifs.eof(); }
    bool isFail() const override { return !source.isOpen() || !m_error.empty(); }

protected:
    // Reads and drops frames: the way past frames of a pipe, which cannot seek.
    void skipByReading(int numFrames);

    // Reads the next frame's samples into the buffer (allocated by the caller) and points the picture at them.
    // Nothing left is the end of the input, unless the frame's own header has been read already.
    bool readFrame(zolt_picture_t &pic, bool headerRead);

    // Records why reading stopped at the next frame, the problem text following "frame N"; always false.
    bool endRead(ReadEnd end, const std::string &problem);
    bool frameCutShort(const std::string &where) { return endRead(ReadEnd::ShortFrame, " is cut short (" + where + ")"); }

    int width = 0;
    int height = 0;
    uint8_t *buf = nullptr;
    FdInBuf source;
    std::istream ifs;
    int nextFrame = 0; // index in the file of the frame the next read returns
};

class FileOutput : public Output
{
public:
    FileOutput(const char *filename, int w, int h)
        : width(w), height(h), ofs(filename, std::ios::out | std::ios::binary | std::ios::trunc) {}

    bool isFail() const override { return ofs.fail(); }
    void release() override { delete this; }

protected:
    // Stores the picture in the slot of its POC: slots follow one another from dataStart, each holding
    // the frame header (headerBytes of it, possibly none) and then the planes.
    bool writeSlot(const zolt_picture_t &pic, std::streamoff dataStart, const char *frameHeader, int headerBytes);

    int width;
    int height;
    std::ofstream ofs;
};

} // namespace zolt

#endif // ZOLT_CLI_VIDEOFILE_H
