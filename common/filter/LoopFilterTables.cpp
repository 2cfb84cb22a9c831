// The deblocking tc' and beta' thresholds by Q.
#include "common/filter/TComLoopFilter.h"

namespace zolt {

// Two tables indexed by a clipped, offset QP. Their leading zeros turn filtering off at low QP: a
// zero tc skips the edge, and a zero beta fails the activity test.
const uint8_t TComLoopFilter::sm_tcTable[LF_TC_TABLE_SIZE] =
{
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4,
    5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24
};

const uint8_t TComLoopFilter::sm_betaTable[LF_BETA_TABLE_SIZE] =
{
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24,
    26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56,
    58, 60, 62, 64
};

} // namespace zolt
