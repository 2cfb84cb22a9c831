// Kernel-equivalence harness: every slot at every CPU level against the reference kernels.
#include <gtest/gtest.h>

#include <string>

#include "common/primitives/primitives.h"
#include "support/kernel_harness.h"

using namespace zolt;
using namespace zolt_test;

namespace {

// Ten sides used for both width and height, so each copy and subtract check covers 100 shapes,
// including ones such as 2x64 or 48x6.
const int kCopySide[] = { 2, 4, 6, 8, 12, 16, 24, 32, 48, 64 }; // luma and chroma block sides

// Compares two cost kernels by return value alone. The result is an empty string when they agree
// on each input, otherwise the error text that forEachInput builds, and the callers pass that text
// straight up.
std::string comparePixelcmp(const char *name, pixelcmp_t r, pixelcmp_t o, int w, int h)
{
    // One arena serves all the inputs of a call, so both sources are refilled before each
    // comparison and nothing carries over from the previous pattern.
    Arena a;
    return forEachInput(name, w, h, [&](const Layout &l, PatternPair pp) {
        fill(a.pa, pp.a, 0, 255, a.rng);
        fill(a.pb, pp.b, 0, 255, a.rng);
        // The two sources get their own offsets and strides from the layout, so a kernel that
        // relies on equal alignment or one common stride can be told apart from the reference.
        pixel *x = &a.pa[l.offsetA], *y = &a.pb[l.offsetB];
        return r(x, l.strideA, y, l.strideB) == o(x, l.strideA, y, l.strideB);
    });
}

// The slot is a template argument holding a pointer to a member array, so one loop serves each
// cost table indexed by partition.
template<pixelcmp_t (EncoderPrimitives::*Slot)[NUM_PARTITIONS]>
std::string checkPartitionCmp(const char *name, const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    for (int p = 0; p < NUM_PARTITIONS; p++)
    {
        // Equal pointers mean this level installed no kernel of its own for the shape. Comparing a
        // function with itself would prove nothing, so the shape is skipped and counts as a match.
        if ((ref.*Slot)[p] == (opt.*Slot)[p])
            continue;
        // The partition index packs both sides in base 8: p / 8 picks the width and p % 8 the
        // height. For p = 10 the block is g_partitionSide[1] wide and g_partitionSide[2] high.
        std::string err = comparePixelcmp(name, (ref.*Slot)[p], (opt.*Slot)[p], g_partitionSide[p / 8], g_partitionSide[p % 8]);
        if (!err.empty())
            return err;
    }
    return "";
}

// These wrappers bind a slot and its printed name, which gives them the plain (reference,
// optimised) signature that the kChecks and kBroken tables store.
std::string checkSad(const EncoderPrimitives &r, const EncoderPrimitives &o) { return checkPartitionCmp<&EncoderPrimitives::sad>("sad", r, o); }
std::string checkSsePP(const EncoderPrimitives &r, const EncoderPrimitives &o) { return checkPartitionCmp<&EncoderPrimitives::sse_pp>("sse_pp", r, o); }
std::string checkSatd(const EncoderPrimitives &r, const EncoderPrimitives &o) { return checkPartitionCmp<&EncoderPrimitives::satd>("satd", r, o); }
std::string checkSa8dInter(const EncoderPrimitives &r, const EncoderPrimitives &o) { return checkPartitionCmp<&EncoderPrimitives::sa8d_inter>("sa8d_inter", r, o); }

// Has its own loop because sa8d is indexed by square block size, not by partition.
std::string checkSa8d(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    for (int b = 0; b < NUM_SQUARE_BLOCKS; b++)
    {
        if (ref.sa8d[b] == opt.sa8d[b])
            continue;
        // The side is 4 << b, so index 0 is 4x4 and index 4 is 64x64.
        std::string err = comparePixelcmp("sa8d", ref.sa8d[b], opt.sa8d[b], 4 << b, 4 << b);
        if (!err.empty())
            return err;
    }
    return "";
}

// Candidates sit at different places of one search window, as motion search passes them.
template<int N>
std::string checkSadXN(const char *name, const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    Arena a;
    for (int p = 0; p < NUM_PARTITIONS; p++)
    {
        // Both slots are tested whichever N is being checked, so a shape is skipped only when
        // neither the three-way nor the four-way kernel differs from the reference.
        if (ref.sad_x3[p] == opt.sad_x3[p] && ref.sad_x4[p] == opt.sad_x4[p])
            continue;
        std::string err = forEachInput(name, g_partitionSide[p / 8], g_partitionSide[p % 8], [&](const Layout &l, PatternPair pp) {
            fill(a.pa, pp.a, 0, 255, a.rng);
            fill(a.pb, pp.b, 0, 255, a.rng);
            pixel *fenc = &a.pa[l.offsetA];
            pixel *base = &a.pb[l.offsetB];
            // The candidates share one stride but start at different columns and rows, for example
            // the third is two rows down and seven pixels right. Their alignments therefore differ
            // within a single call.
            pixel *c[4] = { base, base + 1, base + 2 * l.strideB + 7, base + 3 * l.strideB + 2 };
            // The two result arrays start with different values, so an entry that a kernel leaves
            // unwritten shows up as a mismatch instead of passing by luck.
            int32_t resR[4] = { -1, -1, -1, -1 }, resO[4] = { -2, -2, -2, -2 };
            if (N == 3)
            {
                ref.sad_x3[p](fenc, c[0], c[1], c[2], l.strideB, resR);
                opt.sad_x3[p](fenc, c[0], c[1], c[2], l.strideB, resO);
                // The three-way call yields three results, so the fourth entries would still hold
                // -1 and -2 and fail the comparison below. Copying one over the other takes that
                // entry out of the test.
                resR[3] = resO[3];
            }
            else
            {
                ref.sad_x4[p](fenc, c[0], c[1], c[2], c[3], l.strideB, resR);
                opt.sad_x4[p](fenc, c[0], c[1], c[2], c[3], l.strideB, resO);
            }
            return std::equal(resR, resR + 4, resO);
        });
        if (!err.empty())
            return err;
    }
    return "";
}

std::string checkSadX3(const EncoderPrimitives &r, const EncoderPrimitives &o) { return checkSadXN<3>("sad_x3", r, o); }
std::string checkSadX4(const EncoderPrimitives &r, const EncoderPrimitives &o) { return checkSadXN<4>("sad_x4", r, o); }

// sse_ss compares residuals (-255..255), sse_sp a 16-bit reconstruction (0..255) with pixels.
template<typename F>
std::string checkSse16(const char *name, const F (&refSlot)[NUM_PARTITIONS], const F (&optSlot)[NUM_PARTITIONS], int lo)
{
    // Holds the 16-bit and pixel sources for all partitions; they are refilled for each input, as
    // in the plain pixel comparison.
    Arena a;
    for (int p = 0; p < NUM_PARTITIONS; p++)
    {
        if (refSlot[p] == optSlot[p])
            continue;
        std::string err = forEachInput(name, g_partitionSide[p / 8], g_partitionSide[p % 8], [&](const Layout &l, PatternPair pp) {
            // The lower bound applies to the 16-bit buffers only. The pixel buffer below is filled
            // from 0 to 255 whatever lo is.
            fill(a.sa, pp.a, lo, 255, a.rng);
            fill(a.sb, pp.b, lo, 255, a.rng);
            fill(a.pb, pp.b, 0, 255, a.rng);
            int16_t *x = &a.sa[l.offsetA];
            // The second operand is 16-bit for one slot type and pixels for the other. The choice
            // has to be made at compile time, since a plain if would need both calls to compile
            // for either type.
            if constexpr (std::is_same<F, pixelcmp_ss_t>::value)
                return refSlot[p](x, l.strideA, &a.sb[l.offsetB], l.strideB) == optSlot[p](x, l.strideA, &a.sb[l.offsetB], l.strideB);
            else
                return refSlot[p](x, l.strideA, &a.pb[l.offsetB], l.strideB) == optSlot[p](x, l.strideA, &a.pb[l.offsetB], l.strideB);
        });
        if (!err.empty())
            return err;
    }
    return "";
}

std::string checkSseSS(const EncoderPrimitives &r, const EncoderPrimitives &o)
{
    // The lower bound of -255 gives signed differences, so a kernel that treats its inputs as
    // unsigned can be caught.
    return checkSse16("sse_ss", r.sse_ss, o.sse_ss, -255);
}

std::string checkSseSP(const EncoderPrimitives &r, const EncoderPrimitives &o)
{
    return checkSse16("sse_sp", r.sse_sp, o.sse_sp, 0);
}

std::string checkBlockcopy(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    // The three copies run in one body, so they are skipped together only when all of them are the
    // reference. If one differs, all three are compared.
    if (ref.blockcopy_pp == opt.blockcopy_pp && ref.blockcopy_ps == opt.blockcopy_ps && ref.blockcopy_sp == opt.blockcopy_sp)
        return "";
    const EncoderPrimitives *t[2] = { &ref, &opt };
    for (int w : kCopySide)
        for (int h : kCopySide)
        {
            // Brings the 16-bit source into 0..255 before blockcopy_ps narrows it to pixels, for
            // example -1 becomes 255 and 256 becomes 0. Outside that range a truncating and a
            // saturating kernel could rightly disagree.
            auto pixelValues = [](Arena &a) {
                for (auto &v : a.sb)
                    v = (int16_t)(v & 0xff);
            };
            std::string err = compareOutputs("blockcopy", w, h, pixelValues, [&](Arena &a, const Layout &l, int k) {
                // The index k selects both the kernel table and the output set it writes. Each
                // copy also has a destination of its own, so a later call cannot hide what an
                // earlier one wrote.
                t[k]->blockcopy_pp(w, h, &a.pOut[k][l.offsetA], l.strideA, &a.pb[l.offsetB], l.strideB);
                t[k]->blockcopy_ps(w, h, &a.pOut2[k][l.offsetA], l.strideA, &a.sb[l.offsetB], l.strideB);
                t[k]->blockcopy_sp(w, h, &a.sOut[k][l.offsetA], l.strideA, &a.pb[l.offsetB], l.strideB);
            });
            if (!err.empty())
                return err;
        }
    return "";
}

std::string checkPixelsub(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    if (ref.pixelsub_sp == opt.pixelsub_sp)
        return "";
    const EncoderPrimitives *t[2] = { &ref, &opt };
    for (int w : kCopySide)
        for (int h : kCopySide)
        {
            std::string err = compareOutputs("pixelsub_sp", w, h, noPrep, [&](Arena &a, const Layout &l, int k) {
                // The destination and the first source share strideA while the second source uses
                // strideB. The argument order puts both source pointers before both strides, so a
                // swap here would still compile.
                t[k]->pixelsub_sp(w, h, &a.sOut[k][l.offsetA], l.strideA, &a.pa[l.offsetA], &a.pb[l.offsetB], l.strideA, l.strideB);
            });
            if (!err.empty())
                return err;
        }
    return "";
}

// Square-block kernels share one loop over the five sizes; sizes whose kernel is the reference are skipped.
template<auto Slot, typename Run>
std::string forEachSquare(const char *name, const EncoderPrimitives &ref, const EncoderPrimitives &opt, Run run)
{
    // The block index b is handed on to run, because the callbacks have to pick the kernel for the
    // same size that is passed to compareOutputs.
    for (int b = 0; b < NUM_SQUARE_BLOCKS; b++)
    {
        if ((ref.*Slot)[b] == (opt.*Slot)[b])
            continue;
        std::string err = compareOutputs(name, 4 << b, 4 << b, noPrep, [&](Arena &a, const Layout &l, int k) { run(a, l, k, b); });
        if (!err.empty())
            return err;
    }
    return "";
}

std::string checkBlockfill(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    const EncoderPrimitives *t[2] = { &ref, &opt };
    return forEachSquare<&EncoderPrimitives::blockfill_s>("blockfill_s", ref, opt, [&](Arena &a, const Layout &l, int k, int b) {
        // The fill value is the first 16-bit input sample, so it varies with the input pattern and
        // is the same for both tables.
        t[k]->blockfill_s[b](&a.sOut[k][l.offsetA], l.strideA, a.sa[0]);
    });
}

std::string checkResidual(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    const EncoderPrimitives *t[2] = { &ref, &opt };
    return forEachSquare<&EncoderPrimitives::calcresidual>("calcresidual", ref, opt, [&](Arena &a, const Layout &l, int k, int b) {
        // This kernel takes a single stride for both sources and the residual, so the second
        // source is also walked with strideA although it starts at offsetB.
        t[k]->calcresidual[b](&a.pa[l.offsetA], &a.pb[l.offsetB], &a.sOut[k][l.offsetA], l.strideA);
    });
}

std::string checkAddClip(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    const EncoderPrimitives *t[2] = { &ref, &opt };
    return forEachSquare<&EncoderPrimitives::addclip>("addclip", ref, opt, [&](Arena &a, const Layout &l, int k, int b) {
        // The residual stride is one more than the prediction stride. With equal strides, a kernel
        // that used one in place of the other would give the right answer and go unnoticed.
        t[k]->addclip[b](&a.pOut[k][l.offsetA], l.strideA, &a.pa[l.offsetB], l.strideB, &a.sa[l.offsetA], l.strideB + 1);
    });
}

std::string checkRecon(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    const EncoderPrimitives *t[2] = { &ref, &opt };
    return forEachSquare<&EncoderPrimitives::calcrecon>("calcrecon", ref, opt, [&](Arena &a, const Layout &l, int k, int b) {
        // Prediction, residual and reconstruction share strideA, the 16-bit copy uses strideB and
        // the last output strideB + 1. The three outputs go to separate buffers, so each one is
        // compared on its own.
        t[k]->calcrecon[b](&a.pa[l.offsetA], &a.sa[l.offsetB], &a.pOut[k][l.offsetA], &a.sOut[k][l.offsetB],
                           &a.pOut2[k][l.offsetB], (int)l.strideA, (int)l.strideB, (int)l.strideB + 1);
    });
}

std::string checkTranspose(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    const EncoderPrimitives *t[2] = { &ref, &opt };
    return forEachSquare<&EncoderPrimitives::transpose>("transpose", ref, opt, [&](Arena &a, const Layout &l, int k, int b) {
        // The destination has no stride argument, so the kernel writes its rows packed; only the
        // source is strided.
        t[k]->transpose[b](&a.pOut[k][l.offsetB], &a.pa[l.offsetA], l.strideA);
    });
}

std::string checkConversions(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    // Both directions are covered by one check, so it is skipped only when neither conversion has
    // a kernel of its own.
    if (ref.cvt16to32_shl == opt.cvt16to32_shl && ref.cvt32to16_shr == opt.cvt32to16_shr)
        return "";
    const EncoderPrimitives *t[2] = { &ref, &opt };
    for (int size = 4; size <= 32; size <<= 1)
        for (int shift = 0; shift <= 8; shift++)
        {
            // The shift is passed where other checks pass a height, so for this kernel the second
            // number given to compareOutputs is not a dimension. The block is size by size.
            std::string err = compareOutputs("cvt16to32_shl", size, shift, noPrep, [&](Arena &a, const Layout &l, int k) {
                t[k]->cvt16to32_shl(&a.iOut[k][l.offsetB], &a.sa[l.offsetA], l.strideA, shift, size);
            });
            if (!err.empty())
                return err;
        }
    // Rows of the 4x4 and 8x8 transform-skip blocks, and longer runs.
    for (int count : { 4, 8, 16, 32, 64, 256, 1024 })
        for (int shift = 1; shift <= 12; shift++)
        {
            // Values whose rounded result fits 16 bits, as the transform paths produce.
            auto fits16 = [shift](Arena &a) {
                // For shift 1 the clamp gives -65536..65532. Adding the rounding term 1 and
                // shifting gives -32768..32766, so nothing overflows 16 bits and a saturating
                // kernel must agree with a truncating one. The multiplication by 8 spreads the
                // inputs so that larger shifts still leave varied results.
                for (auto &v : a.ia)
                    v = std::max(-(32768 << shift), std::min((32767 << shift) - (1 << shift), v * 8));
            };
            std::string err = compareOutputs("cvt32to16_shr", count, shift, fits16, [&](Arena &a, const Layout &l, int k) {
                // This direction works on a flat run of count values with no stride, unlike the
                // left shift above, which takes a strided square block.
                t[k]->cvt32to16_shr(&a.sOut[k][l.offsetB], &a.ia[l.offsetA], shift, count);
            });
            if (!err.empty())
                return err;
        }
    return "";
}

const int kWeightWidths[] = { 2, 4, 6, 8, 12, 16, 24, 32, 48, 64 };
const int kWeightHeights[] = { 2, 4, 6, 8, 12, 16, 24, 32, 48, 64 };

// Interpolation intermediates around the full-sample range, as the filters produce.
void intermediates(Arena &a)
{
    // The loop is bounded by the size of sb but also writes sa, so sa must be at least as long.
    for (size_t i = 0; i < a.sb.size(); i++)
    {
        // Dividing first keeps any 16-bit input within -12922..8922, so this source cannot wrap.
        a.sa[i] = (int16_t)(a.sa[i] / 3 - 2000);
        // The product can leave the 16-bit range and wrap in the cast: 900 becomes 34000 and is
        // stored as -31536. This source therefore also reaches extreme values.
        a.sb[i] = (int16_t)(a.sb[i] * 40 - 2000);
    }
}

// Runs body(w, h, i) for parameter set i at every width, the heights taken in turn.
template<typename Body>
std::string forEachWeightShape(int paramCount, Body body)
{
    // The counter runs on across widths instead of restarting, which keeps the work to one height
    // per width and set. With seven sets, width 2 takes heights 2 to 24 and width 4 goes on from
    // 32. As 7 and 10 share no factor, each set still meets all ten heights; a set count divisible
    // by 2 or 5 would lose that.
    int turn = 0;
    for (int w : kWeightWidths)
        for (int i = 0; i < paramCount; i++)
        {
            // The modulus is the length of kWeightHeights and has to change with it.
            std::string err = body(w, kWeightHeights[turn++ % 10], i);
            if (!err.empty())
                return err;
        }
    return "";
}

std::string checkWeight(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    if (ref.weightUnidir == opt.weightUnidir)
        return "";
    const EncoderPrimitives *t[2] = { &ref, &opt };
    struct W { int w0, shift, offset; };
    // The sets mix negative and large weights with offsets of either sign to push results past
    // both ends of the pixel range. Each shift must be at least 1, because the rounding term below
    // is 1 << (shift - 1), for example 2048 for shift 12.
    const W params[] = { { 64, 12, 0 }, { 64, 12, 200 }, { 127, 13, -128 }, { -128, 8, 127 }, { 1, 6, 0 }, { 255, 6, -128 }, { 37, 10, -20 } };
    // The count must equal the number of entries in params, since i indexes that array directly.
    return forEachWeightShape(7, [&](int w, int h, int i) {
        const W &p = params[i];
        return compareOutputs("weightUnidir", w, h, intermediates, [&](Arena &a, const Layout &l, int k) {
            t[k]->weightUnidir(&a.sb[l.offsetB], &a.pOut[k][l.offsetA], l.strideB, l.strideA, w, h,
                               p.w0, 1 << (p.shift - 1), p.shift, p.offset);
        });
    });
}

// Weights and shifts of the explicit bi-prediction (log2 denominators 0 to 7), with the offset sums at both
// ends of their range folded into the rounding term.
std::string checkWeightBi(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    if (ref.weightBidir == opt.weightBidir)
        return "";
    const EncoderPrimitives *t[2] = { &ref, &opt };
    struct W { int w0, w1, shift, offsetSum; };
    // The weights include pairs of opposite sign and pairs at the same extreme, so both cancelling
    // and adding products are exercised. As above, the count given to forEachWeightShape must
    // match this list.
    const W params[] = { { 64, 64, 13, 0 }, { -128, 255, 7, -256 }, { 255, -128, 14, 254 }, { 1, 1, 7, 0 },
                         { 37, -5, 10, 100 }, { 255, 255, 7, 254 }, { -128, -128, 8, -256 } };
    return forEachWeightShape(7, [&](int w, int h, int i) {
        const W &p = params[i];
        return compareOutputs("weightBidir", w, h, intermediates, [&](Arena &a, const Layout &l, int k) {
            // The second source starts five samples further on, so the two inputs are not aligned
            // alike. The rounding term is (offsetSum + 1) * 2^(shift - 1): for offset sum -256 and
            // shift 7 that is -255 * 64 = -16320. It is a multiplication because the left operand
            // can be negative, and shifting a negative value left is undefined before C++20.
            t[k]->weightBidir(&a.sa[l.offsetB], &a.sb[l.offsetB + 5], &a.pOut[k][l.offsetA], l.strideB, l.strideA, w, h,
                              p.w0, p.w1, (p.offsetSum + 1) * (1 << (p.shift - 1)), p.shift);
        });
    });
}

std::string checkScalers(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    if (ref.scale1D_128to64 == opt.scale1D_128to64 && ref.scale2D_64to32 == opt.scale2D_64to32)
        return "";
    const EncoderPrimitives *t[2] = { &ref, &opt };
    // The scalers work on fixed sizes, so there is no loop over shapes. They write to different
    // buffers, and both run if either one differs from the reference.
    return compareOutputs("scale", 64, 64, noPrep, [&](Arena &a, const Layout &l, int k) {
        t[k]->scale1D_128to64(&a.pOut[k][l.offsetB], &a.pa[l.offsetA], l.strideA);
        t[k]->scale2D_64to32(&a.pOut2[k][l.offsetB], &a.pa[l.offsetA], l.strideA);
    });
}

std::string checkLowres(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    if (ref.frame_init_lowres_core == opt.frame_init_lowres_core)
        return "";
    const EncoderPrimitives *t[2] = { &ref, &opt };
    struct S { int w, h; };
    // The sizes include a width that is not a multiple of 8 and odd heights, so row tails and
    // unpaired last rows are reached.
    for (S s : { S{ 4, 2 }, S{ 8, 8 }, S{ 30, 17 }, S{ 32, 32 }, S{ 40, 33 } })
    {
        std::string err = compareOutputs("frame_init_lowres_core", s.w, s.h, noPrep, [&](Arena &a, const Layout &l, int k) {
            // Two output planes share each buffer, the second starting 40 rows below the first.
            // The largest case, 40x33, fits in 48 columns and 40 rows, so the planes do not
            // overlap; a larger case would need both numbers raised.
            const intptr_t ds = 48;
            pixel *d = &a.pOut[k][l.offsetB];
            pixel *d2 = &a.pOut2[k][l.offsetB];
            t[k]->frame_init_lowres_core(&a.pa[l.offsetA], d, d + ds * 40, d2, d2 + ds * 40, l.strideA + 32, ds, s.w, s.h);
        });
        if (!err.empty())
            return err;
    }
    return "";
}

std::string checkExtendRow(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    if (ref.extendRowBorder == opt.extendRowBorder)
        return "";
    const EncoderPrimitives *t[2] = { &ref, &opt };
    struct S { int w, h, margin; };
    for (S s : { S{ 8, 4, 8 }, S{ 64, 64, 80 }, S{ 50, 7, 40 }, S{ 17, 3, 16 } })
    {
        std::string err = compareOutputs("extendRowBorder", s.w, s.h, noPrep, [&](Arena &a, const Layout &l, int k) {
            // The row holds a margin on both sides plus a layout-dependent excess. For width 64
            // and margin 80 the stride is 224 plus offsetA.
            const intptr_t stride = s.w + 2 * s.margin + l.offsetA;
            // The kernel extends the picture in place, so its buffer is an input as well. Both
            // tables must start from the same copied rows, or the comparison would depend on what
            // the buffers held before.
            std::copy(a.pa.begin(), a.pa.begin() + stride * s.h, a.pOut[k].begin());
            // The picture starts one margin into the buffer, which leaves room for the left border
            // in front of the first row.
            t[k]->extendRowBorder(&a.pOut[k][s.margin], stride, s.w, s.h, s.margin);
        });
        if (!err.empty())
            return err;
    }
    return "";
}

// Every edge class over blocks narrower than, equal to and wider than a vector, with a tail, and long enough to
// pass the vector kernels' flushes; few-level inputs make equal neighbours (flat and corner categories) common.
std::string checkSaoEoStats(const EncoderPrimitives &ref, const EncoderPrimitives &opt)
{
    if (ref.saoEoStats == opt.saoEoStats)
        return "";
    struct S { int w, h; };
    // Blocks start at row 1, column 1 so that each sample has neighbours on all sides. The
    // largest, 300x20, reads up to column 301 and row 21, inside the 320x24 buffers.
    const intptr_t stride = 320;
    Rng rng;
    std::vector<pixel> org(stride * 24), rec(stride * 24);
    for (S s : { S{ 1, 3 }, S{ 7, 5 }, S{ 15, 4 }, S{ 16, 4 }, S{ 17, 3 }, S{ 29, 8 }, S{ 32, 8 }, S{ 59, 12 },
                 S{ 64, 16 }, S{ 300, 20 } })
        for (int type = 0; type < 4; type++)
            for (int q = 0; q <= (int)(sizeof(kPairs) / sizeof(kPairs[0])); q++)
            {
                // The loop runs one step past kPairs, and that extra step uses the few-level
                // reconstruction, whose samples are all 100, 101 or 102.
                if (q < (int)(sizeof(kPairs) / sizeof(kPairs[0])))
                {
                    fill(org, kPairs[q].a, 0, 255, rng);
                    fill(rec, kPairs[q].b, 0, 255, rng);
                }
                else
                {
                    fill(org, RANDOM, 0, 255, rng);
                    fill(rec, RANDOM, 100, 102, rng);
                }
                // The two neighbours lie on opposite sides of the sample: left and right for type
                // 0, above and below for type 1, and the two diagonals for types 2 and 3. For type
                // 3 the offsets are -319 and 319.
                static const int dx[4][2] = { { -1, 1 }, { 0, 0 }, { -1, 1 }, { 1, -1 } };
                static const int dy[4][2] = { { 0, 0 }, { -1, 1 }, { -1, 1 }, { -1, 1 } };
                const intptr_t offA = dy[type][0] * stride + dx[type][0], offB = dy[type][1] * stride + dx[type][1];
                int64_t count[2][5], sum[2][5];
                for (int k = 0; k < 2; k++)
                    for (int c = 0; c < 5; c++)
                        count[k][c] = sum[k][c] = 1000 + c;
                const pixel *o = &org[stride + 1], *r = &rec[stride + 1];
                ref.saoEoStats(o, stride, r, stride, offA, offB, s.w, s.h, count[0], sum[0]);
                opt.saoEoStats(o, stride, r, stride, offA, offB, s.w, s.h, count[1], sum[1]);
                // On a mismatch the edge type and the input index are reported with the size,
                // which is enough to find the failing combination.
                if (!std::equal(count[0], count[0] + 5, count[1]) || !std::equal(sum[0], sum[0] + 5, sum[1]))
                    return describe("saoEoStats", s.w, s.h, type, q);
            }
    return "";
}

// Each entry pairs a printed name with a check. A new check runs at the CPU levels only once it is
// listed here.
const SlotCheck kChecks[] = {
    { "sad", checkSad },           { "sad_x3", checkSadX3 },          { "sad_x4", checkSadX4 },
    { "sse_pp", checkSsePP },      { "sse_ss", checkSseSS },          { "sse_sp", checkSseSP },
    { "satd", checkSatd },         { "sa8d_inter", checkSa8dInter },  { "sa8d", checkSa8d },
    { "blockcopy", checkBlockcopy }, { "blockfill_s", checkBlockfill }, { "conversions", checkConversions },
    { "calcresidual", checkResidual }, { "calcrecon", checkRecon },   { "transpose", checkTranspose },
    { "addclip", checkAddClip },
    { "weightUnidir", checkWeight }, { "weightBidir", checkWeightBi }, { "pixelsub_sp", checkPixelsub },
    { "scalers", checkScalers },
    { "frame_init_lowres_core", checkLowres }, { "extendRowBorder", checkExtendRow },
    { "saoEoStats", checkSaoEoStats },
};

TEST_P(PrimitiveLevelTest, MatchesReference)
{
    runCheck();
}

// The upper end of Range is exclusive, so this gives levels 1 to 8, each combined with each entry
// of kChecks.
INSTANTIATE_TEST_SUITE_P(Levels, PrimitiveLevelTest,
    ::testing::Combine(::testing::Range(1, 9), ::testing::ValuesIn(kChecks)), levelTestName);

TEST(PrimitiveTable, EveryPixelSlotIsFilledAtEveryLevel)
{
    // Stops at the level the processor reports, so the number of tables examined depends on the
    // machine.
    for (int level = 1; level <= instrset_detect(); level++)
    {
        EncoderPrimitives p;
        // The table must be zeroed first: a slot that setup does not write then stays null and
        // fails the assertions, instead of holding whatever was on the stack.
        memset(&p, 0, sizeof(p));
        Setup_Primitives_Level(p, level);
        for (int i = 0; i < NUM_PARTITIONS; i++)
        {
            ASSERT_TRUE(p.sad[i] && p.sad_x3[i] && p.sad_x4[i] && p.sse_pp[i] && p.sse_ss[i] && p.sse_sp[i]
                        && p.satd[i] && p.sa8d_inter[i]) << "partition " << i << " level " << level;
        }
        for (int b = 0; b < NUM_SQUARE_BLOCKS; b++)
            ASSERT_TRUE(p.sa8d[b] && p.blockfill_s[b] && p.calcresidual[b] && p.addclip[b] && p.calcrecon[b] &&
                        p.transpose[b]);
        ASSERT_TRUE(p.blockcopy_pp && p.blockcopy_ps && p.blockcopy_sp && p.cvt16to32_shl && p.cvt32to16_shr
                    && p.weightUnidir && p.weightBidir && p.pixelsub_sp && p.scale1D_128to64 && p.scale2D_64to32
                    && p.frame_init_lowres_core && p.extendRowBorder && p.filterP2S && p.filterS2P && p.zerotail && p.sbhPick
                    && p.saoEoStats);
        for (int f = 0; f < NUM_FILTER; f++)
            ASSERT_TRUE(p.filterHpp[f] && p.filterVpp[f] && p.filterHps[f] && p.filterVps[f] && p.filterVsp[f] && p.filterVss[f]);
    }
}

// Every prediction-unit shape, AMP ones included, gets vector kernels for the motion-search costs and for
// interpolation and weighting at the processor's level.
TEST(PrimitiveTable, PredictionUnitShapesHaveVectorKernels)
{
    // The expectations below apply to level 8 and up, so on a lower processor the test is reported
    // as skipped, not as failed.
    const int level = instrset_detect();
    if (level < 8)
        GTEST_SKIP() << "processor level " << level;
    struct Shape { int w, h; };
    const Shape shapes[] = {
        { 8, 8 }, { 16, 16 }, { 32, 32 }, { 64, 64 }, { 8, 4 }, { 4, 8 }, { 16, 8 }, { 8, 16 }, { 32, 16 }, { 16, 32 },
        { 64, 32 }, { 32, 64 }, { 4, 16 }, { 12, 16 }, { 16, 4 }, { 16, 12 }, { 8, 32 }, { 24, 32 }, { 32, 8 },
        { 32, 24 }, { 16, 64 }, { 48, 64 }, { 64, 16 }, { 64, 48 },
    };
    EncoderPrimitives opt;
    memset(&opt, 0, sizeof(opt));
    Setup_Primitives_Level(opt, level);
    const EncoderPrimitives &ref = referenceTable();
    for (const Shape &s : shapes)
    {
        const int p = PartitionFromSizes(s.w, s.h);
        // Here a slot passes by differing from the reference pointer, which a null pointer would
        // also do. The test above is the one that demands non-null slots, so the two belong
        // together.
        EXPECT_TRUE(opt.sad[p] != ref.sad[p] && opt.sad_x3[p] != ref.sad_x3[p] && opt.sad_x4[p] != ref.sad_x4[p]
                    && opt.satd[p] != ref.satd[p] && opt.sa8d_inter[p] != ref.sa8d_inter[p])
            << s.w << "x" << s.h;
    }
    for (int f = 0; f < NUM_FILTER; f++)
        EXPECT_TRUE(opt.filterHpp[f] != ref.filterHpp[f] && opt.filterVpp[f] != ref.filterVpp[f]
                    && opt.filterHps[f] != ref.filterHps[f] && opt.filterVps[f] != ref.filterVps[f]
                    && opt.filterVsp[f] != ref.filterVsp[f] && opt.filterVss[f] != ref.filterVss[f]);
    EXPECT_TRUE(opt.filterP2S != ref.filterP2S && opt.filterS2P != ref.filterS2P && opt.weightUnidir != ref.weightUnidir
                && opt.weightBidir != ref.weightBidir);
}

// Deliberately broken kernels, each a plausible SIMD mistake, must all be reported.
int sadSkipsLastRow(pixel *a, intptr_t sa, pixel *b, intptr_t sb)
{
    int sum = 0;
    // Seven rows are summed where the 8x8 block has eight, so a difference confined to the last
    // row is lost.
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 8; x++)
            sum += abs(a[y * sa + x] - b[y * sb + x]);
    return sum;
}

