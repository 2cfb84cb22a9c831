// The unfiltered bottom line of each CTU row, which intra prediction of the row below reads.
#ifndef ZOLT_INTRALINES_H
#define ZOLT_INTRALINES_H

#include <vector>

#include "common/base/common.h"

namespace zolt {

class TComPicYuv;

// Intra prediction reads the samples above a CTU row before the loop filter; keeping a copy of
// that line lets deblocking and SAO of a row run while the row below is still being coded.
class IntraLines
{
public:
    void create(int width, int height, int ctuWidth, int ctuHeight);

    // Copies the bottom line of a freshly coded CTU (luma and both chroma planes); the last CTU
    // row has no row below and keeps nothing.
    void saveCtu(const TComPicYuv &rec, int ctuAddr, int row, int col);

    // The line just above CTU row `row` (> 0), from the picture's first column.
    const pixel *luma(int row) const { return &m_luma[(size_t)(row - 1) * m_width]; }
    const pixel *chroma(int plane, int row) const { return &m_chroma[plane][(size_t)(row - 1) * (m_width / 2)]; }

private:
    int m_width = 0, m_rows = 0, m_ctuWidth = 0, m_ctuHeight = 0;
    std::vector<pixel> m_luma, m_chroma[2];
};

} // namespace zolt

#endif // ZOLT_INTRALINES_H
