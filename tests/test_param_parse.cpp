// Parameters by name: zolt_param_parse over every option of the table, its error codes, records from the library.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "zolt.h"
#include "encoder/api/param_options.h"

using namespace zolt;

namespace {

// One row of the parsing table. A row with result 0 must supply a predicate, because the test
// calls it without checking that it is set; a refused row can leave it null, since the test then
// compares the whole record instead.
struct ParseCase
{
    const char *name;
    // Null and empty both mean "no value given": a flag takes them as a plain switch, as in the
    // "no-wpp" and "no-sao" rows, while "qp" refuses both.
    const char *value;
    int result;
    std::function<bool(const zolt_param_t &)> stored; // checked on success; on failure the record must be unchanged
};

// The value "0" on "no-amp" negates twice and so turns the field on. The position of a row is also
// its test name, so a row inserted in the middle renames the ones after it.
const ParseCase kCases[] = {
    { "qp", "30", 0, [](const zolt_param_t &p) { return p.rc.qp == 30; } },
    { "qp", "+7", 0, [](const zolt_param_t &p) { return p.rc.qp == 7; } },
    { "keyint", "1", 0, [](const zolt_param_t &p) { return p.keyframeMax == 1; } },
    { "bitrate", "800000", 0, [](const zolt_param_t &p) { return p.rc.bitrate == 800000; } },
    { "ctu", "32", 0, [](const zolt_param_t &p) { return p.maxCUSize == 32u; } },
    { "no-wpp", nullptr, 0, [](const zolt_param_t &p) { return p.bEnableWavefront == 0; } },
    { "no-sao", "", 0, [](const zolt_param_t &p) { return p.bEnableSAO == 0; } },
    { "wpp", "false", 0, [](const zolt_param_t &p) { return p.bEnableWavefront == 0; } },
    { "no-amp", "0", 0, [](const zolt_param_t &p) { return p.bEnableAMP == 1; } },
    { "ssim", nullptr, 0, [](const zolt_param_t &p) { return p.bEnableSsim == 1; } },
    { "early-skip", "yes", 0, [](const zolt_param_t &p) { return p.bEnableEarlySkip == 1; } },
    { "input-res", "202x138", 0, [](const zolt_param_t &p) { return p.sourceWidth == 202 && p.sourceHeight == 138; } },
    { "crf", "23.5", 0, [](const zolt_param_t &p) { return p.crf == 23.5 && p.rc.rateControlMode == ZOLT_RC_CRF; } },
    { "fast-split-noise", "0.75", 0, [](const zolt_param_t &p) { return p.fastSplitNoise == 0.75; } },
    { "no-scenecut", nullptr, 0, [](const zolt_param_t &p) { return p.scenecutThreshold == 0; } },
    { "scenecut", "70", 0, [](const zolt_param_t &p) { return p.scenecutThreshold == 70; } },
    { "qp", "52", ZOLT_PARAM_BAD_VALUE, nullptr },
    { "qp", "-1", ZOLT_PARAM_BAD_VALUE, nullptr },
    { "qp", "3x", ZOLT_PARAM_BAD_VALUE, nullptr },
    { "qp", "", ZOLT_PARAM_BAD_VALUE, nullptr },
    { "qp", nullptr, ZOLT_PARAM_BAD_VALUE, nullptr },
    { "threads", "99999999999", ZOLT_PARAM_BAD_VALUE, nullptr },
    { "sao", "maybe", ZOLT_PARAM_BAD_VALUE, nullptr },
    { "input-res", "17x16", ZOLT_PARAM_BAD_VALUE, nullptr },
    { "input-res", "16x", ZOLT_PARAM_BAD_VALUE, nullptr },
    { "input-res", "16888x16888", ZOLT_PARAM_BAD_VALUE, nullptr },
    { "input-res", nullptr, ZOLT_PARAM_BAD_VALUE, nullptr },
    { "", "1", ZOLT_PARAM_BAD_NAME, nullptr },
    { nullptr, "1", ZOLT_PARAM_BAD_NAME, nullptr },
    { "--qp", "30", ZOLT_PARAM_BAD_NAME, nullptr },
    { "QP", "30", ZOLT_PARAM_BAD_NAME, nullptr },
    { "cpuid", "1", ZOLT_PARAM_BAD_NAME, nullptr },   // a front-end option, not a parameter
    { "frames", "1", ZOLT_PARAM_BAD_NAME, nullptr },
};

class ParamParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ParamParse, ResultAndRecord)
{
    const ParseCase &c = GetParam();
    zolt_param_t *p = zolt_param_alloc();
    ASSERT_NE(p, nullptr);
    // Copied before the call, so a refused value can be shown to have left the record as it was.
    zolt_param_t before = *p;
    EXPECT_EQ(zolt_param_parse(p, c.name, c.value), c.result);
    // Branches on the expected code, not the returned one, so a wrong return is reported together
    // with its effect on the record.
    if (c.result)
        EXPECT_EQ(memcmp(&before, p, sizeof(before)), 0) << "record changed";
    else
        EXPECT_TRUE(c.stored(*p));
    zolt_param_free(p);
}

