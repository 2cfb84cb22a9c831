// Conformance: every all-intra and every P/B stream decodes in libde265 to exactly the encoder's
// reconstruction, and every picture hash SEI checks. A missing libde265 fails; set ZOLT_CONFORMANCE_WIDE=1 for the
// full sweep (every option on every content, shared clips included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <unistd.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/api_encode.h"
#include "support/decoder.h"
#include "support/process.h"
#include "support/syntax_reader.h"
#include "support/ssim_reference.h"
#include "zolt.h"

namespace {

// Planar 4:2:0 pictures, each width * height * 3 / 2 bytes.
struct Video
{
    // Set by synthetic() or loadY4m(), and used by encodeWithBinary() as part of the temporary
    // input file name, so it must hold no path separators.
    std::string name;
    // The rate is kept as a whole number of pictures per second. The encoder setup, the Y4M header
    // and the expected bit rate in the PSNR test all read this one value, so they agree even where
    // a clip's own rate was a fraction.
    int width = 0, height = 0, fps = 25;
    std::vector<std::vector<uint8_t>> frames;
};

enum Content { FLAT, NOISE, EDGES, GRADIENT, PAN, FADE, CUT, PATCHES };

// Texture that motion search can follow: smooth blobs plus fine detail, a function of position only.
uint8_t texture(int x, int y, int plane)
{
    // The two terms swing by at most 60 and 30 around 128, so the value lies between 38 and 218.
    // Adding the plane number to the phase makes the three planes differ from each other.
    const double v = 128 + 60 * std::sin(x * 0.11 + plane) * std::cos(y * 0.07) + 30 * std::sin((x + 2 * y) * 0.5);
    return (uint8_t)std::max(0.0, std::min(255.0, v));
}

uint8_t sampleOf(Content c, int x, int y, int plane, int frame, std::mt19937 &rng)
{
    switch (c)
    {
    case FLAT: return (uint8_t)(plane ? 128 - 40 * (plane - 1) : 100 + frame);
    case NOISE: return (uint8_t)rng();
    case EDGES: return ((x / 5 + y / 3 + frame) & 1) ? (((x ^ y) & 8) ? 255 : 16) : (uint8_t)(plane ? 64 * plane : 0);
    case GRADIENT: return (uint8_t)((x * 3 + y * 2 + frame * 7 + plane * 50) & 255);
    // a pan of (5, -3) luma samples per picture
    case PAN: return texture(x + (plane ? 5 * frame / 2 : 5 * frame), y - (plane ? 3 * frame / 2 : 3 * frame), plane);
    // the texture fading towards grey, as weighted prediction handles it
    case FADE: return (uint8_t)(texture(x, y, plane) * (10 - frame) / 10 + 12 * frame);
    // a hard cut between two unrelated scenes at the third picture
    case CUT: return frame < 2 ? texture(x + frame, y, plane) : (uint8_t)(((x * 7) ^ (y * 13)) + 40 * plane + frame);
    // flat and noisy squares of 24 luma samples: adaptive quantisation's offsets span the whole QP range
    case PATCHES: return (((x << (plane ? 1 : 0)) / 24 + (y << (plane ? 1 : 0)) / 24 + frame / 2) & 1) ? (uint8_t)rng()
                                                                                                      : (uint8_t)(90 + plane);
    }
    return 0;
}

// Builds the pictures plane by plane in Y, Cb, Cr order, the layout that the encoder calls, the
// Y4M writer and the comparison with the decoder share. Width and height must be even, since
// chroma takes exactly half of each: an 8x2 picture has 4x1 chroma planes and 24 bytes in all.
Video synthetic(Content c, const char *name, int width, int height, int frames)
{
    Video v;
    v.name = std::string(name) + "_" + std::to_string(width) + "x" + std::to_string(height);
    v.width = width;
    v.height = height;
    // A fixed seed made from the size gives the same noise on every run, so a failure can be
    // repeated. The generator lives across all pictures, so each noise picture is new and does not
    // repeat the one before.
    std::mt19937 rng(width * 31 + height);
    for (int f = 0; f < frames; f++)
    {
        std::vector<uint8_t> pic;
        for (int plane = 0; plane < 3; plane++)
        {
            int w = plane ? width / 2 : width, h = plane ? height / 2 : height;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    pic.push_back(sampleOf(c, x, y, plane, f, rng));
        }
        v.frames.push_back(pic);
    }
    return v;
}

// Reads up to maxFrames pictures of a 4:2:0 Y4M file; empty when the file cannot be read.
Video loadY4m(const std::string &path, int maxFrames)
{
    // Returned as it stands when the file does not open. The empty frames list is the sign that
    // callers test to skip or fail.
    Video v;
    std::ifstream in(path, std::ios::binary);
    std::string header;
    if (!in || !std::getline(in, header))
        return v;
    std::istringstream tags(header);
    std::string tag;
    // Each tag of the stream header is known by its first letter, and tags that are not handled
    // here are passed over, so interlacing, aspect and chroma format are not checked. The caller
    // has to supply a 4:2:0 clip with 8-bit samples.
    while (tags >> tag)
    {
        if (tag[0] == 'W') v.width = std::atoi(tag.c_str() + 1);
        if (tag[0] == 'H') v.height = std::atoi(tag.c_str() + 1);
        // The rate is a fraction such as 25:1, and integer division drops the remainder:
        // 30000:1001 becomes 29. Without a colon, find() gives npos and adding 1 wraps to 0, so
        // the denominator is read from the letter F, comes out as 0 and is raised to 1. F25 alone
        // therefore still gives 25.
        if (tag[0] == 'F') v.fps = std::max(1, std::atoi(tag.c_str() + 1) / std::max(1, std::atoi(tag.c_str() + tag.find(':') + 1)));
    }
    // Luma plus two quarter-size chroma planes, 38016 bytes for 176x144. The cast widens the
    // product before it is multiplied out.
    size_t size = (size_t)v.width * v.height * 3 / 2;
    std::string line;
    // The getline call consumes the header line in front of each picture, whatever parameters it
    // carries. The picture limit is tested first, so nothing is read past the last picture wanted.
    while ((int)v.frames.size() < maxFrames && std::getline(in, line))
    {
        std::vector<uint8_t> pic(size);
        // A picture cut short by the end of the file is dropped, and the whole ones before it are
        // kept.
        if (!in.read((char *)pic.data(), size))
            break;
        v.frames.push_back(pic);
    }
    size_t slash = path.find_last_of('/');
    // Strips the directory and the four characters of ".y4m". For "/a/foo.y4m" the slash is at 2
    // and the size is 10, so 10 - 2 - 5 leaves the three characters "foo". A path without a slash
    // works too, because npos + 1 wraps to 0.
    v.name = path.substr(slash + 1, path.size() - slash - 5);
    return v;
}

// A change to the parameters that is applied after the common settings, so it can override any of
// them. An empty function means no change.
typedef std::function<void(zolt_param_t &)> Setup;

typedef zolt_test::EncodedStream Encoded;

// Sets the common base of every test that uses the API. The defaults have to be loaded first, as
// they would overwrite the fields set after them. A keyframe distance of 1 makes every picture
// intra, and hash type 1 is MD5, which gives the decoder something to verify in each picture.
void allIntraParams(zolt_param_t &p, const Video &v)
{
    zolt_param_default(&p);
    p.logLevel = ZOLT_LOG_ERROR;
    p.sourceWidth = v.width;
    p.sourceHeight = v.height;
    p.frameRate = v.fps;
    p.keyframeMax = 1;
    p.decodedPictureHashSEI = 1;
}

// Encodes in this process through the library API. The setup runs last, so a P/B case can lengthen
// the keyframe distance that allIntraParams() has set to 1.
Encoded encode(const Video &v, const Setup &setup)
{
    zolt_param_t p;
    allIntraParams(p, v);
    if (setup)
        setup(p);
    return zolt_test::encodeThroughApi(p, v.frames);
}

// The process id keeps test processes that run side by side from overwriting each other's files.
// Within one process the same name gives the same path again, so a user of the file must be done
// with it before the next one starts.
std::string tempPath(const std::string &name)
{
    return (testing::TempDir().empty() ? std::string("/tmp/") : testing::TempDir()) + "zolt_conf_" +
           std::to_string(getpid()) + "_" + name;
}

// A file that cannot be opened gives an empty vector, not an error. After a failed run of the
// binary this shows up as an empty stream or as missing pictures.
std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the whole-number rate over 1, so the binary works with the same rate as the tests. Each
// picture costs its samples plus the six bytes of its header line, a size that PipeInPipeOut
// counts on when it cuts the input.
void writeY4m(const Video &v, const std::string &path)
{
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W" << v.width << " H" << v.height << " F" << v.fps << ":1 Ip A1:1 C420jpeg\n";
    for (const std::vector<uint8_t> &f : v.frames)
    {
        out << "FRAME\n";
        out.write((const char *)f.data(), f.size());
    }
}

// Splits a raw 4:2:0 file into pictures.
std::vector<std::vector<uint8_t>> splitPictures(const std::vector<uint8_t> &raw, const Video &v)
{
    // Must match the layout of Video::frames. Bytes left over after the last whole picture are
    // ignored, so a truncated reconstruction shows up as a lower picture count.
    size_t size = (size_t)v.width * v.height * 3 / 2;
    std::vector<std::vector<uint8_t>> pictures;
    for (size_t pos = 0; pos + size <= raw.size(); pos += size)
        pictures.emplace_back(raw.begin() + pos, raw.begin() + pos + size);
    return pictures;
}

// nal_unit_type of every unit of an Annex B stream.
std::vector<int> nalTypesOf(const std::vector<uint8_t> &stream)
{
    std::vector<int> types;
    // A four-byte start code is found at its second zero, so both lengths of start code work. The
    // type is in bits 1 to 6 of the byte that follows: 0x26 shifted right by one gives 19, and
    // 0x50 gives 40. Emulation prevention keeps this pattern out of the payload, so each match is
    // a real unit.
    for (size_t i = 0; i + 4 < stream.size(); i++)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
            types.push_back((stream[i + 3] >> 1) & 63);
    return types;
}

// Encodes through the binary with the all-intra options; stderr is returned in log.
Encoded encodeWithBinary(const Video &v, const std::vector<std::string> &extra, std::string *log = nullptr)
{
    // Filled in the same form as the API path gives, so checkAgainstDecoder() need not know which
    // way a stream was made.
    Encoded e;
    std::string in = tempPath(v.name + ".y4m"), out = tempPath("out.hevc"), rec = tempPath("rec.yuv");
    writeY4m(v, in);
    std::vector<std::string> args = { ZOLT_BINARY, "--keyint", "1", "--hash", "1",
                                      "--no-progress", "--log", "0" };
    // The extra options follow the fixed ones because some repeat them: interCli() adds "--keyint
    // 30" after "--keyint 1", and the PSNR test adds "--log 3" after "--log 0". The tests count on
    // the later value taking effect.
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), { "-o", out, "--recon", rec, in });
    zolt_test::ProcessResult r = zolt_test::runProcess(args);
    if (log)
        *log = r.err;
    // Only the exit status tells whether the run succeeded. The files are read in either case, and
    // a failed run is reported by the first test in checkAgainstDecoder().
    e.opened = r.status == 0;
    e.stream = readFile(out);
    e.recon = splitPictures(readFile(rec), v);
    e.nalTypes = nalTypesOf(e.stream);
    // The names are used again by the next case in this process. Removing the files keeps a run
    // that writes nothing from being judged by the output of an earlier one.
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(rec.c_str());
    return e;
}

