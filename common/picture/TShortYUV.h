// 16-bit 4:2:0 block buffer for residuals and interpolation intermediates.
#ifndef ZOLT_TSHORTYUV_H
#define ZOLT_TSHORTYUV_H

#include "common/picture/YuvPlanes.h"

namespace zolt {

class TComYuv;

class TShortYUV : public YuvPlanes<int16_t>
{
public:
    // this = src0 - src1 over luma transform unit trUnitIdx of size partSize and its chroma units.
    void subtract(TComYuv *src0, TComYuv *src1, uint32_t trUnitIdx, uint32_t partSize);

    void copyPartToPartLuma(TShortYUV *dst, uint32_t partIdx, uint32_t width, uint32_t height);
    // Narrows to pixels (low 8 bits).
    void copyPartToPartLuma(TComYuv *dst, uint32_t partIdx, uint32_t width, uint32_t height);
    // width/height in chroma samples.
    void copyPartToPartChroma(TShortYUV *dst, uint32_t partIdx, uint32_t width, uint32_t height);
    // chromaId 0 Cb, 1 Cr, 2 both.
    void copyPartToPartChroma(TComYuv *dst, uint32_t partIdx, uint32_t width, uint32_t height, uint32_t chromaId = 2);
};

} // namespace zolt

#endif // ZOLT_TSHORTYUV_H
