// Motion search: vector costs, search windows, planted motion on real texture, every read inside the
// reference's margins, and the half-resolution four-plane mode with its planes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "common/base/TComRom.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/MotionReference.h"
#include "common/picture/TComPic.h"
#include "common/primitives/ipfilter_tables.h"
#include "common/primitives/primitives.h"
#include "encoder/analysis/motion/MotionEstimate.h"
#include "encoder/analysis/motion/MotionReach.h"
#include "support/clip_frames.h"
#include "support/cu_picture.h"
#include "support/geometry.h"

using namespace zolt;
using zolt_test::ClipFrame;

namespace {

const char *const kMethodNames[] = { "dia", "hex", "umh", "star", "full" };
const MvBounds kWideClip = { -32768, -32768, 32767, 32767 };

void installPrimitives()
{
    zolt_param_t p;
    zolt_param_default(&p);
    p.logLevel = -1;
    zolt_setup_primitives(&p, 0);
}

bool interpolationInstalled()
{
    return primitives.filterHpp[FILTER_8TAP] != nullptr;
}

const ClipFrame *firstFrames(int n)
{
    static const std::vector<ClipFrame> frames = zolt_test::loadBundledClip(2);
    return (int)frames.size() >= n ? frames.data() : nullptr;
}

// A luma plane with the same margin on every side, allocated to exactly its padded size.
struct PaddedPlane
{
    int width, height, margin, stride;
    std::vector<pixel> buf;

