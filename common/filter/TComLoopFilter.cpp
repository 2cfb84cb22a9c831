// Deblocking filter: edges of the CU and transform trees, boundary strengths and the sample filters.
#include "common/filter/TComLoopFilter.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/base/TComRom.h"
#include "common/picture/TComSlice.h"
#include "common/transform/TComTrQuantTables.h"

namespace zolt {

namespace {

// Edges lie on an 8x8 luma grid; chroma edges on the 8x8 chroma grid, i.e. every 16 luma samples.
const uint32_t kLumaGrid = 8;
const uint32_t kChromaGrid = 16;

// Side of one partition unit in luma samples: a 64-sample CTU with g_maxCUDepth 4 gives 4.
uint32_t unitSize() { return g_maxCUWidth >> g_maxCUDepth; }
uint32_t unitsInWidth() { return g_maxCUWidth / unitSize(); }

// Chroma QP of the edge for qPi = mean luma QP + PPS chroma offset; outside 0..57 the mapping
// continues as identity below and with slope 1 above.
int chromaQp(int qpi)
{
    // The guards keep the table index within 0..57. For example, -3 stays -3 and 58 becomes 52.
    if (qpi < 0)
        return qpi;
    if (qpi > 57)
        return qpi - 6;
    return g_chromaScale[qpi];
}

// True when the samples on this side must stay as reconstructed: PCM with its filter switched off,
// or a lossless CU. The edge functions take the answer per side as noP and noQ, so the other side
// is still filtered.
bool keepsSamples(const TComDataCU *cu, uint32_t idx)
{
    const TComSPS *sps = cu->getSlice()->getSPS();
    bool pcm = sps->getUsePCM() && sps->getPCMFilterDisableFlag() && cu->getIPCMFlag(idx);
    return pcm || cu->isLosslessCoded(idx);
}

bool mvDiffers(const MV &a, const MV &b)
{
    // Vectors are in quarter samples, so 4 is one full sample: a difference of (3, 3) does not
    // count, (4, 0) does.
    return std::abs(a.x - b.x) >= 4 || std::abs(a.y - b.y) >= 4;
}

// The reference pictures and vectors of one side of an edge.
struct SideMotion
{
    // Pictures are compared by pointer, because the same picture can have different reference
    // indices in the two lists or in different slices.
    const TComPic *ref[2];
    MV mv[2];
    int count;

