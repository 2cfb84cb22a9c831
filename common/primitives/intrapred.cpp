// Reference kernels of the intra predictors: DC, planar, angular and all angular modes at once.
#include "common/primitives/primitives.h"
#include "common/primitives/intrapred.h"
#include "common/predict/IntraTables.h"

namespace zolt {

namespace {

// Predicts square blocks from their neighbouring samples by averaging, by bilinear blending or by
// projection along an angle. DC and planar are complete kernels whose above and left begin at the
// first sample beside the block, whereas the angular code expects references that begin at the
// corner. Angular prediction builds one extended reference line, lets a replaceable row kernel
// interpolate from it as if the mode were vertical, and transposes horizontal modes when asked.
// The all-modes routine repeats this for each angular mode and leaves horizontal ones
// untransposed.
void PredIntraDC(pixel *above, pixel *left, pixel *dst, intptr_t dstStride, int width, int bFilter)
{
    // Starting at width adds half of the divisor 2 * width, so the division rounds: for width 4
    // and neighbours totalling 84, (4 + 84) / 8 = 11.
    int sum = width;
    for (int i = 0; i < width; i++)
        sum += above[i] + left[i];
    const pixel dc = (pixel)(sum / (2 * width));

    for (int y = 0; y < width; y++)
        memset(dst + y * dstStride, dc, width);

    // Only the first row and column are blended towards their neighbours. With dc 11 and an above
    // sample of 15, the result is (15 + 33 + 2) >> 2 = 12.
    if (bFilter)
    {
        dst[0] = (pixel)((above[0] + left[0] + 2 * dc + 2) >> 2);
        for (int x = 1; x < width; x++)
            dst[x] = (pixel)((above[x] + 3 * dc + 2) >> 2);
        for (int y = 1; y < width; y++)
            dst[y * dstStride] = (pixel)((left[y] + 3 * dc + 2) >> 2);
    }
}

void PredIntraPlanar(pixel *above, pixel *left, pixel *dst, intptr_t dstStride, int width)
{
    // The four weights sum to 2 * width, which is 1 << shift when width is a power of two, so the
    // blend stays within the sample range and needs no clip. Both references must hold width + 1
    // samples.
    const int shift = intraLog2(width) + 1;
    const int topRight = above[width];
    const int bottomLeft = left[width];
    for (int y = 0; y < width; y++)
        for (int x = 0; x < width; x++)
        {
            int v = (width - 1 - x) * left[y] + (x + 1) * topRight
                  + (width - 1 - y) * above[x] + (y + 1) * bottomLeft + width;
            dst[y * dstStride + x] = (pixel)(v >> shift);
        }
}

// The rows of an angular mode, with the boundary gradient of the pure horizontal or vertical mode.
void intraAngRowsFiltered(intra_ang_rows_t rows, pixel *out, intptr_t outStride, int width, int angle, const pixel *ref,
                          bool bFilter, const pixel *mainRef, const pixel *sideRef)
{
    rows(out, outStride, width, angle, ref);
    // The gradient replaces the first column after the rows are written; the transposed caller
    // turns it into the first row. With mainRef[1] 100, side sample 90 and corner 80 the result is
    // 105, and clipping is needed because the sum can leave the sample range.
    if (bFilter && angle == 0)
        for (int y = 0; y < width; y++)
            out[y * outStride] = ClipPel(mainRef[1] + ((sideRef[y + 1] - sideRef[0]) >> 1));
}

// Same, written with rows and columns swapped (kept out of line: its block buffer is large).
__attribute__((noinline)) void intraAngRowsTransposed(intra_ang_rows_t rows, pixel *dst, intptr_t dstStride, int width,
                                                      int angle, const pixel *ref, bool bFilter, const pixel *mainRef,
                                                      const pixel *sideRef)
{
    alignas(32) pixel tmp[MAX_INTRA_SIZE * MAX_INTRA_SIZE];
    intraAngRowsFiltered(rows, tmp, width, width, angle, ref, bFilter, mainRef, sideRef);
    for (int y = 0; y < width; y++)
        for (int x = 0; x < width; x++)
            dst[x * dstStride + y] = tmp[y * width + x];
}

} // namespace

void intraAngRows_c(pixel *dst, intptr_t dstStride, int width, int angle, const pixel *ref)
{
    for (int y = 0; y < width; y++)
    {
        // The mask and the arithmetic shift also split negative positions correctly: angle -5 in
        // row 0 gives pos -5, integer part -1 and fraction 27. A zero fraction copies r[x] without
        // touching r[x + 1], which at angle 32 would lie past ref[2 * width] in the last row.
        const int pos = (y + 1) * angle;
        const int fact = pos & 31;
        const pixel *r = ref + (pos >> 5) + 1;
        pixel *row = dst + y * dstStride;
        for (int x = 0; x < width; x++)
            row[x] = fact ? (pixel)(((32 - fact) * r[x] + fact * r[x + 1] + 16) >> 5) : r[x];
    }
}

void intraPredAngWith(intra_ang_rows_t rows, pixel *dst, intptr_t dstStride, int width, int dirMode, bool bFilter,
                      const pixel *refLeft, const pixel *refAbove, bool transposeHorizontal)
{
    const bool horizontal = dirMode < 18;
    const pixel *mainRef = horizontal ? refLeft : refAbove;
    const pixel *sideRef = horizontal ? refAbove : refLeft;
    const int angle = g_intraPredAngle[dirMode];

    // ref[k] for k in -width .. 2 * width, the side reference projected for negative angles; zeroed
    // slack behind it for vector loads.
    alignas(32) pixel refBuf[MAX_INTRA_SIZE + 2 * MAX_INTRA_SIZE + 1 + 64];
    pixel *ref = refBuf + MAX_INTRA_SIZE;
    memcpy(ref, mainRef, 2 * width + 1);
    memset(ref + 2 * width + 1, 0, 64);
    // The right shift rounds down, so width 8 with angle -26 gives -208 >> 5 = -7. A row reads no
    // index below lastProjected + 1, hence at -1 the corner ref[0] suffices and no projection is
    // needed.
    const int lastProjected = (width * angle) >> 5;
    if (angle < 0 && lastProjected < -1)
    {
        const int invAngle = g_invAngle[dirMode];
        // With an invAngle of -256, ref[k] becomes sideRef[-k]; the 128 rounds to the nearest side
        // sample.
        for (int k = -1; k >= lastProjected; k--)
            ref[k] = sideRef[(k * invAngle + 128) >> 8];
    }

    // Computed as a vertical mode; horizontal modes are transposed on the way out when asked.
    if (horizontal && transposeHorizontal)
        intraAngRowsTransposed(rows, dst, dstStride, width, angle, ref, bFilter, mainRef, sideRef);
    else
        intraAngRowsFiltered(rows, dst, dstStride, width, angle, ref, bFilter, mainRef, sideRef);
}

void intraAllAngsWith(intra_ang_rows_t rows, int width, pixel *dst, pixel *above0, pixel *left0, pixel *above1,
                      pixel *left1, bool bLuma)
{
    // Maps sizes 4 to 64 onto table rows 0 to 4.
    const int sizeIdx = intraLog2(width) - 2;
    const bool bFilter = bLuma && width <= 16;
    for (int mode = 2; mode < NUM_INTRA_MODE; mode++)
    {
        const bool useFiltered = IntraFilterType[sizeIdx][mode] != 0;
        // Blocks are packed with stride width, so mode 10 starts at dst + 8 * width * width. Both
        // references switch together between the plain and smoothed pair.
        intraPredAngWith(rows, dst + (mode - 2) * width * width, width, width, mode, bFilter,
                         useFiltered ? left1 : left0, useFiltered ? above1 : above0, false);
    }
}

void Setup_C_IPredPrimitives(EncoderPrimitives &p)
{
    p.intra_pred_dc = PredIntraDC;
    p.intra_pred_planar = PredIntraPlanar;
    setupAngularWith<intraAngRows_c>(p);
}

} // namespace zolt
