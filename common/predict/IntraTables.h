// Constant tables of the intra predictors: angles, inverse angles and reference filter choice.
#ifndef ZOLT_INTRATABLES_H
#define ZOLT_INTRATABLES_H

#include <cstdint>

namespace zolt {

#define PLANAR_IDX          0
#define DC_IDX              1
#define HOR_IDX             10
#define VER_IDX             26
#define NUM_INTRA_MODE      35
#define DM_CHROMA_IDX       36
#define NUM_CHROMA_MODE     5

// Displacement per row (column) in 1/32 sample of angular modes 2..34; 0 for planar and DC.
extern const int8_t g_intraPredAngle[NUM_INTRA_MODE];

// (256 * 32) / angle for the negative angles (modes 11..25), rounded as the projection needs; 0 elsewhere.
extern const int16_t g_invAngle[NUM_INTRA_MODE];

// [log2(size) - 2][mode]: 1 when a luma block of size 4..64 predicts the mode from smoothed references.
extern const uint8_t IntraFilterType[5][NUM_INTRA_MODE];

} // namespace zolt

#endif // ZOLT_INTRATABLES_H
