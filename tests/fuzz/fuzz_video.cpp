// Reads every frame of a fuzzed video file, checks the reader's account of it, and round-trips the frames.
#include "fuzz_video.h"
#include "fuzz_support.h"

#include "cli/frame.h"
#include "cli/input.h"
#include "cli/output.h"

#include <vector>

namespace zolt_fuzz {

namespace {

typedef std::vector<uint8_t> Frame;

// Copies the picture's planes; every sample is touched, so a plane pointed outside the buffer shows.
Frame copyFrame(const zolt_picture_t &pic, int width, int height)
{
    check(pic.bitDepth == 8, "a read picture is not 8-bit");
    Frame f;
    for (int plane = 0; plane < 3; plane++)
    {
        const int w = plane ? width / 2 : width, h = plane ? height / 2 : height;
        check(pic.stride[plane] >= w, "a read picture's stride is below its width");
        const uint8_t *p = (const uint8_t *)pic.planes[plane];
        for (int y = 0; y < h; y++)
            f.insert(f.end(), p + (size_t)y * pic.stride[plane], p + (size_t)y * pic.stride[plane] + w);
    }
    return f;
}

// Reads to the end; guessed is the reader's count before skipping.
std::vector<Frame> readFrames(zolt::Input &in, int skip, int &guessed)
{
    guessed = in.guessFrameCount();
    check(guessed >= 0, "a file has no frame count");
    in.skipFrames(skip);
    std::vector<Frame> frames;
    zolt_picture_t pic;
    if (in.readEnd() == zolt::ReadEnd::None)
        while (in.readPicture(pic))
            frames.push_back(copyFrame(pic, in.getWidth(), in.getHeight()));
    check(in.readEnd() != zolt::ReadEnd::None, "reading stopped without a reason");
    check((in.readEnd() == zolt::ReadEnd::EndOfFile) == in.readProblem().empty(),
          "the problem text does not match how reading ended");
    return frames;
}

// Writes the frames in reverse order into their slots, reads the file back and compares.
void roundTrip(const std::vector<Frame> &frames, zolt::Input &in, bool y4m)
{
    const int width = in.getWidth(), height = in.getHeight();
    const std::string name = scratchDir() + (y4m ? "/back.y4m" : "/back.yuv");
    zolt::Output *out = zolt::Output::open(name.c_str(), width, height, 8, in.getRateNum(), in.getRateDenom());
    check(!out->isFail(), "the writer cannot open its file");
    for (size_t i = frames.size(); i-- > 0;)
    {
        zolt_picture_t pic;
        zolt::pointPictureAt(pic, const_cast<uint8_t *>(frames[i].data()), width, height);
        pic.poc = (int)i;
        check(out->writePicture(pic), "a picture could not be written");
    }
    out->release();

    zolt::Input *back = zolt::Input::open(name.c_str());
    check(!back->isFail(), "the written file is refused");
    check(back->getWidth() == (y4m ? width : 0) && back->getHeight() == (y4m ? height : 0),
          "the written file reads back at another size");
    back->setDimensions(width, height);
    int guessed;
    const std::vector<Frame> again = readFrames(*back, 0, guessed);
    check(again == frames, "the written frames read back differently");
    check(guessed == (int)frames.size(), "the written file counts another number of frames");
    back->release();
}

} // namespace

void readVideo(const uint8_t *data, size_t size, bool y4m, int rawWidth, int rawHeight, int skip)
{
    const std::string name = scratchDir() + (y4m ? "/in.y4m" : "/in.yuv");
    writeFile(name, data, size);
    zolt::Input *in = zolt::Input::open(name.c_str());
    check(in->getName() == std::string(y4m ? "y4m" : "yuv"), "the extension chose the wrong reader");
    if (in->isFail())
    {
        check(!in->getError().empty(), "an existing file is refused without a reason");
        in->release();
        return;
    }
    if (!y4m)
        in->setDimensions(rawWidth, rawHeight);
    const int width = in->getWidth(), height = in->getHeight();
    check(width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0, "an accepted picture size is not even");
    int guessed;
    const std::vector<Frame> frames = readFrames(*in, skip, guessed);
    // Frame parameters make Y4M frames longer than the count assumes, so it may count too many, never too few.
    const int expected = guessed > skip ? guessed - skip : 0;
    check(y4m ? (int)frames.size() <= expected : (int)frames.size() == expected,
          "the frames read do not match the frame count");
    if (!frames.empty())
        roundTrip(frames, *in, y4m);
    in->release();
}

} // namespace zolt_fuzz
