// Merge and AMVP candidate lists: pruning pairs, PU exclusions, temporal candidates, combined and zero candidates.
#include <gtest/gtest.h>

#include <memory>

#include "common/cu/TComDataCU.h"
#include "common/base/TComRom.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComSlice.h"
#include "support/cu_picture.h"

using namespace zolt;
using zolt_test::CuPicture;
using zolt_test::CuPictureConfig;

namespace {

const int kUnitsPerRow = CuPicture::kCtu / 4;

int depthOf(int size) { return size == 64 ? 0 : size == 32 ? 1 : size == 16 ? 2 : 3; }
uint32_t zAt(int x, int y) { return g_rasterToZscan[(y / 4) * kUnitsPerRow + x / 4]; }

struct Motion
{
    int dir;
    MV mv0;
    int ref0;
    MV mv1;
    int ref1;
};

const Motion kIntra = { 0, MV(), -1, MV(), -1 };

Motion l0(int x, int y, int ref = 0) { return { 1, MV(x, y), ref, MV(), -1 }; }
Motion l1(int x, int y, int ref = 0) { return { 2, MV(), -1, MV(x, y), ref }; }

// Codes the square CU at CTU-relative (x, y) of ctu as a 2Nx2N block with motion m (intra when m.dir is 0).
void paint(TComDataCU *ctu, int x, int y, int size, const Motion &m)
{
    const uint32_t z = zAt(x, y), depth = depthOf(size);
    ctu->setDepthSubParts(depth, z);
    ctu->setSizeSubParts(size, size, z, depth);
    ctu->setPartSizeSubParts(PART_2Nx2N, z, depth);
    ctu->setPredModeSubParts(m.dir ? MODE_INTER : MODE_INTRA, z, depth);
    ctu->setInterDirSubParts(m.dir, z, 0, depth);
    TComMvField f;
    f.setMvField(m.mv0, m.ref0);
    ctu->getCUMvField(0)->setAllMvField(f, PART_2Nx2N, z, depth, 0);
    f.setMvField(m.mv1, m.ref1);
    ctu->getCUMvField(1)->setAllMvField(f, PART_2Nx2N, z, depth, 0);
}

// A current picture (POC 8) and a reference picture (POC 4) that is also the collocated picture.
class Candidates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CuPictureConfig cfg;
        ref.reset(new CuPicture(cfg));
        cur.reset(new CuPicture(cfg));
        refSlice = ref->pic()->getSlice();
        refSlice->setPOC(4);
        refSlice->setRefPOC(2, 0, 0);
        refSlice->setRefPOC(12, 1, 0);
        slice = cur->pic()->getSlice();
        slice->initSlice();
        slice->setPOC(8);
        slice->setSliceType(P_SLICE);
        slice->setNumRefIdx(0, 1);
        slice->setRefPic(ref->pic(), 0, 0);
        slice->setRefPOC(4, 0, 0);
        slice->setCheckLDC(true);
        slice->setEnableTMVPFlag(false);
        for (int a = 0; a < 4; a++)
        {
            cur->pic()->getCU(a)->initCU(cur->pic(), a);
            for (int y = 0; y < 64; y += 16)
                for (int x = 0; x < 64; x += 16)
                {
                    paint(cur->ctu(a), x, y, 16, kIntra);
                    paint(ref->ctu(a), x, y, 16, kIntra);
                }
        }
    }

    void addL1Reference(int poc)
    {
        slice->setSliceType(B_SLICE);
        slice->setNumRefIdx(1, 1);
        slice->setRefPic(ref->pic(), 1, 0);
        slice->setRefPOC(poc, 1, 0);
    }

    // The 16x16 CU at CTU-relative (x, y) of CTU 0, as the mode decision sees it.
    TComDataCU *cu16(int x, int y, PartSize part = PART_2Nx2N)
    {
        mid.reset(new TComDataCU);
        cu.reset(new TComDataCU);
        mid->create(64, 32, 32, 4);
        cu->create(16, 16, 16, 4);
        mid->initSubCU(cur->ctu(0), (x >= 32) + 2 * (y >= 32), 1, 30);
        cu->initSubCU(mid.get(), ((x % 32) >= 16) + 2 * ((y % 32) >= 16), 2, 30);
        cu->setDepthSubParts(2, 0);
        cu->setSizeSubParts(16, 16, 0, 2);
        cu->setPartSizeSubParts(part, 0, 2);
        cu->setPredModeSubParts(MODE_INTER, 0, 2);
        return cu.get();
    }

    struct List
    {
        TComMvField f[2 * MRG_MAX_NUM_CANDS];
        uint8_t dir[MRG_MAX_NUM_CANDS];
        int count;
    };

    List merge(TComDataCU *c, uint32_t puIdx = 0, int stopAt = -1)
    {
        List l;
        c->getInterMergeCandidates(0, puIdx, l.f, l.dir, l.count, stopAt);
        return l;
    }

    static void expectCand(const List &l, int i, const Motion &m)
    {
        SCOPED_TRACE(::testing::Message() << "candidate " << i);
        EXPECT_EQ(m.dir, l.dir[i]);
        EXPECT_EQ(m.ref0, l.f[2 * i].refIdx);
        EXPECT_EQ(m.ref1, l.f[2 * i + 1].refIdx);
        if (m.ref0 >= 0)
        {
            EXPECT_EQ(m.mv0, l.f[2 * i].mv);
        }
        if (m.ref1 >= 0)
        {
            EXPECT_EQ(m.mv1, l.f[2 * i + 1].mv);
        }
    }

    std::unique_ptr<CuPicture> ref, cur;
    std::unique_ptr<TComDataCU> mid, cu;
    TComSlice *slice = nullptr, *refSlice = nullptr;
};

