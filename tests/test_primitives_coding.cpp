// Kernel-equivalence harness for the transform, quantiser, interpolation and intra slots.
#include <gtest/gtest.h>

#include <string>

#include "common/primitives/primitives.h"
#include "common/primitives/ipfilter_tables.h"
#include "common/base/TComRom.h"
#include "support/kernel_harness.h"

using namespace zolt;
using namespace zolt_test;

namespace {

// Each tap set adds up to 64, for example -1 + 4 - 10 + 58 + 17 - 5 + 1 = 64, so a flat area keeps
// its value once the sum is divided by 64. The third luma set is the first one reversed.
const int16_t kLumaTaps[3][8] = { { -1, 4, -10, 58, 17, -5, 1, 0 }, { -1, 4, -11, 40, 40, -11, 4, -1 }, { 0, 1, -5, 17, 58, -10, 4, -1 } };
const int16_t kChromaTaps[7][4] = { { -2, 58, 10, -2 }, { -4, 54, 16, -2 }, { -6, 46, 28, -4 }, { -4, 36, 36, -4 },
                                    { -4, 28, 46, -6 }, { -2, 16, 54, -4 }, { -2, 10, 58, -2 } };
// Block sides the prediction passes: luma PU sides, chroma halves, the AMP thirds and quarters, plus odd
// widths for the kernels' single-sample tails. Second-pass heights are the PU heights plus taps - 1.
const int kLumaWidths[] = { 4, 8, 12, 16, 24, 32, 48, 64, 3, 17 };
const int kChromaWidths[] = { 2, 4, 6, 8, 12, 16, 24, 32, 1, 13 };
const int kLumaHeights[] = { 4, 8, 12, 16, 24, 32, 48, 64 };
const int kChromaHeights[] = { 2, 4, 6, 8, 12, 16, 24, 32 };
// Range of the 16-bit interpolation intermediates that 8-bit samples can produce.
const int INTER_LO = -14312, INTER_HI = 14248;

std::string checkDct(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    const EncoderPrimitives *t[2] = { &ref, &opt };
    // The table follows the slot order: index 0 is the 4x4 DST and index 1 the 4x4 DCT, which is
    // why the side 4 appears twice.
    const int sizes[NUM_DCTS] = { 4, 4, 8, 16, 32 };
    for (int d = 0; d < NUM_DCTS; d++)
    {
        if (ref.dct[d] == opt.dct[d] && ref.idct[d] == opt.idct[d])
            continue;
        const int n = sizes[d];
        // Dequantised levels use the whole 16-bit range, which the first inverse stage must clip.
        auto levels = [n](Arena &a) {
            // The inverse transform takes a packed block of 32-bit values, so the first n * n
            // samples of sa are widened without regard to any stride.
            for (int i = 0; i < n * n; i++)
                a.ia[i] = a.sa[i];
        };
        std::string err = compareOutputs(d ? "dct" : "dst", n, n, levels, [&](Arena &a, const Layout &l, int k) {
            // Each direction runs only if its own slot differs; otherwise both tables leave that
            // output alone. The inverse gets independent input and not the forward result, so an
            // error in one direction is not carried into the other.
            if (ref.dct[d] != opt.dct[d])
                t[k]->dct[d](&a.sb[l.offsetA], &a.iOut[k][0], l.strideA); // residuals -255..255
            if (ref.idct[d] != opt.idct[d])
                t[k]->idct[d](&a.ia[0], &a.sOut[k][l.offsetA], l.strideA);
        });
        if (!err.empty())
            return err;
    }
    return "";
}

std::string checkQuant(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    if (ref.quant == opt.quant && ref.dequant == opt.dequant)
        return "";
    const EncoderPrimitives *t[2] = { &ref, &opt };
    const int32_t scales[6] = { 26214, 23302, 20560, 18396, 16384, 14564 };
    for (int n : { 4, 8, 16, 32 })
        for (int qBits : { 14, 17, 21, 26 })
        {
            // The sizes are powers of two, so the number of trailing zero bits is the logarithm:
            // 32 gives 5. A size of 0 would be undefined for this builtin.
            const int log2n = __builtin_ctz(n);
            // Transform outputs, and the 16-bit clipped levels the dequantiser receives.
            auto coefficients = [](Arena &a) {
                for (int i = 0; i < 1024; i++)
                {
                    // The first 1024 values serve the quantiser. The lower limit is -32767 so that
                    // the absolute value still fits 16 bits. The next 1024 are made from the
                    // clipped ones, so this order matters: 20000 * 3 = 60000 is cut to 32767 and
                    // the dequantiser sees extreme levels.
                    a.ia[i] = std::max(-32767, std::min(32767, a.ia[i] >> 7));
                    a.ia[1024 + i] = std::max(-32768, std::min(32767, a.ia[i] * 3));
                }
            };
            std::string err = compareOutputs("quant", n, qBits, coefficients, [&](Arena &a, const Layout &l, int k) {
                if (ref.quant != opt.quant)
                {
                    // Neighbouring positions get different factors, so a kernel that applies one
                    // factor to a whole vector is found out. With qBits = 14 the first index is 14
                    // % 6 = 2, which selects 20560.
                    int32_t quantCoeff[32 * 32];
                    for (int i = 0; i < n * n; i++)
                        quantCoeff[i] = scales[(i + qBits) % 6];
                    // No coefficient can have position -7, so a kernel that leaves the position
                    // unwritten differs from a reference that sets it.
                    int32_t lastPos = -7;
                    // The rounding term is about a third of the divisor: for qBits = 14 it is 171
                    // << 5 = 5472 against 16384. The shift by qBits - 9 means that qBits may not
                    // go below 9.
                    uint32_t sum = t[k]->quant(&a.ia[0], quantCoeff, &a.iOut[k][0], &a.iOut[k][2048], qBits,
                                               171 << (qBits - 9), n * n, &lastPos);
                    // The returned sum and the last position are stored behind the coefficient
                    // outputs, so that they are compared along with the buffer. The regions of
                    // iOut start at 0, 2048, 4096, 6000 and 8000, and with at most 1024 values
                    // each they do not overlap.
                    a.iOut[k][4096] = (int32_t)sum;
                    a.iOut[k][4097] = lastPos;
                }
                if (ref.dequant != opt.dequant)
                {
                    // Two calls per run vary both parameters while keeping per in 0..8 and rem in
                    // 0..5. With qBits = 14 they are 5 and 2, then 3 and 3; with 17 they are 8 and
                    // 5, then 0 and 0.
                    const int per = qBits % 9, rem = qBits % 6;
                    t[k]->dequant(&a.ia[1024], &a.iOut[k][6000], n, n, per, rem, false, (uint32_t)log2n, NULL);
                    t[k]->dequant(&a.ia[1024], &a.iOut[k][8000], n, n, 8 - per, 5 - rem, false, (uint32_t)log2n, NULL);
                }
            });
            if (!err.empty())
                return err;
        }
    return "";
}

// Every block size with the scans it is coded with (all three for 4x4 and 8x8), thresholds over their range:
// random magnitudes around the threshold behind tails of every length, the largest zeros, a block of exactly
// the threshold, and extremes.
std::string checkZeroTail(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    if (ref.zerotail == opt.zerotail)
        return "";
    initROM();   // the scans
    Rng rng;
    std::vector<int32_t> coef(1024);
    for (int log2n = 2; log2n <= 5; log2n++)
        for (uint32_t scanIdx = 0; scanIdx < (log2n <= 3 ? 3u : 1u); scanIdx++)
            for (int32_t threshold : { 1, 2, 37, 640, 4608, 32768 })
                for (int pattern = 0; pattern < 12; pattern++)
                {
                    const int count = 1 << (2 * log2n);
                    const uint32_t *scan = g_sigLastScan[scanIdx][log2n - 1];
                    const int cut = (int)(rng.next() % (uint32_t)(count + 1));   // scan positions from here hold zeros
                    for (int p = 0; p < count; p++)
                    {
                        const int32_t r = (int32_t)(rng.next() % (uint32_t)(2 * threshold)) - threshold;
                        int32_t v;
                        switch (pattern)
                        {
                        case 0:  v = threshold - 1; break;
                        case 1:  v = p % 2 ? threshold : 1 - threshold; break;
                        case 2:  v = p % 2 ? (1 << 22) : -(1 << 22); break;
                        case 3:  v = 0; break;
                        default: v = p < cut ? 2 * r : r % threshold; break;
                        }
                        coef[scan[p]] = v;
                    }
                    uint64_t sumRef = 1, sumOpt = 2;
                    const int lastRef = ref.zerotail(coef.data(), log2n, groupScanOrder(log2n, scanIdx), scan, threshold, &sumRef);
                    const int lastOpt = opt.zerotail(coef.data(), log2n, groupScanOrder(log2n, scanIdx), scan, threshold, &sumOpt);
                    if (lastRef != lastOpt || sumRef != sumOpt)
                        return "zerotail size " + std::to_string(1 << log2n) + " scan " + std::to_string(scanIdx) +
                               " threshold " + std::to_string(threshold) + " pattern " + std::to_string(pattern);
                }
    return "";
}

// Groups of an 8x8 block (stride 8) in each of the three scans, at each of its four corners: random levels,
// remainders, rates and factors over their contract, with runs of equal costs (factor 0, equal rates) so that
// ties decide, the largest levels and remainders, and every start, first and last level position.
std::string checkSbhPick(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    if (ref.sbhPick == opt.sbhPick)
        return "";
    initROM();   // the scans
    Rng rng;
    std::vector<int32_t> level(64), coef(64), delta(64), rateUp(64), rateDown(64), sigRate(64);
    for (uint32_t scanIdx = 0; scanIdx < 3; scanIdx++)
    {
        const uint32_t *scan = g_sigLastScan[scanIdx][2];
        uint8_t rasterOf[16];
        for (int n = 0; n < 16; n++)
            rasterOf[n] = (uint8_t)(((scan[n] >> 3) << 2) | (scan[n] & 3));
        for (int pattern = 0; pattern < 400; pattern++)
        {
            const bool ties = pattern % 4 == 0, extreme = pattern % 7 == 0;
            for (int i = 0; i < 64; i++)
            {
                const uint32_t r = rng.next();
                level[i] = r % 3 == 0 ? 0 : extreme ? (r & 8 ? 32767 : -32768) : (int32_t)(r % 7) - 3;
                coef[i] = (int32_t)(rng.next() % 2001) - 1000;
                delta[i] = extreme ? (rng.next() & 1 ? 65535 : -65535) : (int32_t)(rng.next() % 1401) - 700;
                rateUp[i] = ties ? 32768 : (int32_t)(rng.next() % (1 << 21)) - (1 << 19);
                rateDown[i] = ties ? -32768 : (int32_t)(rng.next() % (1 << 21)) - (1 << 19);
                sigRate[i] = ties ? 0 : (int32_t)(rng.next() % (1 << 19)) - (1 << 18);
            }
            const int64_t factor = ties ? 0 : extreme ? ((int64_t)1 << 40) - 1
                                                      : (int64_t)(((uint64_t)rng.next() << 8) % ((uint64_t)1 << 40));
            const int corner = (int)(pattern % 4 % 2) * 4 + (int)(pattern % 4 / 2) * 32;
            int firstNZ = (int)(rng.next() % 16), lastNZ = (int)(rng.next() % 16);
            if (firstNZ > lastNZ)
                std::swap(firstNZ, lastNZ);
            const bool isLast = rng.next() & 1;
            SbhGroup g{ level.data() + corner, coef.data() + corner, delta.data() + corner, rateUp.data() + corner,
                        rateDown.data() + corner, sigRate.data() + corner, 8, rasterOf, factor,
                        isLast ? lastNZ : 15, firstNZ, lastNZ, isLast, (bool)(rng.next() & 1) };
            int changeRef = 7, changeOpt = 7;
            const int bestRef = ref.sbhPick(g, &changeRef), bestOpt = opt.sbhPick(g, &changeOpt);
            if (bestRef != bestOpt || (bestRef >= 0 && changeRef != changeOpt))
                return "sbhPick scan " + std::to_string(scanIdx) + " pattern " + std::to_string(pattern);
        }
    }
    return "";
}

// Runs body(width, height, pass) over the luma or chroma block shapes, pass 0 at the PU heights and pass 1
// at the heights of a two-pass filter's first pass.
template<typename Body>
std::string forEachShape(bool luma, Body body)
{
    // A two-pass filter needs extra rows from its first pass for the taps of the second. With
    // eight taps that is 7, so a height of 64 is run as 71.
    const int extra = luma ? NTAPS_LUMA - 1 : NTAPS_CHROMA - 1;
    // Choosing between two arrays in a range loop works only while both have the same length. With
    // different lengths they would decay to pointers and the loop would not compile, so the luma
    // and chroma lists must grow together.
    for (int w : luma ? kLumaWidths : kChromaWidths)
        for (int h : luma ? kLumaHeights : kChromaHeights)
            for (int pass = 0; pass < 2; pass++)
            {
                std::string err = body(w, h + pass * extra, pass);
                if (!err.empty())
                    return err;
            }
    return "";
}

// Runs body(width, height, taps) over the shapes of one filter kind: every tap set at the PU heights, one
// tap set in turn at the first-pass heights.
template<typename Body>
std::string forEachFilterShape(int filter, Body body)
{
    const bool luma = filter == FILTER_8TAP;
    const int count = luma ? 3 : 7;
    auto taps = [&](int f) { return luma ? kLumaTaps[f] : kChromaTaps[f]; };
    int turn = 0;
    return forEachShape(luma, [&](int w, int h, int pass) {
        // The first-pass heights take one tap set in rotation to limit the work. Luma has 80
        // shapes with 3 + 1 runs each, 320 in all, and chroma 80 with 7 + 1, which makes 640.
        if (pass)
            return body(w, h, taps(turn++ % count));
        for (int f = 0; f < count; f++)
        {
            std::string err = body(w, h, taps(f));
            if (!err.empty())
                return err;
        }
        // The type is spelled out because a lambda without a declared return type must return the
        // same type everywhere, and body returns std::string.
        return std::string();
    });
}

std::string checkFilters(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    const EncoderPrimitives *t[2] = { &ref, &opt };
    for (int filter = 0; filter < NUM_FILTER; filter++)
    {
        // One differing slot is enough to run the whole group of six for this filter kind; those
        // that are still the reference agree with themselves.
        if (ref.filterHpp[filter] == opt.filterHpp[filter] && ref.filterVpp[filter] == opt.filterVpp[filter]
            && ref.filterHps[filter] == opt.filterHps[filter] && ref.filterVps[filter] == opt.filterVps[filter]
            && ref.filterVsp[filter] == opt.filterVsp[filter] && ref.filterVss[filter] == opt.filterVss[filter])
            continue;
        std::string err = forEachFilterShape(filter, [&](int w, int h, const int16_t *taps) {
            auto intermediates = [](Arena &a) {
                // Spreads the 16-bit pattern over the legal range: 0 maps to INTER_LO and 65535 to
                // INTER_HI. The limits come from the half-sample luma taps, whose parts sum to 88
                // and -24: 88 * 255 - 8192 = 14248 and -24 * 255 - 8192 = -14312. The largest
                // product, 65535 * 28560, still fits a 32-bit int.
                for (auto &v : a.sb)
                    v = (int16_t)(INTER_LO + ((int)(uint16_t)v * (INTER_HI - INTER_LO)) / 65535);
            };
            return compareOutputs("filter", w, h, intermediates, [&](Arena &a, const Layout &l, int k) {
                // Sources sit four rows and columns inside their buffers for the taps' reach.
                pixel *src = &a.pa[4 * l.strideA + 4 + l.offsetA];
                int16_t *ssrc = &a.sb[4 * l.strideA + 4 + l.offsetA];
                const EncoderPrimitives &p = *t[k];
                p.filterHpp[filter](src, l.strideA, &a.pOut[k][l.offsetB], l.strideB, w, h, taps);
                p.filterVpp[filter](src, l.strideA, &a.pOut2[k][l.offsetB], l.strideB, w, h, taps);
                p.filterVsp[filter](ssrc, l.strideA, &a.pOut3[k][l.offsetB], l.strideB, w, h, taps);
                p.filterHps[filter](src, l.strideA, &a.sOut[k][l.offsetB], l.strideB, w, h, taps);
                // sOut already holds the filterHps result. The other two 16-bit outputs go into
                // the 32-bit buffer, the second one BUF samples after the first, so that none
                // overwrites another.
                int16_t *wide = (int16_t *)a.iOut[k].data(); // room for two int16 outputs
                p.filterVps[filter](src, l.strideA, wide + l.offsetB, l.strideB, w, h, taps);
                p.filterVss[filter](ssrc, l.strideA, wide + BUF + l.offsetB, l.strideB, w, h, taps);
            });
        });
        if (!err.empty())
            return err;
    }
    if (ref.filterP2S == opt.filterP2S && ref.filterS2P == opt.filterS2P)
        return "";
    // The conversions see the whole 16-bit range: the saturating shortcuts must still clip like the reference.
    for (bool luma : { true, false })
    {
        // The conversions have no taps, so only the shapes matter. The pass number is ignored
        // because the height passed in already includes the extra rows.
        std::string err = forEachShape(luma, [&](int w, int h, int) {
            return compareOutputs("filterP2S/S2P", w, h, noPrep, [&](Arena &a, const Layout &l, int k) {
                t[k]->filterP2S(&a.pa[l.offsetA], l.strideA, &a.sOut[k][l.offsetB], l.strideB, w, h);
                t[k]->filterS2P(&a.sa[l.offsetA], l.strideA, &a.pOut[k][l.offsetB], l.strideB, w, h);
            });
        });
        if (!err.empty())
            return err;
    }
    return "";
}

// Intra kernels read reference lines around a corner and may scribble in the space before it, so
// every run gets fresh copies of the lines.
struct IntraRefs
{
    // Kernels receive pointers into the middle of these lines: index n - 1 is the corner and n the
    // first neighbour. For n = 32 this leaves 31 samples before the corner and 160 after it.
    pixel lines[4][192];
    void fill(Rng &rng, Pattern p)
    {
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 192; k++)
            {
                // A random number is drawn even for the fixed patterns, so the generator advances
                // by the same 768 steps whichever pattern is asked for.
                const uint32_t r = rng.next() & 255;
                lines[i][k] = (pixel)(p == RANDOM ? r : p == LOW ? 0 : p == HIGH ? 255 : ((k & 1) ? 255 : 0));
            }
    }
};

