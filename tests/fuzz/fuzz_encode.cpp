// Fuzz target: a parameter record and a few tiny pictures (8x8 to 64x64) from the input, encoded through the
// public calls and closed; a stream that comes out is decoded in-process by libde265, which must report no
// error, no warning and no hash mismatch and give exactly the reconstruction, picture by picture.
#include "fuzz_support.h"

#include "support/api_encode.h"
#include "support/decoder.h"
#include "zolt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using zolt_fuzz::ByteReader;
using zolt_fuzz::check;
using zolt_test::Planar;

// At most 5 pictures, and fewer of the larger sizes: with QP 0 and every RD tool, 5 pictures of 64x64 take over a
// second in the sanitizer build.
const int kMaxPictures = 5;
const int kMaxSamples = 3 * 64 * 64;

// Every option the encoder analyses with, in ranges kept small so that one input encodes in milliseconds.
void paramsOf(ByteReader &in, zolt_param_t &p)
{
    zolt_param_default(&p);
    // ZOLT_FUZZ_LOG=1 prints the encoder's parameter summary, to turn a crash into a command line.
    p.logLevel = getenv("ZOLT_FUZZ_LOG") ? ZOLT_LOG_INFO : ZOLT_LOG_NONE;
    p.sourceWidth = 2 * in.range(4, 32);
    p.sourceHeight = 2 * in.range(4, 32);
    p.frameRate = in.range(1, 60);
    p.maxCUSize = 16u << in.range(0, 2);
    p.quadtreeTUMaxDepthIntra = in.range(1, 4);
    p.quadtreeTUMaxDepthInter = in.range(1, 4);
    p.keyframeMax = in.range(0, 8);
    p.keyframeMin = in.range(0, 8);
    p.decodingRefreshType = in.range(0, 2);
    p.bOpenGOP = in.flag();
    p.bframes = in.range(0, 4);
    p.lookaheadDepth = in.range(1, 8);
    p.bFrameAdaptive = in.flag();
    p.bFrameBias = in.range(-90, 100);
    p.scenecutThreshold = in.range(0, 100);
    p.frameNumThreads = in.range(1, 3);
    p.poolNumThreads = in.range(1, 3);
    p.bEnableWavefront = in.flag();
    p.searchMethod = in.range(0, 4);
    p.searchRange = p.searchMethod == 4 ? in.range(0, 8) : in.range(0, 32);
    p.bipredSearchRange = in.range(0, 8);
    p.maxNumMergeCand = in.range(1, 5);
    p.bEnableWeightedPred = in.flag();
    p.bEnableWeightedBiPred = in.flag();
    p.bEnableAMP = in.flag();
    p.bEnableRectInter = in.flag();
    p.bEnableCbfFastMode = in.flag();
    p.bEnableEarlySkip = in.flag();
    p.bEnableRDO = in.flag();
    p.bEnableRDOQ = in.flag();
    p.bEnableSignHiding = in.flag();
    p.bEnableTransformSkip = in.flag();
    p.bEnableTSkipFast = in.flag();
    p.bEnableRDOQTS = in.flag();
    p.bEnableConstrainedIntra = in.flag();
    p.bEnableStrongIntraSmoothing = in.flag();
    p.bEnableLoopFilter = in.flag();
    p.bEnableSAO = in.flag();
    p.saoLcuBoundary = in.flag();
    p.saoLcuBasedOptimization = in.flag();
    p.cbQpOffset = in.range(-12, 12);
    p.crQpOffset = in.range(-12, 12);
    p.rdPenalty = in.range(0, 2);
    p.decodedPictureHashSEI = in.range(0, 3);
    p.rc.qp = in.range(0, 51);
    p.rc.rateControlMode = in.range(0, 2) == 0 ? ZOLT_RC_ABR : ZOLT_RC_CQP;
    p.rc.bitrate = p.rc.rateControlMode == ZOLT_RC_ABR ? 10 * in.range(1, 200) : 0;
    p.bEnableSsim = in.flag();
}

// The samples: the input's remaining bytes tiled, a moving texture, or a fading one.
std::vector<Planar> picturesOf(ByteReader &in, int width, int height)
{
    const int count = in.range(1, std::min(kMaxPictures, std::max(2, kMaxSamples / (width * height))));
    const int mode = in.range(0, 2);
    const int dx = in.range(-8, 8), dy = in.range(-8, 8);
    const uint8_t *tile = in.rest();
    const size_t tileSize = in.restSize();
    std::vector<Planar> pictures;
    for (int f = 0; f < count; f++)
    {
        Planar pic;
        for (int plane = 0; plane < 3; plane++)
        {
            const int w = plane ? width / 2 : width, h = plane ? height / 2 : height;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                {
                    const int sx = x + dx * f, sy = y + dy * f;
                    const double t = 128 + 60 * std::sin(sx * 0.3 + plane) * std::cos(sy * 0.2) +
                                     30 * std::sin((sx + 2 * sy) * 0.9);
                    if (mode == 0 && tileSize)
                        pic.push_back(tile[(pic.size() + (size_t)f * 7) % tileSize]);
                    else if (mode == 1 || !tileSize)
                        pic.push_back((uint8_t)t);
                    else
                        pic.push_back((uint8_t)(t * (8 - f) / 8 + 16 * f));
                }
        }
        pictures.push_back(pic);
    }
    return pictures;
}

void checkDecodes(const zolt_test::EncodedStream &e, int width, int height, size_t pictures)
{
    check(!e.stream.empty(), "an open encoder wrote no stream");
    check(e.recon.size() == pictures, "not every picture came back");
    const zolt_test::DecodeResult d = zolt_test::decodeAnnexB(e.stream);
    check(d.available, "built without libde265");
    if (!d.ok())
        fprintf(stderr, "%s", d.describe().c_str());
    check(d.ok(), "libde265 reports an error, a warning or a hash mismatch");
    check(d.pictures.size() == e.recon.size(), "libde265 decodes another number of pictures");
    for (size_t i = 0; i < d.pictures.size(); i++)
    {
        const zolt_test::DecodedPicture &pic = d.pictures[i];
        check(pic.width == width && pic.height == height, "a decoded picture has another size");
        Planar decoded;
        for (const std::vector<uint8_t> &plane : pic.planes)
            decoded.insert(decoded.end(), plane.begin(), plane.end());
        check(decoded == e.recon[i], "a decoded picture differs from the reconstruction");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ByteReader in(data, size);
    zolt_param_t p;
    paramsOf(in, p);
    const int width = p.sourceWidth, height = p.sourceHeight;
    const std::vector<Planar> pictures = picturesOf(in, width, height);
    // ZOLT_FUZZ_DUMP=file writes the pictures there as raw 4:2:0, the command line's input.
    if (const char *dump = getenv("ZOLT_FUZZ_DUMP"))
        for (const Planar &pic : pictures)
            zolt_fuzz::appendFile(dump, pic.data(), pic.size());
    const zolt_test::EncodedStream e = zolt_test::encodeThroughApi(p, pictures);
    if (e.opened)
        checkDecodes(e, width, height, pictures.size());
    zolt_cleanup();
    return 0;
}
