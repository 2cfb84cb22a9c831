// Fuzz target: a raw 4:2:0 file of a size given by the input, read through the front end's reader.
#include "fuzz_video.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zolt_fuzz::ByteReader in(data, size);
    const int width = 2 * in.range(1, 32), height = 2 * in.range(1, 32);
    const int skip = in.range(0, 3);
    zolt_fuzz::readVideo(in.rest(), in.restSize(), false, width, height, skip);
    return 0;
}
