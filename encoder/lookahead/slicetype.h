// The lookahead's fixed I/P/B pattern: one decision step over the pictures waiting in display order.
#ifndef ZOLT_SLICETYPE_H
#define ZOLT_SLICETYPE_H

namespace zolt {

// A picture is at a key position when its POC is a multiple of keyframeMax (0 = no key positions).
inline bool isKeyPosition(int poc, int keyframeMax)
{
    return keyframeMax > 0 && poc % keyframeMax == 0;
}

// Pictures released by one step, in coding order: index into the queue and decided type (Lowres types).
struct SliceTypeStep
{
    int count;
    int index[2];
    int type[2];
};

// pocs: POCs of the queued pictures in display order (queued >= 1).
SliceTypeStep decideSliceTypes(int numDecided, int keyframeMax, int bframes, const int *pocs, int queued);

} // namespace zolt

#endif // ZOLT_SLICETYPE_H
