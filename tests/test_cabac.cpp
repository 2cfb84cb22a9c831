// Arithmetic coder checked against an independent bin decoder; counting costs; context models.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encoder/entropy/TEncBinCABAC.h"
#include "encoder/entropy/ContextModel.h"
#include "encoder/entropy/ContextTables.h"
#include "encoder/bitstream/TComBitStream.h"
#include "support/cabac_decoder.h"

using namespace zolt;
using zolt_test::CabacDecoder;

namespace {

// Codes bins with the arithmetic coder and reads them back with a separate decoder, then checks
// the bit-cost counter and the context models against worked values. Random bins are described
// once as Bin records and replayed through encode() and decode(), each side keeping context states
// of its own that start out equal. endCodeword() must close the stream before expectDecodes()
// reads it, since the decoder also expects the final terminate bin. The next-state table these
// tests use is filled by a static object before the first test runs.
struct TablesOnce
{
    TablesOnce() { ContextModel::buildNextStateTable(); }
};
const TablesOnce tablesOnce;

// Exposes the held-byte registers of the coder.
struct ProbeCABAC : TEncBinCABAC
{
    int held() const     { return numBufferedBytes; }
    int heldByte() const { return bufferedByte; }
};

// Sets the fractional bit count directly, so that a test can start from an exact value without
// finding bins that add up to it.
struct ProbeCounter : TEncBinCABACCounter
{
    void setFracBits(uint64_t v) { fracBits = v; }
};

enum BinKind { CONTEXT, BYPASS, BYPASS_RUN, TERMINATE };

// One record for every kind of bin. Fields a kind does not use stay 0, and for a bypass run value
// holds all numBins bits.
struct Bin
{
    BinKind  kind;
    uint32_t value;
    int      ctx;      // CONTEXT
    int      numBins;  // BYPASS_RUN
};

const int NUM_TEST_CTX = 8;

// Takes the common interface, so the same records drive the coder, its probe and the cost counter.
void encode(TEncBinIf& enc, ContextModel* ctx, const Bin& b)
{
    switch (b.kind)
    {
    case CONTEXT:    enc.encodeBin(b.value, ctx[b.ctx]); break;
    case BYPASS:     enc.encodeBinEP(b.value); break;
    case BYPASS_RUN: enc.encodeBinsEP(b.value, b.numBins); break;
    case TERMINATE:  enc.encodeBinTrm(b.value); break;
    }
}

// Mirror of encode(): the record supplies the kind, context and length, and the value comes from
// the stream. Context states are updated in place, so bins must be decoded in coding order.
uint32_t decode(CabacDecoder& dec, uint8_t* ctx, const Bin& b)
{
    switch (b.kind)
    {
    case CONTEXT:    return dec.decodeBin(ctx[b.ctx]);
    case BYPASS:     return dec.decodeBypass();
    case BYPASS_RUN: return dec.decodeBypassBins(b.numBins);
    default:         return dec.decodeTerminate();
    }
}

// Context bins follow a per-context skew so states wander over the whole range. Terminate bins are 0:
// a 1 would end the codeword.
std::vector<Bin> randomBins(std::mt19937& rng, int count)
{
    // The probability of a 1 for each context; at 0.9 nearly every bin is a 1 and the state drifts
    // towards strong confidence.
    double skew[NUM_TEST_CTX];
    for (int c = 0; c < NUM_TEST_CTX; c++)
        skew[c] = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    std::vector<Bin> bins;
    for (int i = 0; i < count; i++)
    {
        Bin b = { CONTEXT, 0, 0, 0 };
        // Shares out the kinds: 70% context bins, 15% single bypass, 13% bypass runs and 2%
        // terminate.
        int pick = (int)(rng() % 100);
        if (pick < 70)
        {
            b.ctx = (int)(rng() % NUM_TEST_CTX);
            b.value = std::uniform_real_distribution<double>(0.0, 1.0)(rng) < skew[b.ctx];
        }
        else if (pick < 85)
        {
            b.kind = BYPASS;
            b.value = rng() & 1;
        }
        else if (pick < 98)
        {
            b.kind = BYPASS_RUN;
            // Lengths run from 1 to 32, which keeps the mask shift below between 0 and 31, where
            // it is defined.
            b.numBins = 1 + (int)(rng() % 32);
            b.value = (uint32_t)rng() & (0xffffffffu >> (32 - b.numBins));
        }
        else
            b.kind = TERMINATE;
        bins.push_back(b);
    }
    return bins;
}

void initContexts(std::mt19937& rng, ContextModel* ctx, uint8_t* decoderCtx)
{
    int qp = (int)(rng() % 52);
    for (int c = 0; c < NUM_TEST_CTX; c++)
    {
        ctx[c].init(qp, (int)(rng() & 0xff));
        // The decoder gets the state the encoder computed, so these round trips do not test
        // init(); the Initialisation test does that.
        decoderCtx[c] = ctx[c].state;
    }
}

// Closes a codeword the way a slice ends: end_of_slice bin, flush, stop bit.
void endCodeword(TEncBinCABAC& enc, TComOutputBitstream& bs)
{
    enc.encodeBinTrm(1);
    enc.finish();
    // The stop bit and zeros fill the last byte. Without the alignment, the final bits would
    // remain held and be missing from getBytes().
    bs.write(1, 1);
    bs.writeAlignZero();
}

void expectDecodes(const std::vector<uint8_t>& data, const std::vector<Bin>& bins, uint8_t* decoderCtx,
                   const ContextModel* encoderCtx)
{
    CabacDecoder dec(data);
    // ASSERT leaves only this function, so callers that loop check HasFatalFailure() themselves.
    // Stopping at the first wrong bin matters because everything decoded after it would be wrong
    // too.
    for (size_t i = 0; i < bins.size(); i++)
        ASSERT_EQ(bins[i].value, decode(dec, decoderCtx, bins[i])) << "bin " << i;
    // The 1 that closes the codeword must follow the last bin directly, and must be reached
    // without reading past the data.
    EXPECT_EQ(1u, dec.decodeTerminate());
    EXPECT_FALSE(dec.overrun());
    // Equal final states show that both sides adapted in the same way, even where a difference had
    // not yet changed a bin.
    for (int c = 0; c < NUM_TEST_CTX; c++)
        EXPECT_EQ(encoderCtx[c].state, decoderCtx[c]);
}

} // namespace

