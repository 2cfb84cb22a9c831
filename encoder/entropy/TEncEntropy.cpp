// Presence conditions of the CU, PU, transform-tree and SAO syntax, dispatched to the entropy writer.
#include "encoder/entropy/TEncEntropy.h"

#include "common/base/TComRom.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComSlice.h"

namespace zolt {

const uint32_t g_puOffset[8] = { 0, 8, 4, 4, 2, 10, 1, 5 };

TEncEntropy::TEncEntropy()
    : m_entropyCoderIf(NULL)
    , m_tuTreeRootIdx(0)
    , m_chroma4x4PartIdx(0)
    , m_chroma4x4Offset(0)
{
}

// Must run before any other call, since every encode method uses the writer without checking it.
void TEncEntropy::setEntropyCoder(TEncEntropyIf* entropyCoder, TComSlice* slice)
{
    m_entropyCoderIf = entropyCoder;
    m_entropyCoderIf->setSlice(slice);
}

/* ---- coding unit ---- */

void TEncEntropy::encodeCUTransquantBypassFlag(TComDataCU* cu, UInt absPartIdx, bool bRD)
{
    m_entropyCoderIf->codeCUTransquantBypassFlag(cu, bRD ? 0 : absPartIdx);
}

void TEncEntropy::encodeSkipFlag(TComDataCU* cu, UInt absPartIdx, bool bRD)
{
    if (cu->getSlice()->getSliceType() == I_SLICE)
        return;
    m_entropyCoderIf->codeSkipFlag(cu, bRD ? 0 : absPartIdx);
}

void TEncEntropy::encodeMergeFlag(TComDataCU* cu, UInt absPartIdx)
{
    m_entropyCoderIf->codeMergeFlag(cu, absPartIdx);
}

void TEncEntropy::encodeMergeIndex(TComDataCU* cu, UInt absPartIdx, bool bRD)
{
    m_entropyCoderIf->codeMergeIndex(cu, bRD ? 0 : absPartIdx);
}

void TEncEntropy::encodeSplitFlag(TComDataCU* cu, UInt absPartIdx, UInt depth, bool bRD)
{
    m_entropyCoderIf->codeSplitFlag(cu, bRD ? 0 : absPartIdx, depth);
}

void TEncEntropy::encodePartSize(TComDataCU* cu, UInt absPartIdx, UInt depth, bool bRD)
{
    m_entropyCoderIf->codePartSize(cu, bRD ? 0 : absPartIdx, depth);
}

void TEncEntropy::encodePredMode(TComDataCU* cu, UInt absPartIdx, bool bRD)
{
    if (cu->getSlice()->getSliceType() == I_SLICE)
        return;
    m_entropyCoderIf->codePredMode(cu, bRD ? 0 : absPartIdx);
}

void TEncEntropy::encodeIPCMInfo(TComDataCU* cu, UInt absPartIdx, bool bRD)
{
    const TComSPS* sps = cu->getSlice()->getSPS();
    const UInt width = cu->getWidth(bRD ? 0 : absPartIdx);
    // Both limits are inclusive: log2 sizes 3 and 5 allow PCM for widths 8 to 32. Outside them no
    // flag is written at all.
    if (!sps->getUsePCM() || width > (1u << sps->getPCMLog2MaxSize()) || width < (1u << sps->getPCMLog2MinSize()))
        return;
    m_entropyCoderIf->codeIPCMInfo(cu, bRD ? 0 : absPartIdx);
}

void TEncEntropy::encodePredInfo(TComDataCU* cu, UInt absPartIdx, bool bRD)
{
    // The index is replaced once here, so the calls below can leave their own bRD at false.
    if (bRD)
        absPartIdx = 0;
    if (cu->isIntra(absPartIdx))
    {
        encodeIntraDirModeLuma(cu, absPartIdx, true);
        encodeIntraDirModeChroma(cu, absPartIdx);
    }
    else
        encodePUWise(cu, absPartIdx);
}

void TEncEntropy::encodeIntraDirModeLuma(TComDataCU* cu, UInt absPartIdx, bool isMultiple)
{
    m_entropyCoderIf->codeIntraDirLumaAng(cu, absPartIdx, isMultiple);
}

void TEncEntropy::encodeIntraDirModeChroma(TComDataCU* cu, UInt absPartIdx, bool bRD)
{
    m_entropyCoderIf->codeIntraDirChroma(cu, bRD ? 0 : absPartIdx);
}

void TEncEntropy::encodeQP(TComDataCU* cu, UInt absPartIdx, bool bRD)
{
    // Without delta QP enabled in the PPS the syntax element does not exist and must not be
    // written.
    if (cu->getSlice()->getPPS()->getUseDQP())
        m_entropyCoderIf->codeDeltaQP(cu, bRD ? 0 : absPartIdx);
}

/* ---- prediction units ---- */

void TEncEntropy::encodePUWise(TComDataCU* cu, UInt absPartIdx, bool bRD)
{
    if (bRD)
        absPartIdx = 0;
    const PartSize partSize = cu->getPartitionSize(absPartIdx);
    const UInt numPU = partSize == PART_2Nx2N ? 1 : (partSize == PART_NxN ? 4 : 2);
    const UInt depth = cu->getDepth(absPartIdx);
    // Multiplying before dividing by 16 keeps small offsets from vanishing. With g_maxCUDepth 4, a
    // CU at depth 1 has 64 partitions, and a table value of 8 gives (8 << 6) >> 4 = 32, the start
    // of its second half.
    const UInt puOffset = (g_puOffset[partSize] << ((g_maxCUDepth - depth) << 1)) >> 4;

    UInt subPartIdx = absPartIdx;
    // Each PU's data is read at its first partition, which is why the index moves by whole PUs.
    for (UInt puIdx = 0; puIdx < numPU; puIdx++, subPartIdx += puOffset)
    {
        encodeMergeFlag(cu, subPartIdx);
        if (cu->getMergeFlag(subPartIdx))
        {
            encodeMergeIndex(cu, subPartIdx);
            // A merged PU takes its direction, references and vectors from the merge candidate, so
            // nothing more is coded for it.
            continue;
        }
        encodeInterDirPU(cu, subPartIdx);
        for (int list = 0; list < 2; list++)
        {
            // The inter direction is a bit mask: 1 is list 0, 2 is list 1 and 3 is both. The three
            // calls below write nothing for a list whose bit is clear.
            const RefPicList l = (RefPicList)list;
            encodeRefFrmIdxPU(cu, subPartIdx, l);
            encodeMvdPU(cu, subPartIdx, l);
            encodeMVPIdxPU(cu, subPartIdx, l);
        }
    }
}

void TEncEntropy::encodeInterDirPU(TComDataCU* cu, UInt absPartIdx)
{
    // A P slice predicts from list 0 only, so the direction needs no bits there.
    if (cu->getSlice()->getSliceType() == B_SLICE)
        m_entropyCoderIf->codeInterDir(cu, absPartIdx);
}

void TEncEntropy::encodeRefFrmIdxPU(TComDataCU* cu, UInt absPartIdx, RefPicList list)
{
    // With a single reference in the list the index can only be 0, so it is left out.
    if ((cu->getInterDir(absPartIdx) & (1 << list)) && cu->getSlice()->getNumRefIdx(list) > 1)
        m_entropyCoderIf->codeRefFrmIdx(cu, absPartIdx, list);
}

void TEncEntropy::encodeMvdPU(TComDataCU* cu, UInt absPartIdx, RefPicList list)
{
    if (cu->getInterDir(absPartIdx) & (1 << list))
        m_entropyCoderIf->codeMvd(cu, absPartIdx, list);
}

void TEncEntropy::encodeMVPIdxPU(TComDataCU* cu, UInt absPartIdx, RefPicList list)
{
    if (cu->getInterDir(absPartIdx) & (1 << list))
        m_entropyCoderIf->codeMVPIdx(cu, absPartIdx, list);
}

/* ---- transform tree ---- */

void TEncEntropy::encodeCoeff(TComDataCU* cu, UInt absPartIdx, UInt depth, UInt width, UInt, bool& codeDQP)
{
    if (!cu->isIntra(absPartIdx))
    {
        // A merged 2Nx2N CU without residual would be coded as skipped, so the flag is inferred to
        // be 1 here. Coding it anyway would put the decoder out of step.
        if (!(cu->getMergeFlag(absPartIdx) && cu->getPartitionSize(absPartIdx) == PART_2Nx2N))
            m_entropyCoderIf->codeQtRootCbf(cu, absPartIdx);
        if (!cu->getQtRootCbf(absPartIdx))
            return;
    }
    // This is the number of luma samples in one smallest partition. A 64x64 CTU with g_maxCUDepth
    // 4 has 4x4 units of 16 samples, so partition 64 starts at luma coefficient 1024 and, with
    // 4:2:0 chroma, at chroma coefficient 256.
    const UInt unitArea = (g_maxCUWidth >> g_maxCUDepth) * (g_maxCUHeight >> g_maxCUDepth);
    const UInt lumaOffset = unitArea * absPartIdx;
    xEncodeTransform(cu, lumaOffset, lumaOffset >> 2, absPartIdx, depth, width, 0, codeDQP);
}

// split_transform_flag is coded unless its value follows from the sizes, depths and partitioning.
bool TEncEntropy::xSubdivFlagCoded(TComDataCU* cu, UInt absPartIdx, UInt depth, UInt log2TrafoSize) const
{
    const TComSPS* sps = cu->getSlice()->getSPS();
    const bool cuLevel = depth == cu->getDepth(absPartIdx);
    const PartSize partSize = cu->getPartitionSize(absPartIdx);
    // Four intra luma modes need four luma blocks, so the split is inferred to be 1.
    if (cuLevel && cu->isIntra(absPartIdx) && partSize == PART_NxN)
        return false;
    // When inter trees may have no depth of their own, a CU with several PUs is split once by
    // inference.
    if (cuLevel && !cu->isIntra(absPartIdx) && partSize != PART_2Nx2N && sps->getQuadtreeTUMaxDepthInter() == 1)
        return false;
    // Above the maximum size the split is forced, and at either minimum it is impossible; in both
    // cases the decoder knows the value.
    return log2TrafoSize <= sps->getQuadtreeTULog2MaxSize() &&
           log2TrafoSize != sps->getQuadtreeTULog2MinSize() &&
           log2TrafoSize != cu->getQuadtreeTULog2MinSizeInCU(absPartIdx);
}

void TEncEntropy::xEncodeTransform(TComDataCU* cu, UInt offsetLuma, UInt offsetChroma, UInt absPartIdx, UInt depth,
                                   UInt width, UInt trDepth, bool& codeDQP)
{
    // The tree splits until the CU depth plus the stored transform depth is reached. For a CU at
    // depth 1 with transform index 2, nodes at depths 1 and 2 split and those at depth 3 are
    // leaves.
    const UInt subdiv = cu->getTransformIdx(absPartIdx) + cu->getDepth(absPartIdx) > depth ? 1 : 0;
    // Gives the log2 of the block width: a 64-wide CTU at depth 3 yields 3, an 8x8 block.
    const UInt log2TrafoSize = g_convertToBit[g_maxCUWidth] + 2 - depth;
    const UInt numPartInCU = 1u << (2 * g_maxCUDepth);

    // Kept for the delta QP call, which refers to the start of the CU even when a later block
    // triggers it.
    if (trDepth == 0)
        m_tuTreeRootIdx = absPartIdx;

    // A 4x4 luma block carries no chroma of its own: the 8x8 area's chroma follows its fourth block.
    bool chromaHere = log2TrafoSize > 2;
    if (!chromaHere)
    {
        // Counts the partitions of the 8x8 parent. With g_maxCUDepth 4 at depth 4 this is 256 >> 6
        // = 4, so among blocks 20 to 23, block 20 stores the chroma position and block 23 later
        // uses it.
        const UInt partNum = numPartInCU >> ((depth - 1) << 1);
        if (absPartIdx % partNum == 0)
        {
            m_chroma4x4PartIdx = absPartIdx;
            m_chroma4x4Offset = offsetChroma;
        }
    }

    if (xSubdivFlagCoded(cu, absPartIdx, depth, log2TrafoSize))
        m_entropyCoderIf->codeTransformSubdivFlag(subdiv, 5 - log2TrafoSize);

    if (chromaHere)
    {
        // Chroma flags are written on the way down, before any child. A zero flag at the parent
        // means zero for all its children, so they write none.
        for (TextType c : { TEXT_CHROMA_U, TEXT_CHROMA_V })
            if (trDepth == 0 || cu->getCbf(absPartIdx, c, trDepth - 1))
                m_entropyCoderIf->codeQtCbf(cu, absPartIdx, c, trDepth);
    }

    if (subdiv)
    {
        // Offsets advance by the area of one quarter. A 32x32 node moves 256 luma and 64 chroma
        // coefficients per child, and 16 partitions if it lies at depth 1 with g_maxCUDepth 4.
        const UInt size = (width >> 1) * (width >> 1);
        const UInt partNum = numPartInCU >> ((depth + 1) << 1);
        for (UInt i = 0; i < 4; i++)
        {
            xEncodeTransform(cu, offsetLuma, offsetChroma, absPartIdx, depth + 1, width >> 1, trDepth + 1, codeDQP);
            absPartIdx += partNum;
            offsetLuma += size;
            offsetChroma += size >> 2;
        }
        return;
    }

    // Chroma cbfs of a 4x4 luma block are those of its 8x8 parent.
    const UInt chromaDepth = chromaHere ? trDepth : trDepth - 1;
    const UInt cbfU = cu->getCbf(absPartIdx, TEXT_CHROMA_U, chromaDepth);
    const UInt cbfV = cu->getCbf(absPartIdx, TEXT_CHROMA_V, chromaDepth);
    // The root flag already promised a residual, so an unsplit inter CU with no chroma must have
    // luma coefficients and the flag is inferred to be 1.
    const bool lumaInferred = !cu->isIntra(absPartIdx) && trDepth == 0 && !cbfU && !cbfV;
    if (!lumaInferred)
        m_entropyCoderIf->codeQtCbf(cu, absPartIdx, TEXT_LUMA, trDepth);
    const UInt cbfY = cu->getCbf(absPartIdx, TEXT_LUMA, trDepth);
    if (!cbfY && !cbfU && !cbfV)
        return;

    // Delta QP goes before the first coefficients. For 4x4 blocks the chroma flags come from the
    // parent, so it can be written at a block whose own luma is empty.
    if (codeDQP && cu->getSlice()->getPPS()->getUseDQP())
    {
        m_entropyCoderIf->codeDeltaQP(cu, m_tuTreeRootIdx);
        // Being a reference, this also stops the remaining blocks of the tree, and later calls
        // sharing the variable, from coding it again.
        codeDQP = false;
    }

    if (cbfY)
        m_entropyCoderIf->codeCoeffNxN(cu, cu->getCoeffY() + offsetLuma, absPartIdx, width, width, depth, TEXT_LUMA);

    UInt chromaIdx = absPartIdx;
    UInt chromaOffset = offsetChroma;
    UInt chromaWidth = width >> 1;
    UInt chromaTuDepth = depth;
    if (!chromaHere)
    {
        const UInt partNum = numPartInCU >> ((depth - 1) << 1);
        // The first three 4x4 blocks stop after their luma; chroma waits for the fourth so that it
        // follows all the luma of the 8x8 area.
        if (absPartIdx % partNum != partNum - 1)
            return;
        chromaIdx = m_chroma4x4PartIdx;
        chromaOffset = m_chroma4x4Offset;
        // Half of 4 would be 2, below the smallest transform, so one 4x4 chroma block serves the
        // whole 8x8 area and counts as one depth higher.
        chromaWidth = width;
        chromaTuDepth = depth - 1;
    }
    if (cbfU)
        m_entropyCoderIf->codeCoeffNxN(cu, cu->getCoeffCb() + chromaOffset, chromaIdx, chromaWidth, chromaWidth,
                                       chromaTuDepth, TEXT_CHROMA_U);
    if (cbfV)
        m_entropyCoderIf->codeCoeffNxN(cu, cu->getCoeffCr() + chromaOffset, chromaIdx, chromaWidth, chromaWidth,
                                       chromaTuDepth, TEXT_CHROMA_V);
}

void TEncEntropy::estimateBit(estBitsSbacStruct* estBitsSbac, int width, int height, TextType ttype)
{
    m_entropyCoderIf->estBit(estBitsSbac, width, height, ttype == TEXT_LUMA ? TEXT_LUMA : TEXT_CHROMA);
}

/* ---- SAO ---- */

void TEncEntropy::encodeSaoOffset(SaoLcuParam* saoLcuParam, UInt compIdx)
{
    const int type = saoLcuParam->type;
    // Component 2 shares the type written for component 1, so component 1 must be coded first and
    // both records must hold the same type.
    if (compIdx != 2)
        m_entropyCoderIf->codeSaoTypeIdx((UInt)(type + 1));
    if (type == SAO_NONE)
        return;

    const UInt maxOffset = 7;   // (1 << (bit depth - 5)) - 1
    const int* offsets = saoLcuParam->offsets;
    if (type == SAO_BO)
    {
        // Band offsets go out as four magnitudes, then signs for the nonzero ones only, then the
        // band position in 5 bits. Offsets 3, 0, -2, 0 therefore produce two sign bits, 0 and 1.
        for (int i = 0; i < 4; i++)
            m_entropyCoderIf->codeSaoMaxUvlc((UInt)abs(offsets[i]), maxOffset);
        for (int i = 0; i < 4; i++)
            if (offsets[i])
                m_entropyCoderIf->codeSAOSign(offsets[i] < 0 ? 1 : 0);
        m_entropyCoderIf->codeSaoUflc(5, (UInt)saoLcuParam->bandPosition);
        return;
    }
    // Edge offsets: the first two categories are never negative, the last two never positive.
    m_entropyCoderIf->codeSaoMaxUvlc((UInt)offsets[0], maxOffset);
    m_entropyCoderIf->codeSaoMaxUvlc((UInt)offsets[1], maxOffset);
    m_entropyCoderIf->codeSaoMaxUvlc((UInt)-offsets[2], maxOffset);
    m_entropyCoderIf->codeSaoMaxUvlc((UInt)-offsets[3], maxOffset);
    // The edge class takes two bits and, like the type, is not repeated for component 2.
    if (compIdx != 2)
        m_entropyCoderIf->codeSaoUflc(2, (UInt)type);
}

void TEncEntropy::encodeSaoUnitInterleaving(int compIdx, bool saoFlag, int rx, int ry, SaoLcuParam* saoLcuParam,
                                            int cuAddrInSlice, int cuAddrUpInSlice, int allowMergeLeft,
                                            int allowMergeUp)
{
    if (!saoFlag)
        return;
    // If the flag cannot be coded it is cleared in the record, since a stale true would suppress
    // the parameters without telling the decoder.
    if (rx > 0 && cuAddrInSlice != 0 && allowMergeLeft)
        m_entropyCoderIf->codeSaoMerge(saoLcuParam->mergeLeft ? 1 : 0);
    else
        saoLcuParam->mergeLeft = false;
    if (saoLcuParam->mergeLeft)
        return;
    // A negative address means the CTU above lies before the start of this slice, so it cannot be
    // merged with.
    if (ry > 0 && cuAddrUpInSlice >= 0 && allowMergeUp)
        m_entropyCoderIf->codeSaoMerge(saoLcuParam->mergeUp ? 1 : 0);
    else
        saoLcuParam->mergeUp = false;
    if (!saoLcuParam->mergeUp)
        encodeSaoOffset(saoLcuParam, (UInt)compIdx);
}

void TEncEntropy::encodeSaoCtu(SaoLcuParam* const params[3], bool lumaOn, bool chromaOn, int rx, int ry,
                               bool allowMergeLeft, bool allowMergeUp)
{
    if (!lumaOn && !chromaOn)
        return;
    // Only the first record's flags are consulted, so it must be valid even when luma SAO is off.
    const bool mergeLeft = rx > 0 && allowMergeLeft && params[0]->mergeLeft;
    if (rx > 0 && allowMergeLeft)
        m_entropyCoderIf->codeSaoMerge(mergeLeft ? 1 : 0);
    // Merging left wins: the up flag is then neither coded nor kept.
    const bool mergeUp = !mergeLeft && ry > 0 && allowMergeUp && params[0]->mergeUp;
    if (!mergeLeft && ry > 0 && allowMergeUp)
        m_entropyCoderIf->codeSaoMerge(mergeUp ? 1 : 0);
    for (int c = 0; c < 3; c++)
    {
        // Storing the flags as actually coded makes the records agree with the bitstream,
        // including where a neighbour was unavailable and a flag was dropped.
        params[c]->mergeLeft = mergeLeft;
        params[c]->mergeUp = mergeUp;
    }
    if (mergeLeft || mergeUp)
        return;
    if (lumaOn)
        encodeSaoOffset(params[0], 0);
    if (chromaOn)
    {
        // The order matters because component 2 relies on the type and edge class written with
        // component 1.
        encodeSaoOffset(params[1], 1);
        encodeSaoOffset(params[2], 2);
    }
}

int TEncEntropy::countNonZeroCoeffs(const int32_t* coeff, UInt count)
{
    int n = 0;
    // Each comparison adds 0 or 1, so negative coefficients count as well and a count of 0 returns
    // 0.
    for (UInt i = 0; i < count; i++)
        n += coeff[i] != 0;
    return n;
}

} // namespace zolt
