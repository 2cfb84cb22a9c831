// Context model initialisation, next-state table and initialisation cost estimate.
#include "encoder/entropy/ContextModel.h"

namespace zolt {

// Both tables are zero until buildNextStateTable() runs. Counting a bin before that would add no
// cost and drop its context to state 0.
uint8_t ContextModel::m_nextState[128][2];
uint32_t ContextModel::s_countStep[128][2];

void ContextModel::init(int qp, int initValue)
{
    // For example, 154 splits into slope 9 and offset 10, so m = 0, n = 64 and pre = 64 at any QP,
    // which gives state 1.
    int slope = initValue >> 4;
    int offset = initValue & 15;
    int m = slope * 5 - 45;
    int n = (offset << 3) - 16;
    int pre = Clip3(1, 126, ((m * Clip3(0, 51, qp)) >> 4) + n);
    // The clip to 1..126 keeps pStateIdx within 0..62, so no context starts in state 63.
    state = (uint8_t)(pre <= 63 ? (63 - pre) << 1 : ((pre - 64) << 1) | 1);
}

void ContextModel::buildNextStateTable()
{
    for (int s = 0; s < 128; s++)
        for (int bin = 0; bin < 2; bin++)
        {
            m_nextState[s][bin] = (UInt)bin == (UInt)(s & 1) ? s_nextStateMPS[s] : s_nextStateLPS[s];
            s_countStep[s][bin] = (s_entropyBits[s ^ bin] << 8) | m_nextState[s][bin];
        }
}

ContextModel3DBuffer::ContextModel3DBuffer(UInt sizeZ, UInt sizeY, UInt sizeX, ContextModel* base, int& count)
    : contextModel(base + count), sizeX(sizeX), sizeXY(sizeX * sizeY), size(sizeX * sizeY * sizeZ)
{
    count += size;
}

void ContextModel3DBuffer::initBuffer(SliceType sliceType, int qp, const uint8_t* initTable)
{
    const uint8_t* row = initTable + (UInt)sliceType * size;
    for (UInt i = 0; i < size; i++)
    {
        contextModel[i].init(qp, row[i]);
    }
}

} // namespace zolt
