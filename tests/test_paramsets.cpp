// Level choice, configuration, parameter sets, slice headers and NAL packing, read back independently.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "encoder/api/TEncCfg.h"
#include "encoder/bitstream/TEncCavlc.h"
#include "encoder/bitstream/StreamHeaders.h"
#include "encoder/api/nalpack.h"
#include "common/base/TComRom.h"
#include "support/syntax_reader.h"
#include "support/decoder.h"

using namespace zolt;
using namespace zolt_test;

namespace {

// Syntax element names with the values they must have. Elements left out of a list are not
// checked, so an empty list still demands a clean parse but nothing more.
typedef std::vector<std::pair<std::string, int64_t>> Expected;

// The smallest 64-bit value serves as the marker because no expected element value in these tables
// comes near it.
const int64_t ABSENT = INT64_MIN;   // the element must not be present

// The common starting record: a small picture and a silent log. Tests that check log text must
// raise the log level again themselves.
zolt_param_t testParam()
{
    zolt_param_t p;
    zolt_param_default(&p);
    p.sourceWidth = 416;
    p.sourceHeight = 240;
    p.frameRate = 30;
    p.logLevel = ZOLT_LOG_NONE;
    return p;
}

// Derives the process-wide depths from the CTU size: 64 gives a log2 of 6 and a depth of 4, 32
// gives 3, and 16 gives 2. The size should be a power of two, since the loop rounds the logarithm
// up for anything else.
void setCtuGlobals(UInt ctuSize)
{
    UInt log2 = 0;
    while ((1u << log2) < ctuSize)
        log2++;
    g_maxCUWidth = g_maxCUHeight = ctuSize;
    g_maxCUDepth = log2 - 2;
    g_addCUDepth = 1;
}

// Opens the configuration the way the encoder does.
void openConfig(TEncCfg& cfg, zolt_param_t& p)
{
    // These globals outlive a test, so each opening sets them again from its own record instead of
    // inheriting the CTU size of the previous case.
    setCtuGlobals(p.maxCUSize);
    cfg.configure(&p);
    cfg.determineLevelAndProfile(&p);
    // Copied last, because configure changes the record it is given; an earlier copy would keep
    // the values from before the adjustment.
    cfg.param = p;
}

// Compares what the reader parsed with a list of expectations. A listed element must be present
// with its value, or missing altogether when marked ABSENT, which matters for syntax that is only
// sent under a condition.
void expectElements(const Elements& actual, const Expected& expected, const std::string& what)
{
    // The parse status is checked first, so values that are wrong only because reading went astray
    // can be recognised as such. The at call throws if the reader did not record the entry.
    EXPECT_EQ(0, actual.at("error")) << what;
    EXPECT_EQ(1, actual.at("trailing")) << what;
    for (const auto& kv : expected)
    {
        auto it = actual.find(kv.first);
        if (kv.second == ABSENT)
        {
            EXPECT_TRUE(it == actual.end()) << what << ": " << kv.first << " present";
            continue;
        }
        // Leaves this helper only: the remaining elements of the list are skipped, but the calling
        // test goes on to its next unit or case.
        ASSERT_TRUE(it != actual.end()) << what << ": " << kv.first << " missing";
        EXPECT_EQ(kv.second, it->second) << what << ": " << kv.first;
    }
}

// Packs an access unit and joins its NAL units into one byte stream for the decoder. Start codes
// need no extra step, since each payload already begins with one.
std::vector<uint8_t> annexB(const AccessUnit& au)
{
    // Both pointers must start as null, because packing frees whatever buffers they held before.
    zolt_nal_t* nals = NULL;
    uint8_t* data = NULL;
    int count = 0;
    EXPECT_EQ(0, packAccessUnit(au, &nals, &data, &count));
    std::vector<uint8_t> out;
    for (int i = 0; i < count; i++)
        out.insert(out.end(), nals[i].payload, nals[i].payload + nals[i].sizeBytes);
    // The payload pointers refer into the data buffer, so the bytes have to be copied out before
    // either buffer is released.
    zolt_free(nals);
    zolt_free(data);
    return out;
}

} // namespace

