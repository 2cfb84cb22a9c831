// Time per call of the transform, quant and dequant kernels: reference, SSE4.1 and AVX2 sets.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/primitives/primitives.h"
#include "common/base/TComRom.h"
#include "common/transform/TComTrQuantTables.h"
#include "common/primitives/x86/dct_kernels.h"

using namespace zolt;

namespace {

// Measures the transform, quantisation and zero-tail kernels on fixed pseudo-random blocks.
// kernelSets builds one function table per instruction set, and registerAll hands each benchmark a
// pointer into one of them along with the block size. That happens during static initialisation,
// so the tables must not move until the last benchmark has run. Inputs are prepared before each
// timed loop.
struct KernelSet
{
    const char *name;
    int level;
    EncoderPrimitives table;
};

std::vector<KernelSet> &kernelSets()
{
    static std::vector<KernelSet> sets;
    if (sets.empty())
    {
        sets.push_back({ "C", 1, EncoderPrimitives() });
        sets.push_back({ "SSE4.1", 5, EncoderPrimitives() });
        sets.push_back({ "AVX2", 8, EncoderPrimitives() });
        for (KernelSet &s : sets)
        {
            // The C kernels go in first, so a slot that a later setup leaves alone still has a
            // function.
            Setup_C_DCTPrimitives(s.table);
            if (s.level >= 5)
                Setup_DCT_SSE41(s.table);
            if (s.level >= 8)
                Setup_DCT_AVX2(s.table);
        }
    }
    return sets;
}

std::vector<int16_t> residual(int n)
{
    std::vector<int16_t> r(n * n);
    uint32_t seed = 99;
    for (auto &v : r)
    {
        seed = seed * 1664525u + 1013904223u;
        // The top 9 bits of the seed, 0 to 511, become -256 to 255.
        v = (int16_t)((int)(seed >> 23) - 256);
    }
    return r;
}

void benchTransforms(benchmark::State &st, const EncoderPrimitives *p, int slot, int n, bool inverse)
{
    std::vector<int16_t> res = residual(n), out(n * n);
    std::vector<int32_t> coef(n * n);
    // Gives the inverse case real coefficients to work on; coef would otherwise be all zeros.
    p->dct[slot](res.data(), coef.data(), n);
    for (auto _ : st)
    {
        if (inverse)
            p->idct[slot](coef.data(), out.data(), n);
        else
            p->dct[slot](res.data(), coef.data(), n);
        benchmark::ClobberMemory();
    }
}

void benchQuant(benchmark::State &st, const EncoderPrimitives *p, int n)
{
    std::vector<int16_t> res = residual(n);
    std::vector<int32_t> coef(n * n), scale(n * n, g_quantScales[4]), delta(n * n), level(n * n);
    p->dct[DCT_4x4 + __builtin_ctz(n) - 2](res.data(), coef.data(), n);
    int32_t last;
    // The rounding offset is 171/512 of a quantiser step at every size: for n = 4 the shift is 22
    // and the offset 171 << 13, for n = 32 they are 19 and 171 << 10.
    for (auto _ : st)
        benchmark::DoNotOptimize(p->quant(coef.data(), scale.data(), delta.data(), level.data(), 21 + 3 - __builtin_ctz(n),
                                          171 << (12 + 3 - __builtin_ctz(n)), n * n, &last));
}

// A block with levels in the first eighth of its scan and zeros of every magnitude below the threshold (that of
// QP 32) after them, as RDOQ meets it.
void benchZeroTail(benchmark::State &st, const EncoderPrimitives *p, int n)
{
    initROM();
    const int log2n = __builtin_ctz(n);
    // half is half a quantiser step. The division rounds up, so threshold is the smallest
    // coefficient whose scaled value reaches half; for n = 4, half is 1 << 23.
    const int32_t half = 1 << (21 + 5 - log2n - 1), threshold = (half + g_quantScales[2] - 1) / g_quantScales[2];
    const uint32_t *scan = g_sigLastScan[0][log2n - 1];
    std::vector<int32_t> coef(n * n);
    uint32_t seed = 7;
    for (int i = 0; i < n * n; i++)
    {
        seed = seed * 1664525u + 1013904223u;
        const int32_t v = (int32_t)(seed >> 8) % threshold;
        // 4 * v + threshold is never below the threshold and v alone is always under it. For n = 4
        // the first 2 scan positions get levels, for n = 32 the first 128.
        coef[scan[i]] = i < n * n / 8 ? 4 * v + threshold : v;
    }
    uint64_t sumSq;
    for (auto _ : st)
        benchmark::DoNotOptimize(p->zerotail(coef.data(), log2n, groupScanOrder(log2n, 0), scan, threshold, &sumSq));
}

int registerAll()
{
    for (KernelSet &s : kernelSets())
    {
        // Running kernels above the processor's level would end in an illegal instruction.
        if (s.level > instrset_detect())
            continue;
        const std::string suffix = std::string("/") + s.name;
        for (int n = 4; n <= 32; n *= 2)
        {
            const int slot = DCT_4x4 + __builtin_ctz(n) - 2;
            const std::string size = "/" + std::to_string(n) + "x" + std::to_string(n);
            benchmark::RegisterBenchmark(("dct" + size + suffix).c_str(), benchTransforms, &s.table, slot, n, false);
            benchmark::RegisterBenchmark(("idct" + size + suffix).c_str(), benchTransforms, &s.table, slot, n, true);
            benchmark::RegisterBenchmark(("quant" + size + suffix).c_str(), benchQuant, &s.table, n);
            benchmark::RegisterBenchmark(("zerotail" + size + suffix).c_str(), benchZeroTail, &s.table, n);
        }
    }
    return 0;
}

const int registered = registerAll();

} // namespace
