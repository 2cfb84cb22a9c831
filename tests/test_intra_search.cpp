// Intra analysis: RD cost arithmetic, candidate list upkeep, and whole-CTU decisions on real content.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/base/TComRdCost.h"
#include "encoder/analysis/TEncSearch.h"
#include "encoder/analysis/TEncCu.h"
#include "encoder/api/TEncCfg.h"
#include "encoder/entropy/TEncSbac.h"
#include "encoder/entropy/TEncBinCABAC.h"
#include "encoder/entropy/TEncEntropy.h"
#include "encoder/bitstream/TComBitStream.h"
#include "common/cu/TComDataCU.h"
#include "common/predict/TComPattern.h"
#include "common/picture/TComPic.h"
#include "common/predict/TComPrediction.h"
#include "common/picture/TComYuv.h"
#include "common/transform/TComTrQuant.h"
#include "common/base/TComRom.h"
#include "common/predict/IntraTables.h"
#include "encoder/ratecontrol/lambda.h"
#include "encoder/api/param.h"
#include "common/primitives/primitives.h"

using namespace zolt;

namespace zolt {

// White-box access to the mode decision: re-runs a single trial on a CTU.
struct TEncCuTestAccess
{
    // RD cost of coding the whole CTU as one 2Nx2N intra CU, split flag included.
    static uint64_t unsplitCost(TEncCu& enc, TComDataCU* ctu)
    {
        // Both names are references to the depth-0 slots, not copies of the pointers. If the trial
        // exchanges the two CUs, the cost read at the end still comes from whichever CU the best
        // slot then holds.
        TComDataCU*& best = enc.m_bestCU[0];
        TComDataCU*& temp = enc.m_tempCU[0];
        best->initCU(ctu->getPic(), ctu->getAddr());
        temp->initCU(ctu->getPic(), ctu->getAddr());
        // The trial call takes no source argument, so the CTU's source samples have to be placed
        // in the depth-0 buffer before it runs.
        enc.m_origYuv[0]->copyFromPicYuv(ctu->getPic()->getPicYuvOrg(), ctu->getAddr(), 0);
        enc.xCheckRDCostIntra(best, temp, PART_2Nx2N);
        // The split flag is priced at depth 0 and added to the trial's cost. Without it the result
        // would lack a syntax element that the totals kept by the full analysis include, and the
        // equality check at the end of the CTU test could not hold.
        enc.xAddSplitFlagBits(best, 0);
        return best->m_totalCost;
    }
};

} // namespace zolt

