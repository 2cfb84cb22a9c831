// The picture object: source buffer, slice, lowres copy, coding progress and the coding data it holds while coded.
#ifndef ZOLT_TCOMPIC_H
#define ZOLT_TCOMPIC_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/base/common.h"
#include "common/picture/TComPicSym.h"
#include "common/picture/TComPicYuv.h"
#include "common/picture/TComSlice.h"
#include "common/picture/lowres.h"

namespace zolt {

class TComDataCU;

// Told whenever more of a reference picture's reconstruction becomes final.
class ReferenceListener
{
public:
    virtual void referenceProgressed() = 0;

protected:
    ~ReferenceListener() {}
};

class TComPic
{
public:
    TComPic();
    ~TComPic();

    // The input side (source, lowres copy, progress counters) and coding data of its own.
    bool create(int width, int height, uint32_t ctuWidth, uint32_t ctuHeight, uint32_t depth,
                const Window &conformanceWindow, const Window &defaultDisplayWindow, int bframes);
    // The input side only: the lookahead needs no more; coding data is attached when coding starts.
    // Without lowresPlanes the lookahead cannot estimate the picture's costs.
    bool createInput(int width, int height, uint32_t ctuWidth, uint32_t ctuHeight, uint32_t depth,
                     const Window &conformanceWindow, const Window &defaultDisplayWindow, int bframes,
                     bool lowresPlanes);
    void destroy();

    // The picture owns attached coding data (CU records, SAO parameters, reconstruction) until it is
    // detached again, when its new owner is whoever took getPicSym().
    void        attachCodingData(TComPicSym *symbols) { m_symbols = symbols; }
    void        detachCodingData()                    { m_symbols = NULL; }
    bool        hasCodingData() const                 { return m_symbols != NULL; }

    // SAO edge records of every CTU of the picture's one slice (sliceEndCUAddr in partitions, exclusive).
    void createNonDBFilterInfo(uint32_t sliceEndCUAddr, int sliceId);
    void destroyNonDBFilterInfo();

    TComPicSym *getPicSym() const            { return m_symbols; }
    TComSlice  *getSlice() const             { return m_slice; }
    TComDataCU *getCU(uint32_t cuAddr) const { return m_symbols->getCU(cuAddr); }
    TComPicYuv *getPicYuvOrg() const         { return m_source; }
    TComPicYuv *getPicYuvRec() const         { return m_symbols->getRecon(); }
    Lowres     &getLowres()                  { return m_lowres; }
    int         getPOC() const               { return getSlice()->getPOC(); }
    // Presentation time stamp the caller gave the input picture.
    int64_t     getPts() const               { return m_pts; }
    void        setPts(int64_t pts)          { m_pts = pts; }

    uint32_t getFrameWidthInCU() const       { return m_symbols->getFrameWidthInCU(); }
    uint32_t getFrameHeightInCU() const      { return m_symbols->getFrameHeightInCU(); }
    uint32_t getNumCUsInFrame() const        { return m_symbols->getNumberOfCUsInFrame(); }
    uint32_t getNumPartInCU() const          { return m_symbols->getNumPartition(); }
    uint32_t getNumPartInWidth() const       { return m_symbols->getNumPartInWidth(); }
    uint32_t getNumPartInHeight() const      { return m_symbols->getNumPartInHeight(); }
    uint32_t getMinCUWidth() const           { return m_symbols->getMinCUWidth(); }
    uint32_t getMinCUHeight() const          { return m_symbols->getMinCUHeight(); }

    const Window &getConformanceWindow() const { return m_conformanceWindow; }
    const Window &getDefDisplayWindow() const  { return m_defaultDisplayWindow; }

    bool getUsedByCurr() const               { return m_usedNow; }
    void setUsedByCurr(bool v)               { m_usedNow = v; }
    bool getIsLongTerm() const               { return m_longTerm; }
    void setIsLongTerm(bool v)               { m_longTerm = v; }
    bool getCheckLTMSBPresent() const        { return m_longTermMsbCheck; }
    void setCheckLTMSBPresent(bool v)        { m_longTermMsbCheck = v; }

