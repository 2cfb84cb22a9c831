// Byte-buffer bit sink: bit packing, alignment and substream splicing.
#include "encoder/bitstream/TComBitStream.h"
#include "encoder/bitstream/NALwrite.h"

namespace zolt {

void TComOutputBitstream::write(UInt bits, UInt numBits)
{
    if (numBits == 0)
        return;

    UInt total = numHeldBits + numBits;
    UInt nextHeld = total & 7;
    uint8_t nextHeldBits = (uint8_t)(bits << (8 - nextHeld));

    if (total < 8)
    {
        heldBits |= nextHeldBits;
        numHeldBits = nextHeld;
        return;
    }

    /* The held byte sits in front of the top (numBits - nextHeld) bits of bits. Those are
     * 8 * numBytes - numHeldBits bits, so the left-aligned held byte moves up by a whole
     * number of bytes. Up to 39 bits are in flight, hence the 64-bit word. */
    UInt numBytes = total >> 3;
    uint64_t word = ((uint64_t)heldBits << (8 * (numBytes - 1))) | ((uint64_t)bits >> nextHeld);
    for (UInt i = numBytes; i > 0; i--)
        bytes.push_back((uint8_t)(word >> (8 * (i - 1))));

    heldBits = nextHeldBits;
    numHeldBits = nextHeld;
}

void TComOutputBitstream::writeAlignOne()
{
    UInt numBits = (8 - numHeldBits) & 7;
    write((1u << numBits) - 1, numBits);
}

void TComOutputBitstream::writeAlignZero()
{
    if (numHeldBits == 0)
        return;
    bytes.push_back(heldBits);
    heldBits = 0;
    numHeldBits = 0;
}

void TComOutputBitstream::writeByteAlignment()
{
    write(1, 1);
    writeAlignZero();
}

void TComOutputBitstream::clear()
{
    bytes.clear();
    heldBits = 0;
    numHeldBits = 0;
}

void TComOutputBitstream::addSubstream(const TComOutputBitstream& other)
{
    for (uint8_t b : other.bytes)
        write(b, 8);
    if (other.numHeldBits)
        write((UInt)(other.heldBits >> (8 - other.numHeldBits)), other.numHeldBits);
}

void TComOutputBitstream::insertAt(const TComOutputBitstream& other, UInt index)
{
    bytes.insert(bytes.begin() + index, other.bytes.begin(), other.bytes.end());
}

UInt TComOutputBitstream::countStartCodeEmulations() const
{
    return countEmulationPreventionBytes(bytes.data(), bytes.size());
}

} // namespace zolt
