// Quantised levels of a picture's CTUs from their analysis until the slice is written, kept sparse.
#include "encoder/pipeline/CoefficientStore.h"

#include "common/base/TComRom.h"
#include "common/base/common.h"
#include "common/cu/TComDataCU.h"

#include <cstring>

namespace zolt {

namespace {

const uint32_t CHUNK = 16;

uint32_t unitsPerCtu() { return (g_maxCUWidth >> 2) * (g_maxCUHeight >> 2); }

// Whether chunk c of a plane holds levels the slice may read: a luma chunk is one unit, a chroma chunk four.
bool chunkKept(const TComDataCU* ctu, TextType ttype, uint32_t c)
{
    if (ttype == TEXT_LUMA)
        return ctu->getCbf(c, ttype) != 0;
    return (ctu->getCbf(4 * c, ttype) | ctu->getCbf(4 * c + 1, ttype) | ctu->getCbf(4 * c + 2, ttype) |
            ctu->getCbf(4 * c + 3, ttype)) != 0;
}

template<typename Visit>
void forEachChunk(const TComDataCU* ctu, Visit visit)
{
    const uint32_t units = unitsPerCtu();
    const TextType planes[3] = { TEXT_LUMA, TEXT_CHROMA_U, TEXT_CHROMA_V };
    uint32_t offset = 0;
    for (TextType ttype : planes)
    {
        const uint32_t chunks = ttype == TEXT_LUMA ? units : units / 4;
        for (uint32_t c = 0; c < chunks; c++, offset += CHUNK)
            visit(offset, chunkKept(ctu, ttype, c));
    }
}

} // namespace

bool CoefficientStore::create(uint32_t columns, uint32_t rows)
{
    destroy();
    m_columns = columns;
    m_rows = rows;
    // each chunk at worst: its mask and 16 levels
    const size_t chunksPerCtu = (size_t)unitsPerCtu() * 3 / 2;
    m_rowCapacity = (size_t)columns * chunksPerCtu * (CHUNK + 1);
    m_data = (int16_t*)zolt_malloc(sizeof(int16_t) * m_rowCapacity * rows);
    m_ends = (size_t*)zolt_malloc(sizeof(size_t) * columns * rows);
    if (!m_data || !m_ends)
    {
        destroy();
        return false;
    }
    return true;
}

void CoefficientStore::destroy()
{
    ZOLT_FREE(m_data);
    ZOLT_FREE(m_ends);
}

size_t CoefficientStore::xStart(uint32_t col, uint32_t row) const
{
    return col ? m_ends[row * m_columns + col - 1] : row * m_rowCapacity;
}

void CoefficientStore::pack(const TComDataCU* ctu, const int32_t* levels, uint32_t col, uint32_t row)
{
    int16_t* out = m_data + xStart(col, row);
    forEachChunk(ctu, [&](uint32_t offset, bool kept) {
        if (!kept)
            return;
        int16_t* mask = out++;
        uint32_t bits = 0;
        for (uint32_t i = 0; i < CHUNK; i++)
            if (levels[offset + i])
            {
                bits |= 1u << i;
                *out++ = (int16_t)levels[offset + i];
            }
        *mask = (int16_t)(uint16_t)bits;
    });
    m_ends[row * m_columns + col] = (size_t)(out - m_data);
}

void CoefficientStore::unpack(const TComDataCU* ctu, int32_t* levels, uint32_t col, uint32_t row) const
{
    const int16_t* in = m_data + xStart(col, row);
    forEachChunk(ctu, [&](uint32_t offset, bool kept) {
        const uint32_t bits = kept ? (uint16_t)*in++ : 0;
        for (uint32_t i = 0; i < CHUNK; i++)
            levels[offset + i] = (bits >> i) & 1 ? *in++ : 0;
    });
}

} // namespace zolt