namespace {

// Each row pins one property. With lambda 57 and 17 bits the rate is 969, giving 1000 + 969 =
// 1969, while the SAD cost uses sqrt(57) * 17 = 128.3 and gives 1128. In the last row sqrt(lambda)
// * 200 is about 13612.7, which has to round up to 13613 before the distortion 5 is added.
TEST(RdCost, FixedPointLambdaAndCostRounding)
{
    // sse and sad are the expected results of calcRdCost and calcRdSADCost for the same distortion
    // and bit count; they differ in whether lambda or its square root weighs the bits.
    struct Case { double lambda; uint32_t dist; uint32_t bits; uint64_t sse; uint64_t sad; };
    // lambdaSSE = floor(lambda * 65536), lambdaSAD = floor(sqrt(lambda) * 65536); costs round half up.
    const Case cases[] = {
        { 1.0, 0, 1, 1, 1 },
        { 0.012265625, 10, 3, 10, 10 },
        { 57.0, 1000, 17, 1969, 1128 },
        { 4632.67123, 5, 200, 926539, 13618 },
    };
    for (const Case& c : cases)
    {
        TComRdCost rd;
        rd.setLambda(c.lambda);
        // The conversion truncates although the cost rounds: 0.012265625 * 65536 is 803.84 and
        // must be stored as 803. Three bits then add 2409 / 65536, which rounds to nothing, so the
        // cost stays at the distortion of 10.
        EXPECT_EQ(rd.getLambdaSSE(), (uint64_t)std::floor(c.lambda * 65536));
        EXPECT_EQ(rd.getLambdaSAD(), (uint64_t)std::floor(std::sqrt(c.lambda) * 65536));
        EXPECT_EQ(rd.calcRdCost(c.dist, c.bits), c.sse) << c.lambda;
        EXPECT_EQ(rd.calcRdSADCost(c.dist, c.bits), c.sad) << c.lambda;
    }
}

// The expected weight is 2^((qp - QpC) / 3), where QpC comes from the mapping table at qp +
// offset. For qp 37 that is 2^((37 - 34) / 3) = 2, and for qp 40 with offset -12 it is 2^((40 -
// 28) / 3) = 16.
TEST(RdCost, ChromaWeightAndLambdaFollowEachPlanesQuantiser)
{
    struct Case { int qp; int offset; double weight; };
    // QpC = qp below 30; the 4:2:0 mapping then lags luma by up to 6 (weight 2^(6/3) = 4).
    const Case cases[] = {
        { 22, 0, 1.0 },
        { 0, 0, 1.0 },
        { 0, -12, 1.0 },                        // chroma QP clipped at 0
        { 37, 0, 2.0 },                         // QpC(37) = 34
        { 51, 0, 4.0 },                         // QpC(51) = 45
        { 51, 12, 1.0 },                        // index clipped to 57, QpC = 51
        { 40, -12, std::pow(2.0, 12.0 / 3.0) }, // QpC(28) = 28
        { 22, 12, std::pow(2.0, -11.0 / 3.0) }, // QpC(34) = 33
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(TComRdCost::chromaDistortionWeightForOffset(c.qp, c.offset), c.weight, 1e-9)
            << c.qp << " " << c.offset;
        TComRdCost rd;
        // Cb and Cr get opposite offsets, so a mix-up of the planes shows up. For qp 22 and offset
        // 12, Cb maps to 33 and stores floor(0.0787 * 256) = 20, while Cr at index 10 has weight
        // 16 and stores 4096.
        rd.setChromaDistortionWeights(c.qp, c.offset, -c.offset);
        EXPECT_EQ(rd.getCbDistortionWeight(), (uint32_t)std::floor(c.weight * 256));
        EXPECT_EQ(rd.getCrDistortionWeight(),
                  (uint32_t)std::floor(TComRdCost::chromaDistortionWeightForOffset(c.qp, -c.offset) * 256));
        // each chroma plane trades rate against its own distortion weight
        double lambdas[3];
        // Luma keeps the lambda it was given and each chroma plane divides it by its own weight.
        // At qp 37 without offsets, 100 becomes 50 for both chroma planes, which balances rate
        // against unweighted chroma distortion just as the weighted sum would.
        TComRdCost::planeLambdas(100.0, c.qp, c.offset, -c.offset, lambdas);
        EXPECT_EQ(lambdas[0], 100.0);
        EXPECT_NEAR(lambdas[1], 100.0 / c.weight, 1e-9);
        EXPECT_NEAR(lambdas[2], 100.0 / TComRdCost::chromaDistortionWeightForOffset(c.qp, -c.offset), 1e-9);
    }
}

TEST(RdCost, ChromaDistortionScaledWithRounding)
{
    TComRdCost rd;
    // Weights carry 8 fractional bits, so 384 stands for 1.5 and 64 for 0.25. The scaled value is
    // (dist * weight + 128) >> 8, so (100 * 384 + 128) >> 8 is 150.
    rd.setCbDistortionWeight(256 + 128);
    rd.setCrDistortionWeight(64);
    EXPECT_EQ(rd.scaleChromaDistCb(100), 150u);
    EXPECT_EQ(rd.scaleChromaDistCr(100), 25u);
    EXPECT_EQ(rd.scaleChromaDistCr(2), 1u);  // (2 * 64 + 128) >> 8
    // Just below the rounding point: (1 * 64 + 128) >> 8 = 192 >> 8 = 0, whereas a distortion of 2
    // reaches 256 and gives 1.
    EXPECT_EQ(rd.scaleChromaDistCr(1), 0u);
}

TEST(IntraCandidates, ListKeepsLowestCostsStableOnTies)
{
    const uint32_t n = 3;
    uint32_t modes[n];
    uint64_t costs[n];
    // A slot at UINT64_MAX loses to the first real candidates, so the list needs no separate fill
    // count. Mode 99 lies outside the modes used below and marks the slots that are still
    // unfilled.
    for (uint32_t i = 0; i < n; i++)
    {
        modes[i] = 99;
        costs[i] = UINT64_MAX;
    }
    struct Step { uint32_t mode; uint64_t cost; uint32_t inserted; uint32_t modes[n]; };
    // The steps build on one another, so their order matters. Costs run {50}, {40, 50}, {40, 50,
    // 50}; the fourth step changes nothing; then {10, 40, 50}. The last step's 40 goes behind the
    // equal 40 of mode 1 and pushes out mode 0, leaving {10, 40, 40}.
    const Step steps[] = {
        { 0, 50, 1, { 0, 99, 99 } },
        { 1, 40, 1, { 1, 0, 99 } },
        { 2, 50, 1, { 1, 0, 2 } },   // equal cost goes after the earlier entry
        { 3, 50, 0, { 1, 0, 2 } },   // not below the last entry: rejected
        { 4, 10, 1, { 4, 1, 0 } },   // the last entry falls off
        { 5, 40, 1, { 4, 1, 5 } },
    };
    for (const Step& s : steps)
    {
        EXPECT_EQ(TEncSearch::xUpdateCandList(s.mode, s.cost, n, modes, costs), s.inserted) << s.mode;
        for (uint32_t i = 0; i < n; i++)
            EXPECT_EQ(modes[i], s.modes[i]) << "after mode " << s.mode << " entry " << i;
        // Ascending cost is the invariant the insertion relies on: a candidate is accepted or
        // rejected by comparing it with the last entry, which must therefore be the most expensive
        // one.
        for (uint32_t i = 1; i < n; i++)
            EXPECT_LE(costs[i - 1], costs[i]);
    }
}


// ---------------------------------------------------------------------------------------------
// Whole-picture intra analysis on a crop of real content

struct Frame
{
    // Luma dimensions; both must be even because chroma planes hold half of each. Rows are stored
    // without padding, so a plane's stride equals its width.
    int width, height;
    std::vector<pixel> planes[3];
};

// First frame of a 4:2:0 Y4M file, cropped to w x h at (x0, y0) (even offsets).
bool loadCrop(const std::string& path, int x0, int y0, int w, int h, Frame& out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char header[512];
    bool ok = fgets(header, sizeof(header), f) != NULL;
    int srcW = 0, srcH = 0;
    for (char* t = strtok(header, " \n"); t; t = strtok(NULL, " \n"))
    {
        // Header tokens start with a one-letter tag followed directly by the value, so "W176"
        // yields 176. The leading signature token begins with Y and matches neither test.
        if (t[0] == 'W')
            srcW = atoi(t + 1);
        if (t[0] == 'H')
            srcH = atoi(t + 1);
    }
    // A frame begins with its own text line, which has to be consumed before the samples;
    // otherwise the planes would be read shifted by its length.
    char frameTag[16];
    ok = ok && fgets(frameTag, sizeof(frameTag), f) != NULL && srcW > 0 && srcH > 0;
    // A 4:2:0 frame holds one luma plane and two quarter-size chroma planes, hence 3 / 2. For
    // 176x144 that is 38016 samples. The read below counts bytes with the same number, so it needs
    // one-byte pixels.
    std::vector<pixel> raw(srcW * srcH * 3 / 2);
    ok = ok && fread(raw.data(), 1, raw.size(), f) == raw.size();
    // The file is closed before the result is tested, so a short or malformed file does not leak
    // the handle.
    fclose(f);
    if (!ok)
        return false;
    out.width = w;
    out.height = h;
    // Cb follows the luma plane and Cr follows Cb a quarter plane later, at 5 / 4 of the luma
    // size. For 176x144 the offsets are 25344 and 31680.
    const pixel* src[3] = { raw.data(), raw.data() + srcW * srcH, raw.data() + srcW * srcH * 5 / 4 };
    for (int c = 0; c < 3; c++)
    {
        int s = c ? 1 : 0;
        int sw = srcW >> s;
        out.planes[c].resize((w >> s) * (h >> s));
        // Rows are copied one at a time because the source stride differs from the tight output
        // stride. The crop must lie inside the source: the fixture's 136x72 at (16, 24) ends at
        // column 152 and row 96 of 176x144.
        for (int y = 0; y < (h >> s); y++)
            memcpy(&out.planes[c][y * (w >> s)], src[c] + ((y0 >> s) + y) * sw + (x0 >> s), w >> s);
    }
    return true;
}

// Sizes the coder arrays. The harness constructor fills depths 0 to g_maxCUDepth inclusive, so
// g_maxCUDepth must not exceed 4.
const int MAX_CU_DEPTH_SLOTS = 5;   // CU depths plus the transform-only depth of a 64x64 CTU

// The configuration table fills this struct by position, so a field added or moved here needs the
// same change in each row there.
struct AnalysisCase
{
    // Becomes the test name's suffix, so it must be unique and made of letters, digits and
    // underscores, as gtest requires.
    const char* name;
    int      qp;
    int      cbQpOffset;
    int      crQpOffset;
    uint32_t tuDepthIntra;
    bool     transformSkip;
    bool     tskipFast;
    // One switch drives plain RDOQ, RDOQ for transform-skip blocks and both arguments of the
    // quantiser's init, so the settings cannot disagree.
    bool     rdoq;
    bool     signHiding;
    bool     strongSmoothing;
};

// One CTU row's analysis objects wired as the frame encoder wires them.
class IntraHarness
{
public:

