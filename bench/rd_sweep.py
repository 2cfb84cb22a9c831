#!/usr/bin/env python3
"""Rate-distortion sweep: encodes every Y4M clip of a folder at a set of QPs in one coding structure and
writes one CSV per clip with the columns kbps,psnr_y,fps; with --peer, also the peer's points of the same
structure and the BD-rate of Zolt against them (per clip and the mean).

kbps   = stream bytes without SEI NAL units x 8 x frame rate / frames / 1000
psnr_y = mean over pictures of the luma PSNR of the reconstruction against the source
fps    = pictures per second of the single-thread encode (with --jobs above 1, encodes share the machine);
         with --fps-loop N, of a second encode (same options, no reconstruction) of the clip played forwards
         and backwards to N pictures, as the peer's fps were measured (600), so start-up does not weigh in

structures: ai (every picture intra), ldp (one intra picture, then P pictures), ldp-b (one B between anchors),
            ra (runs of up to 8 B pictures in pyramids, placed by search, 4 references)

usage: rd_sweep.py CLIP_DIR [QP ...] [--struct ai|ldp|ldp-b|ra] [--zolt PATH] [--out DIR] [--frames N]
                   [--extra="OPTS"] [--jobs N] [--fps-loop N] [--peer PEER.csv [--peer-struct S] [--peer-encoder E]]
                   [--plot]
With --plot, each clip's curves (Zolt's, and the peer's points when given) are drawn into OUT/CLIP.png; this
needs matplotlib (Debian package python3-matplotlib), and without it the sweep says so and draws nothing.
The loop filters keep the encoder defaults; e.g. --extra="--no-lft --no-sao" switches them off.
"""
import concurrent.futures
import argparse
import csv
import glob
import importlib.util
import math
import os
import shlex
import subprocess
import sys
import tempfile
import threading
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


STRUCTURES = {
    'ai': ['--keyint', '1'],
    'ldp': ['--keyint', '0'],
    'ldp-b': ['--keyint', '0', '--bframes', '1'],
    'ra': ['--keyint', '0', '--bframes', '8', '--b-adapt', '2', '--ref', '4'],
}


def encode(zolt, clip, rc, frames, structure, extra, workdir):
    """rc: the rate-control options, e.g. ['--qp', '27'] or ['--crf', '24']."""
    tag = '%s_%s' % (os.path.basename(clip), '_'.join(o.strip('-') for o in rc))
    out = os.path.join(workdir, tag + '.hevc')
    rec = os.path.join(workdir, tag + '.yuv')
    cmd = [zolt] + STRUCTURES[structure] + ['--hash', '0'] + rc + [
           '--frame-threads', '1', '--threads', '1', '--log', '0', '--no-progress']
    if frames:
        cmd += ['--frames', str(frames)]
    cmd += extra + ['-o', out, '--recon', rec, clip]
    t0 = time.time()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return out, rec, time.time() - t0


LOOP_LOCK = threading.Lock()   # the encodes of one clip run at once and share its looped copy


def looped_clip(clip, count, work):
    """The looped copy of the clip (see write_looped), written once per work folder."""
    path = os.path.join(work, 'loop%d_%s' % (count, os.path.basename(clip)))
    with LOOP_LOCK:
        if not os.path.exists(path):
            write_looped(clip, count, path)
    return path


def write_looped(clip, count, path):
    """Writes the clip played forwards and backwards (without repeating its ends) to count pictures."""
    with open(clip, 'rb') as f:
        header = f.readline()
    width, height, _, _ = read_y4m(clip)
    size = width * height * 3 // 2
    with open(clip, 'rb') as f:
        data = f.read()
    frames, pos = [], len(header)
    while pos < len(data):
        pos = data.index(b'\n', pos) + 1
        frames.append(data[pos:pos + size])
        pos += size
    order = list(range(len(frames))) + list(range(len(frames) - 2, 0, -1))
    with open(path + '.tmp', 'wb') as f:
        f.write(header)
        for i in range(count):
            f.write(b'FRAME\n' + frames[order[i % len(order)]])
    os.replace(path + '.tmp', path)


def looped_fps(args, clip, rc, work):
    """Pictures per second of the single-thread encode of the clip looped to args.fps_loop pictures."""
    source = looped_clip(clip, args.fps_loop, work)
    out = os.path.join(work, '%s_%s_loop.hevc' % (os.path.basename(clip), '_'.join(o.strip('-') for o in rc)))
    cmd = [args.zolt] + STRUCTURES[args.struct] + ['--hash', '0'] + rc + [
           '--frame-threads', '1', '--threads', '1', '--log', '0', '--no-progress'] + shlex.split(args.extra) + [
           '-o', out, source]
    t0 = time.time()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    took = time.time() - t0
    os.remove(out)
    return args.fps_loop / took


def measure(args, clip, qp, work, rc=None):
    """(kbps, psnr_y, fps) of one encode at a constant QP, or with the rate-control options rc."""
    width, height, fps, src = read_y4m(clip)
    if args.frames:
        src = src[:args.frames]
    out, rec, took = encode(args.zolt, clip, rc or ['--qp', str(qp)], args.frames, args.struct, shlex.split(args.extra), work)
    with open(rec, 'rb') as f:
        recon = f.read()
    luma = width * height
    size = luma * 3 // 2
    count = len(recon) // size
    if count != len(src):
        sys.exit('%s %s: %d pictures reconstructed, %d expected' % (clip, rc or qp, count, len(src)))
    mean = sum(psnr(src[i], recon[i * size:i * size + luma]) for i in range(count)) / count
    kbps = stream_bytes_without_sei(out) * 8 * fps / count / 1000
    os.remove(out)
    os.remove(rec)
    if args.fps_loop:
        return kbps, mean, looped_fps(args, clip, rc or ['--qp', str(qp)], work)
    return kbps, mean, count / took


