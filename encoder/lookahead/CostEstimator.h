// Coding-cost estimates on half-resolution pictures: intra SATD and motion-compensated SATD of 8x8 blocks.
#ifndef ZOLT_COSTESTIMATOR_H
#define ZOLT_COSTESTIMATOR_H

#include "encoder/analysis/motion/MotionEstimate.h"

#include <cstdint>

namespace zolt {

struct Lowres;

class CostEstimator
{
public:
    // bFrameBias lowers (or raises) the cost of pictures with a later reference.
    explicit CostEstimator(int bFrameBias);

    // Sum of the best intra SATD of the picture's scored blocks (cached in the picture).
    int64_t intraCost(Lowres &pic);

    // Cost of pic predicted from ref0 at distance d0 (list 0) and, when d1 > 0, from ref1 at distance d1
    // (list 1, a later picture). Without list 1 a block may also choose intra. Cached per (d0, d1) in pic.
    int64_t frameCost(Lowres &ref0, Lowres &pic, int d0, Lowres *ref1, int d1);

    // Best intra SATD of block (bx, by) over the 35 modes, from the lowres full-sample plane.
    int intraBlockCost(Lowres &pic, int bx, int by);

    static const int SEARCH_RANGE = 16;

private:
    struct Pair
    {
        Lowres *ref[2];
        int     dist[2];     // 0: list not used
        bool    search[2];   // the list's motion field is computed in this pass
    };

    int64_t xEstimate(Lowres &pic, const Pair &pair);
    int     xBlockCost(Lowres &pic, const Pair &pair, int bx, int by, bool &intraWon);
    int     xMotionCost(Lowres &pic, Lowres &ref, int list, int dist, bool search, int bx, int by);

    MotionEstimate m_me;
    int            m_bFrameBias;
    alignas(32) pixel m_predictions[35 * 64];
    alignas(32) pixel m_transposed[64];
};

} // namespace zolt

#endif // ZOLT_COSTESTIMATOR_H
