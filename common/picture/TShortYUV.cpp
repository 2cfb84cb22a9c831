// 16-bit block buffer operations: residual subtraction and part copies.
#include "common/picture/TShortYUV.h"
#include "common/picture/TComYuv.h"
#include "common/base/TComRom.h"
#include "common/primitives/primitives.h"

namespace zolt {

namespace {

// Forms residuals as the difference of two 8-bit blocks and copies parts of 16-bit blocks.
// Subtraction goes plane by plane in transform units, while the copies address the same z-order
// unit in source and destination. Copies that stay 16-bit go through copyRows, and those into a
// TComYuv use a narrowing primitive.
void copyRows(int16_t *dst, intptr_t dstStride, const int16_t *src, intptr_t srcStride, uint32_t w, uint32_t h)
{
    // memcpy must not be given overlapping memory, so a block copied onto itself has to leave
    // here.
    if (dst == src)
        return;
    for (uint32_t y = 0; y < h; y++, dst += dstStride, src += srcStride)
        memcpy(dst, src, w * sizeof(int16_t));
}

} // namespace

void TShortYUV::subtract(TComYuv *src0, TComYuv *src1, uint32_t trUnitIdx, uint32_t partSize)
{
    for (int p = 0; p < 3; p++)
    {
        const uint32_t size = partSize >> (p ? 1 : 0);
        // Differences span -255 to 255, which is why the result needs 16 bits. TComYuv::addClip
        // reverses this: 60 - 200 = -140 is stored, and 200 - 140 gives 60 back.
        primitives.pixelsub_sp(size, size, getPlaneAddr(p, trUnitIdx, size), getPlaneStride(p),
                               src0->getPlaneAddr(p, trUnitIdx, size), src1->getPlaneAddr(p, trUnitIdx, size),
                               src0->getPlaneStride(p), src1->getPlaneStride(p));
    }
}

void TShortYUV::copyPartToPartLuma(TShortYUV *dst, uint32_t partIdx, uint32_t width, uint32_t height)
{
    copyRows(dst->getLumaAddr(partIdx), dst->getStride(), getLumaAddr(partIdx), m_width, width, height);
}

void TShortYUV::copyPartToPartLuma(TComYuv *dst, uint32_t partIdx, uint32_t width, uint32_t height)
{
    // Values must already lie in 0..255, since nothing saturates: 260 would be stored as 4 and -1
    // as 255.
    primitives.blockcopy_ps(width, height, dst->getLumaAddr(partIdx), dst->getStride(), getLumaAddr(partIdx), m_width);
}

void TShortYUV::copyPartToPartChroma(TShortYUV *dst, uint32_t partIdx, uint32_t width, uint32_t height)
{
    copyRows(dst->getCbAddr(partIdx), dst->getCStride(), getCbAddr(partIdx), m_cwidth, width, height);
    copyRows(dst->getCrAddr(partIdx), dst->getCStride(), getCrAddr(partIdx), m_cwidth, width, height);
}

void TShortYUV::copyPartToPartChroma(TComYuv *dst, uint32_t partIdx, uint32_t width, uint32_t height, uint32_t chromaId)
{
    if (chromaId != 1)
        primitives.blockcopy_ps(width, height, dst->getCbAddr(partIdx), dst->getCStride(), getCbAddr(partIdx), m_cwidth);
    if (chromaId != 0)
        primitives.blockcopy_ps(width, height, dst->getCrAddr(partIdx), dst->getCStride(), getCrAddr(partIdx), m_cwidth);
}

} // namespace zolt