def peer_points(path, structure, encoder, clip):
    rows = []
    with open(path) as f:
        for r in csv.DictReader(f):
            if r['struct'] == structure and r['encoder'] == encoder and r['clip'] == clip:
                rows.append((int(r['qp']), float(r['kbps']), float(r['psnr_y_mean_of_frames']),
                             float(r['fps_1thread'] or 0)))
    return sorted(rows)


def plotter():
    """pyplot with a file backend, or None (with a message) when matplotlib is missing."""
    try:
        import matplotlib
        matplotlib.use('Agg')
        import matplotlib.pyplot as plt
        return plt
    except ImportError:
        print('rd_sweep.py: --plot needs matplotlib (Debian package python3-matplotlib); no curves drawn',
              file=sys.stderr)
        return None


def plot_curves(plt, path, name, curves):
    """curves: list of (label, [(kbps, psnr_y)]) drawn as rate-distortion curves into path."""
    fig, ax = plt.subplots(figsize=(6, 4.5))
    for label, points in curves:
        points = sorted(points)
        ax.plot([k for k, _ in points], [p for _, p in points], marker='o', label=label)
    ax.set_xscale('log')
    ax.set_xlabel('kb/s')
    ax.set_ylabel('PSNR-Y (dB)')
    ax.set_title(name)
    ax.grid(True, which='both', alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('clips')
    ap.add_argument('qps', nargs='*', type=int, default=[22, 27, 32, 37])
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument('--zolt', default=os.path.join(here, '..', 'build', 'zolt'))
    ap.add_argument('--out', default='rd_sweep')
    ap.add_argument('--frames', type=int, default=0)
    ap.add_argument('--struct', default='ai', choices=sorted(STRUCTURES))
    ap.add_argument('--extra', default='', help='further zolt options')
    ap.add_argument('--jobs', type=int, default=1, help='encodes run at once')
    ap.add_argument('--fps-loop', type=int, default=0,
                    help='time a second encode of the clip looped back and forth to this many pictures')
    ap.add_argument('--peer', help="the peer's points (peer-rd.csv)")
    ap.add_argument('--peer-struct', help='structure of the peer rows (default: ai for ai, ra for ra, ldp otherwise)')
    ap.add_argument('--peer-encoder', default='kvazaar-medium')
    ap.add_argument('--plot', action='store_true', help='draw each clip\'s curves into OUT/CLIP.png')
    args = ap.parse_args()
    plt = plotter() if args.plot else None
    peer_struct = args.peer_struct or (args.struct if args.struct in ('ai', 'ra') else 'ldp')
    if args.peer:
        # the BD-rate method of the shared tool, loaded from beside the peer's points
        tool = os.path.join(os.path.dirname(os.path.abspath(args.peer)), 'bdrate.py')
        found = importlib.util.spec_from_file_location('bdrate', tool)
        global bdrate
        bdrate = importlib.util.module_from_spec(found)
        found.loader.exec_module(bdrate)

    os.makedirs(args.out, exist_ok=True)
    clips = sorted(glob.glob(os.path.join(args.clips, '*.y4m')))
    if not clips:
        sys.exit('no .y4m clips in ' + args.clips)
    bdrates = []
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        jobs = {(clip, qp): pool.submit(measure, args, clip, qp, work) for clip in clips for qp in args.qps}
        for clip in clips:
            name = os.path.splitext(os.path.basename(clip))[0]
            rows = [jobs[(clip, qp)].result() for qp in args.qps]
            for qp, (kbps, mean, fps) in zip(args.qps, rows):
                print('%s qp %d: %.3f kbps, %.4f dB, %.2f fps' % (name, qp, kbps, mean, fps))
            with open(os.path.join(args.out, name + '.csv'), 'w') as f:
                f.write('kbps,psnr_y,fps\n')
                for kbps, mean, fps in rows:
                    f.write('%.3f,%.4f,%.2f\n' % (kbps, mean, fps))
            curves = [('zolt ' + args.struct + (' ' + args.extra if args.extra else ''), [(k, p) for k, p, _ in rows])]
            peer = peer_points(args.peer, peer_struct, args.peer_encoder, name) if args.peer else []
            if peer:
                curves.append(('%s %s' % (args.peer_encoder, peer_struct), [(k, p) for _, k, p, _ in peer]))
            if plt:
                plot_curves(plt, os.path.join(args.out, name + '.png'), name, curves)
            if args.peer:
                if len(peer) < 4:
                    print('%s: no %s %s rows in %s' % (name, peer_struct, args.peer_encoder, args.peer))
                    continue
                bd = bdrate.bd_rate([(k, p) for _, k, p, _ in peer], [(k, p) for k, p, _ in rows], 'cubic')
                bdrates.append(bd)
                print('%s: BD-rate %+.2f %% against %s %s; fps %.2f (peer %.2f)' % (
                    name, bd, args.peer_encoder, peer_struct, sum(r[2] for r in rows) / len(rows),
                    sum(r[3] for r in peer) / len(peer)))
    if bdrates:
        print('mean BD-rate over %d clips: %+.2f %%' % (len(bdrates), sum(bdrates) / len(bdrates)))


if __name__ == '__main__':
    main()
