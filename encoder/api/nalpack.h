// Packing an access unit into the public NAL records with Annex B start codes.
#ifndef ZOLT_NALPACK_H
#define ZOLT_NALPACK_H

#include "zolt.h"
#include "encoder/bitstream/AccessUnit.h"

namespace zolt {

/* Replaces *nalArray and *packetData (both from zolt_malloc; the previous ones are freed)
 * with one record per unit of au, pointing into one buffer of start-code-prefixed units.
 * The first unit and every SPS and PPS get a four-byte start code, the others three bytes.
 * Returns 0, or -1 when memory runs out (both pointers are then null and *count is 0). */
int packAccessUnit(const AccessUnit& au, zolt_nal_t** nalArray, uint8_t** packetData, int* count);

} // namespace zolt

#endif // ZOLT_NALPACK_H
