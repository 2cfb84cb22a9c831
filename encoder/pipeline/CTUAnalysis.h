// Everything the mode decision and entropy estimation of a running CTU row need, lent to the row while it runs.
#ifndef ZOLT_CTUANALYSIS_H
#define ZOLT_CTUANALYSIS_H

#include "encoder/bitstream/TComBitStream.h"
#include "common/base/TComRdCost.h"
#include "common/base/TComRom.h"
#include "common/transform/TComTrQuant.h"
#include "encoder/entropy/TEncBinCABAC.h"
#include "encoder/analysis/TEncCu.h"
#include "encoder/entropy/TEncEntropy.h"
#include "encoder/entropy/TEncSbac.h"
#include "encoder/analysis/TEncSearch.h"
#include "encoder/analysis/motion/MotionReach.h"

namespace zolt {

class TComDataCU;
class TComSlice;
class TEncTop;

// Coefficients of one CTU: luma and both 4:2:0 chroma planes.
inline uint32_t ctuCoefficientCount() { return g_maxCUWidth * g_maxCUHeight * 3 / 2; }

// Depth slots of the RD coders: CU depths 0..g_maxCUDepth.
const int CTU_ANALYSIS_CODER_DEPTHS = 5;

// What a picture sets in the analysis before its rows run: slice QP, lambdas and motion references.
struct AnalysisSetup
{
    int              qp = 0;
    int              cbOffset = 0, crOffset = 0;
    double           lambda[3] = {};   // luma, Cb, Cr
    MotionReference* refs[2][MAX_NUM_REF] = {};
    MotionReach      reach;
};

class CTUAnalysis
{
public:

    CTUAnalysis();
    ~CTUAnalysis() { destroy(); }

    // False when memory runs out; destroy() (also run by the destructor) frees what was allocated.
    bool create(TEncTop* top);
    void destroy();

    // Before a row runs on it: the row's picture settings. Every other state is rebuilt per CTU.
    void prepare(const AnalysisSetup& setup);

    // The running CABAC state of the row: loaded from the row when it starts running, kept by the row when
    // it stops.
    TEncSbac* rowState() { return depthCoders[0][CI_CURR_BEST]; }

    // Mode decision of one CTU, then a counting encode of the decision that advances rowState(). loadFrom:
    // contexts to start from (the row above's store in wavefront mode) or null; saveTo: where to keep the
    // contexts after the CTU, or null.
    void processCU(TComDataCU* cu, TComSlice* slice, TEncSbac* loadFrom, TEncSbac* saveTo);

    uint64_t takeRdEvaluations() { return cuEncoder.takeRdEvaluations(); }

    // Where the CU record of the CTU being analysed keeps its coefficients (ctuCoefficientCount() values).
    int32_t* coefficients() { return m_coefficients; }

private:

    TEncCu              cuEncoder;
    TEncSbac            runningCoder;   // trial encodings of the mode decision (bound to countingCoder)
    TEncBinCABACCounter countingCoder;
    TComBitCounter      bitCounter;
    TComRdCost          rdCost;
    TEncEntropy         entropy;
    TEncSearch          search;
    TComTrQuant         quantiser;

    TEncSbac*            depthCoders[CTU_ANALYSIS_CODER_DEPTHS][CI_NUM];
    TEncBinCABACCounter* depthBinCoders[CTU_ANALYSIS_CODER_DEPTHS][CI_NUM];

    int32_t*            m_coefficients;
    bool                created;

    CTUAnalysis(const CTUAnalysis&) = delete;
    CTUAnalysis& operator=(const CTUAnalysis&) = delete;
};

} // namespace zolt

#endif // ZOLT_CTUANALYSIS_H
