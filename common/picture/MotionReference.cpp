// Motion references built on a reconstruction, unweighted or with their own weighted luma plane.
#include "common/picture/MotionReference.h"
#include "common/picture/TComPicYuv.h"
#include "common/picture/TComSlice.h"
#include "common/primitives/primitives.h"
#include "common/primitives/ipfilter_tables.h"

namespace zolt {

// Gives motion search a full-sample luma plane that is either the reconstruction itself or a
// weighted copy with the same stride and margins. The constructor chooses between them and
// allocates the copy, but its samples become valid only as fillWeightedRows covers their rows.
// matchesWeight lets a caller recognise a copy whose weights fit.
bool ReferencePlanes::matchesWeight(const WpScalingParam &w) const
{
    return isWeighted && weight == w.weight && shift == (int)w.log2WeightDenom && offset == w.offset;
}

MotionReference::MotionReference(TComPicYuv *recon, WpScalingParam *w)
    : next(NULL), reconPic(recon), m_weightBuffer(NULL)
{
    lumaStride = recon->getStride();
    lumaOffset = recon->getLumaMarginY() * lumaStride + recon->getLumaMarginX();
    if (w)
    {
        weight = w->weight;
        offset = w->offset;
        shift = (int)w->log2WeightDenom;
        isWeighted = true;
        const size_t size = (size_t)(recon->getWidth() + 2 * recon->getLumaMarginX())
                          * (recon->getHeight() + 2 * recon->getLumaMarginY());
        m_weightBuffer = (pixel *)zolt_malloc(size);
        // When allocation fails, isWeighted stays true but the plane is null, and fillWeightedRows
        // reports it by returning false.
        fpelPlane = m_weightBuffer ? m_weightBuffer + lumaOffset : NULL;
    }
    else
        fpelPlane = recon->getLumaAddr();
}

MotionReference::~MotionReference()
{
    zolt_free(m_weightBuffer);
}

namespace {

const int WEIGHT_RUN = 256; // samples converted and weighted per step, through a stack buffer

void replicateRow(pixel *row, intptr_t dirStride, int bytes, int count)
{
    for (int i = 1; i <= count; i++)
        memcpy(row + i * dirStride, row, bytes);
}

} // namespace

bool MotionReference::fillWeightedRows(int firstRow, int rowCount)
{
    if (!m_weightBuffer)
        return false;
    const int width = reconPic->getWidth(), height = reconPic->getHeight();
    const int marginX = reconPic->getLumaMarginX(), marginY = reconPic->getLumaMarginY();
    const intptr_t stride = lumaStride;
    const int log2Wd = shift + INTERP_SHIFT;
    int16_t run[WEIGHT_RUN];
    for (int y = firstRow; y < firstRow + rowCount; y++)
    {
        pixel *src = reconPic->getLumaAddr() + y * stride, *dst = fpelPlane + y * stride;
        // Wide rows go through the stack buffer in pieces: a width of 600 takes runs of 256, 256
        // and 88.
        for (int x = 0; x < width; x += WEIGHT_RUN)
        {
            const int n = std::min(WEIGHT_RUN, width - x);
            primitives.filterP2S(src + x, stride, run, n, n, 1);
            // The rounding term is half of the divisor 1 << log2Wd.
            primitives.weightUnidir(run, dst + x, n, stride, n, 1, weight, 1 << (log2Wd - 1), log2Wd, offset);
        }
    }
    // Side margins come first, because the top and bottom margins are copies of whole padded rows,
    // corners included.
    primitives.extendRowBorder(fpelPlane + firstRow * stride, stride, width, rowCount, marginX);
    if (firstRow == 0)
        replicateRow(fpelPlane - marginX, -stride, (int)stride, marginY);
    // Compares for equality, so the last range must end exactly at the picture height.
    if (firstRow + rowCount == height)
        replicateRow(fpelPlane + (height - 1) * stride - marginX, stride, (int)stride, marginY);
    return true;
}

} // namespace zolt
