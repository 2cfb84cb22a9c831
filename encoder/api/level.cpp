// Profile, tier and level choice from the picture size, sample rate, bitrate and picture buffer.
#include "encoder/api/TEncCfg.h"

namespace zolt {

namespace {

// The general limits of each level; the bitrate is the High-tier one where a High tier exists.
struct LevelLimits
{
    Level::Name level;
    const char* name;
    uint64_t    maxLumaPs;
    uint64_t    maxLumaSr;
    uint64_t    maxBitrate;       // kbit/s
    uint64_t    maxMainBitrate;   // above it the tier is High (0: no High tier)
};

const LevelLimits levels[] =
{
    { Level::LEVEL1,   "1",   36864,    552960,     128,    0 },
    { Level::LEVEL2,   "2",   122880,   3686400,    1500,   0 },
    { Level::LEVEL2_1, "2.1", 245760,   7372800,    3000,   0 },
    { Level::LEVEL3,   "3",   552960,   16588800,   6000,   0 },
    { Level::LEVEL3_1, "3.1", 983040,   33177600,   10000,  0 },
    { Level::LEVEL4,   "4",   2228224,  66846720,   30000,  12000 },
    { Level::LEVEL4_1, "4.1", 2228224,  133693440,  50000,  20000 },
    { Level::LEVEL5,   "5",   8912896,  267386880,  100000, 25000 },
    { Level::LEVEL5_1, "5.1", 8912896,  534773760,  160000, 40000 },
    { Level::LEVEL5_2, "5.2", 8912896,  1069547520, 240000, 60000 },
    { Level::LEVEL6,   "6",   35651584, 1069547520, 240000, 60000 },
    { Level::LEVEL6_1, "6.1", 35651584, 2139095040, 480000, 120000 },
    { Level::LEVEL6_2, "6.2", 35651584, 4278190080u, 800000, 240000 },
};

// Pictures the decoded picture buffer of a level holds at this picture size.
uint64_t maxDpbSize(uint64_t lumaSamples, uint64_t maxLumaPs)
{
    if (lumaSamples <= maxLumaPs >> 2)
        return 16;
    if (lumaSamples <= maxLumaPs >> 1)
        return 12;
    if (lumaSamples <= (3 * maxLumaPs) >> 2)
        return 8;
    return 6;
}

/* Besides area, rate and bitrate, each side is bounded by sqrt(8 * MaxLumaPs) and the
 * buffer the stream signals must fit the level's picture buffer. */
bool fits(const LevelLimits& l, uint64_t lumaSamples, uint64_t maxSide, uint64_t lumaRate, uint64_t bitrate,
          uint64_t dpbSize)
{
    return lumaSamples <= l.maxLumaPs && maxSide * maxSide <= 8 * l.maxLumaPs && lumaRate <= l.maxLumaSr &&
           bitrate <= l.maxBitrate && dpbSize <= maxDpbSize(lumaSamples, l.maxLumaPs);
}

} // namespace

void TEncCfg::determineLevelAndProfile(const zolt_param_t* p)
{
    uint64_t width = (UInt)codedSize(p->sourceWidth), height = (UInt)codedSize(p->sourceHeight);
    uint64_t lumaSamples = width * height;
    uint64_t lumaRate = lumaSamples * (UInt)p->frameRate;
    uint64_t bitrate = (UInt)p->rc.bitrate;
    uint64_t maxSide = std::max(width, height);
    uint64_t dpbSize = (UInt)maxDecPicBuffering[0];

    /* The lowest level whose limits all hold; beyond every level the highest is signalled. */
    const LevelLimits* chosen = &levels[sizeof(levels) / sizeof(levels[0]) - 1];
    bool inScope = false;
    for (const LevelLimits& l : levels)
        if (fits(l, lumaSamples, maxSide, lumaRate, bitrate, dpbSize))
        {
            chosen = &l;
            inScope = true;
            break;
        }
    if (!inScope)
        zolt_log(p, ZOLT_LOG_WARNING, "video size or bitrate out of scope for HEVC\n");

    level = chosen->level;
    levelTier = chosen->maxMainBitrate && bitrate > chosen->maxMainBitrate ? Level::HIGH : Level::MAIN;

    if (p->internalBitDepth == 10)
        profile = Profile::MAIN10;
    else if (p->keyframeMax == 1)
        profile = Profile::MAINSTILLPICTURE;
    else
        profile = Profile::MAIN;

    static const char* const profileNames[] = { "None", "Main", "Main10", "Mainstillpicture" };
    zolt_log(p, ZOLT_LOG_INFO, "%s profile, Level-%s (%s tier)\n", profileNames[profile], chosen->name,
             levelTier == Level::HIGH ? "High" : "Main");
}

} // namespace zolt