// Neighbours of the 16x16 CU at (32, 32): A1 (16, 32), B1 (32, 16), B0 (48, 16), A0 (16, 48), B2 (16, 16).
TEST_F(Candidates, SpatialOrderAndPruningPairs)
{
    const Motion m1 = l0(4, 4), m2 = l0(8, -4), m3 = l0(-12, 0);
    struct Case { const char *name; Motion a1, b1, b0, a0, b2; std::vector<Motion> expect; };
    const Case cases[] = {
        { "all different", m1, m2, m3, l0(1, 1), l0(2, 2), { m1, m2, m3, l0(1, 1), l0(0, 0) } },
        // B2 only while fewer than four candidates exist
        { "B2 after a pruned one", m1, m1, m2, m3, l0(2, 2), { m1, m2, m3, l0(2, 2), l0(0, 0) } },
        // B0 is compared with B1 even when B1 itself was pruned against A1
        { "B0 against pruned B1", m1, m1, m1, m2, m3, { m1, m2, m3, l0(0, 0), l0(0, 0) } },
        // A0 against A1 only, B2 against A1 and B1 only
        { "A0 and B2 pairs", m1, m2, m3, m3, m3, { m1, m2, m3, m3, l0(0, 0) } },
        { "B2 equals B1", kIntra, m2, kIntra, kIntra, m2, { m2, l0(0, 0), l0(0, 0), l0(0, 0), l0(0, 0) } },
        { "all intra", kIntra, kIntra, kIntra, kIntra, kIntra, { l0(0, 0), l0(0, 0), l0(0, 0), l0(0, 0), l0(0, 0) } },
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        paint(cur->ctu(0), 16, 32, 16, c.a1);
        paint(cur->ctu(0), 32, 16, 16, c.b1);
        paint(cur->ctu(0), 48, 16, 16, c.b0);
        paint(cur->ctu(0), 16, 48, 16, c.a0);
        paint(cur->ctu(0), 16, 16, 16, c.b2);
        List l = merge(cu16(32, 32));
        ASSERT_EQ(5, l.count);
        for (size_t i = 0; i < c.expect.size(); i++)
            expectCand(l, (int)i, c.expect[i]);
    }
}

