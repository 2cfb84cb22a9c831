// Motion-vector cost: process-wide per-QP tables of the cost of a vector difference in SAD units.
#ifndef ZOLT_BITCOST_H
#define ZOLT_BITCOST_H

#include "common/base/common.h"
#include "common/cu/TComMotionInfo.h"

#include <atomic>
#include <mutex>

namespace zolt {

class BitCost
{
public:
    BitCost() : m_cost(NULL) {}

    // Selects the table of qp (clamped to 0..51), building it on first use by any thread.
    void setQP(int qp);

    // Predictor the vector costs are measured from (quarter samples).
    void setMVP(const MV &mvp) { m_mvp = mvp; }
    const MV &getMVP() const { return m_mvp; }

    // Cost of a quarter-sample vector relative to the predictor; differences beyond 16 bits are priced as
    // the largest one.
    uint32_t mvcost(const MV &mv) const { return mvcost(mv.x, mv.y); }
    uint32_t mvcost(int qx, int qy) const
    {
        return (uint32_t)m_cost[clampDiff(qx - m_mvp.x)] + m_cost[clampDiff(qy - m_mvp.y)];
    }

    // Bit estimate of coding mv against mvp (low 16 bits of the rounded sum of both components' estimates);
    // needs a table built by setQP on any object first.
    static uint32_t mvdBits(const MV &mv, const MV &mvp);

    // Frees every table (process clean-up; no object may be in use).
    static void destroy();

    // Table size: difference magnitudes 0..MAX_DIFF of the bit estimate.
    static constexpr int MAX_DIFF = 0x8000;

protected:
    const uint16_t *m_cost;   // centre entry (difference 0) of the current table
    MV m_mvp;

private:
    static int clampDiff(int d) { return Clip3(-MAX_DIFF, MAX_DIFF - 1, d); }
    static float bitsOf(int d) { return s_bitsizes[std::min(2 * std::abs(d) + (d < 0), MAX_DIFF)]; }
    static void calculateLogs();

    static constexpr int NUM_QP = 52;
    static float *s_bitsizes;
    static std::atomic<uint16_t *> s_costs[NUM_QP];
    static std::mutex s_costCalcLock;
};

} // namespace zolt

#endif // ZOLT_BITCOST_H
