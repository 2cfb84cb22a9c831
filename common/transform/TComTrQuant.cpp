// Forward and inverse transform paths, QP state, scaling matrices, plain quantisation and sign hiding.
#include "common/transform/TComTrQuant.h"
#include "common/transform/TComTrQuantTables.h"
#include "common/base/TComRom.h"
#include "common/primitives/primitives.h"

#include <algorithm>
#include <cmath>

namespace zolt {

namespace {

const int SBH_THRESHOLD = 4;   // first and last level of a group this far apart hide a sign

const size_t MAX_COEFF = 32 * 32;   // largest transform block

template<class T>
T *alloc(size_t count) { return static_cast<T *>(zolt_malloc(count * sizeof(T))); }

// Whether sq(|c| * q) * w, RDOQ's uncoded cost of a coefficient, is exactly c * c * zeroCostUnit for every |c|
// whose level rounds to zero at some QP.
bool zeroCostIsExact(int32_t q, double w, uint32_t sizeId)
{
    const int64_t half = int64_t(1) << (21 + TComTrQuant::MAX_PER - (int)(sizeId + 2) - 1);
    const double unit = TComTrQuant::zeroCostUnit(sizeId);
    for (int64_t c = 0; c * q < half; c++)
    {
        const double scaled = (double)(c * q);
        if (scaled * scaled * w != (double)(c * c) * unit)
            return false;
    }
    return true;
}

// Walks the coefficient groups from the last one and, where a group hides the sign of its first level
// and the parity disagrees, moves the level that mover picks by one (given the group's corner and scan).
template<class Mover>
void hideSigns(int32_t *level, const int32_t *coef, const uint32_t *scan, int numGroups, int log2Width,
               const Mover &mover)
{
    // Each group is a 4x4 block of the square, most of them empty: the block's corner from its first position.
    const uint32_t cornerMask = ~(3u | (3u << log2Width));
    bool lastCGSeen = false;
    for (int g = numGroups - 1; g >= 0; g--)
    {
        const uint32_t *groupScan = scan + 16 * g;
        const uint32_t corner = groupScan[0] & cornerMask;
        if (!TComTrQuant::groupHasLevel(level + corner, (intptr_t)1 << log2Width))
            continue;
        uint32_t nonZero = 0;   // bit n: a level at scan position n of the group; no branch per position
        for (int n = 0; n < 16; n++)
            nonZero |= (uint32_t)(level[groupScan[n]] != 0) << n;
        if (!nonZero)
            continue;
        const int firstNZ = __builtin_ctz(nonZero), lastNZ = 31 - __builtin_clz(nonZero);
        const bool isLastCG = !lastCGSeen;
        lastCGSeen = true;
        if (lastNZ - firstNZ < SBH_THRESHOLD)
            continue;

        int sum = 0;
        for (int n = firstNZ; n <= lastNZ; n++)
            sum += level[groupScan[n]];
        const bool signbit = level[groupScan[firstNZ]] < 0;
        if (signbit == (bool)(sum & 1))
            continue;

        int change = 0;
        const int best = mover.pick(level, coef, corner, groupScan, isLastCG ? lastNZ : 15, firstNZ, lastNZ, isLastCG,
                                    signbit, &change);
        if (best < 0)
            continue;
        if (level[best] == 32767 || level[best] == -32768)
            change = -1;
        level[best] += coef[best] >= 0 ? change : -change;
    }
}

} // namespace

// The scales of flat scaling lists depend on the block size and QP remainder only, so one read-only
// set serves every quantiser and every list.
struct FlatQuantTables
{
    int32_t quant[TComTrQuant::NUM_REMS][MAX_COEFF];
    int32_t dequant[TComTrQuant::NUM_REMS][MAX_COEFF];
    double  err[TComTrQuant::NUM_SIZES][TComTrQuant::NUM_REMS][MAX_COEFF];
    // Every coefficient whose level rounds to zero (at any QP) has the uncoded cost c * c * zeroCostUnit exactly
    // in doubles: the zero tail may then be summed in integers, in any order, to the same double as in scan order.
    bool    zeroCostExact[TComTrQuant::NUM_SIZES][TComTrQuant::NUM_REMS];

