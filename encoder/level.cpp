// Profile, tier and level choice from the picture size, sample rate and bitrate.
#include "TEncCfg.h"

namespace zolt {

namespace {

/* Each row raises the level when the limits of the level below it are exceeded: its luma
 * sample rate, its picture size (0: the same as its own, not tested) or its High-tier bitrate. The
 * picture size limit also bounds each side to sqrt(8 * size). */
struct LevelRow
{
    Level::Name level;
    const char* name;
    uint64_t    maxLumaRateBelow;
    uint64_t    maxLumaPsBelow;
    uint64_t    maxBitrateBelow;
};

const LevelRow levelRows[] =
{
    { Level::LEVEL2,   "2",   552960,     36864,   128 },
    { Level::LEVEL2_1, "2.1", 3686400,    122880,  1500 },
    { Level::LEVEL3,   "3",   7372800,    245760,  3000 },
    { Level::LEVEL3_1, "3.1", 16588800,   552960,  6000 },
    { Level::LEVEL4,   "4",   33177600,   983040,  10000 },
    { Level::LEVEL4_1, "4.1", 66846720,   0,       30000 },
    { Level::LEVEL5,   "5",   133693440,  2228224, 50000 },
    { Level::LEVEL5_1, "5.1", 267386880,  0,       100000 },
    { Level::LEVEL5_2, "5.2", 534773760,  0,       160000 },
    { Level::LEVEL6,   "6",   1069547520, 8912896, 240000 },
    { Level::LEVEL6_1, "6.1", 1069547520, 0,       240000 },
    { Level::LEVEL6_2, "6.2", 2139095040, 0,       480000 },
};

const uint64_t maxLumaRateAll = 4278190080u;
const uint64_t maxLumaPsAll = 35651584;
const uint64_t maxBitrateAll = 800000;

// Main-tier bitrate limits (kbit/s) from level 4 on; above them the tier is High.
struct TierRow
{
    Level::Name level;
    uint64_t    maxMainBitrate;
};

const TierRow tierRows[] =
{
    { Level::LEVEL4, 12000 }, { Level::LEVEL4_1, 20000 }, { Level::LEVEL5, 25000 }, { Level::LEVEL5_1, 40000 },
    { Level::LEVEL5_2, 60000 }, { Level::LEVEL6, 60000 }, { Level::LEVEL6_1, 120000 }, { Level::LEVEL6_2, 240000 },
};

bool exceedsSize(uint64_t lumaSamples, uint64_t maxSide, uint64_t maxLumaPs)
{
    return lumaSamples > maxLumaPs || maxSide * maxSide > 8 * maxLumaPs;
}

} // namespace

void TEncCfg::determineLevelAndProfile(const zolt_param_t* p)
{
    uint64_t width = (UInt)p->sourceWidth, height = (UInt)p->sourceHeight;
    uint64_t lumaSamples = width * height;
    uint64_t lumaRate = lumaSamples * (UInt)p->frameRate;
    uint64_t bitrate = (UInt)p->rc.bitrate;
    uint64_t maxSide = std::max(width, height);

    level = Level::LEVEL1;
    const char* levelName = "1";
    for (const LevelRow& row : levelRows)
    {
        bool tooLarge = row.maxLumaPsBelow && exceedsSize(lumaSamples, maxSide, row.maxLumaPsBelow);
        if (lumaRate > row.maxLumaRateBelow || tooLarge || bitrate > row.maxBitrateBelow)
        {
            level = row.level;
            levelName = row.name;
        }
    }
    /* Beyond every level's limits: report it and signal the highest level, also when only
     * the picture size (which rows above 6 do not test) is out of range. */
    if (lumaRate > maxLumaRateAll || exceedsSize(lumaSamples, maxSide, maxLumaPsAll) || bitrate > maxBitrateAll)
    {
        zolt_log(p, ZOLT_LOG_WARNING, "video size or bitrate out of scope for HEVC\n");
        level = Level::LEVEL6_2;
        levelName = "6.2";
    }

    levelTier = Level::MAIN;
    for (const TierRow& row : tierRows)
        if (row.level == level && bitrate > row.maxMainBitrate)
            levelTier = Level::HIGH;

    if (p->internalBitDepth == 10)
        profile = Profile::MAIN10;
    else if (p->keyframeMax == 1)
        profile = Profile::MAINSTILLPICTURE;
    else
        profile = Profile::MAIN;

    static const char* const profileNames[] = { "None", "Main", "Main10", "Mainstillpicture" };
    zolt_log(p, ZOLT_LOG_INFO, "%s profile, Level-%s (%s tier)\n", profileNames[profile], levelName,
             levelTier == Level::HIGH ? "High" : "Main");
}

} // namespace zolt
