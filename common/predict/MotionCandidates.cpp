// Merge and AMVP candidate lists of a prediction unit, derived exactly as a decoder derives them.
#include "common/cu/TComDataCU.h"
#include "common/base/TComRom.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComSlice.h"

namespace zolt {

namespace {

// A neighbouring 4x4 unit: the record that holds it and its index there; null when unavailable.
struct Neighbour
{
    const TComDataCU *cu = nullptr;
    uint32_t idx = 0;

    bool isInter() const { return cu && cu->getPredictionMode(idx) == MODE_INTER; }
    int refIdx(int list) const { return cu->getCUMvField(list)->getRefIdx(idx); }
    MV mv(int list) const { return cu->getCUMvField(list)->getMv(idx); }
};

// Same prediction flags, and the same vector and reference index in every list used.
bool sameMotion(const Neighbour &a, const Neighbour &b)
{
    if (a.cu->getInterDir(a.idx) != b.cu->getInterDir(b.idx))
        return false;
    for (int l = 0; l < 2; l++)
        if ((a.cu->getInterDir(a.idx) >> l) & 1)
            if (a.mv(l) != b.mv(l) || a.refIdx(l) != b.refIdx(l))
                return false;
    return true;
}

// The POC-distance scale factor tb/td in 1/256 units.
int distScaleFactor(int currPocDiff, int colPocDiff)
{
    const int td = Clip3(-128, 127, colPocDiff);
    const int tb = Clip3(-128, 127, currPocDiff);
    const int tx = (16384 + (std::abs(td) >> 1)) / td;
    return Clip3(-4096, 4095, (tb * tx + 32) >> 6);
}

// A vector pointing currPocDiff away, derived from one that points colPocDiff away.
MV scaledMv(const MV &mv, int currPocDiff, int colPocDiff)
{
    if (currPocDiff == colPocDiff)
        return mv;
    return mv.scaleMv(distScaleFactor(currPocDiff, colPocDiff));
}

// The combined bi-predictive candidates pair these list-0 and list-1 candidate indices, in this order.
const int kCombL0[12] = { 0, 1, 0, 2, 1, 2, 0, 3, 1, 3, 2, 3 };
const int kCombL1[12] = { 1, 0, 2, 0, 2, 1, 3, 0, 3, 1, 3, 2 };

} // namespace

bool TComDataCU::isBipredRestriction(uint32_t puIdx) const
{
    uint32_t partAddr;
    int width, height;
    getPartIndexAndSize(puIdx, partAddr, width, height);
    return getWidth(0) == 8 && (width < 8 || height < 8);
}

void TComDataCU::xPUCorners(uint32_t puFirst, uint32_t puIdx, uint32_t &lt, uint32_t &rt, uint32_t &lb,
                            int &x, int &y, int &w, int &h) const
{
    uint32_t offset;
    getPartIndexAndSize(puIdx, offset, w, h, puFirst);
    deriveLeftRightTopIdxGeneral(puFirst, puIdx, lt, rt);
    deriveLeftBottomIdxGeneral(puFirst, puIdx, lb);
    const uint32_t raster = g_zscanToRaster[lt];
    x = (int)(m_cuPelX - m_cuPelX % g_maxCUWidth + g_rasterToPelX[raster]);
    y = (int)(m_cuPelY - m_cuPelY % g_maxCUHeight + g_rasterToPelY[raster]);
}

bool TComDataCU::xGetColMVP(int list, int refIdx, int x, int y, MV &mv) const
{
    const TComSlice *slice = m_slice;
    const int colList = slice->isInterB() && !slice->getColFromL0Flag() ? 1 : 0;
    TComPic *colPic = slice->getRefPic(colList, (int)slice->getColRefIdx());
    const int ctu = (int)g_maxCUWidth;
    // Motion of the collocated picture is kept at 16x16 granularity: the block's top-left unit.
    x = (x >> 4) << 4;
    y = (y >> 4) << 4;
    const TComDataCU *colCtu = colPic->getCU((uint32_t)((y / ctu) * (int)colPic->getFrameWidthInCU() + x / ctu));
    const int unit = ctu >> g_maxCUDepth;
    Neighbour col;
    col.cu = colCtu;
    col.idx = g_rasterToZscan[((y % ctu) / unit) * (1 << g_maxCUDepth) + (x % ctu) / unit];
    if (!col.isInter())
        return false;

    int fromList;
    if (col.refIdx(0) < 0)
        fromList = 1;
    else if (col.refIdx(1) < 0)
        fromList = 0;
    else
        // Both used: the list being predicted when no reference follows the current picture,
        // otherwise list N with N the value of collocated_from_l0_flag.
        fromList = slice->getCheckLDC() ? list : (slice->getColFromL0Flag() ? 1 : 0);
    if (col.refIdx(fromList) < 0)
        return false;

    // The collocated picture's own reference POCs: its references may have been recycled since.
    const TComSlice *colSlice = colPic->getSlice();
    const int colPocDiff = colSlice->getPOC() - colSlice->getRefPOC(fromList, col.refIdx(fromList));
    const int currPocDiff = slice->getPOC() - slice->getRefPOC(list, refIdx);
    mv = scaledMv(col.mv(fromList), currPocDiff, colPocDiff);
    return true;
}

bool TComDataCU::xGetTemporalMv(int list, int refIdx, int x, int y, int w, int h, MV &mv) const
{
    // Bottom-right first, only inside the picture and the current CTU row; then the centre.
    const int xBr = x + w, yBr = y + h;
    const int ctuTop = (int)(m_cuPelY - m_cuPelY % g_maxCUHeight);
    if (yBr < ctuTop + (int)g_maxCUHeight && xBr < (int)m_slice->getSPS()->getPicWidthInLumaSamples() &&
        yBr < (int)m_slice->getSPS()->getPicHeightInLumaSamples() && xGetColMVP(list, refIdx, xBr, yBr, mv))
        return true;
    return xGetColMVP(list, refIdx, x + (w >> 1), y + (h >> 1), mv);
}

void TComDataCU::getInterMergeCandidates(uint32_t absPartIdx, uint32_t puIdx, TComMvField *mvFields,
                                         uint8_t *interDirs, int &numMergeCands, int stopAtCand)
{
    const int maxCands = (int)m_slice->getMaxNumMergeCand();
    const bool isB = m_slice->isInterB();
    for (int i = 0; i < maxCands; i++)
    {
        interDirs[i] = 0;
        mvFields[2 * i].setMvField(MV(), -1);
        mvFields[2 * i + 1].setMvField(MV(), -1);
    }
    numMergeCands = maxCands;
    int count = 0;
    auto done = [&]() { return count == maxCands || (stopAtCand >= 0 && count > stopAtCand); };
    auto addNeighbour = [&](const Neighbour &n) {
        interDirs[count] = (uint8_t)n.cu->getInterDir(n.idx);
        for (int l = 0; l < 2; l++)
            mvFields[2 * count + l].setMvField(n.mv(l), n.refIdx(l));
        count++;
    };

    uint32_t lt, rt, lb, partAddr;
    int x, y, w, h;
    getPartIndexAndSize(puIdx, partAddr, w, h, absPartIdx);
    xPUCorners(absPartIdx + partAddr, puIdx, lt, rt, lb, x, y, w, h);
    const PartSize part = getPartitionSize(absPartIdx);
    const bool secondOfVertical = puIdx == 1 && (part == PART_Nx2N || part == PART_nLx2N || part == PART_nRx2N);
    const bool secondOfHorizontal = puIdx == 1 && (part == PART_2NxN || part == PART_2NxnU || part == PART_2NxnD);

    // availX: the neighbour is an inter block that may be used; pruning compares the standard's pairs
    // of neighbours by availability, whether or not the first of the pair became a candidate.
    Neighbour a1, b1, b0, a0, b2;
    a1.cu = getPULeft(a1.idx, lb);
    const bool availA1 = !secondOfVertical && a1.isInter();
    if (availA1)
        addNeighbour(a1);
    if (done())
        return;
    b1.cu = getPUAbove(b1.idx, rt);
    const bool availB1 = !secondOfHorizontal && b1.isInter();
    if (availB1 && !(availA1 && sameMotion(a1, b1)))
        addNeighbour(b1);
    if (done())
        return;
    b0.cu = getPUAboveRight(b0.idx, rt);
    if (b0.isInter() && !(availB1 && sameMotion(b1, b0)))
        addNeighbour(b0);
    if (done())
        return;
    a0.cu = getPUBelowLeft(a0.idx, lb);
    if (a0.isInter() && !(availA1 && sameMotion(a1, a0)))
        addNeighbour(a0);
    if (done())
        return;
    if (count < 4)
    {
        b2.cu = getPUAboveLeft(b2.idx, lt);
        if (b2.isInter() && !(availA1 && sameMotion(a1, b2)) && !(availB1 && sameMotion(b1, b2)))
            addNeighbour(b2);
        if (done())
            return;
    }

    if (m_slice->getEnableTMVPFlag())
    {
        MV mv0, mv1;
        const bool l0 = xGetTemporalMv(0, 0, x, y, w, h, mv0);
        const bool l1 = isB && xGetTemporalMv(1, 0, x, y, w, h, mv1);
        if (l0 || l1)
        {
            interDirs[count] = (uint8_t)((l0 ? 1 : 0) | (l1 ? 2 : 0));
            if (l0)
                mvFields[2 * count].setMvField(mv0, 0);
            if (l1)
                mvFields[2 * count + 1].setMvField(mv1, 0);
            count++;
            if (done())
                return;
        }
    }

    if (isB && count > 1)
    {
        const int numOrig = count;
        for (int comb = 0; comb < numOrig * (numOrig - 1) && !done(); comb++)
        {
            const int i = kCombL0[comb], j = kCombL1[comb];
            if (!(interDirs[i] & 1) || !(interDirs[j] & 2))
                continue;
            const TComMvField &f0 = mvFields[2 * i], &f1 = mvFields[2 * j + 1];
            if (m_slice->getRefPOC(0, f0.refIdx) == m_slice->getRefPOC(1, f1.refIdx) && f0.mv == f1.mv)
                continue;
            interDirs[count] = 3;
            mvFields[2 * count] = f0;
            mvFields[2 * count + 1] = f1;
            count++;
        }
        if (done())
            return;
    }

    const int numRefIdx = isB ? std::min(m_slice->getNumRefIdx(0), m_slice->getNumRefIdx(1)) : m_slice->getNumRefIdx(0);
    for (int zeroIdx = 0; !done(); zeroIdx++)
    {
        const int r = zeroIdx < numRefIdx ? zeroIdx : 0;
        interDirs[count] = isB ? 3 : 1;
        mvFields[2 * count].setMvField(MV(), r);
        mvFields[2 * count + 1].setMvField(MV(), isB ? r : -1);
        count++;
    }
}

void TComDataCU::fillMvpCand(uint32_t partIdx, uint32_t partAddr, int list, int refIdx, AMVPInfo *info)
{
    info->candCount = 0;
    if (refIdx < 0)
        return;
    const int other = 1 - list;
    const int targetPoc = m_slice->getRefPOC(list, refIdx);
    const int currPocDiff = m_slice->getPOC() - targetPoc;

    // A neighbour's vector that points at the target picture itself (list X first, then Y).
    auto unscaled = [&](const Neighbour &n, MV &mv) {
        for (int l : { list, other })
            if (n.refIdx(l) >= 0 && m_slice->getRefPOC(l, n.refIdx(l)) == targetPoc)
            {
                mv = n.mv(l);
                return true;
            }
        return false;
    };
    // Any vector of the neighbour (list X first), scaled to the target's POC distance.
    auto scaled = [&](const Neighbour &n, MV &mv) {
        for (int l : { list, other })
            if (n.refIdx(l) >= 0)
            {
                mv = scaledMv(n.mv(l), currPocDiff, m_slice->getPOC() - m_slice->getRefPOC(l, n.refIdx(l)));
                return true;
            }
        return false;
    };
    auto firstOf = [](const Neighbour *ns, int n, MV &mv, auto pick) {
        for (int k = 0; k < n; k++)
            if (ns[k].isInter() && pick(ns[k], mv))
                return true;
        return false;
    };

    uint32_t lt, rt, lb;
    int x, y, w, h;
    xPUCorners(partAddr, partIdx, lt, rt, lb, x, y, w, h);
    Neighbour as[2], bs[3];
    as[0].cu = getPUBelowLeft(as[0].idx, lb);
    as[1].cu = getPULeft(as[1].idx, lb);
    bs[0].cu = getPUAboveRight(bs[0].idx, rt);
    bs[1].cu = getPUAbove(bs[1].idx, rt);
    bs[2].cu = getPUAboveLeft(bs[2].idx, lt);

    MV mvA, mvB;
    const bool isScaled = as[0].isInter() || as[1].isInter();
    bool hasA = firstOf(as, 2, mvA, unscaled);
    if (!hasA)
        hasA = firstOf(as, 2, mvA, scaled);
    bool hasB = firstOf(bs, 3, mvB, unscaled);
    if (!isScaled)
    {
        // No left neighbour at all: the unscaled above candidate takes A's place and B is derived
        // again, scaled as needed.
        if (hasB)
        {
            mvA = mvB;
            hasA = true;
        }
        hasB = firstOf(bs, 3, mvB, scaled);
    }

    if (hasA)
        info->candMvs[info->candCount++] = mvA;
    if (hasB && !(hasA && mvA == mvB))
        info->candMvs[info->candCount++] = mvB;
    MV mvCol;
    if (info->candCount < 2 && m_slice->getEnableTMVPFlag() && xGetTemporalMv(list, refIdx, x, y, w, h, mvCol))
        info->candMvs[info->candCount++] = mvCol;
    while (info->candCount < 2)
        info->candMvs[info->candCount++] = MV();
}

} // namespace zolt