// Decodes and compares picture by picture; returns a description of the first disagreement.
std::string checkAgainstDecoder(const Encoded &e, const Video &v, int hashType)
{
    if (!e.opened)
        return "encoder refused the parameters";
    if (e.recon.size() != v.frames.size())
        return "encoder output " + std::to_string(e.recon.size()) + " of " + std::to_string(v.frames.size()) + " pictures";
    // Type 40 is the suffix SEI unit, which carries the picture hash. There must be exactly one
    // per picture, or none with hash type 0. Without this count a stream that lost its hashes
    // would pass, as the decoder would have nothing to verify.
    int seis = 0;
    for (int t : e.nalTypes)
        seis += t == 40;
    if (seis != (hashType ? (int)v.frames.size() : 0))
        return "found " + std::to_string(seis) + " suffix SEI units";
    // The result also covers the hash check: a hash that does not fit the decoded samples makes it
    // not ok, which DetectsAWrongHash proves. A build without libde265 gives a message here and so
    // fails the test instead of skipping it.
    zolt_test::DecodeResult d = zolt_test::decodeAnnexB(e.stream);
    if (!d.ok())
        return d.available ? d.describe() : "built without libde265";
    if (d.pictures.size() != e.recon.size())
        return "decoded " + std::to_string(d.pictures.size()) + " pictures";
    // Pictures are paired by index, so the reconstruction has to be in the decoder's output order,
    // also when B pictures are coded out of order.
    for (size_t i = 0; i < d.pictures.size(); i++)
    {
        const zolt_test::DecodedPicture &pic = d.pictures[i];
        if (pic.width != v.width || pic.height != v.height)
            return "picture " + std::to_string(i) + " has the wrong size";
        // The decoder hands out separate planes, while the reconstruction is one block, so they
        // are joined in Y, Cb, Cr order before the comparison. The sizes are compared along with
        // the samples.
        std::vector<uint8_t> samples(pic.planes[0]);
        samples.insert(samples.end(), pic.planes[1].begin(), pic.planes[1].end());
        samples.insert(samples.end(), pic.planes[2].begin(), pic.planes[2].end());
        if (samples != e.recon[i])
            return "picture " + std::to_string(i) + " differs from the reconstruction";
    }
    return "";
}

// Cases with CLI arguments run through the zolt binary: the CTU size is fixed once per process.
struct OptionCase
{
    OptionCase(const char *n, Setup s, std::vector<std::string> c = {}) : name(n), setup(s), cli(c) {}

    // Becomes part of the GoogleTest name, so it has to be unique within its list and made of
    // letters, digits and underscores. The pointer is kept as given, which suits string literals.
    const char *name;
    // Needed for CLI cases too. expectConformant() applies it to learn which hash type to expect,
    // but the binary sees only the arguments in cli, so both have to describe the same encode.
    Setup setup;
    std::vector<std::string> cli;
};

