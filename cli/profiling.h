// Optional event profiling hooks: compiled out unless the build enables ZOLT_PROFILING.
#ifndef ZOLT_CLI_PROFILING_H
#define ZOLT_CLI_PROFILING_H

#include <cstdint>

namespace zolt {

// True for an absolute path to a regular file that only root can change: the file and every directory above it
// are owned by root and writable by no one else.
bool isTrustedLibraryPath(const char *path);

// Event numbers of the hooked regions.
enum ProfileEvent
{
    PROFILE_READ_YUV = 1,
    PROFILE_WRITE_YUV = 2,
    PROFILE_BITSTREAM_WRITE = 3,
};

#ifdef ZOLT_PROFILING

// Entry points and object of the profiling library; the object's first member is its operation table.
struct KtrOps
{
    uint16_t (*handle)(void *self, int event);
    void (*start)(void *self, uint16_t handle);
    void (*end)(void *self, uint16_t handle);
};

struct KtrBase
{
    const KtrOps *ops;
};

extern KtrBase *ktrbase;

// Loads the library from trusted system directories only; leaves ktrbase null when anything is missing.
void initializeKTR();

class ProfileScope
{
public:
    explicit ProfileScope(int event)
    {
        if (ktrbase)
        {
            m_handle = ktrbase->ops->handle(ktrbase, event);
            ktrbase->ops->start(ktrbase, m_handle);
        }
    }
    ~ProfileScope()
    {
        if (ktrbase)
            ktrbase->ops->end(ktrbase, m_handle);
    }
    ProfileScope(const ProfileScope &) = delete;
    ProfileScope &operator=(const ProfileScope &) = delete;

private:
    uint16_t m_handle = 0;
};

#define ZOLT_PROFILE_CAT2(a, b) a##b
#define ZOLT_PROFILE_CAT(a, b) ZOLT_PROFILE_CAT2(a, b)
#define ZOLT_PROFILE_SCOPE(event) zolt::ProfileScope ZOLT_PROFILE_CAT(profileScope_, __LINE__)(event)

#else

inline void initializeKTR() {}
#define ZOLT_PROFILE_SCOPE(event) do {} while (0)

#endif

} // namespace zolt

#endif // ZOLT_CLI_PROFILING_H