std::string checkIntra(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    const bool single = ref.intra_pred_dc != opt.intra_pred_dc || ref.intra_pred_planar != opt.intra_pred_planar
                        || ref.intra_pred_ang != opt.intra_pred_ang;
    const EncoderPrimitives *t[2] = { &ref, &opt };
    Rng rng;
    std::vector<pixel> all[2], one[2];
    for (int k = 0; k < 2; k++)
    {
        // Sized for the largest block: 33 angular modes of 32 x 32 samples, and below 36 bands of
        // 32 rows with a stride of 35.
        all[k].resize(33 * 32 * 32);
        one[k].resize(36 * 32 * 35);
    }
    // Stopping before BLOCK_64x64 gives the sides 4, 8, 16 and 32. The buffers above would be too
    // small for 64.
    for (int b = 0; b < BLOCK_64x64; b++)
    {
        const int n = 4 << b;
        const bool allangs = ref.intra_pred_allangs[b] != opt.intra_pred_allangs[b];
        if (!single && !allangs)
            continue;
        // RANDOM is listed three times because the generator moves on, so each turn brings other
        // reference lines.
        for (Pattern pat : { RANDOM, RANDOM, RANDOM, LOW, HIGH, ALTERNATE })
        {
            IntraRefs src;
            src.fill(rng, pat);
            for (int k = 0; k < 2; k++)
            {
                // Both tables start from the same fill bytes and the buffers are compared whole. A
                // write into the three spare columns of a band or past the end of a block
                // therefore counts as a difference.
                std::fill(all[k].begin(), all[k].end(), (pixel)0xA5);
                std::fill(one[k].begin(), one[k].end(), (pixel)0x5A);
                const EncoderPrimitives &p = *t[k];
                if (allangs)
                {
                    IntraRefs r = src;
                    p.intra_pred_allangs[b](all[k].data(), r.lines[0] + n - 1, r.lines[1] + n - 1, r.lines[2] + n - 1,
                                            r.lines[3] + n - 1, n <= 16);
                }
                if (!single)
                    continue;
                // One n-row band of an odd-stride buffer per prediction: DC plain, DC filtered, planar, modes 2..34.
                const intptr_t stride = n + 3;
                // Bands 0 to 2 hold the two DC variants and planar. The angular modes follow at
                // mode + 1, so mode 2 lands in band 3 and mode 34 in band 35, the last one.
                auto band = [&](int i) { return one[k].data() + i * n * stride; };
                IntraRefs r = src;
                p.intra_pred_dc(r.lines[0] + n, r.lines[1] + n, band(0), stride, n, 0);
                p.intra_pred_dc(r.lines[0] + n, r.lines[1] + n, band(1), stride, n, 1);
                p.intra_pred_planar(r.lines[2] + n, r.lines[3] + n, band(2), stride, n);
                for (int mode = 2; mode <= 34; mode++)
                {
                    IntraRefs fresh = src;
                    // The angular kernel takes the two lines in the opposite order to the DC
                    // kernel and points at the corner instead of the sample after it. The flag n
                    // <= 16 asks for the boundary filter on blocks up to 16, so it stays off for
                    // 32.
                    p.intra_pred_ang(band(mode + 1), (int)stride, n, mode, n <= 16, fresh.lines[1] + n - 1, fresh.lines[0] + n - 1);
                }
            }
            // The message names the block size and the pattern but not the mode; the mode has to
            // be found from the band where the buffers differ.
            if (all[0] != all[1] || one[0] != one[1])
                return "intra size " + std::to_string(n) + " pattern " + std::to_string(pat);
        }
    }
    return "";
}