    PaddedPlane(int w, int h, int m) : width(w), height(h), margin(m), stride(w + 2 * m), buf((size_t)stride * (h + 2 * m)) {}
    pixel *origin() { return buf.data() + margin * stride + margin; }
    int at(int x, int y) const { return buf[(size_t)(y + margin) * stride + x + margin]; }
};

// The w x h luma area at (x0, y0) of a clip frame, its margins replicating the edges.
PaddedPlane cropLuma(const ClipFrame &f, int x0, int y0, int w, int h, int margin)
{
    PaddedPlane p(w, h, margin);
    for (int y = 0; y < h; y++)
        memcpy(p.origin() + y * p.stride, &f.planes[0][(y0 + y) * f.width + x0], w);
    TComPicYuv::xExtendPicCompBorder(p.origin(), p.stride, w, h, margin, margin);
    return p;
}

// Sample at quarter-sample position (qx, qy) as H.265 uni-directional luma prediction computes it.
int lumaSampleAt(const PaddedPlane &ref, int qx, int qy)
{
    static const int taps[4][8] = {
        { 0, 0, 0, 64, 0, 0, 0, 0 }, { -1, 4, -10, 58, 17, -5, 1, 0 },
        { -1, 4, -11, 40, 40, -11, 4, -1 }, { 0, 1, -5, 17, 58, -10, 4, -1 } };
    const int ix = qx >> 2, iy = qy >> 2, fx = qx & 3, fy = qy & 3;
    // Horizontal pass at row y, 6 fractional bits.
    auto row = [&](int y) {
        int s = 0;
        for (int i = 0; i < 8; i++)
            s += taps[fx][i] * ref.at(ix + i - 3, y);
        return s;
    };
    int v = row(iy);
    if (fy)
    {
        int s = 0;
        for (int i = 0; i < 8; i++)
            s += taps[fy][i] * row(iy + i - 3);
        v = s >> 6;
    }
    return Clip3(0, 255, (v + 32) >> 6);
}

// The reference moved by a quarter-sample vector: cur(x, y) = ref(x + qx / 4, y + qy / 4).
std::vector<pixel> shifted(const PaddedPlane &ref, MV q)
{
    std::vector<pixel> cur((size_t)ref.width * ref.height);
    for (int y = 0; y < ref.height; y++)
        for (int x = 0; x < ref.width; x++)
            cur[y * ref.width + x] = (pixel)lumaSampleAt(ref, 4 * x + q.x, 4 * y + q.y);
    return cur;
}

ReferencePlanes fullResReference(PaddedPlane &plane)
{
    ReferencePlanes ref;
    ref.fpelPlane = plane.origin();
    ref.lumaStride = plane.stride;
    return ref;
}

// ---- vector costs ----

TEST(BitCost, CostsAreSymmetricGrowWithDistanceAndQpAndSurviveCleanup)
{
    BitCost low, high;
    low.setQP(12);
    high.setQP(40);
    for (int d = 1; d < 32768; d += 97)
    {
        EXPECT_EQ(low.mvcost(MV(d, 0)), low.mvcost(MV(-d, 0)));
        EXPECT_GE(low.mvcost(MV(d, 0)), low.mvcost(MV(d - 1, 0)));
        EXPECT_GT(high.mvcost(MV(d, 0)), low.mvcost(MV(d, 0)));
    }
    const uint32_t before = high.mvcost(MV(300, -7));
    BitCost::destroy();
    high.setQP(40);
    EXPECT_EQ(high.mvcost(MV(300, -7)), before);
}

// Differences beyond 16 bits (vector and predictor at opposite ends) and MVD estimates beyond the bit
// table's 0x8000 entries are priced as the largest ones, without reading outside the tables.
TEST(BitCost, HugeDifferencesSaturate)
{
    BitCost bc;
    bc.setQP(51);
    bc.setMVP(MV(-32768, 32767));
    const uint32_t far = bc.mvcost(MV(32767, -32768));
    EXPECT_EQ(far, bc.mvcost(MV(-1, -1)));   // both components at the largest table difference
    EXPECT_GT(far, bc.mvcost(MV(-32668, 32667)));

    uint32_t last = 0;
    for (int d = 0; d <= 65535; d += 211)
    {
        const uint32_t bits = BitCost::mvdBits(MV(0, 0), MV(d - 32768, 0));
        EXPECT_LT(bits, 64u);
        if (std::abs(d - 32768) >= 16384)
        {
            EXPECT_EQ(bits, BitCost::mvdBits(MV(0, 0), MV(16384, 0)));
        }
        last = bits;
    }
    EXPECT_GT(last, BitCost::mvdBits(MV(0, 0), MV(0, 0)));
}

// ---- search windows ----

struct WindowCase
{
    const char *name;
    MvBounds clip;
    MV mvp;
    int range, maxRight, maxDown;
    MV mvmin, mvmax;
};

TEST(SearchWindow, ClipsWithoutWrappingOrInverting)
{
    const MvBounds cu = { -4 * 71, -4 * 135, 4 * 183, 4 * 87 };   // a CU at (0, 64) of a 176x144 picture
    const WindowCase cases[] = {
        { "aroundPredictor", kWideClip, MV(10, -6), 4, INT_MAX, INT_MAX, MV(-2, -6), MV(6, 2) },
        { "clippedByPicture", cu, MV(0, 0), 64, INT_MAX, INT_MAX, MV(-64, -64), MV(64, 64) },
        { "clippedAtEdge", cu, MV(-400, 400), 64, INT_MAX, INT_MAX, MV(-71, 23), MV(-7, 87) },
        { "maxRangeNoWrap", kWideClip, MV(-400, 400), 8191, INT_MAX, INT_MAX, MV(-8192, -8091), MV(8091, 8191) },
        { "mvdStaysCodable", kWideClip, MV(-32768, 32767), 8191, INT_MAX, INT_MAX, MV(-8192, 0), MV(-1, 8191) },
        { "farBelowCapped", cu, MV(0, 4 * 80), 16, INT_MAX, 60, MV(-16, 60), MV(16, 60) },
        { "downCapInside", cu, MV(0, 4 * 40), 16, INT_MAX, 50, MV(-16, 24), MV(16, 50) },
        { "farRightCapped", cu, MV(4 * 80, 0), 16, 60, INT_MAX, MV(60, -16), MV(60, 16) },
    };
    for (const WindowCase &c : cases)
    {
        MV mvmin, mvmax;
        MotionEstimate::setSearchWindow(c.clip, c.mvp, c.range, c.maxRight, c.maxDown, mvmin, mvmax);
        EXPECT_EQ(mvmin, c.mvmin) << c.name << " " << mvmin.x << "," << mvmin.y;
        EXPECT_EQ(mvmax, c.mvmax) << c.name << " " << mvmax.x << "," << mvmax.y;
        EXPECT_TRUE(mvmin.x <= mvmax.x && mvmin.y <= mvmax.y) << c.name;
        for (const MV &corner : { mvmin, mvmax })
        {
            EXPECT_GE(4 * corner.x - c.mvp.x, -32768) << c.name;
            EXPECT_LE(4 * corner.x - c.mvp.x, 32767) << c.name;
            EXPECT_GE(4 * corner.y - c.mvp.y, -32768) << c.name;
            EXPECT_LE(4 * corner.y - c.mvp.y, 32767) << c.name;
        }
    }
}

// ---- planted motion ----

const unsigned kAllMethods = 0x1f;
// From a predictor far from the motion, the hexagon and UMH patterns may settle in a local minimum of real
// texture; the star search (its raster scan covers the window) and the exhaustive one may not.
const unsigned kWideMethods = 1 << MotionEstimate::STAR_SEARCH | 1 << MotionEstimate::FULL_SEARCH;

struct PlantCase
{
    const char *name;
    MV plant, mvp;   // quarter samples
    int merange;
    unsigned methods;
};

struct Block
{
    int x, y, w, h;
};

class PlantedMotion : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { installPrimitives(); }