TEST(CabacEngine, DecoderReadsBackRandomBins)
{
    std::mt19937 rng(77);
    for (int trial = 0; trial < 40; trial++)
    {
        ContextModel ctx[NUM_TEST_CTX];
        uint8_t decoderCtx[NUM_TEST_CTX];
        initContexts(rng, ctx, decoderCtx);
        std::vector<Bin> bins = randomBins(rng, 1 + (int)(rng() % 20000));

        TComOutputBitstream bs;
        TEncBinCABAC enc;
        enc.init(&bs);
        enc.start();
        for (const Bin& b : bins)
            encode(enc, ctx, b);
        endCodeword(enc, bs);
        expectDecodes(bs.getBytes(), bins, decoderCtx, ctx);
        if (HasFatalFailure())
            return;
    }
}

TEST(CabacEngine, FlushEndsSubstreamAndReopens)
{
    std::mt19937 rng(5);
    ContextModel ctx[NUM_TEST_CTX];
    uint8_t decoderCtx[NUM_TEST_CTX];
    initContexts(rng, ctx, decoderCtx);
    std::vector<Bin> first = randomBins(rng, 3000), second = randomBins(rng, 3000);

    TComOutputBitstream bs;
    TEncBinCABAC enc;
    enc.init(&bs);
    enc.start();
    for (const Bin& b : first)
        encode(enc, ctx, b);
    // No terminate bin is coded by hand here, yet the decoder expects one at the end of the first
    // part, so flush() has to write it.
    enc.flush();
    EXPECT_EQ(0u, bs.getNumHeldBits());
    size_t split = bs.getByteStreamLength();
    ContextModel afterFirst[NUM_TEST_CTX];
    // The second half moves the contexts on, so the states at the split are saved for checking the
    // first part.
    std::copy(ctx, ctx + NUM_TEST_CTX, afterFirst);
    // There is no second start(): flush() must leave the coder ready for a new substream.
    for (const Bin& b : second)
        encode(enc, ctx, b);
    endCodeword(enc, bs);

    std::vector<uint8_t> all = bs.getBytes();
    expectDecodes(std::vector<uint8_t>(all.begin(), all.begin() + split), first, decoderCtx, afterFirst);
    // decoderCtx carries over from the first part, because the flush restarts the arithmetic coder
    // but not the contexts.
    expectDecodes(std::vector<uint8_t>(all.begin() + split, all.end()), second, decoderCtx, ctx);
}