    FlatQuantTables()
    {
        for (int rem = 0; rem < TComTrQuant::NUM_REMS; rem++)
        {
            std::fill(quant[rem], quant[rem] + MAX_COEFF, g_quantScales[rem]);
            std::fill(dequant[rem], dequant[rem] + MAX_COEFF, g_invQuantScales[rem] << 4);
        }
        for (int sizeId = 0; sizeId < TComTrQuant::NUM_SIZES; sizeId++)
        {
            // Squared error of the scaled level domain back to the sample domain, in rate units (2^15 per bit).
            const int transformShift = 7 - (sizeId + 2);
            const double errBase = 32768.0 * std::pow(2.0, -2.0 * transformShift);
            for (int rem = 0; rem < TComTrQuant::NUM_REMS; rem++)
            {
                const int32_t q = g_quantScales[rem];
                std::fill(err[sizeId][rem], err[sizeId][rem] + MAX_COEFF, errBase / ((double)q * q));
                zeroCostExact[sizeId][rem] = zeroCostIsExact(q, errBase / ((double)q * q), (uint32_t)sizeId);
            }
        }
    }
};

namespace {

const FlatQuantTables &flatQuantTables()
{
    static const FlatQuantTables tables;
    return tables;
}

} // namespace

const int32_t *TComTrQuant::quantCoef(uint32_t, uint32_t, int rem) const { return m_tables.quant[rem]; }
const int32_t *TComTrQuant::dequantCoef(uint32_t, uint32_t, int rem) const { return m_tables.dequant[rem]; }
const double *TComTrQuant::errScale(uint32_t sizeId, uint32_t, int rem) const { return m_tables.err[sizeId][rem]; }
bool TComTrQuant::zeroCostExact(uint32_t sizeId, int rem) const { return m_tables.zeroCostExact[sizeId][rem]; }

TComTrQuant::TComTrQuant()
    : m_estBitsSbac(nullptr)
    , m_estimates(new estBitsSbacStruct[8]())
    , m_qpParam{0, 0, 0}
    , m_lambda(1.0)
    , m_planeLambda{1.0, 1.0, 1.0}
    , m_useRDOQ(false)
    , m_useRDOQTS(false)
    , m_rdoqSuspended(false)
    , m_scalingListEnabled(false)
    , m_tables(flatQuantTables())
    , m_tmpCoeff(NULL)
    , m_quantDelta(NULL)
    , m_rateUp(NULL)
    , m_rateDown(NULL)
    , m_sigRateDiff(NULL)
    , m_costLevel(NULL)
    , m_costZero(NULL)
    , m_costSigFlag(NULL)
{
    m_estBitsSbac = m_estimates;
}

TComTrQuant::~TComTrQuant()
{
    destroy();
    delete[] m_estimates;
}

bool TComTrQuant::create()
{
    destroy();
    m_tmpCoeff = alloc<int32_t>(MAX_COEFF);
    m_quantDelta = alloc<int32_t>(MAX_COEFF);
    m_rateUp = alloc<int32_t>(MAX_COEFF);
    m_rateDown = alloc<int32_t>(MAX_COEFF);
    m_sigRateDiff = alloc<int32_t>(MAX_COEFF);
    m_costLevel = alloc<double>(MAX_COEFF);
    m_costZero = alloc<double>(MAX_COEFF);
    m_costSigFlag = alloc<double>(MAX_COEFF);
    if (!m_tmpCoeff || !m_quantDelta || !m_rateUp || !m_rateDown ||
        !m_sigRateDiff || !m_costLevel || !m_costZero || !m_costSigFlag)
        return false;
    return true;
}

void TComTrQuant::destroy()
{
    ZOLT_FREE(m_tmpCoeff);
    ZOLT_FREE(m_quantDelta);
    ZOLT_FREE(m_rateUp);
    ZOLT_FREE(m_rateDown);
    ZOLT_FREE(m_sigRateDiff);
    ZOLT_FREE(m_costLevel);
    ZOLT_FREE(m_costZero);
    ZOLT_FREE(m_costSigFlag);
}

void TComTrQuant::init(bool useRDOQ, bool useRDOQTS)
{
    m_useRDOQ = useRDOQ;
    m_useRDOQTS = useRDOQTS;
}

void TComTrQuant::setQPforQuant(int qp, TextType ttype, int qpBdOffset, int chromaQpOffset)
{
    int qpScaled;
    if (ttype == TEXT_LUMA)
        qpScaled = qp + qpBdOffset;
    else
    {
        // The lower bound keeps the scaled QP from going negative. Negative values bypass the
        // table, which cannot be indexed with them: qp 2, chroma offset -5 and depth offset 12
        // give q = -3 and a scaled QP of 9.
        const int q = Clip3(-qpBdOffset, 57, qp + chromaQpOffset);
        qpScaled = (q < 0 ? q : g_chromaScale[q]) + qpBdOffset;
    }
    m_qpParam.qp = qpScaled;
    // The step size doubles every 6 QP, so per becomes a shift and rem selects the scale: QP 32
    // gives per 5 and rem 2.
    m_qpParam.per = qpScaled / 6;
    m_qpParam.rem = qpScaled % 6;
}

// Transforms into m_tmpCoeff and quantises from there into coeff. That scratch buffer and the QP
// state belong to the object, so one object can serve only one block at a time, and
// setQPforQuant() has to come first. Returns the sum of absolute levels.
uint32_t TComTrQuant::transformNxN(const TUQuantInfo &tu, int16_t *residual, uint32_t stride, int32_t *coeff,
                                   uint32_t width, uint32_t height, TextType ttype, int32_t *lastPos,
                                   bool useTransformSkip)
{
    if (tu.transquantBypass)
    {
        // Lossless blocks carry the residual itself as levels, packed without the stride gap. This
        // path returns without writing lastPos.
        uint32_t absSum = 0;
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
            {
                const int32_t v = residual[y * stride + x];
                coeff[y * width + x] = v;
                absSum += (uint32_t)std::abs(v);
            }
        return absSum;
    }

    const int sizeIdx = g_convertToBit[width];
    // Skipped blocks are scaled up to the range the transform would have produced, a shift of 5
    // for 4x4, so the same quantiser fits. invtransformNxN() takes the same shift out again.
    if (useTransformSkip)
        primitives.cvt16to32_shl(m_tmpCoeff, residual, stride, 5 - sizeIdx, (int)width);
    else if (sizeIdx == 0 && ttype == TEXT_LUMA && tu.intra)
        primitives.dct[DST_4x4](residual, m_tmpCoeff, stride);
    else
        primitives.dct[DCT_4x4 + sizeIdx](residual, m_tmpCoeff, stride);

    return xQuant(tu, m_tmpCoeff, coeff, width, height, ttype, lastPos, useTransformSkip);
}

uint32_t TComTrQuant::xQuant(const TUQuantInfo &tu, int32_t *src, int32_t *dst, uint32_t width, uint32_t height,
                             TextType ttype, int32_t *lastPos, bool useTransformSkip)
{
    if (!m_rdoqSuspended && (useTransformSkip ? m_useRDOQTS : m_useRDOQ))
        return xRateDistOptQuant(tu, src, dst, width, height, ttype, lastPos);

    const uint32_t log2TrSize = g_convertToBit[width] + 2;
    const uint32_t listId = (tu.intra ? 0 : 3) + g_eTTable[ttype];
    const int qbits = 21 + m_qpParam.per - (int)log2TrSize;
    const int add = (tu.iSlice ? 171 : 85) << (qbits - 9);
    const int numCoeff = (int)(width * height);

    const uint32_t absSum = primitives.quant(src, quantCoef(log2TrSize - 2, listId, m_qpParam.rem), m_quantDelta,
                                             dst, qbits, add, numCoeff, lastPos);
    if (tu.signHiding && absSum >= 2)
        signBitHidingHDQ(dst, src, g_sigLastScan[tu.scanIdx][log2TrSize - 1], m_quantDelta, (int)width, (int)height);
    return absSum;
}

void TComTrQuant::signBitHidingHDQ(int32_t *qCoef, const int32_t *coef, const uint32_t *scan, const int32_t *deltaU,
                                   int width, int height)
{
    // The move whose rounding remainder (in 1/256 step) costs least, the later scan position on ties.
    struct RoundingMove
    {
        const int32_t *deltaU;
        int pick(const int32_t *level, const int32_t *coef, uint32_t, const uint32_t *groupScan, int start, int firstNZ,
                 int, bool, bool signbit, int *change) const
        {
            int64_t minCost = INT64_MAX;
            int best = -1;
            for (int n = start; n >= 0; n--)
            {
                const uint32_t b = groupScan[n];
                const int64_t d = deltaU[b];
                if (level[b])
                {
                    // Removing the first level would move the position whose sign is hidden.
                    if (d <= 0 && n == firstNZ && std::abs(level[b]) == 1)
                        continue;
                    // up costs -d, down d: the cheaper is -|d|
                    if (-std::abs(d) < minCost)
                    {
                        minCost = -std::abs(d);
                        *change = d > 0 ? 1 : -1;
                        best = (int)b;
                    }
                }
                // A new first level must carry the sign the parity will signal.
                else if (!(n < firstNZ && (coef[b] < 0) != signbit) && -d < minCost)
                {
                    minCost = -d;
                    *change = 1;
                    best = (int)b;
                }
            }
            return best;
        }
    };
    hideSigns(qCoef, coef, scan, width * height >> 4, __builtin_ctz((uint32_t)width), RoundingMove{deltaU});
}

void TComTrQuant::xRdoqSignHiding(int32_t *dstCoeff, const int32_t *srcCoeff, const uint32_t *scan, uint32_t numGroups,
                                  uint32_t width)
{
    // Distortion of a one-step change relative to the rate unit, from the remainder in 1/256 step.
    const int32_t invQ = g_invQuantScales[m_qpParam.rem];
    const int32_t scaledInv = (invQ * invQ) << (2 * m_qpParam.per);
    // A floor on lambda keeps the 64-bit costs from overflowing for degenerate lambdas.
    const int64_t hideFactor = (int64_t)((double)scaledInv / std::max(m_lambda, 1e-3) * 0.0625 + 0.5);

    // The moves are priced by the sign-hiding kernel, a group at a time from the group's corner; the scan
    // inside a group is the same 4x4 pattern in every group of the block.
    struct RdMove
    {
        SbhGroup block;
        int log2Width;
        uint8_t rasterOf[16];
        int pick(const int32_t *level, const int32_t *coef, uint32_t corner, const uint32_t *, int start, int firstNZ,
                 int lastNZ, bool isLastCG, bool signbit, int *change) const
        {
            SbhGroup g = block;
            g.level = level + corner;
            g.coef = coef + corner;
            g.delta += corner;
            g.rateUp += corner;
            g.rateDown += corner;
            g.sigRateDiff += corner;
            g.rasterOf = rasterOf;
            g.start = start;
            g.firstNZ = firstNZ;
            g.lastNZ = lastNZ;
            g.isLastGroup = isLastCG;
            g.signbit = signbit;
            const int r = primitives.sbhPick(g, change);
            return r < 0 ? -1 : (int)(corner + ((uint32_t)(r >> 2) << log2Width) + (uint32_t)(r & 3));
        }
    };
    const int log2Width = __builtin_ctz(width);
    RdMove move;
    move.block = SbhGroup{ nullptr, nullptr, m_quantDelta, m_rateUp, m_rateDown, m_sigRateDiff, (intptr_t)width,
                           nullptr, hideFactor, 0, 0, 0, false, false };
    move.log2Width = log2Width;
    for (int n = 0; n < 16; n++)
        move.rasterOf[n] = (uint8_t)(((scan[n] >> log2Width) << 2) | (scan[n] & 3));
    hideSigns(dstCoeff, srcCoeff, scan, (int)numGroups, log2Width, move);
}

// Mirrors transformNxN() and needs the same QP state. It dequantises into m_tmpCoeff, so it
// overwrites what a forward transform left there. A lastPos of 0 promises that no level other than
// DC is set.
void TComTrQuant::invtransformNxN(bool transQuantBypass, uint32_t mode, int16_t *residual, uint32_t stride,
                                  int32_t *coeff, uint32_t width, uint32_t height, int scalingListType,
                                  bool useTransformSkip, int lastPos)
{
    if (transQuantBypass)
    {
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
                residual[y * stride + x] = (int16_t)coeff[y * width + x];
        return;
    }

    const int sizeIdx = g_convertToBit[width];
    const uint32_t log2TrSize = sizeIdx + 2;
    primitives.dequant(coeff, m_tmpCoeff, (int)width, (int)height, m_qpParam.per, m_qpParam.rem,
                       m_scalingListEnabled, log2TrSize,
                       dequantCoef(sizeIdx, (uint32_t)scalingListType, m_qpParam.rem));

    if (useTransformSkip)
    {
        const int shift = 5 - sizeIdx;
        // Done row by row because the primitive has no stride argument, while m_tmpCoeff is packed
        // and the residual is not.
        for (uint32_t y = 0; y < height; y++)
            primitives.cvt32to16_shr(residual + y * stride, m_tmpCoeff + y * width, shift, (int)width);
        return;
    }

    // The mode decides between DST and DCT for 4x4, so the caller has to pass NO_MODE for blocks
    // other than intra luma to match the forward choice. DST blocks never take the DC shortcut,
    // since the first DST basis function is not flat.
    const bool useDst = sizeIdx == 0 && mode != NO_MODE;
    if (lastPos != 0 || useDst)
    {
        primitives.idct[useDst ? IDST_4x4 : IDCT_4x4 + sizeIdx](m_tmpCoeff, residual, stride);
        return;
    }
    // DC only: the full inverse transform reduces to a fill with the twice-rounded DC.
    const int16_t dc = (int16_t)((((m_tmpCoeff[0] * 64 + 64) >> 7) + 32) >> 6);
    // A dequantised DC of 100 gives 6464 >> 7 = 50 after the first stage and 82 >> 6 = 1 after the
    // second, so the whole block is filled with 1.
    primitives.blockfill_s[sizeIdx](residual, stride, dc);
}

} // namespace zolt
