// Abstract reader of uncompressed input video, chosen by file name.
#ifndef ZOLT_CLI_INPUT_H
#define ZOLT_CLI_INPUT_H

#include "zolt.h"

#include <string>

namespace zolt {

// Why the last readPicture returned false.
enum class ReadEnd
{
    None,       // no read has failed
    EndOfFile,  // the input ended between two frames
    ShortFrame, // the input ended inside a frame
    Malformed,  // a frame header was wrong, or the file could not be read
};

class Input
{
public:
    // A Y4M reader for names ending in ".y4m", a raw reader otherwise; "-" is standard input, read as Y4M
    // unless rawStdin. The caller tests isFail.
    static Input *open(const char *filename, bool rawStdin = false);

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
    // Frames left to read, -1 when the input has no length to measure (a pipe).
    virtual int guessFrameCount() = 0;
    virtual const char *getName() const = 0;

    // The exact rate as a fraction; 0/0 when unknown.
    virtual int getRateNum() const = 0;
    virtual int getRateDenom() const = 0;

    // Why the file was refused (empty when it was not, or when it merely failed to open).
    const std::string &getError() const { return m_error; }

    // How reading ended, and for a short or malformed frame which one and what is wrong with it.
    ReadEnd readEnd() const { return m_readEnd; }
    const std::string &readProblem() const { return m_readProblem; }

protected:
    std::string m_error;
    ReadEnd m_readEnd = ReadEnd::None;
    std::string m_readProblem;
};

} // namespace zolt

#endif // ZOLT_CLI_INPUT_H
