// SEI message records: the base and the decoded picture hash.
#ifndef ZOLT_SEI_H
#define ZOLT_SEI_H

#include <cstdint>
#include <cstring>

namespace zolt {

class SEI
{
public:

    enum PayloadType
    {
        DECODED_PICTURE_HASH = 132,
    };

    virtual PayloadType payloadType() const = 0;
    virtual ~SEI() {}
};

class SEIDecodedPictureHash : public SEI
{
public:

    enum Method { MD5 = 0, CRC = 1, CHECKSUM = 2 };

    SEIDecodedPictureHash() : method(MD5) { memset(digest, 0, sizeof(digest)); }

    PayloadType payloadType() const override { return DECODED_PICTURE_HASH; }

    Method  method;
    uint8_t digest[3][16];   // per plane; MD5 uses 16 bytes, CRC 2, checksum 4
};

} // namespace zolt

#endif // ZOLT_SEI_H
