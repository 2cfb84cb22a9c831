// Deblocking filter: edge and boundary-strength derivation and the luma and chroma edge filters, per CTU.
#ifndef ZOLT_TCOMLOOPFILTER_H
#define ZOLT_TCOMLOOPFILTER_H

#include "common/base/common.h"
#include "common/filter/LoopFilterTables.h"

namespace zolt {

class TComDataCU;
class TComSlice;

// Vertical edges are filtered before horizontal ones; the arrays are indexed by this.
enum DeblockEdgeDir { EDGE_VER = 0, EDGE_HOR = 1 };

// The deblocking switches and offsets a decoder derives for a slice from its header and PPS.
struct DeblockingControl
{
    bool disabled;
    int  betaOffsetDiv2;
    int  tcOffsetDiv2;

    static DeblockingControl of(const TComSlice &slice);
};

class TComLoopFilter
{
public:
    static const uint8_t sm_tcTable[LF_TC_TABLE_SIZE];
    static const uint8_t sm_betaTable[LF_BETA_TABLE_SIZE];

    TComLoopFilter();
    ~TComLoopFilter();

    void create(uint32_t maxCUDepth);
    void destroy();
    // Neighbours in another slice are not filtered against when lfCrossSliceBoundary is false.
    void setCfg(bool lfCrossSliceBoundary) { m_acrossSlices = lfCrossSliceBoundary; }

    // Deblocks every edge of direction dir inside ctu and on its left (EDGE_VER) or top (EDGE_HOR)
    // boundary, in the picture's reconstruction; horizontal edges only in the CTU's luma columns
    // [fromX, toX) (multiples of 4: each 4-column segment is filtered and decided on its own).
    void loopFilterCU(TComDataCU *ctu, int dir, uint32_t fromX = 0, uint32_t toX = ~0u);

    // Boundary strength last derived for the 4x4 unit at z-order idx on its left (EDGE_VER) or top
    // edge; 0 for units whose edge is not filtered.
    uint8_t getBS(int dir, uint32_t idx) const { return m_edgeFlag[dir][idx] ? m_bsFlag[dir][idx] : 0; }

    // Sample filters. src is the first q0 sample of the segment (4 lines for luma); offset steps
    // across the edge (towards q), step along it. A side with noP/noQ set keeps its samples.
    static void edgeFilterLuma(pixel *src, intptr_t offset, intptr_t step, int tc, int beta, bool noP, bool noQ);
    static void edgeFilterChroma(pixel *src, intptr_t offset, intptr_t step, int lines, int tc, bool noP, bool noQ);

private:
    uint32_t m_partCount;
    bool     m_acrossSlices;
    uint8_t *m_bsFlag[2];
    uint8_t *m_edgeFlag[2];
    bool     m_filterLeft;
    bool     m_filterTop;

    // Edges and strengths of the CUs that reach into the CTU's luma columns [fromX, toX).
    void xDeblockCU(TComDataCU *ctu, uint32_t absIdx, uint32_t depth, int dir, uint32_t fromX, uint32_t toX);
    void xSetLoopfilterParam(TComDataCU *ctu, uint32_t absIdx);
    void xSetEdgefilterTU(TComDataCU *ctu, uint32_t absIdx, uint32_t depth, int dir);
    void xSetEdgefilterPU(TComDataCU *ctu, uint32_t absIdx, uint32_t depth, int dir);
    void xSetEdgefilter(int dir, uint32_t absIdx, uint32_t sizeUnits, uint32_t offsetUnits, bool value,
                        bool transformEdge);
    void xSetBS(TComDataCU *ctu, uint32_t absIdx, uint32_t depth, int dir);
    uint8_t xGetBS(TComDataCU *ctu, uint32_t idx, int dir) const;
    TComDataCU *xGetSideP(TComDataCU *ctu, uint32_t idx, int dir, uint32_t &pIdx) const;
    void xFilterEdges(TComDataCU *ctu, int dir, const DeblockingControl &ctrl, uint32_t fromX, uint32_t toX);
    void xEdgeLuma(TComDataCU *ctu, uint32_t idx, int dir, const DeblockingControl &ctrl);
    void xEdgeChroma(TComDataCU *ctu, uint32_t idx, int dir, const DeblockingControl &ctrl);

    TComLoopFilter(const TComLoopFilter &) = delete;
    TComLoopFilter &operator=(const TComLoopFilter &) = delete;
};

} // namespace zolt

#endif // ZOLT_TCOMLOOPFILTER_H
