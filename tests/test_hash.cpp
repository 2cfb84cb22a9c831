// MD5, CRC and checksum picture hashes and the decoded picture hash SEI message.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/base/md5.h"
#include "encoder/bitstream/pichash.h"
#include "encoder/bitstream/PictureHashSEI.h"
#include "encoder/bitstream/SEIwrite.h"
#include "encoder/bitstream/NALwrite.h"
#include "common/picture/TComPicYuv.h"
#include "support/api_encode.h"
#include "support/clip.h"
#include "zolt.h"

using namespace zolt;

namespace {

// Two lowercase digits per byte, high nibble first, so 0x0a gives "0a"; n = 0 gives an empty
// string.
std::string hex(const uint8_t* d, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += std::string(1, digits[d[i] >> 4]) + digits[d[i] & 15];
    return s;
}

// Hashes the message in successive updates of at most piece bytes, so the digest must not depend
// on how the input is cut. piece must be above zero or the loop would never advance. An empty
// message makes no update call and tests initialisation and finalisation alone.
std::string md5Of(const std::string& message, size_t piece)
{
    MD5Context ctx;
    MD5Init(&ctx);
    // The last update takes what remains: 80 bytes in pieces of 63 are fed as 63 and 17.
    for (size_t i = 0; i < message.size(); i += piece)
        MD5Update(&ctx, (const uint8_t*)message.data() + i, std::min(piece, message.size() - i));
    uint8_t digest[16];
    MD5Final(&ctx, digest);
    return hex(digest, 16);
}

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A picture with every visible sample set by f(plane, x, y) and the margins holding 0x5a.
struct TestPicture
{
    TComPicYuv pic;

    TestPicture(int width, int height, const std::function<uint8_t(int, int, int)>& f)
    {
        pic.create(width, height, 16, 16, 2);
        // The whole buffers are filled first and the visible samples written over them; in the
        // other order the fill would wipe out the picture.
        fillBuffers(0x5a);
        for (int c = 0; c < 3; c++)
        {
            // Both chroma planes have half the luma width and height (4:2:0), so width and height
            // should be even.
            int w = c ? width / 2 : width, h = c ? height / 2 : height;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    origin(c)[y * stride(c) + x] = f(c, x, y);
        }
    }
    ~TestPicture() { pic.destroy(); }

    pixel* origin(int c) { return c == 0 ? pic.getLumaAddr() : c == 1 ? pic.getCbAddr() : pic.getCrAddr(); }
    int stride(int c) { return c ? pic.getCStride() : pic.getStride(); }
    // Overwrites the three planes with their margins: the stride already spans the left and right
    // margins, and the rows above and below are added as twice the vertical margin. The sizes are
    // counted in samples but passed as bytes, which relies on one-byte pixels.
    void fillBuffers(uint8_t v)
    {
        memset(pic.getBufY(), v, (size_t)pic.getStride() * (pic.getHeight() + 2 * pic.getLumaMarginY()));
        memset(pic.getBufU(), v, (size_t)pic.getCStride() * (pic.getHeight() / 2 + 2 * pic.getChromaMarginY()));
        memset(pic.getBufV(), v, (size_t)pic.getCStride() * (pic.getHeight() / 2 + 2 * pic.getChromaMarginY()));
    }
};

} // namespace

TEST(MD5, KnownDigestsInAnyPieces)
{
    struct Case { std::string message; const char* digest; };
    // The 62-byte message leaves too little room in its 64-byte block for the padding byte and the
    // 8-byte length, so the padding spills into a second block. The 80-byte message spans one full
    // block and part of another.
    const Case cases[] =
    {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "57edf4a22be3c955ac49da2e2107b67a" },
    };
    // Pieces of 1, 7, 32 and 63 bytes make the context carry partly filled blocks between updates,
    // 64 matches the block size, and 1000 passes each message in a single call.
    for (const Case& c : cases)
        for (size_t piece : { (size_t)1, (size_t)7, (size_t)32, (size_t)63, (size_t)64, (size_t)1000 })
            EXPECT_EQ(c.digest, md5Of(c.message, piece)) << '"' << c.message << "\" in pieces of " << piece;
}

