// Abstract writer of reconstructed video, chosen by file name; pictures land at their POC slot.
#ifndef ZOLT_CLI_OUTPUT_H
#define ZOLT_CLI_OUTPUT_H

#include "zolt.h"

namespace zolt {

class Output
{
public:
    // A Y4M writer for names ending in ".y4m", a raw writer otherwise; the file is truncated. Samples are
    // written as 8-bit whatever the depth: the front end refuses any other.
    static Output *open(const char *filename, int width, int height, int depth, int rateNum, int rateDenom);

    virtual ~Output() {}
    // True when the file could not be created (or its header not written).
    virtual bool isFail() const = 0;
    virtual void release() = 0;
    // False when the picture could not be stored (negative POC or a stream error).
    virtual bool writePicture(const zolt_picture_t &pic) = 0;
};

} // namespace zolt

#endif // ZOLT_CLI_OUTPUT_H
