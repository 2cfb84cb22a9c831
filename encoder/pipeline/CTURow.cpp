// CTU row state: the coders bound to the row's engines.
#include "encoder/pipeline/CTURow.h"

namespace zolt {

CTURow::CTURow() : active(false), stalled(false)
{
    rowCoder.init(&arithmeticCoder);
    syncStore.init(&arithmeticCoder);
    estimate.init(&estimateCounter);
}

} // namespace zolt
