// Bit sinks: the abstract interface, a growable byte buffer and a pure bit counter.
#ifndef ZOLT_TCOMBITSTREAM_H
#define ZOLT_TCOMBITSTREAM_H

#include <cstdint>
#include <vector>

#include "common/base/common.h"

namespace zolt {

class TComBitIf
{
public:

    virtual void writeAlignOne() {}
    virtual void writeAlignZero() {}
    virtual void write(UInt bits, UInt numBits) = 0;
    virtual void resetBits() = 0;
    virtual UInt getNumberOfWrittenBits() const = 0;
    virtual ~TComBitIf() {}
};

// Completed bytes in order plus up to seven held bits, left-aligned in heldBits.
class TComOutputBitstream : public TComBitIf
{
public:

    TComOutputBitstream() : numHeldBits(0), heldBits(0) {}

    // Appends the numBits (0..32) low bits of bits, most significant first.
    void write(UInt bits, UInt numBits) override;
    void writeAlignOne() override;
    void writeAlignZero() override;
    // A single 1 bit followed by zero bits up to the byte boundary.
    void writeByteAlignment();
    void resetBits() override {}
    UInt getNumberOfWrittenBits() const override { return (UInt)(8 * bytes.size()) + numHeldBits; }

    const uint8_t* getByteStream() const { return bytes.data(); }
    UInt getByteStreamLength() const { return (UInt)bytes.size(); }
    const std::vector<uint8_t>& getBytes() const { return bytes; }
    UInt getNumHeldBits() const { return numHeldBits; }
    uint8_t getHeldBits() const { return heldBits; }

    void clear();
    // Appends all bits of other; this stream need not be byte-aligned.
    void addSubstream(const TComOutputBitstream& other);
    // Inserts the completed bytes of other before byte index.
    void insertAt(const TComOutputBitstream& other, UInt index);
    // Emulation prevention bytes the NAL writer will add to the completed bytes.
    UInt countStartCodeEmulations() const;

private:

    std::vector<uint8_t> bytes;
    UInt                 numHeldBits;
    uint8_t              heldBits;
};

class TComBitCounter : public TComBitIf
{
public:

    TComBitCounter() : numBits(0) {}

    void write(UInt, UInt n) override { numBits += n; }
    void resetBits() override { numBits = 0; }
    UInt getNumberOfWrittenBits() const override { return numBits; }

private:

    UInt numBits;
};

} // namespace zolt

#endif // ZOLT_TCOMBITSTREAM_H
