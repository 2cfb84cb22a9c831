// Installs the faster x86 kernels of each instruction-set level over the reference ones.
#include "x86_kernels.h"

namespace zolt {

void Setup_Vector_Primitives(EncoderPrimitives &p, int level)
{
    if (level >= 3)
        Setup_Block_SSE3(p);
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
