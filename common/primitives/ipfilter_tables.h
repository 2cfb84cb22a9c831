// Fractional-sample interpolation filters and the fixed-point layout of their 16-bit intermediates.
#ifndef ZOLT_IPFILTER_TABLES_H
#define ZOLT_IPFILTER_TABLES_H

#include <cstdint>

namespace zolt {

const int NTAPS_LUMA = 8;
const int NTAPS_CHROMA = 4;

// Coefficients sum to 1 << IF_FILTER_PREC; intermediates keep IF_INTERNAL_PREC bits, 6 above the sample's 8.
const int IF_FILTER_PREC = 6;
const int IF_INTERNAL_PREC = 14;
const int INTERP_SHIFT = IF_INTERNAL_PREC - 8;
// Subtracted from every intermediate so that it fits int16: a full sample v is stored as (v << 6) - 8192.
const int INTERP_OFFSET = 1 << (IF_INTERNAL_PREC - 1);

// Second filter pass from intermediates straight to samples: both roundings in one shift, the offset restored.
const int FILTER_SP_SHIFT = IF_FILTER_PREC + INTERP_SHIFT;
const int FILTER_SP_ROUND = (INTERP_OFFSET << IF_FILTER_PREC) + (1 << (FILTER_SP_SHIFT - 1));
// Intermediate back to a sample.
const int FILTER_S2P_ROUND = INTERP_OFFSET + (1 << (INTERP_SHIFT - 1));

// Luma quarter-sample and chroma eighth-sample filters; index 0 is the full-sample position.
extern const int16_t g_lumaFilter[4][NTAPS_LUMA];
extern const int16_t g_chromaFilter[8][NTAPS_CHROMA];

} // namespace zolt

#endif // ZOLT_IPFILTER_TABLES_H
