// CABAC syntax writer: residual blocks decoded back with an independent parser, and RDOQ estimates
// checked against the contexts and bins the writer really uses.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "encoder/entropy/ContextModel.h"
#include "encoder/bitstream/TComBitStream.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/base/TComRom.h"
#include "common/picture/TComSlice.h"
#include "common/transform/TComTrQuant.h"
#include "encoder/entropy/TEncBinCABAC.h"
#include "encoder/entropy/TEncEntropy.h"
#include "encoder/entropy/TEncSbac.h"
#include "support/cabac_decoder.h"

using namespace zolt;
using zolt_test::CabacDecoder;

namespace {

// First context of each element in the writer's context array.
const int kCtxSplit = 0;
const int kCtxSkip = 3;
const int kCtxMergeFlag = 6;
const int kCtxMergeIdx = 7;
const int kCtxPartSize = 8;
const int kCtxPredMode = 12;
const int kCtxIntraLuma = 13;
const int kCtxChroma = 14;
const int kCtxDqp = 16;
const int kCtxInterDir = 19;
const int kCtxRefIdx = 24;
const int kCtxMvd = 26;
// Ten flags, five for luma followed by five for chroma: transformTree reads the chroma ones at an
// offset of 5 plus the transform depth, and the luma ones at offset 1 for depth 0 and offset 0 for
// deeper blocks.
const int kCtxQtCbf = 28;
const int kCtxSubdiv = 38;
const int kCtxRootCbf = 41;
// Two per component, luma first, so a chroma sub-block flag sits at offset 2 or 3.
const int kCtxSigCg = 42;
// 27 luma contexts followed by 15 chroma ones, 42 in all, which is why the next element starts at
// 88.
const int kCtxSig = 46;
// 15 luma contexts, shared out between the block sizes by lastPrefix, then 15 that chroma uses.
// The Y group after it has the same layout.
const int kCtxLastX = 88;
const int kCtxLastY = 118;
// Four sets of four for luma, then two sets of four for chroma; the greater-2 group below it has
// one context per set.
const int kCtxGt1 = 148;
const int kCtxGt2 = 172;
const int kCtxMvp = 178;
const int kCtxAmp = 180;
// Indices 181 and 182 have no constant of their own. parseSao reads the SAO merge flags with 181
// and the SAO type with 182, and the PCM test uses 181 too.
const int kCtxTransformSkip = 183;
// Length of every state snapshot in these tests. An element added in the middle of the writer's
// array shifts all later offsets above as well as this count.
const int kNumCtx = 186;

struct Pos { int x, y; };

// Up-right diagonal, horizontal and vertical scans of a square block.
std::vector<Pos> scanOrder(int size, int scanIdx)
{
    // Index n of the result is the position of scan index n. The parser walks these lists from the
    // end to the start, while applySignParity walks them forwards.
    std::vector<Pos> s;
    if (scanIdx == 0)
    {
        int x = 0, y = 0;
        while ((int)s.size() < size * size)
        {
            // Each diagonal is walked from its lower left end upwards and may run outside the
            // square, where positions are skipped. For size 4 the order starts (0,0), (0,1),
            // (1,0), (0,2), (1,1), so scan indices 3 and 4 are raster 8 and 5.
            while (y >= 0)
            {
                if (x < size && y < size)
                    s.push_back({ x, y });
                y--;
                x++;
            }
            y = x;
            x = 0;
        }
    }
    // The scanIdx test in the loop condition keeps this loop from adding a second set of positions
    // after the diagonal scan. Scan 1 runs along rows and scan 2 down columns.
    for (int a = 0; a < size && scanIdx; a++)
        for (int b = 0; b < size; b++)
            s.push_back(scanIdx == 1 ? Pos{ b, a } : Pos{ a, b });
    return s;
}

// Position of scan index n in a block: sub-block scan, then the 4x4 scan inside it.
struct BlockScan
{
    // The constructor parameters hide these members in the initialiser list, so sub and inner are
    // built from the arguments and do not depend on the order in which the members are declared.
    int log2Size, scanIdx;
    std::vector<Pos> sub, inner;

    BlockScan(int log2Size, int scanIdx)
        : log2Size(log2Size), scanIdx(scanIdx), sub(scanOrder(1 << (log2Size - 2), scanIdx)), inner(scanOrder(4, scanIdx)) {}
    // Both levels use the same scan type. In a diagonal 8x8 block, sub-block 1 is at (0,1) and
    // inner index 2 at (1,0), so at(1, 2) is x = 0 * 4 + 1 = 1 and y = 1 * 4 + 0 = 4.
    Pos at(int subBlock, int n) const
    {
        return { (sub[subBlock].x << 2) + inner[n].x, (sub[subBlock].y << 2) + inner[n].y };
    }
};

// The residual_coding() parse of the standard for one block (no transform skip flag, no
// transquant bypass), reading bins from dec with contexts in ctx (the writer's layout).
class ResidualParser
{
public:

    // Neither argument is copied. Parsing advances the decoder and adapts the caller's context
    // bytes in place, and the callers use both afterwards.
    ResidualParser(CabacDecoder& dec, uint8_t* ctx) : m_dec(dec), m_ctx(ctx) {}

    // Writes size * size levels in raster order to out, which the caller must provide. A block
    // must hold at least one non-zero level, because the syntax starts with the position of the
    // last one and has no way to express an empty block.
    void parse(int log2Size, int scanIdx, bool luma, bool signHiding, int32_t* out)
    {
        const int size = 1 << log2Size;
        const int cIdx = luma ? 0 : 1;
        memset(out, 0, sizeof(int32_t) * size * size);
        const int prefixX = lastPrefix(kCtxLastX, log2Size, luma);
        const int prefixY = lastPrefix(kCtxLastY, log2Size, luma);
        // Both prefixes come before both suffixes in the stream, so the suffix of X cannot be read
        // straight after its prefix.
        int lastX = lastSuffix(prefixX);
        int lastY = lastSuffix(prefixY);
        // With the vertical scan the two coordinates are coded exchanged, so they are swapped back
        // before the position is searched for.
        if (scanIdx == 2)
            std::swap(lastX, lastY);

        const BlockScan scan(log2Size, scanIdx);
        const int numSub = 1 << (2 * (log2Size - 2));
        // The search runs backwards from the last scan position of the last sub-block; starting at
        // 16 lets the decrement come before the first comparison. It ends because the largest
        // prefix plus suffix still lies inside the block, for example prefix 7 in a 16x16 block
        // gives at most 12 + 3 = 15.
        int lastSubBlock = numSub - 1, lastScanPos = 16;
        Pos p;
        do
        {
            if (lastScanPos == 0)
            {
                lastScanPos = 16;
                lastSubBlock--;
            }
            lastScanPos--;
            p = scan.at(lastSubBlock, lastScanPos);
        }
        while (p.x != lastX || p.y != lastY);

        const int sbw = size >> 2;
        // Indexed by the raster position of the sub-block, not by its scan index, so that the
        // right and lower neighbours can be looked up directly.
        std::vector<int> csbf(numSub, 0);
        bool firstGt1Block = true;
        // These three carry the greater-1 history from one sub-block to the next. They must live
        // outside the loop, since the context set of a sub-block depends on how the previous coded
        // one ended.
        int prevGreater1Ctx = 1, prevGreater1Flag = 0;
        for (int i = lastSubBlock; i >= 0; i--)
        {
            const Pos s = scan.sub[i];
            bool inferDc = false;
            // The sub-block with the last level and the one with DC have no flag and count as
            // coded. For the others the context depends on whether the right or lower neighbour is
            // coded; the reverse scan has already visited both.
            if (i < lastSubBlock && i > 0)
            {
                int right = s.x < sbw - 1 ? csbf[s.y * sbw + s.x + 1] : 0;
                int below = s.y < sbw - 1 ? csbf[(s.y + 1) * sbw + s.x] : 0;
                csbf[s.y * sbw + s.x] = bin(kCtxSigCg + 2 * cIdx + std::min(right + below, 1));
                inferDc = true;
            }
            else
                csbf[s.y * sbw + s.x] = 1;

            int sig[16] = { 0 };
            // In the last sub-block the walk starts below the last position, whose significance is
            // already known and is filled in after the loop.
            for (int n = (i == lastSubBlock) ? lastScanPos - 1 : 15; n >= 0; n--)
            {
                const Pos c = scan.at(i, n);
                // A coded sub-block whose positions 15 to 1 all turn out zero must have a level at
                // position 0, so no flag is read there and the value is inferred. Any significant
                // level clears inferDc and makes the flag explicit again.
                if (csbf[s.y * sbw + s.x] && (n > 0 || !inferDc))
                {
                    sig[n] = bin(kCtxSig + (luma ? 0 : 27) + sigCtx(c, s, csbf, log2Size, scanIdx, luma));
                    if (sig[n])
                        inferDc = false;
                }
                else
                    sig[n] = csbf[s.y * sbw + s.x] && n == 0 && inferDc;
            }
            if (i == lastSubBlock)
                sig[lastScanPos] = 1;

            // The syntax sends all greater-1 flags of a sub-block, then at most one greater-2
            // flag, then all signs, then all remainders. Hence the arrays: a level can only be put
            // together in the last loop.
            int gt1[16] = { 0 }, gt2[16] = { 0 }, sign[16] = { 0 };
            int numGt1 = 0, lastGreater1ScanPos = -1, firstSig = 16, lastSig = -1;
            int ctxSet = 0, greater1Ctx = 1;
            for (int n = 15; n >= 0; n--)
            {
                if (!sig[n])
                    continue;
                // No more than eight greater-1 flags are sent per sub-block. Later levels start
                // from a base of 1 and rely entirely on the remainder.
                if (numGt1 < 8)
                {
                    // The first flag of a sub-block selects the context set: 0 for chroma and for
                    // the DC sub-block, 2 for other luma sub-blocks. One is added if the previous
                    // sub-block with levels ended in the state that follows a greater-1 level, as
                    // large levels tend to cluster.
                    if (numGt1 == 0)
                    {
                        ctxSet = (i == 0 || !luma) ? 0 : 2;
                        int lastGreater1Ctx = firstGt1Block ? 1 : prevGreater1Ctx;
                        if (!firstGt1Block && lastGreater1Ctx > 0 && prevGreater1Flag)
                            lastGreater1Ctx = 0;
                        if (lastGreater1Ctx == 0)
                            ctxSet++;
                        greater1Ctx = 1;
                        firstGt1Block = false;
                    }
                    else if (greater1Ctx > 0)
                        greater1Ctx = prevGreater1Flag ? 0 : greater1Ctx + 1;
                    // Within the set the index starts at 1, grows with each flag that is 0 and
                    // stops at 3. After a flag of 1 it drops to 0 and stays there for the
                    // sub-block: flags 0, 0, 1, 0 use indices 1, 2, 3, 0.
                    gt1[n] = bin(kCtxGt1 + (luma ? 0 : 16) + 4 * ctxSet + std::min(3, greater1Ctx));
                    prevGreater1Ctx = greater1Ctx;
                    prevGreater1Flag = gt1[n];
                    numGt1++;
                    if (gt1[n] && lastGreater1ScanPos == -1)
                        lastGreater1ScanPos = n;
                }
                // The walk goes down in scan order, so lastSig is the highest significant position
                // and firstSig, overwritten each time, ends up as the lowest.
                if (lastSig == -1)
                    lastSig = n;
                firstSig = n;
            }
            // Positions 0 and 3 are too close and send both signs; with 0 and 4 the sign of the
            // level at position 0 is left out.
            const bool hidden = signHiding && lastSig - firstSig > 3;
            if (lastGreater1ScanPos != -1)
                gt2[lastGreater1ScanPos] = bin(kCtxGt2 + (luma ? 0 : 4) + ctxSet);
            // The signs come as one run of bypass bins. A hidden sign stays 0 here and is settled
            // from the parity below.
            for (int n = 15; n >= 0; n--)
                if (sig[n] && (!hidden || n != firstSig))
                    sign[n] = (int)m_dec.decodeBypass();

            int numSig = 0, sumAbs = 0, rice = 0, lastAbs = 0;
            bool firstRemaining = true;
            for (int n = 15; n >= 0; n--)
            {
                if (!sig[n])
                    continue;
                const int base = 1 + gt1[n] + gt2[n];
                int level = base;
                // A remainder follows only when the flags have reached their limit: 3 for the
                // level that had a greater-2 flag, 2 for other levels among the first eight, 1
                // after that. A level with greater-1 equal to 0 among the first eight is therefore
                // complete at 1.
                if (base == (numSig < 8 ? (n == lastGreater1ScanPos ? 3 : 2) : 1))
                {
                    // The Rice parameter is adapted from the previous level that had a remainder,
                    // just before the next remainder is read. It grows by one when that level
                    // exceeds 3 * 2^rice, up to 4: from 0 a level of 4 is enough, from 1 it takes
                    // 7.
                    if (!firstRemaining)
                        rice = std::min(rice + (lastAbs > 3 * (1 << rice) ? 1 : 0), 4);
                    level = base + (int)remaining(rice);
                    lastAbs = level;
                    firstRemaining = false;
                }
                const Pos c = scan.at(i, n);
                int v = sign[n] ? -level : level;
                if (hidden)
                {
                    // The level with the hidden sign is the lowest in scan order and so the last
                    // one visited. By then the sum covers the whole sub-block; an odd sum makes
                    // this level negative.
                    sumAbs += level;
                    if (n == firstSig && (sumAbs & 1))
                        v = -v;
                }
                out[c.y * size + c.x] = v;
                numSig++;
            }
        }
    }

private:

    // decodeBin takes the context by reference and adapts it, so the order of the calls matters as
    // much as their number.
    uint32_t bin(int ctxIdx) { return m_dec.decodeBin(m_ctx[ctxIdx]); }

    // Truncated unary: the run of ones ends with a zero, except at cMax, where no zero is sent.
    // For a 4x4 block cMax is 3, so prefix 3 is coded as 111.
    int lastPrefix(int base, int log2Size, bool luma)
    {
        // Gives each luma size its own contexts: 4x4 uses 0 to 2, 8x8 uses 3 to 5, 16x16 uses 6 to
        // 9 and 32x32 uses 10 to 14. Above 4x4, two neighbouring prefix bins share a context.
        // Chroma starts at 15 for all sizes and varies only the shift.
        const int offset = luma ? 3 * (log2Size - 2) + ((log2Size - 1) >> 2) : 15;
        const int shift = luma ? (log2Size + 1) >> 2 : log2Size - 2;
        const int cMax = (log2Size << 1) - 1;
        int prefix = 0;
        while (prefix < cMax && bin(base + offset + (prefix >> shift)))
            prefix++;
        return prefix;
    }

    int lastSuffix(int prefix)
    {
        if (prefix <= 3)
            return prefix;
        // Prefixes above 3 stand for ranges. Prefix 4 has one suffix bit and covers 4 to 5; prefix
        // 9 has three and covers 8 * 3 = 24 to 31.
        const int numBits = (prefix >> 1) - 1;
        return (1 << numBits) * (2 + (prefix & 1)) + (int)m_dec.decodeBypassBins(numBits);
    }

    // Returns an offset inside the component's own group, 0 to 26 for luma and 0 to 14 for chroma;
    // the caller adds the start of the group.
    static int sigCtx(Pos c, Pos s, const std::vector<int>& csbf, int log2Size, int scanIdx, bool luma)
    {
        static const int ctxIdxMap[16] = { 0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8 };
        if (log2Size == 2)
            return ctxIdxMap[(c.y << 2) + c.x];
        if (c.x + c.y == 0)
            return 0;
        const int sbw = 1 << (log2Size - 2);
        // Bit 0 tells that the right sub-block is coded, bit 1 that the lower one is. Outside the
        // block both count as not coded.
        int prevCsbf = 0;
        if (s.x < sbw - 1)
            prevCsbf += csbf[s.y * sbw + s.x + 1];
        if (s.y < sbw - 1)
            prevCsbf += csbf[(s.y + 1) * sbw + s.x] << 1;
        const int xP = c.x & 3, yP = c.y & 3;
        int v;
        // Predicts how far levels reach into the sub-block. With no coded neighbour the context
        // falls with the distance from the corner, with only the right one it depends on the row,
        // with only the lower one on the column, and with both the highest value is used
        // throughout.
        switch (prevCsbf)
        {
        case 0:  v = xP + yP == 0 ? 2 : xP + yP < 3 ? 1 : 0; break;
        case 1:  v = yP == 0 ? 2 : yP == 1 ? 1 : 0; break;
        case 2:  v = xP == 0 ? 2 : xP == 1 ? 1 : 0; break;
        default: v = 2; break;
        }
        if (luma)
        {
            if (s.x + s.y > 0)
                v += 3;
            // Size offsets for luma. The largest result is 2 + 3 + 21 = 26, the last of the 27
            // luma contexts; for chroma it is 2 + 12 = 14.
            v += log2Size == 3 ? (scanIdx == 0 ? 9 : 15) : 21;
        }
        else
            v += log2Size == 3 ? 9 : 12;
        return v;
    }

    // coeff_abs_level_remaining: prefix of up to four ones, Rice suffix or an order rice+1 escape.
    uint32_t remaining(int rice)
    {
        int prefix = 0;
        while (prefix < 4 && m_dec.decodeBypass())
            prefix++;
        if (prefix < 4)
            return ((uint32_t)prefix << rice) + m_dec.decodeBypassBins(rice);
        // Four leading ones switch to an Exp-Golomb code of order rice + 1, placed above the
        // values the short form can reach. With rice 0, the bins 1111 0 and one more bit give 4 or
        // 5, and 1111 10 with two more bits give 4 + 2 + 0..3, which is 6 to 9.
        int k = rice + 1;
        uint32_t value = 0;
        while (m_dec.decodeBypass())
        {
            value += 1u << k;
            k++;
        }
        return (4u << rice) + value + m_dec.decodeBypassBins(k);
    }

    CabacDecoder& m_dec;
    uint8_t*      m_ctx;
};

// A writer on a real coder whose contexts start from random states.
struct CodedBlock
{
    std::vector<uint8_t> bytes;
    // These are handed to the parser, which adapts them in place. After a parse they hold the
    // parser's final states, no longer the initial ones.
    uint8_t startStates[kNumCtx];
    uint8_t endStates[kNumCtx];
};

// Each call uses a fresh engine, bitstream and writer, so a block forms a codeword of its own and
// nothing carries over from the previous block except the random generator.
CodedBlock codeBlock(const int32_t* coeff, int log2Size, int scanIdx, bool luma, bool signHiding, std::mt19937& rng)
{
    TEncBinCABAC engine;
    TComOutputBitstream bs;
    TEncSbac sbac;
    sbac.init(&engine);
    sbac.setBitstream(&bs);
    CodedBlock out;
    ContextModel* ctx = sbac.getContextModels();
    // A state byte packs one of the 63 adaptive probability states with the most probable symbol,
    // which gives 126 values. Starting from random ones makes a wrong context index show up, where
    // equal start states could hide it.
    for (int i = 0; i < kNumCtx; i++)
        out.startStates[i] = ctx[i].state = (uint8_t)(rng() % 126);
    engine.start();
    sbac.codeResidual(coeff, log2Size, scanIdx, luma, signHiding);
    // A terminating bin of 1 has to precede finish. expectRoundTrip reads it back to prove that
    // the parser stopped exactly where the writer did.
    engine.encodeBinTrm(1);
    engine.finish();
    bs.write(1, 1);   // stop bit
    bs.writeAlignZero();
    out.bytes = bs.getBytes();
    for (int i = 0; i < kNumCtx; i++)
        out.endStates[i] = ctx[i].state;
    return out;
}

// Random levels inside a random low-frequency window, at least one non-zero.
std::vector<int32_t> randomBlock(std::mt19937& rng, int log2Size, double density, int maxLevel)
{
    const int size = 1 << log2Size;
    std::vector<int32_t> b(size * size, 0);
    std::uniform_real_distribution<double> u(0, 1);
    // Levels are confined to the top left wx by wy corner, so the last significant position varies
    // widely even at full density.
    const int wx = 1 + (int)(rng() % size), wy = 1 + (int)(rng() % size);
    for (int y = 0; y < wy; y++)
        for (int x = 0; x < wx; x++)
        {
            if (u(rng) >= density)
                continue;
            double r = u(rng);
            // About 60 percent of the levels are 1, 25 percent are 2 or 3, and the rest reach up
            // to maxLevel. This mixes levels finished by the flags alone with levels that need
            // remainders and escapes.
            int level = r < 0.6 ? 1 : r < 0.85 ? 2 + (int)(rng() % 2) : 1 + (int)(rng() % maxLevel);
            b[y * size + x] = rng() & 1 ? -level : level;
        }
    // Picks a spot inside the window for the fallback. A block left empty by a low density gets a
    // 1 there, since an empty block cannot be coded as a residual.
    int32_t* any = &b[(rng() % wy) * size + rng() % wx];
    if (std::all_of(b.begin(), b.end(), [](int32_t v) { return v == 0; }))
        *any = 1;
    return b;
}

// Gives the first level of every hiding sub-block the sign its parity implies.
void applySignParity(std::vector<int32_t>& b, int log2Size, int scanIdx)
{
    // Must use the scan the block will be coded with, because both the distance and the choice of
    // the first level depend on it. A block adjusted for another scan would not survive the round
    // trip.
    const BlockScan scan(log2Size, scanIdx);
    const int size = 1 << log2Size;
    for (size_t i = 0; i < scan.sub.size(); i++)
    {
        int first = -1, last = -1, sum = 0;
        // The forward walk makes first the lowest scan position, the same level the parser calls
        // firstSig.
        for (int n = 0; n < 16; n++)
        {
            const Pos c = scan.at((int)i, n);
            const int v = b[c.y * size + c.x];
            if (!v)
                continue;
            if (first < 0)
                first = n;
            last = n;
            sum += abs(v);
        }
        if (first >= 0 && last - first > 3)
        {
            const Pos c = scan.at((int)i, first);
            int32_t& v = b[c.y * size + c.x];
            // Only the sign changes, so the sum and the distance stay valid. Levels -1 and 1 at
            // scan distance 4 sum to 2, which is even, and the first one becomes +1.
            v = (sum & 1) ? -abs(v) : abs(v);
        }
    }
}

struct ResidualCase
{
    int log2Size;
    int scanIdx;
    bool luma;
};

// Every block size, component and scan the encoder codes.
const ResidualCase kResidualCases[] =
{
    { 2, 0, true }, { 2, 1, true }, { 2, 2, true }, { 3, 0, true }, { 3, 1, true }, { 3, 2, true },
    { 4, 0, true }, { 5, 0, true },
    { 2, 0, false }, { 2, 1, false }, { 2, 2, false }, { 3, 0, false }, { 4, 0, false },
};

class SbacTest : public ::testing::Test
{
protected:

    // The tables are static data shared by the tests of the suite, so they are built once here
    // rather than before every test.
    static void SetUpTestSuite()
    {
        initROM();
        ContextModel::buildNextStateTable();
    }

    // Codes coeff, parses it back and checks levels, final context states and the end of the codeword.
    static void expectRoundTrip(const std::vector<int32_t>& coeff, const ResidualCase& c, bool signHiding,
                                std::mt19937& rng)
    {
        // The assertions in this function only return from it, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE; without that a loop would carry on after a mismatch.
        CodedBlock coded = codeBlock(coeff.data(), c.log2Size, c.scanIdx, c.luma, signHiding, rng);
        CabacDecoder dec(coded.bytes);
        std::vector<int32_t> decoded(coeff.size());
        ResidualParser(dec, coded.startStates).parse(c.log2Size, c.scanIdx, c.luma, signHiding, decoded.data());
        ASSERT_EQ(coeff, decoded) << "log2 size " << c.log2Size << " scan " << c.scanIdx << " luma " << c.luma
                                  << " hiding " << signHiding;
        // Equal levels alone do not prove equal context choices. Here startStates already holds
        // what the parser left behind, so a bin coded with one context and read with another shows
        // up as a different final state.
        ASSERT_EQ(0, memcmp(coded.startStates, coded.endStates, kNumCtx)) << "contexts diverge";
        // The terminating bin decodes as 1 and the reader stays inside the buffer only if the
        // parser has used up exactly the bins that were written.
        ASSERT_EQ(1u, dec.decodeTerminate());
        ASSERT_FALSE(dec.overrun());
    }
};

TEST_F(SbacTest, RandomResidualBlocksParseBack)
{
    std::mt19937 rng(1234);
    const double densities[] = { 0.03, 0.25, 0.7, 1.0 };
    for (const ResidualCase& c : kResidualCases)
        for (bool signHiding : { false, true })
            for (double density : densities)
                for (int rep = 0; rep < 12; rep++)
                {
                    // One repetition in three allows levels up to 3000, which reach far into the
                    // escape code. The others stay at 40 or below.
                    std::vector<int32_t> coeff = randomBlock(rng, c.log2Size, density, rep % 3 ? 40 : 3000);
                    // The writer leaves out the hidden sign, so a block whose first level
                    // contradicts the parity would decode with the wrong sign. The real encoder
                    // has to supply the same property.
                    if (signHiding)
                        applySignParity(coeff, c.log2Size, c.scanIdx);
                    ASSERT_NO_FATAL_FAILURE(expectRoundTrip(coeff, c, signHiding, rng));
                }
}

// Level patterns at the edges of the syntax: DC alone, the far corner, extreme magnitudes, and sign
// hiding just below and at its scan distance.
TEST_F(SbacTest, EdgeResidualBlocksParseBack)
{
    std::mt19937 rng(99);
    // Levels are pairs of raster index and value, so 1023 in a 32x32 block is the bottom right
    // corner and 63 in an 8x8 block is (7,7).
    struct Edge { int log2Size; int scanIdx; std::vector<std::pair<int, int32_t>> levels; bool hiding; };
    const Edge edges[] =
    {
        { 2, 0, { { 0, 1 } }, false },
        { 5, 0, { { 0, -7 } }, true },
        { 5, 0, { { 1023, 1 } }, false },
        { 4, 0, { { 255, 32767 }, { 0, -32768 } }, false },
        { 3, 1, { { 63, -2 }, { 7, 5 } }, false },
        { 3, 2, { { 56, 1 }, { 9, 1 }, { 0, 3 } }, true },
        // diagonal 4x4: scan positions 0 and 3 are raster 0 and 8 (distance 3), 0 and 4 are 0 and 5.
        { 2, 0, { { 0, -1 }, { 8, 1 } }, true },
        { 2, 0, { { 0, -1 }, { 5, 1 } }, true },
        { 2, 0, { { 0, 1 }, { 5, 1 } }, true },
    };
    for (const Edge& e : edges)
    {
        std::vector<int32_t> coeff(1 << (2 * e.log2Size), 0);
        for (const auto& l : e.levels)
            coeff[l.first] = l.second;
        // For the pair at scan distance 4 this turns -1 into +1, while the pair at distance 3
        // keeps its -1 because nothing is hidden there.
        if (e.hiding)
            applySignParity(coeff, e.log2Size, e.scanIdx);
        ASSERT_NO_FATAL_FAILURE(expectRoundTrip(coeff, { e.log2Size, e.scanIdx, true }, e.hiding, rng));
        // Chroma is repeated only for sizes and scans it can have: 4x4 with any scan, 8x8 and
        // 16x16 with the diagonal one.
        if (e.log2Size == 2 || (e.log2Size < 5 && e.scanIdx == 0))
        {
            ASSERT_NO_FATAL_FAILURE(expectRoundTrip(coeff, { e.log2Size, e.scanIdx, false }, e.hiding, rng));
        }
    }
}

// Records the bins a writer produces without moving any context state.
class RecordingBinIf : public TEncBinIf
{
public:

    struct Bin { int ctx; UInt value; };   // ctx: index in the writer's array, -1 bypass

    // The pointer must be the start of the context array of the very writer this object is
    // attached to; encodeBin derives the indices from it and cost reads the states through it.
    explicit RecordingBinIf(const ContextModel* base) : m_base(base) {}

    void init(TComBitIf*) override {}
    void uninit() override {}
    void start() override {}
    void finish() override {}
    void copyState(TEncBinIf*) override {}
    void flush() override {}
    void resetBac() override {}
    void encodePCMAlignBits() override {}
    void xWritePCMCode(UInt, UInt) override {}
    void resetBits() override {}
    UInt getNumWrittenBits() override { return 0; }
    // The index is the distance of the context from the start of the array. This needs all
    // contexts to lie in one contiguous array.
    void encodeBin(UInt value, ContextModel& ctx) override { bins.push_back({ (int)(&ctx - m_base), value }); }
    void encodeBinEP(UInt value) override { bins.push_back({ -1, value }); }
    // Split from the highest bit down, the order in which the decoder reads them, so a group looks
    // the same as single bypass bins.
    void encodeBinsEP(UInt values, int n) override
    {
        for (int i = n - 1; i >= 0; i--)
            bins.push_back({ -1, (values >> i) & 1 });
    }
    // Terminating bins get the index -2, which keeps them apart from bypass bins in the list,
    // though cost charges both the same.
    void encodeBinTrm(UInt value) override { bins.push_back({ -2, value }); }

    // Cost in 1/32768 bit with every context at its recorded state.
    int64_t cost() const
    {
        // A bypass bin costs exactly one bit, 32768 units. For a context bin the table is indexed
        // by the state with its lowest bit flipped by the bin value, which selects the cost of the
        // more or the less probable symbol. As no state moves, the order of the bins has no effect
        // on the sum.
        int64_t sum = 0;
        for (const Bin& b : bins)
            sum += b.ctx >= 0 ? ContextModel::s_entropyBits[m_base[b.ctx].state ^ b.value] : 32768;
        return sum;
    }

    std::vector<Bin> bins;

private:

    const ContextModel* m_base;
};

struct EstimateFixture
{
    // Must be declared before rec. Members are constructed in declaration order, and rec takes the
    // address of this writer's context array.
    TEncSbac sbac;
    RecordingBinIf rec;
    estBitsSbacStruct est;

    EstimateFixture(std::mt19937& rng, int size, bool luma) : rec(sbac.getContextModels())
    {
        sbac.init(&rec);
        for (int i = 0; i < kNumCtx; i++)
            sbac.getContextModels()[i].state = (uint8_t)(rng() % 126);
        // Sets every table entry to -1. An entry that estBit does not fill can then not pass for a
        // valid cost when the tests compare it.
        memset(&est, 0xff, sizeof(est));
        // Comes after the states are drawn, because the table is a snapshot of the costs at the
        // current states.
        sbac.estBit(&est, size, size, luma ? TEXT_LUMA : TEXT_CHROMA);
    }
};

// The smallest coordinate with prefix g: 0 to 3 stand for themselves, then 4, 6, 8, 12, 16 and 24
// for prefixes 4 to 9. It inverts the grouping that lastSuffix undoes on the parser's side.
int prefixStart(int g) { return g <= 3 ? g : (1 << ((g >> 1) - 1)) * (2 + (g & 1)); }

// The last-position price RDOQ forms from lastXBits/lastYBits equals the price of the bins the
// writer codes, for every prefix pair of every size, scan and component.
TEST_F(SbacTest, LastPositionEstimateMatchesCodedBins)
{
    std::mt19937 rng(7);
    for (const ResidualCase& c : kResidualCases)
    {
        EstimateFixture f(rng, 1 << c.log2Size, c.luma);
        const int maxPrefix = (c.log2Size << 1) - 1;
        for (int gx = 0; gx <= maxPrefix; gx++)
            for (int gy = 0; gy <= maxPrefix; gy++)
            {
                f.rec.bins.clear();
                int x = prefixStart(gx), y = prefixStart(gy);
                // The writer exchanges the coordinates for the vertical scan. Swapping them
                // beforehand makes gx the prefix that is really coded with the X contexts.
                if (c.scanIdx == 2)
                    std::swap(x, y);
                f.sbac.codeLastSignificantXY(x, y, c.log2Size, c.luma, c.scanIdx);
                int64_t expected = f.est.lastXBits[gx] + f.est.lastYBits[gy];
                // Adds the bypass suffix bits that the table leaves out: one bit for prefixes 4
                // and 5, two for 6 and 7, three for 8 and 9.
                expected += gx > 3 ? 32768 * ((gx - 2) >> 1) : 0;
                expected += gy > 3 ? 32768 * ((gy - 2) >> 1) : 0;
                ASSERT_EQ(expected, f.rec.cost()) << "log2 " << c.log2Size << " luma " << c.luma
                                                  << " prefixes " << gx << "," << gy;
            }
    }
}

// An estimate asked for again is reused only while the residual contexts, block size and component
// are unchanged: after any context change it equals a recomputation from the same starting table.
TEST_F(SbacTest, RepeatedEstimateFollowsContextChanges)
{
    std::mt19937 rng(5);
    TEncSbac sbac;
    for (int i = 0; i < kNumCtx; i++)
        sbac.getContextModels()[i].state = (uint8_t)(rng() % 126);
    estBitsSbacStruct est{};
    for (int step = 0; step < 4000; step++)
    {
        const int size = rng() % 2 ? 8 : 16;
        const bool luma = rng() % 4 != 0;
        // Half of the steps change one context drawn from the whole array, so some changes hit
        // contexts outside the residual groups and others hit those the estimate depends on.
        if (rng() % 2)
            sbac.getContextModels()[rng() % kNumCtx].state = (uint8_t)(rng() % 126);
        // The copy starts from the same contents as est. Entries that a call does not write for
        // this size or component then stay equal in both, and the byte comparison remains fair.
        estBitsSbacStruct fresh = est;
        // Width 0 matches neither 8 nor 16, so the second call cannot be answered from an earlier
        // estimate.
        fresh.sourceWidth = 0;
        sbac.estBit(&est, size, size, luma ? TEXT_LUMA : TEXT_CHROMA);
        sbac.estBit(&fresh, size, size, luma ? TEXT_LUMA : TEXT_CHROMA);
        // Compares the bytes laid out before sourceContexts, which takes in the cost tables but
        // leaves out the stored contexts themselves.
        ASSERT_EQ(0, memcmp(&est, &fresh, offsetof(estBitsSbacStruct, sourceContexts))) << "step " << step;
    }
}

// Every coded_sub_block, significance, greater-1 and greater-2 context the writer uses for a block
// has its cost in the estimate table at the index RDOQ uses, and belongs to the block's component.
TEST_F(SbacTest, LevelEstimatesCoverTheContextsTheWriterUses)
{
    std::mt19937 rng(11);
    for (const ResidualCase& c : kResidualCases)
    {
        EstimateFixture f(rng, 1 << c.log2Size, c.luma);
        const int sigBase = kCtxSig + (c.luma ? 0 : 27), gt1Base = kCtxGt1 + (c.luma ? 0 : 16);
        const int gt2Base = kCtxGt2 + (c.luma ? 0 : 4), cgBase = kCtxSigCg + (c.luma ? 0 : 2);
        // Each row ties a run of the writer's contexts to the table that prices it, so entry i of
        // the table must belong to context base + i. Only the runs of the current component are
        // listed.
        const struct { int base, count; int32_t (*table)[2]; const char* name; } ranges[] =
        {
            { sigBase, c.luma ? 27 : 15, f.est.sigBits, "sig" },
            { gt1Base, c.luma ? 16 : 8, f.est.gt1Bits, "gt1" },
            { gt2Base, c.luma ? 4 : 2, f.est.gt2Bits, "gt2" },
            { cgBase, 2, f.est.sigCgBits, "coded sub-block" },
        };
        // Alternates dense and sparse blocks so that both crowded and nearly empty sub-blocks
        // select their contexts.
        for (int rep = 0; rep < 40; rep++)
        {
            std::vector<int32_t> coeff = randomBlock(rng, c.log2Size, rep % 2 ? 0.8 : 0.1, 20);
            f.rec.bins.clear();
            f.sbac.codeResidual(coeff.data(), c.log2Size, c.scanIdx, c.luma, false);
            for (const RecordingBinIf::Bin& b : f.rec.bins)
            {
                // Bypass bins have no context, and the last-position contexts, 88 to 147, are
                // covered by LastPositionEstimateMatchesCodedBins.
                if (b.ctx < 0 || (b.ctx >= kCtxLastX && b.ctx < kCtxGt1))
                    continue;
                bool found = false;
                for (const auto& r : ranges)
                {
                    if (b.ctx < r.base || b.ctx >= r.base + r.count)
                        continue;
                    found = true;
                    // Still the state the estimate was made from, because the recording coder
                    // moves nothing. Both bin values are checked, including the one the block did
                    // not use.
                    const uint8_t state = f.sbac.getContextModels()[b.ctx].state;
                    for (UInt v = 0; v < 2; v++)
                        ASSERT_EQ((int32_t)ContextModel::s_entropyBits[state ^ v], r.table[b.ctx - r.base][v])
                            << r.name << " context " << b.ctx - r.base << " log2 " << c.log2Size << " luma " << c.luma;
                }
                ASSERT_TRUE(found) << "context " << b.ctx << " outside the component's residual contexts";
            }
        }
    }
}

// ---- Intra CTUs: CU, PU and transform-tree syntax ----

const int kCtu = 32;
const int kLog2Ctu = 5;
// The unit of all per-CTU arrays is a 4x4 luma block: 8 per row and 64 per CTU, indexed in
// z-order.
const int kUnitsPerRow = kCtu / 4;
const int kPartsPerCtu = kUnitsPerRow * kUnitsPerRow;
const int kMinCuLog2 = 3;
const int kIntraTuDepth = 3;   // configured depth; the syntax element is one less
const UInt kDmChroma = 36;     // chroma mode stored for "same as luma"

// Sets process-wide globals, which the picture, the CTU records and both z-order helpers of this
// test rely on. It has to run before a picture is created.
void setGeometry()
{
    g_maxCUWidth = g_maxCUHeight = kCtu;
    // Depth 3 reaches single 4x4 units: 32, 16, 8, 4. The smallest CU is 8x8, so one level is
    // added below the CU depths.
    g_maxCUDepth = kLog2Ctu - 2;
    g_addCUDepth = 1;
    uint32_t* cursor = g_zscanToRaster;
    initZscanToRaster(g_maxCUDepth + 1, 1, 0, cursor);
    initRasterToZscan(kCtu, kCtu, g_maxCUDepth + 1);
    initRasterToPelXY(kCtu, kCtu, g_maxCUDepth + 1);
}

// Used by both the generator and the parser, so that sign parity is applied in the same scan the
// parser reads.
int scanIdxFor(int log2Size, bool luma, int mode)
{
    if (!(log2Size == 2 || (log2Size == 3 && luma)))
        return 0;
    // Modes around 10 predict horizontally and use the vertical scan, and modes around 26 predict
    // vertically and use the horizontal scan. Mode 1 yields 0, which is why inter blocks pass it
    // to get the diagonal scan.
    return mode >= 6 && mode <= 14 ? 2 : (mode >= 22 && mode <= 30 ? 1 : 0);
}

// Slice and sequence settings that shape the inter syntax.
struct InterConfig
{
    SliceType sliceType;
    // Entries per reference list. A list that an inter PU may use needs at least 1, as the
    // generator takes a random index modulo this number; in P slices list 1 stays unused and may
    // be 0.
    int numRef[2];
    // Must be at least 1, since merge indices are drawn modulo this value. With 1 the parser
    // expects no merge index in the stream at all.
    int maxMergeCand;
    bool mvdL1Zero;
    int interTuDepth;   // configured depth; 1 forces one transform split of non-2Nx2N CUs
    bool amp;
};

const InterConfig kIntraOnly = { I_SLICE, { 0, 0 }, 5, false, 3, false };

// Start of the second PU in z-order, indexed by PartSize. For nRx2N it begins three quarters
// across the top row, at (3,0) on a 4x4 grid, whose z-order index is 5; for 2NxnD it begins at
// (0,3), which is 10.
const uint32_t kPuOffset[8] = { 0, 8, 4, 4, 2, 10, 1, 5 };   // in sixteenths of the CU

// Random decisions written into the picture's CTU records, consistent with the syntax rules.
class CtuGenerator
{
public:

