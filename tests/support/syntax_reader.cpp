// Header syntax reader written from the bitstream syntax tables, independent of the writer.
#include "support/syntax_reader.h"

#include <cstdio>
#include <cstdlib>

namespace zolt_test {

// Turns coded units into maps from element name to value that tests can compare. splitAnnexB cuts
// the byte stream at start codes and parseNalUnit decodes each two-byte header and unescapes the
// rest, giving the RBSP that the parse functions take. Each of these walks its syntax in coded
// order through a Parser, whose RbspReader holds the bit position, so one element read too many or
// too few shifts everything after it. The SPS and PPS maps must be parsed before a slice header,
// because their values decide which slice elements are present.
uint32_t RbspReader::u(int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++, pos++)
    {
        // Bits come most significant first: position 10 is byte 1, shifted right by 5. Past the
        // end a bit reads as 0 while pos still advances, which is what lets overrun() notice it
        // afterwards.
        uint32_t bit = pos < 8 * data.size() ? (data[pos >> 3] >> (7 - (pos & 7))) & 1 : 0;
        v = (v << 1) | bit;
    }
    return v;
}

// Exp-Golomb code: count the zeros before the first 1, then read that many more bits. For 00101,
// zeros is 2 and the suffix 01 is 1, so the value is 4 - 1 + 1 = 4.
uint32_t RbspReader::ue()
{
    int zeros = 0;
    while (!u(1))
    {
        // Reading past the end yields zeros without limit, so the loop has to stop itself; the
        // all-ones value marks a failed read.
        if (++zeros > 32 || overrun())
            return 0xffffffffu;
    }
    return (uint32_t)(((uint64_t)1 << zeros) - 1 + u(zeros));
}

int32_t RbspReader::se()
{
    uint32_t k = ue();
    // Odd codes are positive and even ones zero or negative: 1, 2, 3, 4 become 1, -1, 2, -2.
    return (k & 1) ? (int32_t)((k + 1) / 2) : -(int32_t)(k / 2);
}

bool RbspReader::atTrailingBits() const
{
    size_t n = 8 * data.size();
    if (pos >= n || !((data[pos >> 3] >> (7 - (pos & 7))) & 1))
        return false;
    for (size_t p = pos + 1; p < n; p++)
        if ((data[p >> 3] >> (7 - (p & 7))) & 1)
            return false;
    // The padding may fill no more than the current byte, so a 1 followed by a whole extra zero
    // byte does not count as a proper end.
    return (n - pos) <= 8;
}

std::vector<uint8_t> unescapeRbsp(const uint8_t* payload, size_t size)
{
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = 0; i < size; i++)
    {
        // A 3 after two zeros is dropped, so 00 00 03 01 becomes 00 00 01. The count restarts at
        // the dropped byte, so in 00 00 03 00 00 03 both 3s go.
        if (zeros == 2 && payload[i] == 3)
        {
            zeros = 0;
            continue;
        }
        out.push_back(payload[i]);
        zeros = payload[i] ? 0 : zeros + 1;
    }
    return out;
}

NalUnit parseNalUnit(const std::vector<uint8_t>& unit)
{
    // A unit too short for its two header bytes keeps -1 in the three fields and an empty RBSP.
    NalUnit nal = { -1, -1, -1, {} };
    if (unit.size() < 2)
        return nal;
    // The type is in the six bits below the top one, and the layer id straddles both bytes. The
    // bytes 40 01 give type 32, layer 0 and temporal id 0, the last being coded plus one.
    nal.type = (unit[0] >> 1) & 0x3f;
    nal.layerId = ((unit[0] & 1) << 5) | (unit[1] >> 3);
    nal.temporalId = (unit[1] & 7) - 1;
    nal.rbsp = unescapeRbsp(unit.data() + 2, unit.size() - 2);
    return nal;
}

std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size)
{
    // Offsets of the first byte after each 00 00 01. Bytes before the first start code belong to
    // no unit, and a stream without one gives an empty result.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= size; i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
        {
            starts.push_back(i + 3);
            i += 2;
        }
    std::vector<NalUnit> units;
    for (size_t k = 0; k < starts.size(); k++)
    {
        // A unit ends where the next start code begins. In 00 00 01 40 01 00 00 00 01 42 01 the
        // starts are 3 and 9, so the first end is 6 and trimming makes it 5. The last unit runs to
        // the end of the data untrimmed.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : size;
        while (k + 1 < starts.size() && end > starts[k] && data[end - 1] == 0)
            end--;   // the zero byte of a four-byte start code
        units.push_back(parseNalUnit(std::vector<uint8_t>(data + starts[k], data + end)));
    }
    return units;
}

