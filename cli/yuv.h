// Raw planar 8-bit 4:2:0 reader and writer.
#ifndef ZOLT_CLI_YUV_H
#define ZOLT_CLI_YUV_H

#include "cli/videofile.h"

namespace zolt {

// Raw video carries no header, so the caller must supply the size through setDimensions before
// reading, skipping or counting; until then width and height are 0.
class YUVInput : public FileInput
{
public:
    explicit YUVInput(const char *filename) : FileInput(filename) {}

    void setDimensions(int w, int h) override { width = w; height = h; }
    void setBitDepth(int) override {}   // 8-bit only: the front end refuses other depths
    // The file stores no rate; 0 stands for unknown.
    double getRate() const override { return 0; }
    void skipFrames(int numFrames) override;
    bool readPicture(zolt_picture_t &pic) override;
    int guessFrameCount() override;
    const char *getName() const override { return "yuv"; }
    int getRateNum() const override { return 0; }
    int getRateDenom() const override { return 0; }
};

// Places each picture by its POC, with nothing before or between the frames.
class YUVOutput : public FileOutput
{
public:
    YUVOutput(const char *filename, int width, int height) : FileOutput(filename, width, height) {}

    bool writePicture(const zolt_picture_t &pic) override;
};

} // namespace zolt

#endif // ZOLT_CLI_YUV_H
