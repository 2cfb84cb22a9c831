// What one CTU row keeps between its runs: its CABAC states and its scheduling flags.
#ifndef ZOLT_CTUROW_H
#define ZOLT_CTUROW_H

#include "common/threading/threading.h"
#include "encoder/entropy/TEncBinCABAC.h"
#include "encoder/entropy/TEncSbac.h"

namespace zolt {

// The analysis objects are lent to the row only while it runs (AnalysisPool); the running CABAC
// estimate goes on from CTU to CTU, so the row keeps it across stalls and waits.
class CTURow
{
public:

    CTURow();

    TEncSbac            rowCoder;       // the row's substream coder (bound to arithmeticCoder)
    TEncSbac            syncStore;      // contexts after the row's second CTU (wavefront)
    TEncSbac            estimate;       // running counted CABAC state between runs (bound to estimateCounter)
    TEncBinCABAC        arithmeticCoder;
    TEncBinCABACCounter estimateCounter;

    Lock                lock;
    bool                active;
    bool                stalled;   // stopped until more of a reference picture is final; cleared
                                   // whenever the row is queued, so only a stopped row is resumed

private:

    CTURow(const CTURow&) = delete;
    CTURow& operator=(const CTURow&) = delete;
};

} // namespace zolt

#endif // ZOLT_CTUROW_H
