// Lookahead: holds input pictures in display order, decides their slice types, releases them in
// coding order.
#ifndef ZOLT_LOOKAHEAD_H
#define ZOLT_LOOKAHEAD_H

#include "encoder/pipeline/DPB.h"

namespace zolt {

class TComPic;
class TEncCfg;

class Lookahead
{
public:

    // Holds pictures without owning them (the encoder top frees every picture it made).
    explicit Lookahead(TEncCfg* cfg);

    // Takes a picture whose source is filled; decides once lookaheadDepth pictures wait.
    void addPicture(TComPic* pic);
    // One decision step over whatever waits (end of input).
    void flush();
    // Estimated coding cost of a picture whose slice and lists are set; 0 until the
    // half-resolution estimation exists.
    int  getEstimatedPictureCost(TComPic* pic) { return 0; }

    TEncCfg* cfg;
    int      numDecided;
    PicList  inputQueue;
    PicList  outputQueue;   // decided, in coding order

private:

    void slicetypeDecide();
};

} // namespace zolt

#endif // ZOLT_LOOKAHEAD_H
