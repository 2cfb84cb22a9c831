// Reference kernels of the IPFilter slots (filled in by the code that owns them).
#include "common/primitives/primitives.h"

namespace zolt {

void Setup_C_IPFilterPrimitives(EncoderPrimitives &) {}

} // namespace zolt
