// Encoder top level: picture pool, hand-over and collection in rotation, PSNR, statistics, summary.
#include "encoder/pipeline/TEncTop.h"
#include "encoder/pipeline/FrameEncoder.h"
#include "encoder/lookahead/Lookahead.h"
#include "encoder/bitstream/PictureHashSEI.h"
#include "encoder/ratecontrol/RateControl.h"
#include "common/picture/TComPic.h"
#include "common/base/TComRom.h"
#include "common/primitives/primitives.h"
#include "encoder/pipeline/psnr.h"
#include "encoder/pipeline/ssim.h"
#include "common/threading/threadpool.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace zolt {

// Runs the encoder around a set of frame encoders, from raw input pictures to coded access units.
// An input picture is copied, numbered and given to the lookahead; when the lookahead releases it,
// it starts on the frame encoder just polled, and a later poll collects it with its NAL units.
// Polling goes round the frame encoders in a fixed rotation, so pictures come out in the order
// they were started. Pictures and their coding data are recycled through two pools instead of
// being allocated for each input. Calls must run obtainThreadPool() if a pool is wanted, create(),
// init(), then encode() until a flush returns 0.
TEncTop::TEncTop()
    : m_threadPool(NULL), m_heldOutput(NULL), m_pocLast(-1), m_lookahead(NULL), m_frameEncoders(NULL), m_dpb(NULL),
      m_rateControl(NULL), m_curEncoder(0), m_dtsShift(0), m_dtsShiftKnown(false)
{
}

TEncTop::~TEncTop()
{
    destroy();
}

// Builds the parts without starting any thread; init() does that. The frame encoders receive
// m_threadPool here because they need it before their own init(), so a pool obtained after this
// call would not reach them. On false, destroy() may still be called, since every pointer is
// either set or null.
bool TEncTop::create()
{
    // The first entry is tested for the whole function table: null means the table has not been
    // filled yet.
    if (!primitives.sse_pp[0])
    {
        zolt_log(&param, ZOLT_LOG_ERROR, "Primitives must be initialized before encoder is created\n");
        return false;
    }
    // The quantisers hold flat tables only.
    if (useScalingListId != 0)
    {
        zolt_log(&param, ZOLT_LOG_ERROR, "scaling list mode %d is not supported, only flat scaling lists (0)\n",
                 useScalingListId);
        return false;
    }
    m_frameEncoders = new FrameEncoder[std::max(param.frameNumThreads, 1)];   // checked positive; never negative here
    for (int i = 0; i < param.frameNumThreads; i++)
        m_frameEncoders[i].setThreadPool(m_threadPool);
    m_lookahead = new Lookahead(this);
    m_dpb = new DPB(this);
    m_rateControl = new RateControl(&param);
    return true;
}

bool TEncTop::init()
{
    // Rounds up so that a partial CTU row at the bottom counts: 1080 lines with 64-line CTUs give
    // (1080 + 63) / 64 = 17 rows, the last one 56 lines high.
    int rows = (int)((codedHeight + g_maxCUHeight - 1) / g_maxCUHeight);
    // Counts how many rows can be analysed at the same moment, which is the number of analysis
    // objects needed. Three frame encoders on a pool of 8 workers need 8, because the workers are
    // shared; three without the pool need 3, one for each thread.
    int rowRunners = 0;
    bool onPool = false;
    for (int i = 0; i < param.frameNumThreads; i++)
    {
        if (!m_frameEncoders[i].init(this, rows))
            return false;
        onPool |= m_frameEncoders[i].rowsRunOnPool();
        rowRunners += !m_frameEncoders[i].rowsRunOnPool();
    }
    // rows run only on the pool's workers, one at a time each, or on the threads of frame encoders without it
    if (onPool)
        rowRunners += m_threadPool->getThreadCount();
    if (!m_analysisPool.create(this, rowRunners))
    {
        zolt_log(&param, ZOLT_LOG_ERROR, "out of memory for the frame encoders\n");
        return false;
    }
    return true;
}