TEST(PlaneHash, CrcValues)
{
    // CRC-16 0x1021, initial 0xFFFF, message augmented by 16 zero bits.
    struct Case { std::vector<uint8_t> samples; int width, height; uint32_t crc; };
    // The empty plane still runs the 16 zero bits through the initial value, which gives 0x1d0f
    // rather than 0xffff. The same nine samples as 9x1 and 3x3 give one CRC, because only the
    // raster order counts, not the shape.
    const Case cases[] =
    {
        { {}, 0, 0, 0x1d0f },
        { bytesOf("A"), 1, 1, 0x9479 },
        { bytesOf("123456789"), 9, 1, 0xe5cc },
        { bytesOf("123456789"), 3, 3, 0xe5cc },
        { std::vector<uint8_t>(256, 'A'), 16, 16, 0xe938 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.crc, crcPlane(c.samples.data(), c.width, c.height, c.width)) << c.width << "x" << c.height;

    std::vector<uint8_t> zeros(64, 0), ones(64, 255);
    EXPECT_NE(crcPlane(zeros.data(), 8, 8, 8), crcPlane(ones.data(), 8, 8, 8));
}

TEST(PlaneHash, ChecksumValues)
{
    struct Case { std::vector<uint8_t> samples; int width, height; uint32_t checksum; };
    // Each sample is xored with the low and high bytes of its x and y before it is added. For the
    // 257x2 zero plane, row 0 sums 0..255 to 32640 and column 256 adds 1; in row 1 the same values
    // come in another order, and column 256 gives 0 ^ 1 ^ 1 = 0.
    const Case cases[] =
    {
        { {}, 0, 0, 0 },
        { { 1, 2, 3, 4 }, 2, 2, 10 },                                  // 1 + (2^1) + (3^1) + (4^0)
        { std::vector<uint8_t>(257 * 2, 0), 257, 2, 32641 + 32640 },   // column 256 also xors in x >> 8
        { std::vector<uint8_t>(300 * 257, 0xff), 300, 257, 0 },        // filled below
    };
    for (const Case& c : cases)
    {
        uint32_t expect = c.checksum;
        // This plane is larger than 256 both ways, so both high bytes take part. At x = 299, y =
        // 256 the mask is 43 ^ 0 ^ 1 ^ 1 = 43, and the sample adds 0xff ^ 43 = 212.
        if (c.width == 300)
            for (int y = 0; y < 257; y++)
                for (int x = 0; x < 300; x++)
                    expect += 0xff ^ ((x & 0xff) ^ (y & 0xff) ^ (x >> 8) ^ (y >> 8));
        EXPECT_EQ(expect, checksumPlane(c.samples.data(), c.width, c.height, c.width)) << c.width << "x" << c.height;
    }
}

TEST(PlaneHash, RowsAreTakenWithTheStride)
{
    // The fixed seed gives the same bytes on each run. The 7 bytes after each 33-sample row are
    // random too, so a hash that read them would differ from the packed copy.
    std::mt19937 rng(11);
    std::vector<uint8_t> buffer(40 * 10);
    for (uint8_t& b : buffer)
        b = (uint8_t)rng();
    std::vector<uint8_t> packed;
    for (int y = 0; y < 10; y++)
        packed.insert(packed.end(), buffer.begin() + y * 40, buffer.begin() + y * 40 + 33);

    uint8_t strided[16], contiguous[16];
    md5Plane(buffer.data(), 33, 10, 40, strided);
    // MD5 sees only a byte sequence, so the packed copy can go in as one row of 330 samples. The
    // checksum depends on x and y, so below the packed copy keeps its 33x10 shape.
    md5Plane(packed.data(), 33 * 10, 1, 0, contiguous);
    EXPECT_EQ(hex(contiguous, 16), hex(strided, 16));
    EXPECT_EQ(crcPlane(packed.data(), 33, 10, 33), crcPlane(buffer.data(), 33, 10, 40));
    EXPECT_EQ(checksumPlane(packed.data(), 33, 10, 33), checksumPlane(buffer.data(), 33, 10, 40));
}

TEST(PictureHash, CoversVisibleSamplesOnly)
{
    auto pattern = [](int c, int x, int y) { return (uint8_t)(x * 7 + y * 13 + c * 50); };
    typedef void (*Hash)(const TComPicYuv&, PictureDigest);
    for (Hash hash : { (Hash)calcMD5, (Hash)calcCRC, (Hash)calcChecksum })
    {
        TestPicture p(48, 32, pattern);
        // The shorter hashes need not fill all 16 bytes of a plane's digest; starting from zeros
        // keeps the unused bytes equal in the comparisons.
        PictureDigest before = {}, after = {}, changed = {};
        hash(p.pic, before);
        for (int c = 0; c < 3; c++)
        {
            int w = c ? 24 : 48, h = c ? 16 : 32;
            pixel* o = p.origin(c);
            // Changes margin samples that touch the picture: left of, above and right of the first
            // row, below the first column, and right of the last row. They held 0x5a, so reading
            // one of them would show up as a different digest.
            o[-1] = o[-p.stride(c)] = o[w] = o[h * p.stride(c)] = o[(h - 1) * p.stride(c) + w] = 1;
        }
        hash(p.pic, after);
        EXPECT_EQ(0, memcmp(before, after, sizeof(before)));
        // Flipping one bit at column 23, row 15 of the 24x16 plane must change the Cb digest and
        // leave the luma and Cr digests as they were.
        p.pic.getCbAddr()[p.pic.getCStride() * 15 + 23] ^= 1;   // last visible Cb sample
        hash(p.pic, changed);
        EXPECT_EQ(0, memcmp(before[0], changed[0], 16));
        EXPECT_NE(0, memcmp(before[1], changed[1], 16));
        EXPECT_EQ(0, memcmp(before[2], changed[2], 16));
    }

    TestPicture p(48, 32, pattern);
    PictureDigest digest = {};
    calcChecksum(p.pic, digest);
    // The digest holds the 32-bit checksum with its most significant byte first.
    uint32_t luma = checksumPlane(p.pic.getLumaAddr(), 48, 32, p.pic.getStride());
    EXPECT_EQ(hex(digest[0], 4), hex(std::vector<uint8_t>{ (uint8_t)(luma >> 24), (uint8_t)(luma >> 16),
                                                           (uint8_t)(luma >> 8), (uint8_t)luma }.data(), 4));
}

TEST(HashSEI, NalUnitBytes)
{
    struct Case { int method; std::vector<uint8_t> prefix; size_t payloadBytes; };
    // The prefix is the two-byte NAL header (type 40 shifted left by one is 0x50), payload type
    // 132, payload size and hash type, which is the method less one. The size is one byte for the
    // hash type plus three digests: 1 + 3 * 16 = 49, 1 + 3 * 2 = 7, 1 + 3 * 4 = 13.
    const Case cases[] =
    {
        { 1, { 0x50, 0x01, 0x84, 0x31, 0x00 }, 49 },
        { 2, { 0x50, 0x01, 0x84, 0x07, 0x01 }, 7 },
        { 3, { 0x50, 0x01, 0x84, 0x0d, 0x02 }, 13 },
    };
    for (const Case& c : cases)
    {
        TestPicture p(32, 16, [](int plane, int x, int y) { return (uint8_t)(plane * 40 + x + 3 * y + 1); });
        SEIWriter writer;
        AccessUnit au;
        std::string text = appendPictureHashSEI(writer, p.pic, c.method, NULL, au);
        ASSERT_EQ(1u, au.size());
        const NALUnitEBSP& nal = *au.front();
        EXPECT_EQ(NAL_UNIT_SUFFIX_SEI, nal.nalUnitType);
        EXPECT_EQ(0, nal.temporalId);

        PictureDigest digest;
        int slot = c.method == 1 ? 16 : c.method == 2 ? 2 : 4;
        if (c.method == 1)
            calcMD5(p.pic, digest);
        else if (c.method == 2)
            calcCRC(p.pic, digest);
        else
            calcChecksum(p.pic, digest);
        // The NAL header stays out of the RBSP and is put in front again below, since emulation
        // prevention is applied to what follows it.
        std::vector<uint8_t> rbsp(c.prefix.begin() + 2, c.prefix.end());
        for (int plane = 0; plane < 3; plane++)
            rbsp.insert(rbsp.end(), digest[plane], digest[plane] + slot);
        // The RBSP trailing bits: a stop bit of one, then zeros up to the byte boundary.
        rbsp.push_back(0x80);
        ASSERT_EQ(c.payloadBytes, rbsp.size() - 3);   // less type, size and trailing byte

        std::vector<uint8_t> expect(c.prefix.begin(), c.prefix.begin() + 2);
        // A digest may happen to contain a byte pattern that needs escaping, so the expected bytes
        // go through the same step before they are compared.
        writeEmulationPrevented(expect, rbsp.data(), rbsp.size());
        EXPECT_EQ(expect, nal.data) << "method " << c.method;
        EXPECT_EQ(digestToString(digest, c.method - 1), text);
    }

    AccessUnit au;
    SEIWriter writer;
    TestPicture p(16, 16, [](int, int, int) { return (uint8_t)0; });
    // Method 0 asks for no hash: the text is empty and no NAL unit is added to the access unit.
    EXPECT_EQ("", appendPictureHashSEI(writer, p.pic, 0, NULL, au));
    EXPECT_TRUE(au.empty());
}

TEST(HashSEI, TextForm)
{
    PictureDigest digest;
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 16; i++)
            digest[c][i] = (uint8_t)(c * 16 + i + 0xa0 * (i & 1));
    EXPECT_EQ("00a1,10b1,20c1", digestToString(digest, 1));
    EXPECT_EQ("00a102a3,10b112b3,20c122c3", digestToString(digest, 2));
    // Three digests of 32 hex digits and two commas make 98 characters.
    EXPECT_EQ(32u * 3 + 2, digestToString(digest, 0).size());
}

