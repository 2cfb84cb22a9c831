// SAO parameter decision: per-CTU RD choice with merge candidates, or a picture quad-tree for luma.
#ifndef ZOLT_TENCSAMPLEADAPTIVEOFFSET_H
#define ZOLT_TENCSAMPLEADAPTIVEOFFSET_H

#include <memory>
#include <vector>

#include "common/filter/TComSampleAdaptiveOffset.h"
#include "encoder/entropy/TEncBinCABAC.h"
#include "encoder/entropy/TEncSbac.h"

namespace zolt {

class TEncEntropy;

// Sample count and sum of (source - reconstruction) per type and class of one CTU or part.
struct SaoStats
{
    int64_t count[SAO_NUM_TYPES][SAO_NUM_CLASSES];
    int64_t offsetOrg[SAO_NUM_TYPES][SAO_NUM_CLASSES];

    void clear();
    void add(const SaoStats& other);
};

class TEncSampleAdaptiveOffset : public TComSampleAdaptiveOffset
{
public:

    TEncSampleAdaptiveOffset();
    ~TEncSampleAdaptiveOffset() override;

    // After create() and the two mode setters: the statistics the chosen mode needs.
    void createEncBuffer();
    void destroyEncBuffer();

    void setSaoLcuBoundary(bool v)           { m_saoLcuBoundary = v; }
    void setSaoLcuBasedOptimization(bool v)  { m_saoLcuBasedOptimization = v; }
    bool getSaoLcuBoundary() const           { return m_saoLcuBoundary; }
    bool getSaoLcuBasedOptimization() const  { return m_saoLcuBasedOptimization; }
    // Lambdas of the picture (SSE units) and its hierarchy depth 0..3.
    void setLambdas(const double lambda[3]) { std::copy(lambda, lambda + 3, m_lambda); }   // luma, Cb, Cr

    // Per picture, in this order: resetStats, createPicSaoInfo, resetSAOParam, rdoSaoUnitRowInit,
    // startSaoEnc; per CTU calcSaoPreStats (before its deblocking, only with saoLcuBoundary), then
    // rdoSaoUnit once its deblocked area is final and before it or its left or upper neighbours are
    // SAO-filtered, CTUs of a row in order and each after the one above it; endSaoEnc.
    // Picture-based: SAOProcess once the whole picture is deblocked, then endSaoEnc.
    void resetStats();
    // rdCoder must be bound to a TEncBinCABACCounter; it is reset to the slice's initial state.
    void startSaoEnc(TComPic* pic, TEncEntropy* entropy, TEncSbac* rdCoder);
    void endSaoEnc();
    void rdoSaoUnitRowInit(SAOParam* param);
    void calcSaoPreStats(int row, int col);
    void rdoSaoUnit(SAOParam* param, int row, int col);
    // Picture-based decision of luma and its application to the whole picture.
    void SAOProcess(SAOParam* param);


    // Deblocked-area statistics of one CTU and component, added to m_stats[comp].
    void calcSaoStatsCu(int ctuAddr, int comp);
    SaoStats& getStats(int comp) { return m_stats[comp]; }

    // Best offset of one class for n samples summing to s (source - reconstruction), with its cost
    // d + lambda * estimated bins in *cost. Edge categories 1, 2 only take positive offsets, 3, 4 negative.
    static int estIterOffset(bool band, int classIdx, int64_t n, int64_t s, double lambda, double* cost);
    // Change of squared error when o is added to n samples with error sum s.
    static int64_t distChange(int64_t n, int64_t s, int o) { return n * o * o - 2 * o * s; }
    // Offsets and distortion change of one type from the statistics; a band window never wraps.
    static int64_t chooseOffsets(const SaoStats& st, int type, double lambda, SaoLcuParam* out);
    // Distortion change of applying given parameters to the statistics.
    static int64_t paramDist(const SaoStats& st, const SaoLcuParam& p);

    // Statistics of one type over [x0, x1) x [y0, y1) of a plane (org and rec at the plane origins);
    // edge types skip samples whose neighbour lies outside the width x height plane.
    static void addStats(const pixel* org, int orgStride, const pixel* rec, int recStride, int width, int height,
                         int type, int x0, int x1, int y0, int y1, SaoStats& st);

private:

    enum Area { DEBLOCKED, BORDER };

    void   xCtuStats(int ctuAddr, int comp, Area area, SaoStats& st) const;
    double xCodeBits(const SaoLcuParam* params, int firstComp, int lastComp);
    double xDecideComponents(SaoLcuParam* params[3], int firstComp, int lastComp);
    void   xDecidePart(SaoQTPart& part);
    double runQuadTreeDecision(SAOParam* param, int partIdx);
    void   disablePartTree(SaoQTPart* parts, int partIdx);
    void   convertQT2SaoUnit(SAOParam* param, int partIdx);
    void   assignSaoUnitSyntax(SAOParam* param);
    double xFracBits() const;

    TEncEntropy*          m_entropy;
    TEncSbac*             m_rdCoder;
    TEncSbac              m_initState;     // the slice's initial contexts, where every row starts
    std::unique_ptr<TEncSbac[]>            m_rowStates;   // per row: the contexts after its decided CTUs
    std::unique_ptr<TEncBinCABACCounter[]> m_rowBins;
    TEncSbac              m_tempState;
    TEncSbac              m_winState;
    TEncBinCABACCounter   m_stateBins[3];

    SaoStats              m_stats[3];
    std::vector<SaoStats> m_preStats;      // border statistics, [CTU address * 3 + comp]
    std::vector<SaoStats> m_ctuStats;      // picture-based: luma statistics of every CTU

    bool   m_saoLcuBoundary;
    bool   m_saoLcuBasedOptimization;
    double m_lambda[3];
};

} // namespace zolt

#endif // ZOLT_TENCSAMPLEADAPTIVEOFFSET_H
