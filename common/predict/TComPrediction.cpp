// Intra prediction of one block and inter prediction of PUs through the primitive table.
#include "common/predict/TComPrediction.h"
#include "common/predict/IntraTables.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComYuv.h"
#include "common/primitives/primitives.h"
#include "common/primitives/intrapred.h"
#include "common/primitives/ipfilter_tables.h"

namespace zolt {

// The scratch pointers stay null until initTempBuff runs, so that call must succeed before the
// object is used for prediction.
TComPrediction::TComPrediction()
    : m_predBuf(NULL)
    , m_predBufStride(ADI_BUF_STRIDE)
    , m_predBufHeight(ADI_BUF_HEIGHT)
    , m_immedVals(NULL)
{
    memset(refAbove, 0, sizeof(refAbove));
    memset(refAboveFlt, 0, sizeof(refAboveFlt));
    memset(refLeft, 0, sizeof(refLeft));
    memset(refLeftFlt, 0, sizeof(refLeftFlt));
}

TComPrediction::~TComPrediction()
{
    zolt_free(m_predBuf);
    zolt_free(m_immedVals);
}

bool TComPrediction::initTempBuff()
{
    if (m_predBuf)
        return true;
    m_predBuf = (pixel *)zolt_malloc((size_t)m_predBufStride * m_predBufHeight);
    // Sized for the largest first pass: xFirstPass packs rows at a stride equal to the block width
    // and needs NTAPS_LUMA - 1 rows beyond the block height.
    m_immedVals = (int16_t *)zolt_malloc(sizeof(int16_t) * MAX_CU_SIZE * (MAX_CU_SIZE + NTAPS_LUMA - 1));
    bool ok = m_predBuf && m_immedVals;
    for (TShortYUV &buf : m_predShortYuv)
        ok &= buf.create(MAX_CU_SIZE, MAX_CU_SIZE);
    return ok;
}

// Reads the linear arrays refAbove, refLeft and their smoothed twins, which must already hold this
// block's references with the corner at size - 1. The same size has to be used for filling and
// predicting, because it fixes where the corner lies.
void TComPrediction::predIntraLumaAng(uint32_t dirMode, pixel *dst, intptr_t stride, int size)
{
    const bool edgeFilter = size <= 16;
    if (dirMode == DC_IDX)
    {
        // DC reads the unsmoothed samples and skips the corner, so both pointers start at index
        // size.
        primitives.intra_pred_dc(refAbove + size, refLeft + size, dst, stride, size, edgeFilter);
        return;
    }

    // Distance to the nearer of the pure vertical and horizontal directions. Mode 30 gives min(4,
    // 20) = 4, while mode 26 gives 0 and can never exceed a table entry, so it keeps the
    // unsmoothed samples. Planar, mode 0, passes through the same test with min(26, 10) = 10.
    const int dist = std::min(std::abs((int)dirMode - VER_IDX), std::abs((int)dirMode - HOR_IDX));
    const bool useFiltered = dist > TComPattern::m_intraFilter[intraLog2(size) - 2];
    pixel *above = useFiltered ? refAboveFlt : refAbove;
    pixel *left = useFiltered ? refLeftFlt : refLeft;
    // Planar takes pointers just past the corner, whereas the angular primitive takes pointers to
    // the corner itself and expects left before above.
    if (dirMode == PLANAR_IDX)
        primitives.intra_pred_planar(above + size, left + size, dst, stride, size);
    else
        primitives.intra_pred_ang(dst, (int)stride, size, dirMode, edgeFilter, left + size - 1, above + size - 1);
}

// src is the corner of one plane's references inside a buffer laid out by lineToAdiBuf. Its rows
// must be m_predBufStride apart, since the column is read with that member and stride applies only
// to dst.
void TComPrediction::predIntraChromaAng(pixel *src, uint32_t dirMode, pixel *dst, intptr_t stride, int size)
{
    // Corner first, then the 2N samples of the row above (column left) of the reference buffer.
    pixel above[2 * MAX_INTRA_SIZE + 1];
    pixel left[2 * MAX_INTRA_SIZE + 1];
    memcpy(above, src, 2 * size + 1);
    for (int k = 0; k <= 2 * size; k++)
        left[k] = src[k * m_predBufStride];

    // Chroma runs with edge filtering off in every mode and has no smoothed references to choose
    // from. The + 1 steps over the corner, which only the angular primitive receives.
    if (dirMode == DC_IDX)
        primitives.intra_pred_dc(above + 1, left + 1, dst, stride, size, 0);
    else if (dirMode == PLANAR_IDX)
        primitives.intra_pred_planar(above + 1, left + 1, dst, stride, size);
    else
        primitives.intra_pred_ang(dst, (int)stride, size, dirMode, false, left, above);
}

// ---- Inter prediction ----

namespace {

// Explicit weighting applies to a P slice whose PPS enables weighted prediction and to a B slice whose
// PPS enables weighted bi-prediction.
bool isWeighted(const TComSlice *slice)
{
    return slice->isInterP() ? slice->getPPS()->getUseWP() : slice->isInterB() && slice->getPPS()->getWPBiPred();
}

// Both lists on one picture with one vector: the bi-average of two equal predictions is the single-list
// prediction bit for bit.
bool identicalMotion(const TComDataCU *cu, uint32_t partAddr)
{
    const TComSlice *slice = cu->getSlice();
    const TComCUMvField *f0 = cu->getCUMvField(REF_PIC_LIST_0), *f1 = cu->getCUMvField(REF_PIC_LIST_1);
    const int r0 = f0->getRefIdx(partAddr), r1 = f1->getRefIdx(partAddr);
    // The index checks come first so that getRefPic is never asked for a negative reference.
    // Pictures are compared, not indices, because the two lists may hold the same picture at
    // different positions.
    return slice->isInterB() && r0 >= 0 && r1 >= 0 && slice->getRefPic(0, r0) == slice->getRefPic(1, r1)
           && f0->getMv(partAddr) == f1->getMv(partAddr);
}

// frac selects a row of the table: 0 to 3 for luma quarter samples, 0 to 7 for chroma eighths.
const int16_t *filterTaps(int filter, int frac) { return filter == FILTER_8TAP ? g_lumaFilter[frac] : g_chromaFilter[frac]; }
int filterTapCount(int filter) { return filter == FILTER_8TAP ? NTAPS_LUMA : NTAPS_CHROMA; }

TComPicYuv *referenceRecon(const TComDataCU *cu, int list, uint32_t partAddr)
{
    // The block must really use this list, because its reference index goes to getRefPic
    // unchecked.
    return cu->getSlice()->getRefPic(list, cu->getCUMvField(list)->getRefIdx(partAddr))->getPicYuvRec();
}

} // namespace

void TComPrediction::motionCompensation(TComDataCU *cu, TComYuv *pred, int list, int partIdx, bool chroma)
{
    // the weighting functions work on all planes at once
    chroma = chroma || isWeighted(cu->getSlice());
    // A negative partIdx stands for all partitions of the CU, predicted one after another.
    if (partIdx >= 0)
    {
        xPredictPU(cu, pred, list, partIdx, chroma);
        return;
    }
    const int count = (int)cu->getNumPartInter();
    for (int i = 0; i < count; i++)
        xPredictPU(cu, pred, list, i, chroma);
}

// A specific list forces prediction from that list alone; REF_PIC_LIST_X lets the block's own
// reference indices decide. The shortcut for identical motion is limited to unweighted slices,
// since explicit weights can differ between the lists and the two predictions would then no longer
// be equal.
void TComPrediction::xPredictPU(TComDataCU *cu, TComYuv *pred, int list, int partIdx, bool chroma)
{
    uint32_t partAddr;
    int width, height;
    cu->getPartIndexAndSize((uint32_t)partIdx, partAddr, width, height);
    const bool weighted = isWeighted(cu->getSlice());
    if (list != REF_PIC_LIST_X)
    {
        if (!weighted)
        {
            xPredInterUni(cu, partAddr, width, height, list, pred, chroma);
            return;
        }
        // Weighting starts from the 16-bit intermediates, so the prediction goes to the list's
        // scratch block first and is rounded to samples only when written to pred.
        xPredInterUni(cu, partAddr, width, height, list, &m_predShortYuv[list]);
        xWeightedPredictionUni(cu, &m_predShortYuv[list], partAddr, width, height, list, pred);
    }
    else if (!weighted && identicalMotion(cu, partAddr))
        xPredInterUni(cu, partAddr, width, height, REF_PIC_LIST_0, pred, chroma);
    else
        xPredInterBi(cu, partAddr, width, height, pred, chroma);
}

void TComPrediction::xPredInterUni(TComDataCU *cu, uint32_t partAddr, int width, int height, int list, TComYuv *out,
                                   bool chroma)
{
    TComPicYuv *ref = referenceRecon(cu, list, partAddr);
    const MV &mv = cu->getCUMvField(list)->getMv(partAddr);
    xPredInterLumaBlk(cu, ref, partAddr, mv, width, height, out);
    if (chroma)
        xPredInterChromaBlk(cu, ref, partAddr, mv, width, height, out);
}

void TComPrediction::xPredInterUni(TComDataCU *cu, uint32_t partAddr, int width, int height, int list, TShortYUV *out,
                                   bool chroma)
{
    TComPicYuv *ref = referenceRecon(cu, list, partAddr);
    const MV &mv = cu->getCUMvField(list)->getMv(partAddr);
    xPredInterLumaBlk(cu, ref, partAddr, mv, width, height, out);
    if (chroma)
        xPredInterChromaBlk(cu, ref, partAddr, mv, width, height, out);
}

// Also serves blocks that use a single list. At least one reference index must be valid: without
// weighting, list 1 is taken whenever list 0 is absent, with no further check.
void TComPrediction::xPredInterBi(TComDataCU *cu, uint32_t partAddr, int width, int height, TComYuv *out, bool chroma)
{
    const int refIdx[2] = { cu->getCUMvField(REF_PIC_LIST_0)->getRefIdx(partAddr),
                            cu->getCUMvField(REF_PIC_LIST_1)->getRefIdx(partAddr) };
    const bool weighted = isWeighted(cu->getSlice()), both = refIdx[0] >= 0 && refIdx[1] >= 0;
    if (!weighted && !both)
    {
        xPredInterUni(cu, partAddr, width, height, refIdx[0] >= 0 ? REF_PIC_LIST_0 : REF_PIC_LIST_1, out, chroma);
        return;
    }
    // Only the lists in use are predicted, so the scratch block of an absent list keeps whatever
    // it held before. The weighting call receives both indices, and a negative one marks that list
    // as absent.
    for (int list = 0; list < 2; list++)
        if (refIdx[list] >= 0)
            xPredInterUni(cu, partAddr, width, height, list, &m_predShortYuv[list], chroma);
    if (weighted)
        xWeightedPredictionBi(cu, &m_predShortYuv[0], &m_predShortYuv[1], refIdx[0], refIdx[1], partAddr, width, height, out);
    else
        out->addAvg(&m_predShortYuv[0], &m_predShortYuv[1], partAddr, (uint32_t)width, (uint32_t)height,
                    chroma ? 3 : 1);
}

void TComPrediction::xPredInterLumaBlk(TComDataCU *cu, TComPicYuv *ref, uint32_t partAddr, const MV &mv, int width,
                                       int height, TComYuv *dst)
{
    xPredInterPlane(cu, ref, 0, partAddr, mv, width, height, dst);
}

void TComPrediction::xPredInterLumaBlk(TComDataCU *cu, TComPicYuv *ref, uint32_t partAddr, const MV &mv, int width,
                                       int height, TShortYUV *dst)
{
    xPredInterPlane(cu, ref, 0, partAddr, mv, width, height, dst);
}

void TComPrediction::xPredInterChromaBlk(TComDataCU *cu, TComPicYuv *ref, uint32_t partAddr, const MV &mv, int width,
                                         int height, TComYuv *dst)
{
    xPredInterPlane(cu, ref, 1, partAddr, mv, width, height, dst);
    xPredInterPlane(cu, ref, 2, partAddr, mv, width, height, dst);
}

void TComPrediction::xPredInterChromaBlk(TComDataCU *cu, TComPicYuv *ref, uint32_t partAddr, const MV &mv, int width,
                                         int height, TShortYUV *dst)
{
    xPredInterPlane(cu, ref, 1, partAddr, mv, width, height, dst);
    xPredInterPlane(cu, ref, 2, partAddr, mv, width, height, dst);
}

// Luma vectors are in quarter samples; the same vector addresses the half-size chroma planes in eighths.
template<typename T>
void TComPrediction::xPredInterPlane(TComDataCU *cu, TComPicYuv *ref, int plane, uint32_t partAddr, MV mv, int width,
                                     int height, YuvPlanes<T> *dst)
{
    // mv is a by-value copy, so clipping here leaves the CU's stored motion vector unchanged, and
    // each plane starts again from the original.
    cu->clipMv(mv);
    const bool luma = plane == 0;
    // The shift rounds down and the mask keeps a non-negative remainder, so negative vectors split
    // correctly. In luma, -5 gives -5 >> 2 = -2 and -5 & 3 = 3, meaning -2 + 3/4 = -1.25 samples.
    // In chroma it gives -1 and 3, meaning -5/8 of a chroma sample, the same distance.
    const int fracBits = luma ? 2 : 3, fracMask = (1 << fracBits) - 1;
    const intptr_t stride = luma ? ref->getStride() : ref->getCStride();
    const int cuAddr = (int)cu->getAddr(), zorder = (int)(cu->getZorderIdxInCU() + partAddr);
    pixel *src = luma ? ref->getLumaAddr(cuAddr, zorder) : plane == 1 ? ref->getCbAddr(cuAddr, zorder) : ref->getCrAddr(cuAddr, zorder);
    src += (mv.y >> fracBits) * stride + (mv.x >> fracBits);
    xInterpolate(luma ? FILTER_8TAP : FILTER_4TAP, src, stride, dst->getPlaneAddr(plane, partAddr), dst->getPlaneStride(plane),
                 width >> (luma ? 0 : 1), height >> (luma ? 0 : 1), mv.x & fracMask, mv.y & fracMask);
}

// Horizontal pass over the block's rows and the taps' reach above and below it, into the scratch block
// (stride = width); returns the scratch row level with the block's first row.
int16_t *TComPrediction::xFirstPass(int filter, pixel *src, intptr_t srcStride, int width, int height, int fracX)
{
    // Rows the vertical filter needs above the current one: 3 for 8 taps, 1 for 4 taps. The
    // remaining taps / 2 rows lie below.
    const int taps = filterTapCount(filter), above = taps / 2 - 1;
    // A 16x8 luma block is filtered over 8 + 7 = 15 rows, beginning 3 rows above it, and the
    // returned pointer skips 3 * 16 = 48 values. The reference picture must be readable over that
    // reach. There is one scratch block, so its content has to be consumed before the next first
    // pass.
    primitives.filterHps[filter](src - above * srcStride, srcStride, m_immedVals, width, width, height + taps - 1,
                                 filterTaps(filter, fracX));
    return m_immedVals + above * width;
}

// Samples: each case rounds once, from the samples or from the first pass's intermediates.
void TComPrediction::xInterpolate(int filter, pixel *src, intptr_t srcStride, pixel *dst, intptr_t dstStride, int width,
                                  int height, int fracX, int fracY)
{
    // A zero fraction skips its filter, and whole-sample vectors become a plain copy. In the
    // two-dimensional case the horizontal result stays in 16 bits and only the vertical filter
    // rounds; rounding after each pass would change the result.
    if (!fracX && !fracY)
        primitives.blockcopy_pp(width, height, dst, dstStride, src, srcStride);
    else if (!fracY)
        primitives.filterHpp[filter](src, srcStride, dst, dstStride, width, height, filterTaps(filter, fracX));
    else if (!fracX)
        primitives.filterVpp[filter](src, srcStride, dst, dstStride, width, height, filterTaps(filter, fracY));
    else
        primitives.filterVsp[filter](xFirstPass(filter, src, srcStride, width, height, fracX), width, dst, dstStride,
                                     width, height, filterTaps(filter, fracY));
}

// Intermediates for averaging and weighting.
void TComPrediction::xInterpolate(int filter, pixel *src, intptr_t srcStride, int16_t *dst, intptr_t dstStride, int width,
                                  int height, int fracX, int fracY)
{
    // Whole-sample blocks cannot simply be copied here: filterP2S converts them to the same
    // intermediate form as the filtered cases, so that predictions with different fractions can be
    // combined. No case rounds back to samples; that is left to the averaging or weighting step.
    if (!fracX && !fracY)
        primitives.filterP2S(src, srcStride, dst, dstStride, width, height);
    else if (!fracY)
        primitives.filterHps[filter](src, srcStride, dst, dstStride, width, height, filterTaps(filter, fracX));
    else if (!fracX)
        primitives.filterVps[filter](src, srcStride, dst, dstStride, width, height, filterTaps(filter, fracY));
    else
        primitives.filterVss[filter](xFirstPass(filter, src, srcStride, width, height, fracX), width, dst, dstStride,
                                     width, height, filterTaps(filter, fracY));
}

} // namespace zolt
