// SAO decision from per-class statistics with CABAC-counted rates, per CTU or per picture quad-tree.
#include "encoder/sao/TEncSampleAdaptiveOffset.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComPicYuv.h"
#include "common/primitives/primitives.h"
#include "encoder/entropy/TEncEntropy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zolt {

// Picks sample adaptive offset parameters by weighing the drop in squared error, taken from
// per-class sample counts and error sums, against the bits a counting coder reports. The row-wise
// path gathers statistics for one CTU, tries each type for luma and then for the chroma pair, and
// compares the result with merging left or up. The picture path sums CTU statistics into quad-tree
// parts, decides each part and keeps the cheaper of parent or children. Both paths start their
// rates from the contexts saved by startSaoEnc, which must run first, and share m_stats,
// m_tempState and m_rdCoder as working storage.
static const int SAO_MAX_OFFSET = 7;   // offsets lie in -7..7 for 8-bit samples

void SaoStats::clear()
{
    // The struct holds nothing but integer arrays, so zero bytes are zero counts and sums. A
    // member with a constructor or pointer would rule this out.
    memset(this, 0, sizeof(*this));
}

// Counts and error sums are additive, so the statistics of a quad-tree part are exactly the sums
// over its CTUs and no samples need to be read again.
void SaoStats::add(const SaoStats& other)
{
    for (int t = 0; t < SAO_NUM_TYPES; t++)
        for (int c = 0; c < SAO_NUM_CLASSES; c++)
        {
            count[t][c] += other.count[t][c];
            offsetOrg[t][c] += other.offsetOrg[t][c];
        }
}

TEncSampleAdaptiveOffset::TEncSampleAdaptiveOffset()
    : m_entropy(NULL), m_rdCoder(NULL), m_saoLcuBoundary(false), m_saoLcuBasedOptimization(true),
      m_lambda{1.0, 1.0, 1.0}
{
    // Each saved state gets a bin counter of its own, so loading one of them does not disturb the
    // others.
    m_initState.init(&m_stateBins[0]);
    m_tempState.init(&m_stateBins[1]);
    m_winState.init(&m_stateBins[2]);
    for (SaoStats& st : m_stats)
        st.clear();
}

TEncSampleAdaptiveOffset::~TEncSampleAdaptiveOffset()
{
    destroyEncBuffer();
}

// Sizes depend on the CTU grid and on both mode flags, so changing either afterwards calls for
// another createEncBuffer.
void TEncSampleAdaptiveOffset::createEncBuffer()
{
    // border statistics serve the CTU-wise mode with saoLcuBoundary, CTU statistics the quad-tree
    const size_t ctus = (size_t)m_ctuColumns * m_ctuRows;
    m_preStats.assign(m_saoLcuBasedOptimization && m_saoLcuBoundary ? ctus * 3 : 0, SaoStats());
    m_ctuStats.assign(m_saoLcuBasedOptimization ? 0 : ctus, SaoStats());
    if (m_saoLcuBasedOptimization)
    {
        const int rows = std::max(m_ctuRows, 1);   // a picture has a row: no negative count to allocate
        // Each row keeps its own coder state and counter, because a row's contexts must survive
        // while CTUs of other rows are decided in between.
        m_rowStates.reset(new TEncSbac[rows]);
        m_rowBins.reset(new TEncBinCABACCounter[rows]);
        for (int row = 0; row < m_ctuRows; row++)
            m_rowStates[row].init(&m_rowBins[row]);
    }
    resetStats();
}

void TEncSampleAdaptiveOffset::destroyEncBuffer()
{
    m_preStats.clear();
    m_ctuStats.clear();
    // The row states were initialised with pointers to the row counters, so they are released
    // before the counters.
    m_rowStates.reset();
    m_rowBins.reset();
}

void TEncSampleAdaptiveOffset::resetStats()
{
    // border and CTU statistics are cleared as they are gathered
    for (SaoStats& st : m_stats)
        st.clear();
}