const std::vector<OptionCase> &optionCases()
{
    static const std::vector<OptionCase> cases = {
        { "defaults", nullptr },
        { "noLoopFilters", [](zolt_param_t &p) { p.bEnableLoopFilter = p.bEnableSAO = 0; } },
        { "deblockOnly", [](zolt_param_t &p) { p.bEnableSAO = 0; } },
        { "saoPictureBased", [](zolt_param_t &p) { p.saoLcuBasedOptimization = 0; } },
        { "saoLcuBounds", [](zolt_param_t &p) { p.saoLcuBoundary = 1; } },
        { "saoWithoutDeblocking", [](zolt_param_t &p) { p.bEnableLoopFilter = 0; } },
        { "saoPictureBasedWithoutDeblocking", [](zolt_param_t &p) { p.bEnableLoopFilter = 0; p.saoLcuBasedOptimization = 0; } },
        { "saoPictureBasedCtu16", [](zolt_param_t &p) { p.maxCUSize = 16; p.saoLcuBasedOptimization = 0; },
          { "--ctu", "16", "--sao-lcu-opt", "0" } },
        { "saoLcuBoundsCtu32", [](zolt_param_t &p) { p.maxCUSize = 32; p.saoLcuBoundary = 1; },
          { "--ctu", "32", "--sao-lcu-bounds", "1" } },
        { "ctu16", [](zolt_param_t &p) { p.maxCUSize = 16; }, { "--ctu", "16" } },
        { "ctu32", [](zolt_param_t &p) { p.maxCUSize = 32; }, { "--ctu", "32" } },
        { "ctu64", [](zolt_param_t &p) { p.maxCUSize = 64; } },
        { "tuIntraDepth1", [](zolt_param_t &p) { p.quadtreeTUMaxDepthIntra = 1; } },
        { "tuIntraDepth2", [](zolt_param_t &p) { p.quadtreeTUMaxDepthIntra = 2; } },
        { "tuIntraDepth3", [](zolt_param_t &p) { p.quadtreeTUMaxDepthIntra = 3; } },
        { "tuIntraDepth4", [](zolt_param_t &p) { p.quadtreeTUMaxDepthIntra = 4; } },
        { "noTskip", [](zolt_param_t &p) { p.bEnableTransformSkip = 0; } },
        { "noTskipFast", [](zolt_param_t &p) { p.bEnableTSkipFast = 0; } },
        { "noRdoq", [](zolt_param_t &p) { p.bEnableRDOQ = 0; } },
        { "noRdoqTs", [](zolt_param_t &p) { p.bEnableRDOQTS = 0; } },
        { "noSignHide", [](zolt_param_t &p) { p.bEnableSignHiding = 0; } },
        { "noStrongIntraSmoothing", [](zolt_param_t &p) { p.bEnableStrongIntraSmoothing = 0; } },
        { "constrainedIntra", [](zolt_param_t &p) { p.bEnableConstrainedIntra = 1; } },
        { "qp0", [](zolt_param_t &p) { p.rc.qp = 0; } },
        { "qp1", [](zolt_param_t &p) { p.rc.qp = 1; } },
        { "qp22", [](zolt_param_t &p) { p.rc.qp = 22; } },
        { "qp37", [](zolt_param_t &p) { p.rc.qp = 37; } },
        { "qp51", [](zolt_param_t &p) { p.rc.qp = 51; } },
        { "cbQpOffsMinus12", [](zolt_param_t &p) { p.cbQpOffset = -12; } },
        { "cbQpOffs12", [](zolt_param_t &p) { p.cbQpOffset = 12; } },
        { "crQpOffsMinus12", [](zolt_param_t &p) { p.crQpOffset = -12; } },
        { "crQpOffs12", [](zolt_param_t &p) { p.crQpOffset = 12; } },
        { "refresh0", [](zolt_param_t &p) { p.decodingRefreshType = 0; } },
        { "refresh1", [](zolt_param_t &p) { p.decodingRefreshType = 1; } },
        { "refresh2", [](zolt_param_t &p) { p.decodingRefreshType = 2; } },
        { "hashMd5", [](zolt_param_t &p) { p.decodedPictureHashSEI = 1; } },
        { "hashCrc", [](zolt_param_t &p) { p.decodedPictureHashSEI = 2; } },
        { "hashChecksum", [](zolt_param_t &p) { p.decodedPictureHashSEI = 3; } },
        { "frameThreads3", [](zolt_param_t &p) { p.frameNumThreads = 3; } },
        { "frameThreads2", [](zolt_param_t &p) { p.frameNumThreads = 2; } },
        { "frameThreads4", [](zolt_param_t &p) { p.frameNumThreads = 4; } },
        { "pool2", [](zolt_param_t &p) { p.poolNumThreads = 2; } },
        { "pool4", [](zolt_param_t &p) { p.poolNumThreads = 4; } },
        { "pool15FrameThreads4", [](zolt_param_t &p) { p.poolNumThreads = 15; p.frameNumThreads = 4; } },
        { "noWpp", [](zolt_param_t &p) { p.bEnableWavefront = 0; } },
        { "qp45", [](zolt_param_t &p) { p.rc.qp = 45; } },
        { "intraRdCands1", [](zolt_param_t &p) { p.intraRdCandidates = 1; } },
        { "intraRdCands8NoFastIntra64", [](zolt_param_t &p) { p.intraRdCandidates = 8; p.bFastIntra64 = 0; } },
        { "fastIntra64Ctu32Cli", [](zolt_param_t &p) { p.maxCUSize = 32; },
          { "--ctu", "32", "--fast-intra64", "--intra-rd-cands", "2" } },
        { "chromaRdCands1NoFastIntra64Cli", [](zolt_param_t &p) { p.chromaRdCandidates = 1; p.bFastIntra64 = 0; },
          { "--chroma-rd-cands", "1", "--no-fast-intra64" } },
        { "tskipRdCands3Intra4Cands6Weight2Cli",
          [](zolt_param_t &p) { p.tskipRdCandidates = 3; p.intra4RdCandidates = 6; p.intra4BitsWeight = 2; },
          { "--tskip-rd-cands", "3", "--intra4-rd-cands", "6", "--intra4-bits-weight", "2" } },
        { "noFastIntraDepthCtu32Cli", [](zolt_param_t &p) { p.bFastIntraDepth = 0; p.maxCUSize = 32; },
          { "--no-fast-intra-depth", "--ctu", "32" } },
        { "fastIntraSatd1Tskip3Cli", [](zolt_param_t &p) { p.fastIntraSatd = 1; p.tskipRdCandidates = 3; },
          { "--fast-intra-satd", "1", "--tskip-rd-cands", "3" } },
        { "noFastIntraChromaCli", [](zolt_param_t &p) { p.bFastIntraChroma = 0; }, { "--no-fast-intra-chroma" } },
        // per-CU QPs: every group size in every CTU size (a group larger than the CTU is clamped to it),
        // with and without wavefront rows (whose row starts predict from the slice QP), the strengths'
        // extremes, and deltas that wrap around at both ends of the QP range
        { "aqQg8", [](zolt_param_t &p) { p.aqMode = 1; p.qgSize = 8; } },
        { "aqQg16", [](zolt_param_t &p) { p.aqMode = 1; p.qgSize = 16; } },
        { "aqQg32", [](zolt_param_t &p) { p.aqMode = 1; } },
        { "aqQg64", [](zolt_param_t &p) { p.aqMode = 1; p.qgSize = 64; } },
        { "aqQg8Ctu16", [](zolt_param_t &p) { p.maxCUSize = 16; p.aqMode = 1; p.qgSize = 8; },
          { "--ctu", "16", "--aq-mode", "1", "--qg-size", "8" } },
        { "aqQg16Ctu16", [](zolt_param_t &p) { p.maxCUSize = 16; p.aqMode = 1; p.qgSize = 16; },
          { "--ctu", "16", "--aq-mode", "1", "--qg-size", "16" } },
        { "aqQg16Ctu32", [](zolt_param_t &p) { p.maxCUSize = 32; p.aqMode = 1; p.qgSize = 16; },
          { "--ctu", "32", "--aq-mode", "1", "--qg-size", "16" } },
        { "aqQg64Ctu32Clamped", [](zolt_param_t &p) { p.maxCUSize = 32; p.aqMode = 1; p.qgSize = 64; },
          { "--ctu", "32", "--aq-mode", "1", "--qg-size", "64" } },
        { "aqQg8NoWpp", [](zolt_param_t &p) { p.aqMode = 1; p.qgSize = 8; p.bEnableWavefront = 0; } },
        { "aqStrength05", [](zolt_param_t &p) { p.aqMode = 1; p.aqStrength = 0.5; p.qgSize = 16; } },
        { "aqStrength3", [](zolt_param_t &p) { p.aqMode = 1; p.aqStrength = 3; p.qgSize = 8; } },
        { "aqStrength3Qp1", [](zolt_param_t &p) { p.aqMode = 1; p.aqStrength = 3; p.rc.qp = 1; } },
        { "aqStrength3Qp51", [](zolt_param_t &p) { p.aqMode = 1; p.aqStrength = 3; p.rc.qp = 51; p.qgSize = 16; } },
        { "aqFrameThreads4", [](zolt_param_t &p) { p.aqMode = 1; p.qgSize = 16; p.frameNumThreads = 4; } },
    };
    return cases;
}

// P/B streams: a GOP of 30 with the default refresh, each case changing one thing.
Setup inter(Setup more = nullptr)
{
    // The inner setup is captured by value because the returned function outlives this call. The
    // keyframe distance is set before it runs, which lets cases such as keyint2 or keyintInfinite
    // replace the 30.
    return [more](zolt_param_t &p) {
        p.keyframeMax = 30;
        if (more)
            more(p);
    };
}

std::vector<std::string> interCli(std::vector<std::string> more)
{
    // Placed in front, so that a case's own arguments come after it. This is the command line
    // counterpart of inter(), and a CLI case needs both.
    more.insert(more.begin(), { "--keyint", "30" });
    return more;
}

