// Lookahead: holds input pictures in display order, decides their slice types (scene cuts from the
// lowres costs), releases them in coding order, and estimates each picture's cost for rate control.
#ifndef ZOLT_LOOKAHEAD_H
#define ZOLT_LOOKAHEAD_H

#include "encoder/pipeline/DPB.h"
#include "encoder/lookahead/CostEstimator.h"
#include "encoder/lookahead/Cutree.h"

#include <vector>

namespace zolt {

class TComPic;
class TEncCfg;

class Lookahead
{
public:

    // Holds pictures without owning them (the encoder top frees every picture it made); keeps a use
    // count on the last anchor, the reference of the next scene-cut test.
    explicit Lookahead(TEncCfg* cfg);
    ~Lookahead();

    // Takes a picture whose source is filled; decides once lookaheadDepth pictures wait.
    void addPicture(TComPic* pic);
    // Decides every waiting picture (end of input).
    void flush();
    // Estimated coding cost of a picture whose slice and lists are set: the intra cost of an I picture,
    // the motion-compensated cost against the first reference of each list otherwise.
    int64_t getEstimatedPictureCost(TComPic* pic);

    TEncCfg* cfg;
    int      numDecided;
    PicList  inputQueue;
    PicList  outputQueue;   // decided, in coding order

private:

    CostEstimator m_estimator;
    TComPic*      m_lastAnchor;   // the last I or P picture in display order
    int           m_lastKeyPoc;
    std::vector<PropagationLink> m_links;   // the cutree walk's chain, as long as the window

    void slicetypeDecide();
    // Whether pic (the picture after prev in display order) starts a new scene.
    bool xSceneCut(TComPic* prev, TComPic* pic);
    void xSetLastAnchor(TComPic* pic);
    // Sets the propagation of the picture at `from` in the input queue from the pictures after it.
    void xEstimatePropagation(PicList::iterator from);
    // Moves the queued picture at index to the output queue with its decided type and layer.
    void xRelease(int index, int type, int layer);
    // B pictures (0 .. limit) before the next anchor, chosen from the lowres costs of the first queued
    // pictures (pics; index -1 is the last anchor).
    int xChooseBCount(TComPic* const* pics, int limit);
    int64_t xCost(TComPic* const* pics, int p0, int b, int p1);
    // The queued pictures of the window from `from` on: the last of them, and how many there are.
    PicList::iterator xWindowEnd(PicList::iterator from, int& count);
    // Sets the cutree offsets of the picture at `from` from the window's pictures after it, each predicted
    // from the picture before it.
    void xEstimateBlockPropagation(PicList::iterator from);
};

} // namespace zolt

#endif // ZOLT_LOOKAHEAD_H