void TEncSampleAdaptiveOffset::startSaoEnc(TComPic* pic, TEncEntropy* entropy, TEncSbac* rdCoder)
{
    m_pic = pic;
    m_entropy = entropy;
    m_rdCoder = rdCoder;
    // The coder is bound to the slice before its reset, and only the reset state is copied to
    // m_initState. Rows and quad-tree parts later reload that copy, so a change of this order
    // would shift all their rates.
    m_entropy->setEntropyCoder(rdCoder, pic->getSlice());
    rdCoder->resetEntropy();
    m_initState.load(rdCoder);
}

void TEncSampleAdaptiveOffset::endSaoEnc()
{
    m_entropy = NULL;
    m_rdCoder = NULL;
}

void TEncSampleAdaptiveOffset::rdoSaoUnitRowInit(SAOParam* param)
{
    // Index 0 enables luma and index 1 enables Cb and Cr together. rdoSaoUnit reads both flags, so
    // this has to run before the first CTU is decided.
    param->saoFlag[0] = param->saoFlag[1] = true;
    for (int comp = 0; comp < 3; comp++)
        param->oneUnitFlag[comp] = false;
}

/* ---- statistics ---- */

void TEncSampleAdaptiveOffset::addStats(const pixel* org, int orgStride, const pixel* rec, int recStride, int width,
                                        int height, int type, int x0, int x1, int y0, int y1, SaoStats& st)
{
    int64_t* count = st.count[type];
    int64_t* sum = st.offsetOrg[type];
    if (type == SAO_BO)
    {
        // Four histograms of alternating samples: neighbours mostly fall into the same band, and one histogram
        // would make each update wait for the one before it.
        int32_t n[4][32] = {}, s[4][32] = {};
        // Moves the 32-bit sums into the 64-bit totals and zeroes them, so it can run repeatedly.
        // Band b lands in class b + 1, leaving class 0 unused for bands: sample 100 gives 100 >> 3
        // = 12 and so class 13.
        auto flush = [&] {
            for (int b = 0; b < 32; b++)
            {
                count[b + 1] += n[0][b] + n[1][b] + n[2][b] + n[3][b];
                sum[b + 1] += s[0][b] + s[1][b] + s[2][b] + s[3][b];
                for (int k = 0; k < 4; k++)
                    n[k][b] = s[k][b] = 0;
            }
        };
        int64_t pending = 0;   // samples in the 32-bit sums
        for (int y = y0; y < y1; y++)
        {
            // The flush comes before a row that would take the total past 1 << 22 samples. With
            // errors of at most 255, 4194304 samples sum to at most 1069547520, which fits in 32
            // bits even when the four histograms are added together.
            if ((pending += x1 - x0) > (1 << 22))
            {
                flush();
                pending = x1 - x0;
            }
            const pixel* r = rec + y * recStride;
            const pixel* o = org + y * orgStride;
            int x = x0;
            for (; x + 4 <= x1; x += 4)
                for (int k = 0; k < 4; k++)
                {
                    n[k][r[x + k] >> 3]++;
                    s[k][r[x + k] >> 3] += o[x + k] - r[x + k];
                }
            // The last one to three samples of a row go to histogram 0, which is harmless because
            // flush adds all four.
            for (; x < x1; x++)
            {
                n[0][r[x] >> 3]++;
                s[0][r[x] >> 3] += o[x] - r[x];
            }
        }
        flush();
        return;
    }
    // Edge class 1 compares only with the samples above and below, so it alone keeps the first and
    // last plane columns. Likewise edge class 0 keeps the first and last rows.
    if (type != SAO_EO_1)
    {
        x0 = std::max(x0, 1);
        x1 = std::min(x1, width - 1);
    }
    if (type != SAO_EO_0)
    {
        y0 = std::max(y0, 1);
        y1 = std::min(y1, height - 1);
    }
    // Offsets of the two neighbours compared with each sample, one pair per edge class. They are
    // turned into pointer distances with the reconstruction stride, so class 3 looks at the upper
    // right and the lower left.
    static const int dx[4][2] = { { -1, 1 }, { 0, 0 }, { -1, 1 }, { 1, -1 } };
    static const int dy[4][2] = { { 0, 0 }, { -1, 1 }, { -1, 1 }, { -1, 1 } };
    // The clamping above can leave nothing to measure, for example when the last CTU row is one
    // sample high and the class needs the row below.
    if (x0 < x1 && y0 < y1)
        primitives.saoEoStats(org + y0 * orgStride + x0, orgStride, rec + y0 * recStride + x0, recStride,
                              dy[type][0] * recStride + dx[type][0], dy[type][1] * recStride + dx[type][1],
                              x1 - x0, y1 - y0, count, sum);
}

