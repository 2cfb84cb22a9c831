// Rate control: CQP per slice type; ABR and CRF from the lookahead costs, with the overflow compensation
// of ABR steering the finished bits towards the budget.
#include "encoder/ratecontrol/RateControl.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComSlice.h"

#include <cmath>

namespace zolt {

namespace {

const double kQscaleQp24 = 3.4;   // qscale of QP 24, the first QP of every type before any picture
const double kTypicalPropagation = 2.0;   // CRF: a P picture of camera content passes on 3/4 of its cost

// v when it is a finite number above 0, otherwise the fallback: the model never divides by 0 or a NaN.
double positiveOr(double v, double fallback)
{
    return std::isfinite(v) && v > 0 ? v : fallback;
}

double clipd(double v, double lo, double hi)
{
    return std::min(std::max(v, lo), hi);
}

} // namespace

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
    qp = baseQp;
    sliceType = I_SLICE;
    pictureCost = 0;
    totalBits = 0;
    m_logLevel = param->logLevel;
    m_ipFactor = positiveOr(param->rc.ipFactor, 1.0);
    m_pbFactor = positiveOr(param->rc.pbFactor, 1.0);
    // The logarithms are rounded to single precision, as the offsets always were.
    ipQpOffset = 6.0 * (double)(float)std::log2(m_ipFactor);
    pbQpOffset = 6.0 * (double)(float)std::log2(m_pbFactor);
    fixedQp[P_SLICE] = baseQp;
    fixedQp[I_SLICE] = Clip3(0, 51, (int)(baseQp - ipQpOffset + 0.5));
    fixedQp[B_SLICE] = Clip3(0, 51, (int)(baseQp + pbQpOffset + 0.5));

    const int ctu = std::max(1, (int)param->maxCUSize);
    m_blockCount = std::max(1, ((param->sourceWidth + ctu - 1) / ctu) * ((param->sourceHeight + ctu - 1) / ctu));
    m_frameThreads = param->frameNumThreads;
    m_keyInterval = param->keyframeMax;
    // the true rate of the input (29.97 rather than 29)
    m_frameRate = param->fpsNum > 0 && param->fpsDenom > 0 ? (double)param->fpsNum / param->fpsDenom
                                                            : positiveOr(param->frameRate, 25.0);
    m_frameDuration = 1.0 / m_frameRate;
    m_bitrate = param->rc.bitrate * 1000.0;
    m_rateTolerance = positiveOr(param->rc.rateTolerance, 0.1);
    m_qCompress = clipd(std::isfinite(param->rc.qCompress) ? param->rc.qCompress : 0.6, 0.0, 1.0);
    m_qscaleStep = std::pow(2.0, Clip3(1, 51, param->rc.qpStep) / 6.0);
    m_qscaleMin = qp2qscale(0);
    m_qscaleMax = qp2qscale(69);
    for (int t = 0; t < 3; t++)
        m_typeQscale[t] = kQscaleQp24;
    m_lastComplexityTerm = 1.0;
    m_recentComplexitySum = m_recentComplexityCount = 0;

    // CRF: a picture whose cost per 8x8 lowres block is the nominal one, about that of a P picture of camera
    // content, is coded at the rate factor; so the factor lands near the QP of such P pictures and the I
    // pictures, which take the factor less the I offset, stay close to them.
    const double crf = clipd(std::isfinite(param->crf) ? param->crf : 28.0, 0.0, 51.0);
    const double lowresBlocks = (double)((param->sourceWidth / 2 + 7) / 8) * ((param->sourceHeight / 2 + 7) / 8);
    const double nominal = std::max(1.0, lowresBlocks) * (param->bframes ? 480 : 320);
    // Referenced pictures are coded below the model's QP by what later pictures reuse of them; one whose
    // reuse is typical of camera content lands at the rate factor. With cutree the reuse lowers the QPs of the
    // reused blocks instead, by the same strength, and the picture's own QP stays the model's.
    const double reuseStrength = mode == ZOLT_RC_CRF ? 5.0 * (1.0 - m_qCompress) : 0;
    m_propagationStrength = param->bEnableCutree ? 0 : reuseStrength;
    const double rateFactorQp = crf + reuseStrength * kTypicalPropagation;
    m_rateFactorConstant = std::pow(nominal, 1.0 - m_qCompress) / qp2qscale(rateFactorQp);

