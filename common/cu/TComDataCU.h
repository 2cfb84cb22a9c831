// Coding decisions of one CTU or CU per 4x4 partition unit, with neighbour access and derived contexts.
#ifndef ZOLT_TCOMDATACU_H
#define ZOLT_TCOMDATACU_H

#include <vector>

#include "common/base/common.h"
#include "common/base/TypeDef.h"
#include "common/cu/TComMotionInfo.h"

namespace zolt {

class TComPic;
class TComSlice;
class TComPattern;

// Plane index of the cbf and transform-skip arrays for a TextType.
extern const uint8_t g_convertTxtTypeToIdx[4];

enum SGUBorderID
{
    SGU_L = 0,
    SGU_R,
    SGU_T,
    SGU_B,
    SGU_TL,
    SGU_TR,
    SGU_BL,
    SGU_BR,
    NUM_SGU_BORDER
};

// Border availability of the coded part of one CTU, for SAO at picture edges.
struct NDBFBlockInfo
{
    int      sliceId;
    uint32_t firstPart;
    uint32_t lastPart;
    uint32_t widthInParts;
    uint32_t heightInParts;
    uint32_t x, y;
    uint32_t width, height;
    bool     isBorderAvailable[NUM_SGU_BORDER];
    bool     allBordersAvailable;

    NDBFBlockInfo() : sliceId(0), firstPart(0), lastPart(0), widthInParts(0), heightInParts(0), x(0), y(0),
        width(0), height(0), isBorderAvailable(), allBordersAvailable(false) {}
};

// Largest merge list, and the size of every finished AMVP list.
const int MRG_MAX_NUM_CANDS = 5;
const int AMVP_MAX_NUM_CANDS = 2;

// Bins of merge index i in a list of numCands (truncated unary: the last index has no terminating bin).
inline uint32_t mergeIndexBits(int i, int numCands)
{
    return (uint32_t)(i == numCands - 1 ? i : i + 1);
}

// An AMVP list: up to three candidates while it is built, two when finished.
struct AMVPInfo
{
    MV  candMvs[AMVP_MAX_NUM_CANDS + 1];
    int candCount;
};

// Sample buffers a record may own besides its per-partition arrays.
enum CUBuffers
{
    CU_COEFFICIENTS = 1,   // without them the record's coefficients live where bindCoefficients points
    CU_PCM_SAMPLES  = 2    // only where PCM coding is on
};

class TComDataCU
{
public:
    TComDataCU();
    ~TComDataCU();
    TComDataCU(const TComDataCU &) = delete;
    TComDataCU &operator=(const TComDataCU &) = delete;

    // Arrays for numPartitions units and the buffers (CUBuffers) for a width x height CU; false when memory
    // runs out.
    bool create(uint32_t numPartitions, uint32_t width, uint32_t height, int mvUnitSize,
                int buffers = CU_COEFFICIENTS);
    void destroy();
    // A record made without CU_COEFFICIENTS keeps its coefficients in coeffs (width * height * 3 / 2 values
    // that outlive their use through this record), or has none with null.
    void bindCoefficients(int32_t *coeffs);

    // ---- Initialisation and copying ----
    void initCU(TComPic *pic, uint32_t cuAddr);
    void initEstData(uint32_t depth, int qp);
    void initSubCU(TComDataCU *parent, uint32_t partUnitIdx, uint32_t depth, int qp);
    // Another record of the CU other is bound to (same position and neighbours), reset for a trial.
    void initSameCU(const TComDataCU *other, uint32_t depth, int qp);
    void copyPartFrom(TComDataCU *src, uint32_t partUnitIdx, uint32_t depth, bool addCost = true);
    void copyToPic(uint32_t depth);
    void copyToPic(uint32_t depth, uint32_t partIdx, uint32_t trDepth);

    // ---- Scalars ----
    TComPic *getPic() const { return m_pic; }
    TComSlice *getSlice() const { return m_slice; }
    void setSlice(TComSlice *slice) { m_slice = slice; }
    uint32_t getAddr() const { return m_cuAddr; }
    uint32_t getZorderIdxInCU() const { return m_absIdxInLCU; }
    uint32_t getSCUAddr() const;
    uint32_t getCUPelX() const { return m_cuPelX; }
    uint32_t getCUPelY() const { return m_cuPelY; }
    uint32_t getTotalNumPart() const { return m_numPartitions; }
    int getMvUnitSize() const { return m_unitSize; }
    int getMvUnitMask() const { return m_unitMask; }

