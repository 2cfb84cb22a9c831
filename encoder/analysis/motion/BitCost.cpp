// Per-QP vector-cost tables, built lazily under one lock and shared read-only by every search.
#include "encoder/analysis/motion/BitCost.h"
#include "encoder/ratecontrol/lambda.h"

#include <cmath>

namespace zolt {

// Prices vector differences as estimated bits scaled by the square root of lambda. setQP builds a
// QP's table on first use, publishes it through an atomic pointer and aims m_cost at its centre,
// so signed differences index it directly.
float *BitCost::s_bitsizes;
std::atomic<uint16_t *> BitCost::s_costs[BitCost::NUM_QP];
std::mutex BitCost::s_costCalcLock;

void BitCost::calculateLogs()
{
    s_bitsizes = new float[MAX_DIFF + 1];
    s_bitsizes[0] = 0.718f;
    // The factor is about 2 / ln 2, so each doubling of i + 1 adds two bits: entry 1 is 3.718,
    // entry 3 is 5.718.
    for (int i = 1; i <= MAX_DIFF; i++)
        s_bitsizes[i] = (float)(std::log((double)(i + 1)) * 2.88539 + 1.718);
}

void BitCost::setQP(int qp)
{
    qp = Clip3(0, NUM_QP - 1, qp);
    uint16_t *table = s_costs[qp].load(std::memory_order_acquire);
    if (!table)
    {
        std::lock_guard<std::mutex> lock(s_costCalcLock);
        // Another thread may have built the table while this one waited for the lock.
        table = s_costs[qp].load(std::memory_order_relaxed);
        if (!table)
        {
            if (!s_bitsizes)
                calculateLogs();
            const double sqrtLambda = std::sqrt(zolt_lambda2_non_I[qp]);
            table = new uint16_t[2 * MAX_DIFF];
            uint16_t *centre = table + MAX_DIFF;
            for (int i = 0; i <= MAX_DIFF; i++)
            {
                const uint16_t c = (uint16_t)std::min(65535.0, std::floor(sqrtLambda * s_bitsizes[i] + 0.5));
                // Indices run from -MAX_DIFF to MAX_DIFF - 1, so the last positive entry would
                // fall outside the array.
                if (i < MAX_DIFF)
                    centre[i] = c;
                centre[-i] = c;
            }
            s_costs[qp].store(table, std::memory_order_release);
        }
    }
    m_cost = table + MAX_DIFF;
}

uint32_t BitCost::mvdBits(const MV &mv, const MV &mvp)
{
    const double bits = (double)bitsOf(mv.x - mvp.x) + (double)bitsOf(mv.y - mvp.y);
    return (uint32_t)(bits + 0.5) & 0xffff;
}

void BitCost::destroy()
{
    std::lock_guard<std::mutex> lock(s_costCalcLock);
    for (std::atomic<uint16_t *> &t : s_costs)
        delete[] t.exchange(NULL);
    delete[] s_bitsizes;
    s_bitsizes = NULL;
}

} // namespace zolt
