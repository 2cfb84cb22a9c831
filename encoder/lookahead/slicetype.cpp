// Slice-type pattern: I at key positions, P anchors, and at most one B between two anchors.
#include "encoder/lookahead/slicetype.h"
#include "common/picture/lowres.h"

namespace zolt {

SliceTypeStep decideSliceTypes(int numDecided, int keyframeMax, int bframes, const int *pocs, int queued)
{
    SliceTypeStep step = { 1, { 0, 0 }, { ZOLT_TYPE_I, 0 } };
    if (numDecided == 0 || keyframeMax == 1)
        return step;
    if (bframes && queued >= 2)
    {
        bool rKey = isKeyPosition(pocs[0], keyframeMax);
        bool sKey = isKeyPosition(pocs[1], keyframeMax);
        step.count = 2;
        if (sKey)
        {
            step.type[0] = rKey ? ZOLT_TYPE_I : ZOLT_TYPE_P;
            step.index[1] = 1;
            step.type[1] = ZOLT_TYPE_I;
        }
        else if (rKey)
        {
            step.index[1] = 1;
            step.type[1] = ZOLT_TYPE_P;
        }
        else
        {
            step.index[0] = 1;
            step.type[0] = ZOLT_TYPE_P;
            step.index[1] = 0;
            step.type[1] = ZOLT_TYPE_B;
        }
        return step;
    }
    step.type[0] = isKeyPosition(pocs[0], keyframeMax) ? ZOLT_TYPE_I : ZOLT_TYPE_P;
    return step;
}

} // namespace zolt
