// How far below and to the right of its own CTU the motion of a picture may read a reference picture.
#ifndef ZOLT_MOTIONREACH_H
#define ZOLT_MOTIONREACH_H

#include "common/picture/TComPic.h"

namespace zolt {

// Fixed by the search range and the CTU size alone, never by how many pictures are coded at once,
// so that the stream is the same for every thread layout. A vector whose vertical component is at
// most maxMvY reads, with the 8-tap filter's four lines below the block (the chroma 4-tap filter
// reads less), no line of CTU row r + rows below its unsettled lines (which become final only with
// the row below it) for a block in row r; one whose horizontal component is at most maxMvX reads
// no column right of CTU column c + columns, nor its unsettled columns. Those parts of a reference
// must be final before the CTU at (r, c) is coded; everything above and to the left of them is
// final by then as well.
struct MotionReach
{
    int rows;        // reference CTU rows below the current one that motion may read
    int columns;     // reference CTU columns right of the current one that motion may read
    int maxDownMv;   // downward limit of every integer search window, in samples
    int maxRightMv;  // rightward limit of every integer search window, in samples
    int maxMvY;      // largest vertical component of any vector used, in quarter samples
    int maxMvX;      // largest horizontal component of any vector used, in quarter samples

    static MotionReach forSearchRange(int searchRange, int ctuWidth, int ctuHeight)
    {
        MotionReach r;
        r.rows = (searchRange + 4 + ctuHeight - 1) / ctuHeight;
        // the rows waited for anyway: a window as deep as they allow, less the filter taps and the
        // unsettled lines
        r.maxDownMv = r.rows * ctuHeight - 4 - TComPic::UNSETTLED_LINES;
        r.maxMvY = 4 * r.maxDownMv + 3;
        // horizontal motion gets one CTU beyond the search range: each column waited for lengthens the
        // chain of waits from picture to picture by a CTU, but a window cut at the range's own column
        // costs fast pans several per cent of their rate
        r.columns = (searchRange + 4 + ctuWidth - 1) / ctuWidth + 1;
        r.maxRightMv = r.columns * ctuWidth - 4 - TComPic::UNSETTLED_COLUMNS;
        r.maxMvX = 4 * r.maxRightMv + 3;
        return r;
    }
};

} // namespace zolt

#endif // ZOLT_MOTIONREACH_H
