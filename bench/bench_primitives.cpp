// Time per call of the hot primitive slots, for the main block sizes at every CPU level.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/primitives/primitives.h"

using namespace zolt;

namespace {

// Times single primitives at each CPU level from 1 up to the one detected. For each level main
// calls registerLevel, which fills a table and registers closures holding the function pointers of
// its slots; RunSpecifiedBenchmarks then runs them. The closures all work on one Buffers object,
// so what one of them writes to out, sOut or coef stays there for the next. Rows lie STRIDE
// samples apart, wider than the largest block of 64.
const int STRIDE = 64 + 32;

struct Buffers
{
    std::vector<pixel> a, b, out;
    std::vector<int16_t> s, sOut;
    std::vector<int32_t> coef;

    // The planes have 80 rows, not 64, because some kernels start a row down or a sample across: a
    // 64x64 block at r + STRIDE + 1 ends at index 64 * 96 + 64 = 6208, within the 7680 samples.
    Buffers() : a(STRIDE * 80), b(STRIDE * 80), out(STRIDE * 80), s(STRIDE * 80), sOut(STRIDE * 80), coef(32 * 32)
    {
        uint32_t seed = 12345;
        for (size_t i = 0; i < a.size(); i++)
        {
            seed = seed * 1664525u + 1013904223u;
            a[i] = (pixel)(seed >> 24);
            b[i] = (pixel)(seed >> 16);
            // The top 12 bits modulo 512, less 256, give residuals from -256 to 255.
            s[i] = (int16_t)((int)(seed >> 20) % 512 - 256);
        }
    }
};

// Built by the first benchmark that asks, before its timed loop starts, and shared from then on.
Buffers &buffers()
{
    static Buffers b;
    return b;
}

EncoderPrimitives tables[9];

const int kSquares[] = { 8, 16, 32, 64 };

// The size must be a power of two: 4 gives 0, 8 gives 1 and 64 gives 4.
int blockIndex(int size) { return __builtin_ctz(size) - 2; }

void registerLevel(int level)
{
    EncoderPrimitives *p = &tables[level];
    // Must come before the slots are read below: the closures copy the pointers when they are
    // registered, so a later change to the table would not reach them.
    Setup_Primitives_Level(*p, level);
    const std::string suffix = "/level" + std::to_string(level);

    for (int size : kSquares)
    {
        const int part = PartitionFromSizes(size, size), blk = blockIndex(size);
        const std::string shape = "/" + std::to_string(size) + "x" + std::to_string(size);
        // Wraps a comparison function in a benchmark body. The second block starts one sample in,
        // so that the two blocks do not share an alignment, and DoNotOptimize keeps the result in
        // use.
        auto cmp = [](pixelcmp_t f) {
            return [f](benchmark::State &st) {
                Buffers &bf = buffers();
                for (auto _ : st)
                    benchmark::DoNotOptimize(f(bf.a.data(), STRIDE, bf.b.data() + 1, STRIDE));
            };
        };
        benchmark::RegisterBenchmark(("sad" + shape + suffix).c_str(), cmp(p->sad[part]));
        benchmark::RegisterBenchmark(("satd" + shape + suffix).c_str(), cmp(p->satd[part]));
        benchmark::RegisterBenchmark(("sa8d" + shape + suffix).c_str(), cmp(p->sa8d[blk]));
        benchmark::RegisterBenchmark(("sse_pp" + shape + suffix).c_str(), cmp(p->sse_pp[part]));
        benchmark::RegisterBenchmark(("sad_x4" + shape + suffix).c_str(), [f = p->sad_x4[part]](benchmark::State &st) {
            Buffers &bf = buffers();
            int32_t res[4];
            pixel *r = bf.b.data();
            for (auto _ : st)
            {
                // One call scores four positions, each 0 or 1 to the right and down, so its time
                // compares with that of four sad calls.
                f(bf.a.data(), r, r + 1, r + STRIDE, r + STRIDE + 1, STRIDE, res);
                benchmark::DoNotOptimize(res);
            }
        });
        benchmark::RegisterBenchmark(("calcresidual" + shape + suffix).c_str(), [f = p->calcresidual[blk]](benchmark::State &st) {
            Buffers &bf = buffers();
            for (auto _ : st)
            {
                f(bf.a.data(), bf.b.data(), bf.sOut.data(), STRIDE);
                benchmark::ClobberMemory();
            }
        });
        benchmark::RegisterBenchmark(("calcrecon" + shape + suffix).c_str(), [f = p->calcrecon[blk]](benchmark::State &st) {
            Buffers &bf = buffers();
            for (auto _ : st)
            {
                f(bf.a.data(), bf.s.data(), bf.out.data(), bf.sOut.data(), bf.b.data(), STRIDE, STRIDE, STRIDE);
                benchmark::ClobberMemory();
            }
        });
        benchmark::RegisterBenchmark(("transpose" + shape + suffix).c_str(), [f = p->transpose[blk]](benchmark::State &st) {
            Buffers &bf = buffers();
            for (auto _ : st)
            {
                f(bf.out.data(), bf.a.data(), STRIDE);
                benchmark::ClobberMemory();
            }
        });
    }

    // The transform-skip conversions at the block sizes that use them.
    for (int size : { 4, 8 })
    {
        const std::string shape = "/" + std::to_string(size) + "x" + std::to_string(size);
        benchmark::RegisterBenchmark(("cvt16to32_shl" + shape + suffix).c_str(), [f = p->cvt16to32_shl, size](benchmark::State &st) {
            Buffers &bf = buffers();
            for (auto _ : st)
            {
                // The shift falls as the block grows: 5 for 4x4, 4 for 8x8.
                f(bf.coef.data(), bf.s.data(), STRIDE, 5 - blockIndex(size), size);
                benchmark::ClobberMemory();
            }
        });
        benchmark::RegisterBenchmark(("cvt32to16_shr" + shape + suffix).c_str(), [f = p->cvt32to16_shr, size](benchmark::State &st) {
            Buffers &bf = buffers();
            for (auto _ : st)
            {
                // The kernel is called once per row, so an 8x8 iteration times eight calls. Rows
                // of coef are packed 8 apart while the output rows are 96 apart.
                for (int y = 0; y < size; y++)
                    f(bf.sOut.data() + y * STRIDE, bf.coef.data() + y * size, 5 - blockIndex(size), size);
                benchmark::ClobberMemory();
            }
        });
    }
}

} // namespace

int main(int argc, char **argv)
{
    for (int level = 1; level <= instrset_detect(); level++)
        registerLevel(level);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