const SlotCheck kChecks[] = {
    { "dct_idct", checkDct }, { "quant_dequant", checkQuant }, { "zerotail", checkZeroTail }, { "sbhPick", checkSbhPick },
    { "interpolation", checkFilters }, { "intra", checkIntra },
};

TEST_P(PrimitiveLevelTest, MatchesReference)
{
    runCheck();
}

// Levels 1 to 8 combined with the four entries above make 32 tests.
INSTANTIATE_TEST_SUITE_P(Levels, PrimitiveLevelTest,
    ::testing::Combine(::testing::Range(1, 9), ::testing::ValuesIn(kChecks)), levelTestName);

// A forward transform that assumes a packed residual block must be reported.
dct_t realDct8 = NULL;
// A table slot is a bare function pointer and cannot carry state, so the kernel being wrapped is
// kept in a variable that the test must set before this is called. A stride of 8 is right only for
// a packed 8x8 block.
void dctIgnoresStride(int16_t *src, int32_t *dst, intptr_t) { realDct8(src, dst, 8); }

// A quantiser that forgets the last position must be reported.
quant_t realQuant = NULL;
uint32_t quantWithoutLastPos(int32_t *c, const int32_t *q, int32_t *d, int32_t *l, int qb, int add, int n, int32_t *last)
{
    int32_t ignored;
    return realQuant(c, q, d, l, qb, add, n, &ignored);
}