    CtuGenerator(std::mt19937& rng, bool signHiding, const InterConfig& cfg = kIntraOnly)
        : m_rng(rng), m_signHiding(signHiding), m_cfg(cfg) {}

    void fill(TComDataCU* cu)
    {
        // Draws the CTU again until it has a coded block. The delta QP is sent with the first
        // coded block, so a CTU without one would leave its random QP unknown to the parser.
        do
        {
            m_cu = cu;
            m_anyCbf = false;
            memset(m_cbf, 0, sizeof(m_cbf));
            // The planes are cleared on every attempt, because uncoded blocks must read as zero in
            // the final comparison and an abandoned attempt may have left levels behind.
            memset(cu->getCoeffY(), 0, sizeof(int32_t) * kCtu * kCtu);
            memset(cu->getCoeffCb(), 0, sizeof(int32_t) * kCtu * kCtu / 4);
            memset(cu->getCoeffCr(), 0, sizeof(int32_t) * kCtu * kCtu / 4);
            // Any QP from 0 to 51, independent of the neighbouring CTU, so the difference often
            // leaves the range of a delta QP and has to wrap around.
            m_qp = (int)(m_rng() % 52);
            cuNode(0, 0);
        }
        while (!m_anyCbf);
        // The cbf bytes are gathered in m_cbf during the recursion and copied once it is accepted.
        // The deepest depth covers one unit, so each unit gets its own byte.
        for (int i = 0; i < kPartsPerCtu; i++)
            for (TextType t : { TEXT_LUMA, TEXT_CHROMA_U, TEXT_CHROMA_V })
                cu->setCbfSubParts(m_cbf[g_convertTxtTypeToIdx[t]][i], t, i, g_maxCUDepth);
    }

    int qp() const { return m_qp; }

private:

    // Number of 4x4 units in a block at the given depth: 64, 16, 4 and 1 for depths 0 to 3.
    // Children in z-order are this far apart.
    static UInt parts(UInt depth) { return kPartsPerCtu >> (2 * depth); }

    void cuNode(UInt idx, UInt depth)
    {
        if (kLog2Ctu - depth > kMinCuLog2 && m_rng() % 4)
        {
            for (UInt k = 0; k < 4; k++)
                cuNode(idx + k * parts(depth + 1), depth + 1);
            return;
        }
        const UInt size = kCtu >> depth;
        m_cu->setDepthSubParts(depth, idx);
        m_cu->setSizeSubParts(size, size, idx, depth);
        m_cu->setCUTransquantBypassSubParts(false, idx, depth);
        m_cu->setQPSubParts(m_qp, idx, depth);
        m_cu->setSkipFlagSubParts(false, idx, depth);
        m_cu->setMergeFlagSubParts(false, idx, 0, depth);
        if (m_cfg.sliceType != I_SLICE && m_rng() % 4)
        {
            interCu(idx, depth);
            return;
        }
        m_cu->setPredModeSubParts(MODE_INTRA, idx, depth);
        // Four luma PUs are possible only in the smallest CU, where the parser also looks for the
        // partition bin.
        const bool nxn = kLog2Ctu - depth == kMinCuLog2 && m_rng() % 2;
        m_cu->setPartSizeSubParts(nxn ? PART_NxN : PART_2Nx2N, idx, depth);
        for (UInt k = 0; k < (nxn ? 4u : 1u); k++)
            m_cu->setLumaIntraDirSubParts(m_rng() % 35, idx + k * parts(depth + 1), depth + (nxn ? 1 : 0));
        uint32_t modes[6];
        // Depends on the luma modes written just above, so the order must be kept: both the
        // candidate list and the entry added to it are derived from them.
        m_cu->getAllowedChromaDir(idx, modes);
        modes[5] = m_cu->getLumaIntraDir(idx);   // the luma mode itself stands for "same as luma"
        m_cu->setChromIntraDirSubParts(modes[m_rng() % 6], idx, depth);
        tuNode(idx, depth, 0, nxn, false);
    }

    MV randomMvd()
    {
        auto component = [&]() {
            const int r = (int)(m_rng() % 4);
            // The four classes exercise each path of the MVD syntax: zero, exactly one, small
            // values with a short escape, and values up to 16383 with a long one.
            const int mag = r == 0 ? 0 : r == 1 ? 1 : r == 2 ? 2 + (int)(m_rng() % 30) : (int)(m_rng() % 16384);
            return m_rng() % 2 ? -mag : mag;
        };
        return MV(component(), component());
    }

    void interCu(UInt idx, UInt depth)
    {
        const int log2Size = kLog2Ctu - (int)depth;
        m_cu->setPredModeSubParts(MODE_INTER, idx, depth);
        const bool skip = m_rng() % 5 == 0;
        m_cu->setSkipFlagSubParts(skip, idx, depth);
        // A skipped CU is always 2Nx2N, as its partitioning is not sent. Asymmetric shapes need a
        // CU above 8x8; at 8x8 their quarter would be 2 samples, below the 4x4 unit.
        std::vector<PartSize> sizes = { PART_2Nx2N };
        if (!skip)
        {
            sizes.insert(sizes.end(), { PART_2NxN, PART_Nx2N });
            if (m_cfg.amp && log2Size > kMinCuLog2)
                sizes.insert(sizes.end(), { PART_2NxnU, PART_2NxnD, PART_nLx2N, PART_nRx2N });
        }
        const PartSize ps = sizes[m_rng() % sizes.size()];
        m_cu->setPartSizeSubParts(ps, idx, depth);
        // Scales the sixteenths to the units of this CU, 4^(3 - depth) of them. For 2NxN in a
        // 16x16 CU this is (8 << 4) >> 4 = 8 of 16 units, and in an 8x8 CU (8 << 2) >> 4 = 2 of 4.
        const UInt puOffset = (kPuOffset[ps] << (2 * (g_maxCUDepth - depth))) >> 4;
        bool firstMerged = false;
        for (UInt k = 0; k < (ps == PART_2Nx2N ? 1u : 2u); k++)
        {
            const UInt pu = idx + k * puOffset;
            const bool merge = skip || m_rng() % 3 == 0;
            firstMerged |= k == 0 && merge;
            m_cu->setMergeFlagSubParts(merge, pu, k, depth);
            if (merge)
            {
                m_cu->setMergeIndexSubParts(m_rng() % m_cfg.maxMergeCand, pu, k, depth);
                continue;
            }
            // 8x4 and 4x8 blocks cannot be bi-predicted, so the direction is drawn from 1 and 2
            // only. The parser makes the same distinction with w + h == 12.
            const bool smallPu = log2Size == 3 && ps != PART_2Nx2N;
            const UInt dir = m_cfg.sliceType == P_SLICE ? 1 : 1 + m_rng() % (smallPu ? 2 : 3);
            m_cu->setInterDirSubParts(dir, pu, k, depth);
            for (int l = 0; l < 2; l++)
            {
                if (!(dir & (1 << l)))
                    continue;
                m_cu->getCUMvField(l)->setAllRefIdx((int)(m_rng() % m_cfg.numRef[l]), ps, pu, depth, k);
                m_cu->getCUMvField(l)->setAllMvd(randomMvd(), ps, pu, depth, k);
                m_cu->setMVPIdxSubParts((int)(m_rng() % 2), l, pu, k, depth);
            }
        }
        // A merged 2Nx2N CU that is not skipped sends no root flag, and interUnit takes it as 1. A
        // transform tree is therefore always drawn for it.
        const bool rootCbf = !skip && ((ps == PART_2Nx2N && firstMerged) || m_rng() % 3);
        if (!rootCbf)
        {
            m_cu->setTrIdxSubParts(0, idx, depth);
            return;
        }
        // Without any coded block no transform tree is sent: the CU is one transform unit.
        if (!tuNode(idx, depth, 0, false, ps != PART_2Nx2N))
            m_cu->setTrIdxSubParts(0, idx, depth);
    }

    int chromaMode(UInt idx, UInt depth) const
    {
        // Rounds down to the first unit of the CU, because a chroma block that follows luma uses
        // the mode of the first PU even when the CU has four.
        const UInt cuStart = idx / parts(depth) * parts(depth);
        const UInt dir = m_cu->getChromaIntraDir(idx);
        return dir == kDmChroma ? (int)m_cu->getLumaIntraDir(cuStart) : (int)dir;
    }

    // Random residual for one block of a plane; returns its cbf.
    UInt block(TextType t, UInt idx, UInt absDepth, int log2Size, int mode, bool forced = false)
    {
        if (!forced && m_rng() % 3 == 0)
            return 0;
        const bool luma = t == TEXT_LUMA;
        std::vector<int32_t> b = randomBlock(m_rng, log2Size, m_rng() % 2 ? 0.15 : 0.6, 50);
        // The parity must be set in the scan the writer will pick for this size, component and
        // mode, hence the same helper the parser uses.
        if (m_signHiding)
            applySignParity(b, log2Size, scanIdxFor(log2Size, luma, mode));
        // Levels are stored block after block in z-order: a 4x4 unit owns 16 luma levels and 4 of
        // each chroma plane. Unit 16 thus starts at luma level 256 and chroma level 64.
        int32_t* dst = luma ? m_cu->getCoeffY() + 16 * idx
                            : (t == TEXT_CHROMA_U ? m_cu->getCoeffCb() : m_cu->getCoeffCr()) + 4 * idx;
        memcpy(dst, b.data(), b.size() * sizeof(int32_t));
        // Transform skip exists for 4x4 blocks only; larger ones record 0, and the parser reads no
        // flag for them.
        m_cu->setTransformSkipSubParts(log2Size == 2 ? m_rng() % 2 : 0, t, idx, absDepth);
        m_anyCbf = true;
        return 1;
    }

    // Bit trDepth of a unit's byte says whether its block at that depth has residual in the plane.
    // Bits are added with OR, so the leaf and its ancestors can write the same units in turn.
    void setBits(UInt idx, UInt absDepth, UInt trDepth, UInt mask)
    {
        for (UInt i = idx; i < idx + parts(absDepth); i++)
            for (int p = 0; p < 3; p++)
                m_cbf[p][i] |= ((mask >> p) & 1) << trDepth;
    }

    // Returns the planes (bit 0 Y, 1 Cb, 2 Cr) with a coded block in the subtree. Inter blocks
    // use the diagonal scan (mode 1 stands for that); notSquare marks inter CUs other than 2Nx2N.
    UInt tuNode(UInt idx, UInt absDepth, UInt trDepth, bool intraSplit, bool notSquare)
    {
        const int log2Size = kLog2Ctu - (int)absDepth;
        const UInt cuDepth = absDepth - trDepth;
        const bool inter = !m_cu->isIntra(idx);
        const int chroma = inter ? 1 : chromaMode(idx, cuDepth);
        // The configured depths are one more than the syntax element. An NxN intra CU gains one
        // level, because its first split is implied and does not count.
        const int maxTrDepth = inter ? m_cfg.interTuDepth - 1 : kIntraTuDepth - 1 + intraSplit;
        // Two splits are taken without a flag: the one that follows four intra PUs, and the one of
        // a partitioned inter CU when no inter split depth is configured. The parser infers them
        // by the same conditions.
        const bool forced = trDepth == 0 && (intraSplit || (inter && notSquare && m_cfg.interTuDepth == 1));
        const bool canSplit = log2Size > 2 && (int)trDepth < maxTrDepth;
        const bool split = forced || (canSplit && m_rng() % 2);
        UInt mask = 0;
        if (split)
        {
            for (UInt k = 0; k < 4; k++)
                mask |= tuNode(idx + k * parts(absDepth + 1), absDepth + 1, trDepth + 1, intraSplit, notSquare);
            // An 8x8 area split into 4x4 luma blocks keeps a single 4x4 block per chroma plane,
            // drawn here after all four luma blocks.
            if (log2Size == 3)
            {
                // Chroma of 4x4 luma blocks belongs to the 8x8 area and is recorded at both depths.
                mask &= 1;
                mask |= block(TEXT_CHROMA_U, idx, absDepth, 2, chroma) << 1;
                mask |= block(TEXT_CHROMA_V, idx, absDepth, 2, chroma) << 2;
                for (UInt k = 0; k < 4; k++)
                    setBits(idx + k * parts(absDepth + 1), absDepth + 1, trDepth + 1, mask & 6);
            }
            setBits(idx, absDepth, trDepth, mask);
            return mask;
        }
        // Stored for every unit of the leaf; the writer and expectCtu read the depth of the
        // transform tree from it.
        m_cu->setTrIdxSubParts(trDepth, idx, absDepth);
        if (log2Size > 2)
        {
            mask |= block(TEXT_CHROMA_U, idx, absDepth, log2Size - 1, chroma) << 1;
            mask |= block(TEXT_CHROMA_V, idx, absDepth, log2Size - 1, chroma) << 2;
        }
        // An inter CU's single TU without chroma residual has its luma cbf inferred as 1.
        const bool lumaForced = inter && trDepth == 0 && !(mask & 6);
        // Comes after chroma because lumaForced needs to know whether either chroma plane is
        // coded. In the stream the chroma flags precede the luma flag for the same reason.
        mask |= block(TEXT_LUMA, idx, absDepth, log2Size, inter ? 1 : (int)m_cu->getLumaIntraDir(idx), lumaForced);
        setBits(idx, absDepth, trDepth, mask);
        return mask;
    }

