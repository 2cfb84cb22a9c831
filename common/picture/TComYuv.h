// 8-bit 4:2:0 block buffer for source copies, predictions and reconstructions.
#ifndef ZOLT_TCOMYUV_H
#define ZOLT_TCOMYUV_H

#include "common/picture/YuvPlanes.h"

namespace zolt {

class TComPicYuv;
class TShortYUV;

class TComYuv : public YuvPlanes<pixel>
{
public:
    void copyFromPicYuv(TComPicYuv *src, uint32_t cuAddr, uint32_t absZOrderIdx);
    // Copies the (width >> partDepth)-sized transform unit partIdx of this buffer to the picture block.
    void copyToPicYuv(TComPicYuv *dst, uint32_t cuAddr, uint32_t absZOrderIdx, uint32_t partDepth = 0, uint32_t partIdx = 0);
    void copyToPicLuma(TComPicYuv *dst, uint32_t cuAddr, uint32_t absZOrderIdx, uint32_t partDepth = 0, uint32_t partIdx = 0);

    void copyToPartYuv(TComYuv *dst, uint32_t partIdx);
    // Same-position copies; planes shared by source and destination are skipped.
    void copyPartToPartYuv(TComYuv *dst, uint32_t partIdx, uint32_t width, uint32_t height);
    void copyPartToPartLuma(TShortYUV *dst, uint32_t partIdx, uint32_t width, uint32_t height);
    // width/height in chroma samples; chromaId 0 Cb, 1 Cr, 2 both.
    void copyPartToPartChroma(TShortYUV *dst, uint32_t partIdx, uint32_t width, uint32_t height, uint32_t chromaId = 2);

    // this = clip(pred + resi) over luma transform unit trUnitIdx of size partSize and its chroma units.
    void addClip(TComYuv *pred, TShortYUV *resi, uint32_t trUnitIdx, uint32_t partSize);
    // Bi-prediction average of two interpolation intermediates, in the first planes (luma, Cb, Cr).
    void addAvg(TShortYUV *src0, TShortYUV *src1, uint32_t partIdx, uint32_t width, uint32_t height, int planes = 3);
    // this = clip(2 * this - src) in the first planes, for the bi-prediction search.
    void removeHighFreq(TComYuv *src, uint32_t partIdx, uint32_t width, uint32_t height, int planes = 3);
};

} // namespace zolt

#endif // ZOLT_TCOMYUV_H
