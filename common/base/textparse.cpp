// Strict parsing of option values (decimal numbers, picture sizes) and the picture size limits.
#include "common/base/textparse.h"
#include "zolt.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zolt {

// Converts option text to integers, failing on trailing characters or values out of range and
// writing the outputs only on success. A picture size is split at its first 'x' and both halves go
// through the digit parser; whether it can be coded is a separate check that returns a reason.
bool parseInt(const char *text, int minValue, int maxValue, int &value)
{
    if (!text || !*text || (*text != '-' && *text != '+' && (*text < '0' || *text > '9')))
        return false;
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || *end || v < minValue || v > maxValue)
        return false;
    value = (int)v;
    return true;
}

bool parseDigits(const char *begin, const char *end, int64_t limit, int64_t &value)
{
    if (begin == end)
        return false;
    int64_t v = 0;
    for (const char *c = begin; c != end; c++)
    {
        if (*c < '0' || *c > '9')
            return false;
        v = v * 10 + (*c - '0');
        // Testing after each digit stops long input before v can overflow, given a limit far below
        // INT64_MAX, such as INT_MAX.
        if (v > limit)
            return false;
    }
    value = v;
    return true;
}

bool parsePictureSize(const char *text, int &width, int &height)
{
    const char *x = strchr(text, 'x');
    int64_t w, h;
    if (!x || !parseDigits(text, x, INT_MAX, w) ||
        !parseDigits(x + 1, x + 1 + strlen(x + 1), INT_MAX, h))
        return false;
    width = (int)w;
    height = (int)h;
    return true;
}

const char *checkPictureSize(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0)
        return "width and height must be greater than 0";
    // The OR has its low bit set when either side is odd.
    if ((width | height) & 1)
        return "width and height must be even for 4:2:0";
    if (width > ZOLT_MAX_PICTURE_SIDE || height > ZOLT_MAX_PICTURE_SIDE || width * height > ZOLT_MAX_LUMA_SAMPLES)
        return "larger than the largest HEVC picture (16888 per side, 35651584 luma samples)";
    return nullptr;
}

} // namespace zolt
