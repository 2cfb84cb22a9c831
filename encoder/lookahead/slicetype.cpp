// GOP limits: I at key positions and scene cuts, runs of B pictures before the next anchor that stop short of them.
#include "encoder/lookahead/slicetype.h"

#include <algorithm>

namespace zolt {

int bRunLimit(int numDecided, int keyframeMax, int bframes, const int *pocs, int queued, int lastKeyPoc,
              const bool *sceneCut)
{
    auto intra = [&](int i) { return sceneCut[i] || isKeyPosition(pocs[i], lastKeyPoc, keyframeMax); };
    if (numDecided == 0 || keyframeMax == 1 || intra(0))
        return -1;
    int limit = 0;
    while (limit < bframes && limit + 1 < queued && !intra(limit + 1))
        limit++;
    return limit;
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
