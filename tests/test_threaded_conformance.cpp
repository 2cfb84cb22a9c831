// Threaded coding: one stream whatever the pool and frame-thread counts, one substream per CTU row
// with entry points that land on the substreams, and whole pictures after an interrupt.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/api_encode.h"
#include "support/clip.h"
#include "support/decoder.h"
#include "support/process.h"
#include "support/syntax_reader.h"
#include "zolt.h"

namespace {

typedef std::vector<uint8_t> Bytes;

using zolt_test::Clip;
using zolt_test::loadClip;

enum Texture { MIXED, FLAT };

// MIXED: CTU-sized patches of noise, edges and ramps that move from frame to frame, so that the
// coding decisions (and so the CABAC states each row hands down) differ from CTU to CTU.
Clip makeClip(Texture texture, int width, int height, int frames)
{
    Clip c{ width, height, {} };
    std::mt19937 rng(7);
    for (int f = 0; f < frames; f++)
    {
        Bytes pic;
        for (int plane = 0; plane < 3; plane++)
        {
            int w = plane ? width / 2 : width, h = plane ? height / 2 : height;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                {
                    int kind = ((x + 7 * f) / 24 + (y / 24) * 3) % 3;
                    int v = texture == FLAT ? 120 + plane * 4
                          : kind == 0     ? (int)(rng() & 255)
                          : kind == 1     ? (((x + f) / 4 + y / 3) & 1) * 180 + 30
                                          : (x * 2 + y * 3 + f * 5) & 255;
                    pic.push_back((uint8_t)v);
                }
        }
        c.frames.push_back(pic);
    }
    return c;
}

// A textured scene panned by (dx, dy) samples per picture: every block's content is found exactly in
// the previous picture at vector (dx, dy), further than the search may reach when it points down.
Clip makePan(int width, int height, int frames, int dx, int dy)
{
    Clip c{ width, height, {} };
    auto sample = [](int x, int y, int plane) {
        uint32_t h = (uint32_t)(x >> 3) * 73856093u ^ (uint32_t)(y >> 3) * 19349663u ^ (uint32_t)plane * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return (uint8_t)(((h >> 8) & 127) + ((x + 2 * y) & 63) + 32);
    };
    for (int f = 0; f < frames; f++)
    {
        Bytes pic;
        for (int plane = 0; plane < 3; plane++)
        {
            const int shift = plane ? 1 : 0, w = width >> shift, h = height >> shift;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    pic.push_back(sample(x + ((f * dx) >> shift) + 4096, y + ((f * dy) >> shift) + 4096, plane));
        }
        c.frames.push_back(pic);
    }
    return c;
}

bool wideSweep()
{
    const char *env = std::getenv("ZOLT_CONFORMANCE_WIDE");
    return env && *env && *env != '0';
}

typedef zolt_test::EncodedStream Stream;

enum SaoMode { SAO_ROWS, SAO_ROWS_WITH_BOUNDARY, SAO_PICTURE };

// CQP with MD5 hashes, deblocking and SAO; all-intra unless keyint and bframes say otherwise. The CTU size
// is process-wide: every in-process encode here uses 32, for more rows and columns per picture at a small size.
Stream encodeInProcess(const Clip &c, int poolThreads, int frameThreads, bool wpp, SaoMode sao = SAO_ROWS,
                       int keyint = 1, int bframes = 0, int merange = 0,
                       const std::function<void(zolt_param_t &)> &more = nullptr)
{
    zolt_param_t p;
    zolt_param_default(&p);
    p.maxCUSize = 32;
    p.logLevel = ZOLT_LOG_ERROR;
    p.sourceWidth = c.width;
    p.sourceHeight = c.height;
    p.frameRate = 25;
    p.keyframeMax = keyint;
    p.bframes = bframes;
    p.decodedPictureHashSEI = 1;
    p.poolNumThreads = poolThreads;
    p.frameNumThreads = frameThreads;
    p.bEnableWavefront = wpp;
    p.bEnableLoopFilter = 1;
    p.bEnableSAO = 1;
    p.saoLcuBasedOptimization = sao != SAO_PICTURE;
    p.saoLcuBoundary = sao == SAO_ROWS_WITH_BOUNDARY;
    if (merange)
        p.searchRange = merange;
    if (more)
        more(p);
    return zolt_test::encodeThroughApi(p, c.frames);
}

// Decodes sequentially, which also checks the entry points, and for wavefront streams with
// decoder threads, which start every substream at its entry point; compares with the reconstruction.
std::string checkDecodes(const Stream &s, size_t pictures, bool wavefront)
{
    if (!s.opened)
        return "encoder refused the parameters";
    if (s.recon.size() != pictures)
        return "encoder output " + std::to_string(s.recon.size()) + " of " + std::to_string(pictures) + " pictures";
    for (int threads : { 0, 4 })
    {
        if (threads && !wavefront)
            break;
        zolt_test::DecodeResult d = zolt_test::decodeAnnexB(s.stream, threads);
        std::string how = threads ? " (decoder threads)" : "";
        if (!d.ok())
            return (d.available ? d.describe() : "built without libde265") + how;
        if (d.pictures.size() != pictures)
            return "decoded " + std::to_string(d.pictures.size()) + " pictures" + how;
        for (size_t i = 0; i < pictures; i++)
        {
            Bytes samples(d.pictures[i].planes[0]);
            samples.insert(samples.end(), d.pictures[i].planes[1].begin(), d.pictures[i].planes[1].end());
            samples.insert(samples.end(), d.pictures[i].planes[2].begin(), d.pictures[i].planes[2].end());
            if (samples != s.recon[i])
                return "picture " + std::to_string(i) + " differs from the reconstruction" + how;
        }
    }
    return "";
}

// The wavefront layout of every slice: substream sizes as the entry points give them, and how
// many emulation prevention bytes fall inside the substreams that have an entry point after them.
struct SliceLayout
{
    int64_t syncFlag = -1;
    std::vector<std::vector<size_t>> substreamSizes;   // per slice, in NAL payload bytes
    int emulationsInsideEntryPoints = 0;
    std::string problem;
};

SliceLayout sliceLayout(const Bytes &stream)
{
    SliceLayout layout;
    zolt_test::Elements sps, pps;
    std::vector<Bytes> units;
    for (size_t i = 0; i + 3 <= stream.size();)
    {
        if (!(stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1))
        {
            i++;
            continue;
        }
        size_t start = i + 3, end = start;
        while (end + 3 <= stream.size() && !(stream[end] == 0 && stream[end + 1] == 0 && stream[end + 2] <= 1))
            end++;
        if (end + 3 > stream.size())
            end = stream.size();
        units.emplace_back(stream.begin() + start, stream.begin() + end);
        i = end;
    }
    for (const Bytes &unit : units)
    {
        zolt_test::NalUnit nal = zolt_test::parseNalUnit(unit);
        if (nal.type == 33)
            sps = zolt_test::parseSPS(nal.rbsp);
        else if (nal.type == 34)
        {
            pps = zolt_test::parsePPS(nal.rbsp);
            layout.syncFlag = pps["entropy_coding_sync_enabled_flag"];
        }
        if (nal.type >= 32)
            continue;
        zolt_test::Elements h = zolt_test::parseSliceHeader(nal.rbsp, nal.type, sps, pps);
        if (h["error"])
        {
            layout.problem = "slice header does not parse";
            return layout;
        }
        // RBSP offset of the slice data to payload offset: walk the escaped bytes after the NAL header
        size_t rbspTarget = (size_t)h["slice_data_offset"], rbsp = 0, at = 2;
        for (int zeros = 0; rbsp < rbspTarget && at < unit.size(); at++)
        {
            if (zeros >= 2 && unit[at] == 3)
            {
                zeros = 0;
                continue;
            }
            zeros = unit[at] ? 0 : zeros + 1;
            rbsp++;
        }
        std::vector<size_t> sizes;
        size_t begin = at;
        for (int64_t k = 0; k < h["num_entry_point_offsets"]; k++)
        {
            size_t size = (size_t)h["entry_point_offset_minus1[" + std::to_string(k) + "]"] + 1;
            if (begin + size >= unit.size())
            {
                layout.problem = "entry points run past the slice data";
                return layout;
            }
            for (size_t b = begin + 2; b < begin + size; b++)
                layout.emulationsInsideEntryPoints += unit[b] == 3 && unit[b - 1] == 0 && unit[b - 2] == 0;
            // each substream ends with its alignment bit, so its last byte is never zero
            if (unit[begin + size - 1] == 0)
                layout.problem = "substream " + std::to_string(k) + " does not end on its alignment";
            sizes.push_back(size);
            begin += size;
        }
        sizes.push_back(unit.size() - begin);
        layout.substreamSizes.push_back(sizes);
    }
    return layout;
}

std::string tempPath(const std::string &name)
{
    return "/tmp/zolt_threads_" + std::to_string(getpid()) + "_" + name;
}

void writeY4m(const Clip &c, const std::string &path)
{
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W" << c.width << " H" << c.height << " F25:1 Ip A1:1 C420jpeg\n";
    for (const Bytes &f : c.frames)
    {
        out << "FRAME\n";
        out.write((const char *)f.data(), f.size());
    }
}

Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Bytes> splitPictures(const Bytes &raw, const Clip &c)
{
    size_t size = (size_t)c.width * c.height * 3 / 2;
    std::vector<Bytes> pictures;
    for (size_t pos = 0; pos + size <= raw.size(); pos += size)
        pictures.emplace_back(raw.begin() + pos, raw.begin() + pos + size);
    return pictures;
}

std::vector<std::string> binaryArgs(const std::string &in, const std::string &out, const std::string &recon,
                                    const std::vector<std::string> &extra)
{
    std::vector<std::string> args = { ZOLT_BINARY, "--keyint", "1", "--hash", "1", "--no-progress", "--log", "0" };
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), { "-o", out, "--recon", recon, in });
    return args;
}