// Rows at the bottom and columns at the right of a CTU whose deblocked values are not final when the
// row-wise decision runs (or, for edge classes, whose neighbours are not).
static void excludedBorder(bool boundary, int type, bool chroma, int& bottom, int& right)
{
    // Both tables are indexed by chroma and hold rows, then columns. With border statistics the
    // margin depends on the type: luma bands leave out 3 rows and 4 columns, while edge class 0
    // leaves out a fifth column because it also reads the right neighbour.
    static const int off[2][2] = { { 4, 5 }, { 2, 3 } };
    static const int on[SAO_NUM_TYPES][2][2] = {
        { { 3, 5 }, { 1, 3 } },   // edge class 0
        { { 4, 4 }, { 2, 2 } },   // edge class 1
        { { 4, 5 }, { 2, 3 } },   // edge class 2
        { { 4, 5 }, { 2, 3 } },   // edge class 3
        { { 3, 4 }, { 1, 2 } },   // band
    };
    const int* e = boundary ? on[type][chroma] : off[chroma];
    bottom = e[0];
    right = e[1];
}

// Adds to st without clearing it. DEBLOCKED covers the CTU without its bottom and right margins
// and BORDER covers just those margins, so the two areas together count each sample once, apart
// from edge samples without a neighbour.
void TEncSampleAdaptiveOffset::xCtuStats(int ctuAddr, int comp, Area area, SaoStats& st) const
{
    const TComPicYuv* org = m_pic->getPicYuvOrg();
    const Plane pl = planeOf(comp);
    const pixel* src = comp == 0 ? org->getLumaAddr() : comp == 1 ? org->getCbAddr() : org->getCrAddr();
    const int srcStride = comp ? org->getCStride() : org->getStride();
    const int x0 = (ctuAddr % m_ctuColumns) * pl.ctuWidth, y0 = (ctuAddr / m_ctuColumns) * pl.ctuHeight;
    const int x1 = std::min(x0 + pl.ctuWidth, pl.width), y1 = std::min(y0 + pl.ctuHeight, pl.height);
    for (int type = 0; type < SAO_NUM_TYPES; type++)
    {
        int bottom = 0, right = 0;
        // The quad-tree mode runs after the whole picture is deblocked, so its margins stay zero
        // and the full CTU is measured.
        if (m_saoLcuBasedOptimization)
            excludedBorder(m_saoLcuBoundary, type, comp > 0, bottom, right);
        // At the right and bottom picture edges no further CTU follows whose deblocking could
        // change these samples, so the margin is dropped there.
        const int xs = x1 == pl.width ? x1 : x1 - right;
        const int ys = y1 == pl.height ? y1 : y1 - bottom;
        // the decision reads the deblocked copy: neighbours may be SAO-filtered already
        if (area == DEBLOCKED)
            addStats(src, srcStride, xDeblocked(comp), pl.width, pl.width, pl.height, type, x0, xs, y0, ys, st);
        else
        {
            // The right strip takes the full height and the bottom strip stops at xs, so the
            // corner is not counted twice. For a 64x64 luma CTU and bands, the strips hold 4x64
            // and 60x3 samples and the deblocked area 60x61, 4096 in total.
            addStats(src, srcStride, pl.base, pl.stride, pl.width, pl.height, type, xs, x1, y0, y1, st);
            addStats(src, srcStride, pl.base, pl.stride, pl.width, pl.height, type, x0, xs, ys, y1, st);
        }
    }
}

