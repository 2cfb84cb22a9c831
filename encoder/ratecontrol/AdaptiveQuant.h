// Variance-based adaptive quantisation: a QP offset per 16x16 block from the energy of its source samples.
#ifndef ZOLT_ADAPTIVEQUANT_H
#define ZOLT_ADAPTIVEQUANT_H

namespace zolt {

class TComPicYuv;

// Side of the blocks that carry a QP offset (the lookahead's 8x8 lowres blocks at full resolution).
const int QP_OFFSET_BLOCK = 16;

// offsets[by * blocksX + bx] = strength * (log2 E - mean of log2 E over the picture), E the AC energy (sum of
// squared differences from the mean) of the block's luma and of its two 8x8 chroma blocks, each scaled to a
// whole block where the coded picture cuts it. Flat blocks get negative offsets, detailed ones positive.
void computeAqOffsets(const TComPicYuv &source, double strength, int blocksX, int blocksY, double *offsets);

} // namespace zolt

#endif // ZOLT_ADAPTIVEQUANT_H
