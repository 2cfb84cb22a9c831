// CTU row objects: per-row coders, search and CU encoder, and the per-CTU analysis step.
#include "encoder/pipeline/CTURow.h"
#include "common/cu/TComDataCU.h"
#include "common/picture/TComSlice.h"
#include "encoder/pipeline/TEncTop.h"

namespace zolt {

CTURow::CTURow() : active(false), stalled(false), created(false)
{
    for (int d = 0; d < CTUROW_CODER_DEPTHS; d++)
        for (int s = 0; s < CI_NUM; s++)
        {
            depthCoders[d][s] = NULL;
            depthBinCoders[d][s] = NULL;
        }
}

bool CTURow::create(TEncTop* top)
{
    const zolt_param_t* param = &top->param;
    created = true;   // destroy() frees whatever the steps below got
    rowCoder.init(&arithmeticCoder);
    runningCoder.init(&countingCoder);
    runningCoder.setBitstream(&bitCounter);
    syncStore.init(&arithmeticCoder);
    quantiser.init(param->bEnableRDOQ, param->bEnableRDOQTS);
    if (!quantiser.create())
        return false;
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

void CTURow::destroy()
{
    if (!created)
        return;
    cuEncoder.destroy();
    search.destroy();
    quantiser.destroy();
    for (int d = 0; d < CTUROW_CODER_DEPTHS; d++)
        for (int s = 0; s < CI_NUM; s++)
        {
            delete depthCoders[d][s];
            delete depthBinCoders[d][s];
            depthCoders[d][s] = NULL;
            depthBinCoders[d][s] = NULL;
        }
    created = false;
}

void CTURow::processCU(TComDataCU* cu, TComSlice* slice, TEncSbac* loadFrom, bool saveContexts)
{
    TEncSbac* current = depthCoders[0][CI_CURR_BEST];
    current->resetBits();
    if (loadFrom)
        current->loadContexts(loadFrom);

    entropy.setEntropyCoder(&runningCoder, slice);
    entropy.setBitstream(&bitCounter);
    cuEncoder.compressCU(cu);

    entropy.setEntropyCoder(current, slice);
    entropy.setBitstream(&bitCounter);
    cuEncoder.encodeCU(cu);

    if (saveContexts)
        syncStore.loadContexts(current);
}

} // namespace zolt
