// MD5 message digest (RFC 1321): four rounds of sixteen steps over 64-byte blocks.
#include <cstring>

#include "common/base/md5.h"

namespace zolt {

namespace {

// floor(|sin(i + 1)| * 2^32)
const uint32_t sineTable[64] =
{
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// One row per round; within a round the four amounts repeat, picked by i & 3.
const int rotations[4][4] = { { 7, 12, 17, 22 }, { 5, 9, 14, 20 }, { 4, 11, 16, 23 }, { 6, 10, 15, 21 } };

// n must stay within 1..31, since a shift by 32 is undefined; the amounts in the table run from 4
// to 23.
inline uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

} // namespace

void MD5Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    // Words are assembled byte by byte in little-endian order, so neither host byte order nor the
    // alignment of block matters.
    for (int i = 0; i < 16; i++)
        x[i] = (uint32_t)block[4 * i] | ((uint32_t)block[4 * i + 1] << 8) | ((uint32_t)block[4 * i + 2] << 16) |
               ((uint32_t)block[4 * i + 3] << 24);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++)
    {
        int round = i >> 4;
        uint32_t f;
        int k;
        // k is the message word of the step. Taking i over 0..63 is fine because the mask drops
        // multiples of 16: round 1 reads words 1, 6, 11, 0 and so on.
        switch (round)
        {
        case 0:  f = (b & c) | (~b & d); k = i; break;
        case 1:  f = (b & d) | (c & ~d); k = (5 * i + 1) & 15; break;
        case 2:  f = b ^ c ^ d;          k = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d);       k = (7 * i) & 15; break;
        }
        uint32_t next = b + rotl(a + f + sineTable[i] + x[k], rotations[round][i & 3]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding to the old state instead of replacing it chains this block to the ones before.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5Init(MD5Context* ctx)
{
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->numBits = 0;
}

// Tops up a pending partial block first, hashes whole blocks straight from data, then keeps the
// tail for the next call. The pending count is derived from numBits.
void MD5Update(MD5Context* ctx, const uint8_t* data, size_t size)
{
    size_t used = (size_t)(ctx->numBits >> 3) & 63;
    ctx->numBits += (uint64_t)size << 3;
    if (used)
    {
        size_t take = 64 - used < size ? 64 - used : size;
        memcpy(ctx->block + used, data, take);
        data += take;
        size -= take;
        if (used + take < 64)
            return;
        MD5Transform(ctx->state, ctx->block);
    }
    for (; size >= 64; data += 64, size -= 64)
        MD5Transform(ctx->state, data);
    memcpy(ctx->block, data, size);
}

void MD5Final(MD5Context* ctx, uint8_t digest[16])
{
    // The length is saved first because the MD5Update call below also counts the padding.
    uint64_t numBits = ctx->numBits;
    uint8_t padding[72] = { 0x80 };
    size_t used = (size_t)(numBits >> 3) & 63;
    // Leaves exactly 8 bytes for the length: 55 pending bytes get 1 byte of padding (55 + 1 + 8 =
    // 64), while 56 get 64 (56 + 64 + 8 = 128).
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    for (int i = 0; i < 8; i++)
        padding[padLength + i] = (uint8_t)(numBits >> (8 * i));
    MD5Update(ctx, padding, padLength + 8);
    for (int i = 0; i < 16; i++)
        digest[i] = (uint8_t)(ctx->state[i >> 2] >> (8 * (i & 3)));
}

} // namespace zolt
