// Picture buffers: margins, offset tables, copies, border extension, motion references, row progress.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/picture/TComPic.h"
#include "common/picture/TComPicYuv.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/MotionReference.h"
#include "common/base/TComRom.h"
#include "support/cu_picture.h"
#include "support/geometry.h"

using namespace zolt;

namespace {

// Compares what the picture classes return with addresses, samples and counts worked out
// independently in the tests. Plane tests build their own TComPicYuv, while the PicTest fixture
// creates a 200x120 TComPic before a test body runs. Wherever a picture is created, the CTU
// geometry is set first, since creation takes its depth from a global and the expected offsets
// come from global scan tables. The threaded tests join their workers before reading results, so a
// lost wake-up shows as a hang and a lost update as a wrong count.
struct GeometryCase
{
    uint32_t ctu;
    int width, height;
    // Expected margins in samples of the plane concerned. Luma has one value for both directions,
    // while chroma needs two because its width and height margins can differ, as in 80 by 40 for a
    // 64 CTU.
    int lumaPad, chromaPadX, chromaPadY;
    int ctuColumns, ctuRows;
    bool source;   // margins right and below only
};

class PicYuvGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(PicYuvGeometryTest, MarginsPitchesAndOffsetTables)
{
    const GeometryCase &c = GetParam();
    zolt_test::setGeometry(c.ctu);
    TComPicYuv pic;
    ASSERT_TRUE(pic.create(c.width, c.height, c.ctu, c.ctu, g_maxCUDepth, c.source));
    // One margin instead of two enters the pitch and row count of a source, and a zero 'near'
    // cancels the expected distance from buffer start to first sample. For width 416 the pitch is
    // 416 + 2 * 80 = 576 normally and 416 + 64 = 480 for a source.
    const int sides = c.source ? 1 : 2, near = c.source ? 0 : 1;
    EXPECT_EQ(!c.source, pic.hasNearMargins());

    EXPECT_EQ(c.lumaPad, pic.getLumaMarginX());
    EXPECT_EQ(c.lumaPad, pic.getLumaMarginY());
    EXPECT_EQ(c.chromaPadX, pic.getChromaMarginX());
    EXPECT_EQ(c.chromaPadY, pic.getChromaMarginY());
    EXPECT_EQ(c.width + sides * c.lumaPad, pic.getStride());
    EXPECT_EQ(c.width / 2 + sides * c.chromaPadX, pic.getCStride());
    EXPECT_EQ(c.ctuColumns, pic.getCtuColumns());
    EXPECT_EQ(c.ctuRows, pic.getCtuRows());
    // The first visible sample lies a full top margin of rows plus one left margin into the
    // buffer: 80 * 576 + 80 = 46160 for the first case, and 0 for a source.
    EXPECT_EQ(near * (c.lumaPad * pic.getStride() + c.lumaPad), pic.getLumaAddr() - pic.getBufY());
    EXPECT_EQ(near * (c.chromaPadY * pic.getCStride() + c.chromaPadX), pic.getCbAddr() - pic.getBufU());
    EXPECT_EQ(near * (c.chromaPadY * pic.getCStride() + c.chromaPadX), pic.getCrAddr() - pic.getBufV());

