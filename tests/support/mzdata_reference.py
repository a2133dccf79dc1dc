#!/usr/bin/env python3
"""Independent reading of mzData files (standard library only).

Prints, per file: the number of spectra, spectra per MS level, the first and
last retention time in minutes (TimeInMinutes, or a seconds parameter / 60),
the number of points (common length of the two arrays), the sum of the
intensities (each rounded to 32-bit float, summed in double) and the point
counts of the first and last spectrum. Used to produce the constants of
tests/core/mzDataReader_test.cpp.

    python3 tests/support/mzdata_reference.py FILE...
"""
import base64
import struct
import sys
import xml.etree.ElementTree as ET


def decode(data):
    if data is None or not data.get('precision'):
        return []
    width = int(data.get('precision')) // 8
    order = '>' if data.get('endian', 'little') == 'big' else '<'
    raw = base64.b64decode(data.text or '')
    n = len(raw) // width
    values = struct.unpack(order + ('d' if width == 8 else 'f') * n, raw[:n * width])
    return [struct.unpack('f', struct.pack('f', v))[0] for v in values]


def main(paths):
    for path in paths:
        root = ET.parse(path).getroot()
        spectra = root.find('spectrumList').findall('spectrum')
        levels, rts, points, total, counts = {}, [], 0, 0.0, []
        for s in spectra:
            inst = s.find('spectrumDesc/spectrumSettings/spectrumInstrument')
            level = int(inst.get('msLevel', '0')) or 1
            levels[level] = levels.get(level, 0) + 1
            rt = 0.0
            for p in inst.findall('cvParam'):
                name = p.get('name', '').lower()
                if name in ('timeinminutes',):
                    rt = float(p.get('value'))
                elif name in ('timeinseconds', 'time in seconds'):
                    rt = float(p.get('value')) / 60
            rts.append(rt)
            mz = decode(s.find('mzArrayBinary/data'))
            inten = decode(s.find('intenArrayBinary/data'))
            n = min(len(mz), len(inten))
            points += n
            total += sum(inten[:n])
            counts.append(n)
        print(path, 'spectra', len(spectra), 'levels', levels, 'rt %.9g..%.9g' % (rts[0], rts[-1]),
              'points', points, 'sum %.17g' % total, 'first/last', counts[0], counts[-1])


if __name__ == '__main__':
    main(sys.argv[1:])