// An angular kernel that drops the boundary filter of modes 10 and 26 must be reported.
intra_ang_t realAng = NULL;
// Passing false changes the result only where the caller asked for the filter, so the check has to
// include blocks of 16 or less.
void angWithoutFilter(pixel *d, int s, int n, int m, bool, pixel *l, pixel *a) { realAng(d, s, n, m, false, l, a); }

// A horizontal filter that writes one sample beyond the block, and a vertical one whose taps start one row
// late, must be reported.
ipfilter_ps_t realHps = NULL;
// The block itself is correct and just column w is written in excess, which a comparison limited
// to the block would miss.
void hpsOverruns(pixel *s, intptr_t ss, int16_t *d, intptr_t ds, int w, int h, const int16_t *c) { realHps(s, ss, d, ds, w + 1, h, c); }
ipfilter_sp_t realVsp = NULL;
// Starting one row down also reads one row further at the bottom, so the source buffer needs a
// spare row there.
void vspRowLate(int16_t *s, intptr_t ss, pixel *d, intptr_t ds, int w, int h, const int16_t *c) { realVsp(s + ss, ss, d, ds, w, h, c); }

TEST(PrimitiveHarness, CatchesBrokenInterpolationKernels)
{
    EncoderPrimitives p = referenceTable();
    // The original is saved before its slot is replaced. In the reverse order the wrapper would
    // call itself without end.
    realHps = p.filterHps[FILTER_4TAP];
    p.filterHps[FILTER_4TAP] = hpsOverruns;
    EXPECT_NE("", checkFilters(referenceTable(), p));

    // The table is reset so that the broken horizontal filter cannot be the reason for the second
    // report.
    p = referenceTable();
    realVsp = p.filterVsp[FILTER_8TAP];
    p.filterVsp[FILTER_8TAP] = vspRowLate;
    EXPECT_NE("", checkFilters(referenceTable(), p));
}

