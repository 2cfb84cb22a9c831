// Search patterns and range tables of the integer motion search.
#include "encoder/analysis/motion/MotionTables.h"

namespace zolt {

const MvOffset g_hex2[8] = { { -1, -2 }, { -2, 0 }, { -1, 2 }, { 1, 2 }, { 2, 0 }, { 1, -2 }, { -1, -2 }, { -2, 0 } };

// Callers take slices, so the order matters: entries 1 to 4 form the diamond, 1 to 8 the full
// ring.
const MvOffset g_square1[9] = { { 0, 0 }, { 0, -1 }, { 0, 1 }, { -1, 0 }, { 1, 0 }, { -1, -1 }, { -1, 1 }, { 1, -1 }, { 1, 1 } };

const MvOffset g_hex4[16] =
{
    { 0, -4 }, { 0, 4 }, { -2, -3 }, { 2, -3 }, { -4, -2 }, { 4, -2 }, { -4, -1 }, { 4, -1 },
    { -4, 0 }, { 4, 0 }, { -4, 1 }, { 4, 1 }, { -4, 2 }, { 4, 2 }, { -2, 3 }, { 2, 3 }
};

// Star point n uses entries 2 * (n - 1) and the one after; the offsets apply to the star point
// itself, not to the centre of the star.
const MvOffset g_starOffsets[16] =
{
    { -1, 0 }, { 0, -1 },
    { -1, -1 }, { 1, -1 },
    { -1, 0 }, { 1, 0 },
    { -1, 1 }, { -1, -1 },
    { 1, -1 }, { 1, 1 },
    { -1, 0 }, { 0, 1 },
    { -1, 1 }, { 1, 1 },
    { 1, 0 }, { 0, 1 }
};

const MvOffset g_umhRing[8] = { { 0, -2 }, { -1, -1 }, { 1, -1 }, { -2, 0 }, { 2, 0 }, { -1, 1 }, { 1, 1 }, { 0, 2 } };

const MvOffset g_umhKnight[8] = { { -1, -2 }, { 1, -2 }, { -2, -1 }, { 2, -1 }, { -2, 1 }, { 2, 1 }, { -1, 2 }, { 1, 2 } };

const MvOffset g_umhCorners[4] = { { -2, -2 }, { -2, 2 }, { 2, -2 }, { 2, 2 } };

const uint8_t g_mod6m1[8] = { 5, 0, 1, 2, 3, 4, 5, 0 };

// A value of 4 leaves the range unchanged; for merange 16, 3 gives 12 and 6 gives 24.
const uint8_t g_rangeMul[4][4] = { { 3, 3, 4, 4 }, { 3, 4, 4, 4 }, { 4, 4, 4, 5 }, { 4, 4, 5, 6 } };

} // namespace zolt
