// Picture hashes: each plane's visible rows, one byte per sample, margins excluded.
#include "encoder/bitstream/pichash.h"
#include "common/base/md5.h"
#include "common/picture/TComPicYuv.h"

namespace zolt {

// Feeds the hash row by row, so stride padding stays out and the digest does not depend on the
// buffer layout. width doubles as the byte count, which holds for one-byte samples.
void md5Plane(const pixel* plane, int width, int height, intptr_t stride, uint8_t digest[16])
{
    MD5Context ctx;
    MD5Init(&ctx);
    for (int y = 0; y < height; y++)
        MD5Update(&ctx, plane + y * stride, (size_t)width);
    MD5Final(&ctx, digest);
}

/* CRC-16 with polynomial 0x1021 over the sample bits, most significant first, from an
 * initial 0xFFFF, followed by 16 zero bits. */
uint32_t crcPlane(const pixel* plane, int width, int height, intptr_t stride)
{
    uint32_t crc = 0xffff;
    // Shifts one bit in at the bottom and, when a 1 leaves from bit 15, folds in the polynomial.
    // The top bit must be read before the shift, since the mask discards it.
    auto step = [&crc](uint32_t bit) {
        uint32_t msb = (crc >> 15) & 1;
        crc = ((crc << 1) + bit) & 0xffff;
        if (msb)
            crc ^= 0x1021;
    };
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int bit = 7; bit >= 0; bit--)
                step((plane[y * stride + x] >> bit) & 1);
    for (int i = 0; i < 16; i++)
        step(0);
    return crc;
}

// Sums the samples after mixing in their position, so moving samples around usually changes the
// result. At x = 258, y = 3 the mask is 2 ^ 3 ^ 1 ^ 0 = 0. The sum wraps modulo 2^32.
uint32_t checksumPlane(const pixel* plane, int width, int height, intptr_t stride)
{
    uint32_t sum = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
        {
            uint32_t mask = (x & 0xff) ^ (y & 0xff) ^ (x >> 8) ^ (y >> 8);
            sum += (plane[y * stride + x] ^ mask) & 0xff;
        }
    return sum;
}

namespace {

struct Plane
{
    const pixel* origin;
    int width, height;
    intptr_t stride;
};

// The order Y, Cb, Cr fixes the digest slots. Chroma is taken as 4:2:0, half the size in both
// directions.
void planesOf(const TComPicYuv& pic, Plane planes[3])
{
    int w = pic.getWidth(), h = pic.getHeight();
    planes[0] = { pic.getLumaAddr(), w, h, pic.getStride() };
    planes[1] = { pic.getCbAddr(), w / 2, h / 2, pic.getCStride() };
    planes[2] = { pic.getCrAddr(), w / 2, h / 2, pic.getCStride() };
}

// A 32-bit hash of each plane, stored big-endian in the first numBytes of the plane's slot.
void calcPlaneWords(const TComPicYuv& pic, PictureDigest digest,
                    uint32_t (*planeHash)(const pixel*, int, int, intptr_t), int numBytes)
{
    Plane planes[3];
    planesOf(pic, planes);
    for (int c = 0; c < 3; c++)
    {
        uint32_t value = planeHash(planes[c].origin, planes[c].width, planes[c].height, planes[c].stride);
        // With numBytes = 2, 0x1234 is stored as 0x12, 0x34; the rest of the 16-byte slot is left
        // untouched.
        for (int i = 0; i < numBytes; i++)
            digest[c][i] = (uint8_t)(value >> (8 * (numBytes - 1 - i)));
    }
}

} // namespace

void calcMD5(const TComPicYuv& pic, PictureDigest digest)
{
    Plane planes[3];
    planesOf(pic, planes);
    for (int c = 0; c < 3; c++)
        md5Plane(planes[c].origin, planes[c].width, planes[c].height, planes[c].stride, digest[c]);
}

void calcCRC(const TComPicYuv& pic, PictureDigest digest)
{
    calcPlaneWords(pic, digest, crcPlane, 2);
}

void calcChecksum(const TComPicYuv& pic, PictureDigest digest)
{
    calcPlaneWords(pic, digest, checksumPlane, 4);
}

// method indexes slotBytes unchecked, so it must be 0, 1 or 2 and match the function that filled
// the digest.
std::string digestToString(const PictureDigest digest, int method)
{
    static const int slotBytes[] = { 16, 2, 4 };
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (int c = 0; c < 3; c++)
    {
        if (c)
            text += ',';
        for (int i = 0; i < slotBytes[method]; i++)
        {
            text += hex[digest[c][i] >> 4];
            text += hex[digest[c][i] & 15];
        }
    }
    return text;
}

} // namespace zolt