const std::vector<OptionCase> &interCases()
{
    static const std::vector<OptionCase> cases = {
        { "p", inter() },
        { "b1", inter([](zolt_param_t &p) { p.bframes = 1; }) },
        { "dia", inter([](zolt_param_t &p) { p.searchMethod = 0; }) },
        { "hex", inter([](zolt_param_t &p) { p.searchMethod = 1; }) },
        { "umh", inter([](zolt_param_t &p) { p.searchMethod = 2; }) },
        { "star", inter([](zolt_param_t &p) { p.searchMethod = 3; }) },
        { "full", inter([](zolt_param_t &p) { p.searchMethod = 4; p.searchRange = 16; }) },
        { "merange16", inter([](zolt_param_t &p) { p.searchRange = 16; }) },
        { "merange57", inter([](zolt_param_t &p) { p.searchRange = 57; }) },
        { "merangeMax", inter([](zolt_param_t &p) { p.searchRange = 8191; }) },
        { "noRect", inter([](zolt_param_t &p) { p.bEnableRectInter = 0; }) },
        { "noAmp", inter([](zolt_param_t &p) { p.bEnableAMP = 0; }) },
        { "noFastAmp", inter([](zolt_param_t &p) { p.bFastAMP = 0; }) },
        { "noFastRdoqB1", inter([](zolt_param_t &p) { p.bFastRdoq = 0; p.bframes = 1; }) },
        { "fastCuSplitB1", inter([](zolt_param_t &p) { p.bFastCuSplit = 1; p.bframes = 1; }) },
        { "noFastRqtTuInterDepth4", inter([](zolt_param_t &p) { p.bFastRqt = 0; p.quadtreeTUMaxDepthInter = 4; }) },
        { "noFastInterIntraCtu32", inter([](zolt_param_t &p) { p.bFastInterIntra = 0; p.maxCUSize = 32; }),
          interCli({ "--no-fast-inter-intra", "--ctu", "32" }) },
        { "earlySkip", inter([](zolt_param_t &p) { p.bEnableEarlySkip = 1; }) },
        { "fastCbf", inter([](zolt_param_t &p) { p.bEnableCbfFastMode = 1; }) },
        { "noRdo", inter([](zolt_param_t &p) { p.bEnableRDO = 0; }) },
        { "noRdoB1", inter([](zolt_param_t &p) { p.bEnableRDO = 0; p.bframes = 1; }) },
        { "noRdoFastInterChoiceB1", inter([](zolt_param_t &p) { p.bEnableRDO = 0; p.bFastInterChoice = 1; p.bframes = 1; }) },
        { "fastIntraEstHpelCu64NxNB1", inter([](zolt_param_t &p) {
              p.bFastIntraEstimate = 1; p.bFastHalfSample = 1; p.bFastCu64 = 1; p.bFastIntraNxN = 1; p.bframes = 1; }) },
        { "fastSplitNoiseCuDepthIntraMpmQpelB1", inter([](zolt_param_t &p) {
              p.fastSplitNoise = 1; p.bFastCuDepth = 1; p.bFastIntraMpm = 1; p.bFastQuarterSample = 1; p.bframes = 1; }),
          interCli({ "--fast-split-noise", "1", "--fast-cu-depth", "--fast-intra-mpm", "--fast-qpel", "--bframes", "1" }) },
        { "maxMerge1", inter([](zolt_param_t &p) { p.maxNumMergeCand = 1; }) },
        { "maxMerge2", inter([](zolt_param_t &p) { p.maxNumMergeCand = 2; }) },
        { "maxMerge3B1", inter([](zolt_param_t &p) { p.maxNumMergeCand = 3; p.bframes = 1; }) },
        { "maxMerge4", inter([](zolt_param_t &p) { p.maxNumMergeCand = 4; }) },
        { "mergeRdCands3B1", inter([](zolt_param_t &p) { p.mergeRdCandidates = 3; p.bframes = 1; }) },
        { "mergeRdCands5Cli", inter([](zolt_param_t &p) { p.mergeRdCandidates = 5; }),
          interCli({ "--merge-rd-cands", "5" }) },
        { "noFastInterTSkipCli", inter([](zolt_param_t &p) { p.bFastInterTSkip = 0; }),
          interCli({ "--no-fast-inter-tskip" }) },
        { "ctu16", inter([](zolt_param_t &p) { p.maxCUSize = 16; }), interCli({ "--ctu", "16" }) },
        { "ctu32B1", inter([](zolt_param_t &p) { p.maxCUSize = 32; p.bframes = 1; }),
          interCli({ "--ctu", "32", "--bframes", "1" }) },
        { "tuInterDepth1", inter([](zolt_param_t &p) { p.quadtreeTUMaxDepthInter = 1; }) },
        { "tuInterDepth2", inter([](zolt_param_t &p) { p.quadtreeTUMaxDepthInter = 2; }) },
        { "tuInterDepth4", inter([](zolt_param_t &p) { p.quadtreeTUMaxDepthInter = 4; }) },
        { "keyint2", inter([](zolt_param_t &p) { p.keyframeMax = 2; }) },
        { "keyint5Idr", inter([](zolt_param_t &p) { p.keyframeMax = 5; p.decodingRefreshType = 2; p.bframes = 1; }) },
        { "keyint3Idr", inter([](zolt_param_t &p) { p.keyframeMax = 3; p.decodingRefreshType = 2; }) },
        { "keyint3NoRefresh", inter([](zolt_param_t &p) { p.keyframeMax = 3; p.decodingRefreshType = 0; }) },
        { "keyint3B1", inter([](zolt_param_t &p) { p.keyframeMax = 3; p.bframes = 1; }) },
        { "keyintInfinite", inter([](zolt_param_t &p) { p.keyframeMax = 0; }) },
        { "constrainedIntra", inter([](zolt_param_t &p) { p.bEnableConstrainedIntra = 1; }) },
        // the 32x32 penalty cannot refuse a TU that may not be split
        { "rdPenalty2TuIntraDepth1", inter([](zolt_param_t &p) { p.rdPenalty = 2; p.quadtreeTUMaxDepthIntra = 1; }) },
        { "rdPenalty2TuIntraDepth2", inter([](zolt_param_t &p) { p.rdPenalty = 2; p.quadtreeTUMaxDepthIntra = 2; }) },
        { "rdPenalty1", inter([](zolt_param_t &p) { p.rdPenalty = 1; }) },
        { "qp0", inter([](zolt_param_t &p) { p.rc.qp = 0; }) },
        { "qp22B1", inter([](zolt_param_t &p) { p.rc.qp = 22; p.bframes = 1; }) },
        { "qp37", inter([](zolt_param_t &p) { p.rc.qp = 37; }) },
        { "qp51", inter([](zolt_param_t &p) { p.rc.qp = 51; }) },
        { "hashCrc", inter([](zolt_param_t &p) { p.decodedPictureHashSEI = 2; }) },
        { "hashChecksumB1", inter([](zolt_param_t &p) { p.decodedPictureHashSEI = 3; p.bframes = 1; }) },
        { "noLoopFilters", inter([](zolt_param_t &p) { p.bEnableLoopFilter = p.bEnableSAO = 0; }) },
        { "saoPictureBased", inter([](zolt_param_t &p) { p.saoLcuBasedOptimization = 0; }) },
        { "frameThreads3B1", inter([](zolt_param_t &p) { p.frameNumThreads = 3; p.bframes = 1; }) },
        { "noWpp", inter([](zolt_param_t &p) { p.bEnableWavefront = 0; }) },
        { "presetUltrafast", inter(),
          interCli({ "--preset", "ultrafast" }) },
        { "presetPlaceboB1", inter([](zolt_param_t &p) { p.bframes = 1; }),
          interCli({ "--preset", "placebo", "--bframes", "1" }) },
        { "weightp", inter([](zolt_param_t &p) { p.bEnableWeightedPred = 1; }) },
        { "weightpb", inter([](zolt_param_t &p) { p.bEnableWeightedPred = p.bEnableWeightedBiPred = 1; p.bframes = 1; }) },
        { "abr", inter([](zolt_param_t &p) { p.rc.bitrate = 300; }) },
        { "abrB1FrameThreads3", inter([](zolt_param_t &p) { p.rc.bitrate = 100; p.bframes = 1; p.frameNumThreads = 3; }) },
        { "crf", inter([](zolt_param_t &p) { p.rc.rateControlMode = ZOLT_RC_CRF; p.crf = 30; }) },
        { "crfB1Fraction", inter([](zolt_param_t &p) { p.rc.rateControlMode = ZOLT_RC_CRF; p.crf = 22.5; p.bframes = 1; }) },
        { "crfCli", inter([](zolt_param_t &p) { p.rc.rateControlMode = ZOLT_RC_CRF; p.crf = 41.25; p.bframes = 1; }),
          interCli({ "--crf", "41.25", "--bframes", "1" }) },
        { "bitrateCli", inter([](zolt_param_t &p) { p.rc.bitrate = 80; }), interCli({ "--bitrate", "80" }) },
        { "noScenecut", inter([](zolt_param_t &p) { p.scenecutThreshold = 0; }) },
        { "scenecutMax", inter([](zolt_param_t &p) { p.scenecutThreshold = 100; }) },
        { "scenecutIdrB1", inter([](zolt_param_t &p) { p.scenecutThreshold = 100; p.decodingRefreshType = 2; p.bframes = 1; }) },
        { "scenecutNoRefreshB1", inter([](zolt_param_t &p) { p.decodingRefreshType = 0; p.bframes = 1; }) },
        // per-CU QPs in P and B pictures: skipped CUs and groups without residual carry the predicted QP
        { "aq", inter([](zolt_param_t &p) { p.aqMode = 1; }) },
        { "aqQg16B1", inter([](zolt_param_t &p) { p.aqMode = 1; p.qgSize = 16; p.bframes = 1; }) },
        { "aqQg8NoWpp", inter([](zolt_param_t &p) { p.aqMode = 1; p.qgSize = 8; p.bEnableWavefront = 0; }) },
        { "aqQg64B1", inter([](zolt_param_t &p) { p.aqMode = 1; p.qgSize = 64; p.bframes = 1; }) },
        { "aqQg8Ctu16B1", inter([](zolt_param_t &p) { p.maxCUSize = 16; p.aqMode = 1; p.qgSize = 8; p.bframes = 1; }),
          interCli({ "--ctu", "16", "--aq-mode", "1", "--qg-size", "8", "--bframes", "1" }) },
        { "aqQg32Ctu32NoWpp", inter([](zolt_param_t &p) { p.maxCUSize = 32; p.aqMode = 1; p.bEnableWavefront = 0; }),
          interCli({ "--ctu", "32", "--aq-mode", "1", "--no-wpp" }) },
        { "aqQg16Ctu16Clamped", inter([](zolt_param_t &p) { p.maxCUSize = 16; p.aqMode = 1; }),
          interCli({ "--ctu", "16", "--aq-mode", "1" }) },
        { "aqStrength05", inter([](zolt_param_t &p) { p.aqMode = 1; p.aqStrength = 0.5; }) },
        { "aqStrength3Qp51B1", inter([](zolt_param_t &p) { p.aqMode = 1; p.aqStrength = 3; p.rc.qp = 51; p.bframes = 1; }) },
        { "aqStrength3Qp0Qg8", inter([](zolt_param_t &p) { p.aqMode = 1; p.aqStrength = 3; p.rc.qp = 0; p.qgSize = 8; }) },
        { "aqNoRdo", inter([](zolt_param_t &p) { p.aqMode = 1; p.qgSize = 16; p.bEnableRDO = 0; }) },
        { "cutree", inter([](zolt_param_t &p) { p.bEnableCutree = 1; }) },
        { "cutreeB1Qg16", inter([](zolt_param_t &p) { p.bEnableCutree = 1; p.bframes = 1; p.qgSize = 16; }) },
        { "cutreeCrf", inter([](zolt_param_t &p) { p.bEnableCutree = 1; p.rc.rateControlMode = ZOLT_RC_CRF; p.crf = 30; }) },
        { "cutreeCrfB1", inter([](zolt_param_t &p) {
              p.bEnableCutree = 1; p.rc.rateControlMode = ZOLT_RC_CRF; p.crf = 24; p.bframes = 1; }) },
        { "cutreeAbr", inter([](zolt_param_t &p) { p.bEnableCutree = 1; p.rc.bitrate = 200; }) },
        { "cutreeAqFrameThreads4", inter([](zolt_param_t &p) {
              p.bEnableCutree = 1; p.aqMode = 1; p.frameNumThreads = 4; }) },
        { "cutreeAqB1FrameThreads4Qg8", inter([](zolt_param_t &p) {
              p.bEnableCutree = 1; p.aqMode = 1; p.frameNumThreads = 4; p.bframes = 1; p.qgSize = 8; }) },
    };
    return cases;
}