// Reads stream and reconstruction written by the binary, then removes the files.
Stream collectFiles(const Clip &c, const std::string &in, const std::string &out, const std::string &recon)
{
    Stream s;
    s.stream = readFile(out);
    s.recon = splitPictures(readFile(recon), c);
    for (const std::string &path : { in, out, recon })
        std::remove(path.c_str());
    return s;
}

// The first layout's stream (a wavefront one unless said otherwise) must decode to its reconstruction; every
// later one must give the same bytes and reconstruction.
void expectSameAsFirstLayout(Stream &reference, const Stream &s, size_t pictures, const std::string &name,
                             bool wavefront = true)
{
    if (reference.stream.empty())
    {
        ASSERT_EQ("", checkDecodes(s, pictures, wavefront)) << name;
        reference = s;
        return;
    }
    EXPECT_TRUE(reference.stream == s.stream && reference.recon == s.recon)
        << name << " differs from the first layout's stream";
}

} // namespace

// Decisions do not depend on scheduling: with wavefront rows every pool size and frame-thread
// count gives the same bytes; without, every frame-thread count does. The SAO modes that make the
// filter trail the rows by two or filter the whole picture at the end are included. Real content
// over several GOP depths, where a frame encoder's earlier pictures could steer SAO.
TEST(ThreadedConformance, SameStreamForEveryThreadCount)
{
    const Clip clip = loadClip(std::string(ZOLT_TEST_DATA) + "/foreman_176x144_5f.y4m", 4);
    ASSERT_EQ(4u, clip.frames.size());
    struct Case
    {
        SaoMode sao;
        bool wpp;
        int pool, frames;
    };
    const Case cases[] = {
        { SAO_ROWS, true, 2, 1 },  { SAO_ROWS, true, 4, 1 },  { SAO_ROWS, true, 15, 1 },
        { SAO_ROWS, true, 2, 2 },  { SAO_ROWS, true, 4, 2 },  { SAO_ROWS, true, 15, 2 },
        { SAO_ROWS, true, 2, 4 },  { SAO_ROWS, true, 4, 4 },  { SAO_ROWS, true, 15, 4 },
        { SAO_ROWS, false, 0, 1 }, { SAO_ROWS, false, 0, 2 }, { SAO_ROWS, false, 0, 4 },
        { SAO_ROWS_WITH_BOUNDARY, true, 2, 1 }, { SAO_ROWS_WITH_BOUNDARY, true, 15, 3 },
        { SAO_PICTURE, true, 2, 1 },            { SAO_PICTURE, true, 15, 3 },
    };
    std::map<std::pair<int, bool>, Bytes> first;
    for (const Case &c : cases)
    {
        std::string name = "SAO mode " + std::to_string(c.sao) + (c.wpp ? ", wpp" : ", no wpp") + ", pool " +
                           std::to_string(c.pool) + ", " + std::to_string(c.frames) + " frame threads";
        Stream s = encodeInProcess(clip, c.pool, c.frames, c.wpp, c.sao);
        ASSERT_EQ("", checkDecodes(s, clip.frames.size(), c.wpp)) << name;
        SliceLayout layout = sliceLayout(s.stream);
        ASSERT_EQ("", layout.problem) << name;
        EXPECT_EQ(c.wpp ? 1 : 0, layout.syncFlag) << name;
        for (const std::vector<size_t> &slice : layout.substreamSizes)
            EXPECT_EQ(c.wpp ? 5u : 1u, slice.size()) << name;   // 144 / 32 rounded up
        Bytes &reference = first[{ c.sao, c.wpp }];
        if (reference.empty())
            reference = s.stream;
        else
            EXPECT_TRUE(reference == s.stream) << name << " differs from the first stream of its kind";
    }
}

