// The SAD entry points of the x86 kernel sets over their own vector width; built with each kernel file's instruction set.
#ifndef ZOLT_SAD_LOOPS_H
#define ZOLT_SAD_LOOPS_H

#include "common/primitives/primitives.h"

namespace zolt {
namespace x86_sad {
// Internal linkage: each kernel file instantiates these under its own instruction-set target.
namespace {

// V supplies the accumulator: typedef Acc, Acc zero(), Acc row<W>(a, b, acc) adding one row's SAD of W
// samples, and int total(Acc).
template<class V, int W, int H>
int sad(pixel *a, intptr_t strideA, pixel *b, intptr_t strideB)
{
    typename V::Acc acc = V::zero();
    for (int y = 0; y < H; y++, a += strideA, b += strideB)
        acc = V::template row<W>(a, b, acc);
    return V::total(acc);
}

template<class V, int W, int H>
void sad_x3(pixel *fenc, pixel *r0, pixel *r1, pixel *r2, intptr_t stride, int32_t *res)
{
    typename V::Acc s0 = V::zero(), s1 = s0, s2 = s0;
    for (int y = 0; y < H; y++, fenc += FENC_STRIDE, r0 += stride, r1 += stride, r2 += stride)
    {
        s0 = V::template row<W>(fenc, r0, s0);
        s1 = V::template row<W>(fenc, r1, s1);
        s2 = V::template row<W>(fenc, r2, s2);
    }
    res[0] = V::total(s0);
    res[1] = V::total(s1);
    res[2] = V::total(s2);
}

template<class V, int W, int H>
void sad_x4(pixel *fenc, pixel *r0, pixel *r1, pixel *r2, pixel *r3, intptr_t stride, int32_t *res)
{
    typename V::Acc s0 = V::zero(), s1 = s0, s2 = s0, s3 = s0;
    for (int y = 0; y < H; y++, fenc += FENC_STRIDE, r0 += stride, r1 += stride, r2 += stride, r3 += stride)
    {
        s0 = V::template row<W>(fenc, r0, s0);
        s1 = V::template row<W>(fenc, r1, s1);
        s2 = V::template row<W>(fenc, r2, s2);
        s3 = V::template row<W>(fenc, r3, s3);
    }
    res[0] = V::total(s0);
    res[1] = V::total(s1);
    res[2] = V::total(s2);
    res[3] = V::total(s3);
}

} // namespace
} // namespace x86_sad
} // namespace zolt

#endif // ZOLT_SAD_LOOPS_H
