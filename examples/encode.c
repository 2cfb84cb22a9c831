/* Encodes a few pictures of a size that is no multiple of 8 through the installed library. The parameters
 * are set by name, so the program never depends on the parameter record's layout. Build it with
 *     cc encode.c $(pkg-config --cflags --libs zolt) -o encode
 * and run it as "encode out.hevc". */
#include <stdio.h>
#include <stdlib.h>

#include <zolt.h>

enum { WIDTH = 202, HEIGHT = 138, PICTURES = 4 };

static int writeNals(FILE *out, const zolt_nal_t *nals, int count)
{
    for (int i = 0; i < count; i++)
        if (fwrite(nals[i].payload, 1, (size_t)nals[i].sizeBytes, out) != (size_t)nals[i].sizeBytes)
            return -1;
    return 0;
}

/* A moving gradient in luma, flat chroma; the picture's time stamp in milliseconds at 25 pictures per second. */
static void fillPicture(unsigned char *frame, zolt_picture_t *pic, int index)
{
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++)
            frame[y * WIDTH + x] = (unsigned char)(x + 2 * y + 5 * index);
    for (int i = WIDTH * HEIGHT; i < WIDTH * HEIGHT * 3 / 2; i++)
        frame[i] = 128;
    zolt_picture_init(pic);
    pic->planes[0] = frame;
    pic->planes[1] = frame + WIDTH * HEIGHT;
    pic->planes[2] = frame + WIDTH * HEIGHT * 5 / 4;
    pic->stride[0] = WIDTH;
    pic->stride[1] = pic->stride[2] = WIDTH / 2;
    pic->pts = 1000 + 40 * index;
}

int main(int argc, char **argv)
{
    static const char *const options[][2] = {
        { "input-res", "202x138" }, { "fps", "25" }, { "keyint", "1" }, { "qp", "30" },
        { "hash", "1" }, { "ssim", NULL }, { "log", "1" },
    };
    zolt_param_t *param = zolt_param_alloc();
    FILE *out = fopen(argc > 1 ? argv[1] : "example.hevc", "wb");
    unsigned char *frame = malloc(WIDTH * HEIGHT * 3 / 2);
    if (!param || !out || !frame)
        return 1;
    for (size_t i = 0; i < sizeof(options) / sizeof(options[0]); i++)
        if (zolt_param_parse(param, options[i][0], options[i][1]))
        {
            fprintf(stderr, "option %s refused\n", options[i][0]);
            return 1;
        }
    if (zolt_param_parse(param, "qp", "99") != ZOLT_PARAM_BAD_VALUE)
        return 1;

    zolt_t *enc = zolt_encoder_open(param);
    if (!enc)
        return 1;
    zolt_nal_t *nals;
    int count, status = 0;
    if (zolt_encoder_headers(enc, &nals, &count) || writeNals(out, nals, count))
        status = 1;
    /* after the last picture, calls without one flush the pictures still inside the encoder */
    for (int i = 0; !status; i++)
    {
        zolt_picture_t in, recon;
        if (i < PICTURES)
            fillPicture(frame, &in, i);
        int got = zolt_encoder_encode(enc, &nals, &count, i < PICTURES ? &in : NULL, &recon);
        if (got && writeNals(out, nals, count))
            status = 1;
        if (got)
            printf("picture %d: pts %lld dts %lld\n", recon.poc, (long long)recon.pts, (long long)recon.dts);
        if (!got && i >= PICTURES)
            break;
    }
    zolt_stats_t stats;
    zolt_encoder_get_stats(enc, &stats);
    printf("%d pictures, PSNR %.2f dB, SSIM %.4f\n", stats.frames, stats.globalPsnr, stats.globalSsim);
    zolt_encoder_close(enc, NULL);
    zolt_cleanup();
    zolt_param_free(param);
    free(frame);
    if (fclose(out))
        status = 1;
    return status || stats.frames != PICTURES;
}
