// Test helper: process-wide CTU geometry and primitives for a given CTU size.
#include "support/geometry.h"

#include "common/base/TComRom.h"
#include "common/primitives/primitives.h"

namespace zolt_test {

void setGeometry(uint32_t ctu)
{
    using namespace zolt;
    initROM();
    g_maxCUWidth = g_maxCUHeight = ctu;
    g_maxCUDepth = g_convertToBit[ctu]; // log2(ctu) - 2 splits down to 4x4 units
    g_addCUDepth = 1;
    uint32_t *cursor = g_zscanToRaster;
    initZscanToRaster(g_maxCUDepth + 1, 1, 0, cursor);
    initRasterToZscan(ctu, ctu, g_maxCUDepth + 1);
    initRasterToPelXY(ctu, ctu, g_maxCUDepth + 1);
}

void setReferencePrimitives()
{
    zolt::Setup_Primitives_Level(zolt::primitives, 1);
}

} // namespace zolt_test
