// Arithmetic coder: range subdivision, deferred carry over buffered 0xFF bytes, bit counting.
#include "encoder/entropy/TEncBinCABAC.h"

namespace zolt {

TEncBinCABAC::TEncBinCABAC()
    : bitIf(NULL), low(0), range(510), bufferedByte(0xff), numBufferedBytes(0), bitsLeft(23), fracBits(0)
{
}

void TEncBinCABAC::start()
{
    // fracBits is left alone: reopening the coder does not discard an estimate.
    low = 0;
    range = 510;
    bitsLeft = 23;
    numBufferedBytes = 0;
    bufferedByte = 0xff;
}

void TEncBinCABAC::finish()
{
    // The bit just above the window of 32 - bitsLeft bits is a carry. It raises the held byte by
    // one and turns the 0xFF run behind it into zeros.
    if (low >> (32 - bitsLeft))
    {
        bitIf->write(bufferedByte + 1, 8);
        while (numBufferedBytes > 1)
        {
            bitIf->write(0x00, 8);
            numBufferedBytes--;
        }
        low -= 1 << (32 - bitsLeft);
    }
    else
    {
        if (numBufferedBytes > 0)
            bitIf->write(bufferedByte, 8);
        while (numBufferedBytes > 1)
        {
            bitIf->write(0xff, 8);
            numBufferedBytes--;
        }
    }
    bitIf->write(low >> 8, 24 - bitsLeft);
}

void TEncBinCABAC::copyState(TEncBinIf* other)
{
    // other must be backed by a TEncBinCABAC, since the interface's default returns NULL.
    TEncBinCABAC* src = other->getTEncBinCABAC();
    low = src->low;
    range = src->range;
    bitsLeft = src->bitsLeft;
    bufferedByte = src->bufferedByte;
    numBufferedBytes = src->numBufferedBytes;
    fracBits = src->fracBits;
}

void TEncBinCABAC::flush()
{
    encodeBinTrm(1);
    finish();
    bitIf->write(1, 1);
    bitIf->writeAlignZero();
    // finish() leaves the registers and the held-byte count as they are, so the next substream
    // needs this restart.
    start();
}

void TEncBinCABAC::encodePCMAlignBits()
{
    // Nothing restarts the coder here, so resetBac() must run after the raw PCM codes and before
    // the next arithmetic bin.
    finish();
    bitIf->write(1, 1);
    bitIf->writeAlignZero();
}

void TEncBinCABAC::resetBits()
{
    low = 0;
    bitsLeft = 23;
    numBufferedBytes = 0;
    bufferedByte = 0xff;
    // Only whole bits are dropped; the fraction below 32768 carries into the next count.
    fracBits &= 32767;
}

UInt TEncBinCABAC::getNumWrittenBits()
{
    return bitIf->getNumberOfWrittenBits() + 8 * numBufferedBytes + 23 - bitsLeft;
}

void TEncBinCABAC::encodeBinTrm(UInt binValue)
{
    range -= 2;
    if (binValue)
    {
        low += range;
        low <<= 7;
        // The terminating bin's interval is always 2 wide, so seven shifts bring the range back to
        // 256.
        range = 2 << 7;
        bitsLeft -= 7;
    }
    else if (range >= 256)
        return;
    else
    {
        low <<= 1;
        range <<= 1;
        bitsLeft--;
    }
    if (bitsLeft < 12)
        writeOut();
}

/* Emits the byte above the working window. A 0xFF byte may still receive a carry, so it
 * only lengthens the held run; any other byte settles the held bytes with its carry. */
void TEncBinCABAC::writeOut()
{
    // Up to nine bits come out, bit 8 being the carry. With bitsLeft at 11 the shift is 13, and
    // the mask below then keeps those 13 low bits.
    UInt leadByte = low >> (24 - bitsLeft);
    bitsLeft += 8;
    low &= 0xffffffffu >> bitsLeft;

    if (leadByte == 0xff)
        numBufferedBytes++;
    else if (numBufferedBytes > 0)
    {
        UInt carry = leadByte >> 8;
        UInt byte = bufferedByte + carry;
        bufferedByte = leadByte & 0xff;
        bitIf->write(byte, 8);
        // With a carry the held 0xFF bytes become 0x00, otherwise they stay 0xFF. The loop stops
        // at one because the new lead byte is now the held one.
        byte = (0xff + carry) & 0xff;
        while (numBufferedBytes > 1)
        {
            bitIf->write(byte, 8);
            numBufferedBytes--;
        }
    }
    else
    {
        numBufferedBytes = 1;
        bufferedByte = leadByte;
    }
}

void TEncBinCABACCounter::finish()
{
    // Passes on whole bits only: 100000 units give 3 bits and leave 1696.
    bitIf->write(0, (UInt)(fracBits >> 15));
    fracBits &= 32767;
}

UInt TEncBinCABACCounter::getNumWrittenBits()
{
    return bitIf->getNumberOfWrittenBits() + (UInt)(fracBits >> 15);
}

void TEncBinCABACCounter::encodeBinTrm(UInt binValue)
{
    // Index 126 is pStateIdx 63 with MPS 0, so a 0 bin is charged as the likely symbol.
    fracBits += ContextModel::s_entropyBits[126 ^ binValue];
}

} // namespace zolt
