// Per-QP Lagrange multiplier tables for intra and inter slices.
#ifndef ZOLT_LAMBDA_H
#define ZOLT_LAMBDA_H

namespace zolt {

extern const double zolt_lambda2_tab_I[52];
extern const double zolt_lambda2_non_I[52];

// RD multipliers of a QP: the luma lambda of the slice type's table (at least 1), then the Cb and Cr lambdas
// that follow from the chroma QP offsets.
void lambdasForQp(bool intra, int qp, int cbQpOffset, int crQpOffset, double planeLambda[3]);

} // namespace zolt

#endif // ZOLT_LAMBDA_H
