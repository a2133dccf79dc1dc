#!/usr/bin/env python3
"""peer_neighbours.py MISSES.tsv RUN... [OUT.tsv]

For the robust peer features that the grouping misses (bench/peer_misses.py's OUT.tsv, lines
"outside 10 ppm / 30 s" and "no group"), the ion beside each in the runs: in the scans within
15 s of the feature's rt, the scans holding a centroid within 5 ppm of the feature's m/z,
how many of them also hold a second centroid 5 to 40 ppm from it (two centroids of one
spectrum: two ions, where a centroid that steps between values gives one per spectrum),
and the median distance (ppm) and intensity ratio of the strongest such neighbour. Prints the
counts by why and kind (peer_misses.py's), the spread of the distances and ratios, and with
OUT.tsv one line per miss."""
import csv
import collections
import statistics
import sys

from peer_rising import ms1_scans

OWN_PPM, NEAR_PPM, RT_S = 5.0, 40.0, 15.0
WHYS = ('outside 10 ppm / 30 s', 'no group')


def centroids(scan, mz, ppm):
    """The (m/z, intensity) points of a scan (sorted by m/z) within ppm of mz."""
    mzs, its = scan[1], scan[2]
    tol = mz * ppm / 1e6
    lo, hi = 0, len(mzs)
    while lo < hi:
        mid = (lo + hi) // 2
        if mzs[mid] < mz - tol:
            lo = mid + 1
        else:
            hi = mid
    out = []
    while lo < len(mzs) and mzs[lo] <= mz + tol:
        out.append((mzs[lo], its[lo]))
        lo += 1
    return out


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    runs = [a for a in argv[2:] if not a.endswith('.tsv')]
    out = next((a for a in argv[2:] if a.endswith('.tsv')), None)
    misses = [r for r in csv.DictReader(open(argv[1]), delimiter='\t') if r['why'] in WHYS]
    scans = []
    for run in runs:
        scans.extend(ms1_scans(run))  # rt in seconds, points by m/z
    lines, counts, apart, ratios = [], collections.Counter(), [], []
    for r in misses:
        mz, rt = float(r['mz']), float(r['rt_s'])
        own = both = 0
        distances, heights = [], []
        for scan in scans:
            if abs(scan[0] - rt) > RT_S:
                continue
            near = centroids(scan, mz, NEAR_PPM)
            mine = [p for p in near if abs(p[0] - mz) / mz * 1e6 <= OWN_PPM]
            if not mine:
                continue
            own += 1
            point = max(mine, key=lambda p: p[1])
            others = [p for p in near if abs(p[0] - point[0]) / mz * 1e6 > OWN_PPM]
            if others:
                both += 1
                other = max(others, key=lambda p: p[1])
                distances.append((other[0] - mz) / mz * 1e6)
                heights.append(other[1] / point[1])
        together = own > 0 and both >= 0.8 * own
        counts[(r['why'], r['kind'], together)] += 1
        if distances:
            apart.append(abs(statistics.median(distances)))
            ratios.append(statistics.median(heights))
        lines.append([r['why'], r['kind'], r['mz'], r['rt_s'], own, both,
                      '%.1f' % statistics.median(distances) if distances else '',
                      '%.2f' % statistics.median(heights) if heights else ''])
    print('%d grouping misses; scans with the feature and a second centroid 5-40 ppm away' % len(misses))
    print('%-24s %-10s %22s %10s' % ('why missed', 'kind', 'in 80% of its scans', 'fewer'))
    for why in WHYS:
        for kind in sorted({k for (w, k, _) in counts if w == why}):
            print('%-24s %-10s %22d %10d' % (why, kind, counts[(why, kind, True)], counts[(why, kind, False)]))
    if apart:
        q = statistics.quantiles(apart, n=4) if len(apart) > 1 else apart * 3
        print('neighbour distance (ppm): quartiles %.1f %.1f %.1f, %.1f to %.1f' % (q[0], q[1], q[2], min(apart), max(apart)))
        print('neighbour / feature intensity: below 1: %d, 1-3: %d, 3-20: %d, 20 or more: %d' %
              (sum(x < 1 for x in ratios), sum(1 <= x < 3 for x in ratios), sum(3 <= x < 20 for x in ratios),
               sum(x >= 20 for x in ratios)))
    if out:
        with open(out, 'w', newline='') as o:
            w = csv.writer(o, delimiter='\t')
            w.writerow(['why', 'kind', 'mz', 'rt_s', 'scans', 'scans_with_neighbour', 'neighbour_ppm',
                        'neighbour_ratio'])
            w.writerows(lines)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
