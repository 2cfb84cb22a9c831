// Raw planar 8-bit 4:2:0 reader and writer.
#ifndef ZOLT_CLI_YUV_H
#define ZOLT_CLI_YUV_H

#include "input.h"
#include "output.h"

#include <fstream>

namespace zolt {

class YUVInput : public Input
{
public:
    explicit YUVInput(const char *filename);
    ~YUVInput() override;

    void setDimensions(int w, int h) override { width = w; height = h; }
    void setBitDepth(int bitDepth) override { depth = bitDepth; }
    double getRate() const override { return 0; }
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    void release() override { delete this; }
    void skipFrames(int numFrames) override;
    bool readPicture(zolt_picture_t &pic) override;
    bool isEof() const override { return ifs.eof(); }
    bool isFail() const override { return !ifs.is_open(); }
    int guessFrameCount() override;
    const char *getName() const override { return "yuv"; }
    int getRateNum() const override { return 0; }
    int getRateDenom() const override { return 0; }

private:
    int width = 0;
    int height = 0;
    int depth = 8;
    uint8_t *buf = nullptr;
    std::ifstream ifs;
};

class YUVOutput : public Output
{
public:
    YUVOutput(const char *filename, int width, int height, int depth);

    bool isFail() const override { return ofs.fail(); }
    void release() override { delete this; }
    bool writePicture(const zolt_picture_t &pic) override;

private:
    int width;
    int height;
    int depth;
    std::ofstream ofs;
};

} // namespace zolt

#endif // ZOLT_CLI_YUV_H
