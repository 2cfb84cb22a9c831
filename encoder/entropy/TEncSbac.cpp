// CABAC binarisation and context selection of the CU-level syntax, and the RDOQ bit estimates.
#include "encoder/entropy/TEncSbac.h"


#include "common/predict/IntraTables.h"
#include "common/base/TComRom.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComSlice.h"
#include "common/transform/TComTrQuant.h"
#include "common/transform/TComTrQuantTables.h"
#include "encoder/entropy/TEncBinCABAC.h"

namespace zolt {

namespace {

// Turns CU-level syntax into CABAC bins and sends them to m_binIf, which writes or counts them.
// Context-coded bins take their model from views that share the single array m_contextModels, so
// coder state is saved and restored by copying that array together with the bin coder's state. The
// slice, the bin coder and the bit sink must be set before resetEntropy loads the contexts and
// starts the coder. Residual data flows from codeCoeffNxN through codeResidual into templates that
// run on a tally, a concrete CABAC writer or the virtual interface. estBit reads the same contexts
// to fill cost tables and codes nothing.
const UInt kMaxGt1Flags = 8;        // greater-1 flags per coefficient group
const int  kSignHidingDistance = 4; // scan distance from which the first sign of a group is hidden
const UInt kRemainBinReduction = 3; // prefix length below which levels need no escape
const UInt kMaxRiceParam = 4;
const int  kNumMpm = 3;

} // namespace

// C++ initialises members in the order the class declares them, not in the order of this list, so
// m_numContextModels must be declared before the views that take their place in the array from it.
// It starts at 0 and ends as the total that xCopyContextsFrom copies. The view order matters too:
// estBit treats the memory from m_cuQtCbfModel to the end of m_cuAbsModel as one run.
TEncSbac::TEncSbac()
    : m_bitIf(NULL)
    , m_slice(NULL)
    , m_binIf(NULL)
    , m_numContextModels(0)
    , m_cuSplitFlagModel(1, 1, NUM_SPLIT_FLAG_CTX, m_contextModels, m_numContextModels)
    , m_cuSkipFlagModel(1, 1, NUM_SKIP_FLAG_CTX, m_contextModels, m_numContextModels)
    , m_cuMergeFlagExtModel(1, 1, NUM_MERGE_FLAG_EXT_CTX, m_contextModels, m_numContextModels)
    , m_cuMergeIdxExtModel(1, 1, NUM_MERGE_IDX_EXT_CTX, m_contextModels, m_numContextModels)
    , m_cuPartSizeModel(1, 1, NUM_PART_SIZE_CTX, m_contextModels, m_numContextModels)
    , m_cuPredModeModel(1, 1, NUM_PRED_MODE_CTX, m_contextModels, m_numContextModels)
    , m_cuIntraPredModel(1, 1, NUM_ADI_CTX, m_contextModels, m_numContextModels)
    , m_cuChromaPredModel(1, 1, NUM_CHROMA_PRED_CTX, m_contextModels, m_numContextModels)
    , m_cuDeltaQpModel(1, 1, NUM_DELTA_QP_CTX, m_contextModels, m_numContextModels)
    , m_cuInterDirModel(1, 1, NUM_INTER_DIR_CTX, m_contextModels, m_numContextModels)
    , m_cuRefPicModel(1, 1, NUM_REF_NO_CTX, m_contextModels, m_numContextModels)
    , m_cuMvdModel(1, 1, NUM_MV_RES_CTX, m_contextModels, m_numContextModels)
    , m_cuQtCbfModel(1, 2, NUM_QT_CBF_CTX, m_contextModels, m_numContextModels)
    , m_cuTransSubdivFlagModel(1, 1, NUM_TRANS_SUBDIV_FLAG_CTX, m_contextModels, m_numContextModels)
    , m_cuQtRootCbfModel(1, 1, NUM_QT_ROOT_CBF_CTX, m_contextModels, m_numContextModels)
    , m_cuSigCoeffGroupModel(1, 2, NUM_SIG_CG_FLAG_CTX, m_contextModels, m_numContextModels)
    , m_cuSigModel(1, 1, NUM_SIG_FLAG_CTX, m_contextModels, m_numContextModels)
    , m_cuCtxLastX(1, 2, NUM_CTX_LAST_FLAG_XY, m_contextModels, m_numContextModels)
    , m_cuCtxLastY(1, 2, NUM_CTX_LAST_FLAG_XY, m_contextModels, m_numContextModels)
    , m_cuOneModel(1, 1, NUM_ONE_FLAG_CTX, m_contextModels, m_numContextModels)
    , m_cuAbsModel(1, 1, NUM_ABS_FLAG_CTX, m_contextModels, m_numContextModels)
    , m_mvpIdxModel(1, 1, NUM_MVP_IDX_CTX, m_contextModels, m_numContextModels)
    , m_cuAMPModel(1, 1, NUM_CU_AMP_CTX, m_contextModels, m_numContextModels)
    , m_saoMergeModel(1, 1, NUM_SAO_MERGE_FLAG_CTX, m_contextModels, m_numContextModels)
    , m_saoTypeIdxModel(1, 1, NUM_SAO_TYPE_IDX_CTX, m_contextModels, m_numContextModels)
    , m_transformSkipModel(1, 2, NUM_TRANSFORMSKIP_FLAG_CTX, m_contextModels, m_numContextModels)
    , m_cuTransquantBypassFlagModel(1, 1, NUM_CU_TRANSQUANT_BYPASS_FLAG_CTX, m_contextModels, m_numContextModels)
{
}

// Every view with its initialisation table, in layout order.
struct TEncSbac::ViewInit
{
    // A pointer to member instead of an object address, so that one static table serves all
    // instances; initContexts binds it to the current object.
    ContextModel3DBuffer TEncSbac::* view;
    const uint8_t* initTable;
};

// A new view needs a row here as well as in the constructor. Rows left out below NUM_VIEWS would
// be zero-initialised, and initContexts would then go through a null member pointer. The X and Y
// last-position views share INIT_LAST, so they start from equal states and drift apart only as
// bins are coded.
const TEncSbac::ViewInit TEncSbac::s_viewInits[TEncSbac::NUM_VIEWS] =
{
    { &TEncSbac::m_cuSplitFlagModel,            &INIT_SPLIT_FLAG[0][0] },
    { &TEncSbac::m_cuSkipFlagModel,             &INIT_SKIP_FLAG[0][0] },
    { &TEncSbac::m_cuMergeFlagExtModel,         &INIT_MERGE_FLAG_EXT[0][0] },
    { &TEncSbac::m_cuMergeIdxExtModel,          &INIT_MERGE_IDX_EXT[0][0] },
    { &TEncSbac::m_cuPartSizeModel,             &INIT_PART_SIZE[0][0] },
    { &TEncSbac::m_cuPredModeModel,             &INIT_PRED_MODE[0][0] },
    { &TEncSbac::m_cuIntraPredModel,            &INIT_INTRA_PRED_MODE[0][0] },
    { &TEncSbac::m_cuChromaPredModel,           &INIT_CHROMA_PRED_MODE[0][0] },
    { &TEncSbac::m_cuDeltaQpModel,              &INIT_DQP[0][0] },
    { &TEncSbac::m_cuInterDirModel,             &INIT_INTER_DIR[0][0] },
    { &TEncSbac::m_cuRefPicModel,               &INIT_REF_PIC[0][0] },
    { &TEncSbac::m_cuMvdModel,                  &INIT_MVD[0][0] },
    { &TEncSbac::m_cuQtCbfModel,                &INIT_QT_CBF[0][0] },
    { &TEncSbac::m_cuTransSubdivFlagModel,      &INIT_TRANS_SUBDIV_FLAG[0][0] },
    { &TEncSbac::m_cuQtRootCbfModel,            &INIT_QT_ROOT_CBF[0][0] },
    { &TEncSbac::m_cuSigCoeffGroupModel,        &INIT_SIG_CG_FLAG[0][0] },
    { &TEncSbac::m_cuSigModel,                  &INIT_SIG_FLAG[0][0] },
    { &TEncSbac::m_cuCtxLastX,                  &INIT_LAST[0][0] },
    { &TEncSbac::m_cuCtxLastY,                  &INIT_LAST[0][0] },
    { &TEncSbac::m_cuOneModel,                  &INIT_ONE_FLAG[0][0] },
    { &TEncSbac::m_cuAbsModel,                  &INIT_ABS_FLAG[0][0] },
    { &TEncSbac::m_mvpIdxModel,                 &INIT_MVP_IDX[0][0] },
    { &TEncSbac::m_cuAMPModel,                  &INIT_CU_AMP_POS[0][0] },
    { &TEncSbac::m_saoMergeModel,               &INIT_SAO_MERGE_FLAG[0][0] },
    { &TEncSbac::m_saoTypeIdxModel,             &INIT_SAO_TYPE_IDX[0][0] },
    { &TEncSbac::m_transformSkipModel,          &INIT_TRANSFORMSKIP_FLAG[0][0] },
    { &TEncSbac::m_cuTransquantBypassFlagModel, &INIT_CU_TRANSQUANT_BYPASS_FLAG[0][0] },
};

/* ---- slice set-up and coder state ---- */

void TEncSbac::resetEntropy()
{
    const int qp = m_slice->getSliceQp();
    SliceType sliceType = m_slice->getSliceType();
    // cabac_init_flag swaps the initialisation tables of P and B slices.
    if (sliceType != I_SLICE && m_slice->getCabacInitFlag())
        sliceType = sliceType == P_SLICE ? B_SLICE : P_SLICE;
    initContexts(sliceType, qp);
    m_binIf->start();
}

void TEncSbac::initContexts(SliceType sliceType, int qp)
{
    for (const ViewInit& v : s_viewInits)
        (this->*v.view).initBuffer(sliceType, qp, v.initTable);
}

// Ends a run of arithmetic-coded data: a terminating bin of 1, then the flush if requested, then a
// reset of the arithmetic coder. The order matters, since the terminating bin still belongs to the
// old run. Slice type and QP are unused and this body does not reload the contexts; resetEntropy
// does that.
void TEncSbac::updateContextTables(SliceType, int, bool executeFinish)
{
    m_binIf->encodeBinTrm(1);
    if (executeFinish)
        m_binIf->finish();
    m_binIf->resetBac();
}

void TEncSbac::setBitstream(TComBitIf* bitIf)
{
    // Kept here besides being handed to the bin coder because resetBits has to reset the sink
    // directly.
    m_bitIf = bitIf;
    m_binIf->init(bitIf);
}

// Resets both the bin coder and the sink, so setBitstream must have been called.
// getNumberOfWrittenBits asks the bin coder, so a cost measurement starts from this call.
void TEncSbac::resetBits()
{
    m_binIf->resetBits();
    m_bitIf->resetBits();
}

UInt TEncSbac::getNumberOfWrittenBits()
{
    return m_binIf->getNumWrittenBits();
}

void TEncSbac::codeTerminatingBit(UInt isLast)
{
    m_binIf->encodeBinTrm(isLast);
}

void TEncSbac::codeSliceFinish()
{
    m_binIf->finish();
}

// A raw copy, valid because the constructor lays out the views the same way in each instance. The
// two objects therefore agree on which index belongs to which syntax element.
void TEncSbac::xCopyContextsFrom(const TEncSbac* src)
{
    memcpy(m_contextModels, src->m_contextModels, m_numContextModels * sizeof(ContextModel));
}

// Copies the arithmetic coder's state and the contexts together, since the bits produced from here
// on depend on both. The slice and bitstream pointers of this object stay as they are.
void TEncSbac::load(const TEncSbac* src)
{
    m_binIf->copyState(src->m_binIf);
    xCopyContextsFrom(src);
}

// The reverse of load: dst is overwritten and this object is left unchanged.
void TEncSbac::store(TEncSbac* dst) const
{
    dst->load(this);
}

// Takes over the adapted probabilities but keeps this object's own arithmetic coder state, unlike
// load.
void TEncSbac::loadContexts(const TEncSbac* src)
{
    xCopyContextsFrom(src);
}

// A cheaper load for comparing luma intra modes. codeIntraDirLumaAng uses one context-coded bin
// type, with context 0 of this view, and bypass bins for the rest, so that single model and the
// bin coder's state are what has to be restored. The index is found by pointer difference, as both
// objects share one layout.
void TEncSbac::loadIntraDirModeLuma(const TEncSbac* src)
{
    m_binIf->copyState(src->m_binIf);
    const ptrdiff_t idx = &m_cuIntraPredModel.get(0, 0, 0) - m_contextModels;
    m_contextModels[idx] = src->m_contextModels[idx];
}

/* ---- binarisation helpers ---- */

// Truncated unary code with cMax maxSymbol, first bin in ctx[0], the others in ctx[offset].
void TEncSbac::xWriteUnaryMaxSymbol(UInt symbol, ContextModel* ctx, int offset, UInt maxSymbol)
{
    // With a maximum of 0 there is just one possible value, so no bin is needed.
    if (maxSymbol == 0)
        return;
    m_binIf->encodeBin(symbol ? 1 : 0, ctx[0]);
    if (symbol == 0)
        return;
    // Must be taken before the loop below counts symbol down to 0. For example, symbol 3 with
    // maximum 5 gives 1, 1, 1, 0, while symbol 5 gives five ones and no closing zero because the
    // maximum already ends the code.
    const bool codeLast = maxSymbol > symbol;
    while (--symbol)
        m_binIf->encodeBin(1, ctx[offset]);
    if (codeLast)
        m_binIf->encodeBin(0, ctx[offset]);
}

// k-th order Exp-Golomb code in bypass bins.
void TEncSbac::xWriteEpExGolomb(UInt symbol, UInt count)
{
    // Prefix, separator and suffix are gathered in one UInt, so the whole code has to fit in 32
    // bins. For symbol 5 and order 1: 5 >= 2 adds a prefix one, leaving 3 and order 2; then come
    // the zero and 3 in two bits, giving 1011.
    UInt bins = 0;
    int numBins = 0;
    while (symbol >= (UInt)(1 << count))
    {
        bins = 2 * bins + 1;
        numBins++;
        symbol -= 1 << count;
        count++;
    }
    bins = 2 * bins;
    numBins++;
    bins = (bins << count) | symbol;
    numBins += count;
    m_binIf->encodeBinsEP(bins, numBins);
}

// coeff_abs_level_remaining: Rice code with an Exp-Golomb escape.
template<class Bin>
void TEncSbac::xWriteCoefRemainExGolomb(Bin& bin, UInt symbol, UInt rParam)
{
    // The short form is a unary quotient closed by a zero, then rParam low bits. Symbol 5 with
    // rParam 1 has quotient 2, so it is written as 110 followed by 1.
    if (symbol < (kRemainBinReduction << rParam))
    {
        const UInt length = symbol >> rParam;
        bin.encodeBinsEP((1 << (length + 1)) - 2, length + 1);
        bin.encodeBinsEP(symbol & ((1 << rParam) - 1), rParam);
        return;
    }
    // In the escape form the suffix grows by one bit with each prefix one. Symbol 10 with rParam 1
    // loses 6 and becomes 4; the loop takes off 2 and stops at 2 with length 2. The prefix is 3 +
    // 2 + 1 - 1 = 5 bins, 11110, counting its closing zero, and the suffix is 10.
    UInt length = rParam;
    symbol -= kRemainBinReduction << rParam;
    while (symbol >= (UInt)(1 << length))
    {
        symbol -= 1 << length;
        length++;
    }
    const UInt prefixLength = kRemainBinReduction + length + 1 - rParam;
    bin.encodeBinsEP((1 << prefixLength) - 2, prefixLength);
    bin.encodeBinsEP(symbol, length);
}

/* ---- CU syntax ---- */

void TEncSbac::codeCUTransquantBypassFlag(TComDataCU* cu, UInt absPartIdx)
{
    m_binIf->encodeBin(cu->getCUTransquantBypass(absPartIdx) ? 1 : 0, m_cuTransquantBypassFlagModel.get(0, 0, 0));
}

void TEncSbac::codeSkipFlag(TComDataCU* cu, UInt absPartIdx)
{
    const UInt ctx = cu->getCtxSkipFlag(absPartIdx);
    m_binIf->encodeBin(cu->isSkipped(absPartIdx) ? 1 : 0, m_cuSkipFlagModel.get(0, 0, ctx));
}

void TEncSbac::codeMergeFlag(TComDataCU* cu, UInt absPartIdx)
{
    m_binIf->encodeBin(cu->getMergeFlag(absPartIdx) ? 1 : 0, m_cuMergeFlagExtModel.get(0, 0, 0));
}

// Truncated unary with the first bin context-coded and the others bypass. With five candidates,
// index 2 gives 1, 1, 0 and index 4 gives four ones without a closing zero. A single candidate
// writes nothing, and the test i + 1 < numCand also holds up for a count of 0, where numCand - 1
// would wrap.
void TEncSbac::codeMergeIndex(TComDataCU* cu, UInt absPartIdx)
{
    const UInt numCand = m_slice->getMaxNumMergeCand();
    const UInt mergeIdx = cu->getMergeIndex(absPartIdx);
    for (UInt i = 0; i + 1 < numCand; i++)
    {
        const UInt bin = i == mergeIdx ? 0 : 1;
        if (i == 0)
            m_binIf->encodeBin(bin, m_cuMergeIdxExtModel.get(0, 0, 0));
        else
            m_binIf->encodeBinEP(bin);
        if (!bin)
            break;
    }
}

void TEncSbac::codeSplitFlag(TComDataCU* cu, UInt absPartIdx, UInt depth)
{
    // A CU of the smallest size cannot be split, so the flag is absent and the decoder infers it.
    if (depth == g_maxCUDepth - g_addCUDepth)
        return;
    const UInt ctx = cu->getCtxSplitFlag(absPartIdx, depth);
    // The CU stores its final depth, so a stored depth greater than the level being visited means
    // that the tree splits here.
    const UInt split = cu->getDepth(absPartIdx) > depth ? 1 : 0;
    m_binIf->encodeBin(split, m_cuSplitFlagModel.get(0, 0, ctx));
}

void TEncSbac::codePartSize(TComDataCU* cu, UInt absPartIdx, UInt depth)
{
    const PartSize partSize = cu->getPartitionSize(absPartIdx);
    // Selects which part_mode bins exist. An intra CU may use NxN only at the smallest size, so
    // above that size its partition is implied and nothing is written.
    const bool minSize = depth == g_maxCUDepth - g_addCUDepth;
    if (cu->isIntra(absPartIdx))
    {
        if (minSize)
            m_binIf->encodeBin(partSize == PART_2Nx2N ? 1 : 0, m_cuPartSizeModel.get(0, 0, 0));
        return;
    }
    // Inter NxN is not available for an 8x8 CU, which makes the third bin needless there.
    // Asymmetric partitions are excluded at the smallest size, so the NxN bin and the AMP bins
    // cannot both occur in a call from here.
    const bool size8x8 = cu->getWidth(absPartIdx) == 8;
    const bool amp = !minSize && m_slice->getSPS()->getAMPAcc(depth);
    codePartSizeInter(partSize, minSize, size8x8, amp);
}

// Inter part_mode: 1 = 2Nx2N; 01(1) horizontal halves; 00(1) vertical halves; 000 NxN at the
// minimum size above 8x8; with AMP a context bin tells symmetric (1) from asymmetric, then a
// bypass bin the position.
void TEncSbac::codePartSizeInter(PartSize partSize, bool minSize, bool size8x8, bool amp)
{
    ContextModel* ctx = m_cuPartSizeModel.get(0, 0);
    if (partSize == PART_2Nx2N)
    {
        m_binIf->encodeBin(1, ctx[0]);
        return;
    }
    m_binIf->encodeBin(0, ctx[0]);
    const bool horizontal = partSize == PART_2NxN || partSize == PART_2NxnU || partSize == PART_2NxnD;
    if (horizontal)
        m_binIf->encodeBin(1, ctx[1]);
    else
    {
        m_binIf->encodeBin(0, ctx[1]);
        // The third bin tells Nx2N from NxN. Without it the two zeros already mean Nx2N, or a
        // vertical asymmetric split that the AMP bins settle.
        if (minSize && !size8x8)
            m_binIf->encodeBin(partSize == PART_NxN ? 0 : 1, ctx[2]);
    }
    if (!amp || partSize == PART_NxN)
        return;
    const bool symmetric = partSize == PART_2NxN || partSize == PART_Nx2N;
    // With AMP on, 2NxnD becomes 0, 1, then 0 for asymmetric and a bypass 1 for the second
    // position. Nx2N becomes 0, 0, then 1 for symmetric and ends there.
    m_binIf->encodeBin(symmetric ? 1 : 0, m_cuAMPModel.get(0, 0, 0));
    if (!symmetric)
        m_binIf->encodeBinEP(partSize == PART_2NxnD || partSize == PART_nRx2N ? 1 : 0);
}

void TEncSbac::codePredMode(TComDataCU* cu, UInt absPartIdx)
{
    m_binIf->encodeBin(cu->isIntra(absPartIdx) ? 1 : 0, m_cuPredModeModel.get(0, 0, 0));
}

void TEncSbac::codeIPCMInfo(TComDataCU* cu, UInt absPartIdx)
{
    const bool pcm = cu->getIPCMFlag(absPartIdx);
    // The PCM flag goes out as a terminating bin because raw samples may follow it, and the
    // arithmetic codeword has to be closed before them.
    m_binIf->encodeBinTrm(pcm ? 1 : 0);
    if (!pcm)
        return;

    m_binIf->encodePCMAlignBits();
    // absPartIdx counts 4x4 luma blocks, which hold 16 luma samples and 4 samples of each chroma
    // plane in 4:2:0. Index 4 therefore starts at luma sample 64 and chroma sample 16.
    const UInt lumaOffset = absPartIdx << 4;
    const UInt chromaOffset = absPartIdx << 2;
    const UInt width = cu->getWidth(absPartIdx);
    const TComSPS* sps = m_slice->getSPS();
    const UInt lumaBits = sps->getPCMBitDepthLuma();
    const UInt chromaBits = sps->getPCMBitDepthChroma();
    const pixel* planes[3] = { cu->getPCMSampleY() + lumaOffset, cu->getPCMSampleCb() + chromaOffset,
                               cu->getPCMSampleCr() + chromaOffset };
    const UInt counts[3] = { width * width, width * width / 4, width * width / 4 };
    for (int c = 0; c < 3; c++)
        for (UInt i = 0; i < counts[c]; i++)
            m_binIf->xWritePCMCode(planes[c][i], c ? chromaBits : lumaBits);
    // The raw samples interrupted the arithmetic codeword, so the coder begins a new interval
    // before the next bin.
    m_binIf->resetBac();
}

void TEncSbac::codeTransformSubdivFlag(UInt symbol, UInt ctx)
{
    m_binIf->encodeBin(symbol, m_cuTransSubdivFlagModel.get(0, 0, ctx));
}

void TEncSbac::codeQtCbf(TComDataCU* cu, UInt absPartIdx, TextType ttype, UInt trDepth)
{
    const UInt ctx = cu->getCtxQtCbf(ttype, trDepth);
    const UInt cbf = cu->getCbf(absPartIdx, ttype, trDepth);
    // Cb and Cr share the second row of contexts; luma has the first.
    m_binIf->encodeBin(cbf, m_cuQtCbfModel.get(0, ttype == TEXT_LUMA ? 0 : 1, ctx));
}

// Uses the same context as codeQtCbf would, so the price of an empty block matches what coding a
// zero flag costs, but the cbf stored in the CU is not consulted.
void TEncSbac::codeQtCbfZero(TComDataCU* cu, TextType ttype, UInt trDepth)
{
    const UInt ctx = cu->getCtxQtCbf(ttype, trDepth);
    m_binIf->encodeBin(0, m_cuQtCbfModel.get(0, ttype == TEXT_LUMA ? 0 : 1, ctx));
}

void TEncSbac::codeQtRootCbf(TComDataCU* cu, UInt absPartIdx)
{
    m_binIf->encodeBin(cu->getQtRootCbf(absPartIdx) ? 1 : 0, m_cuQtRootCbfModel.get(0, 0, 0));
}

void TEncSbac::codeQtRootCbfZero(TComDataCU*)
{
    m_binIf->encodeBin(0, m_cuQtRootCbfModel.get(0, 0, 0));
}

void TEncSbac::codeIntraDirLumaAng(TComDataCU* cu, UInt absPartIdx, bool isMultiple)
{
    const UInt numParts = isMultiple && cu->getPartitionSize(absPartIdx) == PART_NxN ? 4 : 1;
    // A quarter of the CU's partition count, which is the distance between its NxN parts. With
    // g_maxCUDepth 4 and CU depth 3 this is (256 >> 6) >> 2 = 1.
    const UInt partOffset = ((1u << (2 * g_maxCUDepth)) >> (2 * cu->getDepth(absPartIdx))) >> 2;
    UInt dir[4];
    int preds[4][kNumMpm];
    int predIdx[4];

    // The syntax places the most-probable-mode flags of the parts before any of their mode data.
    // That is why there are two loops, with the predictors and the match index kept for the second
    // one.
    for (UInt j = 0; j < numParts; j++)
    {
        dir[j] = cu->getLumaIntraDir(absPartIdx + partOffset * j);
        cu->getIntraDirLumaPredictor(absPartIdx + partOffset * j, preds[j], NULL);
        predIdx[j] = -1;
        for (int i = 0; i < kNumMpm; i++)
            if ((int)dir[j] == preds[j][i])
                predIdx[j] = i;
        m_binIf->encodeBin(predIdx[j] != -1 ? 1 : 0, m_cuIntraPredModel.get(0, 0, 0));
    }

    for (UInt j = 0; j < numParts; j++)
    {
        if (predIdx[j] != -1)
        {
            // Truncated unary over three candidates: index 0 gives 0, index 1 gives 10 and index 2
            // gives 11.
            m_binIf->encodeBinEP(predIdx[j] ? 1 : 0);
            if (predIdx[j])
                m_binIf->encodeBinEP(predIdx[j] - 1);
            continue;
        }
        int* p = preds[j];
        // Takes the three predictors out of the numbering, so that 35 modes become 32 and fit five
        // bins. The comparison must run from the largest predictor down: mode 2 with predictors 0,
        // 1 and 26 goes 2, 1, 0. Starting from the smallest would stop at 1, the code of mode 3.
        std::sort(p, p + kNumMpm);
        UInt rem = dir[j];
        for (int i = kNumMpm - 1; i >= 0; i--)
            if ((int)rem > p[i])
                rem--;
        m_binIf->encodeBinsEP(rem, 5);
    }
}

void TEncSbac::codeIntraDirChroma(TComDataCU* cu, UInt absPartIdx)
{
    const UInt dir = cu->getChromaIntraDir(absPartIdx);
    // An explicit mode equal to the luma direction predicts the same as the derived one, so both
    // take the one-bin form.
    if (dir == DM_CHROMA_IDX || dir == cu->getLumaIntraDir(absPartIdx))
    {
        m_binIf->encodeBin(0, m_cuChromaPredModel.get(0, 0, 0));
        return;
    }
    UInt modes[NUM_CHROMA_MODE];
    cu->getAllowedChromaDir(absPartIdx, modes);
    UInt idx = 0;
    // The position in the allowed list is what gets coded. It goes out in two bins, so the mode
    // has to be among the first four entries.
    while (idx < NUM_CHROMA_MODE - 1 && modes[idx] != dir)
        idx++;
    m_binIf->encodeBin(1, m_cuChromaPredModel.get(0, 0, 0));
    m_binIf->encodeBinsEP(idx, 2);
}

void TEncSbac::codeInterDir(TComDataCU* cu, UInt absPartIdx)
{
    // The stored direction is 1 for list 0, 2 for list 1 and 3 for both, so it must not be 0 here.
    // After the subtraction 2 means bi-prediction, and 0 or 1 is the list number coded in context
    // 4.
    const UInt interDir = cu->getInterDir(absPartIdx) - 1;
    ContextModel* ctx = m_cuInterDirModel.get(0, 0);
    const PartSize partSize = cu->getPartitionSize(absPartIdx);
    const UInt cuWidth = cu->getWidth(absPartIdx);
    // Bi-prediction is not allowed for 8x4 and 4x8 PUs, so their first bin is absent.
    const bool smallPu = cuWidth == 8 && partSize != PART_2Nx2N;
    if (!smallPu)
        m_binIf->encodeBin(interDir == 2 ? 1 : 0, ctx[cu->getCtxInterDir(absPartIdx)]);
    if (interDir < 2)
        m_binIf->encodeBin(interDir, ctx[4]);
}

// Truncated unary with cMax numRef - 1: the first two bins in contexts, the rest bypass.
void TEncSbac::codeRefFrmIdx(TComDataCU* cu, UInt absPartIdx, RefPicList list)
{
    const UInt refIdx = (UInt)cu->getCUMvField(list)->getRefIdx(absPartIdx);
    // The list must hold at least one reference, or the subtraction wraps. One reference gives a
    // maximum of 0 and writes nothing. With four references, index 2 gives 1 and 1 in contexts 0
    // and 1, then a bypass 0.
    const UInt maxIdx = (UInt)m_slice->getNumRefIdx(list) - 1;
    ContextModel* ctx = m_cuRefPicModel.get(0, 0);
    for (UInt i = 0; i < maxIdx; i++)
    {
        const UInt bin = refIdx > i ? 1 : 0;
        if (i < 2)
            m_binIf->encodeBin(bin, ctx[i]);
        else
            m_binIf->encodeBinEP(bin);
        if (!bin)
            break;
    }
}

void TEncSbac::codeMvd(TComDataCU* cu, UInt absPartIdx, RefPicList list)
{
    // With mvd_l1_zero_flag set, the list 1 difference of a bi-predicted PU is defined as zero and
    // is not sent.
    if (list == REF_PIC_LIST_1 && m_slice->getMvdL1ZeroFlag() && cu->getInterDir(absPartIdx) == 3)
        return;
    const MV mvd = cu->getCUMvField(list)->getMvd(absPartIdx);
    const int hor = mvd.x;
    const int ver = mvd.y;
    const UInt horAbs = (UInt)abs(hor);
    const UInt verAbs = (UInt)abs(ver);
    ContextModel* ctx = m_cuMvdModel.get(0, 0);

    // The zero and greater-1 flags of both components come first, grouping the context-coded bins
    // ahead of the bypass bins. A difference of (-3, 0) gives 1, 0, then 1 for x being greater
    // than 1, then 01 for the remainder 1 in order-1 Exp-Golomb, and 1 for the minus sign.
    m_binIf->encodeBin(horAbs ? 1 : 0, ctx[0]);
    m_binIf->encodeBin(verAbs ? 1 : 0, ctx[0]);
    if (horAbs)
        m_binIf->encodeBin(horAbs > 1 ? 1 : 0, ctx[1]);
    if (verAbs)
        m_binIf->encodeBin(verAbs > 1 ? 1 : 0, ctx[1]);
    if (horAbs)
    {
        if (horAbs > 1)
            xWriteEpExGolomb(horAbs - 2, 1);
        m_binIf->encodeBinEP(hor < 0 ? 1 : 0);
    }
    if (verAbs)
    {
        if (verAbs > 1)
            xWriteEpExGolomb(verAbs - 2, 1);
        m_binIf->encodeBinEP(ver < 0 ? 1 : 0);
    }
}

void TEncSbac::codeMVPIdx(TComDataCU* cu, UInt absPartIdx, RefPicList list)
{
    m_binIf->encodeBin(cu->getMVPIdx(list, absPartIdx) ? 1 : 0, m_mvpIdxModel.get(0, 0, 0));
}

void TEncSbac::codeDeltaQP(TComDataCU* cu, UInt absPartIdx)
{
    // A QP of 40 against a reference of 10 gives 30, which becomes (30 + 78) % 52 - 26 = -22.
    // Adding 78 instead of 26 keeps the left operand of % non-negative for differences down to
    // -78; in C++ a negative one would give a negative remainder.
    int dqp = cu->getQP(absPartIdx) - cu->getRefQP(absPartIdx);
    // Wrap into [-26, 25]: the decoder adds the delta modulo 52.
    dqp = (dqp + 78) % 52 - 26;
    const UInt absDqp = (UInt)abs(dqp);
    // The magnitude splits into a context-coded prefix of up to 5 and an order-0 Exp-Golomb
    // remainder. A magnitude of 7 gives five ones without a closing zero, then 101 for the
    // remainder 2, then the sign.
    const UInt prefix = std::min(absDqp, 5u);
    xWriteUnaryMaxSymbol(prefix, m_cuDeltaQpModel.get(0, 0), 1, 5);
    if (absDqp >= 5)
        xWriteEpExGolomb(absDqp - 5, 0);
    if (absDqp)
        m_binIf->encodeBinEP(dqp < 0 ? 1 : 0);
}

void TEncSbac::codeTransformSkipFlags(TComDataCU* cu, UInt absPartIdx, UInt width, UInt height, TextType ttype)
{
    // The flag exists just for 4x4 blocks that go through the transform stage; in other cases it
    // is not sent.
    if (cu->getCUTransquantBypass(absPartIdx) || width != 4 || height != 4)
        return;
    const UInt skip = cu->getTransformSkip(absPartIdx, ttype);
    m_binIf->encodeBin(skip, m_transformSkipModel.get(0, ttype == TEXT_LUMA ? 0 : 1, 0));
}

/* ---- residual ---- */

void TEncSbac::codeCoeffNxN(TComDataCU* cu, int32_t* coeff, UInt absPartIdx, UInt width, UInt height,
                            UInt, TextType ttype)
{
    // An all-zero block must stop here: xCodeResidual searches backwards for the last level
    // without a lower bound, and its syntax cannot express an empty block.
    int32_t any = 0;
    for (UInt i = 0; i < width * height; i++)
        any |= coeff[i];
    if (!any)
        return;

    const TComPPS* pps = m_slice->getPPS();
    if (pps->getUseTransformSkip())
        codeTransformSkipFlags(cu, absPartIdx, width, height, ttype);

    const bool isLuma = ttype == TEXT_LUMA;
    const UInt scanIdx = cu->getCoefScanIdx(absPartIdx, width, isLuma, cu->isIntra(absPartIdx));
    // Hiding a sign relies on the parity of the levels, which the quantiser can adjust. Lossless
    // CUs must keep their levels exactly, so their signs are all sent.
    const bool signHiding = pps->getSignHideFlag() && !cu->getCUTransquantBypass(absPartIdx);
    codeResidual(coeff, g_convertToBit[width] + 2, scanIdx, isLuma, signHiding);
}

// last_sig_coeff_x/y: context-coded prefixes, then bypass suffixes.
template<class Bin>
void TEncSbac::xCodeLastSignificantXY(Bin& bin, UInt posX, UInt posY, UInt log2Size, bool isLuma, UInt scanIdx)
{
    // For the vertical scan the syntax carries the coordinates swapped, so x and y change places
    // before either is binarised.
    if (scanIdx == SCAN_VER)
        std::swap(posX, posY);
    const UInt groupX = g_groupIdx[posX];
    const UInt groupY = g_groupIdx[posY];
    const UInt maxGroup = g_groupIdx[(1 << log2Size) - 1];
    // Picks the context range for the block size. For luma, sizes 4, 8, 16 and 32 start at 0, 3, 6
    // and 10, with shifts 0, 1, 1 and 1; chroma starts at 0 and shifts by 0 to 3.
    // estLastPrefixBits repeats these formulas, so the two must change together or the estimates
    // will not match the coded bins.
    const UInt ctxOffset = isLuma ? 3 * (log2Size - 2) + ((log2Size - 1) >> 2) : 0;
    const UInt ctxShift = isLuma ? (log2Size + 1) >> 2 : log2Size - 2;
    ContextModel* ctxX = m_cuCtxLastX.get(0, isLuma ? 0 : 1) + ctxOffset;
    ContextModel* ctxY = m_cuCtxLastY.get(0, isLuma ? 0 : 1) + ctxOffset;

    UInt k = 0;
    for (; k < groupX; k++)
        bin.encodeBin(1, ctxX[k >> ctxShift]);
    // The largest prefix needs no closing zero, because the block size already bounds it.
    if (groupX < maxGroup)
        bin.encodeBin(0, ctxX[k >> ctxShift]);
    for (k = 0; k < groupY; k++)
        bin.encodeBin(1, ctxY[k >> ctxShift]);
    if (groupY < maxGroup)
        bin.encodeBin(0, ctxY[k >> ctxShift]);

    // Both suffixes follow both prefixes. Groups up to 3 hold a single position and need no
    // suffix; group 6 takes (6 - 2) >> 1 = 2 bypass bins for the distance from its first position.
    if (groupX > 3)
        bin.encodeBinsEP(posX - g_minInGroup[groupX], (groupX - 2) >> 1);
    if (groupY > 3)
        bin.encodeBinsEP(posY - g_minInGroup[groupY], (groupY - 2) >> 1);
}

void TEncSbac::codeLastSignificantXY(UInt posX, UInt posY, UInt log2Size, bool isLuma, UInt scanIdx)
{
    xCodeLastSignificantXY(*m_binIf, posX, posY, log2Size, isLuma, scanIdx);
}

// Codes the last position, then walks the 4x4 groups and the positions within them backwards from
// there to DC. At least one level must be non-zero. The bin sink is a template parameter so that
// one body serves the tally, direct and virtual paths and yields the same sequence of bins for
// each.
template<class Bin>
void TEncSbac::xCodeResidual(Bin& bin, const int32_t* coeff, UInt log2Size, UInt scanIdx, bool isLuma,
                             bool signHiding)
{
    const UInt width = 1 << log2Size;
    const UInt log2Groups = log2Size - 2;
    const uint32_t* scan = g_sigLastScan[scanIdx][log2Size - 1];
    const uint32_t* groupScan = groupScanOrder(log2Size, scanIdx);
    const TextType ttype = isLuma ? TEXT_LUMA : TEXT_CHROMA;

    // Each scan group is a 4x4 block of the TU.
    auto groupCoded = [&](UInt cgBlk) {
        // Turns a group number into the address of its top-left coefficient. In a 16x16 block,
        // group 6 lies in row 1, column 2, so the offset is 64 + 8 = 72.
        return TComTrQuant::groupHasLevel(coeff + ((cgBlk >> log2Groups) << (log2Size + 2))
                                          + ((cgBlk & ((1 << log2Groups) - 1)) << 2), width);
    };

    // The last group holding a level, then the last level in it.
    const int numGroups = 1 << (2 * log2Groups);
    // Group 0 is not tested: if no later group holds a level it must be there, as the block is not
    // empty. The scan inside the group relies on this to stop.
    int lastGroupFound = numGroups - 1;
    while (lastGroupFound > 0 && !groupCoded(groupScan[lastGroupFound]))
        lastGroupFound--;
    int lastScanPos = 16 * lastGroupFound + 15;
    while (!coeff[scan[lastScanPos]])
        lastScanPos--;
    const UInt lastBlkPos = scan[lastScanPos];
    xCodeLastSignificantXY(bin, lastBlkPos & (width - 1), lastBlkPos >> log2Size, log2Size, isLuma, scanIdx);

    ContextModel* sigCtx = m_cuSigModel.get(0, 0) + (isLuma ? 0 : NUM_SIG_FLAG_CTX_LUMA);
    ContextModel* cgCtx = m_cuSigCoeffGroupModel.get(0, isLuma ? 0 : 1);

    // Sized for a 32x32 block, which has 64 groups. The flags must start at zero because the
    // context of a group is derived from its neighbours' flags.
    uint32_t groupFlags[64];
    memset(groupFlags, 0, sizeof(uint32_t) * numGroups);
    // Starting at 1 keeps the first coded group from moving to the higher context set, as there is
    // no earlier group to depend on.
    UInt c1 = 1;
    const int lastGroup = lastScanPos >> 4;
    for (int g = lastGroup; g >= 0; g--)
    {
        const UInt cgBlk = groupScan[g];
        const UInt cgX = cgBlk & ((1 << log2Groups) - 1);
        const UInt cgY = cgBlk >> log2Groups;
        const int firstPos = g << 4;
        int pos = firstPos + 15;

        UInt absCoeff[16];
        UInt numNonZero = 0;
        UInt signs = 0;
        int firstNZPos = 16 * 64;
        int lastNZPos = -1;
        if (g == lastGroup)
        {
            // The last position already tells the decoder that this level is non-zero, so it is
            // recorded without a significance flag and the walk begins one position below it.
            const int level = coeff[lastBlkPos];
            absCoeff[numNonZero++] = (UInt)abs(level);
            signs = level < 0 ? 1 : 0;
            firstNZPos = lastNZPos = lastScanPos;
            pos = lastScanPos - 1;
        }

        // The flags of the last group and of the DC group are inferred as 1 and not written. The
        // DC group may still turn out empty, which the numNonZero test below handles.
        if (g == lastGroup || g == 0)
            groupFlags[cgBlk] = 1;
        else
        {
            const UInt coded = groupCoded(cgBlk) ? 1 : 0;
            groupFlags[cgBlk] = coded;
            const UInt ctx = TComTrQuant::getSigCoeffGroupCtxInc(groupFlags, cgX, cgY, width, width);
            bin.encodeBin(coded, cgCtx[ctx]);
            if (!coded)
                continue;
        }

        // The DC flag of an inner group is inferred when no other position is significant.
        const bool inferDc = g > 0 && g < lastGroup;
        const TComTrQuant::SigCtxMap sigMap = TComTrQuant::sigCtxMap(
            TComTrQuant::calcPatternSigCtx(groupFlags, cgX, cgY, width, width), scanIdx, cgBlk == 0, log2Size, ttype);
        for (; pos >= firstPos; pos--)
        {
            const UInt blkPos = scan[pos];
            const int level = coeff[blkPos];
            const UInt sig = level != 0;
            // Once an inner group is marked as coded and its other 15 positions are zero, its
            // first position must be non-zero, so the flag would carry no information.
            if (pos > firstPos || !inferDc || numNonZero)
            {
                const int ctx = pos ? sigMap.map[4 * ((blkPos >> log2Size) & 3) + (blkPos & 3)] + sigMap.offset : 0;
                bin.encodeBin(sig, sigCtx[ctx]);
            }
            // Without branches on significance, which no predictor learns: a zero level writes past the
            // levels kept and changes nothing else (the first level seen is the group's last).
            absCoeff[numNonZero] = (UInt)abs(level);
            // The sign shifts in just for a non-zero level, so the first level in coding order
            // ends up in the highest bit, which is the order encodeBinsEP sends them in.
            signs = (signs << sig) | (level < 0 ? 1 : 0);
            lastNZPos = numNonZero ? lastNZPos : pos;
            firstNZPos = sig ? pos : firstNZPos;
            numNonZero += sig;
        }
        if (!numNonZero)
            continue;

        // Luma groups beyond the DC group use sets 2 and 3; the luma DC group and all chroma
        // groups use 0 and 1. The higher set of a pair is taken when the previous group with
        // levels ended with c1 at 0, meaning that one of its flagged levels exceeded 1.
        UInt ctxSet = (g > 0 && isLuma) ? 2 : 0;
        if (c1 == 0)
            ctxSet++;
        // The hidden sign belongs to the level nearest DC, which was shifted in last, so dropping
        // the lowest bit removes it. Five levels with signs 10110 are sent as the four bins 1011,
        // and the decoder takes the fifth sign from the parity of the level sum.
        const bool hideSign = signHiding && lastNZPos - firstNZPos >= kSignHidingDistance;
        xCodeGroupLevels(bin, absCoeff, numNonZero, hideSign ? signs >> 1 : signs, numNonZero - (hideSign ? 1 : 0),
                         ctxSet, isLuma, c1);
    }
}

// Greater-1 and greater-2 flags, signs and remaining levels of one coefficient group, levels in
// reverse scan order. c1 is the greater-1 context state, which the next group's context set depends on.
template<class Bin>
void TEncSbac::xCodeGroupLevels(Bin& bin, const UInt* absCoeff, UInt numNonZero, UInt signs, UInt numSigns,
                                UInt ctxSet, bool isLuma, UInt& c1)
{
    ContextModel* gt1Ctx = m_cuOneModel.get(0, 0) + (isLuma ? 0 : NUM_ONE_FLAG_CTX_LUMA) + 4 * ctxSet;
    ContextModel* gt2Ctx = m_cuAbsModel.get(0, 0) + (isLuma ? 0 : NUM_ABS_FLAG_CTX_LUMA) + ctxSet;

    c1 = 1;
    int firstC2Idx = -1;
    const UInt numC1Flags = std::min(numNonZero, kMaxGt1Flags);
    // The next context state by (state, flag), and the first flag set kept, without branches on the flags.
    static const uint8_t nextC1[4][2] = { { 0, 0 }, { 2, 0 }, { 3, 0 }, { 3, 0 } };
    for (UInt idx = 0; idx < numC1Flags; idx++)
    {
        const UInt greater1 = absCoeff[idx] > 1 ? 1 : 0;
        bin.encodeBin(greater1, gt1Ctx[c1]);
        firstC2Idx = firstC2Idx == -1 && greater1 ? (int)idx : firstC2Idx;
        // The state climbs from 1 to 3 while levels equal 1 and falls to 0 at the first greater
        // one, where it stays for the rest of the group.
        c1 = nextC1[c1][greater1];
    }
    // At most one greater-2 flag is sent per group, for the first level above 1 among the flagged
    // ones.
    if (firstC2Idx != -1)
        bin.encodeBin(absCoeff[firstC2Idx] > 2 ? 1 : 0, *gt2Ctx);

    bin.encodeBinsEP(signs, (int)numSigns);

    // Here each level is known to be exactly 1, so nothing remains to be sent.
    if (firstC2Idx == -1 && numNonZero <= kMaxGt1Flags)
        return;
    UInt riceParam = 0;
    bool firstGreater2 = true;
    for (UInt idx = 0; idx < numNonZero; idx++)
    {
        // The base is the smallest level the flags could not describe fully. For levels 1, 4, 2, 1
        // the second has base 3 and sends 1, then the third has base 2 and sends 0. Levels past
        // the eighth have no flags and use base 1.
        const UInt baseLevel = idx < kMaxGt1Flags ? (firstGreater2 ? 3 : 2) : 1;
        if (absCoeff[idx] >= baseLevel)
        {
            xWriteCoefRemainExGolomb(bin, absCoeff[idx] - baseLevel, riceParam);
            // The Rice parameter adapts upwards within a group and starts again at 0 in the next.
            // A level of 4 raises it from 0 to 1, after which it takes a level above 6 to raise it
            // again.
            if (absCoeff[idx] > 3u << riceParam)
                riceParam = std::min(riceParam + 1, kMaxRiceParam);
        }
        if (absCoeff[idx] >= 2)
            firstGreater2 = false;
    }
}

void TEncSbac::codeResidual(const int32_t* coeff, UInt log2Size, UInt scanIdx, bool isLuma, bool signHiding)
{
    // A counting coder gets its bins through a local tally that is added once at the end, and a
    // real CABAC writer is called through its concrete type. Both avoid a virtual call per bin;
    // other coders fall back to the interface.
    if (TEncBinCABACCounter* counter = m_binIf->getCounter())
    {
        TEncBinTally tally;
        xCodeResidual(tally, coeff, log2Size, scanIdx, isLuma, signHiding);
        counter->add(tally);
    }
    else if (TEncBinCABAC* cabac = m_binIf->getTEncBinCABAC())
    {
        TEncBinDirect direct{ *cabac };
        xCodeResidual(direct, coeff, log2Size, scanIdx, isLuma, signHiding);
    }
    else
        xCodeResidual(*m_binIf, coeff, log2Size, scanIdx, isLuma, signHiding);
}

/* ---- SAO ---- */

void TEncSbac::codeSAOSign(UInt sign)
{
    m_binIf->encodeBinEP(sign);
}

// Truncated unary in bypass bins.
void TEncSbac::codeSaoMaxUvlc(UInt value, UInt maxValue)
{
    if (maxValue == 0)
        return;
    // A value of 3 with maximum 7 is sent as 1110, and 7 as seven ones with no closing zero.
    // Larger values are clamped to the maximum.
    const bool codeLast = value < maxValue;
    UInt numOnes = std::min(value, maxValue);
    UInt bins = (1u << numOnes) - 1;
    int numBins = (int)numOnes;
    if (codeLast)
    {
        bins <<= 1;
        numBins++;
    }
    m_binIf->encodeBinsEP(bins, numBins);
}

void TEncSbac::codeSaoMerge(UInt flag)
{
    m_binIf->encodeBin(flag ? 1 : 0, m_saoMergeModel.get(0, 0, 0));
}

// 0 off; 1..4 edge offset; 5 band offset.
void TEncSbac::codeSaoTypeIdx(UInt code)
{
    if (code == 0)
    {
        m_binIf->encodeBin(0, m_saoTypeIdxModel.get(0, 0, 0));
        return;
    }
    // The second bin is 1 for edge offset and 0 for band offset. The four edge classes give the
    // same two bins here, so the class has to be sent as separate syntax.
    m_binIf->encodeBin(1, m_saoTypeIdxModel.get(0, 0, 0));
    m_binIf->encodeBinEP(code <= 4 ? 1 : 0);
}

void TEncSbac::codeSaoUflc(UInt length, UInt value)
{
    // Fixed-length code with the highest bit first; value must fit in length bits.
    m_binIf->encodeBinsEP(value, (int)length);
}

/* ---- bit estimates ---- */

// Every search candidate starts from the same coder state, so the same estimate is asked for often:
// the residual contexts (cbf to greater-2 views, contiguous) tell whether est already holds it.
void TEncSbac::estBit(estBitsSbacStruct* est, int width, int height, TextType ttype)
{
    const bool isLuma = ttype == TEXT_LUMA;
    const ContextModel* first = m_cuQtCbfModel.get(0, 0);
    // The run has to cover each context that xEstBit reads, or a change in one left out would go
    // unnoticed and stale costs would be reused. A view added to the estimate must therefore lie
    // between these two.
    const size_t bytes = (size_t)((m_cuAbsModel.get(0, 0) + m_cuAbsModel.getSize()) - first) * sizeof(ContextModel);
    const bool keyed = bytes <= sizeof(est->sourceContexts);
    if (keyed && est->sourceWidth == width && est->sourceHeight == height && est->sourceLuma == isLuma
        && !memcmp(est->sourceContexts, first, bytes))
        return;
    xEstBit(est, width, height, isLuma);
    // If the run does not fit the key buffer, a width of 0 is stored. No real block has that
    // width, so the table is computed afresh on each call.
    est->sourceWidth = keyed ? width : 0;
    est->sourceHeight = height;
    est->sourceLuma = isLuma;
    if (keyed)
        memcpy(est->sourceContexts, first, bytes);
}

void TEncSbac::xEstBit(estBitsSbacStruct* est, int width, int height, bool isLuma)
{
    ContextModel* cbf = m_cuQtCbfModel.get(0, 0);
    // Covers the luma and chroma rows together, whichever component is being estimated, while the
    // residual tables below are filled for one component type.
    for (int c = 0; c < 2 * NUM_QT_CBF_CTX; c++)
        for (UInt b = 0; b < 2; b++)
            est->cbfBits[c][b] = cbf[c].getEntropyBits(b);
    ContextModel* rootCbf = m_cuQtRootCbfModel.get(0, 0);
    for (int c = 0; c < NUM_QT_ROOT_CBF_CTX; c++)
        for (UInt b = 0; b < 2; b++)
            est->rootCbfBits[c][b] = rootCbf[c].getEntropyBits(b);

    ContextModel* cg = m_cuSigCoeffGroupModel.get(0, isLuma ? 0 : 1);
    for (int c = 0; c < NUM_SIG_CG_FLAG_CTX; c++)
        for (UInt b = 0; b < 2; b++)
            est->sigCgBits[c][b] = cg[c].getEntropyBits(b);

    // Significance contexts the block size can reach: 1..8 for 4x4, the 8x8 set, or the large set.
    int firstCtx = 1, numCtx = 8;
    // For luma the large set is contexts 21 to 26 and the 8x8 set 9 to 20; for chroma they are 12
    // to 14 and 9 to 11. Entries outside the chosen range are not refreshed, so the table must be
    // used just for the size it was asked for.
    if (std::max(width, height) >= 16)
    {
        firstCtx = isLuma ? 21 : 12;
        numCtx = isLuma ? 6 : 3;
    }
    else if (width == 8)
    {
        firstCtx = 9;
        numCtx = isLuma ? 12 : 3;
    }
    ContextModel* sig = m_cuSigModel.get(0, 0) + (isLuma ? 0 : NUM_SIG_FLAG_CTX_LUMA);
    for (UInt b = 0; b < 2; b++)
    {
        // Context 0 belongs to the DC position and is needed at each size, so it is filled outside
        // the range.
        est->sigBits[0][b] = sig[0].getEntropyBits(b);
        for (int c = firstCtx; c < firstCtx + numCtx; c++)
            est->sigBits[c][b] = sig[c].getEntropyBits(b);
    }

    estLastPrefixBits(est->lastXBits, m_cuCtxLastX.get(0, isLuma ? 0 : 1), width, isLuma);
    estLastPrefixBits(est->lastYBits, m_cuCtxLastY.get(0, isLuma ? 0 : 1), height, isLuma);

    ContextModel* gt1 = m_cuOneModel.get(0, 0) + (isLuma ? 0 : NUM_ONE_FLAG_CTX_LUMA);
    const int numGt1 = isLuma ? NUM_ONE_FLAG_CTX_LUMA : NUM_ONE_FLAG_CTX_CHROMA;
    for (int c = 0; c < numGt1; c++)
        for (UInt b = 0; b < 2; b++)
            est->gt1Bits[c][b] = gt1[c].getEntropyBits(b);
    ContextModel* gt2 = m_cuAbsModel.get(0, 0) + (isLuma ? 0 : NUM_ABS_FLAG_CTX_LUMA);
    const int numGt2 = isLuma ? NUM_ABS_FLAG_CTX_LUMA : NUM_ABS_FLAG_CTX_CHROMA;
    for (int c = 0; c < numGt2; c++)
        for (UInt b = 0; b < 2; b++)
            est->gt2Bits[c][b] = gt2[c].getEntropyBits(b);
}

// bits[g] = cost of the last-position prefix value g for a side of the given size.
void TEncSbac::estLastPrefixBits(int32_t* bits, ContextModel* ctx, int size, bool isLuma)
{
    // Repeats the context choice of xCodeLastSignificantXY, which has to stay in step with it.
    const UInt log2Size = g_convertToBit[size] + 2;
    const UInt ctxOffset = isLuma ? 3 * (log2Size - 2) + ((log2Size - 1) >> 2) : 0;
    const UInt ctxShift = isLuma ? (log2Size + 1) >> 2 : log2Size - 2;
    const UInt maxGroup = g_groupIdx[size - 1];
    UInt ones = 0;
    UInt g = 0;
    for (; g < maxGroup; g++)
    {
        const ContextModel& c = ctx[ctxOffset + (g >> ctxShift)];
        // A prefix of g costs g ones plus a closing zero, with ones holding the running sum. With
        // a maximum group of 3, bits[2] is two ones and a zero, and bits[3] after the loop is
        // three ones alone. The bypass suffix is not included, and contexts are priced at their
        // current state without adapting between bins.
        bits[g] = ones + c.getEntropyBits(0);
        ones += c.getEntropyBits(1);
    }
    bits[g] = ones;
}

} // namespace zolt
