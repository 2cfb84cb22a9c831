// CU decision store: initialisation, copies between depths and into the picture, neighbour access, QP prediction.
#include "common/cu/TComDataCU.h"
#include "common/predict/TComPattern.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComSlice.h"
#include "common/base/TComRom.h"
#include "common/predict/IntraTables.h"

namespace zolt {

// Component index into m_transformSkip and m_cbf for each TextType value. Two of the four values
// share index 1, so the mapping can't be inverted.
const uint8_t g_convertTxtTypeToIdx[4] = { 0, 1, 1, 2 };

namespace {

// ---- Picture and parameter-set facts the CU data needs, in one place ----

int ctuColumns(const TComPic *pic) { return (int)pic->getFrameWidthInCU(); }
TComDataCU *ctuAt(TComPic *pic, uint32_t addr) { return pic->getCU(addr); }
uint32_t picWidth(const TComSlice *slice) { return slice->getSPS()->getPicWidthInLumaSamples(); }
uint32_t picHeight(const TComSlice *slice) { return slice->getSPS()->getPicHeightInLumaSamples(); }
// Depth of the quantization groups. Without delta QP it is 0, which makes the whole CTU one group
// for the QP prediction below.
uint32_t qgDepth(const TComSlice *slice) { return slice->getPPS()->getUseDQP() ? slice->getPPS()->getMaxCuDQPDepth() : 0; }
bool entropySync(const TComSlice *slice) { return slice->getPPS()->getEntropyCodingSyncEnabledFlag(); }

// ---- Raster geometry inside the CTU, in partition units ----

uint32_t unitsInWidth() { return 1u << g_maxCUDepth; }
// The mask works because a CTU is a power of two units wide. With g_maxCUDepth 4 a row has 16
// units, so raster index 37 is column 5, row 2.
uint32_t rasterCol(uint32_t r) { return r & (unitsInWidth() - 1); }
uint32_t rasterRow(uint32_t r) { return r >> g_maxCUDepth; }
// The neighbour methods compare a unit with a corner of this CU: a shared row or column puts the
// unit on the CU's edge, so the neighbour lies outside the CU.
bool sameRowOrCol(uint32_t a, uint32_t b) { return rasterCol(a) == rasterCol(b) || rasterRow(a) == rasterRow(b); }

// Rounds up, unlike floorLog2: 8 gives 3, 5 also gives 3, and both 0 and 1 give 0. v may be at
// most 1u << 31, or the shift would run past the type.
int log2Int(uint32_t v)
{
    int k = 0;
    while ((1u << k) < v)
        k++;
    return k;
}

// count is in elements, not bytes. The ranges must not overlap, and T must be copyable byte by
// byte.
template<typename T>
void copyArr(T *dst, const T *src, uint32_t count) { memcpy(dst, src, count * sizeof(T)); }

} // namespace

TComDataCU::TComDataCU()
    : m_totalCost(0), m_totalDistortion(0), m_totalBits(0)
    , m_pic(NULL), m_slice(NULL), m_cuAddr(0), m_absIdxInLCU(0), m_cuPelX(0), m_cuPelY(0), m_numPartitions(0)
    , m_allocWidth(0), m_allocHeight(0), m_unitSize(0), m_unitMask(0), m_allocParts(0), m_partBytes(NULL)
    , m_skipFlag(NULL), m_predModes(NULL), m_partSizes(NULL), m_cuTransquantBypass(NULL), m_depth(NULL)
    , m_width(NULL), m_height(NULL), m_qp(NULL), m_trIdx(NULL), m_transformSkip(), m_cbf()
    , m_lumaIntraDir(NULL), m_chromaIntraDir(NULL), m_bMergeFlags(NULL), m_mergeIndex(NULL), m_interDir(NULL)
    , m_mvpIdx(), m_iPCMFlags(NULL)
    , m_ownsCoeffs(false), m_trCoeffY(NULL), m_trCoeffCb(NULL), m_trCoeffCr(NULL)
    , m_iPCMSampleY(NULL), m_iPCMSampleCb(NULL), m_iPCMSampleCr(NULL)
    , m_cuLeft(NULL), m_cuAbove(NULL), m_cuAboveLeft(NULL), m_cuAboveRight(NULL), m_cuColocated()
    , m_pattern(NULL)
{
}

TComDataCU::~TComDataCU()
{
    destroy();
}

// Releases earlier buffers first, so an object can be created again with another size. False means
// a zolt_malloc call failed; whatever was allocated before that stays with the object until
// destroy() or the next create().
bool TComDataCU::create(uint32_t numPartitions, uint32_t width, uint32_t height, int mvUnitSize, int buffers)
{
    destroy();
    m_numPartitions = numPartitions;
    m_allocWidth = width;
    m_allocHeight = height;
    m_allocParts = numPartitions;
    m_unitSize = mvUnitSize;
    // For a unit size of 4 this is -(4 * 4) = -16. ANDing a z-order index with it clears the low
    // four bits, giving the first of the 16 units in a 16x16 block.
    m_unitMask = -((16 / mvUnitSize) * (16 / mvUnitSize));

    const uint32_t n = numPartitions;
    // All per-partition byte arrays share one block, n bytes each. resetEntries() and
    // copyEntries() walk it by array number instead of by name, so a new array needs both a take()
    // below and a higher NUM_PART_BYTE_ARRAYS. The bool casts rely on bool taking one byte.
    m_partBytes = new uint8_t[NUM_PART_BYTE_ARRAYS * n];
    uint8_t *next = m_partBytes;
    // Hands out the next n bytes. The order of the calls fixes each array's number, which must be
    // the same in every object because copyEntries() copies array k to array k.
    auto take = [&]() { uint8_t *a = next; next += n; return a; };
    m_skipFlag = (bool *)take();
    m_predModes = (int8_t *)take();
    m_partSizes = (int8_t *)take();
    m_cuTransquantBypass = (bool *)take();
    m_depth = take();
    m_width = take();
    m_height = take();
    m_qp = (int8_t *)take();
    m_trIdx = take();
    for (int c = 0; c < 3; c++)
    {
        m_transformSkip[c] = take();
        m_cbf[c] = take();
    }
    m_lumaIntraDir = take();
    m_chromaIntraDir = take();
    m_bMergeFlags = (bool *)take();
    m_mergeIndex = take();
    m_interDir = take();
    m_mvpIdx[0] = (int8_t *)take();
    m_mvpIdx[1] = (int8_t *)take();
    m_iPCMFlags = (bool *)take();
    m_cuMvField[0].create(n);
    m_cuMvField[1].create(n);

    // In 4:2:0 each chroma plane has a quarter of the luma samples, so a 64x64 block needs 4096 +
    // 2 * 1024 = 6144 entries.
    const uint32_t lumaSize = width * height, chromaSize = lumaSize / 4;
    m_pattern = new TComPattern;
    // Without this flag the coefficient pointers stay null until bindCoefficients() supplies a
    // block. copyEntries() copies levels without testing for null, so source and destination both
    // need storage by then.
    if (buffers & CU_COEFFICIENTS)
    {
        m_ownsCoeffs = true;
        int32_t *coeffs = (int32_t *)zolt_malloc(sizeof(int32_t) * (lumaSize + 2 * chromaSize));
        if (!coeffs)
            return false;
        bindCoefficients(coeffs);
    }
    if (buffers & CU_PCM_SAMPLES)
    {
        // One allocation holds all three planes, and only the luma pointer is ever freed. A pixel
        // is one byte, so the sample count is also the byte count.
        m_iPCMSampleY = (pixel *)zolt_malloc(lumaSize + 2 * chromaSize);
        if (!m_iPCMSampleY)
            return false;
        m_iPCMSampleCb = m_iPCMSampleY + lumaSize;
        m_iPCMSampleCr = m_iPCMSampleCb + chromaSize;
    }

    // Undecided until a CU is bound to the arrays.
    memset(m_partSizes, PART_NONE, n);
    memset(m_predModes, MODE_NONE, n);
    memset(m_mvpIdx[0], -1, n);
    memset(m_mvpIdx[1], -1, n);
    memset(m_depth, 0, n);
    return true;
}

void TComDataCU::destroy()
{
    // m_partBytes doubles as the mark of a created object. It is the first buffer create()
    // allocates, so a create() that failed later is still cleaned up here, while a second
    // destroy() does nothing.
    if (!m_partBytes)
        return;
    delete[] m_partBytes;
    m_partBytes = NULL;
    for (int c = 0; c < 3; c++)
        m_transformSkip[c] = m_cbf[c] = NULL;
    m_cuMvField[0].destroy();
    m_cuMvField[1].destroy();
    // The chroma pointers lie inside the luma block, so one free releases all three planes. A
    // block bound from outside is only forgotten, as it belongs to whoever supplied it.
    if (m_ownsCoeffs)
        ZOLT_FREE(m_trCoeffY);
    m_ownsCoeffs = false;
    m_trCoeffY = m_trCoeffCb = m_trCoeffCr = NULL;
    ZOLT_FREE(m_iPCMSampleY);
    m_iPCMSampleCb = m_iPCMSampleCr = NULL;
    delete m_pattern;
    m_pattern = NULL;
    m_skipFlag = NULL;
    m_vNDFBlock.clear();
}

void TComDataCU::bindCoefficients(int32_t *coeffs)
{
    // Splits one block into Y, Cb and Cr, using the allocated size rather than that of the current
    // CU. m_ownsCoeffs is left alone, so destroy() frees the block only for an object created with
    // CU_COEFFICIENTS. Null unbinds all three planes.
    const uint32_t lumaSize = m_allocWidth * m_allocHeight;
    m_trCoeffY = coeffs;
    m_trCoeffCb = coeffs ? m_trCoeffY + lumaSize : NULL;
    m_trCoeffCr = coeffs ? m_trCoeffCb + lumaSize / 4 : NULL;
}

// Each depth level splits a block in four, so there are 4^g_maxCUDepth partitions: 256 for depth
// 4, in a 16 by 16 grid.
uint32_t TComDataCU::numPartInCU() const { return 1u << (2 * g_maxCUDepth); }
uint32_t TComDataCU::numPartInWidth() const { return unitsInWidth(); }

// The picture's own record of the CTU this CU lies in. copyToPic() stores decisions there, and the
// neighbour methods read from it whatever lies in the same CTU but outside this CU. m_pic and
// m_cuAddr must be set.
TComDataCU *TComDataCU::ctuRecord() const { return ctuAt(m_pic, m_cuAddr); }

// ---- Initialisation ----

void TComDataCU::resetEntries(uint32_t depth, int qp)
{
    // Callers set m_numPartitions before calling, and it must not exceed m_allocParts. A smaller
    // CU uses only the start of each array, while the arrays themselves stay m_allocParts bytes
    // apart, hence the loop in the partial case.
    const uint32_t n = m_numPartitions;
    m_totalCost = NO_COST;
    m_totalDistortion = 0;
    m_totalBits = 0;
    // A CU that fills its arrays (every trial CU) clears them in one call: small CUs are mostly call overhead.
    if (n == m_allocParts)
        memset(m_partBytes, 0, NUM_PART_BYTE_ARRAYS * n);
    else
        for (int k = 0; k < NUM_PART_BYTE_ARRAYS; k++)
            memset(m_partBytes + k * m_allocParts, 0, n);
    // These fills must follow the zeroing above: they are the arrays whose initial value is not
    // plain zero. All hold one-byte entries, so memset can also write negative values such as -1
    // or a negative QP.
    memset(m_predModes, MODE_NONE, n);
    memset(m_partSizes, PART_NONE, n);
    memset(m_depth, (int)depth, n);
    memset(m_width, (int)(g_maxCUWidth >> depth), n);
    memset(m_height, (int)(g_maxCUHeight >> depth), n);
    memset(m_qp, qp, n);
    memset(m_lumaIntraDir, DC_IDX, n);
    memset(m_mvpIdx[0], -1, n);
    memset(m_mvpIdx[1], -1, n);
    m_cuMvField[0].clearMvField();
    m_cuMvField[1].clearMvField();
    // Levels and PCM samples stay as they are: they are read only where a cbf or the PCM flag says a
    // trial wrote them, and copied along with those flags.
}

// Binds the object to a whole CTU given by its raster address. Slice and partition count are set
// before resetEntries(), which depends on them.
void TComDataCU::initCU(TComPic *pic, uint32_t cuAddr)
{
    m_pic = pic;
    m_slice = pic->getSlice();
    m_cuAddr = cuAddr;
    m_absIdxInLCU = 0;
    const uint32_t cols = ctuColumns(pic);
    // With 10 CTUs of 64 samples per row, address 13 is column 3, row 1, so the CTU starts at
    // (192, 64).
    m_cuPelX = (cuAddr % cols) * g_maxCUWidth;
    m_cuPelY = (cuAddr / cols) * g_maxCUHeight;
    m_numPartitions = numPartInCU();
    resetEntries(0, m_slice->getSliceQp());

    const bool firstCol = cuAddr % cols == 0;
    const bool lastCol = cuAddr % cols == cols - 1;
    const bool firstRow = cuAddr < cols;
    // Neighbours beyond the picture edge are null. Without the column tests, cuAddr - 1 in the
    // first column would name the last CTU of the row above, and the above-right address in the
    // last column would name the first CTU of the current row.
    m_cuLeft = firstCol ? NULL : ctuAt(pic, cuAddr - 1);
    m_cuAbove = firstRow ? NULL : ctuAt(pic, cuAddr - cols);
    m_cuAboveLeft = (firstCol || firstRow) ? NULL : ctuAt(pic, cuAddr - cols - 1);
    m_cuAboveRight = (firstRow || lastCol) ? NULL : ctuAt(pic, cuAddr - cols + 1);
    for (int l = 0; l < 2; l++)
    {
        // The colocated CTU comes from the first reference picture of each list and stays null
        // when the list is empty, as both are in a slice without references.
        m_cuColocated[l] = NULL;
        if (m_slice->getNumRefIdx(l) > 0)
            m_cuColocated[l] = ctuAt(m_slice->getRefPic(l, 0), cuAddr);
    }
}

// Takes over position, slice and neighbours from another CU but none of its decisions, so
// alternatives for the same block can be tried in separate objects.
void TComDataCU::initSameCU(const TComDataCU *other, uint32_t depth, int qp)
{
    m_pic = other->m_pic;
    m_slice = other->m_slice;
    m_cuAddr = other->m_cuAddr;
    m_numPartitions = other->m_numPartitions;
    m_absIdxInLCU = other->m_absIdxInLCU;
    m_cuPelX = other->m_cuPelX;
    m_cuPelY = other->m_cuPelY;
    resetEntries(depth, qp);
    m_cuLeft = other->m_cuLeft;
    m_cuAbove = other->m_cuAbove;
    m_cuAboveLeft = other->m_cuAboveLeft;
    m_cuAboveRight = other->m_cuAboveRight;
    m_cuColocated[0] = other->m_cuColocated[0];
    m_cuColocated[1] = other->m_cuColocated[1];
}

// Discards the decisions and totals but keeps position, slice and neighbours, so the same object
// can serve for another trial of the block.
void TComDataCU::initEstData(uint32_t depth, int qp)
{
    resetEntries(depth, qp);
}

// Binds this object to one quarter of the parent; depth is that of the child, not of the parent.
// The neighbour pointers are copied unchanged because they refer to CTUs, and every CU in a CTU
// has the same ones.
void TComDataCU::initSubCU(TComDataCU *parent, uint32_t partUnitIdx, uint32_t depth, int qp)
{
    m_pic = parent->m_pic;
    m_slice = parent->m_slice;
    m_cuAddr = parent->m_cuAddr;
    m_numPartitions = parent->m_numPartitions >> 2;
    // Quarters are numbered in z-order: bit 0 of partUnitIdx moves right, bit 1 moves down. In a
    // 64x64 CTU of 256 partitions, quarter 3 at depth 1 has 64 partitions, starts at index 192 and
    // lies at offset (32, 32).
    m_absIdxInLCU = parent->m_absIdxInLCU + partUnitIdx * m_numPartitions;
    m_cuPelX = parent->m_cuPelX + (partUnitIdx & 1) * (g_maxCUWidth >> depth);
    m_cuPelY = parent->m_cuPelY + (partUnitIdx >> 1) * (g_maxCUHeight >> depth);
    resetEntries(depth, qp);

    m_cuLeft = parent->m_cuLeft;
    m_cuAbove = parent->m_cuAbove;
    m_cuAboveLeft = parent->m_cuAboveLeft;
    m_cuAboveRight = parent->m_cuAboveRight;
    m_cuColocated[0] = parent->m_cuColocated[0];
    m_cuColocated[1] = parent->m_cuColocated[1];
}

// ---- Copies ----

// dst[dstBase + start + i] = this[start + i] for every array, MV field and sample buffer.
void TComDataCU::copyEntries(TComDataCU *dst, uint32_t dstBase, uint32_t start, uint32_t count) const
{
    const uint32_t d = dstBase + start;
    // Source and destination may be allocated for different partition counts, so each side steps
    // through its arrays with its own m_allocParts.
    for (int k = 0; k < NUM_PART_BYTE_ARRAYS; k++)
        copyArr(dst->m_partBytes + k * dst->m_allocParts + d, m_partBytes + k * m_allocParts + start, count);
    m_cuMvField[0].copyTo(&dst->m_cuMvField[0], dstBase, start, count);
    m_cuMvField[1].copyTo(&dst->m_cuMvField[1], dstBase, start, count);

    // Samples of the block at partition p lie at p * unitArea (luma) and p * unitArea / 4 (chroma).
    const uint32_t unitArea = (g_maxCUWidth >> g_maxCUDepth) * (g_maxCUHeight >> g_maxCUDepth);
    // Samples are stored in z-order like the partitions, so a block is one contiguous run. With
    // 4x4 units, partition 64 starts at luma offset 64 * 16 = 1024 and chroma offset 256.
    const uint32_t lo = start * unitArea, ld = d * unitArea, ln = count * unitArea;
    copyArr(dst->m_trCoeffY + ld, m_trCoeffY + lo, ln);
    copyArr(dst->m_trCoeffCb + ld / 4, m_trCoeffCb + lo / 4, ln / 4);
    copyArr(dst->m_trCoeffCr + ld / 4, m_trCoeffCr + lo / 4, ln / 4);
    // Only the source is tested, so a source with PCM storage needs a destination that has it too.
    if (m_iPCMSampleY)
    {
        copyArr(dst->m_iPCMSampleY + ld, m_iPCMSampleY + lo, ln);
        copyArr(dst->m_iPCMSampleCb + ld / 4, m_iPCMSampleCb + lo / 4, ln / 4);
        copyArr(dst->m_iPCMSampleCr + ld / 4, m_iPCMSampleCr + lo / 4, ln / 4);
    }
}

// Puts a finished quarter into its place in this larger CU. Distortion and bits are added up in
// either case; with addCost false m_totalCost stays as it was.
void TComDataCU::copyPartFrom(TComDataCU *src, uint32_t partUnitIdx, uint32_t depth, bool addCost)
{
    src->copyEntries(this, partUnitIdx * src->m_numPartitions, 0, src->m_numPartitions);
    m_totalDistortion += src->m_totalDistortion;
    m_totalBits += src->m_totalBits;
    if (addCost)
        m_totalCost += src->m_totalCost;
}

void TComDataCU::copyToPic(uint32_t depth)
{
    TComDataCU *rec = ctuRecord();
    copyEntries(rec, m_absIdxInLCU, 0, m_numPartitions);
    // The totals replace those in the record instead of adding to them, so the record shows the
    // values of the CU copied last.
    rec->m_totalCost = m_totalCost;
    rec->m_totalDistortion = m_totalDistortion;
    rec->m_totalBits = m_totalBits;
}

void TComDataCU::copyToPic(uint32_t depth, uint32_t partIdx, uint32_t trDepth)
{
    // Copies one transform-sized piece: at trDepth 1 a CU of 64 partitions has four pieces of 16,
    // and partIdx 2 covers entries 32 to 47. The totals in the record are not touched.
    const uint32_t count = m_numPartitions >> (2 * trDepth);
    copyEntries(ctuRecord(), m_absIdxInLCU, partIdx * count, count);
}

// ---- Setters ----

template<typename T>
void TComDataCU::setSubPart(T value, T *arr, uint32_t absPartIdx, uint32_t depth)
{
    // depth counts from the CTU, not from this CU, while absPartIdx is relative to this object's
    // arrays. With 256 partitions in a CTU, depth 2 covers 16 entries.
    const uint32_t count = numPartInCU() >> (2 * depth);
    std::fill(arr + absPartIdx, arr + absPartIdx + count, value);
}

template<typename T>
void TComDataCU::setPUSubPart(T value, T *arr, uint32_t absPartIdx, uint32_t partIdx, uint32_t depth)
{
    // The shape of the prediction unit is read from m_partSizes, so setPartSizeSubParts() has to
    // run before any setter that uses this one. The CU side is passed in units: 8 for depth 1 when
    // g_maxCUDepth is 4.
    fillPUEntries(arr, value, (PartSize)m_partSizes[absPartIdx], (int)absPartIdx, 1 << (g_maxCUDepth - depth), (int)partIdx);
}

void TComDataCU::setSkipFlagSubParts(bool skip, uint32_t absPartIdx, uint32_t depth) { setSubPart(skip, m_skipFlag, absPartIdx, depth); }
void TComDataCU::setPredModeSubParts(PredMode mode, uint32_t absPartIdx, uint32_t depth) { setSubPart<int8_t>(mode, m_predModes, absPartIdx, depth); }
void TComDataCU::setPartSizeSubParts(PartSize size, uint32_t absPartIdx, uint32_t depth) { setSubPart<int8_t>(size, m_partSizes, absPartIdx, depth); }
void TComDataCU::setCUTransquantBypassSubParts(bool flag, uint32_t absPartIdx, uint32_t depth) { setSubPart(flag, m_cuTransquantBypass, absPartIdx, depth); }
void TComDataCU::setDepthSubParts(uint32_t depth, uint32_t absPartIdx) { setSubPart<uint8_t>(depth, m_depth, absPartIdx, depth); }
void TComDataCU::setQPSubParts(int qp, uint32_t absPartIdx, uint32_t depth) { setSubPart<int8_t>(qp, m_qp, absPartIdx, depth); }
void TComDataCU::setTrIdxSubParts(uint32_t trIdx, uint32_t absPartIdx, uint32_t depth) { setSubPart<uint8_t>(trIdx, m_trIdx, absPartIdx, depth); }
void TComDataCU::setLumaIntraDirSubParts(uint32_t dir, uint32_t absPartIdx, uint32_t depth) { setSubPart<uint8_t>(dir, m_lumaIntraDir, absPartIdx, depth); }
void TComDataCU::setChromIntraDirSubParts(uint32_t dir, uint32_t absPartIdx, uint32_t depth) { setSubPart<uint8_t>(dir, m_chromaIntraDir, absPartIdx, depth); }
void TComDataCU::setIPCMFlagSubParts(bool flag, uint32_t absPartIdx, uint32_t depth) { setSubPart(flag, m_iPCMFlags, absPartIdx, depth); }

void TComDataCU::setSizeSubParts(uint32_t width, uint32_t height, uint32_t absPartIdx, uint32_t depth)
{
    setSubPart<uint8_t>(width, m_width, absPartIdx, depth);
    setSubPart<uint8_t>(height, m_height, absPartIdx, depth);
}

void TComDataCU::setTransformSkipSubParts(uint32_t useTS, TextType ttype, uint32_t absPartIdx, uint32_t depth)
{
    setSubPart<uint8_t>(useTS, m_transformSkip[g_convertTxtTypeToIdx[ttype]], absPartIdx, depth);
}

void TComDataCU::setCbfSubParts(uint32_t cbf, TextType ttype, uint32_t absPartIdx, uint32_t depth)
{
    setSubPart<uint8_t>(cbf, m_cbf[g_convertTxtTypeToIdx[ttype]], absPartIdx, depth);
}

void TComDataCU::setMergeFlagSubParts(bool merge, uint32_t absPartIdx, uint32_t partIdx, uint32_t depth)
{
    setPUSubPart(merge, m_bMergeFlags, absPartIdx, partIdx, depth);
}

void TComDataCU::setMergeIndexSubParts(uint32_t mergeIndex, uint32_t absPartIdx, uint32_t partIdx, uint32_t depth)
{
    setPUSubPart<uint8_t>(mergeIndex, m_mergeIndex, absPartIdx, partIdx, depth);
}

void TComDataCU::setInterDirSubParts(uint32_t dir, uint32_t absPartIdx, uint32_t partIdx, uint32_t depth)
{
    setPUSubPart<uint8_t>(dir, m_interDir, absPartIdx, partIdx, depth);
}

void TComDataCU::setMVPIdxSubParts(int mvpIdx, int list, uint32_t absPartIdx, uint32_t partIdx, uint32_t depth)
{
    setPUSubPart<int8_t>(mvpIdx, m_mvpIdx[list], absPartIdx, partIdx, depth);
}

// Walks the CUs of a tree in coding order and gives qp to those that come before the first CU with
// coded coefficients. That CU and all later ones keep their QP. The caller starts with
// foundNonZeroCbf false and can read from it afterwards whether any CU had coefficients. Structure
// and cbf are read from cu; the QP goes into this object.
void TComDataCU::setQPSubCUs(int qp, TComDataCU *cu, uint32_t absPartIdx, uint32_t depth, bool &foundNonZeroCbf)
{
    if (foundNonZeroCbf)
        return;
    if (cu->getDepth(absPartIdx) > depth)
    {
        const uint32_t quarter = (numPartInCU() >> (2 * depth)) >> 2;
        for (uint32_t k = 0; k < 4; k++)
            setQPSubCUs(qp, cu, absPartIdx + k * quarter, depth + 1, foundNonZeroCbf);
        return;
    }
    if (cu->getCbf(absPartIdx, TEXT_LUMA) || cu->getCbf(absPartIdx, TEXT_CHROMA_U) || cu->getCbf(absPartIdx, TEXT_CHROMA_V))
        foundNonZeroCbf = true;
    else
        setQPSubParts(qp, absPartIdx, depth);
}

// ---- Simple queries ----

uint32_t TComDataCU::getSCUAddr() const { return m_cuAddr * numPartInCU() + m_absIdxInLCU; }

bool TComDataCU::isLosslessCoded(uint32_t absPartIdx) const
{
    return m_slice->getPPS()->getTransquantBypassEnableFlag() && m_cuTransquantBypass[absPartIdx];
}

bool TComDataCU::getQtRootCbf(uint32_t idx) const
{
    // Only bit 0, the flag of the transform tree's root, is tested. Bits of deeper levels don't
    // count on their own.
    return ((m_cbf[0][idx] | m_cbf[1][idx] | m_cbf[2][idx]) & 1) != 0;
}

void TComDataCU::getMvField(const TComDataCU *cu, uint32_t absPartIdx, int list, TComMvField &field)
{
    // A missing neighbour yields reference index -1, so the result of a neighbour method can be
    // passed on without a null test.
    if (!cu)
    {
        field.setMvField(MV(), -1);
        return;
    }
    const TComCUMvField *f = cu->getCUMvField(list);
    field.setMvField(f->getMv(absPartIdx), f->getRefIdx(absPartIdx));
}

// ---- Neighbour access ----

bool TComDataCU::neighbourSliceMissing(const TComDataCU *ctu, bool enforce) const
{
    // A CTU counts as missing when it lies outside the picture or, if enforce is set, when no
    // slice is bound to its record.
    return !ctu || (enforce && !ctu->getSlice());
}

// curPartUnitIdx is a z-order index within the CTU. The returned index belongs to the returned
// object: relative to this CU when that is this, otherwise relative to the CTU. The other getPU
// methods follow the same convention. The index means nothing when the result is null.
TComDataCU *TComDataCU::getPULeft(uint32_t &lPartUnitIdx, uint32_t curPartUnitIdx, bool bEnforceSliceRestriction,
                                  bool bEnforceTileRestriction)
{
    const uint32_t r = g_zscanToRaster[curPartUnitIdx];
    if (rasterCol(r) != 0)
    {
        lPartUnitIdx = g_rasterToZscan[r - 1];
        // In the CU's first column the left unit lies outside the CU, and its decisions are in the
        // picture record. Further right it lies inside the CU, whose decisions may exist only in
        // this object.
        if (rasterCol(r) == rasterCol(g_zscanToRaster[m_absIdxInLCU]))
            return ctuRecord();
        lPartUnitIdx -= m_absIdxInLCU;
        return this;
    }
    // The last column of the same row in the left CTU: with 16 units per row, raster 32 becomes
    // 47.
    lPartUnitIdx = g_rasterToZscan[r + numPartInWidth() - 1];
    if (neighbourSliceMissing(m_cuLeft, bEnforceSliceRestriction || bEnforceTileRestriction))
        return NULL;
    return m_cuLeft;
}

TComDataCU *TComDataCU::getPUAbove(uint32_t &aPartUnitIdx, uint32_t curPartUnitIdx, bool bEnforceSliceRestriction,
                                   bool planarAtCtuBoundary, bool bEnforceTileRestriction)
{
    const uint32_t r = g_zscanToRaster[curPartUnitIdx];
    if (rasterRow(r) != 0)
    {
        aPartUnitIdx = g_rasterToZscan[r - numPartInWidth()];
        if (rasterRow(r) == rasterRow(g_zscanToRaster[m_absIdxInLCU]))
            return ctuRecord();
        aPartUnitIdx -= m_absIdxInLCU;
        return this;
    }
    // Treats the CTU above as missing. getIntraDirLumaPredictor() asks for this because HEVC does
    // not use intra modes from the CTU row above as candidates.
    if (planarAtCtuBoundary)
        return NULL;
    // Same column in the bottom row of the CTU above: with a 16 by 16 grid, raster 5 becomes 5 +
    // 256 - 16 = 245.
    aPartUnitIdx = g_rasterToZscan[r + numPartInCU() - numPartInWidth()];
    if (neighbourSliceMissing(m_cuAbove, bEnforceSliceRestriction || bEnforceTileRestriction))
        return NULL;
    return m_cuAbove;
}

TComDataCU *TComDataCU::getPUAboveLeft(uint32_t &alPartUnitIdx, uint32_t curPartUnitIdx, bool bEnforceSliceRestriction)
{
    const uint32_t r = g_zscanToRaster[curPartUnitIdx];
    const uint32_t w = numPartInWidth();
    if (rasterCol(r) != 0 && rasterRow(r) != 0)
    {
        alPartUnitIdx = g_rasterToZscan[r - w - 1];
        // Being in the CU's first row or its first column is enough to put the diagonal neighbour
        // outside the CU.
        if (sameRowOrCol(r, g_zscanToRaster[m_absIdxInLCU]))
            return ctuRecord();
        alPartUnitIdx -= m_absIdxInLCU;
        return this;
    }
    TComDataCU *ctu;
    if (rasterCol(r) != 0)
    {
        alPartUnitIdx = g_rasterToZscan[r + numPartInCU() - w - 1];
        ctu = m_cuAbove;
    }
    else if (rasterRow(r) != 0)
    {
        // In column 0, r - 1 is already the last column of the previous row, which is the wanted
        // unit in the left CTU: raster 32 gives 31, row 1, column 15.
        alPartUnitIdx = g_rasterToZscan[r - 1];
        ctu = m_cuLeft;
    }
    else
    {
        alPartUnitIdx = g_rasterToZscan[numPartInCU() - 1];
        ctu = m_cuAboveLeft;
    }
    return neighbourSliceMissing(ctu, bEnforceSliceRestriction) ? NULL : ctu;
}

TComDataCU *TComDataCU::getPUAboveRight(uint32_t &arPartUnitIdx, uint32_t curPartUnitIdx, bool bEnforceSliceRestriction)
{
    return getPUAboveRightAdi(arPartUnitIdx, curPartUnitIdx, 1, bEnforceSliceRestriction);
}

TComDataCU *TComDataCU::getPUBelowLeft(uint32_t &blPartUnitIdx, uint32_t curPartUnitIdx, bool bEnforceSliceRestriction)
{
    return getPUBelowLeftAdi(blPartUnitIdx, curPartUnitIdx, 1, bEnforceSliceRestriction);
}

TComDataCU *TComDataCU::getPUAboveRightAdi(uint32_t &arPartUnitIdx, uint32_t curPartUnitIdx, uint32_t partUnitOffset,
                                           bool bEnforceSliceRestriction)
{
    const uint32_t r = g_zscanToRaster[curPartUnitIdx];
    const uint32_t w = numPartInWidth();
    const uint32_t unit = g_maxCUWidth >> g_maxCUDepth;
    // Starts from the CTU's left edge, because g_rasterToPelX is relative to the CTU and m_cuPelX
    // may be that of a smaller CU. This test comes first, so units beyond the right picture edge
    // never reach the lookups below.
    if (m_cuPelX - (m_cuPelX % g_maxCUWidth) + g_rasterToPelX[r] + partUnitOffset * unit >= picWidth(m_slice))
        return NULL;

    const uint32_t x = rasterCol(r) + partUnitOffset;
    if (x < w)
    {
        if (rasterRow(r) != 0)
        {
            const uint32_t z = g_rasterToZscan[r - w + partUnitOffset];
            // Within a CTU, z-order is coding order, so an index that is not below the current one
            // has no decisions yet.
            if (z >= curPartUnitIdx)
                return NULL; // not coded yet
            arPartUnitIdx = z;
            // Side of this CU in units: 64 partitions give log2 6, half of it 3, so 8. The corner
            // compared here is the top right one, because the neighbour is up and to the right.
            const uint32_t side = 1u << (log2Int(m_numPartitions) / 2);
            const uint32_t cuTopRight = g_zscanToRaster[m_absIdxInLCU] + side - 1;
            if (sameRowOrCol(r, cuTopRight))
                return ctuRecord();
            arPartUnitIdx -= m_absIdxInLCU;
            return this;
        }
        arPartUnitIdx = g_rasterToZscan[r + numPartInCU() - w + partUnitOffset];
        return neighbourSliceMissing(m_cuAbove, bEnforceSliceRestriction) ? NULL : m_cuAbove;
    }
    if (rasterRow(r) != 0)
        return NULL; // the CTU to the right is coded later
    // Here r is in the top row, so the unit is in the bottom row of the above-right CTU, x - w
    // columns in. From column 15 with offset 1, x is 16 and the unit is the bottom left one,
    // raster 240.
    arPartUnitIdx = g_rasterToZscan[numPartInCU() - w + (x - w)];
    return neighbourSliceMissing(m_cuAboveRight, bEnforceSliceRestriction) ? NULL : m_cuAboveRight;
}

// The counterpart of getPUAboveRightAdi() with rows and columns exchanged. It differs at the CTU
// edge: a row below the CTU is refused outright, since there is no earlier coded CTU to take it
// from.
TComDataCU *TComDataCU::getPUBelowLeftAdi(uint32_t &blPartUnitIdx, uint32_t curPartUnitIdx, uint32_t partUnitOffset,
                                          bool bEnforceSliceRestriction)
{
    const uint32_t r = g_zscanToRaster[curPartUnitIdx];
    const uint32_t w = numPartInWidth();
    const uint32_t unit = g_maxCUHeight >> g_maxCUDepth;
    if (m_cuPelY - (m_cuPelY % g_maxCUHeight) + g_rasterToPelY[r] + partUnitOffset * unit >= picHeight(m_slice))
        return NULL;

    const uint32_t y = rasterRow(r) + partUnitOffset;
    if (y >= w)
        return NULL; // the CTU row below is coded later
    if (rasterCol(r) != 0)
    {
        const uint32_t z = g_rasterToZscan[r + partUnitOffset * w - 1];
        if (z >= curPartUnitIdx)
            return NULL;
        blPartUnitIdx = z;
        const uint32_t side = 1u << (log2Int(m_numPartitions) / 2);
        const uint32_t cuBottomLeft = g_zscanToRaster[m_absIdxInLCU] + (side - 1) * w;
        if (sameRowOrCol(r, cuBottomLeft))
            return ctuRecord();
        blPartUnitIdx -= m_absIdxInLCU;
        return this;
    }
    // Last column of the left CTU, partUnitOffset rows down: with 16 units per row, raster 32 and
    // offset 1 give 63, row 3, column 15. No coding order test is needed, as the left CTU is
    // complete before this one starts.
    blPartUnitIdx = g_rasterToZscan[r + (partUnitOffset + 1) * w - 1];
    return neighbourSliceMissing(m_cuLeft, bEnforceSliceRestriction) ? NULL : m_cuLeft;
}

// ---- QP prediction ----

TComDataCU *TComDataCU::getQpMinCuLeft(uint32_t &lPartUnitIdx, uint32_t curAbsIdxInLCU)
{
    // Shifting down and up again rounds the index to the start of its quantization group. With
    // group depth 2 and g_maxCUDepth 4 the shift is 4, so index 37 becomes 32.
    const uint32_t shift = 2 * (g_maxCUDepth - qgDepth(m_slice));
    const uint32_t r = g_zscanToRaster[(curAbsIdxInLCU >> shift) << shift];
    // A group at the CTU's left edge has no left predictor even when a left CTU exists; getRefQP()
    // then falls back to the last coded QP.
    if (rasterCol(r) == 0)
        return NULL;
    lPartUnitIdx = g_rasterToZscan[r - 1];
    return ctuRecord();
}

TComDataCU *TComDataCU::getQpMinCuAbove(uint32_t &aPartUnitIdx, uint32_t curAbsIdxInLCU)
{
    const uint32_t shift = 2 * (g_maxCUDepth - qgDepth(m_slice));
    const uint32_t r = g_zscanToRaster[(curAbsIdxInLCU >> shift) << shift];
    if (rasterRow(r) == 0)
        return NULL;
    aPartUnitIdx = g_rasterToZscan[r - numPartInWidth()];
    return ctuRecord();
}

int TComDataCU::getRefQP(uint32_t absPartIdx)
{
    uint32_t lIdx = 0, aIdx = 0;
    TComDataCU *left = getQpMinCuLeft(lIdx, m_absIdxInLCU + absPartIdx);
    TComDataCU *above = getQpMinCuAbove(aIdx, m_absIdxInLCU + absPartIdx);
    const int qpLeft = left ? left->getQP(lIdx) : getLastCodedQP(absPartIdx);
    const int qpAbove = above ? above->getQP(aIdx) : getLastCodedQP(absPartIdx);
    // Average rounded up: 30 and 33 give 32.
    return (qpLeft + qpAbove + 1) >> 1;
}

// Undecided entries are passed one by one: their depth says nothing about the CUs before them.
int TComDataCU::getLastValidPartIdx(int absPartIdx) const
{
    // Returns -1 when no decided entry precedes absPartIdx, which sends getLastCodedQP() on to its
    // next source.
    int last = absPartIdx - 1;
    while (last >= 0 && m_predModes[last] == MODE_NONE)
        last--;
    return last;
}

// Finds the QP of the last CU coded before the current quantization group. It looks in this CU
// first, then in the CTU record ahead of this CU, then in the previous CTU, and falls back to the
// slice QP.
int TComDataCU::getLastCodedQP(uint32_t absPartIdx)
{
    const uint32_t shift = 2 * (g_maxCUDepth - qgDepth(m_slice));
    const int last = getLastValidPartIdx((int)((absPartIdx >> shift) << shift));
    if (last >= 0)
        return getQP(last);
    if (m_absIdxInLCU > 0)
        return ctuRecord()->getLastCodedQP(m_absIdxInLCU);
    const uint32_t cols = ctuColumns(m_pic);
    // With entropy coding sync each CTU row starts afresh from the slice QP, so the first CTU of a
    // row must not look back at the end of the row above. Passing numPartInCU() makes the search
    // start at the previous CTU's last partition.
    if (m_cuAddr > 0 && !(entropySync(m_slice) && m_cuAddr % cols == 0))
        return ctuAt(m_pic, m_cuAddr - 1)->getLastCodedQP(numPartInCU());
    return m_slice->getSliceQp();
}

// ---- Intra mode candidates and scans ----

int TComDataCU::getIntraDirLumaPredictor(uint32_t absPartIdx, int *intraDirPred, int *mode)
{
    // A neighbour that is missing, not intra or PCM coded counts as DC, so both candidates always
    // have a value.
    auto candidate = [](TComDataCU *cu, uint32_t idx) {
        return (cu && cu->isIntra(idx) && !cu->getIPCMFlag(idx)) ? (int)cu->getLumaIntraDir(idx) : DC_IDX;
    };
    uint32_t idx = 0;
    TComDataCU *left = getPULeft(idx, m_absIdxInLCU + absPartIdx);
    const int leftDir = candidate(left, idx);
    TComDataCU *above = getPUAbove(idx, m_absIdxInLCU + absPartIdx, true, true);
    const int aboveDir = candidate(above, idx);

    if (leftDir == aboveDir)
    {
        // Tells how the list was built: 1 when both neighbours agree, 2 when they differ. The
        // pointer may be null, and the list has three entries either way.
        if (mode)
            *mode = 1;
        if (leftDir > DC_IDX)
        {
            intraDirPred[0] = leftDir;
            // The two angular modes next to leftDir, wrapping within 2 to 33: mode 10 gives 9 and
            // 11, mode 2 gives 33 and 3.
            intraDirPred[1] = ((leftDir + 29) % 32) + 2;
            intraDirPred[2] = ((leftDir - 2 + 1) % 32) + 2;
        }
        else
        {
            intraDirPred[0] = PLANAR_IDX;
            intraDirPred[1] = DC_IDX;
            intraDirPred[2] = VER_IDX;
        }
        return 3;
    }
    if (mode)
        *mode = 2;
    intraDirPred[0] = leftDir;
    intraDirPred[1] = aboveDir;
    // The third entry must differ from the first two. If neither is planar (0), planar is free.
    // Otherwise a sum below 2 means the pair is planar and DC, so vertical is added; planar with
    // mode 26 gets DC.
    if (leftDir && aboveDir)
        intraDirPred[2] = PLANAR_IDX;
    else
        intraDirPred[2] = (leftDir + aboveDir) < 2 ? VER_IDX : DC_IDX;
    return 3;
}

void TComDataCU::getAllowedChromaDir(uint32_t absPartIdx, uint32_t *modeList) const
{
    modeList[0] = PLANAR_IDX;
    modeList[1] = VER_IDX;
    modeList[2] = HOR_IDX;
    modeList[3] = DC_IDX;
    modeList[4] = DM_CHROMA_IDX;
    const uint32_t lumaMode = getLumaIntraDir(absPartIdx);
    // The last entry already stands for the luma mode, so an equal entry in the list would be a
    // duplicate and becomes mode 34 instead. The loop stops before that last entry.
    for (int i = 0; i < NUM_CHROMA_MODE - 1; i++)
        if (lumaMode == modeList[i])
            modeList[i] = 34;
}

uint32_t TComDataCU::getCoefScanIdx(uint32_t absPartIdx, uint32_t width, bool isLuma, bool isIntra) const
{
    // Mode-dependent scans apply to small intra blocks only: up to 8 wide for luma and 4 for
    // chroma.
    if (!isIntra || width > (isLuma ? 8u : 4u))
        return SCAN_DIAG;

    uint32_t dir;
    if (isLuma)
        dir = getLumaIntraDir(absPartIdx);
    else
    {
        dir = getChromaIntraDir(absPartIdx);
        if (dir == DM_CHROMA_IDX)
        {
            // The luma mode of the CU's first unit.
            const uint32_t cuParts = numPartInCU() >> (2 * getDepth(absPartIdx));
            // Rounds down in CTU coordinates and converts back to an index in this object. With a
            // CU start of 64, absPartIdx 6 and 4 partitions per CU: 70 / 4 * 4 - 64 = 4.
            const uint32_t cuStart = ((m_absIdxInLCU + absPartIdx) / cuParts) * cuParts - m_absIdxInLCU;
            dir = getLumaIntraDir(cuStart);
        }
    }
    // Scans run across the prediction direction: modes around horizontal (10) use the vertical
    // scan, modes around vertical (26) the horizontal one.
    if (dir >= 6 && dir <= 14)
        return SCAN_VER;
    if (dir >= 22 && dir <= 30)
        return SCAN_HOR;
    return SCAN_DIAG;
}

// ---- Contexts ----

uint32_t TComDataCU::getCtxSplitFlag(uint32_t absPartIdx, uint32_t depth)
{
    // Counts the neighbours split deeper than depth, so the context is 0, 1 or 2. A missing
    // neighbour adds nothing.
    uint32_t idx = 0, ctx = 0;
    TComDataCU *left = getPULeft(idx, m_absIdxInLCU + absPartIdx);
    ctx += (left && left->getDepth(idx) > depth) ? 1 : 0;
    TComDataCU *above = getPUAbove(idx, m_absIdxInLCU + absPartIdx);
    ctx += (above && above->getDepth(idx) > depth) ? 1 : 0;
    return ctx;
}

uint32_t TComDataCU::getCtxSkipFlag(uint32_t absPartIdx)
{
    uint32_t idx = 0, ctx = 0;
    TComDataCU *left = getPULeft(idx, m_absIdxInLCU + absPartIdx);
    ctx += (left && left->isSkipped(idx)) ? 1 : 0;
    TComDataCU *above = getPUAbove(idx, m_absIdxInLCU + absPartIdx);
    ctx += (above && above->isSkipped(idx)) ? 1 : 0;
    return ctx;
}

uint32_t TComDataCU::getCtxQtCbf(TextType ttype, uint32_t trDepth) const
{
    if (ttype != TEXT_LUMA)
        return trDepth;
    return trDepth == 0 ? 1 : 0;
}

// ---- Sizes and partitions ----

uint32_t TComDataCU::getQuadtreeTULog2MinSizeInCU(uint32_t absPartIdx) const
{
    const TComSPS *sps = m_slice->getSPS();
    const uint32_t log2CbSize = log2Int(getWidth(absPartIdx));
    const PartSize partSize = getPartitionSize(absPartIdx);
    const bool intra = isIntra(absPartIdx);
    const uint32_t maxDepth = intra ? sps->getQuadtreeTUMaxDepthIntra() : sps->getQuadtreeTUMaxDepthInter();
    const uint32_t intraSplit = (intra && partSize == PART_NxN) ? 1 : 0;
    // With an inter transform depth of 1, a CU with several prediction units still gets one
    // implied split, which has to be counted here.
    const uint32_t interSplit = (sps->getQuadtreeTUMaxDepthInter() == 1 && !intra && partSize != PART_2Nx2N) ? 1 : 0;
    const uint32_t log2MinTU = sps->getQuadtreeTULog2MinSize();
    const uint32_t split = maxDepth - 1 + interSplit + intraSplit;
    // Compared as a sum because log2CbSize - split could wrap below zero in unsigned arithmetic. A
    // 32x32 CU with split 2 and log2MinTU 2 passes (5 against 4) and gives 3, that is 8x8 blocks.
    if (log2CbSize < log2MinTU + split)
        return log2MinTU;
    return std::min<uint32_t>(sps->getQuadtreeTULog2MaxSize(), log2CbSize - split);
}

uint32_t TComDataCU::getIntraSizeIdx(uint32_t absPartIdx) const
{
    const uint32_t width = getWidth(absPartIdx) >> (getPartitionSize(absPartIdx) == PART_NxN ? 1 : 0);
    // A width of 64 gives index 5. An 8x8 CU split in four has width 4 and gives 1.
    return std::min<uint32_t>(6, log2Int(width) - 1);
}

uint32_t TComDataCU::getNumPartInter(uint32_t absPartIdx) const
{
    static const uint8_t numPU[8] = { 1, 2, 2, 4, 2, 2, 2, 2 };
    // An undecided or out of range partition size gives 0 prediction units, so loops over them do
    // nothing.
    const int ps = m_partSizes[absPartIdx];
    return (ps >= 0 && ps < 8) ? numPU[ps] : 0;
}

void TComDataCU::getPartIndexAndSize(uint32_t partIdx, uint32_t &partAddr, int &width, int &height,
                                     uint32_t absPartIdx) const
{
    const uint32_t unit = g_maxCUWidth >> g_maxCUDepth;
    const PURect r = getPURect((PartSize)m_partSizes[absPartIdx], (int)partIdx, (int)m_width[absPartIdx]);
    // getPURect() works here in samples, since it is given the CU width in samples. Dividing by
    // the unit size gives the z-order offset from the CU's start, while width and height stay in
    // samples.
    partAddr = (uint32_t)zOrderOf(r.x / unit, r.y / unit);
    width = r.w;
    height = r.h;
}

void TComDataCU::getPartPosition(uint32_t partIdx, int &x, int &y, int &width, int &height) const
{
    const PURect r = getPURect((PartSize)m_partSizes[0], (int)partIdx, (int)m_width[0]);
    x = (int)m_cuPelX + r.x;
    y = (int)m_cuPelY + r.y;
    width = r.w;
    height = r.h;
}

MvBounds TComDataCU::getMvClipBounds() const
{
    const int pelX = (int)m_cuPelX, pelY = (int)m_cuPelY;
    // Bounds are in quarter samples, hence the factor 4, and are relative to this CU's position.
    // For a CU at x = 64 with 64-sample CTUs in a 1920-wide picture, x runs from -4 * 135 = -540
    // to 4 * 1863 = 7452.
    return MvBounds{ -4 * (pelX + (int)g_maxCUWidth + 7), -4 * (pelY + (int)g_maxCUHeight + 7),
                     4 * ((int)picWidth(m_slice) - pelX + 7), 4 * ((int)picHeight(m_slice) - pelY + 7) };
}

void TComDataCU::clipMv(MV &mv) const
{
    const MvBounds b = getMvClipBounds();
    mv = MV(Clip3(b.minX, b.maxX, (int)mv.x), Clip3(b.minY, b.maxY, (int)mv.y));
}

// ---- PU and block corners ----

void TComDataCU::deriveLeftRightTopIdx(uint32_t partIdx, uint32_t &partIdxLT, uint32_t &partIdxRT) const
{
    // The side is in units here, so the rectangle is too, and its corners turn directly into
    // CTU-wide z-order indices. The lower half of an 8 by 8 unit CU has its top corners at offsets
    // 32 and 53.
    const int side = 1 << (log2Int(m_numPartitions) / 2);
    const PURect r = getPURect((PartSize)m_partSizes[0], (int)partIdx, side);
    partIdxLT = m_absIdxInLCU + zOrderOf(r.x, r.y);
    partIdxRT = m_absIdxInLCU + zOrderOf(r.x + r.w - 1, r.y);
}

void TComDataCU::deriveLeftBottomIdx(uint32_t partIdx, uint32_t &partIdxLB) const
{
    const int side = 1 << (log2Int(m_numPartitions) / 2);
    const PURect r = getPURect((PartSize)m_partSizes[0], (int)partIdx, side);
    partIdxLB = m_absIdxInLCU + zOrderOf(r.x, r.y + r.h - 1);
}

void TComDataCU::deriveRightBottomIdx(uint32_t partIdx, uint32_t &outPartIdxRB) const
{
    const int side = 1 << (log2Int(m_numPartitions) / 2);
    const PURect r = getPURect((PartSize)m_partSizes[0], (int)partIdx, side);
    outPartIdxRB = m_absIdxInLCU + zOrderOf(r.x + r.w - 1, r.y + r.h - 1);
}

void TComDataCU::deriveLeftRightTopIdxGeneral(uint32_t absPartIdx, uint32_t partIdx, uint32_t &partIdxLT,
                                              uint32_t &partIdxRT) const
{
    // Takes the CU size from the depth stored at absPartIdx rather than from m_numPartitions, so
    // it also works for a CU inside a larger object such as a CTU record.
    const int cuParts = (int)(numPartInCU() >> (2 * getDepth(absPartIdx)));
    const int side = 1 << (log2Int(cuParts) / 2);
    const PURect r = getPURect((PartSize)m_partSizes[absPartIdx], (int)partIdx, side);
    // absPartIdx is the first partition of the prediction unit, so taking off the unit's offset
    // within its CU gives the CU's start.
    const uint32_t cuStart = absPartIdx - zOrderOf(r.x, r.y);
    partIdxLT = m_absIdxInLCU + absPartIdx;
    partIdxRT = m_absIdxInLCU + cuStart + zOrderOf(r.x + r.w - 1, r.y);
}

void TComDataCU::deriveLeftBottomIdxGeneral(uint32_t absPartIdx, uint32_t partIdx, uint32_t &partIdxLB) const
{
    const int cuParts = (int)(numPartInCU() >> (2 * getDepth(absPartIdx)));
    const int side = 1 << (log2Int(cuParts) / 2);
    const PURect r = getPURect((PartSize)m_partSizes[absPartIdx], (int)partIdx, side);
    const uint32_t cuStart = absPartIdx - zOrderOf(r.x, r.y);
    partIdxLB = m_absIdxInLCU + cuStart + zOrderOf(r.x, r.y + r.h - 1);
}

void TComDataCU::deriveLeftRightTopIdxAdi(uint32_t &partIdxLT, uint32_t &partIdxRT, uint32_t partOffset,
                                          uint32_t partDepth) const
{
    // Side of the block in units after partDepth splits: a 32-wide CU at partDepth 1 with 4-sample
    // units has 4, and the top right corner lies zOrderOf(3, 0) = 5 past the top left.
    const int units = (int)(getWidth(partOffset) >> partDepth) / (int)(g_maxCUWidth >> g_maxCUDepth);
    partIdxLT = m_absIdxInLCU + partOffset;
    partIdxRT = partIdxLT + zOrderOf(units - 1, 0);
}

void TComDataCU::deriveLeftBottomIdxAdi(uint32_t &partIdxLB, uint32_t partOffset, uint32_t partDepth) const
{
    const int units = (int)(getWidth(partOffset) >> partDepth) / (int)(g_maxCUWidth >> g_maxCUDepth);
    partIdxLB = m_absIdxInLCU + partOffset + zOrderOf(0, units - 1);
}

void TComDataCU::setNDBFilterBlockBorderAvailability(uint32_t picW, uint32_t picH)
{
    // Only the picture edges decide availability here. The sides have to be set before the
    // corners, because a corner is available exactly when both sides meeting there are.
    for (NDBFBlockInfo &b : m_vNDFBlock)
    {
        bool *a = b.isBorderAvailable;
        a[SGU_L] = b.x > 0;
        a[SGU_R] = b.x + b.width < picW;
        a[SGU_T] = b.y > 0;
        a[SGU_B] = b.y + b.height < picH;
        a[SGU_TL] = a[SGU_T] && a[SGU_L];
        a[SGU_TR] = a[SGU_T] && a[SGU_R];
        a[SGU_BL] = a[SGU_B] && a[SGU_L];
        a[SGU_BR] = a[SGU_B] && a[SGU_R];
        b.allBordersAvailable = std::all_of(a, a + NUM_SGU_BORDER, [](bool v) { return v; });
    }
}

} // namespace zolt
