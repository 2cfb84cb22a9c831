// Process-wide state shared by all encoders: one-time tables, primitives, geometry and deferred clean-up.
#include "encoder/api/process.h"
#include "encoder/api/param.h"
#include "common/base/TComRom.h"
#include "common/primitives/primitives.h"
#include "encoder/entropy/ContextModel.h"
#include "encoder/analysis/motion/BitCost.h"

#include <mutex>

namespace zolt {

namespace {

// Encoders may be opened and closed from several threads; everything below changes under this lock.
std::mutex s_lock;
int        s_openEncoders = 0;
bool       s_cleanupPending = false;
bool       s_tablesBuilt = false;

void buildTables()
{
    if (s_tablesBuilt)
        return;
    initROM();
    ContextModel::buildNextStateTable();
    s_tablesBuilt = true;
}

void freeTables()
{
    destroyROM();
    BitCost::destroy();
    zolt_clear_globals();
    s_tablesBuilt = false;
    s_cleanupPending = false;
}

} // namespace

void setupProcessTables(const zolt_param_t *param, int cpuid)
{
    std::lock_guard<std::mutex> guard(s_lock);
    buildTables();
    setupPrimitives(param, cpuid, s_openEncoders > 0);
}

int admitEncoder(zolt_param_t *param, int (*validate)(zolt_param_t *param))
{
    std::lock_guard<std::mutex> guard(s_lock);
    buildTables();
    setupPrimitives(param, -1, s_openEncoders > 0);
    if (validate(param) || zolt_set_globals(param))
        return -1;
    s_openEncoders++;
    return 0;
}

void dismissEncoder()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (--s_openEncoders == 0 && s_cleanupPending)
        freeTables();
}

void cleanupProcessTables()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_openEncoders > 0)
        s_cleanupPending = true;
    else
        freeTables();
}

} // namespace zolt
