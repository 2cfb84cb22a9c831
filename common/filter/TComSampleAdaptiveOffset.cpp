// SAO application: band and edge offsets classified from deblocked samples that SAO has not changed yet.
#include "common/filter/TComSampleAdaptiveOffset.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComPicSym.h"
#include "common/picture/TComPicYuv.h"
#include "common/base/TComRom.h"
#include "common/picture/TComSlice.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace zolt {

// Applies sample adaptive offsets to a picture's reconstruction and puts back the stored samples
// of PCM and lossless CUs. create sizes the buffers, createPicSaoInfo attaches the picture, and
// the saveDeblocked calls copy its samples before the filtering calls change them. Those calls all
// end in xProcessUnit, which resolves merging, prepares the offset tables and runs the band or the
// edge filter. The record applied by each CTU, the current tables and the block buffer are kept in
// the object, so filtering calls on one object must not overlap. PCMLFDisableProcess overwrites
// filtered samples and therefore belongs after the filters.
static int floorLog2(int v)
{
    int l = 0;
    // Stops at the largest l with 1 << l not above v: 5 gives 2, while 0 and 1 both give 0.
    while ((2 << l) <= v)
        l++;
    return l;
}

static inline int signOf(int v)
{
    return (v > 0) - (v < 0);
}

TComSampleAdaptiveOffset::TComSampleAdaptiveOffset()
    : m_pic(NULL), m_picWidth(0), m_picHeight(0), m_ctuWidth(0), m_ctuHeight(0), m_ctuColumns(0), m_ctuRows(0),
      m_maxSplitLevel(0), m_numParts(0), m_bandLookup(), m_edgeOffsets(), m_tablesOf(NULL), m_deblocked(),
      m_block(NULL), m_blockStride(0)
{
}

TComSampleAdaptiveOffset::~TComSampleAdaptiveOffset()
{
    destroy();
}

// Starts by releasing earlier buffers, so it can be called again for a new geometry. On failure
// the buffers that were obtained stay allocated until destroy.
bool TComSampleAdaptiveOffset::create(int picWidth, int picHeight, int ctuWidth, int ctuHeight)
{
    destroy();
    m_picWidth = picWidth;
    m_picHeight = picHeight;
    m_ctuWidth = ctuWidth;
    m_ctuHeight = ctuHeight;
    // Rounds up so that a partial CTU at the right or bottom counts: 1920x1080 with 64x64 CTUs
    // gives 30 columns and 17 rows.
    m_ctuColumns = (picWidth + ctuWidth - 1) / ctuWidth;
    m_ctuRows = (picHeight + ctuHeight - 1) / ctuHeight;
    // Each level halves both CTU ranges, so the smaller dimension limits the depth and no part
    // ends up empty. For 30x17 CTUs both logarithms are 4, which gives level 4.
    m_maxSplitLevel = std::min(std::min(floorLog2(m_ctuRows), floorLog2(m_ctuColumns)), (int)SAO_MAX_SPLIT);
    // Sum of 4^level over all levels, root included: a deepest level of 4 gives (1024 - 1) / 3 =
    // 341 parts.
    m_numParts = ((1 << (2 * (m_maxSplitLevel + 1))) - 1) / 3;

    for (int comp = 0; comp < 3; comp++)
    {
        const int shift = comp ? 1 : 0;
        m_deblocked[comp] = (pixel*)zolt_malloc((size_t)(picWidth >> shift) * (picHeight >> shift));
        m_effective[comp].assign((size_t)m_ctuColumns * m_ctuRows, NULL);
    }
    // One extra sample on each side holds the neighbours that edge classification reads. The size
    // is for luma; chroma uses the same stride and fills less of it.
    m_blockStride = ctuWidth + 2;
    m_block = (pixel*)zolt_malloc((size_t)m_blockStride * (ctuHeight + 2));
    for (int comp = 0; comp < 3; comp++)
        if (!m_deblocked[comp])
            return false;
    return m_block != NULL;
}

void TComSampleAdaptiveOffset::destroy()
{
    for (int comp = 0; comp < 3; comp++)
        ZOLT_FREE(m_deblocked[comp]);
    ZOLT_FREE(m_block);
}

void TComSampleAdaptiveOffset::allocSaoParam(SAOParam* param) const
{
    param->maxSplitLevel = m_maxSplitLevel;
    param->ctuRows = m_ctuRows;
    param->ctuColumns = m_ctuColumns;
    for (int comp = 0; comp < 3; comp++)
    {
        param->parts[comp] = new SaoQTPart[m_numParts];
        // The root covers all CTUs with inclusive ranges and has no parent; the recursion fills in
        // the levels below it.
        initSAOParam(param, 0, 0, 0, -1, 0, m_ctuColumns - 1, 0, m_ctuRows - 1, comp);
        param->lcuParams[comp] = new SaoLcuParam[m_ctuColumns * m_ctuRows];
    }
    resetSAOParam(param);
}