    // Searches every block of the shifted picture with each method of the case; FULL must find the
    // plant, the others the plant or a vector that costs the same.
    void check(const PlantCase &c, bool refine)
    {
        const ClipFrame *f = firstFrames(1);
        ASSERT_TRUE(f) << "bundled clip unreadable";
        PaddedPlane ref = cropLuma(*f, 0, 0, f->width, f->height, 80);
        std::vector<pixel> cur = shifted(ref, c.plant);
        ReferencePlanes planes = fullResReference(ref);
        const Block blocks[] = { { 80, 48, 16, 16 }, { 48, 80, 32, 24 } };
        const MV zeros[3];
        std::unique_ptr<MotionEstimate> me(new MotionEstimate);
        me->setQP(32);
        me->setSourcePlane(cur.data(), f->width);
        MV mvmin, mvmax;
        MotionEstimate::setSearchWindow(kWideClip, c.mvp, c.merange, INT_MAX, INT_MAX, mvmin, mvmax);
        for (const Block &b : blocks)
            for (int m = 0; m < 5; m++)
            {
                if (!(c.methods >> m & 1))
                    continue;
                me->setSearchMethod(m);
                me->setSourcePU(b.y * f->width + b.x, b.w, b.h);
                MV mv;
                const int cost = refine ? me->motionEstimate(&planes, mvmin, mvmax, c.mvp, 3, zeros, c.merange, mv)
                                        : me->integerSearch(&planes, mvmin, mvmax, c.mvp, 3, zeros, c.merange, mv);
                const int plantCost = (int)me->mvcost(c.plant);   // the block matches exactly there
                const std::string where = std::string(c.name) + " " + kMethodNames[m] + " " + std::to_string(b.w) + "x" +
                                          std::to_string(b.h) + " found " + std::to_string(mv.x) + "," + std::to_string(mv.y);
                if (m == MotionEstimate::FULL_SEARCH)
                    EXPECT_EQ(mv, c.plant) << where;
                else
                    EXPECT_TRUE(mv == c.plant || cost == plantCost) << where << " cost " << cost << " vs " << plantCost;
            }
    }
};

TEST_F(PlantedMotion, IntegerPlantsAreFound)
{
    const PlantCase cases[] = {
        { "nearPredictor", MV(4 * 6, 4 * -4), MV(4 * 8, 4 * -3), 16, kAllMethods },
        { "atWindowEdge", MV(4 * -9, 4 * 6), MV(4 * -6, 4 * 6), 3, kAllMethods },
        { "nearRangeLimit", MV(4 * 14, 4 * -15), MV(0, 0), 16, kWideMethods },
    };
    for (const PlantCase &c : cases)
        check(c, false);
}