// P and B pictures reference each other across frame encoders, each CTU row waiting only for the
// reference rows its motion may reach: the stream still depends on the input and the options alone, also
// where the motion is larger than that reach (pans of 30+ samples per picture) and for the largest search
// range. Several encoders wait on the same reference with B pictures and three or more frame threads.
// ZOLT_CONFORMANCE_WIDE=1 sweeps every layout of 2..15 pool threads and 1..6 frame threads.
TEST(ThreadedConformance, InterStreamsAreTheSameForEveryThreadLayout)
{
    const Clip foreman = loadClip(std::string(ZOLT_TEST_DATA) + "/foreman_176x144_5f.y4m", 5);
    ASSERT_EQ(5u, foreman.frames.size());
    const Clip down = makePan(192, 256, 6, 0, 36), across = makePan(256, 192, 6, 40, -31);
    struct Case
    {
        const char *name;
        const Clip &clip;
        int bframes, merange;
    };
    std::vector<Case> cases = {
        { "foreman", foreman, 0, 0 },       { "foreman", foreman, 1, 0 },
        { "downward pan", down, 0, 0 },     { "downward pan", down, 1, 16 },
        { "sideways pan", across, 1, 0 },   { "downward pan", down, 1, 8191 },
    };
    std::vector<std::pair<int, int>> layouts = { { 2, 1 }, { 4, 3 }, { 15, 6 } };   // pool, frame threads
    if (wideSweep())
    {
        cases.clear();
        for (const auto &clip : { std::make_pair("foreman", &foreman), std::make_pair("downward pan", &down),
                                  std::make_pair("sideways pan", &across) })
            for (int bframes : { 0, 1 })
                for (int merange : { 0, 16, 8191 })
                    cases.push_back({ clip.first, *clip.second, bframes, merange });
        layouts.clear();
        for (int pool = 2; pool <= 15; pool++)
            for (int frames = 1; frames <= 6; frames++)
                layouts.push_back({ pool, frames });
    }
    for (const Case &c : cases)
    {
        Stream reference;
        for (const auto &l : layouts)
        {
            std::string name = std::string(c.name) + ", bframes " + std::to_string(c.bframes) + ", merange " +
                               std::to_string(c.merange) + ", pool " + std::to_string(l.first) + ", " +
                               std::to_string(l.second) + " frame threads";
            Stream s = encodeInProcess(c.clip, l.first, l.second, true, SAO_ROWS, 30, c.bframes, c.merange);
            ASSERT_NO_FATAL_FAILURE(expectSameAsFirstLayout(reference, s, c.clip.frames.size(), name));
        }
    }
}

