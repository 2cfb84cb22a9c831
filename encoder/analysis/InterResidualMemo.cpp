// The inter residual trials of a CU kept by their residual, so that a repeated prediction is not coded twice.
#include "encoder/analysis/InterResidualMemo.h"

#include "common/cu/TComDataCU.h"
#include "common/picture/TShortYUV.h"

namespace zolt {

namespace {

// Stores finished inter residual trials per CU depth and hands one back when the same input
// returns. keep() copies a trial's input (key, context bytes, residual) and its outcome (flags,
// coefficients, reconstructed residual) into a slot. restore() looks for that input through find()
// and, on a match, writes the outcome back into the CU and resiBest. create() must have reserved
// the storage first, since the entries only point into one shared block; forget() drops the
// contents but leaves that block in place.
const TextType kPlaneText[3] = { TEXT_LUMA, TEXT_CHROMA_U, TEXT_CHROMA_V };

// Samples of plane p of a CU of width w, and where they start in a buffer of the three planes.
uint32_t planeWidth(uint32_t w, int p) { return p ? w >> 1 : w; }
// With w = 16 the planes start at 0, 256 and 320, and planesArea() gives 384 samples.
uint32_t planeStart(uint32_t w, int p) { return p == 0 ? 0 : p == 1 ? w * w : w * w + (w >> 1) * (w >> 1); }
uint32_t planesArea(uint32_t w) { return w * w + 2 * (w >> 1) * (w >> 1); }

// The three planes of a CU of width w at the start of yuv, packed into one buffer (rows w and w / 2 apart).
void pack(int16_t* packed, TShortYUV& yuv, uint32_t w)
{
    for (int p = 0; p < 3; p++)
        for (uint32_t y = 0, pw = planeWidth(w, p); y < pw; y++)
            memcpy(packed + planeStart(w, p) + y * pw, yuv.getPlaneAddr(p, 0) + y * yuv.getPlaneStride(p),
                   pw * sizeof(int16_t));
}

void unpack(TShortYUV& yuv, const int16_t* packed, uint32_t w)
{
    for (int p = 0; p < 3; p++)
        for (uint32_t y = 0, pw = planeWidth(w, p); y < pw; y++)
            memcpy(yuv.getPlaneAddr(p, 0) + y * yuv.getPlaneStride(p), packed + planeStart(w, p) + y * pw,
                   pw * sizeof(int16_t));
}

// Compares row by row because the packed copy has no gaps while yuv keeps its own stride; the
// first differing row ends the search.
bool samePlanes(const int16_t* packed, TShortYUV& yuv, uint32_t w)
{
    for (int p = 0; p < 3; p++)
        for (uint32_t y = 0, pw = planeWidth(w, p); y < pw; y++)
            if (memcmp(packed + planeStart(w, p) + y * pw, yuv.getPlaneAddr(p, 0) + y * yuv.getPlaneStride(p),
                       pw * sizeof(int16_t)))
                return false;
    return true;
}

} // namespace

bool InterResidualMemo::create(uint32_t maxWidth, uint32_t numDepths, uint32_t contextBytes)
{
    destroy();
    m_maxWidth = maxWidth;
    // Depths past the cap get no storage, and find() and keep() turn them away by this count.
    m_numDepths = std::min<uint32_t>(numDepths, MAX_DEPTHS);
    m_contextBytes = contextBytes;
    size_t total = 0;
    for (uint32_t d = 0; d < m_numDepths; d++)
    {
        const uint32_t w = maxWidth >> d, units = (w >> 2) * (w >> 2);
        // Must add up exactly what the second loop hands out per entry: one 32-bit and two 16-bit
        // arrays over the planes, the contexts, and seven flag bytes per 4x4 unit. For w = 32 that
        // is 1536 * 8 + 7 * 64 = 12736 bytes plus contextBytes.
        total += ENTRIES * (contextBytes + planesArea(w) * (2 * sizeof(int16_t) + sizeof(int32_t)) + 7 * units);
    }
    m_block = (uint8_t*)zolt_malloc(total);
    if (!m_block)
        return false;
    uint8_t* at = m_block;
    for (uint32_t d = 0; d < m_numDepths; d++)
    {
        const uint32_t w = maxWidth >> d, units = (w >> 2) * (w >> 2);
        for (Entry& e : m_entries[d])
        {
            // the widest first keeps every array aligned to its element
            e.coeff = (int32_t*)at;
            at += planesArea(w) * sizeof(int32_t);
            e.residual = (int16_t*)at;
            at += planesArea(w) * sizeof(int16_t);
            e.recon = (int16_t*)at;
            at += planesArea(w) * sizeof(int16_t);
            e.contexts = at;
            at += contextBytes;
            e.flags = at;
            at += 7 * units;
            e.valid = false;
        }
    }
    return true;
}

void InterResidualMemo::destroy()
{
    ZOLT_FREE(m_block);
    // The entries own nothing, so their pointers into the freed block are cleared with it.
    for (auto& depth : m_entries)
        for (Entry& e : depth)
            e = Entry{};
    m_numDepths = 0;
}

// Only the valid marks change; a slot's old bytes stay until keep() overwrites them.
void InterResidualMemo::forget()
{
    for (auto& depth : m_entries)
        for (Entry& e : depth)
            e.valid = false;
}

InterResidualMemo::Entry* InterResidualMemo::find(const Key& key, const void* contexts, TShortYUV& resi)
{
    if (key.depth >= m_numDepths)
        return nullptr;
    const uint32_t w = m_maxWidth >> key.depth;
    for (Entry& e : m_entries[key.depth])
    {
        // The cheap tests come first, so the residual planes are read only when key and contexts
        // already agree.
        if (e.valid && e.key == key && !memcmp(e.contexts, contexts, m_contextBytes) &&
            samePlanes(e.residual, resi, w))
            return &e;
    }
    return nullptr;
}

// On a miss it returns false before touching cu or resiBest, so the caller can run the trial as
// usual. resi is only compared.
bool InterResidualMemo::restore(const Key& key, const void* contexts, TShortYUV& resi, TComDataCU* cu,
                                TShortYUV* resiBest)
{
    const Entry* e = find(key, contexts, resi);
    if (!e)
        return false;
    const uint32_t w = m_maxWidth >> key.depth, units = cu->getTotalNumPart();
    for (int p = 0; p < 3; p++)
    {
        // Flag layout in runs of units bytes: cbf of the three planes, then their transform skip,
        // then the transform index. With 64 units, transform skip of U starts at 256 and the index
        // at 384.
        memcpy(cu->getCbf(kPlaneText[p]), e->flags + p * units, units);
        memcpy(cu->getTransformSkip(kPlaneText[p]), e->flags + (3 + p) * units, units);
    }
    memcpy(cu->getTransformIdx(), e->flags + 6 * units, units);
    memcpy(cu->getCoeffY(), e->coeff, w * w * sizeof(int32_t));
    memcpy(cu->getCoeffCb(), e->coeff + planeStart(w, 1), (w >> 1) * (w >> 1) * sizeof(int32_t));
    memcpy(cu->getCoeffCr(), e->coeff + planeStart(w, 2), (w >> 1) * (w >> 1) * sizeof(int32_t));
    // keep() leaves recon unwritten when the root cbf is zero, so the slot may hold an older
    // trial's samples there; clearing avoids reading them.
    if (cu->getQtRootCbf(0))
        unpack(*resiBest, e->recon, w);
    else
        resiBest->clear();
    return true;
}

// Call it while resi still holds the residual the trial started from, as that is what later
// lookups compare against.
void InterResidualMemo::keep(const Key& key, const void* contexts, TShortYUV& resi, TComDataCU* cu,
                             TShortYUV* resiBest)
{
    if (key.depth >= m_numDepths)
        return;
    Entry& e = m_entries[key.depth][m_next[key.depth]];
    // Slots are reused in turn, so the oldest trial of the depth is replaced; a repeated input is
    // not detected and takes another slot.
    m_next[key.depth] = (m_next[key.depth] + 1) % ENTRIES;
    const uint32_t w = m_maxWidth >> key.depth, units = cu->getTotalNumPart();
    e.key = key;
    memcpy(e.contexts, contexts, m_contextBytes);
    for (int p = 0; p < 3; p++)
    {
        memcpy(e.flags + p * units, cu->getCbf(kPlaneText[p]), units);
        memcpy(e.flags + (3 + p) * units, cu->getTransformSkip(kPlaneText[p]), units);
    }
    memcpy(e.flags + 6 * units, cu->getTransformIdx(), units);
    memcpy(e.coeff, cu->getCoeffY(), w * w * sizeof(int32_t));
    memcpy(e.coeff + planeStart(w, 1), cu->getCoeffCb(), (w >> 1) * (w >> 1) * sizeof(int32_t));
    memcpy(e.coeff + planeStart(w, 2), cu->getCoeffCr(), (w >> 1) * (w >> 1) * sizeof(int32_t));
    pack(e.residual, resi, w);
    if (cu->getQtRootCbf(0))
        pack(e.recon, *resiBest, w);
    e.valid = true;
}

} // namespace zolt
