// Intra prediction of one block through the intra slots of the primitive table.
#include "common/predict/TComPrediction.h"
#include "common/predict/IntraTables.h"
#include "common/primitives/primitives.h"
#include "common/primitives/intrapred.h"

namespace zolt {

TComPrediction::TComPrediction()
    : m_predBuf(NULL)
    , m_predBufStride(ADI_BUF_STRIDE)
    , m_predBufHeight(ADI_BUF_HEIGHT)
{
    memset(refAbove, 0, sizeof(refAbove));
    memset(refAboveFlt, 0, sizeof(refAboveFlt));
    memset(refLeft, 0, sizeof(refLeft));
    memset(refLeftFlt, 0, sizeof(refLeftFlt));
}

TComPrediction::~TComPrediction()
{
    zolt_free(m_predBuf);
}

bool TComPrediction::initTempBuff()
{
    if (!m_predBuf)
        m_predBuf = (pixel *)zolt_malloc((size_t)m_predBufStride * m_predBufHeight);
    return m_predBuf != NULL;
}

void TComPrediction::predIntraLumaAng(uint32_t dirMode, pixel *dst, intptr_t stride, int size)
{
    const bool edgeFilter = size <= 16;
    if (dirMode == DC_IDX)
    {
        primitives.intra_pred_dc(refAbove + size, refLeft + size, dst, stride, size, edgeFilter);
        return;
    }

    const int dist = std::min(std::abs((int)dirMode - VER_IDX), std::abs((int)dirMode - HOR_IDX));
    const bool useFiltered = dist > TComPattern::m_intraFilter[intraLog2(size) - 2];
    pixel *above = useFiltered ? refAboveFlt : refAbove;
    pixel *left = useFiltered ? refLeftFlt : refLeft;
    if (dirMode == PLANAR_IDX)
        primitives.intra_pred_planar(above + size, left + size, dst, stride, size);
    else
        primitives.intra_pred_ang(dst, (int)stride, size, dirMode, edgeFilter, left + size - 1, above + size - 1);
}

void TComPrediction::predIntraChromaAng(pixel *src, uint32_t dirMode, pixel *dst, intptr_t stride, int size)
{
    // Corner first, then the 2N samples of the row above (column left) of the reference buffer.
    pixel above[2 * MAX_INTRA_SIZE + 1];
    pixel left[2 * MAX_INTRA_SIZE + 1];
    memcpy(above, src, 2 * size + 1);
    for (int k = 0; k <= 2 * size; k++)
        left[k] = src[k * m_predBufStride];

    if (dirMode == DC_IDX)
        primitives.intra_pred_dc(above + 1, left + 1, dst, stride, size, 0);
    else if (dirMode == PLANAR_IDX)
        primitives.intra_pred_planar(above + 1, left + 1, dst, stride, size);
    else
        primitives.intra_pred_ang(dst, (int)stride, size, dirMode, false, left, above);
}

} // namespace zolt
