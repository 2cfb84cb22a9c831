// CSV log: one line per run, header on a new file, arguments quoted so no column can be forged.
#include "cli/csv.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace zolt {

const char *const g_csvHeader = "CLI arguments, date/time, elapsed time, fps, bitrate, global PSNR, global SSIM\n";

FILE *openCsv(const char *name)
{
    // One open in append mode: no window between testing for the file and creating it.
    FILE *f = fopen(name, "ab");
    if (!f)
        return nullptr;
    if (fseek(f, 0, SEEK_END) == 0 && ftell(f) == 0 && !appendCsv(f, g_csvHeader))
    {
        int error = errno;
        fclose(f);
        errno = error;
        return nullptr;
    }
    return f;
}

bool appendCsv(FILE *f, const char *text)
{
    // Flushed at once, so that a full disk shows here and not when the file is closed.
    return fputs(text, f) >= 0 && fflush(f) == 0;
}

std::string csvField(const char *text)
{
    if (!strpbrk(text, ",\"\r\n"))
        return text;
    std::string quoted = "\"";
    for (const char *c = text; *c; c++)
    {
        if (*c == '"')
            quoted += '"';
        quoted += *c;
    }
    return quoted + "\"";
}

std::string csvLine(int argc, char **argv, const char *dateTime, const RunFigures &f, double globalPsnr,
                    double globalSsim)
{
    std::string line;
    for (int i = 1; i < argc; i++)
        line += " " + csvField(argv[i]);
    char figures[256];
    // A run that output no picture has no PSNR (0/0).
    snprintf(figures, sizeof(figures), ", %.2f, %.2f, %.2f, %.2f,", f.seconds, f.fps, f.kbps,
             std::isfinite(globalPsnr) ? globalPsnr : 0.0);
    char ssim[32] = "";
    if (std::isfinite(globalSsim))
        snprintf(ssim, sizeof(ssim), " %.4f", globalSsim);
    return line + ", " + csvField(dateTime) + figures + ssim + "\n";
}

std::string localDateTime()
{
    char buf[128] = "";
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local))
        strftime(buf, sizeof(buf), "%c", &local);
    return buf;
}

} // namespace zolt
