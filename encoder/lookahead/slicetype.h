// The lookahead's GOP limits: I pictures every keyframeMax pictures from the last I picture and at scene cuts,
// runs of B pictures that never cross them.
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

// How the front of the queue is decided: -1 when its first picture becomes an I picture on its own (the first
// picture of the stream, all-intra, a key position or a scene cut); otherwise the most B pictures (0 .. bframes)
// that may precede the next anchor, which with them stays before the next key position or scene cut and within
// the queue. pocs: POCs of the queued pictures in display order (queued >= 1); sceneCut[i]: queued picture i
// starts a new scene (tested against the picture before it), read up to the first cut.
int bRunLimit(int numDecided, int keyframeMax, int bframes, const int *pocs, int queued, int lastKeyPoc,
              const bool *sceneCut);

// Whether a picture whose inter cost is interCost and intra cost intraCost starts a new scene, for a
// threshold in percent and gopLength pictures since the last I picture. Early in a GOP a cut must be
// clearer; keyframeMin and keyframeMax shape how the bar falls (keyframeMax 0: infinite GOP).
bool isSceneCut(int64_t interCost, int64_t intraCost, int threshold, int gopLength, int keyframeMin,
                int keyframeMax);

} // namespace zolt

#endif // ZOLT_SLICETYPE_H
