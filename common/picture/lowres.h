// Half-resolution copy of a picture: four half-sample planes for the lookahead's motion search, and
// the lookahead's slice-type decision.
#ifndef ZOLT_LOWRES_H
#define ZOLT_LOWRES_H

#include "common/picture/MotionReference.h"
#include "common/cu/TComMotionInfo.h"

#include <cstdint>
#include <vector>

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

// Largest distance between a picture and a reference the cost tables keep (bframes 14 plus one).
const int LOWRES_MAX_DISTANCE = 16;

// lowresPlanes: full-sample, horizontal, vertical and diagonal half-sample planes, each with MARGIN samples
// of margin; fpelPlane is the first. The cost tables cache the lookahead's estimates of this picture:
// per (distance to the list-0 reference, distance to the list-1 reference) pair a frame cost, per list
// and distance the motion field of the 8x8 blocks.
struct Lowres : public ReferencePlanes
{
    Lowres() = default;
    ~Lowres() { destroy(); }

    // Allocates the tables and, with withPlanes, the planes for the picture's source size; false when
    // out of memory. Without planes nothing can be estimated: for streams that never ask for a cost.
    bool create(TComPic *pic, int bframes, bool withPlanes);
    // Extends the source's luma margins, builds the four planes (when there are any) from it and extends
    // theirs; forgets every cached cost.
    void init(TComPicYuv *orig);
    void destroy();

    // The lookahead's vectors stay within one 8x8 block beyond the picture (whose last block row and column
    // may overhang it by 7 more), plus interpolation and the wider reads of the vector kernels; the
    // full-resolution margins would be several times that.
    static constexpr int MARGIN = 32;
    static constexpr int64_t NOT_COMPUTED = -1;
    int64_t &frameCost(int d0, int d1) { return m_frameCost[d0 * (maxBFrames + 2) + d1]; }
    // Motion field and search costs of list l at distance d (1 .. maxBFrames + 1), one entry per block.
    MV  *mvField(int l, int d) { return &m_mvField[l][(size_t)(d - 1) * blockCount]; }
    int *mvCost(int l, int d)  { return &m_mvCost[l][(size_t)(d - 1) * blockCount]; }
    bool &searched(int l, int d) { return m_searched[l][d - 1]; }

    pixel *planeBuffers[4] = {};
    int  lowresWidth = 0;
    int  lowresHeight = 0;
    int  poc = 0;
    int  sliceType = ZOLT_TYPE_AUTO;
    int  maxBFrames = 0;
    bool intraDone = false;
    bool bKeyframe = false;       // decided I picture (every I picture starts a GOP)
    int  layer = 0;               // pyramid layer: 0 for I and P pictures, 1 and up for B pictures
    // log2(1 + cost the following pictures reuse of this one / its intra cost), from the lookahead (CRF)
    double propagation = 0;
    int  widthInBlocks = 0;       // 8x8 lowres blocks
    int  heightInBlocks = 0;
    int  blockCount = 0;
    std::vector<int> intraCost;   // best intra SATD of each block
    // Per block (16x16 samples of the picture): QP offsets of adaptive quantisation and of the lookahead's
    // reuse (cutree), and the cost later pictures reuse of the block (the cutree walk's accumulator).
    std::vector<double> qpAqOffset;
    std::vector<double> qpCutreeOffset;
    std::vector<double> reusedCost;
    int  intraBlockCount[LOWRES_MAX_DISTANCE] = {};   // per list-0 distance: blocks where intra won

private:
    std::vector<int64_t> m_frameCost;
    std::vector<MV>  m_mvField[2];
    std::vector<int> m_mvCost[2];
    bool m_searched[2][LOWRES_MAX_DISTANCE] = {};

    Lowres(const Lowres &) = delete;
    Lowres &operator=(const Lowres &) = delete;
};

} // namespace zolt

#endif // ZOLT_LOWRES_H