// Fills one part's geometry and links, then recurses into its four children. Decision fields such
// as split and minCost are left to resetSAOParam.
void TComSampleAdaptiveOffset::initSAOParam(SAOParam* param, int level, int row, int col, int parent,
                                            int startX, int endX, int startY, int endY, int comp) const
{
    // Parts are stored level by level, in raster order within a level: level 1 starts at index 1
    // and level 2 at 5, so level 2, row 1, column 3 is 3 + 4 + 5 = 12.
    const int idx = xPartIndex(level, row, col);
    SaoQTPart& part = param->parts[comp][idx];
    part.partIdx = idx;
    part.partLevel = level;
    part.partRow = row;
    part.partCol = col;
    part.startCUX = startX;
    part.endCUX = endX;
    part.startCUY = startY;
    part.endCUY = endY;
    part.upPartIdx = parent;
    for (int i = 0; i < 4; i++)
        part.downPartsIdx[i] = -1;
    if (level >= m_maxSplitLevel)
        return;

    // the second half takes the extra CTU of an odd count
    const int midX = startX + (endX - startX + 1) / 2;
    // For the inclusive range 0..4 the middle is 0 + 5 / 2 = 2, so the halves are 0..1 and 2..4.
    const int midY = startY + (endY - startY + 1) / 2;
    const int xs[2][2] = { { startX, midX - 1 }, { midX, endX } };
    const int ys[2][2] = { { startY, midY - 1 }, { midY, endY } };
    for (int i = 0; i < 4; i++)
    {
        const int dy = i >> 1, dx = i & 1;
        part.downPartsIdx[i] = xPartIndex(level + 1, 2 * row + dy, 2 * col + dx);
        initSAOParam(param, level + 1, 2 * row + dy, 2 * col + dx, idx, xs[dx][0], xs[dx][1], ys[dy][0], ys[dy][1],
                     comp);
    }
}

void TComSampleAdaptiveOffset::resetSaoUnit(SaoLcuParam* unit)
{
    unit->mergeUp = false;
    unit->mergeLeft = false;
    unit->type = SAO_NONE;
    unit->bandPosition = 0;
    for (int i = 0; i < SAO_NUM_OFFSETS; i++)
        unit->offsets[i] = 0;
    unit->part = 0;
    unit->partTemp = 0;
    unit->offsetCount = 0;
}

// Clears decisions and CTU records but keeps the geometry and links of the parts, so allocated
// records can be reused without building the tree again.
void TComSampleAdaptiveOffset::resetSAOParam(SAOParam* param) const
{
    param->saoFlag[0] = param->saoFlag[1] = false;
    for (int comp = 0; comp < 3; comp++)
    {
        param->oneUnitFlag[comp] = false;
        for (int i = 0; i < m_numParts; i++)
        {
            SaoQTPart& part = param->parts[comp][i];
            part.bestType = SAO_NONE;
            part.offsetCount = 0;
            part.bandPosition = 0;
            for (int k = 0; k < SAO_NUM_OFFSETS; k++)
                part.offsets[k] = 0;
            part.split = false;
            part.processed = false;
            part.minCost = DBL_MAX;
            part.minDist = 0x7FFFFFFF;
            part.minRate = 0x7FFFFFFF;
        }
        for (int i = 0; i < m_ctuColumns * m_ctuRows; i++)
            resetSaoUnit(&param->lcuParams[comp][i]);
    }
}

void TComSampleAdaptiveOffset::createPicSaoInfo(TComPic* pic)
{
    m_pic = pic;
    // The tables are recognised by record address only, so they are dropped here in case a record
    // at the same address now holds other values.
    m_tablesOf = NULL;
    if (!pic->getPicSym()->getSaoParam())
        pic->getPicSym()->allocSaoParam(this);
}

// Describes a component of the attached picture, with chroma halved in both directions.
// createPicSaoInfo must have set m_pic first.
TComSampleAdaptiveOffset::Plane TComSampleAdaptiveOffset::planeOf(int comp) const
{
    const TComPicYuv* rec = m_pic->getPicYuvRec();
    const int shift = comp ? 1 : 0;
    Plane pl;
    pl.base = comp == 0 ? rec->getLumaAddr() : comp == 1 ? rec->getCbAddr() : rec->getCrAddr();
    pl.stride = comp ? rec->getCStride() : rec->getStride();
    pl.width = m_picWidth >> shift;
    pl.height = m_picHeight >> shift;
    pl.ctuWidth = m_ctuWidth >> shift;
    pl.ctuHeight = m_ctuHeight >> shift;
    return pl;
}

