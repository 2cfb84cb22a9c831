// Lambda set-up and the chroma distortion weights of the RD cost.
#include "TComRdCost.h"

#include <cmath>

namespace zolt {

TComRdCost::TComRdCost()
    : m_cbDistortionWeight(256)
    , m_crDistortionWeight(256)
{
    setLambda(1.0);
}

void TComRdCost::setLambda(double lambda)
{
    m_lambda = lambda;
    m_sqrtLambda = std::sqrt(lambda);
    m_lambdaSSE = (uint64_t)std::floor(lambda * 65536.0);
    m_lambdaSAD = (uint64_t)std::floor(m_sqrtLambda * 65536.0);
}

double TComRdCost::chromaDistortionWeight(int qp, int qpc)
{
    return std::pow(2.0, (qp - qpc) / 3.0);
}

} // namespace zolt
