#!/usr/bin/env python3
"""peer_misses.py PEER.csv N DEFAULT.mzPeaks SPLIT.mzPeaks UNFILTERED.mzPeaks [CLEAN.csv RISING.csv] [OUT.tsv]

Why the default report misses the robust peer features it misses (those held by N runs or
more, matched within 10 ppm and 30 s as bench/quality_loo.sh matches them). Three reports of
the same runs and model: DEFAULT (default settings), SPLIT (-q 0 -b 0: nothing cut by
quality) and UNFILTERED (-q 0 -b 0 -z 0 -w 0: nor by signal to baseline or the points
above the baseline). A miss is
  - "quality": a group of SPLIT holds it: the model scored its best peak below the cut;
  - "signal filter (...)": only a group of UNFILTERED holds it (which filter its peaks fail);
  - "outside 10 ppm / 30 s": a group of UNFILTERED lies within 20 ppm and 60 s only;
  - "no group": none does (no peak there, or one no group holds).
With CLEAN.csv (the peer's features without satellites, bench/peer_satellites.py) and
RISING.csv (of those, the ones whose trace rises in every run, bench/peer_rising.py) each
miss is also a satellite, a feature of a flat trace or a rising one. Prints the table of
counts and, for the quality cuts, the medians of the best peaks' figures against those of
the groups the default report holds; OUT.tsv gets one line per miss."""
import bisect
import collections
import csv
import statistics
import sys
import xml.etree.ElementTree as ET

FIGURES = ['quality', 'width', 'signalBaselineRatio', 'gaussFitR2', 'symmetry', 'noNoiseFraction',
           'peakAreaFractional', 'groupOverlapFrac', 'peakRank', 'peakIntensity', 'noNoiseObs']


def groups(path):
    """(median m/z, median rt in s, peaks) of every top-level group, by m/z."""
    root = ET.parse(path).getroot()
    out = []
    for g in root.find('PeakGroups') or []:
        if g.tag != 'PeakGroup':
            continue
        peaks = [p.attrib for p in g if p.tag == 'Peak']
        if peaks:
            out.append((statistics.median(float(p['peakMz']) for p in peaks),
                        statistics.median(float(p['rt']) for p in peaks) * 60, peaks))
    out.sort(key=lambda t: t[0])
    return out, [g[0] for g in out]


def near(report, mz, rt, ppm=10.0, rt_s=30.0):
    G, keys = report
    tol = ppm * mz / 1e6
    i = bisect.bisect_left(keys, mz - tol)
    hits = []
    while i < len(G) and G[i][0] <= mz + tol:
        if abs(G[i][1] - rt) <= rt_s:
            hits.append(G[i])
        i += 1
    return hits


def best_peak(hits):
    group = max(hits, key=lambda g: max(float(p['quality']) for p in g[2]))
    return max(group[2], key=lambda p: float(p['quality']))


def key(mz, rt):
    return (round(mz, 4), round(rt, 1))


def keys_of(path):
    return {key(float(r['mz']), float(r['rt_s'])) for r in csv.DictReader(open(path))}


def main(argv):
    if len(argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    least = int(argv[2])
    default, split, unfiltered = (groups(p) for p in argv[3:6])
    rest = argv[6:]
    clean = rising = None
    if len(rest) >= 2 and rest[0].endswith('.csv') and rest[1].endswith('.csv'):
        clean, rising = keys_of(rest[0]), keys_of(rest[1])
        rest = rest[2:]
    out = rest[0] if rest else None
    features = [(float(r['mz']), float(r['rt_s'])) for r in csv.DictReader(open(argv[1]))
                if int(r['n']) >= least]

    def kind(mz, rt):
        if clean is None:
            return 'all'
        k = key(mz, rt)
        return 'satellite' if k not in clean else ('rising' if k in rising else 'flat')

    misses, held = [], []
    for mz, rt in features:
        hits = near(default, mz, rt)
        if hits:
            held.append(best_peak(hits))
            continue
        peak, detail = None, ''
        hits = near(split, mz, rt)
        if hits:
            why = 'quality'
            peak = best_peak(hits)
        else:
            hits = near(unfiltered, mz, rt)
            if hits:
                peaks = hits[0][2]
                fails = []
                if max(float(p['noNoiseObs']) for p in peaks) < 3:
                    fails.append('points above baseline < 3')
                if max(float(p['signalBaselineRatio']) for p in peaks) < 2:
                    fails.append('signal/baseline < 2')
                if max(float(p['peakIntensity']) for p in peaks) < 100:
                    fails.append('intensity < 100')
                why = 'signal filter (%s)' % (', '.join(fails) or 'another group there')
                peak = best_peak(hits)
            else:
                wide = near(unfiltered, mz, rt, 20.0, 60.0)
                if wide:
                    why = 'outside 10 ppm / 30 s'
                    detail = '%.1f ppm, %.1f s' % ((wide[0][0] - mz) / mz * 1e6, wide[0][1] - rt)
                else:
                    why = 'no group'
        misses.append((why, kind(mz, rt), mz, rt, detail, peak))

    kinds = ['all'] if clean is None else ['rising', 'flat', 'satellite']
    counts = collections.Counter((m[0], m[1]) for m in misses)
    whys = sorted({m[0] for m in misses}, key=lambda w: -sum(counts[(w, k)] for k in kinds))
    print('%d robust features (in %d runs or more), %d held, %d missed' %
          (len(features), least, len(held), len(misses)))
    print('%-48s' % 'why missed' + ''.join('%10s' % k for k in kinds) + ('%10s' % 'all' if len(kinds) > 1 else ''))
    for w in whys:
        row = [counts[(w, k)] for k in kinds]
        print('%-48s' % w + ''.join('%10d' % c for c in row) + ('%10d' % sum(row) if len(kinds) > 1 else ''))
    cut = [m[5] for m in misses if m[0] == 'quality']
    if cut and held:
        print('best peaks: %-20s %12s %12s' % ('figure (median)', 'quality cut', 'held'))
        for f in FIGURES:
            print('            %-20s %12.4g %12.4g' % (f, statistics.median(float(p[f]) for p in cut),
                                                    statistics.median(float(p[f]) for p in held)))
    if out:
        with open(out, 'w', newline='') as o:
            w = csv.writer(o, delimiter='\t')
            w.writerow(['why', 'kind', 'mz', 'rt_s', 'detail'] + FIGURES)
            for why, k, mz, rt, detail, p in misses:
                w.writerow([why, k, '%.5f' % mz, '%.1f' % rt, detail] + [p[f] if p else '' for f in FIGURES])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
