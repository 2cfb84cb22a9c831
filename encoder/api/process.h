// Process-wide state shared by all encoders: one-time tables, the primitive table, the CTU geometry and
// the count of open encoders that holds back zolt_cleanup (internal to the library).
#ifndef ZOLT_PROCESS_H
#define ZOLT_PROCESS_H

#include "zolt.h"

namespace zolt {

// zolt_setup_primitives: builds the one-time tables and installs the primitive table for cpuid
// (-1 keeps an installed one). While encoders are open a request that would change the table is
// refused with a warning.
void setupProcessTables(const zolt_param_t *param, int cpuid);

// For a new encoder, all under one lock: the tables are built, validate(param) runs, then the
// process geometry is taken (zolt_set_globals) and the encoder is counted. 0, or -1 when
// validation or the geometry refuses the record.
int admitEncoder(zolt_param_t *param, int (*validate)(zolt_param_t *param));

// An admitted encoder is gone (closed, or failed to build): the last one out runs a clean-up that
// was asked for while encoders were open.
void dismissEncoder();

// zolt_cleanup: frees the one-time tables and forgets the geometry, or, with encoders open,
// leaves that to the last of them.
void cleanupProcessTables();

} // namespace zolt

#endif // ZOLT_PROCESS_H
