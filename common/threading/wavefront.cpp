// Wavefront row scheduling over 64-row bitmap words with compare-and-swap updates.
#include "common/threading/wavefront.h"

namespace zolt {

static inline uint64_t rowBit(int row) { return (uint64_t)1 << (row & 63); }

WaveFront::~WaveFront()
{
    delete[] m_queuedRows;
    delete[] m_enabledRows;
}

bool WaveFront::init(int rowCount)
{
    // Recorded even without a pool; in that case the bitmaps stay as they were.
    m_rowCount = rowCount;
    if (!m_pool)
        return false;
    delete[] m_queuedRows;
    delete[] m_enabledRows;
    m_queuedRows = m_enabledRows = nullptr;
    // Rounded up: 64 rows take one word, 68 rows take two.
    m_wordCount = (rowCount + 63) / 64;
    m_queuedRows = new std::atomic<uint64_t>[m_wordCount];
    m_enabledRows = new std::atomic<uint64_t>[m_wordCount];
    for (int w = 0; w < m_wordCount; w++)
    {
        m_queuedRows[w] = 0;
        m_enabledRows[w] = 0;
    }
    return true;
}

static void setBit(std::atomic<uint64_t>& word, uint64_t bit)
{
    uint64_t seen = word.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so bits that other threads changed meanwhile are kept.
    while (!word.compare_exchange_weak(seen, seen | bit, std::memory_order_acq_rel, std::memory_order_relaxed))
        ;
}

void WaveFront::enqueueRow(int row)
{
    setBit(m_queuedRows[row >> 6], rowBit(row));
    m_pool->pokeIdleThread();
}

void WaveFront::enableRow(int row)
{
    setBit(m_enabledRows[row >> 6], rowBit(row));
}

void WaveFront::clearEnabledRowMask()
{
    for (int w = 0; w < m_wordCount; w++)
        m_enabledRows[w].store(0, std::memory_order_relaxed);
}

bool WaveFront::findJob()
{
    for (int w = 0; w < m_wordCount; w++)
    {
        uint64_t queued = m_queuedRows[w].load(std::memory_order_acquire);
        while (queued)
        {
            int b = __builtin_ctzll(queued);
            uint64_t bit = (uint64_t)1 << b;
            // the highest-priority waiting row blocks every row below it
            if (!(m_enabledRows[w].load(std::memory_order_acquire) & bit))
                return false;
            // A failed exchange refreshes queued and the lowest bit is picked again, so a lower
            // row queued meanwhile goes first. The bit is cleared before processRow(), so an
            // enqueueRow() made while the row runs sets it anew and is not lost.
            if (m_queuedRows[w].compare_exchange_weak(queued, queued & ~bit, std::memory_order_acq_rel,
                                                      std::memory_order_acquire))
            {
                // Bit 3 of word 1 is row 67.
                processRow(w * 64 + b);
                return true;
            }
        }
    }
    return false;
}

bool WaveFront::checkHigherPriorityRow(int row) const
{
    int word = row >> 6;
    for (int w = 0; w < word; w++)
        if (m_queuedRows[w].load(std::memory_order_acquire))
            return true;
    // For row 70 the mask covers bits 0 to 5 of word 1, rows 64 to 69; for row 64 it is empty and
    // only the earlier words count.
    return (m_queuedRows[word].load(std::memory_order_acquire) & (rowBit(row) - 1)) != 0;
}

} // namespace zolt
