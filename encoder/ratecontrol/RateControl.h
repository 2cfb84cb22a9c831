// Slice QP choice per picture: constant QP per slice type (CQP), a one-pass average-bitrate model in the
// qscale domain driven by the lookahead's costs (ABR), and the same model at a constant rate factor (CRF).
#ifndef ZOLT_RATECONTROL_H
#define ZOLT_RATECONTROL_H

#include "common/base/common.h"
#include "common/base/TypeDef.h"

#include <deque>

namespace zolt {

class TComPic;
class TComSlice;

class RateControl
{
public:

    explicit RateControl(const zolt_param_t *param);

    // Chooses the QP of a picture about to be handed to a frame encoder and stores it in its slice.
    void rateControlStart(TComPic *pic, int64_t lookaheadCost);

    // Accounts the bits of the picture returned next (pictures return in the order they started).
    void rateControlEnd(int64_t bits);

    // QP of a picture of the given slice type (B_SLICE, P_SLICE, I_SLICE) in CQP mode.
    int  qpForSliceType(int sliceType) const;

    static double qp2qscale(double qp);
    static double qscale2qp(double qscale);

    int      mode;
    int      baseQp;
    int      fixedQp[3];
    double   ipQpOffset;
    double   pbQpOffset;
    int      sliceType;
    int      qp;            // QP of the picture started last
    int64_t  pictureCost;
    int64_t  totalBits;

private:

    // What rateControlEnd needs of a started picture.
    struct Entry
    {
        int    sliceType;
        double qpUnrounded;
        double complexityTerm;
    };

    double xEstimateQscale(TComPic *pic);
    double xReferencedBOffset(const TComSlice *slice) const;
    double xBQscale(TComPic *pic);
    double xAnchorQscale(int poc);
    // CRF: how far below the model's QP a referenced picture is coded for what later pictures reuse of it.
    int    xPropagationOffset(TComPic *pic) const;

    int      m_logLevel;
    int      m_blockCount;        // CTUs, partial ones counted
    int      m_frameThreads;
    int      m_keyInterval;
    double   m_frameRate;
    double   m_frameDuration;
    double   m_bitrate;           // bits per second
    double   m_rateTolerance;
    double   m_qCompress;
    double   m_ipFactor, m_pbFactor;
    double   m_rateFactorConstant;   // CRF: divides the complexity term into a qscale
    double   m_propagationStrength;  // CRF: QP per doubling of a picture's cost by what reuses it
    double   m_complexityBitsSum;
    double   m_targetBitsSum;
    int      m_lastAnchorType;
    double   m_decayedQpSum, m_decayedQpWeight;
    double   m_typeQscale[3];
    double   m_qscaleStep;
    double   m_lastComplexityTerm;
    double   m_recentComplexitySum, m_recentComplexityCount;
    double   m_qscaleMin, m_qscaleMax;
    std::deque<Entry> m_pending;
};

} // namespace zolt

#endif // ZOLT_RATECONTROL_H
