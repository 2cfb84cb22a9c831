// Scratch folder, file writing and the abort on a broken property for the fuzz targets.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>
#include <vector>

namespace zolt_fuzz {

namespace {

std::string g_scratch;

// rmdir takes only an empty folder, hence the clearing first. abort does not run exit handlers, so
// after fail the folder stays.
void removeScratch()
{
    clearScratch();
    rmdir(g_scratch.c_str());
}

void storeFile(const std::string &path, const uint8_t *data, size_t size, const char *mode)
{
    FILE *f = fopen(path.c_str(), mode);
    // Buffered bytes may leave the process only in fclose, so its result counts as much as that of
    // fwrite.
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0)
        fail("cannot write a file");
}

} // namespace

const std::string &scratchDir()
{
    if (g_scratch.empty())
    {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zolt-fuzz-XXXXXX";
        // mkdtemp overwrites the X characters in place, so it needs a writable, terminated copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            fail("cannot make the scratch folder");
        g_scratch = name.data();
        atexit(removeScratch);
    }
    return g_scratch;
}

void clearScratch()
{
    DIR *dir = opendir(scratchDir().c_str());
    if (!dir)
        return;
    // Names are gathered first because deleting entries during a readdir scan can leave it
    // unspecified what the scan returns.
    std::vector<std::string> names;
    while (const dirent *e = readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(g_scratch + "/" + e->d_name);
    closedir(dir);
    // rmdir catches empty subfolders, which unlink refuses; one with contents stays.
    for (const std::string &n : names)
        if (unlink(n.c_str()) != 0)
            rmdir(n.c_str());
}

void writeFile(const std::string &path, const uint8_t *data, size_t size)
{
    storeFile(path, data, size, "wb");
}

void appendFile(const std::string &path, const uint8_t *data, size_t size)
{
    storeFile(path, data, size, "ab");
}

void fail(const char *what)
{
    fprintf(stderr, "zolt fuzz: %s\n", what);
    abort();
}

} // namespace zolt_fuzz
