// NAL units: the RBSP container, header writing and emulation prevention.
#ifndef ZOLT_NALWRITE_H
#define ZOLT_NALWRITE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/base/TypeDef.h"
#include "encoder/bitstream/TComBitStream.h"

namespace zolt {

// A NAL unit being written: its header numbers and its RBSP.
class OutputNALUnit
{
public:

    explicit OutputNALUnit(NalUnitType type, int temporalId = 0, int layerId = 0)
        : nalUnitType(type), temporalId(temporalId), layerId(layerId) {}

    NalUnitType         nalUnitType;
    int                 temporalId;
    int                 layerId;
    TComOutputBitstream bitstream;
};

void writeRBSPTrailingBits(TComOutputBitstream& bs);

// The two header bytes only.
void writeNalUnitHeader(std::vector<uint8_t>& out, const OutputNALUnit& nalu);

// Appends the header and the emulation-protected RBSP (which must be byte-aligned) to out.
void write(std::vector<uint8_t>& out, const OutputNALUnit& nalu);

// Appends data to out with emulation prevention bytes inserted.
void writeEmulationPrevented(std::vector<uint8_t>& out, const uint8_t* data, size_t size);

// How many emulation prevention bytes writeEmulationPrevented inserts into data
// (the final byte after a trailing zero is not counted).
UInt countEmulationPreventionBytes(const uint8_t* data, size_t size);

void copyNaluData(OutputNALUnit& dst, const OutputNALUnit& src);

} // namespace zolt

#endif // ZOLT_NALWRITE_H