// Names come from the index because option names repeat and contain dashes, which gtest does not
// accept in a test name.
INSTANTIATE_TEST_SUITE_P(Table, ParamParse, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ParseCase> &info) { return std::to_string(info.index); });

// Every integer option stores both ends of its range (read back through the option's getter) and refuses
// their neighbours; every flag pair sets and clears its field.
TEST(ParamParseTable, EveryOptionRoundTrips)
{
    // One record serves the whole table and is not reset between options, so each check reads back
    // through the option that has just been parsed.
    zolt_param_t p;
    zolt_param_default(&p);
    for (int i = 0; i < g_numParamOptions; i++)
    {
        const zolt_param_option_t &o = g_paramOptions[i].desc;
        // The lookup must return the table's own entry, not a copy, so two entries sharing a name
        // could not both pass.
        EXPECT_EQ(zolt_param_option(o.name), &o);
        if (o.type == ZOLT_OPTION_INT)
        {
            for (int v : { o.minValue, o.maxValue })
            {
                EXPECT_EQ(zolt_param_parse(&p, o.name, std::to_string(v).c_str()), 0) << o.name;
                EXPECT_EQ(o.get(&p), v) << o.name;
            }
            // Widened before the arithmetic, so a bound at the limit of int does not overflow: a
            // maximum of 2147483647 is tried as the text "2147483648".
            for (long long v : { (long long)o.minValue - 1, (long long)o.maxValue + 1 })
                EXPECT_EQ(zolt_param_parse(&p, o.name, std::to_string(v).c_str()), ZOLT_PARAM_BAD_VALUE) << o.name;
        }
        else if (o.type == ZOLT_OPTION_NUMBER)
        {
            // both ends, then a fraction inside, which the getter truncates and the number keeps
            const int inside = (o.minValue + o.maxValue) / 2;
            // For a range of 0 to 51 the text is "25.5": the getter gives 25 and the number 25.5.
            // A half is exact in binary, so the comparison needs no tolerance.
            const std::string fraction = std::to_string(inside) + ".5";
            for (const std::string &v : { std::to_string(o.minValue), std::to_string(o.maxValue), fraction })
                EXPECT_EQ(zolt_param_parse(&p, o.name, v.c_str()), 0) << o.name << " " << v;
            EXPECT_EQ(o.get(&p), inside) << o.name;
            // Stops the test here, because the next line calls through this pointer.
            ASSERT_NE(o.number, nullptr) << o.name;
            EXPECT_EQ(o.number(&p), inside + 0.5) << o.name;
            char below[32], above[32];
            snprintf(below, sizeof(below), "%g", o.minValue - 0.5);
            // %g keeps six significant digits, enough for 1000.01 but not for 10000.01, so this
            // step relies on bounds of at most four digits.
            snprintf(above, sizeof(above), "%g", o.maxValue + 0.01);
            // The casts give the list a single element type; the arrays alone would decay to char*
            // and clash with the literals.
            for (const char *v : { (const char *)below, (const char *)above, "nan", "inf", "1e400", "", " 3", "3x" })
                EXPECT_EQ(zolt_param_parse(&p, o.name, v), ZOLT_PARAM_BAD_VALUE) << o.name << " " << v;
        }
        else if (o.type == ZOLT_OPTION_FLAG)
        {
            // The getter returns the field, not the option's own sense, so "no-sao" reads 0 when
            // switched on and 1 when given "false".
            const bool negative = !strncmp(o.name, "no-", 3);
            EXPECT_EQ(zolt_param_parse(&p, o.name, nullptr), 0) << o.name;
            EXPECT_EQ(o.get(&p), negative ? 0 : 1) << o.name;
            EXPECT_EQ(zolt_param_parse(&p, o.name, "false"), 0) << o.name;
            EXPECT_EQ(o.get(&p), negative ? 1 : 0) << o.name;
        }
    }
    EXPECT_EQ(zolt_param_parse(nullptr, "qp", "30"), ZOLT_PARAM_BAD_NAME);
    EXPECT_EQ(zolt_param_option("bogus"), nullptr);
}

