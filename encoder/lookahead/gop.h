// Mini-GOP layout (a run of B pictures and the anchor after it: coding order, pyramid layers, references),
// the rule of which reference pictures the buffer keeps, and the buffer sizes a GOP configuration needs.
#ifndef ZOLT_GOP_H
#define ZOLT_GOP_H

#include <vector>

namespace zolt {

// The most B pictures a run may hold (a reference set has 16 entries).
const int GOP_MAX_BFRAMES = 14;

struct MiniGopPicture
{
    int offset;   // display position after the previous anchor: 1 .. bCount + 1 (the anchor)
    int type;     // Lowres type: P for the anchor, BREF or B
    int layer;    // 0 for the anchor, then one more per pyramid level
    int ref0;     // offsets of the nearest references before and after it (0: the previous anchor);
    int ref1;     // the anchor has ref1 = its own offset
};

struct MiniGop
{
    int            count;
    MiniGopPicture pic[GOP_MAX_BFRAMES + 1];
};

// bCount (0 .. GOP_MAX_BFRAMES) B pictures and the P anchor after them, in coding order: the anchor first, then,
// with pyramid, the middle B of each run of two or more as a reference for the others (recursively, each run
// split at its middle), else the B pictures in display order.
MiniGop layoutMiniGop(int bCount, bool pyramid);

// POCs of the reference pictures to keep when a picture is coded: every one after boundary (the last anchor
// coded before the current mini-GOP) and the `refs` latest of those up to it; the rest are no longer needed by
// any later picture. refPocs is reduced to the kept ones, order kept.
void keepReferences(std::vector<int> &refPocs, int boundary, int refs);

// Buffer needs of streams whose runs hold at most bframes B pictures and whose pictures use `refs` references
// per list: sps_max_num_reorder_pics and sps_max_dec_pic_buffering (pictures, the current one included), found
// by playing every run length through the keeping rule and the decoder's output process.
struct DpbNeeds
{
    int reorder;
    int pictures;
};
DpbNeeds dpbNeeds(int bframes, bool pyramid, int refs);

} // namespace zolt

#endif // ZOLT_GOP_H
