// Reference kernels of the IPred slots (filled in by the code that owns them).
#include "primitives.h"

namespace zolt {

void Setup_C_IPredPrimitives(EncoderPrimitives &) {}

} // namespace zolt