    // the first I picture of ABR takes its qscale from its complexity, that of CRF from the rate factor
    m_lastAnchorType = mode == ZOLT_RC_CRF ? -1 : I_SLICE;
    m_decayedQpWeight = 0.01;
    m_decayedQpSum = (mode == ZOLT_RC_CRF ? rateFactorQp : 24.0) * m_decayedQpWeight;
    m_complexityBitsSum = 0.01 * std::pow(700000.0, m_qCompress) * std::sqrt(2.0 * m_blockCount);
    m_targetBitsSum = m_bitrate * m_frameDuration;
}

int RateControl::qpForSliceType(int type) const
{
    return mode == ZOLT_RC_CQP ? fixedQp[type] : baseQp;
}

void RateControl::rateControlStart(TComPic *pic, int64_t lookaheadCost)
{
    TComSlice *slice = pic->getSlice();
    sliceType = slice->getSliceType();
    pictureCost = std::max<int64_t>(0, lookaheadCost);
    double qpf = qp;
    double qscale = 0;
    if (mode == ZOLT_RC_CQP)
        qp = sliceType == B_SLICE && slice->isReferenced() ? Clip3(0, 51, (int)(baseQp + xReferencedBOffset(slice) + 0.5))
                                                           : fixedQp[sliceType];
    else
    {
        qscale = xEstimateQscale(pic);
        // a qscale that is not a positive finite number never becomes a QP: the previous QP stays
        if (std::isfinite(qscale) && qscale > 0)
        {
            qpf = clipd(qscale2qp(qscale), 0, 51);
            qp = Clip3(0, 51, (int)(qpf + 0.5) - xPropagationOffset(pic));
        }
        // the I pictures of scene cuts follow the model's QPs, which their own offset then lowers
        m_decayedQpSum = 0.95 * m_decayedQpSum + qpf + (sliceType == I_SLICE ? ipQpOffset : 0);
        m_decayedQpWeight = 0.95 * m_decayedQpWeight + 1;
        m_pending.push_back({ sliceType, qpf, m_lastComplexityTerm });
    }
    if (sliceType != B_SLICE)
        m_lastAnchorType = sliceType;
    slice->setSliceQp(qp);
    slice->setSliceQpBase(qp);
    if (m_logLevel >= ZOLT_LOG_DEBUG && mode != ZOLT_RC_CQP)
    {
        zolt_param_t logParam;
        memset(&logParam, 0, sizeof(logParam));
        logParam.logLevel = m_logLevel;
        zolt_log(&logParam, ZOLT_LOG_DEBUG, "rate control POC %d %c: cost %lld qscale %.3f QP %.2f, offset %d -> %d\n",
                 pic->getPOC(), "BPI"[sliceType], (long long)pictureCost, qscale, qpf, xPropagationOffset(pic), qp);
    }
}

int RateControl::xPropagationOffset(TComPic *pic) const
{
    const double offset = m_propagationStrength * pic->getLowres().propagation;
    return pic->getSlice()->isReferenced() && std::isfinite(offset) ? (int)(clipd(offset, 0, 51) + 0.5) : 0;
}

// A B picture others refer to: half the B offset in the pyramid's first layer, more in each deeper one
// (layer L: L / (L + 1) of it), as fewer pictures depend on it.
double RateControl::xReferencedBOffset(const TComSlice *slice) const
{
    const int layer = std::max(1, slice->getDepth());
    return pbQpOffset * layer / (layer + 1);
}

double RateControl::xEstimateQscale(TComPic *pic)
{
    return sliceType == B_SLICE ? xBQscale(pic) : xAnchorQscale(pic->getPOC());
}