// Also cleans up after a create() or init() that failed halfway. Pointers are nulled and lists
// cleared, so the destructor can run it again after an explicit call.
void TEncTop::destroy()
{
    // frame encoders first: a close without flush may find them inside a picture that
    // references pictures held by the DPB
    delete[] m_frameEncoders;
    m_frameEncoders = NULL;
    m_analysisPool.destroy();
    // the lookahead lets go of the picture it holds
    delete m_lookahead;
    m_lookahead = NULL;
    // The free list only borrows its pictures; m_allPictures owns each one, so they are deleted
    // from there alone.
    m_freeList.clear();
    for (TComPic* pic : m_allPictures)
        delete pic;
    m_allPictures.clear();
    m_heldOutput = NULL;
    // Pooled coding data was detached from its picture in xRecycle(), so deleting the pictures
    // does not reach it.
    for (TComPicSym* symbols : m_codingDataPool)
        delete symbols;
    m_codingDataPool.clear();
    delete m_dpb;
    m_dpb = NULL;
    delete m_rateControl;
    m_rateControl = NULL;
    if (m_threadPool)
        m_threadPool->release();
    m_threadPool = NULL;
}

// Returns the pool's actual thread count, which may differ from the request, and reports through
// missing how many threads it lacks. A second call keeps the pool already held and ignores
// numThreads. destroy() releases it.
int TEncTop::obtainThreadPool(int numThreads, int& missing)
{
    if (!m_threadPool)
        m_threadPool = ThreadPool::allocThreadPool(numThreads);
    missing = m_threadPool->getMissingThreadCount();
    return m_threadPool->getThreadCount();
}

// Any frame encoder could answer, as all are initialised from this same object; the first one
// exists in every configuration.
int TEncTop::getStreamHeaders(AccessUnit& accessUnit)
{
    return m_frameEncoders[0].getStreamHeaders(accessUnit);
}

TComPic* TEncTop::xGetNewPicture()
{
    if (!m_freeList.empty())
    {
        TComPic* pic = m_freeList.back();
        m_freeList.pop_back();
        return pic;
    }
    // registered before it is built, so that every picture made is freed by destroy()
    m_allPictures.push_back(NULL);
    m_allPictures.back() = new TComPic;
    TComPic* pic = m_allPictures.back();
    // All-intra at a constant QP never asks the lookahead for a cost.
    const bool lowresPlanes = param.keyframeMax != 1 || param.rc.rateControlMode != ZOLT_RC_CQP;
    if (!pic->createInput(codedWidth, codedHeight, g_maxCUWidth, g_maxCUHeight, g_maxCUDepth,
                          conformanceWindow, defaultDisplayWindow, param.bframes, lowresPlanes))
    {
        zolt_log(&param, ZOLT_LOG_ERROR, "out of memory for a new picture\n");
        return NULL;
    }
    return pic;
}

// Coding data is needed by far fewer pictures than the input planes are, so a free picture gives
// its set back for the next picture that starts. The walk covers the whole free list, and pictures
// stripped on an earlier call are skipped by hasCodingData().
void TEncTop::xRecycle()
{
    m_dpb->recycleUnreferenced(m_freeList);
    for (TComPic* pic : m_freeList)
        if (pic->hasCodingData())
        {
            // pushed before it is detached, so that a failing push leaves it with the picture
            m_codingDataPool.push_back(pic->getPicSym());
            pic->detachCodingData();
        }
}