int satdSaturates16(pixel *a, intptr_t sa, pixel *b, intptr_t sb)
{
    // Caps the cost at 32767 / 8 = 4095, as 16-bit sums would. Smaller costs stay correct, so only
    // inputs with large differences expose it.
    return std::min(referenceTable().satd[PARTITION_16x16](a, sa, b, sb), 32767 / 8);
}

int sseAssumesPackedStride(pixel *a, intptr_t, pixel *b, intptr_t)
{
    // Both strides are ignored and taken as 64, which gives the right sum whenever the real
    // strides happen to be 64. Catching it depends on the layouts using other strides.
    return referenceTable().sse_pp[PARTITION_8x8](a, 64, b, 64);
}

void copyOverruns(int bx, int by, pixel *dst, intptr_t ds, pixel *src, intptr_t ss)
{
    // Rounds the width up to a multiple of 16, so 24 becomes 32 while 16 stays 16. The block
    // itself is copied correctly; the damage lies to the right of it, so only a comparison that
    // looks beyond the block can see it.
    referenceTable().blockcopy_pp((bx + 15) & ~15, by, dst, ds, src, ss);
}

void reconWrapsAround(pixel *pred, int16_t *res, pixel *recon, int16_t *qt, pixel *ip, int s, int qs, int is)
{
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
        {
            // The cast drops the high bits where clipping is expected: 250 + 10 = 260 ends up as 4
            // in an 8-bit pixel instead of 255.
            pixel v = (pixel)(pred[y * s + x] + res[y * s + x]);
            recon[y * s + x] = v;
            qt[y * qs + x] = v;
            ip[y * is + x] = v;
        }
}

