// Slice QP choice per picture: constant QP per slice type (CQP) or the fixed base QP (CRF).
#ifndef ZOLT_RATECONTROL_H
#define ZOLT_RATECONTROL_H

#include "common/base/common.h"
#include "common/base/TypeDef.h"

namespace zolt {

class TComPic;

class RateControl
{
public:

    explicit RateControl(const zolt_param_t *param);

    // Chooses the QP of a picture about to be handed to a frame encoder and stores it in its slice.
    void rateControlStart(TComPic *pic, int lookaheadCost);

    // Accounts the bits of the picture returned last.
    void rateControlEnd(int64_t bits);

    // QP of a picture of the given slice type (B_SLICE, P_SLICE, I_SLICE).
    int  qpForSliceType(int sliceType) const;

    static double qp2qscale(double qp);
    static double qscale2qp(double qscale);

    int      mode;
    int      baseQp;
    int      fixedQp[3];
    double   ipQpOffset;
    double   pbQpOffset;
    int      sliceType;
    int      pictureCost;
    int64_t  totalBits;
};

} // namespace zolt

#endif // ZOLT_RATECONTROL_H