/* Bypass patterns are chosen greedily (the largest one whose lead byte is 0xFF, which keeps
 * the interval just below the pending carry) so that the coder keeps lengthening its held run; random bins then settle the run, with or without a carry.
 * Every settle must write the held byte (plus the carry) and then 0x00 or 0xFF bytes. */
TEST(CabacEngine, CarryPropagatesThroughHeldFFRuns)
{
    int carries = 0, plain = 0, longestRun = 0;
    std::mt19937 rng(99);
    for (int trial = 0; trial < 48; trial++)
    {
        ContextModel ctx[NUM_TEST_CTX];
        uint8_t decoderCtx[NUM_TEST_CTX];
        initContexts(rng, ctx, decoderCtx);
        // Some ordinary bins first, so that each trial enters the search with a different
        // interval.
        std::vector<Bin> bins = randomBins(rng, 50);

        TComOutputBitstream bs;
        ProbeCABAC enc;
        enc.init(&bs);
        enc.start();
        for (const Bin& b : bins)
            encode(enc, ctx, b);

        for (int step = 0; step < 40; step++)
        {
            // Fallback for a step in which no pattern lengthens the run.
            uint32_t chosen = (uint32_t)(rng() & 0xff);
            // The decrement happens after the test, so the body sees 255 down to 0 and the
            // unsigned counter ends the loop without an extra pass.
            for (uint32_t v = 256; v-- > 0;)
            {
                // Each candidate is tried on a scratch coder that takes over the current state but
                // writes to a counter, so neither the real coder nor its output is touched.
                ProbeCABAC trialEnc;
                TComBitCounter sink;
                trialEnc.init(&sink);
                trialEnc.copyState(&enc);
                trialEnc.encodeBinsEP(v, 8);
                if (trialEnc.held() > enc.held())
                {
                    chosen = v;
                    break;
                }
            }
            Bin b = { BYPASS_RUN, chosen, 0, 8 };
            bins.push_back(b);
            encode(enc, ctx, b);
        }

        std::vector<Bin> tail = randomBins(rng, 400);
        for (const Bin& b : tail)
        {
            // Taken before the bin is coded, because a settle changes the registers and appends to
            // the stream.
            int held = enc.held(), heldByte = enc.heldByte();
            size_t before = bs.getByteStreamLength();
            encode(enc, ctx, b);
            bins.push_back(b);
            // A shrinking count means that the pending bytes were written. Runs shorter than 3 are
            // passed over.
            if (held >= 3 && enc.held() < held)
            {
                longestRun = std::max(longestRun, held);
                const uint8_t* out = bs.getByteStream() + before;
                ASSERT_GE(bs.getByteStreamLength() - before, (size_t)held);
                // The first byte shows whether a carry arrived. With 3 bytes held and 0x4A in
                // front, the output is 4B 00 00 with a carry and 4A FF FF without: adding one
                // turns each 0xFF into 0x00.
                bool carry = out[0] == ((heldByte + 1) & 0xff);
                ASSERT_EQ(carry ? (heldByte + 1) & 0xff : heldByte, out[0]);
                for (int i = 1; i < held; i++)
                    ASSERT_EQ(carry ? 0x00 : 0xff, out[i]);
                (carry ? carries : plain)++;
            }
        }
        endCodeword(enc, bs);
        expectDecodes(bs.getBytes(), bins, decoderCtx, ctx);
        if (HasFatalFailure())
            return;
    }
    // Without these checks the test could pass without ever reaching a long run or one of the two
    // outcomes.
    EXPECT_GT(carries, 0);
    EXPECT_GT(plain, 0);
    EXPECT_GE(longestRun, 30);
}

