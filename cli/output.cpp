// Output factory: the extension chooses the file format.
#include "cli/output.h"
#include "cli/y4m.h"
#include "cli/yuv.h"

namespace zolt {

Output *Output::open(const char *filename, int width, int height, int depth, int rateNum, int rateDenom)
{
    if (isY4MFileName(filename))
        return new Y4MOutput(filename, width, height, rateNum, rateDenom);
    return new YUVOutput(filename, width, height);
}

} // namespace zolt
