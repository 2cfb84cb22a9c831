// Speed presets: each a list of parameter options applied over the defaults; medium is the defaults themselves.
#include "zolt.h"

namespace {

// One row of a preset list. Rows go as text through zolt_param_parse, so a name must match the
// option table, including its "no-" forms, and a value must lie in that option's range. A null
// name ends a list.
struct Setting
{
    const char *name;    // parameter option name, as zolt_param_parse takes it
    const char *value;   // null for a flag
};

// Fastest first. Every preset lists all it changes from the defaults (medium), so presets do not build on each
// other and a reader sees each one whole.
const Setting kUltrafast[] = {
    { "me", "1" }, { "merange", "16" }, { "bpredrange", "1" }, { "no-rect", nullptr }, { "no-amp", nullptr },
    { "no-rdo", nullptr }, { "early-skip", nullptr }, { "fast-cbf", nullptr }, { "max-merge", "1" },
    { "no-rdoq", nullptr }, { "no-rdoqts", nullptr }, { "no-tskip", nullptr }, { "tu-intra-depth", "1" },
    { "tu-inter-depth", "1" }, { "fast-cu-split", nullptr }, { "fast-inter-choice", nullptr },
    { "fast-intra-est", nullptr }, { "intra-rd-cands", "1" }, { "fast-intra-nxn", nullptr },
    { "fast-split-noise", "1" }, { "fast-cu-depth", nullptr }, { "fast-intra-mpm", nullptr },
    { "fast-qpel", nullptr }, { "chroma-rd-cands", "1" }, { nullptr, nullptr } };
// Rows of kUltrafast that are missing here, such as "no-rdoqts" and "fast-qpel", fall back to the
// defaults.
const Setting kSuperfast[] = {
    { "me", "1" }, { "merange", "24" }, { "bpredrange", "2" }, { "no-rect", nullptr }, { "no-amp", nullptr },
    { "no-rdo", nullptr }, { "early-skip", nullptr }, { "fast-cbf", nullptr }, { "max-merge", "2" },
    { "no-rdoq", nullptr }, { "no-tskip", nullptr }, { "tu-intra-depth", "1" }, { "tu-inter-depth", "1" },
    { "merge-rd-cands", "2" }, { "fast-cu-split", nullptr }, { "fast-inter-choice", nullptr },
    { "fast-intra-est", nullptr }, { "fast-split-noise", "0.5" }, { "fast-cu-depth", nullptr },
    { "chroma-rd-cands", "1" }, { "intra-rd-cands", "2" }, { "intra4-rd-cands", "2" }, { "fast-intra-mpm", nullptr },
    { nullptr, nullptr } };
// Without "no-rdo", "no-rect" and "bpredrange" rows, these three stay at their defaults from this
// preset on, up to medium.
const Setting kVeryfast[] = {
    { "me", "1" }, { "merange", "32" }, { "no-amp", nullptr }, { "early-skip", nullptr }, { "fast-cbf", nullptr },
    { "max-merge", "2" }, { "no-rdoq", nullptr }, { "no-tskip", nullptr }, { "tu-intra-depth", "1" },
    { "tu-inter-depth", "1" }, { "fast-intra-est", nullptr }, { "fast-split-noise", "0.5" },
    { "fast-cu-depth", nullptr }, { "chroma-rd-cands", "1" }, { "intra4-rd-cands", "3" }, { nullptr, nullptr } };
// "no-rdoq" and "no-tskip" are gone here, and both transform depths rise from 1 to 2.
const Setting kFaster[] = {
    { "me", "1" }, { "merange", "44" }, { "no-amp", nullptr }, { "early-skip", nullptr }, { "fast-cbf", nullptr },
    { "max-merge", "3" }, { "tu-intra-depth", "2" }, { "tu-inter-depth", "2" }, { "fast-split-noise", "0.3" },
    { "chroma-rd-cands", "2" }, { "intra4-rd-cands", "3" }, { nullptr, nullptr } };
const Setting kFast[] = {
    { "me", "1" }, { "merange", "57" }, { "early-skip", nullptr }, { "max-merge", "3" }, { "tu-intra-depth", "2" },
    { "tu-inter-depth", "2" }, { "chroma-rd-cands", "3" }, { "intra4-rd-cands", "3" }, { nullptr, nullptr } };
// Holds only the end marker, so the apply loop runs zero times and the defaults stand. The list
// must still exist, because a null preset name is looked up as "medium".
const Setting kMedium[] = { { nullptr, nullptr } };
// The slower presets code random-access GOPs: B pyramids and several references.
const Setting kSlow[] = {
    { "tu-intra-depth", "4" }, { "tu-inter-depth", "4" }, { "bframes", "4" }, { "ref", "2" }, { nullptr, nullptr } };
// The depth rows repeat those of kSlow because nothing is inherited from it.
const Setting kSlower[] = {
    { "tu-intra-depth", "4" }, { "tu-inter-depth", "4" }, { "merange", "92" }, { "bpredrange", "8" },
    { "bframes", "8" }, { "b-adapt", "2" }, { "ref", "3" }, { nullptr, nullptr } };
// Both transform depths sit at 5, the top of their range, so a higher value would make the preset
// fail.
const Setting kVeryslow[] = {
    { "tu-intra-depth", "5" }, { "tu-inter-depth", "5" }, { "merange", "128" }, { "bpredrange", "16" },
    { "bframes", "8" }, { "b-adapt", "2" }, { "ref", "4" }, { nullptr, nullptr } };
// Switches shortcuts off by name and lifts candidate counts, for example "intra-rd-cands" to 8,
// its maximum. A new shortcut that is on by default needs its own "no-" row here to stay off in
// this preset.
const Setting kPlacebo[] = {
    { "tu-intra-depth", "5" }, { "tu-inter-depth", "5" }, { "merange", "256" }, { "bpredrange", "32" },
    { "no-tskip-fast", nullptr }, { "intra-rd-cands", "8" }, { "intra4-rd-cands", "8" },
    { "intra4-bits-weight", "1" }, { "tskip-rd-cands", "0" }, { "no-fast-intra64", nullptr },
    { "merge-rd-cands", "5" }, { "no-fast-amp", nullptr }, { "no-fast-inter-intra", nullptr },
    { "no-fast-rdoq", nullptr }, { "no-fast-rqt", nullptr }, { "no-fast-hpel", nullptr }, { "no-fast-cu64", nullptr },
    { "no-fast-inter-tskip", nullptr }, { "no-fast-intra-depth", nullptr }, { "fast-intra-satd", "0" },
    { "no-fast-intra-chroma", nullptr }, { "fast-split-noise", "0" }, { "bframes", "8" }, { "b-adapt", "2" },
    { "ref", "4" }, { nullptr, nullptr } };

struct Preset
{
    const char *name;
    const Setting *settings;
};

// The order is visible to callers through zolt_preset_name: index 0 is "ultrafast" and 5 is
// "medium". Inserting a row shifts the indices after it.
const Preset kPresets[] = {
    { "ultrafast", kUltrafast }, { "superfast", kSuperfast }, { "veryfast", kVeryfast }, { "faster", kFaster },
    { "fast", kFast }, { "medium", kMedium }, { "slow", kSlow }, { "slower", kSlower }, { "veryslow", kVeryslow },
    { "placebo", kPlacebo },
};

// A plain loop rather than strcmp: GCC 12's link-time optimisation dropped the strcmp tests of the names that
// begin another name ("fast" of "faster", "slow" of "slower"), so those presets were never found.
bool sameName(const char *a, const char *b)
{
    // Testing *a stops the loop at the end of equal names; if b ends first, its terminator differs
    // from *a and stops it too, so neither pointer runs past its string.
    while (*a && *a == *b)
    {
        a++;
        b++;
    }
    // True only when both strings ended together. For "fast" and "faster", a stands on its
    // terminator and b on 'e', so the result is false.
    return *a == *b;
}

} // namespace

// Returns 0 on success and -1 for a null record, an unknown name or a setting that fails to parse.
// The defaults are written first, so options a caller wants on top of a preset must be set after
// this call.
extern "C" int zolt_param_default_preset(zolt_param_t *param, const char *preset)
{
    if (!param)
        return -1;
    const Preset *found = nullptr;
    // The null name is replaced before the comparison because sameName dereferences both pointers.
    for (const Preset &p : kPresets)
        if (sameName(p.name, preset ? preset : "medium"))
            found = &p;
    // Leaving before zolt_param_default keeps the caller's record untouched when the name is
    // unknown.
    if (!found)
        return -1;
    zolt_param_default(param);
    // The end test looks at the name, not the value, since flag rows have a null value. If a row
    // fails, the rows before it have already been applied.
    for (const Setting *s = found->settings; s->name; s++)
        if (zolt_param_parse(param, s->name, s->value))
            return -1;
    return 0;
}

// Returns null outside the table, so a caller can list the presets by counting up from 0 until
// null. The names are string literals and must not be freed.
extern "C" const char *zolt_preset_name(int index)
{
    const int count = (int)(sizeof(kPresets) / sizeof(kPresets[0]));
    return index >= 0 && index < count ? kPresets[index].name : nullptr;
}
