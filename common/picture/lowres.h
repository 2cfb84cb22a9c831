// Half-resolution copy of a picture with the lookahead's slice-type decision and cost caches.
#ifndef ZOLT_LOWRES_H
#define ZOLT_LOWRES_H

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

// Only the decision fields exist until the lowres cost estimation lands; the planes and cost
// tables are added with it.
struct Lowres
{
    int  poc = 0;
    int  sliceType = ZOLT_TYPE_AUTO;
    int  maxBFrames = 0;
    bool intraDone = false;

    void create(TComPic *pic, int bframes) { maxBFrames = bframes; }
    void init(TComPicYuv *orig)
    {
        intraDone = false;
        sliceType = ZOLT_TYPE_AUTO;
    }
    void destroy() {}
};

} // namespace zolt

#endif // ZOLT_LOWRES_H