TEST_F(PlantedMotion, FractionalPlantsAreRefined)
{
    if (!interpolationInstalled())
        GTEST_SKIP() << "interpolation kernels not installed";
    const PlantCase cases[] = {
        { "quarterHalf", MV(53, -30), MV(48, -24), 16, kAllMethods },
        { "quarterHalfFar", MV(53, -30), MV(0, 0), 16, kWideMethods },
        { "quarterNearRangeLimit", MV(4 * 14 + 2, 4 * -15 + 1), MV(0, 0), 16, kWideMethods },
    };
    for (const PlantCase &c : cases)
        check(c, true);
}

// ---- every point in the window, every read inside the margins ----

// Wraps the compare and interpolation slots: records each evaluated vector (quarter samples) and the
// area each call reads, relative to the reference picture, then forwards to the installed kernel.
struct Recorder
{
    const pixel *bufBegin, *bufEnd;
    intptr_t stride;
    int margin;
    int blockX, blockY, part;
    std::vector<MV> points;
    int readMinX, readMinY, readMaxX, readMaxY;
    int pendingX, pendingY, pendingFrac;   // a horizontal pass into 16 bits awaiting its vertical pass
    EncoderPrimitives saved;

    void reset(int bx, int by, int p)
    {
        blockX = bx;
        blockY = by;
        part = p;
        points.clear();
        readMinX = readMinY = INT_MAX;
        readMaxX = readMaxY = INT_MIN;
    }
    bool inReference(const pixel *p) const { return p >= bufBegin && p < bufEnd; }
    // Picture coordinates of a sample of the buffer (a read left of the margin shows as one right of it).
    void position(const pixel *p, int &x, int &y) const
    {
        const intptr_t off = p - bufBegin;
        y = (int)(off / stride) - margin;
        x = (int)(off % stride) - margin;
    }
    void read(int x0, int y0, int x1, int y1)
    {
        readMinX = std::min(readMinX, x0);
        readMinY = std::min(readMinY, y0);
        readMaxX = std::max(readMaxX, x1);
        readMaxY = std::max(readMaxY, y1);
    }
    // A compare against the reference at full-sample position of pointer p.
    void integer(const pixel *p)
    {
        if (!inReference(p))
            return;
        int x, y;
        position(p, x, y);
        const int w = g_partitionSide[part >> 3], h = g_partitionSide[part & 7];
        read(x, y, x + w - 1, y + h - 1);
        points.push_back(MV(4 * (x - blockX), 4 * (y - blockY)));
    }
    static int frac(const int16_t *coeff) { return (int)((coeff - g_lumaFilter[0]) / NTAPS_LUMA); }
};

Recorder g_rec;

int recSad(pixel *a, intptr_t as, pixel *b, intptr_t bs) { g_rec.integer(b); return g_rec.saved.sad[g_rec.part](a, as, b, bs); }
int recSatd(pixel *a, intptr_t as, pixel *b, intptr_t bs) { g_rec.integer(b); return g_rec.saved.satd[g_rec.part](a, as, b, bs); }
void recSadX3(pixel *a, pixel *b0, pixel *b1, pixel *b2, intptr_t s, int32_t *r)
{
    for (pixel *b : { b0, b1, b2 })
        g_rec.integer(b);
    g_rec.saved.sad_x3[g_rec.part](a, b0, b1, b2, s, r);
}
void recSadX4(pixel *a, pixel *b0, pixel *b1, pixel *b2, pixel *b3, intptr_t s, int32_t *r)
{
    for (pixel *b : { b0, b1, b2, b3 })
        g_rec.integer(b);
    g_rec.saved.sad_x4[g_rec.part](a, b0, b1, b2, b3, s, r);
}

// Without installed kernels the doubles leave full-sample copies, so that the searches still run.
void copyBlock(const pixel *src, intptr_t ss, pixel *dst, intptr_t ds, int w, int h)
{
    for (int y = 0; y < h; y++)
        memcpy(dst + y * ds, src + y * ss, w);
}

