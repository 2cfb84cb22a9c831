// Reads every frame of a video file through the front end's readers, checking what they report, and writes
// the frames back through the matching writer to check that they read back the same.
#ifndef ZOLT_FUZZ_VIDEO_H
#define ZOLT_FUZZ_VIDEO_H

#include <cstddef>
#include <cstdint>

namespace zolt_fuzz {

// The file is the data; a raw file (rawWidth > 0) has that size, a Y4M file its header's. skip frames are
// skipped first.
void readVideo(const uint8_t *data, size_t size, bool y4m, int rawWidth, int rawHeight, int skip);

} // namespace zolt_fuzz

#endif // ZOLT_FUZZ_VIDEO_H
