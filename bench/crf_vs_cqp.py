#!/usr/bin/env python3
"""CRF against constant QP: encodes every Y4M clip of a folder with --crf F for each rate factor and with
--qp N for each QP, and prints per clip the bits at each F (which must fall as F rises), the BD-rate of the
CRF curve against the CQP curve (PSNR-Y; negative: CRF needs fewer bits for the same quality) and the mean
over the clips. One CSV per clip and mode (kbps,psnr_y,fps) goes to --out.

usage: crf_vs_cqp.py CLIP_DIR [--crf F ...] [--qp N ...] [--struct ldp-b] [--frames N] [--extra="OPTS"]
                     [--jobs N] [--zolt PATH] [--out DIR] [--bdrate PATH] [--cqp-from DIR]
The QPs default to the rate factors. Encodes, points and PSNR are those of rd_sweep.py.
"""
import argparse
import concurrent.futures
import glob
import importlib.util
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import rd_sweep  # noqa: E402


def load_bdrate(path):
    found = importlib.util.spec_from_file_location('bdrate', path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def write_csv(path, rows):
    with open(path, 'w') as f:
        f.write('kbps,psnr_y,fps\n')
        for kbps, mean, fps in rows:
            f.write('%.3f,%.4f,%.2f\n' % (kbps, mean, fps))


def read_csv(path):
    with open(path) as f:
        return [tuple(float(v) for v in line.split(',')) for line in f.read().split('\n')[1:] if line]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('clips')
    ap.add_argument('--crf', nargs='+', type=float, default=[18, 24, 30, 36])
    ap.add_argument('--qp', nargs='+', type=int, help='CQP points (default: the rate factors)')
    ap.add_argument('--zolt', default=os.path.join(HERE, '..', 'build', 'zolt'))
    ap.add_argument('--out', default='crf_vs_cqp')
    ap.add_argument('--frames', type=int, default=0)
    ap.add_argument('--struct', default='ldp-b', choices=sorted(rd_sweep.STRUCTURES))
    ap.add_argument('--extra', default='', help='further zolt options, for both modes')
    ap.add_argument('--jobs', type=int, default=1, help='encodes run at once')
    ap.add_argument('--cqp-from', help='read the CQP points from the CSVs of an earlier run in this folder')
    ap.add_argument('--bdrate', default=os.path.join(HERE, '..', '..', 'shared', 'bench', 'bdrate.py'),
                    help='the BD-rate tool (default: ../shared/bench/bdrate.py beside the tree)')
    args = ap.parse_args()
    qps = args.qp or [int(round(f)) for f in args.crf]
    if not os.path.exists(args.bdrate):
        sys.exit('no BD-rate tool at %s (--bdrate)' % args.bdrate)
    bdrate = load_bdrate(args.bdrate)
    clips = sorted(glob.glob(os.path.join(args.clips, '*.y4m')))
    if not clips:
        sys.exit('no .y4m clips in ' + args.clips)
    os.makedirs(args.out, exist_ok=True)

    points = [('crf', ['--crf', '%g' % f]) for f in args.crf]
    if not args.cqp_from:
        points += [('cqp', ['--qp', str(q)]) for q in qps]
    results = []
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        jobs = {(clip, tuple(rc)): pool.submit(rd_sweep.measure, args, clip, 0, work, rc)
                for clip in clips for _, rc in points}
        for clip in clips:
            name = os.path.splitext(os.path.basename(clip))[0]
            rows = {mode: [jobs[(clip, tuple(rc))].result() for m, rc in points if m == mode]
                    for mode in ('crf', 'cqp')}
            if args.cqp_from:
                rows['cqp'] = read_csv(os.path.join(args.cqp_from, name + '_cqp.csv'))
            for mode in rows:
                write_csv(os.path.join(args.out, '%s_%s.csv' % (name, mode)), rows[mode])
            kbps = [r[0] for r in rows['crf']]
            monotonic = all(a > b for a, b in zip(kbps, kbps[1:]))
            bd = bdrate.bd_rate([r[:2] for r in rows['cqp']], [r[:2] for r in rows['crf']], 'cubic')
            results.append((name, bd, monotonic))
            print('%-34s BD-rate %+6.2f %%  crf kbps %s%s  cqp kbps %s' % (
                name, bd, ' '.join('%.1f' % k for k in kbps), '' if monotonic else ' (NOT FALLING)',
                ' '.join('%.1f' % r[0] for r in rows['cqp'])))
            sys.stdout.flush()
    print('mean BD-rate of CRF %s against CQP %s over %d clips: %+.2f %%' % (
        '/'.join('%g' % f for f in args.crf), '/'.join(map(str, qps)), len(results),
        sum(r[1] for r in results) / len(results)))
    if not all(r[2] for r in results):
        sys.exit('bits do not fall as the rate factor rises on: ' + ', '.join(r[0] for r in results if not r[2]))


if __name__ == '__main__':
    main()
