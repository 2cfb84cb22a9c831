// Cutree: reuse propagated block by block along the lowres motion vectors, and its QP offsets.
#include "encoder/lookahead/Cutree.h"
#include "encoder/lookahead/CostEstimator.h"
#include "common/picture/lowres.h"

#include <algorithm>
#include <cmath>

namespace zolt {

namespace {

// Lowres vectors are in quarter samples: a block is 32 units wide.
const int kBlockUnits = 32;

// Adds amount to the (up to) four blocks of ref that the block at (bx, by) displaced by mv overlaps.
void spread(Lowres &ref, int bx, int by, const MV &mv, double amount)
{
    const int x = bx * kBlockUnits + mv.x, y = by * kBlockUnits + mv.y;
    // floor division: vectors may point left of or above the picture
    const int x0 = x >= 0 ? x / kBlockUnits : -((-x + kBlockUnits - 1) / kBlockUnits);
    const int y0 = y >= 0 ? y / kBlockUnits : -((-y + kBlockUnits - 1) / kBlockUnits);
    const int fx = x - x0 * kBlockUnits, fy = y - y0 * kBlockUnits;
    const int weightX[2] = { kBlockUnits - fx, fx }, weightY[2] = { kBlockUnits - fy, fy };
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++)
        {
            const int rx = x0 + i, ry = y0 + j;
            const int area = weightX[i] * weightY[j];
            if (area && rx >= 0 && ry >= 0 && rx < ref.widthInBlocks && ry < ref.heightInBlocks)
                ref.reusedCost[ry * ref.widthInBlocks + rx] += amount * area / (kBlockUnits * kBlockUnits);
        }
}

} // namespace

void propagateReuse(CostEstimator &estimator, const PropagationLink *links, int count)
{
    for (int k = 0; k < count; k++)
        for (Lowres *pic : { links[k].pic, links[k].ref })
            std::fill(pic->reusedCost.begin(), pic->reusedCost.end(), 0.0);
    for (int k = 0; k < count; k++)
    {
        Lowres &pic = *links[k].pic;
        const int d = links[k].distance;
        estimator.frameCost(*links[k].ref, pic, d, NULL, 0);
        const MV *mvs = pic.mvField(0, d);
        const int *interCosts = pic.mvCost(0, d);
        for (int by = 0; by < pic.heightInBlocks; by++)
            for (int bx = 0; bx < pic.widthInBlocks; bx++)
            {
                const int b = by * pic.widthInBlocks + bx;
                const double intra = pic.intraCost[b];
                if (intra <= 0)
                    continue;
                const double inter = std::min(intra, (double)interCosts[b]);
                const double amount = (intra + pic.reusedCost[b]) * (1 - inter / intra);
                if (amount > 0)
                    spread(*links[k].ref, bx, by, mvs[b], amount);
            }
    }
}

void cutreeOffsets(CostEstimator &estimator, Lowres &pic, double strength, double *offsets)
{
    estimator.intraCost(pic);
    for (int b = 0; b < pic.blockCount; b++)
    {
        const double intra = pic.intraCost[b];
        offsets[b] = intra > 0 ? -strength * std::log2((intra + pic.reusedCost[b]) / intra) : 0;
    }
}

} // namespace zolt
