// Writing the parameter sets into NAL units.
#include "encoder/bitstream/StreamHeaders.h"

namespace zolt {

namespace {

// Fills the SPS and PPS from the encoder configuration and appends them, after the configuration's
// VPS, to an access unit as separate NAL units. One writer serves all three sets, redirected to
// each new unit's bitstream before coding.
template<typename ParameterSet>
void appendParameterSet(TEncCavlc& writer, void (TEncCavlc::*code)(ParameterSet*), ParameterSet* set,
                        NalUnitType type, AccessUnit& au)
{
    OutputNALUnit nalu(type);
    writer.setBitstream(&nalu.bitstream);
    (writer.*code)(set);
    writeRBSPTrailingBits(nalu.bitstream);
    au.push_back(nalu);
}

} // namespace

void writeStreamHeaders(TEncCavlc& writer, TComVPS* vps, TComSPS* sps, TComPPS* pps, AccessUnit& au)
{
    // A PPS refers to its SPS and an SPS to its VPS, so this order lets a decoder resolve each
    // reference.
    appendParameterSet(writer, &TEncCavlc::codeVPS, vps, NAL_UNIT_VPS, au);
    appendParameterSet(writer, &TEncCavlc::codeSPS, sps, NAL_UNIT_SPS, au);
    appendParameterSet(writer, &TEncCavlc::codePPS, pps, NAL_UNIT_PPS, au);
}

void initParameterSets(TEncCfg& cfg, TComSPS& sps, TComPPS& pps)
{
    cfg.xInitSPS(&sps);
    sps.setTMVPFlagsPresent(true);
    sps.setNumLongTermRefPicSPS(0);
    pps.setSPS(&sps);
    cfg.xInitPPS(&pps);
}

void buildStreamHeaders(TEncCfg& cfg, AccessUnit& au)
{
    // These locals can end with the call, since au holds finished bytes.
    TComSPS sps;
    TComPPS pps;
    initParameterSets(cfg, sps, pps);
    TEncCavlc writer;
    writeStreamHeaders(writer, cfg.getVPS(), &sps, &pps, au);
}

} // namespace zolt
