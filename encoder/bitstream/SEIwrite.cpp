// SEI messages: payload measured on a bit counter, then framed and written.
#include "encoder/bitstream/SEIwrite.h"

namespace zolt {

// Writes an SEI message whose size precedes its payload, so the payload is produced twice: first
// into a bit counter, then into the real stream behind type and size. Both passes must emit the
// same bits, or the size would be wrong.
void SEIWriter::writeSEImessage(TComBitIf& bs, const SEI& sei, const TComSPS* sps)
{
    TComBitCounter counter;
    setBitstream(&counter);
    xWriteSEIpayloadData(sei, sps);
    // The division is exact because payload fields are whole bytes: MD5 gives 1 + 3 * 16 = 49
    // bytes, CRC 7 and checksum 13.
    UInt payloadSize = counter.getNumberOfWrittenBits() / 8;

    setBitstream(&bs);
    xWriteByteCoded(sei.payloadType());
    xWriteByteCoded(payloadSize);
    xWriteSEIpayloadData(sei, sps);
}

// 0xFF for every 255 the value exceeds 254, then the remainder.
void SEIWriter::xWriteByteCoded(UInt value)
{
    // A value of 255 becomes 0xFF then 0x00; the last byte is always below 0xFF, which marks the
    // end.
    for (; value >= 0xff; value -= 0xff)
        xWriteCode(0xff, 8);
    xWriteCode(value, 8);
}

void SEIWriter::xWriteSEIpayloadData(const SEI& sei, const TComSPS*)
{
    switch (sei.payloadType())
    {
    case SEI::DECODED_PICTURE_HASH:
        xWriteSEIDecodedPictureHash(static_cast<const SEIDecodedPictureHash&>(sei));
        break;
    }
}

void SEIWriter::xWriteSEIDecodedPictureHash(const SEIDecodedPictureHash& sei)
{
    xWriteCode(sei.method, 8);
    for (int c = 0; c < 3; c++)
    {
        const uint8_t* d = sei.digest[c];
        switch (sei.method)
        {
        case SEIDecodedPictureHash::MD5:
            for (int i = 0; i < 16; i++)
                xWriteCode(d[i], 8);
            break;
        case SEIDecodedPictureHash::CRC:
            xWriteCode(((UInt)d[0] << 8) | d[1], 16);
            break;
        case SEIDecodedPictureHash::CHECKSUM:
            // The casts keep the shift by 24 out of signed int, where a high first byte would
            // overflow.
            xWriteCode(((UInt)d[0] << 24) | ((UInt)d[1] << 16) | ((UInt)d[2] << 8) | d[3], 32);
            break;
        }
    }
}

} // namespace zolt
