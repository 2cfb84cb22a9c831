// Installs the faster x86 kernels of each instruction-set level over the reference ones.
#include "common/primitives/x86/x86_kernels.h"
#include "common/primitives/x86/dct_kernels.h"
#include "common/primitives/intrapred.h"

namespace zolt {

// Per instruction set: pixel, intra-prediction, interpolation and weighting, then transform kernels.
void Setup_Vector_Primitives(EncoderPrimitives &p, int level)
{
    if (level >= 2)
        Setup_Sao_SSE2(p);
    if (level >= 3)
        Setup_Block_SSE3(p);
    if (level >= 5)
    {
        Setup_Block_SSE41(p);
        Setup_Vec_IPredPrimitives_sse41(p);
        Setup_Vec_IPFilterPrimitives_sse41(p);
        Setup_Vec_WeightPrimitives_sse41(p);
        Setup_DCT_SSE41(p);
    }
    if (level >= 8)
    {
        Setup_Vec_IPredPrimitives_avx2(p);
        Setup_Vec_IPFilterPrimitives_avx2(p);
        Setup_Vec_WeightPrimitives_avx2(p);
        Setup_DCT_AVX2(p);
    }
}

void Setup_Assembly_Primitives(EncoderPrimitives &p, int level)
{
    if (level >= 2)
    {
        Setup_Pixel_SSE2(p);
        Setup_Lowres_SSE2(p);
    }
    if (level >= 8)
        Setup_Pixel_AVX2(p);
}

} // namespace zolt
