// Byte streams over file descriptors, so that standard input and output serve like files: a buffered reader
// that seeks regular files only, and a writer that stops at and remembers its first failed write.
#ifndef ZOLT_CLI_FDSTREAM_H
#define ZOLT_CLI_FDSTREAM_H

#include <cstddef>
#include <streambuf>

namespace zolt {

// The name that stands for standard input (as an input) or standard output (as the bitstream).
bool isStandardStream(const char *name);

class FdInBuf : public std::streambuf
{
public:
    // Opens the file, or takes standard input for "-"; test isOpen.
    explicit FdInBuf(const char *name);
    ~FdInBuf() override;

    bool isOpen() const { return m_fd >= 0; }
    bool isDirectory() const { return m_directory; }
    // Only a regular file has a size and a position; a pipe or terminal is read front to back.
    bool seekable() const { return m_seekable; }
    // errno of the read that failed, 0 while none has.
    int error() const { return m_error; }

protected:
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    int m_fd;
    bool m_owned;
    bool m_seekable = false;
    bool m_directory = false;
    int m_error = 0;
    char m_buf[1 << 16];

    FdInBuf(const FdInBuf &) = delete;
    FdInBuf &operator=(const FdInBuf &) = delete;
};

class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile() { close(); }

    // Creates or truncates the file, or takes standard output for "-"; false (errno set) when it cannot.
    bool open(const char *name);
    // Writes everything unless a write has failed already; false after any failure.
    bool write(const void *data, size_t bytes);
    // Closes a file (standard output stays open); false when anything written was lost.
    bool close();

    bool failed() const { return m_error != 0; }
    int error() const { return m_error; }
    // The bytes reach standard output: "-", or a name of the file or pipe standard output already is.
    bool isStandardOutput() const { return m_toStdout; }

private:
    int m_fd = -1;
    bool m_owned = false;
    bool m_toStdout = false;
    int m_error = 0;

    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
};

} // namespace zolt

#endif // ZOLT_CLI_FDSTREAM_H
