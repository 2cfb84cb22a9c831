// Inter residual memo: a kept trial comes back whole, and only for the same key, coder state and residual.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/cu/TComDataCU.h"
#include "common/picture/TShortYUV.h"
#include "encoder/analysis/InterResidualMemo.h"
#include "support/cu_picture.h"

using namespace zolt;

namespace {

// Stores a coding trial in the memo, overwrites the CU and the output residual with other random
// data, and asks for the trial back, so whatever matches afterwards must have come from the memo.
// A second test changes one input at a time and expects a miss for each. The fixture supplies the
// CU, the residuals, the context bytes and a key; decision() flattens the CU state so that two
// states compare as one vector. All random data comes from one generator with a fixed seed, so an
// added draw shifts the data that follows it.
const TextType kPlanes[3] = { TEXT_LUMA, TEXT_CHROMA_U, TEXT_CHROMA_V };
const int kContextBytes = 200;

void fillPlanes(TShortYUV &yuv, std::mt19937 &rng)
{
    for (int p = 0; p < 3; p++)
    {
        const uint32_t w = p ? yuv.getCWidth() : yuv.getWidth(), h = p ? yuv.getCHeight() : yuv.getHeight();
        // Gives -255..255, the range of a difference between two 8-bit samples. The cast to int
        // comes before the subtraction because the generator's result is unsigned and would wrap
        // below zero.
        for (uint32_t i = 0; i < w * h; i++)
            yuv.getPlaneAddr(p)[i] = (int16_t)((int)(rng() % 511) - 255);
    }
}

// The CU's decision as the memo keeps it: flags, transform depths and levels.
std::vector<int> decision(TComDataCU *cu)
{
    std::vector<int> d;
    // The copied lengths assume a 64x64 CU: 4096 luma levels and 1024 for each chroma plane.
    const uint32_t units = cu->getTotalNumPart(), area = 64 * 64;
    for (TextType t : kPlanes)
        for (uint32_t i = 0; i < units; i++)
        {
            d.push_back(cu->getCbf(t)[i]);
            d.push_back(cu->getTransformSkip(t)[i]);
        }
    for (uint32_t i = 0; i < units; i++)
        d.push_back(cu->getTransformIdx()[i]);
    d.insert(d.end(), cu->getCoeffY(), cu->getCoeffY() + area);
    d.insert(d.end(), cu->getCoeffCb(), cu->getCoeffCb() + area / 4);
    d.insert(d.end(), cu->getCoeffCr(), cu->getCoeffCr() + area / 4);
    return d;
}

void scramble(TComDataCU *cu, std::mt19937 &rng, bool coded)
{
    const uint32_t units = cu->getTotalNumPart(), area = 64 * 64;
    for (TextType t : kPlanes)
        for (uint32_t i = 0; i < units; i++)
        {
            // Only the first unit's flags are controlled: luma's is 1 for a coded CU, and all
            // three are 0 for one without levels. The other units stay random in both cases.
            cu->getCbf(t)[i] = (uint8_t)(i == 0 ? (coded && t == TEXT_LUMA ? 1 : 0) : rng() % 2);
            cu->getTransformSkip(t)[i] = (uint8_t)(rng() % 2);
        }
    for (uint32_t i = 0; i < units; i++)
        cu->getTransformIdx()[i] = (uint8_t)(rng() % 3);
    for (uint32_t i = 0; i < area; i++)
        cu->getCoeffY()[i] = (int32_t)(rng() % 2001) - 1000;
    for (uint32_t i = 0; i < area / 4; i++)
    {
        cu->getCoeffCb()[i] = (int32_t)(rng() % 2001) - 1000;
        cu->getCoeffCr()[i] = (int32_t)(rng() % 2001) - 1000;
    }
}

class ResidualMemoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        picture.reset(new zolt_test::CuPicture(zolt_test::CuPictureConfig{}));
        cu = picture->ctu(0);
        ASSERT_TRUE(memo.create(64, 4, kContextBytes));
        ASSERT_TRUE(resi.create(64, 64));
        ASSERT_TRUE(best.create(64, 64));
        ASSERT_TRUE(restored.create(64, 64));
        contexts.resize(kContextBytes);
        for (uint8_t &c : contexts)
            c = (uint8_t)(rng() % 126);
        fillPlanes(resi, rng);
        fillPlanes(best, rng);
    }

    std::unique_ptr<zolt_test::CuPicture> picture;
    TComDataCU *cu = nullptr;
    InterResidualMemo memo;
    TShortYUV resi, best, restored;
    std::vector<uint8_t> contexts;
    std::mt19937 rng{ 7 };
    // The fixture's own address serves as the picture identity; it is non-null, so the nullptr
    // variant in the mismatch test differs from it.
    const InterResidualMemo::Key key = { this, 3, 0, 0, 30, 1 };
};

