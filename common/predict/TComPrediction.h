// Intra prediction of one block from the reference samples of TComPattern, and motion-compensated inter prediction.
#ifndef ZOLT_TCOMPREDICTION_H
#define ZOLT_TCOMPREDICTION_H

#include "common/base/common.h"
#include "common/predict/TComPattern.h"
#include "common/cu/TComMotionInfo.h"
#include "common/predict/TComWeightPrediction.h"
#include "common/picture/TShortYUV.h"

namespace zolt {

class TComDataCU;
class TComPicYuv;
class TComYuv;

class TComPrediction : public TComWeightPrediction
{
public:
    TComPrediction();
    virtual ~TComPrediction();

    // Allocates the intra reference buffer and the inter working buffers; the owner calls it once before
    // predicting. False when memory runs out.
    bool initTempBuff();

    // Luma block of size N from the linear arrays that initAdiPattern filled; the smoothed ones are
    // used for planar and angular modes far enough from horizontal and vertical.
    void predIntraLumaAng(uint32_t dirMode, pixel *dst, intptr_t stride, int size);
    // Chroma block of size N from row 0 and column 0 of one plane of the chroma reference buffer.
    void predIntraChromaAng(pixel *src, uint32_t dirMode, pixel *dst, intptr_t stride, int size);

    // Inter prediction of PU partIdx of cu (every PU when partIdx < 0) into pred at the PU's position:
    // from list 0 or 1 alone, or, with REF_PIC_LIST_X, as the PU's inter direction says. The PU's stored
    // vectors are used as they are; only the sample fetch clamps them to the picture's margins. Without
    // chroma, only luma is predicted where the slice does not weight (the searches' estimates look at luma).
    void motionCompensation(TComDataCU *cu, TComYuv *pred, int list, int partIdx, bool chroma = true);

    // Luma of the PU at partAddr displaced by mv in the reference, into dst; the motion search's trials.
    void xPredInterLumaBlk(TComDataCU *cu, TComPicYuv *ref, uint32_t partAddr, const MV &mv, int width, int height,
                           TComYuv *dst);

    pixel *getPredicBuf() { return m_predBuf; }
    int getPredicBufWidth() const { return m_predBufStride; }
    int getPredicBufHeight() const { return m_predBufHeight; }

    // Linear references (corner at index N - 1), unfiltered and smoothed.
    alignas(32) pixel refAbove[INTRA_REF_LINE];
    alignas(32) pixel refAboveFlt[INTRA_REF_LINE];
    alignas(32) pixel refLeft[INTRA_REF_LINE];
    alignas(32) pixel refLeftFlt[INTRA_REF_LINE];

protected:
    // One list's prediction of the PU at partAddr, as samples or as 16-bit intermediates.
    void xPredInterUni(TComDataCU *cu, uint32_t partAddr, int width, int height, int list, TComYuv *out,
                       bool chroma = true);
    void xPredInterUni(TComDataCU *cu, uint32_t partAddr, int width, int height, int list, TShortYUV *out,
                       bool chroma = true);
    // Both lists averaged or weighted, or the one list the PU uses, weighted when the slice weights.
    void xPredInterBi(TComDataCU *cu, uint32_t partAddr, int width, int height, TComYuv *out, bool chroma = true);
    void xPredInterLumaBlk(TComDataCU *cu, TComPicYuv *ref, uint32_t partAddr, const MV &mv, int width, int height,
                           TShortYUV *dst);
    // Cb and Cr blocks (half width and height) of the PU at partAddr, mv in eighth chroma samples.
    void xPredInterChromaBlk(TComDataCU *cu, TComPicYuv *ref, uint32_t partAddr, const MV &mv, int width, int height,
                             TComYuv *dst);
    void xPredInterChromaBlk(TComDataCU *cu, TComPicYuv *ref, uint32_t partAddr, const MV &mv, int width, int height,
                             TShortYUV *dst);

    pixel *m_predBuf;
    int    m_predBufStride;
    int    m_predBufHeight;

    TShortYUV m_predShortYuv[2];   // intermediates of list 0 and list 1
    int16_t  *m_immedVals;         // first pass of two-dimensional interpolation: (64 + 7) rows of 64

    // Samples of a block at fractional position (fracX, fracY) of the filter's grid, each case rounded once.
    void xInterpolate(int filter, pixel *src, intptr_t srcStride, pixel *dst, intptr_t dstStride, int width, int height,
                      int fracX, int fracY);

private:
    void xPredictPU(TComDataCU *cu, TComYuv *pred, int list, int partIdx, bool chroma);
    template<typename T>
    void xPredInterPlane(TComDataCU *cu, TComPicYuv *ref, int plane, uint32_t partAddr, MV mv, int width, int height,
                         YuvPlanes<T> *dst);
    void xInterpolate(int filter, pixel *src, intptr_t srcStride, int16_t *dst, intptr_t dstStride, int width, int height,
                      int fracX, int fracY);
    int16_t *xFirstPass(int filter, pixel *src, intptr_t srcStride, int width, int height, int fracX);
};

} // namespace zolt

#endif // ZOLT_TCOMPREDICTION_H