void TEncSampleAdaptiveOffset::calcSaoStatsCu(int ctuAddr, int comp)
{
    // Accumulates, so the caller must first clear m_stats[comp] or seed it with the border
    // statistics.
    xCtuStats(ctuAddr, comp, DEBLOCKED, m_stats[comp]);
}

void TEncSampleAdaptiveOffset::calcSaoPreStats(int row, int col)
{
    for (int comp = 0; comp < 3; comp++)
    {
        SaoStats& st = m_preStats[((size_t)row * m_ctuColumns + col) * 3 + comp];
        // The buffer is kept from picture to picture, so the entry still holds older sums until it
        // is cleared here.
        st.clear();
        xCtuStats(row * m_ctuColumns + col, comp, BORDER, st);
    }
}

/* ---- offsets ---- */

int TEncSampleAdaptiveOffset::estIterOffset(bool band, int classIdx, int64_t n, int64_t s, double lambda, double* cost)
{
    *cost = lambda;
    // With no samples the offset is zero, and the cost stays at lambda for the single bin that
    // codes a zero.
    if (n == 0)
        return 0;
    // Rounds the mean error s / n to the nearest integer, halves away from zero: n = 4 and s = 10
    // give 24 / 8 = 3, and s = -10 gives -3.
    int e = (int)(s >= 0 ? (2 * s + n) / (2 * n) : -((-2 * s + n) / (2 * n)));
    e = Clip3(-SAO_MAX_OFFSET, SAO_MAX_OFFSET, e);
    if (!band && ((classIdx <= 2 && e < 0) || (classIdx >= 3 && e > 0)))
        e = 0;
    int best = 0;
    // Walks from the rounded mean towards zero, since larger magnitudes cost more bins without
    // lowering the distortion. With n = 10, s = 16 and lambda = 10 in edge category 1, offset 2
    // costs -24 + 30 = 6, offset 1 costs -22 + 20 = -2 and zero costs 10, so 1 wins.
    for (int o = e; o != 0; o += o > 0 ? -1 : 1)
    {
        const int mag = std::abs(o);
        // A magnitude takes one bin per step plus a terminating bin, which the largest magnitude
        // does not need. Bands add one bin for the sign, which edge classes imply by category.
        const int bins = mag + (band ? 2 : 1) - (mag == SAO_MAX_OFFSET ? 1 : 0);
        const double c = (double)distChange(n, s, o) + lambda * bins;
        if (c < *cost)
        {
            *cost = c;
            best = o;
        }
    }
    return best;
}

// Lambda only steers the choice of offsets. The returned value is the plain change of squared
// error, so callers add the rate themselves.
int64_t TEncSampleAdaptiveOffset::chooseOffsets(const SaoStats& st, int type, double lambda, SaoLcuParam* out)
{
    resetSaoUnit(out);
    out->type = type;
    out->offsetCount = SAO_NUM_OFFSETS;
    const int64_t* n = st.count[type];
    const int64_t* s = st.offsetOrg[type];
    int64_t dist = 0;
    double cost;
    if (type != SAO_BO)
    {
        // Edge categories are classes 1 to 4. Class 0 is left out because no offset is sent for
        // it.
        for (int k = 0; k < SAO_NUM_OFFSETS; k++)
        {
            out->offsets[k] = estIterOffset(false, k + 1, n[k + 1], s[k + 1], lambda, &cost);
            dist += distChange(n[k + 1], s[k + 1], out->offsets[k]);
        }
        return dist;
    }
    int offsets[SAO_NUM_CLASSES];
    double costs[SAO_NUM_CLASSES];
    for (int b = 1; b <= SAO_NUM_BANDS; b++)
        offsets[b] = estIterOffset(true, b, n[b], s[b], lambda, &costs[b]);
    int bestStart = 0;
    double bestCost = 0;
    // Slides a window of four consecutive bands over the per-band costs, which include the bins of
    // zero offsets. The strict comparison keeps the lowest start on a tie.
    for (int p = 0; p <= SAO_NUM_BANDS - SAO_NUM_OFFSETS; p++)
    {
        const double c = costs[p + 1] + costs[p + 2] + costs[p + 3] + costs[p + 4];
        if (p == 0 || c < bestCost)
        {
            bestCost = c;
            bestStart = p;
        }
    }
    out->bandPosition = bestStart;
    for (int k = 0; k < SAO_NUM_OFFSETS; k++)
    {
        const int b = bestStart + k + 1;
        out->offsets[k] = offsets[b];
        dist += distChange(n[b], s[b], offsets[b]);
    }
    return dist;
}

