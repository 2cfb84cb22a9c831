// Version report: version string, platform, compiler, pointer width and sample depth of this build.
#include "cli/version.h"
#include "common/base/common.h"

#include <cstdio>

namespace zolt {

// Prints the version through the logger, then the build details of this binary straight to
// standard error.
const char *const g_versionString = "0.1";

void printVersion(const zolt_param_t *param)
{
    zolt_log(param, ZOLT_LOG_INFO, "HEVC encoder version %s\n", g_versionString);
    zolt_log(param, ZOLT_LOG_INFO, "build info ");
    // fprintf bypasses the logger, so the level is tested here to keep the rest of the line quiet
    // too.
    if (param->logLevel < ZOLT_LOG_INFO)
        return;
    fprintf(stderr, "[%s]", ZOLT_SYSTEM_NAME);
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so it is tested first.
    fprintf(stderr, "[clang %d.%d.%d]", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    fprintf(stderr, "[GCC %d.%d.%d]", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    fprintf(stderr, "[%s %s]", ZOLT_COMPILER_ID, ZOLT_COMPILER_VERSION);
#endif
    fprintf(stderr, "[%d bit] 8bpp\n", (int)(8 * sizeof(void *)));
}

} // namespace zolt