    // The steps depend on one another: parameters come first, then globals and parameter sets,
    // then the picture, whose slice the coders are bound to, and last the search and CU objects,
    // which receive pointers to everything before them.
    explicit IntraHarness(const AnalysisCase& c, const Frame& frame)
    {
        zolt_param_default(&m_cfg.param);
        zolt_param_t& p = m_cfg.param;
        p.logLevel = ZOLT_LOG_NONE;
        p.sourceWidth = frame.width;
        p.sourceHeight = frame.height;
        p.keyframeMax = 1;
        // With both in-loop filters off, the reconstruction is exactly prediction plus residual.
        // DecoderView performs only those two steps, so its result can be compared sample by
        // sample.
        p.bEnableLoopFilter = 0;
        p.bEnableSAO = 0;
        // run() carries one coder state from CTU to CTU in plain raster order, which does not fit
        // a per-row restart of the contexts.
        p.bEnableWavefront = 0;
        p.quadtreeTUMaxDepthIntra = c.tuDepthIntra;
        p.bEnableTransformSkip = c.transformSkip;
        p.bEnableTSkipFast = c.tskipFast;
        p.bEnableRDOQ = c.rdoq;
        p.bEnableRDOQTS = c.rdoq;
        p.bEnableSignHiding = c.signHiding;
        p.bEnableStrongIntraSmoothing = c.strongSmoothing;
        p.cbQpOffset = c.cbQpOffset;
        p.crQpOffset = c.crQpOffset;
        zolt_setup_primitives(&p, 0);
        // Has to come before the picture is created and the coder loop runs, as both read the g_
        // size and depth globals.
        EXPECT_EQ(zolt_set_globals(&p), 0);
        m_cfg.configure(&p);
        m_cfg.xInitSPS(&m_sps);
        m_pps.setSPS(&m_sps);
        m_cfg.xInitPPS(&m_pps);

        m_pic.create(frame.width, frame.height, g_maxCUWidth, g_maxCUHeight, g_maxCUDepth, m_cfg.conformanceWindow,
                     m_cfg.defaultDisplayWindow, 0);
        zolt_picture_t in;
        // Fields not assigned below stay zero instead of holding stack contents.
        memset(&in, 0, sizeof(in));
        for (int i = 0; i < 3; i++)
        {
            // The descriptor only borrows the frame's planes. The cast drops const because its
            // plane fields are untyped, writable pointers.
            in.planes[i] = (void*)frame.planes[i].data();
            in.stride[i] = i ? frame.width / 2 : frame.width;
        }
        in.bitDepth = 8;
        m_pic.getPicYuvOrg()->copyFromPicture(in);
        TComSlice* slice = m_pic.getSlice();
        slice->setSPS(&m_sps);
        slice->setPPS(&m_pps);
        slice->setPic(&m_pic);
        slice->setSliceType(I_SLICE);
        // No per-CU QP change is set up, and checkCuSyntax later expects each unit of each CU to
        // carry exactly this value.
        slice->setSliceQp(c.qp);

        EXPECT_TRUE(m_trQuant.create());
        m_trQuant.init(c.rdoq, c.rdoq);
        m_rdCost.setChromaDistortionWeights(c.qp, c.cbQpOffset, c.crQpOffset);
        // The table value is raised to at least 1.0, so a low QP cannot make bits nearly free in
        // the cost comparison.
        double lambda = std::max(zolt_lambda2_tab_I[c.qp], 1.0);
        double lambdas[3];
        TComRdCost::planeLambdas(lambda, c.qp, c.cbQpOffset, c.crQpOffset, lambdas);

        bindCoder(m_running, m_runningEngine);
        // The bound is inclusive: the depth below the smallest CU also needs coders, for transform
        // trees that split once more.
        for (uint32_t d = 0; d <= g_maxCUDepth; d++)
            for (int s = 0; s < CI_NUM; s++)
            {
                bindCoder(m_depthCoderObjs[d][s], m_depthEngines[d][s]);
                m_depthCoders[d][s] = &m_depthCoderObjs[d][s];
            }
        // This is the state the first CTU starts from; run() passes the same coder on from each
        // CTU to the next.
        m_depthCoders[0][CI_CURR_BEST]->resetEntropy();
        m_entropy.setEntropyCoder(&m_running, slice);

        m_search.init(&p, &m_rdCost, &m_trQuant, &m_entropy, m_depthCoders, &m_running);
        m_search.setQPLambda(c.qp, lambdas);
        m_cu.create(g_maxCUDepth, g_maxCUWidth);
        m_cu.init(&p, &m_search, &m_rdCost, &m_entropy, m_depthCoders, &m_running);
    }

