// The lookahead's I/P/B pattern: one decision step over the pictures waiting in display order, with I
// pictures every keyframeMax pictures from the last I picture and at scene cuts.
#ifndef ZOLT_SLICETYPE_H
#define ZOLT_SLICETYPE_H

#include <cstdint>

namespace zolt {

// A picture starts a new GOP when it lies keyframeMax or more pictures after the last I picture
// (0 = an infinite GOP).
inline bool isKeyPosition(int poc, int lastKeyPoc, int keyframeMax)
{
    return keyframeMax > 0 && poc - lastKeyPoc >= keyframeMax;
}

// Pictures released by one step, in coding order: index into the queue and decided type (Lowres types).
struct SliceTypeStep
{
    int count;
    int index[2];
    int type[2];
};

// pocs: POCs of the queued pictures in display order (queued >= 1); sceneCut[i]: queued picture i starts
// a new scene (the first against the last anchor, the second against the first).
SliceTypeStep decideSliceTypes(int numDecided, int keyframeMax, int bframes, const int *pocs, int queued,
                               int lastKeyPoc, const bool *sceneCut);

// Whether a picture whose inter cost is interCost and intra cost intraCost starts a new scene, for a
// threshold in percent and gopLength pictures since the last I picture. Early in a GOP a cut must be
// clearer; keyframeMin and keyframeMax shape how the bar falls (keyframeMax 0: infinite GOP).
bool isSceneCut(int64_t interCost, int64_t intraCost, int threshold, int gopLength, int keyframeMin,
                int keyframeMax);

} // namespace zolt

#endif // ZOLT_SLICETYPE_H