// A one-dimensional 8-tap pass over w x h outputs at src: records its read area, returns its position.
void readPass(const pixel *src, int w, int h, bool vertical, int &x, int &y)
{
    g_rec.position(src, x, y);
    g_rec.read(x - (vertical ? 0 : 3), y - (vertical ? 3 : 0), x + w - 1 + (vertical ? 0 : 4), y + h - 1 + (vertical ? 4 : 0));
}

void recordPass(pixel *src, pixel *dst, intptr_t ss, intptr_t ds, int w, int h, const int16_t *coeff, bool vertical)
{
    int x, y;
    readPass(src, w, h, vertical, x, y);
    const int f = Recorder::frac(coeff);
    g_rec.points.push_back(MV(4 * (x - g_rec.blockX) + (vertical ? 0 : f), 4 * (y - g_rec.blockY) + (vertical ? f : 0)));
    const ipfilter_pp_t kernel = vertical ? g_rec.saved.filterVpp[FILTER_8TAP] : g_rec.saved.filterHpp[FILTER_8TAP];
    if (kernel)
        kernel(src, ss, dst, ds, w, h, coeff);
    else
        copyBlock(src, ss, dst, ds, w, h);
}

void recHpp(pixel *src, intptr_t ss, pixel *dst, intptr_t ds, int w, int h, const int16_t *coeff)
{
    recordPass(src, dst, ss, ds, w, h, coeff, false);
}

void recVpp(pixel *src, intptr_t ss, pixel *dst, intptr_t ds, int w, int h, const int16_t *coeff)
{
    recordPass(src, dst, ss, ds, w, h, coeff, true);
}

void recHps(pixel *src, intptr_t ss, int16_t *dst, intptr_t ds, int w, int h, const int16_t *coeff)
{
    int x, y;
    readPass(src, w, h, false, x, y);
    g_rec.pendingX = x;
    g_rec.pendingY = y + 3;
    g_rec.pendingFrac = Recorder::frac(coeff);
    if (g_rec.saved.filterHps[FILTER_8TAP])
        g_rec.saved.filterHps[FILTER_8TAP](src, ss, dst, ds, w, h, coeff);
    else
        for (int r = 0; r < h; r++)
            for (int i = 0; i < w; i++)
                dst[r * ds + i] = (int16_t)(src[r * ss + i] << 6);
}

void recVsp(int16_t *src, intptr_t ss, pixel *dst, intptr_t ds, int w, int h, const int16_t *coeff)
{
    g_rec.points.push_back(MV(4 * (g_rec.pendingX - g_rec.blockX) + g_rec.pendingFrac,
                              4 * (g_rec.pendingY - g_rec.blockY) + Recorder::frac(coeff)));
    if (g_rec.saved.filterVsp[FILTER_8TAP])
        g_rec.saved.filterVsp[FILTER_8TAP](src, ss, dst, ds, w, h, coeff);
    else
        for (int r = 0; r < h; r++)
            for (int i = 0; i < w; i++)
                dst[r * ds + i] = (pixel)(src[r * ss + i] >> 6);
}

// Installs the recording slots for the lifetime of the object.
struct RecordingPrimitives
{
    RecordingPrimitives()
    {
        g_rec.saved = primitives;
        for (int p = 0; p < NUM_PARTITIONS; p++)
        {
            primitives.sad[p] = recSad;
            primitives.satd[p] = recSatd;
            primitives.sad_x3[p] = recSadX3;
            primitives.sad_x4[p] = recSadX4;
        }
        primitives.filterHpp[FILTER_8TAP] = recHpp;
        primitives.filterVpp[FILTER_8TAP] = recVpp;
        primitives.filterHps[FILTER_8TAP] = recHps;
        primitives.filterVsp[FILTER_8TAP] = recVsp;
    }
    ~RecordingPrimitives() { primitives = g_rec.saved; }
};

