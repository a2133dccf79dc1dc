#!/usr/bin/env python3
"""peer_satellites.py PEER.csv OUT.csv
Writes the peer's features (tools/peer_labels/*.csv) without their satellites: a feature
within 0.15 m/z (farther than 20 ppm) of one at least 20 times as strong whose apex lies
within 5 s, the ringing and shoulders that Fourier-transform instruments put beside a
strong ion. Prints how many it dropped."""
import bisect
import csv
import sys

REACH, RATIO, RT_S, LEAST_PPM = 0.15, 20.0, 5.0, 20.0

with open(sys.argv[1], newline='') as f:
    reader = csv.DictReader(f)
    fields = reader.fieldnames
    rows = list(reader)
rows.sort(key=lambda r: float(r['mz']))
mz = [float(r['mz']) for r in rows]
rt = [float(r['rt_s']) for r in rows]
it = [float(r['it']) for r in rows]
kept = []
for k, r in enumerate(rows):
    i = bisect.bisect_left(mz, mz[k] - REACH)
    satellite = False
    while i < len(rows) and mz[i] <= mz[k] + REACH:
        if (abs(rt[i] - rt[k]) <= RT_S and it[i] >= RATIO * it[k] and
                abs(mz[i] - mz[k]) > LEAST_PPM * 1e-6 * mz[k]):
            satellite = True
            break
        i += 1
    if not satellite:
        kept.append(r)
with open(sys.argv[2], 'w', newline='') as f:
    writer = csv.DictWriter(f, fieldnames=fields)
    writer.writeheader()
    writer.writerows(kept)
print('%d of %d features are satellites of stronger ions' % (len(rows) - len(kept), len(rows)))
