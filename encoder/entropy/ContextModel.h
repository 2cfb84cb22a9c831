// Adaptive CABAC context models and views onto runs of them.
#ifndef ZOLT_CONTEXTMODEL_H
#define ZOLT_CONTEXTMODEL_H

#include <cstdint>

#include "common/base/common.h"
#include "common/base/TypeDef.h"

namespace zolt {

class ContextModel
{
public:

    ContextModel() : state(0) {}

    // Standard initialisation from an 8-bit init value at the given QP.
    void init(int qp, int initValue);

    UInt getState() const { return state >> 1; }   // pStateIdx
    UInt getMps() const   { return state & 1; }
    // Cost of coding bin in 1/32768 bit.
    UInt getEntropyBits(UInt bin) const { return s_entropyBits[state ^ bin]; }

    static void buildNextStateTable();

    uint8_t  state;        // (pStateIdx << 1) | valMps; one byte keeps context copies small

    static const uint8_t  s_nextStateMPS[128];
    static const uint8_t  s_nextStateLPS[128];
    static const uint32_t s_entropyBits[128];   // [state ^ bin]
    static uint8_t        m_nextState[128][2];  // [state][bin]
    // [state][bin]: the bin's cost (s_entropyBits) above bit 8, the next state below, so that counting a bin
    // takes one lookup after the state's load.
    static uint32_t       s_countStep[128][2];
};

// A consecutive run of contexts inside an owner's array: (z, y, x) is
// contextModel[z * sizeXY + y * sizeX + x]. Constructing one advances count by its size,
// so successive views tile the owner's array.
class ContextModel3DBuffer
{
public:

    ContextModel3DBuffer(UInt sizeZ, UInt sizeY, UInt sizeX, ContextModel* base, int& count);

    ContextModel& get(UInt z, UInt y, UInt x) { return contextModel[z * sizeXY + y * sizeX + x]; }
    ContextModel* get(UInt z, UInt y)         { return &contextModel[z * sizeXY + y * sizeX]; }
    ContextModel* get(UInt z)                 { return &contextModel[z * sizeXY]; }
    UInt getSize() const { return size; }

    // initTable holds three rows of size values, indexed by slice type (B, P, I).
    void initBuffer(SliceType sliceType, int qp, const uint8_t* initTable);

private:

    ContextModel* contextModel;
    UInt          sizeX;
    UInt          sizeXY;
    UInt          size;
};

} // namespace zolt

#endif // ZOLT_CONTEXTMODEL_H