// Takes at most one picture and returns at most one: 1 with a coded picture, 0 without, -1 on
// failure. While flushing, 0 means that nothing is left, because the loop ends without a picture
// only after a full round of idle encoders with an empty lookahead queue.
int TEncTop::encode(bool flush, const zolt_picture_t* pictureIn, zolt_picture_t* pictureOut, AccessUnit& accessUnit)
{
    // The previous call handed out pointers into this picture's planes, so its use count is
    // dropped only now. The caller must be done with those planes before calling again.
    if (m_heldOutput)
    {
        m_heldOutput->decUseCount();
        m_heldOutput = NULL;
        xRecycle();
    }
    if (pictureIn)
    {
        TComPic* pic = xGetNewPicture();
        if (!pic)
            return -1;
        pic->getSlice()->setPOC(++m_pocLast);
        pic->setPts(pictureIn->pts);
        m_inputPts.push_back(pictureIn->pts);
        pic->getPicYuvOrg()->copyFromPicture(*pictureIn, param.sourceWidth, param.sourceHeight);
        pic->incUseCount();
        m_lookahead->addPicture(pic);
    }

    TComPic* out = NULL;
    bool failed = false;
    int polled = m_curEncoder;
    if (flush)
        m_lookahead->flush();
    // When flushing, an idle encoder gets the next decided picture at once (it then holds the
    // newest picture of the rotation), so that the pictures the lookahead releases together are
    // coded concurrently instead of one after the other.
    for (int idleTries = 0; idleTries < (flush ? param.frameNumThreads : 1) && !out;)
    {
        polled = m_curEncoder;
        out = m_frameEncoders[polled].getEncodedPicture(accessUnit, failed);
        m_curEncoder = (m_curEncoder + 1) % param.frameNumThreads;
        if (out)
            break;
        if (flush && !m_lookahead->outputQueue.empty())
        {
            TComPic* next = m_lookahead->outputQueue.front();
            m_lookahead->outputQueue.pop_front();
            if (!xStartPicture(next, &m_frameEncoders[polled]))
                return -1;
            idleTries = 0;
        }
        else
            idleTries++;
    }

    if (failed)
    {
        zolt_log(&param, ZOLT_LOG_ERROR, "out of memory while writing the slice of picture %d\n", out->getPOC());
        return -1;
    }
    if (out)
    {
        int64_t dts = xNextDts();
        if (pictureOut)
        {
            pictureOut->pts = out->getPts();
            pictureOut->dts = dts;
            TComPicYuv* recon = out->getPicYuvRec();
            pictureOut->bitDepth = 8;
            pictureOut->poc = out->getPOC();
            pictureOut->planes[0] = recon->getLumaAddr();
            pictureOut->planes[1] = recon->getCbAddr();
            pictureOut->planes[2] = recon->getCrAddr();
            pictureOut->stride[0] = recon->getStride();
            pictureOut->stride[1] = pictureOut->stride[2] = recon->getCStride();
        }
        double bits = calculateHashAndPSNR(out, accessUnit, m_frameEncoders[polled].getRdEvaluations());
        m_heldOutput = out;
        // The real size reaches rate control before the next picture starts below, so that
        // picture's QP can take it into account.
        m_rateControl->rateControlEnd((int64_t)bits);
        xRecycle();
    }

    // The encoder polled last is idle here, either just emptied or found without a picture, so it
    // can take the next one.
    if (!m_lookahead->outputQueue.empty())
    {
        TComPic* next = m_lookahead->outputQueue.front();
        m_lookahead->outputQueue.pop_front();
        if (!xStartPicture(next, &m_frameEncoders[polled]))
            return -1;
    }
    return out ? 1 : 0;
}

// Decoding times are the input timestamps in input order, moved back by the reorder delay so that
// no picture is due for output before it is decoded. With 2 reordered pictures and inputs 0, 1, 2,
// 3 the shift is 2 and the results are -2, -1, 0, 1. A clip shorter than the delay uses its last
// timestamp. Each coded picture takes one entry, so the queue is never empty here.
int64_t TEncTop::xNextDts()
{
    if (!m_dtsShiftKnown)
    {
        size_t reorder = std::min((size_t)numReorderPics[0], m_inputPts.size() - 1);
        m_dtsShift = m_inputPts[reorder] - m_inputPts[0];
        m_dtsShiftKnown = true;
    }
    int64_t dts = m_inputPts.front() - m_dtsShift;
    m_inputPts.pop_front();
    return dts;
}