void weightBiWraps(int16_t *s0, int16_t *s1, pixel *d, intptr_t ss, intptr_t ds, int w, int h, int w0, int w1, int r, int sh)
{
    // The arithmetic is right up to the final cast, which wraps. With weights 64 and 64, rounding
    // 4096 and shift 13, two zero samples give 128, but two samples of 10000 give 284, stored as
    // 28 in an 8-bit pixel.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            d[y * ds + x] = (pixel)(((s0[y * ss + x] + 8192) * w0 + (s1[y * ss + x] + 8192) * w1 + r) >> sh);
}

// Pairs a function that plants one faulty kernel in a copy of the table with the check that has to
// notice it.
struct Broken
{
    const char *what;
    // A plain function pointer, so the lambdas in the table below must not capture anything.
    void (*install)(EncoderPrimitives &p);
    check_t check;
};

const Broken kBroken[] = {
    { "sad ignores last row", [](EncoderPrimitives &p) { p.sad[PARTITION_8x8] = sadSkipsLastRow; }, checkSad },
    { "satd saturates", [](EncoderPrimitives &p) { p.satd[PARTITION_16x16] = satdSaturates16; }, checkSatd },
    { "sse ignores stride", [](EncoderPrimitives &p) { p.sse_pp[PARTITION_8x8] = sseAssumesPackedStride; }, checkSsePP },
    { "copy overruns width", [](EncoderPrimitives &p) { p.blockcopy_pp = copyOverruns; }, checkBlockcopy },
    { "recon wraps instead of clipping", [](EncoderPrimitives &p) { p.calcrecon[BLOCK_4x4] = reconWrapsAround; }, checkRecon },
    { "bi-weighting wraps instead of clipping", [](EncoderPrimitives &p) { p.weightBidir = weightBiWraps; }, checkWeightBi },
};