    static constexpr uint64_t NO_COST = UINT64_MAX >> 1;   // no mode tried yet
    uint64_t m_totalCost;
    uint32_t m_totalDistortion;
    uint32_t m_totalBits;
    uint64_t getTotalCost() const { return m_totalCost; }
    uint32_t getTotalDistortion() const { return m_totalDistortion; }
    uint32_t getTotalBits() const { return m_totalBits; }
    void setTotalCost(uint64_t v) { m_totalCost = v; }
    void setTotalDistortion(uint32_t v) { m_totalDistortion = v; }
    void setTotalBits(uint32_t v) { m_totalBits = v; }

    TComDataCU *getCULeft() const { return m_cuLeft; }
    TComDataCU *getCUAbove() const { return m_cuAbove; }
    TComDataCU *getCUAboveLeft() const { return m_cuAboveLeft; }
    TComDataCU *getCUAboveRight() const { return m_cuAboveRight; }
    TComDataCU *getCUColocated(int list) const { return m_cuColocated[list]; }
    TComPattern *getPattern() { return m_pattern; }
    std::vector<NDBFBlockInfo> *getNDBFilterBlocks() { return &m_vNDFBlock; }

    // ---- Per-partition arrays (absPartIdx relative to this object; depth is the absolute CU depth) ----
    bool *getSkipFlag() { return m_skipFlag; }
    bool getSkipFlag(uint32_t idx) const { return m_skipFlag[idx]; }
    bool isSkipped(uint32_t idx) const { return m_skipFlag[idx]; }
    void setSkipFlagSubParts(bool skip, uint32_t absPartIdx, uint32_t depth);

    int8_t *getPredictionMode() { return m_predModes; }
    PredMode getPredictionMode(uint32_t idx) const { return (PredMode)m_predModes[idx]; }
    bool isIntra(uint32_t idx) const { return m_predModes[idx] == MODE_INTRA; }
    void setPredModeSubParts(PredMode mode, uint32_t absPartIdx, uint32_t depth);

    int8_t *getPartitionSize() { return m_partSizes; }
    PartSize getPartitionSize(uint32_t idx) const { return (PartSize)m_partSizes[idx]; }
    void setPartSizeSubParts(PartSize size, uint32_t absPartIdx, uint32_t depth);

    bool *getCUTransquantBypass() { return m_cuTransquantBypass; }
    bool getCUTransquantBypass(uint32_t idx) const { return m_cuTransquantBypass[idx]; }
    void setCUTransquantBypassSubParts(bool flag, uint32_t absPartIdx, uint32_t depth);
    bool isLosslessCoded(uint32_t absPartIdx) const;

    uint8_t *getDepth() { return m_depth; }
    uint32_t getDepth(uint32_t idx) const { return m_depth[idx]; }
    void setDepthSubParts(uint32_t depth, uint32_t absPartIdx);

    uint8_t *getWidth() { return m_width; }
    uint8_t *getHeight() { return m_height; }
    uint32_t getWidth(uint32_t idx) const { return m_width[idx]; }
    uint32_t getHeight(uint32_t idx) const { return m_height[idx]; }
    void setSizeSubParts(uint32_t width, uint32_t height, uint32_t absPartIdx, uint32_t depth);

    int8_t *getQP() { return m_qp; }
    int getQP(uint32_t idx) const { return m_qp[idx]; }
    void setQPSubParts(int qp, uint32_t absPartIdx, uint32_t depth);
    void setQPSubCUs(int qp, TComDataCU *cu, uint32_t absPartIdx, uint32_t depth, bool &foundNonZeroCbf);

    uint8_t *getTransformIdx() { return m_trIdx; }
    uint32_t getTransformIdx(uint32_t idx) const { return m_trIdx[idx]; }
    void setTrIdxSubParts(uint32_t trIdx, uint32_t absPartIdx, uint32_t depth);