    // CTUs already coded in each row of the current encode (the wavefront dependency counter):
    // written by the row's worker, read by the neighbouring rows' workers.
    int  getCuRowProgress(int row) const     { return m_cuRowProgress[row].load(std::memory_order_acquire); }
    void setCuRowProgress(int row, int v)    { m_cuRowProgress[row].store(v, std::memory_order_release); }

    // How much of recon the frame filter has finished (deblocked, SAO-filtered, borders extended), as a
    // count of final CTUs from the left of each CTU row; a row is never ahead of the row above it. The
    // last UNSETTLED_LINES luma lines of a CTU row change when the row below is deblocked and the last
    // UNSETTLED_COLUMNS of a CTU when the next CTU is (chroma: half as many), with SAO next to them, so
    // the rest is final first. "Upper" counts CTUs final above their unsettled lines, "settled" CTUs
    // final entirely; in both, the last CTU counted may still miss its unsettled columns (not the last
    // CTU of the row), and in the last row "upper" counts final CTUs.
    // Written by the filter, read and waited on by the encoders of the pictures that reference this one.
    static const int UNSETTLED_LINES = 4;
    static const int UNSETTLED_COLUMNS = 6;
    void setColumnsFinal(int row, int columns);
    void setColumnsUpperFinal(int row, int columns);
    void setColumnsSettled(int row, int columns);
    void resetProgress();
    bool isFinal(int row, int columns) const // the first `columns` CTUs of `row` are final
    {
        return m_columnsFinal[row].load(std::memory_order_acquire) >= columns;
    }
    // The first `columns` CTUs of every row above `row` are final, and of `row` all but its unsettled
    // lines, the last of them all but its unsettled columns.
    bool isReadable(int row, int columns) const
    {
        return m_columnsUpperFinal[row].load(std::memory_order_acquire) >= columns &&
               (row == 0 || m_columnsSettled[row - 1].load(std::memory_order_acquire) >= columns);
    }
    void waitUntilReadable(int row, int columns);
    // Listeners hear of every step of progress until they are removed; one per frame encoder at most.
    void addListener(ReferenceListener* listener);
    void removeListener(ReferenceListener* listener);

    // Holders of the picture: the encoder top while in flight plus one per reference-list entry.
    int  incUseCount()                       { return ++m_useCount; }
    int  decUseCount()                       { return --m_useCount; }
    int  getUseCount() const                 { return m_useCount.load(); }

private:
    // Stores a progress count under the lock, then wakes the waiters and tells the listeners.
    void xProgressed(std::atomic<int> &count, int columns);

    TComPicSym *m_symbols;
    TComSlice  *m_slice;
    TComPicYuv *m_source;
    Window      m_conformanceWindow;
    Window      m_defaultDisplayWindow;
    bool        m_usedNow;
    bool        m_longTerm;
    bool        m_longTermMsbCheck;
    std::atomic<int> *m_cuRowProgress;
    std::atomic<int> *m_columnsFinal;
    std::atomic<int> *m_columnsUpperFinal;
    std::atomic<int> *m_columnsSettled;
    int         m_ctuRows;
    int         m_ctuColumns;
    std::atomic<int> m_useCount;
    // Progress is stored under the lock and read without it. Every waiter re-tests the progress under
    // the lock after notify_all, so no wake-up can be lost whatever the number of waiters; listeners
    // are called under the lock, so none is called once removeListener has returned.
    std::mutex              m_progressLock;
    std::condition_variable m_progressed;
    std::vector<ReferenceListener*> m_listeners;
    Lowres      m_lowres;
    int64_t     m_pts = 0;

    TComPic(const TComPic &) = delete;
    TComPic &operator=(const TComPic &) = delete;
};

} // namespace zolt

#endif // ZOLT_TCOMPIC_H
