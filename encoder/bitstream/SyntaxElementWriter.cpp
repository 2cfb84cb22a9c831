// Exp-Golomb element writers.
#include "encoder/bitstream/SyntaxElementWriter.h"

namespace zolt {

/* value must be below 2^32 - 1, the largest ue(v) the syntax allows being 2^32 - 2. */
void SyntaxElementWriter::xWriteUvlc(UInt value)
{
    UInt code = value + 1;
    UInt length = 1;
    for (UInt c = code; c > 1; c >>= 1)
        length += 2;
    bitIf->write(0, length >> 1);
    bitIf->write(code, (length + 1) >> 1);
}

void SyntaxElementWriter::xWriteSvlc(int value)
{
    int64_t v = value;
    xWriteUvlc((UInt)(v > 0 ? 2 * v - 1 : -2 * v));
}

} // namespace zolt
