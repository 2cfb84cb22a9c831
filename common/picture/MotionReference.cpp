// Motion references built on a reconstruction, unweighted or with their own weighted luma plane.
#include "common/picture/MotionReference.h"
#include "common/picture/TComPicYuv.h"
#include "common/picture/TComSlice.h"

namespace zolt {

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
        fpelPlane = m_weightBuffer ? m_weightBuffer + lumaOffset : NULL;
    }
    else
        fpelPlane = recon->getLumaAddr();
}

MotionReference::~MotionReference()
{
    zolt_free(m_weightBuffer);
}

} // namespace zolt
