// Padded picture planes, their CTU/partition offset tables, border extension and motion references.
#include "common/picture/TComPicYuv.h"
#include "common/base/TComRom.h"
#include "common/picture/MotionReference.h"

namespace zolt {

// Holds the three planes of a 4:2:0 picture and finds any CTU or partition in them through offset
// tables. create lays out buffers, margins and tables for either a source or a reconstruction; the
// address getters then add a CTU offset and a partition offset to the plane origin. The picture
// also owns a locked list of motion references, built on demand by generateMotionReference and
// deleted by clearReferences or destroy.
TComPicYuv::TComPicYuv()
    : m_bufY(NULL), m_bufU(NULL), m_bufV(NULL), m_originY(NULL), m_originU(NULL), m_originV(NULL),
      m_motionRefs(NULL), m_visibleWidth(0), m_visibleHeight(0), m_ctuWidth(0), m_ctuHeight(0),
      m_ctuOffsetY(NULL), m_ctuOffsetC(NULL), m_partOffsetY(NULL), m_partOffsetC(NULL),
      m_lumaPadX(0), m_lumaPadY(0), m_chromaPadX(0), m_chromaPadY(0), m_nearMargins(true), m_lumaPitch(0), m_chromaPitch(0),
      m_ctuColumns(0), m_ctuRows(0)
{
}

TComPicYuv::~TComPicYuv()
{
    destroy();
}

bool TComPicYuv::create(int width, int height, uint32_t ctuWidth, uint32_t ctuHeight, uint32_t depth, bool source)
{
    destroy();
    m_visibleWidth = width;
    m_visibleHeight = height;
    m_ctuWidth = (int)ctuWidth;
    m_ctuHeight = (int)ctuHeight;
    m_ctuColumns = (width + m_ctuWidth - 1) / m_ctuWidth;
    m_ctuRows = (height + m_ctuHeight - 1) / m_ctuHeight;

    // Source planes are padded only at the right and bottom, others on all four sides. With 64 x
    // 64 CTUs a reconstruction has 80 luma samples per side, and chroma has 80 horizontally but 40
    // vertically. A width of 1920 then gives a pitch of 2080 for luma and 1120 for chroma.
    m_nearMargins = !source;
    m_lumaPadX = source ? m_ctuWidth : m_ctuWidth + 16;
    m_lumaPadY = source ? m_ctuHeight : m_ctuHeight + 16;
    m_chromaPadX = source ? m_ctuWidth >> 1 : m_ctuWidth + 16;
    m_chromaPadY = source ? m_ctuHeight >> 1 : (m_ctuHeight + 16) >> 1;
    const int near = source ? 0 : 1, sides = 1 + near;
    m_lumaPitch = width + sides * m_lumaPadX;
    m_chromaPitch = (width >> 1) + sides * m_chromaPadX;

    m_bufY = (pixel *)zolt_malloc((size_t)m_lumaPitch * (height + sides * m_lumaPadY));
    m_bufU = (pixel *)zolt_malloc((size_t)m_chromaPitch * ((height >> 1) + sides * m_chromaPadY));
    m_bufV = (pixel *)zolt_malloc((size_t)m_chromaPitch * ((height >> 1) + sides * m_chromaPadY));

    const int ctuCount = m_ctuColumns * m_ctuRows;
    const int partsPerSide = 1 << depth;
    m_ctuOffsetY = new int[ctuCount];
    m_ctuOffsetC = new int[ctuCount];
    m_partOffsetY = new int[partsPerSide * partsPerSide];
    m_partOffsetC = new int[partsPerSide * partsPerSide];
    // Checked before the origins are derived from the buffers; destroy() also releases the offset
    // tables allocated above.
    if (!m_bufY || !m_bufU || !m_bufV)
    {
        destroy();
        return false;
    }

    // The origin is the first visible sample. With near = 0 it is the start of the buffer.
    m_originY = m_bufY + near * (m_lumaPadY * m_lumaPitch + m_lumaPadX);
    m_originU = m_bufU + near * (m_chromaPadY * m_chromaPitch + m_chromaPadX);
    m_originV = m_bufV + near * (m_chromaPadY * m_chromaPitch + m_chromaPadX);

    for (int row = 0; row < m_ctuRows; row++)
        for (int col = 0; col < m_ctuColumns; col++)
        {
            // Offsets count samples from the origin: with pitch 2080 and 64 x 64 CTUs, row 1,
            // column 2 lies at 2080 * 64 + 128 = 133248.
            m_ctuOffsetY[row * m_ctuColumns + col] = row * m_lumaPitch * m_ctuHeight + col * m_ctuWidth;
            m_ctuOffsetC[row * m_ctuColumns + col] = row * m_chromaPitch * (m_ctuHeight >> 1) + col * (m_ctuWidth >> 1);
        }
    for (int r = 0; r < partsPerSide; r++)
        for (int c = 0; c < partsPerSide; c++)
        {
            // Indexed in raster order, so the getters convert their z-order index first.
            m_partOffsetY[(r << depth) + c] = r * m_lumaPitch * (m_ctuHeight >> depth) + c * (m_ctuWidth >> depth);
            m_partOffsetC[(r << depth) + c] = r * m_chromaPitch * ((m_ctuHeight >> 1) >> depth) + c * ((m_ctuWidth >> 1) >> depth);
        }
    return true;
}

void TComPicYuv::destroy()
{
    // Unweighted references read these planes directly, so they go before the buffers do.
    clearReferences();
    ZOLT_FREE(m_bufY);
    ZOLT_FREE(m_bufU);
    ZOLT_FREE(m_bufV);
    m_originY = m_originU = m_originV = NULL;
    delete[] m_ctuOffsetY;
    delete[] m_ctuOffsetC;
    delete[] m_partOffsetY;
    delete[] m_partOffsetC;
    m_ctuOffsetY = m_ctuOffsetC = m_partOffsetY = m_partOffsetC = NULL;
}

// Pointers handed out by generateMotionReference dangle after this, so no encoder may still be
// using one.
void TComPicYuv::clearReferences()
{
    std::lock_guard<std::mutex> lock(m_motionRefLock);
    while (m_motionRefs)
    {
        MotionReference *next = m_motionRefs->next;
        delete m_motionRefs;
        m_motionRefs = next;
    }
}

MotionReference *TComPicYuv::generateMotionReference(WpScalingParam *w)
{
    // Lookup and insert under one lock, so two frame encoders never build duplicate entries.
    std::lock_guard<std::mutex> lock(m_motionRefLock);
    // A null w matches the one unweighted entry; otherwise the weights must be identical. A match
    // is shared, and the list keeps ownership.
    for (MotionReference *ref = m_motionRefs; ref; ref = ref->next)
        if (w ? ref->matchesWeight(*w) : !ref->isWeighted)
            return ref;
    MotionReference *ref = new MotionReference(this, w);
    // A reference without a plane is never linked, so a later call with the same weights tries
    // again.
    if (!ref->fpelPlane)
    {
        delete ref;
        return NULL;
    }
    ref->next = m_motionRefs;
    m_motionRefs = ref;
    return ref;
}

pixel *TComPicYuv::getLumaAddr(int cuAddr, int absZOrderIdx) const
{
    return m_originY + m_ctuOffsetY[cuAddr] + m_partOffsetY[g_zscanToRaster[absZOrderIdx]];
}

pixel *TComPicYuv::getCbAddr(int cuAddr, int absZOrderIdx) const
{
    return m_originU + m_ctuOffsetC[cuAddr] + m_partOffsetC[g_zscanToRaster[absZOrderIdx]];
}

pixel *TComPicYuv::getCrAddr(int cuAddr, int absZOrderIdx) const
{
    return m_originV + m_ctuOffsetC[cuAddr] + m_partOffsetC[g_zscanToRaster[absZOrderIdx]];
}

// Copies the input and fills the rest of the coded size by repetition. An input of 1080 lines in a
// coded height of 1088 gets 8 extra luma lines and 4 per chroma plane. The input must not exceed
// the coded size, or the fill lengths turn negative.
void TComPicYuv::copyFromPicture(const zolt_picture_t &pic, int width, int height)
{
    pixel *const dsts[3] = { m_originY, m_originU, m_originV };
    for (int i = 0; i < 3; i++)
    {
        const int shift = i ? 1 : 0, dstStride = i ? m_chromaPitch : m_lumaPitch;
        const int w = width >> shift, h = height >> shift;
        const int codedW = m_visibleWidth >> shift, codedH = m_visibleHeight >> shift;
        const pixel *src = (const pixel *)pic.planes[i];
        pixel *dst = dsts[i];
        for (int y = 0; y < h; y++, src += pic.stride[i], dst += dstStride)
        {
            memcpy(dst, src, w);
            // Repeats the last input sample, so each plane needs a width of at least one.
            memset(dst + w, dst[w - 1], codedW - w);
        }
        // dst now points just below the last copied line, so each pass repeats the line above it,
        // right-hand fill included.
        for (int y = h; y < codedH; y++, dst += dstStride)
            memcpy(dst, dst - dstStride, codedW);
    }
}

void TComPicYuv::xExtendPicCompBorder(pixel *plane, int pitch, int width, int height, int padX, int padY,
                                      bool nearSides)
{
    // Without near sides the left margin has zero width, which turns the left fill into a no-op.
    const int nearX = nearSides ? padX : 0;
    pixel *row = plane;
    for (int y = 0; y < height; y++, row += pitch)
    {
        memset(row - nearX, row[0], nearX);
        memset(row + width, row[width - 1], padX);
    }
    const int rowBytes = width + nearX + padX;
    // Starts at the left margin and spans both side margins, so the corners are filled too. This
    // relies on the sides having been extended first.
    pixel *last = plane + (height - 1) * pitch - nearX;
    for (int y = 1; y <= padY; y++)
        memcpy(last + y * pitch, last, rowBytes);
    pixel *first = plane - nearX;
    // Planes without near sides have no memory above the first line, so the top is skipped.
    for (int y = 1; y <= padY && nearSides; y++)
        memcpy(first - y * pitch, first, rowBytes);
}

} // namespace zolt
