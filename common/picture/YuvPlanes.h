// Three-plane 4:2:0 block storage with z-order and transform-unit addressing, shared by the 8- and 16-bit buffers.
#ifndef ZOLT_YUVPLANES_H
#define ZOLT_YUVPLANES_H

#include "common/base/common.h"
#include "common/base/TComRom.h"

namespace zolt {

// Planes have stride equal to their width, so a CTU-sized buffer holds any CU at its z-order position.
template<typename T>
class YuvPlanes
{
public:
    // False when memory runs out (destroy() frees what was allocated).
    bool create(uint32_t width, uint32_t height)
    {
        destroy();
        m_width = width;
        m_height = height;
        m_cwidth = width >> 1;
        m_cheight = height >> 1;
        m_bufY = (T *)zolt_malloc(width * height * sizeof(T));
        m_bufU = (T *)zolt_malloc(m_cwidth * m_cheight * sizeof(T));
        m_bufV = (T *)zolt_malloc(m_cwidth * m_cheight * sizeof(T));
        return m_bufY && m_bufU && m_bufV;
    }

    void destroy()
    {
        ZOLT_FREE(m_bufY);
        ZOLT_FREE(m_bufU);
        ZOLT_FREE(m_bufV);
    }

    void clear()
    {
        memset(m_bufY, 0, m_width * m_height * sizeof(T));
        memset(m_bufU, 0, m_cwidth * m_cheight * sizeof(T));
        memset(m_bufV, 0, m_cwidth * m_cheight * sizeof(T));
    }

    T *getLumaAddr() { return m_bufY; }
    T *getCbAddr()   { return m_bufU; }
    T *getCrAddr()   { return m_bufV; }
    // Z-order unit addressing.
    T *getLumaAddr(uint32_t partUnitIdx) { return m_bufY + lumaPartOffset(partUnitIdx, m_width); }
    T *getCbAddr(uint32_t partUnitIdx)   { return m_bufU + chromaPartOffset(partUnitIdx, m_cwidth); }
    T *getCrAddr(uint32_t partUnitIdx)   { return m_bufV + chromaPartOffset(partUnitIdx, m_cwidth); }
    // Transform-unit addressing: unit trUnitIdx of size blkSize (chroma: blkSize in chroma samples).
    T *getLumaAddr(uint32_t trUnitIdx, uint32_t blkSize) { return m_bufY + trUnitOffset(trUnitIdx, blkSize, m_width); }
    T *getCbAddr(uint32_t trUnitIdx, uint32_t blkSize)   { return m_bufU + trUnitOffset(trUnitIdx, blkSize, m_cwidth); }
    T *getCrAddr(uint32_t trUnitIdx, uint32_t blkSize)   { return m_bufV + trUnitOffset(trUnitIdx, blkSize, m_cwidth); }

    // The same by plane index: 0 luma, 1 Cb, 2 Cr.
    T *getPlaneAddr(int plane) { return plane == 0 ? m_bufY : plane == 1 ? m_bufU : m_bufV; }
    T *getPlaneAddr(int plane, uint32_t partUnitIdx)
    {
        const int offset = plane ? chromaPartOffset(partUnitIdx, m_cwidth) : lumaPartOffset(partUnitIdx, m_width);
        return getPlaneAddr(plane) + offset;
    }
    T *getPlaneAddr(int plane, uint32_t trUnitIdx, uint32_t blkSize)
    {
        return getPlaneAddr(plane) + trUnitOffset(trUnitIdx, blkSize, getPlaneStride(plane));
    }
    uint32_t getPlaneStride(int plane) const { return plane ? m_cwidth : m_width; }

    uint32_t getStride() const  { return m_width; }
    uint32_t getCStride() const { return m_cwidth; }
    uint32_t getWidth() const   { return m_width; }
    uint32_t getHeight() const  { return m_height; }
    uint32_t getCWidth() const  { return m_cwidth; }
    uint32_t getCHeight() const { return m_cheight; }

    YuvPlanes(const YuvPlanes &) = delete;
    YuvPlanes &operator=(const YuvPlanes &) = delete;

protected:
    YuvPlanes() = default;
    ~YuvPlanes() { destroy(); }

    T       *m_bufY = NULL, *m_bufU = NULL, *m_bufV = NULL;
    uint32_t m_width = 0, m_height = 0;
    uint32_t m_cwidth = 0, m_cheight = 0;
};

} // namespace zolt

#endif // ZOLT_YUVPLANES_H