    std::mt19937& m_rng;
    bool          m_signHiding;
    InterConfig   m_cfg;
    TComDataCU*   m_cu = nullptr;
    bool          m_anyCbf = false;
    int           m_qp = 0;
    // One byte per plane and unit, one bit per transform depth. It has to be cleared before each
    // attempt since setBits can only add bits.
    uint8_t       m_cbf[3][kPartsPerCtu];
};

// What the parser recovers of one CTU, in the CTU record's layout.
struct ParsedCtu
{
    int depth[kPartsPerCtu], lumaMode[kPartsPerCtu], chromaMode[kPartsPerCtu], trDepth[kPartsPerCtu];
    int cbf[3][kPartsPerCtu];         // cbf of the leaf TU (chroma: of the block that holds the unit)
    // Holds -1 wherever no flag was read. Only the first unit of a 4x4 block with residual gets a
    // value.
    int transformSkip[3][kPartsPerCtu];
    int32_t coeff[3][kCtu * kCtu];
    int qp;
    int skip[kPartsPerCtu], intra[kPartsPerCtu], partSize[kPartsPerCtu];
    int merge[kPartsPerCtu], mergeIdx[kPartsPerCtu], interDir[kPartsPerCtu];
    int refIdx[2][kPartsPerCtu], mvdX[2][kPartsPerCtu], mvdY[2][kPartsPerCtu], mvp[2][kPartsPerCtu];
    // Tells an MVD sent as zero from one that was not sent at all, which the values alone cannot
    // show.
    int mvdCoded[2][kPartsPerCtu];
};

// coding_quadtree(), coding_unit(), prediction_unit(), transform_tree() and transform_unit().
class SliceParser
{
public:

    // The maps cover the whole picture, since contexts and candidate modes look across CTU
    // borders. One parser must be kept for the entire slice; it also carries the context states
    // and the last QP along.
    SliceParser(CabacDecoder& dec, uint8_t* ctx, int width, int height, int sliceQp, bool signHiding,
                const InterConfig& cfg = kIntraOnly)
        : m_dec(dec), m_ctx(ctx), m_residual(dec, ctx), m_signHiding(signHiding),
          m_cfg(cfg), m_units(width / 4), m_depthMap((width / 4) * (height / 4), -1), m_modeMap(m_depthMap.size(), -1),
          m_skipMap(m_depthMap.size(), 0), m_prevQp(sliceQp) {}

    // CTUs must be parsed in coding order: each relies on the maps and the QP left by its
    // predecessors. If no delta QP is read, the CTU keeps the previous QP.
    void parseCtu(int ctuX, int ctuY, ParsedCtu& out)
    {
        memset(&out, 0, sizeof(out));
        memset(out.transformSkip, 0xff, sizeof(out.transformSkip));
        m_out = &out;
        m_ctuX = ctuX;
        m_ctuY = ctuY;
        m_qpCoded = false;
        out.qp = m_prevQp;
        quadtree(ctuX, ctuY, kLog2Ctu, 0);
        m_prevQp = out.qp;
    }

private:

    uint32_t bin(int ctxIdx) { return m_dec.decodeBin(m_ctx[ctxIdx]); }

    // Converts picture coordinates to the z-order index in the current CTU. The point must lie in
    // that CTU; neighbours outside it are reached through the picture-wide maps.
    int zIdx(int x, int y) const { return (int)g_rasterToZscan[((y - m_ctuY) / 4) * kUnitsPerRow + (x - m_ctuX) / 4]; }
    int& depthAt(int x, int y) { return m_depthMap[(y / 4) * m_units + x / 4]; }
    int& modeAt(int x, int y) { return m_modeMap[(y / 4) * m_units + x / 4]; }

    // Calls f with the picture position and z-order index of every 4x4 unit in a square, so one
    // call can fill the picture maps and the CTU record together.
    template<typename F>
    void forUnits(int x0, int y0, int size, F f)
    {
        for (int y = y0; y < y0 + size; y += 4)
            for (int x = x0; x < x0 + size; x += 4)
                f(x, y, zIdx(x, y));
    }

    void quadtree(int x0, int y0, int log2Size, int depth)
    {
        int split = 0;
        if (log2Size > kMinCuLog2)
        {
            // The context grows by one for the left and for the upper neighbour that is split
            // deeper than this block. Beyond the picture edge a neighbour counts as not deeper.
            // All CTUs share one slice, so no slice border needs checking.
            int inc = (x0 > 0 && depthAt(x0 - 1, y0) > depth) + (y0 > 0 && depthAt(x0, y0 - 1) > depth);
            split = (int)bin(kCtxSplit + inc);
        }
        if (split)
        {
            const int half = 1 << (log2Size - 1);
            for (int k = 0; k < 4; k++)
                quadtree(x0 + (k & 1) * half, y0 + (k >> 1) * half, log2Size - 1, depth + 1);
            return;
        }
        forUnits(x0, y0, 1 << log2Size, [&](int x, int y, int z) { depthAt(x, y) = depth; m_out->depth[z] = depth; });
        codingUnit(x0, y0, log2Size);
    }

    // The three most probable modes of the PU at (x, y).
    void mpm(int x, int y, int cand[3])
    {
        // A missing neighbour counts as DC, mode 1. The upper one is also treated as missing when
        // it belongs to the CTU row above: at y = 32, y - 1 = 31 is less than 32.
        const int a = x > 0 ? modeAt(x - 1, y) : 1;
        const int b = (y > 0 && (y - 1) >= (y & ~(kCtu - 1))) ? modeAt(x, y - 1) : 1;
        if (a == b)
        {
            if (a < 2)
            {
                cand[0] = 0; cand[1] = 1; cand[2] = 26;
            }
            else
            {
                // The mode itself and its two angular neighbours, wrapping inside 2 to 34. For
                // mode 2 this gives 2 + 31 % 32 = 33 and 2 + 1 = 3; for mode 34 it gives 33 and 3
                // as well.
                cand[0] = a; cand[1] = 2 + ((a + 29) % 32); cand[2] = 2 + ((a - 2 + 1) % 32);
            }
            return;
        }
        cand[0] = a;
        cand[1] = b;
        // The third candidate is the first of planar, DC and vertical (26) that is not yet in the
        // list.
        cand[2] = (a != 0 && b != 0) ? 0 : (a != 1 && b != 1) ? 1 : 26;
    }

    void codingUnit(int x0, int y0, int log2Size)
    {
        const int size = 1 << log2Size;
        int skip = 0, intra = 1;
        if (m_cfg.sliceType != I_SLICE)
        {
            // Counts skipped neighbours to the left and above, in the same way the split flag
            // counts deeper ones.
            const int inc = (x0 > 0 && skipAt(x0 - 1, y0)) + (y0 > 0 && skipAt(x0, y0 - 1));
            skip = (int)bin(kCtxSkip + inc);
            intra = skip ? 0 : (int)bin(kCtxPredMode);
        }
        // The maps are filled before anything else is parsed. Inter CUs are entered as DC so that
        // a later intra neighbour deriving its candidates sees mode 1 there.
        forUnits(x0, y0, size, [&](int x, int y, int z) {
            skipAt(x, y) = skip;
            m_out->skip[z] = skip;
            m_out->intra[z] = intra;
            if (!intra)
                modeAt(x, y) = 1;
        });
        if (!intra)
        {
            interUnit(x0, y0, log2Size, skip);
            return;
        }
        bool nxn = false;
        if (log2Size == kMinCuLog2)
            nxn = bin(kCtxPartSize) == 0;
        const int numPu = nxn ? 4 : 1;
        const int pu = nxn ? size / 2 : size;
        int prev[4], idx[4];
        // All flags of the CU come first, then all indices or remainders. With four PUs the two
        // loops must not be merged.
        for (int j = 0; j < numPu; j++)
            prev[j] = (int)bin(kCtxIntraLuma);
        // With the flag set, 0, 10 and 11 select candidates 0, 1 and 2; otherwise five bits number
        // the 32 modes that are not candidates.
        for (int j = 0; j < numPu; j++)
            idx[j] = prev[j] ? (m_dec.decodeBypass() ? 1 + (int)m_dec.decodeBypass() : 0) : (int)m_dec.decodeBypassBins(5);
        // The PUs are resolved in order, since each may take its left or upper neighbour from a PU
        // of the same CU through modeAt.
        for (int j = 0; j < numPu; j++)
        {
            const int px = x0 + (j & 1) * pu, py = y0 + (j >> 1) * pu;
            int cand[3];
            mpm(px, py, cand);
            int mode;
            if (prev[j])
                mode = cand[idx[j]];
            else
            {
                // Skips the candidates in ascending order to turn the remainder back into a mode.
                // With candidates 0, 1, 26 and remainder 24, the mode goes to 25, 26 and then 27.
                // Without sorting, a candidate could be passed over too early.
                std::sort(cand, cand + 3);
                mode = idx[j];
                for (int i = 0; i < 3; i++)
                    if (mode >= cand[i])
                        mode++;
            }
            forUnits(px, py, pu, [&](int x, int y, int z) { modeAt(x, y) = mode; m_out->lumaMode[z] = mode; });
        }
        const int lumaMode0 = modeAt(x0, y0);
        int chroma = lumaMode0;
        if (bin(kCtxChroma))
        {
            static const int table[4] = { 0, 26, 10, 1 };
            chroma = table[m_dec.decodeBypassBins(2)];
            // Naming the luma mode explicitly would duplicate the first choice, so that table
            // entry stands for mode 34 instead.
            if (chroma == lumaMode0)
                chroma = 34;
        }
        m_chromaMode = chroma;
        forUnits(x0, y0, size, [&](int, int, int z) { m_out->chromaMode[z] = chroma; });
        m_intraSplit = nxn;
        m_inter = false;
        transformTree(x0, y0, x0, y0, log2Size, 0, 0, 0, 0);
    }

    int& skipAt(int x, int y) { return m_skipMap[(y / 4) * m_units + x / 4]; }

    // part_mode of an inter CU: 0 2Nx2N ... 7 nRx2N.
    int interPartMode(int log2Size)
    {
        // 1 is 2Nx2N, otherwise the second bin gives the direction of the split. At 8x8 the code
        // ends there; larger CUs with AMP add a bin that is 1 for the symmetric shape, then a
        // bypass bin choosing the side of the narrow part.
        if (bin(kCtxPartSize))
            return PART_2Nx2N;
        const bool horizontal = bin(kCtxPartSize + 1);
        if (log2Size == kMinCuLog2)
            return horizontal ? PART_2NxN : PART_Nx2N;
        if (!m_cfg.amp || bin(kCtxAmp))
            return horizontal ? PART_2NxN : PART_Nx2N;
        const int far = (int)m_dec.decodeBypass();
        return horizontal ? (far ? PART_2NxnD : PART_2NxnU) : (far ? PART_nRx2N : PART_nLx2N);
    }

    int mergeIndex()
    {
        int idx = 0;
        // Truncated unary with only the first bin in a context. With five candidates, index 4 is
        // coded as 1111 without a closing zero.
        while (idx < m_cfg.maxMergeCand - 1 && (idx == 0 ? bin(kCtxMergeIdx) : m_dec.decodeBypass()))
            idx++;
        return idx;
    }

    int refIndex(int list)
    {
        int idx = 0;
        // As for the merge index, but the first two bins have contexts. With four references,
        // index 3 takes two context bins and one bypass bin.
        while (idx < m_cfg.numRef[list] - 1 && (idx < 2 ? bin(kCtxRefIdx + idx) : m_dec.decodeBypass()))
            idx++;
        return idx;
    }

    void mvd(int& x, int& y)
    {
        // The flags of both components are interleaved: greater-0 for x and y, then greater-1 for
        // x and y. Only after that come magnitude and sign of x, followed by those of y.
        const int g0x = (int)bin(kCtxMvd), g0y = (int)bin(kCtxMvd);
        const int g1x = g0x ? (int)bin(kCtxMvd + 1) : 0, g1y = g0y ? (int)bin(kCtxMvd + 1) : 0;
        auto value = [&](int g0, int g1) {
            if (!g0)
                return 0;
            int v = 1;
            if (g1)
            {
                // First-order Exp-Golomb on top of 2: bins 0 plus one bit give 2 or 3, bins 10
                // plus two bits give 2 + 2 + 0..3, that is 4 to 7.
                int k = 1, e = 0;
                while (m_dec.decodeBypass())
                    e += 1 << k++;
                v = 2 + e + (int)m_dec.decodeBypassBins(k);
            }
            return m_dec.decodeBypass() ? -v : v;
        };
        x = value(g0x, g1x);
        y = value(g0y, g1y);
    }

