// Per-picture coding data: CTU records in raster order, the SAO parameters and the reconstruction.
#include "common/picture/TComPicSym.h"
#include "common/picture/TComPicYuv.h"

#include "common/filter/TComSampleAdaptiveOffset.h"

namespace zolt {

// Builds and frees the coding data of one picture. create derives the CTU and partition grid, then
// allocates the reconstruction, the intra lines sized from it and one CU record per CTU. SAO
// parameters are separate: allocSaoParam adds them on request, and destroy releases them with the
// rest.
TComPicSym::TComPicSym()
    : m_cuColumns(0), m_cuRows(0), m_ctuWidth(0), m_ctuHeight(0), m_unitWidth(0), m_unitHeight(0), m_depth(0),
      m_partCount(0), m_partsInWidth(0), m_partsInHeight(0), m_ctuCount(0), m_recon(NULL), m_cuData(NULL), m_saoParam(NULL)
{
}

TComPicSym::~TComPicSym()
{
    destroy();
}

bool TComPicSym::create(int width, int height, uint32_t ctuWidth, uint32_t ctuHeight, uint32_t depth, int cuBuffers,
                        bool reference)
{
    // Must precede the new sizes, because destroy() walks the old record array using the old
    // m_ctuCount.
    destroy();
    m_ctuWidth = ctuWidth;
    m_ctuHeight = ctuHeight;
    m_depth = depth;
    // Each depth step halves the unit side: a 64 x 64 CTU at depth 4 has 4 x 4 units, 16 per side
    // and 256 in all.
    m_unitWidth = ctuWidth >> depth;
    m_unitHeight = ctuHeight >> depth;
    m_partCount = 1u << (2 * depth);
    m_partsInWidth = ctuWidth / m_unitWidth;
    m_partsInHeight = ctuHeight / m_unitHeight;
    m_cuColumns = (width + ctuWidth - 1) / ctuWidth;
    m_cuRows = (height + ctuHeight - 1) / ctuHeight;
    m_ctuCount = m_cuColumns * m_cuRows;

    m_recon = new TComPicYuv;
    // The last argument is the plane's source flag, so a picture not used as a reference gets no
    // left or top margins.
    if (!m_recon->create(width, height, ctuWidth, ctuHeight, depth, !reference))
        return false;
    m_intraLines.create(m_recon->getWidth(), m_recon->getHeight(), (int)ctuWidth, (int)ctuHeight);
    // null entries until created, so that destroy() can free a partly built array
    m_cuData = new TComDataCU *[m_ctuCount]();
    for (uint32_t i = 0; i < m_ctuCount; i++)
    {
        m_cuData[i] = new TComDataCU;
        if (!m_cuData[i]->create(m_partCount, ctuWidth, ctuHeight, (int)m_unitWidth, cuBuffers))
            return false;
    }
    return true;
}

void TComPicSym::destroy()
{
    if (m_recon)
    {
        m_recon->destroy();
        delete m_recon;
        m_recon = NULL;
    }
    if (m_cuData)
    {
        for (uint32_t i = 0; i < m_ctuCount; i++)
            delete m_cuData[i];
        delete[] m_cuData;
        m_cuData = NULL;
    }
    freeSaoParam();
}

void TComPicSym::allocSaoParam(TComSampleAdaptiveOffset *sao)
{
    // Drops an earlier set, so repeated calls do not leak.
    freeSaoParam();
    m_saoParam = new SAOParam();
    sao->allocSaoParam(m_saoParam);
}

void TComPicSym::freeSaoParam()
{
    if (!m_saoParam)
        return;
    for (int comp = 0; comp < 3; comp++)
    {
        // The SAO object fills in these arrays but they are released here, so it has to allocate
        // them with new[].
        delete[] m_saoParam->parts[comp];
        delete[] m_saoParam->lcuParams[comp];
    }
    delete m_saoParam;
    m_saoParam = NULL;
}

} // namespace zolt
