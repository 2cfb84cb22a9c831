#!/usr/bin/env python3
"""ABR accuracy: loops (and optionally crops) a Y4M clip, encodes it with --bitrate at each target, with each
--bframes value of the list (default: none and one B picture between anchors) and with 1 and 3 frame encoders,
and prints the bitrate the encoder reports against the target (its summary line counts every byte of the stream
at the clip's exact rate).

usage: abr_accuracy.py CLIP.y4m LOOPS KBPS [KBPS ...] [--crop WxH] [--bframes 0,1] [--zolt PATH] [--jobs N]
                       [--extra="OPTS"]
"""
import argparse
import concurrent.futures
import os
import re
import shlex
import subprocess
import sys
import tempfile


def read_y4m(path):
    with open(path, 'rb') as f:
        data = f.read()
    end = data.index(b'\n')
    header = data[:end]
    tags = {t[:1]: t[1:] for t in header.split()[1:]}
    width, height = int(tags[b'W']), int(tags[b'H'])
    size = width * height * 3 // 2
    frames, pos = [], end + 1
    while pos < len(data):
        pos = data.index(b'\n', pos) + 1
        frames.append(data[pos:pos + size])
        pos += size
    return header, width, height, frames


def crop(frame, width, height, cw, ch):
    """The centred cw x ch window of a 4:2:0 picture."""
    x0, y0 = (width - cw) // 2 & ~1, (height - ch) // 2 & ~1
    out = bytearray()
    for plane, (w, h, x, y, pw, ph) in enumerate([(width, height, x0, y0, cw, ch),
                                                 (width // 2, height // 2, x0 // 2, y0 // 2, cw // 2, ch // 2),
                                                 (width // 2, height // 2, x0 // 2, y0 // 2, cw // 2, ch // 2)]):
        base = 0 if plane == 0 else width * height + (plane - 1) * (width // 2) * (height // 2)
        for row in range(y, y + ph):
            out += frame[base + row * w + x:base + row * w + x + pw]
    return bytes(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('clip')
    ap.add_argument('loops', type=int)
    ap.add_argument('targets', nargs='+', type=int)
    ap.add_argument('--crop')
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument('--zolt', default=os.path.join(here, '..', 'build', 'zolt'))
    ap.add_argument('--jobs', type=int, default=1)
    ap.add_argument('--extra', default='')
    ap.add_argument('--bframes', default='0,1', help='comma-separated --bframes values')
    args = ap.parse_args()

    header, width, height, frames = read_y4m(args.clip)
    if args.crop:
        cw, ch = (int(v) for v in args.crop.split('x'))
        frames = [crop(f, width, height, cw, ch) for f in frames]
        header = re.sub(rb'W\d+', b'W%d' % cw, re.sub(rb'H\d+', b'H%d' % ch, header))
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, 'looped.y4m')
        with open(source, 'wb') as f:
            f.write(header + b'\n')
            for _ in range(args.loops):
                for frame in frames:
                    f.write(b'FRAME\n' + frame)

        def encode(target, bframes, frame_threads):
            out = os.path.join(work, '%d_%d_%d.hevc' % (target, bframes, frame_threads))
            cmd = [args.zolt, '--bitrate', str(target), '--bframes', str(bframes), '--frame-threads',
                   str(frame_threads), '--no-progress', '-o', out, source] + shlex.split(args.extra)
            run = subprocess.run(cmd, capture_output=True, text=True)
            found = re.search(r'encoded \d+ frames in [\d.]+s \([\d.]+ fps\), ([\d.]+) kb/s', run.stdout + run.stderr)
            if run.returncode or not found:
                sys.exit('encode failed: %s\n%s' % (' '.join(cmd), run.stderr))
            return float(found.group(1))

        cases = [(t, b, ft) for t in args.targets for b in (int(v) for v in args.bframes.split(',')) for ft in (1, 3)]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(lambda c: encode(*c), cases))
        worst = 0.0
        for (target, bframes, frame_threads), kbps in zip(cases, results):
            error = 100.0 * (kbps - target) / target
            worst = max(worst, abs(error))
            print('%s x%d, %d kb/s, bframes %d, %d frame encoders: %.2f kb/s (%+.2f %%)' % (
                os.path.basename(args.clip), args.loops, target, bframes, frame_threads, kbps, error))
        print('largest deviation: %.2f %%' % worst)


if __name__ == '__main__':
    main()
