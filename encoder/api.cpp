// Public encoder calls: open with validation, headers, encode, close and process-wide clean-up.
#include "zolt.h"
#include "common.h"
#include "param.h"
#include "TComRom.h"

#include <new>

// The encoder object behind the opaque handle.
struct zolt_t
{
    zolt_param_t param;        // the encoder's own copy, adjusted by configure()
    zolt_nal_t  *nalArray;     // NAL records last returned (zolt_malloc)
    uint8_t     *packetData;   // bytes those records point into (zolt_malloc)
    double       sumPsnrY;     // sums over every output picture, for the global PSNR
    double       sumPsnrU;
    double       sumPsnrV;
    uint32_t     pictureCount;
};

namespace {

// Adjusts the caller's record to the values the encoder runs with.
void configure(zolt_param_t *param)
{
    if (!param->bEnableWavefront)
        param->poolNumThreads = 1;
    if (!param->keyframeMin)
        param->keyframeMin = param->keyframeMax;
    if (param->rc.bitrate)
        param->rc.rateControlMode = ZOLT_RC_ABR;
}

} // namespace

extern "C" zolt_t *zolt_encoder_open(zolt_param_t *param)
{
    zolt_setup_primitives(param, -1);
    if (zolt_check_params(param) || zolt_set_globals(param))
        return NULL;

    zolt_t *enc = new (std::nothrow) zolt_t();
    if (!enc)
        return NULL;
    configure(param);
    enc->param = *param;
    zolt_print_params(param);
    return enc;
}

extern "C" int zolt_encoder_headers(zolt_t *enc, zolt_nal_t **nals, int *count)
{
    if (!nals)
        return 0;
    *nals = enc->nalArray;
    if (count)
        *count = 0;
    return 0;
}

extern "C" int zolt_encoder_encode(zolt_t *enc, zolt_nal_t **nals, int *count,
                                   zolt_picture_t *pictureIn, zolt_picture_t *pictureOut)
{
    if (count)
        *count = 0;
    return 0;
}

extern "C" void zolt_encoder_close(zolt_t *enc, double *globalPsnr)
{
    if (!enc)
        return;
    // 6:1:1 luma/chroma weighting; no output picture gives 0/0, which is not a number.
    double psnr = (6 * enc->sumPsnrY + enc->sumPsnrU + enc->sumPsnrV) / (8.0 * enc->pictureCount);
    if (globalPsnr)
        *globalPsnr = psnr;
    zolt_free(enc->nalArray);
    zolt_free(enc->packetData);
    delete enc;
}

extern "C" void zolt_cleanup(void)
{
    zolt::destroyROM();
}
