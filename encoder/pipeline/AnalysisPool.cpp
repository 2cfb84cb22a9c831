// Lending CTU analysis objects to running rows.
#include "encoder/pipeline/AnalysisPool.h"

namespace zolt {

// Builds the analysis objects up front and lends them to threads through a mutex-guarded free
// list, so checkOut() and checkIn() allocate nothing.
bool AnalysisPool::create(TEncTop* top, int count)
{
    destroy();
    m_all.reserve((size_t)count);
    m_free.reserve((size_t)count);
    for (int i = 0; i < count; i++)
    {
        // Listed in m_all before create() runs, so destroy() also frees an object whose setup
        // failed.
        m_all.push_back(new CTUAnalysis);
        if (!m_all.back()->create(top))
            return false;
        m_free.push_back(m_all.back());
    }
    return true;
}

void AnalysisPool::destroy()
{
    for (CTUAnalysis* analysis : m_all)
        delete analysis;
    m_all.clear();
    m_free.clear();
}

CTUAnalysis* AnalysisPool::checkOut()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_returned.wait(guard, [this] { return !m_free.empty(); });
    CTUAnalysis* analysis = m_free.back();
    m_free.pop_back();
    return analysis;
}

void AnalysisPool::checkIn(CTUAnalysis* analysis)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_free.push_back(analysis);
    }
    // One returned object can satisfy one waiter; notifying after the lock is released lets it
    // proceed at once.
    m_returned.notify_one();
}

} // namespace zolt
