// NAL unit header and emulation prevention (no start-code prefix may appear in a payload).
#include "encoder/bitstream/NALwrite.h"

namespace zolt {

void writeRBSPTrailingBits(TComOutputBitstream& bs)
{
    bs.write(1, 1);
    bs.writeAlignZero();
}

void writeNalUnitHeader(std::vector<uint8_t>& out, const OutputNALUnit& nalu)
{
    TComOutputBitstream header;
    header.write(0, 1);
    header.write((UInt)nalu.nalUnitType, 6);
    header.write((UInt)nalu.layerId, 6);
    header.write((UInt)nalu.temporalId + 1, 3);
    out.insert(out.end(), header.getBytes().begin(), header.getBytes().end());
}

/* Two zero bytes followed by a byte of 0..3 get a 0x03 in between; the zero count restarts
 * after the inserted byte. */
template<typename Emit>
static UInt scanEmulations(const uint8_t* data, size_t size, Emit emit)
{
    UInt inserted = 0;
    int zeros = 0;
    for (size_t i = 0; i < size; i++)
    {
        uint8_t b = data[i];
        if (zeros == 2 && b <= 3)
        {
            emit((uint8_t)3);
            inserted++;
            zeros = 0;
        }
        emit(b);
        zeros = b ? 0 : zeros + 1;
    }
    return inserted;
}

void writeEmulationPrevented(std::vector<uint8_t>& out, const uint8_t* data, size_t size)
{
    scanEmulations(data, size, [&out](uint8_t b) { out.push_back(b); });
    if (size && data[size - 1] == 0)
        out.push_back(3);
}

UInt countEmulationPreventionBytes(const uint8_t* data, size_t size)
{
    return scanEmulations(data, size, [](uint8_t) {});
}

void write(std::vector<uint8_t>& out, const OutputNALUnit& nalu)
{
    writeNalUnitHeader(out, nalu);
    writeEmulationPrevented(out, nalu.bitstream.getByteStream(), nalu.bitstream.getByteStreamLength());
}

void copyNaluData(OutputNALUnit& dst, const OutputNALUnit& src)
{
    dst.nalUnitType = src.nalUnitType;
    dst.temporalId = src.temporalId;
    dst.layerId = src.layerId;
    dst.bitstream = src.bitstream;
}

} // namespace zolt
