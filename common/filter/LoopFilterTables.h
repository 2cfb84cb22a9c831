// Sizes of the deblocking threshold tables (defined in LoopFilterTables.cpp as TComLoopFilter statics).
#ifndef ZOLT_LOOPFILTERTABLES_H
#define ZOLT_LOOPFILTERTABLES_H

namespace zolt {

// tc' is indexed by a clipped Q of 0..53, beta' by a clipped Q of 0..51 (8-bit samples).
enum { LF_TC_TABLE_SIZE = 54, LF_BETA_TABLE_SIZE = 52 };

} // namespace zolt

#endif // ZOLT_LOOPFILTERTABLES_H
