// Padded three-plane 4:2:0 picture buffer with CTU and partition offset tables.
#ifndef ZOLT_TCOMPICYUV_H
#define ZOLT_TCOMPICYUV_H

#include <mutex>

#include "common/base/common.h"

namespace zolt {

class MotionReference;
struct WpScalingParam;

class TComPicYuv
{
public:
    TComPicYuv();
    ~TComPicYuv();

    // A reference picture's margins are the CTU size plus 16 on every side (chroma: same horizontally, half
    // vertically), for motion compensation. A source picture's are the CTU size (chroma: half), right and below
    // only: there copies of CUs across the picture edge and the lowres filter read. Planes are not cleared.
    bool create(int width, int height, uint32_t ctuWidth, uint32_t ctuHeight, uint32_t depth, bool source = false);
    void destroy();

    // Deletes every motion reference built on this buffer; the planes stay.
    void clearReferences();
    // Returns the entry for these weights (null: unweighted), creating it on first request; null when
    // memory for a weighted plane runs out.
    // Safe when several frame encoders prepare references to this picture at once.
    MotionReference *generateMotionReference(WpScalingParam *w);
    MotionReference *getMotionReferences() const { return m_motionRefs; }

    // Copies a width x height source (at most the visible size, both even) from 8-bit caller planes and
    // fills the rest of the visible area by repeating the source's last column and row; margins are not touched.
    void copyFromPicture(const zolt_picture_t &pic, int width, int height);
    void copyFromPicture(const zolt_picture_t &pic) { copyFromPicture(pic, m_visibleWidth, m_visibleHeight); }

    // Replicates the edge samples of one plane into its padX/padY margins (right and below only without
    // nearSides).
    static void xExtendPicCompBorder(pixel *plane, int pitch, int width, int height, int padX, int padY,
                                     bool nearSides = true);

    int  getWidth() const        { return m_visibleWidth; }
    int  getHeight() const       { return m_visibleHeight; }
    int  getStride() const       { return m_lumaPitch; }
    int  getCStride() const      { return m_chromaPitch; }
    int  getLumaMarginX() const  { return m_lumaPadX; }
    int  getLumaMarginY() const  { return m_lumaPadY; }
    int  getChromaMarginX() const { return m_chromaPadX; }
    int  getChromaMarginY() const { return m_chromaPadY; }
    // Whether the margins are also left and above (false for a source picture).
    bool hasNearMargins() const  { return m_nearMargins; }
    int  getCtuColumns() const   { return m_ctuColumns; }
    int  getCtuRows() const      { return m_ctuRows; }

    pixel *getBufY() const       { return m_bufY; }
    pixel *getBufU() const       { return m_bufU; }
    pixel *getBufV() const       { return m_bufV; }

    pixel *getLumaAddr() const   { return m_originY; }
    pixel *getCbAddr() const     { return m_originU; }
    pixel *getCrAddr() const     { return m_originV; }

    // Top-left sample of a CTU (raster address).
    pixel *getLumaAddr(int cuAddr) const { return m_originY + m_ctuOffsetY[cuAddr]; }
    pixel *getCbAddr(int cuAddr) const   { return m_originU + m_ctuOffsetC[cuAddr]; }
    pixel *getCrAddr(int cuAddr) const   { return m_originV + m_ctuOffsetC[cuAddr]; }

    // Top-left sample of z-order partition absZOrderIdx inside a CTU.
    pixel *getLumaAddr(int cuAddr, int absZOrderIdx) const;
    pixel *getCbAddr(int cuAddr, int absZOrderIdx) const;
    pixel *getCrAddr(int cuAddr, int absZOrderIdx) const;

    int getCtuOffsetY(int cuAddr) const  { return m_ctuOffsetY[cuAddr]; }
    int getCtuOffsetC(int cuAddr) const  { return m_ctuOffsetC[cuAddr]; }
    int getPartOffsetY(int raster) const { return m_partOffsetY[raster]; }
    int getPartOffsetC(int raster) const { return m_partOffsetC[raster]; }

private:
    pixel *m_bufY, *m_bufU, *m_bufV;
    pixel *m_originY, *m_originU, *m_originV;
    MotionReference *m_motionRefs;
    std::mutex m_motionRefLock;

    int m_visibleWidth, m_visibleHeight;
    int m_ctuWidth, m_ctuHeight;
    int *m_ctuOffsetY, *m_ctuOffsetC;
    int *m_partOffsetY, *m_partOffsetC;
    int m_lumaPadX, m_lumaPadY;
    int m_chromaPadX, m_chromaPadY;
    bool m_nearMargins;
    int m_lumaPitch, m_chromaPitch;
    int m_ctuColumns, m_ctuRows;

    TComPicYuv(const TComPicYuv &) = delete;
    TComPicYuv &operator=(const TComPicYuv &) = delete;
};

} // namespace zolt

#endif // ZOLT_TCOMPICYUV_H
