// Reference kernel of the SAO edge-offset statistics.
#include "common/primitives/primitives.h"

namespace zolt {

void saoEoStats_c(const pixel *org, intptr_t orgStride, const pixel *rec, intptr_t recStride, intptr_t offA,
                  intptr_t offB, int width, int height, int64_t count[5], int64_t sum[5])
{
    // edge value sign(c - a) + sign(c - b), -2..2, to its category; 0 (flat) gets no offset and is not counted
    static const int category[5] = { 1, 2, 0, 3, 4 };
    for (int y = 0; y < height; y++, org += orgStride, rec += recStride)
        for (int x = 0; x < width; x++)
        {
            const pixel *r = rec + x;
            const int c = *r;
            const int cls = category[2 + (c > r[offA]) - (c < r[offA]) + (c > r[offB]) - (c < r[offB])];
            if (cls)
            {
                count[cls]++;
                sum[cls] += org[x] - c;
            }
        }
}

void Setup_C_SaoPrimitives(EncoderPrimitives &p)
{
    p.saoEoStats = saoEoStats_c;
}

} // namespace zolt
