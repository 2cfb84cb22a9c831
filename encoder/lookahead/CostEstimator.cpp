// Lowres cost estimation: intra SATD over the 35 modes and hexagon motion search of every 8x8 block,
// blocks visited from the bottom-right so that each search has its right and lower neighbours as candidates.
#include "encoder/lookahead/CostEstimator.h"
#include "common/picture/lowres.h"

#include <algorithm>

namespace zolt {

namespace {

// Takes the larger of min(a, b) and min(max(a, b), c): for 5, -3, 0 that is max(-3, min(5, 0)) =
// 0.
int median3(int a, int b, int c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// [1 2 1] smoothing of an 8x8 block's 17-entry neighbour arrays (corner first); the last entries stay.
void filterNeighbours(const pixel *above, const pixel *left, pixel *aboveFlt, pixel *leftFlt)
{
    // Entry 0 of both arrays is the same corner sample, so it is smoothed across the two edges,
    // from above[1] and left[1].
    aboveFlt[0] = leftFlt[0] = (pixel)((above[1] + 2 * above[0] + left[1] + 2) >> 2);
    for (int i = 1; i < 16; i++)
    {
        aboveFlt[i] = (pixel)((above[i - 1] + 2 * above[i] + above[i + 1] + 2) >> 2);
        leftFlt[i] = (pixel)((left[i - 1] + 2 * left[i] + left[i + 1] + 2) >> 2);
    }
    aboveFlt[16] = above[16];
    leftFlt[16] = left[16];
}

} // namespace

CostEstimator::CostEstimator(int bFrameBias) : m_bFrameBias(bFrameBias)
{
    m_me.setSearchMethod(MotionEstimate::HEX_SEARCH);
    m_me.setQP(12);
}

int CostEstimator::intraBlockCost(Lowres &pic, int bx, int by)
{
    const intptr_t stride = pic.lumaStride;
    pixel *src = pic.fpelPlane + 8 * by * stride + 8 * bx;
    pixel above[17], left[17], aboveFlt[17], leftFlt[17];
    // Row -1 and column -1 are read even for blocks on the picture edge, so the plane needs a
    // filled margin there.
    above[0] = left[0] = src[-stride - 1];
    for (int i = 0; i < 8; i++)
    {
        above[1 + i] = src[-stride + i];
        left[1 + i] = src[i * stride - 1];
    }
    // Only eight neighbours per side come from the picture; the far half repeats the last one.
    std::fill(above + 9, above + 17, above[8]);
    std::fill(left + 9, left + 17, left[8]);
    filterNeighbours(above, left, aboveFlt, leftFlt);

    const int sizeIdx = 1;   // 8x8
    // DC lands in slot 0 and planar in slot 1, the reverse of HEVC mode numbers. That has no
    // effect here, since only the minimum cost is returned and not the mode.
    primitives.intra_pred_dc(above + 1, left + 1, m_predictions, 8, 8, 1);
    primitives.intra_pred_planar(aboveFlt + 1, leftFlt + 1, m_predictions + 64, 8, 8);
    primitives.intra_pred_allangs[sizeIdx](m_predictions + 128, above, left, aboveFlt, leftFlt, true);
    primitives.transpose[sizeIdx](m_transposed, src, stride);

    const pixelcmp_t satd = primitives.satd[PartitionFromSizes(8, 8)];
    int best = INT32_MAX;
    for (int mode = 0; mode < 35; mode++)
    {
        // the all-angles kernel writes modes 2..17 transposed
        const bool transposed = mode >= 2 && mode < 18;
        // Transposing the source once replaces transposing sixteen predictions; the transposed
        // copy is packed, hence stride 8.
        best = std::min(best, satd(transposed ? m_transposed : src, transposed ? 8 : stride, m_predictions + 64 * mode, 8));
    }
    return best;
}

int CostEstimator::xMotionCost(Lowres &pic, Lowres &ref, int list, int dist, bool search, int bx, int by)
{
    const int w = pic.widthInBlocks, h = pic.heightInBlocks;
    const int idx = by * w + bx;
    MV *field = pic.mvField(list, dist);
    int *costs = pic.mvCost(list, dist);
    // An earlier pass already searched this list and distance, so its stored cost stands.
    if (!search)
        return costs[idx];
    MV mvc[4];
    int n = 0;
    // The right and lower neighbours were visited earlier in this pass, so their vectors are
    // final. The bottom-right block has none and keeps the default predictor.
    if (bx < w - 1)
        mvc[n++] = field[idx + 1];
    if (by < h - 1)
    {
        mvc[n++] = field[idx + w];
        if (bx >= 1)
            mvc[n++] = field[idx + w - 1];
        if (bx < w - 1)
            mvc[n++] = field[idx + w + 1];
    }
    MV mvp;
    if (n == 1)
        mvp = mvc[0];
    else if (n > 1)
    {
        // Two candidates occur in the last column, where a default vector completes the median. A
        // fourth candidate is tried by the search but left out of the median.
        const MV third = n > 2 ? mvc[2] : MV();
        mvp = MV(median3(mvc[0].x, mvc[1].x, third.x), median3(mvc[0].y, mvc[1].y, third.y));
    }
    // The bounds let the block go one block beyond each picture side: with w = 10 and bx = 3, x
    // runs from -32 to 56, taking offset 24 to -8 or 80.
    const MV mvmin(-8 * (bx + 1), -8 * (by + 1)), mvmax(8 * (w - bx), 8 * (h - by));
    costs[idx] = m_me.motionEstimate(&ref, mvmin, mvmax, mvp, n, mvc, SEARCH_RANGE, field[idx]);
    return costs[idx];
}

// With two lists the cheaper one wins; no averaged prediction is tried.
int CostEstimator::xBlockCost(Lowres &pic, const Pair &pair, int bx, int by, bool &intraWon)
{
    m_me.setSourcePU(8 * by * pic.lumaStride + 8 * bx, 8, 8);
    // Without any list this start value remains, and the caller then uses only the intra sum.
    int best = 0x10000000;
    for (int l = 0; l < 2; l++)
        if (pair.dist[l])
            best = std::min(best, xMotionCost(pic, *pair.ref[l], l, pair.dist[l], pair.search[l], bx, by));
    const int idx = by * pic.widthInBlocks + bx;
    if (!pic.intraDone)
        pic.intraCost[idx] = intraBlockCost(pic, bx, by);
    // estimates with a later reference never choose intra
    intraWon = !pair.dist[1] && pic.intraCost[idx] < best;
    return intraWon ? pic.intraCost[idx] : best;
}

int64_t CostEstimator::xEstimate(Lowres &pic, const Pair &pair)
{
    const int w = pic.widthInBlocks, h = pic.heightInBlocks;
    const bool inter = pair.dist[0] != 0;
    const bool computeIntra = !pic.intraDone;
    // Edge blocks predict poorly from outside the picture: only inner blocks count, unless there are none.
    const bool scoreAll = w <= 2 || h <= 2;
    m_me.setSourcePlane(pic.fpelPlane, pic.lumaStride);
    int64_t cost = 0, intraSum = 0;
    int intraBlocks = 0;
    for (int by = h - 1; by >= 0; by--)
        for (int bx = w - 1; bx >= 0; bx--)
        {
            bool intraWon = false;
            const int best = xBlockCost(pic, pair, bx, by, intraWon);
            // Unscored edge blocks are still searched, because their vectors serve as candidates
            // and their costs are stored. A 5x4 grid scores 3 * 2 = 6 blocks.
            if (!(scoreAll || (bx > 0 && bx < w - 1 && by > 0 && by < h - 1)))
                continue;
            if (computeIntra)
                intraSum += pic.intraCost[by * w + bx];
            if (inter)
            {
                cost += best;
                intraBlocks += intraWon;
            }
        }
    if (computeIntra)
        pic.frameCost(0, 0) = intraSum;
    // Set only after the loop, as xBlockCost tests it for every block.
    pic.intraDone = true;
    // Passes with list 1 never choose intra and would overwrite the count with zero.
    if (inter && !pair.dist[1])
        pic.intraBlockCount[pair.dist[0]] = intraBlocks;
    return inter ? cost : intraSum;
}

int64_t CostEstimator::intraCost(Lowres &pic)
{
    // An earlier inter pass may already have filled this sum.
    if (pic.intraDone)
        return pic.frameCost(0, 0);
    const Pair intraOnly = { { NULL, NULL }, { 0, 0 }, { false, false } };
    return xEstimate(pic, intraOnly);
}

int64_t CostEstimator::frameCost(Lowres &ref0, Lowres &pic, int d0, Lowres *ref1, int d1)
{
    if (d1 <= 0 || !ref1)
        d1 = 0;
    // d0 must be at least 1, because entry (0, 0) holds the intra sum.
    int64_t &cached = pic.frameCost(d0, d1);
    if (cached != Lowres::NOT_COMPUTED)
        return cached;
    // A field searched for one pair is reused by other pairs with the same list and distance.
    const Pair pair = { { &ref0, ref1 }, { d0, d1 }, { !pic.searched(0, d0), d1 && !pic.searched(1, d1) } };
    int64_t cost = xEstimate(pic, pair);
    pic.searched(0, d0) = true;
    if (d1)
    {
        pic.searched(1, d1) = true;
        // With a bias of 0, a cost of 1200 becomes 1000.
        cost = cost * 100 / (120 + m_bFrameBias);
    }
    return cached = cost;
}

} // namespace zolt
