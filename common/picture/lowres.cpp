// Half-resolution planes of a picture, built from its padded source luma.
#include "common/picture/lowres.h"
#include "common/picture/TComPic.h"
#include "common/primitives/primitives.h"

namespace zolt {

bool Lowres::create(TComPic *pic, int bframes)
{
    destroy();
    const TComPicYuv *orig = pic->getPicYuvOrg();
    maxBFrames = bframes;
    lowresWidth = orig->getWidth() / 2;
    lowresHeight = orig->getHeight() / 2;
    m_padX = orig->getLumaMarginX();
    m_padY = orig->getLumaMarginY();
    lumaStride = (lowresWidth + 2 * m_padX + 31) & ~31;
    isLowres = true;
    const size_t planeSize = (size_t)lumaStride * (lowresHeight + 2 * m_padY);
    for (int i = 0; i < 4; i++)
    {
        planeBuffers[i] = (pixel *)zolt_malloc(planeSize);
        if (!planeBuffers[i])
        {
            destroy();
            return false;
        }
        lowresPlanes[i] = planeBuffers[i] + m_padY * lumaStride + m_padX;
    }
    fpelPlane = lowresPlanes[0];
    return true;
}

void Lowres::init(TComPicYuv *orig)
{
    intraDone = false;
    sliceType = ZOLT_TYPE_AUTO;
    // The last lowres row and column read one source row and column beyond the picture.
    TComPicYuv::xExtendPicCompBorder(orig->getLumaAddr(), orig->getStride(), orig->getWidth(), orig->getHeight(),
                                     orig->getLumaMarginX(), orig->getLumaMarginY());
    primitives.frame_init_lowres_core(orig->getLumaAddr(), lowresPlanes[0], lowresPlanes[1], lowresPlanes[2],
                                      lowresPlanes[3], orig->getStride(), lumaStride, lowresWidth, lowresHeight);
    for (int i = 0; i < 4; i++)
        TComPicYuv::xExtendPicCompBorder(lowresPlanes[i], lumaStride, lowresWidth, lowresHeight, m_padX, m_padY);
}

void Lowres::destroy()
{
    for (int i = 0; i < 4; i++)
    {
        ZOLT_FREE(planeBuffers[i]);
        lowresPlanes[i] = NULL;
    }
    fpelPlane = NULL;
}

} // namespace zolt