TEST(PrimitiveHarness, CatchesBrokenCodingKernels)
{
    const EncoderPrimitives &ref = referenceTable();
    if (!ref.dct[DCT_8x8] || !ref.quant)
        GTEST_SKIP() << "transform kernels not installed";
    EncoderPrimitives p = ref;
    realDct8 = ref.dct[DCT_8x8];
    p.dct[DCT_8x8] = dctIgnoresStride;
    EXPECT_NE("", checkDct(ref, p));

    p = ref;
    realQuant = ref.quant;
    p.quant = quantWithoutLastPos;
    EXPECT_NE("", checkQuant(ref, p));

    // By now the transform and the quantiser have been judged, so a table without an angular
    // kernel ends the test here without marking it as skipped.
    if (!ref.intra_pred_ang)
        return;
    p = ref;
    realAng = ref.intra_pred_ang;
    p.intra_pred_ang = angWithoutFilter;
    EXPECT_NE("", checkIntra(ref, p));
}

// Kernels that forward to the reference: distinct pointers, identical results. The checks must run
// their whole input sets through them (catching out-of-range inputs in the harness) and accept them.
const EncoderPrimitives &R() { return referenceTable(); }
template<int I> void dctFwd(int16_t *s, int32_t *d, intptr_t st) { R().dct[I](s, d, st); }
template<int I> void idctFwd(int32_t *s, int16_t *d, intptr_t st) { R().idct[I](s, d, st); }
uint32_t quantFwd(int32_t *c, const int32_t *q, int32_t *d, int32_t *l, int qb, int add, int n, int32_t *last)
{
    return R().quant(c, q, d, l, qb, add, n, last);
}
void dequantFwd(const int32_t *q, int32_t *c, int w, int h, int per, int rem, bool sl, uint32_t l2, const int32_t *dq)
{
    R().dequant(q, c, w, h, per, rem, sl, l2, dq);
}
int zerotailFwd(const int32_t *c, int l2, const uint32_t *g, const uint32_t *s, int32_t t, uint64_t *sum)
{
    return R().zerotail(c, l2, g, s, t, sum);
}
int sbhPickFwd(const SbhGroup &g, int *change)
{
    return R().sbhPick(g, change);
}
template<int F> void hppFwd(pixel *s, intptr_t ss, pixel *d, intptr_t ds, int w, int h, const int16_t *c) { R().filterHpp[F](s, ss, d, ds, w, h, c); }
template<int F> void vppFwd(pixel *s, intptr_t ss, pixel *d, intptr_t ds, int w, int h, const int16_t *c) { R().filterVpp[F](s, ss, d, ds, w, h, c); }
template<int F> void hpsFwd(pixel *s, intptr_t ss, int16_t *d, intptr_t ds, int w, int h, const int16_t *c) { R().filterHps[F](s, ss, d, ds, w, h, c); }
template<int F> void vpsFwd(pixel *s, intptr_t ss, int16_t *d, intptr_t ds, int w, int h, const int16_t *c) { R().filterVps[F](s, ss, d, ds, w, h, c); }
template<int F> void vspFwd(int16_t *s, intptr_t ss, pixel *d, intptr_t ds, int w, int h, const int16_t *c) { R().filterVsp[F](s, ss, d, ds, w, h, c); }
template<int F> void vssFwd(int16_t *s, intptr_t ss, int16_t *d, intptr_t ds, int w, int h, const int16_t *c) { R().filterVss[F](s, ss, d, ds, w, h, c); }
void p2sFwd(pixel *s, intptr_t ss, int16_t *d, intptr_t ds, int w, int h) { R().filterP2S(s, ss, d, ds, w, h); }
void s2pFwd(int16_t *s, intptr_t ss, pixel *d, intptr_t ds, int w, int h) { R().filterS2P(s, ss, d, ds, w, h); }
void dcFwd(pixel *a, pixel *l, pixel *d, intptr_t s, int n, int f) { R().intra_pred_dc(a, l, d, s, n, f); }
void planarFwd(pixel *a, pixel *l, pixel *d, intptr_t s, int n) { R().intra_pred_planar(a, l, d, s, n); }
void angFwd(pixel *d, int s, int n, int m, bool f, pixel *l, pixel *a) { R().intra_pred_ang(d, s, n, m, f, l, a); }
template<int B> void allangsFwd(pixel *d, pixel *a0, pixel *l0, pixel *a1, pixel *l1, bool y) { R().intra_pred_allangs[B](d, a0, l0, a1, l1, y); }

