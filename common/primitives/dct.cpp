// Reference kernels of the DCT slots (filled in by the code that owns them).
#include "primitives.h"

namespace zolt {

void Setup_C_DCTPrimitives(EncoderPrimitives &) {}

} // namespace zolt
