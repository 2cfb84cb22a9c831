// Strict parsing of option values (decimal numbers, picture sizes) and the picture size limits.
#ifndef ZOLT_TEXTPARSE_H
#define ZOLT_TEXTPARSE_H

#include <cstdint>

namespace zolt {

// Whole text must be a decimal integer (optional sign) within [minValue, maxValue].
bool parseInt(const char *text, int minValue, int maxValue, int &value);

// Digits only in [begin, end), at least one, value at most limit.
bool parseDigits(const char *begin, const char *end, int64_t limit, int64_t &value);

// "WxH" with digits only; the size itself is checked by checkPictureSize.
bool parsePictureSize(const char *text, int &width, int &height);

// Null when a 4:2:0 picture of this size can be coded, otherwise the reason.
const char *checkPictureSize(int64_t width, int64_t height);

} // namespace zolt

#endif // ZOLT_TEXTPARSE_H
