// Bit writer, Exp-Golomb codes, substreams, NAL headers and emulation prevention.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoder/bitstream/TComBitStream.h"
#include "encoder/bitstream/SyntaxElementWriter.h"
#include "encoder/bitstream/NALwrite.h"
#include "encoder/bitstream/AccessUnit.h"

using namespace zolt;

namespace {

// Checks the bit writer, the Exp-Golomb codes and the NAL unit writer against worked examples and
// a deliberately plain second writer. BitByBitWriter receives the same writes as
// TComOutputBitstream and must end with the same bytes and bit count. bitString() spells out a
// stream including the bits that do not yet fill a byte, which lets tests compare streams at any
// alignment. Those held bits sit at the top of their byte, and the helpers rely on that.
typedef std::vector<uint8_t> Bytes;

// Reference writer: one bool per bit.
struct BitByBitWriter
{
    std::vector<bool> bits;

    void write(uint32_t value, int numBits)
    {
        // Starts at the top bit of the field, so the most significant bit goes out first; a width
        // of 0 adds nothing.
        for (int i = numBits - 1; i >= 0; i--)
            bits.push_back((value >> i) & 1);
    }
    Bytes completeBytes() const
    {
        // Only full bytes are returned: 19 bits give 2 bytes and the last 3 are left out, as in
        // getBytes(), which excludes held bits.
        Bytes out(bits.size() / 8, 0);
        // Bit i lands in byte i / 8 counted from the top: bit 9 goes to byte 1, position 6.
        for (size_t i = 0; i < out.size() * 8; i++)
            out[i / 8] |= (uint8_t)(bits[i] << (7 - i % 8));
        return out;
    }
};

std::string bitString(const TComOutputBitstream& bs)
{
    std::string s;
    for (uint8_t b : bs.getBytes())
        for (int i = 7; i >= 0; i--)
            s += (char)('0' + ((b >> i) & 1));
    // Held bits are read from bit 7 downwards: after writing 1101 the held byte is 0xD0 and the
    // loop yields "1101".
    for (UInt i = 0; i < bs.getNumHeldBits(); i++)
        s += (char)('0' + ((bs.getHeldBits() >> (7 - i)) & 1));
    return s;
}

Bytes emulationPrevented(const Bytes& payload)
{
    Bytes out;
    writeEmulationPrevented(out, payload.data(), payload.size());
    return out;
}

} // namespace

TEST(BitWriter, PacksBitsMostSignificantFirst)
{
    struct Write { uint32_t bits; UInt numBits; };
    struct Case { std::vector<Write> writes; Bytes bytes; UInt heldBits; };
    // In the third row 101 is followed by 29 bits that begin with a 0, so the first nibble is 1010
    // and the digits 1234567 follow: A1 23 45 67. In the fourth, 7 + 32 = 39 bits make 4 bytes and
    // leave 7 held.
    const Case cases[] =
    {
        { { { 1, 1 }, { 5, 3 } }, {}, 4 },                         // 1101 held
        { { { 1, 1 }, { 1, 7 } }, { 0x81 }, 0 },                   // a held bit then a 7-bit write
        { { { 5, 3 }, { 0x1234567, 29 } }, { 0xA1, 0x23, 0x45, 0x67 }, 0 },
        { { { 0x7f, 7 }, { 0xffffffff, 32 } }, { 0xff, 0xff, 0xff, 0xff }, 7 },
        { { { 0, 0 }, { 0xAB, 8 }, { 0, 0 } }, { 0xAB }, 0 },
        { { { 3, 2 }, { 0x3ff, 10 }, { 0, 4 } }, { 0xff, 0xf0 }, 0 },
    };
    for (const Case& c : cases)
    {
        TComOutputBitstream bs;
        BitByBitWriter ref;
        for (const Write& w : c.writes)
        {
            bs.write(w.bits, w.numBits);
            ref.write(w.bits, (int)w.numBits);
        }
        EXPECT_EQ(c.bytes, bs.getBytes());
        // Holding the plain writer to the same worked bytes is what lets the random test below use
        // it as the reference.
        EXPECT_EQ(ref.completeBytes(), bs.getBytes());
        EXPECT_EQ(c.heldBits, bs.getNumHeldBits());
        EXPECT_EQ(ref.bits.size(), bs.getNumberOfWrittenBits());
    }
}