    // w and h are in samples. The results are written to all units of the PU, so expectCtu can
    // compare unit by unit without knowing the PU shapes.
    void predictionUnit(int x, int y, int w, int h, int depth, bool skip)
    {
        int merge = 1, mergeIdx = 0, dir = 0, ref[2] = { 0, 0 }, mx[2] = { 0, 0 }, my[2] = { 0, 0 }, mvp[2] = { 0, 0 };
        int mvdCoded[2] = { 0, 0 };
        if (!skip)
            merge = (int)bin(kCtxMergeFlag);
        if (merge)
            mergeIdx = m_cfg.maxMergeCand > 1 ? mergeIndex() : 0;
        else
        {
            dir = 1;
            if (m_cfg.sliceType == B_SLICE)
            {
                // The first bin, with a context chosen by CU depth, asks for bi-prediction. Blocks
                // of 8x4 and 4x8 leave it out and go straight to the choice between list 0 and
                // list 1.
                if (w + h != 12 && bin(kCtxInterDir + depth))
                    dir = 3;
                else
                    dir = 1 + (int)bin(kCtxInterDir + 4);
            }
            for (int l = 0; l < 2; l++)
            {
                if (!(dir & (1 << l)))
                    continue;
                ref[l] = m_cfg.numRef[l] > 1 ? refIndex(l) : 0;
                // In a bi-predicted PU of a slice with mvd_l1_zero the list 1 difference is not
                // sent and stays zero; the reference index and predictor flag of list 1 are still
                // read.
                if (!(l == 1 && m_cfg.mvdL1Zero && dir == 3))
                {
                    mvd(mx[l], my[l]);
                    mvdCoded[l] = 1;
                }
                mvp[l] = (int)bin(kCtxMvp);
            }
        }
        for (int yy = y; yy < y + h; yy += 4)
            for (int xx = x; xx < x + w; xx += 4)
            {
                const int z = zIdx(xx, yy);
                m_out->merge[z] = merge;
                m_out->mergeIdx[z] = mergeIdx;
                m_out->interDir[z] = dir;
                for (int l = 0; l < 2; l++)
                {
                    m_out->refIdx[l][z] = ref[l];
                    m_out->mvdX[l][z] = mx[l];
                    m_out->mvdY[l][z] = my[l];
                    m_out->mvp[l][z] = mvp[l];
                    m_out->mvdCoded[l][z] = mvdCoded[l];
                }
            }
    }

    void interUnit(int x0, int y0, int log2Size, int skip)
    {
        const int size = 1 << log2Size, depth = kLog2Ctu - log2Size;
        const int part = skip ? PART_2Nx2N : interPartMode(log2Size);
        // Defaults for a CU without a transform tree: skipped CUs and those with a root flag of 0
        // return before transformTree could fill these fields.
        forUnits(x0, y0, size, [&](int, int, int z) {
            m_out->partSize[z] = part;
            m_out->trDepth[z] = 0;
            m_out->cbf[0][z] = m_out->cbf[1][z] = m_out->cbf[2][z] = 0;
        });
        // PU rectangles (x, y, w, h) in quarters of the CU side.
        static const int shapes[8][2][4] =
        {
            { { 0, 0, 4, 4 }, { 0, 0, 0, 0 } }, { { 0, 0, 4, 2 }, { 0, 2, 4, 2 } },
            { { 0, 0, 2, 4 }, { 2, 0, 2, 4 } }, { { 0, 0, 2, 2 }, { 2, 0, 2, 2 } },
            { { 0, 0, 4, 1 }, { 0, 1, 4, 3 } }, { { 0, 0, 4, 3 }, { 0, 3, 4, 1 } },
            { { 0, 0, 1, 4 }, { 1, 0, 3, 4 } }, { { 0, 0, 3, 4 }, { 3, 0, 1, 4 } },
        };
        // The shapes are scaled by a quarter of the CU side. In an 8x8 CU the quarter is 2, but
        // only shapes with even entries occur there, so PUs stay aligned to 4 samples.
        const int q = size / 4;
        for (int k = 0; k < (part == PART_2Nx2N ? 1 : 2); k++)
        {
            const int* r = shapes[part][k];
            predictionUnit(x0 + r[0] * q, y0 + r[1] * q, r[2] * q, r[3] * q, depth, skip);
        }
        if (skip)
            return;
        const bool rootCbf = (part == PART_2Nx2N && m_out->merge[zIdx(x0, y0)]) ? true : bin(kCtxRootCbf) != 0;
        if (!rootCbf)
            return;
        m_intraSplit = false;
        m_inter = true;
        m_interSplit = m_cfg.interTuDepth == 1 && part != PART_2Nx2N;
        transformTree(x0, y0, x0, y0, log2Size, 0, 0, 0, 0);
    }

    // xBase and yBase name the parent block, where the shared chroma block of four 4x4 luma blocks
    // belongs, and blkIdx is the position among the four siblings. parentCb and parentCr matter
    // from depth 1 on.
    void transformTree(int x0, int y0, int xBase, int yBase, int log2Size, int trDepth, int blkIdx, int parentCb,
                       int parentCr)
    {
        const int maxTrDepth = m_inter ? m_cfg.interTuDepth - 1 : (kIntraTuDepth - 1) + m_intraSplit;
        const bool interSplit = m_inter && m_interSplit && trDepth == 0;
        int split;
        // The flag is read only where both outcomes are possible; otherwise the split is inferred.
        // Its context is 0, 1 or 2 for sizes 32, 16 and 8.
        if (log2Size <= 5 && log2Size > 2 && trDepth < maxTrDepth && !(m_intraSplit && trDepth == 0))
            split = (int)bin(kCtxSubdiv + 5 - log2Size);
        else
            split = log2Size > 5 || (m_intraSplit && trDepth == 0) || interSplit;
        int cb = parentCb, cr = parentCr;
        if (log2Size > 2)
        {
            // A chroma flag is read only while the parent had one set, so a zero at one level ends
            // that plane for the whole subtree. At 4x4 luma nothing is read and the parent's flags
            // stay in force.
            cb = (trDepth == 0 || parentCb) ? (int)bin(kCtxQtCbf + 5 + trDepth) : 0;
            cr = (trDepth == 0 || parentCr) ? (int)bin(kCtxQtCbf + 5 + trDepth) : 0;
        }
        if (split)
        {
            const int half = 1 << (log2Size - 1);
            for (int k = 0; k < 4; k++)
                transformTree(x0 + (k & 1) * half, y0 + (k >> 1) * half, x0, y0, log2Size - 1, trDepth + 1, k, cb, cr);
            return;
        }
        // An undivided inter CU without chroma residual must have luma residual, or its root flag
        // would have been 0. The flag is then not sent and taken as 1.
        const int cbfLuma = (!m_inter || trDepth || cb || cr) ? (int)bin(kCtxQtCbf + (trDepth == 0 ? 1 : 0)) : 1;
        forUnits(x0, y0, 1 << log2Size, [&](int, int, int z) {
            m_out->trDepth[z] = trDepth;
            m_out->cbf[0][z] = cbfLuma;
        });
        if (!(cbfLuma || cb || cr))
        {
            // For 4x4 luma the chroma result belongs to the whole 8x8 area, so it is recorded
            // once, with the fourth block.
            if (log2Size > 2 || blkIdx == 3)
                recordChroma(log2Size > 2 ? x0 : xBase, log2Size > 2 ? y0 : yBase, log2Size > 2 ? 1 << log2Size : 8, 0, 0);
            return;
        }
        // One delta QP per CTU, at the first transform unit with residual. Because 4x4 blocks
        // inherit the parent's chroma flags, this can be a 4x4 unit with no luma residual of its
        // own.
        if (!m_qpCoded)
        {
            int prefix = 0;
            while (prefix < 5 && bin(kCtxDqp + (prefix ? 1 : 0)))
                prefix++;
            int absDqp = prefix;
            if (prefix == 5)
            {
                // A prefix of five ones is continued by a zeroth-order Exp-Golomb code: bin 0
                // gives 5, bins 10 plus one bit give 6 or 7.
                int k = 0;
                while (m_dec.decodeBypass())
                    absDqp += 1 << k++;
                absDqp += (int)m_dec.decodeBypassBins(k);
            }
            const int dqp = absDqp && m_dec.decodeBypass() ? -absDqp : absDqp;
            EXPECT_TRUE(dqp >= -26 && dqp <= 25) << "delta QP " << dqp << " out of range";
            // QPs wrap modulo 52. From 50 to 1 the writer can send +3, as (50 + 3 + 52) % 52 = 1;
            // adding 52 keeps the sum from going negative.
            m_out->qp = (m_prevQp + dqp + 52) % 52;
            m_qpCoded = true;
        }
        if (cbfLuma)
            residual(x0, y0, log2Size, 0);
        if (log2Size > 2)
        {
            recordChroma(x0, y0, 1 << log2Size, cb, cr);
            if (cb)
                residual(x0, y0, log2Size - 1, 1);
            if (cr)
                residual(x0, y0, log2Size - 1, 2);
        }
        else if (blkIdx == 3)
        {
            // The chroma blocks follow the fourth luma block and are located at the origin of the
            // 8x8 parent.
            recordChroma(xBase, yBase, 8, cb, cr);
            if (cb)
                residual(xBase, yBase, 2, 1);
            if (cr)
                residual(xBase, yBase, 2, 2);
        }
    }

    void recordChroma(int x0, int y0, int lumaSize, int cb, int cr)
    {
        forUnits(x0, y0, lumaSize, [&](int, int, int z) {
            m_out->cbf[1][z] = cb;
            m_out->cbf[2][z] = cr;
        });
    }

    void residual(int x0, int y0, int log2Size, int cIdx)
    {
        const int z = zIdx(x0, y0);
        // The transform skip flag is read ahead of the residual syntax and only for 4x4 blocks.
        // ResidualParser knows nothing of it.
        if (log2Size == 2)
            m_out->transformSkip[cIdx][z] = (int)bin(kCtxTransformSkip + (cIdx ? 1 : 0));
        const int mode = m_inter ? 1 : (cIdx ? m_chromaMode : modeAt(x0, y0));
        const int size = 1 << log2Size;
        std::vector<int32_t> block(size * size);
        m_residual.parse(log2Size, scanIdxFor(log2Size, cIdx == 0, mode), cIdx == 0, m_signHiding, block.data());
        // Uses the same layout the generator wrote, 16 luma or 4 chroma levels per unit, so whole
        // planes can be compared byte by byte.
        memcpy(m_out->coeff[cIdx] + (cIdx ? 4 : 16) * z, block.data(), block.size() * sizeof(int32_t));
    }

    CabacDecoder&  m_dec;
    uint8_t*       m_ctx;
    ResidualParser m_residual;
    bool           m_signHiding;
    InterConfig    m_cfg;
    int            m_units;
    // The constructor sizes these from m_units and from one another, so they have to stay declared
    // after it and in this order.
    std::vector<int> m_depthMap, m_modeMap, m_skipMap;
    bool           m_inter = false;
    bool           m_interSplit = false;
    ParsedCtu*     m_out = nullptr;
    int            m_ctuX = 0, m_ctuY = 0;
    int            m_prevQp;
    bool           m_qpCoded = false;
    bool           m_intraSplit = false;
    int            m_chromaMode = 0;
};

// The CU walk a CTU coder performs: split flags down to the leaves, then each leaf's syntax.
void encodeCuTree(TEncEntropy& entropy, TComDataCU* cu, UInt idx, UInt depth, bool& codeDQP)
{
    // Called at every level including 8x8, where the parser reads no split flag; leaving the flag
    // out there is up to the writer.
    entropy.encodeSplitFlag(cu, idx, depth);
    if (cu->getDepth(idx) > depth)
    {
        for (UInt k = 0; k < 4; k++)
            encodeCuTree(entropy, cu, idx + k * (kPartsPerCtu >> (2 * (depth + 1))), depth + 1, codeDQP);
        return;
    }
    entropy.encodeSkipFlag(cu, idx);
    // A skipped CU consists of its merge index alone, so neither prediction mode, partitioning nor
    // residual may follow.
    if (cu->isSkipped(idx))
    {
        entropy.encodeMergeIndex(cu, idx);
        return;
    }
    entropy.encodePredMode(cu, idx);
    entropy.encodePartSize(cu, idx, depth);
    entropy.encodePredInfo(cu, idx);
    entropy.encodeCoeff(cu, idx, depth, cu->getWidth(idx), cu->getHeight(idx), codeDQP);
}

// A 2x2-CTU picture whose slice uses the fixture's parameter sets.
class PictureFixture : public ::testing::Test
{
protected:

    static void SetUpTestSuite()
    {
        initROM();
        ContextModel::buildNextStateTable();
        setGeometry();
    }

    void build(bool signHiding)
    {
        sps.setPicWidthInLumaSamples(kWidth);
        sps.setPicHeightInLumaSamples(kHeight);
        sps.setQuadtreeTULog2MaxSize(5);
        sps.setQuadtreeTULog2MinSize(2);
        sps.setQuadtreeTUMaxDepthInter(kIntraTuDepth);
        sps.setQuadtreeTUMaxDepthIntra(kIntraTuDepth);
        pps.setSPS(&sps);
        pps.setUseDQP(true);
        // Depth 0 together with a minimum size of one CTU makes the CTU the unit for delta QP.
        // This matches m_qpCoded in the parser, which is reset per CTU.
        pps.setMaxCuDQPDepth(0);
        pps.setMinCuDQPSize(kCtu);
        pps.setUseTransformSkip(true);
        pps.setSignHideFlag(signHiding);
        pic.reset(new TComPic);
        pic->create(kWidth, kHeight, kCtu, kCtu, g_maxCUDepth, Window(), Window(), 0);
        TComSlice* slice = pic->getSlice();
        slice->setSPS(&sps);
        slice->setPPS(&pps);
        slice->setSliceType(I_SLICE);
        slice->setSliceQp(kSliceQp);
        for (int a = 0; a < kNumCtus; a++)
            pic->getCU(a)->initCU(pic.get(), a);
    }

    // The picture's buffers are released through destroy before the pointer deletes the object.
    // The check covers a setup that ended before build made a picture.
    void TearDown() override
    {
        if (pic)
            pic->destroy();
    }

