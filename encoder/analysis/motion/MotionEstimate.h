// Block motion search: integer patterns (diamond, hexagon, multi-hexagon, star, exhaustive) and
// half- and quarter-sample refinement, on full-resolution or half-resolution (four-plane) references.
#ifndef ZOLT_MOTIONESTIMATE_H
#define ZOLT_MOTIONESTIMATE_H

#include "common/primitives/primitives.h"
#include "encoder/analysis/motion/BitCost.h"

namespace zolt {

class ReferencePlanes;
struct MvOffset;

class MotionEstimate : public BitCost
{
public:
    enum SearchMethod { DIA_SEARCH, HEX_SEARCH, UMH_SEARCH, STAR_SEARCH, FULL_SEARCH };

    MotionEstimate();

    void setSearchMethod(int method) { m_searchMethod = method; }
    int  getSearchMethod() const     { return m_searchMethod; }
    // The half-sample refinement over the 4 nearest positions instead of all 8.
    void setFastHalfSample(bool fast) { m_fastHalfSample = fast; }
    // The quarter-sample refinement over the 4 nearest positions instead of all 8.
    void setFastQuarterSample(bool fast) { m_fastQuarterSample = fast; }

    // Luma plane of the picture being coded; reference planes are addressed at the same block position.
    void setSourcePlane(pixel *plane, intptr_t stride) { m_fencPlane = plane; m_fencStride = stride; }
    // Caches the block at offset (non-negative, inside the source plane) and picks its compare functions.
    void setSourcePU(int offset, int width, int height);

    // The compare function between the cached block and the reference block at quarter-sample vector qmv.
    int subpelCompare(ReferencePlanes *ref, const MV &qmv, pixelcmp_t cmp);

    // Best vector (quarter samples, into outQMv) within the integer-sample window [mvmin, mvmax] for
    // predictor qmvp and candidates mvc; returns its cost (SATD + vector cost).
    int motionEstimate(ReferencePlanes *ref, const MV &mvmin, const MV &mvmax, const MV &qmvp, int numCandidates,
                       const MV *mvc, int merange, MV &outQMv);

    // The same search without the sub-sample refinement: the best full-sample vector (quarter units) and its
    // cost (SAD + vector cost).
    int integerSearch(ReferencePlanes *ref, const MV &mvmin, const MV &mvmax, const MV &qmvp, int numCandidates,
                      const MV *mvc, int merange, MV &outQMv);

    // Integer-sample window of +-range samples around qmvp, inside the quarter-sample clip limits, with the
    // rightward and downward reach capped at maxRight and maxDown samples and every difference to qmvp codable
    // as an MVD; never inverted.
    static void setSearchWindow(const MvBounds &clip, const MV &qmvp, int range, int maxRight, int maxDown,
                                MV &mvmin, MV &mvmax);

    int getPartition() const { return m_partEnum; }

private:
    struct Point { int x, y; };

    // One search: reference block at the zero vector, window and best integer point so far.
    struct Search
    {
        ReferencePlanes *ref;
        pixel   *fref;
        intptr_t stride;
        MV       mvmin, mvmax;
        MV       predMv;       // predictor clamped into the window, quarter samples
        MV       subpelMv;     // best predictor or candidate at its own position, quarter samples
        int      subpelCost;
        Point    best;
        int      bestCost;
    };

    void xStart(Search &s, ReferencePlanes *ref, const MV &mvmin, const MV &mvmax, const MV &qmvp,
                int numCandidates, const MV *mvc);
    void xIntegerSearch(Search &s, const MV &qmvp, int numCandidates, const MV *mvc, int merange);
    int  xRefine(Search &s, MV &outQMv);

    bool inWindow(const Search &s, int x, int y) const
    {
        return x >= s.mvmin.x && x <= s.mvmax.x && y >= s.mvmin.y && y <= s.mvmax.y;
    }
    pixel *refAt(const Search &s, int x, int y) const { return s.fref + y * s.stride + x; }
    int  xCost(const Search &s, int x, int y);
    // Prices the points in order (those outside the window are skipped); returns the index of the
    // last one that lowered the best cost, or -1.
    int  xCheckPoints(Search &s, const Point *pts, int n);
    int  xCheckOffsets(Search &s, Point centre, const MvOffset *offsets, int n, int scale = 1);
    bool sadBelow(const Search &s, int v) const;

    void xDiamondSearch(Search &s, int merange);
    void xHexagonSearch(Search &s, int merange);
    void xUMHSearch(Search &s, const MV &qmvp, int numCandidates, const MV *mvc, int merange);
    int  xUMHRange(const Search &s, const MV &qmvp, int numCandidates, const MV *mvc, int merange) const;
    void xCrossSearch(Search &s, Point centre, int start, int xRange, int yRange);
    void xCrossArm(Search &s, Point centre, int start, int range, bool vertical);
    void xStarSearch(Search &s, int merange);
    void xStarPattern(Search &s, int &bestPointNum, int &bestDistance, int maxIdleRounds, int merange);
    void xTwoPointSearch(Search &s, int bestPointNum);
    void xRasterSearch(Search &s, int step);

    pixel   *m_fencPlane;
    intptr_t m_fencStride;
    int      m_blockX, m_blockY;
    int      m_blockWidth, m_blockHeight;
    int      m_partEnum;
    int      m_searchMethod;
    bool     m_fastHalfSample;
    bool     m_fastQuarterSample;

    pixelcmp_t    m_sad;
    pixelcmp_t    m_satd;
    pixelcmp_x3_t m_sadX3;
    pixelcmp_x4_t m_sadX4;

    alignas(32) pixel   m_fenc[64 * FENC_STRIDE];
    alignas(32) pixel   m_subpel[64 * FENC_STRIDE];
    alignas(32) int16_t m_immed[(64 + 7) * 64];
};

} // namespace zolt

#endif // ZOLT_MOTIONESTIMATE_H