TEST_F(Candidates, ListLengthAndEarlyStop)
{
    paint(cur->ctu(0), 16, 32, 16, l0(4, 4));
    paint(cur->ctu(0), 32, 16, 16, l0(8, 8));
    slice->setMaxNumMergeCand(1);
    List one = merge(cu16(32, 32));
    EXPECT_EQ(1, one.count);
    expectCand(one, 0, l0(4, 4));

    slice->setMaxNumMergeCand(5);
    List stopped = merge(cu16(32, 32), 0, 1);
    expectCand(stopped, 1, l0(8, 8));
    EXPECT_EQ(0, stopped.dir[2]) << "nothing past the requested candidate";
}

// The second PU of a vertical split never takes A1 (its own first PU); of a horizontal split never B1.
TEST_F(Candidates, SecondPuSkipsTheFirstPu)
{
    paint(cur->ctu(0), 16, 32, 16, l0(4, 4));   // left of the CU
    TComDataCU *c = cu16(32, 32, PART_Nx2N);
    c->setInterDirSubParts(1, 0, 0, 2);
    TComMvField f;
    f.setMvField(MV(20, 20), 0);
    c->getCUMvField(0)->setAllMvField(f, PART_Nx2N, 0, 2, 0);
    List first = merge(c, 0);
    expectCand(first, 0, l0(4, 4));
    List second = merge(c, 1);
    expectCand(second, 0, l0(0, 0));   // A1 excluded, B neighbours intra, A0 not yet coded

    TComDataCU *h = cu16(32, 32, PART_2NxN);
    h->setInterDirSubParts(1, 0, 0, 2);
    h->getCUMvField(0)->setAllMvField(f, PART_2NxN, 0, 2, 0);
    List lower = merge(h, 1);
    expectCand(lower, 0, l0(4, 4));   // A1 is the left CU; B1 (the upper PU) is excluded, B2 equals A1
    expectCand(lower, 1, l0(0, 0));
}

TEST_F(Candidates, BSliceCombinedAndZeroCandidates)
{
    addL1Reference(12);
    slice->setCheckLDC(false);
    paint(cur->ctu(0), 16, 32, 16, l0(4, 4));
    paint(cur->ctu(0), 32, 16, 16, l1(-8, 2));
    List l = merge(cu16(32, 32));
    expectCand(l, 0, l0(4, 4));
    expectCand(l, 1, l1(-8, 2));
    expectCand(l, 2, { 3, MV(4, 4), 0, MV(-8, 2), 0 });   // L0 of candidate 0 with L1 of candidate 1
    expectCand(l, 3, { 3, MV(), 0, MV(), 0 });
    expectCand(l, 4, { 3, MV(), 0, MV(), 0 });

    // one original candidate: no combination
    paint(cur->ctu(0), 32, 16, 16, kIntra);
    List single = merge(cu16(32, 32));
    expectCand(single, 1, { 3, MV(), 0, MV(), 0 });
}

TEST_F(Candidates, TemporalCandidateFromTheCollocatedPicture)
{
    slice->setEnableTMVPFlag(true);
    // collocated blocks: bottom-right of the CU at (32, 32) is (48, 48), its centre (40, 40) lies in (32, 32)
    paint(ref->ctu(0), 48, 48, 16, l0(16, -8));   // col POC 4 -> ref POC 2: distance 2
    paint(ref->ctu(0), 32, 32, 16, l0(6, 6));
    List br = merge(cu16(32, 32));
    expectCand(br, 0, l0(32, -16));   // scaled to distance 4

    // touching the CTU's bottom edge: the bottom-right lies in the next CTU row, the centre is used
    paint(ref->ctu(0), 32, 48, 16, l0(2, 2));
    List centre = merge(cu16(32, 48));
    expectCand(centre, 0, l0(4, 4));

    // an intra collocated block gives nothing
    paint(ref->ctu(0), 48, 48, 16, kIntra);
    paint(ref->ctu(0), 32, 32, 16, kIntra);
    List none = merge(cu16(32, 32));
    expectCand(none, 0, l0(0, 0));
}