    void roundTrip(const InterConfig& cfg, bool signHiding, int reps, std::mt19937& rng);
    void expectCtu(TComDataCU* cu, const ParsedCtu& parsed, int qp, const InterConfig& cfg);

    static const int kWidth = 2 * kCtu, kHeight = 2 * kCtu, kNumCtus = 4, kSliceQp = 32;
    // The slice is given the addresses of these two sets. They are declared before pic, so they
    // are destroyed after it.
    TComSPS sps;
    TComPPS pps;
    std::unique_ptr<TComPic> pic;
};

// Codes random CTUs into one slice and checks every decision the parser recovers against the records.
void PictureFixture::roundTrip(const InterConfig& cfg, bool signHiding, int reps, std::mt19937& rng)
{
    TComSlice* slice = pic->getSlice();
    slice->setSliceType(cfg.sliceType);
    slice->setNumRefIdx(0, cfg.numRef[0]);
    slice->setNumRefIdx(1, cfg.numRef[1]);
    slice->setMaxNumMergeCand(cfg.maxMergeCand);
    slice->setMvdL1ZeroFlag(cfg.mvdL1Zero);
    sps.setQuadtreeTUMaxDepthInter(cfg.interTuDepth);
    sps.setUseAMP(cfg.amp);
    // Only depths 0 and 1, CU sizes 32 and 16, may use asymmetric shapes, the same limit the
    // generator and interPartMode apply.
    for (UInt d = 0; d < 4; d++)
        sps.setAMPAcc(d, cfg.amp && (int)(kLog2Ctu - d) > kMinCuLog2);
    for (int rep = 0; rep < reps; rep++)
    {
        CtuGenerator gen(rng, signHiding, cfg);
        int qps[kNumCtus];
        for (int a = 0; a < kNumCtus; a++)
        {
            gen.fill(pic->getCU(a));
            qps[a] = gen.qp();
        }

        TEncBinCABAC engine;
        TComOutputBitstream bs;
        TEncSbac sbac;
        TEncEntropy entropy;
        sbac.init(&engine);
        entropy.setEntropyCoder(&sbac, slice);
        entropy.setBitstream(&bs);
        // Sets the contexts up for the slice. The copy taken below must come after this and before
        // the first bin, because the parser has to start from the same states.
        entropy.resetEntropy();
        uint8_t states[kNumCtx];
        for (int i = 0; i < kNumCtx; i++)
            states[i] = sbac.getContextModels()[i].state;
        for (int a = 0; a < kNumCtus; a++)
        {
            // Set anew for each CTU to ask for a delta QP. The writer clears it once it has sent
            // one, which must happen because every generated CTU has a coded block.
            bool codeDQP = true;
            encodeCuTree(entropy, pic->getCU(a), 0, 0, codeDQP);
            ASSERT_FALSE(codeDQP);
            entropy.encodeTerminatingBit(a == kNumCtus - 1);
        }
        entropy.encodeSliceFinish();
        bs.write(1, 1);
        bs.writeAlignZero();

        CabacDecoder dec(bs.getBytes());
        SliceParser parser(dec, states, kWidth, kHeight, kSliceQp, signHiding, cfg);
        for (int a = 0; a < kNumCtus; a++)
        {
            ParsedCtu parsed;
            parser.parseCtu((a % 2) * kCtu, (a / 2) * kCtu, parsed);
            ASSERT_EQ(a == kNumCtus - 1 ? 1u : 0u, dec.decodeTerminate()) << "CTU " << a;
            ASSERT_NO_FATAL_FAILURE(expectCtu(pic->getCU(a), parsed, qps[a], cfg)) << "CTU " << a;
        }
    }
}

// Checks unit by unit and reads a field only where the syntax sends it. Skipped information, such
// as the intra modes of inter units, may differ in the records.
void PictureFixture::expectCtu(TComDataCU* cu, const ParsedCtu& parsed, int qp, const InterConfig& cfg)
{
    EXPECT_EQ(qp, parsed.qp);
    for (int i = 0; i < kPartsPerCtu; i++)
    {
        ASSERT_EQ((int)cu->getDepth(i), parsed.depth[i]) << "unit " << i;
        ASSERT_EQ(cu->isIntra(i) ? 1 : 0, parsed.intra[i]) << "unit " << i;
        if (cu->isIntra(i))
        {
            ASSERT_EQ((int)cu->getLumaIntraDir(i), parsed.lumaMode[i]) << "unit " << i;
            const UInt cuParts = kPartsPerCtu >> (2 * cu->getDepth(i));
            const UInt chroma = cu->getChromaIntraDir(i);
            const int expectChroma = chroma == kDmChroma ? (int)cu->getLumaIntraDir(i / cuParts * cuParts) : (int)chroma;
            ASSERT_EQ(expectChroma, parsed.chromaMode[i]) << "unit " << i;
        }
        else
        {
            ASSERT_EQ(cu->isSkipped(i) ? 1 : 0, parsed.skip[i]) << "unit " << i;
            ASSERT_EQ((int)cu->getPartitionSize(i), parsed.partSize[i]) << "unit " << i;
            ASSERT_EQ(cu->getMergeFlag(i) ? 1 : 0, parsed.merge[i]) << "unit " << i;
            if (cu->getMergeFlag(i))
            {
                ASSERT_EQ((int)cu->getMergeIndex(i), parsed.mergeIdx[i]) << "unit " << i;
            }
            else
            {
                ASSERT_EQ((int)cu->getInterDir(i), parsed.interDir[i]) << "unit " << i;
                for (int l = 0; l < 2; l++)
                {
                    if (!(cu->getInterDir(i) & (1 << l)))
                        continue;
                    ASSERT_EQ(cu->getCUMvField(l)->getRefIdx(i), parsed.refIdx[l][i]) << "unit " << i << " list " << l;
                    ASSERT_EQ(cu->getMVPIdx(l, i), parsed.mvp[l][i]) << "unit " << i << " list " << l;
                    const bool coded = !(l == 1 && cfg.mvdL1Zero && cu->getInterDir(i) == 3);
                    ASSERT_EQ(coded ? 1 : 0, parsed.mvdCoded[l][i]) << "unit " << i << " list " << l;
                    if (coded)
                    {
                        ASSERT_EQ(cu->getCUMvField(l)->getMvd(i).x, parsed.mvdX[l][i]) << "unit " << i << " list " << l;
                        ASSERT_EQ(cu->getCUMvField(l)->getMvd(i).y, parsed.mvdY[l][i]) << "unit " << i << " list " << l;
                    }
                }
            }
        }
        const UInt trDepth = cu->getTransformIdx(i);
        ASSERT_EQ((int)trDepth, parsed.trDepth[i]) << "unit " << i;
        const bool chroma4x4 = kLog2Ctu - (int)(cu->getDepth(i) + trDepth) == 2;
        for (TextType t : { TEXT_LUMA, TEXT_CHROMA_U, TEXT_CHROMA_V })
        {
            const int p = g_convertTxtTypeToIdx[t];
            // Chroma of 4x4 luma blocks is looked up one level higher, at the 8x8 area that owns
            // it; luma always uses the leaf depth.
            const UInt cbf = cu->getCbf(i, t, p && chroma4x4 ? trDepth - 1 : trDepth);
            ASSERT_EQ((int)cbf, parsed.cbf[p][i]) << "unit " << i << " plane " << p;
            // -1 marks units for which no flag was in the stream, and there is nothing to compare
            // for them.
            if (parsed.transformSkip[p][i] >= 0)
            {
                ASSERT_EQ((int)cu->getTransformSkip(i, t), parsed.transformSkip[p][i]) << "unit " << i;
            }
        }
    }
    // Comparing the full planes also catches levels placed in a block that should be empty, as
    // both sides start from zeroed planes.
    ASSERT_EQ(0, memcmp(cu->getCoeffY(), parsed.coeff[0], sizeof(int32_t) * kCtu * kCtu));
    ASSERT_EQ(0, memcmp(cu->getCoeffCb(), parsed.coeff[1], sizeof(int32_t) * kCtu * kCtu / 4));
    ASSERT_EQ(0, memcmp(cu->getCoeffCr(), parsed.coeff[2], sizeof(int32_t) * kCtu * kCtu / 4));
}

// The parameter switches sign hiding on or off.
class IntraCtuTest : public PictureFixture, public ::testing::WithParamInterface<bool>
{
protected:

    void SetUp() override { build(GetParam()); }
};

// Random intra CTUs (CU splits, NxN, MPM and remainder modes, chroma modes, transform trees with
// 4x4 chroma grouping, transform skip, delta QP with wrap-around, sign hiding) parse back exactly.
TEST_P(IntraCtuTest, RandomIntraCtusParseBack)
{
    std::mt19937 rng(GetParam() ? 5 : 6);
    roundTrip(kIntraOnly, GetParam(), 25, rng);
}

INSTANTIATE_TEST_SUITE_P(SignHiding, IntraCtuTest, ::testing::Bool());

class InterCtuTest : public PictureFixture, public ::testing::WithParamInterface<InterConfig>
{
protected:

    void SetUp() override { build(true); }
};

// Random P and B CTUs mixing skip, merge, AMVP and intra CUs: every part mode, merge indices,
// inter directions, reference indices, MVDs (list 1 omitted under mvd_l1_zero), MVP flags, root cbf,
// forced inter transform splits and the inferred luma cbf parse back exactly.
TEST_P(InterCtuTest, RandomInterCtusParseBack)
{
    std::mt19937 rng(17);
    roundTrip(GetParam(), true, 25, rng);
}

// Chosen for the limits of the syntax: one reference and one merge candidate, where no index is
// sent; longer reference lists; mvd_l1_zero; and an inter depth of 1, which forces the split of
// partitioned CUs, against 3, where splits are signalled.
const InterConfig kInterConfigs[] =
{
    { P_SLICE, { 1, 0 }, 1, false, 1, true },
    { P_SLICE, { 4, 0 }, 3, false, 3, false },
    { B_SLICE, { 3, 2 }, 5, true, 1, true },
    { B_SLICE, { 1, 4 }, 2, false, 3, true },
};

INSTANTIATE_TEST_SUITE_P(Slices, InterCtuTest, ::testing::ValuesIn(kInterConfigs));

class CuSyntaxTest : public PictureFixture
{
protected:

    void SetUp() override { build(true); }
};

// RDOQ prices "no residual" with cbfBits[getCtxQtCbf + 5 for chroma][0] and rootCbfBits[0][0]: the
// counting coder charges exactly that for the writer's zero flags.
TEST_F(CuSyntaxTest, CbfEstimatesMatchTheCountingCoder)
{
    TComDataCU* cu = pic->getCU(0);
    TEncSbac ref, coder;
    TEncBinCABACCounter counter;
    TComBitCounter bits;
    coder.init(&counter);
    coder.setBitstream(&bits);
    std::mt19937 rng(3);
    for (int i = 0; i < kNumCtx; i++)
        ref.getContextModels()[i].state = (uint8_t)(rng() % 126);
    estBitsSbacStruct est{};
    ref.estBit(&est, 8, 8, TEXT_LUMA);
    // Reloads the contexts before each measurement, since coding a flag adapts its state and would
    // change the price of the next one. The cost is the growth of the counter over the call.
    auto cost = [&](auto code) {
        coder.loadContexts(&ref);
        const uint64_t before = counter.getFracBits();
        code();
        return (int32_t)(counter.getFracBits() - before);
    };
    for (TextType t : { TEXT_LUMA, TEXT_CHROMA_U, TEXT_CHROMA_V })
        for (UInt trDepth = 0; trDepth < 4; trDepth++)
        {
            const UInt c = cu->getCtxQtCbf(t, trDepth) + (t == TEXT_LUMA ? 0 : 5);
            EXPECT_EQ(est.cbfBits[c][0], cost([&] { coder.codeQtCbfZero(cu, t, trDepth); }))
                << "type " << t << " depth " << trDepth;
        }
    EXPECT_EQ(est.rootCbfBits[0][0], cost([&] { coder.codeQtRootCbfZero(cu); }));
}

// A PCM CU: pcm_flag as a terminating bin, aligned raw samples at the PCM bit depths, and a fresh
// arithmetic codeword after them; a CU without PCM codes pcm_flag 0.
TEST_F(CuSyntaxTest, PcmSamplesFollowTheFlagAndCodingRestarts)
{
    sps.setPCMBitDepthLuma(8);
    sps.setPCMBitDepthChroma(5);
    TComDataCU* cu = pic->getCU(0);
    // a picture's records carry PCM samples only where PCM coding is on
    ASSERT_TRUE(cu->create(cu->getTotalNumPart(), kCtu, kCtu, (int)(kCtu >> g_maxCUDepth),
                           CU_COEFFICIENTS | CU_PCM_SAMPLES));
    cu->initCU(pic.get(), 0);
    const UInt depth = 2, idx = 16;   // the second 8x8 CU of the first 16x16 quadrant
    cu->setDepthSubParts(depth, idx);
    cu->setSizeSubParts(8, 8, idx, depth);
    cu->setIPCMFlagSubParts(true, idx, depth);
    std::mt19937 rng(8);
    // The same addressing as for levels: 16 luma and 4 chroma samples per unit.
    pixel* planes[3] = { cu->getPCMSampleY() + 16 * idx, cu->getPCMSampleCb() + 4 * idx, cu->getPCMSampleCr() + 4 * idx };
    const int counts[3] = { 64, 16, 16 }, bits[3] = { 8, 5, 5 };
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < counts[c]; i++)
            planes[c][i] = (pixel)(rng() % (1 << bits[c]));

