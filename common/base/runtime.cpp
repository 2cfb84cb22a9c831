// Logging, aligned sample memory and the clock, shared by every layer of the library.
#include "common/base/common.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>

using namespace zolt;

extern "C" const int zolt_max_bit_depth = 8;

namespace {

std::atomic<bool (*)()> s_allocationFails{ nullptr };

const char *levelName(int level)
{
    static const char *const names[] = { "error", "warning", "info", "debug" };
    return level >= ZOLT_LOG_ERROR && level <= ZOLT_LOG_DEBUG ? names[level] : "unknown";
}

} // namespace

void zolt::logMessage(int maxLevel, int level, const char *fmt, va_list args)
{
    if (level > maxLevel)
        return;
    fprintf(stderr, "zolt [%s]: ", levelName(level));
    vfprintf(stderr, fmt, args);
}

void zolt_log(const zolt_param_t *param, int level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    logMessage(param->logLevel, level, fmt, args);
    va_end(args);
}

void zolt::setAllocationFailureHook(bool (*fails)())
{
    s_allocationFails.store(fails, std::memory_order_relaxed);
}

void *zolt_malloc(size_t size)
{
    bool (*fails)() = s_allocationFails.load(std::memory_order_relaxed);
    if (fails && fails())
        return NULL;
    void *ptr = NULL;
    if (posix_memalign(&ptr, 32, size ? size : 1))
        return NULL;
    return ptr;
}

void zolt_free(void *ptr)
{
    free(ptr);
}

int64_t zolt_mdate(void)
{
    // Monotonic: elapsed times and rates must not jump when the wall clock is set.
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