// GOP structures: runs of B pictures (placed always, fast or by search), pyramids and several references, with
// the key, rate-control and frame-thread options around them.
const std::vector<OptionCase> &gopCases()
{
    static const std::vector<OptionCase> cases = {
        { "b2", inter([](zolt_param_t &p) { p.bframes = 2; }) },
        { "b4Adapt0", inter([](zolt_param_t &p) { p.bframes = 4; p.bFrameAdaptive = 0; }) },
        { "b8Adapt2Ref4", inter([](zolt_param_t &p) { p.bframes = 8; p.bFrameAdaptive = 2; p.maxNumReferences = 4; }) },
        { "b3NoPyramidRef2", inter([](zolt_param_t &p) { p.bframes = 3; p.bBPyramid = 0; p.maxNumReferences = 2; }) },
        { "ref2", inter([](zolt_param_t &p) { p.maxNumReferences = 2; }) },
        { "ref8", inter([](zolt_param_t &p) { p.maxNumReferences = 8; }) },
        { "b7Ref2FrameThreads4", inter([](zolt_param_t &p) { p.bframes = 7; p.maxNumReferences = 2; p.frameNumThreads = 4; }) },
        // the buffer of 16 pictures leaves fewer references
        { "b14Adapt0Ref8", inter([](zolt_param_t &p) { p.bframes = 14; p.bFrameAdaptive = 0; p.maxNumReferences = 8;
                                                       p.lookaheadDepth = 20; }) },
        { "b5CrfRef3", inter([](zolt_param_t &p) { p.bframes = 5; p.rc.rateControlMode = ZOLT_RC_CRF; p.crf = 26; p.maxNumReferences = 3; }) },
        { "b4AbrFrameThreads3", inter([](zolt_param_t &p) { p.bframes = 4; p.rc.bitrate = 200; p.frameNumThreads = 3; }) },
        { "b6Keyint5", inter([](zolt_param_t &p) { p.bframes = 6; p.keyframeMax = 5; }) },
        { "b3Keyint7IdrRef3", inter([](zolt_param_t &p) { p.bframes = 3; p.keyframeMax = 7; p.decodingRefreshType = 2; p.maxNumReferences = 3; }) },
        { "b4NoRefreshRef2", inter([](zolt_param_t &p) { p.bframes = 4; p.decodingRefreshType = 0; p.maxNumReferences = 2; }) },
        { "b4WeightedRef2", inter([](zolt_param_t &p) { p.bframes = 4; p.bEnableWeightedPred = p.bEnableWeightedBiPred = 1; p.maxNumReferences = 2; }) },
        { "b3Ctu16Merange8191", inter([](zolt_param_t &p) { p.bframes = 3; p.maxCUSize = 16; p.searchRange = 8191; }),
          interCli({ "--bframes", "3", "--ctu", "16", "--merange", "8191" }) },
        { "b8Adapt1Ref4Cli", inter([](zolt_param_t &p) { p.bframes = 8; p.maxNumReferences = 4; }),
          interCli({ "--bframes", "8", "--b-adapt", "1", "--ref", "4" }) },
    };
    return cases;
}

size_t optionIndex(const std::string &name)
{
    for (size_t o = 0; o < optionCases().size(); o++)
        if (name == optionCases()[o].name)
            return o;
    // An unknown name also gives 0, the index of the defaults, so the names listed in matrix()
    // have to be spelled exactly as in optionCases().
    return 0;
}

bool wideSweep()
{
    const char *env = std::getenv("ZOLT_CONFORMANCE_WIDE");
    // Unset, empty and anything that starts with 0 mean the short run; any other value turns the
    // full sweep on.
    return env && *env && *env != '0';
}

// Six pictures: a second intra picture with keyint 5, two B pictures with --bframes 1 (the bundled clip has five).
int interFrames()
{
    // Keep this below 10: the FADE content scales its texture by (10 - picture) / 10, which would
    // reach zero and then turn negative.
    return wideSweep() ? 8 : 6;
}

