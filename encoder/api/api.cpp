// Public encoder calls: open with validation, headers, encode, close and process-wide clean-up.
// No C++ exception leaves them: running out of memory becomes their error result.
#include "zolt.h"
#include "common/base/common.h"
#include "encoder/api/param.h"
#include "encoder/api/nalpack.h"
#include "encoder/api/process.h"
#include "encoder/pipeline/TEncTop.h"

#include <memory>
#include <new>

// The encoder object behind the opaque handle: the encoder top plus the NAL records last
// returned and the bytes they point into (both from zolt_malloc).
struct zolt_t : public zolt::TEncTop
{
    zolt_nal_t *nalArray = NULL;
    uint8_t    *packetData = NULL;
    bool        failed = false;   // an encode call failed: its state is lost, only close is left

    ~zolt_t()
    {
        zolt_free(nalArray);
        zolt_free(packetData);
    }
};

namespace {

// Messages about calls without a parameter record (a null handle or record) go out at error level.
const zolt_param_t *fallbackParam()
{
    static const zolt_param_t param = [] {
        zolt_param_t p;
        memset(&p, 0, sizeof(p));
        p.logLevel = ZOLT_LOG_ERROR;
        return p;
    }();
    return &param;
}

// Runs body and returns its result; an exception (running out of memory is the expected one) is
// logged and gives failure instead.
template<typename R, typename Body>
R guarded(const zolt_param_t *param, const char *call, R failure, Body body)
{
    try
    {
        return body();
    }
    catch (const std::bad_alloc &)
    {
        zolt_log(param, ZOLT_LOG_ERROR, "%s: out of memory\n", call);
    }
    catch (...)
    {
        zolt_log(param, ZOLT_LOG_ERROR, "%s: internal error\n", call);
    }
    return failure;
}

int validate(zolt_param_t *param)
{
    return zolt_check_params(param) ? -1 : 0;
}

// Builds an admitted encoder; null (everything built so far freed) when it cannot be built.
zolt_t *buildEncoder(zolt_param_t *param)
{
    std::unique_ptr<zolt_t> enc(new zolt_t());
    enc->configure(param);
    enc->determineLevelAndProfile(param);
    enc->param = *param;
    zolt_print_params(param);
    // both log why they fail
    if (!enc->create() || !enc->init())
        return NULL;
    return enc.release();
}

// The input picture must cover the encoder's picture size in 8-bit samples.
bool acceptablePicture(const zolt_param_t *param, const zolt_picture_t *pic)
{
    const char *problem = NULL;
    if (!pic->planes[0] || !pic->planes[1] || !pic->planes[2])
        problem = "a plane pointer is null";
    else if (pic->stride[0] < param->sourceWidth || pic->stride[1] < param->sourceWidth / 2 ||
             pic->stride[2] < param->sourceWidth / 2)
        problem = "a stride is smaller than the plane width";
    else if (pic->bitDepth != 8)
        problem = "only 8-bit samples are accepted";
    if (problem)
        zolt_log(param, ZOLT_LOG_ERROR, "input picture refused: %s\n", problem);
    return !problem;
}

// Packs an access unit into the handle's records; false (count 0) when memory runs out.
bool returnAccessUnit(zolt_t *enc, const zolt::AccessUnit &au, zolt_nal_t **nals, int *count)
{
    int n = 0;
    bool packed = zolt::packAccessUnit(au, &enc->nalArray, &enc->packetData, &n) == 0;
    *nals = enc->nalArray;
    if (count)
        *count = n;
    if (!packed)
        zolt_log(&enc->param, ZOLT_LOG_ERROR, "out of memory for the returned NAL units\n");
    return packed;
}

int encodeChecked(zolt_t *enc, zolt_nal_t **nals, int *count, zolt_picture_t *pictureIn, zolt_picture_t *pictureOut)
{
    zolt::AccessUnit au;
    int output = enc->encode(!pictureIn, pictureIn, pictureOut, au);
    if (output > 0 && nals)
        return returnAccessUnit(enc, au, nals, count) ? output : -1;
    return output;
}

} // namespace

