// SSE4.1 interpolation kernels: 8- and 4-tap filters and the sample/intermediate conversions.
#include "common/primitives/x86/x86_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include "common/primitives/x86/ipfilter_x86.h"

namespace zolt {

void Setup_Vec_IPFilterPrimitives_sse41(EncoderPrimitives &p)
{
    installIPFilters<NoWideRuns>(p);
}

} // namespace zolt

#else
namespace zolt {
void Setup_Vec_IPFilterPrimitives_sse41(EncoderPrimitives &) {}
}
#endif