namespace {

// Couples a reader with the map of results. The wrappers store a value under its name and also
// return it, so the syntax code can branch on it directly; a name read twice keeps the later
// value.
struct Parser
{
    // Refers to the caller's bytes without copying them, so the RBSP vector must outlive the
    // Parser.
    RbspReader r;
    Elements e;

    explicit Parser(const std::vector<uint8_t>& rbsp) : r(rbsp) { e["error"] = 0; }

    uint32_t u(const std::string& name, int n)     { return (uint32_t)(e[name] = r.u(n)); }
    uint32_t ue(const std::string& name)           { return (uint32_t)(e[name] = r.ue()); }
    int32_t  se(const std::string& name)           { return (int32_t)(e[name] = r.se()); }
    static std::string at(const std::string& name, int i) { return name + "[" + std::to_string(i) + "]"; }
    // Records the problem and its reason but does not stop the parse. Once an unsupported
    // structure has been left unread, the later elements come from the wrong position, so check
    // "error" before using them.
    void fail(const char* what)                    { e["error"] = 1; e[std::string("unsupported ") + what] = 1; }
    // Call last, since "trailing" is judged at the position reached. A false "trailing" does not
    // set "error"; reading beyond the data does.
    Elements finish()
    {
        e["trailing"] = r.atTrailingBits();
        if (r.overrun())
            e["error"] = 1;
        return e;
    }
    // An element that was not coded reads as 0, which lets the slice parser test flags that a
    // parameter set left out. Using find keeps the source map unchanged.
    int64_t get(const Elements& from, const std::string& name) const
    {
        auto it = from.find(name);
        return it == from.end() ? 0 : it->second;
    }

    void profileTierLevel(int maxSubLayersMinus1)
    {
        u("general_profile_space", 2);
        u("general_tier_flag", 1);
        u("general_profile_idc", 5);
        for (int j = 0; j < 32; j++)
            u(at("general_profile_compatibility_flag", j), 1);
        u("general_progressive_source_flag", 1);
        u("general_interlaced_source_flag", 1);
        u("general_non_packed_constraint_flag", 1);
        u("general_frame_only_constraint_flag", 1);
        e["general_reserved_zero_44bits"] = ((int64_t)r.u(22) << 22) | r.u(22);
        u("general_level_idc", 8);
        if (maxSubLayersMinus1 > 0)
            fail("sub-layers");
    }

    void subLayerOrdering(const std::string& prefix, int maxSubLayersMinus1)
    {
        bool present = u(prefix + "sub_layer_ordering_info_present_flag", 1);
        // Without the flag only the highest sub-layer is coded: for a maximum of 2, either entries
        // 0, 1 and 2 are read or entry 2 alone.
        for (int i = present ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; i++)
        {
            ue(at(prefix + "max_dec_pic_buffering_minus1", i));
            ue(at(prefix + "max_num_reorder_pics", i));
            ue(at(prefix + "max_latency_increase_plus1", i));
        }
    }

    void shortTermRefPicSet(int idx)
    {
        // Set 0 has no earlier set to be predicted from, so its prediction flag is not coded.
        if (idx != 0 && u("inter_ref_pic_set_prediction_flag", 1))
        {
            fail("inter RPS prediction");
            return;
        }
        int neg = (int)ue("num_negative_pics"), pos = (int)ue("num_positive_pics");
        // Rejecting large counts before the first delta bounds the loops below when the data is
        // damaged.
        if (neg > 16 || pos > 16)
        {
            fail("RPS size");
            return;
        }
        // List 0 steps back from the current picture, list 1 forward.
        auto deltas = [this](const std::string& list, const std::string& derived, int count, int sign) {
            int poc = 0;
            for (int i = 0; i < count; i++)
            {
                // Each delta is the distance from the preceding entry, less one. With sign -1,
                // coded values 0 and 1 give POC offsets -1 and -3. The sum restarts at 0 for the
                // other list.
                poc += sign * ((int)ue(at("delta_poc_" + list + "_minus1", i)) + 1);
                e[at(derived, i)] = poc;
                u(at("used_by_curr_pic_" + list + "_flag", i), 1);
            }
        };
        deltas("s0", "DeltaPocS0", neg, -1);
        deltas("s1", "DeltaPocS1", pos, 1);
    }

