// Public interface of the Zolt HEVC encoder library.
#ifndef ZOLT_H
#define ZOLT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Number of the interface's record layout: it changes whenever a record of this header changes. It is the
 * shared library's ABI number (libzolt.so.ZOLT_BUILD), and zolt_encoder_open links by a name that carries
 * it (zolt_encoder_open_<ZOLT_BUILD>), so a program compiled against another layout fails to link rather
 * than hand the library records it would misread. */
#define ZOLT_BUILD 7

#define ZOLT_BUILD_NAME_(name, build) name##build
#define ZOLT_BUILD_NAME(name, build) ZOLT_BUILD_NAME_(name, build)
#define zolt_encoder_open ZOLT_BUILD_NAME(zolt_encoder_open_, ZOLT_BUILD)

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
    void   *planes[3];
    int     stride[3];
    int     bitDepth;
    int     poc;
    int64_t pts;  /* presentation time stamp: the caller's on input, the picture's own on output */
    int64_t dts;  /* output only: decoding time stamp of the picture's access unit (not above its pts) */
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
    /* Exact picture rate fpsNum / fpsDenom (30000/1001 for 29.97) that rate control budgets with; both 0
     * (the default): frameRate. */
    int      fpsNum;
    int      fpsDenom;
    /* Constant rate factor of rc.rateControlMode 2 (CRF), 0 to 51, fractions allowed: a higher factor gives
     * fewer bits. Default 28. The "crf" option sets it and selects CRF. rc.rateFactor is not read. */
    double   crf;
    /* References per list of P and B pictures, 1..8 (default 1); fewer when the decoded picture buffer of
     * the GOP would exceed 16 pictures. */
    int      maxNumReferences;
    /* With runs of two or more B pictures, the middle B of each run is a reference for the others (a pyramid,
     * split again at the middle of each half); default on. */
    int      bBPyramid;
    /* Intra modes of 8x8 blocks that reach the full RD check after the SATD pass, 1..8 (8 in placebo: all the
     * SATD pass keeps); default 3, as for the larger blocks. The most probable modes are always checked too. */
    int      intraRdCandidates;
    /* Skips intra 2Nx2N on CUs larger than the largest transform (64x64), whose transform tree must split
     * and so rarely beats the four CUs below; default on (off in placebo). */
    int      bFastIntra64;
    /* Merge candidates of a 2Nx2N CU coded with full RD, the ones whose luma prediction has the smallest SATD
     * plus index bits, 1..5 (5 in placebo: every candidate); default 1. */
    int      mergeRdCandidates;
    /* Asymmetric shapes only after a rectangular shape won (not after a plain 2Nx2N); default on (off in
     * placebo). */
    int      bFastAMP;
    /* Intra trials in P and B CUs only when the SA8D of the best intra mode (with its mode bits) beats that of
     * the best inter prediction; default on (off in placebo). */
    int      bFastInterIntra;
    /* The inter trials of a CU quantise plainly and only the chosen inter mode is coded again with RDOQ (when
     * RDOQ is on); default on (off in placebo). */
    int      bFastRdoq;
    /* An inter TU below the CU's root TU whose unsplit residual codes nothing is not split further; default on
     * (off in placebo). */
    int      bFastRqt;
    /* Side of the quantisation groups (8, 16, 32 or 64) in which the tools below may change the QP from CU to
     * CU (cu_qp_delta). Default 32; a group larger than the CTU is clamped to the CTU size. */
    int      qgSize;
    /* Adaptive quantisation: 0 off (default), 1 a QP offset per 16x16 block from the energy of its source
     * samples, lower for flat blocks and higher for detailed ones, about 0 on average over the picture. */
    int      aqMode;
    double   aqStrength;     /* QP offset per doubling of a block's energy, 0 to 3 (default 1) */
    /* Lower QPs for the 16x16 blocks that later pictures reuse, from the lookahead's motion (default off; it
     * needs P or B pictures and is cleared for all-intra streams). */
    int      bEnableCutree;
    /* An inter CU whose best mode codes no residual is not split further; default off (on in ultrafast and
     * superfast). */
    int      bFastCuSplit;
    /* Without RDO: of the best merge candidate and the best searched shape of a P or B CU only the one with the
     * lower SA8D estimate (prediction SA8D plus lambda times its motion bits) is coded with a residual; the
     * merge candidate is still tried as a skip. Default off (on in ultrafast and superfast). */
    int      bFastInterChoice;
    /* The intra estimate of P and B CUs (see bFastInterIntra) from planar, DC, horizontal, vertical and the
     * most probable modes only, instead of all 35; default off (on in ultrafast and superfast). */
    int      bFastIntraEstimate;
    /* Motion refinement to half samples over the 4 nearest positions instead of all 8; default on (off in
     * placebo). */
    int      bFastHalfSample;
    /* 64x64 CUs of P and B pictures are split without trying their modes; default on (off in placebo). */
    int      bFastCu64;
    /* No intra NxN trials (four prediction units in the smallest CUs); default off (on in ultrafast). */
    int      bFastIntraNxN;
    /* A CU of 16x16 whose best mode's distortion is below this multiple of the quantiser's noise (step^2 / 12
     * per sample) is not split; 32x32 CUs at 0.4 of it. 0 is off; the default is 0.2, 1 in ultrafast. */
    double   fastSplitNoise;
    /* P and B CUs take their size from the neighbours to the left, above left, above and above right (at least
     * two of them): split without trying their modes where all are smaller, not split where all are larger.
     * Default off (on in ultrafast). */
    int      bFastCuDepth;
    /* The intra RD search checks only the modes the SATD pass ranked best, without adding the most probable
     * modes; default off (on in ultrafast). */
    int      bFastIntraMpm;
    /* Motion refinement to quarter samples over the 4 nearest positions instead of all 8; default off (on in
     * ultrafast). */
    int      bFastQuarterSample;
    /* Intra chroma modes checked with full RD, the best by the SA8D of their Cb and Cr prediction of the whole
     * CU (1 .. 5); default 5 (all). */
    int      chromaRdCandidates;
    /* Intra modes of 4x4 blocks that reach the full RD check after the SATD pass, 1..8; default 4 (8 in
     * placebo). The most probable modes are always checked too. */
    int      intra4RdCandidates;
    /* Weight of the mode bits against the SATD when the SATD pass ranks the modes of a 4x4 block, 1..8: above 1
     * the most probable modes, which cost fewer bits, rank higher; default 4 (1 in placebo). */
    int      intra4BitsWeight;
    /* Transform skip of 4x4 intra blocks tried only with the N modes of the lowest RD cost without it, 0..8
     * (0: with every mode checked); default 1 (0 in placebo). */
    int      tskipRdCandidates;
    /* With bFastRdoq, inter transform skip is tried only when the chosen mode is coded again with RDOQ, not in
     * the plainly quantised trials; default on (off in placebo). */
    int      bFastInterTSkip;
    /* In all-intra streams (keyframeMax 1), intra 2Nx2N is not tried on a CU whose coded left, above-left, above
     * and above-right neighbours (at least two) are all at least two sizes smaller; the CU splits. Default on
     * (off in placebo). */
    int      bFastIntraDepth;
    /* In all-intra streams (keyframeMax 1), intra RD trials leave out a mode whose SATD cost (with its mode
     * bits) is above this multiple of the lowest, 0..10 (0: off); default 1.5 (0 in placebo). */
    double   fastIntraSatd;
    /* In all-intra streams (keyframeMax 1), an intra NxN trial stops before its chroma search when its luma
     * cost plus the chroma cost of the CU's 2Nx2N trial exceeds the best cost; default on (off in placebo). */
    int      bFastIntraChroma;
} zolt_param_t;