TEST(LevelChoice, ProfileTierAndLevelTable)
{
    // Bitrate is in kbit/s, and 0 leaves it out of the choice. The B picture count comes last with
    // a default, so rows that do not concern the picture buffer can omit it.
    struct Case { int width, height, fps, bitrate, keyframeMax, bitDepth; Level::Name level; Level::Tier tier;
                  Profile::Name profile; int bframes = 0; };
    // Rows sit on either side of a limit. 192x192 at 15 fps is 36864 * 15 = 552960 samples per
    // second, exactly level 1; 16 fps gives 589824 and moves to level 2. At level 4, 15000 kbit/s
    // exceeds the Main tier's 12000 and goes to the High tier of the same level, not up to 4.1.
    // For a side of 2104, level 3 allows sqrt(8 * 552960), about 2103, so 3.1 is chosen.
    const Case cases[] =
    {
        { 416, 240, 30, 0, 250, 8, Level::LEVEL2, Level::MAIN, Profile::MAIN },
        { 176, 144, 15, 0, 250, 8, Level::LEVEL1, Level::MAIN, Profile::MAIN },
        { 192, 192, 15, 128, 250, 8, Level::LEVEL1, Level::MAIN, Profile::MAIN },   // every limit exactly met
        { 192, 192, 15, 129, 250, 8, Level::LEVEL2, Level::MAIN, Profile::MAIN },
        { 192, 192, 16, 0, 250, 8, Level::LEVEL2, Level::MAIN, Profile::MAIN },     // sample rate above 552960
        { 1920, 1080, 25, 0, 250, 8, Level::LEVEL4, Level::MAIN, Profile::MAIN },
        { 1920, 1080, 25, 12000, 250, 8, Level::LEVEL4, Level::MAIN, Profile::MAIN },
        { 1920, 1080, 25, 15000, 250, 8, Level::LEVEL4, Level::HIGH, Profile::MAIN },
        { 1920, 1080, 25, 35000, 250, 8, Level::LEVEL4_1, Level::HIGH, Profile::MAIN },
        { 1920, 1080, 60, 0, 250, 8, Level::LEVEL4_1, Level::MAIN, Profile::MAIN },
        { 3840, 2160, 60, 0, 250, 8, Level::LEVEL5_1, Level::MAIN, Profile::MAIN },
        { 8192, 4320, 120, 0, 250, 8, Level::LEVEL6_2, Level::MAIN, Profile::MAIN },
        { 416, 240, 30, 0, 1, 8, Level::LEVEL2, Level::MAIN, Profile::MAINSTILLPICTURE },
        { 416, 240, 30, 0, 1, 10, Level::LEVEL2, Level::MAIN, Profile::MAIN10 },
        // Each side is bounded by sqrt(8 * picture size limit), not only the area.
        { 4096, 64, 1, 0, 250, 8, Level::LEVEL4, Level::MAIN, Profile::MAIN },
        { 64, 4096, 1, 0, 250, 8, Level::LEVEL4, Level::MAIN, Profile::MAIN },
        { 2104, 8, 1, 0, 250, 8, Level::LEVEL3_1, Level::MAIN, Profile::MAIN },
        { 8448, 64, 1, 0, 250, 8, Level::LEVEL6, Level::MAIN, Profile::MAIN },
        // The signalled picture buffer (a pyramid of 5 B pictures needs 6, of 7 needs 7) must fit the level's
        // buffer at this size.
        { 416, 240, 30, 0, 250, 8, Level::LEVEL2, Level::MAIN, Profile::MAIN, 5 },
        { 416, 240, 30, 0, 250, 8, Level::LEVEL2_1, Level::MAIN, Profile::MAIN, 7 },
        { 416, 240, 30, 0, 1, 8, Level::LEVEL2, Level::MAIN, Profile::MAINSTILLPICTURE, 14 },
        { 1920, 1080, 25, 0, 250, 8, Level::LEVEL4, Level::MAIN, Profile::MAIN, 5 },
        { 1920, 1080, 25, 0, 250, 8, Level::LEVEL5, Level::MAIN, Profile::MAIN, 7 },
        { 176, 144, 15, 0, 250, 8, Level::LEVEL2, Level::MAIN, Profile::MAIN, 14 },
    };
    for (const Case& c : cases)
    {
        zolt_param_t p = testParam();
        p.sourceWidth = c.width;
        p.sourceHeight = c.height;
        p.frameRate = c.fps;
        p.rc.bitrate = c.bitrate;
        p.keyframeMax = c.keyframeMax;
        p.internalBitDepth = c.bitDepth;
        p.bframes = c.bframes;
        // A fresh configuration for each row, so no level, tier or profile can carry over from the
        // row before.
        TEncCfg cfg;
        // Configuration comes first because it completes the record that the level choice then
        // reads.
        cfg.configure(&p);
        cfg.determineLevelAndProfile(&p);
        // The rows have no names, so the label is built from the inputs that tell them apart.
        std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.fps) +
            " " + std::to_string(c.bitrate) + "kbps b" + std::to_string(c.bframes);
        EXPECT_EQ(c.level, cfg.level) << what;
        EXPECT_EQ(c.tier, cfg.levelTier) << what;
        EXPECT_EQ(c.profile, cfg.profile) << what;
    }
}

TEST(LevelChoice, LogsChoiceAndOutOfScopeWarning)
{
    struct Case { int width, height, fps, bitrate; const char* log; };
    // The oversized rows fail for different reasons. 16384x16384 exceeds the largest picture area
    // of level 6.2. 16896x64 is small in area, but its width is above sqrt(8 * 35651584), about
    // 16888. 800001 is one above the 800000 kbit/s of the High tier. Each falls back to level 6.2
    // after the warning, and only the bitrate row ends in the High tier.
    const Case cases[] =
    {
        { 416, 240, 30, 0, "zolt [info]: Main profile, Level-2 (Main tier)\n" },
        { 1920, 1080, 25, 35000, "zolt [info]: Main profile, Level-4.1 (High tier)\n" },
        { 16384, 16384, 30, 0, "zolt [warning]: video size or bitrate out of scope for HEVC\n"
                               "zolt [info]: Main profile, Level-6.2 (Main tier)\n" },
        { 16896, 64, 1, 0, "zolt [warning]: video size or bitrate out of scope for HEVC\n"
                           "zolt [info]: Main profile, Level-6.2 (Main tier)\n" },
        { 416, 240, 30, 800001, "zolt [warning]: video size or bitrate out of scope for HEVC\n"
                                "zolt [info]: Main profile, Level-6.2 (High tier)\n" },
    };
    for (const Case& c : cases)
    {
        zolt_param_t p = testParam();
        // Undoes the silence of the common record, since the messages are what this test compares.
        p.logLevel = ZOLT_LOG_INFO;
        p.sourceWidth = c.width;
        p.sourceHeight = c.height;
        p.frameRate = c.fps;
        p.rc.bitrate = c.bitrate;
        TEncCfg cfg;
        // Capture starts just before the one call of interest and the whole text is compared, so
        // an additional or reordered message fails as well.
        testing::internal::CaptureStderr();
        cfg.determineLevelAndProfile(&p);
        EXPECT_EQ(std::string(c.log), testing::internal::GetCapturedStderr());
    }
}

