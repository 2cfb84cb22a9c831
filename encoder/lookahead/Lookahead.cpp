// Lookahead queues, the slice-type decision steps with scene-cut tests, and the per-picture cost estimate.
#include "encoder/lookahead/Lookahead.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComSlice.h"
#include "encoder/api/TEncCfg.h"
#include "encoder/lookahead/gop.h"
#include "encoder/lookahead/slicetype.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace zolt {

Lookahead::Lookahead(TEncCfg* config)
    : cfg(config), numDecided(0), m_estimator(config->param.bFrameBias), m_lastAnchor(NULL), m_lastKeyPoc(0)
{
    m_links.reserve(std::max(1, config->param.lookaheadDepth));
}

Lookahead::~Lookahead()
{
    xSetLastAnchor(NULL);
}

void Lookahead::xSetLastAnchor(TComPic* pic)
{
    if (pic)
        pic->incUseCount();
    if (m_lastAnchor)
        m_lastAnchor->decUseCount();
    m_lastAnchor = pic;
}

void Lookahead::addPicture(TComPic* pic)
{
    Lowres& lowres = pic->getLowres();
    lowres.init(pic->getPicYuvOrg());
    lowres.poc = pic->getPOC();
    inputQueue.push_back(pic);
    if ((int)inputQueue.size() >= std::max(1, cfg->param.lookaheadDepth))
        slicetypeDecide();
}

void Lookahead::flush()
{
    // every waiting picture, so that idle frame encoders can take them all at once
    while (!inputQueue.empty())
        slicetypeDecide();
}

bool Lookahead::xSceneCut(TComPic* prev, TComPic* pic)
{
    const zolt_param_t& p = cfg->param;
    const int distance = pic->getPOC() - prev->getPOC();
    Lowres& cur = pic->getLowres();
    if (!p.scenecutThreshold || p.keyframeMax == 1 || distance < 1 || distance > cur.maxBFrames + 1)
        return false;
    int64_t interCost = m_estimator.frameCost(prev->getLowres(), cur, distance, NULL, 0);
    int64_t intraCost = m_estimator.intraCost(cur);
    bool cut = isSceneCut(interCost, intraCost, p.scenecutThreshold, pic->getPOC() - m_lastKeyPoc, p.keyframeMin,
                          p.keyframeMax);
    if (cut)
        zolt_log(&p, ZOLT_LOG_DEBUG, "scene cut at POC %d: inter cost %lld, intra cost %lld\n", pic->getPOC(),
                 (long long)interCost, (long long)intraCost);
    return cut;
}

void Lookahead::slicetypeDecide()
{
    const zolt_param_t& p = cfg->param;
    // the pictures that may be decided now, with the last anchor before them at index -1
    TComPic* window[GOP_MAX_BFRAMES + 2];
    TComPic** pics = window + 1;
    int pocs[GOP_MAX_BFRAMES + 1];
    bool cuts[GOP_MAX_BFRAMES + 1] = {};
    window[0] = m_lastAnchor;
    const int span = std::min((int)inputQueue.size(), std::min(std::max(p.bframes, 0), GOP_MAX_BFRAMES) + 1);
    PicList::iterator it = inputQueue.begin();
    for (int i = 0; i < span; i++, ++it)
    {
        pics[i] = *it;
        pocs[i] = pics[i]->getPOC();
    }
    for (int i = 0; i < span && !(i && cuts[i - 1]); i++)
        cuts[i] = pics[i - 1] && xSceneCut(pics[i - 1], pics[i]);

    const int limit = bRunLimit(numDecided, p.keyframeMax, p.bframes, pocs, span, m_lastKeyPoc, cuts);
    if (limit < 0)
    {
        xRelease(0, ZOLT_TYPE_I, 0);
        xSetLastAnchor(pics[0]);
        inputQueue.pop_front();
        return;
    }
    const int bCount = p.bFrameAdaptive ? xChooseBCount(pics, limit) : limit;
    const MiniGop gop = layoutMiniGop(bCount, p.bBPyramid != 0);
    for (int i = 0; i < gop.count; i++)
        xRelease(gop.pic[i].offset - 1, gop.pic[i].type, gop.pic[i].layer);
    xSetLastAnchor(pics[bCount]);
    for (int i = 0; i <= bCount; i++)
        inputQueue.pop_front();
}

void Lookahead::xRelease(int index, int type, int layer)
{
    PicList::iterator it = std::next(inputQueue.begin(), index);
    const zolt_param_t& p = cfg->param;
    // cutree (never on for all-intra streams) takes the place of CRF's picture-level reuse term
    if (p.bEnableCutree)
    {
        if (type != ZOLT_TYPE_B)
            xEstimateBlockPropagation(it);
    }
    else if (p.rc.rateControlMode == ZOLT_RC_CRF && p.keyframeMax != 1)
        xEstimatePropagation(it);
    Lowres& lowres = (*it)->getLowres();
    lowres.sliceType = type;
    lowres.layer = layer;
    lowres.bKeyframe = type == ZOLT_TYPE_I;
    if (lowres.bKeyframe)
        m_lastKeyPoc = (*it)->getPOC();
    outputQueue.push_back(*it);
    numDecided++;
}