TEST(PictureInit, ClearsTheRecord)
{
    zolt_picture_t pic;
    // Filled with a nonzero pattern first, so the zeros checked below can only come from the init
    // call.
    memset(&pic, 0x5A, sizeof(pic));
    zolt_picture_init(&pic);
    EXPECT_EQ(pic.planes[0], nullptr);
    EXPECT_EQ(pic.stride[2], 0);
    EXPECT_EQ(pic.bitDepth, 8);
    EXPECT_EQ(pic.poc, 0);
    // Both calls with null need only return; there is no result to check.
    zolt_picture_init(nullptr);
    zolt_param_free(nullptr);
}

} // namespace

// Every preset is the defaults with its own changes; medium is the defaults; a bad name changes nothing.
TEST(Presets, NamesDefaultsAndRefusals)
{
    zolt_param_t defaults, p;
    zolt_param_default(&defaults);
    int count = 0;
    // The list of names ends at the first null, so the counter finishes as the number of presets.
    for (; zolt_preset_name(count); count++)
    {
        // The record is not initialised beforehand, so a preset has to write all of it, not just
        // its own changes.
        ASSERT_EQ(0, zolt_param_default_preset(&p, zolt_preset_name(count))) << zolt_preset_name(count);
        EXPECT_EQ(defaults.rc.qp, p.rc.qp);
        EXPECT_EQ(defaults.keyframeMax, p.keyframeMax);
    }
    EXPECT_EQ(10, count);
    ASSERT_EQ(0, zolt_param_default_preset(&p, "medium"));
    // The record still holds the last preset of the loop, so "medium" has to undo every change
    // that one made.
    EXPECT_EQ(0, memcmp(&p, &defaults, sizeof(p)));
    ASSERT_EQ(0, zolt_param_default_preset(&p, nullptr));
    EXPECT_EQ(0, memcmp(&p, &defaults, sizeof(p)));
    ASSERT_EQ(0, zolt_param_default_preset(&p, "ultrafast"));
    EXPECT_EQ(1, p.searchMethod);
    EXPECT_EQ(0, p.bEnableRDO);
    EXPECT_EQ(0, p.bEnableRDOQ);

    // Moves the record away from the preset, so a refusal that first restored the defaults would
    // show.
    p.rc.qp = 17;
    const zolt_param_t before = p;
    EXPECT_EQ(-1, zolt_param_default_preset(&p, "fastest"));
    EXPECT_EQ(-1, zolt_param_default_preset(&p, ""));
    EXPECT_EQ(0, memcmp(&p, &before, sizeof(p)));
    EXPECT_EQ(-1, zolt_param_default_preset(nullptr, "fast"));
}
