// Explicit weighting of interpolated predictions through the weighting slots of the primitive table.
#include "common/predict/TComWeightPrediction.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComYuv.h"
#include "common/picture/TShortYUV.h"
#include "common/primitives/primitives.h"
#include "common/primitives/ipfilter_tables.h"

namespace zolt {

// Turns the slice's coded weighting parameters into the weight, rounding term, shift and offset
// that the weighting primitives take, then runs those primitives on the luma plane and both chroma
// planes. The two xWeightedPrediction entry points first let getWpScaling fill local records, then
// hand them to addWeightUni or addWeightBi. That order is required, because the add methods read
// w, shift and offsetSum, which are set only by that derivation. Whether both reference indices
// are non-negative decides if those fields hold single-reference or combined values.
void TComWeightPrediction::getWpScaling(TComDataCU *cu, int refIdx0, int refIdx1, WpScalingParam wp0[3],
                                        WpScalingParam wp1[3]) const
{
    const TComSlice *slice = cu->getSlice();
    const int refIdx[2] = { refIdx0, refIdx1 };
    WpScalingParam *out[2] = { wp0, wp1 };
    for (int list = 0; list < 2; list++)
    {
        if (refIdx[list] < 0)
            continue;
        const WpScalingParam *coded = slice->getWpScaling(list, refIdx[list]);
        for (int c = 0; c < 3; c++)
        {
            WpScalingParam &wp = out[list][c];
            wp = coded[c];
            wp.w = wp.weight;
            wp.offsetSum = c ? codeChromaOffset(wp).offset : wp.offset;
            wp.shift = (int)wp.log2WeightDenom;
        }
    }
    if (refIdx0 < 0 || refIdx1 < 0)
        return;
    for (int c = 0; c < 3; c++)
    {
        // Both records receive the same sum and shift, so addWeightBi reads these from wp0 alone
        // and takes only w from wp1. Offsets 3 and -8 give -5 in each.
        wp0[c].offsetSum = wp1[c].offsetSum = wp0[c].offsetSum + wp1[c].offsetSum;
        wp0[c].shift = wp1[c].shift = (int)wp0[c].log2WeightDenom + 1;
    }
}

// Rounding and shift act on the 14-bit intermediates: log2Wd = denominator + 6.
void TComWeightPrediction::addWeightUni(TShortYUV *src, uint32_t partAddr, int width, int height,
                                        const WpScalingParam *wp, TComYuv *out) const
{
    for (int p = 0; p < 3; p++)
    {
        const int shift = wp[p].shift + INTERP_SHIFT;
        primitives.weightUnidir(src->getPlaneAddr(p, partAddr), out->getPlaneAddr(p, partAddr), src->getPlaneStride(p),
                                out->getPlaneStride(p), width >> (p ? 1 : 0), height >> (p ? 1 : 0), wp[p].w,
                                1 << (shift - 1), shift, wp[p].offsetSum);
    }
}

// The two sources share one layout; both offsets enter the rounding term: (o0 + o1 + 1) << log2Wd.
void TComWeightPrediction::addWeightBi(TShortYUV *src0, TShortYUV *src1, uint32_t partAddr, int width, int height,
                                       const WpScalingParam *wp0, const WpScalingParam *wp1, TComYuv *out) const
{
    for (int p = 0; p < 3; p++)
    {
        // The shift already holds the extra one from getWpScaling, so a denominator of 6 gives 13.
        // An offset sum of -5 then makes the rounding term -4 * 4096 = -16384, which is -2 after
        // the shift. It is a product, not a left shift, because the sum can be negative.
        const int shift = wp0[p].shift + INTERP_SHIFT;
        primitives.weightBidir(src0->getPlaneAddr(p, partAddr), src1->getPlaneAddr(p, partAddr), out->getPlaneAddr(p, partAddr),
                               src0->getPlaneStride(p), out->getPlaneStride(p), width >> (p ? 1 : 0), height >> (p ? 1 : 0),
                               wp0[p].w, wp1[p].w, (wp0[p].offsetSum + 1) * (1 << (shift - 1)), shift);
    }
}

void TComWeightPrediction::xWeightedPredictionUni(TComDataCU *cu, TShortYUV *src, uint32_t partAddr, int width, int height,
                                                  int list, TComYuv *out, int refIdx) const
{
    if (refIdx < 0)
        refIdx = cu->getCUMvField(list)->getRefIdx(partAddr);
    WpScalingParam wp[2][3];
    // Passing -1 for the other list keeps getWpScaling on its single-reference path. That list's
    // half of wp stays unset, so only wp[list] may be read.
    getWpScaling(cu, list ? -1 : refIdx, list ? refIdx : -1, wp[0], wp[1]);
    addWeightUni(src, partAddr, width, height, wp[list], out);
}

void TComWeightPrediction::xWeightedPredictionBi(TComDataCU *cu, TShortYUV *src0, TShortYUV *src1, int refIdx0, int refIdx1,
                                                 uint32_t partAddr, int width, int height, TComYuv *out) const
{
    WpScalingParam wp0[3], wp1[3];
    getWpScaling(cu, refIdx0, refIdx1, wp0, wp1);
    // This test must match the one in getWpScaling, which decides the meaning of shift and
    // offsetSum. At least one index must be non-negative, since the last branch reads wp1, filled
    // only for refIdx1 >= 0.
    if (refIdx0 >= 0 && refIdx1 >= 0)
        addWeightBi(src0, src1, partAddr, width, height, wp0, wp1, out);
    else if (refIdx0 >= 0)
        addWeightUni(src0, partAddr, width, height, wp0, out);
    else
        addWeightUni(src1, partAddr, width, height, wp1, out);
}

} // namespace zolt
