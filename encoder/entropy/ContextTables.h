// CABAC context initialisation values: per syntax element one row each for B, P and I slices.
#ifndef ZOLT_CONTEXTTABLES_H
#define ZOLT_CONTEXTTABLES_H

#include <cstdint>

namespace zolt {

// The array is larger than the 186 contexts in use, leaving 326 slots without an initial value
// from these tables.
const int MAX_NUM_CTX_MOD = 512;    // slots of a syntax writer's context array
// The row lengths below add up to 186 only when the 30 values of INIT_LAST count twice, as for
// separate x and y sets; counted once they give 156. Adding a context to a table means raising
// this total too.
const int NUM_CTX_MODELS = 186;     // contexts the views below occupy

const int NUM_SPLIT_FLAG_CTX = 3;
const int NUM_SKIP_FLAG_CTX = 3;
const int NUM_MERGE_FLAG_EXT_CTX = 1;
const int NUM_MERGE_IDX_EXT_CTX = 1;
const int NUM_PART_SIZE_CTX = 4;
const int NUM_PRED_MODE_CTX = 1;
const int NUM_ADI_CTX = 1;
const int NUM_CHROMA_PRED_CTX = 2;
const int NUM_DELTA_QP_CTX = 3;
const int NUM_INTER_DIR_CTX = 5;
const int NUM_REF_NO_CTX = 2;
const int NUM_MV_RES_CTX = 2;
// This is the length of one half-row: INIT_QT_CBF holds 2 * 5 = 10 values, so chroma starts at
// offset 5.
const int NUM_QT_CBF_CTX = 5;             // per row: luma, chroma
const int NUM_TRANS_SUBDIV_FLAG_CTX = 3;
const int NUM_QT_ROOT_CBF_CTX = 1;
const int NUM_SIG_CG_FLAG_CTX = 2;        // per row: luma, chroma
// This must equal the luma and chroma counts below, 27 + 15, because both share one row.
const int NUM_SIG_FLAG_CTX = 42;
const int NUM_SIG_FLAG_CTX_LUMA = 27;
const int NUM_SIG_FLAG_CTX_CHROMA = 15;
const int NUM_CTX_LAST_FLAG_XY = 15;      // per row: luma, chroma
// Split as 16 luma contexts followed by 8 chroma ones.
const int NUM_ONE_FLAG_CTX = 24;
const int NUM_ONE_FLAG_CTX_LUMA = 16;
const int NUM_ONE_FLAG_CTX_CHROMA = 8;
// Split as 4 luma contexts followed by 2 chroma ones.
const int NUM_ABS_FLAG_CTX = 6;
const int NUM_ABS_FLAG_CTX_LUMA = 4;
const int NUM_ABS_FLAG_CTX_CHROMA = 2;
const int NUM_MVP_IDX_CTX = 2;
const int NUM_CU_AMP_CTX = 1;
const int NUM_SAO_MERGE_FLAG_CTX = 1;
const int NUM_SAO_TYPE_IDX_CTX = 1;
const int NUM_TRANSFORMSKIP_FLAG_CTX = 1; // per row: luma, chroma
const int NUM_CU_TRANSQUANT_BYPASS_FLAG_CTX = 1;

// Value of contexts a slice type never uses.
#define CNU 154

inline constexpr uint8_t INIT_SPLIT_FLAG[3][NUM_SPLIT_FLAG_CTX] =
{
    { 107, 139, 126 },
    { 107, 139, 126 },
    { 139, 141, 157 },
};

inline constexpr uint8_t INIT_SKIP_FLAG[3][NUM_SKIP_FLAG_CTX] =
{
    { 197, 185, 201 },
    { 197, 185, 201 },
    { CNU, CNU, CNU },
};

inline constexpr uint8_t INIT_MERGE_FLAG_EXT[3][NUM_MERGE_FLAG_EXT_CTX] =
{
    { 154 },
    { 110 },
    { CNU },
};

inline constexpr uint8_t INIT_MERGE_IDX_EXT[3][NUM_MERGE_IDX_EXT_CTX] =
{
    { 137 },
    { 122 },
    { CNU },
};

inline constexpr uint8_t INIT_PART_SIZE[3][NUM_PART_SIZE_CTX] =
{
    { 154, 139, 154, 154 },
    { 154, 139, 154, 154 },
    { 184, CNU, CNU, CNU },
};

inline constexpr uint8_t INIT_PRED_MODE[3][NUM_PRED_MODE_CTX] =
{
    { 134 },
    { 149 },
    { CNU },
};

// All three rows carry real values because intra CUs can occur in every slice type.
inline constexpr uint8_t INIT_INTRA_PRED_MODE[3][NUM_ADI_CTX] =
{
    { 183 },
    { 154 },
    { 184 },
};

inline constexpr uint8_t INIT_CHROMA_PRED_MODE[3][NUM_CHROMA_PRED_CTX] =
{
    { 152, 139 },
    { 152, 139 },
    {  63, 139 },
};

// The rows are identical, so the slice type has no effect on where delta QP contexts start.
inline constexpr uint8_t INIT_DQP[3][NUM_DELTA_QP_CTX] =
{
    { 154, 154, 154 },
    { 154, 154, 154 },
    { 154, 154, 154 },
};

// encodeInterDirPU codes this element in B slices only; the P row repeats the B values.
inline constexpr uint8_t INIT_INTER_DIR[3][NUM_INTER_DIR_CTX] =
{
    {  95,  79,  63,  31,  31 },
    {  95,  79,  63,  31,  31 },
    { CNU, CNU, CNU, CNU, CNU },
};

inline constexpr uint8_t INIT_REF_PIC[3][NUM_REF_NO_CTX] =
{
    { 153, 153 },
    { 153, 153 },
    { CNU, CNU },
};

// B and P differ only in the first context, 169 against 140.
inline constexpr uint8_t INIT_MVD[3][NUM_MV_RES_CTX] =
{
    { 169, 198 },
    { 140, 198 },
    { CNU, CNU },
};

// Luma occupies offsets 0 to 4 but has values only for the first two; chroma starts at offset 5.
inline constexpr uint8_t INIT_QT_CBF[3][2 * NUM_QT_CBF_CTX] =
{
    { 153, 111, CNU, CNU, CNU, 149,  92, 167, 154, 154 },
    { 153, 111, CNU, CNU, CNU, 149, 107, 167, 154, 154 },
    { 111, 141, CNU, CNU, CNU,  94, 138, 182, 154, 154 },
};

// xEncodeTransform picks the context as 5 - log2TrafoSize: a 32x32 block uses 0, 16x16 uses 1 and
// 8x8 uses 2, which is why three are enough.
inline constexpr uint8_t INIT_TRANS_SUBDIV_FLAG[3][NUM_TRANS_SUBDIV_FLAG_CTX] =
{
    { 224, 167, 122 },
    { 124, 138,  94 },
    { 153, 138, 138 },
};

inline constexpr uint8_t INIT_QT_ROOT_CBF[3][NUM_QT_ROOT_CBF_CTX] =
{
    {  79 },
    {  79 },
    { CNU },
};

// Each row holds two luma values, then two chroma values.
inline constexpr uint8_t INIT_SIG_CG_FLAG[3][2 * NUM_SIG_CG_FLAG_CTX] =
{
    { 121, 140,  61, 154 },
    { 121, 140,  61, 154 },
    {  91, 171, 134, 141 },
};

// Each row has its 27 luma values first. Chroma starts at offset 27, the seventh value of a row's
// second line, so the line break does not mark the boundary.
inline constexpr uint8_t INIT_SIG_FLAG[3][NUM_SIG_FLAG_CTX] =
{
    { 170, 154, 139, 153, 139, 123, 123,  63, 124, 166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153, 154,
      166, 183, 140, 136, 153, 154, 170, 153, 138, 138, 122, 121, 122, 121, 167, 151, 183, 140, 151, 183, 140 },
    { 155, 154, 139, 153, 139, 123, 123,  63, 153, 166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153, 154,
      166, 183, 140, 136, 153, 154, 170, 153, 123, 123, 107, 121, 107, 121, 167, 151, 183, 140, 151, 183, 140 },
    { 111, 111, 125, 110, 110,  94, 124, 108, 124, 107, 125, 141, 179, 153, 125, 107, 125, 141, 179, 153, 125,
      107, 125, 141, 179, 153, 125, 140, 139, 182, 182, 152, 136, 152, 136, 153, 136, 139, 111, 136, 139, 111 },
};

// Luma contexts 0..14, chroma contexts 15..17 (the rest unused).
inline constexpr uint8_t INIT_LAST[3][2 * NUM_CTX_LAST_FLAG_XY] =
{
    { 125, 110, 124, 110,  95,  94, 125, 111, 111,  79, 125, 126, 111, 111,  79,
      108, 123,  93, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU },
    { 125, 110,  94, 110,  95,  79, 125, 111, 110,  78, 110, 111, 111,  95,  94,
      108, 123, 108, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU },
    { 110, 110, 124, 125, 140, 153, 125, 127, 140, 109, 111, 143, 127, 111,  79,
      108, 123,  63, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU, CNU },
};

// Here the line break does mark the boundary: 16 luma values, then 8 chroma values from offset 16.
inline constexpr uint8_t INIT_ONE_FLAG[3][NUM_ONE_FLAG_CTX] =
{
    { 154, 196, 167, 167, 154, 152, 167, 182, 182, 134, 149, 136, 153, 121, 136, 122,
      169, 208, 166, 167, 154, 152, 167, 182 },
    { 154, 196, 196, 167, 154, 152, 167, 182, 182, 134, 149, 136, 153, 121, 136, 137,
      169, 194, 166, 167, 154, 167, 137, 182 },
    { 140,  92, 137, 138, 140, 152, 138, 139, 153,  74, 149,  92, 139, 107, 122, 152,
      140, 179, 166, 182, 140, 227, 122, 197 },
};

// Luma takes offsets 0 to 3 and chroma 4 and 5. B and P differ only at offset 3, 107 against 122.
inline constexpr uint8_t INIT_ABS_FLAG[3][NUM_ABS_FLAG_CTX] =
{
    { 107, 167,  91, 107, 107, 167 },
    { 107, 167,  91, 122, 107, 167 },
    { 138, 153, 136, 167, 152, 152 },
};

// Only the first context has a value of its own; the second is filler in every row.
inline constexpr uint8_t INIT_MVP_IDX[3][NUM_MVP_IDX_CTX] =
{
    { 168, CNU },
    { 168, CNU },
    { CNU, CNU },
};

inline constexpr uint8_t INIT_CU_AMP_POS[3][NUM_CU_AMP_CTX] =
{
    { 154 },
    { 154 },
    { CNU },
};

inline constexpr uint8_t INIT_SAO_MERGE_FLAG[3][NUM_SAO_MERGE_FLAG_CTX] =
{
    { 153 },
    { 153 },
    { 153 },
};

// The three slice types each start from a different value, unlike the SAO merge flag above.
inline constexpr uint8_t INIT_SAO_TYPE_IDX[3][NUM_SAO_TYPE_IDX_CTX] =
{
    { 160 },
    { 185 },
    { 200 },
};

// Offset 0 is luma and offset 1 chroma; they start equal but are separate contexts.
inline constexpr uint8_t INIT_TRANSFORMSKIP_FLAG[3][2 * NUM_TRANSFORMSKIP_FLAG_CTX] =
{
    { 139, 139 },
    { 139, 139 },
    { 139, 139 },
};

inline constexpr uint8_t INIT_CU_TRANSQUANT_BYPASS_FLAG[3][NUM_CU_TRANSQUANT_BYPASS_FLAG_CTX] =
{
    { 154 },
    { 154 },
    { 154 },
};

#undef CNU

} // namespace zolt

#endif // ZOLT_CONTEXTTABLES_H
