// Constant-QP rate control: the slice QP depends only on the slice type.
#include "encoder/ratecontrol/RateControl.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComSlice.h"

#include <cmath>

namespace zolt {

double RateControl::qp2qscale(double qp)
{
    return 0.85 * std::pow(2.0, (qp - 12.0) / 6.0);
}

double RateControl::qscale2qp(double qscale)
{
    return 12.0 + 6.0 * std::log2(qscale / 0.85);
}

RateControl::RateControl(const zolt_param_t *param)
{
    mode = param->rc.rateControlMode;
    baseQp = param->rc.qp;
    sliceType = I_SLICE;
    pictureCost = 0;
    totalBits = 0;
    // The logarithms are rounded to single precision, as the offsets always were.
    ipQpOffset = 6.0 * (double)(float)std::log2(param->rc.ipFactor);
    pbQpOffset = 6.0 * (double)(float)std::log2(param->rc.pbFactor);
    fixedQp[P_SLICE] = baseQp;
    fixedQp[I_SLICE] = Clip3(0, 51, (int)(baseQp - ipQpOffset + 0.5));
    fixedQp[B_SLICE] = Clip3(0, 51, (int)(baseQp + pbQpOffset + 0.5));
}

int RateControl::qpForSliceType(int type) const
{
    return mode == ZOLT_RC_CQP ? fixedQp[type] : baseQp;
}

void RateControl::rateControlStart(TComPic *pic, int lookaheadCost)
{
    TComSlice *slice = pic->getSlice();
    sliceType = slice->getSliceType();
    pictureCost = lookaheadCost;
    int q = qpForSliceType(sliceType);
    slice->setSliceQp(q);
    slice->setSliceQpBase(q);
}

void RateControl::rateControlEnd(int64_t bits)
{
    totalBits += bits;
}

} // namespace zolt
