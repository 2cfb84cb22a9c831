// Everything one CTU row needs to run mode decision and entropy estimation on its own.
#ifndef ZOLT_CTUROW_H
#define ZOLT_CTUROW_H

#include "common/threading/threading.h"
#include "encoder/bitstream/TComBitStream.h"
#include "common/base/TComRdCost.h"
#include "common/base/TComRom.h"
#include "common/transform/TComTrQuant.h"
#include "encoder/entropy/TEncBinCABAC.h"
#include "encoder/analysis/TEncCu.h"
#include "encoder/entropy/TEncEntropy.h"
#include "encoder/entropy/TEncSbac.h"
#include "encoder/analysis/TEncSearch.h"

namespace zolt {

class TComDataCU;
class TComSlice;
class TEncTop;

// Depth slots of the RD coders: CU depths 0..g_maxCUDepth.
const int CTUROW_CODER_DEPTHS = 5;

class CTURow
{
public:

    CTURow();
    ~CTURow() { destroy(); }

    // False when memory runs out; destroy() (also run by the destructor) frees what was allocated.
    bool create(TEncTop* top);
    void destroy();

    // Mode decision of one CTU, then a counting encode of the decision that advances the row's
    // running CABAC state (depthCoders[0][CI_CURR_BEST]). loadFrom: contexts to start from (the
    // row above's store in wavefront mode) or null; saveContexts: keep the state in syncStore.
    void processCU(TComDataCU* cu, TComSlice* slice, TEncSbac* loadFrom, bool saveContexts);

    TEncSbac            rowCoder;       // the row's substream coder (bound to arithmeticCoder)
    TEncSbac            runningCoder;   // trial encodings of the mode decision (bound to countingCoder)
    TEncSbac            syncStore;      // contexts after the row's second CTU (wavefront)
    TEncBinCABAC        arithmeticCoder;
    TEncBinCABACCounter countingCoder;
    TComBitCounter      bitCounter;
    TComRdCost          rdCost;
    TEncEntropy         entropy;
    TEncSearch          search;
    TEncCu              cuEncoder;
    TComTrQuant         quantiser;

    TEncSbac*            depthCoders[CTUROW_CODER_DEPTHS][CI_NUM];
    TEncBinCABACCounter* depthBinCoders[CTUROW_CODER_DEPTHS][CI_NUM];

    Lock                lock;
    bool                active;
    bool                stalled;   // stopped until more of a reference picture is final; cleared
                                   // whenever the row is queued, so only a stopped row is resumed

private:

    bool                created;

    CTURow(const CTURow&) = delete;
    CTURow& operator=(const CTURow&) = delete;
};

} // namespace zolt

#endif // ZOLT_CTUROW_H
