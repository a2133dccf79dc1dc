#!/usr/bin/env python3
"""peer_rising.py PEER.csv N RATIO RUN.mzXML... > OUT.csv
Writes the peer's features held by N runs or more whose trace rises in every run: within
10 ppm, the apex within 10 s of the feature's rt is at least RATIO times the median of the
trace over 60 s on either side (a scan without a point in the window counts 0). The peer
also makes features of flat background traces, found in every replicate as the background
is; those are no peaks, and a peak-quality model rightly scores them bad. Prints how many
it kept on the standard error. Reads MS1 scans of mzXML (32 or 64 bit, zlib or none)."""
import base64
import bisect
import csv
import re
import statistics
import struct
import sys
import zlib

PPM, APEX_S, AROUND_S = 10.0, 10.0, 60.0


def ms1_scans(path):
    text = open(path, encoding='utf-8', errors='replace').read()
    scans = []
    for block in re.finditer(r'<scan\b(.*?)</peaks>', text, re.S):
        body = block.group(1)
        level = re.search(r'msLevel="(\d+)"', body)
        rt = re.search(r'retentionTime="PT([-\d.eE+]+)S"', body)
        peaks = re.search(r'<peaks([^>]*)>([^<]*)$', body, re.S)
        if not (level and rt and peaks) or level.group(1) != '1':
            continue
        attrs, data = peaks.group(1), peaks.group(2).strip()
        raw = base64.b64decode(data) if data else b''
        if 'zlib' in attrs:
            raw = zlib.decompress(raw)
        wide = 'precision="64"' in attrs
        size = 8 if wide else 4
        order = '<' if 'byteOrder="little"' in attrs else '>'
        values = struct.unpack(order + ('d' if wide else 'f') * (len(raw) // size), raw)
        mz, it = list(values[0::2]), list(values[1::2])
        pairs = sorted(zip(mz, it))
        scans.append((float(rt.group(1)), [p[0] for p in pairs], [p[1] for p in pairs]))
    return scans


def rises(scans, mz, rt, ratio):
    tol = PPM * 1e-6 * mz
    trace = []
    for t, mzs, its in scans:
        if abs(t - rt) > AROUND_S:
            continue
        i = bisect.bisect_left(mzs, mz - tol)
        best = 0.0
        while i < len(mzs) and mzs[i] <= mz + tol:
            best = max(best, its[i])
            i += 1
        trace.append((t, best))
    if not trace:
        return False
    apex = max((y for t, y in trace if abs(t - rt) <= APEX_S), default=0.0)
    return apex >= ratio * max(statistics.median(y for _, y in trace), 1.0)


def main():
    peer, least, ratio, runs = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4:]
    with open(peer, newline='') as f:
        reader = csv.DictReader(f)
        fields = reader.fieldnames
        rows = [r for r in reader if int(r['n']) >= least]
    scans = [ms1_scans(r) for r in runs]
    kept = [r for r in rows if all(rises(s, float(r['mz']), float(r['rt_s']), ratio) for s in scans)]
    writer = csv.DictWriter(sys.stdout, fieldnames=fields)
    writer.writeheader()
    writer.writerows(kept)
    print('%d of %d features rise in every run' % (len(kept), len(rows)), file=sys.stderr)


if __name__ == '__main__':
    main()
