// Validation, process-wide set-up and printing of the parameter record (internal to the library).
#ifndef ZOLT_PARAM_H
#define ZOLT_PARAM_H

#include "zolt.h"

// Logs one error per failed check; returns 0 when the record is acceptable.
int  zolt_check_params(zolt_param_t *param);

// Sets the CTU geometry globals and tables for the first encoder; later calls only compare. 0 or -1.
int  zolt_set_globals(zolt_param_t *param);

// Forgets the geometry of earlier encoders, so that the next zolt_set_globals sets it anew (clean-up
// with no encoder open).
void zolt_clear_globals(void);

// Info-level parameter summary (nothing below logLevel 2).
void zolt_print_params(zolt_param_t *param);

#endif // ZOLT_PARAM_H