// Used for merge candidates: it weighs parameters chosen for a neighbour against the statistics of
// the current CTU.
int64_t TEncSampleAdaptiveOffset::paramDist(const SaoStats& st, const SaoLcuParam& p)
{
    // SAO_NONE has no statistics of its own, so it must return before the type is used as an
    // index.
    if (p.type == SAO_NONE)
        return 0;
    int64_t dist = 0;
    for (int k = 0; k < SAO_NUM_OFFSETS; k++)
    {
        // The band index wraps here: with 32 bands and position 30, the third offset applies to
        // band 0, which is class 1.
        const int cls = p.type == SAO_BO ? ((p.bandPosition + k) & (SAO_NUM_BANDS - 1)) + 1 : k + 1;
        dist += distChange(st.count[p.type][cls], st.offsetOrg[p.type][cls], p.offsets[k]);
    }
    return dist;
}

/* ---- row-wise decision ---- */

double TEncSampleAdaptiveOffset::xFracBits() const
{
    // The counter works in units of 1/32768 bit and keeps running, so callers use the difference
    // of two readings.
    return (double)m_rdCoder->getEncBinIf()->getTEncBinCABAC()->getFracBits() / 32768.0;
}

double TEncSampleAdaptiveOffset::xCodeBits(const SaoLcuParam* params, int firstComp, int lastComp)
{
    const double start = xFracBits();
    for (int comp = firstComp; comp <= lastComp; comp++)
    {
        // The parameters are const while the entropy coder takes a non-const pointer, so a copy is
        // passed. The array starts at firstComp, not at luma.
        SaoLcuParam p = params[comp - firstComp];
        m_entropy->encodeSaoOffset(&p, (UInt)comp);
    }
    return xFracBits() - start;
}

// Chooses the shared type of components firstComp..lastComp (luma alone, or Cb with Cr) starting from
// m_tempState, which then advances past the chosen parameters. Costs are in bits: each component's
// distortion change is divided by its own plane's lambda. Returns the distortion part of the winner.
double TEncSampleAdaptiveOffset::xDecideComponents(SaoLcuParam* params[3], int firstComp, int lastComp)
{
    const int n = lastComp - firstComp + 1;
    SaoLcuParam best[2], trial[2];
    // The starting candidate is SAO off, whose cost is just the bits that signal it. A type has to
    // beat it strictly.
    for (int i = 0; i < n; i++)
        resetSaoUnit(&best[i]);
    m_rdCoder->load(&m_tempState);
    double bestCost = xCodeBits(best, firstComp, lastComp);
    double bestDist = 0;
    for (int type = 0; type < SAO_NUM_TYPES; type++)
    {
        double dist = 0;
        for (int i = 0; i < n; i++)
        {
            const double lambda = m_lambda[firstComp + i];
            dist += (double)chooseOffsets(m_stats[firstComp + i], type, lambda, &trial[i]) / lambda;
        }
        // Each type is counted from the same contexts, otherwise the bins of the previous trial
        // would distort its rate.
        m_rdCoder->load(&m_tempState);
        const double cost = dist + xCodeBits(trial, firstComp, lastComp);
        if (cost < bestCost)
        {
            bestCost = cost;
            bestDist = dist;
            std::copy(trial, trial + n, best);
        }
    }
    for (int i = 0; i < n; i++)
        *params[firstComp + i] = best[i];
    // The coder still holds the last trial, so the winner is coded once more. Chroma then starts
    // from the contexts that luma leaves, and rdoSaoUnit reads the bits of the full new parameter
    // set from m_rdCoder.
    m_rdCoder->load(&m_tempState);
    xCodeBits(best, firstComp, lastComp);
    m_tempState.load(m_rdCoder);
    return bestDist;
}

