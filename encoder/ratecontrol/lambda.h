// Per-QP Lagrange multiplier tables for intra and inter slices.
#ifndef ZOLT_LAMBDA_H
#define ZOLT_LAMBDA_H

namespace zolt {

extern const double zolt_lambda2_tab_I[52];
extern const double zolt_lambda2_non_I[52];

} // namespace zolt

#endif // ZOLT_LAMBDA_H