// The order matters: the slice is set up on attached coding data, references are prepared, rate
// control sets the QP, and the lambda is derived from it. startEncode() comes last because from
// then on the frame encoder's thread works on the picture.
bool TEncTop::xStartPicture(TComPic* pic, FrameEncoder* frameEncoder)
{
    if (!m_codingDataPool.empty())
    {
        pic->attachCodingData(m_codingDataPool.back());
        m_codingDataPool.pop_back();
    }
    else
    {
        // The unique_ptr frees a set whose create() fails; release() passes a complete one to the
        // picture.
        std::unique_ptr<TComPicSym> symbols(new TComPicSym);
        // the coefficients are the frame encoder's: they are needed only until the slice is written; all-intra
        // reconstructions are never motion references
        if (!symbols->create(codedWidth, codedHeight, g_maxCUWidth, g_maxCUHeight, g_maxCUDepth,
                             usePCM ? CU_PCM_SAMPLES : 0, param.keyframeMax != 1))
        {
            zolt_log(&param, ZOLT_LOG_ERROR, "out of memory for the coding data of picture %d\n", pic->getPOC());
            return false;
        }
        pic->attachCodingData(symbols.release());
    }
    frameEncoder->initSlice(pic);
    m_dpb->prepareEncode(pic, frameEncoder);
    // constant QP needs no estimate
    int64_t cost = param.rc.rateControlMode == ZOLT_RC_CQP ? 0 : m_lookahead->getEstimatedPictureCost(pic);
    m_rateControl->rateControlStart(pic, cost);
    frameEncoder->computeLambdaForQp();
    frameEncoder->startEncode();
    return true;
}

double TEncTop::calculateHashAndPSNR(TComPic* pic, AccessUnit& accessUnit, uint64_t rdEvaluations)
{
    TComPicYuv* orig = pic->getPicYuvOrg();
    TComPicYuv* recon = pic->getPicYuvRec();
    int width = param.sourceWidth, height = param.sourceHeight;

    uint64_t ssdY = computeSSD(orig->getLumaAddr(), orig->getStride(), recon->getLumaAddr(), recon->getStride(), width, height);
    uint64_t ssdU = computeSSD(orig->getCbAddr(), orig->getCStride(), recon->getCbAddr(), recon->getCStride(), width / 2,
                               height / 2);
    uint64_t ssdV = computeSSD(orig->getCrAddr(), orig->getCStride(), recon->getCrAddr(), recon->getCStride(), width / 2,
                               height / 2);
    double samples = (double)width * height;
    // Chroma planes have half the width and height, so a quarter of the samples: 518400 for
    // 2073600 luma samples at 1920x1080.
    double psnr[3] = { psnrFromSSD(ssdY, samples), psnrFromSSD(ssdU, samples / 4), psnrFromSSD(ssdV, samples / 4) };
    double ssim = param.bEnableSsim ? computeSSIM(orig->getLumaAddr(), orig->getStride(), recon->getLumaAddr(),
                                                  recon->getStride(), width, height) : 0;

    static const char* const hashNames[4] = { NULL, "MD5", "CRC", "Checksum" };
    int hashType = param.decodedPictureHashSEI;
    const char* hashName = hashType >= 1 && hashType <= 3 ? hashNames[hashType] : NULL;
    std::string hash = appendPictureHashSEI(m_seiWriter, *recon, hashType, m_frameEncoders[0].getSPS(), accessUnit);

    // The hash SEI has just been appended, so SEI units are left out here: neither the statistics
    // nor rate control should count them as picture bits.
    double bits = 0;
    for (const auto& nal : accessUnit)
        if (nal->nalUnitType != NAL_UNIT_PREFIX_SEI && nal->nalUnitType != NAL_UNIT_SUFFIX_SEI)
            bits += 8.0 * nal->data.size();

    TComSlice* slice = pic->getSlice();
    m_statsAll.add(psnr, ssim, bits, rdEvaluations);
    m_stats[slice->getSliceType()].add(psnr, ssim, bits, rdEvaluations);
    if (param.logLevel >= ZOLT_LOG_DEBUG)
        xPrintPictureLine(pic, bits, psnr, ssim, hashName, hash);
    return bits;
}