// Kernels that forward to the reference give distinct pointers with identical results: the checks of
// slots without a faster kernel yet must run their whole input sets through them and accept them.
const EncoderPrimitives &R() { return referenceTable(); }
void cvtShlFwd(int32_t *d, int16_t *s, intptr_t st, int sh, int n) { R().cvt16to32_shl(d, s, st, sh, n); }
void cvtShrFwd(int16_t *d, int32_t *s, int sh, int n) { R().cvt32to16_shr(d, s, sh, n); }
void weightFwd(int16_t *s, pixel *d, intptr_t ss, intptr_t ds, int w, int h, int w0, int r, int sh, int o)
{
    R().weightUnidir(s, d, ss, ds, w, h, w0, r, sh, o);
}
void weightBiFwd(int16_t *s0, int16_t *s1, pixel *d, intptr_t ss, intptr_t ds, int w, int h, int w0, int w1, int r, int sh)
{
    R().weightBidir(s0, s1, d, ss, ds, w, h, w0, w1, r, sh);
}
void scale1Fwd(pixel *d, pixel *s, intptr_t st) { R().scale1D_128to64(d, s, st); }
void scale2Fwd(pixel *d, pixel *s, intptr_t st) { R().scale2D_64to32(d, s, st); }
void lowresFwd(pixel *s, pixel *d0, pixel *dh, pixel *dv, pixel *dc, intptr_t ss, intptr_t ds, int w, int h)
{
    R().frame_init_lowres_core(s, d0, dh, dv, dc, ss, ds, w, h);
}
void extendFwd(pixel *p, intptr_t st, int w, int h, int m) { R().extendRowBorder(p, st, w, h, m); }

