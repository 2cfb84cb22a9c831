// Motion vectors, a vector with its reference index, and the per-partition motion of one list.
#ifndef ZOLT_TCOMMOTIONINFO_H
#define ZOLT_TCOMMOTIONINFO_H

#include "common/base/common.h"
#include "common/base/TypeDef.h"

namespace zolt {

// A motion vector in quarter samples; two signed 16-bit components packed in one 32-bit word.
struct MV
{
    int16_t x, y;

    MV() : x(0), y(0) {}
    MV(int mvx, int mvy) : x((int16_t)mvx), y((int16_t)mvy) {}

    uint32_t word() const { return (uint32_t)(uint16_t)x | ((uint32_t)(uint16_t)y << 16); }
    static MV fromWord(uint32_t w) { return MV((int16_t)(w & 0xffff), (int16_t)(w >> 16)); }

    MV operator+(const MV &o) const { return MV(x + o.x, y + o.y); }
    MV operator-(const MV &o) const { return MV(x - o.x, y - o.y); }
    MV operator<<(int s) const { return MV(x * (1 << s), y * (1 << s)); }
    MV operator>>(int s) const { return MV(x >> s, y >> s); }
    MV &operator+=(const MV &o) { *this = *this + o; return *this; }
    MV &operator-=(const MV &o) { *this = *this - o; return *this; }
    bool operator==(const MV &o) const { return x == o.x && y == o.y; }
    bool operator!=(const MV &o) const { return !(*this == o); }

    bool notZero() const { return x != 0 || y != 0; }

    // Nearest full-sample position (halves round up), still in quarter units.
    MV roundToFPel() const { return MV(((x + 2) >> 2) * 4, ((y + 2) >> 2) * 4); }
    MV toFPel() const { return *this >> 2; }
    MV toQPel() const { return *this << 2; }

    bool checkRange(const MV &lo, const MV &hi) const
    {
        return x >= lo.x && x <= hi.x && y >= lo.y && y <= hi.y;
    }
    MV clipped(const MV &lo, const MV &hi) const
    {
        return MV(Clip3<int>(lo.x, hi.x, x), Clip3<int>(lo.y, hi.y, y));
    }

    // Scales by a distance factor in 1/256 units, rounding the magnitude (halves drop), clipped to 16 bits.
    MV scaleMv(int scale) const
    {
        return MV(scaleComponent(x, scale), scaleComponent(y, scale));
    }

private:
    static int scaleComponent(int v, int scale)
    {
        const int p = scale * v;
        return Clip3(-32768, 32767, (p + 127 + (p < 0)) >> 8);
    }
};

// Inclusive quarter-sample limits of a vector, in 32 bits so that windows built around them cannot wrap.
struct MvBounds
{
    int minX, minY, maxX, maxY;
};

// A motion vector and its reference index; refIdx -1 means the list is not used.
struct TComMvField
{
    MV     mv;
    int8_t refIdx;

    TComMvField() : refIdx(-1) {}
    void setMvField(const MV &v, int ref) { mv = v; refIdx = (int8_t)ref; }
};

// Whether two candidates' motion (a field pair each, lists 0 and 1) predicts the same samples under interDir.
inline bool sameMotion(const TComMvField *a, const TComMvField *b, int interDir)
{
    for (int l = 0; l < 2; l++)
        if (((interDir >> l) & 1) && !(a[l].mv == b[l].mv && a[l].refIdx == b[l].refIdx))
            return false;
    return true;
}

// Rectangle of prediction unit partIdx inside a square CU of side units, in units.
struct PURect
{
    int x, y, w, h;
};
PURect getPURect(PartSize partSize, int partIdx, int side);

// Z-order index of unit (x, y) inside a square block whose corner is z-order 0.
inline int zOrderOf(int x, int y)
{
    int z = 0;
    for (int b = 0; (x >> b) | (y >> b); b++)
        z |= (((x >> b) & 1) << (2 * b)) | (((y >> b) & 1) << (2 * b + 1));
    return z;
}

// Writes val into the entries of r in a square whose corner is entry 0 of arr (in z-order): r is made of
// aligned squares of the largest power of two dividing its corner and sides, each a run of entries.
template<typename T>
void fillRectEntries(T *arr, const T &val, const PURect &r)
{
    const int bits = r.x | r.y | r.w | r.h;
    const int g = bits & -bits;
    for (int y = r.y; y < r.y + r.h; y += g)
        for (int x = r.x; x < r.x + r.w; x += g)
            std::fill_n(arr + zOrderOf(x, y), g * g, val);
}

// Writes val into every entry of prediction unit partIdx, whose first entry is partAddr, of a
// square CU of side units.
template<typename T>
void fillPUEntries(T *arr, const T &val, PartSize partSize, int partAddr, int side, int partIdx)
{
    const PURect r = getPURect(partSize, partIdx, side);
    fillRectEntries(arr + partAddr - zOrderOf(r.x, r.y), val, r);
}

// Vectors, vector differences and reference indices of every partition unit of a CU for one list.
class TComCUMvField
{
public:
    MV     *mv;
    MV     *mvd;
    int8_t *refIdx;
    int     numPartitions;

    TComCUMvField() : mv(NULL), mvd(NULL), refIdx(NULL), numPartitions(0) {}

    void create(int numPart);
    void destroy();

    void clearMvField();
    void copyFrom(const TComCUMvField *src, int count, int offset);
    void copyTo(TComCUMvField *dst, int offset) const;
    void copyTo(TComCUMvField *dst, int offset, int start, int count) const;

    const MV &getMv(int idx) const { return mv[idx]; }
    const MV &getMvd(int idx) const { return mvd[idx]; }
    int getRefIdx(int idx) const { return refIdx[idx]; }

    void setMv(int idx, const MV &v) { mv[idx] = v; }
    void setMvd(int idx, const MV &v) { mvd[idx] = v; }
    void setRefIdx(int idx, int r) { refIdx[idx] = (int8_t)r; }

    // Fill every entry of prediction unit partIdx (starting at entry partAddr) of a CU at depth.
    void setAllMv(const MV &v, PartSize partSize, int partAddr, uint32_t depth, int partIdx);
    void setAllMvd(const MV &v, PartSize partSize, int partAddr, uint32_t depth, int partIdx);
    void setAllRefIdx(int r, PartSize partSize, int partAddr, uint32_t depth, int partIdx);
    void setAllMvField(const TComMvField &f, PartSize partSize, int partAddr, uint32_t depth, int partIdx);
};

} // namespace zolt

#endif // ZOLT_TCOMMOTIONINFO_H