void TComSampleAdaptiveOffset::saveDeblocked(int comp, int x, int y, int w, int h)
{
    const Plane pl = planeOf(comp);
    // Only the right and bottom are clipped, so x and y must not be negative.
    w = std::min(w, pl.width - x);
    h = std::min(h, pl.height - y);
    // A negative width would turn into a huge size_t in memcpy; a height of zero or less just
    // leaves the loop unentered.
    if (w <= 0)
        return;
    // The copy has no margins, so its stride is the plane width, unlike the reconstruction's. w
    // serves as a byte count, which relies on one-byte samples.
    for (int i = 0; i < h; i++)
        memcpy(xDeblocked(comp) + (size_t)(y + i) * pl.width + x, pl.base + (y + i) * pl.stride + x, (size_t)w);
}

void TComSampleAdaptiveOffset::saveDeblockedPicture()
{
    for (int comp = 0; comp < 3; comp++)
    {
        const Plane pl = planeOf(comp);
        saveDeblocked(comp, 0, 0, pl.width, pl.height);
    }
}

void TComSampleAdaptiveOffset::processSaoUnit(const SaoLcuParam* params, int row, int col, int comp, int xFrom, int xTo,
                                              int yFrom, int yTo)
{
    xProcessUnit(params, row, col, comp, false, xFrom, xTo, yFrom, yTo);
}

void TComSampleAdaptiveOffset::processSaoUnitRow(const SaoLcuParam* params, int row, int comp, bool oneUnit)
{
    // Columns go left to right because a CTU merging left needs the record its neighbour has
    // already resolved.
    for (int col = 0; col < m_ctuColumns; col++)
        xProcessUnit(params, row, col, comp, oneUnit, 0, m_ctuWidth, 0, m_ctuHeight);
}

void TComSampleAdaptiveOffset::processSaoUnitAll(const SaoLcuParam* params, bool oneUnit, int comp)
{
    // Rows go top to bottom so that upward merges find the row above resolved.
    for (int row = 0; row < m_ctuRows; row++)
        processSaoUnitRow(params, row, comp, oneUnit);
}

// Filters one part of a CTU. The ranges are luma positions relative to the CTU's corner, and the
// resolved record is noted even if nothing is filtered.
void TComSampleAdaptiveOffset::xProcessUnit(const SaoLcuParam* params, int row, int col, int comp, bool oneUnit,
                                            int xFrom, int xTo, int yFrom, int yTo)
{
    const Plane pl = planeOf(comp);
    const int shift = comp ? 1 : 0;
    const int x0 = col * pl.ctuWidth, y0 = row * pl.ctuHeight;
    const int w = std::min(pl.ctuWidth, pl.width - x0), h = std::min(pl.ctuHeight, pl.height - y0);
    // the part in this plane's samples, within the picture
    const int left = xFrom >> shift, right = std::min(xTo >> shift, w);
    const int top = yFrom >> shift, bottom = std::min(yTo >> shift, h);
    if (row == 0 && col == 0)
        m_tablesOf = NULL;   // a new pass: the tables may be stale

    // Merged CTUs apply what their neighbour applied, whatever their own record holds.
    const SaoLcuParam** effective = m_effective[comp].data() + (size_t)row * m_ctuColumns;
    const SaoLcuParam* p = &params[oneUnit ? 0 : row * m_ctuColumns + col];
    // Taking the neighbour's resolved record, not its own one, lets chains of merges reach the
    // record that started them. Left wins over up, and a merge flag pointing outside the picture
    // is ignored.
    if (!oneUnit && p->mergeLeft && col > 0)
        p = effective[col - 1];
    else if (!oneUnit && p->mergeUp && row > 0)
        p = effective[col - m_ctuColumns];
    // Stored before the early return, since later CTUs may merge with one that has no offsets.
    // Only the pointer is kept, so params must stay alive and unchanged during the pass.
    effective[col] = p;
    if (p->type == SAO_NONE || left >= right || top >= bottom)
        return;
    // Runs of merged CTUs share one record, so the tables are rebuilt only when the record
    // changes.
    if (p != m_tablesOf)
        xBuildTables(*p);
    m_tablesOf = p;
    if (p->type == SAO_BO)
        xApplyBand(pl, x0 + left, y0 + top, right - left, bottom - top);
    else
        xApplyEdge(pl, p->type, comp, x0 + left, y0 + top, right - left, bottom - top);
}

