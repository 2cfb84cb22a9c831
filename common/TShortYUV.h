// 16-bit 4:2:0 block buffer for residuals and interpolation intermediates.
#ifndef ZOLT_TSHORTYUV_H
#define ZOLT_TSHORTYUV_H

#include "common.h"

namespace zolt {

class TComYuv;

class TShortYUV
{
public:
    TShortYUV();
    ~TShortYUV();

    void create(uint32_t width, uint32_t height);
    void destroy();
    void clear();

    // this = src0 - src1 over luma transform unit trUnitIdx of size partSize and its chroma units.
    void subtract(TComYuv *src0, TComYuv *src1, uint32_t trUnitIdx, uint32_t partSize);

    void copyPartToPartLuma(TShortYUV *dst, uint32_t partIdx, uint32_t width, uint32_t height);
    // Narrows to pixels (low 8 bits).
    void copyPartToPartLuma(TComYuv *dst, uint32_t partIdx, uint32_t width, uint32_t height);
    // width/height in chroma samples.
    void copyPartToPartChroma(TShortYUV *dst, uint32_t partIdx, uint32_t width, uint32_t height);
    // chromaId 0 Cb, 1 Cr, 2 both.
    void copyPartToPartChroma(TComYuv *dst, uint32_t partIdx, uint32_t width, uint32_t height, uint32_t chromaId = 2);

    int16_t *getLumaAddr()                 { return m_bufY; }
    int16_t *getCbAddr()                   { return m_bufU; }
    int16_t *getCrAddr()                   { return m_bufV; }
    int16_t *getLumaAddr(uint32_t partUnitIdx);
    int16_t *getCbAddr(uint32_t partUnitIdx);
    int16_t *getCrAddr(uint32_t partUnitIdx);
    int16_t *getLumaAddr(uint32_t trUnitIdx, uint32_t blkSize);
    int16_t *getCbAddr(uint32_t trUnitIdx, uint32_t blkSize);
    int16_t *getCrAddr(uint32_t trUnitIdx, uint32_t blkSize);

    uint32_t getStride() const   { return m_width; }
    uint32_t getCStride() const  { return m_cwidth; }
    uint32_t getWidth() const    { return m_width; }
    uint32_t getHeight() const   { return m_height; }
    uint32_t getCWidth() const   { return m_cwidth; }
    uint32_t getCHeight() const  { return m_cheight; }

private:
    int16_t *m_bufY, *m_bufU, *m_bufV;
    uint32_t m_width, m_height;
    uint32_t m_cwidth, m_cheight;

    TShortYUV(const TShortYUV &) = delete;
    TShortYUV &operator=(const TShortYUV &) = delete;
};

} // namespace zolt

#endif // ZOLT_TSHORTYUV_H
