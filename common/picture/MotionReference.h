// A picture as motion search and compensation see it: full-sample plane, optional weighting.
#ifndef ZOLT_MOTIONREFERENCE_H
#define ZOLT_MOTIONREFERENCE_H

#include "common/base/common.h"

namespace zolt {

class TComPicYuv;
struct WpScalingParam;

class ReferencePlanes
{
public:
    ReferencePlanes() : fpelPlane(NULL), lowresPlanes(), isWeighted(false), isLowres(false), lumaStride(0),
        weight(0), offset(0), shift(0) {}

    // True for a weighted plane built with exactly these weights.
    bool matchesWeight(const WpScalingParam &w) const;

    pixel *fpelPlane;
    pixel *lowresPlanes[4];
    bool   isWeighted;
    bool   isLowres;
    int    lumaStride;
    int    weight;
    int    offset;
    int    shift;
};

class MotionReference : public ReferencePlanes
{
public:
    // Unweighted (w null): reads the reconstruction directly; weighted (w the luma record): owns a padded
    // luma plane, filled by fillWeightedRows.
    MotionReference(TComPicYuv *recon, WpScalingParam *w);
    ~MotionReference();

    // Weights luma rows firstRow .. firstRow + rowCount - 1 of the reconstruction into the weighted plane, as
    // explicit weighted prediction weights full samples, and extends them into the left and right margins;
    // the first and last picture rows also fill the top and bottom margins. Ranges may be filled in any
    // order, each once its reconstruction rows are final. False when the reference has no weighted plane.
    bool fillWeightedRows(int firstRow, int rowCount);

    MotionReference *next;
    TComPicYuv      *reconPic;
    int              lumaOffset;

private:
    pixel *m_weightBuffer;

    MotionReference(const MotionReference &) = delete;
    MotionReference &operator=(const MotionReference &) = delete;
};

} // namespace zolt

#endif // ZOLT_MOTIONREFERENCE_H