TEST(CabacEngine, EmptyCodewordIsOneBit)
{
    TComOutputBitstream bs;
    TEncBinCABAC enc;
    enc.init(&bs);
    enc.start();
    EXPECT_EQ(0u, enc.getNumWrittenBits());
    // Finishing straight after the start leaves a single zero bit, which is held and not yet a
    // byte.
    enc.finish();
    EXPECT_EQ(1u, bs.getNumberOfWrittenBits());
    EXPECT_EQ(0u, bs.getBytes().size());
    EXPECT_EQ(0, bs.getHeldBits());
}

TEST(CabacEngine, WrittenBitsTrackOutputWithinAByte)
{
    std::mt19937 rng(3);
    ContextModel ctx[NUM_TEST_CTX];
    uint8_t decoderCtx[NUM_TEST_CTX];
    initContexts(rng, ctx, decoderCtx);
    TComOutputBitstream bs;
    TEncBinCABAC enc;
    enc.init(&bs);
    enc.start();
    for (const Bin& b : randomBins(rng, 5000))
        if (b.kind != TERMINATE)
            encode(enc, ctx, b);
    // Must be read before finish(), which moves the pending bits to the stream.
    UInt estimate = enc.getNumWrittenBits();
    enc.finish();
    // Both bounds together: the stream may be at most 1 bit longer than the estimate and at most 9
    // bits shorter.
    EXPECT_LE(bs.getNumberOfWrittenBits(), estimate + 1);
    EXPECT_GE(bs.getNumberOfWrittenBits() + 9, estimate);
}

TEST(CabacCounter, ChargesEntropyBits)
{
    struct Case { BinKind kind; uint8_t state; uint32_t value; int numBins; uint64_t frac; };
    // Costs are in 1/32768 bit, so one bypass bin is 32768. A state is pStateIdx * 2 plus the MPS:
    // 124 is index 62 with MPS 0, which makes a 0 cheap at 954 and a 1 dear at 185123, about 5.6
    // bits.
    const Case cases[] =
    {
        { CONTEXT, 124, 0, 0, 954 },        // MPS at pStateIdx 62
        { CONTEXT, 125, 1, 0, 954 },
        { CONTEXT, 124, 1, 0, 185123 },     // LPS at pStateIdx 62
        { CONTEXT, 0, 0, 0, 31523 },        // equiprobable state
        { CONTEXT, 1, 0, 0, 34297 },
        { TERMINATE, 0, 1, 0, 245691 },
        { TERMINATE, 0, 0, 0, 268 },
        { BYPASS, 0, 1, 0, 32768 },
        { BYPASS_RUN, 0, 0x15, 5, 5 * 32768 },
        { BYPASS_RUN, 0, 0xffffffff, 32, 32ull * 32768 },
    };
    for (const Case& c : cases)
    {
        TComBitCounter sink;
        TEncBinCABACCounter counter;
        counter.init(&sink);
        counter.start();
        ContextModel ctx[NUM_TEST_CTX];
        ctx[0].state = c.state;
        Bin b = { c.kind, c.value, 0, c.numBins };
        encode(counter, ctx, b);
        EXPECT_EQ(c.frac, counter.getFracBits());
        // The shift by 15 rounds down to whole bits: 185123 gives 5.
        EXPECT_EQ((UInt)(c.frac >> 15), counter.getNumWrittenBits());
    }
}

TEST(CabacCounter, MovesContextsLikeTheCoder)
{
    TComOutputBitstream bs;
    TComBitCounter sink;
    TEncBinCABAC coder;
    TEncBinCABACCounter counter;
    coder.init(&bs);
    counter.init(&sink);
    coder.start();
    counter.start();
    // Covers pStateIdx 0 to 62 with either MPS, and both bin values for each. Cost estimates are
    // only useful if the counter's contexts move exactly like the coder's.
    for (int s = 0; s < 126; s++)
        for (UInt bin = 0; bin < 2; bin++)
        {
            ContextModel a, b;
            a.state = b.state = (uint8_t)s;
            coder.encodeBin(bin, a);
            counter.encodeBin(bin, b);
            EXPECT_EQ(a.state, b.state) << s << " " << bin;
        }
}