namespace {

// The hash in the next suffix SEI of a stream from byte `from` on, as the per-picture line prints
// it: each plane's digest in hex, joined by ",".
std::string seiHashText(const std::vector<uint8_t>& stream, size_t& from)
{
    for (size_t i = from; i + 4 < stream.size(); i++)
    {
        // start code, then the header of a suffix SEI (type 40)
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1 || (stream[i + 3] >> 1) != 40)
            continue;
        std::vector<uint8_t> rbsp;
        // Starts after the three start code bytes and the two header bytes.
        for (size_t k = i + 5; k < stream.size(); k++)
        {
            if (k + 2 < stream.size() && stream[k] == 0 && stream[k + 1] == 0 && stream[k + 2] <= 1)
                break;   // the next start code
            if (!(stream[k] == 3 && rbsp.size() >= 2 && rbsp[rbsp.size() - 1] == 0 && rbsp[rbsp.size() - 2] == 0))
                rbsp.push_back(stream[k]);
        }
        // Moves past this start code so that the next call finds the following SEI; when none is
        // found, from stays as it was.
        from = i + 4;
        // payload type 132, payload size, hash_type, then one digest per plane
        const size_t slot = rbsp[2] == 0 ? 16 : rbsp[2] == 1 ? 2 : 4;
        std::string text;
        for (int plane = 0; plane < 3; plane++)
            text += (plane ? "," : "") + hex(&rbsp[3 + plane * slot], slot);
        return text;
    }
    return "";
}

