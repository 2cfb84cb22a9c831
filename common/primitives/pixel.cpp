// Reference kernels of the distortion, copy, residual and down-scaling slots.
#include "primitives.h"

namespace zolt {

void Setup_C_PixelPrimitives(EncoderPrimitives &) {}

} // namespace zolt
