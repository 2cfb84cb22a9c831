// Intra reference samples: neighbour availability per unit, substitution, smoothing and buffer layout.
#include "common/predict/TComPattern.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComPicSym.h"
#include "common/picture/TComPicYuv.h"
#include "common/picture/TComSlice.h"
#include "common/base/TComRom.h"
#include "common/primitives/intrapred.h"

namespace zolt {

namespace {

// Largest number of reference units: 4 * 64 / 4 + 1.
const int MAX_REF_UNITS = 4 * MAX_INTRA_SIZE / 4 + 1;

TComPicYuv *recon(TComDataCU *cu) { return cu->getPic()->getPicYuvRec(); }

// Side of the smallest partition in luma samples: a 64-wide CTU with a depth of 4 gives 64 >> 4 =
// 4. Availability is tracked in steps of this size, and the chroma code halves it.
uint32_t unitSize() { return g_maxCUWidth >> g_maxCUDepth; }

// The samples above a block (plane 0 luma, 1 and 2 chroma): the picture's line, except at the top of
// a CTU row, where the loop filter may already be working on the row above and the unfiltered copy
// is read.
const pixel *aboveLine(TComDataCU *cu, uint32_t zIdx, const pixel *roi, intptr_t stride, int plane)
{
    const uint32_t raster = g_zscanToRaster[zIdx];
    const uint32_t columns = cu->getPic()->getFrameWidthInCU();
    const int ctuRow = (int)(cu->getAddr() / columns);
    // For CTU row 0 there is no saved row to turn to, so the pointer is formed inside the picture
    // buffer as usual. fillReferenceLine reads through it only where a flag is set.
    if (g_rasterToPelY[raster] != 0 || ctuRow == 0)
        return roi - stride;
    // Picture-wide luma column of the block, because a saved line is indexed across CTUs. With
    // 64-wide CTUs, CTU column 2 and a block 16 samples in give 2 * 64 + 16 = 144, which becomes
    // 72 in a chroma plane.
    const int x = (int)((cu->getAddr() % columns) * g_maxCUWidth + g_rasterToPelX[raster]);
    const IntraLines &lines = cu->getPic()->getPicSym()->getIntraLines();
    return plane ? lines.chroma(plane - 1, ctuRow) + x / 2 : lines.luma(ctuRow) + x;
}

// A null neighbour counts as missing. Under constrained intra prediction a neighbour that is not
// intra coded is rejected as well, so its samples get substituted. idx must be the index that the
// lookup returned together with this same CU.
bool usableNeighbour(const TComDataCU *cu, uint32_t idx, bool constrainedIntra)
{
    return cu && (!constrainedIntra || cu->isIntra(idx));
}

} // namespace

void TComPatternParam::set(pixel *origin, int stride, int width, int height, int offLeft, int offAbove)
{
    patternOrigin = origin;
    patternStride = stride;
    roiWidth = width;
    roiHeight = height;
    offsetLeft = offLeft;
    offsetAbove = offAbove;
}

void TComPattern::initPattern(pixel *lumaPtr, pixel *cbPtr, pixel *crPtr, int roiWidth, int roiHeight, int stride,
                              int offsetLeft, int offsetAbove, int cstride)
{
    const int chromaStride = cstride ? cstride : stride / 2;
    m_patternY.set(lumaPtr, stride, roiWidth, roiHeight, offsetLeft, offsetAbove);
    m_patternCb.set(cbPtr, chromaStride, roiWidth / 2, roiHeight / 2, offsetLeft / 2, offsetAbove / 2);
    m_patternCr.set(crPtr, chromaStride, roiWidth / 2, roiHeight / 2, offsetLeft / 2, offsetAbove / 2);
}

void TComPattern::initPattern(TComDataCU *cu, uint32_t partDepth, uint32_t absPartIdx)
{
    const uint32_t zIdx = cu->getZorderIdxInCU() + absPartIdx;
    const uint32_t raster = g_zscanToRaster[zIdx];
    // Removing the remainder leaves the CTU origin, to which the raster tables add the block's
    // place inside the CTU. The offsets therefore become 0 only at picture column 0 or picture row
    // 0, not at every CTU border.
    const uint32_t ctuX = cu->getCUPelX() - cu->getCUPelX() % g_maxCUWidth;
    const uint32_t ctuY = cu->getCUPelY() - cu->getCUPelY() % g_maxCUHeight;
    const int offLeft = (ctuX + g_rasterToPelX[raster]) > 0 ? 1 : 0;
    const int offAbove = (ctuY + g_rasterToPelY[raster]) > 0 ? 1 : 0;
    const int width = (int)(cu->getWidth(absPartIdx) >> partDepth);
    const int height = (int)(cu->getHeight(absPartIdx) >> partDepth);

    TComPicYuv *rec = recon(cu);
    m_patternY.set(rec->getLumaAddr(cu->getAddr(), zIdx), rec->getStride(), width, height, offLeft, offAbove);
    // The offsets say whether a neighbouring column or row exists, which is the same in all
    // planes, so they are passed on unhalved while the sizes are divided by two.
    m_patternCb.set(rec->getCbAddr(cu->getAddr(), zIdx), rec->getCStride(), width / 2, height / 2, offLeft, offAbove);
    m_patternCr.set(rec->getCrAddr(cu->getAddr(), zIdx), rec->getCStride(), width / 2, height / 2, offLeft, offAbove);
}

// Writes 4 * units + 1 flags. A 16x16 block with 4-sample units has units = 4 and 17 flags: 0-3
// below-left, 4-7 left, 8 the corner, 9-12 above and 13-16 above-right. Chroma shares these flags,
// since block and unit are both halved there and the number of units stays the same.
int TComPattern::getNeighbourFlags(TComDataCU *cu, uint32_t absPartIdx, uint32_t partDepth, bool *flags)
{
    const bool constrained = cu->getSlice()->getPPS()->getConstrainedIntraPred();
    const int units = (int)((cu->getWidth(absPartIdx) >> partDepth) / unitSize());
    // Units in one CTU row: adding w to a raster index steps one unit down, adding 1 steps one
    // unit right.
    const uint32_t w = 1u << g_maxCUDepth;
    uint32_t partLT, partRT, partLB;
    cu->deriveLeftRightTopIdxAdi(partLT, partRT, absPartIdx, partDepth);
    cu->deriveLeftBottomIdxAdi(partLB, absPartIdx, partDepth);
    const uint32_t rasterLT = g_zscanToRaster[partLT];

    int count = 0;
    // Each lookup stores the neighbour's index in idx, so mark has to run before the next lookup
    // overwrites it.
    auto mark = [&](int pos, TComDataCU *nb, uint32_t idx) {
        flags[pos] = usableNeighbour(nb, idx, constrained);
        count += flags[pos] ? 1 : 0;
    };
    uint32_t idx = 0;
    // Line order: below-left and left from the bottom up, corner, above and above-right.
    for (int k = 0; k < units; k++)
    {
        // k counts downwards in the picture while the line runs upwards, hence the falling
        // positions. With 4 units, k = 0 marks position 3, next to the block, and k = 3 marks
        // position 0.
        TComDataCU *nb = cu->getPUBelowLeftAdi(idx, partLB, k + 1);
        mark(units - 1 - k, nb, idx);
        nb = cu->getPULeft(idx, g_rasterToZscan[rasterLT + k * w]);
        mark(2 * units - 1 - k, nb, idx);
    }
    TComDataCU *corner = cu->getPUAboveLeft(idx, partLT);
    mark(2 * units, corner, idx);
    for (int k = 0; k < units; k++)
    {
        TComDataCU *nb = cu->getPUAbove(idx, g_rasterToZscan[rasterLT + k]);
        mark(2 * units + 1 + k, nb, idx);
        nb = cu->getPUAboveRightAdi(idx, partRT, k + 1);
        mark(3 * units + 1 + k, nb, idx);
    }
    return count;
}

// Copies the flagged units first and closes the gaps afterwards in one pass. flags needs 4 *
// blkSize / unitSize + 1 entries and numAvailable must agree with them, because the search for the
// first available unit ends only on a set flag.
void TComPattern::fillReferenceLine(const pixel *roiOrigin, const pixel *above, intptr_t stride, int blkSize,
                                    int unitSize, const bool *flags, int numAvailable, pixel *line)
{
    const int len = 4 * blkSize + 1;
    if (!numAvailable)
    {
        // Mid-grey, 128 for 8-bit samples. Sample counts are passed as byte counts here and in the
        // calls below, which holds only while a pixel is one byte.
        memset(line, 1 << (8 - 1), len);
        return;
    }

    // For blkSize 16 and unitSize 4 there are 8 units per side and 17 in total: unit 7 starts at
    // line[28], the corner is line[32] and unit 9 starts at line[33].
    const int sideUnits = 2 * blkSize / unitSize;
    const int numUnits = 2 * sideUnits + 1;
    // Unit u covers line[first(u) .. first(u) + size(u) - 1]; the corner is a unit of one sample.
    auto first = [&](int u) { return u < sideUnits ? u * unitSize : u == sideUnits ? 2 * blkSize : 2 * blkSize + 1 + (u - sideUnits - 1) * unitSize; };
    auto size = [&](int u) { return u == sideUnits ? 1 : unitSize; };

    // Left column bottom-up, the corner, then the row above (contiguous).
    const pixel *leftCol = roiOrigin + (2 * blkSize - 1) * stride - 1;
    // leftCol is the lowest below-left sample, so a growing i climbs the column. For blkSize 8,
    // line[0] comes from row 15 and line[15] from row 0.
    for (int u = 0; u < sideUnits; u++)
        if (flags[u])
            for (int i = u * unitSize; i < (u + 1) * unitSize; i++)
                line[i] = leftCol[-i * stride];
    // Taken through above rather than the left column, because above may point into the saved
    // unfiltered lines while leftCol always lies in the picture.
    if (flags[sideUnits])
        line[2 * blkSize] = above[-1];
    for (int u = sideUnits + 1; u < numUnits; u++)
        if (flags[u])
            memcpy(line + first(u), above + first(u) - 2 * blkSize - 1, unitSize);

    // Leading missing units take the first available sample, later ones repeat the sample before them.
    int u0 = 0;
    while (!flags[u0])
        u0++;
    if (u0 > 0)
        memset(line, line[first(u0)], first(u0));
    // The ascending order matters: the sample before unit u is already final, so a run of missing
    // units spreads one value across all of them.
    for (int u = u0 + 1; u < numUnits; u++)
        if (!flags[u])
            memset(line + first(u), line[first(u) - 1], size(u));
}

// line and filtered must be separate buffers, since the smoothing loop still reads line[i - 1]
// after filtered[i - 1] has been written.
void TComPattern::filterReferenceLine(const pixel *line, int blkSize, bool strongAllowed, pixel *filtered)
{
    const int len = 4 * blkSize + 1;
    const int corner = line[2 * blkSize], bottom = line[0], top = line[len - 1];
    const int threshold = 1 << (8 - 5);
    // An edge is flat when its middle sample is close to the midpoint of its ends. Corner 100, far
    // end 110 and middle 104 give |210 - 208| = 2, below the threshold of 8. Both edges must pass.
    const bool strong = strongAllowed && blkSize == 32
                        && std::abs(corner + top - 2 * line[3 * blkSize]) < threshold
                        && std::abs(corner + bottom - 2 * line[blkSize]) < threshold;
    if (strong)
    {
        // Bilinear ramps from the corner to both far ends (64 steps each).
        for (int k = 0; k < 2 * blkSize - 1; k++)
        {
            // The weights add up to 64, hence the rounding term 32 and the shift by 6. k = 0 gives
            // 63 parts corner and 1 part far end, k = 62 gives 1 and 63; the three anchor samples
            // are copied unchanged afterwards.
            filtered[2 * blkSize - 1 - k] = (pixel)(((63 - k) * corner + (k + 1) * bottom + 32) >> 6);
            filtered[2 * blkSize + 1 + k] = (pixel)(((63 - k) * corner + (k + 1) * top + 32) >> 6);
        }
        filtered[0] = (pixel)bottom;
        filtered[2 * blkSize] = (pixel)corner;
        filtered[len - 1] = (pixel)top;
        return;
    }
    filtered[0] = line[0];
    filtered[len - 1] = line[len - 1];
    for (int i = 1; i < len - 1; i++)
        filtered[i] = (pixel)((line[i - 1] + 2 * line[i] + line[i + 1] + 2) >> 2);
}

// Folds the line into an L: row 0 receives the corner and the row above, column 0 the left side
// from top to bottom. The other positions of the buffer are left untouched.
void TComPattern::lineToAdiBuf(const pixel *line, int blkSize, pixel *buf, int stride)
{
    memcpy(buf, line + 2 * blkSize, 2 * blkSize + 1);
    for (int y = 0; y < 2 * blkSize; y++)
        buf[(y + 1) * stride] = line[2 * blkSize - 1 - y];
}

void TComPattern::initAdiPattern(TComDataCU *cu, uint32_t absPartIdx, uint32_t partDepth, pixel *adiBuf,
                                 int strideOrig, int heightOrig)
{
    const int size = (int)(cu->getWidth(absPartIdx) >> partDepth);
    bool flags[MAX_REF_UNITS];
    const int numAvailable = getNeighbourFlags(cu, absPartIdx, partDepth, flags);

    TComPicYuv *rec = recon(cu);
    const uint32_t zIdx = cu->getZorderIdxInCU() + absPartIdx;
    const pixel *roi = rec->getLumaAddr(cu->getAddr(), zIdx);
    pixel line[4 * MAX_INTRA_SIZE + 1], filtered[4 * MAX_INTRA_SIZE + 1];
    fillReferenceLine(roi, aboveLine(cu, zIdx, roi, rec->getStride(), 0), rec->getStride(), size, (int)unitSize(),
                      flags, numAvailable, line);
    // Both versions are produced whatever the mode, as no mode is passed in; predIntraLumaAng
    // chooses between them later.
    filterReferenceLine(line, size, cu->getSlice()->getSPS()->getUseStrongIntraSmoothing(), filtered);
    lineToAdiBuf(line, size, adiBuf, strideOrig);
    lineToAdiBuf(filtered, size, adiBuf + (2 * size + 1) * strideOrig, strideOrig);
}

void TComPattern::initAdiPattern(TComDataCU *cu, uint32_t absPartIdx, uint32_t partDepth, pixel *adiBuf,
                                 int strideOrig, int heightOrig, pixel *refAbove, pixel *refAboveFlt,
                                 pixel *refLeft, pixel *refLeftFlt)
{
    initAdiPattern(cu, absPartIdx, partDepth, adiBuf, strideOrig, heightOrig);
    const int size = (int)(cu->getWidth(absPartIdx) >> partDepth);
    const pixel *flt = adiBuf + (2 * size + 1) * strideOrig;
    memcpy(refAbove + size - 1, adiBuf, 2 * size + 1);
    memcpy(refAboveFlt + size - 1, flt, 2 * size + 1);
    // k = 0 is the corner, so the left arrays hold it at the same index as the above arrays. For
    // size 16 it sits at 15 and the column fills 16 to 47.
    for (int k = 0; k <= 2 * size; k++)
    {
        refLeft[size - 1 + k] = adiBuf[k * strideOrig];
        refLeftFlt[size - 1 + k] = flt[k * strideOrig];
    }
}

void TComPattern::initAdiPatternChroma(TComDataCU *cu, uint32_t absPartIdx, uint32_t partDepth, pixel *adiBuf,
                                       int strideOrig, int heightOrig)
{
    fillChromaPlanes(cu, absPartIdx, partDepth, adiBuf, strideOrig, 3);
}

void TComPattern::initAdiPatternChromaPlane(TComDataCU *cu, uint32_t absPartIdx, uint32_t partDepth,
                                            pixel *adiBuf, int strideOrig, uint32_t chromaId)
{
    fillChromaPlanes(cu, absPartIdx, partDepth, adiBuf, strideOrig, 1u << chromaId);
}

void TComPattern::fillChromaPlanes(TComDataCU *cu, uint32_t absPartIdx, uint32_t partDepth, pixel *adiBuf,
                                   int strideOrig, uint32_t planeMask)
{
    const int size = (int)(cu->getWidth(absPartIdx) >> partDepth) / 2;
    bool flags[MAX_REF_UNITS];
    const int numAvailable = getNeighbourFlags(cu, absPartIdx, partDepth, flags);

    TComPicYuv *rec = recon(cu);
    const uint32_t zIdx = cu->getZorderIdxInCU() + absPartIdx;
    const int chromaUnit = (int)unitSize() / 2;
    pixel line[4 * MAX_INTRA_SIZE + 1];
    for (int plane = 1; plane <= 2; plane++)
    {
        // Bit 0 selects Cb and bit 1 Cr, so a mask of 3 fills both.
        if (!(planeMask & (1u << (plane - 1))))
            continue;
        const pixel *roi = plane == 1 ? rec->getCbAddr(cu->getAddr(), zIdx) : rec->getCrAddr(cu->getAddr(), zIdx);
        fillReferenceLine(roi, aboveLine(cu, zIdx, roi, rec->getCStride(), plane), rec->getCStride(), size,
                          chromaUnit, flags, numAvailable, line);
        // The place depends on the plane alone, not on the mask: for a chroma size of 8, Cr starts
        // at row 17 even when Cb is skipped. getAdiCrBuf finds it there only if strideOrig equals
        // ADI_BUF_STRIDE.
        lineToAdiBuf(line, size, adiBuf + (plane - 1) * (2 * size + 1) * strideOrig, strideOrig);
    }
}

} // namespace zolt
