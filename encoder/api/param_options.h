// The parameter options: every parameter field that has a command-line name, with its range and setter.
#ifndef ZOLT_PARAM_OPTIONS_H
#define ZOLT_PARAM_OPTIONS_H

#include "zolt.h"

namespace zolt {

struct ParamOption
{
    zolt_param_option_t desc;   // what zolt_param_option returns
    // Stores a checked value: an integer, a flag's field value (1 set, 0 clear), or a size's width and height.
    void (*set)(zolt_param_t &param, int value, int height);
    // Stores a checked number (ZOLT_OPTION_NUMBER options, whose set is null).
    void (*setNumber)(zolt_param_t &param, double value);
};

extern const ParamOption g_paramOptions[];
extern const int g_numParamOptions;

} // namespace zolt

#endif // ZOLT_PARAM_OPTIONS_H
