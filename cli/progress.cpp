// Progress line, summary line and the figures they print.
#include "cli/progress.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zolt {

namespace {

// Turns raw counters (microseconds, frames, bytes) into speed, bit rate and remaining time, and
// formats them as text. summaryFigures computes the numbers that summaryLine prints, while
// progressText computes its own on each call. Nothing is kept between calls, and zero time or
// frames gives 0 instead of a division by zero.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char *fmt, ...)
{
    // Longer text is cut to 255 characters by vsnprintf.
    char buf[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return buf;
}

// Kilobits per second of a stream of totalBytes holding frames pictures.
double kbitsPerSecond(uint64_t totalBytes, uint32_t frames, double frameRate)
{
    if (!frames || frameRate <= 0)
        return 0.0;
    // Bytes * 8 / 1000 over the playing time: 125000 bytes in 25 frames at 25 fps are 1000 kb over
    // 1 s.
    return totalBytes * 0.008 / ((double)frames / frameRate);
}

} // namespace

RunFigures summaryFigures(int64_t elapsedUs, uint32_t outFrames, uint32_t inFrames, uint64_t totalBytes, double frameRate)
{
    RunFigures f;
    f.seconds = elapsedUs > 0 ? elapsedUs / 1000000.0 : 0.0;
    f.fps = f.seconds > 0 ? outFrames / f.seconds : 0.0;
    f.kbps = kbitsPerSecond(totalBytes, inFrames, frameRate);
    return f;
}

std::string summaryLine(uint32_t outFrames, const RunFigures &f)
{
    return format("\nencoded %u frames in %.2fs (%.2f fps), %.2f kb/s\n", outFrames, f.seconds, f.fps, f.kbps);
}

std::string progressText(int64_t elapsedUs, uint32_t outFrames, uint32_t framesToBeEncoded, uint64_t totalBytes,
                         int frameRate)
{
    double fps = elapsedUs > 0 ? outFrames * 1000000.0 / elapsedUs : 0.0;
    if (framesToBeEncoded && outFrames)
    {
        // Signed, so that more output than expected gives a negative count and an eta of 0.
        int64_t left = (int64_t)framesToBeEncoded - outFrames;
        // 10 s for 100 of 300 frames leaves 200 frames, hence 20 s.
        int64_t eta = left > 0 && elapsedUs > 0 ? elapsedUs * left / ((int64_t)outFrames * 1000000) : 0;
        return format("zolt [%.1f%%] %u/%u frames, %.2f fps, %.2f kb/s, eta %d:%02d:%02d",
                      outFrames * 100.0 / framesToBeEncoded, outFrames, framesToBeEncoded, fps,
                      kbitsPerSecond(totalBytes, outFrames, frameRate),
                      (int)(eta / 3600), (int)((eta / 60) % 60), (int)(eta % 60));
    }
    // Before the first picture only the parameter sets are counted: no rate to report yet.
    double kbps = frameRate > 0 && outFrames ? totalBytes * 8.0 / (frameRate * 1000.0) : 0.0;
    return format("zolt %u frames: %.2f fps, %.2f kb/s", outFrames, fps, kbps);
}

void setConsoleTitle(const char *title)
{
    const char *term = getenv("TERM");
    // A redirected standard error must not receive the escape sequence.
    if (isatty(STDERR_FILENO) && term && strcmp(term, "dumb"))
        fprintf(stderr, "\033]0;%s\007", title);
}

} // namespace zolt
