// Search patterns and range tables of the integer motion search.
#ifndef ZOLT_MOTIONTABLES_H
#define ZOLT_MOTIONTABLES_H

#include <cstdint>

namespace zolt {

struct MvOffset
{
    int8_t x, y;
};

// Hexagon of radius 2; the first and last two entries repeat for wrap-around (index 1..6 is one turn).
extern const MvOffset g_hex2[8];
// Centre, then the four axis and the four diagonal neighbours.
extern const MvOffset g_square1[9];
// The 16 points of the multi-hexagon grid at scale 1.
extern const MvOffset g_hex4[16];
// Pairs of points between a star point (1..8) and its neighbours, for the two-point search.
extern const MvOffset g_starOffsets[16];
// UMH early-termination ring of radius 2, the knight's-move ring, and the four (+-2, +-2) corners.
extern const MvOffset g_umhRing[8];
extern const MvOffset g_umhKnight[8];
extern const MvOffset g_umhCorners[4];
// Hexagon direction after a move: mod6m1[k] + 1 is the direction of hex2 entry k.
extern const uint8_t g_mod6m1[8];
// Range multipliers of the adaptive UMH range, in quarters, by [mvd context][SAD context].
extern const uint8_t g_rangeMul[4][4];

} // namespace zolt

#endif // ZOLT_MOTIONTABLES_H