int64_t Lookahead::xCost(TComPic* const* pics, int p0, int b, int p1)
{
    Lowres& ref0 = pics[p0]->getLowres();
    Lowres& cur = pics[b]->getLowres();
    if (p1 == b)
        return m_estimator.frameCost(ref0, cur, cur.poc - ref0.poc, NULL, 0);
    Lowres& ref1 = pics[p1]->getLowres();
    return m_estimator.frameCost(ref0, cur, cur.poc - ref0.poc, &ref1, ref1.poc - cur.poc);
}

int Lookahead::xChooseBCount(TComPic* const* pics, int limit)
{
    if (cfg->param.bFrameAdaptive == 1)
    {
        // a picture joins the run while coding it as a B between the last anchor and the picture after it
        // costs less than coding it as a P from the picture before it
        int n = 0;
        while (n < limit && xCost(pics, -1, n, n + 1) < xCost(pics, n - 1, n, n))
            n++;
        return n;
    }
    // every run length over the same pictures: the run with its anchor, then P pictures up to the limit; a B
    // picture's estimate counts at the share of bits its higher QP leaves (half the offset for a reference)
    const double pbFactor = cfg->param.rc.pbFactor > 0 ? cfg->param.rc.pbFactor : 1.0;
    const double share[2] = { 1 / pbFactor, 1 / std::sqrt(pbFactor) };
    int best = 0;
    double bestCost = 0;
    for (int n = 0; n <= limit; n++)
    {
        const MiniGop gop = layoutMiniGop(n, cfg->param.bBPyramid != 0);
        double cost = 0;
        for (int i = 0; i < gop.count; i++)
        {
            const MiniGopPicture& g = gop.pic[i];
            const double c = (double)xCost(pics, g.ref0 - 1, g.offset - 1, g.ref1 - 1);
            cost += g.type == ZOLT_TYPE_P ? c : c * share[g.type == ZOLT_TYPE_BREF];
        }
        for (int k = n + 1; k <= limit; k++)
            cost += (double)xCost(pics, k - 1, k, k);
        if (n == 0 || cost <= bestCost)
        {
            bestCost = cost;
            best = n;
        }
    }
    return best;
}

// Each picture of the window predicts from the one before it: the share 1 - inter / intra of its cost,
// together with what it passes on itself, counts as reused from its predecessor. Walked from the last
// queued picture back, so that a scene cut (inter as costly as intra) or the end of the input stops the
// chain. Only pictures already queued take part: the same input gives the same values.
PicList::iterator Lookahead::xWindowEnd(PicList::iterator from, int& count)
{
    const int window = std::max(1, cfg->param.lookaheadDepth);
    PicList::iterator last = from;
    for (count = 1; count < window && std::next(last) != inputQueue.end(); count++)
        ++last;
    return last;
}

void Lookahead::xEstimatePropagation(PicList::iterator from)
{
    int count;
    PicList::iterator last = xWindowEnd(from, count);
    double reused = 0;
    for (PicList::iterator it = last; it != from; --it)
    {
        Lowres& cur = (*it)->getLowres();
        const double intra = (double)m_estimator.intraCost(cur);
        const double inter = std::min(intra, (double)m_estimator.frameCost((*std::prev(it))->getLowres(), cur, 1, NULL, 0));
        reused = intra > 0 ? (intra + reused) * (1 - inter / intra) : 0;
    }
    Lowres& pic = (*from)->getLowres();
    pic.propagation = std::log2(1 + reused / std::max<int64_t>(1, m_estimator.intraCost(pic)));
}

// The same chain as the picture-level estimate, block by block. A scene cut needs no stop of its own: its
// inter costs come close to its intra costs, so it passes on next to nothing.
void Lookahead::xEstimateBlockPropagation(PicList::iterator from)
{
    int count;
    PicList::iterator last = xWindowEnd(from, count);
    m_links.clear();
    for (PicList::iterator it = last; it != from; --it)
        m_links.push_back({ &(*it)->getLowres(), &(*std::prev(it))->getLowres(), 1 });
    propagateReuse(m_estimator, m_links.data(), (int)m_links.size());
    Lowres& pic = (*from)->getLowres();
    const double strength = 5.0 * (1.0 - cfg->param.rc.qCompress);
    cutreeOffsets(m_estimator, pic, strength, pic.qpCutreeOffset.data());
}

int64_t Lookahead::getEstimatedPictureCost(TComPic* pic)
{
    TComSlice* slice = pic->getSlice();
    Lowres& cur = pic->getLowres();
    const int poc = pic->getPOC();
    const int maxDistance = cur.maxBFrames + 1;
    if (slice->isIntra() || slice->getNumRefIdx(REF_PIC_LIST_0) == 0)
        return m_estimator.intraCost(cur);
    TComPic* ref0 = slice->getRefPic(REF_PIC_LIST_0, 0);
    const int d0 = poc - ref0->getPOC();
    if (d0 < 1 || d0 > maxDistance)
        return m_estimator.intraCost(cur);
    Lowres* ref1 = NULL;
    int d1 = 0;
    if (slice->isInterB() && slice->getNumRefIdx(REF_PIC_LIST_1) > 0)
    {
        TComPic* later = slice->getRefPic(REF_PIC_LIST_1, 0);
        // a B picture whose list 1 does not look ahead is costed as a P picture
        if (later->getPOC() > poc && later->getPOC() - poc <= maxDistance)
        {
            ref1 = &later->getLowres();
            d1 = later->getPOC() - poc;
        }
    }
    return m_estimator.frameCost(ref0->getLowres(), cur, d0, ref1, d1);
}

} // namespace zolt