    ~IntraHarness() { m_pic.destroy(); }

    // Analyses and codes every CTU in raster order; keeps each CTU's starting coder state and coded bits.
    void run()
    {
        TComSlice* slice = m_pic.getSlice();
        uint32_t numCtus = m_pic.getNumCUsInFrame();
        // Snapshots and bit counts from an earlier call are dropped, so both lists stay indexed by
        // CTU address.
        m_startStates.clear();
        m_codedBits.assign(numCtus, 0);
        for (uint32_t addr = 0; addr < numCtus; addr++)
        {
            // Each snapshot gets its own heap block because its coder keeps a pointer to its
            // engine. When the vector grows, only the unique_ptr moves and that inner pointer
            // stays valid.
            m_startStates.emplace_back(new StateCopy);
            bindCoder(m_startStates.back()->coder, m_startStates.back()->engine);
            m_startStates.back()->coder.load(m_depthCoders[0][CI_CURR_BEST]);

            TComDataCU* ctu = m_pic.getCU(addr);
            ctu->initCU(&m_pic, addr);
            // The counter starts from zero for each CTU, so the number read after encodeCU is
            // meant as this CTU's bits, not a running sum.
            m_depthCoders[0][CI_CURR_BEST]->resetBits();
            m_entropy.setEntropyCoder(&m_running, slice);
            m_cu.compressCU(ctu);
            // Analysis prices its trials through m_running; the final coding goes through the
            // depth-0 coder instead. That advances its contexts over the chosen syntax and leaves
            // it as the starting state of the next CTU.
            m_entropy.setEntropyCoder(m_depthCoders[0][CI_CURR_BEST], slice);
            m_cu.encodeCU(ctu);
            m_codedBits[addr] = m_depthCoders[0][CI_CURR_BEST]->getNumberOfWrittenBits();
        }
        m_entropy.setEntropyCoder(&m_running, slice);
    }

    uint64_t unsplitCost(uint32_t addr)
    {
        // Restores the contexts the CTU was analysed with. From any other state the same decisions
        // would cost a different number of bits. Call run() first, since it takes the snapshots.
        m_depthCoders[0][CI_CURR_BEST]->load(&m_startStates[addr]->coder);
        return TEncCuTestAccess::unsplitCost(m_cu, m_pic.getCU(addr));
    }

    TComPic& pic() { return m_pic; }
    TComRdCost& rdCost() { return m_rdCost; }
    TComTrQuant& trQuant() { return m_trQuant; }
    uint32_t codedBits(uint32_t addr) const { return m_codedBits[addr]; }

private:

    struct StateCopy
    {
        TEncBinCABACCounter engine;
        TEncSbac coder;
    };

    // Connects one coder to its own engine, to the picture's slice and to the bit counter that all
    // coders here share. The picture must already exist, because the slice is taken from it.
    void bindCoder(TEncSbac& coder, TEncBinCABACCounter& engine)
    {
        coder.init(&engine);
        coder.setSlice(m_pic.getSlice());
        coder.setBitstream(&m_bitCounter);
    }

    TEncCfg m_cfg;
    TComSPS m_sps;
    TComPPS m_pps;
    TComPic m_pic;
    TComTrQuant m_trQuant;
    TComRdCost m_rdCost;
    TEncEntropy m_entropy;
    TComBitCounter m_bitCounter;
    TEncBinCABACCounter m_runningEngine;
    TEncSbac m_running;
    TEncBinCABACCounter m_depthEngines[MAX_CU_DEPTH_SLOTS][CI_NUM];
    TEncSbac m_depthCoderObjs[MAX_CU_DEPTH_SLOTS][CI_NUM];
    // A table of pointers into m_depthCoderObjs, handed to both the search and the CU coder. They
    // therefore work on the same states, and the table must live as long as they do.
    TEncSbac* m_depthCoders[MAX_CU_DEPTH_SLOTS][CI_NUM];
    TEncSearch m_search;
    TEncCu m_cu;
    std::vector<std::unique_ptr<StateCopy>> m_startStates;
    std::vector<uint32_t> m_codedBits;
};

// Rebuilds the reconstruction from the committed CTU data alone, as a decoder would, and checks
// that every decision is one the syntax can express.
class DecoderView
{
public:

    DecoderView(TComPic& pic, TComTrQuant& trQuant) : m_pic(pic), m_trQuant(trQuant) { m_pred.initTempBuff(); }

