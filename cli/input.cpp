// Input factory: the extension chooses the file format.
#include "cli/input.h"
#include "cli/fdstream.h"
#include "cli/y4m.h"
#include "cli/yuv.h"

namespace zolt {

Input *Input::open(const char *filename, bool rawStdin)
{
    if (isStandardStream(filename) ? !rawStdin : isY4MFileName(filename))
        return new Y4MInput(filename);
    return new YUVInput(filename);
}

} // namespace zolt
