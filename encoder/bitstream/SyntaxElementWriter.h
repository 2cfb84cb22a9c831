// Fixed-length and Exp-Golomb element writers over a bit sink.
#ifndef ZOLT_SYNTAXELEMENTWRITER_H
#define ZOLT_SYNTAXELEMENTWRITER_H

#include "common/base/common.h"
#include "encoder/bitstream/TComBitStream.h"

namespace zolt {

class SyntaxElementWriter
{
public:

    SyntaxElementWriter() : bitIf(NULL) {}
    virtual ~SyntaxElementWriter() {}

    void setBitstream(TComBitIf* bs) { bitIf = bs; }
    TComBitIf* getBitstream() const { return bitIf; }

    void xWriteCode(UInt value, UInt length) { bitIf->write(value, length); }
    void xWriteFlag(UInt value)              { bitIf->write(value, 1); }
    // ue(v): value + 1 in binary, preceded by as many zeros as it has bits after the first.
    void xWriteUvlc(UInt value);
    // se(v): positive v as 2v - 1, others as -2v.
    void xWriteSvlc(int value);

protected:

    TComBitIf* bitIf;
};

} // namespace zolt

#endif // ZOLT_SYNTAXELEMENTWRITER_H