    void predWeightTable(bool isB, int numL0, int numL1)
    {
        ue("luma_log2_weight_denom");
        se("delta_chroma_log2_weight_denom");
        for (int list = 0; list < (isB ? 2 : 1); list++)
        {
            int num = list ? numL1 : numL0;
            std::string l = list ? "l1" : "l0";
            // For each list the luma flags of all references come first, then all chroma flags,
            // and only then the weights, so these loops cannot be merged.
            for (int i = 0; i < num; i++)
                u(at("luma_weight_" + l + "_flag", i), 1);
            for (int i = 0; i < num; i++)
                u(at("chroma_weight_" + l + "_flag", i), 1);
            for (int i = 0; i < num; i++)
            {
                if (e[at("luma_weight_" + l + "_flag", i)])
                {
                    se(at("delta_luma_weight_" + l, i));
                    se(at("luma_offset_" + l, i));
                }
                if (e[at("chroma_weight_" + l + "_flag", i)])
                    for (int j = 0; j < 2; j++)
                    {
                        // Both chroma components share one index range: reference 1 uses entries 2
                        // and 3.
                        se(at("delta_chroma_weight_" + l, 2 * i + j));
                        se(at("delta_chroma_offset_" + l, 2 * i + j));
                    }
            }
        }
    }
};

// Bits needed to code an index below v: 5 gives 3, 4 gives 2, and 1 or less gives 0.
int ceilLog2(int v)
{
    int n = 0;
    while ((1 << n) < v)
        n++;
    return n;
}

} // namespace

Elements parseVPS(const std::vector<uint8_t>& rbsp)
{
    Parser p(rbsp);
    p.u("vps_video_parameter_set_id", 4);
    p.u("vps_reserved_three_2bits", 2);
    p.u("vps_max_layers_minus1", 6);
    // Kept because it sets how many ordering entries follow and whether the profile part has
    // sub-layer data.
    int maxSub = (int)p.u("vps_max_sub_layers_minus1", 3);
    p.u("vps_temporal_id_nesting_flag", 1);
    p.u("vps_reserved_0xffff_16bits", 16);
    p.profileTierLevel(maxSub);
    p.subLayerOrdering("vps_", maxSub);
    p.u("vps_max_layer_id", 6);
    if (p.ue("vps_num_layer_sets_minus1"))
        p.fail("layer sets");
    if (p.u("vps_timing_info_present_flag", 1))
        p.fail("timing info");
    p.u("vps_extension_flag", 1);
    return p.finish();
}

Elements parseSPS(const std::vector<uint8_t>& rbsp)
{
    Parser p(rbsp);
    p.u("sps_video_parameter_set_id", 4);
    int maxSub = (int)p.u("sps_max_sub_layers_minus1", 3);
    p.u("sps_temporal_id_nesting_flag", 1);
    p.profileTierLevel(maxSub);
    p.ue("sps_seq_parameter_set_id");
    // Only 4:4:4 video, format 3, can code its colour planes separately, so other formats lack
    // this flag.
    if (p.ue("chroma_format_idc") == 3)
        p.u("separate_colour_plane_flag", 1);
    p.ue("pic_width_in_luma_samples");
    p.ue("pic_height_in_luma_samples");
    if (p.u("conformance_window_flag", 1))
    {
        p.ue("conf_win_left_offset");
        p.ue("conf_win_right_offset");
        p.ue("conf_win_top_offset");
        p.ue("conf_win_bottom_offset");
    }
    p.ue("bit_depth_luma_minus8");
    p.ue("bit_depth_chroma_minus8");
    p.ue("log2_max_pic_order_cnt_lsb_minus4");
    p.subLayerOrdering("sps_", maxSub);
    p.ue("log2_min_luma_coding_block_size_minus3");
    p.ue("log2_diff_max_min_luma_coding_block_size");
    p.ue("log2_min_luma_transform_block_size_minus2");
    p.ue("log2_diff_max_min_luma_transform_block_size");
    p.ue("max_transform_hierarchy_depth_inter");
    p.ue("max_transform_hierarchy_depth_intra");
    if (p.u("scaling_list_enabled_flag", 1))
        p.fail("scaling lists");
    p.u("amp_enabled_flag", 1);
    p.u("sample_adaptive_offset_enabled_flag", 1);
    if (p.u("pcm_enabled_flag", 1))
        p.fail("PCM");
    // The contents of the sets are not parsed, so any nonzero count is an error. The count is
    // still recorded, and the slice header takes its set index from it.
    int numSets = (int)p.ue("num_short_term_ref_pic_sets");
    if (numSets)
        p.fail("SPS reference picture sets");
    if (p.u("long_term_ref_pics_present_flag", 1))
        p.fail("long-term pictures");
    p.u("sps_temporal_mvp_enabled_flag", 1);
    p.u("strong_intra_smoothing_enabled_flag", 1);
    if (p.u("vui_parameters_present_flag", 1))
        p.fail("VUI");
    p.u("sps_extension_flag", 1);
    return p.finish();
}

