// Forward and inverse transform with quantisation, sign hiding and rate-distortion optimised quantisation.
#ifndef ZOLT_TCOMTRQUANT_H
#define ZOLT_TCOMTRQUANT_H

#include "common/base/common.h"
#include "common/base/TypeDef.h"

namespace zolt {

class TComDataCU;
struct FlatQuantTables;

// Bit-cost estimates of the residual syntax, in 1/32768 bit; [context][bin value].
struct estBitsSbacStruct
{
    int32_t sigCgBits[2][2];     // coded_sub_block_flag of the component
    int32_t sigBits[42][2];      // sig_coeff_flag, relative to the component's first context
    int32_t lastXBits[32];       // cost of each last_sig_coeff_x_prefix value
    int32_t lastYBits[32];       // cost of each last_sig_coeff_y_prefix value
    int32_t gt1Bits[24][2];      // coeff_abs_level_greater1_flag, relative to the component's first context
    int32_t gt2Bits[6][2];       // coeff_abs_level_greater2_flag, relative to the component's first context
    int32_t cbfBits[10][2];      // QT cbf contexts: luma 0..4, chroma 5..9
    int32_t rootCbfBits[1][2];   // rqt_root_cbf context

    // What the estimates were made from (the estimator's residual context bytes, block size and
    // component), so that asking again from an unchanged coder state costs only a comparison.
    uint8_t sourceContexts[320];
    int     sourceWidth;         // 0: nothing estimated yet (value-initialise the struct)
    int     sourceHeight;
    bool    sourceLuma;
};

// What quantisation needs to know about the CU holding a transform block.
struct TUQuantInfo
{
    bool     intra;              // intra CU: DST for 4x4 luma, scaling list choice
    bool     iSlice;             // rounding offset of the plain quantiser
    bool     transquantBypass;   // cu_transquant_bypass_flag
    bool     signHiding;         // sign_data_hiding_flag of the PPS
    uint32_t scanIdx;            // 0 diagonal, 1 horizontal, 2 vertical
    uint32_t cbfCtx;             // index into cbfBits of the block's cbf
    bool     rootCbf;            // the empty block is priced by rqt_root_cbf instead of the cbf
};

struct QpParam
{
    int qp;
    int per;
    int rem;
};

class TComTrQuant
{
public:

    enum { NUM_SIZES = 4, NUM_LISTS = 6, NUM_REMS = 6 };
    enum { MAX_PER = 51 / 6 };   // QP / 6 of the highest QP, luma or chroma
    static const uint32_t NO_MODE = 65535;   // invtransformNxN mode of blocks that are not intra luma

    TComTrQuant();
    ~TComTrQuant();

    // RDOQ work buffers; false when memory runs out.
    bool create();
    void destroy();

    void init(bool useRDOQ, bool useRDOQTS);
    // Plain quantisation for every block until resumed (for trials whose winner is quantised again).
    void suspendRdoq(bool suspended) { m_rdoqSuspended = suspended; }
    bool rdoqSuspended() const { return m_rdoqSuspended; }

    void setQPforQuant(int qp, TextType ttype, int qpBdOffset, int chromaQpOffset);
    const QpParam& getQpParam() const { return m_qpParam; }

    // One lambda per plane: Cb and Cr may carry different QP offsets and so different distortion weights.
    void setLambdas(const double lambda[3]) { std::copy(lambda, lambda + 3, m_planeLambda); }
    void selectLambda(int plane) { m_lambda = m_planeLambda[plane]; }
    void setLambdaValue(double lambda) { m_lambda = lambda; }
    double getLambda() const { return m_lambda; }

    // The CU facts of the transform block at absPartIdx.
    static TUQuantInfo getTUQuantInfo(TComDataCU *cu, uint32_t absPartIdx, uint32_t width, TextType ttype);

