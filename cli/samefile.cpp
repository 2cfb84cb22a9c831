// Whether two file names lead to the same file, so that no output overwrites the input or another output.
#include "cli/samefile.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace zolt {

namespace {

// The directory resolved (links, "." and "..") followed by the last component; empty when the directory is not there.
std::string resolvedPath(const char *name)
{
    const char *slash = strrchr(name, '/');
    std::string dir = !slash ? "." : slash == name ? "/" : std::string(name, slash - name);
    char resolved[PATH_MAX];
    if (!realpath(dir.c_str(), resolved))
        return "";
    return std::string(resolved) + "/" + (slash ? slash + 1 : name);
}

} // namespace

bool sameFile(const char *a, const char *b, bool anyKind)
{
    struct stat sa, sb;
    bool aExists = !stat(a, &sa);
    bool bExists = !stat(b, &sb);
    if (aExists && bExists)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && (anyKind || S_ISREG(sa.st_mode));
    if (aExists || bExists)
        return false;
    std::string path = resolvedPath(a);
    return !path.empty() && path == resolvedPath(b);
}

} // namespace zolt
