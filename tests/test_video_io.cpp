// Raw and Y4M readers and writers: formats, header tags, hostile headers, counting, skipping, POC-ordered output.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/input.h"
#include "cli/output.h"
#include "common/base/textparse.h"

using namespace zolt;

namespace {

// Fixture for tests that touch the disk. Names obtained through path() or write() are remembered
// and deleted after the test, including when an assertion ended it early.
class VideoFiles : public testing::Test
{
protected:
    std::vector<std::string> created;

    // The process id keeps parallel test runs apart. The name is recorded before any file exists,
    // so a file later created there by an Output is cleaned up as well. Within one test, names
    // must differ or the files overwrite each other.
    std::string path(const std::string &name)
    {
        std::string p = testing::TempDir() + "zolt_io_" + std::to_string(getpid()) + "_" + name;
        created.push_back(p);
        return p;
    }

    std::string write(const std::string &name, const std::string &bytes)
    {
        std::string p = path(name);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the caller opens it. Binary mode keeps the bytes exact.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // Returns an empty string for a missing file as well as for an empty one. An Output must be
    // released before its file is read here, or buffered data may not have arrived.
    static std::string read(const std::string &p)
    {
        std::ifstream is(p, std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }

    // The result of remove is ignored because some recorded paths may never have been created or
    // are already gone.
    void TearDown() override
    {
        for (const std::string &p : created)
            remove(p.c_str());
    }
};

// A w x h frame whose every byte is fill.
std::string frame(int w, int h, char fill)
{
    // 4:2:0 layout: a full-size luma plane plus two quarter-size chroma planes, so 2x2 takes 6
    // bytes and 416x240 takes 149760. The cast makes the product 64 bits wide on 64-bit platforms.
    return std::string((size_t)w * h * 3 / 2, fill);
}

struct HeaderCase
{
    const char *header;
    int width, height, rateNum, rateDenom;
    double rate;
};

// Googletest finds this overload by argument type and prints the header line in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.header; }

class Y4MHeader : public VideoFiles, public testing::WithParamInterface<HeaderCase> {};

TEST_P(Y4MHeader, SizeAndRate)
{
    const HeaderCase &c = GetParam();
    // The file holds the header line and no frames, so everything checked here must come from the
    // header. The checks are EXPECT rather than ASSERT so that release() is always reached.
    std::string p = write("h.y4m", std::string(c.header) + "\n");
    Input *in = Input::open(p.c_str());
    EXPECT_FALSE(in->isFail()) << in->getError();
    EXPECT_EQ(in->getWidth(), c.width);
    EXPECT_EQ(in->getHeight(), c.height);
    EXPECT_EQ(in->getRateNum(), c.rateNum);
    EXPECT_EQ(in->getRateDenom(), c.rateDenom);
    EXPECT_DOUBLE_EQ(in->getRate(), c.rate);
    in->release();
}

// A decimal rate becomes a fraction (29.97 is 2997 / 100), and a zero on either side of the ratio
// gives 0 / 0 with rate 0. Repeated tags are allowed and the last one wins, with the ratio kept
// unreduced: F50:2 stays 50 / 2. The 16888x2110 case has 35633680 luma samples, just under the
// limit of 35651584.
INSTANTIATE_TEST_SUITE_P(Table, Y4MHeader, testing::Values(
    HeaderCase{ "YUV4MPEG2 W416 H240 F30:1 Ip A1:1 C420jpeg", 416, 240, 30, 1, 30.0 },
    HeaderCase{ "YUV4MPEG2 W176 H144 F30000:1001", 176, 144, 30000, 1001, 30000.0 / 1001 },
    HeaderCase{ "YUV4MPEG2 W176 H144 F25:1 C420", 176, 144, 25, 1, 25.0 },
    HeaderCase{ "YUV4MPEG2 W176 H144 F29.97 C420paldv", 176, 144, 2997, 100, 29.97 },
    HeaderCase{ "YUV4MPEG2 W176 H144 F30:0 C420mpeg2", 176, 144, 0, 0, 0.0 },
    HeaderCase{ "YUV4MPEG2 W176 H144 F0:1", 176, 144, 0, 0, 0.0 },
    HeaderCase{ "YUV4MPEG2 W8 H8 W176 H144 F24:1 F50:2", 176, 144, 50, 2, 25.0 },
    HeaderCase{ "YUV4MPEG2 W16888 H2110 XCOMMENT=anything", 16888, 2110, 0, 0, 0.0 }));

struct HostileCase
{
    const char *header;
    const char *error;
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.header; }

class Y4MHostileHeader : public VideoFiles, public testing::WithParamInterface<HostileCase> {};

TEST_P(Y4MHostileHeader, RefusedWithReason)
{
    // A proper frame follows the bad header, so the refusal to read a picture must come from the
    // header and not from absent data.
    std::string p = write("bad.y4m", std::string(GetParam().header) + "\n" + "FRAME\n" + frame(16, 16, 1));
    // open() hands back an object even when the input is refused. The caller asks isFail() for the
    // outcome and must still call release().
    Input *in = Input::open(p.c_str());
    EXPECT_TRUE(in->isFail());
    EXPECT_EQ(in->getError(), GetParam().error);
    EXPECT_EQ(in->guessFrameCount(), 0);
    zolt_picture_t pic;
    EXPECT_FALSE(in->readPicture(pic));
    in->release();
}

// The texts are compared exactly, including the offending tag. With neither W nor H there is a
// message of its own, while one missing tag counts as 0 ("16x0"). The two size limits are tested
// apart: 16890x16 breaks only the side limit, 8192x8192 only the area limit with 67108864 samples.
// 2147483647.5 is refused because its fraction 21474836475 / 10 does not fit a 32-bit integer.
INSTANTIATE_TEST_SUITE_P(Table, Y4MHostileHeader, testing::Values(
    HostileCase{ "", "Y4M header: no YUV4MPEG2 signature" },
    HostileCase{ "YUV4MPEG W16 H16", "Y4M header: no YUV4MPEG2 signature" },
    HostileCase{ "YUV4MPEG2W16 H16", "Y4M header: no YUV4MPEG2 signature" },
    HostileCase{ "YUV4MPEG2 F25:1", "Y4M header: no picture size (W and H tags)" },
    HostileCase{ "YUV4MPEG2 W99999999999 H16", "Y4M header: invalid width <W99999999999>" },
    HostileCase{ "YUV4MPEG2 W-5 H16", "Y4M header: invalid width <W-5>" },
    HostileCase{ "YUV4MPEG2 Wabc H16", "Y4M header: invalid width <Wabc>" },
    HostileCase{ "YUV4MPEG2 W16 H1x6", "Y4M header: invalid height <H1x6>" },
    HostileCase{ "YUV4MPEG2 W16 H", "Y4M header: invalid height <H>" },
    HostileCase{ "YUV4MPEG2 W0 H16", "Y4M header: picture size 0x16 is not supported: width and height must be greater than 0" },
    HostileCase{ "YUV4MPEG2 W16", "Y4M header: picture size 16x0 is not supported: width and height must be greater than 0" },
    HostileCase{ "YUV4MPEG2 W17 H16", "Y4M header: picture size 17x16 is not supported: width and height must be even for 4:2:0" },
    HostileCase{ "YUV4MPEG2 W16890 H16", "Y4M header: picture size 16890x16 is not supported: larger than the largest HEVC picture (16888 per side, 35651584 luma samples)" },
    HostileCase{ "YUV4MPEG2 W8192 H8192", "Y4M header: picture size 8192x8192 is not supported: larger than the largest HEVC picture (16888 per side, 35651584 luma samples)" },
    HostileCase{ "YUV4MPEG2 W16 H16 C422", "Y4M header: unsupported colour space (8-bit 4:2:0 only) <C422>" },
    HostileCase{ "YUV4MPEG2 W16 H16 C444", "Y4M header: unsupported colour space (8-bit 4:2:0 only) <C444>" },
    HostileCase{ "YUV4MPEG2 W16 H16 C420p10", "Y4M header: unsupported colour space (8-bit 4:2:0 only) <C420p10>" },
    HostileCase{ "YUV4MPEG2 W16 H16 Cmono", "Y4M header: unsupported colour space (8-bit 4:2:0 only) <Cmono>" },
    HostileCase{ "YUV4MPEG2 W16 H16 Fabc", "Y4M header: invalid frame rate <Fabc>" },
    HostileCase{ "YUV4MPEG2 W16 H16 F30:x", "Y4M header: invalid frame rate <F30:x>" },
    HostileCase{ "YUV4MPEG2 W16 H16 F99999999999:1", "Y4M header: invalid frame rate <F99999999999:1>" },
    HostileCase{ "YUV4MPEG2 W16 H16 F2147483647.5", "Y4M header: invalid frame rate <F2147483647.5>" },
    HostileCase{ "YUV4MPEG2 W16 H16 F1.1234567890", "Y4M header: invalid frame rate <F1.1234567890>" }));

TEST_F(VideoFiles, Y4MOverLongTagRefused)
{
    // The number is plain 16 after its leading zeros, so the length of the tag, 103 characters, is
    // what gets it refused. The message quotes only the first 64.
    std::string tag = "W" + std::string(100, '0') + "16";
    Input *in = Input::open(write("long.y4m", "YUV4MPEG2 " + tag + " H16\n").c_str());
    EXPECT_TRUE(in->isFail());
    EXPECT_EQ(in->getError(), "Y4M header: over-long tag <" + tag.substr(0, 64) + ">");
    in->release();
}

TEST_F(VideoFiles, Y4MHeaderWithoutEndOfLineRefused)
{
    // The tags themselves are complete and valid; only the final newline is absent. Such a header
    // may have lost further tags, so it is not accepted.
    Input *in = Input::open(write("cut.y4m", "YUV4MPEG2 W16 H16 F25:1").c_str());
    EXPECT_TRUE(in->isFail());
    EXPECT_EQ(in->getError(), "Y4M header: cut short (no end of line)");
    in->release();
}

TEST_F(VideoFiles, DirectoryRefused)
{
    // Both readers are covered, since the extension decides which one opens the path.
    for (const char *name : { "dir.y4m", "dir.yuv" })
    {
        std::string p = path(name);
        // The mode lets the owner open the directory, so permissions do not hide the result. mkdir
        // fails if the name already exists, which ends the test here.
        ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
        Input *in = Input::open(p.c_str());
        EXPECT_TRUE(in->isFail()) << name;
        EXPECT_EQ(in->getError(), "the input is a directory") << name;
        in->release();
        rmdir(p.c_str());
    }
}

TEST_F(VideoFiles, FactoryChoosesFormatByExactExtension)
{
    // Only the exact lower-case ending of the whole path selects Y4M. A different case, a further
    // extension or a directory name containing ".y4m" falls back to raw.
    const struct { const char *name; const char *format; } cases[] = {
        { "clip.y4m", "y4m" }, { "clip.Y4M", "yuv" }, { "clip.y4m.bak", "yuv" }, { "clip", "yuv" }, { "a.y4m/clip", "yuv" },
    };
    for (const auto &c : cases)
    {
        // The directory does not exist, so no files are needed: opening fails, yet getName() still
        // tells which reader was chosen.
        Input *in = Input::open((testing::TempDir() + "zolt_missing_dir/" + c.name).c_str());
        EXPECT_STREQ(in->getName(), c.format) << c.name;
        EXPECT_TRUE(in->isFail()) << c.name;
        in->release();
    }
    Output *out = Output::open((testing::TempDir() + "zolt_missing_dir/x.yuv").c_str(), 16, 16, 8, 30, 1);
    EXPECT_TRUE(out->isFail());
    out->release();
}

TEST_F(VideoFiles, RawCountSkipAndRead)
{
    const int w = 416, h = 240, frameSize = 149760;
    std::string bytes;
    // Each frame is filled with its own index, so any sample read back tells which frame it came
    // from.
    for (int i = 0; i < 10; i++)
        bytes += frame(w, h, (char)i);
    ASSERT_EQ(bytes.size(), 1497600u);
    // Five bytes after the tenth frame form an incomplete one, which the count must leave out and
    // the reader must report.
    std::string p = write("clip.yuv", bytes + "short");
    Input *in = Input::open(p.c_str());
    ASSERT_FALSE(in->isFail());
    EXPECT_EQ(in->guessFrameCount(), 0); // no size yet
    in->setDimensions(w, h);
    EXPECT_EQ(in->guessFrameCount(), 10);
    // The count is of frames still to come, so it drops from 10 to 7. Skipping comes after
    // setDimensions, because a raw file has no frame size of its own.
    in->skipFrames(3);
    EXPECT_EQ(in->guessFrameCount(), 7);

    zolt_picture_t pic;
    ASSERT_TRUE(in->readPicture(pic));
    const uint8_t *luma = (const uint8_t *)pic.planes[0];
    EXPECT_EQ(luma[0], 3);
    // The planes lie back to back in one buffer: the second starts 99840 bytes after the first and
    // the third after 124800.
    EXPECT_EQ((const uint8_t *)pic.planes[1] - luma, w * h);
    EXPECT_EQ((const uint8_t *)pic.planes[2] - luma, w * h + w * h / 4);
    EXPECT_EQ(pic.stride[0], w);
    EXPECT_EQ(pic.stride[1], w / 2);
    EXPECT_EQ(pic.stride[2], w / 2);
    EXPECT_EQ(pic.bitDepth, 8);
    // The index works out to 24959, the last byte of the third plane, which shows that the frame
    // was read to its very end.
    EXPECT_EQ(((const uint8_t *)pic.planes[2])[frameSize - w * h - w * h / 4 - 1], 3);
    for (int i = 4; i < 10; i++)
        ASSERT_TRUE(in->readPicture(pic)) << i;
    EXPECT_FALSE(in->readPicture(pic)); // the short tail is not a frame; skipped frames count in its index
    EXPECT_EQ(in->readEnd(), ReadEnd::ShortFrame);
    EXPECT_EQ(in->readProblem(), "frame 10 is cut short (5 of 149760 bytes)");
    EXPECT_TRUE(in->isEof());
    in->release();
}

TEST_F(VideoFiles, Y4MFramesWithParametersCountAndSkip)
{
    const int w = 2, h = 2; // frame of 6 bytes
    std::string bytes = "YUV4MPEG2 W2 H2 F25:1\n";
    for (int i = 0; i < 10; i++)
        bytes += std::string("FRAME Ip\n") + frame(w, h, (char)('a' + i));
    std::string p = write("params.y4m", bytes);
    Input *in = Input::open(p.c_str());
    ASSERT_FALSE(in->isFail()) << in->getError();
    // 10 frames of 15 bytes counted as frames of 12: parameters make the count too high
    EXPECT_EQ(in->guessFrameCount(), 12);
    // Skipping has to follow the real frame headers. Two frames take 30 bytes here, so stepping by
    // the 12 bytes used for the count would stop inside the second frame instead of at the one
    // filled with 'c'.
    in->skipFrames(2);
    zolt_picture_t pic;
    ASSERT_TRUE(in->readPicture(pic));
    EXPECT_EQ(((const char *)pic.planes[0])[0], 'c');
    for (int i = 3; i < 10; i++)
        ASSERT_TRUE(in->readPicture(pic)) << i;
    EXPECT_FALSE(in->readPicture(pic));
    EXPECT_EQ(in->readEnd(), ReadEnd::EndOfFile);
    EXPECT_EQ(in->readProblem(), "");
    in->release();
}

// One way for a file to end. The problem text numbers frames from 0, so after one good frame the
// broken one is frame 1.
struct ReadEndCase
{
    const char *name;
    std::string body; // after the header line of a 2x2 Y4M file, or the whole raw 2x2 file
    bool y4m;
    int frames;       // read before the end
    ReadEnd end;
    const char *problem;
};

void PrintTo(const ReadEndCase &c, std::ostream *os) { *os << c.name; }

class InputEnd : public VideoFiles, public testing::WithParamInterface<ReadEndCase> {};

TEST_P(InputEnd, FramesThenReason)
{
    const ReadEndCase &c = GetParam();
    std::string p = c.y4m ? write("end.y4m", "YUV4MPEG2 W2 H2 F25:1\n" + c.body) : write("end.yuv", c.body);
    Input *in = Input::open(p.c_str());
    // Needed by the raw cases, which have no header; for Y4M it repeats the size already given
    // there.
    in->setDimensions(2, 2);
    ASSERT_FALSE(in->isFail()) << in->getError();
    zolt_picture_t pic;
    for (int i = 0; i < c.frames; i++)
        ASSERT_TRUE(in->readPicture(pic)) << i;
    // The reason stays None as long as reads succeed; it is the failing read that sets it.
    EXPECT_EQ(in->readEnd(), ReadEnd::None);
    EXPECT_FALSE(in->readPicture(pic));
    EXPECT_EQ(in->readEnd(), c.end);
    EXPECT_EQ(in->readProblem(), c.problem);
    in->release();
}

// The fill byte 7 is not a letter of "FRAME", so frame data can't pass for a frame marker.
const std::string kFrame2x2 = frame(2, 2, 7);

// EndOfFile is reported only when the data stops exactly between frames. Input that runs out
// inside a marker, its parameters or the samples is ShortFrame, even with 0 of 6 bytes present. A
// complete but wrong marker is Malformed, and "FRAMEX" counts as wrong because the marker must be
// followed by a space or the end of the line.
INSTANTIATE_TEST_SUITE_P(Table, InputEnd, testing::Values(
    ReadEndCase{ "rawEnd", kFrame2x2 + kFrame2x2, false, 2, ReadEnd::EndOfFile, "" },
    ReadEndCase{ "rawShort", kFrame2x2 + "abc", false, 1, ReadEnd::ShortFrame, "frame 1 is cut short (3 of 6 bytes)" },
    ReadEndCase{ "y4mEnd", "FRAME\n" + kFrame2x2, true, 1, ReadEnd::EndOfFile, "" },
    ReadEndCase{ "y4mParameters", "FRAME Ip XA\n" + kFrame2x2, true, 1, ReadEnd::EndOfFile, "" },
    ReadEndCase{ "y4mShortData", "FRAME\n" + kFrame2x2 + "FRAME\nab", true, 1, ReadEnd::ShortFrame,
                 "frame 1 is cut short (2 of 6 bytes)" },
    ReadEndCase{ "y4mNoData", "FRAME\n", true, 0, ReadEnd::ShortFrame, "frame 0 is cut short (0 of 6 bytes)" },
    ReadEndCase{ "y4mShortMarker", "FRAME\n" + kFrame2x2 + "FRA", true, 1, ReadEnd::ShortFrame,
                 "frame 1 is cut short (in its frame header)" },
    ReadEndCase{ "y4mMarkerWithoutEndOfLine", "FRAME Ip", true, 0, ReadEnd::ShortFrame,
                 "frame 0 is cut short (in its frame header)" },
    ReadEndCase{ "y4mNoMarker", kFrame2x2 + kFrame2x2, true, 0, ReadEnd::Malformed, "frame 0: Y4M frame header missing" },
    ReadEndCase{ "y4mWrongMarker", "FRAME\n" + kFrame2x2 + "FRAMX\n" + kFrame2x2, true, 1, ReadEnd::Malformed,
                 "frame 1: Y4M frame header missing" },
    ReadEndCase{ "y4mMarkerRunOn", "FRAMEX\n" + kFrame2x2, true, 0, ReadEnd::Malformed,
                 "frame 0: Y4M frame header missing" }),
    [](const testing::TestParamInfo<ReadEndCase> &info) { return std::string(info.param.name); });

TEST_F(VideoFiles, SharedClipHeader)
{
    Input *in = Input::open(ZOLT_SHARED_CLIPS "/foreman_352x288.y4m");
    if (in->isFail())
    {
        // GTEST_SKIP returns from the test at once, so the input has to be released before it.
        in->release();
        GTEST_SKIP() << "shared clips not present";
    }
    EXPECT_EQ(in->getWidth(), 352);
    EXPECT_EQ(in->getHeight(), 288);
    // The cast drops the fraction, so a rate from 29 up to but not including 30 passes.
    EXPECT_EQ((int)in->getRate(), 29);
    EXPECT_EQ(in->guessFrameCount(), 14);
    in->release();
}

// Pictures with POC 0, 2, 1, taken from buffers whose strides exceed the width.
void writeOutOfOrder(Output *out, int w, int h)
{
    const int pad = 5;
    // The buffers are declared outside the loop and refilled for each picture. The file can only
    // come out right if writePicture has copied or written the samples before it returns. Picture
    // 2 arrives before picture 1, so it has to wait its turn.
    std::vector<uint8_t> planes[3];
    for (int poc : { 0, 2, 1 })
    {
        zolt_picture_t pic;
        for (int c = 0; c < 3; c++)
        {
            int pw = c ? w / 2 : w, ph = c ? h / 2 : h;
            // Padding is filled with 0xEE, which would appear in the output if a writer took the
            // stride for the width.
            planes[c].assign((size_t)(pw + pad) * ph, 0xEE);
            // Each plane of each picture gets its own character: '0' to '2' for POC 0, '3' to '5'
            // for POC 1 and '6' to '8' for POC 2. A swapped plane or picture is therefore visible
            // in the file.
            for (int y = 0; y < ph; y++)
                memset(&planes[c][(size_t)y * (pw + pad)], '0' + poc * 3 + c, pw);
            pic.planes[c] = planes[c].data();
            pic.stride[c] = pw + pad;
        }
        pic.bitDepth = 8;
        pic.poc = poc;
        EXPECT_TRUE(out->writePicture(pic));
    }
}

// The same fill as in writeOutOfOrder, but packed without padding. POC 1 at 4x2 is eight '3', two
// '4' and two '5'; both functions must change together.
std::string expectedFrame(int w, int h, int poc)
{
    return std::string((size_t)w * h, '0' + poc * 3) + std::string((size_t)w * h / 4, '1' + poc * 3) +
           std::string((size_t)w * h / 4, '2' + poc * 3);
}

TEST_F(VideoFiles, RawReconInPocOrder)
{
    std::string p = path("recon.yuv");
    Output *out = Output::open(p.c_str(), 4, 2, 8, 30, 1);
    ASSERT_FALSE(out->isFail());
    writeOutOfOrder(out, 4, 2);
    // Release comes before the read so that pictures still held back for ordering and buffered
    // bytes are in the file.
    out->release();
    EXPECT_EQ(read(p), expectedFrame(4, 2, 0) + expectedFrame(4, 2, 1) + expectedFrame(4, 2, 2));
}

TEST_F(VideoFiles, Y4MReconHeaderAndPocOrder)
{
    std::string p = path("recon.y4m");
    Output *out = Output::open(p.c_str(), 4, 2, 8, 30000, 1001);
    ASSERT_FALSE(out->isFail());
    writeOutOfOrder(out, 4, 2);
    // A picture with a negative POC must be refused and leave no trace: the comparison below
    // expects exactly the three good pictures.
    zolt_picture_t negative = {};
    negative.poc = -1;
    EXPECT_FALSE(out->writePicture(negative));
    out->release();
    EXPECT_EQ(read(p), "YUV4MPEG2 W4 H2 F30000:1001 Ip C420\n"
                       "FRAME\n" + expectedFrame(4, 2, 0) + "FRAME\n" + expectedFrame(4, 2, 1) +
                       "FRAME\n" + expectedFrame(4, 2, 2));

    // the written file reads back as the same pictures
    Input *in = Input::open(p.c_str());
    ASSERT_FALSE(in->isFail()) << in->getError();
    EXPECT_EQ(in->guessFrameCount(), 3);
    zolt_picture_t pic;
    in->skipFrames(1);
    ASSERT_TRUE(in->readPicture(pic));
    // One string of 12 bytes from the first plane covers the whole picture, because the reader
    // keeps the planes contiguous. After skipping one frame it is POC 1, the second in output
    // order.
    EXPECT_EQ(std::string((const char *)pic.planes[0], 12), expectedFrame(4, 2, 1));
    in->release();
}

TEST_F(VideoFiles, Y4MHeaderOfSpecifiedShape)
{
    std::string p = path("hdr.y4m");
    Output *out = Output::open(p.c_str(), 416, 240, 8, 30, 1);
    // No picture is written, so the header must reach the file on opening or release alone.
    out->release();
    EXPECT_EQ(read(p), "YUV4MPEG2 W416 H240 F30:1 Ip C420\n");
}

struct IntCase
{
    const char *text;
    int minValue, maxValue;
    bool ok;
    int value;
};

void PrintTo(const IntCase &c, std::ostream *os) { *os << c.text; }

class ParseInt : public testing::TestWithParam<IntCase> {};

TEST_P(ParseInt, EndPointerAndRange)
{
    // The start value appears nowhere in the table. On failure it must still be there, which shows
    // that parseInt leaves the output alone when it refuses a text.
    int value = -12345;
    EXPECT_EQ(parseInt(GetParam().text, GetParam().minValue, GetParam().maxValue, value), GetParam().ok);
    EXPECT_EQ(value, GetParam().ok ? GetParam().value : -12345);
}

// Both limits are inclusive: 51 passes and 52 does not. A leading plus or minus is accepted, while
// blanks on either side, trailing letters, hexadecimal and empty text are refused.
INSTANTIATE_TEST_SUITE_P(Table, ParseInt, testing::Values(
    IntCase{ "32", 0, 51, true, 32 }, IntCase{ "-12", -12, 12, true, -12 }, IntCase{ "+7", 0, 9, true, 7 },
    IntCase{ "51", 0, 51, true, 51 }, IntCase{ "52", 0, 51, false, 0 }, IntCase{ "-1", 0, 51, false, 0 },
    IntCase{ "abc", 0, 51, false, 0 }, IntCase{ "12abc", 0, 51, false, 0 }, IntCase{ "", 0, 51, false, 0 },
    IntCase{ " 5", 0, 51, false, 0 }, IntCase{ "5 ", 0, 51, false, 0 }, IntCase{ "0x10", 0, 51, false, 0 },
    IntCase{ "99999999999", 0, 2147483647, false, 0 }, IntCase{ "2147483647", 0, 2147483647, true, 2147483647 }));

TEST(PictureSize, ParseAndCheck)
{
    // Parsing and checking are separate steps: "417x240" parses, and only checkPictureSize objects
    // to the odd width. A null reason means the size is accepted. 8192x4320 has 35389440 samples
    // and fits; 8192x8192 does not, though each side is within the limit.
    const struct { const char *text; bool parsed; int w, h; const char *why; } cases[] = {
        { "416x240", true, 416, 240, nullptr },
        { "16888x2110", true, 16888, 2110, nullptr },
        { "8192x4320", true, 8192, 4320, nullptr },
        { "417x240", true, 417, 240, "width and height must be even for 4:2:0" },
        { "0x240", true, 0, 240, "width and height must be greater than 0" },
        { "16890x2", true, 16890, 2, "larger than the largest HEVC picture (16888 per side, 35651584 luma samples)" },
        { "8192x8192", true, 8192, 8192, "larger than the largest HEVC picture (16888 per side, 35651584 luma samples)" },
        { "416X240", false, 0, 0, nullptr }, { "x240", false, 0, 0, nullptr }, { "416x", false, 0, 0, nullptr },
        { "-4x4", false, 0, 0, nullptr }, { "4x4x4", false, 0, 0, nullptr }, { "99999999999x2", false, 0, 0, nullptr },
        { "416x240 ", false, 0, 0, nullptr },
    };
    for (const auto &c : cases)
    {
        int w = 0, h = 0;
        ASSERT_EQ(parsePictureSize(c.text, w, h), c.parsed) << c.text;
        // After a failed parse there is no size to check, so the remaining columns of such rows
        // are ignored.
        if (!c.parsed)
            continue;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        const char *why = checkPictureSize(w, h);
        // EXPECT_STREQ treats two null pointers as equal, so accepted sizes need no separate
        // branch.
        EXPECT_STREQ(why, c.why) << c.text;
    }
}

} // namespace
