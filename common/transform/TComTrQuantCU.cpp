// TComTrQuant entry points that read the transform block's facts from the CU data.
#include "common/transform/TComTrQuant.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComSlice.h"

namespace zolt {

TUQuantInfo TComTrQuant::getTUQuantInfo(TComDataCU *cu, uint32_t absPartIdx, uint32_t width, TextType ttype)
{
    const bool luma = ttype == TEXT_LUMA;
    const uint32_t trIdx = cu->getTransformIdx(absPartIdx);
    TUQuantInfo tu;
    tu.intra = cu->isIntra(absPartIdx);
    tu.iSlice = cu->getSlice()->getSliceType() == I_SLICE;
    tu.transquantBypass = cu->getCUTransquantBypass(absPartIdx);
    tu.signHiding = cu->getSlice()->getPPS()->getSignHideFlag();
    tu.scanIdx = cu->getCoefScanIdx(absPartIdx, width, luma, tu.intra);
    tu.cbfCtx = cu->getCtxQtCbf(ttype, trIdx) + (luma ? 0 : 5);
    // An inter CU without any residual is signalled by rqt_root_cbf, so that is what its luma block at
    // transform depth 0 competes with.
    tu.rootCbf = luma && !tu.intra && trIdx == 0;
    return tu;
}

uint32_t TComTrQuant::transformNxN(TComDataCU *cu, int16_t *residual, uint32_t stride, int32_t *coeff, uint32_t width,
                                   uint32_t height, TextType ttype, uint32_t absPartIdx, int32_t *lastPos,
                                   bool useTransformSkip)
{
    return transformNxN(getTUQuantInfo(cu, absPartIdx, width, ttype), residual, stride, coeff, width, height, ttype,
                        lastPos, useTransformSkip);
}

} // namespace zolt