TEST(CabacCounter, ResetKeepsFractionAndFinishPassesWholeBits)
{
    TComBitCounter sink;
    ProbeCounter counter;
    counter.init(&sink);
    counter.start();
    // 3 * 32768 + 16384 = 114688. The whole bits go to the sink on finish(), and the half bit
    // stays for the next count.
    counter.setFracBits(114688);              // 3.5 bits
    EXPECT_EQ(3u, counter.getNumWrittenBits());
    counter.finish();
    EXPECT_EQ(3u, sink.getNumberOfWrittenBits());
    EXPECT_EQ(16384u, counter.getFracBits());

    counter.setFracBits(114688);
    // A reset drops the 3 whole bits but keeps the half.
    counter.resetBits();
    EXPECT_EQ(16384u, counter.getFracBits());

    TEncBinCABACCounter copy;
    copy.copyState(&counter);
    EXPECT_EQ(16384u, copy.getFracBits());
}

TEST(ContextModel, Initialisation)
{
    struct Case { int qp; int initValue; uint8_t state; };
    // For init value 143 the slope is 8 * 5 - 45 = -5 and the offset 15 * 8 - 16 = 104. At QP 1
    // the slope term is -5 >> 4 = -1, so pre is 103: index 103 - 64 = 39 with MPS 1, state 79.
    // Rounding towards zero would give 81 instead.
    const Case cases[] =
    {
        { 0, 154, 1 }, { 26, 154, 1 }, { 51, 154, 1 },   // pre 64: pStateIdx 0, MPS 1
        { 22, 0, 124 },                                    // pre clipped to 1
        { 51, 255, 125 },                                  // pre clipped to 126
        { 51, 168, 0 },                                    // pre 63
        { 51, 169, 15 },                                   // pre 71
        { 1, 143, 79 },                                    // (-5 * 1) >> 4 rounds down
        { -7, 143, 81 }, { 0, 143, 81 },                   // qp clipped to 0
        { 70, 255, 125 },
    };
    for (const Case& c : cases)
    {
        ContextModel ctx;
        ctx.init(c.qp, c.initValue);
        EXPECT_EQ(c.state, ctx.state) << c.qp << " " << c.initValue;
    }
}

TEST(ContextModel, NextStateTable)
{
    struct Case { uint8_t state; int bin; uint8_t next; };
    // The second index is the bin value itself, not whether it was the likely one. State 20 has
    // MPS 0, so a 1 is the unlikely bin and drops index 10 to 8; in state 21 the same 1 is likely
    // and raises it to 11.
    const Case cases[] =
    {
        { 0, 0, 2 }, { 0, 1, 1 }, { 1, 0, 0 },           // LPS at pStateIdx 0 flips the MPS
        { 124, 0, 124 }, { 124, 1, 76 },                  // saturated MPS; LPS from 62 to 38
        { 20, 1, 16 }, { 21, 1, 23 }, { 21, 0, 17 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.next, ContextModel::m_nextState[c.state][c.bin]) << (int)c.state << " " << c.bin;
}

TEST(ContextModel, ViewsTileTheArrayAndInitFromTheSliceRow)
{
    ContextModel models[MAX_NUM_CTX_MOD];
    int count = 0;
    // Each view takes the next free models and advances count: 1 * 1 * 3, then 1 * 2 * 5, which
    // makes 13.
    ContextModel3DBuffer split(1, 1, NUM_SPLIT_FLAG_CTX, models, count);
    ContextModel3DBuffer cbf(1, 2, NUM_QT_CBF_CTX, models, count);
    EXPECT_EQ(13, count);
    // The second view starts at 3; its second row adds 5 and the element 2, so this is model 10.
    EXPECT_EQ(&models[3 + 5 + 2], &cbf.get(0, 1, 2));

    // The start of the whole table is passed and the slice type picks the row. The two views use
    // different slice types, so a fixed row would show up.
    split.initBuffer(I_SLICE, 30, &INIT_SPLIT_FLAG[0][0]);
    cbf.initBuffer(P_SLICE, 30, &INIT_QT_CBF[0][0]);
    for (int i = 0; i < NUM_SPLIT_FLAG_CTX; i++)
    {
        ContextModel expect;
        expect.init(30, INIT_SPLIT_FLAG[I_SLICE][i]);
        EXPECT_EQ(expect.state, models[i].state);
    }
    ContextModel expect;
    // Entry 5 of the row belongs to the first model of the second group: 1 * 5 + 0.
    expect.init(30, INIT_QT_CBF[P_SLICE][5]);
    EXPECT_EQ(expect.state, cbf.get(0, 1, 0).state);
}

