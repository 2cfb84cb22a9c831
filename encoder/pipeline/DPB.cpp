// Reference picture management: NAL unit types, decoding refresh, explicit short-term sets,
// reference lists and recycling.
#include "encoder/pipeline/DPB.h"
#include "encoder/pipeline/FrameEncoder.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComSlice.h"
#include "encoder/api/TEncCfg.h"
#include "encoder/lookahead/gop.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace zolt {

// Decides, for each picture about to be coded, which earlier coded pictures stay available and
// which of them it predicts from. prepareEncode puts the picture in picList, picks its NAL unit
// type, applies any decoding refresh, then derives the reference set, the lists and the slice
// flags, each step reading what the previous one left. The slices' referenced flags are the shared
// state: clearing one drops a picture from later sets. recycleUnreferenced hands a picture back
// once that flag is clear and its use count is zero.
static bool isIdrOrBla(NalUnitType t)
{
    return t >= NAL_UNIT_CODED_SLICE_BLA_W_LP && t <= NAL_UNIT_CODED_SLICE_IDR_N_LP;
}

static bool isBla(NalUnitType t)
{
    return t >= NAL_UNIT_CODED_SLICE_BLA_W_LP && t <= NAL_UNIT_CODED_SLICE_BLA_N_LP;
}

// INT_MIN lets the first picture, whatever its POC, count as later than all coded ones and so open
// a mini-GOP.
DPB::DPB(TEncCfg* config)
    : lastIDR(0), pocCRA(0), bRefreshPending(false), cfg(config), maxRefL0(1), maxRefL1(1), m_maxCodedPoc(INT_MIN),
      m_boundary(INT_MIN)
{
}

void DPB::prepareEncode(TComPic* pic, FrameEncoder* frameEncoder)
{
    TComSlice* slice = pic->getSlice();
    int poc = pic->getPOC();
    const zolt_param_t& p = cfg->param;

    picList.push_front(pic);
    slice->setPOC(poc);
    // B pictures are references only as the middle of a pyramid
    slice->setReferenced(slice->getSliceType() != B_SLICE || pic->getLowres().sliceType == ZOLT_TYPE_BREF);
    maxRefL0 = maxRefL1 = std::max(1, p.maxNumReferences);
    // a picture after every one coded so far is the anchor of a new mini-GOP
    if (poc > m_maxCodedPoc)
    {
        // The old maximum must be saved before it is overwritten. With coding order 0, 4, 2, 1, 3,
        // 8 the boundary is 0 from picture 4 through 3 and becomes 4 at picture 8.
        m_boundary = m_maxCodedPoc;
        m_maxCodedPoc = poc;
    }

    // every I picture the lookahead decides starts a GOP: at a key position or at a scene cut
    bool key = slice->isIntra();
    // lastIDR has to be current before the NAL unit type is chosen, because pictures displayed
    // before it but coded after it are recognised by comparing against it.
    if (poc == 0)
        lastIDR = 0;
    else if (key && p.decodingRefreshType == 2)
        lastIDR = poc;
    slice->setLastIDR(lastIDR);

    NalUnitType nalType = getNalUnitType(poc, key, slice->isReferenced());
    slice->setNalUnitType(nalType);
    // Runs after the type is chosen, since it may move pocCRA, and before computeRPS, which
    // collects only pictures still marked as referenced.
    decodingRefreshMarking(poc, nalType, pic);

    /* A set may hold at most sps_max_dec_pic_buffering_minus1 pictures (the current picture
     * takes the remaining slot); all-intra streams signal 0 and so keep nothing. */
    int maxPictures = (int)frameEncoder->getSPS()->getMaxDecPicBuffering(0) - 1;
    computeRPS(poc, slice->getRapPicFlag(), pic, std::min(maxPictures, MAX_NUM_REF_PICS));
    applyReferencePictureSet(slice, pic);

    const TComReferencePictureSet* rps = slice->getRPS();
    int usedNeg = 0, usedPos = 0;
    for (int i = 0; i < rps->getNumberOfPictures(); i++)
        if (rps->getUsed(i))
            (rps->getDeltaPOC(i) < 0 ? usedNeg : usedPos)++;
    if (slice->isIntra())
    {
        slice->setNumRefIdx(REF_PIC_LIST_0, 0);
        slice->setNumRefIdx(REF_PIC_LIST_1, 0);
    }
    else
    {
        // Capping by the used pictures on each side keeps list 0 to past and list 1 to future
        // pictures: with a limit of 3, two past and one future picture give a B slice 2 and 1
        // entries.
        slice->setNumRefIdx(REF_PIC_LIST_0, std::min(maxRefL0, usedNeg));
        slice->setNumRefIdx(REF_PIC_LIST_1, slice->isInterB() ? std::min(maxRefL1, usedPos) : 0);
    }
    setRefPicLists(slice);
    setSliceFlags(slice);

    // Counted only now because setSliceFlags may have turned a B slice into P. The frame encoder
    // releases the same entries after coding; a picture listed twice is held twice.
    int lists = slice->isInterB() ? 2 : slice->isInterP() ? 1 : 0;
    for (int l = 0; l < lists; l++)
        for (int i = 0; i < slice->getNumRefIdx(l); i++)
            slice->getRefPic(l, i)->incUseCount();
}