    uint8_t *getTransformSkip(TextType ttype) { return m_transformSkip[g_convertTxtTypeToIdx[ttype]]; }
    uint32_t getTransformSkip(uint32_t idx, TextType ttype) const { return m_transformSkip[g_convertTxtTypeToIdx[ttype]][idx]; }
    void setTransformSkipSubParts(uint32_t useTS, TextType ttype, uint32_t absPartIdx, uint32_t depth);

    uint8_t *getCbf(TextType ttype) { return m_cbf[g_convertTxtTypeToIdx[ttype]]; }
    const uint8_t *getCbf(TextType ttype) const { return m_cbf[g_convertTxtTypeToIdx[ttype]]; }
    uint32_t getCbf(uint32_t idx, TextType ttype) const { return m_cbf[g_convertTxtTypeToIdx[ttype]][idx]; }
    uint32_t getCbf(uint32_t idx, TextType ttype, uint32_t trDepth) const { return (getCbf(idx, ttype) >> trDepth) & 1; }
    void setCbfSubParts(uint32_t cbf, TextType ttype, uint32_t absPartIdx, uint32_t depth);
    bool getQtRootCbf(uint32_t idx) const;

    uint8_t *getLumaIntraDir() { return m_lumaIntraDir; }
    uint32_t getLumaIntraDir(uint32_t idx) const { return m_lumaIntraDir[idx]; }
    void setLumaIntraDirSubParts(uint32_t dir, uint32_t absPartIdx, uint32_t depth);

    uint8_t *getChromaIntraDir() { return m_chromaIntraDir; }
    uint32_t getChromaIntraDir(uint32_t idx) const { return m_chromaIntraDir[idx]; }
    void setChromIntraDirSubParts(uint32_t dir, uint32_t absPartIdx, uint32_t depth);

    bool getIPCMFlag(uint32_t idx) const { return m_iPCMFlags[idx]; }
    void setIPCMFlagSubParts(bool flag, uint32_t absPartIdx, uint32_t depth);

    // Prediction-unit values: write the entries of PU partIdx, which starts at absPartIdx, of the CU
    // at depth (its PartSize must be set first).
    bool getMergeFlag(uint32_t idx) const { return m_bMergeFlags[idx]; }
    void setMergeFlagSubParts(bool merge, uint32_t absPartIdx, uint32_t partIdx, uint32_t depth);
    uint32_t getMergeIndex(uint32_t idx) const { return m_mergeIndex[idx]; }
    void setMergeIndexSubParts(uint32_t mergeIndex, uint32_t absPartIdx, uint32_t partIdx, uint32_t depth);
    uint32_t getInterDir(uint32_t idx) const { return m_interDir[idx]; }
    void setInterDirSubParts(uint32_t dir, uint32_t absPartIdx, uint32_t partIdx, uint32_t depth);
    int getMVPIdx(int list, uint32_t idx) const { return m_mvpIdx[list][idx]; }
    void setMVPIdxSubParts(int mvpIdx, int list, uint32_t absPartIdx, uint32_t partIdx, uint32_t depth);

    TComCUMvField *getCUMvField(int list) { return &m_cuMvField[list]; }
    const TComCUMvField *getCUMvField(int list) const { return &m_cuMvField[list]; }
    // Motion of one entry of cu; MV (0, 0) with refIdx -1 when cu is null.
    static void getMvField(const TComDataCU *cu, uint32_t absPartIdx, int list, TComMvField &field);

    int32_t *getCoeffY() { return m_trCoeffY; }
    int32_t *getCoeffCb() { return m_trCoeffCb; }
    int32_t *getCoeffCr() { return m_trCoeffCr; }
    pixel *getPCMSampleY() { return m_iPCMSampleY; }
    pixel *getPCMSampleCb() { return m_iPCMSampleCb; }
    pixel *getPCMSampleCr() { return m_iPCMSampleCr; }

