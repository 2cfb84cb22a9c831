// Fuzz target: a Y4M file (header, frame headers, samples, truncation) read through the front end's reader.
#include "fuzz_video.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte, when it is a digit, asks for that many frames to be skipped first.
    int skip = 0;
    if (size && data[0] >= '0' && data[0] <= '9')
    {
        skip = data[0] - '0';
        data++;
        size--;
    }
    zolt_fuzz::readVideo(data, size, true, 0, 0, skip);
    return 0;
}
