// Time per call of the interpolation and weighting kernels: reference, SSE4.1 and AVX2 sets.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/primitives/primitives.h"
#include "common/primitives/ipfilter_tables.h"

using namespace zolt;

namespace {

// Times interpolation filters, sample conversions and weighted prediction over a set of luma and
// chroma block shapes. filterSets() prepares a primitive table per instruction set, and
// registerAll() walks sets and shapes, wrapping each kernel call in a lambda that run() repeats.
// All benchmarks work on the one Planes object returned by planes(), so they share its sources and
// overwrite each other's destinations. The lambdas hold pointers into the static table vector,
// which must not be resized once they exist.
struct FilterSet
{
    const char *name;
    int level;
    EncoderPrimitives table;
};

std::vector<FilterSet> &filterSets()
{
    static std::vector<FilterSet> sets;
    if (sets.empty())
    {
        sets.push_back({ "C", 1, EncoderPrimitives() });
        sets.push_back({ "SSE4.1", 5, EncoderPrimitives() });
        sets.push_back({ "AVX2", 8, EncoderPrimitives() });
        // Tables above the CPU's level stay unfilled, and registerAll() skips them with the same
        // comparison, so their slots are never called.
        for (FilterSet &s : sets)
            if (s.level <= instrset_detect())
                Setup_Primitives_Level(s.table, s.level);
    }
    return sets;
}

// A padded source plane of samples and one of intermediates, and destinations, with the block at (8, 8).
struct Planes
{
    // A 64-sample row starting at column 8 leaves 24 samples to its right, and 88 rows leave 16
    // below a 64-row block. An 8-tap filter reaches at most seven samples beyond the block, so its
    // reads stay inside the plane.
    static const int STRIDE = 96;
    std::vector<pixel> src, dst;
    std::vector<int16_t> ssrc, ssrc2, sdst;

    Planes() : src(STRIDE * 88), dst(STRIDE * 88), ssrc(STRIDE * 88), ssrc2(STRIDE * 88), sdst(STRIDE * 88)
    {
        uint32_t seed = 4711;
        for (size_t i = 0; i < src.size(); i++)
        {
            seed = seed * 1664525u + 1013904223u;
            src[i] = (pixel)(seed >> 24);
            ssrc[i] = (int16_t)((src[i] << 6) - INTERP_OFFSET);
            // Built from the inverted sample, so the two inputs of weightBidir differ: a sample of
            // 255 gives 255 << 6 in one plane and 0 in the other, before the offset.
            ssrc2[i] = (int16_t)(((255 - src[i]) << 6) - INTERP_OFFSET);
        }
    }
    pixel *at(std::vector<pixel> &v) { return v.data() + 8 * STRIDE + 8; }
    int16_t *at(std::vector<int16_t> &v) { return v.data() + 8 * STRIDE + 8; }
};

Planes &planes()
{
    static Planes p;
    return p;
}

struct Shape { int w, h; };
const Shape kLumaShapes[] = { { 8, 8 }, { 16, 16 }, { 32, 32 }, { 64, 64 }, { 24, 32 }, { 48, 64 } };
const Shape kChromaShapes[] = { { 4, 4 }, { 8, 8 }, { 16, 16 }, { 32, 32 }, { 12, 16 } };

template<typename Call>
void run(benchmark::State &st, Call call)
{
    for (auto _ : st)
    {
        call();
        // Forces the stores to count as used, since nothing reads the destination planes.
        benchmark::ClobberMemory();
    }
}

void registerFilters(const FilterSet &s, int f, const Shape &sh)
{
    const EncoderPrimitives *p = &s.table;
    const int w = sh.w, h = sh.h;
    const int16_t *c = f == FILTER_8TAP ? g_lumaFilter[2] : g_chromaFilter[3];
    const std::string tail = std::string(f == FILTER_8TAP ? "_8tap/" : "_4tap/") + std::to_string(w) + "x"
                             + std::to_string(h) + "/" + s.name;
    const intptr_t S = Planes::STRIDE;
    // The kernel lambdas capture by value because they run long after this function has returned;
    // reg itself may capture tail by reference, as it is used only here.
    auto reg = [&](const char *kernel, auto call) {
        benchmark::RegisterBenchmark((kernel + tail).c_str(), [call](benchmark::State &st) { run(st, call); });
    };
    reg("filterHpp", [=] { Planes &q = planes(); p->filterHpp[f](q.at(q.src), S, q.at(q.dst), S, w, h, c); });
    reg("filterHps", [=] { Planes &q = planes(); p->filterHps[f](q.at(q.src), S, q.at(q.sdst), S, w, h, c); });
    reg("filterVpp", [=] { Planes &q = planes(); p->filterVpp[f](q.at(q.src), S, q.at(q.dst), S, w, h, c); });
    reg("filterVps", [=] { Planes &q = planes(); p->filterVps[f](q.at(q.src), S, q.at(q.sdst), S, w, h, c); });
    reg("filterVsp", [=] { Planes &q = planes(); p->filterVsp[f](q.at(q.ssrc), S, q.at(q.dst), S, w, h, c); });
    reg("filterVss", [=] { Planes &q = planes(); p->filterVss[f](q.at(q.ssrc), S, q.at(q.sdst), S, w, h, c); });
}

void registerConversions(const FilterSet &s, const Shape &sh)
{
    const EncoderPrimitives *p = &s.table;
    const int w = sh.w, h = sh.h;
    const std::string tail = "/" + std::to_string(w) + "x" + std::to_string(h) + "/" + s.name;
    const intptr_t S = Planes::STRIDE;
    auto reg = [&](const char *kernel, auto call) {
        benchmark::RegisterBenchmark((kernel + tail).c_str(), [call](benchmark::State &st) { run(st, call); });
    };
    reg("filterP2S", [=] { Planes &q = planes(); p->filterP2S(q.at(q.src), S, q.at(q.sdst), S, w, h); });
    reg("filterS2P", [=] { Planes &q = planes(); p->filterS2P(q.at(q.ssrc), S, q.at(q.dst), S, w, h); });
    reg("weightUnidir", [=] {
        Planes &q = planes();
        p->weightUnidir(q.at(q.ssrc), q.at(q.dst), S, S, w, h, 45, 1 << 10, 11, -3);
    });
    reg("weightBidir", [=] {
        Planes &q = planes();
        p->weightBidir(q.at(q.ssrc), q.at(q.ssrc2), q.at(q.dst), S, S, w, h, 45, 20, 7 << 11, 12);
    });
}

int registerAll()
{
    for (const FilterSet &s : filterSets())
    {
        if (s.level > instrset_detect())
            continue;
        for (const Shape &sh : kLumaShapes)
        {
            registerFilters(s, FILTER_8TAP, sh);
            registerConversions(s, sh);
        }
        // Conversions do not depend on the tap count and carry none in their names, so registering
        // them here too would repeat names such as filterP2S/8x8.
        for (const Shape &sh : kChromaShapes)
            registerFilters(s, FILTER_4TAP, sh);
    }
    return 0;
}

const int registered = registerAll();

} // namespace
