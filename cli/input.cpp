// Input factory: the extension chooses the file format.
#include "input.h"
#include "y4m.h"
#include "yuv.h"

namespace zolt {

Input *Input::open(const char *filename)
{
    if (isY4MFileName(filename))
        return new Y4MInput(filename);
    return new YUVInput(filename);
}

} // namespace zolt
