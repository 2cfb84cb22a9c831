// Explicit weighted-prediction parameters per reference and plane, estimated on source pictures.
#ifndef ZOLT_WEIGHTPREDANALYSIS_H
#define ZOLT_WEIGHTPREDANALYSIS_H

#include "common/picture/TComSlice.h"

namespace zolt {

class TComPicYuv;

// DC: rounded plane mean; AC: sum of |sample - DC| over the plane.
struct WpACDC
{
    int64_t dc = 0;
    int64_t ac = 0;
};

class WeightPredAnalysis
{
public:
    // Statistics of the luma and both chroma planes.
    static void calcACDC(const TComPicYuv &pic, WpACDC stats[3]);

    // Weight and offset of one plane for log2 denominator d; false when weight - 2^d is not codable.
    // A chroma offset is stored as the decoder derives it from the coded delta.
    static bool deriveWeight(const WpACDC &cur, const WpACDC &ref, int d, bool chroma, WpScalingParam &wp);

    // Weights of every reference of a P (list 0) or B (both lists) slice from the source pictures of the
    // slice's picture and its references; a reference keeps them only when they lower its SAD per sample
    // by more than 1 %. Writes the table into the slice (derived values too); true when any is present.
    bool estimate(TComSlice &slice);

private:
    // False when weighting reference (list, ref) does not pay; sums the per-sample SAD of the three planes.
    bool xSelect(const TComPicYuv &cur, const TComPicYuv &ref, const WpScalingParam wp[3]) const;

    WpScalingParam m_wp[2][MAX_NUM_REF][3];
};

} // namespace zolt

#endif // ZOLT_WEIGHTPREDANALYSIS_H
