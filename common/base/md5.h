// MD5 message digest (RFC 1321).
#ifndef ZOLT_MD5_H
#define ZOLT_MD5_H

#include <cstddef>
#include <cstdint>

namespace zolt {

struct MD5Context
{
    uint32_t state[4];
    uint64_t numBits;       // message length so far
    uint8_t  block[64];     // pending input, numBits / 8 mod 64 bytes of it
};

void MD5Init(MD5Context* ctx);
void MD5Update(MD5Context* ctx, const uint8_t* data, size_t size);
void MD5Final(MD5Context* ctx, uint8_t digest[16]);
// Processes one 64-byte block.
void MD5Transform(uint32_t state[4], const uint8_t block[64]);

} // namespace zolt

#endif // ZOLT_MD5_H
