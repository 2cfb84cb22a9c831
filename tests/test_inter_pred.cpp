// Motion compensation against the standard's fractional sample interpolation and weighted sample prediction.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/picture/MotionReference.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/predict/TComPrediction.h"
#include "common/base/TComRom.h"
#include "common/picture/TComYuv.h"
#include "common/primitives/primitives.h"
#include "support/cu_picture.h"
#include "support/kernel_harness.h"

using namespace zolt;
using namespace zolt_test;

namespace {

// ---- The standard's equations at 8 bits: shift1 = 0, shift2 = 6, shift3 = 6 ----

const int kLumaCoef[4][8] = { { 0, 0, 0, 64, 0, 0, 0, 0 }, { -1, 4, -10, 58, 17, -5, 1, 0 },
                              { -1, 4, -11, 40, 40, -11, 4, -1 }, { 0, 1, -5, 17, 58, -10, 4, -1 } };
const int kChromaCoef[8][4] = { { 0, 64, 0, 0 }, { -2, 58, 10, -2 }, { -4, 54, 16, -2 }, { -6, 46, 28, -4 },
                                { -4, 36, 36, -4 }, { -4, 28, 46, -6 }, { -2, 16, 54, -4 }, { -2, 10, 58, -2 } };
const int kShift1 = 0, kShift2 = 6, kShift3 = 6;

int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// A reference sample array; coordinates outside the picture are clamped to its edges.
struct RefPlane
{
    const pixel *origin;
    intptr_t stride;
    int width, height;
    int at(int x, int y) const { return origin[clip3(0, height - 1, y) * stride + clip3(0, width - 1, x)]; }
};

// predSampleLX of the luma (8-tap, quarter-sample) and chroma (4-tap, eighth-sample) interpolation.
int predSample(const RefPlane &ref, bool luma, int xInt, int yInt, int xFrac, int yFrac)
{
    const int taps = luma ? 8 : 4, before = taps / 2 - 1;
    auto f = [luma](int frac, int i) { return luma ? kLumaCoef[frac][i] : kChromaCoef[frac][i]; };
    auto horizontal = [&](int y) {
        int sum = 0;
        for (int i = 0; i < taps; i++)
            sum += f(xFrac, i) * ref.at(xInt + i - before, y);
        return sum >> kShift1;
    };
    if (!xFrac && !yFrac)
        return ref.at(xInt, yInt) << kShift3;
    if (!yFrac)
        return horizontal(yInt);
    int sum = 0;
    for (int i = 0; i < taps; i++)
        sum += f(yFrac, i) * (xFrac ? horizontal(yInt + i - before) : ref.at(xInt, yInt + i - before));
    return xFrac ? sum >> kShift2 : sum >> kShift1;
}

// Default weighted sample prediction (shift 6 and 7 at 8 bits) and explicit weighted sample prediction.
int defaultUni(int p) { return clip3(0, 255, (p + 32) >> 6); }
int defaultBi(int p0, int p1) { return clip3(0, 255, (p0 + p1 + 64) >> 7); }

int explicitUni(int p, int w, int o, int log2Wd)
{
    return clip3(0, 255, log2Wd >= 1 ? ((p * w + (1 << (log2Wd - 1))) >> log2Wd) + o : p * w + o);
}

int explicitBi(int p0, int p1, int w0, int w1, int o0, int o1, int log2Wd)
{
    return clip3(0, 255, (p0 * w0 + p1 * w1 + (o0 + o1 + 1) * (1 << log2Wd)) >> (log2Wd + 1));
}

// Weight and offset a decoder derives from the coded elements of one record (all records here are present);
// the chroma offset comes back from the coded delta_chroma_offset.
struct Weight { int w, o, log2Wd; };
Weight decodedWeight(const WpScalingParam &wp, int plane)
{
    const int d = (int)wp.log2WeightDenom;
    int o = wp.offset;
    if (plane)
        o = clip3(-128, 127, 128 + codeChromaOffset(wp).delta - ((128 * wp.weight) >> d));
    return { wp.weight, o, d + 14 - 8 }; // log2WD = denominator + shift1, shift1 = 14 - bitDepth
}

// ---- The encoder side ----

enum Fill { RANDOM_FILL, ZERO_FILL, FULL_FILL, CHECKER_FILL };
const char *const kFillNames[] = { "random", "zero", "full", "checker" };

// A current picture and two reference pictures of 3x2 CTUs whose planes hold a pattern with extended borders.
class Scene
{
public:
    static const int W = 192, H = 128;

