#!/usr/bin/env python3
"""feature_csv.py IN.featureXML OUT.csv: the features of one run in the columns of a linked
set's peer.csv (mz, rt_s, n = 1, it, mzspread_ppm = 0, rtspread_s = 0): the feature linker
needs two runs or more, so a single run's features are written from the finder's file."""
import csv, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
w = csv.writer(open(sys.argv[2], 'w', newline=''))
w.writerow(['mz', 'rt_s', 'n', 'it', 'mzspread_ppm', 'rtspread_s'])
rows = []
for f in root.iter('featureList'):
    for e in f.findall('feature'):
        pos = {p.get('dim'): float(p.text) for p in e.findall('position')}
        rows.append((pos['1'], pos['0'], float(e.find('intensity').text)))
for mz, rt, it in sorted(rows):
    w.writerow(['%.5f' % mz, '%.2f' % rt, 1, '%.1f' % it, '0.0', '0.0'])
