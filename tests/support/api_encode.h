// Encodes planar 4:2:0 pictures through the public API the way the front end does, for stream tests.
#ifndef ZOLT_TEST_API_ENCODE_H
#define ZOLT_TEST_API_ENCODE_H

#include <cstdint>
#include <vector>

#include "zolt.h"

namespace zolt_test {

typedef std::vector<uint8_t> Planar;   // Y, Cb, Cr planes of one picture, without padding

struct EncodedStream
{
    bool opened = false;               // the encoder accepted the parameters
    std::vector<uint8_t> stream;       // Annex B bytes: headers, then every returned NAL unit
    std::vector<Planar> recon;         // reconstructed pictures in output order
    std::vector<int> nalTypes;         // nal_unit_type of every unit in the stream
    double globalPsnr = 0;
    zolt_stats_t stats = {};           // the encoder's statistics just before it closed
};

// Points an input record at a planar picture of the given size.
void pictureFromPlanar(const Planar &picture, int width, int height, zolt_picture_t &in);

// Appends returned NAL units to the stream.
void appendNals(EncodedStream &e, const zolt_nal_t *nals, int count);

// Stores the visible samples of a returned reconstruction at its POC.
void appendRecon(EncodedStream &e, const zolt_picture_t &out, int width, int height);

// Opens an encoder with p (sizes from p.sourceWidth/sourceHeight), writes the headers, encodes every
// picture, calls once without a picture at the end of input, then flushes until nothing comes out.
EncodedStream encodeThroughApi(zolt_param_t &p, const std::vector<Planar> &pictures);

} // namespace zolt_test

#endif // ZOLT_TEST_API_ENCODE_H
