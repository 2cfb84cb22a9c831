// Rate-distortion optimised quantisation, its rate estimates and the coefficient context derivations.
#include "common/transform/TComTrQuant.h"
#include "common/transform/TComTrQuantTables.h"
#include "common/base/TComRom.h"
#include "common/primitives/primitives.h"

#include <cfloat>

namespace zolt {

namespace {

// Chooses the levels of a transform block by weighing distortion against lambda times rate, with
// rates taken from the estimates in m_estBitsSbac. xRateDistOptQuant walks the scan backwards: in
// each 4x4 group it picks a level per coefficient and then may drop the whole group, and a second
// walk picks the last position or empties the block. LevelState follows the adaptive level coding
// through the first walk, so levelRate and hideRate must be asked before it is updated.
// Per-position costs pass between the walks in member scratch arrays, so one object can serve only
// one call at a time. Lambda, QP and the estimates must be set beforehand.
const int ONE_BIT = 32768;     // rate unit: 1 bit = 32768

// Taking a double keeps the square of a scaled value near 2^31 from overflowing.
inline double sq(double v) { return v * v; }

// The zeros at the end of the scan summed one by one; kept out of line, the running sum stays in a register.
__attribute__((noinline)) TComTrQuant::ZeroTail zeroTailInOrder(const int32_t *srcCoeff, const int32_t *q,
                                                                const double *w, const uint32_t *scan, int count,
                                                                int32_t half)
{
    double cost = 0;
    int p = count - 1;
    for (; p >= 0; p--)
    {
        const uint32_t b = scan[p];
        const int64_t scaled = (int64_t)std::abs(srcCoeff[b]) * q[b];
        if (scaled >= half)
            break;
        cost += sq((int32_t)scaled) * w[b];
    }
    return TComTrQuant::ZeroTail{ p, cost };
}

} // namespace

// Greater-1/greater-2/Rice state of the level coding while the block is scanned backwards.
struct TComTrQuant::LevelState
{
    // Luma uses sets 0 and 1 for the group holding DC and 2 and 3 for the others; chroma uses 0
    // and 1. The odd set follows a group that had a level above 1.
    uint32_t ctxSet;
    // Starts at 1 in each group, climbs to at most 3 on levels of 1, and falls to 0 at the first
    // larger level, where it stays until the group ends.
    uint32_t greater1Ctx;
    uint32_t numNonZero;
    uint32_t numAbove1;
    uint32_t rice;

