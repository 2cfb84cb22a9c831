// Coding data of one picture: one CU record per CTU, its SAO parameters, its reconstruction and intra lines.
#ifndef ZOLT_TCOMPICSYM_H
#define ZOLT_TCOMPICSYM_H

#include "common/base/common.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/IntraLines.h"

namespace zolt {

class TComPicYuv;
class TComSampleAdaptiveOffset;
struct SAOParam;

class TComPicSym
{
public:
    TComPicSym();
    ~TComPicSym();

    // Sized for a picture of width x height, the CU records with cuBuffers (CUBuffers), the reconstruction
    // with the margins of a motion reference unless reference is false; false when memory runs out (destroy()
    // frees what was built).
    bool create(int width, int height, uint32_t ctuWidth, uint32_t ctuHeight, uint32_t depth,
                int cuBuffers = CU_COEFFICIENTS, bool reference = true);
    void destroy();
    // Creates the picture's SAO parameters, sized by the SAO object.
    void allocSaoParam(TComSampleAdaptiveOffset *sao);

    TComPicYuv *getRecon() const                { return m_recon; }
    TComDataCU *getCU(uint32_t cuAddr) const    { return m_cuData[cuAddr]; }
    SAOParam   *getSaoParam() const             { return m_saoParam; }
    IntraLines &getIntraLines()                 { return m_intraLines; }

    uint32_t getFrameWidthInCU() const          { return m_cuColumns; }
    uint32_t getFrameHeightInCU() const         { return m_cuRows; }
    uint32_t getNumberOfCUsInFrame() const      { return m_ctuCount; }
    uint32_t getMaxCUWidth() const              { return m_ctuWidth; }
    uint32_t getMaxCUHeight() const             { return m_ctuHeight; }
    uint32_t getMinCUWidth() const              { return m_unitWidth; }
    uint32_t getMinCUHeight() const             { return m_unitHeight; }
    uint32_t getMaxDepth() const                { return m_depth; }
    uint32_t getNumPartition() const            { return m_partCount; }
    uint32_t getNumPartInWidth() const          { return m_partsInWidth; }
    uint32_t getNumPartInHeight() const         { return m_partsInHeight; }

private:
    uint32_t m_cuColumns, m_cuRows;
    uint32_t m_ctuWidth, m_ctuHeight;
    uint32_t m_unitWidth, m_unitHeight;
    uint32_t m_depth;
    uint32_t m_partCount;
    uint32_t m_partsInWidth, m_partsInHeight;
    uint32_t m_ctuCount;
    TComPicYuv  *m_recon;
    TComDataCU **m_cuData;
    SAOParam    *m_saoParam;
    IntraLines   m_intraLines;

    void freeSaoParam();

    // Copying is disabled because two holders of the same raw pointers would both delete them.
    TComPicSym(const TComPicSym &) = delete;
    TComPicSym &operator=(const TComPicSym &) = delete;
};

} // namespace zolt

#endif // ZOLT_TCOMPICSYM_H