    // Residual -> levels (raster order); returns the sum of the level magnitudes.
    uint32_t transformNxN(TComDataCU *cu, int16_t *residual, uint32_t stride, int32_t *coeff, uint32_t width,
                          uint32_t height, TextType ttype, uint32_t absPartIdx, int32_t *lastPos,
                          bool useTransformSkip = false);
    uint32_t transformNxN(const TUQuantInfo &tu, int16_t *residual, uint32_t stride, int32_t *coeff, uint32_t width,
                          uint32_t height, TextType ttype, int32_t *lastPos, bool useTransformSkip = false);

    // Levels -> residual. mode is the intra luma direction, NO_MODE otherwise; lastPos 0 means DC only.
    void invtransformNxN(bool transQuantBypass, uint32_t mode, int16_t *residual, uint32_t stride, int32_t *coeff,
                         uint32_t width, uint32_t height, int scalingListType, bool useTransformSkip = false,
                         int lastPos = -1);

    // The coefficients at the end of a scan whose nearest level is zero, at the current QP, and their uncoded
    // cost summed from the end of the scan, as RDOQ's level loop continues the sum; dstCoeff is cleared.
    // listId: scaling list (intra 0..2, inter 3..5, by component).
    struct ZeroTail
    {
        int last;       // scan position of the last coefficient with a non-zero nearest level, -1 if none
        double cost;    // uncoded cost of the coefficients after it
    };
    ZeroTail zeroTail(const int32_t *srcCoeff, int32_t *dstCoeff, uint32_t log2TrSize, uint32_t listId,
                      const uint32_t *scan, const uint32_t *groupOrder);

    // Uncoded cost of a squared coefficient in the level domain, in rate units (2^15 per bit): 2^15 over the
    // square of the transform's scaling 2^(5 - sizeId).
    static double zeroCostUnit(uint32_t sizeId) { return (double)(1u << (5 + 2 * sizeId)); }

    // Coefficient contexts shared with the residual syntax writer (no object state).
    static int calcPatternSigCtx(const uint32_t *groupFlags, uint32_t cgX, uint32_t cgY, int width, int height);
    // sig_coeff_flag contexts of one coefficient group: ctx = map[4 * (y & 3) + (x & 3)] + offset, except the
    // DC position of the block, whose context is 0. Looked up per coefficient by RDOQ and the residual writer.
    struct SigCtxMap
    {
        const uint8_t *map;
        int offset;
    };
    static SigCtxMap sigCtxMap(int patternSigCtx, uint32_t scanIdx, bool firstGroup, int log2BlockSize, TextType ttype)
    {
        static const uint8_t ctxIdxMap4x4[16] = { 0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8 };
        // By the pattern of coded neighbour groups (right + 2 * below).
        static const uint8_t patternMap[4][16] = {
            { 2, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0 },
            { 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0 },
            { 2, 1, 0, 0, 2, 1, 0, 0, 2, 1, 0, 0, 2, 1, 0, 0 },
            { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2 },
        };
        if (log2BlockSize == 2)
            return SigCtxMap{ ctxIdxMap4x4, 0 };
        if (ttype == TEXT_LUMA)
            return SigCtxMap{ patternMap[patternSigCtx],
                              (firstGroup ? 0 : 3) + (log2BlockSize == 3 ? (scanIdx == 0 ? 9 : 15) : 21) };
        return SigCtxMap{ patternMap[patternSigCtx], log2BlockSize == 3 ? 9 : 12 };
    }
    static int getSigCtxInc(int patternSigCtx, uint32_t scanIdx, int posX, int posY, int log2BlockSize,
                            TextType ttype)
    {
        if (posX + posY == 0)
            return 0;
        const SigCtxMap m = sigCtxMap(patternSigCtx, scanIdx, (posX >> 2) + (posY >> 2) == 0, log2BlockSize, ttype);
        return m.map[4 * (posY & 3) + (posX & 3)] + m.offset;
    }
    static int getSigCoeffGroupCtxInc(const uint32_t *groupFlags, uint32_t cgX, uint32_t cgY, int width,
                                      int height);
    // Whether the 4x4 coefficient group at block (rows stride apart) holds a level: its four rows tell sooner
    // than its scan.
    static bool groupHasLevel(const int32_t *block, intptr_t stride)
    {
        int32_t any = 0;
        for (int y = 0; y < 4; y++)
            any |= block[y * stride] | block[y * stride + 1] | block[y * stride + 2] | block[y * stride + 3];
        return any != 0;
    }

