// The encode loop: headers, reading and flushing phases, summaries, and the interrupt flag.
#include "cli/encodeloop.h"
#include "cli/csv.h"
#include "cli/profiling.h"
#include "cli/progress.h"

#include <cmath>
#include <cstdio>

namespace zolt {

// Feeds pictures from cli.input to the encoder and passes the resulting NALs and reconstructed
// pictures to cli, until the input, the encoder, an output or SIGINT ends the run. encodeLoop
// writes the headers, then alternates readNext and encodeOne; a null picture starts the flush,
// which goes on until no more pictures come out. LoopState carries the counts and an encoder
// failure between these steps. Statistics must be read before the encoder is closed, and the
// summary is made after the bitstream is closed.
volatile sig_atomic_t b_ctrl_c = 0;

// Only sets the flag, since little else is allowed in a signal handler; the loop finishes its
// current call and then closes the outputs.
void sigint_handler(int)
{
    b_ctrl_c = 1;
}

namespace {

struct LoopState
{
    zolt_t *encoder;
    zolt_picture_t recon;
    uint32_t inFrameCount = 0;
    uint32_t outFrameCount = 0;
    bool failed = false;
};

// Without a frame limit reading goes on to the end of the file, so that a short last frame is noticed.
bool readNext(CLIOptions &cli, LoopState &s, zolt_picture_t &pic)
{
    // A limit of 3 lets the counts 0, 1 and 2 through and refuses the fourth call before the input
    // is touched; 0 means no limit.
    if (cli.frameLimit && cli.frameLimit <= s.inFrameCount)
        return false;
    ZOLT_PROFILE_SCOPE(PROFILE_READ_YUV);
    if (!cli.input->readPicture(pic))
        return false;
    pic.pts = s.inFrameCount++;
    return true;
}

// One encoder call and everything it returned; the number of pictures output, -1 when the encoder failed.
int encodeOne(CLIOptions &cli, LoopState &s, zolt_picture_t *pictureIn, const zolt_param_t &param)
{
    zolt_nal_t *nals = nullptr;
    int count = 0;
    int output = zolt_encoder_encode(s.encoder, &nals, &count, pictureIn, cli.recon ? &s.recon : nullptr);
    if (output < 0)
    {
        s.failed = true;
        return output;
    }
    s.outFrameCount += output;
    if (output && cli.recon)
        cli.writeRecon(s.recon);
    if (count > 0)
        cli.writeNALs(nals, count);
    cli.printStatus(s.outFrameCount, param);
    return output;
}

// encodeOne uses no result of the write calls, so their failures reach the loop through the flags
// in cli.
bool stopped(const CLIOptions &cli, const LoopState &s)
{
    return b_ctrl_c || cli.bitstreamFailed || cli.reconFailed || s.failed;
}

} // namespace

int encodeLoop(CLIOptions &cli, zolt_param_t &param, int argc, char **argv)
{
    LoopState s;
    s.encoder = zolt_encoder_open(&param);
    if (!s.encoder)
    {
        cli.log(ZOLT_LOG_ERROR, "failed to open encoder\n");
        return kExitError;
    }
    signal(SIGINT, sigint_handler);

    zolt_nal_t *nals = nullptr;
    int count = 0;
    if (!zolt_encoder_headers(s.encoder, &nals, &count) && count > 0)
        cli.writeNALs(nals, count);

    zolt_picture_t picture = {};
    zolt_picture_t *pictureIn = &picture;
    while (pictureIn && !stopped(cli, s))
    {
        if (!readNext(cli, s, picture))
            pictureIn = nullptr;
        encodeOne(cli, s, pictureIn, param);
    }
    // A result of 0 means the encoder is drained and -1 that it failed; both end the flush.
    while (!stopped(cli, s) && encodeOne(cli, s, nullptr, param) > 0)
        ;

    if (cli.bProgress)
        fprintf(stderr, "%79s\r", "");
    bool failed = cli.inputFailed(s.inFrameCount);
    double globalPsnr = 0.0;
    zolt_stats_t stats;
    zolt_encoder_get_stats(s.encoder, &stats);
    const double globalSsim = param.bEnableSsim ? stats.globalSsim : std::nan("");
    zolt_encoder_close(s.encoder, &globalPsnr);
    // closeBitstream runs even when failed is already set, because |= does not short-circuit.
    failed |= !cli.closeBitstream() || cli.reconFailed;
    // Adding the skipped frames gives a position in the input file: 100 skipped and 20 read print
    // 120.
    if (b_ctrl_c)
        fprintf(stderr, "aborted at input frame %d, output frame %u\n", (int)s.inFrameCount + cli.frameSkip,
                s.outFrameCount);

    // the exact input rate (29.97, not 29) for the bitrate of the summary and the CSV line
    const double rate = cli.fpsNum > 0 && cli.fpsDenom > 0 ? (double)cli.fpsNum / cli.fpsDenom : param.frameRate;
    RunFigures figures = summaryFigures(zolt_mdate() - cli.startTime, s.outFrameCount, s.inFrameCount,
                                        cli.totalBytes, rate);
    FILE *summary = cli.summaryStream();
    fputs(summaryLine(s.outFrameCount, figures).c_str(), summary);
    fflush(summary);
    zolt_cleanup();

    if (cli.csvFile)
        failed |= !cli.writeCsvLine(csvLine(argc, argv, localDateTime().c_str(), figures, globalPsnr, globalSsim));
    if (s.failed)
    {
        cli.log(ZOLT_LOG_ERROR, "encoding failed\n");
        failed = true;
    }
    return failed ? kExitError : b_ctrl_c ? kExitInterrupted : 0;
}

} // namespace zolt
