// Context model initialisation, next-state table and initialisation cost estimate.
#include "encoder/entropy/ContextModel.h"

namespace zolt {

uint8_t ContextModel::m_nextState[128][2];

void ContextModel::init(int qp, int initValue)
{
    int slope = initValue >> 4;
    int offset = initValue & 15;
    int m = slope * 5 - 45;
    int n = (offset << 3) - 16;
    int pre = Clip3(1, 126, ((m * Clip3(0, 51, qp)) >> 4) + n);
    state = (uint8_t)(pre <= 63 ? (63 - pre) << 1 : ((pre - 64) << 1) | 1);
}

void ContextModel::buildNextStateTable()
{
    for (int s = 0; s < 128; s++)
        for (int bin = 0; bin < 2; bin++)
            m_nextState[s][bin] = (UInt)bin == (UInt)(s & 1) ? s_nextStateMPS[s] : s_nextStateLPS[s];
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
        contextModel[i].bBinsCoded = 0;
    }
}

UInt ContextModel3DBuffer::calcCost(SliceType sliceType, int qp, const uint8_t* initTable) const
{
    /* LPS probability of each pStateIdx: 0.5 * a^s with a = (0.01875 / 0.5)^(1/63). */
    static const double aStateToProbLPS[64] =
    {
        0.50000000, 0.47460857, 0.45050660, 0.42762859, 0.40591239, 0.38529900, 0.36573242, 0.34715948,
        0.32952974, 0.31279528, 0.29691064, 0.28183267, 0.26752040, 0.25393496, 0.24103941, 0.22879875,
        0.21717969, 0.20615069, 0.19568177, 0.18574449, 0.17631186, 0.16735824, 0.15885931, 0.15079198,
        0.14313433, 0.13586556, 0.12896592, 0.12241667, 0.11620000, 0.11029903, 0.10469773, 0.09938088,
        0.09433404, 0.08954349, 0.08499621, 0.08067986, 0.07658271, 0.07269362, 0.06900203, 0.06549791,
        0.06217174, 0.05901448, 0.05601756, 0.05317283, 0.05047256, 0.04790942, 0.04547644, 0.04316702,
        0.04097487, 0.03889405, 0.03691890, 0.03504406, 0.03326442, 0.03157516, 0.02997168, 0.02844963,
        0.02700488, 0.02563349, 0.02433175, 0.02309612, 0.02192323, 0.02080991, 0.01975312, 0.01875000
    };

    const uint8_t* row = initTable + (UInt)sliceType * size;
    UInt cost = 0;
    for (UInt i = 0; i < size; i++)
    {
        const ContextModel& ctx = contextModel[i];
        if (!ctx.bBinsCoded)
            continue;
        ContextModel fresh;
        fresh.init(qp, row[i]);
        double p = aStateToProbLPS[ctx.state >> 1];
        double prob0 = (ctx.state & 1) ? p : 1.0 - p;
        cost += (UInt)(prob0 * ContextModel::s_entropyBits[fresh.state] +
                       (1.0 - prob0) * ContextModel::s_entropyBits[fresh.state ^ 1]);
    }
    return cost;
}

} // namespace zolt