const Video &video(const std::string &key)
{
    static std::map<std::string, Video> cache;
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    Video v;
    int frames = wideSweep() ? 3 : 2;
    if (key == "flat8") v = synthetic(FLAT, "flat", 8, 8, 3);
    else if (key == "noise200") v = synthetic(NOISE, "noise", 200, 136, frames);
    else if (key == "edges200") v = synthetic(EDGES, "edges", 200, 136, frames);
    else if (key == "gradient64") v = synthetic(GRADIENT, "gradient", 64, 64, frames);
    else if (key == "edges24") v = synthetic(EDGES, "edges", 24, 40, frames);
    else if (key == "patches200") v = synthetic(PATCHES, "patches", 200, 136, interFrames());
    else if (key == "pan200") v = synthetic(PAN, "pan", 200, 136, interFrames());
    else if (key == "fade96") v = synthetic(FADE, "fade", 96, 64, interFrames());
    else if (key == "cut96") v = synthetic(CUT, "cut", 96, 64, interFrames());
    // sizes that are not whole minimum CUs: coded padded, cropped by the conformance window
    else if (key == "edges202x138") v = synthetic(EDGES, "edges", 202, 138, frames);
    else if (key == "noise74x10") v = synthetic(NOISE, "noise", 74, 10, frames);
    else if (key == "gradient8x2") v = synthetic(GRADIENT, "gradient", 8, 2, frames);
    else if (key == "gradient1922x1082") v = synthetic(GRADIENT, "gradient", 1922, 1082, 1);
    else if (key == "gradient1922x1082p") v = synthetic(GRADIENT, "gradient", 1922, 1082, 2);
    else if (key == "foreman_176x144") v = loadY4m(std::string(ZOLT_TEST_DATA) + "/foreman_176x144_5f.y4m", frames);
    else if (key == "foremanInter") v = loadY4m(std::string(ZOLT_TEST_DATA) + "/foreman_176x144_5f.y4m", interFrames());
    else if (key == "pan200long") v = synthetic(PAN, "pan", 200, 136, 12);
    else if (key == "cut96long") v = synthetic(CUT, "cut", 96, 64, 12);
    else if (key == "foremanGop")
    {
        // the bundled pictures forwards and backwards: 17 pictures of real motion
        v = loadY4m(std::string(ZOLT_TEST_DATA) + "/foreman_176x144_5f.y4m", 5);
        for (int i = 0; i < 12 && !v.frames.empty(); i++)
            v.frames.push_back(v.frames[(i / 4) % 2 ? i % 4 + 1 : 3 - i % 4]);
    }
    else v = loadY4m(std::string(ZOLT_SHARED_CLIPS) + "/" + key + ".y4m", frames);
    return cache[key] = v;
}

// One test: a key for video() and an index into a case list. Conformance reads the index against
// optionCases() and InterConformance against interCases(), so entries must not be passed from one
// matrix to the other.
struct MatrixEntry
{
    std::string content;
    size_t option;
};

std::vector<MatrixEntry> matrix()
{
    std::vector<MatrixEntry> m;
    const std::vector<std::string> synthetics = { "flat8", "noise200", "edges200", "gradient64", "edges24",
                                                  "edges202x138", "noise74x10", "gradient8x2", "gradient1922x1082" };
    const std::vector<std::string> clips = {
        "foreman_176x144", "foreman_352x288", "mobile_352x288", "scenecut_foreman_akiyo_352x288",
        "visp_cube_384x288", "webcam_416x240", "flower_832x480", "street_1280x720" };
    if (wideSweep())
    {
        std::vector<std::string> all = synthetics;
        all.insert(all.end(), clips.begin(), clips.end());
        for (const std::string &c : all)
            for (size_t o = 0; o < optionCases().size(); o++)
                m.push_back({ c, o });
        return m;
    }
    // CI: every content with the defaults, every option on small real and synthetic content.
    for (const std::string &c : synthetics)
        m.push_back({ c, 0 });
    m.push_back({ "foreman_176x144", 0 });
    // padded sizes with partial CTUs of every size, through the front end too
    for (const char *option : { "ctu16", "ctu32", "saoPictureBasedCtu16", "frameThreads3", "noWpp", "noRdoq", "aqQg8",
                                "aqQg8Ctu16", "aqQg64Ctu32Clamped" })
        for (const char *c : { "edges202x138", "noise74x10", "gradient8x2" })
            m.push_back({ c, optionIndex(option) });
    for (size_t o = 1; o < optionCases().size(); o++)
    {
        m.push_back({ "foreman_176x144", o });
        m.push_back({ o % 2 ? "edges200" : "noise200", o });
        if (!strncmp(optionCases()[o].name, "aq", 2))
            m.push_back({ "patches200", o });
    }
    return m;
}

std::vector<MatrixEntry> interMatrix()
{
    std::vector<MatrixEntry> m;
    const std::vector<std::string> contents = wideSweep()
        ? std::vector<std::string>{ "foremanInter", "pan200", "flat8", "noise200", "edges24", "foreman_352x288",
                                    "mobile_352x288", "scenecut_foreman_akiyo_352x288", "visp_cube_384x288",
                                    "webcam_416x240", "flower_832x480", "street_1280x720" }
        : std::vector<std::string>{ "foremanInter", "pan200", "fade96" };
    for (const std::string &c : contents)
        for (size_t o = 0; o < interCases().size(); o++)
            m.push_back({ c, o });
    // small pictures and sizes that are not whole CUs (padded, cropped by the conformance window), P and B
    if (!wideSweep())
    {
        for (const char *c : { "flat8", "edges24", "edges202x138", "noise74x10", "gradient8x2" })
            for (size_t o : { (size_t)0, (size_t)1 })
                m.push_back({ c, o });
        m.push_back({ "gradient1922x1082p", 0 });
        for (size_t o = 0; o < interCases().size(); o++)
            if (!strncmp(interCases()[o].name, "aq", 2) || !strncmp(interCases()[o].name, "cutree", 6))
                m.push_back({ "patches200", o });
    }
    // a scene cut with the GOP and rate control options around it
    for (size_t o = 0; o < interCases().size(); o++)
        for (const char *name : { "p", "b1", "keyint3B1", "keyint3Idr", "frameThreads3B1", "abr", "abrB1FrameThreads3",
                                  "crfB1Fraction", "scenecutIdrB1", "scenecutNoRefreshB1", "noScenecut", "aqQg16B1",
                                  "cutreeCrfB1" })
            if (std::string(name) == interCases()[o].name)
                m.push_back({ "cut96", o });
    return m;
}

std::vector<MatrixEntry> gopMatrix()
{
    std::vector<MatrixEntry> m;
    std::vector<std::string> contents = { "foremanGop", "pan200long", "cut96long" };
    if (wideSweep())
        contents.insert(contents.end(), { "foreman_352x288", "mobile_352x288", "scenecut_foreman_akiyo_352x288",
                                          "visp_cube_384x288", "webcam_416x240" });
    for (const std::string &c : contents)
        for (size_t o = 0; o < gopCases().size(); o++)
            m.push_back({ c, o });
    return m;
}

// Encodes the matrix entry through the API or, for CLI options, through the binary.
void expectConformant(const OptionCase &opt, const std::string &content)
{
    // A reference into the cache of video(), so the tests that share a content encode the same
    // samples.
    const Video &v = video(content);
    // A missing clip skips the test instead of failing it. GTEST_SKIP returns from this function
    // only, so the test bodies do nothing after calling it.
    if (v.frames.empty())
        GTEST_SKIP() << "clip " << content << " not found in " << ZOLT_SHARED_CLIPS;
    // These parameters are not used for encoding. They repeat what encode() does, so that the
    // expected hash type is known after the case has changed it, for instance 2 for hashCrc.
    zolt_param_t p;
    allIntraParams(p, v);
    if (opt.setup)
        opt.setup(p);
    Encoded e = opt.cli.empty() ? encode(v, opt.setup) : encodeWithBinary(v, opt.cli);
    EXPECT_EQ("", checkAgainstDecoder(e, v, p.decodedPictureHashSEI));
}

class Conformance : public ::testing::TestWithParam<MatrixEntry> {};
class InterConformance : public ::testing::TestWithParam<MatrixEntry> {};
class GopConformance : public ::testing::TestWithParam<MatrixEntry> {};

TEST_P(Conformance, DecoderMatchesReconstruction)
{
    expectConformant(optionCases()[GetParam().option], GetParam().content);
}

TEST_P(InterConformance, DecoderMatchesReconstruction)
{
    expectConformant(interCases()[GetParam().option], GetParam().content);
}

TEST_P(GopConformance, DecoderMatchesReconstruction)
{
    expectConformant(gopCases()[GetParam().option], GetParam().content);
}

// The generated name allows one pair to be run alone, for example
// AllIntra/Conformance.DecoderMatchesReconstruction/noise200_deblockOnly.
INSTANTIATE_TEST_SUITE_P(AllIntra, Conformance, ::testing::ValuesIn(matrix()),
    [](const ::testing::TestParamInfo<MatrixEntry> &info) {
        return info.param.content + "_" + optionCases()[info.param.option].name;
    });

INSTANTIATE_TEST_SUITE_P(PB, InterConformance, ::testing::ValuesIn(interMatrix()),
    [](const ::testing::TestParamInfo<MatrixEntry> &info) {
        return info.param.content + "_" + interCases()[info.param.option].name;
    });

