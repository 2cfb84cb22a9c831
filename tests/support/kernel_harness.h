// Test helper: inputs, layouts and comparison loops of the kernel-equivalence harness.
#ifndef ZOLT_TEST_KERNEL_HARNESS_H
#define ZOLT_TEST_KERNEL_HARNESS_H

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/primitives/primitives.h"

namespace zolt_test {

using namespace zolt;

const int BUF = 16384;

enum Pattern { RANDOM, LOW, HIGH, ALTERNATE, ALTERNATE_INV };

struct PatternPair { Pattern a, b; };
const PatternPair kPairs[] = {
    { LOW, LOW }, { HIGH, HIGH }, { HIGH, LOW }, { LOW, HIGH }, { ALTERNATE, ALTERNATE_INV }, { ALTERNATE, LOW },
    { RANDOM, RANDOM }, { RANDOM, RANDOM }, { RANDOM, RANDOM }, { RANDOM, RANDOM },
};

// Strides and pointer offsets: packed, odd strides with unaligned pointers, wide strides.
struct Layout { intptr_t strideA, strideB; int offsetA, offsetB; };
const Layout kLayouts[] = { { 64, 64, 0, 0 }, { 67, 131, 1, 3 }, { 96, 80, 5, 2 } };

// Small deterministic generator: the buffers are refilled for every trial, so it must be cheap.
struct Rng
{
    uint32_t state = 2463534242u;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

template<typename T>
void fill(std::vector<T> &buf, Pattern p, int lo, int hi, Rng &rng)
{
    const uint32_t span = (uint32_t)(hi - lo + 1);
    for (size_t i = 0; i < buf.size(); i++)
    {
        switch (p)
        {
        case RANDOM:        buf[i] = (T)(lo + (int)(((uint64_t)rng.next() * span) >> 32)); break;
        case LOW:           buf[i] = (T)lo; break;
        case HIGH:          buf[i] = (T)hi; break;
        case ALTERNATE:     buf[i] = (T)((i & 1) ? hi : lo); break;
        case ALTERNATE_INV: buf[i] = (T)((i & 1) ? lo : hi); break;
        }
    }
}

// Input and output buffers of one check; outputs start with identical sentinels so stray writes show.
struct Arena
{
    Rng rng;
    std::vector<pixel> pa = std::vector<pixel>(BUF), pb = std::vector<pixel>(BUF);
    std::vector<int16_t> sa = std::vector<int16_t>(BUF), sb = std::vector<int16_t>(BUF);
    std::vector<int32_t> ia = std::vector<int32_t>(BUF);
    std::vector<pixel> pOut[2], pOut2[2], pOut3[2];
    std::vector<int16_t> sOut[2];
    std::vector<int32_t> iOut[2];

    Arena()
    {
        for (int k = 0; k < 2; k++)
        {
            pOut[k].resize(BUF); pOut2[k].resize(BUF); pOut3[k].resize(BUF); sOut[k].resize(BUF); iOut[k].resize(BUF);
        }
    }
    void resetOutputs()
    {
        for (int k = 0; k < 2; k++)
        {
            std::fill(pOut[k].begin(), pOut[k].end(), (pixel)0xA5);
            std::fill(pOut2[k].begin(), pOut2[k].end(), (pixel)0x5A);
            std::fill(pOut3[k].begin(), pOut3[k].end(), (pixel)0x3C);
            std::fill(sOut[k].begin(), sOut[k].end(), (int16_t)0x5A5A);
            std::fill(iOut[k].begin(), iOut[k].end(), (int32_t)0x5A5A5A5A);
        }
    }
    bool outputsMatch() const
    {
        return pOut[0] == pOut[1] && pOut2[0] == pOut2[1] && pOut3[0] == pOut3[1] && sOut[0] == sOut[1] && iOut[0] == iOut[1];
    }
};

inline std::string describe(const char *slot, int w, int h, int layout, int pair)
{
    std::ostringstream os;
    os << slot << " " << w << "x" << h << " layout " << layout << " pattern " << pair;
    return os.str();
}

// Runs body(layout, pair) for every layout and pattern pair; body returns true when the kernels agree.
template<typename Body>
std::string forEachInput(const char *slot, int w, int h, Body body)
{
    for (int l = 0; l < (int)(sizeof(kLayouts) / sizeof(kLayouts[0])); l++)
        for (int q = 0; q < (int)(sizeof(kPairs) / sizeof(kPairs[0])); q++)
            if (!body(kLayouts[l], kPairs[q]))
                return describe(slot, w, h, l, q);
    return "";
}

typedef std::string (*check_t)(const EncoderPrimitives &ref, const EncoderPrimitives &opt);

inline void noPrep(Arena &) {}

// Output kernels: run the reference and the tested kernel into separate copies, compare whole buffers.
// prepare narrows the filled inputs to the range callers pass.
template<typename Prep, typename Run>
std::string compareOutputs(const char *name, int w, int h, Prep prepare, Run run)
{
    Arena a;
    return forEachInput(name, w, h, [&](const Layout &l, PatternPair pp) {
        fill(a.pa, pp.a, 0, 255, a.rng);
        fill(a.pb, pp.b, 0, 255, a.rng);
        fill(a.sa, pp.a, -32768, 32767, a.rng);
        fill(a.sb, pp.b, -255, 255, a.rng);
        fill(a.ia, pp.a, -(1 << 22), (1 << 22) - 1, a.rng);
        prepare(a);
        a.resetOutputs();
        run(a, l, 0);
        run(a, l, 1);
        return a.outputsMatch();
    });
}

struct SlotCheck
{
    const char *name;
    check_t check;
};

inline void PrintTo(const SlotCheck &c, std::ostream *os) { *os << c.name; }

inline const EncoderPrimitives &referenceTable()
{
    static EncoderPrimitives ref = [] {
        EncoderPrimitives p;
        memset(&p, 0, sizeof(p));
        Setup_Primitives_Level(p, 1);
        return p;
    }();
    return ref;
}


// Runs one check at one CPU level (skipped above the processor's level) against the reference table.
class PrimitiveLevelTest : public ::testing::TestWithParam<std::tuple<int, SlotCheck>>
{
protected:
    void runCheck()
    {
        const int level = std::get<0>(GetParam());
        const SlotCheck &c = std::get<1>(GetParam());
        if (level > instrset_detect())
            GTEST_SKIP() << "processor level " << instrset_detect();
        EncoderPrimitives opt;
        memset(&opt, 0, sizeof(opt));
        Setup_Primitives_Level(opt, level);
        EXPECT_EQ("", c.check(referenceTable(), opt));
    }
};

inline std::string levelTestName(const ::testing::TestParamInfo<std::tuple<int, SlotCheck>> &info)
{
    return std::string(std::get<1>(info.param).name) + "_level" + std::to_string(std::get<0>(info.param));
}

} // namespace zolt_test

#endif // ZOLT_TEST_KERNEL_HARNESS_H
