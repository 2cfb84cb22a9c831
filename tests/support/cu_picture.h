// Test helper: a picture with parameter sets and every CTU record bound, for CU-level tests.
#ifndef ZOLT_TEST_CU_PICTURE_H
#define ZOLT_TEST_CU_PICTURE_H

#include <memory>

#include "common/picture/TComPic.h"
#include "common/picture/TComSlice.h"

namespace zolt_test {

struct CuPictureConfig
{
    int width = 128;
    int height = 128;
    bool entropySync = false;
    int qgDepth = 0;          // cu_qp_delta depth; 0 leaves delta QP off
    bool constrainedIntra = false;
    bool strongIntraSmoothing = true;
    int sliceQp = 30;
};

// Sets the geometry for 64x64 CTUs, creates the picture and binds every CTU record (initCU).
class CuPicture
{
public:
    static const int kCtu = 64;

    explicit CuPicture(const CuPictureConfig &cfg);
    ~CuPicture();

    zolt::TComPic *pic() { return m_pic.get(); }
    zolt::TComDataCU *ctu(int addr) { return m_pic->getCU(addr); }
    int cols() const { return m_cols; }
    int rows() const { return m_rows; }

    zolt::TComSPS sps;
    zolt::TComPPS pps;

private:
    std::unique_ptr<zolt::TComPic> m_pic;
    int m_cols, m_rows;
};

// Rows of the picture final across its whole width, counted from the top.
inline int rowsFinal(const zolt::TComPic &pic)
{
    int rows = 0;
    while (rows < (int)pic.getFrameHeightInCU() && pic.isFinal(rows, (int)pic.getFrameWidthInCU()))
        rows++;
    return rows;
}

} // namespace zolt_test

#endif // ZOLT_TEST_CU_PICTURE_H