/* What an encoder has output so far. */
typedef struct zolt_stats_t
{
    int    frames;      /* pictures output */
    double globalPsnr;  /* (6 Y + U + V) / 8 of the mean PSNRs of the planes; 0 before the first picture */
    double globalSsim;  /* mean luma SSIM; 0 when bEnableSsim is off or before the first picture */
    /* Mode trials priced by full RD cost in the CU analysis of the pictures output: a measure of search
     * effort that depends on the parameters and the pictures alone, not on the thread layout. */
    uint64_t rdEvaluations;
} zolt_stats_t;

extern const int zolt_max_bit_depth;

/* Errors are results, never a crash or an exit: the calls below return an error for null or
 * invalid arguments and when memory runs out, and log the reason on standard error ("zolt [error]: ",
 * subject to the record's logLevel; without a record at error level). The library writes nothing to
 * standard output. Different encoders may be used from different threads at once; one encoder is
 * driven by one thread at a time. */

/* Fills the record with the defaults. 0, or -1 for a null record. */
int      zolt_param_default(zolt_param_t *param);
/* "main" (or null) changes nothing, "mainstillpicture" makes the record all-intra: 0. "main10", any
 * other name and a null record: -1. */
int      zolt_param_apply_profile(zolt_param_t *param, const char *profile);
/* The defaults changed by a speed preset ("ultrafast", "superfast", "veryfast", "faster", "fast", "medium" (the
 * defaults themselves), "slow", "slower", "veryslow", "placebo"; null is medium): 0, or -1 for a null record or
 * an unknown name (the record is then unchanged). zolt_preset_name(i) gives the names, fastest first, null past
 * the last. */
