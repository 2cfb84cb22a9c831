// Installers of the x86 transform, quantisation and dequantisation kernels.
#ifndef ZOLT_DCT_KERNELS_H
#define ZOLT_DCT_KERNELS_H

#include "common/primitives/primitives.h"

namespace zolt {

// Each overwrites the dct, idct, quant and dequant slots; call after the reference installers, and
// only at a level the processor supports (SSE4.1: level 5, AVX2: level 8). No-ops on non-x86 builds.
void Setup_DCT_SSE41(EncoderPrimitives &p);
void Setup_DCT_AVX2(EncoderPrimitives &p);

} // namespace zolt

#endif // ZOLT_DCT_KERNELS_H