    TEncBinCABAC engine;
    TComOutputBitstream bs;
    TEncSbac sbac;
    sbac.init(&engine);
    sbac.setSlice(pic->getSlice());
    sbac.setBitstream(&bs);
    sbac.resetEntropy();
    uint8_t states[kNumCtx];
    for (int i = 0; i < kNumCtx; i++)
        states[i] = sbac.getContextModels()[i].state;
    // A context-coded bin before the PCM block and another after it show whether the context state
    // survives the restart of the arithmetic coder.
    sbac.codeSaoMerge(1);
    sbac.codeIPCMInfo(cu, 0);
    sbac.codeIPCMInfo(cu, idx);
    sbac.codeSaoMerge(0);
    sbac.codeTerminatingBit(1);
    sbac.codeSliceFinish();
    bs.write(1, 1);
    bs.writeAlignZero();

    CabacDecoder dec(bs.getBytes());
    EXPECT_EQ(1u, dec.decodeBin(states[181]));
    EXPECT_EQ(0u, dec.decodeTerminate());
    ASSERT_EQ(1u, dec.decodeTerminate());
    // Raw samples start at the next byte boundary, so the bit count is rounded up to a multiple of
    // 8: 13 becomes 16.
    size_t pos = (dec.bitsRead() + 7) & ~(size_t)7;
    const std::vector<uint8_t>& bytes = bs.getBytes();
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < counts[c]; i++)
        {
            uint32_t v = 0;
            for (int b = 0; b < bits[c]; b++, pos++)
                v = (v << 1) | ((bytes[pos >> 3] >> (7 - (pos & 7))) & 1);
            ASSERT_EQ((uint32_t)planes[c][i], v) << "plane " << c << " sample " << i;
        }
    // The samples take 64 * 8 + 2 * 16 * 5 = 672 bits, or 84 bytes, so the new codeword starts on
    // a byte boundary again. The decoder is new but states[181] is the one adapted by the first
    // bin: only the arithmetic engine restarts, not the contexts.
    CabacDecoder rest(bytes, pos);
    EXPECT_EQ(0u, rest.decodeBin(states[181]));
    EXPECT_EQ(1u, rest.decodeTerminate());
}

struct SaoCtu
{
    SaoLcuParam params[3];
    bool lumaOn, chromaOn;
    int rx, ry;
};

SaoLcuParam randomSao(std::mt19937& rng, int type)
{
    SaoLcuParam p = {};
    p.type = type;
    for (int i = 0; i < 4; i++)
    {
        const int m = (int)(rng() % 8);
        // Band offsets may have either sign. Edge offsets must be positive or zero for the first
        // two and negative or zero for the last two, because their signs are not sent.
        p.offsets[i] = type == SAO_BO ? (rng() % 2 ? -m : m) : (i < 2 ? m : -m);
    }
    p.bandPosition = (int)(rng() % 32);
    return p;
}

// The sao() syntax of the standard for one CTU, into per-component records.
void parseSao(CabacDecoder& dec, uint8_t* ctx, bool lumaOn, bool chromaOn, int rx, int ry, SaoLcuParam out[3])
{
    memset(out, 0, 3 * sizeof(SaoLcuParam));
    int mergeLeft = 0, mergeUp = 0;
    if (rx > 0)
        mergeLeft = (int)dec.decodeBin(ctx[181]);
    // A left merge makes the upper flag unnecessary, so it is not read. Both flags use the same
    // context, and at the left or upper picture edge the corresponding flag is missing.
    if (ry > 0 && !mergeLeft)
        mergeUp = (int)dec.decodeBin(ctx[181]);
    int typeIdx = 0, eoClass = 0;
    for (int c = 0; c < 3; c++)
    {
        out[c].mergeLeft = mergeLeft;
        out[c].mergeUp = mergeUp;
        out[c].type = SAO_NONE;
        if (mergeLeft || mergeUp || !(c == 0 ? lumaOn : chromaOn))
            continue;
        // Read for Y and Cb only; typeIdx keeps its value for Cr. 0 is off, 10 is band offset and
        // 11 is edge offset.
        if (c < 2)
            typeIdx = dec.decodeBin(ctx[182]) ? (dec.decodeBypass() ? 2 : 1) : 0;
        if (!typeIdx)
            continue;
        int offsetAbs[4];
        for (int i = 0; i < 4; i++)
        {
            offsetAbs[i] = 0;
            while (offsetAbs[i] < 7 && dec.decodeBypass())
                offsetAbs[i]++;
        }
        if (typeIdx == 1)
        {
            // Band signs follow after all four magnitudes, and a zero magnitude has none.
            for (int i = 0; i < 4; i++)
                out[c].offsets[i] = offsetAbs[i] && dec.decodeBypass() ? -offsetAbs[i] : offsetAbs[i];
            out[c].bandPosition = (int)dec.decodeBypassBins(5);
            out[c].type = SAO_BO;
            continue;
        }
        for (int i = 0; i < 4; i++)
            out[c].offsets[i] = i < 2 ? offsetAbs[i] : -offsetAbs[i];
        // The edge class is read for Y and Cb, and Cr takes over that of Cb. It is stored directly
        // as the type, which relies on SAO_EO_0 to SAO_EO_3 being 0 to 3.
        if (c < 2)
            eoClass = (int)dec.decodeBypassBins(2);
        out[c].type = eoClass;
    }
}

// Merge flags once per CTU, type and class shared by the chroma planes, band offsets with signs
// only for non-zero magnitudes, edge offsets with implied signs, every on/off combination.
TEST_F(SbacTest, SaoCtuSyntaxParsesBack)
{
    std::mt19937 rng(21);
    std::vector<SaoCtu> ctus;
    const int types[] = { SAO_NONE, SAO_EO_0, SAO_EO_1, SAO_EO_2, SAO_EO_3, SAO_BO };
    for (int rep = 0; rep < 60; rep++)
    {
        SaoCtu c;
        c.lumaOn = rep % 4 != 1;
        c.chromaOn = rep % 4 != 2;
        c.rx = (int)(rng() % 2);
        c.ry = (int)(rng() % 2);
        c.params[0] = randomSao(rng, types[rng() % 6]);
        c.params[1] = randomSao(rng, types[rng() % 6]);
        // Cr must be given the type of Cb, since the stream has no separate type for it. Offsets
        // and band position remain its own.
        c.params[2] = randomSao(rng, c.params[1].type);
        c.params[0].mergeLeft = rng() % 4 == 0;
        c.params[0].mergeUp = rng() % 4 == 0;
        ctus.push_back(c);
    }
    // A fixed case at the picture corner: zero and signed offsets side by side and the highest
    // band position, with chroma off.
    SaoCtu band = {};
    band.lumaOn = true;
    band.params[0].type = SAO_BO;
    band.params[0].offsets[1] = 2;
    band.params[0].offsets[2] = -1;
    band.params[0].bandPosition = 31;
    ctus.push_back(band);

    TEncBinCABAC engine;
    TComOutputBitstream bs;
    TEncSbac sbac;
    TEncEntropy entropy;
    sbac.init(&engine);
    entropy.setEntropyCoder(&sbac, NULL);
    entropy.setBitstream(&bs);
    // The engine is started directly instead of through resetEntropy, as the contexts are set to
    // random states just below and no slice is attached.
    engine.start();
    uint8_t states[kNumCtx];
    for (int i = 0; i < kNumCtx; i++)
        states[i] = sbac.getContextModels()[i].state = (uint8_t)(rng() % 126);
    for (SaoCtu& c : ctus)
    {
        SaoLcuParam* p[3] = { &c.params[0], &c.params[1], &c.params[2] };
        // The records go in by pointer, and the comparison below uses them as this call leaves
        // them. Merge flags were set on the first component alone, yet they are compared for all
        // three.
        entropy.encodeSaoCtu(p, c.lumaOn, c.chromaOn, c.rx, c.ry, true, true);
    }
    engine.encodeBinTrm(1);
    engine.finish();
    bs.write(1, 1);
    bs.writeAlignZero();

    CabacDecoder dec(bs.getBytes());
    for (const SaoCtu& c : ctus)
    {
        if (!c.lumaOn && !c.chromaOn)
            continue;
        SaoLcuParam parsed[3];
        parseSao(dec, states, c.lumaOn, c.chromaOn, c.rx, c.ry, parsed);
        for (int k = 0; k < 3; k++)
        {
            const SaoLcuParam& e = c.params[k];
            ASSERT_EQ(e.mergeLeft, parsed[k].mergeLeft);
            ASSERT_EQ(e.mergeUp, parsed[k].mergeUp);
            if (e.mergeLeft || e.mergeUp || !(k == 0 ? c.lumaOn : c.chromaOn))
                continue;
            ASSERT_EQ(e.type, parsed[k].type) << "component " << k;
            if (e.type == SAO_NONE)
                continue;
            for (int i = 0; i < 4; i++)
                ASSERT_EQ(e.offsets[i], parsed[k].offsets[i]) << "component " << k << " offset " << i;
            if (e.type == SAO_BO)
            {
                ASSERT_EQ(e.bandPosition, parsed[k].bandPosition);
            }
        }
    }
    EXPECT_EQ(1u, dec.decodeTerminate());
}

// cabac_init_flag initialises a P slice with the B tables and a B slice with the P tables; I slices have one.
TEST_F(SbacTest, CabacInitFlagSwapsTheInterTables)
{
    TComSPS sps;
    TComPPS pps;
    pps.setSPS(&sps);
    pps.setCabacInitPresentFlag(true);
    TComSlice slice;
    slice.setSPS(&sps);
    slice.setPPS(&pps);
    slice.setSliceQp(30);
    TEncBinCABAC engine;
    TComBitCounter counter;
    // Uses a new writer for each call, so the returned states stem from the slice type and the
    // flag alone. Both must be set before resetEntropy; the slice QP is the same throughout.
    auto initStates = [&](SliceType type, bool swapped) {
        TEncSbac sbac;
        sbac.init(&engine);
        sbac.setSlice(&slice);
        sbac.setBitstream(&counter);
        slice.setSliceType(type);
        slice.setCabacInitFlag(swapped);
        sbac.resetEntropy();
        std::vector<uint8_t> states(kNumCtx);
        for (int i = 0; i < kNumCtx; i++)
            states[i] = sbac.getContextModels()[i].state;
        return states;
    };
    EXPECT_EQ(initStates(B_SLICE, false), initStates(P_SLICE, true));
    EXPECT_EQ(initStates(P_SLICE, false), initStates(B_SLICE, true));
    // Guards against a pass by accident: if the P and B tables gave equal states, the two checks
    // above would hold without any swap.
    EXPECT_NE(initStates(P_SLICE, false), initStates(P_SLICE, true));
    EXPECT_EQ(initStates(I_SLICE, false), initStates(I_SLICE, true));
}

// load and store move engine registers and all contexts, loadContexts only the contexts,
// loadIntraDirModeLuma the registers and the intra luma mode context.
TEST_F(SbacTest, CoderStateTransfer)
{
    std::mt19937 rng(4);
    TEncBinCABACCounter engineA, engineB;
    TComBitCounter bitsA, bitsB;
    TEncSbac a, b;
    a.init(&engineA);
    b.init(&engineB);
    a.setBitstream(&bitsA);
    b.setBitstream(&bitsB);
    const std::vector<int32_t> block = randomBlock(rng, 4, 0.5, 30);
    auto snapshot = [](TEncSbac& s) {
        std::vector<uint8_t> v(kNumCtx);
        for (int i = 0; i < kNumCtx; i++)
            v[i] = s.getContextModels()[i].state;
        return v;
    };
    for (int i = 0; i < kNumCtx; i++)
        a.getContextModels()[i].state = (uint8_t)(rng() % 126);
    a.codeResidual(block.data(), 4, 0, true, true);
    a.store(&b);
    EXPECT_EQ(snapshot(a), snapshot(b));
    EXPECT_EQ(engineA.getFracBits(), engineB.getFracBits());
    // Coding the same block in both after the store shows that the copy is complete: anything left
    // behind would make states or bit counts drift apart.
    a.codeResidual(block.data(), 4, 0, true, true);
    b.codeResidual(block.data(), 4, 0, true, true);
    EXPECT_EQ(snapshot(a), snapshot(b));
    EXPECT_EQ(engineA.getFracBits(), engineB.getFracBits());

    // Moves a ahead, so that b differs before the next transfer. b must then take over the
    // contexts while its own bit count stays where it was.
    a.codeResidual(block.data(), 4, 0, true, true);
    const uint64_t fracB = engineB.getFracBits();
    b.loadContexts(&a);
    EXPECT_EQ(snapshot(a), snapshot(b));
    EXPECT_EQ(fracB, engineB.getFracBits());

    b.load(&a);
    std::vector<uint8_t> before = snapshot(b);
    // Changes all contexts of a. Only the intra luma one may appear in b afterwards, which is what
    // the patched snapshot expects.
    for (int i = 0; i < kNumCtx; i++)
        a.getContextModels()[i].state = (uint8_t)(rng() % 126);
    a.codeResidual(block.data(), 4, 0, true, true);
    b.loadIntraDirModeLuma(&a);
    before[kCtxIntraLuma] = a.getContextModels()[kCtxIntraLuma].state;
    EXPECT_EQ(before, snapshot(b));
    EXPECT_EQ(engineA.getFracBits(), engineB.getFracBits());
}

} // namespace
