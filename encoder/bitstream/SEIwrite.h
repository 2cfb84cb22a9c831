// SEI message writer: payload type and size framing, then the payload.
#ifndef ZOLT_SEIWRITE_H
#define ZOLT_SEIWRITE_H

#include "encoder/bitstream/SyntaxElementWriter.h"
#include "encoder/bitstream/SEI.h"

namespace zolt {

class TComSPS;

class SEIWriter : public SyntaxElementWriter
{
public:

    // One sei_message(); the caller frames it in a NAL unit with RBSP trailing bits.
    void writeSEImessage(TComBitIf& bs, const SEI& sei, const TComSPS* sps);

private:

    void xWriteByteCoded(UInt value);
    void xWriteSEIpayloadData(const SEI& sei, const TComSPS* sps);
    void xWriteSEIDecodedPictureHash(const SEIDecodedPictureHash& sei);
};

} // namespace zolt

#endif // ZOLT_SEIWRITE_H
