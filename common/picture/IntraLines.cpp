// Copies of the unfiltered bottom lines of CTU rows.
#include "common/picture/IntraLines.h"
#include "common/picture/TComPicYuv.h"

#include <algorithm>
#include <cstring>

namespace zolt {

// Keeps copies of CTU-row bottom lines, one packed array per plane, with no entry for the last
// row. create sizes the arrays, and saveCtu then fills one CTU's stretch per call. Row r is stored
// at line r, which luma() and chroma() reach as row - 1.
void IntraLines::create(int width, int height, int ctuWidth, int ctuHeight)
{
    m_width = width;
    m_ctuWidth = ctuWidth;
    m_ctuHeight = ctuHeight;
    m_rows = (height + ctuHeight - 1) / ctuHeight;
    const size_t lines = (size_t)std::max(m_rows - 1, 0);
    m_luma.assign(lines * (size_t)width, 0);
    for (std::vector<pixel> &plane : m_chroma)
        plane.assign(lines * (size_t)(width / 2), 0);
}

void IntraLines::saveCtu(const TComPicYuv &rec, int ctuAddr, int row, int col)
{
    if (row + 1 >= m_rows)
        return;
    const int x = col * m_ctuWidth;
    // The last column may be cut by the picture edge: width 100 with 64-wide CTUs gives x = 64 and
    // w = 36.
    const int w = std::min(m_ctuWidth, m_width - x);
    memcpy(&m_luma[(size_t)row * m_width + x], rec.getLumaAddr(ctuAddr) + (m_ctuHeight - 1) * rec.getStride(), w);
    const size_t chromaAt = (size_t)row * (m_width / 2) + x / 2;
    const intptr_t lastChromaLine = (intptr_t)(m_ctuHeight / 2 - 1) * rec.getCStride();
    memcpy(&m_chroma[0][chromaAt], rec.getCbAddr(ctuAddr) + lastChromaLine, w / 2);
    memcpy(&m_chroma[1][chromaAt], rec.getCrAddr(ctuAddr) + lastChromaLine, w / 2);
}

} // namespace zolt
