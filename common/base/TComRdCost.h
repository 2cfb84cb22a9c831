// Lambda and chroma weights of one CTU row, and the fixed-point RD cost formulas built on them.
#ifndef ZOLT_TCOMRDCOST_H
#define ZOLT_TCOMRDCOST_H

#include <cstdint>

namespace zolt {

class TComRdCost
{
public:

    TComRdCost();

    // Sets lambda and the fixed-point multipliers of lambda and sqrt(lambda) (16 fractional bits).
    void setLambda(double lambda);

    // Chroma distortion weights with 8 fractional bits (256 = 1.0).
    void setCbDistortionWeight(uint32_t weight) { m_cbDistortionWeight = weight; }
    void setCrDistortionWeight(uint32_t weight) { m_crDistortionWeight = weight; }

    // Installs the weights of both chroma planes for a picture coded at luma QP qp with the
    // given total (PPS + slice) chroma QP offsets.
    void setChromaDistortionWeights(int qp, int cbQpOffset, int crQpOffset);

    double   getLambda() const      { return m_lambda; }
    uint64_t getLambdaSSE() const   { return m_lambdaSSE; }
    uint64_t getLambdaSAD() const   { return m_lambdaSAD; }
    uint32_t getCbDistortionWeight() const { return m_cbDistortionWeight; }
    uint32_t getCrDistortionWeight() const { return m_crDistortionWeight; }

    // SSE-domain cost: D + lambda * bits.
    uint64_t calcRdCost(uint64_t distortion, uint32_t bits) const
    {
        return distortion + ((bits * m_lambdaSSE + 32768) >> 16);
    }

    // SAD/Hadamard-domain cost: D + sqrt(lambda) * bits.
    uint64_t calcRdSADCost(uint64_t distortion, uint32_t bits) const
    {
        return distortion + ((bits * m_lambdaSAD + 32768) >> 16);
    }

    // A chroma SSE scaled to luma terms by the plane's weight (plane 1 = Cb, 2 = Cr).
    uint32_t scaleChromaDist(uint32_t plane, uint32_t sse) const
    {
        uint64_t w = plane == 1 ? m_cbDistortionWeight : m_crDistortionWeight;
        return (uint32_t)((sse * w + 128) >> 8);
    }

    uint32_t scaleChromaDistCb(uint32_t sse) const { return scaleChromaDist(1, sse); }
    uint32_t scaleChromaDistCr(uint32_t sse) const { return scaleChromaDist(2, sse); }

    // Weight of a chroma plane quantised at QP qpc when luma uses qp: the ratio of the two
    // quantiser step energies, 2^((qp - qpc) / 3).
    static double chromaDistortionWeight(int qp, int qpc);

    // The weight for luma QP qp and a total chroma QP offset, through the 4:2:0 chroma QP mapping.
    static double chromaDistortionWeightForOffset(int qp, int chromaQpOffset);

    // Luma, Cb and Cr lambdas: each chroma plane's lambda follows its own QP offset.
    static void planeLambdas(double lambda, int qp, int cbQpOffset, int crQpOffset, double out[3]);

private:

    double   m_lambda;
    uint64_t m_lambdaSSE;
    uint64_t m_lambdaSAD;
    uint32_t m_cbDistortionWeight;
    uint32_t m_crDistortionWeight;
};

} // namespace zolt

#endif // ZOLT_TCOMRDCOST_H
