// Decoded picture hashes (MD5, CRC, checksum) over the visible samples of a picture.
#ifndef ZOLT_PICHASH_H
#define ZOLT_PICHASH_H

#include <cstdint>
#include <string>

#include "common/base/common.h"

namespace zolt {

class TComPicYuv;

// One slot of 16 bytes per plane (Y, Cb, Cr); CRC fills 2 bytes, checksum 4, both big-endian.
typedef uint8_t PictureDigest[3][16];

void md5Plane(const pixel* plane, int width, int height, intptr_t stride, uint8_t digest[16]);
uint32_t crcPlane(const pixel* plane, int width, int height, intptr_t stride);
uint32_t checksumPlane(const pixel* plane, int width, int height, intptr_t stride);

void calcMD5(const TComPicYuv& pic, PictureDigest digest);
void calcCRC(const TComPicYuv& pic, PictureDigest digest);
void calcChecksum(const TComPicYuv& pic, PictureDigest digest);

// Text form: each plane's slot bytes in lowercase hex (16, 2 or 4 bytes for method 0, 1, 2),
// the planes joined by ",".
std::string digestToString(const PictureDigest digest, int method);

} // namespace zolt

#endif // ZOLT_PICHASH_H