INSTANTIATE_TEST_SUITE_P(Gop, GopConformance, ::testing::ValuesIn(gopMatrix()),
    [](const ::testing::TestParamInfo<MatrixEntry> &info) {
        return info.param.content + "_" + gopCases()[info.param.option].name;
    });

// The GOP asked for is the GOP coded: I, then P pictures, and with B pictures one between two anchors,
// coded after the later anchor as a non-reference picture that predicts from both lists.
TEST(InterStream, SliceTypesFollowTheGop)
{
    const Video &v = video("foremanInter");
    // The bundled clip ends before the number of pictures that interFrames() asks for, in the
    // short and the wide run alike, so the expected lists below can be fixed at five entries.
    ASSERT_EQ(5u, v.frames.size());
    // Both lists are in coding order. Slice types are 2 for I, 1 for P and 0 for B. NAL types are
    // 19 for an IDR picture, 1 for a trailing reference picture and 0 for a trailing picture that
    // others in its sub-layer do not reference.
    struct Case { int bframes; std::vector<int> sliceTypes, nalTypes; };
    const Case cases[] = {
        { 0, { 2, 1, 1, 1, 1 }, { 19, 1, 1, 1, 1 } },
        { 1, { 2, 1, 0, 1, 0 }, { 19, 1, 0, 1, 0 } },   // POC 0, 2, 1, 4, 3
    };
    for (const Case &c : cases)
    {
        Encoded e = encode(v, inter([&](zolt_param_t &p) { p.bframes = c.bframes; }));
        ASSERT_EQ("", checkAgainstDecoder(e, v, 1));
        std::vector<zolt_test::NalUnit> units = zolt_test::splitAnnexB(e.stream.data(), e.stream.size());
        // Slice headers can be parsed only with the parameter sets they depend on, so the latest
        // SPS and PPS are kept while the units are walked in stream order.
        zolt_test::Elements sps, pps;
        std::vector<int> sliceTypes, nalTypes;
        for (const zolt_test::NalUnit &u : units)
        {
            if (u.type == 33)
                sps = zolt_test::parseSPS(u.rbsp);
            else if (u.type == 34)
                pps = zolt_test::parsePPS(u.rbsp);
            else if (u.type < 32)
            {
                zolt_test::Elements sh = zolt_test::parseSliceHeader(u.rbsp, u.type, sps, pps);
                // One entry per slice unit, so comparing whole lists also proves that each picture
                // was coded as a single slice.
                sliceTypes.push_back((int)sh["slice_type"]);
                nalTypes.push_back(u.type);
                if (sh["slice_type"] == 0)
                {
                    // Zero means that the collocated picture for temporal motion vectors comes
                    // from list 1, the list that starts with the later anchor.
                    EXPECT_EQ(0, sh["collocated_from_l0_flag"]);
                }
            }
        }
        EXPECT_EQ(c.sliceTypes, sliceTypes) << "bframes " << c.bframes;
        EXPECT_EQ(c.nalTypes, nalTypes) << "bframes " << c.bframes;
    }
}

// Slice type letter of every picture by POC, from the per-picture lines of log level 3.
std::map<int, char> sliceTypesByPoc(const std::string &log)
{
    // Log lines come in coding order, with POC 2 before POC 1 when there are B pictures. Keying by
    // POC puts them in display order, which the caller needs to compare positions in the clip.
    std::map<int, char> types;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line, '\n'))
    {
        int poc;
        char type;
        size_t at = line.find("POC ");
        // A space in the format matches any run of blanks, so the padded form "POC    0 ( I-SLICE"
        // gives 0 and 'I'. Lines that do not yield both values are passed over.
        if (at != std::string::npos && sscanf(line.c_str() + at, "POC %d ( %c-SLICE", &poc, &type) == 2)
            types[poc] = type;
    }
    return types;
}

// The clip cuts hard at frames 7 and 14: each cut starts with an I picture (a CRA, or an IDR by the refresh
// type), no other picture but the first is one, and the stream stays conformant.
TEST(InterStream, SceneCutsStartWithAnIPicture)
{
    // Loaded directly because video() would stop after a few pictures, well before the first cut.
    // All 21 are needed to reach both cuts and the pictures after the second.
    const Video v = loadY4m(std::string(ZOLT_SHARED_CLIPS) + "/scenecut_foreman_akiyo_352x288.y4m", 21);
    if (v.frames.size() < 21)
        GTEST_SKIP() << "clip scenecut_foreman_akiyo_352x288 not found in " << ZOLT_SHARED_CLIPS;
    struct Case { int bframes, refresh, frameThreads, cutNalType; };
    // NAL type 21 is a CRA picture and 19 an IDR picture, matching refresh types 1 and 2. The last
    // case adds frame threads to B pictures, where the cut has to be found while several pictures
    // are in progress.
    const Case cases[] = { { 0, 1, 1, 21 }, { 1, 1, 1, 21 }, { 0, 2, 1, 19 }, { 1, 2, 3, 19 } };
    for (const Case &c : cases)
    {
        // Capturing has to start before the encoder logs anything, and GetCapturedStderr() ends
        // it. Each round needs both calls, since a second capture may not begin while one is open.
        testing::internal::CaptureStderr();
        Encoded e = encode(v, [&](zolt_param_t &p) {
            // Replaces the error-only level of allIntraParams(), because sliceTypesByPoc() depends
            // on the per-picture lines.
            p.logLevel = ZOLT_LOG_DEBUG;
            p.keyframeMax = 250;
            p.bframes = c.bframes;
            p.decodingRefreshType = c.refresh;
            p.frameNumThreads = c.frameThreads;
            p.decodedPictureHashSEI = 1;
        });
        std::map<int, char> types = sliceTypesByPoc(testing::internal::GetCapturedStderr());
        ASSERT_EQ(21u, types.size());
        std::string intra;
        for (const auto &t : types)
            if (t.second == 'I')
                intra += std::to_string(t.first) + " ";
        EXPECT_EQ("0 7 14 ", intra) << "bframes " << c.bframes << " refresh " << c.refresh;
        // an IDR refresh makes the first picture's type the cuts' type too
        EXPECT_EQ(c.cutNalType == 19 ? 3 : 2, std::count(e.nalTypes.begin(), e.nalTypes.end(), c.cutNalType))
            << "refresh " << c.refresh;
        EXPECT_EQ("", checkAgainstDecoder(e, v, 1));
    }
}

// An interrupted encode closes without flushing while frame encoders are still coding: close
// waits for them, and what was written so far is a stream of whole, correct pictures.
TEST(ConformanceHarness, CloseWhileFramesAreInFlight)
{
    const Video &v = video("noise200");
    Video longer = v;
    // Continues the cycle of the source pictures: with two of them, the picture at position 2 is
    // the first again and position 3 the second. Eight pictures leave room for some to come out
    // and others to be still inside.
    while (longer.frames.size() < 8)
        longer.frames.push_back(v.frames[longer.frames.size() % v.frames.size()]);
    for (int frameThreads : { 1, 3 })
    {
        zolt_param_t p;
        allIntraParams(p, longer);
        p.frameNumThreads = frameThreads;
        // A short lookahead keeps the delay low enough for some pictures to be finished before the
        // close. The two assertions on the reconstruction count below require both finished and
        // unfinished pictures.
        p.lookaheadDepth = frameThreads;
        zolt_t *enc = zolt_encoder_open(&p);
        ASSERT_TRUE(enc);
        Encoded e;
        // The stream is collected by hand here, so the flag has to be set, or
        // checkAgainstDecoder() would report that the encoder refused the parameters.
        e.opened = true;
        zolt_nal_t *nals;
        int count;
        // The parameter sets go first, because the decoder cannot read any slice without them.
        zolt_encoder_headers(enc, &nals, &count);
        zolt_test::appendNals(e, nals, count);
        zolt_picture_t in, out;
        for (size_t f = 0; f < longer.frames.size(); f++)
        {
            zolt_test::pictureFromPlanar(longer.frames[f], longer.width, longer.height, in);
            // Nothing comes out during the first calls while the encoder fills up. Units and
            // reconstruction are taken together only when a picture is returned, which keeps the
            // two lists the same length.
            if (zolt_encoder_encode(enc, &nals, &count, &in, &out))
            {
                zolt_test::appendNals(e, nals, count);
                zolt_test::appendRecon(e, out, longer.width, longer.height);
            }
        }
        // Called straight after the last input, with no draining calls, so the pictures still
        // inside are given up.
        zolt_encoder_close(enc, nullptr);
        ASSERT_GT(e.recon.size(), 0u);
        ASSERT_LT(e.recon.size(), longer.frames.size()) << "nothing was in flight";
        Video written = longer;
        // Only the number of pictures matters to the check, so the expected video is cut down to
        // those that came out.
        written.frames.resize(e.recon.size());
        EXPECT_EQ("", checkAgainstDecoder(e, written, p.decodedPictureHashSEI)) << frameThreads << " frame threads";
    }
}

