// Access unit: the finished NAL units of one picture (or of the stream headers), in order.
#ifndef ZOLT_ACCESSUNIT_H
#define ZOLT_ACCESSUNIT_H

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "encoder/bitstream/NALwrite.h"

namespace zolt {

// A complete NAL unit: header bytes and emulation-protected payload, no start code.
struct NALUnitEBSP
{
    explicit NALUnitEBSP(const OutputNALUnit& nalu)
        : nalUnitType(nalu.nalUnitType), temporalId(nalu.temporalId), layerId(nalu.layerId)
    {
        write(data, nalu);
    }

    NalUnitType          nalUnitType;
    int                  temporalId;
    int                  layerId;
    std::vector<uint8_t> data;
};

// Owns its units; move units between access units with splice().
class AccessUnit : public std::list<std::unique_ptr<NALUnitEBSP>>
{
public:

    // The unit is owned before the list node is allocated, so a failing allocation leaks nothing.
    void push_back(const OutputNALUnit& nalu) { emplace_back(std::make_unique<NALUnitEBSP>(nalu)); }
    using std::list<std::unique_ptr<NALUnitEBSP>>::push_back;
};

} // namespace zolt

#endif // ZOLT_ACCESSUNIT_H