    // CTUs have to be rebuilt in raster order, since each one predicts from samples that earlier
    // calls wrote into the reconstruction picture.
    void rebuildCtu(uint32_t addr) { rebuildCU(m_pic.getCU(addr), 0, 0); }
    uint32_t numCUs() const { return m_numCUs; }

private:

    TComPic&       m_pic;
    TComTrQuant&   m_trQuant;
    TComPrediction m_pred;
    uint32_t       m_numCUs = 0;

    bool insidePic(TComDataCU* ctu, uint32_t absPartIdx, uint32_t size) const
    {
        // Units are numbered in z-order, so the index first goes through the raster table, and the
        // raster index then gives the pixel offset inside the CTU.
        uint32_t x = ctu->getCUPelX() + g_rasterToPelX[g_zscanToRaster[absPartIdx]];
        uint32_t y = ctu->getCUPelY() + g_rasterToPelY[g_zscanToRaster[absPartIdx]];
        return x + size <= m_sps()->getPicWidthInLumaSamples() && y + size <= m_sps()->getPicHeightInLumaSamples();
    }
    // Tests only the top-left sample. A block may start inside the picture and still cross its
    // edge, in which case insidePic is false and rebuildCU descends further.
    bool startsInPic(TComDataCU* ctu, uint32_t absPartIdx) const
    {
        uint32_t x = ctu->getCUPelX() + g_rasterToPelX[g_zscanToRaster[absPartIdx]];
        uint32_t y = ctu->getCUPelY() + g_rasterToPelY[g_zscanToRaster[absPartIdx]];
        return x < m_sps()->getPicWidthInLumaSamples() && y < m_sps()->getPicHeightInLumaSamples();
    }
    TComSPS* m_sps() const { return m_pic.getSlice()->getSPS(); }
    // Number of 4x4 units a block covers at the given depth. With g_maxCUDepth at 4 this is 256,
    // 64, 16, 4 and 1 for depths 0 to 4.
    uint32_t parts(uint32_t depth) const { return (1u << (g_maxCUDepth << 1)) >> (depth << 1); }

    void rebuildCU(TComDataCU* ctu, uint32_t absPartIdx, uint32_t depth)
    {
        uint32_t size = g_maxCUWidth >> depth;
        // A CU that crosses the picture edge is split without any flag, so position forces the
        // descent even before the stored depth is consulted. In the 8-sample-wide CTUs of the test
        // crop this goes from 64 down to 8.
        if (!insidePic(ctu, absPartIdx, size) || ctu->getDepth(absPartIdx) > depth)
        {
            ASSERT_LT(depth, g_maxCUDepth - g_addCUDepth) << "CU crossing the picture edge at the smallest size";
            // Children that start outside the picture do not exist and are skipped. The others are
            // visited in z-order, which is the order their predictions depend on.
            for (uint32_t k = 0; k < 4; k++)
                if (startsInPic(ctu, absPartIdx + k * parts(depth + 1)))
                    rebuildCU(ctu, absPartIdx + k * parts(depth + 1), depth + 1);
            return;
        }
        m_numCUs++;
        checkCuSyntax(ctu, absPartIdx, depth);
        rebuildTU(ctu, absPartIdx, absPartIdx, depth, 0);
    }

    void checkCuSyntax(TComDataCU* ctu, uint32_t absPartIdx, uint32_t depth)
    {
        uint32_t n = parts(depth);
        PartSize ps = ctu->getPartitionSize(absPartIdx);
        // Decisions are stored once per 4x4 unit, so each unit of the CU has to repeat the same
        // values. Luma direction is only range-checked, because the four parts of an NxN CU may
        // differ.
        for (uint32_t i = absPartIdx; i < absPartIdx + n; i++)
        {
            ASSERT_EQ(ctu->getDepth(i), depth);
            ASSERT_EQ(ctu->getPredictionMode(i), MODE_INTRA);
            ASSERT_EQ(ctu->getPartitionSize(i), ps);
            ASSERT_EQ(ctu->getChromaIntraDir(i), ctu->getChromaIntraDir(absPartIdx));
            ASSERT_LT(ctu->getLumaIntraDir(i), (uint32_t)NUM_INTRA_MODE);
            ASSERT_EQ(ctu->getQP(i), m_pic.getSlice()->getSliceQp());
        }
        // Four separate luma modes can be signalled only at the smallest CU size; a larger CU
        // would have to split instead.
        ASSERT_TRUE(ps == PART_2Nx2N || (ps == PART_NxN && depth == g_maxCUDepth - g_addCUDepth));
        // The bitstream carries an index into this short list, which depends on the CU's luma
        // mode. A chroma mode absent from it could not be written.
        uint32_t allowed[NUM_CHROMA_MODE];
        ctu->getAllowedChromaDir(absPartIdx, allowed);
        bool listed = false;
        for (uint32_t m : allowed)
            listed |= m == ctu->getChromaIntraDir(absPartIdx);
        EXPECT_TRUE(listed) << "chroma mode " << ctu->getChromaIntraDir(absPartIdx);
        // The configured limit counts a CU-sized transform as 1, so a setting of 1 becomes depth
        // 0. An NxN CU is split into four transforms by definition and gets one more level.
        uint32_t maxTrDepth = m_sps()->getQuadtreeTUMaxDepthIntra() - 1 + (ps == PART_NxN ? 1 : 0);
        uint32_t log2Cu = g_convertToBit[g_maxCUWidth >> depth] + 2;
        for (uint32_t i = absPartIdx; i < absPartIdx + n; i++)
        {
            uint32_t log2Tu = log2Cu - ctu->getTransformIdx(i);
            EXPECT_LE(ctu->getTransformIdx(i), std::max(maxTrDepth, log2Cu - m_sps()->getQuadtreeTULog2MaxSize()));
            EXPECT_LE(log2Tu, m_sps()->getQuadtreeTULog2MaxSize());
            EXPECT_GE(log2Tu, 2u);
            if (log2Tu > 2)
            {
                EXPECT_EQ(ctu->getTransformSkip(i, TEXT_LUMA), 0u) << "transform skip on a TU larger than 4x4";
            }
            // An 8x8 luma transform comes with 4x4 chroma blocks, so chroma may still use
            // transform skip one size above luma.
            if (log2Tu > 3)
            {
                EXPECT_EQ(ctu->getTransformSkip(i, TEXT_CHROMA_U), 0u);
                EXPECT_EQ(ctu->getTransformSkip(i, TEXT_CHROMA_V), 0u);
            }
        }
    }