// Per-CU QPs come from the source and the lookahead alone: adaptive quantisation, cutree with constant QP and
// with CRF, and both together give one stream for every pool size and frame-thread count (one pool worker
// codes without wavefront rows, so those layouts are compared among themselves).
TEST(ThreadedConformance, PerCuQpStreamsAreTheSameForEveryThreadLayout)
{
    const Clip foreman = loadClip(std::string(ZOLT_TEST_DATA) + "/foreman_176x144_5f.y4m", 5);
    ASSERT_EQ(5u, foreman.frames.size());
    struct Case
    {
        const char *name;
        int bframes;
        std::function<void(zolt_param_t &)> setup;
    };
    const Case cases[] = {
        { "aq, groups of 8", 0, [](zolt_param_t &p) { p.aqMode = 1; p.qgSize = 8; } },
        { "cutree, B", 1, [](zolt_param_t &p) { p.bEnableCutree = 1; } },
        { "cutree and aq, CRF, B", 1, [](zolt_param_t &p) {
              p.bEnableCutree = 1; p.aqMode = 1; p.qgSize = 16; p.rc.rateControlMode = ZOLT_RC_CRF; p.crf = 26; } },
    };
    for (const Case &c : cases)
    {
        std::map<bool, Stream> references;
        for (int pool : { 1, 4, 15 })
            for (int frames : { 1, 4 })
            {
                const std::string name = std::string(c.name) + ", pool " + std::to_string(pool) + ", " +
                                         std::to_string(frames) + " frame threads";
                Stream s = encodeInProcess(foreman, pool, frames, true, SAO_ROWS, 30, c.bframes, 0, c.setup);
                ASSERT_NO_FATAL_FAILURE(
                    expectSameAsFirstLayout(references[pool > 1], s, foreman.frames.size(), name, pool > 1));
            }
    }
}