// Windows as the inter search builds them (the CU's clip limits, searchRange up to the largest the
// parameter check allows, tiny ones that the patterns overshoot) around near and far predictors, for
// blocks in the corner CTUs: no pattern and no refinement step evaluates a point outside the window, and
// nothing is read outside a reference whose margin is exactly what the clip limits and the 8-tap
// filter need (CTU size + 7 + 3 samples).
TEST(MotionSearchBounds, PointsStayInWindowAndReadsInsideMargins)
{
    installPrimitives();
    const ClipFrame *f = firstFrames(2);
    ASSERT_TRUE(f) << "bundled clip unreadable";
    zolt_test::CuPictureConfig cfg;   // 128x128, 64x64 CTUs
    zolt_test::CuPicture pic(cfg);
    const int W = cfg.width, H = cfg.height, kMargin = zolt_test::CuPicture::kCtu + 7 + 3;
    PaddedPlane ref = cropLuma(f[0], 24, 8, W, H, kMargin);
    PaddedPlane cur = cropLuma(f[1], 24, 8, W, H, 0);
    ReferencePlanes planes = fullResReference(ref);

    struct PU { int ctu, x, y, w, h; };
    const PU pus[] = { { 0, 0, 0, 64, 64 }, { 3, 64, 64, 64, 64 }, { 1, 64, 0, 8, 8 }, { 2, 56, 112, 8, 16 }, { 3, 112, 120, 16, 8 } };
    const MV predictors[] = { MV(0, 0), MV(-32768, 32767), MV(32767, -32768), MV(4 * 37 + 1, 4 * -29 + 2) };
    const int ranges[] = { 1, 2, 3, 8191 };
    const MV zeros[3];
    std::unique_ptr<MotionEstimate> me(new MotionEstimate);
    me->setQP(30);
    me->setSourcePlane(cur.origin(), cur.stride);

    RecordingPrimitives recording;
    g_rec.bufBegin = ref.buf.data();
    g_rec.bufEnd = ref.buf.data() + ref.buf.size();
    g_rec.stride = ref.stride;
    g_rec.margin = kMargin;
    for (const PU &pu : pus)
        for (const MV &mvp : predictors)
            for (int range : ranges)
                for (int m = 0; m < 5; m++)
                {
                    MV mvmin, mvmax, mv;
                    MotionEstimate::setSearchWindow(pic.ctu(pu.ctu)->getMvClipBounds(), mvp, range, INT_MAX, INT_MAX,
                                                    mvmin, mvmax);
                    me->setSearchMethod(m);
                    me->setSourcePU(pu.y * cur.stride + pu.x, pu.w, pu.h);
                    g_rec.reset(pu.x, pu.y, me->getPartition());
                    me->motionEstimate(&planes, mvmin, mvmax, mvp, 3, zeros, range, mv);

                    const std::string where = std::string(kMethodNames[m]) + " pu " + std::to_string(pu.x) + "," +
                                              std::to_string(pu.y) + " range " + std::to_string(range) + " mvp " +
                                              std::to_string(mvp.x) + "," + std::to_string(mvp.y);
                    const MV qmin(4 * mvmin.x, 4 * mvmin.y), qmax(4 * mvmax.x, 4 * mvmax.y);
                    EXPECT_TRUE(mv.checkRange(qmin, qmax)) << where;
                    int outside = 0;
                    for (const MV &p : g_rec.points)
                        outside += !p.checkRange(qmin, qmax);
                    EXPECT_EQ(outside, 0) << where;
                    EXPECT_GE(g_rec.readMinX, -kMargin) << where;
                    EXPECT_GE(g_rec.readMinY, -kMargin) << where;
                    EXPECT_LT(g_rec.readMaxX, W + kMargin) << where;
                    EXPECT_LT(g_rec.readMaxY, H + kMargin) << where;
                }
}

// ---- half-resolution pictures ----

