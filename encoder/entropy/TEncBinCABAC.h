// Binary arithmetic coding engines: the real coder with byte-wise carry and its bit-counting twin.
#ifndef ZOLT_TENCBINCABAC_H
#define ZOLT_TENCBINCABAC_H

#include <cstdint>

#include "common/base/common.h"
#include "encoder/entropy/ContextModel.h"
#include "encoder/bitstream/TComBitStream.h"

namespace zolt {

extern const uint8_t g_lpsTable[64][4];   // [pStateIdx][(range >> 6) & 3]
extern const uint8_t g_renormTable[32];   // [lps >> 3]

class TEncBinCABAC;
class TEncBinCABACCounter;

class TEncBinIf
{
public:

    virtual void init(TComBitIf* bitIf) = 0;
    virtual void uninit() = 0;
    virtual void start() = 0;
    virtual void finish() = 0;
    virtual void copyState(TEncBinIf* other) = 0;
    virtual void flush() = 0;
    virtual void resetBac() = 0;
    virtual void encodePCMAlignBits() = 0;
    virtual void xWritePCMCode(UInt code, UInt length) = 0;
    virtual void resetBits() = 0;
    virtual UInt getNumWrittenBits() = 0;
    virtual void encodeBin(UInt binValue, ContextModel& ctx) = 0;
    virtual void encodeBinEP(UInt binValue) = 0;
    virtual void encodeBinsEP(UInt binValues, int numBins) = 0;
    virtual void encodeBinTrm(UInt binValue) = 0;
    virtual TEncBinCABAC* getTEncBinCABAC() { return NULL; }
    // The counting engine behind this interface, if it is one (its bins need no virtual call).
    virtual TEncBinCABACCounter* getCounter() { return NULL; }
    virtual ~TEncBinIf() {}
};

class TEncBinCABAC : public TEncBinIf
{
public:

    TEncBinCABAC();

    void init(TComBitIf* bitIf) override { this->bitIf = bitIf; }
    void uninit() override                { bitIf = NULL; }
    void start() override;
    void finish() override;
    // Copies the coder registers of other (not its bit sink).
    void copyState(TEncBinIf* other) override;
    // Ends a wavefront substream (terminating bin, stop bit, alignment) and reopens.
    void flush() override;
    void resetBac() override { start(); }
    void encodePCMAlignBits() override;
    void xWritePCMCode(UInt code, UInt length) override { bitIf->write(code, length); }
    void resetBits() override;
    UInt getNumWrittenBits() override;
    void encodeBin(UInt binValue, ContextModel& ctx) override;
    void encodeBinEP(UInt binValue) override;
    // numBins (at most 32) bins, the most significant first.
    void encodeBinsEP(UInt binValues, int numBins) override;
    void encodeBinTrm(UInt binValue) override;
    TEncBinCABAC* getTEncBinCABAC() override { return this; }

    TComBitIf* getBitIf() const { return bitIf; }
    // Fractional bit count of the counting coder, 32768 units per bit.
    uint64_t getFracBits() const { return fracBits; }

protected:

    void writeOut();

    TComBitIf* bitIf;
    uint32_t   low;
    uint32_t   range;
    int        bufferedByte;
    int        numBufferedBytes;
    int        bitsLeft;
    uint64_t   fracBits;
};

// Inline, so that the direct engine below inlines them.
inline void TEncBinCABAC::encodeBin(UInt binValue, ContextModel& ctx)
{
    UInt lps = g_lpsTable[ctx.state >> 1][(range >> 6) & 3];
    range -= lps;

    if (binValue == (UInt)(ctx.state & 1))
    {
        ctx.state = ContextModel::s_nextStateMPS[ctx.state];
        if (range >= 256)
            return;
        range <<= 1;
        low <<= 1;
        bitsLeft--;
    }
    else
    {
        int numBits = g_renormTable[lps >> 3];
        low = (low + range) << numBits;
        range = lps << numBits;
        ctx.state = ContextModel::s_nextStateLPS[ctx.state];
        bitsLeft -= numBits;
    }
    if (bitsLeft < 12)
        writeOut();
}

inline void TEncBinCABAC::encodeBinEP(UInt binValue)
{
    low <<= 1;
    if (binValue)
        low += range;
    bitsLeft--;
    if (bitsLeft < 12)
        writeOut();
}

inline void TEncBinCABAC::encodeBinsEP(UInt binValues, int numBins)
{
    while (numBins > 8)
    {
        numBins -= 8;
        UInt pattern = binValues >> numBins;
        low = (low << 8) + range * pattern;
        binValues -= pattern << numBins;
        bitsLeft -= 8;
        if (bitsLeft < 12)
            writeOut();
    }
    low = (low << numBins) + range * binValues;
    bitsLeft -= numBins;
    if (bitsLeft < 12)
        writeOut();
}

// The coding engine's bins as direct calls, for a run of bins (a residual block) going to a TEncBinCABAC itself
// rather than through the interface.
struct TEncBinDirect
{
    TEncBinCABAC& cabac;

    void encodeBin(UInt binValue, ContextModel& ctx)  { cabac.TEncBinCABAC::encodeBin(binValue, ctx); }
    void encodeBinEP(UInt binValue)                    { cabac.TEncBinCABAC::encodeBinEP(binValue); }
    void encodeBinsEP(UInt binValues, int numBins)     { cabac.TEncBinCABAC::encodeBinsEP(binValues, numBins); }
};

// The counting engine's bins as plain inline calls on a local total: a run of bins (a residual block)
// is counted here and the total handed to the counter afterwards. Kept local, the total stays in a
// register (the context byte stores could alias a member).
struct TEncBinTally
{
    uint64_t fracBits = 0;

    void encodeBin(UInt binValue, ContextModel& ctx)
    {
        const uint32_t step = ContextModel::s_countStep[ctx.state][binValue];
        fracBits += step >> 8;
        ctx.state = (uint8_t)step;
    }
    void encodeBinEP(UInt)                { fracBits += 32768; }
    void encodeBinsEP(UInt, int numBins)  { fracBits += (uint64_t)numBins << 15; }
};

// Counts estimated bits instead of coding; context states move exactly as when coding.
class TEncBinCABACCounter : public TEncBinCABAC
{
public:

    void finish() override;
    UInt getNumWrittenBits() override;
    void encodeBin(UInt binValue, ContextModel& ctx) override
    {
        TEncBinTally tally;
        tally.encodeBin(binValue, ctx);
        fracBits += tally.fracBits;
    }
    void encodeBinEP(UInt) override                { fracBits += 32768; }
    void encodeBinsEP(UInt, int numBins) override  { fracBits += (uint64_t)numBins << 15; }
    void encodeBinTrm(UInt binValue) override;
    TEncBinCABACCounter* getCounter() override     { return this; }
    void add(const TEncBinTally& tally)            { fracBits += tally.fracBits; }
};

} // namespace zolt

#endif // ZOLT_TENCBINCABAC_H
