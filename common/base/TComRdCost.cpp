// Lambda set-up and the chroma distortion weights of the RD cost.
#include "common/base/TComRdCost.h"
#include "common/transform/TComTrQuantTables.h"
#include "common/base/common.h"

#include <cmath>

namespace zolt {

// Turns lambda into fixed-point multipliers and derives the chroma weights from the gap between
// the luma QP and the mapped chroma QP. The weights and the per-plane lambdas come from the same
// helper, so they follow the same QP mapping.
TComRdCost::TComRdCost()
    : m_cbDistortionWeight(256)
    , m_crDistortionWeight(256)
{
    setLambda(1.0);
}

void TComRdCost::setLambda(double lambda)
{
    m_lambda = lambda;
    m_lambdaSSE = (uint64_t)std::floor(lambda * 65536.0);
    m_lambdaSAD = (uint64_t)std::floor(std::sqrt(lambda) * 65536.0);
}

double TComRdCost::chromaDistortionWeight(int qp, int qpc)
{
    return std::pow(2.0, (qp - qpc) / 3.0);
}

double TComRdCost::chromaDistortionWeightForOffset(int qp, int chromaQpOffset)
{
    // The clamp keeps the table index within 0..57 whatever the offset.
    int qc = Clip3(0, 57, qp + chromaQpOffset);
    return chromaDistortionWeight(qp, g_chromaScale[qc]);
}

void TComRdCost::planeLambdas(double lambda, int qp, int cbQpOffset, int crQpOffset, double out[3])
{
    out[0] = lambda;
    out[1] = lambda / chromaDistortionWeightForOffset(qp, cbQpOffset);
    out[2] = lambda / chromaDistortionWeightForOffset(qp, crQpOffset);
}

void TComRdCost::setChromaDistortionWeights(int qp, int cbQpOffset, int crQpOffset)
{
    // A chroma QP 3 below luma gives 2^(3/3) = 2.0, stored as 512.
    m_cbDistortionWeight = (uint32_t)std::floor(chromaDistortionWeightForOffset(qp, cbQpOffset) * 256.0);
    m_crDistortionWeight = (uint32_t)std::floor(chromaDistortionWeightForOffset(qp, crQpOffset) * 256.0);
}

} // namespace zolt