    Scene()
    {
        CuPictureConfig cfg;
        cfg.width = W;
        cfg.height = H;
        for (auto &p : m_pics)
            p.reset(new CuPicture(cfg));
        for (int i = 0; i < 3; i++)
            m_pics[i]->pic()->getSlice()->setPOC(i);
    }

    TComSlice *slice() { return current()->getSlice(); }
    TComPic *current() { return m_pics[2]->pic(); }
    TComPicYuv *recon(int r) { return m_pics[r]->pic()->getPicYuvRec(); }

    // Lists: L0 = { ref 0, ref 1 }, L1 = { ref 1, ref 0 } (L1 absent in a P slice).
    void setSlice(SliceType type, bool weightedPred, bool weightedBiPred)
    {
        TComSlice *s = slice();
        s->setSliceType(type);
        m_pics[2]->pps.setUseWP(weightedPred);
        m_pics[2]->pps.setWPBiPred(weightedBiPred);
        for (int list = 0; list < 2; list++)
        {
            s->setNumRefIdx(list, list && type == P_SLICE ? 0 : 2);
            for (int i = 0; i < 2; i++)
            {
                TComPic *ref = m_pics[list ^ i]->pic();
                s->setRefPic(ref, list, i);
                s->setRefPOC(ref->getPOC(), list, i);
            }
        }
    }

    void fill(int r, Fill fill, uint32_t seed)
    {
        TComPicYuv *pic = recon(r);
        Rng rng;
        rng.state = seed;
        for (int p = 0; p < 3; p++)
        {
            RefPlane plane = refPlane(pic, p);
            pixel *origin = (pixel *)plane.origin;
            for (int y = 0; y < plane.height; y++)
                for (int x = 0; x < plane.width; x++)
                    origin[y * plane.stride + x] = (pixel)(fill == RANDOM_FILL ? rng.next() >> 24 : fill == ZERO_FILL ? 0
                                                           : fill == FULL_FILL ? 255 : ((x + y) & 1) * 255);
            TComPicYuv::xExtendPicCompBorder(origin, (int)plane.stride, plane.width, plane.height,
                                             p ? pic->getChromaMarginX() : pic->getLumaMarginX(),
                                             p ? pic->getChromaMarginY() : pic->getLumaMarginY());
        }
    }

    static RefPlane refPlane(TComPicYuv *pic, int p)
    {
        if (!p)
            return { pic->getLumaAddr(), pic->getStride(), pic->getWidth(), pic->getHeight() };
        return { p == 1 ? pic->getCbAddr() : pic->getCrAddr(), pic->getCStride(), pic->getWidth() / 2, pic->getHeight() / 2 };
    }

    // An inter CU of the current picture at luma (x, y), bound through its chain of quad-tree splits.
    TComDataCU *placeCU(int x, int y, int size, PartSize partSize)
    {
        m_chain.clear();
        m_chain.emplace_back(new TComDataCU);
        TComDataCU *cu = m_chain.back().get();
        cu->create(1u << (2 * g_maxCUDepth), CuPicture::kCtu, CuPicture::kCtu, 4);
        cu->initCU(current(), (uint32_t)((y / CuPicture::kCtu) * (W / CuPicture::kCtu) + x / CuPicture::kCtu));
        uint32_t depth = 0;
        for (int side = CuPicture::kCtu / 2; side >= size; side /= 2)
        {
            const uint32_t quadrant = (uint32_t)(((y / side) & 1) * 2 + ((x / side) & 1));
            m_chain.emplace_back(new TComDataCU);
            TComDataCU *sub = m_chain.back().get();
            sub->create(cu->getTotalNumPart() >> 2, (uint32_t)side, (uint32_t)side, 4);
            sub->initSubCU(cu, quadrant, ++depth, 30);
            cu = sub;
        }
        cu->setPartSizeSubParts(partSize, 0, depth);
        cu->setPredModeSubParts(MODE_INTER, 0, depth);
        return cu;
    }