    // Smallest level that needs a coded remainder. With both flags available it is 3; once the
    // group has a level above 1 its greater2 flag is spent, giving 2; after eight nonzero levels
    // no flags are sent, giving 1.
    uint32_t baseLevel() const { return numNonZero >= 8 ? 1 : numAbove1 == 0 ? 3 : 2; }
    // Each set has four contexts: set 2 with greater1Ctx 3 gives 11.
    uint32_t oneCtx() const { return 4 * ctxSet + greater1Ctx; }
};

int TComTrQuant::calcPatternSigCtx(const uint32_t *groupFlags, uint32_t cgX, uint32_t cgY, int width, int height)
{
    // getSigCtxInc uses its own position map for 4x4 blocks, so the pattern is not read there.
    if (width == 4 && height == 4)
        return -1;
    const uint32_t groupsW = (uint32_t)width >> 2, groupsH = (uint32_t)height >> 2;
    // The bound test must come before the read, since a group on the right edge has no right
    // neighbour and the index would land in the next row. Groups are scanned backwards, so the
    // right and lower flags are already settled.
    const int right = cgX + 1 < groupsW && groupFlags[cgY * groupsW + cgX + 1] ? 1 : 0;
    const int below = cgY + 1 < groupsH && groupFlags[(cgY + 1) * groupsW + cgX] ? 1 : 0;
    return right + 2 * below;
}

int TComTrQuant::getSigCoeffGroupCtxInc(const uint32_t *groupFlags, uint32_t cgX, uint32_t cgY, int width, int height)
{
    const uint32_t groupsW = (uint32_t)width >> 2, groupsH = (uint32_t)height >> 2;
    // Unlike the pattern above, this only asks whether either neighbour is coded, so both set
    // still gives 1.
    const bool right = cgX + 1 < groupsW && groupFlags[cgY * groupsW + cgX + 1];
    const bool below = cgY + 1 < groupsH && groupFlags[(cgY + 1) * groupsW + cgX];
    return right || below ? 1 : 0;
}

// Rate of coding level (> 0) at the current position, sign bin included.
int TComTrQuant::levelRate(const LevelState &s, uint32_t level) const
{
    const estBitsSbacStruct &est = *m_estBitsSbac;
    const uint32_t baseLevel = s.baseLevel();
    int rate = ONE_BIT;
    if (level < baseLevel)
    {
        if (level == 1)
            return rate + est.gt1Bits[s.oneCtx()][0];
        // Level 2 gets here only when the base level is 3, so greater1 is sent as 1 and greater2
        // as 0.
        return rate + est.gt1Bits[s.oneCtx()][1] + est.gt2Bits[s.ctxSet][0];
    }

    uint32_t symbol = level - baseLevel;
    int bins;
    // Short remainders have a unary prefix, its end bin and rice suffix bins. With rice 1, symbol
    // 5 costs 2 + 1 + 1 = 4 bins.
    if (symbol < (3u << s.rice))
        bins = (int)((symbol >> s.rice) + 1 + s.rice);
    else
    {
        symbol -= 3u << s.rice;
        uint32_t len = s.rice;
        // Each step doubles the interval and adds one prefix and one suffix bin. With rice 0,
        // symbol 5 leaves 2, then 1 with len 1, so 4 + 2 - 0 = 6 bins.
        while (symbol >= (1u << len))
        {
            symbol -= 1u << len;
            len++;
        }
        bins = (int)(4 + 2 * len - s.rice);
    }
    rate += ONE_BIT * bins;
    return rate + greaterFlagsRate(s);
}

// The greater-than-1 and -2 flags a level at or above the base level sends, while the group still sends them.
int TComTrQuant::greaterFlagsRate(const LevelState &s) const
{
    // After eight nonzero levels the group sends neither flag, so the remainder carries the whole
    // level above 1.
    if (s.numNonZero >= 8)
        return 0;
    const estBitsSbacStruct &est = *m_estBitsSbac;
    return est.gt1Bits[s.oneCtx()][1] + (s.numAbove1 == 0 ? est.gt2Bits[s.ctxSet][1] : 0);
}

// Rate of coding level at the current position without the sign, for the sign-hiding trade-off. Inlined into
// the level loop, whose three calls per level share their lookups.
__attribute__((always_inline)) inline int TComTrQuant::hideRate(const LevelState &s, uint32_t level) const
{
    const estBitsSbacStruct &est = *m_estBitsSbac;
    const uint32_t baseLevel = s.baseLevel();
    if (level == 0)
        return 0;
    if (level < baseLevel)
    {
        if (level == 1)
            return est.gt1Bits[s.oneCtx()][0];
        return est.gt1Bits[s.oneCtx()][1] + est.gt2Bits[s.ctxSet][0];
    }

    uint32_t symbol = level - baseLevel;
    const uint32_t range = g_goRiceRange[s.rice];
    int rate = 0;
    if (symbol > range)
    {
        uint32_t excess = symbol - range;
        int escapeBins = 1;
        for (uint32_t limit = 2; excess >= limit; limit *= 2)
            escapeBins += 2;
        rate = ONE_BIT * escapeBins;
        symbol = std::min(symbol, range + 1);
    }
    rate += ONE_BIT * (int)(std::min((symbol >> s.rice) + 1, g_goRicePrefixLen[s.rice]) + s.rice);
    return rate + greaterFlagsRate(s);
}

// Rate of the last position prefixes and suffixes.
int TComTrQuant::lastRate(uint32_t posX, uint32_t posY, uint32_t scanIdx) const
{
    // The vertical scan codes the two coordinates exchanged, so the estimates must be looked up
    // the same way.
    if (scanIdx == 2)
        std::swap(posX, posY);
    const int gx = g_groupIdx[posX], gy = g_groupIdx[posY];
    int rate = m_estBitsSbac->lastXBits[gx] + m_estBitsSbac->lastYBits[gy];
    // Prefixes above 3 are followed by fixed-length suffix bins at one bit each: prefix 5 adds 1
    // and prefix 6 adds 2.
    if (gx > 3)
        rate += ONE_BIT * ((gx - 2) >> 1);
    if (gy > 3)
        rate += ONE_BIT * ((gy - 2) >> 1);
    return rate;
}

// Where the table allows, the kernel finds the last level and sums the squares; otherwise the costs are summed
// one by one in scan order. The clamp of the scaled magnitude stays above half, so it cannot move the
// threshold of a zero level.
TComTrQuant::ZeroTail TComTrQuant::zeroTail(const int32_t *srcCoeff, int32_t *dstCoeff, uint32_t log2TrSize,
                                            uint32_t listId, const uint32_t *scan, const uint32_t *groupOrder)
{
    const uint32_t sizeId = log2TrSize - 2;
    const int32_t half = 1 << (21 + m_qpParam.per - (int)log2TrSize - 1);
    const int32_t *q = quantCoef(sizeId, listId, m_qpParam.rem);
    memset(dstCoeff, 0, sizeof(int32_t) << (2 * log2TrSize));
    if (m_qpParam.per <= MAX_PER && zeroCostExact(sizeId, m_qpParam.rem))
    {
        uint64_t sumSq;   // below 2^53: exact as a double
        const int last = primitives.zerotail(srcCoeff, (int)log2TrSize, groupOrder, scan, (half + q[0] - 1) / q[0],
                                             &sumSq);
        return ZeroTail{ last, (double)sumSq * zeroCostUnit(sizeId) };
    }
    return zeroTailInOrder(srcCoeff, q, errScale(sizeId, listId, m_qpParam.rem), scan, 1 << (2 * log2TrSize), half);
}

uint32_t TComTrQuant::xRateDistOptQuant(const TUQuantInfo &tu, int32_t *srcCoeff, int32_t *dstCoeff, uint32_t width,
                                        uint32_t, TextType ttype, int32_t *lastPos)
{
    switch (width)
    {
    case 4: return xRdoqSized<2>(tu, srcCoeff, dstCoeff, ttype, lastPos);
    case 8: return xRdoqSized<3>(tu, srcCoeff, dstCoeff, ttype, lastPos);
    case 16: return xRdoqSized<4>(tu, srcCoeff, dstCoeff, ttype, lastPos);
    default: return xRdoqSized<5>(tu, srcCoeff, dstCoeff, ttype, lastPos);
    }
}

// The block size is a constant of each copy: the 4x4 blocks, most of the calls, lose the group bookkeeping.
template<int log2N>
uint32_t TComTrQuant::xRdoqSized(const TUQuantInfo &tu, int32_t *srcCoeff, int32_t *dstCoeff, TextType ttype,
                                 int32_t *lastPos)
{
    const estBitsSbacStruct &est = *m_estBitsSbac;
    const double lambda = m_lambda;
    constexpr uint32_t width = 1u << log2N, height = width;
    const int qbits = 21 + m_qpParam.per - (int)log2N;
    const int32_t half = 1 << (qbits - 1);
    const int64_t maxScaled = INT32_MAX - half;
    const uint32_t listId = (tu.intra ? 0 : 3) + g_eTTable[ttype];
    const int32_t *q = quantCoef(log2N - 2, listId, m_qpParam.rem);
    const double *w = errScale(log2N - 2, listId, m_qpParam.rem);
    const bool luma = ttype == TEXT_LUMA;
    const uint32_t scanIdx = tu.scanIdx;
    const uint32_t *scan = g_sigLastScan[scanIdx][log2N - 1];
    const uint32_t *groupOrder = groupScanOrder(log2N, scanIdx);
    constexpr uint32_t groupsW = width >> 2;
    constexpr int numGroups = (int)(width * height >> 4);

    const ZeroTail tail = zeroTail(srcCoeff, dstCoeff, log2N, listId, scan, groupOrder);
    const int last = tail.last;
    if (last < 0)
        return 0;

    // Room for the largest block: the compilers' bounds checks cannot see that a 4x4 block has one group.
    uint32_t groupFlag[64];
    std::fill_n(groupFlag, numGroups, 0u);
    double costGroupFlag[64];
    // Until the last level both running sums take the same terms in the same order, so one sum serves for both.
    double blockUncodedCost = tail.cost;
    double total = blockUncodedCost;
    const int lastGroup = last >> 4;
    LevelState st = { luma && last >= 16 ? 2u : 0u, 1, 0, 0, 0 };

    for (int g = lastGroup; g >= 0; g--)
    {
        const uint32_t cgBlk = groupOrder[g];
        const uint32_t cgX = cgBlk & (groupsW - 1), cgY = cgBlk >> (log2N - 2);
        const SigCtxMap sigMap = sigCtxMap(calcPatternSigCtx(groupFlag, cgX, cgY, (int)width, (int)height), scanIdx,
                                           cgBlk == 0, (int)log2N, ttype);
        int nonZeroAfterPos0 = 0;
        double codedCost = 0, uncodedDist = 0, sigCostSum = 0, sigCostPos0 = 0;

        for (int i = g == lastGroup ? last & 15 : 15; i >= 0; i--)
        {
            const int p = 16 * g + i;
            const uint32_t b = scan[p];
            const int32_t scaled = (int32_t)std::min<int64_t>((int64_t)std::abs(srcCoeff[b]) * q[b], maxScaled);
            const uint32_t maxAbs = (uint32_t)((scaled + half) >> qbits);
            const double costZero = sq(scaled) * w[b];
            m_costZero[p] = costZero;
            blockUncodedCost += costZero;

            // Level choice: at most the two largest candidates and, for small ones, zero. Most coefficients
            // before the last level round to zero and keep level 0 (never the last one, which rounds to a level).
            uint32_t level = 0;
            double best = DBL_MAX, sigPart = 0;
            if (maxAbs == 0)
            {
                const int32_t *sigBits = est.sigBits[p ? sigMap.map[4 * ((b >> log2N) & 3) + (b & 3)] + sigMap.offset : 0];
                sigPart = lambda * sigBits[0];
                best = costZero + sigPart;
                m_sigRateDiff[b] = sigBits[1] - sigBits[0];
            }
            else if (p == last)
            {
                const uint32_t minLevel = maxAbs > 1 ? maxAbs - 1 : 1;
                for (uint32_t l = maxAbs; l >= minLevel; l--)
                {
                    const double c = lambda * levelRate(st, l) + sq(scaled - ((int64_t)l << qbits)) * w[b];
                    if (c < best)
                    {
                        best = c;
                        level = l;
                    }
                }
                m_sigRateDiff[b] = 0;
            }
            else
            {
                const int sigCtx = p ? sigMap.map[4 * ((b >> log2N) & 3) + (b & 3)] + sigMap.offset : 0;
                const double sig0 = lambda * est.sigBits[sigCtx][0], sig1 = lambda * est.sigBits[sigCtx][1];
                if (maxAbs <= 2)
                {
                    best = costZero + sig0;
                    sigPart = sig0;
                }
                const uint32_t minLevel = maxAbs > 1 ? maxAbs - 1 : 1;
                for (uint32_t l = maxAbs; l >= minLevel; l--)
                {
                    const double c = lambda * levelRate(st, l) + sq(scaled - ((int64_t)l << qbits)) * w[b] + sig1;
                    if (c < best)
                    {
                        best = c;
                        level = l;
                        sigPart = sig1;
                    }
                }
                m_sigRateDiff[b] = est.sigBits[sigCtx][1] - est.sigBits[sigCtx][0];
            }
            m_costLevel[p] = best;
            m_costSigFlag[p] = sigPart;

            // Sign-hiding material: rounding remainder and the rate of moving the level by one.
            m_quantDelta[b] = (int32_t)((scaled - ((int64_t)level << qbits)) >> (qbits - 8));
            if (level == 0)
            {
                m_rateUp[b] = est.gt1Bits[st.oneCtx()][0];
                m_rateDown[b] = 0;
            }
            else
            {
                const int rateNow = hideRate(st, level);
                m_rateUp[b] = hideRate(st, level + 1) - rateNow;
                m_rateDown[b] = hideRate(st, level - 1) - rateNow;
            }
            dstCoeff[b] = (int32_t)level;
            total += best;

            if (level >= st.baseLevel() && level > (3u << st.rice))
                st.rice = std::min(st.rice + 1, 4u);
            if (level)
            {
                st.numNonZero++;
                if (level >= 2)
                {
                    st.greater1Ctx = 0;
                    st.numAbove1++;
                }
                else if (st.greater1Ctx == 1 || st.greater1Ctx == 2)
                    st.greater1Ctx++;
            }
            if (p % 16 == 0 && p > 0)
            {
                st.ctxSet = (p == 16 || !luma ? 0 : 2) + (st.greater1Ctx == 0 ? 1 : 0);
                st.greater1Ctx = 1;
                st.numNonZero = st.numAbove1 = 0;
                st.rice = 0;
            }

            sigCostSum += sigPart;
            if (i == 0)
                sigCostPos0 = sigPart;
            if (level)
            {
                groupFlag[cgBlk] = 1;
                codedCost += best - sigPart;
                uncodedDist += costZero;
                if (i != 0)
                    nonZeroAfterPos0++;
            }
        }

        // Group decision: price coded_sub_block_flag and try dropping the whole group.
        costGroupFlag[g] = 0;
        if (g == 0)
            groupFlag[cgBlk] = 1;
        else if (!groupFlag[cgBlk])
        {
            const int ctx = getSigCoeffGroupCtxInc(groupFlag, cgX, cgY, (int)width, (int)height);
            costGroupFlag[g] = lambda * est.sigCgBits[ctx][0];
            total += costGroupFlag[g] - sigCostSum;
        }
        else if (g < lastGroup)
        {
            if (nonZeroAfterPos0 == 0)
            {
                total -= sigCostPos0;
                sigCostSum -= sigCostPos0;
            }
            const int ctx = getSigCoeffGroupCtxInc(groupFlag, cgX, cgY, (int)width, (int)height);
            const double keep = total + lambda * est.sigCgBits[ctx][1];
            const double zeroed = total + lambda * est.sigCgBits[ctx][0] + uncodedDist - codedCost - sigCostSum;
            if (zeroed < keep)
            {
                for (int i = 15; i >= 0; i--)
                {
                    const int p = 16 * g + i;
                    if (dstCoeff[scan[p]])
                    {
                        dstCoeff[scan[p]] = 0;
                        m_costLevel[p] = m_costZero[p];
                        m_costSigFlag[p] = 0;
                    }
                }
                groupFlag[cgBlk] = 0;
                costGroupFlag[g] = lambda * est.sigCgBits[ctx][0];
                total = zeroed;
            }
            else
            {
                costGroupFlag[g] = lambda * est.sigCgBits[ctx][1];
                total = keep;
            }
        }
    }

    // Last position choice, against the cost of not coding the block at all.
    const int32_t *cbf = tu.rootCbf ? est.rootCbfBits[0] : est.cbfBits[tu.cbfCtx];
    double best = blockUncodedCost + lambda * cbf[0];
    total += lambda * cbf[1];
    int bestLastP1 = 0;
    bool done = false;
    for (int g = lastGroup; g >= 0 && !done; g--)
    {
        total -= costGroupFlag[g];
        if (!groupFlag[groupOrder[g]])
            continue;
        for (int i = 15; i >= 0; i--)
        {
            const int p = 16 * g + i;
            if (p > last)
                continue;
            const uint32_t b = scan[p];
            if (!dstCoeff[b])
            {
                total -= m_costSigFlag[p];
                continue;
            }
            const double candidate = total + lambda * lastRate(b & (width - 1), b >> log2N, scanIdx) - m_costSigFlag[p];
            if (candidate < best)
            {
                best = candidate;
                bestLastP1 = p + 1;
            }
            if (dstCoeff[b] > 1)
            {
                done = true;
                break;
            }
            total = total - m_costLevel[p] + m_costZero[p];
        }
    }

    // The chosen last position always holds a level.
    if (bestLastP1)
        *lastPos = (int32_t)scan[bestLastP1 - 1];
    for (int p = bestLastP1; p <= last; p++)
        dstCoeff[scan[p]] = 0;
    // Only the positions before the last hold levels now: their signs go on in scan order when they are few,
    // otherwise in raster order over the whole block, where the loop vectorises.
    uint32_t absSum = 0;
    const int area = (int)(width * height);
    if (8 * bestLastP1 < area)
        for (int p = 0; p < bestLastP1; p++)
        {
            const uint32_t b = scan[p];
            const int32_t level = dstCoeff[b];
            absSum += (uint32_t)level;
            dstCoeff[b] = srcCoeff[b] < 0 ? -level : level;
        }
    else
        for (int b = 0; b < area; b++)
        {
            const int32_t level = dstCoeff[b];
            absSum += (uint32_t)level;
            dstCoeff[b] = srcCoeff[b] < 0 ? -level : level;
        }

    // Groups after the last level hold no level: sign hiding need not visit them.
    if (tu.signHiding && absSum >= 2)
        xRdoqSignHiding(dstCoeff, srcCoeff, scan, (uint32_t)(bestLastP1 + 15) >> 4, width);
    return absSum;
}

} // namespace zolt
