// Constant tables of the intra predictors.
#include "common/predict/IntraTables.h"
#include "common/predict/TComPattern.h"

namespace zolt {

// Tables indexed by intra mode that give the angular predictors their slope, its inverse for
// negative slopes, and the choice of smoothed references.
const int8_t g_intraPredAngle[NUM_INTRA_MODE] =
{
    0, 0,
    32, 26, 21, 17, 13, 9, 5, 2, 0, -2, -5, -9, -13, -17, -21, -26,
    -32, -26, -21, -17, -13, -9, -5, -2, 0, 2, 5, 9, 13, 17, 21, 26, 32
};

// Mode 12, for example, has angle -5, and 8192 / -5 = -1638.4 is stored as -1638.
const int16_t g_invAngle[NUM_INTRA_MODE] =
{
    0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, -4096, -1638, -910, -630, -482, -390, -315,
    -256, -315, -390, -482, -630, -910, -1638, -4096, 0, 0, 0, 0, 0, 0, 0, 0, 0
};

// For angular modes the distance to the nearer of modes 10 and 26 decides. At size 8 the angular
// modes smoothed are 2, 18 and 34, at distance 8; mode 3 at distance 7 is not.
const uint8_t IntraFilterType[5][NUM_INTRA_MODE] =
{
    //  0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34
    {   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    {   1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 },
    {   1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1 },
    {   1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1 },
    {   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
};

// Never (10) for 4 and 64; otherwise the smallest distance from horizontal and vertical that smooths.
const uint8_t TComPattern::m_intraFilter[5] = { 10, 7, 1, 0, 10 };

} // namespace zolt