// Installs forwarders for one filter kind. F is a compile-time parameter because it selects the
// template instances, so the caller names both kinds and does not loop over them. All six slots
// are replaced to send each of them through a distinct pointer.
template<int F>
void forwardFilters(EncoderPrimitives &p)
{
    p.filterHpp[F] = hppFwd<F>;
    p.filterVpp[F] = vppFwd<F>;
    p.filterHps[F] = hpsFwd<F>;
    p.filterVps[F] = vpsFwd<F>;
    p.filterVsp[F] = vspFwd<F>;
    p.filterVss[F] = vssFwd<F>;
}

TEST(PrimitiveHarness, AcceptsEquivalentCodingKernels)
{
    const EncoderPrimitives &ref = referenceTable();
    EncoderPrimitives p = ref;
    if (ref.dct[0] && ref.idct[0])
    {
        p.dct[0] = dctFwd<0>; p.dct[1] = dctFwd<1>; p.dct[2] = dctFwd<2>; p.dct[3] = dctFwd<3>; p.dct[4] = dctFwd<4>;
        p.idct[0] = idctFwd<0>; p.idct[1] = idctFwd<1>; p.idct[2] = idctFwd<2>; p.idct[3] = idctFwd<3>; p.idct[4] = idctFwd<4>;
        EXPECT_EQ("", checkDct(ref, p));
    }
    if (ref.quant && ref.dequant)
    {
        p.quant = quantFwd;
        p.dequant = dequantFwd;
        EXPECT_EQ("", checkQuant(ref, p));
    }
    if (ref.zerotail)
    {
        p.zerotail = zerotailFwd;
        EXPECT_EQ("", checkZeroTail(ref, p));
    }
    if (ref.sbhPick)
    {
        p.sbhPick = sbhPickFwd;
        EXPECT_EQ("", checkSbhPick(ref, p));
    }
    if (ref.filterHpp[0] && ref.filterVss[1] && ref.filterP2S && ref.filterS2P)
    {
        forwardFilters<FILTER_8TAP>(p);
        forwardFilters<FILTER_4TAP>(p);
        p.filterP2S = p2sFwd;
        p.filterS2P = s2pFwd;
        EXPECT_EQ("", checkFilters(ref, p));
    }
    if (ref.intra_pred_dc && ref.intra_pred_planar && ref.intra_pred_ang && ref.intra_pred_allangs[3])
    {
        p.intra_pred_dc = dcFwd;
        p.intra_pred_planar = planarFwd;
        p.intra_pred_ang = angFwd;
        p.intra_pred_allangs[0] = allangsFwd<0>;
        p.intra_pred_allangs[1] = allangsFwd<1>;
        p.intra_pred_allangs[2] = allangsFwd<2>;
        p.intra_pred_allangs[3] = allangsFwd<3>;
        EXPECT_EQ("", checkIntra(ref, p));
    }
}

} // namespace