TEST(BitWriter, MatchesBitByBitWriterOnRandomWrites)
{
    // The fixed seed makes every run produce the same writes, so a reported trial number can be
    // repeated.
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 200; trial++)
    {
        TComOutputBitstream bs;
        BitByBitWriter ref;
        int numWrites = 1 + (int)(rng() % 300);
        for (int i = 0; i < numWrites; i++)
        {
            UInt numBits = rng() % 33;
            // The value must not have bits above its width: 3 bits use the mask 0xffffffff >> 29 =
            // 7. Width 0 is handled apart because shifting by 32 is undefined.
            uint32_t value = numBits ? (uint32_t)(rng() & (0xffffffffu >> (32 - numBits))) : 0;
            bs.write(value, numBits);
            ref.write(value, (int)numBits);
        }
        ASSERT_EQ(ref.completeBytes(), bs.getBytes()) << "trial " << trial;
        ASSERT_EQ(ref.bits.size(), bs.getNumberOfWrittenBits());
        BitByBitWriter held;
        // Collects the bits after the last full byte, then pads with zeros: of 21 bits, 16 to 20
        // are taken. The held byte must therefore have zeros in its unused low bits, and be 0 when
        // nothing is held.
        for (size_t i = ref.bits.size() / 8 * 8; i < ref.bits.size(); i++)
            held.bits.push_back(ref.bits[i]);
        held.bits.resize(8, false);
        ASSERT_EQ(held.completeBytes()[0], bs.getHeldBits());
    }
}

TEST(BitWriter, Alignment)
{
    TComOutputBitstream bs;
    bs.write(1, 1);
    bs.write(5, 3);
    bs.writeAlignZero();
    EXPECT_EQ(Bytes({ 0xD0 }), bs.getBytes());

    bs.writeAlignOne();                      // aligned: nothing
    EXPECT_EQ(8u, bs.getNumberOfWrittenBits());
    bs.write(0, 5);
    bs.writeAlignOne();                      // three one bits
    EXPECT_EQ(Bytes({ 0xD0, 0x07 }), bs.getBytes());

    bs.writeByteAlignment();                 // a whole byte 1000 0000 when aligned
    // 11, then the one bit and zeros up to the byte end: 1110 0000 = 0xE0.
    bs.write(3, 2);
    bs.writeByteAlignment();
    EXPECT_EQ(Bytes({ 0xD0, 0x07, 0x80, 0xE0 }), bs.getBytes());

    bs.clear();
    EXPECT_EQ(0u, bs.getNumberOfWrittenBits());
}

TEST(BitWriter, AddSubstreamAppendsAllBitsAtAnyAlignment)
{
    TComOutputBitstream sub;
    // 19 bits: two full bytes and 3 held bits, so the appended part must include the unfinished
    // byte.
    sub.write(0xA5C3, 16);
    sub.write(5, 3);
    for (UInt offset = 0; offset < 8; offset++)
    {
        TComOutputBitstream dst;
        // Brings dst to each of the eight alignments: offset 3 writes 0x5a >> 5 = 2, that is 010.
        // Offset 0 writes no bits.
        dst.write(0x5a >> (8 - offset), offset);
        // Built before the append, because bitString(dst) changes with it.
        std::string expect = bitString(dst) + bitString(sub);
        dst.addSubstream(sub);
        EXPECT_EQ(offset + 19, dst.getNumberOfWrittenBits());
        EXPECT_EQ(expect, bitString(dst));
    }
}

TEST(BitWriter, InsertAtAndCopy)
{
    TComOutputBitstream a, b;
    a.write(0x1122, 16);
    b.write(0xAABB, 16);
    b.write(1, 1);                           // held bits are not inserted
    // The position counts bytes, so both full bytes of b go between 0x11 and 0x22.
    a.insertAt(b, 1);
    EXPECT_EQ(Bytes({ 0x11, 0xAA, 0xBB, 0x22 }), a.getBytes());

    TComOutputBitstream c;
    // Assignment must carry the held bit as well: both strings have 17 digits.
    c = b;
    EXPECT_EQ(bitString(b), bitString(c));
}

TEST(BitWriter, BitCounterCountsOnly)
{
    TComBitCounter counter;
    // Goes through the base interface, the way a writer would use a counter in place of a stream.
    // 13 + 3 bits end on a byte boundary, so neither alignment adds anything.
    TComBitIf& sink = counter;
    sink.write(0, 13);
    sink.write(0x7, 3);
    sink.writeAlignZero();
    sink.writeAlignOne();
    EXPECT_EQ(16u, sink.getNumberOfWrittenBits());
    sink.resetBits();
    EXPECT_EQ(0u, sink.getNumberOfWrittenBits());
}

