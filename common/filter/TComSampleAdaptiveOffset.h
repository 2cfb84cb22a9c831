// SAO parameter records of a picture and the band and edge offset filters, CTU by CTU or whole picture.
#ifndef ZOLT_TCOMSAMPLEADAPTIVEOFFSET_H
#define ZOLT_TCOMSAMPLEADAPTIVEOFFSET_H

#include <cstdint>
#include <vector>

#include "common/base/common.h"
#include "common/filter/TComSaoParam.h"

namespace zolt {

class TComPic;
class TComDataCU;

enum
{
    SAO_NUM_TYPES     = 5,    // four edge classes and the band type
    SAO_NUM_OFFSETS   = 4,    // offsets coded per CTU and component
    SAO_NUM_BANDS     = 32,
    SAO_NUM_CLASSES   = 33,   // statistics index: 1..4 edge categories, 1..32 bands; 0 unused
    SAO_MAX_SPLIT     = 4     // deepest level of the picture quad-tree
};

// One region of the picture quad-tree used by the picture-based decision.
typedef struct _SaoQTPart
{
    int     bestType;
    int     offsetCount;
    int     bandPosition;
    int     offsets[SAO_NUM_OFFSETS];
    int     startCUX, startCUY, endCUX, endCUY;   // inclusive CTU column and row ranges
    int     partIdx, partLevel, partCol, partRow;
    int     downPartsIdx[4];                      // -1 at the deepest level
    int     upPartIdx;                            // -1 at the root
    bool    split;
    bool    processed;
    double  minCost;
    int64_t minDist;
    int     minRate;
} SaoQTPart;

// SAO state of one picture: per-component quad-tree parts and per-CTU records in raster order.
struct SAOParam
{
    bool         saoFlag[2];        // luma, chroma
    SaoQTPart*   parts[3];
    int          maxSplitLevel;
    bool         oneUnitFlag[3];    // every CTU uses the first CTU's parameters
    SaoLcuParam* lcuParams[3];
    int          ctuRows;
    int          ctuColumns;
};

class TComSampleAdaptiveOffset
{
public:

    TComSampleAdaptiveOffset();
    virtual ~TComSampleAdaptiveOffset();

    // The deblocked copy and block buffer for the picture geometry; false when memory runs out.
    bool create(int picWidth, int picHeight, int ctuWidth, int ctuHeight);
    void destroy();

    // Parts of every level with their geometry, and the per-CTU records; freed by TComPicSym.
    void allocSaoParam(SAOParam* param) const;
    void resetSAOParam(SAOParam* param) const;
    static void resetSaoUnit(SaoLcuParam* unit);

    // Attaches the picture whose reconstruction is filtered, giving it SAO records when it has none.
    void createPicSaoInfo(TComPic* pic);
    TComPic* getPic() const { return m_pic; }

    // Classification reads the deblocked samples from a copy (saveDeblocked), so the CTUs and parts
    // of CTUs can be filtered in any order once the copy holds the samples around them; a merged CTU
    // applies its left or upper neighbour's parameters, as a decoder does, so a CTU comes after them.
    // Keeps a rectangle of one component's deblocked samples (plane coordinates) for the classification.
    void saveDeblocked(int comp, int x, int y, int w, int h);
    void saveDeblockedPicture();
    // Luma columns [xFrom, xTo) and lines [yFrom, yTo) of one CTU of one component (0 luma, 1 Cb, 2
    // Cr; chroma halves them), clipped to the picture.
    void processSaoUnit(const SaoLcuParam* params, int row, int col, int comp, int xFrom, int xTo, int yFrom, int yTo);
    // Every CTU of one row of one component, in order; with oneUnit every CTU uses params[0].
    void processSaoUnitRow(const SaoLcuParam* params, int row, int comp, bool oneUnit = false);
    // Every row of one component; with oneUnit every CTU uses params[0].
    void processSaoUnitAll(const SaoLcuParam* params, bool oneUnit, int comp);

    // Puts back the samples of PCM CUs (when their loop filtering is disabled) and of lossless CUs.
    void PCMLFDisableProcess(TComPic* pic);
    void xPCMCURestoration(TComDataCU* cu, uint32_t absPartIdx, uint32_t depth);

    int getCtuColumns() const   { return m_ctuColumns; }
    int getCtuRows() const      { return m_ctuRows; }
    int getMaxSplitLevel() const { return m_maxSplitLevel; }
    int getNumParts() const     { return m_numParts; }

protected:

    struct Plane
    {
        pixel* base;   // first visible sample
        int    stride;
        int    width, height;          // visible size of the plane
        int    ctuWidth, ctuHeight;
    };

    Plane planeOf(int comp) const;
    void  xProcessUnit(const SaoLcuParam* params, int row, int col, int comp, bool oneUnit, int xFrom, int xTo,
                       int yFrom, int yTo);
    void  xBuildTables(const SaoLcuParam& p);
    void  xApplyBand(const Plane& pl, int x0, int y0, int w, int h) const;
    void  xApplyEdge(const Plane& pl, int type, int comp, int x0, int y0, int w, int h);
    pixel* xDeblocked(int comp) const        { return m_deblocked[comp]; }
    void  xPCMSampleRestoration(TComDataCU* cu, uint32_t absPartIdx, uint32_t depth, int comp);

    static int xPartIndex(int level, int row, int col) { return col + (row << level) + ((1 << (2 * level)) - 1) / 3; }
    void  initSAOParam(SAOParam* param, int level, int row, int col, int parent,
                       int startX, int endX, int startY, int endY, int comp) const;

    TComPic* m_pic;
    int      m_picWidth, m_picHeight;
    int      m_ctuWidth, m_ctuHeight;
    int      m_ctuColumns, m_ctuRows;
    int      m_maxSplitLevel;
    int      m_numParts;

    pixel    m_bandLookup[256];          // band offset: sample value to filtered value
    int      m_edgeOffsets[5];           // edge offset by 2 + sign sum (index 2 is the flat category)

    const SaoLcuParam* m_tablesOf;       // the parameters the offset tables were built from
    pixel*   m_deblocked[3];             // per component: the deblocked picture, without margins
    pixel*   m_block;                    // unfiltered CTU with a one-sample border
    int      m_blockStride;
    std::vector<const SaoLcuParam*> m_effective[3];   // parameters each CTU applied, in raster order

private:

    TComSampleAdaptiveOffset(const TComSampleAdaptiveOffset&) = delete;
    TComSampleAdaptiveOffset& operator=(const TComSampleAdaptiveOffset&) = delete;
};

} // namespace zolt

#endif // ZOLT_TCOMSAMPLEADAPTIVEOFFSET_H
