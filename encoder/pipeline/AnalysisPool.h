// The CTU analysis objects of the encoder, lent to CTU rows while they run.
#ifndef ZOLT_ANALYSISPOOL_H
#define ZOLT_ANALYSISPOOL_H

#include "encoder/pipeline/CTUAnalysis.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace zolt {

class TEncTop;

// A row takes one when it starts running and gives it back when it stops (stalled, waiting for the row
// above, yielding or done), so there are as many as rows can run at once, not one per row of every
// frame encoder.
class AnalysisPool
{
public:

    AnalysisPool() = default;
    ~AnalysisPool() { destroy(); }

    // count objects; false when memory runs out (destroy() frees what was built).
    bool create(TEncTop* top, int count);
    void destroy();

    // Waits while every object is lent; as many exist as threads run rows, so none waits in practice.
    CTUAnalysis* checkOut();
    void checkIn(CTUAnalysis* analysis);

private:

    std::vector<CTUAnalysis*> m_all;
    std::vector<CTUAnalysis*> m_free;   // reserved for all of them: giving one back never allocates
    std::mutex                m_lock;
    std::condition_variable   m_returned;

    AnalysisPool(const AnalysisPool&) = delete;
    AnalysisPool& operator=(const AnalysisPool&) = delete;
};

} // namespace zolt

#endif // ZOLT_ANALYSISPOOL_H