extern "C" zolt_t *zolt_encoder_open(zolt_param_t *param)
{
    if (!param)
    {
        zolt_log(fallbackParam(), ZOLT_LOG_ERROR, "zolt_encoder_open: no parameter record\n");
        return NULL;
    }
    if (guarded(param, "zolt_encoder_open", -1, [&] { return zolt::admitEncoder(param, validate); }))
        return NULL;
    zolt_t *enc = guarded(param, "zolt_encoder_open", (zolt_t *)NULL, [&] { return buildEncoder(param); });
    if (!enc)
        zolt::dismissEncoder();
    return enc;
}

extern "C" int zolt_encoder_headers(zolt_t *enc, zolt_nal_t **nals, int *count)
{
    if (!enc)
    {
        zolt_log(fallbackParam(), ZOLT_LOG_ERROR, "zolt_encoder_headers: no encoder\n");
        return -1;
    }
    if (!nals)
        return 0;
    if (enc->failed)
        return -1;
    return guarded(&enc->param, "zolt_encoder_headers", -1, [&] {
        zolt::AccessUnit au;
        if (enc->getStreamHeaders(au))
            return -1;
        return returnAccessUnit(enc, au, nals, count) ? 0 : -1;
    });
}

extern "C" int zolt_encoder_encode(zolt_t *enc, zolt_nal_t **nals, int *count,
                                   zolt_picture_t *pictureIn, zolt_picture_t *pictureOut)
{
    if (count)
        *count = 0;
    if (!enc)
    {
        zolt_log(fallbackParam(), ZOLT_LOG_ERROR, "zolt_encoder_encode: no encoder\n");
        return -1;
    }
    if (enc->failed)
    {
        zolt_log(&enc->param, ZOLT_LOG_ERROR, "zolt_encoder_encode: an earlier call failed, only close is possible\n");
        return -1;
    }
    if (pictureIn && !acceptablePicture(&enc->param, pictureIn))
        return -1;
    int output = guarded(&enc->param, "zolt_encoder_encode", -1,
                         [&] { return encodeChecked(enc, nals, count, pictureIn, pictureOut); });
    if (output < 0)
    {
        enc->failed = true;
        if (count)
            *count = 0;
    }
    return output;
}

extern "C" void zolt_encoder_close(zolt_t *enc, double *globalPsnr)
{
    if (!enc)
        return;
    // 6:1:1 luma/chroma weighting; no output picture gives 0/0, which is not a number.
    double psnr = guarded(&enc->param, "zolt_encoder_close", 0.0, [&] {
        double summary = enc->printSummary();
        enc->destroy();
        return summary;
    });
    if (globalPsnr)
        *globalPsnr = psnr;
    delete enc;
    zolt::dismissEncoder();
}

extern "C" void zolt_encoder_get_stats(const zolt_t *enc, zolt_stats_t *stats)
{
    if (!enc || !stats)
        return;
    const zolt::EncStats &all = enc->getStatsAll();
    stats->frames = (int)all.count;
    stats->globalPsnr = all.count ? all.globalPsnr() : 0;
    stats->globalSsim = all.count ? all.ssimY / all.count : 0;
    stats->rdEvaluations = all.rdEvaluations;
}

extern "C" void zolt_picture_init(zolt_picture_t *pic)
{
    if (!pic)
        return;
    memset(pic, 0, sizeof(*pic));
    pic->bitDepth = 8;
}

extern "C" void zolt_cleanup(void)
{
    guarded(fallbackParam(), "zolt_cleanup", 0, [] {
        zolt::cleanupProcessTables();
        return 0;
    });
}

extern "C"
void zolt_setup_primitives(zolt_param_t *param, int cpuid)
{
    zolt_param_t fallback;
    if (!param)
    {
        memset(&fallback, 0, sizeof(fallback));
        fallback.logLevel = ZOLT_LOG_WARNING;
        param = &fallback;
    }
    guarded(param, "zolt_setup_primitives", 0, [&] {
        zolt::setupProcessTables(param, cpuid);
        return 0;
    });
}
