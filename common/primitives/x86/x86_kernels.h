// Installers of the hand-written x86 kernel sets, one per instruction set.
#ifndef ZOLT_X86_KERNELS_H
#define ZOLT_X86_KERNELS_H

#include "common/primitives/primitives.h"

namespace zolt {

// Each installs only on x86 builds; elsewhere they leave the table unchanged.
void Setup_Pixel_SSE2(EncoderPrimitives &p);
void Setup_Lowres_SSE2(EncoderPrimitives &p);  // half-resolution planes and intra scalers
void Setup_Block_SSE3(EncoderPrimitives &p);   // residual, reconstruction, transpose
void Setup_Block_SSE41(EncoderPrimitives &p);  // transform-skip conversions
void Setup_Pixel_AVX2(EncoderPrimitives &p);
void Setup_Sao_SSE2(EncoderPrimitives &p);    // SAO statistics
// Interpolation filters and explicit weighting.
void Setup_Vec_IPFilterPrimitives_sse41(EncoderPrimitives &p);
void Setup_Vec_IPFilterPrimitives_avx2(EncoderPrimitives &p);
void Setup_Vec_WeightPrimitives_sse41(EncoderPrimitives &p);
void Setup_Vec_WeightPrimitives_avx2(EncoderPrimitives &p);

} // namespace zolt

#endif // ZOLT_X86_KERNELS_H
