// 8-bit block buffer operations: picture copies, part copies, reconstruction, averaging.
#include "TComYuv.h"
#include "TShortYUV.h"
#include "TComPicYuv.h"
#include "TComRom.h"
#include "primitives.h"

namespace zolt {

namespace {

// Moves and combines blocks of 8-bit samples, one luma plane and two chroma planes of half its
// width and height. The copy methods exchange blocks with a picture, another block buffer or a
// 16-bit one, and differ in whether partIdx selects the place in the source, the destination or
// both. The arithmetic methods add a residual to a prediction, average two predictions, or
// subtract one block from twice another; they list the three planes in a small table and run the
// same per-sample formula over each through clipRows.
template<typename T>
void clipRows(pixel *dst, intptr_t dstStride, uint32_t w, uint32_t h, T value)
{
    // value works in int, so a sum beyond the pixel range reaches ClipPel intact instead of
    // wrapping.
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

// Halves each side partDepth times: a 64x64 buffer at depth 1 writes its 32x32 part number
// partIdx. cuAddr and absZOrderIdx give the position in the picture, independent of partIdx.
void TComYuv::copyToPicLuma(TComPicYuv *dst, uint32_t cuAddr, uint32_t absZOrderIdx, uint32_t partDepth, uint32_t partIdx)
{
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

// The whole buffer lands in part partIdx of dst, which must have room for m_width x m_height from
// there.
void TComYuv::copyToPartYuv(TComYuv *dst, uint32_t partIdx)
{
    primitives.blockcopy_pp(m_width, m_height, dst->getLumaAddr(partIdx), dst->getStride(), m_bufY, m_width);
    primitives.blockcopy_pp(m_cwidth, m_cheight, dst->getCbAddr(partIdx), dst->getCStride(), m_bufU, m_cwidth);
    primitives.blockcopy_pp(m_cwidth, m_cheight, dst->getCrAddr(partIdx), dst->getCStride(), m_bufV, m_cwidth);
}

void TComYuv::copyPartToPartYuv(TComYuv *dst, uint32_t partIdx, uint32_t width, uint32_t height)
{
    // The same partIdx addresses both buffers. Equal addresses mean that source and destination
    // are the same memory, and the copy is skipped.
    pixel *srcY = getLumaAddr(partIdx), *dstY = dst->getLumaAddr(partIdx);
    if (srcY != dstY)
        primitives.blockcopy_pp(width, height, dstY, dst->getStride(), srcY, m_width);

    const uint32_t cw = width >> 1, ch = height >> 1;
    pixel *srcU = getCbAddr(partIdx), *dstU = dst->getCbAddr(partIdx);
    if (srcU != dstU)
        primitives.blockcopy_pp(cw, ch, dstU, dst->getCStride(), srcU, m_cwidth);
    pixel *srcV = getCrAddr(partIdx), *dstV = dst->getCrAddr(partIdx);
    if (srcV != dstV)
        primitives.blockcopy_pp(cw, ch, dstV, dst->getCStride(), srcV, m_cwidth);
}

void TComYuv::copyPartToPartLuma(TShortYUV *dst, uint32_t partIdx, uint32_t width, uint32_t height)
{
    primitives.blockcopy_sp(width, height, dst->getLumaAddr(partIdx), dst->getStride(), getLumaAddr(partIdx), m_width);
}

// width and height are chroma sizes here, not halved as in copyPartToPartYuv. chromaId 0 copies
// Cb, 1 copies Cr, and another value copies both.
void TComYuv::copyPartToPartChroma(TShortYUV *dst, uint32_t partIdx, uint32_t width, uint32_t height, uint32_t chromaId)
{
    if (chromaId != 1)
        primitives.blockcopy_sp(width, height, dst->getCbAddr(partIdx), dst->getCStride(), getCbAddr(partIdx), m_cwidth);
    if (chromaId != 0)
        primitives.blockcopy_sp(width, height, dst->getCrAddr(partIdx), dst->getCStride(), getCrAddr(partIdx), m_cwidth);
}

// Each sample is prediction plus residual, clipped: 250 + 20 gives 255, 5 - 9 gives 0. partSize is
// the luma side; chroma uses half of it.
void TComYuv::addClip(TComYuv *pred, TShortYUV *resi, uint32_t trUnitIdx, uint32_t partSize)
{
    struct Plane { pixel *dst; uint32_t dstStride; const pixel *p; uint32_t pStride; const int16_t *r; uint32_t rStride; uint32_t size; };
    const uint32_t cs = partSize >> 1;
    const Plane planes[3] = {
        { getLumaAddr(trUnitIdx, partSize), m_width, pred->getLumaAddr(trUnitIdx, partSize), pred->getStride(),
          resi->getLumaAddr(trUnitIdx, partSize), resi->getStride(), partSize },
        { getCbAddr(trUnitIdx, cs), m_cwidth, pred->getCbAddr(trUnitIdx, cs), pred->getCStride(),
          resi->getCbAddr(trUnitIdx, cs), resi->getCStride(), cs },
        { getCrAddr(trUnitIdx, cs), m_cwidth, pred->getCrAddr(trUnitIdx, cs), pred->getCStride(),
          resi->getCrAddr(trUnitIdx, cs), resi->getCStride(), cs },
    };
    for (const Plane &pl : planes)
        clipRows(pl.dst, pl.dstStride, pl.size, pl.size,
                 [&](uint32_t x, uint32_t y) { return pl.p[y * pl.pStride + x] + pl.r[y * pl.rStride + x]; });
}

void TComYuv::addAvg(TShortYUV *src0, TShortYUV *src1, uint32_t partIdx, uint32_t width, uint32_t height)
{
    // Two intermediates each carry the -8192 offset; 16448 restores both and rounds the >> 7.
    const int offset = 2 * 8192 + 64;
    // src1 is read with the stride of src0, so both must have the same layout.
    struct Plane { pixel *dst; uint32_t stride; const int16_t *a; const int16_t *b; uint32_t srcStride; uint32_t w, h; };
    const Plane planes[3] = {
        { getLumaAddr(partIdx), m_width, src0->getLumaAddr(partIdx), src1->getLumaAddr(partIdx), src0->getStride(), width, height },
        { getCbAddr(partIdx), m_cwidth, src0->getCbAddr(partIdx), src1->getCbAddr(partIdx), src0->getCStride(), width >> 1, height >> 1 },
        { getCrAddr(partIdx), m_cwidth, src0->getCrAddr(partIdx), src1->getCrAddr(partIdx), src0->getCStride(), width >> 1, height >> 1 },
    };
    for (const Plane &pl : planes)
        clipRows(pl.dst, pl.stride, pl.w, pl.h, [&](uint32_t x, uint32_t y) {
            // With pixel p held as 64 * p - 8192, 100 is -1792 and 101 is -1728: their sum plus
            // 16448 is 12928, and >> 7 gives 101, the half rounded up.
            return (pl.a[y * pl.srcStride + x] + pl.b[y * pl.srcStride + x] + offset) >> 7;
        });
}

// Replaces this block by 2 * this - src, the value whose average with src gives back the old
// sample: 100 against 90 becomes 110, and (110 + 90) / 2 is 100. Where the result is clipped, that
// equality no longer holds.
void TComYuv::removeHighFreq(TComYuv *src, uint32_t partIdx, uint32_t width, uint32_t height)
{
    struct Plane { pixel *dst; uint32_t stride; const pixel *s; uint32_t srcStride; uint32_t w, h; };
    const Plane planes[3] = {
        { getLumaAddr(partIdx), m_width, src->getLumaAddr(partIdx), src->getStride(), width, height },
        { getCbAddr(partIdx), m_cwidth, src->getCbAddr(partIdx), src->getCStride(), width >> 1, height >> 1 },
        { getCrAddr(partIdx), m_cwidth, src->getCrAddr(partIdx), src->getCStride(), width >> 1, height >> 1 },
    };
    for (const Plane &pl : planes)
        clipRows(pl.dst, pl.stride, pl.w, pl.h, [&](uint32_t x, uint32_t y) {
            // Working in place is possible because the one dst sample read is the one about to be
            // overwritten.
            return 2 * pl.dst[y * pl.stride + x] - pl.s[y * pl.srcStride + x];
        });
}

} // namespace zolt
