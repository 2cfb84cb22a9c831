// YUV4MPEG2 reader (header tags validated) and writer.
#include "cli/y4m.h"
#include "cli/frame.h"
#include "common/base/textparse.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace zolt {

namespace {

// Reads and writes YUV4MPEG2 streams: a text line of tags, then frames that each start with a
// FRAME line. The reader parses the stream header in its constructor, through parseTag and
// parseRate, and allocates buf last, so a non-null buf stands for an accepted header; readPicture
// and guessFrameCount rely on that. readPicture then checks each frame header and leaves the
// samples to readFrame. The writer puts out the stream header at construction and then one slot
// for each picture, counted from headerEnd.
const size_t kMaxTagLength = 64;
const char kSignature[] = "YUV4MPEG2";
const char kFrameHeader[] = "FRAME";
const int kFrameHeaderBytes = 6; // "FRAME\n" without frame parameters

// The 8-bit 4:2:0 colour spaces; any other one would be read as garbage.
const char *const kColourSpaces[] = { "420", "420jpeg", "420paldv", "420mpeg2" };

} // namespace

bool isY4MFileName(const char *filename)
{
    const char *dot = strrchr(filename, '.');
    return dot && !strcmp(dot, ".y4m");
}

Y4MInput::Y4MInput(const char *filename) : FileInput(filename)
{
    if (!isFail())
        parseHeader();
}

void Y4MInput::fail(const char *what, const char *tag, size_t length)
{
    m_error = std::string("Y4M header: ") + what + " <" + std::string(tag, length) + ">";
}

void Y4MInput::parseHeader()
{
    int c;
    std::string signature;
    // One character more than the signature is kept, so a longer first word still compares unequal
    // while the string stays short.
    while ((c = ifs.get()) != EOF && c != ' ' && c != '\n')
        if (signature.size() < sizeof(kSignature))
            signature += (char)c;
    if (signature != kSignature)
    {
        m_error = "Y4M header: no YUV4MPEG2 signature";
        return;
    }

    bool sizeGiven = false;
    // c holds the character that ended the last word: a space announces another tag, a newline
    // ends the header, EOF drops to the cut-short error.
    while (c == ' ')
    {
        char tag[kMaxTagLength];
        size_t length = 0;
        bool truncated = false;
        while ((c = ifs.get()) != EOF && c != ' ' && c != '\n')
        {
            if (length < kMaxTagLength)
                tag[length++] = (char)c;
            else
                truncated = true;
        }
        // Consecutive spaces give an empty tag, which is skipped.
        if (!length)
            continue;
        // Losing the tail matters for the tags that are interpreted; a long comment or extension
        // is ignored anyway.
        if (truncated && strchr("WHFC", tag[0]))
        {
            fail("over-long tag", tag, length);
            return;
        }
        // One of the two is enough here; the other dimension then stays 0 and is left to
        // checkPictureSize.
        sizeGiven |= tag[0] == 'W' || tag[0] == 'H';
        if (!parseTag(tag, length))
            return;
    }

    if (c != '\n')
    {
        m_error = "Y4M header: cut short (no end of line)";
        return;
    }
    if (!sizeGiven)
    {
        m_error = "Y4M header: no picture size (W and H tags)";
        return;
    }
    if (const char *why = checkPictureSize(width, height))
    {
        m_error = "Y4M header: picture size " + std::to_string(width) + "x" + std::to_string(height) +
                  " is not supported: " + why;
        return;
    }
    buf = (uint8_t *)zolt_malloc(frameBytes(width, height));
    if (!buf)
        m_error = "Y4M reader: out of memory for the frame buffer";
}

bool Y4MInput::parseTag(const char *tag, size_t length)
{
    const char *value = tag + 1;
    const char *end = tag + length;
    int64_t number;
    switch (tag[0])
    {
    case 'W':
    case 'H':
        if (!parseDigits(value, end, INT_MAX, number))
        {
            fail(tag[0] == 'W' ? "invalid width" : "invalid height", tag, length);
            return false;
        }
        (tag[0] == 'W' ? width : height) = (int)number;
        return true;
    case 'F':
        if (!parseRate(value, end))
        {
            fail("invalid frame rate", tag, length);
            return false;
        }
        return true;
    case 'C':
        // Length and bytes must both match, so C420p10 is refused although it begins with 420.
        for (const char *space : kColourSpaces)
            if ((size_t)(end - value) == strlen(space) && !memcmp(value, space, end - value))
                return true;
        fail("unsupported colour space (8-bit 4:2:0 only)", tag, length);
        return false;
    default:
        return true; // interlace, aspect, comments and extensions do not change how frames are read
    }
}