NalUnitType DPB::getNalUnitType(int poc, bool keyframe, bool isReferenced) const
{
    const zolt_param_t& p = cfg->param;
    if (poc == 0)
        return NAL_UNIT_CODED_SLICE_IDR_W_RADL;
    // With any other refresh type a key picture falls through and gets an ordinary type like its
    // neighbours.
    if (keyframe)
    {
        if (p.decodingRefreshType == 1)
            return NAL_UNIT_CODED_SLICE_CRA;
        if (p.decodingRefreshType == 2)
            return NAL_UNIT_CODED_SLICE_IDR_W_RADL;
    }
    NalUnitType t;
    // A picture coded after a CRA but displayed before it is a leading picture: with the CRA at
    // 32, picture 30 becomes RASL and picture 34 does not.
    if (pocCRA > 0 && poc < pocCRA)
        t = NAL_UNIT_CODED_SLICE_RASL_R;
    else if (lastIDR > 0 && poc < lastIDR)
        t = NAL_UNIT_CODED_SLICE_RADL_R;
    else
        t = NAL_UNIT_CODED_SLICE_TRAIL_R;
    // every _N type directly precedes its _R type
    return isReferenced ? t : (NalUnitType)(t - 1);
}

// An IDR drops all older references at once. A CRA only schedules this, because its leading
// pictures may still predict from pictures before it; the first picture displayed after the CRA
// carries it out. With a CRA at 8 followed by 6 and 10, picture 6 keeps the old references and
// picture 10 leaves only 8.
void DPB::decodingRefreshMarking(int poc, NalUnitType nalType, TComPic* current)
{
    if (isIdrOrBla(nalType))
    {
        for (TComPic* pic : picList)
            if (pic != current)
                pic->getSlice()->setReferenced(false);
        if (isBla(nalType))
            pocCRA = poc;
        return;
    }
    if (bRefreshPending && pocCRA < poc)
    {
        for (TComPic* pic : picList)
            if (pic != current && pic->getPOC() != pocCRA)
                pic->getSlice()->setReferenced(false);
        bRefreshPending = false;
    }
    // Comes after the pending refresh is handled, so a second CRA first completes the refresh of
    // the previous one, using the old pocCRA.
    if (nalType == NAL_UNIT_CODED_SLICE_CRA)
    {
        bRefreshPending = true;
        pocCRA = poc;
    }
}

void DPB::computeRPS(int poc, bool isRAP, TComPic* current, int maxPictures)
{
    TComSlice* slice = current->getSlice();
    TComReferencePictureSet* rps = slice->getLocalRPS();
    rps->clear();

    std::vector<int> kept;
    for (TComPic* pic : picList)
        if (pic != current && pic->getSlice()->isReferenced())
            kept.push_back(pic->getPOC());
    keepReferences(kept, m_boundary, maxRefL0);
    std::vector<int> deltas;
    // The limit cuts from the end of kept, so the order of that vector decides which pictures are
    // lost.
    for (int i = 0; i < (int)kept.size() && i < maxPictures; i++)
        deltas.push_back(kept[i] - poc);
    std::sort(deltas.begin(), deltas.end());
    int numNeg = (int)(std::lower_bound(deltas.begin(), deltas.end(), 0) - deltas.begin());
    // Puts the nearest picture first on both sides, past before future: for POC 4 with 8, 0 and 2
    // kept, the sorted deltas -4, -2, 4 become -2, -4, 4.
    std::reverse(deltas.begin(), deltas.begin() + numNeg);

    for (int i = 0; i < (int)deltas.size(); i++)
    {
        rps->setDeltaPOC(i, deltas[i]);
        rps->setPOC(i, poc + deltas[i]);
        // A random access picture lists pictures without using them, which keeps them alive for
        // the leading pictures that follow.
        rps->setUsed(i, !isRAP);
    }
    rps->setNumberOfPictures((int)deltas.size());
    rps->setNumberOfNegativePictures(numNeg);
    rps->setNumberOfPositivePictures((int)deltas.size() - numNeg);
    rps->setNumberOfLongtermPictures(0);
    rps->setInterRPSPrediction(false);
    slice->setRPS(rps);
    slice->setRPSidx(-1);
}

