// Independent reader of parameter sets and slice headers for tests; elements recorded by name.
#ifndef ZOLT_TEST_SYNTAX_READER_H
#define ZOLT_TEST_SYNTAX_READER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zolt_test {

// Element name (array elements as "name[i]") to value.
typedef std::map<std::string, int64_t> Elements;

// Reads u(n), ue(v) and se(v) from an RBSP (emulation prevention already removed).
class RbspReader
{
public:
    explicit RbspReader(const std::vector<uint8_t>& rbsp) : data(rbsp), pos(0) {}

    uint32_t u(int n);
    uint32_t ue();
    int32_t  se();
    size_t   bitsLeft() const { return 8 * data.size() - pos; }
    // True when the rest is rbsp_trailing_bits / byte_alignment: a 1 then zeros to the end.
    bool     atTrailingBits() const;
    bool     overrun() const { return pos > 8 * data.size(); }
    size_t   bitPosition() const { return pos; }

private:
    const std::vector<uint8_t>& data;
    size_t pos;
};

// Removes the emulation prevention bytes of a NAL payload.
std::vector<uint8_t> unescapeRbsp(const uint8_t* payload, size_t size);

// A NAL unit without start code: header fields and the RBSP.
struct NalUnit
{
    int type;
    int layerId;
    int temporalId;
    std::vector<uint8_t> rbsp;
};
NalUnit parseNalUnit(const std::vector<uint8_t>& unit);
// Splits an Annex B byte stream into its NAL units.
std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size);

// Each parser records the elements and reports a syntax problem in "error" (1) if any;
// "trailing" is 1 when the RBSP ended exactly with its trailing bits.
Elements parseVPS(const std::vector<uint8_t>& rbsp);
Elements parseSPS(const std::vector<uint8_t>& rbsp);
Elements parsePPS(const std::vector<uint8_t>& rbsp);
// Slice segment header of a first slice segment, up to and including byte_alignment();
// "slice_data_offset" is the RBSP byte where the slice data begins.
Elements parseSliceHeader(const std::vector<uint8_t>& rbsp, int nalType, const Elements& sps, const Elements& pps);

} // namespace zolt_test

#endif // ZOLT_TEST_SYNTAX_READER_H
