// Minimal CABAC bin decoder for tests: reads back what the arithmetic coder wrote.
#ifndef ZOLT_TEST_CABAC_DECODER_H
#define ZOLT_TEST_CABAC_DECODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zolt_test {

// Decodes regular, bypass and terminating bins of one arithmetic codeword.
// A context is one byte in the coder's layout: (pStateIdx << 1) | valMps.
class CabacDecoder
{
public:
    // Starts a codeword at bit startBit of data (a new codeword follows PCM samples, for example).
    CabacDecoder(const uint8_t* data, size_t size, size_t startBit = 0);
    explicit CabacDecoder(const std::vector<uint8_t>& data, size_t startBit = 0)
        : CabacDecoder(data.data(), data.size(), startBit) {}

    uint32_t decodeBin(uint8_t& ctxState);
    uint32_t decodeBypass();
    uint32_t decodeBypassBins(int numBins);   // most significant bin first
    uint32_t decodeTerminate();

    // Bits consumed from the stream so far, the 9-bit look-ahead included. After a terminating bin
    // of value 1 this is the position just after the codeword's final (stop) bit.
    size_t bitsRead() const { return m_bitPos; }

    // True when reading has gone past the end of the data.
    bool overrun() const { return m_bitPos > 8 * m_size; }

private:
    uint32_t readBit();
    void renorm();

    const uint8_t* m_data;
    size_t m_size;
    size_t m_bitPos;
    uint32_t m_range;
    uint32_t m_offset;
};

} // namespace zolt_test

#endif // ZOLT_TEST_CABAC_DECODER_H
