// Packing NAL units behind start codes into one buffer.
#include "encoder/api/nalpack.h"
#include "common/base/common.h"

namespace zolt {

int packAccessUnit(const AccessUnit& au, zolt_nal_t** nalArray, uint8_t** packetData, int* count)
{
    // Reserves four bytes of start code for each unit, an upper bound: units of 10 and 20 bytes
    // reserve 38, and if the second takes the short code only 37 are written.
    size_t total = 0;
    for (const auto& nal : au)
        total += nal->data.size() + 4;

    // Freed even when au is empty, so records handed out by the previous call end here.
    ZOLT_FREE(*packetData);
    ZOLT_FREE(*nalArray);
    *count = 0;
    if (au.empty())
        return 0;
    *packetData = (uint8_t*)zolt_malloc(total);
    *nalArray = (zolt_nal_t*)zolt_malloc(sizeof(zolt_nal_t) * au.size());
    if (!*packetData || !*nalArray)
    {
        ZOLT_FREE(*packetData);
        ZOLT_FREE(*nalArray);
        return -1;
    }

    uint8_t* out = *packetData;
    int index = 0;
    for (const auto& nal : au)
    {
        bool longStartCode = index == 0 || nal->nalUnitType == NAL_UNIT_SPS || nal->nalUnitType == NAL_UNIT_PPS;
        uint8_t* start = out;
        if (longStartCode)
            *out++ = 0;
        *out++ = 0;
        *out++ = 0;
        *out++ = 1;
        memcpy(out, nal->data.data(), nal->data.size());
        out += nal->data.size();

        zolt_nal_t& record = (*nalArray)[index++];
        record.type = nal->nalUnitType;
        // The size includes the start code: a first unit of 10 bytes gives 14.
        record.sizeBytes = (int)(out - start);
        record.payload = start;
    }
    *count = index;
    return 0;
}

} // namespace zolt
