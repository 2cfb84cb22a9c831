#!/usr/bin/env python3
"""All-intra rate-distortion sweep: encodes every Y4M clip of a folder at a set of QPs and writes
one CSV per clip with the columns kbps,psnr_y (plus a summary of single-thread speed on stdout).

kbps   = stream bytes without SEI NAL units x 8 x frame rate / frames / 1000
psnr_y = mean over pictures of the luma PSNR of the reconstruction against the source

usage: rd_allintra.py CLIP_DIR [QP ...] [--zolt PATH] [--out DIR] [--frames N] [--extra="OPTS"]
The loop filters keep the encoder defaults; e.g. --extra="--no-lft --no-sao" switches them off.
"""
import argparse
import glob
import math
import os
import shlex
import subprocess
import sys
import tempfile
import time


def read_y4m(path):
    """Returns (width, height, fps, list of luma planes as bytes)."""
    with open(path, 'rb') as f:
        data = f.read()
    end = data.index(b'\n')
    tags = data[:end].split()
    width = height = 0
    fps = 25.0
    for t in tags[1:]:
        if t[:1] == b'W':
            width = int(t[1:])
        elif t[:1] == b'H':
            height = int(t[1:])
        elif t[:1] == b'F':
            num, den = t[1:].split(b':')
            fps = int(num) / int(den)
    luma = width * height
    size = luma * 3 // 2
    frames = []
    pos = end + 1
    while pos < len(data):
        pos = data.index(b'\n', pos) + 1
        frames.append(data[pos:pos + luma])
        pos += size
    return width, height, fps, frames


def psnr(a, b):
    sse = sum((x - y) * (x - y) for x, y in zip(a, b))
    if sse == 0:
        return 99.99
    return 10.0 * math.log10(65025.0 * len(a) / sse)


def stream_bytes_without_sei(path):
    """Bytes of the Annex B stream, start codes included, minus every SEI NAL unit (types 39, 40)."""
    with open(path, 'rb') as f:
        data = f.read()
    starts = []
    i = 0
    while True:
        i = data.find(b'\x00\x00\x01', i)
        if i < 0:
            break
        begin = i - 1 if i > 0 and data[i - 1] == 0 else i
        starts.append((begin, i + 3))
        i += 3
    total = len(data)
    for k, (begin, payload) in enumerate(starts):
        end = starts[k + 1][0] if k + 1 < len(starts) else len(data)
        nal_type = (data[payload] >> 1) & 0x3F
        if nal_type in (39, 40):
            total -= end - begin
    return total


def encode(zolt, clip, qp, frames, extra, workdir):
    out = os.path.join(workdir, 'out.hevc')
    rec = os.path.join(workdir, 'rec.yuv')
    cmd = [zolt, '--keyint', '1', '--hash', '0', '--qp', str(qp),
           '--frame-threads', '1', '--threads', '1', '--log', '0', '--no-progress']
    if frames:
        cmd += ['--frames', str(frames)]
    cmd += extra + ['-o', out, '--recon', rec, clip]
    t0 = time.time()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return out, rec, time.time() - t0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('clips')
    ap.add_argument('qps', nargs='*', type=int, default=[22, 27, 32, 37])
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument('--zolt', default=os.path.join(here, '..', 'build', 'zolt'))
    ap.add_argument('--out', default='rd_allintra')
    ap.add_argument('--frames', type=int, default=0)
    ap.add_argument('--extra', default='', help='further zolt options')
    args = ap.parse_args()

    os.makedirs(args.out, exist_ok=True)
    clips = sorted(glob.glob(os.path.join(args.clips, '*.y4m')))
    if not clips:
        sys.exit('no .y4m clips in ' + args.clips)
    with tempfile.TemporaryDirectory() as work:
        for clip in clips:
            name = os.path.splitext(os.path.basename(clip))[0]
            width, height, fps, src = read_y4m(clip)
            if args.frames:
                src = src[:args.frames]
            rows = []
            seconds = 0.0
            for qp in args.qps:
                out, rec, took = encode(args.zolt, clip, qp, args.frames, shlex.split(args.extra), work)
                seconds += took
                with open(rec, 'rb') as f:
                    recon = f.read()
                luma = width * height
                size = luma * 3 // 2
                count = len(recon) // size
                if count != len(src):
                    sys.exit('%s qp %d: %d pictures reconstructed, %d expected' % (name, qp, count, len(src)))
                mean = sum(psnr(src[i], recon[i * size:i * size + luma]) for i in range(count)) / count
                kbps = stream_bytes_without_sei(out) * 8 * fps / count / 1000
                rows.append((kbps, mean))
                print('%s qp %d: %.3f kbps, %.4f dB' % (name, qp, kbps, mean))
            with open(os.path.join(args.out, name + '.csv'), 'w') as f:
                f.write('kbps,psnr_y\n')
                for kbps, mean in rows:
                    f.write('%.3f,%.4f\n' % (kbps, mean))
            print('%s: %.2f fps (single thread, mean over QPs)' % (name, len(src) * len(args.qps) / seconds))


if __name__ == '__main__':
    main()
