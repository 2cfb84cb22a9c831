// YUV4MPEG2 reader (header tags validated) and writer.
#ifndef ZOLT_CLI_Y4M_H
#define ZOLT_CLI_Y4M_H

#include "input.h"
#include "output.h"

#include <fstream>

namespace zolt {

// True when the text from the name's last '.' on is exactly ".y4m".
bool isY4MFileName(const char *filename);

class Y4MInput : public Input
{
public:
    explicit Y4MInput(const char *filename);
    ~Y4MInput() override;

    void setDimensions(int, int) override {}
    void setBitDepth(int) override {}
    double getRate() const override { return rateDenom ? (double)rateNum / rateDenom : 0.0; }
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    void release() override { delete this; }
    void skipFrames(int numFrames) override;
    bool readPicture(zolt_picture_t &pic) override;
    bool isEof() const override { return ifs.eof(); }
    bool isFail() const override { return !ifs.is_open() || !m_error.empty(); }
    int guessFrameCount() override;
    const char *getName() const override { return "y4m"; }
    int getRateNum() const override { return rateNum; }
    int getRateDenom() const override { return rateDenom; }

private:
    int rateNum = 0;
    int rateDenom = 0;
    int width = 0;
    int height = 0;
    uint8_t *buf = nullptr;
    std::ifstream ifs;

    void parseHeader();
    bool parseTag(const char *tag, size_t length);
    bool parseRate(const char *value, const char *end);
    void fail(const char *what, const char *tag, size_t length);
};

class Y4MOutput : public Output
{
public:
    Y4MOutput(const char *filename, int width, int height, int rateNum, int rateDenom);

    bool isFail() const override { return ofs.fail(); }
    void release() override { delete this; }
    bool writePicture(const zolt_picture_t &pic) override;

private:
    int width;
    int height;
    std::ofstream ofs;
    std::streamoff headerEnd = 0;
};

} // namespace zolt

#endif // ZOLT_CLI_Y4M_H
