#!/usr/bin/env python3
"""Independent reading of mzXML files (standard library only).

Prints, per file, the figures the C++ tests check: number of scans with peak
data, scans per MS level, first and last retention time (minutes), points kept
(both m/z and intensity above 0), the sum of the kept intensities (each
rounded to 32-bit float, summed in double) and the point count of the first
and last scan. Used once to produce the constants of tests/core/mzXMLRealFiles_test.cpp.

    python3 tests/support/mzxml_reference.py FILE...
"""
import base64
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib


def local(tag):
    return tag.rsplit('}', 1)[-1]


def duration_seconds(text):
    m = re.fullmatch(r'\s*-?P(?:(\d+(?:\.\d*)?)D)?(?:T(?:(\d+(?:\.\d*)?)H)?(?:(\d+(?:\.\d*)?)M)?(?:(\d+(?:\.\d*)?)S)?)?\s*', text)
    if not m:
        return float(text)
    d, h, mi, s = (float(g) if g else 0.0 for g in m.groups())
    return d * 86400 + h * 3600 + mi * 60 + s


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def read(path):
    root = ET.parse(path).getroot()
    levels = {}
    rts = []
    points = 0
    total = 0.0
    counts = []
    for el in root.iter():
        if local(el.tag) != 'scan':
            continue
        peaks = None
        for child in el:
            if local(child.tag) == 'peaks':
                peaks = child
                break
        if peaks is None or not (peaks.text or ''):
            continue
        level = int(el.get('msLevel', '1') or 1)
        if level <= 0:
            level = 1
        levels[level] = levels.get(level, 0) + 1
        rts.append(duration_seconds(el.get('retentionTime', '0')) / 60.0)
        raw = base64.b64decode(''.join(peaks.text.split()))
        if (peaks.get('compressionType') or 'none') == 'zlib':
            raw = zlib.decompress(raw)
        width = int(peaks.get('precision', '32')) // 8
        order = '>' if (peaks.get('byteOrder') or 'network').startswith('network') else '<'
        fmt = order + ('d' if width == 8 else 'f') * (len(raw) // width)
        values = struct.unpack(fmt, raw[:len(raw) // width * width])
        kept = 0
        for i in range(0, len(values) - 1, 2):
            mz, inten = values[i], values[i + 1]
            if mz > 0 and inten > 0:
                kept += 1
                total += f32(inten)
        counts.append(kept)
        points += kept
    return {
        'scans': len(counts),
        'levels': dict(sorted(levels.items())),
        'firstRt': rts[0] if rts else 0.0,
        'lastRt': rts[-1] if rts else 0.0,
        'points': points,
        'intensitySum': total,
        'firstScanPoints': counts[0] if counts else 0,
        'lastScanPoints': counts[-1] if counts else 0,
    }


if __name__ == '__main__':
    for p in sys.argv[1:]:
        r = read(p)
        lv = r['levels']
        print('{"%s", %d, %d, %d, %.9g, %.9g, %d, %.17g, %d, %d},' % (
            p.split('/shared/data/')[-1], r['scans'], lv.get(1, 0), lv.get(2, 0),
            r['firstRt'], r['lastRt'], r['points'], r['intensitySum'],
            r['firstScanPoints'], r['lastScanPoints']))