    // ---- Neighbour access: curPartUnitIdx is CTU-relative; the index written out is relative to
    // the returned object (this CU, the picture's record of this CTU, or a neighbouring CTU). ----
    TComDataCU *getPULeft(uint32_t &lPartUnitIdx, uint32_t curPartUnitIdx,
                          bool bEnforceSliceRestriction = true, bool bEnforceTileRestriction = true);
    TComDataCU *getPUAbove(uint32_t &aPartUnitIdx, uint32_t curPartUnitIdx, bool bEnforceSliceRestriction = true,
                           bool planarAtCtuBoundary = false, bool bEnforceTileRestriction = true);
    TComDataCU *getPUAboveLeft(uint32_t &alPartUnitIdx, uint32_t curPartUnitIdx, bool bEnforceSliceRestriction = true);
    TComDataCU *getPUAboveRight(uint32_t &arPartUnitIdx, uint32_t curPartUnitIdx, bool bEnforceSliceRestriction = true);
    TComDataCU *getPUBelowLeft(uint32_t &blPartUnitIdx, uint32_t curPartUnitIdx, bool bEnforceSliceRestriction = true);
    TComDataCU *getPUAboveRightAdi(uint32_t &arPartUnitIdx, uint32_t curPartUnitIdx, uint32_t partUnitOffset = 1,
                                   bool bEnforceSliceRestriction = true);
    TComDataCU *getPUBelowLeftAdi(uint32_t &blPartUnitIdx, uint32_t curPartUnitIdx, uint32_t partUnitOffset = 1,
                                  bool bEnforceSliceRestriction = true);

    // Left and above neighbours of the quantization group of curAbsIdxInLCU (CTU-relative), from the
    // picture's record of this CTU; null at the CTU's left (top) edge.
    TComDataCU *getQpMinCuLeft(uint32_t &lPartUnitIdx, uint32_t curAbsIdxInLCU);
    TComDataCU *getQpMinCuAbove(uint32_t &aPartUnitIdx, uint32_t curAbsIdxInLCU);
    int getRefQP(uint32_t absPartIdx);
    int getLastCodedQP(uint32_t absPartIdx);
    int getLastValidPartIdx(int absPartIdx) const;

    // ---- Derived values ----
    int getIntraDirLumaPredictor(uint32_t absPartIdx, int *intraDirPred, int *mode = NULL);
    void getAllowedChromaDir(uint32_t absPartIdx, uint32_t *modeList) const;
    uint32_t getCoefScanIdx(uint32_t absPartIdx, uint32_t width, bool isLuma, bool isIntra) const;

    uint32_t getCtxSplitFlag(uint32_t absPartIdx, uint32_t depth);
    uint32_t getCtxSkipFlag(uint32_t absPartIdx);
    uint32_t getCtxInterDir(uint32_t absPartIdx) const { return getDepth(absPartIdx); }
    uint32_t getCtxQtCbf(TextType ttype, uint32_t trDepth) const;

    uint32_t getQuadtreeTULog2MinSizeInCU(uint32_t absPartIdx) const;
    uint32_t getIntraSizeIdx(uint32_t absPartIdx) const;
    // PU count and PU geometry of the CU whose first entry is absPartIdx (this object's CU by
    // default); partAddr is relative to that first entry.
    uint32_t getNumPartInter(uint32_t absPartIdx = 0) const;
    void getPartIndexAndSize(uint32_t partIdx, uint32_t &partAddr, int &width, int &height, uint32_t absPartIdx = 0) const;
    void getPartPosition(uint32_t partIdx, int &x, int &y, int &width, int &height) const;
    void clipMv(MV &mv) const;
    // The limits clipMv applies: the CU may point up to the CTU size plus 7 samples beyond the picture.
    MvBounds getMvClipBounds() const;

    // PU corners as z-order indices (CTU-relative): top-left, top-right, bottom-left, bottom-right.
    void deriveLeftRightTopIdx(uint32_t partIdx, uint32_t &partIdxLT, uint32_t &partIdxRT) const;
    void deriveLeftBottomIdx(uint32_t partIdx, uint32_t &partIdxLB) const;
    void deriveRightBottomIdx(uint32_t partIdx, uint32_t &outPartIdxRB) const;
    void deriveLeftRightTopIdxGeneral(uint32_t absPartIdx, uint32_t partIdx, uint32_t &partIdxLT, uint32_t &partIdxRT) const;
    void deriveLeftBottomIdxGeneral(uint32_t absPartIdx, uint32_t partIdx, uint32_t &partIdxLB) const;
    // Corners of the square block absPartIdx (CU-relative) of size CU >> partDepth.
    void deriveLeftRightTopIdxAdi(uint32_t &partIdxLT, uint32_t &partIdxRT, uint32_t partOffset, uint32_t partDepth) const;
    void deriveLeftBottomIdxAdi(uint32_t &partIdxLB, uint32_t partOffset, uint32_t partDepth) const;