TEST_F(ResidualMemoTest, KeptTrialComesBackWhole)
{
    for (bool coded : { true, false })
    {
        // Both rounds use the same key and contexts but a new residual, so the second keep() must
        // be found under a key that was already used.
        fillPlanes(resi, rng);
        scramble(cu, rng, coded);
        memo.keep(key, contexts.data(), resi, cu, &best);
        const std::vector<int> kept = decision(cu);
        // The inverted flag guarantees that the CU differs from the kept one, and the noise in the
        // output residual shows whether zeros are really written for the uncoded case.
        scramble(cu, rng, !coded);
        fillPlanes(restored, rng);
        ASSERT_TRUE(memo.restore(key, contexts.data(), resi, cu, &restored));
        EXPECT_EQ(kept, decision(cu)) << "coded " << coded;
        // the reconstructed residual of a coded CU, nothing for one without a level
        for (int p = 0; p < 3; p++)
        {
            const uint32_t n = p ? 32 * 32 : 64 * 64;
            for (uint32_t i = 0; i < n; i++)
                ASSERT_EQ(coded ? best.getPlaneAddr(p)[i] : 0, restored.getPlaneAddr(p)[i]) << "plane " << p;
        }
    }
}

// Any difference in what the residual coding reads is a miss: the last residual sample of each plane, a
// context, each key field; forget() drops everything.
TEST_F(ResidualMemoTest, OnlyTheSameTrialMatches)
{
    scramble(cu, rng, true);
    memo.keep(key, contexts.data(), resi, cu, &best);
    for (int p = 0; p < 3; p++)
    {
        // Index 4095 for luma and 1023 for chroma, so a comparison that stops short of the plane's
        // end is caught. The sample is changed in place and put back for the next plane.
        int16_t &last = resi.getPlaneAddr(p)[(p ? 32 * 32 : 64 * 64) - 1];
        last++;
        EXPECT_FALSE(memo.restore(key, contexts.data(), resi, cu, &restored)) << "plane " << p;
        last--;
    }
    contexts[kContextBytes - 1] ^= 1;
    EXPECT_FALSE(memo.restore(key, contexts.data(), resi, cu, &restored));
    contexts[kContextBytes - 1] ^= 1;

    // Six copies of the key, each with a single field changed below, so a field left out of the
    // comparison shows up as an unexpected hit.
    InterResidualMemo::Key other[6] = { key, key, key, key, key, key };
    other[0].picture = nullptr;
    other[1].cuAddr++;
    other[2].zorder += 64;
    other[3].depth++;
    other[4].qp++;
    other[5].flags ^= 1;
    for (const InterResidualMemo::Key &k : other)
        EXPECT_FALSE(memo.restore(k, contexts.data(), resi, cu, &restored));

    // The undisturbed inputs must still hit. Without this check a memo that misses every time
    // would pass the cases above, and it also shows that failed lookups leave the entry in place.
    EXPECT_TRUE(memo.restore(key, contexts.data(), resi, cu, &restored));
    memo.forget();
    EXPECT_FALSE(memo.restore(key, contexts.data(), resi, cu, &restored));
}

} // namespace
