// libde265 decode loop: push the stream, drain pictures, collect errors, warnings and hash checks.
#include "support/decoder.h"

#ifdef ZOLT_HAVE_LIBDE265
#include <libde265/de265.h>
#endif

namespace zolt_test {

// Pushes a whole stream into libde265, then alternates decoding steps with draining, so that
// pictures and warnings are collected as they appear. A hash mismatch raises its own flag, whether
// it comes as a return value or as a warning, and is kept out of the code lists. Built without the
// library, decoding only reports that it is unavailable.
std::string DecodeResult::describe() const
{
    if (!available)
        return "libde265 is not available";
    std::string text;
#ifdef ZOLT_HAVE_LIBDE265
    for (int e : errors)
        text += std::string("error: ") + de265_get_error_text((de265_error)e) + "\n";
    for (int w : warnings)
        text += std::string("warning: ") + de265_get_error_text((de265_error)w) + "\n";
#endif
    if (hashMismatch)
        text += "decoded picture hash mismatch\n";
    return text;
}

#ifdef ZOLT_HAVE_LIBDE265

namespace {

// The samples are copied because the image belongs to the decoder, which is freed before the
// result is returned.
DecodedPicture copyPicture(const de265_image* img)
{
    DecodedPicture pic;
    pic.width = de265_get_image_width(img, 0);
    pic.height = de265_get_image_height(img, 0);
    for (int c = 0; c < 3; c++)
    {
        int stride = 0;
        const uint8_t* src = de265_get_image_plane(img, c, &stride);
        int w = de265_get_image_width(img, c), h = de265_get_image_height(img, c);
        pic.planes[c].resize((size_t)w * h);
        // The decoder's rows may be padded, so each is moved to a tightly packed one.
        for (int y = 0; y < h; y++)
            std::copy(src + (size_t)y * stride, src + (size_t)y * stride + w, pic.planes[c].begin() + (size_t)y * w);
    }
    return pic;
}

void drain(de265_decoder_context* ctx, DecodeResult& result)
{
    while (const de265_image* img = de265_get_next_picture(ctx))
        result.pictures.push_back(copyPicture(img));
    // Each call takes one warning off the decoder's queue; DE265_OK means it is empty.
    for (de265_error w = de265_get_warning(ctx); w != DE265_OK; w = de265_get_warning(ctx))
    {
        if (w == DE265_ERROR_CHECKSUM_MISMATCH)
            result.hashMismatch = true;
        else
            result.warnings.push_back(w);
    }
}

} // namespace

DecodeResult decodeAnnexB(const uint8_t* data, size_t size, int threads)
{
    DecodeResult result;
    result.available = true;
    result.hashMismatch = false;

    de265_decoder_context* ctx = de265_new_decoder();
    // Without this the hash messages are not checked and hashMismatch would stay false.
    de265_set_parameter_bool(ctx, DE265_DECODER_PARAM_BOOL_SEI_CHECK_HASH, 1);
    if (threads > 0)
        de265_start_worker_threads(ctx, threads);
    de265_push_data(ctx, data, (int)size, 0, NULL);
    // Marks the end of input, so that the last pictures are decoded and output too.
    de265_flush_data(ctx);

    int more = 1;
    while (more)
    {
        de265_error err = de265_decode(ctx, &more);
        // Waiting for input and a full image buffer are ordinary states, not errors; the drain
        // below makes room in the buffer.
        if (err == DE265_ERROR_CHECKSUM_MISMATCH)
            result.hashMismatch = true;
        else if (err != DE265_OK && err != DE265_ERROR_WAITING_FOR_INPUT_DATA && err != DE265_ERROR_IMAGE_BUFFER_FULL)
            result.errors.push_back(err);
        drain(ctx, result);
        // All data has already been pushed, so waiting for more could never end.
        if (err == DE265_ERROR_WAITING_FOR_INPUT_DATA)
            break;
    }
    drain(ctx, result);
    de265_free_decoder(ctx);
    return result;
}

#else

DecodeResult decodeAnnexB(const uint8_t*, size_t, int)
{
    DecodeResult result;
    result.available = false;
    result.hashMismatch = false;
    return result;
}

#endif

} // namespace zolt_test
