// Quantised levels of a picture's CTUs from their analysis until the slice is written, kept sparse.
#ifndef ZOLT_COEFFICIENTSTORE_H
#define ZOLT_COEFFICIENTSTORE_H

#include <cstddef>
#include <cstdint>

namespace zolt {

class TComDataCU;

// A CTU's levels (luma, then Cb, then Cr, as a CU record binds them) go in chunks of 16: a luma chunk is the
// levels of one 4x4 unit, a chroma chunk those of four units in a row of the z-order. Only chunks whose units
// have a coded block flag are kept, each as a mask of its non-zero levels followed by those levels (16 bits:
// quantisation clips them to that). The CTUs of a row follow each other in the row's region, which is sized
// for the worst case; memory pages of it that no picture has reached are never touched.
class CoefficientStore
{
public:
    CoefficientStore() : m_data(NULL), m_ends(NULL), m_columns(0), m_rowCapacity(0) {}
    ~CoefficientStore() { destroy(); }

    bool create(uint32_t columns, uint32_t rows);
    void destroy();

    // The CTU at (col, row) of the record ctu (its flags say which chunks count); the CTUs of a row are
    // packed in column order.
    void pack(const TComDataCU* ctu, const int32_t* levels, uint32_t col, uint32_t row);
    // Writes every level of the CTU, zero outside its kept chunks.
    void unpack(const TComDataCU* ctu, int32_t* levels, uint32_t col, uint32_t row) const;

private:
    size_t xStart(uint32_t col, uint32_t row) const;

    int16_t* m_data;
    size_t*  m_ends;    // per CTU: where its packed levels end in m_data
    uint32_t m_columns;
    size_t   m_rowCapacity;
};

} // namespace zolt

#endif // ZOLT_COEFFICIENTSTORE_H
