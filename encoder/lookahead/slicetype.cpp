// Slice-type pattern: I at key positions and scene cuts, P anchors, at most one B between two anchors.
#include "encoder/lookahead/slicetype.h"
#include "common/picture/lowres.h"

#include <algorithm>

namespace zolt {

SliceTypeStep decideSliceTypes(int numDecided, int keyframeMax, int bframes, const int *pocs, int queued,
                               int lastKeyPoc, const bool *sceneCut)
{
    SliceTypeStep step = { 1, { 0, 0 }, { ZOLT_TYPE_I, 0 } };
    if (numDecided == 0 || keyframeMax == 1)
        return step;
    const bool rIntra = sceneCut[0] || isKeyPosition(pocs[0], lastKeyPoc, keyframeMax);
    if (bframes && queued >= 2)
    {
        const bool sIntra = sceneCut[1] || isKeyPosition(pocs[1], rIntra ? pocs[0] : lastKeyPoc, keyframeMax);
        step.count = 2;
        if (sIntra)
        {
            step.type[0] = rIntra ? ZOLT_TYPE_I : ZOLT_TYPE_P;
            step.index[1] = 1;
            step.type[1] = ZOLT_TYPE_I;
        }
        else if (rIntra)
        {
            step.index[1] = 1;
            step.type[1] = ZOLT_TYPE_P;
        }
        else
        {
            // The later picture is coded first so that the B can reference it: POCs 5 and 6 leave
            // as 6 (P), then 5 (B).
            step.index[0] = 1;
            step.type[0] = ZOLT_TYPE_P;
            step.index[1] = 0;
            step.type[1] = ZOLT_TYPE_B;
        }
        return step;
    }
    step.type[0] = rIntra ? ZOLT_TYPE_I : ZOLT_TYPE_P;
    return step;
}

bool isSceneCut(int64_t interCost, int64_t intraCost, int threshold, int gopLength, int keyframeMin,
                int keyframeMax)
{
    if (threshold <= 0 || intraCost <= 0)
        return false;
    const double maxBias = threshold / 100.0;
    double bias;
    if (keyframeMax <= 0)
        bias = maxBias / 4;
    else
    {
        keyframeMin = std::min(std::max(keyframeMin, 1), keyframeMax);
        // with a fixed GOP length the bar falls to the full threshold at its end
        const double minBias = keyframeMin == keyframeMax ? maxBias : maxBias / 4;
        // With threshold 40, keyframeMin 20 and keyframeMax 250, the bias is 0.025 at length 5,
        // 0.05 at 10 and 0.25 at 135, where inter cost must reach 75 % of intra cost.
        if (gopLength <= keyframeMin / 4)
            bias = minBias / 4;
        else if (gopLength <= keyframeMin)
            bias = minBias * gopLength / keyframeMin;
        else if (keyframeMax > keyframeMin)
            bias = minBias + (maxBias - minBias) * (gopLength - keyframeMin) / (keyframeMax - keyframeMin);
        else
            bias = maxBias;
    }
    return interCost >= (1.0 - bias) * intraCost;
}

} // namespace zolt
