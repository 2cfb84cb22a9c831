// Hash of the reconstructed picture framed as a suffix SEI NAL unit.
#include "encoder/bitstream/PictureHashSEI.h"
#include "encoder/bitstream/pichash.h"

namespace zolt {

// Hashes the reconstructed picture with the chosen method and carries the digest through an SEI
// record, the SEI writer and a NAL unit into the access unit.
std::string appendPictureHashSEI(SEIWriter& writer, const TComPicYuv& recon, int decodedPictureHashSEI,
                                 const TComSPS* sps, AccessUnit& au)
{
    if (decodedPictureHashSEI < 1 || decodedPictureHashSEI > 3)
        return std::string();

    SEIDecodedPictureHash sei;
    // Option values start at 1 and Method at 0, so 3 becomes CHECKSUM (2); the range check above
    // keeps the cast within the enumerators.
    sei.method = (SEIDecodedPictureHash::Method)(decodedPictureHashSEI - 1);
    switch (sei.method)
    {
    case SEIDecodedPictureHash::MD5:      calcMD5(recon, sei.digest); break;
    case SEIDecodedPictureHash::CRC:      calcCRC(recon, sei.digest); break;
    case SEIDecodedPictureHash::CHECKSUM: calcChecksum(recon, sei.digest); break;
    }

    OutputNALUnit nalu(NAL_UNIT_SUFFIX_SEI, 0);
    writer.writeSEImessage(nalu.bitstream, sei, sps);
    // Must come before push_back, which converts the RBSP to its final bytes at once.
    writeRBSPTrailingBits(nalu.bitstream);
    au.push_back(nalu);
    return digestToString(sei.digest, sei.method);
}

} // namespace zolt
