// 8-bit block buffer operations: picture copies, part copies, reconstruction, averaging.
#include "common/picture/TComYuv.h"
#include "common/picture/TShortYUV.h"
#include "common/picture/TComPicYuv.h"
#include "common/base/TComRom.h"
#include "common/primitives/primitives.h"

namespace zolt {

namespace {

// Moves 4:2:0 blocks between pictures, pixel buffers and 16-bit buffers, and combines two blocks
// into one. Sizes passed in are luma samples except in copyPartToPartChroma, and chroma works at
// half of them. Copies and addClip go through the primitives table, while addAvg and
// removeHighFreq hand a per-sample formula to clipRows, which calls it with block-relative x and y
// and clips the result before storing it. Both buffers must already be created and cover the
// block.
template<typename T>
void clipRows(pixel *dst, intptr_t dstStride, uint32_t w, uint32_t h, T value)
{
    for (uint32_t y = 0; y < h; y++, dst += dstStride)
        for (uint32_t x = 0; x < w; x++)
            dst[x] = ClipPel(value(x, y));
}

} // namespace

void TComYuv::copyFromPicYuv(TComPicYuv *src, uint32_t cuAddr, uint32_t absZOrderIdx)
{
    primitives.blockcopy_pp(m_width, m_height, m_bufY, m_width,
                            src->getLumaAddr(cuAddr, absZOrderIdx), src->getStride());
    primitives.blockcopy_pp(m_cwidth, m_cheight, m_bufU, m_cwidth,
                            src->getCbAddr(cuAddr, absZOrderIdx), src->getCStride());
    primitives.blockcopy_pp(m_cwidth, m_cheight, m_bufV, m_cwidth,
                            src->getCrAddr(cuAddr, absZOrderIdx), src->getCStride());
}

void TComYuv::copyToPicLuma(TComPicYuv *dst, uint32_t cuAddr, uint32_t absZOrderIdx, uint32_t partDepth, uint32_t partIdx)
{
    // partIdx moves only the source; absZOrderIdx must already address the unit's own place in the
    // picture. With a 64x64 buffer and partDepth 1, unit 3 is a 32x32 block read from this buffer
    // and written at absZOrderIdx unchanged.
    const uint32_t w = m_width >> partDepth, h = m_height >> partDepth;
    primitives.blockcopy_pp(w, h, dst->getLumaAddr(cuAddr, absZOrderIdx), dst->getStride(),
                            getLumaAddr(partIdx, w), m_width);
}

void TComYuv::copyToPicYuv(TComPicYuv *dst, uint32_t cuAddr, uint32_t absZOrderIdx, uint32_t partDepth, uint32_t partIdx)
{
    copyToPicLuma(dst, cuAddr, absZOrderIdx, partDepth, partIdx);
    const uint32_t w = m_cwidth >> partDepth, h = m_cheight >> partDepth;
    primitives.blockcopy_pp(w, h, dst->getCbAddr(cuAddr, absZOrderIdx), dst->getCStride(), getCbAddr(partIdx, w), m_cwidth);
    primitives.blockcopy_pp(w, h, dst->getCrAddr(cuAddr, absZOrderIdx), dst->getCStride(), getCrAddr(partIdx, w), m_cwidth);
}

// Here partIdx moves only the destination: the whole of this buffer is written there, so dst needs
// room for m_width x m_height from that position.
void TComYuv::copyToPartYuv(TComYuv *dst, uint32_t partIdx)
{
    for (int p = 0; p < 3; p++)
        primitives.blockcopy_pp(m_width >> (p ? 1 : 0), m_height >> (p ? 1 : 0), dst->getPlaneAddr(p, partIdx),
                                dst->getPlaneStride(p), getPlaneAddr(p), getPlaneStride(p));
}

void TComYuv::copyPartToPartYuv(TComYuv *dst, uint32_t partIdx, uint32_t width, uint32_t height)
{
    for (int p = 0; p < 3; p++)
    {
        pixel *src = getPlaneAddr(p, partIdx), *to = dst->getPlaneAddr(p, partIdx);
        if (src != to)
            primitives.blockcopy_pp(width >> (p ? 1 : 0), height >> (p ? 1 : 0), to, dst->getPlaneStride(p), src,
                                    getPlaneStride(p));
    }
}

void TComYuv::copyPartToPartLuma(TShortYUV *dst, uint32_t partIdx, uint32_t width, uint32_t height)
{
    primitives.blockcopy_sp(width, height, dst->getLumaAddr(partIdx), dst->getStride(), getLumaAddr(partIdx), m_width);
}

void TComYuv::copyPartToPartChroma(TShortYUV *dst, uint32_t partIdx, uint32_t width, uint32_t height, uint32_t chromaId)
{
    if (chromaId != 1)
        primitives.blockcopy_sp(width, height, dst->getCbAddr(partIdx), dst->getCStride(), getCbAddr(partIdx), m_cwidth);
    if (chromaId != 0)
        primitives.blockcopy_sp(width, height, dst->getCrAddr(partIdx), dst->getCStride(), getCrAddr(partIdx), m_cwidth);
}

void TComYuv::addClip(TComYuv *pred, TShortYUV *resi, uint32_t trUnitIdx, uint32_t partSize)
{
    for (int p = 0; p < 3; p++)
    {
        // The unit index also serves chroma because size and stride halve together: a 32x32 luma
        // unit pairs with 16x16 chroma units, and g_convertToBit turns each size into its addclip
        // entry.
        const uint32_t size = partSize >> (p ? 1 : 0);
        const pixel *a = pred->getPlaneAddr(p, trUnitIdx, size);
        const int16_t *r = resi->getPlaneAddr(p, trUnitIdx, size);
        primitives.addclip[g_convertToBit[size]](getPlaneAddr(p, trUnitIdx, size), getPlaneStride(p), a,
                                                 pred->getPlaneStride(p), r, resi->getPlaneStride(p));
    }
}

void TComYuv::addAvg(TShortYUV *src0, TShortYUV *src1, uint32_t partIdx, uint32_t width, uint32_t height, int planes)
{
    // Two intermediates each carry the -8192 offset; 16448 restores both and rounds the >> 7.
    const int offset = 2 * 8192 + 64;
    for (int p = 0; p < planes; p++)
    {
        const int16_t *a = src0->getPlaneAddr(p, partIdx), *b = src1->getPlaneAddr(p, partIdx);
        const uint32_t srcStride = src0->getPlaneStride(p);
        // The 16-bit values are promoted to int, so their sum cannot overflow before the shift.
        // Sample value 100 is held as 100 * 64 - 8192 = -1792; two of them give -3584 + 16448 =
        // 12864, and >> 7 yields 100.
        clipRows(getPlaneAddr(p, partIdx), getPlaneStride(p), width >> (p ? 1 : 0), height >> (p ? 1 : 0),
                 [&](uint32_t x, uint32_t y) { return (a[y * srcStride + x] + b[y * srcStride + x] + offset) >> 7; });
    }
}

void TComYuv::removeHighFreq(TComYuv *src, uint32_t partIdx, uint32_t width, uint32_t height, int planes)
{
    for (int p = 0; p < planes; p++)
    {
        const pixel *d = getPlaneAddr(p, partIdx), *s = src->getPlaneAddr(p, partIdx);
        const uint32_t stride = getPlaneStride(p), srcStride = src->getPlaneStride(p);
        // Works in place because each result needs only the old sample at its own position, read
        // before it is overwritten. The formula can leave the pixel range, hence the clip: 10
        // against 50 gives -30 and stores 0, 200 against 100 gives 300 and stores 255.
        clipRows(getPlaneAddr(p, partIdx), stride, width >> (p ? 1 : 0), height >> (p ? 1 : 0),
                 [&](uint32_t x, uint32_t y) { return 2 * d[y * stride + x] - s[y * srcStride + x]; });
    }
}

} // namespace zolt