class LowresPictures : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        installPrimitives();
        zolt_test::setGeometry(64);
    }

    std::unique_ptr<TComPic> makePicture(const ClipFrame &f)
    {
        std::unique_ptr<TComPic> pic(new TComPic);
        EXPECT_TRUE(pic->create(f.width, f.height, 64, 64, g_maxCUDepth, Window(), Window(), 0));
        zolt_test::copyToPicYuv(f, *pic->getPicYuvOrg());
        return pic;
    }
};

// Every sample of the four planes, margins included, equals the half-resolution average of the source
// with its edges replicated, even when the source margins held other values before.
TEST_F(LowresPictures, PlanesAndMarginsFollowTheReplicatedSource)
{
    const ClipFrame *f = firstFrames(1);
    ASSERT_TRUE(f) << "bundled clip unreadable";
    std::unique_ptr<TComPic> pic = makePicture(*f);
    TComPicYuv *src = pic->getPicYuvOrg();
    // a source has its margins right and below only
    ASSERT_FALSE(src->hasNearMargins());
    const size_t lumaSize = (size_t)src->getStride() * (src->getHeight() + src->getLumaMarginY());
    ASSERT_EQ(src->getWidth() + src->getLumaMarginX(), src->getStride());
    for (size_t i = 0; i < lumaSize; i++)
    {
        const int x = (int)(i % src->getStride()), y = (int)(i / src->getStride());
        if (x < 0 || y < 0 || x >= src->getWidth() || y >= src->getHeight())
            src->getBufY()[i] = (pixel)(i * 37);
    }
    Lowres &lr = pic->getLowres();
    lr.init(src);

    auto source = [&](int x, int y) {
        return (int)f->planes[0][Clip3(0, f->height - 1, y) * f->width + Clip3(0, f->width - 1, x)];
    };
    auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
    const int margin = Lowres::MARGIN;
    int mismatches = 0;
    for (int p = 0; p < 4; p++)
        for (int y = -margin; y < lr.lowresHeight + margin; y++)
            for (int x = -margin; x < lr.lowresWidth + margin; x++)
            {
                const int cx = 2 * Clip3(0, lr.lowresWidth - 1, x) + (p & 1), cy = 2 * Clip3(0, lr.lowresHeight - 1, y) + (p >> 1);
                const int expect = avg(avg(source(cx, cy), source(cx, cy + 1)), avg(source(cx + 1, cy), source(cx + 1, cy + 1)));
                mismatches += lr.lowresPlanes[p][y * lr.lumaStride + x] != expect;
            }
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(lr.isLowres);
    EXPECT_EQ(lr.fpelPlane, lr.lowresPlanes[0]);
    EXPECT_EQ(lr.lumaStride % 32, 0);
}

// A full-resolution shift by an odd vector is a half-sample shift at half resolution, here a diagonal one.
// On every interior block whose best full-sample match (exhaustive search) lies next to the motion, so that
// the texture is not ambiguous along an edge, the hexagon search of the lookahead (range 16, QP 12), started
// from the nearest full-sample vector as a neighbour's would give it, finds the motion in the half-sample
// planes (50 of the 63 interior blocks qualify).
TEST_F(LowresPictures, HexagonSearchFindsPlantedHalfSampleMotion)
{
    const ClipFrame *f = firstFrames(1);
    ASSERT_TRUE(f) << "bundled clip unreadable";
    PaddedPlane padded = cropLuma(*f, 0, 0, f->width, f->height, 80);
    ClipFrame moved = *f;
    std::vector<pixel> shiftedLuma = shifted(padded, MV(4 * 5, 4 * -3));
    moved.planes[0].assign(shiftedLuma.begin(), shiftedLuma.end());
    std::unique_ptr<TComPic> refPic = makePicture(*f), curPic = makePicture(moved);
    Lowres &ref = refPic->getLowres(), &cur = curPic->getLowres();
    ref.init(refPic->getPicYuvOrg());
    cur.init(curPic->getPicYuvOrg());

    std::unique_ptr<MotionEstimate> me(new MotionEstimate);
    me->setQP(12);
    me->setSourcePlane(cur.lowresPlanes[0], cur.lumaStride);
    const int widthInBlocks = (ref.lowresWidth + 7) / 8, heightInBlocks = (ref.lowresHeight + 7) / 8;
    const MV plant(10, -6);   // (2.5, -1.5) lowres samples
    int checked = 0;
    for (int by = 1; by < heightInBlocks - 1; by++)
        for (int bx = 1; bx < widthInBlocks - 1; bx++)
        {
            me->setSourcePU(8 * by * cur.lumaStride + 8 * bx, 8, 8);
            const MV mvmin(-8 * (bx + 1), -8 * (by + 1)), mvmax(8 * (widthInBlocks - bx), 8 * (heightInBlocks - by));
            MV mv;
            me->setSearchMethod(MotionEstimate::FULL_SEARCH);
            me->integerSearch(&ref, mvmin, mvmax, MV(0, 0), 0, nullptr, 16, mv);
            if (std::abs(mv.x - plant.x) > 2 || std::abs(mv.y - plant.y) > 2)
                continue;
            checked++;
            me->setSearchMethod(MotionEstimate::HEX_SEARCH);
            const int cost = me->motionEstimate(&ref, mvmin, mvmax, plant.roundToFPel(), 0, nullptr, 16, mv);
            EXPECT_TRUE(mv == plant || cost == (int)me->mvcost(plant))
                << "block " << bx << "," << by << " found " << mv.x << "," << mv.y << " cost " << cost;
        }
    EXPECT_GE(checked, 40);
}

} // namespace

