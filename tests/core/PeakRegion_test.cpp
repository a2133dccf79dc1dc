// Manual integration of a retention-time range over small traces: which
// points a peak spans, where its apex is, and the group built over several
// traces.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "Compound.h"
#include "EIC.h"
#include "PeakRegion.h"
#include "mzSample.h"

namespace {

// A trace with rt 0.1 minutes apart (from 1.0), m/z 200 + index / 1000, on a
// zero baseline
EIC trace(const std::vector<float>& intensities) {
    // The spline is computed before the baseline is filled in, so the zeros assigned last are what
    // the integration sees. Scan numbers start at 10, so a scan number can't be mistaken for a
    // position: point 2 carries scan 12.
    EIC e;
    const std::size_t n = intensities.size();
    e.intensity = intensities;
    for (std::size_t i = 0; i < n; ++i) {
        e.rt.push_back(1.0f + 0.1f * static_cast<float>(i));
        e.mz.push_back(200.0f + 0.001f * static_cast<float>(i));
        e.scannum.push_back(static_cast<int>(i) + 10);
    }
    e.totalIntensity = std::accumulate(intensities.begin(), intensities.end(), 0.0f);
    e.computeSpline(1);
    e.baseline.assign(n, 0.0f);
    return e;
}

// Both ends are inclusive, as a peak's minpos and maxpos are, so from == to gives the value of
// that one point.
float sum(const std::vector<float>& v, int from, int to) {
    float s = 0;
    for (int i = from; i <= to; ++i) s += v[static_cast<std::size_t>(i)];
    return s;
}

}  // namespace

TEST(PeakRegion, PeaksSpanThePointsOfTheRangeWithTheFirstHighestAsApex) {
    const std::vector<float> rising = {1, 4, 9, 4, 2, 1};
    const std::vector<float> topFirst = {9, 5, 2, 1, 0, 0};
    const std::vector<float> tie = {0, 3, 7, 7, 3, 0};
    const std::vector<float> flat = {0, 0, 0, 0, 5, 5};
    struct Case {
        const char* what;
        std::vector<float> y;
        int from, to;  // the range: rt of these points
        // When this is false the three positions after it are never compared.
        bool found;
        int minpos, maxpos, pos;
    } cases[] = {
        {"inside the trace", rising, 1, 4, true, 1, 4, 2},
        {"from the first point, apex later", rising, 0, 3, true, 0, 3, 2},
        {"apex on the first point", topFirst, 0, 2, true, 0, 2, 0},
        {"the first point alone", topFirst, 0, 0, true, 0, 0, 0},
        {"apex on the last point", rising, 3, 5, true, 3, 5, 3},
        {"equal tops: the first wins", tie, 1, 4, true, 1, 4, 2},
        {"only zero intensities", flat, 0, 3, false, 0, 0, 0},
    };
    // Each case gets a fresh trace and peak, so no result carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EIC e = trace(c.y);
        Peak peak;
        peak.peakIntensity = -1;  // untouched when nothing is found
        // The bounds are the rt values of the end points themselves, so the case holds only if
        // both ends of the range are inclusive. In the last-point case the range 3 to 5 leaves out
        // the 9 at point 2, and the apex is the 4 at point 3.
        const bool found = integrateEicRegion(e, e.rt[static_cast<std::size_t>(c.from)],
                                              e.rt[static_cast<std::size_t>(c.to)], 199.0f, 201.0f, peak);
        ASSERT_EQ(found, c.found);
        if (!found) {
            EXPECT_EQ(peak.peakIntensity, -1);
            continue;
        }
        EXPECT_EQ(peak.minpos, c.minpos);
        EXPECT_EQ(peak.maxpos, c.maxpos);
        EXPECT_EQ(peak.pos, c.pos);
        EXPECT_EQ(peak.eic, &e);
        EXPECT_FLOAT_EQ(peak.peakIntensity, c.y[static_cast<std::size_t>(c.pos)]);
        // The area is the plain sum over the span, edges included: points 1 to 4 of the rising
        // trace give 4 + 9 + 4 + 2 = 19.
        EXPECT_FLOAT_EQ(peak.peakArea, sum(c.y, c.minpos, c.maxpos));
        EXPECT_FLOAT_EQ(peak.rt, e.rt[static_cast<std::size_t>(c.pos)]);
        EXPECT_FLOAT_EQ(peak.rtmin, e.rt[static_cast<std::size_t>(c.minpos)]);
        EXPECT_FLOAT_EQ(peak.rtmax, e.rt[static_cast<std::size_t>(c.maxpos)]);
        EXPECT_FLOAT_EQ(peak.peakMz, e.mz[static_cast<std::size_t>(c.pos)]);
        EXPECT_EQ(peak.scan, c.pos + 10);
        // The details ran: the m/z window is that of the points, not the one passed in
        EXPECT_FLOAT_EQ(peak.mzmin, e.mz[static_cast<std::size_t>(c.minpos)]);
        EXPECT_FLOAT_EQ(peak.mzmax, e.mz[static_cast<std::size_t>(c.maxpos)]);
    }
}

