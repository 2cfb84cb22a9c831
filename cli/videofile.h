// What the file-backed readers and writers share: stream, picture size, frame buffer and POC-ordered slots.
#ifndef ZOLT_CLI_VIDEOFILE_H
#define ZOLT_CLI_VIDEOFILE_H

#include "cli/input.h"
#include "cli/output.h"

#include <cstdint>
#include <fstream>

namespace zolt {

class FileInput : public Input
{
public:
    explicit FileInput(const char *filename) : ifs(filename, std::ios::in | std::ios::binary) {}
    ~FileInput() override { zolt_free(buf); }

    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    void release() override { delete this; }
    bool isEof() const override { return ifs.eof(); }

protected:
    // Reads the next frame's samples into the buffer (allocated by the caller) and points the picture at them.
    bool readFrame(zolt_picture_t &pic);

    int width = 0;
    int height = 0;
    uint8_t *buf = nullptr;
    std::ifstream ifs;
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
