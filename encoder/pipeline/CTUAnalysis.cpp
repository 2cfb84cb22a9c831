// CTU analysis objects: coders, search and CU encoder of a running row, and the per-CTU analysis step.
#include "encoder/pipeline/CTUAnalysis.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComSlice.h"
#include "encoder/pipeline/TEncTop.h"

namespace zolt {

// Wires the coders, search and CU encoder of one analysis object together, then takes each CTU
// through two passes. compressCU() decides the modes with runningCoder as the entropy coder, and
// encodeCU() codes the result on rowState(), whose contexts carry over to the next CTU. The coders
// share one bit counter, and prepare() has to set QP, lambdas and references before processCU().
CTUAnalysis::CTUAnalysis() : m_coefficients(NULL), created(false)
{
    for (int d = 0; d < CTU_ANALYSIS_CODER_DEPTHS; d++)
        for (int s = 0; s < CI_NUM; s++)
        {
            depthCoders[d][s] = NULL;
            depthBinCoders[d][s] = NULL;
        }
}

bool CTUAnalysis::create(TEncTop* top)
{
    const zolt_param_t* param = &top->param;
    created = true;   // destroy() frees whatever the steps below got
    runningCoder.init(&countingCoder);
    runningCoder.setBitstream(&bitCounter);
    quantiser.init(param->bEnableRDOQ, param->bEnableRDOQTS);
    m_coefficients = (int32_t*)zolt_malloc(sizeof(int32_t) * ctuCoefficientCount());
    if (!m_coefficients || !quantiser.create())
        return false;
    // The bound is inclusive, so g_maxCUDepth may be at most 4 to fit the five slots; slots beyond
    // it stay NULL, which destroy() can delete harmlessly.
    for (uint32_t d = 0; d <= g_maxCUDepth; d++)
        for (int s = 0; s < CI_NUM; s++)
        {
            depthBinCoders[d][s] = new TEncBinCABACCounter;
            depthCoders[d][s] = new TEncSbac;
            depthCoders[d][s]->init(depthBinCoders[d][s]);
            depthCoders[d][s]->setBitstream(&bitCounter);
        }
    if (!search.init(param, &rdCost, &quantiser, &entropy, depthCoders, &runningCoder) ||
        !cuEncoder.create(g_maxCUDepth, g_maxCUWidth, top->usePCM))
        return false;
    cuEncoder.init(param, &search, &rdCost, &entropy, depthCoders, &runningCoder);
    return true;
}

void CTUAnalysis::destroy()
{
    // Makes a repeated call do nothing, such as an explicit destroy() followed by the destructor.
    if (!created)
        return;
    cuEncoder.destroy();
    search.destroy();
    quantiser.destroy();
    ZOLT_FREE(m_coefficients);
    for (int d = 0; d < CTU_ANALYSIS_CODER_DEPTHS; d++)
        for (int s = 0; s < CI_NUM; s++)
        {
            delete depthCoders[d][s];
            delete depthBinCoders[d][s];
            depthCoders[d][s] = NULL;
            depthBinCoders[d][s] = NULL;
        }
    created = false;
}

void CTUAnalysis::prepare(const AnalysisSetup& setup)
{
    rdCost.setChromaDistortionWeights(setup.qp, setup.cbOffset, setup.crOffset);
    search.setQPLambda(setup.qp, setup.lambda);
    search.setSliceReferences(setup.refs, setup.reach);
}

void CTUAnalysis::processCU(TComDataCU* cu, TComSlice* slice, TEncSbac* loadFrom, TEncSbac* saveTo)
{
    TEncSbac* current = rowState();
    current->resetBits();
    // Without loadFrom, the contexts simply continue from the row's previous CTU.
    if (loadFrom)
        current->loadContexts(loadFrom);

    entropy.setEntropyCoder(&runningCoder, slice);
    entropy.setBitstream(&bitCounter);
    cuEncoder.compressCU(cu);

    // The entropy coder still points at runningCoder from the mode decision; without this switch
    // the final encode would not advance the row's state.
    entropy.setEntropyCoder(current, slice);
    entropy.setBitstream(&bitCounter);
    cuEncoder.encodeCU(cu);

    // Copied after encodeCU(), so the stored contexts include this CTU's adaptation.
    if (saveTo)
        saveTo->loadContexts(current);
}

} // namespace zolt
