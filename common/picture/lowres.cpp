// Half-resolution planes of a picture, built from its padded source luma.
#include "common/picture/lowres.h"
#include "common/picture/TComPic.h"
#include "common/primitives/primitives.h"

#include <algorithm>

namespace zolt {

// Keeps a half-size copy of a picture together with cost tables for the lookahead. create sizes
// everything from the source picture and must come first; init then loads a source, dropping
// cached results before it rebuilds the planes. destroy frees the planes only, while the vectors
// keep their storage until they are reassigned.
bool Lowres::create(TComPic *pic, int bframes, bool withPlanes)
{
    destroy();
    const TComPicYuv *orig = pic->getPicYuvOrg();
    maxBFrames = bframes;
    lowresWidth = orig->getWidth() / 2;
    lowresHeight = orig->getHeight() / 2;
    // Rounds the padded width up to a multiple of 32: a lowres width of 427 gives 427 + 64 = 491,
    // so the stride is 512.
    lumaStride = (lowresWidth + 2 * MARGIN + 31) & ~31;
    isLowres = true;
    widthInBlocks = (lowresWidth + 7) / 8;
    heightInBlocks = (lowresHeight + 7) / 8;
    blockCount = widthInBlocks * heightInBlocks;
    const int distances = maxBFrames + 1;
    intraCost.assign(blockCount, 0);
    qpAqOffset.assign(blockCount, 0);
    qpCutreeOffset.assign(blockCount, 0);
    reusedCost.assign(blockCount, 0);
    // Both distances run from 0 to bframes + 1, hence one more entry per side than the motion
    // tables, which start at distance 1: 3 B pictures give 5 x 5 pairs but 4 distances.
    m_frameCost.assign((size_t)(distances + 1) * (distances + 1), NOT_COMPUTED);
    for (int l = 0; l < 2; l++)
    {
        m_mvField[l].assign((size_t)distances * blockCount, MV());
        m_mvCost[l].assign((size_t)distances * blockCount, 0);
    }
    const size_t planeSize = (size_t)lumaStride * (lowresHeight + 2 * MARGIN);
    for (int i = 0; i < 4 && withPlanes; i++)
    {
        planeBuffers[i] = (pixel *)zolt_malloc(planeSize);
        if (!planeBuffers[i])
        {
            destroy();
            return false;
        }
        lowresPlanes[i] = planeBuffers[i] + MARGIN * lumaStride + MARGIN;
    }
    fpelPlane = lowresPlanes[0];
    return true;
}

void Lowres::init(TComPicYuv *orig)
{
    intraDone = false;
    bKeyframe = false;
    propagation = 0;
    std::fill(qpAqOffset.begin(), qpAqOffset.end(), 0.0);
    std::fill(qpCutreeOffset.begin(), qpCutreeOffset.end(), 0.0);
    sliceType = ZOLT_TYPE_AUTO;
    std::fill(m_frameCost.begin(), m_frameCost.end(), NOT_COMPUTED);
    // Old vectors and their costs stay in the tables; these flags alone mark them as not searched.
    for (int l = 0; l < 2; l++)
        std::fill(m_searched[l], m_searched[l] + LOWRES_MAX_DISTANCE, false);
    std::fill(intraBlockCount, intraBlockCount + LOWRES_MAX_DISTANCE, 0);
    // The last lowres row and column read one source row and column beyond the picture.
    TComPicYuv::xExtendPicCompBorder(orig->getLumaAddr(), orig->getStride(), orig->getWidth(), orig->getHeight(),
                                     orig->getLumaMarginX(), orig->getLumaMarginY(), orig->hasNearMargins());
    // The source margins are extended before this exit, so they are filled even without planes.
    if (!planeBuffers[0])
        return;
    primitives.frame_init_lowres_core(orig->getLumaAddr(), lowresPlanes[0], lowresPlanes[1], lowresPlanes[2],
                                      lowresPlanes[3], orig->getStride(), lumaStride, lowresWidth, lowresHeight);
    // Must follow the build, since the margins repeat the finished edge samples.
    for (int i = 0; i < 4; i++)
        TComPicYuv::xExtendPicCompBorder(lowresPlanes[i], lumaStride, lowresWidth, lowresHeight, MARGIN, MARGIN);
}

void Lowres::destroy()
{
    for (int i = 0; i < 4; i++)
    {
        ZOLT_FREE(planeBuffers[i]);
        lowresPlanes[i] = NULL;
    }
    fpelPlane = NULL;
}

} // namespace zolt