Elements parsePPS(const std::vector<uint8_t>& rbsp)
{
    Parser p(rbsp);
    p.ue("pps_pic_parameter_set_id");
    p.ue("pps_seq_parameter_set_id");
    p.u("dependent_slice_segments_enabled_flag", 1);
    p.u("output_flag_present_flag", 1);
    p.u("num_extra_slice_header_bits", 3);
    p.u("sign_data_hiding_enabled_flag", 1);
    p.u("cabac_init_present_flag", 1);
    p.ue("num_ref_idx_l0_default_active_minus1");
    p.ue("num_ref_idx_l1_default_active_minus1");
    p.se("init_qp_minus26");
    p.u("constrained_intra_pred_flag", 1);
    p.u("transform_skip_enabled_flag", 1);
    if (p.u("cu_qp_delta_enabled_flag", 1))
        p.ue("diff_cu_qp_delta_depth");
    p.se("pps_cb_qp_offset");
    p.se("pps_cr_qp_offset");
    p.u("pps_slice_chroma_qp_offsets_present_flag", 1);
    p.u("weighted_pred_flag", 1);
    p.u("weighted_bipred_flag", 1);
    p.u("transquant_bypass_enabled_flag", 1);
    if (p.u("tiles_enabled_flag", 1))
        p.fail("tiles");
    p.u("entropy_coding_sync_enabled_flag", 1);
    p.u("pps_loop_filter_across_slices_enabled_flag", 1);
    if (p.u("deblocking_filter_control_present_flag", 1))
    {
        p.u("deblocking_filter_override_enabled_flag", 1);
        // The offsets are present only while deblocking stays on. When the whole control block is
        // absent, get() supplies 0 for its flags: no override, and deblocking enabled.
        if (!p.u("pps_deblocking_filter_disabled_flag", 1))
        {
            p.se("pps_beta_offset_div2");
            p.se("pps_tc_offset_div2");
        }
    }
    if (p.u("pps_scaling_list_data_present_flag", 1))
        p.fail("scaling lists");
    p.u("lists_modification_present_flag", 1);
    p.ue("log2_parallel_merge_level_minus2");
    p.u("slice_segment_header_extension_present_flag", 1);
    p.u("pps_extension_flag", 1);
    return p.finish();
}

