// Shared pieces of the intra prediction kernels.
#ifndef ZOLT_INTRAPRED_H
#define ZOLT_INTRAPRED_H

#include "common.h"

namespace zolt {

#define MAX_INTRA_SIZE 64

inline int intraLog2(int size)
{
    int log2 = 0;
    while ((1 << log2) < size)
        log2++;
    return log2;
}

// Angular prediction of mode 2..34 from references that start at the corner sample
// (refLeft[1 + y] = p(-1, y), refAbove[1 + x] = p(x, -1), 2 * width samples each).
// bFilter adds the boundary gradient of modes 10 and 26; with transposeHorizontal
// clear, modes 2..17 are written with rows and columns swapped.
void intraPredAngCore(pixel *dst, intptr_t dstStride, int width, int dirMode, bool bFilter,
                      const pixel *refLeft, const pixel *refAbove, bool transposeHorizontal);

} // namespace zolt

#endif // ZOLT_INTRAPRED_H
