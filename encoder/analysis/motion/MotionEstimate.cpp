// Block motion search: integer patterns, sub-sample refinement and the window every point is kept in.
#include "encoder/analysis/motion/MotionEstimate.h"
#include "encoder/analysis/motion/MotionTables.h"
#include "common/picture/MotionReference.h"
#include "common/primitives/ipfilter_tables.h"

namespace zolt {

namespace {

// Block area in 4x4 units.
int sizeScale(int part)
{
    // part holds two 3-bit indices into the side table, so the product is the area in samples; a
    // 64x64 block gives 4096 >> 4 = 256 units.
    return (g_partitionSide[part >> 3] * g_partitionSide[part & 7]) >> 4;
}

// Nearest full sample of a quarter-sample component (halves round up).
int roundToFull(int q)
{
    // The shift floors, so negative halves also go up: 2 gives 1 and -2 gives 0.
    return (q + 2) >> 2;
}

int ceilDiv4(int q)
{
    // Rounds towards plus infinity for negative values too: -5 gives -2 >> 2 = -1. Lower window
    // edges need this, since flooring would step outside the limit.
    return (q + 3) >> 2;
}

int manhattan(const MV &a, const MV &b)
{
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

// Block of a half-resolution reference at an integer or half-sample position (even quarter components).
pixel *lowresBlock(const ReferencePlanes *ref, intptr_t blockOffset, int qx, int qy)
{
    // Bit 0 of the plane index is the horizontal half-sample flag and bit 1 the vertical one. The
    // vector (6, 2) reads plane 3 at one whole sample right and none down.
    const int plane = ((qx >> 1) & 1) | (qy & 2);
    return ref->lowresPlanes[plane] + blockOffset + (qx >> 2) + (qy >> 2) * (intptr_t)ref->lumaStride;
}

// Window of one axis: +-range around the predictor clipped into [lo, hi], every vector's difference to
// the predictor kept within the 16-bit MVD range.
void windowAxis(int lo, int hi, int pred, int range, int &outMin, int &outMax)
{
    // Limits and predictor are in quarter samples, the results in whole samples. With lo = -100,
    // hi = 20, pred = 10 and range = 8, the edges become max(-22 >> 2, -25) = -6 and min(42 >> 2,
    // 5) = 5. The last term of each edge uses the unclipped predictor, because the coded
    // difference is taken from that one.
    lo = std::max(lo, -32768);
    hi = std::min(hi, 32767);
    const int v = Clip3(lo, hi, pred);
    outMin = std::max({ (v - 4 * range) >> 2, ceilDiv4(lo), ceilDiv4(pred - 32768) });
    outMax = std::min({ (v + 4 * range) >> 2, hi >> 2, (pred + 32767) >> 2 });
}

} // namespace

// A new object has no source plane, compare functions or cost table. setSourcePlane, setSourcePU
// and setQP have to run before a search; the sample buffers are left uninitialised until they are
// filled.
MotionEstimate::MotionEstimate()
    : m_fencPlane(NULL), m_fencStride(0), m_blockX(0), m_blockY(0), m_blockWidth(0), m_blockHeight(0),
      m_partEnum(0), m_searchMethod(STAR_SEARCH), m_fastHalfSample(false), m_fastQuarterSample(false), m_sad(NULL), m_satd(NULL), m_sadX3(NULL), m_sadX4(NULL)
{
}

// Needs setSourcePlane first, since the offset is divided by the source stride. The block is a
// copy, so later changes to the source plane are not seen until this is called again.
void MotionEstimate::setSourcePU(int offset, int width, int height)
{
    // The position is kept as coordinates because a reference may have another stride. Offset 1930
    // in a plane of stride 960 is x = 10, y = 2.
    m_blockX = (int)(offset % m_fencStride);
    m_blockY = (int)(offset / m_fencStride);
    m_blockWidth = width;
    m_blockHeight = height;
    m_partEnum = PartitionFromSizes(width, height);
    m_sad = primitives.sad[m_partEnum];
    m_satd = primitives.satd[m_partEnum];
    m_sadX3 = primitives.sad_x3[m_partEnum];
    m_sadX4 = primitives.sad_x4[m_partEnum];
    primitives.blockcopy_pp(width, height, m_fenc, FENC_STRIDE, m_fencPlane + offset, m_fencStride);
}

void MotionEstimate::setSearchWindow(const MvBounds &clip, const MV &qmvp, int range, int maxRight, int maxDown,
                                     MV &mvmin, MV &mvmax)
{
    int minX, maxX, minY, maxY;
    windowAxis(clip.minX, clip.maxX, qmvp.x, range, minX, maxX);
    windowAxis(clip.minY, clip.maxY, qmvp.y, range, minY, maxY);
    // The caps are in whole samples and apply after the range, so they can pull the maximum below
    // the minimum. With minX = 12, maxX = 20 and maxRight = 8, both edges end up at 8.
    maxX = std::min(maxX, maxRight);
    maxY = std::min(maxY, maxDown);
    // A predictor far beyond the reachable part leaves only its nearest edge.
    mvmin = MV(std::min(minX, maxX), std::min(minY, maxY));
    mvmax = MV(maxX, maxY);
}

// Returns only the distortion from cmp; callers add the vector cost. Interpolated blocks go
// through m_subpel, so each call may overwrite the previous prediction.
int MotionEstimate::subpelCompare(ReferencePlanes *ref, const MV &qmv, pixelcmp_t cmp)
{
    const intptr_t stride = ref->lumaStride;
    const intptr_t blockOffset = m_blockY * stride + m_blockX;
    const int xFrac = qmv.x & 3, yFrac = qmv.y & 3;
    const int w = m_blockWidth, h = m_blockHeight;

    if (ref->isLowres)
    {
        if (!((xFrac | yFrac) & 1))
            return cmp(m_fenc, FENC_STRIDE, lowresBlock(ref, blockOffset, qmv.x, qmv.y), stride);
        // Quarter positions: average of the half-sample neighbours a quarter below and above.
        const pixel *a = lowresBlock(ref, blockOffset, qmv.x & ~1, qmv.y & ~1);
        // Only an odd component is moved, down for a and up for b. (5, 2) averages (4, 2) with (6,
        // 2), while (5, 3) averages the diagonal pair (4, 2) and (6, 4).
        const pixel *b = lowresBlock(ref, blockOffset, qmv.x + (qmv.x & 1), qmv.y + (qmv.y & 1));
        for (int y = 0; y < h; y++, a += stride, b += stride)
            for (int x = 0; x < w; x++)
                m_subpel[y * FENC_STRIDE + x] = (pixel)((a[x] + b[x] + 1) >> 1);
        return cmp(m_fenc, FENC_STRIDE, m_subpel, FENC_STRIDE);
    }

    // The arithmetic shift floors and the mask gives 0..3, so the two agree for negative vectors:
    // -3 is whole sample -1 plus fraction 1.
    pixel *fref = ref->fpelPlane + blockOffset + (qmv.x >> 2) + (qmv.y >> 2) * stride;
    if (!(xFrac | yFrac))
        return cmp(m_fenc, FENC_STRIDE, fref, stride);
    if (!yFrac)
        primitives.filterHpp[FILTER_8TAP](fref, stride, m_subpel, FENC_STRIDE, w, h, g_lumaFilter[xFrac]);
    else if (!xFrac)
        primitives.filterVpp[FILTER_8TAP](fref, stride, m_subpel, FENC_STRIDE, w, h, g_lumaFilter[yFrac]);
    else
    {
        // Rows the vertical filter needs above the block: 3 for 8 taps, with 4 more below.
        const int taps = NTAPS_LUMA / 2 - 1;
        // The horizontal pass covers h + 7 rows starting 3 rows above the block, and the vertical
        // pass then starts 3 rows into the result. m_immed is packed at stride w and sized for the
        // largest case, 71 rows of 64. The reference must be readable that far around the block.
        primitives.filterHps[FILTER_8TAP](fref - taps * stride, stride, m_immed, w, w, h + NTAPS_LUMA - 1, g_lumaFilter[xFrac]);
        primitives.filterVsp[FILTER_8TAP](m_immed + taps * w, w, m_subpel, FENC_STRIDE, w, h, g_lumaFilter[yFrac]);
    }
    return cmp(m_fenc, FENC_STRIDE, m_subpel, FENC_STRIDE);
}

// Runs in three stages sharing one Search: xStart prices the predictor and candidates, the integer
// search moves s.best, and xRefine settles the sub-sample vector. The first two compare by SAD and
// the last by SATD, so the returned cost cannot be compared with one from integerSearch.
int MotionEstimate::motionEstimate(ReferencePlanes *ref, const MV &mvmin, const MV &mvmax, const MV &qmvp,
                                   int numCandidates, const MV *mvc, int merange, MV &outQMv)
{
    Search s;
    xStart(s, ref, mvmin, mvmax, qmvp, numCandidates, mvc);
    xIntegerSearch(s, qmvp, numCandidates, mvc, merange);
    return xRefine(s, outQMv);
}

int MotionEstimate::integerSearch(ReferencePlanes *ref, const MV &mvmin, const MV &mvmax, const MV &qmvp,
                                  int numCandidates, const MV *mvc, int merange, MV &outQMv)
{
    Search s;
    xStart(s, ref, mvmin, mvmax, qmvp, numCandidates, mvc);
    xIntegerSearch(s, qmvp, numCandidates, mvc, merange);
    // Only s.best counts here. A candidate that did well at its fractional position is held in
    // s.subpelMv and does not affect this result.
    outQMv = MV(s.best.x * 4, s.best.y * 4);
    return s.bestCost;
}

void MotionEstimate::xStart(Search &s, ReferencePlanes *ref, const MV &mvmin, const MV &mvmax, const MV &qmvp,
                            int numCandidates, const MV *mvc)
{
    // Costs are measured from the unclamped predictor, as that is what the vector is coded
    // against; only the starting position below is clamped.
    setMVP(qmvp);
    s.ref = ref;
    s.stride = ref->lumaStride;
    // Address of the zero vector in the reference; refAt adds whole-sample offsets to it.
    s.fref = ref->fpelPlane + m_blockY * s.stride + m_blockX;
    s.mvmin = mvmin;
    s.mvmax = mvmax;
    const MV qmin(4 * mvmin.x, 4 * mvmin.y), qmax(4 * mvmax.x, 4 * mvmax.y);

    // The window edges are multiples of 4 in quarter units, so rounding the clamped predictor to a
    // full sample cannot leave the window: with an edge at 20, 19 rounds to 5, which is the edge
    // itself.
    s.predMv = qmvp.clipped(qmin, qmax);
    // The predictor enters with its SAD alone, while the candidates below carry SAD plus vector
    // cost.
    s.subpelCost = subpelCompare(ref, s.predMv, m_sad);
    s.subpelMv = s.predMv;

    s.best = { roundToFull(s.predMv.x), roundToFull(s.predMv.y) };
    // A predictor already on a full sample reuses the SAD just measured; otherwise its rounded
    // position is priced separately.
    s.bestCost = (s.predMv.x & 3) || (s.predMv.y & 3) ? xCost(s, s.best.x, s.best.y) : s.subpelCost;
    if (s.predMv.notZero())
    {
        const Point zero = { 0, 0 };
        xCheckPoints(s, &zero, 1);
    }

    for (int i = 0; i < numCandidates; i++)
    {
        const MV m = mvc[i].clipped(qmin, qmax);
        // After clamping, different candidates can coincide. Zero, the predictor and the current
        // leader are skipped to save an interpolation.
        if (!m.notZero() || m == s.predMv || m == s.subpelMv)
            continue;
        // Candidates update only subpelMv and subpelCost. They do not move s.best, so the integer
        // search still starts from the rounded predictor or zero, and a winning candidate comes
        // back in at xRefine.
        const int cost = subpelCompare(ref, m, m_sad) + (int)mvcost(m);
        if (cost < s.subpelCost)
        {
            s.subpelCost = cost;
            s.subpelMv = m;
        }
    }
}

void MotionEstimate::xIntegerSearch(Search &s, const MV &qmvp, int numCandidates, const MV *mvc, int merange)
{
    switch (m_searchMethod)
    {
    case DIA_SEARCH:
        xDiamondSearch(s, merange);
        break;
    case HEX_SEARCH:
        xHexagonSearch(s, merange);
        break;
    case UMH_SEARCH:
        xUMHSearch(s, qmvp, numCandidates, mvc, merange);
        break;
    case STAR_SEARCH:
        xStarSearch(s, merange);
        break;
    // FULL_SEARCH and unknown values land here: every point of the window is priced, and merange
    // plays no part.
    default:
        xRasterSearch(s, 1);
        break;
    }
}

int MotionEstimate::xRefine(Search &s, MV &outQMv)
{
    const MV qmin(4 * s.mvmin.x, 4 * s.mvmin.y), qmax(4 * s.mvmax.x, 4 * s.mvmax.y);
    // On a tie the integer result is kept as the centre.
    MV centre = s.subpelCost < s.bestCost ? s.subpelMv : MV(4 * s.best.x, 4 * s.best.y);
    // The cost starts afresh because the earlier ones are SAD based. The centre gets its SATD as
    // entry 0 of the half-sample round, which is why the quarter-sample round can begin at entry
    // 1.
    int bestCost = 0x10000000;
    MV bestMv = centre;
    // Half-sample square (or diamond) including its centre, then the quarter-sample square (or diamond) around
    // the result.
    for (int step = 2; step >= 1; step--)
    {
        const bool diamond = step == 2 ? m_fastHalfSample : m_fastQuarterSample;
        for (int k = step == 2 ? 0 : 1; k < 9; k++)
        {
            // The diamond drops the entries where both components are non-zero, that is the
            // diagonals.
            if (diamond && k > 0 && g_square1[k].x && g_square1[k].y)
                continue;
            const int qx = centre.x + step * g_square1[k].x, qy = centre.y + step * g_square1[k].y;
            if (qx < qmin.x || qx > qmax.x || qy < qmin.y || qy > qmax.y)
                continue;
            const MV q(qx, qy);
            const int cost = subpelCompare(s.ref, q, m_satd) + (int)mvcost(q);
            if (cost < bestCost)
            {
                bestCost = cost;
                bestMv = q;
            }
        }
        // The centre moves only once a ring is finished, so the points of a ring share one centre.
        // From (8, -4) a half-sample win at (10, -4) is followed by quarter positions 9..11 by
        // -5..-3.
        centre = bestMv;
    }
    outQMv = bestMv;
    return bestCost;
}

// Does no window check, so the caller must pass a point inside it.
int MotionEstimate::xCost(const Search &s, int x, int y)
{
    return m_sad(m_fenc, FENC_STRIDE, refAt(s, x, y), s.stride) + (int)mvcost(4 * x, 4 * y);
}

int MotionEstimate::xCheckPoints(Search &s, const Point *pts, int n)
{
    int improved = -1;
    // Points are taken in groups of four to use the batched SADs. A group with a point outside the
    // window falls back to single SADs, since the batch reads the reference at every position.
    for (int i = 0; i < n; i += 4)
    {
        const int count = std::min(4, n - i);
        const Point *p = pts + i;
        bool inside[4];
        bool all = true;
        for (int j = 0; j < count; j++)
        {
            inside[j] = inWindow(s, p[j].x, p[j].y);
            all &= inside[j];
        }
        int32_t costs[4];
        if (all && count == 4)
            m_sadX4(m_fenc, refAt(s, p[0].x, p[0].y), refAt(s, p[1].x, p[1].y), refAt(s, p[2].x, p[2].y),
                    refAt(s, p[3].x, p[3].y), s.stride, costs);
        else if (all && count == 3)
            m_sadX3(m_fenc, refAt(s, p[0].x, p[0].y), refAt(s, p[1].x, p[1].y), refAt(s, p[2].x, p[2].y), s.stride, costs);
        else
            for (int j = 0; j < count; j++)
                if (inside[j])
                    costs[j] = m_sad(m_fenc, FENC_STRIDE, refAt(s, p[j].x, p[j].y), s.stride);
        for (int j = 0; j < count; j++)
        {
            // The cost of an outside point was never written, so it must be skipped before it is
            // read.
            if (!inside[j])
                continue;
            const int cost = costs[j] + (int)mvcost(4 * p[j].x, 4 * p[j].y);
            // The strict comparison lets the earlier of two equal points win, so the order of the
            // pattern tables affects the result.
            if (cost < s.bestCost)
            {
                s.bestCost = cost;
                s.best = p[j];
                improved = i + j;
            }
        }
    }
    return improved;
}

int MotionEstimate::xCheckOffsets(Search &s, Point centre, const MvOffset *offsets, int n, int scale)
{
    // Holds the largest pattern, 16 points; n must not exceed that. The points are computed from a
    // copy of the centre, so callers can pass s.best although the checks change it.
    Point pts[16];
    for (int i = 0; i < n; i++)
        pts[i] = { centre.x + scale * offsets[i].x, centre.y + scale * offsets[i].y };
    return xCheckPoints(s, pts, n);
}

bool MotionEstimate::sadBelow(const Search &s, int v) const
{
    // v is scaled as for a 16x16 block: 2000 becomes 125 per 4x4 unit, so the limit is 2000 for
    // 16x16 and 32000 for 64x64. bestCost includes the vector cost.
    return s.bestCost < (v >> 4) * sizeScale(m_partEnum);
}

void MotionEstimate::xDiamondSearch(Search &s, int merange)
{
    // Each round recentres on the latest best point, so this walks downhill for at most merange
    // moves and ends at the first round without a gain.
    for (int i = 0; i < merange; i++)
        if (xCheckOffsets(s, s.best, g_square1 + 1, 4) < 0)
            break;
}

void MotionEstimate::xHexagonSearch(Search &s, int merange)
{
    int k = xCheckOffsets(s, s.best, g_hex2 + 1, 6);
    if (k >= 0)
    {
        // dir is the hexagon entry of the last move; only the three points ahead of it are new.
        int dir = k + 1;
        // Together with the first full hexagon this makes at most merange >> 1 rounds, 8 for a
        // merange of 16.
        for (int i = 1; i < merange >> 1; i++)
        {
            // Reads entries dir - 1 to dir + 1. As dir runs from 1 to 6, g_hex2 needs entries
            // 0..7, with the ends repeating the hexagon.
            k = xCheckOffsets(s, s.best, g_hex2 + dir - 1, 3);
            if (k < 0)
                break;
            // dir - 1 + k is the entry that won, 0..7; the table folds it back into 1..6.
            dir = g_mod6m1[dir - 1 + k] + 1;
        }
    }
    xCheckOffsets(s, s.best, g_square1 + 1, 8);
}

void MotionEstimate::xUMHSearch(Search &s, const MV &qmvp, int numCandidates, const MV *mvc, int merange)
{
    const Point pmv = { roundToFull(s.predMv.x), roundToFull(s.predMv.y) };
    const Point zero = { 0, 0 };
    // Kept to tell later whether any ring has improved on the starting point.
    const int costAtStart = s.bestCost;

    // Predictor refinement: the rings around the predictor, the zero vector and the best point.
    xCheckOffsets(s, pmv, g_square1 + 1, 4);
    if (pmv.x | pmv.y)
        xCheckOffsets(s, zero, g_square1 + 1, 4);
    const int costAfterRing = s.bestCost;
    int crossStart = 3;
    bool earlyTest = true;
    // A best point away from both zero and the predictor has not had its own ring yet. If that
    // ring helps, the surroundings are still improving, so the early exits are skipped and the
    // cross starts next to the centre.
    if ((s.best.x | s.best.y) && (s.best.x != pmv.x || s.best.y != pmv.y))
    {
        xCheckOffsets(s, s.best, g_square1 + 1, 4);
        if (s.bestCost < costAfterRing)
        {
            crossStart = 1;
            earlyTest = false;
        }
    }
    const Point centre = s.best;

    // Early termination when the start is already good and stays best in the rings around it.
    if (earlyTest && sadBelow(s, 2000))
    {
        xCheckOffsets(s, centre, g_umhRing, 8);
        if (s.bestCost == costAtStart && sadBelow(s, 500))
            return;
        if (s.bestCost == costAfterRing)
        {
            // Made odd to match the arm offsets, which start at 3 and go up by 2. A merange of 16
            // gives 9, so this short cross tries 3, 5 and 7, and the later one begins at 11.
            const int range = (merange >> 1) | 1;
            xCrossSearch(s, centre, 3, range, range);
            xCheckOffsets(s, centre, g_umhKnight, 8);
            if (s.bestCost == costAfterRing)
                return;
            crossStart = range + 2;
        }
    }

    // The range estimate reads mvc[0], so it needs at least one candidate.
    if (numCandidates > 0)
        merange = xUMHRange(s, qmvp, numCandidates, mvc, merange);

    // The vertical arm is half as long as the horizontal one.
    xCrossSearch(s, centre, crossStart, merange, merange >> 1);
    xCheckOffsets(s, centre, g_umhCorners, 4);

    // A fixed copy keeps the growing 16-point rings concentric even when s.best moves. A merange
    // of 16 gives rings at scales 1 to 4.
    const Point gridCentre = s.best;
    for (int i = 1; i <= merange >> 2; i++)
        xCheckOffsets(s, gridCentre, g_hex4, 16, i);

    xHexagonSearch(s, merange);
}

int MotionEstimate::xUMHRange(const Search &s, const MV &qmvp, int numCandidates, const MV *mvc, int merange) const
{
    // Wider when the candidates disagree and the match so far is poor, narrower when both are good.
    const bool is64 = m_partEnum == PARTITION_64x64;
    // denom is the number of distances summed in mvd, so the tests below compare an average
    // without dividing. Three candidates on a smaller block give three distances; a sum of 45 is
    // below 20 * 3 but not 10 * 3, hence context 1.
    int mvd, denom = 1;
    // With one candidate a 64x64 block takes the fixed value 25, which falls in context 2.
    if (numCandidates == 1)
        mvd = is64 ? 25 : manhattan(qmvp, mvc[0]);
    else
    {
        denom = numCandidates - 1;
        mvd = 0;
        if (!is64)
        {
            mvd = manhattan(qmvp, mvc[0]);
            denom++;
        }
        for (int i = 0; i < numCandidates - 1; i++)
            mvd += manhattan(mvc[i], mvc[i + 1]);
    }
    const int sadCtx = sadBelow(s, 1000) ? 0 : sadBelow(s, 2000) ? 1 : sadBelow(s, 4000) ? 2 : 3;
    const int mvdCtx = mvd < 10 * denom ? 0 : mvd < 20 * denom ? 1 : mvd < 40 * denom ? 2 : 3;
    // The multipliers are in quarters, so 4 leaves merange unchanged.
    return (merange * g_rangeMul[mvdCtx][sadCtx]) >> 2;
}

void MotionEstimate::xCrossSearch(Search &s, Point c, int start, int xRange, int yRange)
{
    // Both arms use c, even if the horizontal one has already found a better point.
    xCrossArm(s, c, start, xRange, false);
    xCrossArm(s, c, start, yRange, true);
}

void MotionEstimate::xCrossArm(Search &s, Point c, int start, int range, bool vertical)
{
    const int pos = vertical ? c.y : c.x;
    const int lo = vertical ? s.mvmin.y : s.mvmin.x, hi = vertical ? s.mvmax.y : s.mvmax.x;
    auto at = [&](int d) { return vertical ? Point{ c.x, c.y + d } : Point{ c.x + d, c.y }; };
    // Four at a time while the arm fits the window, then pairs (the window check drops the outside ones).
    int i = start;
    // When the arm fits on both sides no point can fall outside, so xCheckPoints can use its
    // four-way SAD. range itself is exclusive: the last offset tried is below it.
    if (range <= std::min(hi - pos, pos - lo))
        for (; i < range - 2; i += 4)
        {
            const Point p[4] = { at(i), at(-i), at(i + 2), at(-i - 2) };
            xCheckPoints(s, p, 4);
        }
    for (; i < range; i += 2)
    {
        const Point p[2] = { at(i), at(-i) };
        xCheckPoints(s, p, 2);
    }
}

void MotionEstimate::xStarSearch(Search &s, int merange)
{
    int pointNum, distance;
    // The first pattern gives up after 3 idle rounds. A returned distance of 0 means nothing beat
    // the start, and the search ends without entering the loop below.
    xStarPattern(s, pointNum, distance, 3, merange);
    if (distance == 1)
    {
        if (!pointNum)
            return;
        const int before = s.bestCost;
        xTwoPointSearch(s, pointNum);
        if (s.bestCost == before)
            return;
    }
    // Pattern distances are powers of two, so this means a win at 8 or further, where the pattern
    // is sparse; a grid of step 5 over the whole window fills the gaps.
    if (distance > 5)
        xRasterSearch(s, 5);
    while (distance > 0)
    {
        // Restarts around the new best point with an idle limit of 32 in place of 3, letting the
        // pattern widen towards merange. The loop ends because a non-zero distance requires a
        // strictly lower cost.
        xStarPattern(s, pointNum, distance, 32, merange);
        if (distance == 1)
        {
            if (pointNum)
                xTwoPointSearch(s, pointNum);
            return;
        }
    }
}

void MotionEstimate::xStarPattern(Search &s, int &bestPointNum, int &bestDistance, int maxIdleRounds, int merange)
{
    bestPointNum = 0;
    bestDistance = 0;
    // The rounds stay centred on the starting point even after s.best moves, so bestDistance is
    // measured from there.
    const Point c = s.best;
    int idle = 0;
    // Prices one round; true when the search has gone maxIdleRounds rounds without improvement.
    auto round = [&](const Point *pts, const int *nums, const int *dists, int n) {
        const int before = s.bestCost;
        const int k = xCheckPoints(s, pts, n);
        if (k >= 0)
        {
            bestPointNum = nums[k];
            bestDistance = dists[k];
        }
        if (s.bestCost < before)
            idle = 0;
        else if (++idle >= maxIdleRounds)
            return true;
        return false;
    };

    {
        const Point pts[4] = { { c.x, c.y - 1 }, { c.x - 1, c.y }, { c.x + 1, c.y }, { c.x, c.y + 1 } };
        // Directions are numbered row by row: 1 2 3 above, 4 and 5 at the sides, 6 7 8 below.
        // xTwoPointSearch depends on this numbering.
        const int nums[4] = { 2, 4, 5, 7 }, dists[4] = { 1, 1, 1, 1 };
        if (round(pts, nums, dists, 4))
            return;
    }
    for (int d = 2; d <= 8; d *= 2)
    {
        const int h = d / 2;
        const Point pts[8] = { { c.x, c.y - d }, { c.x - h, c.y - h }, { c.x + h, c.y - h }, { c.x - d, c.y },
                               { c.x + d, c.y }, { c.x - h, c.y + h }, { c.x + h, c.y + h }, { c.x, c.y + d } };
        // Diagonal points lie h away on each axis and report h, so a diagonal win at d = 2 has
        // distance 1 and also leads to the two-point search.
        const int nums[8] = { 2, 1, 3, 4, 5, 6, 8, 7 }, dists[8] = { d, h, h, d, d, h, h, d };
        if (round(pts, nums, dists, 8))
            return;
    }
    if (merange < 16)
        return;
    for (int d = 16; d <= merange; d *= 2)
    {
        Point pts[16] = { { c.x, c.y - d }, { c.x - d, c.y }, { c.x + d, c.y }, { c.x, c.y + d } };
        for (int j = 1; j <= 3; j++)
        {
            // Places three points on each side of the diamond between its corners: for d = 16 the
            // offsets are (4, 12), (8, 8) and (12, 4) in each quadrant.
            const int a = j * d / 4, b = (4 - j) * d / 4;
            pts[4 * j + 0] = { c.x - a, c.y - b };
            pts[4 * j + 1] = { c.x + a, c.y - b };
            pts[4 * j + 2] = { c.x - a, c.y + b };
            pts[4 * j + 3] = { c.x + a, c.y + b };
        }
        int nums[16], dists[16];
        // Wide rounds carry no direction number; their distance is at least 16, so the two-point
        // search is not reached from them.
        std::fill(nums, nums + 16, 0);
        std::fill(dists, dists + 16, d);
        if (round(pts, nums, dists, 16))
            return;
    }
}

void MotionEstimate::xTwoPointSearch(Search &s, int bestPointNum)
{
    // Each direction owns two consecutive table entries, so 2 uses entries 2 and 3. bestPointNum
    // must be 1..8, as 0 would index before the table.
    xCheckOffsets(s, s.best, g_starOffsets + 2 * (bestPointNum - 1), 2);
}

void MotionEstimate::xRasterSearch(Search &s, int step)
{
    // The grid is anchored at the window's top-left corner, not at the predictor, and merange does
    // not limit it.
    for (int y = s.mvmin.y; y <= s.mvmax.y; y += step)
        for (int x = s.mvmin.x; x <= s.mvmax.x; x += 4 * step)
        {
            // The last group of a row may run past the right edge, and xCheckPoints drops those
            // points. For x from -20 to 20 at step 5, the final group is 20, 25, 30, 35 and only
            // 20 is priced.
            const Point p[4] = { { x, y }, { x + step, y }, { x + 2 * step, y }, { x + 3 * step, y } };
            xCheckPoints(s, p, 4);
        }
}

} // namespace zolt