TEST(ElementWriter, ExpGolombCodes)
{
    // 64 bits wide so that one field can hold both 0xfffffffe and the negative values.
    struct Case { int64_t value; bool isSigned; const char* bits; };
    // The code is value + 1 in binary, preceded by one zero for each bit after its leading one: 6
    // gives 111 and so 00111. Signed values are mapped first, positive v to 2v - 1 and the others
    // to -2v: -26 becomes 52, and 53 = 110101 gets five zeros.
    const Case cases[] =
    {
        { 0, false, "1" },
        { 1, false, "010" },
        { 2, false, "011" },
        { 3, false, "00100" },
        { 6, false, "00111" },
        { 7, false, "0001000" },
        { 254, false, "000000011111111" },
        { 0xfffffffeLL, false, "000000000000000000000000000000011111111111111111111111111111111" },
        { 0, true, "1" },
        { 1, true, "010" },
        { -1, true, "011" },
        { 2, true, "00100" },
        { -2, true, "00101" },
        { -26, true, "00000110101" },
    };
    for (const Case& c : cases)
    {
        TComOutputBitstream bs;
        SyntaxElementWriter w;
        w.setBitstream(&bs);
        if (c.isSigned)
            w.xWriteSvlc((int)c.value);
        else
            w.xWriteUvlc((UInt)c.value);
        EXPECT_EQ(std::string(c.bits), bitString(bs)) << c.value;
    }
}

TEST(NalUnit, EmulationPrevention)
{
    // The count covers only the 3s put in front of a payload byte. The 3 added after a payload
    // that ends in two zeros is missing from it: four zeros give two 3s in the output but a count
    // of 1.
    struct Case { Bytes payload; Bytes out; UInt count; };
    const Case cases[] =
    {
        { { 0, 0, 1 }, { 0, 0, 3, 1 }, 1 },
        { { 0, 0, 0, 0 }, { 0, 0, 3, 0, 0, 3 }, 1 },
        { { 0, 0, 4 }, { 0, 0, 4 }, 0 },
        { { 0, 0, 2, 0, 0, 3, 0x80 }, { 0, 0, 3, 2, 0, 0, 3, 3, 0x80 }, 2 },
        { { 0, 0, 0, 0, 0, 0 }, { 0, 0, 3, 0, 0, 3, 0, 0, 3 }, 2 },
        { { 0x12, 0, 0 }, { 0x12, 0, 0, 3 }, 0 },
        { { 0, 0x80, 0, 0, 0x80 }, { 0, 0x80, 0, 0, 0x80 }, 0 },
        { {}, {}, 0 },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.out, emulationPrevented(c.payload));
        TComOutputBitstream bs;
        for (uint8_t b : c.payload)
            bs.write(b, 8);
        EXPECT_EQ(c.count, bs.countStartCodeEmulations());
    }
}

TEST(NalUnit, HeaderAndPayload)
{
    // The first header byte is the unit type shifted left by one and the second is temporalId + 1:
    // the SPS, type 33, gives 0x42 0x01, and temporal id 2 gives 0x03.
    struct Case { NalUnitType type; int temporalId; Bytes header; };
    const Case cases[] =
    {
        { NAL_UNIT_VPS, 0, { 0x40, 0x01 } },
        { NAL_UNIT_SPS, 0, { 0x42, 0x01 } },
        { NAL_UNIT_PPS, 0, { 0x44, 0x01 } },
        { NAL_UNIT_CODED_SLICE_IDR_W_RADL, 0, { 0x26, 0x01 } },
        { NAL_UNIT_SUFFIX_SEI, 0, { 0x50, 0x01 } },
        { NAL_UNIT_CODED_SLICE_TRAIL_N, 2, { 0x00, 0x03 } },
    };
    for (const Case& c : cases)
    {
        OutputNALUnit nalu(c.type, c.temporalId);
        // The payload 00 00 01 would look like a start code, and the trailing bits add 0x80; the
        // stored unit must therefore hold 00 00 03 01 80 after its header.
        nalu.bitstream.write(0, 16);
        nalu.bitstream.write(1, 8);
        writeRBSPTrailingBits(nalu.bitstream);
        Bytes expect = c.header;
        expect.insert(expect.end(), { 0, 0, 3, 1, 0x80 });

        AccessUnit au;
        au.push_back(nalu);
        ASSERT_EQ(1u, au.size());
        EXPECT_EQ(c.type, au.front()->nalUnitType);
        EXPECT_EQ(c.temporalId, au.front()->temporalId);
        EXPECT_EQ(expect, au.front()->data);
    }
}
