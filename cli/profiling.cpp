// Loading of the optional profiling library, only from root-owned system library directories.
#include "cli/profiling.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace zolt {

namespace {

// Decides whether a library file may be loaded and, in profiling builds, loads one and creates the
// profiler object from it. initializeKTR walks the candidate paths, filters each through
// isTrustedLibraryPath, opens the library and looks up its create and delete entry points. A null
// ktrbase means that profiling is off, so initializeKTR has to run before the first scope that is
// to be measured.
bool onlyRootCanWrite(const std::string &path, bool directory)
{
    struct stat st;
    // Mode 0755 passes, 0775 fails on the group bit.
    return stat(path.c_str(), &st) == 0 && (directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) &&
           st.st_uid == 0 && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

} // namespace

bool isTrustedLibraryPath(const char *path)
{
    // Rejects the empty string too; path itself must not be null.
    if (path[0] != '/')
        return false;
    // Judge the file itself, not a link to it, and every real directory above it.
    char *real = realpath(path, nullptr);
    if (!real)
        return false;
    std::string p = real;
    // realpath allocated this buffer because its second argument was null.
    free(real);
    if (!onlyRootCanWrite(p, false))
        return false;
    // For /usr/lib/libktr.so this checks /usr/lib, then /usr; stopping at slash 0 keeps slash - 1
    // from wrapping, and the root is checked below.
    for (size_t slash = p.rfind('/'); slash != std::string::npos && slash > 0; slash = p.rfind('/', slash - 1))
        if (!onlyRootCanWrite(p.substr(0, slash), true))
            return false;
    return onlyRootCanWrite("/", true);
}

} // namespace zolt

#ifdef ZOLT_PROFILING

#include <dlfcn.h>

namespace zolt {

KtrBase *ktrbase = nullptr;

namespace {

typedef KtrBase *(*InitKtrUtil_t)(const char *const (*table)[2], int count);
typedef void (*DeleteKtr_t)(KtrBase **base);

DeleteKtr_t s_deleteKtr = nullptr;

const char *const KTRCpuAndGroup[][2] = {
    { "encode_block", "NoGroup" },
    { "read_yuv", "NoGroup" },
    { "write_yuv", "NoGroup" },
    { "bitstream_write", "NoGroup" },
    { "DPB_prepareEncode", "NoGroup" },
    { "FrameEncoder_compressFrame", "NoGroup" },
    { "FrameEncoder_compressRows", "NoGroup" },
    { "TEncCu_xCompressCU", "NoGroup" },
    { "TEncCu_xCompressCU_Depth1", "NoGroup" },
    { "TEncCu_xCompressCU_Depth2", "NoGroup" },
    { "TEncCu_xCompressCU_Depth3", "NoGroup" },
    { "TEncCu_xCompressCU_Depth4", "NoGroup" },
    { "TEncCu_xCompressIntraCU", "NoGroup" },
    { "TEncCu_xCompressIntraCU_Depth1", "NoGroup" },
    { "TEncCu_xCompressIntraCU_Depth2", "NoGroup" },
    { "TEncCu_xCompressIntraCU_Depth3", "NoGroup" },
    { "TEncCu_xCompressIntraCU_Depth4", "NoGroup" },
    { "TEncSearch_xMotionEstimation", "NoGroup" },
};

// Absolute paths only: a bare name would follow LD_LIBRARY_PATH, whose empty entries mean the current directory.
const char *const kLibraryPaths[] = {
    "/usr/lib/libktr.so",
    "/usr/local/lib/libktr.so",
};

void releaseAtExit()
{
    s_deleteKtr(&ktrbase);
}

} // namespace

void initializeKTR()
{
    for (const char *path : kLibraryPaths)
    {
        if (!isTrustedLibraryPath(path))
            continue;
        // RTLD_NOW makes an unresolved function fail here rather than in the middle of a run.
        void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            continue;
        InitKtrUtil_t init = (InitKtrUtil_t)dlsym(lib, "InitKtrUtil");
        s_deleteKtr = (DeleteKtr_t)dlsym(lib, "DeleteKtr");
        if (init && s_deleteKtr)
            ktrbase = init(KTRCpuAndGroup, 35);
        if (ktrbase)
        {
            // The library stays open from here on, since the object's functions live in it.
            atexit(releaseAtExit);
            return;
        }
        dlclose(lib);
    }
}

} // namespace zolt

#endif
