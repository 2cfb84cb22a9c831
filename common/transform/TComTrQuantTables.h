// Constant tables of the transform, the quantiser and the residual rate estimates.
#ifndef ZOLT_TCOMTRQUANTTABLES_H
#define ZOLT_TCOMTRQUANTTABLES_H

#include <cstdint>

namespace zolt {

// Integer DCT-II matrices, row k = frequency k, column n = sample n.
extern const int16_t g_t4[4][4];
extern const int16_t g_t8[8][8];
extern const int16_t g_t16[16][16];
extern const int16_t g_t32[32][32];
// Integer DST-VII used by 4x4 intra luma blocks, same orientation.
extern const int16_t g_dst4[4][4];

extern const int32_t g_quantScales[6];     // forward scale by QP mod 6
extern const int32_t g_invQuantScales[6];  // inverse scale by QP mod 6
extern const uint8_t g_chromaScale[58];    // 4:2:0 chroma QP mapping
extern const uint8_t g_eTTable[4];         // TextType -> scaling list component

extern const uint8_t  g_groupIdx[32];        // last position -> prefix value
extern const uint8_t  g_minInGroup[10];      // prefix value -> first position
extern const uint32_t g_goRiceRange[5];      // Rice parameter -> largest value priced without escape
extern const uint32_t g_goRicePrefixLen[5];  // Rice parameter -> prefix length cap

} // namespace zolt

#endif // ZOLT_TCOMTRQUANTTABLES_H