TEST(Configure, AdjustsTheCallersRecord)
{
    zolt_param_t p = testParam();
    p.logLevel = ZOLT_LOG_INFO;
    p.poolNumThreads = 8;
    p.rc.bitrate = 500;
    // A minimum of 0 asks for a derived value: with a maximum of 60 it is expected to become 60.
    // The nonzero bitrate of 500 is what switches rate control to ABR.
    p.keyframeMin = 0;
    p.keyframeMax = 60;
    TEncCfg cfg;
    testing::internal::CaptureStderr();
    cfg.configure(&p);
    EXPECT_EQ("zolt [info]: Parallelism disabled, single thread mode\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(0, p.bEnableWavefront);
    EXPECT_EQ(60, p.keyframeMin);
    EXPECT_EQ(ZOLT_RC_ABR, p.rc.rateControlMode);

    zolt_param_t q = testParam();
    // The opposite direction: with wavefront off, the eight requested threads are cut to one. An
    // explicit minimum of 5 is kept, and without a bitrate the mode is constant QP.
    q.bEnableWavefront = 0;
    q.poolNumThreads = 8;
    q.keyframeMin = 5;
    cfg.configure(&q);
    EXPECT_EQ(1, q.poolNumThreads);
    EXPECT_EQ(5, q.keyframeMin);
    EXPECT_EQ(ZOLT_RC_CQP, q.rc.rateControlMode);
}

TEST(ParameterSets, ValuesWrittenForTheConfiguration)
{
    // A case changes the common record, then lists the elements to check in each of the three
    // parameter sets.
    struct Case
    {
        const char* name;
        std::function<void(zolt_param_t&)> setup;
        Expected vps, sps, pps;
    };
    // Many elements are coded relative to something else. Level 2 is written as 30 * 2 = 60. A
    // smallest coding block of 8 with a difference of 3 gives a CTU of 64, and a difference of 2
    // gives 32. Four above the minimum of 4 makes 8 bits of picture order count. Three B pictures
    // need a buffer of 4, written as 3. Groups of 16 in a CTU of 64 lie two splits down, so their
    // depth is 2; groups of 8 give 3.
    const Case cases[] =
    {
        { "defaults", [](zolt_param_t&) {},
          { { "vps_video_parameter_set_id", 0 }, { "vps_reserved_three_2bits", 3 }, { "vps_max_layers_minus1", 0 },
            { "vps_max_sub_layers_minus1", 0 }, { "vps_temporal_id_nesting_flag", 1 },
            { "vps_reserved_0xffff_16bits", 0xffff }, { "general_profile_idc", 1 }, { "general_level_idc", 60 },
            { "vps_max_dec_pic_buffering_minus1[0]", 1 }, { "vps_max_num_reorder_pics[0]", 0 },
            { "vps_max_latency_increase_plus1[0]", 0 }, { "vps_timing_info_present_flag", 0 } },
          { { "general_profile_space", 0 }, { "general_tier_flag", 0 }, { "general_profile_idc", 1 },
            { "general_profile_compatibility_flag[1]", 1 }, { "general_profile_compatibility_flag[2]", 1 },
            { "general_profile_compatibility_flag[3]", 0 }, { "general_progressive_source_flag", 1 },
            { "general_interlaced_source_flag", 0 }, { "general_reserved_zero_44bits", 0 }, { "general_level_idc", 60 },
            { "sps_seq_parameter_set_id", 0 }, { "chroma_format_idc", 1 },
            { "pic_width_in_luma_samples", 416 }, { "pic_height_in_luma_samples", 240 },
            { "conformance_window_flag", 1 }, { "conf_win_left_offset", 0 }, { "conf_win_right_offset", 0 },
            { "conf_win_top_offset", 0 }, { "conf_win_bottom_offset", 0 }, { "bit_depth_luma_minus8", 0 },
            { "bit_depth_chroma_minus8", 0 }, { "log2_max_pic_order_cnt_lsb_minus4", 4 },
            { "sps_max_dec_pic_buffering_minus1[0]", 1 }, { "sps_max_num_reorder_pics[0]", 0 },
            { "log2_min_luma_coding_block_size_minus3", 0 }, { "log2_diff_max_min_luma_coding_block_size", 3 },
            { "log2_min_luma_transform_block_size_minus2", 0 }, { "log2_diff_max_min_luma_transform_block_size", 3 },
            { "max_transform_hierarchy_depth_inter", 2 }, { "max_transform_hierarchy_depth_intra", 2 },
            { "amp_enabled_flag", 1 }, { "sample_adaptive_offset_enabled_flag", 1 }, { "pcm_enabled_flag", 0 },
            { "num_short_term_ref_pic_sets", 0 }, { "long_term_ref_pics_present_flag", 0 },
            { "sps_temporal_mvp_enabled_flag", 1 }, { "strong_intra_smoothing_enabled_flag", 1 },
            { "vui_parameters_present_flag", 0 } },
          { { "pps_pic_parameter_set_id", 0 }, { "pps_seq_parameter_set_id", 0 },
            { "dependent_slice_segments_enabled_flag", 0 }, { "sign_data_hiding_enabled_flag", 1 },
            { "cabac_init_present_flag", 1 }, { "num_ref_idx_l0_default_active_minus1", 0 },
            { "num_ref_idx_l1_default_active_minus1", 0 }, { "init_qp_minus26", 0 },
            { "transform_skip_enabled_flag", 1 }, { "cu_qp_delta_enabled_flag", 0 },
            { "entropy_coding_sync_enabled_flag", 0 }, { "pps_loop_filter_across_slices_enabled_flag", 1 },
            { "deblocking_filter_control_present_flag", 0 }, { "deblocking_filter_override_enabled_flag", ABSENT },
            { "log2_parallel_merge_level_minus2", 0 } } },
        { "32x32 CTU, loop filter off, 3 B pictures",
          [](zolt_param_t& p) { p.maxCUSize = 32; p.bEnableLoopFilter = 0; p.bframes = 3; },
          { { "vps_max_dec_pic_buffering_minus1[0]", 3 }, { "vps_max_num_reorder_pics[0]", 2 } },
          { { "sps_max_dec_pic_buffering_minus1[0]", 3 }, { "sps_max_num_reorder_pics[0]", 2 },
            { "log2_diff_max_min_luma_coding_block_size", 2 },
            { "log2_min_luma_transform_block_size_minus2", 0 }, { "log2_diff_max_min_luma_transform_block_size", 2 } },
          { { "deblocking_filter_control_present_flag", 1 }, { "deblocking_filter_override_enabled_flag", 1 },
            { "pps_deblocking_filter_disabled_flag", 1 }, { "pps_beta_offset_div2", ABSENT } } },
        { "all intra is Main Still Picture with a one-picture buffer",
          [](zolt_param_t& p) { p.keyframeMax = 1; p.bframes = 3; },
          { { "general_profile_idc", 3 }, { "vps_max_dec_pic_buffering_minus1[0]", 0 },
            { "vps_max_num_reorder_pics[0]", 0 } },
          { { "general_profile_idc", 3 }, { "general_profile_compatibility_flag[1]", 1 },
            { "general_profile_compatibility_flag[2]", 1 }, { "general_profile_compatibility_flag[3]", 1 },
            { "sps_max_dec_pic_buffering_minus1[0]", 0 }, { "sps_max_num_reorder_pics[0]", 0 } },
          {} },
        { "tools off, chroma offsets, weighted prediction",
          [](zolt_param_t& p) {
              p.bEnableAMP = 0; p.bEnableSAO = 0; p.bEnableSignHiding = 0; p.bEnableTransformSkip = 0;
              // The Cb and Cr offsets differ in size and sign, so swapping them or losing a sign
              // would be noticed.
              p.bEnableStrongIntraSmoothing = 0; p.bEnableConstrainedIntra = 1; p.cbQpOffset = -3;
              p.crQpOffset = 5; p.bEnableWeightedPred = 1; p.bEnableWeightedBiPred = 1;
              // Transform depths are written less one: 1 for inter becomes 0 and 4 for intra
              // becomes 3. Different values also show if the two are exchanged.
              p.quadtreeTUMaxDepthInter = 1; p.quadtreeTUMaxDepthIntra = 4; },
          {},
          { { "amp_enabled_flag", 0 }, { "sample_adaptive_offset_enabled_flag", 0 },
            { "strong_intra_smoothing_enabled_flag", 0 }, { "max_transform_hierarchy_depth_inter", 0 },
            { "max_transform_hierarchy_depth_intra", 3 } },
          { { "sign_data_hiding_enabled_flag", 0 }, { "transform_skip_enabled_flag", 0 },
            { "constrained_intra_pred_flag", 1 }, { "pps_cb_qp_offset", -3 }, { "pps_cr_qp_offset", 5 },
            { "weighted_pred_flag", 1 }, { "weighted_bipred_flag", 1 } } },
        // quantisation groups: their depth below the CTU, clamped to the CTU; cutree asks for per-CU QPs only
        // where there are inter pictures, so an all-intra stream stays as it was without the tool
        { "adaptive quantisation, groups of 16", [](zolt_param_t& p) { p.aqMode = 1; p.qgSize = 16; }, {}, {},
          { { "cu_qp_delta_enabled_flag", 1 }, { "diff_cu_qp_delta_depth", 2 } } },
        { "adaptive quantisation, a group larger than the CTU",
          [](zolt_param_t& p) { p.aqMode = 1; p.qgSize = 64; p.maxCUSize = 32; }, {}, {},
          { { "cu_qp_delta_enabled_flag", 1 }, { "diff_cu_qp_delta_depth", 0 } } },
        { "cutree with P pictures", [](zolt_param_t& p) { p.bEnableCutree = 1; p.qgSize = 8; }, {}, {},
          { { "cu_qp_delta_enabled_flag", 1 }, { "diff_cu_qp_delta_depth", 3 } } },
        { "cutree, all intra", [](zolt_param_t& p) { p.bEnableCutree = 1; p.keyframeMax = 1; }, {}, {},
          { { "cu_qp_delta_enabled_flag", 0 }, { "diff_cu_qp_delta_depth", ABSENT } } },
    };
    for (const Case& c : cases)
    {
        zolt_param_t p = testParam();
        c.setup(p);
        TEncCfg cfg;
        // Opened only after the case has changed the record, since the configuration derives its
        // values from it and keeps its own copy.
        openConfig(cfg, p);
        AccessUnit au;
        buildStreamHeaders(cfg, au);
        // Stops on a wrong count, because the units are accessed by index from here on.
        ASSERT_EQ(3u, au.size());
        std::vector<NalUnit> units;
        for (const auto& nal : au)
            units.push_back(parseNalUnit(nal->data));
        // Types 32, 33 and 34 are VPS, SPS and PPS. The order matters to a decoder, as each set
        // refers to the one before it.
        EXPECT_EQ(32, units[0].type);
        EXPECT_EQ(33, units[1].type);
        EXPECT_EQ(34, units[2].type);
        for (const NalUnit& u : units)
        {
            EXPECT_EQ(0, u.layerId);
            EXPECT_EQ(0, u.temporalId);
        }
        // The bytes are read back by the tests' own parser, so an error in the writer is not
        // hidden by reading with the same code.
        expectElements(parseVPS(units[0].rbsp), c.vps, std::string(c.name) + " VPS");
        expectElements(parseSPS(units[1].rbsp), c.sps, std::string(c.name) + " SPS");
        expectElements(parsePPS(units[2].rbsp), c.pps, std::string(c.name) + " PPS");
    }
}

TEST(ParameterSets, AcceptedByTheReferenceDecoder)
{
    // The CTU size changes the block size differences and the globals they are derived from, so
    // each size is opened and written anew.
    for (UInt ctu : { 16u, 32u, 64u })
    {
        zolt_param_t p = testParam();
        p.maxCUSize = ctu;
        p.bframes = 3;
        TEncCfg cfg;
        openConfig(cfg, p);
        AccessUnit au;
        buildStreamHeaders(cfg, au);
        DecodeResult result = decodeAnnexB(annexB(au));
        // A missing decoder fails the test instead of skipping it, so the check cannot silently
        // drop out.
        ASSERT_TRUE(result.available) << "libde265 is required";
        EXPECT_TRUE(result.ok()) << result.describe();
        // Parameter sets carry no picture data, so a correct result is no error and no output.
        EXPECT_EQ(0u, result.pictures.size());
    }
}

namespace {

// Everything needed to write one slice header and read it back. The slice is given the addresses
// of the SPS and PPS held here, so a fixture should be used in place and not copied. A case
// adjusts the slice after construction and then calls writeAndRead.
struct SliceFixture
{
    zolt_param_t param;
    TEncCfg      cfg;
    TComSPS      sps;
    TComPPS      pps;
    TComSlice    slice;
    Elements     spsElements, ppsElements;

    explicit SliceFixture(const std::function<void(zolt_param_t&)>& setup)
    {
        param = testParam();
        setup(param);
        // The configuration must be complete before the parameter sets are filled from it, and the
        // case's changes must be in the record before both.
        openConfig(cfg, param);
        initParameterSets(cfg, sps, pps);
        slice.setSPS(&sps);
        slice.setPPS(&pps);
        // With the PPS base QP of 26 this gives a slice_qp_delta of 6, the value the IDR case
        // expects.
        slice.setSliceQp(32);
        slice.setMaxNumMergeCand(param.maxNumMergeCand);
        // Follows the record, so turning the loop filter off there also reaches the slice, as the
        // override flags in the P case show.
        slice.setDeblockingFilterDisable(!param.bEnableLoopFilter);
    }

    // The layout of a slice header depends on flags in the SPS and PPS, so the reader needs their
    // parsed form before it can interpret the slice.
    void readParameterSets()
    {
        AccessUnit au;
        TEncCavlc writer;
        // Writes the fixture's own SPS and PPS instead of building new ones from the
        // configuration, so a flag that a case changed directly, such as wavefront coding, is also
        // seen by the reader.
        writeStreamHeaders(writer, cfg.getVPS(), &sps, &pps, au);
        auto it = au.begin();
        // Steps over the VPS, which slice header parsing does not use.
        ++it;
        spsElements = parseSPS(parseNalUnit((*it)->data).rbsp);
        ++it;
        ppsElements = parsePPS(parseNalUnit((*it)->data).rbsp);
    }

    Elements writeAndRead()
    {
        // Done at the time of writing, not in the constructor, because a case may still change the
        // PPS after construction.
        readParameterSets();
        TComOutputBitstream bs;
        TEncCavlc writer;
        writer.setBitstream(&bs);
        writer.codeSliceHeader(&slice);
        // Entry points belong after the other header fields and before the alignment, so these
        // three calls must keep their order.
        writer.codeTilesWPPEntryPoint(&slice);
        bs.writeByteAlignment();
        return parseSliceHeader(bs.getBytes(), slice.getNalUnitType(), spsElements, ppsElements);
    }

    // Fills the slice's own reference picture set from distances in picture order. Earlier
    // pictures must be listed first, then later ones, because the set stores only the counts and
    // not where the groups divide. { -1, 1 } gives one negative and one positive out of two.
    void setRPS(std::initializer_list<int> deltas, bool used)
    {
        TComReferencePictureSet* rps = slice.getLocalRPS();
        int neg = 0, pos = 0, i = 0;
        for (int d : deltas)
        {
            rps->setDeltaPOC(i, d);
            // The index advances here, after the distance has been stored, so both calls address
            // the same entry.
            rps->setUsed(i++, used);
            (d < 0 ? neg : pos)++;
        }
        rps->setNumberOfNegativePictures(neg);
        rps->setNumberOfPositivePictures(pos);
        rps->setNumberOfPictures(neg + pos);
        slice.setRPS(rps);
    }
};

// A P slice at POC 5 referring to POC 4 and 2, with one active reference. Cases call this first
// and then override single values, such as the POC or the number of references.
void lowDelayP(SliceFixture& f)
{
    f.slice.setNalUnitType(NAL_UNIT_CODED_SLICE_TRAIL_R);
    f.slice.setSliceType(P_SLICE);
    f.slice.setPOC(5);
    f.slice.setNumRefIdx(0, 1);
    f.setRPS({ -1, -3 }, true);
}

// A B slice at POC 7 with one reference on either side, POC 6 and 8, and the collocated picture
// taken from list 1. Calling setRPS again replaces the distances, which is how a case gets two
// earlier references.
void bidirectional(SliceFixture& f)
{
    f.slice.setNalUnitType(NAL_UNIT_CODED_SLICE_TRAIL_N);
    f.slice.setSliceType(B_SLICE);
    f.slice.setPOC(7);
    f.slice.setNumRefIdx(0, 1);
    f.slice.setNumRefIdx(1, 1);
    f.slice.setColFromL0Flag(false);
    f.setRPS({ -1, 1 }, true);
}

// An IDR picture coded as four wavefront substreams of these sizes in bytes (the last one has no entry point).
void wavefront(SliceFixture& f, const UInt (&bytes)[4])
{
    // Set on the fixture's PPS after construction. Without it neither the writer nor the reader
    // would have a reason to expect entry points.
    f.pps.setEntropyCodingSyncEnabledFlag(true);
    f.slice.setNalUnitType(NAL_UNIT_CODED_SLICE_IDR_W_RADL);
    // The size array must be allocated before the loop below writes to it.
    f.slice.allocSubstreamSizes(4);
    // Sizes are stored in bits, so 100 bytes go in as 800. Four substreams give three entry
    // points, each coded as its byte size less one: 99 for the first.
    for (int i = 0; i < 4; i++)
        f.slice.getSubstreamSizes()[i] = bytes[i] * 8;
}

} // namespace

TEST(SliceHeader, SyntaxForPictureKinds)
{
    auto defaults = [](zolt_param_t&) {};
    // SAO is turned off as well, because the flag for filtering across slices is only sent if SAO
    // or deblocking is active in the slice.
    auto loopFilterOff = [](zolt_param_t& p) { p.bEnableLoopFilter = 0; p.bEnableSAO = 0; };
    // The first function changes the record before the fixture is built; the second changes the
    // finished slice. Parameter set flags therefore belong in the first and per-picture state in
    // the second.
    struct Case
    {
        const char* name;
        std::function<void(zolt_param_t&)> setup;
        std::function<void(SliceFixture&)> slice;
        Expected expected;
    };
    // The POC is coded in 8 bits, so 300 appears as 300 - 256 = 44. Entry point lengths follow the
    // largest byte size, not the reduced value: 255 fits in 8 bits, written as 7, while 256 takes
    // 9, written as 8, although 255 is what gets coded.
    const Case cases[] =
    {
        { "IDR", defaults,
          [](SliceFixture& f) { f.slice.setNalUnitType(NAL_UNIT_CODED_SLICE_IDR_W_RADL); f.slice.setSliceType(I_SLICE);
                                // Sets the luma flag only; the chroma flag is expected to stay 0,
                                // which shows that the two are written separately.
                                f.slice.setSaoEnabledFlag(true); },
          { { "first_slice_segment_in_pic_flag", 1 }, { "no_output_of_prior_pics_flag", 0 },
            { "slice_pic_parameter_set_id", 0 }, { "slice_type", 2 }, { "slice_pic_order_cnt_lsb", ABSENT },
            { "short_term_ref_pic_set_sps_flag", ABSENT }, { "slice_temporal_mvp_enabled_flag", ABSENT },
            { "slice_sao_luma_flag", 1 }, { "slice_sao_chroma_flag", 0 }, { "slice_qp_delta", 6 },
            { "deblocking_filter_override_flag", ABSENT }, { "slice_loop_filter_across_slices_enabled_flag", 1 } } },
        { "CRA after an IDR at 256", defaults,
          [](SliceFixture& f) { f.slice.setNalUnitType(NAL_UNIT_CODED_SLICE_CRA); f.slice.setSliceType(I_SLICE);
                                // The POC is counted from the last IDR: 506 - 256 = 250 is what
                                // the header carries. The references are marked unused by this
                                // picture, yet they are still listed.
                                f.slice.setPOC(256 + 250); f.slice.setLastIDR(256); f.setRPS({ -2, -4 }, false); },
          { { "no_output_of_prior_pics_flag", 0 }, { "slice_pic_order_cnt_lsb", 250 },
            { "short_term_ref_pic_set_sps_flag", 0 }, { "num_negative_pics", 2 }, { "num_positive_pics", 0 },
            { "DeltaPocS0[0]", -2 }, { "DeltaPocS0[1]", -4 }, { "used_by_curr_pic_s0_flag[0]", 0 },
            { "slice_temporal_mvp_enabled_flag", 1 }, { "slice_type", 2 } } },
        { "POC LSB wraps at 256", defaults,
          [](SliceFixture& f) { lowDelayP(f); f.slice.setPOC(300); },
          { { "slice_pic_order_cnt_lsb", 44 }, { "no_output_of_prior_pics_flag", ABSENT } } },
        { "P with loop filter off", loopFilterOff, lowDelayP,
          { { "slice_type", 1 }, { "slice_pic_order_cnt_lsb", 5 }, { "num_negative_pics", 2 },
            { "DeltaPocS0[0]", -1 }, { "DeltaPocS0[1]", -3 }, { "used_by_curr_pic_s0_flag[1]", 1 },
            { "slice_sao_luma_flag", ABSENT }, { "num_ref_idx_active_override_flag", 0 }, { "cabac_init_flag", 0 },
            { "collocated_from_l0_flag", ABSENT }, { "collocated_ref_idx", ABSENT },
            { "five_minus_max_num_merge_cand", 0 }, { "deblocking_filter_override_flag", 1 },
            { "slice_deblocking_filter_disabled_flag", 1 }, { "slice_loop_filter_across_slices_enabled_flag", ABSENT } } },
        { "P with two references and three merge candidates", defaults,
          [](SliceFixture& f) { lowDelayP(f); f.slice.setNumRefIdx(0, 2); f.slice.setMaxNumMergeCand(3); },
          { { "num_ref_idx_active_override_flag", 1 }, { "num_ref_idx_l0_active_minus1", 1 },
            { "collocated_ref_idx", 0 }, { "five_minus_max_num_merge_cand", 2 } } },
        { "B with identical lists", defaults,
          [](SliceFixture& f) { bidirectional(f); f.setRPS({ -1, -2 }, true); f.slice.setMvdL1ZeroFlag(true);
                                // Both references now precede the picture, which is the situation
                                // where the two lists can hold the same pictures.
                                f.slice.setColFromL0Flag(false); },
          { { "slice_type", 0 }, { "mvd_l1_zero_flag", 1 }, { "num_ref_idx_active_override_flag", 0 },
            { "collocated_from_l0_flag", 0 }, { "num_negative_pics", 2 }, { "num_positive_pics", 0 } } },
        { "B with a later reference", defaults, bidirectional,
          { { "mvd_l1_zero_flag", 0 }, { "num_negative_pics", 1 }, { "num_positive_pics", 1 },
            { "DeltaPocS1[0]", 1 }, { "used_by_curr_pic_s1_flag[0]", 1 } } },
        { "P with the swapped initialisation tables", defaults,
          [](SliceFixture& f) { lowDelayP(f); f.slice.setCabacInitFlag(true); },
          { { "cabac_init_flag", 1 } } },
        { "B with its own initialisation tables", defaults,
          [](SliceFixture& f) { bidirectional(f); f.slice.setCabacInitFlag(false); },
          { { "cabac_init_flag", 0 } } },
        { "wavefront entry points below 256 bytes", defaults,
          [](SliceFixture& f) { wavefront(f, { 100, 255, 17, 0 }); },
          { { "num_entry_point_offsets", 3 }, { "offset_len_minus1", 7 }, { "entry_point_offset_minus1[0]", 99 },
            { "entry_point_offset_minus1[1]", 254 }, { "entry_point_offset_minus1[2]", 16 } } },
        { "wavefront entry point of 256 bytes", defaults,
          [](SliceFixture& f) { wavefront(f, { 1, 256, 2, 0 }); },
          { { "num_entry_point_offsets", 3 }, { "offset_len_minus1", 8 }, { "entry_point_offset_minus1[1]", 255 } } },
        { "weighted P", [](zolt_param_t& p) { p.bEnableWeightedPred = 1; },
          [](SliceFixture& f) {
              lowDelayP(f);
              // The three entries are luma, Cb and Cr of the first reference in list 0.
              WpScalingParam* wp = f.slice.getWpScaling(0, 0);
              // A denominator of 6 means a neutral weight of 64, so 70 is coded as a difference of
              // 6, while the offset of -3 is written as it is.
              wp[0] = { true, 6, 70, -3, 0, 0, 0 };
              // The chroma denominator is sent relative to luma, 5 - 6 = -1. The neutral weight is
              // 32, so 30 becomes -2. The offset is coded against a prediction made from the
              // weight: (128 * 30 >> 5) + 4 - 128 = -4.
              wp[1] = { true, 5, 30, 4, 0, 0, 0 };
              // A neutral weight with no offset. It is still written, as zero differences, because
              // one chroma flag covers Cb and Cr together.
              wp[2] = { true, 5, 32, 0, 0, 0, 0 }; },
          { { "luma_log2_weight_denom", 6 }, { "delta_chroma_log2_weight_denom", -1 },
            { "luma_weight_l0_flag[0]", 1 }, { "chroma_weight_l0_flag[0]", 1 }, { "delta_luma_weight_l0[0]", 6 },
            { "luma_offset_l0[0]", -3 }, { "delta_chroma_weight_l0[0]", -2 },
            { "delta_chroma_offset_l0[0]", (128 * 30 >> 5) + 4 - 128 }, { "delta_chroma_weight_l0[1]", 0 },
            { "delta_chroma_offset_l0[1]", 0 }, { "five_minus_max_num_merge_cand", 0 } } },
        // Offsets far from the decoder's prediction are coded at the ends of the delta's range.
        { "weighted P with chroma offsets beyond the coded delta", [](zolt_param_t& p) { p.bEnableWeightedPred = 1; },
          [](SliceFixture& f) {
              lowDelayP(f);
              WpScalingParam* wp = f.slice.getWpScaling(0, 0);
              // With a denominator of 0 the neutral weight is 1, so 128 is coded as 127. The
              // offset difference would be 128 * 128 - 128 = 16256 and is limited to 511. Luma
              // stays unset, so its flag is 0.
              wp[1] = { true, 0, 128, 0, 0, 0, 0 };
              // The other end: the weight difference is -127 - 1 = -128, and the offset difference
              // of -16256 - 128 - 128 = -16512 is limited to -512.
              wp[2] = { true, 0, -127, -128, 0, 0, 0 }; },
          { { "luma_weight_l0_flag[0]", 0 }, { "chroma_weight_l0_flag[0]", 1 }, { "delta_chroma_weight_l0[0]", 127 },
            { "delta_chroma_offset_l0[0]", 511 }, { "delta_chroma_weight_l0[1]", -128 },
            { "delta_chroma_offset_l0[1]", -512 } } },
    };
    for (const Case& c : cases)
    {
        // Each case builds its own fixture, so slice state and PPS changes such as the wavefront
        // flag do not leak into the next one.
        SliceFixture f(c.setup);
        c.slice(f);
        expectElements(f.writeAndRead(), c.expected, c.name);
    }
}

TEST(NalPacking, StartCodesAndRecords)
{
    // One expected start code length, in bytes, for each NAL unit type in the same position.
    struct Case { std::vector<NalUnitType> types; std::vector<int> startCodes; };
    // The first unit of an access unit and every parameter set get four bytes, the rest three. In
    // the last row the SEI has four only because it comes first, whereas the second row has the
    // same type at three.
    const Case cases[] =
    {
        { { NAL_UNIT_VPS, NAL_UNIT_SPS, NAL_UNIT_PPS }, { 4, 4, 4 } },
        { { NAL_UNIT_CODED_SLICE_TRAIL_R, NAL_UNIT_SUFFIX_SEI }, { 4, 3 } },
        { { NAL_UNIT_SUFFIX_SEI, NAL_UNIT_PPS, NAL_UNIT_CODED_SLICE_CRA, NAL_UNIT_SPS }, { 4, 4, 3, 4 } },
    };
    for (const Case& c : cases)
    {
        AccessUnit au;
        for (size_t i = 0; i < c.types.size(); i++)
        {
            OutputNALUnit nalu(c.types[i]);
            // A different byte for each unit, 0x10, 0x11 and so on, so that payloads in the wrong
            // order would not compare equal.
            nalu.bitstream.write((UInt)(0x10 + i), 8);
            writeRBSPTrailingBits(nalu.bitstream);
            au.push_back(nalu);
        }
        zolt_nal_t* nals = NULL;
        uint8_t* data = NULL;
        int count = 0;
        ASSERT_EQ(0, packAccessUnit(au, &nals, &data, &count));
        ASSERT_EQ((int)c.types.size(), count);
        // Follows the expected position through the data buffer: payloads must lie back to back
        // from its beginning, with no gaps between them.
        const uint8_t* expectedStart = data;
        auto unit = au.begin();
        for (int i = 0; i < count; i++, ++unit)
        {
            // A start code of n bytes is n - 1 zeros and a one, so a length of 4 gives 0, 0, 0, 1
            // and a length of 3 drops one zero.
            std::vector<uint8_t> expect(c.startCodes[i] - 1, 0);
            expect.push_back(1);
            expect.insert(expect.end(), (*unit)->data.begin(), (*unit)->data.end());
            EXPECT_EQ((int)c.types[i], nals[i].type);
            EXPECT_EQ(expectedStart, nals[i].payload);
            // The size must match before the vector below is built from it, and a mismatch would
            // also throw off every later start position.
            ASSERT_EQ((int)expect.size(), nals[i].sizeBytes);
            EXPECT_EQ(expect, std::vector<uint8_t>(nals[i].payload, nals[i].payload + nals[i].sizeBytes));
            expectedStart += nals[i].sizeBytes;
        }
        // Packing again replaces (and frees) the previous buffers.
        ASSERT_EQ(0, packAccessUnit(au, &nals, &data, &count));
        EXPECT_EQ((int)c.types.size(), count);
        // The repeated packing already released the first pair of buffers, so only the second pair
        // is left to free.
        zolt_free(nals);
        zolt_free(data);
    }
}

namespace {

// Returns an empty vector when the file cannot be opened. The caller notices because it demands at
// least three NAL units.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> data;
    if (FILE* f = fopen(path.c_str(), "rb"))
    {
        uint8_t buf[65536];
        for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;)
            data.insert(data.end(), buf, buf + n);
        fclose(f);
    }
    return data;
}

} // namespace