// Decides one CTU in three steps: new parameters per component group, then merge left, then merge
// up. The working statistics and coder states are members shared by all rows, so calls must not
// overlap.
void TEncSampleAdaptiveOffset::rdoSaoUnit(SAOParam* param, int row, int col)
{
    // Cb and Cr share one enable flag.
    const bool enabled[3] = { param->saoFlag[0], param->saoFlag[1], param->saoFlag[1] };
    // Each row counts its rates from the slice's initial contexts, so that rows are decided independently.
    TEncSbac& bestState = m_rowStates[row];
    // Later columns continue from the contexts left by the CTU before them, so a row must be
    // processed from column 0 in order.
    if (col == 0)
        bestState.load(&m_initState);
    {
        const int addr = row * m_ctuColumns + col;
        const bool allowLeft = col > 0, allowUp = row > 0;
        SaoLcuParam* cur[3];
        for (int comp = 0; comp < 3; comp++)
        {
            cur[comp] = &param->lcuParams[comp][addr];
            resetSaoUnit(cur[comp]);
            // The border samples were measured before deblocking of this CTU and seed the sums,
            // and calcSaoStatsCu adds the remaining area. Without them the sums must start from
            // zero.
            if (m_saoLcuBoundary)
                m_stats[comp] = m_preStats[(size_t)addr * 3 + comp];
            else
                m_stats[comp].clear();
            if (enabled[comp])
                calcSaoStatsCu(addr, comp);
        }
        if (enabled[0] || enabled[1])
        {
            m_rdCoder->load(&bestState);
            const double start = xFracBits();
            // New parameters are sent only after each available merge has been declined, so those
            // flags count towards their rate. The first CTU of the picture has no neighbour and
            // pays for neither.
            if (allowLeft)
                m_rdCoder->codeSaoMerge(0);
            if (allowUp)
                m_rdCoder->codeSaoMerge(0);
            m_tempState.load(m_rdCoder);

            // distortion / lambda of the new parameters and of each merge candidate
            double distNew = 0, distLeft = 0, distUp = 0;
            for (int kind = 0; kind < 2; kind++)
            {
                if (!param->saoFlag[kind])
                    continue;
                const int first = kind ? 1 : 0, last = kind ? 2 : 0;
                distNew += xDecideComponents(cur, first, last);
                for (int comp = first; comp <= last; comp++)
                {
                    // Reads the neighbour's stored parameters, so the left and upper CTUs must
                    // already be decided. A merge covers all components at once, hence the sum
                    // over luma and chroma.
                    if (allowLeft)
                        distLeft += (double)paramDist(m_stats[comp], param->lcuParams[comp][addr - 1]) / m_lambda[comp];
                    if (allowUp)
                        distUp += (double)paramDist(m_stats[comp], param->lcuParams[comp][addr - m_ctuColumns]) /
                                  m_lambda[comp];
                }
            }
            // The reading spans several state loads, so it relies on load carrying the counted
            // bits along with the contexts.
            double bestCost = xFracBits() - start + distNew;
            int merge = 0;   // 0 new, 1 left, 2 up
            m_winState.load(m_rdCoder);
            for (int cand = 1; cand <= 2; cand++)
            {
                if ((cand == 1 && !allowLeft) || (cand == 2 && !allowUp))
                    continue;
                // A merge is counted from the CTU's starting state. Merging up first pays for
                // declining the left neighbour, when there is one.
                m_rdCoder->load(&bestState);
                if (cand == 2 && allowLeft)
                    m_rdCoder->codeSaoMerge(0);
                m_rdCoder->codeSaoMerge(1);
                const double cost = xFracBits() - start + (cand == 1 ? distLeft : distUp);
                // On equal cost new parameters win over a merge, and left wins over up.
                if (cost < bestCost)
                {
                    bestCost = cost;
                    merge = cand;
                    m_winState.load(m_rdCoder);
                }
            }
            // Only the contexts of the winning choice are passed to the next CTU of the row.
            bestState.load(&m_winState);
            if (merge)
            {
                const int from = merge == 1 ? addr - 1 : addr - m_ctuColumns;
                for (int comp = 0; comp < 3; comp++)
                {
                    // The copy brings along the neighbour's own merge flags, so they are
                    // overwritten afterwards. All three components get the same flags, even those
                    // that are switched off.
                    if (enabled[comp])
                        *cur[comp] = param->lcuParams[comp][from];
                    cur[comp]->mergeLeft = merge == 1;
                    cur[comp]->mergeUp = merge == 2;
                }
            }
        }
    }
}

