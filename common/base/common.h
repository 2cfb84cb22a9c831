// Basic types, helpers and includes shared by every part of the encoder.
#ifndef ZOLT_COMMON_H
#define ZOLT_COMMON_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "zolt.h"

namespace zolt {

typedef uint8_t pixel;
typedef uint32_t UInt;
typedef uint64_t UInt64;

template<typename T>
inline T Clip3(T minVal, T maxVal, T a) { return std::min<T>(std::max<T>(minVal, a), maxVal); }

inline pixel ClipPel(int v) { return (pixel)Clip3(0, 255, v); }

// floor(log2(v)); 0 for v = 0.
inline uint32_t floorLog2(uint32_t v)
{
    uint32_t n = 0;
    while (v >>= 1)
        n++;
    return n;
}

// Writes "zolt [level]: message" to stderr when level is at most maxLevel: the one log line format of the
// library and the front end.
void logMessage(int maxLevel, int level, const char *fmt, va_list args);

// For tests of the failure paths: while set, zolt_malloc returns null whenever fails() returns true.
void setAllocationFailureHook(bool (*fails)());

} // namespace zolt

/* Logging used inside the library (defined with the parameter code). */
void zolt_log(const zolt_param_t *param, int level, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#define ZOLT_FREE(ptr) do { zolt_free(ptr); (ptr) = NULL; } while (0)

#endif // ZOLT_COMMON_H