    // Plain sign hiding: per group, makes the level parity signal the sign of the first level by the
    // cheapest one-step change, judged by the rounding remainders deltaU (1/256 step).
    static void signBitHidingHDQ(int32_t *qCoef, const int32_t *coef, const uint32_t *scan, const int32_t *deltaU,
                                 int width, int height);

    // The rate estimates RDOQ reads for blocks of this width and component, made current; the caller refreshes
    // them before RDOQ. One table per block size and component keeps each valid while trials alternate.
    estBitsSbacStruct *selectEstimates(uint32_t width, bool luma)
    {
        m_estBitsSbac = &m_estimates[2 * (uint32_t)__builtin_ctz(width >> 2) + (luma ? 1 : 0)];
        return m_estBitsSbac;
    }

    estBitsSbacStruct *m_estBitsSbac;   // the current rate estimates

private:

    estBitsSbacStruct *m_estimates;    // 4x4 to 32x32, chroma and luma

    struct LevelState;

    uint32_t xQuant(const TUQuantInfo &tu, int32_t *src, int32_t *dst, uint32_t width, uint32_t height,
                    TextType ttype, int32_t *lastPos, bool useTransformSkip);
    uint32_t xRateDistOptQuant(const TUQuantInfo &tu, int32_t *srcCoeff, int32_t *dstCoeff, uint32_t width,
                               uint32_t height, TextType ttype, int32_t *lastPos);
    template<int log2N>
    uint32_t xRdoqSized(const TUQuantInfo &tu, int32_t *srcCoeff, int32_t *dstCoeff, TextType ttype,
                        int32_t *lastPos);
    void xRdoqSignHiding(int32_t *dstCoeff, const int32_t *srcCoeff, const uint32_t *scan, uint32_t numGroups,
                         uint32_t width);

    int levelRate(const LevelState &s, uint32_t level) const;
    int hideRate(const LevelState &s, uint32_t level) const;
    int greaterFlagsRate(const LevelState &s) const;
    int lastRate(uint32_t posX, uint32_t posY, uint32_t scanIdx) const;

    // Per-coefficient scales of a block size, scaling list and QP remainder (every list is flat).
    const int32_t *quantCoef(uint32_t sizeId, uint32_t listId, int rem) const;
    const int32_t *dequantCoef(uint32_t sizeId, uint32_t listId, int rem) const;
    const double *errScale(uint32_t sizeId, uint32_t listId, int rem) const;
    bool zeroCostExact(uint32_t sizeId, int rem) const;

    QpParam m_qpParam;
    double  m_lambda;
    double  m_planeLambda[3];
    bool    m_useRDOQ;
    bool    m_useRDOQTS;
    bool    m_rdoqSuspended;
    bool    m_scalingListEnabled;

    const FlatQuantTables &m_tables;   // shared by every quantiser

    // Scratch of one call.
    int32_t *m_tmpCoeff;     // 32x32 transform output / dequantised levels
    int32_t *m_quantDelta;   // rounding remainder per coefficient, 1/256 step
    int32_t *m_rateUp;       // RDOQ sign hiding: rate change of +1, per raster position
    int32_t *m_rateDown;     // rate change of -1
    int32_t *m_sigRateDiff;  // sig flag 1 minus sig flag 0
    double  *m_costLevel;    // per scan position
    double  *m_costZero;
    double  *m_costSigFlag;
};

} // namespace zolt

#endif // ZOLT_TCOMTRQUANT_H