class PictureLine : public testing::TestWithParam<int> {};

// At debug level every picture's line ends with the hash its SEI carries.
TEST_P(PictureLine, EndsWithTheHashOfItsSei)
{
    // Indexed by the hash method; the empty name keeps index 0 occupied, as methods start at 1.
    static const char* const names[] = { "", "MD5", "CRC", "Checksum" };
    const zolt_test::Clip clip = zolt_test::loadClip(ZOLT_TEST_DATA "/foreman_176x144_5f.y4m", 3);
    ASSERT_EQ(clip.frames.size(), 3u);
    zolt_param_t p;
    zolt_param_default(&p);
    p.logLevel = ZOLT_LOG_DEBUG;
    p.sourceWidth = clip.width;
    p.sourceHeight = clip.height;
    p.frameRate = 25;
    p.keyframeMax = 1;
    p.decodedPictureHashSEI = GetParam();
    testing::internal::CaptureStderr();
    const zolt_test::EncodedStream e = zolt_test::encodeThroughApi(p, clip.frames);
    // The capture ends before the assertion below, so an early return cannot leave stderr
    // redirected.
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(e.opened);

    // Carried from picture to picture: the n-th hash SEI in the stream is paired with the line of
    // POC n, which holds only while pictures are coded in display order.
    size_t from = 0;
    for (int poc = 0; poc < 3; poc++)
    {
        const std::string hash = seiHashText(e.stream, from);
        ASSERT_FALSE(hash.empty()) << poc;
        char start[16];
        snprintf(start, sizeof(start), "POC %4d (", poc);
        const size_t line = log.find(start);
        ASSERT_NE(line, std::string::npos) << log;
        const std::string expected = std::string(" [") + names[GetParam()] + ":" + hash + "]\n";
        // One past the line's newline, so the text compared is the tail of that line, newline
        // included, as long as the expected string.
        const size_t end = log.find('\n', line) + 1;
        EXPECT_EQ(log.substr(end - expected.size(), expected.size()), expected) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, PictureLine, testing::Values(1, 2, 3));

} // namespace