TEST(PrimitiveHarness, AcceptsEquivalentKernels)
{
    // Starting from a copy of the reference leaves the other slots identical, and the checks pass
    // over those.
    EncoderPrimitives p = R();
    p.cvt16to32_shl = cvtShlFwd;
    p.cvt32to16_shr = cvtShrFwd;
    p.weightUnidir = weightFwd;
    p.weightBidir = weightBiFwd;
    p.scale1D_128to64 = scale1Fwd;
    p.scale2D_64to32 = scale2Fwd;
    p.frame_init_lowres_core = lowresFwd;
    p.extendRowBorder = extendFwd;
    for (check_t c : { checkConversions, checkWeight, checkWeightBi, checkScalers, checkLowres, checkExtendRow })
        EXPECT_EQ("", c(R(), p));
}

TEST(PrimitiveHarness, CatchesBrokenKernels)
{
    for (const Broken &b : kBroken)
    {
        // A fresh copy for each entry keeps the faults apart, so a check cannot succeed because of
        // a kernel planted by an earlier entry.
        EncoderPrimitives p = referenceTable();
        b.install(p);
        // Any non-empty text counts as caught; the wording of the error is not tested.
        EXPECT_NE("", b.check(referenceTable(), p)) << b.what;
    }
}

} // namespace