// Covers the same all-intra headers as the table above, but through the public encoder calls, so
// it also tests opening, the returned records and the list's lifetime.
TEST(StreamHeaders, LibraryHeadersForAllIntraAreMainStillPicture)
{
    zolt_param_t p = testParam();
    p.keyframeMax = 1;
    p.bEnableLoopFilter = 0;
    p.bEnableSAO = 0;
    zolt_t* enc = zolt_encoder_open(&p);
    ASSERT_TRUE(enc != NULL);
    zolt_nal_t* nals = NULL;
    int count = 0;
    ASSERT_EQ(0, zolt_encoder_headers(enc, &nals, &count));
    ASSERT_EQ(3, count);
    std::vector<uint8_t> stream;
    for (int i = 0; i < count; i++)
    {
        // The position gives the type: 32, 33 and 34 for VPS, SPS and PPS.
        EXPECT_EQ(32 + i, nals[i].type);
        EXPECT_EQ(std::vector<uint8_t>({ 0, 0, 0, 1 }), std::vector<uint8_t>(nals[i].payload, nals[i].payload + 4));
        // The bytes are copied while the encoder is open. The test frees none of the returned
        // records, so it must not touch them after closing.
        stream.insert(stream.end(), nals[i].payload, nals[i].payload + nals[i].sizeBytes);
    }
    // The list pointer may be null when a caller wants only the count, which must still be filled
    // in.
    EXPECT_EQ(0, zolt_encoder_headers(enc, NULL, &count));
    EXPECT_EQ(3, count);
    zolt_encoder_close(enc, NULL);

    // Works on the copied stream, which also proves that the start codes are enough to find the
    // three units again.
    std::vector<NalUnit> units = splitAnnexB(stream.data(), stream.size());
    ASSERT_EQ(3u, units.size());
    expectElements(parseVPS(units[0].rbsp), { { "general_profile_idc", 3 }, { "vps_max_dec_pic_buffering_minus1[0]", 0 },
                                              { "vps_max_num_reorder_pics[0]", 0 } }, "VPS");
    expectElements(parseSPS(units[1].rbsp), { { "general_profile_idc", 3 }, { "general_profile_compatibility_flag[1]", 1 },
                                              { "general_profile_compatibility_flag[3]", 1 },
                                              { "sps_max_dec_pic_buffering_minus1[0]", 0 },
                                              { "sps_max_num_reorder_pics[0]", 0 } }, "SPS");
    DecodeResult result = decodeAnnexB(stream);
    ASSERT_TRUE(result.available) << "libde265 is required";
    EXPECT_TRUE(result.ok()) << result.describe();
    EXPECT_EQ(0u, result.pictures.size());
}

