// Fuzz target: zolt_param_parse on name/value pairs from the input (NUL-separated; a value of one 0x01 byte
// stands for a null value), checking the documented contract of each call, then the checks of the record.
#include "fuzz_support.h"

#include "encoder/api/param.h"
#include "zolt.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zolt_fuzz::check;

// The list starts with one empty token and each NUL opens another, so empty input still gives one
// empty name; qp, NUL, 30 gives two tokens, one pair. The loop ends as soon as a 128th token is
// opened, which therefore stays empty.
std::vector<std::string> tokensOf(const uint8_t *data, size_t size)
{
    std::vector<std::string> tokens(1);
    for (size_t i = 0; i < size && tokens.size() < 128; i++)
    {
        if (data[i])
            tokens.back() += (char)data[i];
        else
            tokens.emplace_back();
    }
    return tokens;
}

// What one accepted call must have stored.
void checkStored(const zolt_param_option_t &opt, const zolt_param_t &p, const char *name, const char *value)
{
    const int v = opt.get(&p);
    switch (opt.type)
    {
    case ZOLT_OPTION_INT:
    {
        check(value != nullptr, "an integer option took a null value");
        // strtol sets errno on overflow but does not clear it on success, so a leftover from an
        // earlier call would fail a good value.
        errno = 0;
        char *end;
        const long parsed = strtol(value, &end, 10);
        check(v >= opt.minValue && v <= opt.maxValue, "an integer option stored a value out of its range");
        // The comparison is made in long: where that has 64 bits, 4294967297 does not pass for a
        // stored 1.
        check(*end == '\0' && !errno && parsed == v, "an integer option stored another value than given");
        break;
    }
    case ZOLT_OPTION_FLAG:
        check(v == 0 || v == 1, "a flag stored neither 0 nor 1");
        // With no value the name alone decides: no-wpp must store 0, a name without the prefix 1.
        if (!value || !*value)
            check(v == (strncmp(name, "no-", 3) ? 1 : 0), "a flag without a value stored the wrong state");
        break;
    case ZOLT_OPTION_SIZE:
        // The side limit alone would admit 16888x16888, 285204544 samples, so the product is held
        // to the 35651584 limit as well.
        check(p.sourceWidth == v && p.sourceWidth >= 2 && p.sourceHeight >= 2 && p.sourceWidth % 2 == 0 &&
                  p.sourceHeight % 2 == 0 && p.sourceWidth <= ZOLT_MAX_PICTURE_SIDE &&
                  p.sourceHeight <= ZOLT_MAX_PICTURE_SIDE &&
                  (int64_t)p.sourceWidth * p.sourceHeight <= ZOLT_MAX_LUMA_SAMPLES,
              "a picture size out of the limits was stored");
        break;
    default:
        zolt_fuzz::fail("an option of an unknown type");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> tokens = tokensOf(data, size);
    zolt_param_t *p = zolt_param_alloc();
    check(p != nullptr, "no parameter record");
    // One record takes the pairs in turn, so later calls meet the values that earlier ones stored.
    for (size_t i = 0; i < tokens.size(); i += 2)
    {
        const char *name = tokens[i].c_str();
        // An odd number of tokens leaves the last name without a partner, which also counts as a
        // null value.
        const bool nullValue = i + 1 >= tokens.size() || tokens[i + 1] == "\x01";
        const char *value = nullValue ? nullptr : tokens[i + 1].c_str();
        zolt_param_t before; // byte copy: the comparison covers the padding too
        memcpy(&before, p, sizeof(before));
        const int r = zolt_param_parse(p, name, value);
        const zolt_param_option_t *opt = zolt_param_option(name);
        check(r == 0 || r == ZOLT_PARAM_BAD_NAME || r == ZOLT_PARAM_BAD_VALUE, "an undocumented result");
        // A bad value must still have a description; with r at 0 this also guarantees that opt can
        // be dereferenced below.
        check((r == ZOLT_PARAM_BAD_NAME) == !opt, "the result disagrees with the option's description");
        if (r)
            check(!memcmp(&before, p, sizeof(before)), "a refused call changed the record");
        else
            checkStored(*opt, *p, name, value);
    }
    check(zolt_param_parse(nullptr, "qp", "1") == ZOLT_PARAM_BAD_NAME, "a null record was not refused");
    p->logLevel = ZOLT_LOG_NONE;
    zolt_check_params(p);
    zolt_param_free(p);
    return 0;
}
