// Explicit weighted prediction of 16-bit interpolated blocks, one or two references.
#ifndef ZOLT_TCOMWEIGHTPREDICTION_H
#define ZOLT_TCOMWEIGHTPREDICTION_H

#include "common/base/common.h"
#include "common/picture/TComSlice.h"

namespace zolt {

class TComDataCU;
class TComYuv;
class TShortYUV;

class TComWeightPrediction
{
public:
    // Copies of the slice's records of list 0 / refIdx0 and list 1 / refIdx1 (a negative index leaves its
    // array untouched) with w, offsetSum and shift derived: one reference gives its weight, offset and
    // denominator; two give the summed offsets and the luma/chroma denominator plus one in both records.
    // Chroma offsets are those a decoder derives from the coded delta.
    void getWpScaling(TComDataCU *cu, int refIdx0, int refIdx1, WpScalingParam wp0[3], WpScalingParam wp1[3]) const;

    // Weighted samples of one or two intermediates for the luma block at partAddr and its chroma blocks.
    void addWeightUni(TShortYUV *src, uint32_t partAddr, int width, int height, const WpScalingParam *wp, TComYuv *out) const;
    void addWeightBi(TShortYUV *src0, TShortYUV *src1, uint32_t partAddr, int width, int height,
                     const WpScalingParam *wp0, const WpScalingParam *wp1, TComYuv *out) const;

    // One list's prediction weighted with its reference's record; refIdx < 0 takes the PU's own index.
    void xWeightedPredictionUni(TComDataCU *cu, TShortYUV *src, uint32_t partAddr, int width, int height, int list,
                                TComYuv *out, int refIdx = -1) const;
    // Both lists' predictions, or the one whose index is not negative alone.
    void xWeightedPredictionBi(TComDataCU *cu, TShortYUV *src0, TShortYUV *src1, int refIdx0, int refIdx1,
                               uint32_t partAddr, int width, int height, TComYuv *out) const;
};

} // namespace zolt

#endif // ZOLT_TCOMWEIGHTPREDICTION_H
