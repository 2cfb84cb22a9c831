// Intra prediction of one block from the reference samples of TComPattern.
#ifndef ZOLT_TCOMPREDICTION_H
#define ZOLT_TCOMPREDICTION_H

#include "common/base/common.h"
#include "common/predict/TComPattern.h"

namespace zolt {

class TComPrediction
{
public:
    TComPrediction();
    virtual ~TComPrediction();

    // Allocates the reference buffer; the owner calls it once before predicting. False when memory runs out.
    bool initTempBuff();

    // Luma block of size N from the linear arrays that initAdiPattern filled; the smoothed ones are
    // used for planar and angular modes far enough from horizontal and vertical.
    void predIntraLumaAng(uint32_t dirMode, pixel *dst, intptr_t stride, int size);
    // Chroma block of size N from row 0 and column 0 of one plane of the chroma reference buffer.
    void predIntraChromaAng(pixel *src, uint32_t dirMode, pixel *dst, intptr_t stride, int size);

    pixel *getPredicBuf() { return m_predBuf; }
    int getPredicBufWidth() const { return m_predBufStride; }
    int getPredicBufHeight() const { return m_predBufHeight; }

    // Linear references (corner at index N - 1), unfiltered and smoothed.
    alignas(32) pixel refAbove[INTRA_REF_LINE];
    alignas(32) pixel refAboveFlt[INTRA_REF_LINE];
    alignas(32) pixel refLeft[INTRA_REF_LINE];
    alignas(32) pixel refLeftFlt[INTRA_REF_LINE];

protected:
    pixel *m_predBuf;
    int    m_predBufStride;
    int    m_predBufHeight;
};

} // namespace zolt

#endif // ZOLT_TCOMPREDICTION_H