void TEncTop::xPrintPictureLine(TComPic* pic, double bits, const double psnr[3], double ssim, const char* hashName,
                                const std::string& hash)
{
    TComSlice* slice = pic->getSlice();
    char type = slice->isIntra() ? 'I' : slice->isInterP() ? 'P' : 'B';
    // Pictures that no other picture references are shown in lower case, so 'B' becomes 'b'.
    if (!slice->isReferenced())
        type = (char)(type - 'A' + 'a');
    fprintf(stderr, "\rPOC %4d ( %c-SLICE, nQP %d QP %d Depth %d) %10d bits", slice->getPOC(), type,
            slice->getSliceQpBase(), slice->getSliceQp(), slice->getDepth(), (int)bits);
    fprintf(stderr, " [Y:%6.2lf U:%6.2lf V:%6.2lf]", psnr[0], psnr[1], psnr[2]);
    if (param.bEnableSsim)
        fprintf(stderr, " [SSIM Y:%.4lf (%.2lf dB)]", ssim, ssimToDb(ssim));
    int lists = slice->isInterB() ? 2 : slice->isInterP() ? 1 : 0;
    for (int l = 0; l < lists; l++)
    {
        fprintf(stderr, " [L%d ", l);
        // Reference POCs are printed relative to the last IDR: 254 after an IDR at 250 shows as 4.
        // The POC that opens the line is not shifted.
        for (int i = 0; i < slice->getNumRefIdx(l); i++)
            fprintf(stderr, "%d ", slice->getRefPOC(l, i) - slice->getLastIDR());
        fprintf(stderr, "]");
    }
    if (m_frameEncoders[0].getPPS()->getUseDQP())
    {
        const Lowres& lowres = pic->getLowres();
        double aq = 0, cutree = 0;
        for (int b = 0; b < lowres.blockCount; b++)
        {
            aq += lowres.qpAqOffset[b];
            cutree += lowres.qpCutreeOffset[b];
        }
        fprintf(stderr, " [QP offset mean: aq %.2lf cutree %.2lf]", aq / lowres.blockCount, cutree / lowres.blockCount);
    }
    if (hashName)
        fprintf(stderr, " [%s:%s]", hashName, hash.c_str());
    fprintf(stderr, "\n");
    fflush(stderr);
}

// Divides by the count, so callers must skip empty statistics. 3000000 bits in 60 pictures at 30
// fps give 1500 kb/s; a line for one slice type shows the rate as if every picture cost that
// type's average.
static void printStatsLine(const EncStats& s, double frameRate)
{
    fprintf(stderr, "kb/s: %-8.2lf PSNR Mean: Y:%.3lf U:%.3lf V:%.3lf\n", s.bits * frameRate / 1000.0 / s.count,
            s.psnrY / s.count, s.psnrU / s.count, s.psnrV / s.count);
}

// The global PSNR is returned at any log level; only the printing depends on it.
double TEncTop::printSummary()
{
    // the exact rate when the caller gave it (29.97, not 29)
    const double rate = param.fpsNum > 0 && param.fpsDenom > 0 ? (double)param.fpsNum / param.fpsDenom : param.frameRate;
    if (param.logLevel >= ZOLT_LOG_INFO)
    {
        static const int order[3] = { I_SLICE, P_SLICE, B_SLICE };
        static const char letters[3] = { 'I', 'P', 'B' };
        for (int i = 0; i < 3; i++)
        {
            const EncStats& s = m_stats[order[i]];
            if (!s.count)
                continue;
            fprintf(stderr, "zolt [info]: frame %c:%-6d ", letters[i], s.count);
            printStatsLine(s, rate);
        }
        if (m_statsAll.count)
        {
            fprintf(stderr, "zolt [info]: global:        ");
            printStatsLine(m_statsAll, rate);
            if (param.bEnableSsim)
            {
                // The dB figure is converted from the mean SSIM, not averaged from the dB values
                // of single pictures.
                double ssim = m_statsAll.ssimY / m_statsAll.count;
                fprintf(stderr, "zolt [info]: SSIM Mean Y: %.4lf (%.2lf dB)\n", ssim, ssimToDb(ssim));
            }
        }
    }
    return m_statsAll.globalPsnr();
}

} // namespace zolt
