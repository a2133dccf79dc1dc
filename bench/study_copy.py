#!/usr/bin/env python3
"""Write a perturbed copy of a plain mzXML run (as cdf2mzxml.py writes them).

Every intensity is multiplied by SCALE and every retention time shifted by
SHIFT seconds, so that copies of one run are not alike; the m/z values stay.
Prints the number of m/z-intensity pairs written.

usage: study_copy.py IN.mzXML OUT.mzXML SCALE SHIFT
"""
import base64
import os
import re
import struct
import sys

PEAKS = re.compile(r'(<peaks precision="32" byteOrder="network" pairOrder="m/z-int">)([^<]*)(</peaks>)')
RT = re.compile(r'retentionTime="PT([0-9.eE+-]+)S"')
RANGE = re.compile(r'(startTime|endTime)="PT([0-9.eE+-]+)S"')


def main(src, dst, scale, shift):
    text = open(src, encoding='ascii').read()
    pairs = 0

    def peaks(m):
        nonlocal pairs
        raw = base64.b64decode(m.group(2))
        values = list(struct.unpack('>%df' % (len(raw) // 4), raw))
        values[1::2] = [v * scale for v in values[1::2]]
        pairs += len(values) // 2
        return m.group(1) + base64.b64encode(struct.pack('>%df' % len(values), *values)).decode('ascii') + m.group(3)

    text = PEAKS.sub(peaks, text)
    text = RT.sub(lambda m: 'retentionTime="PT%.4fS"' % (float(m.group(1)) + shift), text)
    text = RANGE.sub(lambda m: '%s="PT%gS"' % (m.group(1), float(m.group(2)) + shift), text)
    tmp = dst + '.part'
    with open(tmp, 'w', encoding='ascii') as f:
        f.write(text)
    os.replace(tmp, dst)
    print(pairs)


if __name__ == '__main__':
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))
