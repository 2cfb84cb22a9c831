// Test helper: a picture with parameter sets and bound CTU records.
#include "support/cu_picture.h"
#include "support/geometry.h"
#include "common/cu/TComDataCU.h"
#include "common/base/TComRom.h"

namespace zolt_test {

using namespace zolt;

// Builds a picture ready for CU-level tests. The order matters: the geometry comes first because
// create() is given g_maxCUDepth, and the slice gets its parameter sets before the CTU records are
// bound to the picture. The slice is handed pointers to this object's own sps and pps.
CuPicture::CuPicture(const CuPictureConfig &cfg)
{
    setGeometry(kCtu);
    sps.setPicWidthInLumaSamples(cfg.width);
    sps.setPicHeightInLumaSamples(cfg.height);
    sps.setQuadtreeTULog2MaxSize(5);
    sps.setQuadtreeTULog2MinSize(2);
    sps.setQuadtreeTUMaxDepthInter(3);
    sps.setQuadtreeTUMaxDepthIntra(3);
    sps.setUseStrongIntraSmoothing(cfg.strongIntraSmoothing);
    pps.setSPS(&sps);
    pps.setEntropyCodingSyncEnabledFlag(cfg.entropySync);
    pps.setUseDQP(cfg.qgDepth > 0);
    pps.setMaxCuDQPDepth(cfg.qgDepth);
    pps.setConstrainedIntraPred(cfg.constrainedIntra);

    m_pic.reset(new TComPic);
    m_pic->create(cfg.width, cfg.height, kCtu, kCtu, g_maxCUDepth, Window(), Window(), 0);
    TComSlice *slice = m_pic->getSlice();
    slice->setSPS(&sps);
    slice->setPPS(&pps);
    slice->setSliceQp(cfg.sliceQp);
    // Both reference lists are left empty.
    slice->setNumRefIdx(0, 0);
    slice->setNumRefIdx(1, 0);
    // Rounded up so a partial CTU at the edge counts: a width of 176 gives 239 / 64 = 3 columns.
    m_cols = (cfg.width + kCtu - 1) / kCtu;
    m_rows = (cfg.height + kCtu - 1) / kCtu;
    for (int a = 0; a < m_cols * m_rows; a++)
        m_pic->getCU(a)->initCU(m_pic.get(), a);
}

CuPicture::~CuPicture()
{
    m_pic->destroy();
}

} // namespace zolt_test