    // Motion of PU pu: list l is used when refIdx[l] >= 0.
    static void setMotion(TComDataCU *cu, int pu, const MV mv[2], const int refIdx[2])
    {
        uint32_t partAddr;
        int w, h;
        cu->getPartIndexAndSize((uint32_t)pu, partAddr, w, h);
        const uint32_t depth = cu->getDepth(0);
        const PartSize ps = cu->getPartitionSize(0);
        for (int l = 0; l < 2; l++)
        {
            TComMvField f;
            f.setMvField(refIdx[l] >= 0 ? mv[l] : MV(0, 0), refIdx[l]);
            cu->getCUMvField(l)->setAllMvField(f, ps, (int)partAddr, depth, pu);
        }
        cu->setInterDirSubParts((refIdx[0] >= 0 ? 1 : 0) + (refIdx[1] >= 0 ? 2 : 0), partAddr, (uint32_t)pu, depth);
    }

    // predSampleLX at (x, y) of plane p of the PU at partAddr (luma position xPb, yPb) from list l.
    static int predFromList(TComDataCU *cu, uint32_t partAddr, int l, int p, int xPb, int yPb, int x, int y)
    {
        const bool luma = p == 0;
        const int fracBits = luma ? 2 : 3, fracMask = (1 << fracBits) - 1;
        const MV mv = cu->getCUMvField(l)->getMv(partAddr);
        const TComPic *ref = cu->getSlice()->getRefPic(l, cu->getCUMvField(l)->getRefIdx(partAddr));
        const int xInt = (luma ? xPb : xPb / 2) + (mv.x >> fracBits) + x;
        const int yInt = (luma ? yPb : yPb / 2) + (mv.y >> fracBits) + y;
        return predSample(refPlane(ref->getPicYuvRec(), p), luma, xInt, yInt, mv.x & fracMask, mv.y & fracMask);
    }

    // The standard's sample from the lists in listMask that the PU uses, weighted as the slice type's flag says.
    static int expected(TComDataCU *cu, uint32_t partAddr, int listMask, int p, int xPb, int yPb, int x, int y)
    {
        const TComSlice *s = cu->getSlice();
        const bool weighted = s->isInterP() ? s->getPPS()->getUseWP() : s->getPPS()->getWPBiPred();
        int pred[2] = { 0, 0 };
        Weight wt[2] = {};
        int used = 0;
        for (int l = 0; l < 2; l++)
        {
            const int r = cu->getCUMvField(l)->getRefIdx(partAddr);
            if (!(listMask & (1 << l)) || r < 0)
                continue;
            pred[l] = predFromList(cu, partAddr, l, p, xPb, yPb, x, y);
            wt[l] = decodedWeight(s->getWpScaling(l, r)[p], p);
            used |= 1 << l;
        }
        if (used == 3)
            return weighted ? explicitBi(pred[0], pred[1], wt[0].w, wt[1].w, wt[0].o, wt[1].o, wt[0].log2Wd)
                            : defaultBi(pred[0], pred[1]);
        const int l = used == 2;
        return weighted ? explicitUni(pred[l], wt[l].w, wt[l].o, wt[l].log2Wd) : defaultUni(pred[l]);
    }

    // Every sample of every PU of cu in buf against want(partAddr, plane, xPb, yPb, x, y); "" when all agree.
    template<typename T, typename Want>
    static std::string compare(TComDataCU *cu, YuvPlanes<T> &buf, Want want)
    {
        for (int pu = 0; pu < (int)cu->getNumPartInter(); pu++)
        {
            uint32_t partAddr;
            int xPb, yPb, w, h;
            cu->getPartIndexAndSize((uint32_t)pu, partAddr, w, h);
            cu->getPartPosition((uint32_t)pu, xPb, yPb, w, h);
            for (int p = 0; p < 3; p++)
            {
                const T *got = buf.getPlaneAddr(p, partAddr);
                const int stride = (int)buf.getPlaneStride(p), pw = p ? w / 2 : w, ph = p ? h / 2 : h;
                for (int y = 0; y < ph; y++)
                    for (int x = 0; x < pw; x++)
                    {
                        const int value = got[y * stride + x], wanted = want(partAddr, p, xPb, yPb, x, y);
                        if (value != wanted)
                        {
                            std::ostringstream os;
                            os << "PU " << pu << " (" << w << "x" << h << " at " << xPb << "," << yPb << ") plane " << p
                               << " sample " << x << "," << y << ": " << value << " instead of " << wanted;
                            return os.str();
                        }
                    }
            }
        }
        return "";
    }