// Any picture missing from the set loses its referenced flag, so later sets cannot bring it back.
void DPB::applyReferencePictureSet(TComSlice* slice, TComPic* current)
{
    const TComReferencePictureSet* rps = slice->getRPS();
    int poc = slice->getPOC();
    for (TComPic* pic : picList)
    {
        if (pic == current)
            continue;
        bool kept = false;
        if (pic->getSlice()->isReferenced())
            for (int i = 0; i < rps->getNumberOfPictures() && !kept; i++)
                if (pic->getPOC() == poc + rps->getDeltaPOC(i))
                {
                    kept = true;
                    pic->setUsedByCurr(rps->getUsed(i));
                }
        pic->setIsLongTerm(false);
        if (!kept)
        {
            pic->getSlice()->setReferenced(false);
            pic->setUsedByCurr(false);
        }
    }
}

void DPB::setRefPicLists(TComSlice* slice)
{
    const TComReferencePictureSet* rps = slice->getRPS();
    std::vector<TComPic*> negatives, positives;
    for (int i = 0; i < rps->getNumberOfPictures(); i++)
    {
        if (!rps->getUsed(i))
            continue;
        int poc = rps->getPOC(i);
        for (TComPic* pic : picList)
            if (pic->getPOC() == poc && pic->getSlice()->isReferenced())
            {
                (rps->getDeltaPOC(i) < 0 ? negatives : positives).push_back(pic);
                break;
            }
    }
    std::vector<TComPic*> temp[2] = { negatives, positives };
    temp[0].insert(temp[0].end(), positives.begin(), positives.end());
    temp[1].insert(temp[1].end(), negatives.begin(), negatives.end());
    for (int l = 0; l < 2; l++)
    {
        // Zero entries for an empty candidate list also keep the modulo below from dividing by
        // zero.
        int n = temp[l].empty() ? 0 : slice->getNumRefIdx(l);
        slice->setNumRefIdx(l, n);
        for (int i = 0; i < n; i++)
        {
            // Candidates repeat when the list is longer than they are: three entries from two
            // pictures take 0, 1, 0.
            TComPic* ref = temp[l][i % temp[l].size()];
            ref->setIsLongTerm(false);
            ref->setCheckLTMSBPresent(false);
            slice->setRefPic(ref, l, i);
            slice->setRefPOC(ref->getPOC(), l, i);
        }
    }
}

void DPB::setSliceFlags(TComSlice* slice)
{
    int poc = slice->getPOC();
    // Must come first, as the flags below depend on the final slice type.
    if (slice->isInterB() && slice->getNumRefIdx(REF_PIC_LIST_1) == 0)
        slice->setSliceType(P_SLICE);
    bool lowDelay = true;
    if (slice->isInterB())
    {
        slice->setColFromL0Flag(false);
        for (int l = 0; l < 2; l++)
            for (int i = 0; i < slice->getNumRefIdx(l); i++)
                if (slice->getRefPOC(l, i) > poc)
                    lowDelay = false;
    }
    slice->setCheckLDC(lowDelay);

    for (int i = 0; i < slice->getNumRefIdx(REF_PIC_LIST_1); i++)
    {
        // Stays -1 when the list 1 picture does not occur in list 0.
        int idx = -1;
        for (int j = 0; j < slice->getNumRefIdx(REF_PIC_LIST_0) && idx < 0; j++)
            if (slice->getRefPic(REF_PIC_LIST_1, i) == slice->getRefPic(REF_PIC_LIST_0, j))
                idx = j;
        slice->setList1IdxToList0Idx(i, idx);
    }

    slice->setEnableTMVPFlag(true);
    // Set only for a B slice whose two lists match entry by entry in POC; the list 1 vector
    // differences of bi-predicted blocks are then taken as zero.
    bool sameLists = slice->isInterB() &&
                     slice->getNumRefIdx(REF_PIC_LIST_0) == slice->getNumRefIdx(REF_PIC_LIST_1);
    for (int i = 0; sameLists && i < slice->getNumRefIdx(REF_PIC_LIST_0); i++)
        sameLists = slice->getRefPOC(REF_PIC_LIST_0, i) == slice->getRefPOC(REF_PIC_LIST_1, i);
    slice->setMvdL1ZeroFlag(sameLists);
}

void DPB::recycleUnreferenced(PicList& freeList)
{
    for (auto it = picList.begin(); it != picList.end();)
    {
        TComPic* pic = *it;
        // An unreferenced picture may still be read by a frame encoder coding from it, hence the
        // use count test.
        if (!pic->getSlice()->isReferenced() && pic->getUseCount() == 0)
        {
            pic->getPicYuvRec()->clearReferences();
            pic->resetProgress();
            // erase already returns the next element, so the iterator advances by itself only when
            // the picture stays.
            it = picList.erase(it);
            freeList.push_back(pic);
        }
        else
            ++it;
    }
}

} // namespace zolt
