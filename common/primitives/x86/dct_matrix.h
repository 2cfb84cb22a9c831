// Transform matrices laid out for the x86 kernels.
#ifndef ZOLT_DCT_MATRIX_H
#define ZOLT_DCT_MATRIX_H

#include "common/transform/TComTrQuantTables.h"

namespace zolt {
namespace dct_x86 {
// Internal linkage: each kernel file compiles these under its own instruction-set target, and the
// copies must not be merged across files.
namespace {

template<int N> inline const int16_t *dctRows();
template<> inline const int16_t *dctRows<4>()  { return &g_t4[0][0]; }
template<> inline const int16_t *dctRows<8>()  { return &g_t8[0][0]; }
template<> inline const int16_t *dctRows<16>() { return &g_t16[0][0]; }
template<> inline const int16_t *dctRows<32>() { return &g_t32[0][0]; }

// Row-major N x N matrix of the DCT, or of the DST for 4x4 when dst is set.
template<int N, bool dst>
inline const int16_t *matrixRows() { return dst ? &g_dst4[0][0] : dctRows<N>(); }

// Matrix rows k and k + 1 interleaved sample by sample, so one multiply-add applies two basis functions.
template<int N>
struct Interleaved
{
    int16_t v[N / 2][2 * N];

    explicit Interleaved(const int16_t *m)
    {
        for (int k = 0; k < N; k += 2)
            for (int n = 0; n < N; n++)
            {
                v[k / 2][2 * n] = m[k * N + n];
                v[k / 2][2 * n + 1] = m[(k + 1) * N + n];
            }
    }
};

template<int N, bool dst>
inline const Interleaved<N> &interleaved()
{
    static const Interleaved<N> table(matrixRows<N, dst>());
    return table;
}

template<int N> constexpr int log2Size() { return N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5; }

} // namespace
} // namespace dct_x86
} // namespace zolt

#endif // ZOLT_DCT_MATRIX_H