void TComSampleAdaptiveOffset::xBuildTables(const SaoLcuParam& p)
{
    if (p.type == SAO_BO)
    {
        int bandOffset[SAO_NUM_BANDS] = {};
        // Four consecutive bands get offsets, wrapping past the last one: band position 30 selects
        // bands 30, 31, 0 and 1.
        for (int k = 0; k < SAO_NUM_OFFSETS; k++)
            bandOffset[(p.bandPosition + k) & (SAO_NUM_BANDS - 1)] = p.offsets[k];
        // Each band spans 8 sample values. With band position 10 and a first offset of 3, the
        // values 80..87 map to 83..90.
        for (int v = 0; v < 256; v++)
            m_bandLookup[v] = ClipPel(v + bandOffset[v >> 3]);
        return;
    }
    // 2 + sign sum: 0 local minimum, 1 concave corner, 2 none, 3 convex corner, 4 local maximum
    m_edgeOffsets[0] = p.offsets[0];
    m_edgeOffsets[1] = p.offsets[1];
    // Index 2 has no coded offset, so flat and steadily rising or falling samples stay unchanged,
    // and the last two coded offsets move up one index.
    m_edgeOffsets[2] = 0;
    m_edgeOffsets[3] = p.offsets[2];
    m_edgeOffsets[4] = p.offsets[3];
}

// Works in place, because the result depends on the sample's own value alone. Running it twice
// over an area would add the offsets twice.
void TComSampleAdaptiveOffset::xApplyBand(const Plane& pl, int x0, int y0, int w, int h) const
{
    for (int y = 0; y < h; y++)
    {
        pixel* line = pl.base + (y0 + y) * pl.stride + x0;
        for (int x = 0; x < w; x++)
            line[x] = m_bandLookup[line[x]];
    }
}

void TComSampleAdaptiveOffset::xApplyEdge(const Plane& pl, int type, int comp, int x0, int y0, int w, int h)
{
    // The deblocked samples of the area and its one-sample border (within the picture), from the copy
    // taken before SAO reached any of them.
    pixel* blk = m_block + m_blockStride + 1;
    const pixel* deblocked = xDeblocked(comp);
    // Both limits are inclusive. At the left picture edge xFrom is 0 instead of -1; at the right
    // edge xTo is w - 1 instead of w, so the copy never reads outside the plane.
    const int xFrom = std::max(-1, -x0), xTo = std::min(w, pl.width - x0 - 1);
    const int yFrom = std::max(-1, -y0), yTo = std::min(h, pl.height - y0 - 1);
    for (int y = yFrom; y <= yTo; y++)
        memcpy(blk + y * m_blockStride + xFrom, deblocked + (size_t)(y0 + y) * pl.width + x0 + xFrom,
               (size_t)(xTo - xFrom + 1));

    // Neighbour pairs, indexed directly by type, so edge types must be 0 to 3: horizontal,
    // vertical, falling diagonal, rising diagonal.
    static const int dx[4][2] = { { -1, 1 }, { 0, 0 }, { -1, 1 }, { 1, -1 } };
    static const int dy[4][2] = { { 0, 0 }, { -1, 1 }, { -1, 1 }, { -1, 1 } };
    const int offA = dy[type][0] * m_blockStride + dx[type][0];
    const int offB = dy[type][1] * m_blockStride + dx[type][1];
    // samples whose neighbour lies outside the picture stay unchanged
    const bool horizontal = type != SAO_EO_1, vertical = type != SAO_EO_0;
    // Only the purely vertical class can filter the outermost columns, and only the purely
    // horizontal one the outermost rows; diagonals lose both.
    const int xStart = horizontal && x0 == 0 ? 1 : 0;
    const int xEnd = horizontal && x0 + w == pl.width ? w - 1 : w;
    const int yStart = vertical && y0 == 0 ? 1 : 0;
    const int yEnd = vertical && y0 + h == pl.height ? h - 1 : h;
    for (int y = yStart; y < yEnd; y++)
    {
        const pixel* src = blk + y * m_blockStride;
        pixel* dst = pl.base + (y0 + y) * pl.stride + x0;
        for (int x = xStart; x < xEnd; x++)
        {
            const int c = src[x];
            // With c = 10 and neighbours 12 and 10 the index is 2 - 1 + 0 = 1; with neighbours 8
            // and 12 the signs cancel and the index is 2.
            const int edge = 2 + signOf(c - src[x + offA]) + signOf(c - src[x + offB]);
            dst[x] = ClipPel(c + m_edgeOffsets[edge]);
        }
    }
}