    // Units are 4x4 luma samples, so a 64 CTU has 16 * 16 = 256 of them and a 16 CTU has 16.
    const int numParts = (int)(c.ctu / 4) * (int)(c.ctu / 4);
    for (int addr = 0; addr < c.ctuColumns * c.ctuRows; addr++)
    {
        // CTU addresses run in raster order: with 7 columns, address 9 is column 2 of row 1, at
        // luma position 128,64.
        const int x = (addr % c.ctuColumns) * (int)c.ctu, y = (addr / c.ctuColumns) * (int)c.ctu;
        ASSERT_EQ(pic.getLumaAddr() + y * pic.getStride() + x, pic.getLumaAddr(addr)) << addr;
        ASSERT_EQ(pic.getCbAddr() + y / 2 * pic.getCStride() + x / 2, pic.getCbAddr(addr)) << addr;
        // The step of 7 is odd, so the sampled z-order indices reach different positions inside
        // the quadrants without testing all 256 units.
        for (int z = 0; z < numParts; z += 7)
        {
            // The unit index is in z-order while the pel tables are indexed in raster order, so it
            // must be converted first. Halving the pel position then gives the 4:2:0 chroma
            // offset.
            const uint32_t r = g_zscanToRaster[z];
            const int px = (int)g_rasterToPelX[r], py = (int)g_rasterToPelY[r];
            ASSERT_EQ(pic.getLumaAddr(addr) + py * pic.getStride() + px, pic.getLumaAddr(addr, z));
            ASSERT_EQ(pic.getCrAddr(addr) + py / 2 * pic.getCStride() + px / 2, pic.getCrAddr(addr, z));
        }
    }
    // The far corner of the allocation is writable (sizes include the margins).
    const int lumaRows = c.height + sides * c.lumaPad, chromaRows = c.height / 2 + sides * c.chromaPadY;
    // Only the last sample is written, because a buffer allocated without its margins would be too
    // short to hold it. A memory checker makes such a miss certain to show.
    pic.getBufY()[lumaRows * pic.getStride() - 1] = 1;
    pic.getBufV()[chromaRows * pic.getCStride() - 1] = 1;
}

// Sizes that are not multiples of the CTU check the rounding up: 100x60 with a 32 CTU needs 4
// columns and 2 rows, and 72 lines with a 16 CTU need 5 rows.
INSTANTIATE_TEST_SUITE_P(Sizes, PicYuvGeometryTest, ::testing::Values(
    GeometryCase{ 64, 416, 240, 80, 80, 40, 7, 4, false },
    GeometryCase{ 64, 128, 128, 80, 80, 40, 2, 2, false },
    GeometryCase{ 32, 100, 60, 48, 48, 24, 4, 2, false },
    GeometryCase{ 16, 64, 72, 32, 32, 16, 4, 5, false },
    GeometryCase{ 64, 416, 240, 64, 32, 32, 7, 4, true },
    GeometryCase{ 16, 64, 72, 16, 8, 8, 4, 5, true }));

// A source smaller than the picture (any even size) fills the rest by repeating its last column and row.
TEST(PicYuv, CopyFromPictureFillsOnlyTheVisibleArea)
{
    zolt_test::setGeometry(64);
    const int w = 72, h = 40;
    const struct { int srcW, srcH; } sources[] = { { w, h }, { 66, 34 }, { 2, 2 } };
    for (const auto &src : sources)
    {
        TComPicYuv pic;
        ASSERT_TRUE(pic.create(w, h, 64, 64, g_maxCUDepth));
        // The fill covers margins as well as the visible area, since the pitch already includes
        // the side margins. Any margin sample that the copy touches then no longer reads 0xEE.
        memset(pic.getBufY(), 0xEE, pic.getStride() * (h + 2 * pic.getLumaMarginY()));
        memset(pic.getBufU(), 0xEE, pic.getCStride() * (h / 2 + 2 * pic.getChromaMarginY()));

        std::vector<uint8_t> planes[3];
        // Each plane gets a different surplus over its width, so using the wrong plane's stride,
        // or the width in place of the stride, misplaces samples from the second row on.
        const int strides[3] = { src.srcW + 5, src.srcW / 2 + 3, src.srcW / 2 + 9 };
        zolt_picture_t in = {};
        for (int i = 0; i < 3; i++)
        {
            const int rows = i ? src.srcH / 2 : src.srcH;
            planes[i].resize(strides[i] * rows);
            for (size_t k = 0; k < planes[i].size(); k++)
                planes[i][k] = (uint8_t)(k * 7 + i);
            in.planes[i] = planes[i].data();
            in.stride[i] = strides[i];
        }
        in.bitDepth = 8;
        // The overload without a size is exercised when the source matches the picture; the
        // smaller sources must pass their own size, as the input structure is not given one here.
        if (src.srcW == w && src.srcH == h)
            pic.copyFromPicture(in);
        else
            pic.copyFromPicture(in, src.srcW, src.srcH);

        const pixel *const dst[3] = { pic.getLumaAddr(), pic.getCbAddr(), pic.getCrAddr() };
        for (int i = 0; i < 3; i++)
        {
            const int s = i ? 1 : 0, dstStride = i ? pic.getCStride() : pic.getStride();
            for (int y = 0; y < h >> s; y++)
                for (int x = 0; x < w >> s; x++)
                {
                    // Clamping to the last source column and row gives the expected fill. With the
                    // 66x34 source, luma column 70 reads column 65 and chroma column 35 reads
                    // column 32; the 2x2 source spreads a single chroma sample over the whole
                    // plane.
                    const int sx = std::min(x, (src.srcW >> s) - 1), sy = std::min(y, (src.srcH >> s) - 1);
                    ASSERT_EQ(planes[i][sy * strides[i] + sx], dst[i][y * dstStride + x])
                        << src.srcW << "x" << src.srcH << " plane " << i << " at " << x << "," << y;
                }
        }
        // The samples just left, right, above and below the visible luma area must still hold the
        // fill value, so the repetition ends at the picture size and does not run into the
        // margins.
        EXPECT_EQ(0xEE, pic.getLumaAddr()[-1]);
        EXPECT_EQ(0xEE, pic.getLumaAddr()[w]);
        EXPECT_EQ(0xEE, pic.getLumaAddr()[-pic.getStride()]);
        EXPECT_EQ(0xEE, pic.getLumaAddr()[h * pic.getStride()]);
        EXPECT_EQ(0xEE, pic.getCbAddr()[w / 2]);
    }
}

TEST(PicYuv, ExtendBorderReplicatesEdgesIntoEveryMargin)
{
    const int w = 6, h = 3, padX = 4, padY = 2, pitch = w + 2 * padX;
    std::vector<pixel> buf(pitch * (h + 2 * padY), 0);
    // The origin is sample 2 * 14 + 4 = 32 of the buffer, which leaves room for the negative
    // coordinates used below.
    pixel *origin = &buf[padY * pitch + padX];
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            origin[y * pitch + x] = (pixel)(10 * y + x + 1);
    TComPicYuv::xExtendPicCompBorder(origin, pitch, w, h, padX, padY);

    for (int y = -padY; y < h + padY; y++)
        for (int x = -padX; x < w + padX; x++)
        {
            // A margin sample equals the nearest picture sample, corners included: position -4,-2
            // expects 1 and position 9,4 expects 26.
            const int cy = std::min(std::max(y, 0), h - 1), cx = std::min(std::max(x, 0), w - 1);
            ASSERT_EQ(10 * cy + cx + 1, origin[y * pitch + x]) << x << "," << y;
        }
}

WpScalingParam weights(int weight, int offset, uint32_t denom)
{
    WpScalingParam w = {};
    // The parameters are zeroed first, so two sets built from the same arguments agree in the
    // remaining fields too and can be matched by value.
    w.presentFlag = true;
    w.weight = weight;
    w.offset = offset;
    w.log2WeightDenom = denom;
    return w;
}

// Walks the list from its head through the next pointers without taking a lock, so call it only
// when no other thread can be adding entries.
int listLength(const TComPicYuv &pic)
{
    int n = 0;
    for (MotionReference *r = pic.getMotionReferences(); r; r = r->next)
        n++;
    return n;
}

TEST(PicYuv, MotionReferencesAreSharedPerWeighting)
{
    zolt_test::setGeometry(64);
    TComPicYuv pic;
    ASSERT_TRUE(pic.create(128, 64, 64, 64, g_maxCUDepth));
    // a and a2 are equal in content but are separate objects, while b differs from a in the offset
    // alone. Together they show that entries are matched by value and that the offset counts.
    WpScalingParam a = weights(40, 3, 5), b = weights(40, 4, 5), a2 = weights(40, 3, 5);

    MotionReference *plain = pic.generateMotionReference(NULL);
    EXPECT_EQ(plain, pic.generateMotionReference(NULL));
    EXPECT_FALSE(plain->isWeighted);
    // An unweighted reference points straight at the picture's own plane and copies nothing,
    // whereas the weighted one below has a plane of its own.
    EXPECT_EQ(pic.getLumaAddr(), plain->fpelPlane);
    EXPECT_EQ(pic.getStride(), plain->lumaStride);

    MotionReference *wa = pic.generateMotionReference(&a);
    EXPECT_NE(plain, wa);
    EXPECT_TRUE(wa->isWeighted);
    EXPECT_NE(pic.getLumaAddr(), wa->fpelPlane);
    EXPECT_EQ(wa, pic.generateMotionReference(&a2));
    EXPECT_NE(wa, pic.generateMotionReference(&b));
    // Five lookups leave three entries: unweighted, a and b.
    EXPECT_EQ(3, listLength(pic));

    // Clearing empties the list, so the pointers obtained above must not be used past this line.
    pic.clearReferences();
    EXPECT_EQ(0, listLength(pic));
}

TEST(PicYuv, ConcurrentLookupsBuildOneEntry)
{
    zolt_test::setGeometry(64);
    TComPicYuv pic;
    ASSERT_TRUE(pic.create(64, 64, 64, 64, g_maxCUDepth));
    const int n = 8;
    std::vector<MotionReference *> got(n);
    // The flag holds the threads back until all have been started, which makes their first lookups
    // overlap as closely as possible.
    std::atomic<bool> go(false);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; i++)
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            // Each thread writes only its own element of a vector that is already at full size, so
            // the results need no lock.
            got[i] = pic.generateMotionReference(NULL);
        });
    go = true;
    for (auto &t : threads)
        t.join();
    for (int i = 1; i < n; i++)
        EXPECT_EQ(got[0], got[i]);
    // Equal pointers alone would not reveal an extra entry left in the list by a thread that lost
    // the race; the length does.
    EXPECT_EQ(1, listLength(pic));
}

class PicTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zolt_test::setGeometry(64);
        zolt_test::setReferencePrimitives();
        // 200x120 is no multiple of 64 in either direction, giving 4 columns and 2 rows with a
        // last column 8 wide and a last row 56 high. A fatal failure here keeps the test body from
        // running.
        ASSERT_TRUE(pic.create(200, 120, 64, 64, g_maxCUDepth, Window(), Window(), 0));
    }
    TComPic pic;
};

TEST_F(PicTest, PartialCtusGetExtraColumnAndRow)
{
    EXPECT_EQ(4u, pic.getFrameWidthInCU());
    EXPECT_EQ(2u, pic.getFrameHeightInCU());
    EXPECT_EQ(8u, pic.getNumCUsInFrame());
    // A 64 CTU holds 16 * 16 units of 4x4 samples, also where the picture covers just part of it.
    EXPECT_EQ(256u, pic.getNumPartInCU());
    EXPECT_EQ(4u, pic.getMinCUWidth());
    EXPECT_NE(pic.getCU(0), pic.getCU(7));
}

TEST_F(PicTest, EdgeRecordsStopAtThePictureBorder)
{
    pic.createNonDBFilterInfo(pic.getNumCUsInFrame() * pic.getNumPartInCU(), 0);
    struct Expect { uint32_t addr, x, y, width, height; bool left, right, above, below; };
    const Expect cases[] = {
        { 0, 0, 0, 64, 64, false, true, false, true },
        { 2, 128, 0, 64, 64, true, true, false, true },
        { 3, 192, 0, 8, 64, true, false, false, true },
        { 4, 0, 64, 64, 56, false, true, true, false },
        { 7, 192, 64, 8, 56, true, false, true, false },
    };
    for (const Expect &e : cases)
    {
        std::vector<NDBFBlockInfo> &blocks = *pic.getCU(e.addr)->getNDBFilterBlocks();
        // The size check is fatal because the next line takes the first element by reference.
        ASSERT_EQ(1u, blocks.size()) << e.addr;
        const NDBFBlockInfo &b = blocks[0];
        EXPECT_EQ(e.x, b.x) << e.addr;
        EXPECT_EQ(e.y, b.y) << e.addr;
        EXPECT_EQ(e.width, b.width) << e.addr;
        EXPECT_EQ(e.height, b.height) << e.addr;
        EXPECT_EQ(0u, b.firstPart) << e.addr;
        EXPECT_EQ(e.width / 4, b.widthInParts) << e.addr;
        EXPECT_EQ(e.left, b.isBorderAvailable[SGU_L]) << e.addr;
        EXPECT_EQ(e.right, b.isBorderAvailable[SGU_R]) << e.addr;
        EXPECT_EQ(e.above, b.isBorderAvailable[SGU_T]) << e.addr;
        EXPECT_EQ(e.below, b.isBorderAvailable[SGU_B]) << e.addr;
        // The diagonal neighbour exists only where both the left and the upper one do, which CTU 7
        // alone satisfies here.
        EXPECT_EQ(e.left && e.above, b.isBorderAvailable[SGU_TL]) << e.addr;
        // With two CTU rows, any CTU lacks neighbours either above or below, so this flag can
        // never be set in this picture.
        EXPECT_FALSE(b.allBordersAvailable) << e.addr;
    }
    EXPECT_EQ(255u, (*pic.getCU(0)->getNDBFilterBlocks())[0].lastPart);
    pic.destroyNonDBFilterInfo();
    EXPECT_TRUE(pic.getCU(3)->getNDBFilterBlocks()->empty());
}

