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

// Calls visit(offset) for each chunk whose levels the slice may read: a luma chunk is one unit, a chroma chunk
// four; a unit counts when its plane's coded block flags are not all zero.
template<typename Visit>
void forEachKeptChunk(const TComDataCU* ctu, Visit visit)
{
    const uint32_t units = unitsPerCtu();
    const TextType planes[3] = { TEXT_LUMA, TEXT_CHROMA_U, TEXT_CHROMA_V };
    uint32_t offset = 0;
    for (TextType ttype : planes)
    {
        const uint8_t* cbf = ctu->getCbf(ttype);
        if (ttype == TEXT_LUMA)
            for (uint32_t c = 0; c < units; c++, offset += CHUNK)
            {
                if (cbf[c])
                    visit(offset);
            }
        else
            for (uint32_t c = 0; c < units; c += 4, offset += CHUNK)
            {
                if (cbf[c] | cbf[c + 1] | cbf[c + 2] | cbf[c + 3])
                    visit(offset);
            }
    }
}

} // namespace

bool CoefficientStore::create(uint32_t columns, uint32_t rows)
{
    destroy();
    m_columns = columns;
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
    forEachKeptChunk(ctu, [&](uint32_t offset) {
        const int32_t* chunk = levels + offset;
        uint32_t bits = 0;
        for (uint32_t i = 0; i < CHUNK; i++)
            bits |= (uint32_t)(chunk[i] != 0) << i;
        *out++ = (int16_t)(uint16_t)bits;
        for (; bits; bits &= bits - 1)
            *out++ = (int16_t)chunk[__builtin_ctz(bits)];
    });
    m_ends[row * m_columns + col] = (size_t)(out - m_data);
}

void CoefficientStore::unpack(const TComDataCU* ctu, int32_t* levels, uint32_t col, uint32_t row) const
{
    const int16_t* in = m_data + xStart(col, row);
    memset(levels, 0, sizeof(int32_t) * unitsPerCtu() * CHUNK * 3 / 2);
    forEachKeptChunk(ctu, [&](uint32_t offset) {
        for (uint32_t bits = (uint16_t)*in++; bits; bits &= bits - 1)
            levels[offset + __builtin_ctz(bits)] = *in++;
    });
}

} // namespace zolt