// Runs the actual command line program on a short clip, so option parsing, file output and header
// order are tested together.
TEST(StreamHeaders, ZoltWritesParameterSetsFirstForAClip)
{
    const std::string clip = ZOLT_TEST_DATA "/foreman_176x144_5f.y4m";
    // per process: suites running at once on one machine must not share the file
    std::string out = testing::TempDir() + "zolt_headers_clip_" + std::to_string(getpid()) + ".hevc";
    // Two frames, each intra, with both in-loop filters off. The picture hashes written into the
    // stream let the decoder verify its own output below.
    std::string cmd = std::string(ZOLT_BINARY) + " --keyint 1 --no-lft --no-sao --hash 2 -f 2 " + clip + " -o " + out +
        " > /dev/null 2>&1";
    ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    std::vector<uint8_t> stream = readFile(out);
    // Removed as soon as it has been read, so a failing check further down does not leave the file
    // behind.
    std::remove(out.c_str());

    std::vector<NalUnit> units = splitAnnexB(stream.data(), stream.size());
    ASSERT_GE(units.size(), 3u);
    EXPECT_EQ(32, units[0].type);
    EXPECT_EQ(33, units[1].type);
    EXPECT_EQ(34, units[2].type);
    expectElements(parseSPS(units[1].rbsp), { { "pic_width_in_luma_samples", 176 }, { "pic_height_in_luma_samples", 144 },
                                              { "general_level_idc", 60 } }, "SPS");

    // The parameter sets alone decode to no picture; the whole stream passes its hash checks.
    size_t headerBytes = 0;
    // Finds where the fourth start code begins, as the first three belong to the parameter sets.
    // The counter is raised only on a match, because it is last in the condition. With fewer than
    // four start codes the loop stops three bytes before the end.
    for (int seen = 0; headerBytes + 3 < stream.size(); headerBytes++)
        if (stream[headerBytes] == 0 && stream[headerBytes + 1] == 0 && stream[headerBytes + 2] == 1 && ++seen == 4)
            break;
    // Only the bytes before the fourth unit are decoded, so any error here comes from the
    // parameter sets and not from picture data.
    DecodeResult headers = decodeAnnexB(stream.data(), headerBytes);
    ASSERT_TRUE(headers.available) << "libde265 is required";
    EXPECT_TRUE(headers.ok()) << headers.describe();
    EXPECT_EQ(0u, headers.pictures.size());

    DecodeResult all = decodeAnnexB(stream);
    EXPECT_TRUE(all.ok()) << all.describe();
    // Matches the two frames requested on the command line, so a dropped picture fails even if the
    // others decode correctly.
    EXPECT_EQ(2u, all.pictures.size());
}