/* ---- picture-based decision ---- */

void TEncSampleAdaptiveOffset::SAOProcess(SAOParam* param)
{
    // The statistics below read the deblocked copy, so it must be made before the loop.
    saveDeblockedPicture();
    param->saoFlag[0] = true;
    param->saoFlag[1] = false;
    for (int addr = 0; addr < m_ctuColumns * m_ctuRows; addr++)
    {
        m_ctuStats[addr].clear();
        xCtuStats(addr, 0, DEBLOCKED, m_ctuStats[addr]);
    }
    // Every part of the tree is first decided on its own, since the comparison that follows needs
    // the costs of parents and children alike.
    for (int i = 0; i < m_numParts; i++)
        xDecidePart(param->parts[0][i]);
    // The cost is measured against leaving SAO off, so only a negative total is a gain. At zero
    // the units are reset and luma SAO is switched off.
    if (runQuadTreeDecision(param, 0) < 0)
    {
        convertQT2SaoUnit(param, 0);
        assignSaoUnitSyntax(param);
        processSaoUnitAll(param->lcuParams[0], false, 0);
    }
    else
    {
        param->saoFlag[0] = false;
        for (int addr = 0; addr < m_ctuColumns * m_ctuRows; addr++)
            resetSaoUnit(&param->lcuParams[0][addr]);
    }
}

// Luma parameters of one part: its rate counts the parameters once and a merge for every other CTU.
// Leaving a part off costs nothing, so a negative cost is a gain.
void TEncSampleAdaptiveOffset::xDecidePart(SaoQTPart& part)
{
    // Borrows the luma statistics as scratch space, overwriting whatever they held.
    SaoStats& st = m_stats[0];
    st.clear();
    for (int y = part.startCUY; y <= part.endCUY; y++)
        for (int x = part.startCUX; x <= part.endCUX; x++)
            st.add(m_ctuStats[y * m_ctuColumns + x]);

    part.bestType = SAO_NONE;
    part.minCost = 0;
    part.minDist = 0;
    part.minRate = 0;
    for (int type = 0; type < SAO_NUM_TYPES; type++)
    {
        SaoLcuParam p;
        const int64_t dist = chooseOffsets(st, type, m_lambda[0], &p);
        // Each type starts from the slice's initial contexts, which keeps the costs of different
        // types and parts comparable.
        m_rdCoder->load(&m_initState);
        const double start = xFracBits();
        for (int y = part.startCUY; y <= part.endCUY; y++)
            for (int x = part.startCUX; x <= part.endCUX; x++)
            {
                const bool first = x == part.startCUX && y == part.startCUY;
                // In a 2x2 part inside the picture, the first CTU declines left and up and sends
                // the offsets, the one to its right merges left, the first of the second row
                // declines left and merges up, and the last merges left.
                const bool left = x > part.startCUX;
                if (x > 0)
                    m_rdCoder->codeSaoMerge(left ? 1 : 0);
                if (!left && y > 0)
                    m_rdCoder->codeSaoMerge(first ? 0 : 1);
                if (first)
                    m_entropy->encodeSaoOffset(&p, 0);
            }
        const double bits = xFracBits() - start;
        // Here the cost is in squared-error units, with the bits scaled by lambda, unlike the
        // row-wise decision, which divides distortion by lambda.
        const double cost = (double)dist + m_lambda[0] * bits;
        if (cost < part.minCost)
        {
            part.minCost = cost;
            part.minDist = dist;
            part.minRate = (int)(bits + 0.5);
            part.bestType = type;
            part.bandPosition = p.bandPosition;
            part.offsetCount = p.offsetCount;
            std::copy(p.offsets, p.offsets + SAO_NUM_OFFSETS, part.offsets);
        }
    }
    part.processed = true;
}

