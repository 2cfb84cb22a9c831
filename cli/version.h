// Version report of the front end.
#ifndef ZOLT_CLI_VERSION_H
#define ZOLT_CLI_VERSION_H

#include "zolt.h"

namespace zolt {

extern const char *const g_versionString;

// "HEVC encoder version" and "build info" lines through the library logger.
void printVersion(const zolt_param_t *param);

} // namespace zolt

#endif // ZOLT_CLI_VERSION_H
