// CTU-row job provider: lock-free bitmaps of queued and enabled rows, lowest row first.
#ifndef ZOLT_WAVEFRONT_H
#define ZOLT_WAVEFRONT_H

#include "common/threading/threadpool.h"

#include <atomic>
#include <cstdint>

namespace zolt {

class WaveFront : public JobProvider
{
public:

    WaveFront() : m_queuedRows(nullptr), m_enabledRows(nullptr), m_wordCount(0), m_rowCount(0) {}
    ~WaveFront() override;

    // False without a pool: the owner then runs its rows serially.
    bool init(int rowCount);

    // Marks the row as having work and pokes a worker (also when it was queued already).
    void enqueueRow(int row);
    // Lets the row start; pokes nobody.
    void enableRow(int row);
    // Only while the provider is out of the pool.
    void clearEnabledRowMask();

    // Takes the lowest queued row, if it is enabled, and runs processRow() on it.
    bool findJob() override;
    // Whether a row above `row` is queued and waiting for a worker.
    bool checkHigherPriorityRow(int row) const;

    // One unit of work on a row; the row's bit is already cleared, so no other worker runs it.
    virtual void processRow(int row) = 0;

private:

    std::atomic<uint64_t>* m_queuedRows;
    std::atomic<uint64_t>* m_enabledRows;
    int                    m_wordCount;
    int                    m_rowCount;
};

} // namespace zolt

#endif // ZOLT_WAVEFRONT_H