// Small CTUs make many short rows that stop on their references and resume often, also while the
// row above holds them back; the CTU size is process-wide, so these run through the binary.
TEST(ThreadedConformance, InterStreamsWithSmallCtusAreTheSameForEveryThreadLayout)
{
    const Clip foreman = loadClip(std::string(ZOLT_TEST_DATA) + "/foreman_176x144_5f.y4m", 5);
    const Clip pan = makePan(256, 192, 6, 20, 12);
    const Clip longPan = makePan(256, 192, 12, 20, 12);
    struct Case
    {
        const char *name;
        const Clip &clip;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        { "foreman", foreman, { "--bframes", "0" } },
        { "foreman, B", foreman, { "--bframes", "1" } },
        { "pan, B, SAO boundary statistics", pan, { "--bframes", "1", "--sao-lcu-bounds", "1" } },
        { "pan, merange 16", pan, { "--bframes", "0", "--merange", "16" } },
        { "foreman, 4 references", foreman, { "--ref", "4" } },
        { "pan, pyramids of up to 5 B, 3 references", longPan, { "--bframes", "5", "--b-adapt", "2", "--ref", "3" } },
    };
    const std::pair<int, int> layouts[] = { { 2, 1 }, { 8, 3 }, { 15, 6 }, { 8, 3 } };   // pool, frame threads
    for (const Case &c : cases)
    {
        Stream reference;
        for (const auto &l : layouts)
        {
            const std::string name = std::string(c.name) + ", pool " + std::to_string(l.first) + ", " +
                                     std::to_string(l.second) + " frame threads";
            std::string in = tempPath("small.y4m"), out = tempPath("small.hevc"), recon = tempPath("small.yuv");
            writeY4m(c.clip, in);
            std::vector<std::string> extra = { "--ctu", "16", "--keyint", "30", "--threads", std::to_string(l.first),
                                               "--frame-threads", std::to_string(l.second) };
            extra.insert(extra.end(), c.options.begin(), c.options.end());
            zolt_test::ProcessResult r = zolt_test::runProcess(binaryArgs(in, out, recon, extra));
            Stream s = collectFiles(c.clip, in, out, recon);
            ASSERT_EQ(0, r.status) << name << ": " << r.err;
            s.opened = true;
            ASSERT_NO_FATAL_FAILURE(expectSameAsFirstLayout(reference, s, c.clip.frames.size(), name));
        }
    }
}

