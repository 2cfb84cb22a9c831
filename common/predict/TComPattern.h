// Intra reference samples: gathering from the reconstruction, availability, substitution and smoothing.
#ifndef ZOLT_TCOMPATTERN_H
#define ZOLT_TCOMPATTERN_H

#include "common/base/common.h"

namespace zolt {

class TComDataCU;

// Row stride of the reference buffers: room for 2 * 64 + 1 samples, rounded up.
#define ADI_BUF_STRIDE 144
// Rows of a reference buffer: unfiltered and filtered parts for a 64x64 block plus slack.
#define ADI_BUF_HEIGHT (3 * (2 * 64 + 1) + 4)
// Size of each linear reference array: corner at N - 1, then 2N samples, for N up to 64, plus
// slack for vector loads.
#define INTRA_REF_LINE (3 * 64 + 32)

// One colour component's region of interest inside the reconstructed picture.
class TComPatternParam
{
public:
    pixel *patternOrigin; // top-left sample of the block
    int    patternStride;
    int    roiWidth;
    int    roiHeight;
    int    offsetLeft;    // 1 when a column exists left of the block
    int    offsetAbove;   // 1 when a row exists above the block

    TComPatternParam() : patternOrigin(NULL), patternStride(0), roiWidth(0), roiHeight(0), offsetLeft(0), offsetAbove(0) {}

    void set(pixel *origin, int stride, int width, int height, int offLeft, int offAbove);
    pixel *getROIOrigin() const { return patternOrigin; }
    pixel *getPatternOrigin() const { return patternOrigin - offsetAbove * patternStride - offsetLeft; }
};

class TComPattern
{
public:
    // Per block size 4..64: smoothed references when min(|mode - 26|, |mode - 10|) exceeds the entry.
    static const uint8_t m_intraFilter[5];

    TComPatternParam m_patternY;
    TComPatternParam m_patternCb;
    TComPatternParam m_patternCr;

    pixel *getROIY() const { return m_patternY.getROIOrigin(); }
    pixel *getROICr() const { return m_patternCr.getROIOrigin(); }
    int getROIYWidth() const { return m_patternY.roiWidth; }

    // Regions from explicit picture pointers (chroma sizes and offsets halved; cstride 0 means
    // half the luma stride).
    void initPattern(pixel *lumaPtr, pixel *cbPtr, pixel *crPtr, int roiWidth, int roiHeight, int stride,
                     int offsetLeft, int offsetAbove, int cstride = 0);
    // Regions of block absPartIdx (CU-relative) of size CU >> partDepth in the reconstruction.
    void initPattern(TComDataCU *cu, uint32_t partDepth, uint32_t absPartIdx);

    // Luma references of block absPartIdx (CU-relative) of size CU >> partDepth into adiBuf:
    // unfiltered part at the origin, filtered part (2N + 1) rows below.
    void initAdiPattern(TComDataCU *cu, uint32_t absPartIdx, uint32_t partDepth, pixel *adiBuf,
                        int strideOrig, int heightOrig);
    // Same, then row 0 and column 0 of both parts copied to the linear arrays (corner at N - 1).
    void initAdiPattern(TComDataCU *cu, uint32_t absPartIdx, uint32_t partDepth, pixel *adiBuf,
                        int strideOrig, int heightOrig, pixel *refAbove, pixel *refAboveFlt,
                        pixel *refLeft, pixel *refLeftFlt);
    // Cb references at the origin of adiBuf, Cr references (2Nc + 1) rows below; never filtered.
    void initAdiPatternChroma(TComDataCU *cu, uint32_t absPartIdx, uint32_t partDepth, pixel *adiBuf,
                              int strideOrig, int heightOrig);
    // Only the references of one plane (chromaId 0 Cb, 1 Cr), at that plane's place in adiBuf.
    void initAdiPatternChromaPlane(TComDataCU *cu, uint32_t absPartIdx, uint32_t partDepth, pixel *adiBuf,
                                   int strideOrig, uint32_t chromaId);

    static pixel *getAdiCbBuf(int chromaSize, pixel *adiBuf) { return adiBuf; }
    static pixel *getAdiCrBuf(int chromaSize, pixel *adiBuf) { return adiBuf + (2 * chromaSize + 1) * ADI_BUF_STRIDE; }

    // Availability of the 4N/unit + 1 reference units of block absPartIdx (CU-relative), in line
    // order: below-left and left from the bottom up, the corner, then above and above-right.
    // Returns the number of available units.
    static int getNeighbourFlags(TComDataCU *cu, uint32_t absPartIdx, uint32_t partDepth, bool *flags);

    // Builds the line of 4N + 1 reference samples (same order as the flags) from a block whose
    // top-left sample is roiOrigin and whose row above starts at above (corner at above[-1]),
    // substituting unavailable units of unitSize samples.
    static void fillReferenceLine(const pixel *roiOrigin, const pixel *above, intptr_t stride, int blkSize,
                                  int unitSize, const bool *flags, int numAvailable, pixel *line);
    // [1 2 1] smoothing of a reference line, or the bilinear ramp for flat 32x32 edges when allowed.
    static void filterReferenceLine(const pixel *line, int blkSize, bool strongAllowed, pixel *filtered);

private:
    static void lineToAdiBuf(const pixel *line, int blkSize, pixel *buf, int stride);
    void fillChromaPlanes(TComDataCU *cu, uint32_t absPartIdx, uint32_t partDepth, pixel *adiBuf, int strideOrig,
                          uint32_t planeMask);
};

} // namespace zolt

#endif // ZOLT_TCOMPATTERN_H
