// Test clips: reading the first frames of a Y4M file.
#include "support/clip.h"

#include <cstdio>
#include <fstream>

namespace zolt_test {

// Takes the size from the header line, then one line and one picture of samples per frame, until
// enough are held or a read falls short. A partial last picture is dropped.
Clip loadClip(const std::string &path, int frames)
{
    Clip c{ 0, 0, {} };
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || std::sscanf(line.c_str(), "YUV4MPEG2 W%d H%d", &c.width, &c.height) != 2)
        return c;
    // 176x144 gives 38016 bytes.
    size_t size = (size_t)c.width * c.height * 3 / 2;
    while ((int)c.frames.size() < frames && std::getline(in, line))
    {
        std::vector<uint8_t> pic(size);
        if (!in.read((char *)pic.data(), (std::streamsize)size))
            break;
        c.frames.push_back(pic);
    }
    return c;
}

} // namespace zolt_test