// A pool of one worker cannot run a wavefront: the stream is then coded and signalled without it.
TEST(ThreadedConformance, SingleWorkerSwitchesWavefrontOff)
{
    const Clip clip = makeClip(MIXED, 128, 136, 1);
    Stream s = encodeInProcess(clip, 1, 1, true);
    ASSERT_EQ("", checkDecodes(s, 1, false));
    SliceLayout layout = sliceLayout(s.stream);
    EXPECT_EQ(0, layout.syncFlag);
    ASSERT_EQ(1u, layout.substreamSizes.size());
    EXPECT_EQ(1u, layout.substreamSizes[0].size());
}

// One substream per CTU row, whatever the shape: a single row, a single column, and more rows
// than one bitmap word holds (the flat content puts emulation prevention bytes into substreams).
TEST(ThreadedConformance, OneSubstreamPerCtuRow)
{
    struct Case
    {
        const char *name;
        Texture texture;
        int width, height, ctu, rows;
        bool emulations;
    };
    const Case cases[] = {
        { "one CTU row", MIXED, 256, 48, 64, 1, false },
        { "one CTU column", MIXED, 48, 256, 64, 4, false },
        { "one CTU column of 16", MIXED, 16, 200, 16, 13, false },
        { "65 rows", MIXED, 64, 1040, 16, 65, false },
        { "65 flat rows", FLAT, 64, 1040, 16, 65, true },
    };
    for (const Case &c : cases)
    {
        const Clip clip = makeClip(c.texture, c.width, c.height, 2);
        std::string in = tempPath("rows.y4m"), out = tempPath("rows.hevc"), recon = tempPath("rows.yuv");
        writeY4m(clip, in);
        zolt_test::ProcessResult r = zolt_test::runProcess(binaryArgs(in, out, recon, {
            "--ctu", std::to_string(c.ctu), "--qp", c.texture == FLAT ? "10" : "30", "--threads", "4",
            "--frame-threads", "2" }));
        Stream s = collectFiles(clip, in, out, recon);
        ASSERT_EQ(0, r.status) << c.name << ": " << r.err;
        s.opened = true;
        EXPECT_EQ("", checkDecodes(s, clip.frames.size(), true)) << c.name;
        SliceLayout layout = sliceLayout(s.stream);
        ASSERT_EQ("", layout.problem) << c.name;
        EXPECT_EQ(1, layout.syncFlag) << c.name;
        ASSERT_EQ(clip.frames.size(), layout.substreamSizes.size()) << c.name;
        for (const std::vector<size_t> &slice : layout.substreamSizes)
            EXPECT_EQ((size_t)c.rows, slice.size()) << c.name;
        if (c.emulations)
        {
            EXPECT_GT(layout.emulationsInsideEntryPoints, 0) << c.name << ": the case lost its point";
        }
    }
}

// SIGINT while frames and rows are in flight: the run ends, and what it wrote is a valid stream
// of whole pictures that match the reconstruction file.
TEST(ThreadedConformance, InterruptLeavesWholePictures)
{
    const Clip clip = makeClip(MIXED, 352, 288, 40);
    std::string in = tempPath("int.y4m"), out = tempPath("int.hevc"), recon = tempPath("int.yuv");
    writeY4m(clip, in);
    std::vector<std::string> args = binaryArgs(in, out, recon, { "--threads", "4", "--frame-threads", "3" });
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // interrupt once the first pictures are out, long before the end
    const size_t picture = (size_t)clip.width * clip.height * 3 / 2;
    int status = 0;
    bool exited = false;
    for (int waited = 0; waited < 60000 && !exited; waited += 5)
    {
        struct stat st;
        if (stat(recon.c_str(), &st) == 0 && (size_t)st.st_size >= 2 * picture)
            break;
        exited = waitpid(pid, &status, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(exited) << "the encode ended before it could be interrupted";
    kill(pid, SIGINT);
    for (int waited = 0; waited < 60000 && !exited; waited += 5)
    {
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!exited)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!exited)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(exited) << "the interrupted encode hangs";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(130, WEXITSTATUS(status));
    Stream s = collectFiles(clip, in, out, recon);
    s.opened = true;
    ASSERT_GE(s.recon.size(), 2u);
    EXPECT_LT(s.recon.size(), clip.frames.size()) << "the interrupt came too late to test anything";
    EXPECT_EQ("", checkDecodes(s, s.recon.size(), true));
}