    // Checks cbf consistency of one node and rebuilds its leaves; returns the node's cbf per plane.
    void rebuildTU(TComDataCU* ctu, uint32_t cuIdx, uint32_t absPartIdx, uint32_t depth, uint32_t trDepth)
    {
        uint32_t fullDepth = depth + trDepth;
        if (ctu->getTransformIdx(absPartIdx) > trDepth)
        {
            uint32_t q = parts(fullDepth + 1);
            for (TextType t : { TEXT_LUMA, TEXT_CHROMA_U, TEXT_CHROMA_V })
            {
                uint32_t any = 0;
                for (uint32_t k = 0; k < 4; k++)
                    any |= ctu->getCbf(absPartIdx + k * q, t, trDepth + 1);
                // Chroma does not split below 4x4. When the children are 4x4 luma blocks, one
                // chroma block per plane belongs to the parent, so the OR rule is tested for luma
                // alone.
                bool chroma4x4Child = t != TEXT_LUMA && (g_maxCUWidth >> (fullDepth + 1)) == 4;
                if (!chroma4x4Child)
                {
                    EXPECT_EQ(ctu->getCbf(absPartIdx, t, trDepth), any) << "cbf of a split node is the OR of its children";
                }
            }
            // Quadrants go in z-order because later ones predict from the samples the earlier ones
            // have just written.
            for (uint32_t k = 0; k < 4; k++)
                rebuildTU(ctu, cuIdx, absPartIdx + k * q, depth, trDepth + 1);
            return;
        }
        uint32_t size = g_maxCUWidth >> fullDepth;
        uint32_t lumaMode = ctu->getLumaIntraDir(absPartIdx);
        rebuildBlock(ctu, absPartIdx, trDepth, size, TEXT_LUMA, lumaMode, ctu->getCbf(absPartIdx, TEXT_LUMA, trDepth));
        uint32_t chromaTrDepth = trDepth;
        if (size == 4)
        {
            // Four 4x4 luma blocks share one chroma block per plane. The first of them handles it,
            // using the parent's depth and size 8, so that size / 2 gives 4. The other three luma
            // blocks need not be finished, as chroma predicts from its own plane only.
            if (absPartIdx % 4 != 0)
                return;
            chromaTrDepth--;
            size = 8;
        }
        // The derived mode copies the luma direction at the CU's first unit, not the one at this
        // transform block. In an NxN CU the two can differ.
        uint32_t chromaMode = ctu->getChromaIntraDir(absPartIdx);
        if (chromaMode == DM_CHROMA_IDX)
            chromaMode = ctu->getLumaIntraDir(cuIdx);
        for (TextType t : { TEXT_CHROMA_U, TEXT_CHROMA_V })
            rebuildBlock(ctu, absPartIdx, chromaTrDepth, size / 2, t, chromaMode, ctu->getCbf(absPartIdx, t, chromaTrDepth));
    }

