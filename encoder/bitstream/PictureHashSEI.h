// The decoded picture hash SEI NAL unit that follows each picture when hashing is on.
#ifndef ZOLT_PICTUREHASHSEI_H
#define ZOLT_PICTUREHASHSEI_H

#include <string>

#include "encoder/bitstream/AccessUnit.h"
#include "encoder/bitstream/SEIwrite.h"

namespace zolt {

class TComPicYuv;
class TComSPS;

/* decodedPictureHashSEI 1 (MD5), 2 (CRC) or 3 (checksum): hashes the reconstructed picture,
 * appends a suffix SEI NAL unit (temporal id 0) with the hash to au and returns the hash's
 * text form. Any other value appends nothing and returns an empty string. */
std::string appendPictureHashSEI(SEIWriter& writer, const TComPicYuv& recon, int decodedPictureHashSEI,
                                 const TComSPS* sps, AccessUnit& au);

} // namespace zolt

#endif // ZOLT_PICTUREHASHSEI_H
