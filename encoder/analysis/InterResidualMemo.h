// The inter residual trials of a CU kept by their residual, so that a repeated prediction is not coded twice.
#ifndef ZOLT_INTERRESIDUALMEMO_H
#define ZOLT_INTERRESIDUALMEMO_H

#include "common/base/common.h"

namespace zolt {

class TComDataCU;
class TShortYUV;

// A merge candidate with the searched motion, or split shapes whose parts predict as the whole, give a trial the
// residual of an earlier trial of the same CU. Coded from the same coder state with the same quantiser, that
// residual gets the same transform tree, levels and reconstruction, so the trial takes them from the earlier
// one and only prices its own prediction syntax. A few trials are kept per CU size, the oldest replaced first.
class InterResidualMemo
{
public:

    // What the residual coding depends on besides the residual and the coder state.
    struct Key
    {
        const void* picture;
        uint32_t    cuAddr;
        uint32_t    zorder;
        uint32_t    depth;
        int         qp;
        uint32_t    flags;   // the quantiser (plain or RDOQ), lossless coding, an implied root split

        bool operator==(const Key& o) const
        {
            return picture == o.picture && cuAddr == o.cuAddr && zorder == o.zorder && depth == o.depth &&
                   qp == o.qp && flags == o.flags;
        }
    };

    InterResidualMemo() = default;
    ~InterResidualMemo() { destroy(); }
    InterResidualMemo(const InterResidualMemo&) = delete;
    InterResidualMemo& operator=(const InterResidualMemo&) = delete;

    // Room for CUs of maxWidth >> depth, depth < numDepths (at most four), with contextBytes of coder state;
    // false when memory runs out.
    bool create(uint32_t maxWidth, uint32_t numDepths, uint32_t contextBytes);
    void destroy();
    // Drops every trial kept (the quantiser's lambdas or the distortion weights change).
    void forget();

    // Brings back into cu (transform tree, cbf and transform-skip flags, levels) and resiBest (the reconstructed
    // residual) what a kept trial with this key, coder state and residual decided; false when none matches.
    bool restore(const Key& key, const void* contexts, TShortYUV& resi, TComDataCU* cu, TShortYUV* resiBest);
    // Keeps the decision now in cu and resiBest for the trial of this key, coder state and residual.
    void keep(const Key& key, const void* contexts, TShortYUV& resi, TComDataCU* cu, TShortYUV* resiBest);

private:

    static const int ENTRIES = 3;      // per CU size
    static const int MAX_DEPTHS = 4;   // CUs of 64 down to 8

    struct Entry
    {
        Key      key;
        bool     valid;
        uint8_t* contexts;
        int16_t* residual;    // the trial's residual, then its reconstructed residual, each luma, Cb, Cr
        int16_t* recon;
        int32_t* coeff;       // levels: luma, Cb, Cr
        uint8_t* flags;       // cbf and transform skip of each plane, then the transform depth, per unit
    };

    Entry* find(const Key& key, const void* contexts, TShortYUV& resi);

    uint8_t* m_block = nullptr;
    uint32_t m_maxWidth = 0;
    uint32_t m_numDepths = 0;
    uint32_t m_contextBytes = 0;
    Entry    m_entries[MAX_DEPTHS][ENTRIES] = {};
    int      m_next[MAX_DEPTHS] = {};
};

} // namespace zolt

#endif // ZOLT_INTERRESIDUALMEMO_H