TEST(PeakRegion, RangesThatHoldNoPointFindNothing) {
    EIC e = trace({1, 4, 9, 4, 2, 1});
    // The trace runs from rt 1.0 to 1.5. The ranges end before it, start after it, fall between
    // the points at 1.2 and 1.3, and run backwards with rtmin above rtmax.
    const struct {
        float rtmin, rtmax;
    } ranges[] = {{0.0f, 0.95f}, {1.51f, 9.0f}, {1.21f, 1.29f}, {1.4f, 1.1f}};
    for (const auto& r : ranges) {
        Peak peak;
        EXPECT_FALSE(integrateEicRegion(e, r.rtmin, r.rtmax, 0, 0, peak)) << r.rtmin << " " << r.rtmax;
    }
    // A trace with no points must return false even for a wide range.
    EIC empty;
    Peak peak;
    EXPECT_FALSE(integrateEicRegion(empty, 0, 100, 0, 0, peak));
}

TEST(PeakRegion, ATraceWithoutBaselineKeepsTheRangesOwnValues) {
    EIC e = trace({1, 4, 9, 4, 2, 1});
    // Without a baseline the peak still gets its positions and area, but its rt and m/z limits
    // stay as passed in. The bounds lie between points to show this: rtmin stays 1.05, though the
    // first point inside is at 1.1.
    e.baseline.clear();
    Peak peak;
    ASSERT_TRUE(integrateEicRegion(e, 1.05f, 1.45f, 199.5f, 200.5f, peak));
    EXPECT_EQ(peak.minpos, 1);
    EXPECT_EQ(peak.maxpos, 4);
    EXPECT_EQ(peak.pos, 2);
    EXPECT_FLOAT_EQ(peak.peakArea, 19.0f);
    EXPECT_FLOAT_EQ(peak.rtmin, 1.05f);
    EXPECT_FLOAT_EQ(peak.rtmax, 1.45f);
    EXPECT_FLOAT_EQ(peak.mzmin, 199.5f);
    EXPECT_FLOAT_EQ(peak.mzmax, 200.5f);
}

TEST(PeakRegion, AGroupTakesOnePeakPerTraceWithPointsInTheRange) {
    mzSample a, b, c;
    a.sampleName = "a";
    b.sampleName = "b";
    c.sampleName = "c";
    // The range 1.0 to 1.2 covers points 0 to 2. This trace adds up to 8 + 6 + 3 = 17, and the
    // next to 0 + 2 + 4 = 6 with its apex on the 4, since the 12 at rt 1.3 is outside.
    EIC first = trace({8, 6, 3, 1, 0, 0});   // its top is its first point
    EIC second = trace({0, 2, 4, 12, 5, 1});  // its top lies past the range
    EIC late = trace({0, 0, 0, 0, 0, 0});     // nothing but zeros
    first.sample = &a;
    second.sample = &b;
    late.sample = &c;
    Compound compound("id1", "name", "C6H12O6", 0);
    mzSlice slice(199.9f, 200.1f, 0.5f, 2.0f);
    slice.compound = &compound;
    slice.srmId = "srm 1";

    PeakGroup group;
    group.groupId = 7;
    group.label = 'g';
    group.peaks.push_back(Peak());  // a previous integration's peak goes
    // The null entry is skipped and the all-zero trace yields no peak, so four entries give two
    // peaks, in the order of the traces.
    integrateRegion({&first, nullptr, &second, &late}, 1.0f, 1.2f, slice, group);

    ASSERT_EQ(group.peaks.size(), 2u);
    EXPECT_EQ(group.peaks[0].sample, &a);
    EXPECT_EQ(group.peaks[0].pos, 0);
    EXPECT_FLOAT_EQ(group.peaks[0].peakArea, 17.0f);
    EXPECT_EQ(group.peaks[1].sample, &b);
    EXPECT_EQ(group.peaks[1].pos, 2);
    EXPECT_FLOAT_EQ(group.peaks[1].peakArea, 6.0f);
    // Each peak takes its groupNum from the groupId, which therefore has to survive the clearing
    // of the group.
    for (const Peak& p : group.peaks) EXPECT_EQ(p.groupNum, 7);
    EXPECT_EQ(group.compound, &compound);
    EXPECT_EQ(group.srmId, "srm 1");
    EXPECT_EQ(group.label, 'g');  // cleared as PeakGroup::clear clears
    EXPECT_EQ(group.groupId, 7);
    // The statistics are those of the two peaks
    EXPECT_FLOAT_EQ(group.maxIntensity, 8.0f);
    EXPECT_FLOAT_EQ(group.minRt, 1.0f);
    EXPECT_FLOAT_EQ(group.maxRt, 1.2f);
    EXPECT_GT(group.meanMz, 199.9f);

    // A range over no trace's points leaves an empty group
    integrateRegion({&first, &second}, 5.0f, 6.0f, slice, group);
    EXPECT_TRUE(group.peaks.empty());
}