    SideMotion(const TComDataCU *cu, uint32_t idx) : count(0)
    {
        for (int l = 0; l < 2; l++)
        {
            int refIdx = cu->getCUMvField(l)->getRefIdx((int)idx);
            // The index is resolved through the slice of this side's own record. A negative index
            // means the list is unused and leaves a null reference, which count skips.
            ref[l] = refIdx >= 0 ? cu->getSlice()->getRefPic(l, refIdx) : NULL;
            mv[l] = cu->getCUMvField(l)->getMv((int)idx);
            count += ref[l] != NULL;
        }
    }
};

// 1 when the two inter sides predict from different pictures or vectors at least a sample apart.
uint8_t motionBS(const SideMotion &p, const SideMotion &q)
{
    if (p.count != q.count)
        return 1;
    if (p.count == 1)
    {
        // With one vector per side, take whichever list each side uses, so list 0 of P can match
        // list 1 of Q.
        int lp = p.ref[0] ? 0 : 1, lq = q.ref[0] ? 0 : 1;
        return p.ref[lp] != q.ref[lq] || mvDiffers(p.mv[lp], q.mv[lq]);
    }
    // With two vectors per side, the same pair of pictures may be held in the same list order or
    // in swapped order.
    bool straight = p.ref[0] == q.ref[0] && p.ref[1] == q.ref[1];
    bool crossed = p.ref[0] == q.ref[1] && p.ref[1] == q.ref[0];
    if (!straight && !crossed)
        return 1;
    bool straightDiffers = mvDiffers(p.mv[0], q.mv[0]) || mvDiffers(p.mv[1], q.mv[1]);
    bool crossedDiffers = mvDiffers(p.mv[0], q.mv[1]) || mvDiffers(p.mv[1], q.mv[0]);
    // Two distinct pictures allow just one pairing of the vectors. If both references are the same
    // picture, either pairing is valid and the edge counts only when both differ: P with
    // (0,0),(8,0) and Q with (8,0),(0,0) match crosswise and give 0.
    if (p.ref[0] != p.ref[1])
        return straight ? straightDiffers : crossedDiffers;
    return straightDiffers && crossedDiffers;
}

// Filter decision of one line: both sides flat and a small step across the edge.
bool useStrongFilter(const pixel *src, intptr_t offset, int dpq, int tc, int beta)
{
    // dpq is twice the summed second differences of this line. With beta 64 and tc 4 the limits
    // are dpq below 16, the outer-to-inner differences below 8 in total and the step across the
    // edge below 10.
    int p0 = src[-offset], p3 = src[-4 * offset], q0 = src[0], q3 = src[3 * offset];
    return dpq < (beta >> 2) && std::abs(p3 - p0) + std::abs(q0 - q3) < (beta >> 3) &&
           std::abs(p0 - q0) < ((5 * tc + 1) >> 1);
}

void strongLine(pixel *src, intptr_t offset, int tc, bool noP, bool noQ)
{
    // All eight samples are read before any is written, since each side's result depends on
    // unfiltered samples of the other side.
    int p0 = src[-offset], p1 = src[-2 * offset], p2 = src[-3 * offset], p3 = src[-4 * offset];
    int q0 = src[0], q1 = src[offset], q2 = src[2 * offset], q3 = src[3 * offset];
    int tc2 = 2 * tc;
    if (!noP)
    {
        // Each result is a weighted mean of samples, limited to 2 * tc around the old value. It
        // therefore lies between the old sample and the mean, and needs no extra clip to the
        // sample range.
        src[-offset] = (pixel)Clip3(p0 - tc2, p0 + tc2, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        src[-2 * offset] = (pixel)Clip3(p1 - tc2, p1 + tc2, (p2 + p1 + p0 + q0 + 2) >> 2);
        src[-3 * offset] = (pixel)Clip3(p2 - tc2, p2 + tc2, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    }
    if (!noQ)
    {
        src[0] = (pixel)Clip3(q0 - tc2, q0 + tc2, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        src[offset] = (pixel)Clip3(q1 - tc2, q1 + tc2, (p0 + q0 + q1 + q2 + 2) >> 2);
        src[2 * offset] = (pixel)Clip3(q2 - tc2, q2 + tc2, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3);
    }
}

void weakLine(pixel *src, intptr_t offset, int tc, bool sideP, bool sideQ, bool noP, bool noQ)
{
    int p0 = src[-offset], p1 = src[-2 * offset], p2 = src[-3 * offset];
    int q0 = src[0], q1 = src[offset], q2 = src[2 * offset];
    // With p1 = p0 = 100 and q0 = q1 = 108, delta is (72 - 24 + 8) >> 4 = 3. A tc of 2 limits it
    // to 2, so p0 becomes 102 and q0 becomes 106.
    int delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
    // A step this large relative to tc is treated as picture content, and the line stays
    // unchanged.
    if (std::abs(delta) >= tc * 10)
        return;
    delta = Clip3(-tc, tc, delta);
    int tc2 = tc >> 1;
    if (!noP)
    {
        src[-offset] = ClipPel(p0 + delta);
        // The second sample moves by at most half of tc, and only where its side was judged
        // smooth. It uses the already clipped delta; side Q mirrors this with the opposite sign.
        if (sideP)
            src[-2 * offset] = ClipPel(p1 + Clip3(-tc2, tc2, (((p2 + p0 + 1) >> 1) - p1 + delta) >> 1));
    }
    if (!noQ)
    {
        src[0] = ClipPel(q0 - delta);
        if (sideQ)
            src[offset] = ClipPel(q1 + Clip3(-tc2, tc2, (((q2 + q0 + 1) >> 1) - q1 - delta) >> 1));
    }
}

// Measures curvature over three samples: a ramp 10, 20, 30 gives 0, while 10, 10, 30 gives 20. The
// formula is symmetric, so side P can be passed starting from its far sample p2.
int secondDifference(const pixel *src, intptr_t offset)
{
    return std::abs(src[2 * offset] - 2 * src[offset] + src[0]);
}

} // namespace

// Without control syntax in the PPS the filter stays on with zero offsets. Otherwise all three
// values come from one source, slice or PPS, and are never mixed.
DeblockingControl DeblockingControl::of(const TComSlice &slice)
{
    const TComPPS *pps = slice.getPPS();
    DeblockingControl c = { false, 0, 0 };
    if (!pps->getDeblockingFilterControlPresentFlag())
        return c;
    // the slice header carries its own values whenever the PPS allows it to
    if (pps->getDeblockingFilterOverrideEnabledFlag())
    {
        c.disabled = slice.getDeblockingFilterDisable();
        c.betaOffsetDiv2 = slice.getDeblockingFilterBetaOffsetDiv2();
        c.tcOffsetDiv2 = slice.getDeblockingFilterTcOffsetDiv2();
    }
    else
    {
        c.disabled = pps->getPicDisableDeblockingFilterFlag();
        c.betaOffsetDiv2 = pps->getDeblockingFilterBetaOffsetDiv2();
        c.tcOffsetDiv2 = pps->getDeblockingFilterTcOffsetDiv2();
    }
    if (c.disabled)
        c.betaOffsetDiv2 = c.tcOffsetDiv2 = 0;
    return c;
}

TComLoopFilter::TComLoopFilter()
    : m_partCount(0), m_acrossSlices(true), m_bsFlag(), m_edgeFlag(), m_filterLeft(false), m_filterTop(false)
{
}

TComLoopFilter::~TComLoopFilter()
{
    destroy();
}

// Can be called again for another depth, as the old arrays are released first. Each depth level
// multiplies the units by four, so depth 4 gives 256 entries per direction.
void TComLoopFilter::create(uint32_t maxCUDepth)
{
    destroy();
    m_partCount = 1u << (2 * maxCUDepth);
    for (int dir = 0; dir < 2; dir++)
    {
        m_bsFlag[dir] = new uint8_t[m_partCount]();
        m_edgeFlag[dir] = new uint8_t[m_partCount]();
    }
}

void TComLoopFilter::destroy()
{
    for (int dir = 0; dir < 2; dir++)
    {
        delete[] m_bsFlag[dir];
        delete[] m_edgeFlag[dir];
        // Null pointers make a repeated call harmless, which matters because both create and the
        // destructor call this.
        m_bsFlag[dir] = m_edgeFlag[dir] = NULL;
    }
    m_partCount = 0;
}

// Handles one edge direction of one CTU in two passes: xDeblockCU fills the flag arrays from the
// coding data, then xFilterEdges reads them and changes samples. The range fromX..toX is in luma
// samples relative to the CTU, with toX excluded. create must have run before.
void TComLoopFilter::loopFilterCU(TComDataCU *ctu, int dir, uint32_t fromX, uint32_t toX)
{
    // Clearing comes before the early returns, so getBS cannot report edges of the CTU handled
    // before.
    memset(m_bsFlag[dir], 0, m_partCount);
    memset(m_edgeFlag[dir], 0, m_partCount);
    if (!ctu->getPic() || !ctu->getSlice())
        return;
    DeblockingControl ctrl = DeblockingControl::of(*ctu->getSlice());
    if (ctrl.disabled)
        return;
    xDeblockCU(ctu, 0, 0, dir, fromX, toX);
    xFilterEdges(ctu, dir, ctrl, fromX, toX);
}

void TComLoopFilter::xDeblockCU(TComDataCU *ctu, uint32_t absIdx, uint32_t depth, int dir, uint32_t fromX,
                                uint32_t toX)
{
    if (ctu->getPredictionMode(absIdx) == MODE_NONE)
        return;
    const TComSPS *sps = ctu->getSlice()->getSPS();
    uint32_t r = g_zscanToRaster[absIdx];
    uint32_t x = ctu->getCUPelX() + g_rasterToPelX[r], y = ctu->getCUPelY() + g_rasterToPelY[r];
    uint32_t size = g_maxCUWidth >> depth;
    // Skips a CU that lies wholly outside the column range; one that overlaps it partly is still
    // marked in full.
    if (g_rasterToPelX[r] + size <= fromX || g_rasterToPelX[r] >= toX)
        return;
    bool inside = x + size <= sps->getPicWidthInLumaSamples() && y + size <= sps->getPicHeightInLumaSamples();
    // CUs are at least 8x8 and pictures multiples of 8, so a CU is never cut by the picture border
    if ((depth < ctu->getDepth(absIdx) || !inside) && depth + 1 < g_maxCUDepth)
    {
        // Children are consecutive runs in z-order: of 256 entries, each child of the CTU has 64.
        // Bit 0 of k selects the column and bit 1 the row, and children starting outside the
        // picture are skipped.
        uint32_t quarter = m_partCount >> (2 * (depth + 1)), half = size >> 1;
        for (uint32_t k = 0; k < 4; k++)
            if (x + (k & 1) * half < sps->getPicWidthInLumaSamples() &&
                y + (k >> 1) * half < sps->getPicHeightInLumaSamples())
                xDeblockCU(ctu, absIdx + k * quarter, depth + 1, dir, fromX, toX);
        return;
    }
    // The order matters. The transform pass marks the CU's outer edge unconditionally, the
    // prediction pass overwrites it with the neighbour test made here, and xSetBS then turns the
    // final marks into strengths.
    xSetLoopfilterParam(ctu, absIdx);
    xSetEdgefilterTU(ctu, absIdx, depth, dir);
    xSetEdgefilterPU(ctu, absIdx, depth, dir);
    xSetBS(ctu, absIdx, depth, dir);
}

void TComLoopFilter::xSetLoopfilterParam(TComDataCU *ctu, uint32_t absIdx)
{
    uint32_t r = g_zscanToRaster[absIdx], nIdx;
    bool enforceSlice = !m_acrossSlices;
    // An outer edge counts only if it is not on the picture border and a neighbour can be reached.
    // Slice borders block it when filtering across slices is off; tile borders do not.
    m_filterLeft = ctu->getCUPelX() + g_rasterToPelX[r] > 0 && ctu->getPULeft(nIdx, absIdx, enforceSlice, false);
    m_filterTop = ctu->getCUPelY() + g_rasterToPelY[r] > 0 && ctu->getPUAbove(nIdx, absIdx, enforceSlice, false, false);
}

void TComLoopFilter::xSetEdgefilterTU(TComDataCU *ctu, uint32_t absIdx, uint32_t depth, int dir)
{
    // The transform index is a depth relative to the CU: a CU at depth 1 with index 2 has its
    // leaves at depth 3. Each leaf marks only its left or top edge, as the opposite one belongs to
    // the next block.
    if (ctu->getDepth(absIdx) + ctu->getTransformIdx(absIdx) > depth && depth < g_maxCUDepth)
    {
        uint32_t quarter = m_partCount >> (2 * (depth + 1));
        for (uint32_t k = 0; k < 4; k++)
            xSetEdgefilterTU(ctu, absIdx + k * quarter, depth + 1, dir);
        return;
    }
    xSetEdgefilter(dir, absIdx, (g_maxCUWidth >> depth) / unitSize(), 0, true, true);
}

void TComLoopFilter::xSetEdgefilterPU(TComDataCU *ctu, uint32_t absIdx, uint32_t depth, int dir)
{
    uint32_t units = (g_maxCUWidth >> depth) / unitSize();
    // The CU border is also a transform border, so both arrays are written; a false value removes
    // the mark left by xSetEdgefilterTU.
    xSetEdgefilter(dir, absIdx, units, 0, dir == EDGE_VER ? m_filterLeft : m_filterTop, true);

    // the internal prediction-block boundary of the CU's partition shape, in quarters of its side
    bool ver = dir == EDGE_VER;
    int quarter = 0;
    switch (ctu->getPartitionSize(absIdx))
    {
    case PART_2NxN:  quarter = ver ? 0 : 2; break;
    case PART_Nx2N:  quarter = ver ? 2 : 0; break;
    case PART_NxN:   quarter = 2; break;
    case PART_2NxnU: quarter = ver ? 0 : 1; break;
    case PART_2NxnD: quarter = ver ? 0 : 3; break;
    case PART_nLx2N: quarter = ver ? 1 : 0; break;
    case PART_nRx2N: quarter = ver ? 3 : 0; break;
    default: break;
    }
    // Only edges falling on a whole unit can be marked. Passing false for transformEdge leaves
    // m_bsFlag alone, so it still tells whether a transform edge lies here too. With 4-sample
    // units, a quarter of a 32-sample CU is 2 units, or 8 samples.
    if (quarter && units * quarter % 4 == 0)
        xSetEdgefilter(dir, absIdx, units, units * quarter / 4, true, false);
}

void TComLoopFilter::xSetEdgefilter(int dir, uint32_t absIdx, uint32_t sizeUnits, uint32_t offsetUnits, bool value,
                                    bool transformEdge)
{
    // Walks along the edge in raster coordinates, because neighbouring units on a line are not
    // consecutive in z-order.
    uint32_t w = unitsInWidth(), r = g_zscanToRaster[absIdx];
    uint32_t col = r % w, row = r / w;
    for (uint32_t k = 0; k < sizeUnits; k++)
    {
        uint32_t c = dir == EDGE_VER ? col + offsetUnits : col + k;
        uint32_t rr = dir == EDGE_VER ? row + k : row + offsetUnits;
        uint32_t idx = g_rasterToZscan[rr * w + c];
        m_edgeFlag[dir][idx] = value;
        // Until xSetBS runs, a nonzero m_bsFlag entry means "transform edge" and is not yet a
        // strength.
        if (transformEdge)
            m_bsFlag[dir][idx] = value;
    }
}

void TComLoopFilter::xSetBS(TComDataCU *ctu, uint32_t absIdx, uint32_t depth, int dir)
{
    uint32_t w = unitsInWidth(), u = unitSize();
    uint32_t end = absIdx + (m_partCount >> (2 * depth));
    for (uint32_t idx = absIdx; idx < end; idx++)
    {
        if (!m_edgeFlag[dir][idx])
            continue;
        uint32_t r = g_zscanToRaster[idx];
        uint32_t pos = (dir == EDGE_VER ? r % w : r / w) * u;
        // Replaces the transform mark by the final strength. xGetBS reads the mark of this same
        // entry, so it must be called before the store. Edges off the 8-sample grid, such as those
        // of 4x4 transforms, drop to 0 here.
        m_bsFlag[dir][idx] = pos % kLumaGrid ? 0 : xGetBS(ctu, idx, dir);
    }
}

// Side P is the unit left of or above the edge and may belong to another CTU; pIdx is relative to
// the returned record, so the two must be used together.
TComDataCU *TComLoopFilter::xGetSideP(TComDataCU *ctu, uint32_t idx, int dir, uint32_t &pIdx) const
{
    bool enforceSlice = !m_acrossSlices;
    return dir == EDGE_VER ? ctu->getPULeft(pIdx, idx, enforceSlice, false)
                           : ctu->getPUAbove(pIdx, idx, enforceSlice, false, false);
}

uint8_t TComLoopFilter::xGetBS(TComDataCU *ctu, uint32_t idx, int dir) const
{
    uint32_t pIdx;
    const TComDataCU *p = xGetSideP(ctu, idx, dir, pIdx);
    if (!p)
        return 0;
    // The tests run from strongest to weakest: intra on either side gives 2, coded luma
    // coefficients at a transform edge give 1, and motion decides the rest.
    if (ctu->isIntra(idx) || p->isIntra(pIdx))
        return 2;
    // Coefficients count only at transform edges, since a prediction edge inside one transform
    // block has the same residual block on both sides. The cbf is tested at each side's own
    // transform depth.
    bool transformEdge = m_bsFlag[dir][idx] != 0;
    if (transformEdge && (ctu->getCbf(idx, TEXT_LUMA, ctu->getTransformIdx(idx)) ||
                          p->getCbf(pIdx, TEXT_LUMA, p->getTransformIdx(pIdx))))
        return 1;
    return motionBS(SideMotion(p, pIdx), SideMotion(ctu, idx));
}

void TComLoopFilter::xFilterEdges(TComDataCU *ctu, int dir, const DeblockingControl &ctrl, uint32_t fromX,
                                  uint32_t toX)
{
    // edges of one direction are 8 samples apart and touch at most 3 samples per side, so their
    // order does not matter
    uint32_t w = unitsInWidth(), u = unitSize();
    for (uint32_t idx = 0; idx < m_partCount; idx++)
    {
        uint8_t bs = getBS(dir, idx);
        uint32_t r = g_zscanToRaster[idx];
        // A CU may straddle the range limits, so horizontal edges are selected again unit by unit.
        // The half-open range keeps adjoining ranges from filtering a unit twice.
        if (!bs || (dir == EDGE_HOR && (r % w * u < fromX || r % w * u >= toX)))
            continue;
        xEdgeLuma(ctu, idx, dir, ctrl);
        uint32_t pos = (dir == EDGE_VER ? r % w : r / w) * u;
        // An edge at luma position 8 is filtered in luma only, one at 16 in chroma too if its
        // strength is 2.
        if (bs == 2 && pos % kChromaGrid == 0)
            xEdgeChroma(ctu, idx, dir, ctrl);
    }
}

void TComLoopFilter::xEdgeLuma(TComDataCU *ctu, uint32_t idx, int dir, const DeblockingControl &ctrl)
{
    uint32_t pIdx;
    // P needs no null test, because xGetBS gives strength 0 when there is no neighbour and such
    // edges never get here.
    const TComDataCU *p = xGetSideP(ctu, idx, dir, pIdx);
    int qp = (ctu->getQP(idx) + p->getQP(pIdx) + 1) >> 1;
    int bs = m_bsFlag[dir][idx];
    // Strength 2 raises the index by 2: a mean QP of 32 with zero offset reads entry 34. The
    // offsets are stored halved, hence the doubling.
    int tc = sm_tcTable[Clip3(0, LF_TC_TABLE_SIZE - 1, qp + 2 * (bs - 1) + 2 * ctrl.tcOffsetDiv2)];
    int beta = sm_betaTable[Clip3(0, LF_BETA_TABLE_SIZE - 1, qp + 2 * ctrl.betaOffsetDiv2)];
    // With tc 0 neither filter could change a sample.
    if (!tc)
        return;
    TComPicYuv *rec = ctu->getPic()->getPicYuvRec();
    intptr_t stride = rec->getStride();
    pixel *src = rec->getLumaAddr((int)ctu->getAddr(), (int)idx);
    intptr_t offset = dir == EDGE_VER ? 1 : stride, step = dir == EDGE_VER ? stride : 1;
    bool noP = keepsSamples(p, pIdx), noQ = keepsSamples(ctu, idx);
    // Decisions are made per segment of four lines, so larger units are covered in several calls.
    for (uint32_t line = 0; line < unitSize(); line += 4)
        edgeFilterLuma(src + line * step, offset, step, tc, beta, noP, noQ);
}

void TComLoopFilter::xEdgeChroma(TComDataCU *ctu, uint32_t idx, int dir, const DeblockingControl &ctrl)
{
    uint32_t pIdx;
    const TComDataCU *p = xGetSideP(ctu, idx, dir, pIdx);
    const TComPPS *pps = ctu->getSlice()->getPPS();
    int qp = (ctu->getQP(idx) + p->getQP(pIdx) + 1) >> 1;
    TComPicYuv *rec = ctu->getPic()->getPicYuvRec();
    intptr_t stride = rec->getCStride();
    intptr_t offset = dir == EDGE_VER ? 1 : stride, step = dir == EDGE_VER ? stride : 1;
    bool noP = keepsSamples(p, pIdx), noQ = keepsSamples(ctu, idx);
    for (int plane = 0; plane < 2; plane++)
    {
        // Cb and Cr have separate PPS offsets, so tc is derived per plane and one plane may be
        // skipped while the other is filtered.
        int qpc = chromaQp(qp + (plane ? pps->getChromaCrQpOffset() : pps->getChromaCbQpOffset()));
        // The fixed 2 is the strength term 2 * (bs - 1), as only edges of strength 2 reach this
        // method.
        int tc = sm_tcTable[Clip3(0, LF_TC_TABLE_SIZE - 1, qpc + 2 + 2 * ctrl.tcOffsetDiv2)];
        if (!tc)
            continue;
        pixel *src = plane ? rec->getCrAddr((int)ctu->getAddr(), (int)idx) : rec->getCbAddr((int)ctu->getAddr(), (int)idx);
        // Chroma has half the luma resolution, so a 4-sample unit covers two chroma lines.
        edgeFilterChroma(src, offset, step, (int)unitSize() / 2, tc, noP, noQ);
    }
}

void TComLoopFilter::edgeFilterLuma(pixel *src, intptr_t offset, intptr_t step, int tc, int beta, bool noP, bool noQ)
{
    pixel *line3 = src + 3 * step;
    int dp0 = secondDifference(src - 3 * offset, offset), dq0 = secondDifference(src, offset);
    int dp3 = secondDifference(line3 - 3 * offset, offset), dq3 = secondDifference(line3, offset);
    // Strong curvature near the edge means texture, which is left untouched.
    if (dp0 + dq0 + dp3 + dq3 >= beta)
        return;
    bool strong = useStrongFilter(src, offset, 2 * (dp0 + dq0), tc, beta) &&
                  useStrongFilter(line3, offset, 2 * (dp3 + dq3), tc, beta);
    // With beta 64 the threshold is 96 >> 3 = 12; a side below it also has its second sample
    // corrected by the weak filter.
    int sideThreshold = (beta + (beta >> 1)) >> 3;
    bool sideP = dp0 + dp3 < sideThreshold, sideQ = dq0 + dq3 < sideThreshold;
    for (int line = 0; line < 4; line++, src += step)
    {
        if (strong)
            strongLine(src, offset, tc, noP, noQ);
        else
            weakLine(src, offset, tc, sideP, sideQ, noP, noQ);
    }
}

void TComLoopFilter::edgeFilterChroma(pixel *src, intptr_t offset, intptr_t step, int lines, int tc, bool noP, bool noQ)
{
    for (int line = 0; line < lines; line++, src += step)
    {
        int p0 = src[-offset], p1 = src[-2 * offset], q0 = src[0], q1 = src[offset];
        // Only one sample per side changes. With p1 = p0 = 100 and q0 = q1 = 108, delta is (32 - 8
        // + 4) >> 3 = 3, which a tc of 2 cuts to 2.
        int delta = Clip3(-tc, tc, ((q0 - p0) * 4 + p1 - q1 + 4) >> 3);
        if (!noP)
            src[-offset] = ClipPel(p0 + delta);
        if (!noQ)
            src[0] = ClipPel(q0 - delta);
    }
}

} // namespace zolt
