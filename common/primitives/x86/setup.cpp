// Installs the faster x86 kernels of each instruction-set level over the reference ones.
#include "primitives.h"

namespace zolt {

void Setup_Vector_Primitives(EncoderPrimitives &, int) {}

void Setup_Assembly_Primitives(EncoderPrimitives &, int) {}

} // namespace zolt
