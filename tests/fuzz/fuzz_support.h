// Shared by the fuzz targets: a private scratch folder, file writing and the abort on a broken property.
#ifndef ZOLT_FUZZ_SUPPORT_H
#define ZOLT_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace zolt_fuzz {

// A folder of this process's own under $TMPDIR (or /tmp), made on the first call, removed at exit.
const std::string &scratchDir();

// Empties the scratch folder, so that nothing one input wrote is seen by the next.
void clearScratch();

// Writes the bytes to the file, created or truncated; aborts when it cannot.
void writeFile(const std::string &path, const uint8_t *data, size_t size);

// Appends the bytes to the file; aborts when it cannot.
void appendFile(const std::string &path, const uint8_t *data, size_t size);

// Reports the broken property and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const char *what);
inline void check(bool holds, const char *what)
{
    if (!holds)
        fail(what);
}

// Reads the input front to back; past its end every value is 0.
class ByteReader
{
public:
    ByteReader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // A value in [lo, hi].
    int range(int lo, int hi) { return lo + (int)(byte() % (unsigned)(hi - lo + 1)); }
    bool flag() { return byte() & 1; }
    const uint8_t *rest() const { return m_data + m_pos; }
    size_t restSize() const { return m_size - m_pos; }
    void skip(size_t n) { m_pos = n < restSize() ? m_pos + n : m_size; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace zolt_fuzz

#endif // ZOLT_FUZZ_SUPPORT_H