// A B picture: between the model QPs of its references, weighted by distance, plus the B offset.
double RateControl::xBQscale(TComPic *pic)
{
    TComSlice *slice = pic->getSlice();
    TComPic *ref0 = slice->getRefPic(REF_PIC_LIST_0, 0);
    TComPic *ref1 = slice->getRefPic(REF_PIC_LIST_1, 0);
    const double q0 = ref0->getSlice()->getSliceQp() + xPropagationOffset(ref0);
    const double q1 = ref1->getSlice()->getSliceQp() + xPropagationOffset(ref1);
    const bool i0 = ref0->getSlice()->isIntra(), i1 = ref1->getSlice()->isIntra();
    const int d0 = std::abs(pic->getPOC() - ref0->getPOC()), d1 = std::abs(pic->getPOC() - ref1->getPOC());
    double q;
    if (i1)
        q = i0 ? (q0 + q1) / 2 + ipQpOffset : q0;
    else if (i0)
        q = q1;
    else
        q = d0 + d1 > 0 ? (q0 * d1 + q1 * d0) / (d0 + d1) : (q0 + q1) / 2;
    q += slice->isReferenced() ? xReferencedBOffset(slice) : pbQpOffset;
    const double qscale = qp2qscale(q);
    m_typeQscale[P_SLICE] = qscale / m_pbFactor;
    return qscale;
}

double RateControl::xAnchorQscale(int poc)
{
    const double frameFactor = clipd(m_frameDuration / 0.04, 0.25, 25);
    // CRF keeps the intra costs of I pictures out of the blur of the P pictures' costs
    const bool blurred = mode != ZOLT_RC_CRF || sliceType != I_SLICE;
    if (blurred)
    {
        m_recentComplexitySum = m_recentComplexitySum / 2 + pictureCost / frameFactor;
        m_recentComplexityCount = m_recentComplexityCount / 2 + 1;
    }
    const double smoothed = blurred ? m_recentComplexitySum / m_recentComplexityCount : pictureCost / frameFactor;

    double q = std::pow(smoothed, 1.0 - m_qCompress);
    double overflow = 1.0;
    if (pictureCost == 0)
        q = m_typeQscale[sliceType];
    else
    {
        m_lastComplexityTerm = q;
        q /= mode == ZOLT_RC_CRF ? m_rateFactorConstant : m_targetBitsSum / m_complexityBitsSum;
        if (mode == ZOLT_RC_ABR)
        {
            const double elapsed = (poc + 1 - m_frameThreads) / m_frameRate;
            const double targetBits = elapsed * m_bitrate;
            if (targetBits > 0)
            {
                const double bufferSize = 0.9 * m_rateTolerance * m_bitrate * std::max(1.0, std::sqrt(elapsed));
                overflow = clipd(1 + (totalBits - targetBits) / bufferSize, 0.5, 2);
                q *= overflow;
            }
        }
    }

    if (sliceType == I_SLICE && m_keyInterval != 1 && m_lastAnchorType != I_SLICE)
        q = qp2qscale(m_decayedQpSum / m_decayedQpWeight) / m_ipFactor;
    else if (poc > 0 && mode == ZOLT_RC_ABR)
    {
        double lo = m_typeQscale[sliceType] / m_qscaleStep, hi = m_typeQscale[sliceType] * m_qscaleStep;
        if (overflow > 1.1 && poc > 3)
            hi *= m_qscaleStep;
        else if (overflow < 0.9)
            lo /= m_qscaleStep;
        q = clipd(q, lo, hi);
    }
    if (!std::isfinite(q) || q <= 0)
        return q;
    q = clipd(q, m_qscaleMin, m_qscaleMax);
    m_typeQscale[sliceType] = q;
    if (poc == 0)
        m_typeQscale[P_SLICE] = q * m_ipFactor;
    return q;
}

void RateControl::rateControlEnd(int64_t bits)
{
    if (!m_pending.empty())
    {
        const Entry e = m_pending.front();
        m_pending.pop_front();
        if (mode == ZOLT_RC_ABR)
        {
            const double qscale = qp2qscale(e.qpUnrounded);
            m_complexityBitsSum += e.sliceType == B_SLICE ? bits * qscale / (e.complexityTerm * 0.5 * m_pbFactor)
                                                          : bits * 1.1 * qscale / e.complexityTerm;
            m_targetBitsSum += m_frameDuration * m_bitrate;
        }
    }
    totalBits += bits;
}

} // namespace zolt