namespace {

zolt_param_t paramAt(int logLevel)
{
    zolt_param_t param;
    // All other parameters are zeroed, so the log level is the only setting that differs between
    // the tests.
    memset(&param, 0, sizeof(param));
    param.logLevel = logLevel;
    return param;
}

// Compares the tables as raw bytes, so a single different slot pointer makes them unequal.
bool sameTable(const EncoderPrimitives &a, const EncoderPrimitives &b) { return !memcmp(&a, &b, sizeof(a)); }

} // namespace

TEST(PrimitiveSetup, DetectionLogsEveryLevelName)
{
    zolt_param_t param = paramAt(ZOLT_LOG_INFO);
    const int level = instrset_detect();
    std::string expected = "zolt [info]: detected SIMD architectures";
    // Starts at 1, so level 0 is not named. Each name up to the detected level is followed by a
    // space, the last one included, and the comparison is exact.
    for (int i = 1; i <= level; i++)
        expected += std::string(instrsetNames[i]) + " ";
    // The extra instruction sets are expected in the log only above level 6, and in this fixed
    // order.
    if (level > 6)
        expected += std::string(hasXOP() ? "XOP " : "") + (hasFMA3() ? "FMA3 " : "") + (hasFMA4() ? "FMA4 " : "");
    expected += "\nzolt [info]: performance primitives: intrinsic assembly\n";

    ::testing::internal::CaptureStderr();
    // A request of 0 asks for detection, which is what produces the first of the two log lines.
    zolt_setup_primitives(&param, 0);
    EXPECT_EQ(expected, ::testing::internal::GetCapturedStderr());
}