// The reference rows and columns a CTU waits for cover every sample its vectors read: the block's last
// line (column), the vector's full-sample part and the interpolation taps beyond it (luma 8-tap: 4,
// chroma 4-tap: 2), never the unsettled last lines of the lowest row nor the unsettled last columns of
// the rightmost CTU, and no more of the reference is waited for than the search range needs (with
// one CTU of slack horizontally; vertically the window may stop up to the unsettled lines short of
// the range).
TEST(MotionReach, RowsAndColumnsCoverTheSamplesEveryVectorReads)
{
    struct Case
    {
        int searchRange, ctu, rows;
    };
    const Case cases[] = {
        { 60, 64, 1 }, { 61, 64, 2 }, { 16, 32, 1 }, { 29, 32, 2 }, { 60, 32, 2 }, { 60, 16, 4 }, { 0, 16, 1 },
        { 8191, 64, 129 },
    };
    for (const Case &c : cases)
    {
        const MotionReach r = MotionReach::forSearchRange(c.searchRange, c.ctu, c.ctu);
        EXPECT_EQ(c.rows, r.rows) << c.searchRange << " " << c.ctu;
        EXPECT_EQ(c.rows + 1, r.columns) << c.searchRange << " " << c.ctu;
        const struct { int units, maxFar, maxMv, unsettled; } axes[2] = {
            { r.rows, r.maxDownMv, r.maxMvY, TComPic::UNSETTLED_LINES },
            { r.columns, r.maxRightMv, r.maxMvX, TComPic::UNSETTLED_COLUMNS }
        };
        for (const auto &axis : axes)
        {
            EXPECT_GE(axis.maxFar, c.searchRange - axis.unsettled) << "the search window is cut inside the search range";
            const int unit = 3, last = (unit + 1) * c.ctu - 1;
            const int firstUnready = (unit + 1 + axis.units) * c.ctu - axis.unsettled;
            for (int mv = axis.maxMv - 8; mv <= axis.maxMv; mv++)
            {
                const int luma = last + (mv >> 2) + ((mv & 3) ? 4 : 0);
                const int chroma = last / 2 + (mv >> 3) + ((mv & 7) ? 2 : 0);
                EXPECT_LT(luma, firstUnready) << c.searchRange << " " << c.ctu << " mv " << mv;
                EXPECT_LT(chroma, firstUnready / 2) << c.searchRange << " " << c.ctu << " mv " << mv;
            }
            // the reach waited for is used whole: a window one sample wider would read an unready sample
            EXPECT_EQ(firstUnready, last + axis.maxFar + 1 + 4) << c.searchRange << " " << c.ctu;
        }
    }
}
