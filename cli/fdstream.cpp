// Byte streams over file descriptors, so that standard input and output serve like files: a buffered reader
// that seeks regular files only, and a writer that stops at and remembers its first failed write.
#include "cli/fdstream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zolt {

// Lets the name "-" and ordinary files share one reading and one writing path over descriptors.
// FdInBuf refills its buffer in underflow and reports positions corrected for bytes not yet taken;
// OutputFile writes unbuffered and keeps its first error until the next open. Both close only
// descriptors they opened themselves.
bool isStandardStream(const char *name)
{
    return !strcmp(name, "-");
}

FdInBuf::FdInBuf(const char *name)
    : m_fd(isStandardStream(name) ? STDIN_FILENO : ::open(name, O_RDONLY | O_CLOEXEC)), m_owned(!isStandardStream(name))
{
    // When fstat fails both flags stay false, so the input counts as unseekable.
    struct stat st;
    if (m_fd >= 0 && !fstat(m_fd, &st))
    {
        m_seekable = S_ISREG(st.st_mode);
        m_directory = S_ISDIR(st.st_mode);
    }
    setg(m_buf, m_buf, m_buf);
}

FdInBuf::~FdInBuf()
{
    if (m_owned && m_fd >= 0)
        ::close(m_fd);
}

FdInBuf::int_type FdInBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    ssize_t n;
    do
        n = ::read(m_fd, m_buf, sizeof(m_buf));
    while (n < 0 && errno == EINTR);
    // End of file and a read error both return eof; only the error leaves a value in m_error.
    if (n <= 0)
    {
        if (n < 0)
            m_error = errno;
        return traits_type::eof();
    }
    setg(m_buf, m_buf, m_buf + n);
    return traits_type::to_int_type(*gptr());
}

FdInBuf::pos_type FdInBuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode)
{
    const pos_type failed = pos_type(off_type(-1));
    if (!m_seekable)
        return failed;
    off_t target = off;
    int whence = dir == std::ios_base::end ? SEEK_END : SEEK_SET;
    if (dir == std::ios_base::cur)
    {
        off_t here = lseek(m_fd, 0, SEEK_CUR);
        if (here < 0)
            return failed;
        here -= egptr() - gptr(); // bytes buffered but not yet taken
        // A plain position query must keep the buffer: with 65536 bytes read from the start and
        // 100 taken, it returns 100.
        if (!off)
            return pos_type(here);
        target = here + off;
    }
    off_t reached = lseek(m_fd, target, whence);
    if (reached < 0)
        return failed;
    // The buffered bytes belong to the old position, so they are dropped once the descriptor has
    // moved.
    setg(m_buf, m_buf, m_buf);
    return pos_type(reached);
}

FdInBuf::pos_type FdInBuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

bool OutputFile::open(const char *name)
{
    close();
    m_error = 0;
    m_owned = !isStandardStream(name);
    m_fd = m_owned ? ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : STDOUT_FILENO;
    if (m_fd < 0)
        return false;
    struct stat mine, out;
    m_toStdout = !m_owned || (!fstat(m_fd, &mine) && !fstat(STDOUT_FILENO, &out) && mine.st_dev == out.st_dev &&
                              mine.st_ino == out.st_ino);
    return true;
}

bool OutputFile::write(const void *data, size_t bytes)
{
    const char *p = (const char *)data;
    // A write may take only part: of 100 bytes with 60 taken, the next round sends the last 40.
    while (bytes && !m_error)
    {
        ssize_t n = ::write(m_fd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A result of 0 sets no errno, so EIO records the failure and ends the loop.
            m_error = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        bytes -= (size_t)n;
    }
    return !m_error;
}

bool OutputFile::close()
{
    // ::close comes before the m_error test, so the descriptor is released even after a failed
    // write.
    if (m_fd >= 0 && m_owned && ::close(m_fd) && !m_error)
        m_error = errno;
    m_fd = -1;
    return !m_error;
}

} // namespace zolt