    // Does one block the way a decoder would: gather neighbours from the reconstruction, predict,
    // add the residual and store. The result lands in the same picture, where later blocks read it
    // as reference.
    void rebuildBlock(TComDataCU* ctu, uint32_t absPartIdx, uint32_t trDepth, uint32_t size, TextType t,
                      uint32_t mode, uint32_t cbf)
    {
        TComPicYuv* rec = m_pic.getPicYuvRec();
        bool luma = t == TEXT_LUMA;
        uint32_t z = absPartIdx;
        pixel* dst = luma ? rec->getLumaAddr(ctu->getAddr(), z)
                          : t == TEXT_CHROMA_U ? rec->getCbAddr(ctu->getAddr(), z) : rec->getCrAddr(ctu->getAddr(), z);
        intptr_t stride = luma ? rec->getStride() : rec->getCStride();
        TComPattern* pattern = ctu->getPattern();
        pattern->initPattern(ctu, trDepth, absPartIdx);
        pixel pred[32 * 32];
        if (luma)
        {
            pattern->initAdiPattern(ctu, absPartIdx, trDepth, m_pred.getPredicBuf(), m_pred.getPredicBufWidth(),
                                    m_pred.getPredicBufHeight(), m_pred.refAbove, m_pred.refAboveFlt, m_pred.refLeft,
                                    m_pred.refLeftFlt);
            m_pred.predIntraLumaAng(mode, pred, size, size);
        }
        else
        {
            pattern->initAdiPatternChroma(ctu, absPartIdx, trDepth, m_pred.getPredicBuf(), m_pred.getPredicBufWidth(),
                                          m_pred.getPredicBufHeight());
            pixel* adi = t == TEXT_CHROMA_U ? TComPattern::getAdiCbBuf(size, m_pred.getPredicBuf())
                                            : TComPattern::getAdiCrBuf(size, m_pred.getPredicBuf());
            m_pred.predIntraChromaAng(adi, mode, pred, size, size);
        }

        // Coefficients are laid out by unit: 16 per 4x4 unit for luma and 4 for each chroma plane.
        // Unit 64 therefore starts at 1024 in luma and at 256 in Cb or Cr.
        int32_t* coeffs = luma ? ctu->getCoeffY() + (absPartIdx << 4)
                               : (t == TEXT_CHROMA_U ? ctu->getCoeffCb() : ctu->getCoeffCr()) + (absPartIdx << 2);
        // Ends as the highest raster index holding a nonzero level, or -1 for an empty block. It
        // serves both the cbf check and the inverse transform.
        int lastPos = -1;
        for (uint32_t i = 0; i < size * size; i++)
            if (coeffs[i])
                lastPos = (int)i;
        ASSERT_EQ(cbf != 0, lastPos >= 0) << "cbf disagrees with the coefficients (plane " << t << ")";
        bool tskip = ctu->getTransformSkip(absPartIdx, t) != 0;
        EXPECT_TRUE(!tskip || cbf) << "transform skip chosen for a block without coefficients (plane " << t << ")";
        // Zeroed so that a block without coefficients adds nothing and comes out as pure
        // prediction.
        int16_t resi[32 * 32] = {};
        if (cbf)
        {
            // The inverse transform works on a copy, so the committed coefficients cannot be
            // altered by the check.
            std::vector<int32_t> levels(coeffs, coeffs + size * size);
            TComSlice* slice = m_pic.getSlice();
            int offset = t == TEXT_CHROMA_U ? slice->getPPS()->getChromaCbQpOffset() + slice->getSliceQpDeltaCb()
                       : t == TEXT_CHROMA_V ? slice->getPPS()->getChromaCrQpOffset() + slice->getSliceQpDeltaCr() : 0;
            m_trQuant.setQPforQuant(ctu->getQP(absPartIdx), luma ? TEXT_LUMA : TEXT_CHROMA, 0, offset);
            m_trQuant.invtransformNxN(false, luma ? mode : TComTrQuant::NO_MODE, resi, size, levels.data(), size, size,
                                      luma ? 0 : (t == TEXT_CHROMA_U ? 1 : 2), tskip, lastPos);
        }
        for (uint32_t y = 0; y < size; y++)
            for (uint32_t x = 0; x < size; x++)
                dst[y * stride + x] = ClipPel(pred[y * size + x] + resi[y * size + x]);
    }
};

// Visible samples of one plane of a picture buffer.
std::vector<pixel> planeCopy(TComPicYuv* yuv, int c)
{
    // Only visible samples are taken and packed without padding, so two copies can be compared as
    // whole vectors whatever the buffer margins contain.
    int w = c ? yuv->getWidth() / 2 : yuv->getWidth();
    int h = c ? yuv->getHeight() / 2 : yuv->getHeight();
    pixel* p = c == 0 ? yuv->getLumaAddr() : c == 1 ? yuv->getCbAddr() : yuv->getCrAddr();
    int stride = c ? yuv->getCStride() : yuv->getStride();
    std::vector<pixel> out(w * h);
    for (int y = 0; y < h; y++)
        memcpy(&out[y * w], p + y * stride, w);
    return out;
}

// SSE of one CTU's visible area between source and reconstruction, chroma weighted as the search does.
uint64_t ctuDistortion(TComPic& pic, uint32_t addr, const TComRdCost& rd)
{
    uint64_t total = 0;
    int width = pic.getPicYuvOrg()->getWidth();
    int height = pic.getPicYuvOrg()->getHeight();
    int x0 = (addr % pic.getFrameWidthInCU()) * g_maxCUWidth;
    int y0 = (addr / pic.getFrameWidthInCU()) * g_maxCUHeight;
    for (int c = 0; c < 3; c++)
    {
        int s = c ? 1 : 0;
        // Samples beyond the picture edge do not count. In the 136-wide crop the third CTU starts
        // at 128, leaving min(64, 8) = 8 luma and 4 chroma columns.
        int w = std::min<int>(g_maxCUWidth, width - x0) >> s;
        int h = std::min<int>(g_maxCUHeight, height - y0) >> s;
        TComPicYuv* yuvs[2] = { pic.getPicYuvOrg(), pic.getPicYuvRec() };
        pixel* planes[2];
        for (int i = 0; i < 2; i++)
            planes[i] = c == 0 ? yuvs[i]->getLumaAddr(addr) : c == 1 ? yuvs[i]->getCbAddr(addr) : yuvs[i]->getCrAddr(addr);
        int strides[2];
        for (int i = 0; i < 2; i++)
            strides[i] = c ? yuvs[i]->getCStride() : yuvs[i]->getStride();
        uint64_t sse = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
            {
                int d = planes[0][y * strides[0] + x] - planes[1][y * strides[1] + x];
                sse += d * d;
            }
        // The weight is applied once to the whole plane's sum. A chroma CTU is at most 32x32, so
        // the sum stays at or below 1024 * 255 * 255 = 66585600 and fits the 32-bit argument.
        total += c ? rd.scaleChromaDist(c, (uint32_t)sse) : sse;
    }
    return total;
}

class IntraCtuAnalysis : public ::testing::TestWithParam<AnalysisCase>
{
protected:

    // Runs once for the whole suite, so all configurations analyse the same frame. The load result
    // is kept in s_loaded and asserted by the test itself.
    static void SetUpTestSuite()
    {
        // 136x72 of foreman: two full 64x64 CTUs and partial CTUs 8 samples wide or high.
        s_loaded = loadCrop(std::string(ZOLT_TEST_DATA) + "/foreman_176x144_5f.y4m", 16, 24, 136, 72, s_frame);
    }

