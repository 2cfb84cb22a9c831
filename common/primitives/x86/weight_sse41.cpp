// SSE4.1 explicit-weighting kernels for one and two predictions.
#include "common/primitives/x86/x86_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include "common/primitives/x86/weight_x86.h"

namespace zolt {

void Setup_Vec_WeightPrimitives_sse41(EncoderPrimitives &p)
{
    installWeights<NoWideWeights>(p);
}

} // namespace zolt

#else
namespace zolt {
void Setup_Vec_WeightPrimitives_sse41(EncoderPrimitives &) {}
}
#endif
