// In-process decoding of an Annex B stream with libde265, for conformance checks in tests.
#ifndef ZOLT_TEST_DECODER_H
#define ZOLT_TEST_DECODER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zolt_test {

// One output picture as three planar 8-bit planes without padding (4:2:0).
struct DecodedPicture
{
    int width;
    int height;
    std::vector<uint8_t> planes[3];   // Y, Cb, Cr; row length = plane width
};

struct DecodeResult
{
    bool available;                     // false when built without libde265
    std::vector<DecodedPicture> pictures;
    std::vector<int> errors;            // de265 error codes returned by decoding
    std::vector<int> warnings;          // de265 warning codes reported on the way
    bool hashMismatch;                  // a decoded picture hash SEI did not match

    bool ok() const { return available && errors.empty() && warnings.empty() && !hashMismatch; }
    // Human-readable list of every error and warning, for test failure messages.
    std::string describe() const;
};

// Decodes the whole stream, checking decoded picture hash SEI messages. With worker threads the
// decoder codes the substreams of wavefront streams in parallel from their entry points.
DecodeResult decodeAnnexB(const uint8_t* data, size_t size, int threads = 0);
inline DecodeResult decodeAnnexB(const std::vector<uint8_t>& data, int threads = 0)
{
    return decodeAnnexB(data.data(), data.size(), threads);
}

} // namespace zolt_test

#endif // ZOLT_TEST_DECODER_H
