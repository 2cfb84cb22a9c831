// Abstract reader of uncompressed input video, chosen by file name.
#ifndef ZOLT_CLI_INPUT_H
#define ZOLT_CLI_INPUT_H

#include "zolt.h"

#include <string>

namespace zolt {

class Input
{
public:
    // A Y4M reader for names ending in ".y4m", a raw reader otherwise; the caller tests isFail.
    static Input *open(const char *filename);

    virtual ~Input() {}
    virtual void setDimensions(int width, int height) = 0;
    virtual void setBitDepth(int bitDepth) = 0;
    virtual double getRate() const = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual void release() = 0;
    virtual void skipFrames(int numFrames) = 0;
    virtual bool readPicture(zolt_picture_t &pic) = 0;
    virtual bool isEof() const = 0;
    virtual bool isFail() const = 0;
    virtual int guessFrameCount() = 0;
    virtual const char *getName() const = 0;

    // The exact rate as a fraction; 0/0 when unknown.
    virtual int getRateNum() const = 0;
    virtual int getRateDenom() const = 0;

    // Why the file was refused (empty when it was not, or when it merely failed to open).
    const std::string &getError() const { return m_error; }

protected:
    std::string m_error;
};

} // namespace zolt

#endif // ZOLT_CLI_INPUT_H
