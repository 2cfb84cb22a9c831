#!/usr/bin/env python3
"""A coding tool against its absence: encodes every Y4M clip of a folder with the base options and with the
test options at each rate point (constant QPs, or rate factors with --crf) and prints per clip the BD-rate of
the test curve against the base curve in PSNR-Y and in SSIM (as -10 log10(1 - SSIM)), both negative when the
test needs fewer bits for the same quality, and the test's speed against the base's; then the means.

PSNR-Y and kbps are the encoder's own summary (mean of the pictures' luma PSNR; slice NAL units only), SSIM
its --ssim mean; every encode is single-threaded (--threads 1 --frame-threads 1), so fps compare.

usage: tool_compare.py CLIP_DIR --test="OPTS" [--base="OPTS"] [--qp N ...] [--crf F ...] [--struct ldp]
                       [--frames N] [--jobs N] [--zolt PATH] [--bdrate PATH]
e.g.   tool_compare.py ../shared/clips --test="--aq-mode 1" --struct ldp-b
       tool_compare.py ../shared/clips --base="--no-cutree" --test="--cutree" --crf 22 27 32 37
"""
import argparse
import concurrent.futures
import glob
import importlib.util
import math
import os
import re
import shlex
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import rd_sweep  # noqa: E402


def encode(args, clip, rc, options):
    """(kbps, psnr_y, ssim_db, fps) of one encode."""
    cmd = [args.zolt] + rd_sweep.STRUCTURES[args.struct] + rc + options + [
        '--hash', '0', '--ssim', '--threads', '1', '--frame-threads', '1', '--log', '2', '--no-progress',
        '-o', '/dev/null', clip]
    if args.frames:
        cmd += ['--frames', str(args.frames)]
    t0 = time.time()
    run = subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    took = time.time() - t0
    summary = re.search(r'global:\s+kb/s: ([\d.]+)\s+PSNR Mean: Y:([\d.]+)', run.stderr)
    ssim = re.search(r'SSIM Mean Y: ([\d.]+)', run.stderr)
    frames = re.search(r'encoded (\d+) frames', run.stderr)
    if not (summary and ssim and frames):
        sys.exit('%s %s: no summary in\n%s' % (clip, ' '.join(cmd), run.stderr))
    ssim_db = -10 * math.log10(max(1e-12, 1 - float(ssim.group(1))))
    return float(summary.group(1)), float(summary.group(2)), ssim_db, int(frames.group(1)) / took


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('clips')
    ap.add_argument('--base', default='', help='options of the reference encodes')
    ap.add_argument('--test', required=True, help='options of the encodes measured against them')
    ap.add_argument('--qp', nargs='+', type=int, default=[22, 27, 32, 37])
    ap.add_argument('--crf', nargs='+', type=float, help='rate factors instead of QPs')
    ap.add_argument('--struct', default='ldp', choices=sorted(rd_sweep.STRUCTURES))
    ap.add_argument('--frames', type=int, default=0)
    ap.add_argument('--jobs', type=int, default=1, help='encodes run at once')
    ap.add_argument('--zolt', default=os.path.join(HERE, '..', 'build', 'zolt'))
    ap.add_argument('--bdrate', default=os.path.join(HERE, '..', '..', 'shared', 'bench', 'bdrate.py'))
    args = ap.parse_args()
    found = importlib.util.spec_from_file_location('bdrate', args.bdrate)
    bdrate = importlib.util.module_from_spec(found)
    found.loader.exec_module(bdrate)
    clips = sorted(glob.glob(os.path.join(args.clips, '*.y4m')))
    if not clips:
        sys.exit('no .y4m clips in ' + args.clips)
    points = [['--crf', '%g' % f] for f in args.crf] if args.crf else [['--qp', str(q)] for q in args.qp]
    sides = {'base': shlex.split(args.base), 'test': shlex.split(args.test)}
    results = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        jobs = {(clip, side, i): pool.submit(encode, args, clip, rc, sides[side])
                for clip in clips for side in sides for i, rc in enumerate(points)}
        for clip in clips:
            name = os.path.splitext(os.path.basename(clip))[0]
            rows = {side: [jobs[(clip, side, i)].result() for i in range(len(points))] for side in sides}
            bd_psnr = bdrate.bd_rate([r[:2] for r in rows['base']], [r[:2] for r in rows['test']], 'cubic')
            bd_ssim = bdrate.bd_rate([(r[0], r[2]) for r in rows['base']], [(r[0], r[2]) for r in rows['test']],
                                     'cubic')
            speed = sum(r[3] for r in rows['test']) / sum(r[3] for r in rows['base'])
            results.append((bd_psnr, bd_ssim, speed))
            print('%-34s BD-rate PSNR-Y %+6.2f %%  SSIM %+6.2f %%  speed %.3f  kbps base %s test %s' % (
                name, bd_psnr, bd_ssim, speed, ' '.join('%.1f' % r[0] for r in rows['base']),
                ' '.join('%.1f' % r[0] for r in rows['test'])))
            sys.stdout.flush()
    n = len(results)
    print('mean over %d clips (%s against %s): BD-rate PSNR-Y %+.2f %%  SSIM %+.2f %%  speed %.3f' % (
        n, args.test, args.base or 'the defaults', sum(r[0] for r in results) / n, sum(r[1] for r in results) / n,
        sum(r[2] for r in results) / n))


if __name__ == '__main__':
    main()
