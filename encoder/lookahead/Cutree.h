// Block-level reuse through the lookahead's motion ("cutree"): how much of each 8x8 lowres block later
// pictures reuse, and the QP offsets that follow from it.
#ifndef ZOLT_CUTREE_H
#define ZOLT_CUTREE_H

namespace zolt {

class CostEstimator;
struct Lowres;

// One prediction of the walk: pic predicted from ref at distance (list 0 of the lowres estimates).
struct PropagationLink
{
    Lowres *pic;
    Lowres *ref;
    int     distance;
};

// Clears what every picture of the links has accumulated, then takes the links in order: each block of a
// link's picture, with intra cost I, inter cost P (at most I) and reused cost A accumulated into it so far,
// passes (I + A) * (1 - P / I) on to the blocks of the reference its vector points to, split by the area it
// overlaps each of them. So a picture's link must come after the links of every picture that predicts from it
// (the latest pictures first). Costs the estimator has not made yet are made.
void propagateReuse(CostEstimator &estimator, const PropagationLink *links, int count);

// offsets[b] = -strength * log2((I + A) / I) for every block of pic (0 where I is 0), after propagateReuse;
// pic's intra costs are made if they are not yet.
void cutreeOffsets(CostEstimator &estimator, Lowres &pic, double strength, double *offsets);

} // namespace zolt

#endif // ZOLT_CUTREE_H