TEST(PrimitiveSetup, ExplicitLevelSkipsDetectionAndQuietLogsNothing)
{
    zolt_param_t info = paramAt(ZOLT_LOG_INFO), quiet = paramAt(ZOLT_LOG_NONE);
    ::testing::internal::CaptureStderr();
    // With an explicit level the detection line must be absent and only the closing line remains.
    // Level 1 must also leave the global table equal to the reference.
    zolt_setup_primitives(&info, 1);
    EXPECT_EQ("zolt [info]: performance primitives: intrinsic assembly\n", ::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(sameTable(referenceTable(), primitives));

    ::testing::internal::CaptureStderr();
    // Uses detection again, so the silence comes from the log level and not from the requested
    // level.
    zolt_setup_primitives(&quiet, 0);
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

TEST(PrimitiveSetup, MinusOneKeepsAFilledTableAndLevelOneRevertsIt)
{
    zolt_param_t quiet = paramAt(ZOLT_LOG_NONE);
    // The table has to be filled before -1 is tried, since the test is about keeping existing
    // contents. The setup calls all write the same global table, so their order matters.
    zolt_setup_primitives(&quiet, 4);
    // Taken by value, so the later calls cannot change the copy it is compared with.
    EncoderPrimitives level4 = primitives;
    zolt_setup_primitives(&quiet, -1);
    EXPECT_TRUE(sameTable(level4, primitives));
    zolt_setup_primitives(&quiet, 1);
    EXPECT_TRUE(sameTable(referenceTable(), primitives));
}

TEST(PrimitiveSetup, LevelSelectionClampsAndReports)
{
    // The detected level is passed in as data, so these cases give the same result on any
    // processor.
    struct Case { int requested, detected, chosen; const char *message; };
    const Case cases[] = {
        { 8, 4, 4, "zolt [warning]: requested SIMD level 8 is not supported by this processor, using level 4\n" },
        { 5, 5, 5, "" },
        { 2, 8, 2, "" },
        { 9, 3, 3, "zolt [error]: cpuid 9 is out of range 0..8, detecting the processor instead\n" },
        { 0, 6, 6, "" },
    };
    // At warning level both the clamping warning and the range error are printed, while the valid
    // requests must print nothing.
    zolt_param_t param = paramAt(ZOLT_LOG_WARNING);
    for (const Case &c : cases)
    {
        ::testing::internal::CaptureStderr();
        // A request above the detected level falls to that level (8 on 4 gives 4) and a lower one
        // is kept (2 on 8 gives 2). Both 0 and an out-of-range 9 take the detected level, but only
        // the 9 logs an error.
        EXPECT_EQ(c.chosen, selectCpuLevel(&param, c.requested, c.detected)) << c.requested;
        EXPECT_EQ(c.message, ::testing::internal::GetCapturedStderr()) << c.requested;
    }
}
