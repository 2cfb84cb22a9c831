// Encoder configuration: parameter copy, fixed coding choices, profile/tier/level, SPS/PPS filling.
#ifndef ZOLT_TENCCFG_H
#define ZOLT_TENCCFG_H

#include "common/base/common.h"
#include "common/picture/TComSlice.h"

namespace zolt {

class TEncCfg
{
public:

    TEncCfg();
    virtual ~TEncCfg() {}

    // Chooses profile, tier and level from the picture size, rate and bitrate; logs them.
    void determineLevelAndProfile(const zolt_param_t* param);
    // Adjusts the caller's record (threads, key-frame interval, rate control) and fills the
    // fixed configuration values below.
    void configure(zolt_param_t* param);

    void xInitSPS(TComSPS* sps);
    // The PPS's SPS pointer must be set before.
    void xInitPPS(TComPPS* pps);

    TComVPS* getVPS() { return &vps; }

    // A source side rounded up to whole minimum CUs: the coded picture, whose extra samples repeat
    // the source's edge and are cropped again by the conformance window.
    static int codedSize(int sourceSize);

    zolt_param_t  param;
    int           codedWidth;
    int           codedHeight;

    TComVPS       vps;
    Window        conformanceWindow;
    Window        defaultDisplayWindow;

    Profile::Name profile;
    Level::Tier   levelTier;
    Level::Name   level;
    bool          progressiveSourceFlag;
    bool          interlacedSourceFlag;
    bool          nonPackedConstraintFlag;
    bool          frameOnlyConstraintFlag;

    // Decoded picture buffer size (pictures, not minus one) and reorder count per sub-layer.
    int           maxDecPicBuffering[MAX_TLAYER];
    int           numReorderPics[MAX_TLAYER];

    UInt          quadtreeTULog2MaxSize;
    UInt          quadtreeTULog2MinSize;
    int           maxCuDQPDepth;
    bool          useDeltaQP;                 // CUs may change the QP (cu_qp_delta in quantisation groups)
    bool          deblockingFilterOverrideEnabled;
    int           loopFilterBetaOffsetDiv2;
    int           loopFilterTcOffsetDiv2;
    int           maxNumOffsetsPerPic;        // SAO limit of the frame filter
    bool          usePCM;
    UInt          pcmLog2MaxSize;
    UInt          pcmLog2MinSize;
    UInt          pcmBitDepthLuma;
    UInt          pcmBitDepthChroma;
    bool          pcmFilterDisableFlag;
    bool          transquantBypassEnable;
    int           useScalingListId;           // 0: flat
    UInt          log2ParallelMergeLevel;
    bool          vuiParametersPresentFlag;
    bool          recoveryPointSEIEnabled;
    bool          displayOrientationSEIAngle;
    bool          activeParameterSetsSEIEnabled;
    bool          decodingUnitInfoSEIEnabled;

protected:

    // Obtains the shared worker pool for numThreads threads and returns its thread count; missing:
    // the pool's workers that could not be started. Without a pool the encoder runs serially.
    virtual int obtainThreadPool(int numThreads, int& missing) { missing = 0; return 1; }

private:

    void xInitSubLayers(TComSubLayers& layers) const;
};

} // namespace zolt

#endif // ZOLT_TENCCFG_H
