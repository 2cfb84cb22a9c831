// Vector intra pieces shared between the x86 instruction-set files.
#ifndef ZOLT_INTRAPRED_X86_H
#define ZOLT_INTRAPRED_X86_H

#include "common/base/common.h"

namespace zolt {

void intraAngRows_sse41(pixel *dst, intptr_t dstStride, int width, int angle, const pixel *ref);
void intraPlanar_sse41(pixel *above, pixel *left, pixel *dst, intptr_t dstStride, int width);

} // namespace zolt

#endif // ZOLT_INTRAPRED_X86_H