// With both collocated lists used and a later reference, list N = collocated_from_l0_flag is taken.
TEST_F(Candidates, CollocatedListChoice)
{
    addL1Reference(12);
    slice->setEnableTMVPFlag(true);
    slice->setCheckLDC(false);
    const Motion both = { 3, MV(8, 0), 0, MV(0, 8), 0 };   // col L0 -> POC 2 (distance 2), L1 -> POC 12 (-8)
    paint(ref->ctu(0), 48, 48, 16, both);
    for (bool colFromL0 : { false, true })
    {
        SCOPED_TRACE(colFromL0);
        slice->setColFromL0Flag(colFromL0);
        List l = merge(cu16(32, 32));
        // current L0: POC 8 -> 4 (distance 4); L1: POC 8 -> 12 (distance -4)
        const Motion expect = colFromL0 ? Motion{ 3, MV(0, -4), 0, MV(0, 4), 0 }
                                        : Motion{ 3, MV(16, 0), 0, MV(-16, 0), 0 };
        expectCand(l, 0, expect);
    }
}

TEST_F(Candidates, AmvpScalingAndAboveCandidateOrder)
{
    slice->setNumRefIdx(0, 2);
    slice->setRefPic(ref->pic(), 0, 1);
    slice->setRefPOC(6, 0, 0);   // target: distance 2
    slice->setRefPOC(4, 0, 1);   // distance 4
    struct Case { const char *name; Motion a1, b1, b0; int target; MV expect0, expect1; };
    const Case cases[] = {
        // left neighbour pointing elsewhere is scaled; the above one is used only unscaled then
        { "left scaled", l0(16, 8, 1), l0(2, 2, 1), kIntra, 0, MV(8, 4), MV(0, 0) },
        { "left and above unscaled", l0(16, 8, 0), l0(2, 2, 0), kIntra, 0, MV(16, 8), MV(2, 2) },
        // no left neighbour at all: the unscaled above vector becomes A, B is derived again scaled
        { "no left, above scaled", kIntra, l0(16, 8, 1), kIntra, 0, MV(8, 4), MV(0, 0) },
        { "no left, above unscaled", kIntra, l0(16, 8, 1), l0(4, 4, 0), 0, MV(4, 4), MV(0, 0) },
        { "equal pruned", l0(4, 4, 0), l0(4, 4, 0), kIntra, 0, MV(4, 4), MV(0, 0) },
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        paint(cur->ctu(0), 16, 32, 16, c.a1);
        paint(cur->ctu(0), 32, 16, 16, c.b1);
        paint(cur->ctu(0), 48, 16, 16, c.b0);
        AMVPInfo info;
        cu16(32, 32)->fillMvpCand(0, 0, 0, c.target, &info);
        ASSERT_EQ(2, info.candCount);
        EXPECT_EQ(c.expect0, info.candMvs[0]);
        EXPECT_EQ(c.expect1, info.candMvs[1]);
    }
    AMVPInfo none;
    cu16(32, 32)->fillMvpCand(0, 0, 0, -1, &none);
    EXPECT_EQ(0, none.candCount);
}

TEST_F(Candidates, BipredRestrictedTo8x8CusWithSmallPus)
{
    cu16(32, 32, PART_2NxN);
    EXPECT_FALSE(cu->isBipredRestriction(0));
    TComDataCU c8;
    c8.create(4, 8, 8, 4);
    c8.initSubCU(cu.get(), 0, 3, 30);
    c8.setSizeSubParts(8, 8, 0, 3);
    for (PartSize p : { PART_2NxN, PART_Nx2N })
    {
        c8.setPartSizeSubParts(p, 0, 3);
        EXPECT_TRUE(c8.isBipredRestriction(0));
    }
    c8.setPartSizeSubParts(PART_2Nx2N, 0, 3);
    EXPECT_FALSE(c8.isBipredRestriction(0));
}

} // namespace