Elements parseSliceHeader(const std::vector<uint8_t>& rbsp, int nalType, const Elements& sps, const Elements& pps)
{
    Parser p(rbsp);
    auto S = [&](const char* n) { return p.get(sps, n); };
    auto P = [&](const char* n) { return p.get(pps, n); };

    if (!p.u("first_slice_segment_in_pic_flag", 1))
        p.fail("slice segments");
    // Types 16 to 23 are the random access point range, the only pictures that carry this flag.
    if (nalType >= 16 && nalType <= 23)
        p.u("no_output_of_prior_pics_flag", 1);
    p.ue("slice_pic_parameter_set_id");
    for (int i = 0; i < P("num_extra_slice_header_bits"); i++)
        p.u(Parser::at("slice_reserved_flag", i), 1);
    int sliceType = (int)p.ue("slice_type");
    if (P("output_flag_present_flag"))
        p.u("pic_output_flag", 1);

    bool tmvp = false;
    // Types 19 and 20 are IDR pictures. They reference nothing earlier, so order count and
    // reference set are not coded, and tmvp stays false.
    if (nalType != 19 && nalType != 20)
    {
        p.u("slice_pic_order_cnt_lsb", (int)S("log2_max_pic_order_cnt_lsb_minus4") + 4);
        int numSets = (int)S("num_short_term_ref_pic_sets");
        // A set coded in the slice takes the index after the SPS sets; with none there it is set 0
        // and has no prediction flag. An index into the SPS sets is coded only when there is a
        // choice: 5 sets take 3 bits.
        if (!p.u("short_term_ref_pic_set_sps_flag", 1))
            p.shortTermRefPicSet(numSets);
        else if (numSets > 1)
            p.u("short_term_ref_pic_set_idx", ceilLog2(numSets));
        if (S("sps_temporal_mvp_enabled_flag"))
            tmvp = p.u("slice_temporal_mvp_enabled_flag", 1);
    }
    bool saoLuma = false, saoChroma = false;
    if (S("sample_adaptive_offset_enabled_flag"))
    {
        saoLuma = p.u("slice_sao_luma_flag", 1);
        saoChroma = p.u("slice_sao_chroma_flag", 1);
    }
    if (sliceType != 2)
    {
        // The PPS defaults hold unless overridden. The final counts matter further down, for the
        // collocated index and for the length of the weight table.
        int numL0 = (int)P("num_ref_idx_l0_default_active_minus1") + 1;
        int numL1 = (int)P("num_ref_idx_l1_default_active_minus1") + 1;
        if (p.u("num_ref_idx_active_override_flag", 1))
        {
            numL0 = (int)p.ue("num_ref_idx_l0_active_minus1") + 1;
            if (sliceType == 0)
                numL1 = (int)p.ue("num_ref_idx_l1_active_minus1") + 1;
        }
        if (P("lists_modification_present_flag"))
            p.fail("list modification");
        if (sliceType == 0)
            p.u("mvd_l1_zero_flag", 1);
        if (P("cabac_init_present_flag"))
            p.u("cabac_init_flag", 1);
        if (tmvp)
        {
            bool fromL0 = true;
            if (sliceType == 0)
                fromL0 = p.u("collocated_from_l0_flag", 1);
            // With a single reference in the chosen list the index can only be 0, so it is not
            // coded.
            if ((fromL0 && numL0 > 1) || (!fromL0 && numL1 > 1))
                p.ue("collocated_ref_idx");
        }
        if ((P("weighted_pred_flag") && sliceType == 1) || (P("weighted_bipred_flag") && sliceType == 0))
            p.predWeightTable(sliceType == 0, numL0, numL1);
        p.ue("five_minus_max_num_merge_cand");
    }
    p.se("slice_qp_delta");
    if (P("pps_slice_chroma_qp_offsets_present_flag"))
    {
        p.se("slice_cb_qp_offset");
        p.se("slice_cr_qp_offset");
    }
    bool override = false;
    if (P("deblocking_filter_override_enabled_flag"))
        override = p.u("deblocking_filter_override_flag", 1);
    // The slice inherits the PPS setting, and only an override replaces it. The result also
    // decides whether the loop filter flag below is present.
    bool deblockingDisabled = P("pps_deblocking_filter_disabled_flag");
    if (override)
    {
        deblockingDisabled = p.u("slice_deblocking_filter_disabled_flag", 1);
        if (!deblockingDisabled)
        {
            p.se("slice_beta_offset_div2");
            p.se("slice_tc_offset_div2");
        }
    }
    // Filtering across slice edges matters only if SAO or deblocking runs in this slice, so the
    // flag is absent when all of them are off.
    if (P("pps_loop_filter_across_slices_enabled_flag") && (saoLuma || saoChroma || !deblockingDisabled))
        p.u("slice_loop_filter_across_slices_enabled_flag", 1);
    if (P("tiles_enabled_flag") || P("entropy_coding_sync_enabled_flag"))
    {
        int num = (int)p.ue("num_entry_point_offsets");
        if (num > 0)
        {
            // Every entry point offset has this same bit length, coded less one: a value of 15
            // means 16-bit fields.
            int len = (int)p.ue("offset_len_minus1") + 1;
            for (int i = 0; i < num; i++)
                p.u(Parser::at("entry_point_offset_minus1", i), len);
        }
    }
    if (P("slice_segment_header_extension_present_flag"))
        p.fail("slice header extension");
    // byte_alignment(): a one bit, then zeros up to the next byte boundary
    p.e["slice_data_offset"] = (int64_t)(p.r.bitPosition() / 8 + 1);
    return p.finish();
}

} // namespace zolt_test
