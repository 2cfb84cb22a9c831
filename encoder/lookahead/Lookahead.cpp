// Lookahead queues, the slice-type decision steps with scene-cut tests, and the per-picture cost estimate.
#include "encoder/lookahead/Lookahead.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComSlice.h"
#include "encoder/api/TEncCfg.h"
#include "encoder/lookahead/slicetype.h"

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
    TComPic* first[2] = { inputQueue.front(), NULL };
    int pocs[2] = { first[0]->getPOC(), 0 };
    int queued = 1;
    if (inputQueue.size() > 1)
    {
        first[1] = *std::next(inputQueue.begin());
        pocs[1] = first[1]->getPOC();
        queued = 2;
    }
    const zolt_param_t& p = cfg->param;
    bool cuts[2] = { false, false };
    if (m_lastAnchor)
        cuts[0] = xSceneCut(m_lastAnchor, first[0]);
    if (p.bframes && queued == 2)
        cuts[1] = xSceneCut(first[0], first[1]);
    SliceTypeStep step = decideSliceTypes(numDecided, p.keyframeMax, p.bframes, pocs, queued, m_lastKeyPoc, cuts);
    for (int i = 0; i < step.count; i++)
    {
        TComPic* pic = first[step.index[i]];
        // cutree (never on for all-intra streams) takes the place of CRF's picture-level reuse term
        PicList::iterator at = std::next(inputQueue.begin(), step.index[i]);
        if (p.bEnableCutree)
        {
            if (step.type[i] != ZOLT_TYPE_B)
                xEstimateBlockPropagation(at);
        }
        else if (p.rc.rateControlMode == ZOLT_RC_CRF && p.keyframeMax != 1)
            xEstimatePropagation(at);
        Lowres& lowres = pic->getLowres();
        lowres.sliceType = step.type[i];
        lowres.bKeyframe = step.type[i] == ZOLT_TYPE_I;
        if (lowres.bKeyframe)
            m_lastKeyPoc = pic->getPOC();
        outputQueue.push_back(pic);
        numDecided++;
    }
    // the later of the pictures released is the anchor (a B picture is always the earlier one)
    xSetLastAnchor(first[step.count - 1]);
    for (int i = 0; i < step.count; i++)
        inputQueue.pop_front();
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
