// Half-resolution copy of a picture: four half-sample planes for the lookahead's motion search, and
// the lookahead's slice-type decision.
#ifndef ZOLT_LOWRES_H
#define ZOLT_LOWRES_H

#include "common/picture/MotionReference.h"

namespace zolt {

class TComPic;
class TComPicYuv;

// Decided slice types of the lookahead (0 = undecided).
enum LowresSliceType
{
    ZOLT_TYPE_AUTO = 0,
    ZOLT_TYPE_IDR = 1,
    ZOLT_TYPE_I = 2,
    ZOLT_TYPE_P = 3,
    ZOLT_TYPE_BREF = 4,
    ZOLT_TYPE_B = 5
};

// lowresPlanes: full-sample, horizontal, vertical and diagonal half-sample planes, each with the source's
// luma margins; fpelPlane is the first.
struct Lowres : public ReferencePlanes
{
    Lowres() = default;
    ~Lowres() { destroy(); }

    // Allocates the planes for the picture's source size; false when out of memory.
    bool create(TComPic *pic, int bframes);
    // Extends the source's luma margins, builds the four planes from it and extends theirs.
    void init(TComPicYuv *orig);
    void destroy();

    pixel *planeBuffers[4] = {};
    int  lowresWidth = 0;
    int  lowresHeight = 0;
    int  poc = 0;
    int  sliceType = ZOLT_TYPE_AUTO;
    int  maxBFrames = 0;
    bool intraDone = false;

private:
    int  m_padX = 0, m_padY = 0;

    Lowres(const Lowres &) = delete;
    Lowres &operator=(const Lowres &) = delete;
};

} // namespace zolt

#endif // ZOLT_LOWRES_H
