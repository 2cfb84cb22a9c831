// Encodes planar 4:2:0 pictures through the public API the way the front end does, for stream tests.
#include "support/api_encode.h"

namespace zolt_test {

// Drives one encoder from open to close and gathers what it returns. The headers go into the
// stream first; then each picture is passed as a view of its planar buffer, and a call with a
// positive result adds its NAL units and its reconstruction. When the input is used up, null
// pictures are passed until a call gives nothing more, and only then are the statistics read and
// the encoder closed.
void pictureFromPlanar(const Planar &picture, int width, int height, zolt_picture_t &in)
{
    uint8_t *base = const_cast<uint8_t *>(picture.data());
    in.planes[0] = base;
    // Luma takes width * height bytes and each chroma plane a quarter of that: for 64x32, Cb
    // starts at 2048 and Cr at 2560.
    in.planes[1] = base + width * height;
    in.planes[2] = base + width * height * 5 / 4;
    in.stride[0] = width;
    in.stride[1] = in.stride[2] = width / 2;
    in.bitDepth = 8;
    in.poc = 0;
    in.pts = 0;
}

void appendNals(EncodedStream &e, const zolt_nal_t *nals, int count)
{
    for (int i = 0; i < count; i++)
    {
        e.stream.insert(e.stream.end(), nals[i].payload, nals[i].payload + nals[i].sizeBytes);
        e.nalTypes.push_back(nals[i].type);
    }
}

void appendRecon(EncodedStream &e, const zolt_picture_t &out, int width, int height)
{
    Planar pic;
    for (int plane = 0; plane < 3; plane++)
    {
        const int w = plane ? width / 2 : width, h = plane ? height / 2 : height;
        const uint8_t *src = (const uint8_t *)out.planes[plane];
        // Copied row by row, because the stride may be wider than the visible row.
        for (int y = 0; y < h; y++)
            pic.insert(pic.end(), src + y * out.stride[plane], src + y * out.stride[plane] + w);
    }
    // Pictures come back in coding order; the stream is compared in display order, and the POC is the
    // input index here.
    if (out.poc >= (int)e.recon.size())
        e.recon.resize(out.poc + 1);
    // A resize that skips POCs leaves empty pictures in the gap: POC 4 arriving after POC 0 makes
    // five entries, with 1 to 3 empty until theirs come.
    e.recon[out.poc] = pic;
}

EncodedStream encodeThroughApi(zolt_param_t &p, const std::vector<Planar> &pictures)
{
    EncodedStream e;
    zolt_t *enc = zolt_encoder_open(&p);
    if (!enc)
        return e;
    e.opened = true;
    const int width = p.sourceWidth, height = p.sourceHeight;
    zolt_nal_t *nals = nullptr;
    int count = 0;
    if (zolt_encoder_headers(enc, &nals, &count) == 0)
        appendNals(e, nals, count);
    zolt_picture_t out;
    // Runs one step past the last picture. A result of zero does not stop this loop, unlike the
    // flush below.
    for (size_t f = 0; f <= pictures.size(); f++)
    {
        zolt_picture_t in;
        const bool have = f < pictures.size();
        if (have)
            pictureFromPlanar(pictures[f], width, height, in);
        if (zolt_encoder_encode(enc, &nals, &count, have ? &in : nullptr, &out) > 0)
        {
            appendNals(e, nals, count);
            appendRecon(e, out, width, height);
        }
    }
    while (zolt_encoder_encode(enc, &nals, &count, nullptr, &out) > 0)
    {
        appendNals(e, nals, count);
        appendRecon(e, out, width, height);
    }
    zolt_encoder_get_stats(enc, &e.stats);
    zolt_encoder_close(enc, &e.globalPsnr);
    return e;
}

} // namespace zolt_test
