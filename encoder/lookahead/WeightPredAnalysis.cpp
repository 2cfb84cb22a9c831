// Weighted-prediction estimation: weights from plane statistics, selection by the SAD they save.
#include "encoder/lookahead/WeightPredAnalysis.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComPicYuv.h"

#include <cmath>

namespace zolt {

namespace {

// Each plane of a reference gets a weight from the ratio of its AC to that of the current picture
// and an offset from the means. The pair is then kept or dropped by comparing SADs. estimate()
// runs the steps in order: calcACDC() on the current picture and its references, deriveWeight()
// into m_wp with one denominator shared by the whole slice, xSelect() per reference, then the copy
// into the slice. A rejected or unused entry gets the default weight 1 << d, which scales by one.
struct Plane
{
    const pixel *origin;
    int stride, width, height;
};

Plane planeOf(const TComPicYuv &pic, int c)
{
    if (!c)
        return { pic.getLumaAddr(), pic.getStride(), pic.getWidth(), pic.getHeight() };
    return { c == 1 ? pic.getCbAddr() : pic.getCrAddr(), pic.getCStride(), pic.getWidth() >> 1, pic.getHeight() >> 1 };
}

// Chroma offset prediction of the weighted-prediction syntax (8-bit: half range 128).
int chromaOffsetPred(int weight, int d)
{
    // Half range minus its weighted value: weight 32 with d = 6 gives 128 - 64 = 64, and the
    // default weight 64 gives 0.
    return 128 - ((128 * weight) >> d);
}

void setDefault(WpScalingParam &wp, int d)
{
    wp.presentFlag = false;
    wp.log2WeightDenom = (UInt)d;
    wp.weight = 1 << d;
    wp.offset = 0;
}

} // namespace

void WeightPredAnalysis::calcACDC(const TComPicYuv &pic, WpACDC stats[3])
{
    for (int c = 0; c < 3; c++)
    {
        const Plane p = planeOf(pic, c);
        const int64_t count = (int64_t)p.width * p.height;
        int64_t sum = 0;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++)
                sum += p.origin[y * p.stride + x];
        const int64_t dc = (sum + count / 2) / count;
        int64_t ac = 0;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++)
                ac += std::abs(p.origin[y * p.stride + x] - dc);
        stats[c].dc = dc;
        stats[c].ac = ac;
    }
}

bool WeightPredAnalysis::deriveWeight(const WpACDC &cur, const WpACDC &ref, int d, bool chroma, WpScalingParam &wp)
{
    // A flat reference (AC 0) has no contrast to scale, so the ratio falls back to 1 and the
    // offset alone carries the brightness change.
    const double ratio = Clip3(-16.0, 15.0, ref.ac ? (double)cur.ac / (double)ref.ac : 1.0);
    // A ratio of 3 gives 192 at d = 6, a difference of 128 that fails the test below; at d = 5 it
    // gives 96, a difference of 64 that passes.
    const int weight = (int)((1 << d) * ratio + 0.5);
    // The coded element is the difference to the default weight.
    if (weight - (1 << d) < -128 || weight - (1 << d) > 127)
        return false;

    // Half of the divisor, for rounding; d = 0 is split off because a shift by -1 is undefined.
    const int64_t round = d ? (int64_t)1 << (d - 1) : 0;
    // Moves the weighted reference mean onto the current mean: means 100 and 120 with weight 64
    // and d = 6 give (6400 - 7680 + 32) >> 6 = -20.
    int offset = (int)Clip3<int64_t>(-128, 127, ((cur.dc << d) - weight * ref.dc + round) >> d);
    if (chroma)
    {
        const int pred = chromaOffsetPred(weight, d);
        // The clip can change the offset: weight 15 at d = 0 predicts -1792, the delta is held at
        // 511, and the rebuilt offset ends at -128.
        const int delta = Clip3(-512, 511, offset - pred);
        offset = Clip3(-128, 127, pred + delta);
    }
    wp.presentFlag = true;
    wp.log2WeightDenom = (UInt)d;
    wp.weight = weight;
    wp.offset = offset;
    return true;
}

bool WeightPredAnalysis::xSelect(const TComPicYuv &cur, const TComPicYuv &ref, const WpScalingParam wp[3]) const
{
    double weighted = 0, unweighted = 0;
    for (int c = 0; c < 3; c++)
    {
        const Plane a = planeOf(cur, c), b = planeOf(ref, c);
        const int d = (int)wp[c].log2WeightDenom;
        // Both SADs are taken at 1 << d times sample scale, so no rounding enters; the common
        // factor cancels in the final comparison.
        const int offset = wp[c].offset * (1 << d);
        int64_t sumW = 0, sumU = 0;
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++)
            {
                const int s = a.origin[y * a.stride + x] << d, r = b.origin[y * b.stride + x];
                sumW += std::abs(s - wp[c].weight * r - offset);
                sumU += std::abs(s - (r << d));
            }
        // Averaging per sample gives the smaller chroma planes the same say as luma.
        const double count = (double)a.width * a.height;
        weighted += (double)sumW / count;
        unweighted += (double)sumU / count;
    }
    // Compared as a product: identical pictures (both sums 0) keep no weights.
    return weighted < 0.99 * unweighted;
}

bool WeightPredAnalysis::estimate(TComSlice &slice)
{
    const int numLists = slice.isInterB() ? 2 : slice.isInterP() ? 1 : 0;
    const TComPicYuv &cur = *slice.getPic()->getPicYuvOrg();
    WpACDC curStats[3], refStats[2][MAX_NUM_REF][3];
    calcACDC(cur, curStats);
    for (int l = 0; l < numLists; l++)
        for (int r = 0; r < slice.getNumRefIdx(l); r++)
            calcACDC(*slice.getRefPic(l, r)->getPicYuvOrg(), refStats[l][r]);

    // The largest denominator for which every weight can be coded (always possible with 0).
    int d = slice.getNumRefIdx(0) > 3 ? 7 : 6;
    // One uncodable weight ends the pass, and the next, smaller d rewrites m_wp from the start, so
    // no entry of the failed pass survives.
    for (;; d--)
    {
        bool coded = true;
        for (int l = 0; l < numLists && coded; l++)
            for (int r = 0; r < slice.getNumRefIdx(l) && coded; r++)
                for (int c = 0; c < 3 && coded; c++)
                    coded = deriveWeight(curStats[c], refStats[l][r][c], d, c > 0, m_wp[l][r][c]);
        if (coded || !d)
            break;
    }

    bool any = false;
    for (int l = 0; l < 2; l++)
        for (int r = 0; r < MAX_NUM_REF; r++)
        {
            WpScalingParam *wp = m_wp[l][r];
            const bool used = l < numLists && r < slice.getNumRefIdx(l);
            // The test of used comes first, so getRefPic() is not asked for a slot beyond the
            // slice's lists.
            if (!used || !xSelect(cur, *slice.getRefPic(l, r)->getPicYuvOrg(), wp))
                for (int c = 0; c < 3; c++)
                    setDefault(wp[c], d);
            for (int c = 0; c < 3; c++)
            {
                any |= wp[c].presentFlag;
                slice.getWpScaling(l, r)[c] = wp[c];
            }
        }
    slice.initWpScaling();
    return any;
}

} // namespace zolt
