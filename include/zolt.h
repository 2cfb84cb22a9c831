// Public interface of the Zolt HEVC encoder library.
#ifndef ZOLT_H
#define ZOLT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Largest picture of any HEVC level: luma samples and samples per side. */
#define ZOLT_MAX_LUMA_SAMPLES 35651584
#define ZOLT_MAX_PICTURE_SIDE 16888

/* Opaque encoder handle. */
typedef struct zolt_t zolt_t;

/* One NAL unit as returned to the caller: start code, header and emulation-protected payload. */
typedef struct zolt_nal_t
{
    int      type;      /* nal_unit_type */
    int      sizeBytes; /* bytes including the start code */
    uint8_t *payload;
} zolt_nal_t;

/* One picture: input (copied by the encoder) or reconstructed output (points into the encoder). */
typedef struct zolt_picture_t
{
    void *planes[3];
    int   stride[3];
    int   bitDepth;
    int   poc;
} zolt_picture_t;

typedef enum
{
    ZOLT_LOG_NONE = -1,
    ZOLT_LOG_ERROR = 0,
    ZOLT_LOG_WARNING = 1,
    ZOLT_LOG_INFO = 2,
    ZOLT_LOG_DEBUG = 3
} zolt_log_level;

typedef enum
{
    ZOLT_RC_ABR = 0,
    ZOLT_RC_CQP = 1,
    ZOLT_RC_CRF = 2
} zolt_rc_method;

/* The encoder's parameter record. */
typedef struct zolt_param_t
{
    int      logLevel;
    int      bEnableWavefront;
    int      poolNumThreads;
    int      frameNumThreads;
    int      internalBitDepth;
    int      frameRate;
    int      sourceWidth;
    int      sourceHeight;
    uint32_t maxCUSize;
    uint32_t quadtreeTUMaxDepthInter;
    uint32_t quadtreeTUMaxDepthIntra;
    int      decodingRefreshType;
    int      keyframeMin;
    int      keyframeMax;
    int      bOpenGOP;
    int      bframes;
    int      lookaheadDepth;
    int      bFrameAdaptive;
    int      bFrameBias;
    int      scenecutThreshold;
    int      bEnableConstrainedIntra;
    int      bEnableStrongIntraSmoothing;
    int      searchMethod;
    int      searchRange;
    int      bipredSearchRange;
    uint32_t maxNumMergeCand;
    int      bEnableWeightedPred;
    int      bEnableWeightedBiPred;
    int      bEnableAMP;
    int      bEnableRectInter;
    int      bEnableCbfFastMode;
    int      bEnableEarlySkip;
    int      bEnableRDO;
    int      bEnableRDOQ;
    int      bEnableSignHiding;
    int      bEnableTransformSkip;
    int      bEnableTSkipFast;
    int      bEnableRDOQTS;
    int      bEnableLoopFilter;
    int      bEnableSAO;
    int      saoLcuBoundary;
    int      saoLcuBasedOptimization;
    int      cbQpOffset;
    int      crQpOffset;
    int      rdPenalty;
    int      decodedPictureHashSEI;

    struct
    {
        int    bitrate;
        double rateTolerance;
        double qCompress;
        double ipFactor;
        double pbFactor;
        int    qpStep;
        int    rateControlMode;
        int    qp;
        int    rateFactor;
    } rc;

    int      bEnableSsim;  /* luma SSIM per picture and over the sequence (off by default) */
} zolt_param_t;

/* What an encoder has output so far. */
typedef struct zolt_stats_t
{
    int    frames;      /* pictures output */
    double globalPsnr;  /* (6 Y + U + V) / 8 of the mean PSNRs of the planes; 0 before the first picture */
    double globalSsim;  /* mean luma SSIM; 0 when bEnableSsim is off or before the first picture */
} zolt_stats_t;

extern const int zolt_max_bit_depth;

void     zolt_param_default(zolt_param_t *param);
int      zolt_param_apply_profile(zolt_param_t *param, const char *profile);
void     zolt_setup_primitives(zolt_param_t *param, int cpuid);

zolt_t  *zolt_encoder_open(zolt_param_t *param);
int      zolt_encoder_headers(zolt_t *enc, zolt_nal_t **nals, int *count);
int      zolt_encoder_encode(zolt_t *enc, zolt_nal_t **nals, int *count,
                             zolt_picture_t *pictureIn, zolt_picture_t *pictureOut);
void     zolt_encoder_close(zolt_t *enc, double *globalPsnr);
/* Fills stats (before close); nothing happens when either pointer is null. */
void     zolt_encoder_get_stats(const zolt_t *enc, zolt_stats_t *stats);
void     zolt_cleanup(void);

void    *zolt_malloc(size_t size);
void     zolt_free(void *ptr);
int64_t  zolt_mdate(void);   /* microseconds of a monotonic clock, for measuring intervals */

#ifdef __cplusplus
}
#endif

#endif /* ZOLT_H */
