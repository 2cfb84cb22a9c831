// Per-partition motion storage of one reference list and the prediction-unit fill.
#include "common/cu/TComMotionInfo.h"
#include "common/base/TComRom.h"

namespace zolt {

// Maps partition shapes to rectangles and stores vectors, vector differences and reference indices
// in three parallel arrays. The setAll functions turn a CU depth into a side in units and hand it
// to fillPUEntries, which gets the rectangle from getPURect and writes the z-order entries inside
// it. create allocates and resets the arrays, so it comes before fills and copies.
PURect getPURect(PartSize partSize, int partIdx, int side)
{
    const int h2 = side / 2, q = side / 4;
    switch (partSize)
    {
    case PART_2NxN:  return { 0, partIdx * h2, side, h2 };
    case PART_Nx2N:  return { partIdx * h2, 0, h2, side };
    case PART_NxN:   return { (partIdx & 1) * h2, (partIdx >> 1) * h2, h2, h2 };
    // With side 16, q is 4: part 0 is 16x4 at the top and part 1 is 16x12 starting at y 4.
    case PART_2NxnU: return partIdx ? PURect{ 0, q, side, side - q } : PURect{ 0, 0, side, q };
    case PART_2NxnD: return partIdx ? PURect{ 0, side - q, side, q } : PURect{ 0, 0, side, side - q };
    case PART_nLx2N: return partIdx ? PURect{ q, 0, side - q, side } : PURect{ 0, 0, q, side };
    case PART_nRx2N: return partIdx ? PURect{ side - q, 0, q, side } : PURect{ 0, 0, side - q, side };
    default:         return { 0, 0, side, side };
    }
}

void TComCUMvField::create(int numPart)
{
    mv = new MV[numPart];
    mvd = new MV[numPart];
    refIdx = new int8_t[numPart];
    numPartitions = numPart;
    clearMvField();
}

void TComCUMvField::destroy()
{
    delete[] mv;
    delete[] mvd;
    delete[] refIdx;
    mv = mvd = NULL;
    refIdx = NULL;
    numPartitions = 0;
}

void TComCUMvField::clearMvField()
{
    std::fill(mv, mv + numPartitions, MV());
    std::fill(mvd, mvd + numPartitions, MV());
    // A byte fill works because refIdx entries are one byte wide; -1 marks the list as unused.
    memset(refIdx, -1, numPartitions);
}

void TComCUMvField::copyFrom(const TComCUMvField *src, int count, int offset)
{
    // The source is read from its entry 0; offset applies to this object only.
    memcpy(mv + offset, src->mv, count * sizeof(MV));
    memcpy(mvd + offset, src->mvd, count * sizeof(MV));
    memcpy(refIdx + offset, src->refIdx, count);
}

void TComCUMvField::copyTo(TComCUMvField *dst, int offset) const
{
    copyTo(dst, offset, 0, numPartitions);
}

void TComCUMvField::copyTo(TComCUMvField *dst, int offset, int start, int count) const
{
    // start shifts both sides: offset 64 and start 16 copy entry 16 to entry 80.
    memcpy(dst->mv + offset + start, mv + start, count * sizeof(MV));
    memcpy(dst->mvd + offset + start, mvd + start, count * sizeof(MV));
    memcpy(dst->refIdx + offset + start, refIdx + start, count);
}

namespace {

int cuSide(uint32_t depth)
{
    // Needs depth <= g_maxCUDepth; a maximum of 4 and depth 1 give 8 units.
    return 1 << (g_maxCUDepth - depth);
}

} // namespace

void TComCUMvField::setAllMv(const MV &v, PartSize partSize, int partAddr, uint32_t depth, int partIdx)
{
    fillPUEntries(mv, v, partSize, partAddr, cuSide(depth), partIdx);
}

void TComCUMvField::setAllMvd(const MV &v, PartSize partSize, int partAddr, uint32_t depth, int partIdx)
{
    fillPUEntries(mvd, v, partSize, partAddr, cuSide(depth), partIdx);
}

void TComCUMvField::setAllRefIdx(int r, PartSize partSize, int partAddr, uint32_t depth, int partIdx)
{
    fillPUEntries(refIdx, (int8_t)r, partSize, partAddr, cuSide(depth), partIdx);
}

void TComCUMvField::setAllMvField(const TComMvField &f, PartSize partSize, int partAddr, uint32_t depth, int partIdx)
{
    // The vector differences in mvd stay as they were.
    setAllMv(f.mv, partSize, partAddr, depth, partIdx);
    setAllRefIdx(f.refIdx, partSize, partAddr, depth, partIdx);
}

} // namespace zolt
