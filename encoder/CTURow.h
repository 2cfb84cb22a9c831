// Everything one CTU row needs to run mode decision and entropy estimation on its own.
#ifndef ZOLT_CTUROW_H
#define ZOLT_CTUROW_H

#include "threading.h"
#include "TComBitStream.h"
#include "TComRdCost.h"
#include "TComRom.h"
#include "TComTrQuant.h"
#include "TEncBinCABAC.h"
#include "TEncCu.h"
#include "TEncEntropy.h"
#include "TEncSbac.h"
#include "TEncSearch.h"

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

    void create(TEncTop* top);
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

private:

    bool                created;

    CTURow(const CTURow&) = delete;
    CTURow& operator=(const CTURow&) = delete;
};

} // namespace zolt

#endif // ZOLT_CTUROW_H