// Splits at the first ':' or '.': 30000:1001 is kept as a fraction, 29.97 becomes 2997/100, and a
// number without separator gets denominator 0, which ends as 0/0 below.
bool Y4MInput::parseRate(const char *value, const char *end)
{
    const char *sep = value;
    while (sep != end && *sep != ':' && *sep != '.')
        sep++;
    int64_t num, den;
    if (!parseDigits(value, sep, INT_MAX, num))
        return false;
    if (sep == end)
    {
        rateNum = (int)num;
        rateDenom = 0;
    }
    else if (*sep == ':')
    {
        if (!parseDigits(sep + 1, end, INT_MAX, den))
            return false;
        rateNum = (int)num;
        rateDenom = (int)den;
    }
    else
    {
        // F29.97 is 2997/100
        int64_t fraction;
        int64_t scale = 1;
        // Nine digits keep scale at or below 10^9, which fits an int.
        if (end - (sep + 1) > 9 || !parseDigits(sep + 1, end, INT_MAX, fraction))
            return false;
        for (const char *c = sep + 1; c != end; c++)
            scale *= 10;
        // Tests by division that num * scale + fraction fits an int: for 29.97, 29 is far below
        // (INT_MAX - 97) / 100.
        if (num > (INT_MAX - fraction) / scale)
            return false;
        rateNum = (int)(num * scale + fraction);
        rateDenom = (int)scale;
    }
    if (!rateNum || !rateDenom)
        rateNum = rateDenom = 0; // unknown rate: the frame-rate check reports it
    return true;
}

bool Y4MInput::readPicture(zolt_picture_t &pic)
{
    if (!buf)
        return false;
    char header[sizeof(kFrameHeader) - 1];
    ifs.read(header, sizeof(header));
    if (!ifs.gcount() && ifs.eof())
        return endRead(ReadEnd::EndOfFile, "");
    // A partial header passes this test; the get() below then returns EOF and it is reported as
    // cut short.
    if (ifs.gcount() == (std::streamsize)sizeof(header) && memcmp(header, kFrameHeader, sizeof(header)))
        return endRead(ReadEnd::Malformed, ": Y4M frame header missing");
    int c = ifs.get();
    if (c == ' ')
        while ((c = ifs.get()) != EOF && c != '\n')
            ; // frame parameters do not change how the samples are read
    if (c == EOF)
        return frameCutShort("in its frame header");
    if (c != '\n')
        return endRead(ReadEnd::Malformed, ": Y4M frame header missing");
    return readFrame(pic, true);
}

void Y4MInput::skipFrames(int numFrames)
{
    skipByReading(numFrames); // every frame has its own header to check
}

int Y4MInput::guessFrameCount()
{
    // Counts on the bare 6-byte frame header; frame parameters make the real frames longer.
    return buf ? countFrames(ifs, frameBytes(width, height) + kFrameHeaderBytes) : 0;
}

Y4MOutput::Y4MOutput(const char *filename, int w, int h, int rateNum, int rateDenom)
    : FileOutput(filename, w, h)
{
    if (!ofs.is_open())
        return;
    // For example YUV4MPEG2 W352 H288 F25:1 Ip C420; a denominator of 0 or less is written as 1.
    ofs << "YUV4MPEG2 W" << width << " H" << height << " F" << rateNum << ":" << (rateDenom > 0 ? rateDenom : 1)
        << " Ip C420\n";
    ofs.flush(); // an unwritable file fails here, before encoding starts
    // Slot 0 starts here.
    headerEnd = ofs.tellp();
}

bool Y4MOutput::writePicture(const zolt_picture_t &pic)
{
    return writeSlot(pic, headerEnd, "FRAME\n", kFrameHeaderBytes);
}

} // namespace zolt
