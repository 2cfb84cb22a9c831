// Picture object set-up, reconstruction-progress signalling and SAO edge records.
#include "common/picture/TComPic.h"
#include "common/cu/TComDataCU.h"
#include "common/base/TComRom.h"

#include <algorithm>

namespace zolt {

// Sets up and frees a picture's buffers, publishes how far its reconstruction has got, and builds
// the per-CTU records SAO uses at picture edges. The progress setters pass through xProgressed,
// which stores a count under m_progressLock, wakes threads in waitUntilReadable and calls the
// listeners. The counters exist only after createInput, and the record methods also need coding
// data, either from create or attached later.
TComPic::TComPic()
    : m_symbols(NULL), m_slice(NULL), m_source(NULL), m_usedNow(false), m_longTerm(false), m_longTermMsbCheck(false),
      m_cuRowProgress(NULL), m_columnsFinal(NULL), m_columnsUpperFinal(NULL), m_columnsSettled(NULL), m_ctuRows(0),
      m_ctuColumns(0), m_useCount(0)
{
}

TComPic::~TComPic()
{
    destroy();
}

bool TComPic::create(int width, int height, uint32_t ctuWidth, uint32_t ctuHeight, uint32_t depth,
                     const Window &conformanceWindow, const Window &defaultDisplayWindow, int bframes)
{
    // This must come first: createInput starts with destroy(), which would delete coding data
    // created before it.
    if (!createInput(width, height, ctuWidth, ctuHeight, depth, conformanceWindow, defaultDisplayWindow, bframes,
                     true))
        return false;
    m_symbols = new TComPicSym;
    return m_symbols->create(width, height, ctuWidth, ctuHeight, depth);
}

bool TComPic::createInput(int width, int height, uint32_t ctuWidth, uint32_t ctuHeight, uint32_t depth,
                          const Window &conformanceWindow, const Window &defaultDisplayWindow, int bframes,
                          bool lowresPlanes)
{
    // Lets a picture be set up again, but also deletes coding data still attached, so attach it
    // after this call.
    destroy();
    m_slice = new TComSlice;
    m_source = new TComPicYuv;
    if (!m_source->create(width, height, ctuWidth, ctuHeight, depth, true))
        return false;

    m_conformanceWindow = conformanceWindow;
    m_defaultDisplayWindow = defaultDisplayWindow;
    if (!m_lowres.create(this, bframes, lowresPlanes))
        return false;

    m_ctuRows = (height + (int)ctuHeight - 1) / (int)ctuHeight;
    m_ctuColumns = (width + (int)ctuWidth - 1) / (int)ctuWidth;
    // The trailing parentheses zero the counters, so no CTU counts as coded or final yet.
    m_cuRowProgress = new std::atomic<int>[m_ctuRows]();
    m_columnsFinal = new std::atomic<int>[m_ctuRows]();
    m_columnsUpperFinal = new std::atomic<int>[m_ctuRows]();
    m_columnsSettled = new std::atomic<int>[m_ctuRows]();
    m_listeners.reserve(8);
    return true;
}

void TComPic::destroy()
{
    // Coding data still attached goes with the picture; a new owner has to detach it before this
    // runs.
    if (m_symbols)
    {
        m_symbols->destroy();
        delete m_symbols;
        m_symbols = NULL;
    }
    if (m_source)
    {
        m_source->destroy();
        delete m_source;
        m_source = NULL;
    }
    delete m_slice;
    m_slice = NULL;
    delete[] m_cuRowProgress;
    m_cuRowProgress = NULL;
    delete[] m_columnsFinal;
    m_columnsFinal = NULL;
    delete[] m_columnsUpperFinal;
    m_columnsUpperFinal = NULL;
    delete[] m_columnsSettled;
    m_columnsSettled = NULL;
    m_lowres.destroy();
}

void TComPic::setColumnsFinal(int row, int columns)
{
    xProgressed(m_columnsFinal[row], columns);
}

void TComPic::setColumnsUpperFinal(int row, int columns)
{
    xProgressed(m_columnsUpperFinal[row], columns);
}

void TComPic::setColumnsSettled(int row, int columns)
{
    xProgressed(m_columnsSettled[row], columns);
}

void TComPic::xProgressed(std::atomic<int> &count, int columns)
{
    // Storing under the lock closes the gap between a waiter's test and its sleep. The release
    // store pairs with the acquire loads in isFinal and isReadable, so a reader that sees the
    // count also sees the samples written before it. Listeners run with this non-recursive mutex
    // held, so they must not add or remove listeners or wait on this picture.
    std::lock_guard<std::mutex> lock(m_progressLock);
    count.store(columns, std::memory_order_release);
    m_progressed.notify_all();
    for (ReferenceListener* listener : m_listeners)
        listener->referenceProgressed();
}

// Clears the three filter counts but leaves m_cuRowProgress alone. Nobody is notified, since a
// falling count cannot satisfy a waiter.
void TComPic::resetProgress()
{
    std::lock_guard<std::mutex> lock(m_progressLock);
    for (int row = 0; row < m_ctuRows; row++)
    {
        m_columnsFinal[row].store(0, std::memory_order_relaxed);
        m_columnsUpperFinal[row].store(0, std::memory_order_relaxed);
        m_columnsSettled[row].store(0, std::memory_order_relaxed);
    }
}

void TComPic::waitUntilReadable(int row, int columns)
{
    std::unique_lock<std::mutex> lock(m_progressLock);
    // The condition is tested before the first sleep, so this returns at once when the area is
    // already readable. Waiting for row 2 and 3 columns needs an upper count of 3 in row 2 and a
    // settled count of 3 in row 1.
    m_progressed.wait(lock, [&] { return isReadable(row, columns); });
}

void TComPic::addListener(ReferenceListener* listener)
{
    std::lock_guard<std::mutex> lock(m_progressLock);
    m_listeners.push_back(listener);
}

void TComPic::removeListener(ReferenceListener* listener)
{
    std::lock_guard<std::mutex> lock(m_progressLock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void TComPic::createNonDBFilterInfo(uint32_t sliceEndCUAddr, int sliceId)
{
    const uint32_t numParts = getNumPartInCU();
    const uint32_t picWidth = (uint32_t)m_source->getWidth(), picHeight = (uint32_t)m_source->getHeight();
    const uint32_t unitW = getMinCUWidth(), unitH = getMinCUHeight();
    const uint32_t partsInWidth = getNumPartInWidth();
    // The end address is exclusive: with 256 partitions per CTU, 512 gives CTU 1 and 513 gives CTU
    // 2. Zero is handled apart because the unsigned subtraction would wrap.
    const uint32_t lastCtu = sliceEndCUAddr ? (sliceEndCUAddr - 1) / numParts : 0;

    // Records are appended below, so old ones must go first, including those of CTUs past the
    // slice end.
    for (uint32_t addr = 0; addr < getNumCUsInFrame(); addr++)
        getCU(addr)->getNDBFilterBlocks()->clear();

    for (uint32_t addr = 0; addr <= lastCtu && addr < getNumCUsInFrame(); addr++)
    {
        const uint32_t ctuX = (addr % getFrameWidthInCU()) * m_symbols->getMaxCUWidth();
        const uint32_t ctuY = (addr / getFrameWidthInCU()) * m_symbols->getMaxCUHeight();
        // Tests a unit's top-left sample, so a unit the picture edge cuts through still counts as
        // inside.
        auto inside = [&](uint32_t z) {
            const uint32_t r = g_zscanToRaster[z];
            return ctuX + g_rasterToPelX[r] < picWidth && ctuY + g_rasterToPelY[r] < picHeight;
        };
        uint32_t first = 0;
        while (first < numParts && !inside(first))
            first++;
        if (first == numParts)
            continue;
        // The visible part of a CTU is a rectangle anchored at its top-left, so its last unit in z-order
        // is the visible unit with the largest z index.
        uint32_t last = numParts - 1;
        while (!inside(last))
            last--;

        NDBFBlockInfo info;
        info.sliceId = sliceId;
        info.firstPart = first;
        info.lastPart = last;
        const uint32_t r0 = g_zscanToRaster[first], r1 = g_zscanToRaster[last];
        // Raster indices split into column and row: with 16 units per side, r0 = 0 and r1 = 119
        // give columns 0 to 7 and rows 0 to 7, a block of 8 x 8 units.
        info.widthInParts = r1 % partsInWidth - r0 % partsInWidth + 1;
        info.heightInParts = r1 / partsInWidth - r0 / partsInWidth + 1;
        info.x = ctuX + g_rasterToPelX[r0];
        info.y = ctuY + g_rasterToPelY[r0];
        info.width = info.widthInParts * unitW;
        info.height = info.heightInParts * unitH;
        getCU(addr)->getNDBFilterBlocks()->push_back(info);
    }

    // A separate pass, so that each CTU's record is in place before any border is evaluated.
    for (uint32_t addr = 0; addr < getNumCUsInFrame(); addr++)
        getCU(addr)->setNDBFilterBlockBorderAvailability(picWidth, picHeight);
}

// Reaches the records through m_symbols, so call it before the coding data is detached.
void TComPic::destroyNonDBFilterInfo()
{
    for (uint32_t addr = 0; addr < getNumCUsInFrame(); addr++)
        getCU(addr)->getNDBFilterBlocks()->clear();
}

} // namespace zolt
