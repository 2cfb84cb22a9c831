// Inter search of one CU: per-PU uni- and bi-directional motion with AMVP predictors, and merge competition.
#include "encoder/analysis/TEncSearch.h"

#include "common/cu/TComDataCU.h"
#include "common/picture/TComPic.h"
#include "common/picture/TComPicYuv.h"
#include "common/picture/TComYuv.h"
#include "common/picture/TComSlice.h"
#include "common/picture/MotionReference.h"
#include "common/base/TComRom.h"
#include "common/base/TComRdCost.h"
#include "common/primitives/primitives.h"

namespace zolt {

namespace {

// Finds the motion of each PU of an inter CU and leaves the CU's motion fields and prediction
// filled in. A PU is searched per list and reference, each from an AMVP predictor; in B slices one
// list is then refined against the other's prediction. The cheapest direction is written to the
// CU, and split shapes let it compete with the merge candidates. Costs are a distortion plus
// lambda times bits. The scratch pictures, AMVP lists and motion cost state are members shared by
// the steps, so the order of calls matters, and setSliceReferences has to come before the search.
const uint32_t NOT_AVAILABLE = 0xFFFFFFFF;

// Sub-sample refinement points around the best vector, the centre first.
const MV kRefineHalf[9] = { MV(0, 0), MV(0, -1), MV(0, 1), MV(-1, 0), MV(1, 0), MV(-1, -1), MV(1, -1), MV(-1, 1), MV(1, 1) };
// The order differs from the half-sample table: two diagonals come before the horizontal
// neighbours. The refinement keeps the first of equal costs, so reordering either table can change
// the chosen vectors.
const MV kRefineQuarter[9] = { MV(0, 0), MV(0, -1), MV(0, 1), MV(-1, -1), MV(1, -1), MV(-1, 0), MV(1, 0), MV(-1, 1), MV(1, 1) };

// Bits of a reference index: none with one reference, truncated unary otherwise.
uint32_t refBits(int r, int count)
{
    // With a single reference there is no index to code, so it costs nothing.
    if (count == 1)
        return 0;
    // The last index needs no terminating bit. With 4 references, indices 0, 1, 2, 3 cost 1, 2, 3,
    // 3 bits.
    return r == count - 1 ? (uint32_t)r : (uint32_t)r + 1;
}

} // namespace

// Prices bits alone by passing a zero distortion. The result is an integer, so callers exchange
// the whole rate term of a cost (subtract the old total, add the new one) rather than adding the
// price of a difference.
uint32_t TEncSearch::lambdaBits(uint32_t bits) const
{
    return (uint32_t)m_rdCost->calcRdSADCost(0, bits);
}

void TEncSearch::setSliceReferences(MotionReference* const refs[2][MAX_NUM_REF], const MotionReach& reach)
{
    // The limits are copied, but for the references only the pointers are, so the MotionReference
    // objects must outlive the searches of the picture.
    m_reach = reach;
    for (int l = 0; l < 2; l++)
        for (int r = 0; r < MAX_NUM_REF; r++)
            m_mref[l][r] = refs[l][r];
}

bool TEncSearch::withinReach(const TComMvField* fields, uint32_t interDir) const
{
    // Bit l of interDir selects list l (1 list 0, 2 list 1, 3 both), and the field of an
    // unselected list is not looked at. Only the right and down limits are tested; a vector
    // exactly on a limit passes.
    for (int l = 0; l < 2; l++)
        if (((interDir >> l) & 1) && (fields[l].mv.x > m_reach.maxMvX || fields[l].mv.y > m_reach.maxMvY))
            return false;
    return true;
}

// Fills the direction cost for list 0, list 1 and bi-prediction, in that order. For split shapes
// in B slices it depends on the PU's position and on prevDir, the searched direction of the PU
// before it less one (0 list 0, 1 list 1, 2 both).
void TEncSearch::xGetBlkBits(PartSize partSize, bool isPSlice, int puIdx, int prevDir, uint32_t dirBits[3])
{
    const bool square = partSize == PART_2Nx2N || partSize == PART_NxN;
    if (square)
    {
        static const uint32_t p[3] = { 1, 3, 5 }, b[3] = { 3, 3, 5 };
        std::copy(isPSlice ? p : b, (isPSlice ? p : b) + 3, dirBits);
        return;
    }
    if (isPSlice)
    {
        dirBits[0] = 3;
        dirBits[1] = dirBits[2] = 0;
        return;
    }
    const bool horizontal = partSize == PART_2NxN || partSize == PART_2NxnU || partSize == PART_2NxnD;
    static const uint32_t first[2][3] = { { 0, 2, 3 }, { 0, 0, 3 } };   // vertical, horizontal; prevDir 0
    static const uint32_t second[2][3][3] = {
        { { 5, 7, 7 }, { 5, 5, 7 }, { 6, 6, 6 } },
        { { 5, 7, 7 }, { 7, 5, 7 }, { 6, 6, 6 } },
    };
    // Example: the second PU of a 2NxN CU whose first PU chose list 1 has prevDir 1 and gets 7, 5,
    // 7. A first PU has a row only for prevDir 0, the value predInterSearch starts with.
    const uint32_t* row = puIdx == 0 ? (prevDir == 0 ? first[horizontal] : nullptr) : second[horizontal][prevDir];
    for (int i = 0; i < 3; i++)
        dirBits[i] = row ? row[i] : 0;
}

// Predicts the PU with each AMVP candidate and keeps the one of smallest SAD. The candidate list
// stays in m_amvp, where xCheckBestMVP and the bi-prediction step read it, and the winning index
// goes into the CU, from which the caller fetches it.
void TEncSearch::xEstimateMvPredAMVP(TComDataCU* cu, const PUInfo& pu, int list, int refIdx, MV& mvPred,
                                     uint32_t& cost)
{
    AMVPInfo* info = &m_amvp[list][refIdx];
    cu->fillMvpCand(pu.idx, pu.addr, list, refIdx, info);
    TComPicYuv* ref = cu->getSlice()->getRefPic(list, refIdx)->getPicYuvRec();
    int best = 0;
    cost = NOT_AVAILABLE;
    for (int i = 0; i < info->candCount; i++)
    {
        MV v = info->candMvs[i];
        // Clipping works on a copy. The entry in candMvs must keep its derived value, because
        // vector differences are measured against it.
        cu->clipMv(v);
        // the predictor stays as derived; only its trial is kept to the part that is ready
        v.x = (int16_t)std::min((int)v.x, m_reach.maxMvX);
        v.y = (int16_t)std::min((int)v.y, m_reach.maxMvY);
        xPredInterLumaBlk(cu, ref, pu.addr, v, pu.width, pu.height, &m_trialYuv);
        const uint32_t c = (uint32_t)primitives.sad[pu.part](pu.fenc, pu.fencStride, m_trialYuv.getLumaAddr(pu.addr),
                                                             m_trialYuv.getStride()) + lambdaBits(1);
        // The strict comparison gives ties to the lower candidate index.
        if (c < cost)
        {
            cost = c;
            best = i;
        }
    }
    mvPred = info->candMvs[best];
    cu->setMVPIdxSubParts(best, list, pu.addr, pu.idx, cu->getDepth(0));
}

// Keeps the vector and switches to the AMVP candidate that codes it in the fewest bits. On entry
// bits must already contain the vector difference against mvPred plus one index bit, and cost must
// contain the price of bits; both still hold on return.
void TEncSearch::xCheckBestMVP(const AMVPInfo* info, const MV& mv, MV& mvPred, int& mvpIdx, uint32_t& bits,
                               uint32_t& cost)
{
    const uint32_t curBits = BitCost::mvdBits(mv, mvPred) + 1;
    uint32_t bestBits = curBits;
    int best = mvpIdx;
    for (int i = 0; i < info->candCount; i++)
    {
        if (i == mvpIdx)
            continue;
        const uint32_t b = BitCost::mvdBits(mv, info->candMvs[i]) + 1;
        if (b < bestBits)
        {
            bestBits = b;
            best = i;
        }
    }
    if (best == mvpIdx)
        return;
    mvPred = info->candMvs[best];
    mvpIdx = best;
    // Example: with bits 20 and a difference of 9 bits, curBits is 10. A candidate with a
    // difference of 5 bits gives bestBits 6, so the new total is 16.
    const uint32_t newBits = bits - curBits + bestBits;
    cost = cost - lambdaBits(bits) + lambdaBits(newBits);
    bits = newBits;
}

// Tries every whole-sample vector of the window, bounds included, and keeps the smallest SAD plus
// vector cost; ties go to the first in raster order. mv is in whole samples, while the return
// value is the SAD without the vector cost. The target must be stored with FENC_STRIDE, and m_me
// must already hold the predictor. An empty window leaves mv untouched.
uint32_t TEncSearch::xPatternSearch(const pixel* target, const pixel* ref, intptr_t stride, int part, const MV& mvmin,
                                    const MV& mvmax, MV& mv)
{
    uint32_t best = NOT_AVAILABLE, bestDist = 0;
    for (int y = mvmin.y; y <= mvmax.y; y++)
    {
        const pixel* row = ref + y * stride;
        int x = mvmin.x;
        // Four positions are measured at once as long as x + 3 is still inside the window. For x
        // from -3 to 3, one group covers -3 to 0 and the loop below handles 1 to 3.
        for (; x + 2 < mvmax.x; x += 4)
        {
            int32_t sads[4];
            primitives.sad_x4[part]((pixel*)target, (pixel*)row + x, (pixel*)row + x + 1, (pixel*)row + x + 2,
                                    (pixel*)row + x + 3, stride, sads);
            for (int k = 0; k < 4; k++)
            {
                // The vector cost is taken in quarter samples, hence the factor 4 on whole-sample
                // positions.
                const uint32_t c = (uint32_t)sads[k] + m_me.mvcost((x + k) * 4, y * 4);
                if (c < best)
                {
                    best = c;
                    bestDist = (uint32_t)sads[k];
                    mv = MV(x + k, y);
                }
            }
        }
        for (; x <= mvmax.x; x++)
        {
            const uint32_t sad = (uint32_t)primitives.sad[part]((pixel*)target, FENC_STRIDE, (pixel*)row + x, stride);
            const uint32_t c = sad + m_me.mvcost(x * 4, y * 4);
            if (c < best)
            {
                best = c;
                bestDist = sad;
                mv = MV(x, y);
            }
        }
    }
    return bestDist;
}

// Luma prediction of the block at ref (its position at vector 0) displaced by quarter-sample q, into m_subpelBuf;
// returns the buffer and its stride through the arguments.
const pixel* TEncSearch::xSubpelBlock(const pixel* ref, intptr_t stride, const MV& q, int width, int height,
                                      intptr_t& outStride)
{
    // The shift rounds down and the mask gives the matching positive fraction, so negative vectors
    // work too: -3 quarters becomes sample -1 plus fraction 1, which is -0.75.
    const pixel* src = ref + (q.y >> 2) * stride + (q.x >> 2);
    const int fx = q.x & 3, fy = q.y & 3;
    if (!fx && !fy)
    {
        // A whole-sample vector needs no interpolation, so the result points straight into the
        // reference with the reference's stride. Callers must use outStride and not assume the
        // buffer's.
        outStride = stride;
        return src;
    }
    // The interpolated block lives in a shared buffer and lasts only until the next sub-sample
    // call.
    outStride = FENC_STRIDE;
    xInterpolate(FILTER_8TAP, (pixel*)src, stride, m_subpelBuf, FENC_STRIDE, width, height, fx, fy);
    return m_subpelBuf;
}

// Tests the centre and its eight neighbours by SATD plus vector cost. mv comes in and goes out in
// units of the step: half samples for fracStep 2, quarter samples for 1. The returned cost
// includes the vector cost, which xMotionEstimation takes out again.
uint32_t TEncSearch::xPatternRefinement(const pixel* target, const pixel* ref, intptr_t stride, const PUInfo& pu,
                                        int fracStep, MV& mv)
{
    const MV* offsets = fracStep == 2 ? kRefineHalf : kRefineQuarter;
    uint32_t best = NOT_AVAILABLE;
    MV bestOffset;
    for (int k = 0; k < 9; k++)
    {
        // Half-sample positions are doubled to quarters for the prediction and the vector cost: mv
        // 10 with offset -1 is 9 halves, or 18 quarters.
        const MV q = (mv + offsets[k]) << (fracStep == 2 ? 1 : 0);
        intptr_t predStride;
        const pixel* pred = xSubpelBlock(ref, stride, q, pu.width, pu.height, predStride);
        const uint32_t c = (uint32_t)primitives.satd[pu.part]((pixel*)target, FENC_STRIDE, (pixel*)pred, predStride) +
                           m_me.mvcost(q);
        if (c < best)
        {
            best = c;
            bestOffset = offsets[k];
        }
    }
    // Applied only after the loop, since the trials are all placed relative to the unchanged
    // centre.
    mv += bestOffset;
    return best;
}

// Refines one list's vector while the other list is held. The caller must have put the held list's
// prediction of this PU into m_listPredYuv and pass bits without the vector difference. mv enters
// as the centre of the search window and leaves as the refined vector in quarter samples.
void TEncSearch::xMotionEstimation(TComDataCU* cu, TComYuv* fencYuv, const PUInfo& pu, int list, const MV& mvPred,
                                   int refIdx, MV& mv, uint32_t& bits, uint32_t& cost)
{
    const int fixed = 1 - list;
    // the search compares luma only
    primitives.blockcopy_pp(pu.width, pu.height, m_trialYuv.getLumaAddr(pu.addr), m_trialYuv.getStride(),
                            fencYuv->getLumaAddr(pu.addr), fencYuv->getStride());
    // This changes m_trialYuv in place, which is why the source is copied there first: fencYuv is
    // still needed for the other references and for the merge comparison.
    m_trialYuv.removeHighFreq(&m_listPredYuv[fixed], pu.addr, pu.width, pu.height, 1);
    // The search routines expect their target at FENC_STRIDE, so the block moves into the
    // 64-stride buffer.
    primitives.blockcopy_pp(pu.width, pu.height, m_biTarget, FENC_STRIDE, m_trialYuv.getLumaAddr(pu.addr),
                            m_trialYuv.getStride());

    MV mvmin, mvmax;
    MotionEstimate::setSearchWindow(cu->getMvClipBounds(), mv, m_param->bipredSearchRange, m_reach.maxRightMv,
                                    m_reach.maxDownMv, mvmin, mvmax);
    // Must precede the search, because the vector costs of all three stages are measured against
    // this predictor.
    m_me.setMVP(mvPred);
    TComPicYuv* recon = cu->getSlice()->getRefPic(list, refIdx)->getPicYuvRec();
    const intptr_t stride = recon->getStride();
    const pixel* ref = recon->getLumaAddr(cu->getAddr(), cu->getZorderIdxInCU() + pu.addr);

    MV v;
    xPatternSearch(m_biTarget, ref, stride, pu.part, mvmin, mvmax, v);
    // Each stage hands its vector on in the next finer unit. A whole-sample 3 becomes 6 halves;
    // refined to 7 it becomes 14 quarters, and a last step of -1 gives 13, or 3.25 samples.
    v = v << 1;
    xPatternRefinement(m_biTarget, ref, stride, pu, 2, v);
    v = v << 1;
    const uint32_t refineCost = xPatternRefinement(m_biTarget, ref, stride, pu, 1, v);
    mv = v;

    const uint32_t b = BitCost::mvdBits(mv, mvPred);
    bits += b;
    // The vector's price is removed from the refinement cost so that only the distortion is
    // halved, as each list contributes half of the averaged prediction. With a refinement cost of
    // 260, a vector price of 20 and a total rate price of 50, the result is 50 + 120 = 170.
    cost = lambdaBits(bits) + ((refineCost - lambdaBits(b)) >> 1);
}

// Predicts each usable merge candidate and keeps the smallest SA8D plus index bits. The trials
// overwrite the PU's direction and motion in the CU, so the caller saves these first and writes
// the final choice afterwards. When no candidate is within reach, cost stays NOT_AVAILABLE and the
// other outputs are untouched.
void TEncSearch::xMergeEstimation(TComDataCU* cu, TComYuv* fencYuv, const PUInfo& pu, uint32_t& interDir,
                                  TComMvField* mvField, uint32_t& mergeIndex, uint32_t& cost)
{
    // Candidate i occupies two entries: 2 * i for list 0 and 2 * i + 1 for list 1.
    TComMvField cands[2 * MRG_MAX_NUM_CANDS];
    uint8_t dirs[MRG_MAX_NUM_CANDS];
    int numCands = 0;
    cu->getInterMergeCandidates(0, pu.idx, cands, dirs, numCands);
    // Where bi-prediction is barred for the PU, a two-list candidate is reduced to its list-0
    // half. This comes before the search for repeats because the reduced candidate may equal
    // another one.
    if (cu->isBipredRestriction(pu.idx))
        for (int i = 0; i < numCands; i++)
            if (dirs[i] == 3)
            {
                dirs[i] = 1;
                cands[2 * i + 1].setMvField(MV(), -1);
            }
    const uint32_t depth = cu->getDepth(0);
    const PartSize part = cu->getPartitionSize(0);
    cost = NOT_AVAILABLE;
    for (int i = 0; i < numCands; i++)
    {
        if (!withinReach(&cands[2 * i], dirs[i]))
            continue;
        // a repeat of an earlier candidate (the list's zero fill) predicts the same with no fewer index bits
        bool repeat = false;
        for (int j = 0; j < i && !repeat; j++)
            repeat = dirs[j] == dirs[i] && sameMotion(&cands[2 * j], &cands[2 * i], dirs[i]);
        if (repeat)
            continue;
        // motionCompensation takes the motion from the CU, so the candidate has to be stored there
        // before it can be predicted.
        cu->setInterDirSubParts(dirs[i], pu.addr, pu.idx, depth);
        for (int l = 0; l < 2; l++)
            cu->getCUMvField(l)->setAllMvField(cands[2 * i + l], part, pu.addr, depth, pu.idx);
        motionCompensation(cu, &m_candYuv, REF_PIC_LIST_X, pu.idx, false);
        const uint32_t c = (uint32_t)primitives.sa8d_inter[pu.part](pu.fenc, pu.fencStride,
                                                                    m_candYuv.getLumaAddr(pu.addr), m_candYuv.getStride())
                           + lambdaBits(mergeIndexBits(i, numCands));
        // At equal cost the earlier candidate stays, which has the smaller merge index.
        if (c < cost)
        {
            cost = c;
            mergeIndex = (uint32_t)i;
            interDir = dirs[i];
            mvField[0] = cands[2 * i];
            mvField[1] = cands[2 * i + 1];
        }
    }
}

// Runs the PUs in order, each with uni-directional search, bi-prediction, storing of the motion,
// merge competition and final prediction. A PU's motion is settled before the next begins, as it
// can be a neighbour in the next one's candidate derivation. After a return of false the CU holds
// partly written motion and must not be used.
bool TEncSearch::predInterSearch(TComDataCU* cu, TComYuv* fencYuv, TComYuv* predYuv, bool useMerge,
                                 uint32_t* estimate)
{
    TComSlice* slice = cu->getSlice();
    const PartSize partSize = cu->getPartitionSize(0);
    const uint32_t depth = cu->getDepth(0);
    const int numPart = (int)cu->getNumPartInter();
    const int numLists = slice->isInterB() ? 2 : 1;
    const bool mvdL1Zero = slice->getMvdL1ZeroFlag();
    TComPicYuv* orig = cu->getPic()->getPicYuvOrg();
    m_me.setSourcePlane(orig->getLumaAddr(), orig->getStride());
    // Carries the searched direction from one PU to the next for the direction bits. It is not
    // updated when merge wins.
    int prevDir = 0;
    if (estimate)
        *estimate = 0;

    for (int puIdx = 0; puIdx < numPart; puIdx++)
    {
        PUInfo pu;
        pu.idx = (uint32_t)puIdx;
        cu->getPartIndexAndSize(pu.idx, pu.addr, pu.width, pu.height);
        pu.part = PartitionFromSizes(pu.width, pu.height);
        pu.fenc = fencYuv->getLumaAddr(pu.addr);
        pu.fencStride = fencYuv->getStride();
        uint32_t dirBits[3];
        xGetBlkBits(partSize, slice->isInterP(), puIdx, prevDir, dirBits);
        // The source PU is given as an offset from the start of the plane registered with
        // setSourcePlane above.
        m_me.setSourcePU((int)(orig->getLumaAddr(cu->getAddr(), cu->getZorderIdxInCU() + pu.addr) - orig->getLumaAddr()),
                         pu.width, pu.height);
        // Even with useMerge, a CU 8 wide or one without exactly two PUs goes through the full
        // motion search.
        const bool mergeOnly = useMerge && cu->getWidth(0) > 8 && numPart == 2;

        // Uni-directional candidates per list and reference index.
        MV uniMv[2][MAX_NUM_REF], uniMvp[2][MAX_NUM_REF];
        int uniMvpIdx[2][MAX_NUM_REF];
        uint32_t l0Cost[MAX_NUM_REF], l0Bits[MAX_NUM_REF];
        uint32_t bestCost[2] = { NOT_AVAILABLE, NOT_AVAILABLE }, bestBits[2] = { 0, 0 };
        int bestRef[2] = { 0, 0 };
        MV bestMv[2];
        // Best result among the list-1 pictures that are not also in list 0. A picture in both
        // lists takes over the list-0 vector, so using it from list 1 alone would repeat a list-0
        // prediction; bestCost[1] still includes it as a partner for bi-prediction.
        uint32_t l1OnlyCost = NOT_AVAILABLE, l1OnlyBits = 0;
        int l1OnlyRef = 0;
        MV l1OnlyMv;
        uint32_t zeroMvdCost = NOT_AVAILABLE;
        int zeroMvdRef = 0, zeroMvdMvpIdx = 0;
        uint32_t chosenBits = 0;
        int interDir = 1;
        MV chosenMv[2], chosenMvp[2];
        int chosenRef[2] = { -1, -1 }, chosenMvpIdx[2] = { -1, -1 };

        if (!mergeOnly)
        {
            for (int list = 0; list < numLists; list++)
            {
                const int numRef = slice->getNumRefIdx(list);
                for (int r = 0; r < numRef; r++)
                {
                    uint32_t bits = dirBits[list] + refBits(r, numRef);
                    MV mvp;
                    uint32_t amvpCost;
                    xEstimateMvPredAMVP(cu, pu, list, r, mvp, amvpCost);
                    int mvpIdx = cu->getMVPIdx(list, pu.addr);
                    // One bit for the predictor index. In a B slice, a 2Nx2N PU with reference 0
                    // of 2 in list 0 has 3 + 1 + 1 = 5 bits before its vector difference.
                    bits += 1;
                    // With mvd_l1_zero_flag, bi-prediction takes list 1's vector straight from a
                    // predictor, so the cheapest predictor over all list-1 references is
                    // remembered here.
                    if (mvdL1Zero && list == 1 && amvpCost < zeroMvdCost)
                    {
                        zeroMvdCost = amvpCost;
                        zeroMvdRef = r;
                        zeroMvdMvpIdx = mvpIdx;
                    }
                    MV mv;
                    uint32_t cost;
                    // A non-negative index means the picture was already searched through list 0.
                    // This relies on list 0 being finished before list 1 starts.
                    const int r0 = list == 1 ? slice->getList1IdxToList0Idx(r) : -1;
                    if (r0 >= 0)
                    {
                        // The same picture as a list-0 reference: re-price that result with list-1 bits.
                        mv = uniMv[0][r0];
                        bits += BitCost::mvdBits(mv, mvp);
                        // Only the rate part changes: a list-0 cost of 500 with a rate price of 40
                        // becomes 512 when the list-1 bits are priced at 52.
                        cost = l0Cost[r0] - lambdaBits(l0Bits[r0]) + lambdaBits(bits);
                    }
                    else
                    {
                        MV mvmin, mvmax;
                        MotionEstimate::setSearchWindow(cu->getMvClipBounds(), mvp, m_param->searchRange,
                                                        m_reach.maxRightMv, m_reach.maxDownMv, mvmin, mvmax);
                        const MV zeros[3];
                        const uint32_t satdCost = (uint32_t)m_me.motionEstimate(m_mref[list][r], mvmin, mvmax, mvp, 3,
                                                                                zeros, m_param->searchRange, mv);
                        // The predictor has to be set before the vector's cost is subtracted, so
                        // that what remains is the distortion, to which the price of the full bit
                        // count is added.
                        m_me.setMVP(mvp);
                        bits += BitCost::mvdBits(mv, mvp);
                        cost = satdCost - m_me.mvcost(mv) + lambdaBits(bits);
                    }
                    xCheckBestMVP(&m_amvp[list][r], mv, mvp, mvpIdx, bits, cost);
                    uniMv[list][r] = mv;
                    uniMvp[list][r] = mvp;
                    uniMvpIdx[list][r] = mvpIdx;
                    if (list == 0)
                    {
                        l0Cost[r] = cost;
                        l0Bits[r] = bits;
                    }
                    if (cost < bestCost[list])
                    {
                        bestCost[list] = cost;
                        bestRef[list] = r;
                        bestBits[list] = bits;
                        bestMv[list] = mv;
                    }
                    if (list == 1 && r0 < 0 && cost < l1OnlyCost)
                    {
                        l1OnlyCost = cost;
                        l1OnlyBits = bits;
                        l1OnlyMv = mv;
                        l1OnlyRef = r;
                    }
                }
            }

            // Bi-prediction: one list held at its best uni result, the other refined against it.
            uint32_t biCost = NOT_AVAILABLE, biBits = 0;
            MV biMv[2] = { bestMv[0], bestMv[1] };
            int biRef[2] = { bestRef[0], bestRef[1] };
            MV biMvp[2][MAX_NUM_REF];
            int biMvpIdx[2][MAX_NUM_REF];
            // under mvd_l1_zero_flag list 1 moves by its predictor, which may point beyond the ready part
            const MV& l1Predictor = m_amvp[1][zeroMvdRef].candMvs[zeroMvdMvpIdx];
            const bool l1PredictorInReach =
                !mvdL1Zero || (l1Predictor.x <= m_reach.maxMvX && l1Predictor.y <= m_reach.maxMvY);
            if (slice->isInterB() && !cu->isBipredRestriction(pu.idx) && l1PredictorInReach)
            {
                // Bi-prediction works on copies of the predictors, because the uni-directional
                // ones are needed again if it loses.
                for (int l = 0; l < 2; l++)
                    for (int r = 0; r < slice->getNumRefIdx(l); r++)
                    {
                        biMvp[l][r] = uniMvp[l][r];
                        biMvpIdx[l][r] = uniMvpIdx[l][r];
                    }
                int fixed, searched;
                uint32_t listMvBits[2];
                if (!mvdL1Zero)
                {
                    // The one-list direction bits are removed, since a bi-predicted PU pays for
                    // its direction once, through dirBits[2].
                    listMvBits[0] = bestBits[0] - dirBits[0];
                    listMvBits[1] = bestBits[1] - dirBits[1];
                    // The cheaper list is held and the other refined; at equal cost list 0 is
                    // held.
                    fixed = bestCost[1] < bestCost[0] ? 1 : 0;
                    searched = 1 - fixed;
                }
                else
                {
                    // With mvd_l1_zero_flag a bi-predicted PU sends no list-1 difference, so list
                    // 1 must stay exactly on its predictor and only list 0 can be searched.
                    fixed = 1;
                    searched = 0;
                    const int r1 = zeroMvdRef;
                    biMv[1] = m_amvp[1][r1].candMvs[zeroMvdMvpIdx];
                    biMvp[1][r1] = biMv[1];
                    biMvpIdx[1][r1] = zeroMvdMvpIdx;
                    biRef[1] = r1;
                    listMvBits[0] = bestBits[0] - dirBits[0];
                    listMvBits[1] = dirBits[1] + refBits(r1, slice->getNumRefIdx(1)) + 1;
                }
                biBits = listMvBits[0] + listMvBits[1] + dirBits[2];
                TComMvField f;
                // The held motion goes into the CU only so that motionCompensation can predict
                // from it; the clearing after the decision removes it.
                f.setMvField(biMv[fixed], biRef[fixed]);
                cu->getCUMvField(fixed)->setAllMvField(f, partSize, pu.addr, depth, pu.idx);
                motionCompensation(cu, &m_listPredYuv[fixed], fixed, pu.idx, false);

                const int numRef = slice->getNumRefIdx(searched);
                for (int r = 0; r < numRef; r++)
                {
                    // Everything except the vector difference, which xMotionEstimation adds. The
                    // final 1 is the predictor index bit that xCheckBestMVP expects to be
                    // included.
                    uint32_t bits = listMvBits[fixed] + dirBits[2] + refBits(r, numRef) + 1;
                    // Each reference starts from its own uni-directional vector, not from the best
                    // one of the list.
                    MV mv = uniMv[searched][r];
                    MV mvp = biMvp[searched][r];
                    int mvpIdx = biMvpIdx[searched][r];
                    uint32_t cost;
                    xMotionEstimation(cu, fencYuv, pu, searched, mvp, r, mv, bits, cost);
                    xCheckBestMVP(&m_amvp[searched][r], mv, mvp, mvpIdx, bits, cost);
                    biMvp[searched][r] = mvp;
                    biMvpIdx[searched][r] = mvpIdx;
                    if (cost < biCost)
                    {
                        biCost = cost;
                        biMv[searched] = mv;
                        biRef[searched] = r;
                        biBits = bits;
                    }
                }
            }

            // Bi-prediction wins ties. The last test is needed because an untried bi-prediction
            // has the same value as an untried list 1, and so must not pass as a result.
            if (biCost <= bestCost[0] && biCost <= l1OnlyCost && biCost != NOT_AVAILABLE)
            {
                interDir = 3;
                chosenBits = biBits;
                for (int l = 0; l < 2; l++)
                {
                    chosenMv[l] = biMv[l];
                    chosenRef[l] = biRef[l];
                    chosenMvp[l] = biMvp[l][biRef[l]];
                    chosenMvpIdx[l] = biMvpIdx[l][biRef[l]];
                }
            }
            else if (l1OnlyCost < bestCost[0])
            {
                interDir = 2;
                chosenBits = l1OnlyBits;
                chosenMv[1] = l1OnlyMv;
                chosenRef[1] = l1OnlyRef;
                chosenMvp[1] = uniMvp[1][l1OnlyRef];
                chosenMvpIdx[1] = uniMvpIdx[1][l1OnlyRef];
            }
            else
            {
                interDir = 1;
                chosenBits = bestBits[0];
                chosenMv[0] = bestMv[0];
                chosenRef[0] = bestRef[0];
                chosenMvp[0] = uniMvp[0][bestRef[0]];
                chosenMvpIdx[0] = uniMvpIdx[0][bestRef[0]];
            }
        }

        // The PU's motion: cleared, then the searched choice.
        for (int l = 0; l < 2; l++)
        {
            TComMvField none;
            cu->getCUMvField(l)->setAllMvField(none, partSize, pu.addr, depth, pu.idx);
            cu->getCUMvField(l)->setAllMvd(MV(), partSize, pu.addr, depth, pu.idx);
            // Clears the indices that the AMVP trials left in the CU for both lists, including a
            // list the choice does not use.
            cu->setMVPIdxSubParts(-1, l, pu.addr, pu.idx, depth);
        }
        cu->setMergeFlagSubParts(false, pu.addr, pu.idx, depth);
        if (!mergeOnly)
        {
            for (int l = 0; l < 2; l++)
            {
                if (!((interDir >> l) & 1))
                    continue;
                TComMvField f;
                f.setMvField(chosenMv[l], chosenRef[l]);
                cu->getCUMvField(l)->setAllMvField(f, partSize, pu.addr, depth, pu.idx);
                // For bi-prediction under mvd_l1_zero_flag, list 1's vector and predictor are the
                // same, so the stored difference is zero as the syntax requires.
                cu->getCUMvField(l)->setAllMvd(chosenMv[l] - chosenMvp[l], partSize, pu.addr, depth, pu.idx);
                cu->setMVPIdxSubParts(chosenMvpIdx[l], l, pu.addr, pu.idx, depth);
            }
            cu->setInterDirSubParts((uint32_t)interDir, pu.addr, pu.idx, depth);
            // Turns directions 1, 2, 3 into the table indices 0, 1, 2 used by xGetBlkBits.
            prevDir = interDir - 1;
        }

        // Merge competition for the PUs of split shapes; a 2Nx2N merge is the mode decision's own trial.
        if (partSize != PART_2Nx2N)
        {
            // Stays at the maximum when no search was made, so any merge candidate with a real
            // cost wins.
            uint32_t meCost = NOT_AVAILABLE;
            if (!mergeOnly)
            {
                // The searched motion is measured again with SA8D because the merge candidates
                // are; the search's own cost comes from a different distortion and would not
                // compare.
                motionCompensation(cu, &m_candYuv, REF_PIC_LIST_X, pu.idx, false);
                meCost = (uint32_t)primitives.sa8d_inter[pu.part](pu.fenc, pu.fencStride, m_candYuv.getLumaAddr(pu.addr),
                                                                  m_candYuv.getStride()) + lambdaBits(chosenBits);
            }
            // Saved because xMergeEstimation leaves the motion of its last trial in the CU.
            const uint32_t keptDir = cu->getInterDir(pu.addr);
            TComMvField kept[2];
            for (int l = 0; l < 2; l++)
                TComDataCU::getMvField(cu, pu.addr, l, kept[l]);
            uint32_t mergeDir = 0, mergeIdx = 0, mergeCost;
            TComMvField mergeField[2];
            xMergeEstimation(cu, fencYuv, pu, mergeDir, mergeField, mergeIdx, mergeCost);
            if (mergeOnly && mergeCost == NOT_AVAILABLE)
                return false;
            // On a tie the searched motion is kept.
            const bool merge = mergeCost < meCost;
            if (estimate)
                *estimate += std::min(mergeCost, meCost);
            cu->setMergeFlagSubParts(merge, pu.addr, pu.idx, depth);
            cu->setInterDirSubParts(merge ? mergeDir : keptDir, pu.addr, pu.idx, depth);
            for (int l = 0; l < 2; l++)
                cu->getCUMvField(l)->setAllMvField(merge ? mergeField[l] : kept[l], partSize, pu.addr, depth, pu.idx);
            // A merged PU sends neither vector differences nor predictor indices, so those left by
            // the search are cleared.
            if (merge)
            {
                cu->setMergeIndexSubParts(mergeIdx, pu.addr, pu.idx, depth);
                for (int l = 0; l < 2; l++)
                {
                    cu->getCUMvField(l)->setAllMvd(MV(), partSize, pu.addr, depth, pu.idx);
                    cu->setMVPIdxSubParts(-1, l, pu.addr, pu.idx, depth);
                }
            }
        }
        // Done last, when the CU holds the final motion; the earlier predictions went to scratch
        // pictures and left predYuv alone.
        motionCompensation(cu, predYuv, REF_PIC_LIST_X, pu.idx);
        // 2Nx2N skips the merge competition, where the other shapes add their cost, so its share
        // is measured here on the final prediction.
        if (estimate && partSize == PART_2Nx2N)
            *estimate += (uint32_t)primitives.sa8d_inter[pu.part](pu.fenc, pu.fencStride, predYuv->getLumaAddr(pu.addr),
                                                                  predYuv->getStride()) + lambdaBits(chosenBits);
    }
    return true;
}

} // namespace zolt