// "cat clip.y4m | zolt - -o - > out.hevc": the stream on standard output decodes to the reconstruction, also
// when the pipe ends inside a frame (the whole frames before it make the stream, the status says it was cut).
TEST(ConformanceHarness, PipeInPipeOut)
{
    const Video &v = video("foreman_176x144");
    ASSERT_FALSE(v.frames.empty());
    std::string y4m = tempPath("pipe.y4m"), rec = tempPath("pipe_rec.yuv");
    writeY4m(v, y4m);
    const std::vector<uint8_t> whole = readFile(y4m);
    // The samples of one picture plus the six bytes of "FRAME" and its line end: 38016 + 6 = 38022
    // for this clip.
    const size_t frameBytes = v.frames[0].size() + 6;
    // The second case removes half a frame, 19011 bytes, so the input ends inside the last
    // picture. One picture fewer is expected, along with exit status 1.
    const struct { size_t bytes; size_t pictures; int status; } cases[] = {
        { whole.size(), v.frames.size(), 0 },
        { whole.size() - frameBytes / 2, v.frames.size() - 1, 1 },
    };
    for (const auto &c : cases)
    {
        zolt_test::ProcessResult r = zolt_test::runPiped(
            { ZOLT_BINARY, "-", "-o", "-", "--keyint", "1", "--hash", "1", "--no-progress", "--log", "1", "--recon", rec },
            std::string(whole.begin(), whole.begin() + c.bytes));
        EXPECT_EQ(c.status, r.status) << r.err;
        Encoded e;
        // Set without regard to the status, because the truncated run exits with 1 and still has
        // to leave a stream that decodes.
        e.opened = true;
        e.stream.assign(r.out.begin(), r.out.end());
        e.recon = splitPictures(readFile(rec), v);
        e.nalTypes = nalTypesOf(e.stream);
        Video read = v;
        read.frames.resize(c.pictures);
        EXPECT_EQ("", checkAgainstDecoder(e, read, 1)) << c.bytes << " bytes piped";
    }
    std::remove(y4m.c_str());
    std::remove(rec.c_str());
}

// The oracle itself: a stream whose hash SEI is altered must be reported.
TEST(ConformanceHarness, DetectsAWrongHash)
{
    const Video &v = video("gradient64");
    for (int hash = 1; hash <= 3; hash++)
    {
        Encoded e = encode(v, [hash](zolt_param_t &p) { p.decodedPictureHashSEI = hash; });
        // The unaltered stream has to pass first, otherwise the failure expected below could have
        // another cause.
        ASSERT_EQ("", checkAgainstDecoder(e, v, hash));
        // the last byte before the trailing bits of the last SEI belongs to the Cr hash
        e.stream[e.stream.size() - 2] ^= 0x01;
        // The changed bit is outside the slices, so the samples still equal the reconstruction and
        // the number of SEI units is the same. Only the decoder's own hash check can notice it,
        // which shows that the check is active for each of the three hash types.
        EXPECT_NE("", checkAgainstDecoder(e, v, hash)) << "hash type " << hash;
    }
}

// The per-picture debug lines and the summary agree with PSNR and SSIM computed from the reconstruction.
TEST(ConformanceHarness, ReportedPsnrMatchesReconstruction)
{
    const Video &v = video("foreman_176x144");
    ASSERT_FALSE(v.frames.empty());
    std::string log;
    Encoded e = encodeWithBinary(v, { "--log", "3", "--qp", "27", "--ssim" }, &log);
    ASSERT_EQ("", checkAgainstDecoder(e, v, 1));

    std::vector<double> reported[3], ssim;
    double summary[3] = { 0, 0, 0 }, kbps = 0, ssimMean = -1, ssimDb = -1;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
    {
        double y, u, w;
        size_t at = line.find("[Y:");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "[Y:%lf U:%lf V:%lf]", &y, &u, &w) == 3)
        {
            reported[0].push_back(y);
            reported[1].push_back(u);
            reported[2].push_back(w);
        }
        double db;
        at = line.find("[SSIM Y:");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "[SSIM Y:%lf (%lf dB)]", &y, &db) == 2)
        {
            ssim.push_back(y);
            // both printed rounded: SSIM to 4 decimals (its dB move by 10 / ln 10 / (1 - y) per unit), dB to 2
            EXPECT_NEAR(db, -10 * std::log10(1 - y), 0.005 + 0.00005 * 10 / std::log(10.0) / (1 - y)) << line;
        }
        if (line.rfind("zolt [info]: SSIM Mean Y: ", 0) == 0)
        {
            ASSERT_EQ(2, std::sscanf(line.c_str(), "zolt [info]: SSIM Mean Y: %lf (%lf dB)", &ssimMean, &ssimDb));
        }
        if (line.find("global:") != std::string::npos)
        {
            ASSERT_EQ(4, std::sscanf(line.c_str() + line.find("kb/s:"), "kb/s: %lf PSNR Mean: Y:%lf U:%lf V:%lf",
                                     &kbps, &summary[0], &summary[1], &summary[2]));
        }
    }
    ASSERT_EQ(v.frames.size(), reported[0].size()) << log;
    // intra pictures at --qp 27 code at the I offset, show GOP depths, and list no references
    EXPECT_NE(std::string::npos, log.find("POC    0 ( I-SLICE, nQP 24 QP 24 Depth 0)")) << log;
    EXPECT_NE(std::string::npos, log.find("POC    1 ( I-SLICE, nQP 24 QP 24 Depth 0)")) << log;
    EXPECT_EQ(std::string::npos, log.find(" [L")) << log;
    for (int plane = 0; plane < 3; plane++)
    {
        size_t luma = (size_t)v.width * v.height, offset = plane ? luma + (plane - 1) * luma / 4 : 0;
        size_t samples = plane ? luma / 4 : luma;
        double mean = 0;
        for (size_t i = 0; i < v.frames.size(); i++)
        {
            double sse = 0;
            for (size_t k = offset; k < offset + samples; k++)
            {
                double d = (double)v.frames[i][k] - e.recon[i][k];
                sse += d * d;
            }
            double psnr = sse ? 10 * std::log10(65025.0 * samples / sse) : 99.99;
            EXPECT_NEAR(psnr, reported[plane][i], 0.005) << "plane " << plane << " picture " << i;
            mean += psnr / v.frames.size();
        }
        EXPECT_NEAR(mean, summary[plane], 0.0005) << "plane " << plane;
    }
    ASSERT_EQ(v.frames.size(), ssim.size()) << log;
    double ssimSum = 0;
    for (size_t i = 0; i < v.frames.size(); i++)
    {
        double expected = zolt_test::textbookSSIM(v.frames[i].data(), e.recon[i].data(), v.width, v.width, v.height);
        EXPECT_NEAR(expected, ssim[i], 0.00005) << "picture " << i;
        ssimSum += expected;
    }
    EXPECT_NEAR(ssimSum / v.frames.size(), ssimMean, 0.00005) << log;
    // The mean is printed to 4 decimals and the dB to 2: the dB of the printed mean may be off by the first
    // rounding times the slope of the dB, 10 / (ln 10 (1 - s)), plus the second.
    const double dbSlope = 10 / (std::log(10.0) * (1 - ssimMean));
    EXPECT_NEAR(-10 * std::log10(1 - ssimMean), ssimDb, 0.00005 * dbSlope + 0.005) << log;
    // the rate counts the slice NAL units only: no start codes, parameter sets or hash SEI
    double sliceBytes = 0;
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < e.stream.size(); i++)
        if (e.stream[i] == 0 && e.stream[i + 1] == 0 && e.stream[i + 2] == 1)
            starts.push_back(i + 3);
    for (size_t k = 0; k < starts.size(); k++)
    {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : e.stream.size();
        if (end > starts[k] && e.stream[end - 1] == 0)
            end--;   // the leading zero of a four-byte start code
        if (((e.stream[starts[k]] >> 1) & 63) < 32)
            sliceBytes += end - starts[k];
    }
    EXPECT_NEAR(sliceBytes * 8 * v.fps / 1000 / v.frames.size(), kbps, 0.005);
}

} // namespace