// Works bottom up and returns the lowest cost reachable at or below this part. A negative first
// child index marks a leaf.
double TEncSampleAdaptiveOffset::runQuadTreeDecision(SAOParam* param, int partIdx)
{
    SaoQTPart& part = param->parts[0][partIdx];
    part.split = false;
    if (part.downPartsIdx[0] < 0)
        return part.minCost;
    double children = 0;
    for (int i = 0; i < 4; i++)
        children += runQuadTreeDecision(param, part.downPartsIdx[i]);
    // Children costing -5, 0, -3 and 0 total -8 and beat a parent at -6. On a tie the undivided
    // part is kept.
    if (children < part.minCost)
    {
        part.split = true;
        return children;
    }
    // The parent won, so splits chosen further down are withdrawn.
    for (int i = 0; i < 4; i++)
        disablePartTree(param->parts[0], part.downPartsIdx[i]);
    return part.minCost;
}

void TEncSampleAdaptiveOffset::disablePartTree(SaoQTPart* parts, int partIdx)
{
    SaoQTPart& part = parts[partIdx];
    part.split = false;
    part.processed = false;
    if (part.downPartsIdx[0] >= 0)
        for (int i = 0; i < 4; i++)
            disablePartTree(parts, part.downPartsIdx[i]);
}

// Copies the parameters of each final part to the CTUs it covers. It descends only through split
// parts, so runQuadTreeDecision must have set the split flags first.
void TEncSampleAdaptiveOffset::convertQT2SaoUnit(SAOParam* param, int partIdx)
{
    const SaoQTPart& part = param->parts[0][partIdx];
    if (part.split)
    {
        for (int i = 0; i < 4; i++)
            convertQT2SaoUnit(param, part.downPartsIdx[i]);
        return;
    }
    for (int y = part.startCUY; y <= part.endCUY; y++)
        for (int x = part.startCUX; x <= part.endCUX; x++)
        {
            SaoLcuParam& unit = param->lcuParams[0][y * m_ctuColumns + x];
            resetSaoUnit(&unit);
            unit.type = part.bestType;
            unit.part = partIdx;
            unit.partTemp = partIdx;
            // The unit was reset above, so a part without SAO has nothing more to copy.
            if (part.bestType == SAO_NONE)
                continue;
            unit.offsetCount = part.offsetCount;
            unit.bandPosition = part.bandPosition;
            std::copy(part.offsets, part.offsets + SAO_NUM_OFFSETS, unit.offsets);
        }
}

// Two units match when they filter alike: types without offsets are equal whatever else they hold,
// and the band position counts only for bands.
static bool sameSao(const SaoLcuParam& a, const SaoLcuParam& b)
{
    if (a.type != b.type)
        return false;
    if (a.type == SAO_NONE)
        return true;
    return std::equal(a.offsets, a.offsets + SAO_NUM_OFFSETS, b.offsets) &&
           (a.type != SAO_BO || a.bandPosition == b.bandPosition);
}

// Derives the merge flags by comparing final parameters, not parts, so equal CTUs of different
// parts merge too. Left is preferred, and up is tried only when left does not match.
void TEncSampleAdaptiveOffset::assignSaoUnitSyntax(SAOParam* param)
{
    const SaoLcuParam* luma = param->lcuParams[0];
    for (int addr = 0; addr < m_ctuColumns * m_ctuRows; addr++)
    {
        const int col = addr % m_ctuColumns;
        const bool left = col > 0 && sameSao(luma[addr], luma[addr - 1]);
        const bool up = !left && addr >= m_ctuColumns && sameSao(luma[addr], luma[addr - m_ctuColumns]);
        // The flags follow luma alone but are written to all components, which suits this mode
        // because SAOProcess turns chroma off.
        for (int comp = 0; comp < 3; comp++)
        {
            param->lcuParams[comp][addr].mergeLeft = left;
            param->lcuParams[comp][addr].mergeUp = up;
        }
    }
}

} // namespace zolt
