// Parameter records by name: allocation and zolt_param_parse over the parameter option table.
#include "encoder/api/param_options.h"
#include "common/base/textparse.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace zolt;

namespace {

// Applies text values to a parameter record by way of the option table. zolt_param_parse finds the
// row, converts the text by the row's type and calls a setter only once the checks have passed, so
// a refused value leaves the record as it was. zolt_param_option hands out a pointer into the same
// table, which the caller must not free.
const ParamOption *findOption(const char *name)
{
    if (!name || !*name)
        return NULL;
    for (int i = 0; i < g_numParamOptions; i++)
        if (!strcmp(g_paramOptions[i].desc.name, name))
            return &g_paramOptions[i];
    return NULL;
}

// A flag's value: none, or a boolean word. False when the text is none of them.
bool parseFlag(const char *text, bool &on)
{
    static const char *const yes[] = { "", "1", "true", "yes" };
    static const char *const no[] = { "0", "false", "no" };
    on = true;
    // A bare flag carries no text and counts as on, like the empty string in the yes list.
    if (!text)
        return true;
    for (const char *word : yes)
        if (!strcmp(text, word))
            return true;
    on = false;
    for (const char *word : no)
        if (!strcmp(text, word))
            return true;
    return false;
}

// The whole text a finite decimal number within [lo, hi].
bool parseNumber(const char *text, double lo, double hi, double &value)
{
    // strtod would skip leading white space, so " 23" has to be refused before the call.
    if (!text || !*text || isspace((unsigned char)*text))
        return false;
    char *end = NULL;
    value = strtod(text, &end);
    // Trailing text stops end before the terminator, so "23x" fails; strtod also reads "inf" and
    // "nan", which isfinite turns away.
    return *end == 0 && std::isfinite(value) && value >= lo && value <= hi;
}

} // namespace

extern "C" zolt_param_t *zolt_param_alloc(void)
{
    zolt_param_t *param = (zolt_param_t *)malloc(sizeof(zolt_param_t));
    if (param)
        zolt_param_default(param);
    return param;
}

extern "C" void zolt_param_free(zolt_param_t *param)
{
    free(param);
}

extern "C" const zolt_param_option_t *zolt_param_option(const char *name)
{
    const ParamOption *opt = findOption(name);
    return opt ? &opt->desc : NULL;
}

extern "C" int zolt_param_parse(zolt_param_t *param, const char *name, const char *value)
{
    const ParamOption *opt = findOption(name);
    if (!param || !opt)
        return ZOLT_PARAM_BAD_NAME;
    int first = 0, second = 0;
    switch (opt->desc.type)
    {
    case ZOLT_OPTION_NUMBER:
    {
        double number;
        if (!parseNumber(value, opt->desc.minValue, opt->desc.maxValue, number))
            return ZOLT_PARAM_BAD_VALUE;
        opt->setNumber(*param, number);
        // Returns here because set is null for number rows and the shared call at the bottom would
        // go through it.
        return 0;
    }
    case ZOLT_OPTION_INT:
        if (!parseInt(value, opt->desc.minValue, opt->desc.maxValue, first))
            return ZOLT_PARAM_BAD_VALUE;
        break;
    case ZOLT_OPTION_FLAG:
    {
        bool on;
        if (!parseFlag(value, on))
            return ZOLT_PARAM_BAD_VALUE;
        // Turns the given word into the field's value: "no-sao" alone gives on = 1 and stores 0,
        // "no-sao" with "0" stores 1, and "sao" alone stores 1.
        first = on != !strncmp(name, "no-", 3);
        break;
    }
    default:
        // Sizes are judged by checkPictureSize, not by the row's minValue and maxValue; a nonzero
        // result refuses them.
        if (!value || !parsePictureSize(value, first, second) || checkPictureSize(first, second))
            return ZOLT_PARAM_BAD_VALUE;
        break;
    }
    opt->set(*param, first, second);
    return 0;
}