    void setNDBFilterBlockBorderAvailability(uint32_t picWidth, uint32_t picHeight);

    // ---- Motion vector prediction ----
    // Merge list of PU puIdx of the CU starting at absPartIdx: MaxNumMergeCand entries (list 0 and 1 motion
    // in mvFields[2i], mvFields[2i + 1]); derivation may stop once candidate stopAtCand (-1: all) exists.
    void getInterMergeCandidates(uint32_t absPartIdx, uint32_t puIdx, TComMvField *mvFields, uint8_t *interDirs,
                                 int &numMergeCands, int stopAtCand = -1);
    // AMVP list of PU partIdx, whose first entry is partAddr, for one list and reference index.
    void fillMvpCand(uint32_t partIdx, uint32_t partAddr, int list, int refIdx, AMVPInfo *info);
    // An 8x4 or 4x8 PU, which may not be bi-predicted.
    bool isBipredRestriction(uint32_t puIdx) const;

private:
    template<typename T>
    void setSubPart(T value, T *arr, uint32_t absPartIdx, uint32_t depth);
    template<typename T>
    void setPUSubPart(T value, T *arr, uint32_t absPartIdx, uint32_t partIdx, uint32_t depth);
    void resetEntries(uint32_t depth, int qp);
    void copyEntries(TComDataCU *dst, uint32_t dstOffset, uint32_t srcStart, uint32_t count) const;
    TComDataCU *ctuRecord() const;
    uint32_t numPartInCU() const;
    uint32_t numPartInWidth() const;
    bool neighbourSliceMissing(const TComDataCU *ctu, bool enforce) const;
    void xPUCorners(uint32_t puFirst, uint32_t puIdx, uint32_t &lt, uint32_t &rt, uint32_t &lb,
                    int &x, int &y, int &w, int &h) const;
    bool xGetColMVP(int list, int refIdx, int x, int y, MV &mv) const;
    bool xGetTemporalMv(int list, int refIdx, int x, int y, int w, int h, MV &mv) const;

    TComPic     *m_pic;
    TComSlice   *m_slice;
    uint32_t     m_cuAddr;
    uint32_t     m_absIdxInLCU;
    uint32_t     m_cuPelX;
    uint32_t     m_cuPelY;
    uint32_t     m_numPartitions;
    uint32_t     m_allocWidth;
    uint32_t     m_allocHeight;
    int          m_unitSize;
    int          m_unitMask;

    // The one-byte per-partition arrays below are equal slices of m_partBytes, m_allocParts entries
    // each, so they are zeroed and copied slice by slice.
    static const int NUM_PART_BYTE_ARRAYS = 23;
    uint32_t     m_allocParts;
    uint8_t     *m_partBytes;
    bool        *m_skipFlag;
    int8_t      *m_predModes;
    int8_t      *m_partSizes;
    bool        *m_cuTransquantBypass;
    uint8_t     *m_depth;
    uint8_t     *m_width;
    uint8_t     *m_height;
    int8_t      *m_qp;
    uint8_t     *m_trIdx;
    uint8_t     *m_transformSkip[3];
    uint8_t     *m_cbf[3];
    uint8_t     *m_lumaIntraDir;
    uint8_t     *m_chromaIntraDir;
    bool        *m_bMergeFlags;
    uint8_t     *m_mergeIndex;
    uint8_t     *m_interDir;
    int8_t      *m_mvpIdx[2];
    bool        *m_iPCMFlags;
    TComCUMvField m_cuMvField[2];

    bool         m_ownsCoeffs;
    int32_t     *m_trCoeffY;
    int32_t     *m_trCoeffCb;
    int32_t     *m_trCoeffCr;
    pixel       *m_iPCMSampleY;
    pixel       *m_iPCMSampleCb;
    pixel       *m_iPCMSampleCr;

    TComDataCU  *m_cuLeft;
    TComDataCU  *m_cuAbove;
    TComDataCU  *m_cuAboveLeft;
    TComDataCU  *m_cuAboveRight;
    TComDataCU  *m_cuColocated[2];

    std::vector<NDBFBlockInfo> m_vNDFBlock;
    TComPattern *m_pattern;
};

} // namespace zolt

#endif // ZOLT_TCOMDATACU_H