    static Frame s_frame;
    static bool  s_loaded;
};

Frame IntraCtuAnalysis::s_frame;
bool  IntraCtuAnalysis::s_loaded = false;

// The phases have a fixed order: analyse, save the encoder's reconstruction, check the totals
// against it, blank and rebuild the picture, and finally re-run unsplit trials, which disturb the
// encoder's state and so come last.
TEST_P(IntraCtuAnalysis, DecisionsRebuildAndPriceConsistently)
{
    ASSERT_TRUE(s_loaded) << "bundled clip foreman_176x144_5f.y4m not readable";
    const AnalysisCase& c = GetParam();
    IntraHarness harness(c, s_frame);
    harness.run();
    TComPic& pic = harness.pic();
    uint32_t numCtus = pic.getNumCUsInFrame();

    std::vector<pixel> encoderRecon[3];
    for (int p = 0; p < 3; p++)
        encoderRecon[p] = planeCopy(pic.getPicYuvRec(), p);

    // The CTU totals describe the committed reconstruction and the bits encodeCU spends on it.
    bool unitWeights = harness.rdCost().getCbDistortionWeight() == 256 && harness.rdCost().getCrDistortionWeight() == 256;
    for (uint32_t addr = 0; addr < numCtus; addr++)
    {
        TComDataCU* ctu = pic.getCU(addr);
        uint64_t measured = ctuDistortion(pic, addr, harness.rdCost());
        // With both weights at 256 the scaling changes nothing and the totals must match exactly.
        // Otherwise sums rounded block by block may drift from one rounding per plane, so 16 plus
        // 0.1 percent is allowed: a measured 20000 tolerates 36.
        if (unitWeights)
        {
            EXPECT_EQ(ctu->m_totalDistortion, measured) << "CTU " << addr;
        }
        else
        {
            EXPECT_NEAR((double)ctu->m_totalDistortion, (double)measured, 16 + measured * 0.001) << "CTU " << addr;
        }
        // Trials count from the right coder states; only sub-bit truncations and the split-flag
        // context updates between trials separate the two counts.
        EXPECT_NEAR((double)ctu->m_totalBits, (double)harness.codedBits(addr), 8 + harness.codedBits(addr) * 0.001)
            << "CTU " << addr;
    }

    // A decoder working from the committed data alone arrives at the same pictures.
    for (int p = 0; p < 3; p++)
    {
        // The visible reconstruction is blanked first. Otherwise samples left by the encoder could
        // hide a block that the rebuild skipped or predicted from too early.
        TComPicYuv* rec = pic.getPicYuvRec();
        pixel* plane = p == 0 ? rec->getLumaAddr() : p == 1 ? rec->getCbAddr() : rec->getCrAddr();
        int stride = p ? rec->getCStride() : rec->getStride();
        int w = p ? rec->getWidth() / 2 : rec->getWidth();
        for (int y = 0; y < (p ? rec->getHeight() / 2 : rec->getHeight()); y++)
            memset(plane + y * stride, 0, w);
    }
    DecoderView decoder(pic, harness.trQuant());
    for (uint32_t addr = 0; addr < numCtus; addr++)
        decoder.rebuildCtu(addr);
    for (int p = 0; p < 3; p++)
        EXPECT_TRUE(planeCopy(pic.getPicYuvRec(), p) == encoderRecon[p]) << "plane " << p << " differs from the rebuild";

    // The chosen tree never costs more than coding the CTU unsplit (checked in reverse so that
    // each re-run sees its neighbours as the analysis did).
    for (uint32_t addr = numCtus; addr-- > 0;)
    {
        TComDataCU* ctu = pic.getCU(addr);
        // CTUs crossing the picture edge have no unsplit form to compare with. In the 136x72 crop
        // this leaves the CTUs at addresses 0 and 1.
        if (ctu->getCUPelX() + g_maxCUWidth > (uint32_t)s_frame.width ||
            ctu->getCUPelY() + g_maxCUHeight > (uint32_t)s_frame.height)
            continue;
        // Cost and depth are read before the trial, so the comparison does not depend on what the
        // re-run leaves behind.
        uint64_t chosen = ctu->m_totalCost;
        bool keptUnsplit = ctu->getDepth(0) == 0;
        uint64_t unsplit = harness.unsplitCost(addr);
        EXPECT_LE(chosen, unsplit) << "CTU " << addr;
        // Here the analysis made the same choice as the trial, from the same contexts and
        // neighbours, so anything but equal costs means that some state was not restored.
        if (keptUnsplit)
        {
            EXPECT_EQ(chosen, unsplit) << "CTU " << addr << " kept unsplit must cost what an unsplit trial costs";
        }
    }
}

// Only the qp22 row has both chroma weights at 1 and takes the exact distortion check. At qp 37
// both are 2, and at qp 4 the +12 offset gives Cb 2^(-12 / 3) = 1 / 16.
const AnalysisCase kAnalysisCases[] = {
    // name          qp  cb   cr  tu  tskip  fast   rdoq   sbh    strong
    { "qp22",        22,   0,   0, 3, true,  true,  true,  true,  true  },
    { "qp32_tsfull", 32,   0,   0, 4, true,  false, true,  true,  true  },
    { "qp37_plain",  37,   0,   0, 1, false, false, false, false, false },
    { "qp51_offs",   51, -12,  12, 2, true,  false, true,  true,  true  },
    { "qp4",          4,  12, -12, 3, true,  true,  false, true,  false },
};

INSTANTIATE_TEST_SUITE_P(Configs, IntraCtuAnalysis, ::testing::ValuesIn(kAnalysisCases),
                         [](const ::testing::TestParamInfo<AnalysisCase>& info) { return std::string(info.param.name); });

} // namespace