    // The prediction samples of cu in pred.
    static std::string check(TComDataCU *cu, TComYuv &pred, int listMask)
    {
        return compare(cu, pred, [&](uint32_t partAddr, int p, int xPb, int yPb, int x, int y) {
            return expected(cu, partAddr, listMask, p, xPb, yPb, x, y);
        });
    }

    // The list's 14-bit predSamples of cu, stored less 8192, in inter.
    static std::string checkIntermediates(TComDataCU *cu, TShortYUV &inter, int list)
    {
        return compare(cu, inter, [&](uint32_t partAddr, int p, int xPb, int yPb, int x, int y) {
            return predFromList(cu, partAddr, list, p, xPb, yPb, x, y) - 8192;
        });
    }

private:
    std::unique_ptr<CuPicture> m_pics[3]; // references 0 and 1, then the current picture
    std::vector<std::unique_ptr<TComDataCU>> m_chain;
};

struct PartConfig { int size; PartSize partSize; };

// Every PU shape: the square, half and asymmetric partitions of 8x8 (no AMP) to 64x64 CUs.
std::vector<PartConfig> allPartitions()
{
    std::vector<PartConfig> parts;
    for (int size = 8; size <= 64; size *= 2)
        for (PartSize ps : { PART_2Nx2N, PART_2NxN, PART_Nx2N, PART_2NxnU, PART_2NxnD, PART_nLx2N, PART_nRx2N })
            if (size > 8 || ps <= PART_Nx2N)
                parts.push_back({ size, ps });
    return parts;
}

// A vector of the given eighth-sample fraction (fx, fy) that points dist samples (in chroma, twice as many
// in luma) away from the picture in direction (dx, dy).
MV outward(int dx, int dy, int dist, int fx, int fy) { return MV((int16_t)(dx * 8 * dist + fx), (int16_t)(dy * 8 * dist + fy)); }

// A prediction buffer of the CU's size, every sample set to a value no prediction step writes by accident.
TComYuv &sentinelBuffer(int size)
{
    static TComYuv pred[7];
    TComYuv &buf = pred[__builtin_ctz((unsigned)size)];
    if (!buf.getWidth())
        buf.create((uint32_t)size, (uint32_t)size);
    for (int p = 0; p < 3; p++)
        memset(buf.getPlaneAddr(p), 0xA5, buf.getPlaneStride(p) * (p ? buf.getCHeight() : buf.getHeight()));
    return buf;
}

void usePrimitives(int level)
{
    memset(&primitives, 0, sizeof(primitives));
    Setup_Primitives_Level(primitives, level);
}

// ---- Interpolation ----

// The 16-bit path of one list, which bi-prediction and weighting build on.
class ExposedPrediction : public TComPrediction
{
public:
    using TComPrediction::xPredInterUni;
};

// Parameters: sample fill, bi-prediction (else one list), primitive level (1 or the processor's).
class Interpolation : public ::testing::TestWithParam<std::tuple<Fill, bool, bool>>
{
};

// All 64 chroma fractions (and with them all 16 luma ones) for every PU shape at the four corners, the
// vectors reaching past the margins, into them, or just across the edge, each PU of a CU its own: the
// predicted samples, and the list-0 intermediates exactly.
TEST_P(Interpolation, MatchesTheStandardAtEveryFractionAndCorner)
{
    const Fill fill = std::get<0>(GetParam());
    const bool bi = std::get<1>(GetParam());
    usePrimitives(std::get<2>(GetParam()) ? instrset_detect() : 1);
    Scene scene;
    scene.setSlice(bi ? B_SLICE : P_SLICE, false, false);
    scene.fill(0, fill, 11);
    scene.fill(1, fill == ZERO_FILL ? FULL_FILL : fill, 23);
    ExposedPrediction prediction;
    prediction.initTempBuff();
    TShortYUV inter;
    inter.create(CuPicture::kCtu, CuPicture::kCtu);
    const int dists[] = { 300, 9, 2 };
    for (const PartConfig &part : allPartitions())
        for (int corner = 0; corner < 4; corner++)
        {
            const int dx = corner & 1 ? 1 : -1, dy = corner & 2 ? 1 : -1;
            TComDataCU *cu = scene.placeCU(dx > 0 ? Scene::W - part.size : 0, dy > 0 ? Scene::H - part.size : 0,
                                           part.size, part.partSize);
            for (int frac = 0; frac < 64; frac++)
            {
                for (int pu = 0; pu < (int)cu->getNumPartInter(); pu++)
                {
                    const int dist = dists[(frac + pu) % 3] + pu;
                    const MV mv[2] = { outward(dx, dy, dist, frac & 7, frac >> 3),
                                       outward(dx, dy, dist + 1, (63 - frac) & 7, (63 - frac) >> 3) };
                    const int refIdx[2] = { 0, bi ? 0 : -1 };
                    Scene::setMotion(cu, pu, mv, refIdx);
                }
                TComYuv &pred = sentinelBuffer(part.size);
                prediction.motionCompensation(cu, &pred, REF_PIC_LIST_X, -1);
                const std::string err = scene.check(cu, pred, 3);
                ASSERT_EQ("", err) << part.size << "x" << part.size << " partition " << (int)part.partSize
                                   << " corner " << corner << " fraction " << frac;
                for (int pu = 0; pu < (int)cu->getNumPartInter(); pu++)
                {
                    uint32_t partAddr;
                    int w, h;
                    cu->getPartIndexAndSize((uint32_t)pu, partAddr, w, h);
                    prediction.xPredInterUni(cu, partAddr, w, h, REF_PIC_LIST_0, &inter);
                }
                ASSERT_EQ("", Scene::checkIntermediates(cu, inter, REF_PIC_LIST_0)) << part.size << " partition "
                                                                                 << (int)part.partSize << " fraction " << frac;
                // Only the fetch clamps a vector; the CU keeps the one it was given.
                ASSERT_EQ(outward(dx, dy, dists[frac % 3], frac & 7, frac >> 3), cu->getCUMvField(0)->getMv(0));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Fills, Interpolation,
    ::testing::Combine(::testing::Values(RANDOM_FILL, ZERO_FILL, FULL_FILL, CHECKER_FILL), ::testing::Bool(), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Fill, bool, bool>> &info) {
        return std::string(kFillNames[std::get<0>(info.param)]) + (std::get<1>(info.param) ? "_bi" : "_uni")
               + (std::get<2>(info.param) ? "_vector" : "_reference");
    });

// ---- Averaging and weighting ----

WpScalingParam rec(int log2Denom, int weight, int offset) { return { true, (UInt)log2Denom, weight, offset, 0, 0, 0 }; }

struct WeightCase
{
    const char *name;
    SliceType type;
    bool weightedPred, weightedBiPred;
    int list;           // the motionCompensation list argument
    int refIdx[2];      // per list, -1 unused; L1 index 1 is reference 0, the picture of L0 index 0
    WpScalingParam wp[2][3];
};

const WeightCase kWeightCases[] = {
    { "P_identity_weights", P_SLICE, true, false, REF_PIC_LIST_X, { 0, -1 },
      { { rec(6, 64, 0), rec(6, 64, 0), rec(6, 64, 0) } } },
    { "P_denominator_0", P_SLICE, true, false, REF_PIC_LIST_X, { 0, -1 },
      { { rec(0, 1, 10), rec(0, 2, -20), rec(0, -1, 100) } } },
    { "P_negative_weights_extreme_offsets", P_SLICE, true, false, REF_PIC_LIST_X, { 0, -1 },
      { { rec(5, -96, 127), rec(3, -120, -128), rec(3, 135, 127) } } },
    { "P_clipping_both_ends", P_SLICE, true, false, REF_PIC_LIST_X, { 0, -1 },
      { { rec(2, 131, 127), rec(2, -124, -128), rec(2, 131, -128) } } },
    { "P_chroma_offsets_beyond_the_coded_delta", P_SLICE, true, false, REF_PIC_LIST_X, { 0, -1 },
      { { rec(0, 128, -128), rec(0, 128, 0), rec(0, -127, -128) } } },
    { "P_list0_call", P_SLICE, true, false, REF_PIC_LIST_0, { 0, -1 },
      { { rec(4, 20, -7), rec(4, 30, 9), rec(4, 11, 0) } } },
    { "P_bipred_flag_alone_does_not_weight", P_SLICE, false, true, REF_PIC_LIST_X, { 0, -1 },
      { { rec(4, 20, -7), rec(4, 30, 9), rec(4, 11, 0) } } },
    { "B_default_average", B_SLICE, false, false, REF_PIC_LIST_X, { 0, 0 }, {} },
    { "B_identical_motion", B_SLICE, false, false, REF_PIC_LIST_X, { 0, 1 }, {} },
    { "B_pred_flag_alone_does_not_weight", B_SLICE, true, false, REF_PIC_LIST_0, { 0, 0 },
      { { rec(4, 20, -7), rec(4, 30, 9), rec(4, 11, 0) } } },
    { "B_two_sided", B_SLICE, false, true, REF_PIC_LIST_X, { 0, 0 },
      { { rec(4, 20, -128), rec(4, -50, 127), rec(4, 143, 5) }, { rec(4, 7, 127), rec(4, 30, -128), rec(4, -112, -1) } } },
    { "B_two_sided_denominator_0_clipping", B_SLICE, false, true, REF_PIC_LIST_X, { 0, 0 },
      { { rec(0, 128, 127), rec(0, -127, -128), rec(0, 1, 0) }, { rec(0, 128, 127), rec(0, 2, -128), rec(0, -1, 127) } } },
    { "B_two_sided_same_picture", B_SLICE, false, true, REF_PIC_LIST_X, { 0, 1 },
      { { rec(6, 64, 0), rec(6, 64, 0), rec(6, 64, 0) }, { rec(6, 90, -3), rec(6, 40, 3), rec(6, 100, 0) } } },
    { "B_one_sided_list1", B_SLICE, false, true, REF_PIC_LIST_X, { -1, 0 },
      { {}, { rec(3, 5, 60), rec(3, 20, -60), rec(3, -3, 20) } } },
    { "B_list0_call_of_a_bi_PU", B_SLICE, false, true, REF_PIC_LIST_0, { 0, 0 },
      { { rec(5, 40, 12), rec(5, 25, -12), rec(5, 70, 3) }, { rec(5, 1, 1), rec(5, 1, 1), rec(5, 1, 1) } } },
};

void PrintTo(const WeightCase &c, std::ostream *os) { *os << c.name; }

class Weighting : public ::testing::TestWithParam<WeightCase>
{
};

// A few shapes and fractions (integer, horizontal, vertical and both) per case, with random and checker
// references, at the reference level and at the processor's.
TEST_P(Weighting, MatchesTheStandard)
{
    const WeightCase &c = GetParam();
    Scene scene;
    scene.setSlice(c.type, c.weightedPred, c.weightedBiPred);
    scene.fill(0, RANDOM_FILL, 31);
    scene.fill(1, CHECKER_FILL, 0);
    for (int l = 0; l < 2; l++)
        for (int p = 0; p < 3; p++)
            scene.slice()->getWpScaling(l, c.refIdx[l] < 0 ? 0 : c.refIdx[l])[p] = c.wp[l][p];
    const PartConfig parts[] = { { 8, PART_2NxN }, { 16, PART_2Nx2N }, { 32, PART_nLx2N }, { 64, PART_2NxnD } };
    const int fracs[] = { 0, 7, 56, 9, 18, 27, 36, 45, 54, 63 };
    TComPrediction prediction;
    prediction.initTempBuff();
    for (int level : { 1, instrset_detect() })
    {
        usePrimitives(level);
        for (const PartConfig &part : parts)
            for (int frac : fracs)
            {
                TComDataCU *cu = scene.placeCU(64, 0, part.size, part.partSize);
                for (int pu = 0; pu < (int)cu->getNumPartInter(); pu++)
                {
                    const MV mv((int16_t)(frac * 5 - 150 + 8 * pu), (int16_t)(frac * 3 + pu));
                    const MV both[2] = { mv, c.refIdx[1] == 1 ? mv : MV(mv.y, mv.x) };
                    Scene::setMotion(cu, pu, both, c.refIdx);
                }
                TComYuv &pred = sentinelBuffer(part.size);
                prediction.motionCompensation(cu, &pred, c.list, -1);
                const int listMask = c.list == REF_PIC_LIST_X ? 3 : 1 << c.list;
                ASSERT_EQ("", scene.check(cu, pred, listMask)) << "level " << level << " " << part.size << "x" << part.size
                                                              << " partition " << (int)part.partSize << " fraction " << frac;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Weighting, ::testing::ValuesIn(kWeightCases),
                         [](const ::testing::TestParamInfo<WeightCase> &info) { return std::string(info.param.name); });

// ---- Weight records ----

TEST(WeightTable, SliceInitialisationResetsEveryRecord)
{
    TComSlice slice;
    slice.getWpScaling(1, 3)[2] = rec(5, 40, 7);
    slice.getWpScaling(0, 0)[0] = rec(2, 9, -1);
    slice.initSlice();
    for (int l = 0; l < 2; l++)
        for (int r = 0; r < MAX_NUM_REF; r++)
            for (int c = 0; c < 3; c++)
            {
                const WpScalingParam &wp = slice.getWpScaling(l, r)[c];
                ASSERT_TRUE(!wp.presentFlag && wp.log2WeightDenom == 0 && wp.weight == 1 && wp.offset == 0) << l << r << c;
            }
}

// Every codable weight at every denominator, offsets inside and outside -128..127: the coded delta is in
// range, decodes to the offset motion compensation applies, and that is the wanted offset whenever some
// delta can express it.
TEST(WeightTable, ChromaOffsetsAreCodedInRangeAndDecodeToTheAppliedOffset)
{
    for (int d = 0; d <= 7; d++)
        for (int weight = (1 << d) - 128; weight <= (1 << d) + 127; weight++)
            for (int offset = -300; offset <= 300; offset += offset < -130 || offset > 130 ? 85 : 1)
            {
                const ChromaOffsetCode code = codeChromaOffset(rec(d, weight, offset));
                const int pred = 128 - ((128 * weight) >> d);
                ASSERT_TRUE(code.delta >= -512 && code.delta <= 511) << d << " " << weight << " " << offset;
                ASSERT_EQ(clip3(-128, 127, pred + code.delta), code.offset);
                const int wanted = clip3(-128, 127, offset);
                if (wanted - pred >= -512 && wanted - pred <= 511)
                {
                    ASSERT_EQ(wanted, code.offset) << d << " " << weight << " " << offset;
                }
            }
}

// The coded element is weight - 2^denominator, which is asymmetric around the identity weight.
TEST(WeightTable, WeightCheckTestsTheCodedDelta)
{
    struct Case { int weight; UInt denom; bool codable; };
    const Case cases[] = { { 128, 0, true }, { 129, 0, false }, { -127, 0, true }, { -128, 0, false },
                           { 255, 7, true }, { 256, 7, false }, { 0, 7, true }, { -1, 7, false }, { 64, 6, true } };
    for (const Case &c : cases)
        EXPECT_EQ(c.codable, isWeightCodable(c.weight, c.denom)) << c.weight << " " << c.denom;
}

// ---- Weighted reference planes ----

// Filled in three ranges out of order, every sample of the padded plane is the explicitly weighted full
// sample of the clamped reconstruction position.
TEST(WeightedReference, RowRangesFillThePaddedPlane)
{
    usePrimitives(instrset_detect());
    Scene scene;
    scene.fill(0, RANDOM_FILL, 77);
    TComPicYuv *recon = scene.recon(0);
    const RefPlane src = Scene::refPlane(recon, 0);
    const int mx = recon->getLumaMarginX(), my = recon->getLumaMarginY();
    for (const WpScalingParam &w : { rec(5, 45, -20), rec(0, -3, 127), rec(7, 255, -128) })
    {
        WpScalingParam luma = w;
        MotionReference ref(recon, &luma);
        ASSERT_TRUE(ref.fillWeightedRows(70, Scene::H - 70));
        ASSERT_TRUE(ref.fillWeightedRows(0, 30));
        ASSERT_TRUE(ref.fillWeightedRows(30, 40));
        for (int y = -my; y < Scene::H + my; y++)
            for (int x = -mx; x < Scene::W + mx; x++)
                ASSERT_EQ(explicitUni(src.at(x, y) << kShift3, w.weight, w.offset, (int)w.log2WeightDenom + 6),
                          ref.fpelPlane[y * ref.lumaStride + x]) << x << "," << y;
    }
    MotionReference plain(recon, NULL);
    EXPECT_FALSE(plain.fillWeightedRows(0, 1));
}

} // namespace
