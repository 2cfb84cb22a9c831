// Stream headers: the VPS, SPS and PPS NAL units that open a stream.
#ifndef ZOLT_STREAMHEADERS_H
#define ZOLT_STREAMHEADERS_H

#include "encoder/bitstream/AccessUnit.h"
#include "encoder/bitstream/TEncCavlc.h"
#include "encoder/api/TEncCfg.h"

namespace zolt {

// Appends VPS, SPS and PPS NAL units (in that order), each closed with RBSP trailing bits.
void writeStreamHeaders(TEncCavlc& writer, TComVPS* vps, TComSPS* sps, TComPPS* pps, AccessUnit& au);

// Fills an SPS/PPS pair as every frame encoder does: from the configuration, with temporal
// motion vector prediction on.
void initParameterSets(TEncCfg& cfg, TComSPS& sps, TComPPS& pps);

// The stream headers of an encoder with this configuration.
void buildStreamHeaders(TEncCfg& cfg, AccessUnit& au);

} // namespace zolt

#endif // ZOLT_STREAMHEADERS_H