// Returns early when neither PCM filter disabling nor lossless coding is enabled, which saves
// walking every CTU.
void TComSampleAdaptiveOffset::PCMLFDisableProcess(TComPic* pic)
{
    const TComSlice* slice = pic->getSlice();
    const bool pcm = slice->getSPS()->getUsePCM() && slice->getSPS()->getPCMFilterDisableFlag();
    if (!pcm && !slice->getPPS()->getTransquantBypassEnableFlag())
        return;
    for (uint32_t addr = 0; addr < pic->getNumCUsInFrame(); addr++)
        xPCMCURestoration(pic->getCU(addr), 0, 0);
}

// Descends the CU quad-tree in z-order until depth reaches that of the CU at absPartIdx, then
// restores that CU as a whole.
void TComSampleAdaptiveOffset::xPCMCURestoration(TComDataCU* cu, uint32_t absPartIdx, uint32_t depth)
{
    const TComPic* pic = cu->getPic();
    // Number of smallest units in one child: with 256 units per CTU, depth 0 steps by 64.
    const uint32_t quarter = pic->getNumPartInCU() >> (2 * (depth + 1));
    if (cu->getDepth(absPartIdx) > depth)
    {
        for (uint32_t i = 0; i < 4; i++, absPartIdx += quarter)
        {
            const uint32_t r = g_zscanToRaster[absPartIdx];
            // A child whose top-left corner lies outside the picture is skipped; a child that
            // merely crosses the border is still visited.
            if (cu->getCUPelX() + g_rasterToPelX[r] < (uint32_t)m_picWidth &&
                cu->getCUPelY() + g_rasterToPelY[r] < (uint32_t)m_picHeight)
                xPCMCURestoration(cu, absPartIdx, depth + 1);
        }
        return;
    }
    const TComSlice* slice = pic->getSlice();
    // A PCM CU is restored only if the SPS also disables its loop filtering, whereas a lossless CU
    // is restored regardless.
    const bool pcm = slice->getSPS()->getUsePCM() && slice->getSPS()->getPCMFilterDisableFlag() &&
                     cu->getIPCMFlag(absPartIdx);
    if (pcm || cu->getCUTransquantBypass(absPartIdx))
        for (int comp = 0; comp < 3; comp++)
            xPCMSampleRestoration(cu, absPartIdx, depth, comp);
}

void TComSampleAdaptiveOffset::xPCMSampleRestoration(TComDataCU* cu, uint32_t absPartIdx, uint32_t depth, int comp)
{
    TComPicYuv* rec = cu->getPic()->getPicYuvRec();
    const TComSlice* slice = cu->getPic()->getSlice();
    const uint32_t unitArea = (g_maxCUWidth >> g_maxCUDepth) * (g_maxCUHeight >> g_maxCUDepth);
    const int size = (int)(comp ? g_maxCUWidth >> (depth + 1) : g_maxCUWidth >> depth);
    // Stored samples lie CU after CU in z-order, so the start follows from the units before it.
    // With 4x4 units, unit 64 starts at luma sample 1024 and chroma sample 256.
    const uint32_t offset = comp ? unitArea * absPartIdx / 4 : unitArea * absPartIdx;
    const pixel* stored = (comp == 0 ? cu->getPCMSampleY() : comp == 1 ? cu->getPCMSampleCb() : cu->getPCMSampleCr()) +
                          offset;
    pixel* dst = comp == 0 ? rec->getLumaAddr((int)cu->getAddr(), (int)absPartIdx)
               : comp == 1 ? rec->getCbAddr((int)cu->getAddr(), (int)absPartIdx)
                           : rec->getCrAddr((int)cu->getAddr(), (int)absPartIdx);
    const int stride = comp ? rec->getCStride() : rec->getStride();
    const int pcmDepth = comp ? slice->getSPS()->getPCMBitDepthChroma() : slice->getSPS()->getPCMBitDepthLuma();
    // Lossless samples are stored at full depth, while PCM samples are scaled up to 8 bits: at a
    // PCM depth of 5 the shift is 3 and 31 becomes 248. The PCM depth must not exceed 8.
    const int shift = cu->getCUTransquantBypass(absPartIdx) ? 0 : 8 - pcmDepth;
    // The stored block is packed with its own size as stride; only the destination uses the
    // picture stride.
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            dst[y * stride + x] = (pixel)(stored[y * size + x] << shift);
}

} // namespace zolt
