// YUV4MPEG2 reader (header tags validated) and writer.
#ifndef ZOLT_CLI_Y4M_H
#define ZOLT_CLI_Y4M_H

#include "cli/videofile.h"

namespace zolt {

// True when the text from the name's last '.' on is exactly ".y4m".
bool isY4MFileName(const char *filename);

// Takes size and rate from the stream header, which the constructor parses at once; after a
// failure isFail() is true and no picture can be read.
class Y4MInput : public FileInput
{
public:
    explicit Y4MInput(const char *filename);

    // The header decides: values given from outside are ignored.
    void setDimensions(int, int) override {}
    void setBitDepth(int) override {}
    double getRate() const override { return rateDenom ? (double)rateNum / rateDenom : 0.0; }
    void skipFrames(int numFrames) override;
    bool readPicture(zolt_picture_t &pic) override;
    int guessFrameCount() override;
    const char *getName() const override { return "y4m"; }
    int getRateNum() const override { return rateNum; }
    int getRateDenom() const override { return rateDenom; }

private:
    // Both are 0 when the rate is unknown, so getRate() returns 0 instead of dividing by zero.
    int rateNum = 0;
    int rateDenom = 0;

    void parseHeader();
    bool parseTag(const char *tag, size_t length);
    bool parseRate(const char *value, const char *end);
    void fail(const char *what, const char *tag, size_t length);
};

class Y4MOutput : public FileOutput
{
public:
    Y4MOutput(const char *filename, int width, int height, int rateNum, int rateDenom);

    bool writePicture(const zolt_picture_t &pic) override;

private:
    // Offset of the first frame slot, right after the stream header; stays 0 if the file did not
    // open.
    std::streamoff headerEnd = 0;
};

} // namespace zolt

#endif // ZOLT_CLI_Y4M_H