int         zolt_param_default_preset(zolt_param_t *param, const char *preset);
const char *zolt_preset_name(int index);
/* Installs the pixel kernels for a CPU level (-1 keeps installed ones, 0 detects, 1..8 limits);
 * param (may be null) only sets the logging. While encoders are open the installed kernels stay:
 * a request for another level is ignored with a warning. */
void     zolt_setup_primitives(zolt_param_t *param, int cpuid);

/* Parameter records for programs that do not share this header's record layout (bindings, other
 * compilers): allocation, and setting any parameter by its command-line option name. */

/* Results of zolt_param_parse besides 0 (success); on any error the record is unchanged. */
#define ZOLT_PARAM_BAD_NAME  (-1)  /* null record or name, empty name, or no parameter of that name */
#define ZOLT_PARAM_BAD_VALUE (-2)  /* missing, malformed or out-of-range value */

typedef enum
{
    ZOLT_OPTION_INT = 0,   /* a decimal integer within [minValue, maxValue] */
    ZOLT_OPTION_FLAG = 1,  /* no value, or 1/0, true/false, yes/no ("no-" names clear the field) */
    ZOLT_OPTION_SIZE = 2,  /* "WxH": sourceWidth and sourceHeight, even and within the HEVC limits */
    ZOLT_OPTION_NUMBER = 3 /* a decimal number, fractions allowed, within [minValue, maxValue]; get truncates,
                            * number keeps the fraction */
} zolt_option_type;

typedef struct zolt_param_option_t
{
    const char *name;     /* command-line option name without "--", e.g. "qp", "no-wpp", "input-res" */
    int         type;     /* zolt_option_type */
    int         minValue; /* range of an integer option */
    int         maxValue;
    int       (*get)(const zolt_param_t *param); /* current value; a flag's field (both forms); a size's width */
    double    (*number)(const zolt_param_t *param); /* a number option's current value; null for the other types */
} zolt_param_option_t;

/* A record with the defaults of zolt_param_default, or null when out of memory; free with zolt_param_free. */
zolt_param_t *zolt_param_alloc(void);
void          zolt_param_free(zolt_param_t *param);

/* Sets the parameter of the given option name from its text value: 0, ZOLT_PARAM_BAD_NAME or
 * ZOLT_PARAM_BAD_VALUE. Options of the command-line program that are not parameters (file names,
 * frame counts, cpuid) are unknown names here. */
int           zolt_param_parse(zolt_param_t *param, const char *name, const char *value);

/* Description of the option of that name, or null when zolt_param_parse does not know it. */
const zolt_param_option_t *zolt_param_option(const char *name);

/* Clears a picture record for input: no planes, bit depth 8, timestamps 0. */
void          zolt_picture_init(zolt_picture_t *pic);

/* Validates the record (adjusting a few fields, see the documentation of the fields) and builds an
 * encoder. Null when the record is refused, memory runs out or a thread cannot be started. */
zolt_t  *zolt_encoder_open(zolt_param_t *param);
/* The VPS, SPS and PPS. 0 with *nals and *count set (nothing is done when nals is null), -1 for a
 * null encoder, an encoder whose encode call failed, or when memory runs out. */
int      zolt_encoder_headers(zolt_t *enc, zolt_nal_t **nals, int *count);
/* Takes one picture (null at the end of input: flush) and returns the number of pictures output,
 * 0 or 1, with that picture's NAL units in *nals and *count (count 0 otherwise) and its
 * reconstruction in pictureOut when given. The returned units and planes stay valid until the next
 * call on this encoder. -1 with *count 0:
 *   - null encoder, or a picture with a null plane, a stride below its plane's width or a bit depth
 *     other than 8 (refused without any effect: the encoder stays usable);
 *   - memory ran out: the encoder's state is lost and every later call but close returns -1. */
int      zolt_encoder_encode(zolt_t *enc, zolt_nal_t **nals, int *count,
                             zolt_picture_t *pictureIn, zolt_picture_t *pictureOut);
/* Prints the summary, stores the global PSNR when globalPsnr is not null (not a number when no
 * picture was output) and frees the encoder. A null encoder is a no-op. */
void     zolt_encoder_close(zolt_t *enc, double *globalPsnr);
/* Fills stats (before close); nothing happens when either pointer is null. */
void     zolt_encoder_get_stats(const zolt_t *enc, zolt_stats_t *stats);
/* Frees the process-wide tables and forgets the CTU size of earlier encoders (a later encoder may use
 * another). With encoders still open this waits: the tables go when the last of them closes. */
void     zolt_cleanup(void);

/* 32-byte aligned memory (null when there is none); zolt_free ignores null. */
void    *zolt_malloc(size_t size);
void     zolt_free(void *ptr);
int64_t  zolt_mdate(void);   /* microseconds of a monotonic clock, for measuring intervals */

#ifdef __cplusplus
}
#endif

#endif /* ZOLT_H */
