// Time per call of the intra predictors: all angles at once and single modes, reference, SSE4.1 and AVX2 sets.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/primitives/primitives.h"
#include "common/primitives/intrapred.h"

using namespace zolt;

namespace {

// Times intra prediction for blocks from 4x4 to 32x32: all angles in one call, two single angular
// modes and planar. intraSets() fills a table per instruction set once, and registerAll() hands
// the address of each table the CPU can run to the benchmarks. Those addresses point into a static
// vector, which therefore has to keep its size. Reference samples come from refLine() with fixed
// seeds, so each set predicts from the same data.
struct IntraSet
{
    const char *name;
    int level;
    EncoderPrimitives table;
};

std::vector<IntraSet> &intraSets()
{
    static std::vector<IntraSet> sets;
    if (sets.empty())
    {
        sets.push_back({ "C", 1, EncoderPrimitives() });
        sets.push_back({ "SSE4.1", 5, EncoderPrimitives() });
        sets.push_back({ "AVX2", 8, EncoderPrimitives() });
        for (IntraSet &s : sets)
        {
            // The reference predictors go in first and the vector versions replace them, lowest
            // level first; reversing the order would time the wrong kernels.
            Setup_C_IPredPrimitives(s.table);
            if (s.level >= 5)
                Setup_Vec_IPredPrimitives_sse41(s.table);
            if (s.level >= 8)
                Setup_Vec_IPredPrimitives_avx2(s.table);
        }
    }
    return sets;
}

// Reference line of 3 * 64 samples with the corner at n - 1.
std::vector<pixel> refLine(uint32_t seed)
{
    std::vector<pixel> r(3 * 64 + 32);
    for (auto &v : r)
    {
        seed = seed * 1664525u + 1013904223u;
        v = (pixel)(seed >> 24);
    }
    return r;
}

void benchAllAngs(benchmark::State &st, const EncoderPrimitives *p, int n)
{
    // The output has room for 33 predicted blocks of n * n samples.
    std::vector<pixel> above = refLine(1), left = refLine(2), dst(33 * n * n);
    for (auto _ : st)
    {
        // The table index is log2(n) - 2, so 4 maps to 0 and 32 to 3. The same two lines serve as
        // both reference pairs.
        p->intra_pred_allangs[__builtin_ctz(n) - 2](dst.data(), above.data() + n - 1, left.data() + n - 1,
                                                    above.data() + n - 1, left.data() + n - 1, true);
        benchmark::DoNotOptimize(dst.data());
    }
}

void benchAngular(benchmark::State &st, const EncoderPrimitives *p, int n, int mode)
{
    std::vector<pixel> above = refLine(3), left = refLine(4), dst(64 * 64);
    for (auto _ : st)
    {
        p->intra_pred_ang(dst.data(), 64, n, mode, n <= 16, left.data() + n - 1, above.data() + n - 1);
        benchmark::DoNotOptimize(dst.data());
    }
}

void benchPlanar(benchmark::State &st, const EncoderPrimitives *p, int n)
{
    std::vector<pixel> above = refLine(5), left = refLine(6), dst(64 * 64);
    for (auto _ : st)
    {
        // Planar gets pointers to index n, one past the corner that the angular calls pass at n -
        // 1.
        p->intra_pred_planar(above.data() + n, left.data() + n, dst.data(), 64, n);
        benchmark::DoNotOptimize(dst.data());
    }
}

int registerAll()
{
    for (IntraSet &s : intraSets())
    {
        // Running a kernel above the CPU's level would stop the program with an illegal
        // instruction.
        if (s.level > instrset_detect())
            continue;
        const std::string suffix = std::string("/") + s.name;
        for (int n = 4; n <= 32; n *= 2)
        {
            const std::string size = "/" + std::to_string(n) + "x" + std::to_string(n);
            benchmark::RegisterBenchmark(("intra_allangs" + size + suffix).c_str(), benchAllAngs, &s.table, n);
            benchmark::RegisterBenchmark(("intra_ang_vertical" + size + suffix).c_str(), benchAngular, &s.table, n, 30);
            benchmark::RegisterBenchmark(("intra_ang_horizontal" + size + suffix).c_str(), benchAngular, &s.table, n, 6);
            benchmark::RegisterBenchmark(("intra_planar" + size + suffix).c_str(), benchPlanar, &s.table, n);
        }
    }
    return 0;
}

const int registered = registerAll();

} // namespace