// More waiters than holders of the picture, on CTUs of several rows: each must see its CTU, and a
// listener hears of every step. A row is readable once its upper lines are final and the row above
// is settled.
TEST_F(PicTest, WaitersAndListenersAllHearOfProgress)
{
    struct Counter : ReferenceListener
    {
        std::atomic<int> calls{ 0 };
        void referenceProgressed() override { calls++; }
    } listener;
    const int rows = (int)pic.getFrameHeightInCU(), columns = (int)pic.getFrameWidthInCU();
    ASSERT_GE(rows, 2);
    ASSERT_GE(columns, 2);
    pic.addListener(&listener);
    std::vector<std::thread> waiters;
    std::atomic<int> woken(0);
    for (int i = 0; i < 6; i++)
        waiters.emplace_back([&, i] {
            // The six waiters ask for row and column count 0,1 then 1,2 then 0,3 then 1,4 and then
            // the first two again, so two positions have two threads waiting at once. A waiter
            // that starts late must return immediately.
            pic.waitUntilReadable(i % rows, 1 + i % columns);
            woken++;
        });
    for (int r = 0; r < rows; r++)
        for (int n = 1; n <= columns; n++)
        {
            pic.setColumnsUpperFinal(r, n);
            pic.setColumnsSettled(r, n);
            pic.setColumnsFinal(r, n);
        }
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(6, woken.load());
    // Three steps for each of 2 * 4 CTUs make 24 calls, one per setter call even where no waiter's
    // condition changes.
    EXPECT_EQ(3 * rows * columns, listener.calls.load());
    EXPECT_EQ(rows, zolt_test::rowsFinal(pic));
    // The listener is local while the picture belongs to the fixture and outlives it, so it must
    // be removed before the test returns.
    pic.removeListener(&listener);
    pic.setColumnsFinal(0, columns);
    EXPECT_EQ(3 * rows * columns, listener.calls.load()) << "a removed listener was called";
    pic.resetProgress();
    EXPECT_EQ(0, zolt_test::rowsFinal(pic));
    EXPECT_FALSE(pic.isReadable(0, 1));

    pic.setColumnsUpperFinal(1, columns);
    // Marking the CTU above as final is deliberately not enough: final and settled are tracked
    // apart, and readability depends on the settled count.
    pic.setColumnsFinal(0, 1);
    EXPECT_FALSE(pic.isReadable(1, 1)) << "the row above is not settled";
    pic.setColumnsSettled(0, 1);
    EXPECT_TRUE(pic.isReadable(1, 1));
    // Row 1 has its upper lines final across its width, but row 0 is settled for one column only,
    // so the second column stays unreadable.
    EXPECT_FALSE(pic.isReadable(1, 2));
}

TEST_F(PicTest, UseCountIsAtomic)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++)
        threads.emplace_back([&] {
            for (int k = 0; k < 10000; k++)
            {
                pic.incUseCount();
                pic.decUseCount();
            }
        });
    // This reference is taken while the threads may still be running and is never given back. The
    // 40000 balanced pairs cancel out, so any result other than 1 means an update was lost.
    pic.incUseCount();
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(1, pic.getUseCount());
}

} // namespace
