// Shared pieces of the intra prediction kernels: the angular frame work and the installers built on row kernels.
#ifndef ZOLT_INTRAPRED_H
#define ZOLT_INTRAPRED_H

#include "common/primitives/primitives.h"

namespace zolt {

#define MAX_INTRA_SIZE 64

inline int intraLog2(int size)
{
    int log2 = 0;
    while ((1 << log2) < size)
        log2++;
    return log2;
}

// Interpolates the width x width rows of an angular mode computed as a vertical mode:
// row y is ((32 - f) * ref[x + i + 1] + f * ref[x + i + 2] + 16) >> 5 with i, f the integer and
// fractional parts of (y + 1) * angle / 32. ref[k] is valid for the range the angle reaches.
typedef void (*intra_ang_rows_t)(pixel *dst, intptr_t dstStride, int width, int angle, const pixel *ref);

void intraAngRows_c(pixel *dst, intptr_t dstStride, int width, int angle, const pixel *ref);

// Angular prediction of mode 2..34 from references that start at the corner sample
// (refLeft[1 + y] = p(-1, y), refAbove[1 + x] = p(x, -1), 2 * width samples each), with the rows
// interpolated by rows. bFilter adds the boundary gradient of modes 10 and 26; with
// transposeHorizontal clear, modes 2..17 are written with rows and columns swapped.
void intraPredAngWith(intra_ang_rows_t rows, pixel *dst, intptr_t dstStride, int width, int dirMode, bool bFilter,
                      const pixel *refLeft, const pixel *refAbove, bool transposeHorizontal);

// Modes 2..34 into consecutive N x N blocks at dst, the horizontal class transposed; the
// smoothed references (above1, left1) where the size and mode call for them.
void intraAllAngsWith(intra_ang_rows_t rows, int width, pixel *dst, pixel *above0, pixel *left0, pixel *above1,
                      pixel *left1, bool bLuma);

template<intra_ang_rows_t rows>
void predIntraAngWith(pixel *dst, int dstStride, int width, int dirMode, bool bFilter, pixel *refLeft, pixel *refAbove)
{
    intraPredAngWith(rows, dst, dstStride, width, dirMode, bFilter, refLeft, refAbove, true);
}

template<intra_ang_rows_t rows, int N>
void predIntraAngsWith(pixel *dst, pixel *above0, pixel *left0, pixel *above1, pixel *left1, bool bLuma)
{
    intraAllAngsWith(rows, N, dst, above0, left0, above1, left1, bLuma);
}

// Installs the angular slots built on one row kernel: a single mode, and all modes at every square size.
template<intra_ang_rows_t rows>
void setupAngularWith(EncoderPrimitives &p)
{
    p.intra_pred_ang = predIntraAngWith<rows>;
    p.intra_pred_allangs[BLOCK_4x4] = predIntraAngsWith<rows, 4>;
    p.intra_pred_allangs[BLOCK_8x8] = predIntraAngsWith<rows, 8>;
    p.intra_pred_allangs[BLOCK_16x16] = predIntraAngsWith<rows, 16>;
    p.intra_pred_allangs[BLOCK_32x32] = predIntraAngsWith<rows, 32>;
    p.intra_pred_allangs[BLOCK_64x64] = predIntraAngsWith<rows, 64>;
}

// Vector installers of the intra slots, for the x86 levels SSE4.1 and AVX2.
void Setup_Vec_IPredPrimitives_sse41(EncoderPrimitives &p);
void Setup_Vec_IPredPrimitives_avx2(EncoderPrimitives &p);

} // namespace zolt

#endif // ZOLT_INTRAPRED_H
