// Public encoder calls: open with validation, headers, encode, close and process-wide clean-up.
#include "zolt.h"
#include "common/base/common.h"
#include "encoder/api/param.h"
#include "encoder/api/nalpack.h"
#include "common/base/TComRom.h"
#include "encoder/pipeline/TEncTop.h"
#include "encoder/entropy/ContextModel.h"
#include "common/primitives/primitives.h"
#include "encoder/analysis/motion/BitCost.h"

#include <new>

// The encoder object behind the opaque handle: the encoder top plus the NAL records last
// returned and the bytes they point into (both from zolt_malloc).
struct zolt_t : public zolt::TEncTop
{
    zolt_nal_t *nalArray = NULL;
    uint8_t    *packetData = NULL;

    ~zolt_t()
    {
        zolt_free(nalArray);
        zolt_free(packetData);
    }
};

namespace {

/* Configurations whose streams this encoder cannot code yet are refused rather than coded in a
 * way a decoder would disagree with. */
int checkSupported(const zolt_param_t *param)
{
    if (param->rc.bitrate || param->rc.rateControlMode == ZOLT_RC_ABR)
    {
        zolt_log(param, ZOLT_LOG_ERROR, "average bitrate rate control is not available yet, use --qp\n");
        return -1;
    }
    return 0;
}

// Packs an access unit into the handle's records; the count is 0 when it cannot be packed.
void returnAccessUnit(zolt_t *enc, const zolt::AccessUnit &au, zolt_nal_t **nals, int *count)
{
    int n = 0;
    zolt::packAccessUnit(au, &enc->nalArray, &enc->packetData, &n);
    *nals = enc->nalArray;
    if (count)
        *count = n;
}

} // namespace

extern "C" zolt_t *zolt_encoder_open(zolt_param_t *param)
{
    zolt_setup_primitives(param, -1);
    if (zolt_check_params(param) || checkSupported(param) || zolt_set_globals(param))
        return NULL;

    zolt_t *enc = new (std::nothrow) zolt_t();
    if (!enc)
        return NULL;
    enc->determineLevelAndProfile(param);
    enc->configure(param);
    enc->param = *param;
    zolt_print_params(param);
    enc->create();
    enc->init();
    return enc;
}

extern "C" int zolt_encoder_headers(zolt_t *enc, zolt_nal_t **nals, int *count)
{
    if (!nals)
        return 0;
    zolt::AccessUnit au;
    if (enc->getStreamHeaders(au))
        return -1;
    returnAccessUnit(enc, au, nals, count);
    return 0;
}

extern "C" int zolt_encoder_encode(zolt_t *enc, zolt_nal_t **nals, int *count,
                                   zolt_picture_t *pictureIn, zolt_picture_t *pictureOut)
{
    zolt::AccessUnit au;
    bool output = enc->encode(!pictureIn, pictureIn, pictureOut, au);
    if (output && nals)
        returnAccessUnit(enc, au, nals, count);
    else if (count)
        *count = 0;
    return output ? 1 : 0;
}

extern "C" void zolt_encoder_close(zolt_t *enc, double *globalPsnr)
{
    if (!enc)
        return;
    // 6:1:1 luma/chroma weighting; no output picture gives 0/0, which is not a number.
    double psnr = enc->printSummary();
    if (globalPsnr)
        *globalPsnr = psnr;
    enc->destroy();
    delete enc;
}

extern "C" void zolt_encoder_get_stats(const zolt_t *enc, zolt_stats_t *stats)
{
    if (!enc || !stats)
        return;
    const zolt::EncStats &all = enc->getStatsAll();
    stats->frames = (int)all.count;
    stats->globalPsnr = all.count ? all.globalPsnr() : 0;
    stats->globalSsim = all.count ? all.ssimY / all.count : 0;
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
    zolt::destroyROM();
    zolt::BitCost::destroy();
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

    zolt::initROM();
    zolt::ContextModel::buildNextStateTable();
    zolt::setupPrimitives(param, cpuid);
}
