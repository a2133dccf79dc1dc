/*
 * Checks how a group of peaks sums itself up, scores the retention-time overlap of its peaks,
 * thins them to one per sample, fills in missing ones from traces, and keeps its tree of child
 * groups linked through copies and moves. Small groups are built by hand from makePeak or
 * groupWithChildren and compared with known numbers. The overlap code is held against a plain
 * pairwise calculation written here, bit for bit for the fractions themselves and as upper and
 * lower limits for the cheaper bounds. Random inputs come from generators with fixed seeds, so a
 * failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Compound.h"
#include "EIC.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "mzSample.h"

namespace {

// The bounds are stored as given, with no check of their order, so tests can pass inverted,
// infinite or NaN ranges. The default position is nonzero on purpose: when all positions are 0,
// groupStatistics takes its means from the strongest peak instead of averaging.
Peak makePeak(float rt, float rtmin, float rtmax, float intensity, mzSample* sample = nullptr, int pos = 5) {
    Peak p;
    p.pos = pos;
    p.rt = rt;
    p.rtmin = rtmin;
    p.rtmax = rtmax;
    p.peakIntensity = intensity;
    p.baseMz = 100.0f;
    p.mzmin = 99.99f;
    p.mzmax = 100.01f;
    p.sample = sample;
    return p;
}

// Every child of g (recursively) points at the group that holds it.
void expectParentsRight(const PeakGroup& g) {
    // Parents are compared by address, so a group copied or moved without repointing its children
    // fails here even when its contents are equal.
    for (const PeakGroup& child : g.children) {
        EXPECT_EQ(child.parent, &g);
        expectParentsRight(child);
    }
}

// Builds a tree of three levels: the group with one peak, its labelled children, and one
// grandchild under each child. The parent pointers set here refer to the local group, so the
// result is right for the caller only because PeakGroup repoints its children whenever it is
// copied or moved.
PeakGroup groupWithChildren(int id, int childCount) {
    PeakGroup g;
    g.groupId = id;
    g.peaks.push_back(makePeak(1.0f, 0.9f, 1.1f, 100.0f));
    for (int c = 0; c < childCount; ++c) {
        // Adding a child can move the earlier ones to new storage, which changes the address their
        // own grandchildren must point at. The reference below is therefore taken afresh after
        // each addition and not kept across rounds.
        g.children.emplace_back();
        PeakGroup& child = g.children.back();
        child.parent = &g;
        child.tagString = "C13-label-" + std::to_string(c + 1);
        child.isotopeIndex = c + 1;
        child.type = 5;
        child.children.emplace_back();
        child.children.back().parent = &child;
        child.children.back().tagString = "grandchild";
    }
    return g;
}

}  // namespace

TEST(PeakGroup, Defaults) {
    PeakGroup g;
    EXPECT_EQ(g.parent, nullptr);
    EXPECT_EQ(g.compound, nullptr);
    EXPECT_TRUE(g.peaks.empty());
    EXPECT_TRUE(g.children.empty());
    EXPECT_EQ(g.expectedRtDiff, -1.0f);
    // The default rank is the largest signed 32-bit value, 2^31 - 1, so a group not yet ranked
    // sorts behind ranked ones in ascending order.
    EXPECT_EQ(g.groupRank, 2147483647u);
    EXPECT_EQ(g.label, 0);
    EXPECT_EQ(g.groupId, 0);
    EXPECT_EQ(g.meanMz, 0.0f);
    EXPECT_EQ(g.maxIntensity, 0.0f);
    EXPECT_EQ(g.type, 0);
    // With no compound, tag or SRM id, the name falls back to the group id, here 0.
    EXPECT_EQ(g.getName(), "0");
}

// Without peaks, the maximum, the sample count and the earliest rt go back to 0, while the mean
// rt, mean m/z and blank mean keep what was stored. A group whose peaks are absent thus does not
// lose its place in rt and m/z.
TEST(PeakGroup, StatisticsWithoutPeaksKeepMeans) {
    PeakGroup g;
    g.meanRt = 3;
    g.meanMz = 200;
    g.blankMean = 7;
    g.maxIntensity = 9;
    g.sampleCount = 4;
    g.minRt = 1;
    g.groupStatistics();
    EXPECT_EQ(g.maxIntensity, 0.0f);
    EXPECT_EQ(g.sampleCount, 0);
    EXPECT_EQ(g.minRt, 0.0f);
    EXPECT_EQ(g.meanRt, 3.0f);
    EXPECT_EQ(g.meanMz, 200.0f);
    EXPECT_EQ(g.blankMean, 7.0f);
}

// The blank's peak counts towards the figures of the whole group but not towards the sample
// figures. The mean rt is taken over all three peaks, while the sample mean is (100 + 300) / 2 =
// 200 and the blank maximum is 50.
TEST(PeakGroup, Statistics) {
    mzSample a, b, blank;
    blank.isBlank = true;
    PeakGroup g;
    g.peaks.push_back(makePeak(2.0f, 0.0f, 2.5f, 100.0f, &a));  // rtmin 0 does not pin minRt
    g.peaks.push_back(makePeak(2.2f, 1.5f, 2.8f, 300.0f, &b));
    g.peaks.push_back(makePeak(2.1f, 1.8f, 2.4f, 50.0f, &blank));
    // Of these two only 0.9 counts as a good peak. Together with the later quality test, where 0.6
    // also counts, this puts the cut-off somewhere between 0.4 and 0.6.
    g.peaks[0].quality = 0.9f;
    g.peaks[1].quality = 0.4f;
    g.peaks[1].noNoiseObs = 12;
    g.peaks[1].signalBaselineRatio = 8;
    g.peaks[2].fromBlankSample = true;
    g.groupStatistics();

    EXPECT_FLOAT_EQ(g.maxIntensity, 300.0f);
    EXPECT_EQ(g.nonZeroCount, 3);
    // The earliest rt is 1.5 from the second peak: the 0 of the first peak is passed over and 1.8
    // is later.
    EXPECT_FLOAT_EQ(g.minRt, 1.5f);
    EXPECT_FLOAT_EQ(g.maxRt, 2.8f);
    EXPECT_FLOAT_EQ(g.meanRt, (2.0f + 2.2f + 2.1f) / 3.0f);
    EXPECT_FLOAT_EQ(g.meanMz, 100.0f);
    EXPECT_EQ(g.sampleCount, 2);
    EXPECT_FLOAT_EQ(g.sampleMean, 200.0f);
    EXPECT_FLOAT_EQ(g.sampleMax, 300.0f);
    EXPECT_EQ(g.blankSampleCount, 1);
    EXPECT_FLOAT_EQ(g.blankMax, 50.0f);
    EXPECT_EQ(g.goodPeakCount, 1);
    EXPECT_FLOAT_EQ(g.maxQuality, 0.9f);
    EXPECT_EQ(g.maxNoNoiseObs, 12);
    EXPECT_FLOAT_EQ(g.maxSignalBaselineRatio, 8.0f);
}

// With every position 0 the means are those of the peak of intensity 40, rt 3 and m/z 250.
// Averaging both peaks would give 2 and 175.
TEST(PeakGroup, MeansOfTheStrongestPeakWhenAllPositionsAreZero) {
    PeakGroup g;
    g.peaks.push_back(makePeak(1.0f, 0.9f, 1.1f, 10.0f, nullptr, 0));
    g.peaks.push_back(makePeak(3.0f, 2.9f, 3.1f, 40.0f, nullptr, 0));
    g.peaks[1].baseMz = 250.0f;
    g.groupStatistics();
    EXPECT_FLOAT_EQ(g.meanRt, 3.0f);
    EXPECT_FLOAT_EQ(g.meanMz, 250.0f);
}

// A peak's fraction is the sum of the logarithms of its partial overlaps divided by the number of
// peaks. Equal ranges overlap by 1, whose logarithm is 0, so 0 is the best value and partial
// overlaps push it below.
TEST(PeakGroup, OverlapFractions) {
    PeakGroup same;
    same.peaks.push_back(makePeak(1, 1, 3, 10));
    same.peaks.push_back(makePeak(1, 1, 3, 10));
    same.computeOverlapFractions();
    EXPECT_FLOAT_EQ(same.peaks[0].groupOverlapFrac, 0.0f);
    EXPECT_FLOAT_EQ(same.peaks[1].groupOverlapFrac, 0.0f);

    PeakGroup half;
    half.peaks.push_back(makePeak(2, 1, 3, 10));
    half.peaks.push_back(makePeak(3, 2, 4, 10));
    half.computeOverlapFractions();
    // [1,3] and [2,4] overlap by 1/3: ln(1/3) / 2 peaks
    EXPECT_FLOAT_EQ(half.peaks[0].groupOverlapFrac, std::log(1.0f / 3.0f) / 2.0f);
    EXPECT_FLOAT_EQ(half.peaks[1].groupOverlapFrac, std::log(1.0f / 3.0f) / 2.0f);
}

namespace {

// The rt overlap of two peaks as defined: 0 apart, 1 when one lies inside the
// other, else their intersection over their union, in float
float overlapByDefinition(const Peak& a, const Peak& b) {
    const float amin = a.rtmin, amax = a.rtmax, bmin = b.rtmin, bmax = b.rtmax;
    // The comparison is strict, so ranges that only touch get past it. For [1,2] and [2,3] the
    // last line then gives 0 / 2 = 0, the same as for ranges apart.
    if (amin > bmax || bmin > amax) return 0;
    // Must come before the division: two equal zero-width ranges count as one inside the other and
    // give 1, where the quotient would be 0 / 0.
    if ((amin >= bmin && amax <= bmax) || (bmin >= amin && bmax <= amax)) return 1;
    // With a NaN bound the result depends on the order of the arguments, since std::min and
    // std::max return their first argument when a comparison with NaN is false. [1,3] against
    // [NaN,2.5] gives 1.5 / 2 = 0.75, but the other way round the union is NaN and the result is
    // 0. Callers must pass the peak listed first as the first argument.
    const float inter = std::min(amax, bmax) - std::max(amin, bmin);
    const float uni = std::max(amax, bmax) - std::min(amin, bmin);
    return uni > 0 ? inter / uni : 0;
}


// The overlap fractions as defined, pair by pair: every peak against every
// peak (itself included), the log of each overlap strictly between 0 and 1
// added to both, summed in the order of the peaks.
std::vector<float> overlapFractionsByDefinition(const std::vector<Peak>& peaks) {
    // Each peak receives its terms in ascending order of the other peak: first those from earlier
    // peaks, while they are the outer index, then its own row. Float addition depends on order, so
    // changing these loops would change the last bits that the tests compare.
    const std::size_t n = peaks.size();
    std::vector<float> sums(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        // Starting at the peak itself adds nothing: an ordinary range overlaps itself by 1, with
        // logarithm 0, and an inverted one by 0, which is left out.
        for (std::size_t j = i; j < n; ++j) {
            const float x = overlapByDefinition(peaks[i], peaks[j]);
            if (x > 0) {
                const float l = std::log(x);
                sums[i] += l;
                sums[j] += l;
            }
        }
    }
    // The divisor is the number of all peaks and not of partial overlaps, so a single poor overlap
    // weighs less in a larger group.
    for (float& v : sums) v /= static_cast<float>(n);
    return sums;
}

// Peaks of random rt ranges: starts and ends on a grid of `step` (0 for
// any value), a share of them of zero width
std::vector<Peak> randomPeaks(std::mt19937& random, std::size_t n, float step, double zeroWidthShare) {
    // Starts spread over 4 units and widths up to 1.5 give groups with ranges that are apart,
    // nested and partly overlapping.
    std::uniform_real_distribution<float> start(10.0f, 14.0f), width(0.01f, 1.5f);
    std::bernoulli_distribution zeroWidth(zeroWidthShare);
    std::vector<Peak> peaks;
    for (std::size_t k = 0; k < n; ++k) {
        float lo = start(random);
        float hi = zeroWidth(random) ? lo : lo + width(random);
        if (step > 0) {
            // Rounding both ends to the grid makes ties, and it can also close a narrow peak. On a
            // step of 0.25, the range 10.05 to 10.10 becomes 10.0 to 10.0. The maximum makes sure
            // the end never falls before the start.
            lo = std::round(lo / step) * step;
            hi = std::max(lo, std::round(hi / step) * step);
        }
        peaks.push_back(makePeak((lo + hi) / 2, lo, hi, 100.0f));
    }
    return peaks;
}

}  // namespace

// Runs hand-made edge cases first and random groups after them. In both, the fraction of one peak
// alone and the one written for the whole group must match the definition exactly, and the cheaper
// limit and range must enclose it.
TEST(PeakGroup, OverlapFractionsAreThoseOfTheDefinitionBitForBit) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> ranges;
    };
    const std::vector<Case> cases = {
        {"one peak", {{1, 3}}},
        {"one zero-width peak", {{2, 2}}},
        {"equal ranges", {{1, 3}, {1, 3}, {1, 3}}},
        {"nested", {{1, 5}, {2, 3}, {2.5f, 2.75f}}},
        {"disjoint", {{1, 2}, {3, 4}, {5, 6}}},
        {"touching ends", {{1, 2}, {2, 3}, {3, 4}}},
        {"zero-width inside and at the ends", {{1, 3}, {2, 2}, {1, 1}, {3, 3}, {2, 2}}},
        {"partial chain with ties", {{1, 3}, {2, 4}, {2, 4}, {3, 5}, {1, 3}}},
        {"inverted ranges", {{3, 1}, {2, 4}, {0, 5}, {4, 2}}},
        {"a bound not a number", {{1, 3}, {std::nanf(""), 2.5f}, {2, 4}, {2.5f, std::nanf("")}}},
        {"infinite bounds", {{1, std::numeric_limits<float>::infinity()}, {2, 4}, {-std::numeric_limits<float>::infinity(), 3}}},
    };
    for (const Case& c : cases) {
        PeakGroup g;
        for (const auto& r : c.ranges) g.peaks.push_back(makePeak((r.first + r.second) / 2, r.first, r.second, 10));
        const std::vector<float> expected = overlapFractionsByDefinition(g.peaks);
        // One peak's fraction alone, before the group's are written
        for (std::size_t k = 0; k < g.peaks.size(); ++k) {
            const float alone = g.overlapFractionOf(k);
            // Comparing the bytes is stricter than comparing values: it tells 0 from -0, and it
            // can match a NaN with itself, which == never does.
            EXPECT_EQ(std::memcmp(&alone, &expected[k], sizeof(float)), 0)
                << c.name << ", peak " << k << " alone: " << alone << " against " << expected[k];
            // A comparison with NaN is false, so the bound is only checked against a fraction that
            // is a number.
            if (!std::isnan(expected[k])) {
                EXPECT_LE(expected[k], g.overlapFractionLimit(k)) << c.name << ", peak " << k;
            }
            EXPECT_LE(g.overlapFractionLimit(k), 0.0f) << c.name << ", peak " << k;
            // Both start at 1, above any value allowed below. A call that reports success without
            // writing them then fails the checks.
            float low = 1, high = 1;
            // These cases contain NaN and infinite bounds, so the call may answer that it has no
            // range. The random groups further down have finite bounds and must get one.
            if (g.overlapFractionRange(k, low, high) && !std::isnan(expected[k])) {
                EXPECT_LE(low, expected[k]) << c.name << ", peak " << k;
                EXPECT_LE(expected[k], high) << c.name << ", peak " << k;
                EXPECT_LE(high, 0.0f) << c.name << ", peak " << k;
            }
        }
        g.computeOverlapFractions();
        for (std::size_t k = 0; k < g.peaks.size(); ++k)
            EXPECT_EQ(std::memcmp(&g.peaks[k].groupOverlapFrac, &expected[k], sizeof(float)), 0)
                << c.name << ", peak " << k << ": " << g.peaks[k].groupOverlapFrac << " against " << expected[k];
    }

    // Random groups of up to a few hundred peaks, on a coarse grid (many
    // ties and equal ranges), a fine one and none, some of zero width
    std::mt19937 random(45);
    // The sizes run from the smallest pair to 301 and include odd ones, so work done in blocks
    // also leaves remainders.
    for (std::size_t n : {2u, 3u, 17u, 64u, 301u}) {
        for (float step : {0.25f, 0.01f, 0.0f}) {
            PeakGroup g;
            g.peaks = randomPeaks(random, n, step, 0.1);
            const std::vector<float> expected = overlapFractionsByDefinition(g.peaks);
            // groupStatistics has to write the overlap fractions as well, without a separate call
            // to computeOverlapFractions.
            g.groupStatistics();
            int partial = 0, inRange = 0, tighter = 0;
            for (std::size_t k = 0; k < n; ++k) {
                // Counts the peaks with at least one partial overlap that shows in the fraction,
                // so that the larger groups can be shown to test more than zeros.
                partial += expected[k] < 0;
                ASSERT_EQ(std::memcmp(&g.peaks[k].groupOverlapFrac, &expected[k], sizeof(float)), 0)
                    << n << " peaks on grid " << step << ", peak " << k << ": " << g.peaks[k].groupOverlapFrac
                    << " against " << expected[k];
                const float alone = g.overlapFractionOf(k);
                ASSERT_EQ(std::memcmp(&alone, &expected[k], sizeof(float)), 0)
                    << n << " peaks on grid " << step << ", peak " << k << " alone: " << alone << " against "
                    << expected[k];
                const float limit = g.overlapFractionLimit(k);
                ASSERT_LE(expected[k], limit) << n << " peaks on grid " << step << ", peak " << k;
                ASSERT_LE(limit, 0.0f) << n << " peaks on grid " << step << ", peak " << k;
                // Once the fraction is clearly below 0 the limit must be below 0 too; a limit of 0
                // would hold but say nothing. Closer to 0 than 0.01, a limit of 0 is accepted.
                if (expected[k] < -0.01f) {
                    EXPECT_LT(limit, 0.0f) << n << " peaks on grid " << step << ", peak " << k;
                }
                // The range without logarithms holds the fraction, and far
                // more tightly than the limit does
                float low = 1, high = 1;
                // Overwritten bounds are required here: with finite ranges the call has to succeed
                // for every peak.
                ASSERT_TRUE(g.overlapFractionRange(k, low, high)) << n << " peaks on grid " << step << ", peak " << k;
                ASSERT_LE(low, expected[k]) << n << " peaks on grid " << step << ", peak " << k;
                ASSERT_LE(expected[k], high) << n << " peaks on grid " << step << ", peak " << k;
                ASSERT_LE(high, 0.0f) << n << " peaks on grid " << step << ", peak " << k;
                // The upper end may exceed the simple limit by one float step towards 0 at most,
                // which leaves room for rounding. When the limit is 0, the step stays at 0.
                ASSERT_LE(high, std::nextafter(limit, 0.0f)) << n << " peaks on grid " << step << ", peak " << k;
                if (expected[k] < 0) {
                    ++inRange;
                    tighter += high < limit;
                }
            }
            // In groups of 2 or 3 peaks there may be no partial overlap at all, so the counts are
            // only tested on larger ones. There, the range has to beat the limit for more than
            // half of the peaks with a fraction below 0.
            if (n > 10) {
                EXPECT_GT(partial, 0) << n << " peaks on grid " << step;
                EXPECT_GT(tighter, inRange / 2) << n << " peaks on grid " << step;
            }
        }
    }
}

namespace {

// The sums of the log-free bounds (x - 1) / sqrt(x) and 2 (x - 1) / (x + 1)
// over peak k's partial overlaps, in double, without room for rounding
void logFreeBoundsByDefinition(const std::vector<Peak>& peaks, std::size_t k, double& lower, double& upper) {
    // For an overlap x between 0 and 1 the logarithm lies between the two terms. At x = 1/3 they
    // are about -1.155 and exactly -1, with ln x = -1.099 in between. The sums are not yet divided
    // by the number of peaks; the caller does that.
    lower = upper = 0;
    for (std::size_t j = 0; j < peaks.size(); ++j) {
        if (j == k) continue;
        // The peak with the lower index goes first, as in the pairwise definition, because the
        // overlap of a range with a NaN bound depends on the order.
        const float x = overlapByDefinition(peaks[std::min(j, k)], peaks[std::max(j, k)]);
        // Written as a negation so that a NaN overlap is skipped too. An overlap of 1 would add 0
        // to both sums.
        if (!(x > 0) || x == 1) continue;
        const double d = x;
        lower += (d - 1) / std::sqrt(d);
        upper += 2 * (d - 1) / (d + 1);
    }
}

}  // namespace

// The range is taken several other peaks at a time with float sums: it must
// hold the fraction for every position of the peak among the lanes and the
// remainders, for overlaps next to 1 (terms of a few units in the last place),
// slivers of huge ranges (terms of 1e6 and more), bounds not a number or
// infinite, and still be about as tight as the exact log-free bounds.
TEST(PeakGroup, OverlapRangeHoldsTheFractionAtEveryLanePosition) {
    // Each pattern is run at every group size from 2 to 37 and for every peak, so the peak in
    // question falls at each position of a block and of the remainder.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct Pattern {
        const char* name;
        std::function<std::pair<float, float>(std::size_t, std::mt19937&)> range;
    };
    const std::vector<Pattern> patterns = {
        {"next to one", [](std::size_t i, std::mt19937&) {
             // Each range a float later at both ends than the last:
             // overlaps of 1 - a few parts in 2^24
             float lo = 10.0f, hi = 100.0f;
             // The third pattern value, 200, only gives nextafter its direction. Near 10 a step is
             // about 0.00000095 and near 100 about 0.0000076, so both ends move later and no range
             // lies inside another.
             for (std::size_t s = 0; s < i; ++s) {
                 lo = std::nextafter(lo, 200.0f);
                 hi = std::nextafter(hi, 200.0f);
             }
             return std::make_pair(lo, hi);
         }},
        {"slivers of a wide range", [](std::size_t i, std::mt19937&) {
             return i % 3 == 0 ? std::make_pair(0.0f, 1e7f)
                               : std::make_pair(static_cast<float>(i), static_cast<float>(i) + 1e-3f);
         }},
        {"staggered", [](std::size_t i, std::mt19937&) {
             // Ranges one place apart overlap by 1.5 / 3.5, two places apart by 0.5 / 4.5, and
             // from three places on not at all. A peak therefore has at most four partial
             // overlaps, however large the group.
             return std::make_pair(static_cast<float>(i), static_cast<float>(i) + 2.5f);
         }},
        {"random with bounds not a number or infinite", [nan, inf](std::size_t i, std::mt19937& random) {
             std::uniform_real_distribution<float> start(10.0f, 14.0f), width(0.0f, 1.5f);
             // Both numbers are drawn before the switch, so the random sequence is the same
             // whether or not a bound is then replaced.
             const float lo = start(random), hi = lo + width(random);
             // The replaced bounds recur every 11 peaks. As 11 is odd, they move through the
             // positions of a block whose size is a power of two: peaks 3, 14 and 25 are at 3, 6
             // and 1 in blocks of eight.
             switch (i % 11) {
                 case 3: return std::make_pair(nan, hi);
                 case 5: return std::make_pair(lo, nan);
                 case 7: return std::make_pair(lo, inf);
                 case 9: return std::make_pair(-inf, hi);
                 default: return std::make_pair(lo, hi);
             }
         }},
    };
    std::mt19937 random(4511);
    for (const Pattern& pattern : patterns) {
        for (std::size_t n = 2; n <= 37; ++n) {
            PeakGroup g;
            for (std::size_t i = 0; i < n; ++i) {
                const auto r = pattern.range(i, random);
                g.peaks.push_back(makePeak(r.first, r.first, r.second, 10));
            }
            std::vector<float> starts, ends;
            // Collecting the bounds once lets the static overload serve every peak of the group.
            // The member overload is called beside it and must give the same answer and the same
            // two numbers.
            g.peakBounds(starts, ends);
            for (std::size_t k = 0; k < n; ++k) {
                const float exact = g.overlapFractionOf(k);
                float low = 1, high = 1;
                const bool known = PeakGroup::overlapFractionRange(starts, ends, k, low, high);
                float lowAlone = 1, highAlone = 1;
                EXPECT_EQ(g.overlapFractionRange(k, lowAlone, highAlone), known);
                // Whether a range is known was already compared for this peak; with a NaN fraction
                // there is nothing left to enclose.
                if (std::isnan(exact)) continue;
                ASSERT_TRUE(known) << pattern.name << ", " << n << " peaks, peak " << k;
                EXPECT_EQ(low, lowAlone);
                EXPECT_EQ(high, highAlone);
                ASSERT_LE(low, exact) << pattern.name << ", " << n << " peaks, peak " << k;
                ASSERT_LE(exact, high) << pattern.name << ", " << n << " peaks, peak " << k;
                ASSERT_LE(high, 0.0f) << pattern.name << ", " << n << " peaks, peak " << k;
                double lower = 0, upper = 0;
                logFreeBoundsByDefinition(g.peaks, k, lower, upper);
                // The definition's sums are divided by the group size here to make them comparable
                // with the fraction.
                const double m = static_cast<double>(n);
                // Not looser than the exact bounds by much more than the
                // rounding room
                EXPECT_GE(low, lower / m * (1 + 1e-4) - 1e-30) << pattern.name << ", " << n << " peaks, peak " << k;
                // Both bounds are 0 or less, so the factor below 1 moves this one towards 0 and
                // the factor above 1 moves the lower one away from it. The tiny constant leaves
                // room when the exact bound is 0, where a factor has no effect.
                EXPECT_LE(high, upper / m * (1 - 1e-4) + 1e-30) << pattern.name << ", " << n << " peaks, peak " << k;
            }
        }
    }
}

// The limits for all peaks are computed in one call and may be looser than the limit for a single
// peak, but never tighter than the fraction. They must still fall below 0 often enough to rule
// peaks out.
TEST(PeakGroup, GroupWideOverlapBoundsHoldEveryFractionAndStillCut) {
    const float inf = std::numeric_limits<float>::infinity();
    const float late = 3600.0f, next = std::nextafter(late, inf);
    const std::vector<std::vector<std::pair<float, float>>> cases = {
        {{1, 3}},
        {{1, 3}, {1, 3}, {1, 3}},
        {{1, 5}, {2, 3}, {2.5f, 2.75f}},
        {{1, 2}, {2, 3}, {3, 4}},
        {{1, 3}, {2, 4}, {2, 4}, {3, 5}, {1, 3}, {2, 2}},
        // crossing by one float step late in a long run: an overlap that rounds to 1
        {{late - 30, late}, {late - 30 + 0.0001f, next}, {late - 29, late + 1}},
        {{3, 1}, {2, 4}, {0, 5}},
        {{1, 3}, {std::nanf(""), 2.5f}, {2, 4}},
        {{1, inf}, {2, 4}},
        {{-2, 1}, {0, 3}},
    };
    // One vector serves all calls, so each call has to bring it to the size of its own group,
    // whatever the last one left behind.
    std::vector<float> limits;
    // Returns how many peaks got a limit below 0, or -1 when the sizes differ, before any element
    // is read. The early return is written out because the ASSERT macros only work in functions
    // that return void.
    const auto check = [&limits](const PeakGroup& g, const std::string& name) -> int {
        g.overlapFractionLimits(limits);
        EXPECT_EQ(limits.size(), g.peaks.size()) << name;
        if (limits.size() != g.peaks.size()) return -1;
        const std::vector<float> expected = overlapFractionsByDefinition(g.peaks);
        int cut = 0;
        for (std::size_t k = 0; k < g.peaks.size(); ++k) {
            EXPECT_LE(limits[k], 0.0f) << name << ", peak " << k;
            if (std::isnan(expected[k])) continue;
            EXPECT_LE(expected[k], limits[k]) << name << ", peak " << k;
            // Fixes the order of the three values: the fraction, then the limit for the single
            // peak, then the limit from the group-wide call.
            EXPECT_LE(g.overlapFractionLimit(k), limits[k]) << name << ", peak " << k;
            cut += limits[k] < 0;
        }
        return cut;
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        PeakGroup g;
        for (const auto& r : cases[c]) g.peaks.push_back(makePeak((r.first + r.second) / 2, r.first, r.second, 10));
        check(g, "case " + std::to_string(c));
    }
    // A partial chain gets bounds below 0
    {
        PeakGroup g;
        // The ranges are [1,3], [2,4] and [3,5]. The outer two only touch, but each overlaps the
        // middle one by 1/3, so all three limits must be below 0.
        for (float start : {1.0f, 2.0f, 3.0f}) g.peaks.push_back(makePeak(start + 1, start, start + 2, 10));
        EXPECT_EQ(check(g, "chain"), 3);
    }
    // Random groups, on grids (ties) and off them, early and late in a run
    std::mt19937 random(451);
    for (std::size_t n : {2u, 17u, 300u, 1200u}) {
        for (float step : {0.25f, 0.0f}) {
            for (float shift : {0.0f, 3000.0f}) {
                PeakGroup g;
                g.peaks = randomPeaks(random, n, step, 0.1);
                // Moving the bounds to around 3010 makes floats coarser, from steps of about
                // 0.000001 to about 0.00024, so rounding in the differences grows. The expected
                // fractions are computed after the move, from the same rounded bounds.
                for (Peak& p : g.peaks) {
                    p.rtmin += shift;
                    p.rtmax += shift;
                }
                const int cut = check(g, std::to_string(n) + " peaks, grid " + std::to_string(step) + ", at " +
                                             std::to_string(shift));
                if (n > 10) {
                    // More than a quarter of the peaks must get a limit below 0; limits of 0
                    // throughout would be correct but useless.
                    EXPECT_GT(cut, static_cast<int>(n) / 4) << n << " peaks";
                }
            }
        }
    }
}

TEST(PeakGroup, SummaryStatisticsLeaveTheOverlapFractions) {
    PeakGroup g;
    g.peaks.push_back(makePeak(2, 1, 3, 10));
    g.peaks.push_back(makePeak(3, 2, 4, 20));
    // A positive number cannot come from the calculation for these ranges, so it shows whether the
    // field was written. summaryStatistics leaves it, and groupStatistics replaces it with ln(1/3)
    // / 2.
    g.peaks[0].groupOverlapFrac = 0.5f;
    g.summaryStatistics();
    EXPECT_EQ(g.peaks[0].groupOverlapFrac, 0.5f);
    EXPECT_EQ(g.peaks[1].groupOverlapFrac, 0.0f);
    EXPECT_FLOAT_EQ(g.maxIntensity, 20.0f);
    g.groupStatistics();
    EXPECT_FLOAT_EQ(g.peaks[0].groupOverlapFrac, std::log(1.0f / 3.0f) / 2.0f);
}

TEST(PeakGroup, ReduceKeepsOnePeakPerSampleInFirstAppearanceOrder) {
    // Taking both samples from one array fixes the order of their addresses, so a result sorted by
    // pointer would differ from one in order of first appearance.
    mzSample samples[2];
    mzSample* later = &samples[1];   // higher address, listed first
    mzSample* earlier = &samples[0];
    PeakGroup g;
    // The divisor 41 is the summed intensity of 40 plus a starting weight of 1, which gives an rt
    // of about 1.951. Divided by 40 it would be 2.0, and the peaks at 1.0 and 3.0 would be equally
    // near.
    g.groupId = 7;
    // Weighted rt: (1*10 + 3*10 + 2*10 + 2*10) / 41
    g.peaks.push_back(makePeak(1.0f, 0.5f, 1.5f, 10.0f, later));
    g.peaks.push_back(makePeak(3.0f, 2.5f, 3.5f, 10.0f, later));
    g.peaks.push_back(makePeak(2.0f, 1.5f, 2.5f, 10.0f, earlier));
    g.peaks.push_back(makePeak(2.0f, 1.5f, 2.5f, 10.0f, earlier));
    g.peaks[3].peakAreaTop = 99;  // marks the later of two equally placed peaks
    g.reduce();
    ASSERT_EQ(g.peaks.size(), 2u);
    EXPECT_EQ(g.peaks[0].sample, later);
    EXPECT_EQ(g.peaks[1].sample, earlier);
    EXPECT_FLOAT_EQ(g.peaks[0].rt, 1.0f);  // 1.0 is nearer to 80/41 than 3.0
    EXPECT_NE(g.peaks[1].peakAreaTop, 99.0f);
    for (const Peak& p : g.peaks) EXPECT_EQ(p.groupNum, 7);
}

TEST(PeakGroup, ReduceOfShortAndLongGroupsKeepsThePeakNearestTheWeightedRt) {
    // Short groups are told apart by a direct search, long ones through a
    // table: both keep, per sample in order of first appearance, the first
    // of the peaks nearest the intensity-weighted rt
    mzSample samples[50];
    for (std::size_t count : {std::size_t(9), std::size_t(64), std::size_t(65), std::size_t(150)}) {
        PeakGroup g;
        for (std::size_t k = 0; k < count; ++k) {
            const float rt = 1.0f + 0.01f * static_cast<float>((k * 37) % 23);
            // As 7 and 50 share no factor, the first 50 peaks belong to 50 different samples, and
            // peak k + 50 shares the sample of peak k. Nine peaks thus have no repeat, 64 have 14,
            // and 150 have three per sample.
            g.peaks.push_back(makePeak(rt, rt - 0.1f, rt + 0.1f, 10.0f + static_cast<float>(k % 7), &samples[(k * 7) % 50]));
            g.peaks.back().peakAreaTop = static_cast<float>(k);  // names the peak
        }
        // The weight starts at 1, matching the weighting that reduce uses; from 0 the target rt
        // would shift and a different peak could be nearest.
        double weight = 1, weighted = 0;
        for (const Peak& p : g.peaks) {
            weight += p.peakIntensity;
            weighted += static_cast<double>(p.rt) * p.peakIntensity;
        }
        const double t = weighted / weight;
        std::vector<const mzSample*> order;
        std::vector<float> expected;
        for (const Peak& p : g.peaks) {
            auto at = std::find(order.begin(), order.end(), p.sample);
            if (at == order.end()) {
                order.push_back(p.sample);
                expected.push_back(p.peakAreaTop);
                continue;
            }
            // The expected value is the number of the chosen peak, stored as a float, so it also
            // serves as the index back into the group. This works because reduce has not run yet.
            // The strict comparison keeps the earlier peak on a tie.
            float& chosen = expected[static_cast<std::size_t>(at - order.begin())];
            if (std::fabs(p.rt - t) < std::fabs(g.peaks[static_cast<std::size_t>(chosen)].rt - t)) chosen = p.peakAreaTop;
        }
        g.reduce();
        std::vector<float> kept;
        for (const Peak& p : g.peaks) kept.push_back(p.peakAreaTop);
        EXPECT_EQ(kept, expected) << count << " peaks";
    }
    // A group of one peak per sample, short or long, keeps them all in order
    // (the samples of a long one are told apart by sorting them), and each
    // peak takes the group's number; one repeat anywhere is still found
    mzSample many[200];
    for (std::size_t count : {std::size_t(2), std::size_t(16), std::size_t(17), std::size_t(65), std::size_t(200)}) {
        // A repeat equal to count matches no peak, so that round has one peak per sample. The
        // other two rounds put the repeat on the first or the last peak.
        for (std::size_t repeat : {count, std::size_t(0), count - 1}) {
            PeakGroup g;
            g.groupId = 7;
            for (std::size_t k = 0; k < count; ++k) {
                const float rt = 1.0f + 0.01f * static_cast<float>(k % 13);
                // 71 and 200 share no factor, so up to 200 peaks get different samples in a
                // scattered order. At the repeat, the peak takes the sample of its mirror
                // position, so the first and last peaks share one and exactly one peak must go.
                const std::size_t sample = (k * 71) % 200;
                g.peaks.push_back(makePeak(rt, rt - 0.1f, rt + 0.1f, 10.0f, &many[k == repeat ? (71 * (count - 1 - k)) % 200 : sample]));
                g.peaks.back().peakAreaTop = static_cast<float>(k);
                // Starts at -1 so that the group number seen after reduce must have been written
                // by it, even when no peak is dropped.
                g.peaks.back().groupNum = -1;
            }
            g.reduce();
            if (repeat == count) {
                ASSERT_EQ(g.peaks.size(), count);
                for (std::size_t k = 0; k < count; ++k) {
                    EXPECT_EQ(g.peaks[k].peakAreaTop, static_cast<float>(k)) << count;
                    EXPECT_EQ(g.peaks[k].groupNum, 7) << count;
                }
            } else {
                EXPECT_EQ(g.peaks.size(), count - 1) << count << " with a repeat at " << repeat;
            }
        }
    }
}

TEST(PeakGroup, OrderedIntensityVector) {
    mzSample a, b, notListed;
    a.normalizationConstant = 2;  // already applied at extraction, not again here
    PeakGroup g;
    g.peaks.push_back(makePeak(1, 0.9f, 1.1f, 100, &a));
    g.peaks.push_back(makePeak(1, 0.9f, 1.1f, 300, &a));
    g.peaks.push_back(makePeak(1, 0.9f, 1.1f, 500, &notListed));
    g.peaks[0].peakAreaTop = 11;
    g.peaks[1].peakAreaTop = 7;
    // The result follows this list and not the peaks: b has no peak and gives 0, and the peak of
    // the sample not listed is ignored.
    const std::vector<mzSample*> samples = {&b, &a};

    EXPECT_EQ(g.getOrderedIntensityVector(samples, PeakGroup::Height), (std::vector<float>{0, 300}));
    // The largest value of the requested quantity is taken per sample, and not the value of its
    // strongest peak: the peak of height 300 has area 7, the other 11.
    EXPECT_EQ(g.getOrderedIntensityVector(samples, PeakGroup::AreaTop), (std::vector<float>{0, 11}));
    // A quantity outside the known ones is answered like AreaTop.
    EXPECT_EQ(g.getOrderedIntensityVector(samples, static_cast<PeakGroup::QType>(9)), (std::vector<float>{0, 11}));
    EXPECT_EQ(g.getOrderedIntensityVector(samples, PeakGroup::RetentionTime), (std::vector<float>{0, 1}));
    EXPECT_TRUE(g.getOrderedIntensityVector({}, PeakGroup::Height).empty());
}

// The name joins the compound's name, the tag and the SRM id with a bar. The id is used only when
// all of these are missing, so a tag without a compound starts with the separator, even with id 5
// set.
TEST(PeakGroup, Names) {
    Compound c("id1", "glucose", "C6H12O6", 0);
    struct Case {
        Compound* compound;
        const char* tag;
        const char* srm;
        int id;
        const char* name;
    } cases[] = {
        {nullptr, "", "", 0, "0"},
        {nullptr, "", "", 42, "42"},
        {&c, "C13-label-1", "", 0, "glucose | C13-label-1"},
        {&c, "", "", 0, "glucose"},
        {&c, "", "SRM 1", 0, "glucose | SRM 1"},
        {nullptr, "tag", "", 5, " | tag"},
    };
    for (const Case& k : cases) {
        PeakGroup g;
        g.compound = k.compound;
        g.tagString = k.tag;
        g.srmId = k.srm;
        g.groupId = k.id;
        EXPECT_EQ(g.getName(), k.name);
    }
}

TEST(PeakGroup, CopyRepointsChildren) {
    // The source is const and is checked again after the copy: the copied children must point at
    // the copy while the source's children still point at the source.
    const PeakGroup original = groupWithChildren(1, 3);
    PeakGroup copy(original);
    ASSERT_EQ(copy.children.size(), 3u);
    expectParentsRight(copy);
    expectParentsRight(original);
    EXPECT_EQ(copy.children[1].tagString, "C13-label-2");

    PeakGroup assigned;
    assigned = original;
    expectParentsRight(assigned);
    EXPECT_EQ(assigned.peaks.size(), 1u);

    // A move can take over the storage of the children, but the group holding them has a new
    // address, so the first-level parents need setting after a move as well.
    PeakGroup moved(std::move(assigned));
    expectParentsRight(moved);
    PeakGroup moveAssigned;
    moveAssigned = std::move(moved);
    expectParentsRight(moveAssigned);
    EXPECT_EQ(moveAssigned.children.size(), 3u);
}

TEST(PeakGroup, ChildrenParentsInsideAGrowingVector) {
    std::vector<PeakGroup> groups;
    for (int i = 0; i < 200; ++i) {
        groups.push_back(groupWithChildren(i, 1 + i % 4));
        // Inserting at the front moves all elements already there, and growth of the vector moves
        // them to new storage. Both change the address of each group without its children being
        // touched directly.
        groups.insert(groups.begin(), groupWithChildren(-i, 2));  // shifts every element
    }
    for (const PeakGroup& g : groups) expectParentsRight(g);
    std::vector<PeakGroup> copies = groups;
    for (const PeakGroup& g : copies) expectParentsRight(g);
    // 200 rounds add two groups each, 400 in all. Erasing the first 100 assigns later groups onto
    // earlier places, which tests repointing by assignment, and not only by construction.
    groups.erase(groups.begin(), groups.begin() + 100);
    for (const PeakGroup& g : groups) expectParentsRight(g);
}

TEST(PeakGroup, SelfAndDescendantAssignment) {
    PeakGroup g = groupWithChildren(3, 2);
    // Assigning through the reference is still self-assignment; it must not clear the children or
    // peaks before reading them.
    PeakGroup& alias = g;
    g = alias;
    EXPECT_EQ(g.children.size(), 2u);
    EXPECT_EQ(g.peaks.size(), 1u);
    expectParentsRight(g);

    g = g.children[1];  // a descendant: copied before the old children go
    EXPECT_EQ(g.tagString, "C13-label-2");
    // The group takes the child's contents but not its parent. The child's parent was this same
    // group, so copying the pointer would make the group its own parent.
    EXPECT_EQ(g.parent, nullptr);
    ASSERT_EQ(g.children.size(), 1u);
    EXPECT_EQ(g.children[0].tagString, "grandchild");
    expectParentsRight(g);

    PeakGroup h = groupWithChildren(4, 2);
    // The source lives inside the children that the assignment replaces, so its contents have to
    // be out before they are released.
    h = std::move(h.children[0]);
    EXPECT_EQ(h.tagString, "C13-label-1");
    EXPECT_EQ(h.parent, nullptr);
    expectParentsRight(h);
}

TEST(PeakGroup, ClearAndDeleteChild) {
    PeakGroup g = groupWithChildren(1, 3);
    g.meanMz = 5;
    g.groupRank = 3;

    // Children are recognised by address: a group outside the list, or null, is refused and
    // nothing changes.
    PeakGroup stranger;
    EXPECT_FALSE(g.deleteChild(&stranger));
    EXPECT_FALSE(g.deleteChild(nullptr));
    EXPECT_EQ(g.children.size(), 3u);

    PeakGroup* second = &g.children[1];
    // Gives the child a peak so that its removal can be seen; it already has a grandchild.
    second->peaks.push_back(makePeak(1, 1, 2, 3));
    // Deleting empties the child in place and does not take it out of the list. The count stays at
    // 3, pointers to the siblings stay valid, and the child keeps its tag, type and parent.
    EXPECT_TRUE(g.deleteChild(second));
    ASSERT_EQ(g.children.size(), 3u);
    EXPECT_EQ(&g.children[1], second);
    EXPECT_TRUE(second->peaks.empty());
    EXPECT_TRUE(second->children.empty());
    EXPECT_EQ(second->tagString, "C13-label-2");
    EXPECT_EQ(second->type, 5);
    EXPECT_EQ(second->parent, &g);

    g.clear();
    EXPECT_TRUE(g.peaks.empty());
    EXPECT_TRUE(g.children.empty());
    EXPECT_EQ(g.meanMz, 0.0f);
    // clear restores the rank to its default, the largest signed 32-bit value, and not to 0.
    EXPECT_EQ(g.groupRank, 2147483647u);
}

TEST(PeakGroup, DetachedPeaksCarryNoEic) {
    EIC* e = new EIC();
    PeakGroup g = groupWithChildren(1, 1);
    g.peaks[0].eic = e;
    // The same trace is attached to a peak of the group and to one of its child, so detaching has
    // to go down into the children.
    g.children[0].peaks.push_back(Peak(e, 0));
    g.detachEICs();
    // The trace is deleted before the checks: a peak still holding the pointer would now point at
    // freed memory.
    delete e;
    EXPECT_EQ(g.peaks[0].eic, nullptr);
    EXPECT_EQ(g.children[0].peaks[0].eic, nullptr);
}

TEST(PeakGroup, QualityMedianAndLookups) {
    mzSample a, b, c;
    PeakGroup g;
    // A group without peaks has a median rt of 0.
    EXPECT_EQ(g.medianRt(), 0.0f);
    g.peaks.push_back(makePeak(1, 0.9f, 1.1f, 10, &a));
    g.peaks.push_back(makePeak(4, 3.9f, 4.1f, 30, &b));
    g.peaks.push_back(makePeak(2, 1.9f, 2.1f, 20, &b));
    g.peaks[0].quality = 0.6f;
    g.peaks[1].quality = 0.8f;
    g.updateQuality();
    EXPECT_FLOAT_EQ(g.maxQuality, 0.8f);
    EXPECT_EQ(g.goodPeakCount, 2);
    EXPECT_FLOAT_EQ(g.medianRt(), 2.0f);
    // Sample b has two peaks; the one returned is listed first and is also the stronger.
    EXPECT_EQ(g.getPeak(&b), &g.peaks[1]);
    EXPECT_EQ(g.getPeak(&c), nullptr);
    EXPECT_EQ(g.getPeak(nullptr), nullptr);

    // Sorts the peaks by falling intensity, 30, 20, 10, and gives each sample the position of its
    // peak. Sample b is written twice, first 0 and then 1, and the last value stays.
    g.reorderSamples();
    EXPECT_FLOAT_EQ(g.peaks[0].peakIntensity, 30.0f);
    EXPECT_EQ(b.sampleOrder, 1);  // b's last peak in the new order is at position 1
    EXPECT_EQ(a.sampleOrder, 2);

    PeakGroup strong, weak;
    strong.maxIntensity = 5;
    weak.maxIntensity = 1;
    // The stronger group comes first, so sorting with this comparison puts the highest intensity
    // at the front.
    EXPECT_TRUE(PeakGroup::compIntensity(strong, weak));
    EXPECT_FALSE(PeakGroup::compIntensity(weak, strong));
}

TEST(PeakGroup, BlankMean) {
    mzSample blank, real;
    blank.isBlank = true;
    EIC blankEic, realEic;
    blankEic.sample = &blank;
    realEic.sample = &real;
    // Both traces hold the same numbers, so if the one that is not from a blank were counted, the
    // number of values would be 4 and not 2.
    for (EIC* e : {&blankEic, &realEic}) {
        e->rt = {0.5f, 1.0f, 1.5f, 2.0f, 3.0f};
        e->intensity = {10, 20, 0, 40, 50};
    }
    PeakGroup g;
    // Without peaks there is no rt range to take a window from, and no value is counted.
    EXPECT_EQ(g.computeBlankMean({&blankEic}), 0);
    // The window reaches 0.25 beyond the peak's range of 1.0 to 1.75 on each side. The value at
    // 2.0 lies on its edge and counts, while those at 0.5 and 3.0 are outside.
    g.peaks.push_back(makePeak(1.5f, 1.0f, 1.75f, 10));
    // window [0.75, 2.0]: 20 and 40 (the zero does not count)
    EXPECT_EQ(g.computeBlankMean({&blankEic, &realEic, nullptr}), 2);
    EXPECT_FLOAT_EQ(g.blankMean, 30.0f);
    // Having nothing to average resets the stored mean to 0, so the 30 of the previous call does
    // not linger.
    EXPECT_EQ(g.computeBlankMean({}), 0);
    EXPECT_EQ(g.blankMean, 0.0f);
}

TEST(PeakGroup, AddMissingPeaks) {
    // Builds 60 scans 0.1 apart, from 0 to 5.9, with a bell curve 1000 high over a level of 5. The
    // spline and baseline come last because they are worked out from the intensities.
    auto trace = [](float apexRt) {
        EIC* e = new EIC();
        for (int i = 0; i < 60; ++i) {
            const float rt = 0.1f * static_cast<float>(i);
            const float d = (rt - apexRt) / 0.3f;
            e->rt.push_back(rt);
            e->mz.push_back(150.0f);
            e->scannum.push_back(i);
            e->intensity.push_back(5.0f + 1000.0f * std::exp(-0.5f * d * d));
        }
        e->rtmin = e->rt.front();
        e->rtmax = e->rt.back();
        e->totalIntensity = 1;
        e->computeSpline(5);
        e->computeBaseline(5, 40);
        return e;
    };
    std::vector<EIC*> eics = {trace(3.0f), trace(3.1f), nullptr, trace(5.5f)};
    // A trace with intensities but without a spline must be passed over, just as the null entry in
    // the list is.
    EIC noSpline;
    noSpline.intensity = {1, 2, 3};
    eics.push_back(&noSpline);

    PeakGroup g;
    g.groupId = 4;
    // Scan 30 is at rt 3.0, the apex of the first trace. The bounds are found before the details
    // are measured, and they set the window in which the other traces are searched.
    Peak first(eics[0], 30);
    eics[0]->findPeakBounds(first);
    eics[0]->getPeakDetails(first);
    g.peaks.push_back(first);

    g.addMissingPeaks(eics);
    // eics[1] gains a peak inside the window; eics[3] peaks outside it.
    ASSERT_EQ(g.peaks.size(), 2u);
    EXPECT_EQ(g.peaks[1].eic, eics[1]);
    EXPECT_EQ(g.peaks[1].groupNum, 4);
    EXPECT_EQ(g.peaks[1].pos, 31);
    EXPECT_GT(g.peaks[1].peakIntensity, 900.0f);
    // A second call adds nothing, because the second trace now has its peak in the group.
    g.addMissingPeaks(eics);
    EXPECT_EQ(g.peaks.size(), 2u);

    // The last entry is a local object and must leave the list before the others are deleted.
    eics.pop_back();
    for (EIC* e : eics) delete e;
}

TEST(PeakGroup, AddMissingPeaksGivesEveryEicOnePeakHoweverOftenListed) {
    std::vector<std::unique_ptr<EIC>> traces;
    for (int t = 0; t < 40; ++t) {
        auto e = std::make_unique<EIC>();
        // The apexes lie between 3.00 and 3.06, close enough to fall in the window of the group's
        // own peak. The heights differ by trace, so a peak taken from the wrong one shows in its
        // intensity.
        const float apexRt = 3.0f + 0.01f * static_cast<float>(t % 7);
        for (int i = 0; i < 60; ++i) {
            const float rt = 0.1f * static_cast<float>(i);
            const float d = (rt - apexRt) / 0.3f;
            e->rt.push_back(rt);
            e->mz.push_back(150.0f);
            e->scannum.push_back(i);
            e->intensity.push_back(5.0f + (100.0f + static_cast<float>(t)) * std::exp(-0.5f * d * d));
        }
        e->rtmin = e->rt.front();
        e->rtmax = e->rt.back();
        e->computeSpline(5);
        e->computeBaseline(5, 40);
        traces.push_back(std::move(e));
    }
    // Every trace once, in order of first appearance, and the same list with
    // repeats (the group's own trace among them), next to each other and apart
    std::vector<EIC*> once, repeated;
    std::mt19937 random(7);
    for (auto& t : traces) once.push_back(t.get());
    for (std::size_t k = 0; k < once.size(); ++k) {
        // Every third trace is repeated right after itself, and every fifth round adds one picked
        // from those already listed. No repeat comes before the first appearance, so the expected
        // order stays that of the plain list.
        repeated.push_back(once[k]);
        if (k % 3 == 0) repeated.push_back(once[k]);
        if (k % 5 == 0) repeated.push_back(once[random() % (k + 1)]);
    }
    repeated.push_back(once.front());

    auto filled = [&](const std::vector<EIC*>& eics) {
        PeakGroup g;
        g.groupId = 2;
        // The group starts with a peak of the first trace, which is also in the list. The total of
        // 40 checked below is therefore this peak plus one for each of the other 39 traces.
        Peak own(once.front(), 30);
        once.front()->findPeakBounds(own);
        once.front()->getPeakDetails(own);
        g.peaks.push_back(own);
        g.addMissingPeaks(eics);
        return g;
    };
    const PeakGroup plain = filled(once);
    const PeakGroup withRepeats = filled(repeated);
    ASSERT_EQ(plain.peaks.size(), once.size());
    ASSERT_EQ(withRepeats.peaks.size(), plain.peaks.size());
    for (std::size_t k = 0; k < plain.peaks.size(); ++k) {
        EXPECT_EQ(withRepeats.peaks[k].eic, plain.peaks[k].eic) << k;
        EXPECT_EQ(withRepeats.peaks[k].pos, plain.peaks[k].pos) << k;
        EXPECT_EQ(withRepeats.peaks[k].peakIntensity, plain.peaks[k].peakIntensity) << k;
    }
}

// Groups of one slice filling in from a shared record of the peaks filled in
// so far get the peaks each would find alone, to the bit, whichever group
// filled a peak in first, at either level of detail.
TEST(PeakGroup, FilledPeaksSharedBetweenGroupsAreThoseEachFindsAlone) {
    std::vector<std::unique_ptr<EIC>> traces;
    for (int t = 0; t < 12; ++t) {
        auto e = std::make_unique<EIC>();
        for (int i = 0; i < 120; ++i) {
            // Each trace has two bumps, one near scan 40 and one near scan 70, shifted slightly
            // from trace to trace. The remainder term adds an uneven ripple of 0 to 16 that is the
            // same on every run.
            const float rt = 0.05f * static_cast<float>(i);
            const float a = (rt - 2.0f - 0.02f * static_cast<float>(t % 5)) / 0.15f;
            const float b = (rt - 3.5f + 0.03f * static_cast<float>(t % 3)) / 0.2f;
            e->rt.push_back(rt);
            e->mz.push_back(200.0f + 0.001f * static_cast<float>(i % 7));
            e->scannum.push_back(i);
            e->intensity.push_back(5.0f + static_cast<float>((i * 37 + t * 11) % 17) +
                                   (300.0f + 40.0f * static_cast<float>(t)) * std::exp(-0.5f * a * a) +
                                   (150.0f + 25.0f * static_cast<float>(t)) * std::exp(-0.5f * b * b));
        }
        e->rtmin = e->rt.front();
        e->rtmax = e->rt.back();
        e->computeSpline(5);
        e->computeBaseline(5, 40);
        traces.push_back(std::move(e));
    }
    std::vector<EIC*> eics;
    for (auto& t : traces) eics.push_back(t.get());

    // Seeds: (trace, apex position) pairs; windows that end alike share the
    // apex they find in the other traces
    std::vector<std::vector<std::pair<int, int>>> seeds = {
        {{0, 40}}, {{1, 41}, {2, 40}}, {{3, 70}}, {{4, 69}, {5, 71}}, {{6, 40}, {7, 70}}, {{8, 41}}};
    // and enough more, all along the traces, that every trace is asked often
    // (the shared search then goes by a table made once per trace)
    for (int k = 0; k < 60; ++k) seeds.push_back({{k % 12, 5 + (k * 37) % 110}});
    for (PeakDetail detail : {PeakDetail::Grouping, PeakDetail::All}) {
        // Builds the same starting group anew on each call, so the run alone and the run with the
        // shared record begin from equal peaks.
        auto seeded = [&](std::size_t k) {
            PeakGroup g;
            // Each group has its own number, so a filled-in peak that kept the number of the group
            // that found it first would fail the comparison.
            g.groupId = static_cast<int>(k) + 3;
            for (const auto& [trace, pos] : seeds[k]) {
                Peak p(eics[static_cast<std::size_t>(trace)], pos);
                eics[static_cast<std::size_t>(trace)]->findPeakBounds(p);
                eics[static_cast<std::size_t>(trace)]->getPeakDetails(p, detail);
                p.groupNum = g.groupId;
                g.peaks.push_back(p);
            }
            return g;
        };
        // Each level of detail starts with an empty record, so peaks measured at one level are not
        // handed out at the other. Within a level the record grows from group to group.
        FilledPeaks filled;
        std::size_t shared = 0;
        for (std::size_t k = 0; k < seeds.size(); ++k) {
            PeakGroup alone = seeded(k);
            alone.addMissingPeaks(eics, detail);
            PeakGroup together = seeded(k);
            const std::size_t before = filled.peaks.size();
            together.addMissingPeaks(eics, detail, &filled);
            // Adds the peaks this group gained less those newly recorded, which leaves the ones
            // taken from the record. A group with 1 seed that ends with 12 peaks while the record
            // grows by 4 adds 7.
            shared += together.peaks.size() - seeds[k].size() - (filled.peaks.size() - before);
            ASSERT_EQ(together.peaks.size(), alone.peaks.size()) << k;
            for (std::size_t i = 0; i < alone.peaks.size(); ++i) {
                // Fields are compared with plain equality, floats included, since a peak from the
                // record must be identical and not merely close.
                const Peak& a = alone.peaks[i];
                const Peak& b = together.peaks[i];
                EXPECT_EQ(b.eic, a.eic) << k << ", " << i;
                EXPECT_EQ(b.pos, a.pos) << k << ", " << i;
                EXPECT_EQ(b.groupNum, a.groupNum) << k << ", " << i;
                EXPECT_EQ(b.minpos, a.minpos) << k << ", " << i;
                EXPECT_EQ(b.maxpos, a.maxpos) << k << ", " << i;
                EXPECT_EQ(b.rtmin, a.rtmin) << k << ", " << i;
                EXPECT_EQ(b.rtmax, a.rtmax) << k << ", " << i;
                EXPECT_EQ(b.peakIntensity, a.peakIntensity) << k << ", " << i;
                EXPECT_EQ(b.peakArea, a.peakArea) << k << ", " << i;
                EXPECT_EQ(b.peakAreaCorrected, a.peakAreaCorrected) << k << ", " << i;
                EXPECT_EQ(b.noNoiseObs, a.noNoiseObs) << k << ", " << i;
                EXPECT_EQ(b.signalBaselineRatio, a.signalBaselineRatio) << k << ", " << i;
                EXPECT_EQ(b.gaussFitR2, a.gaussFitR2) << k << ", " << i;
                EXPECT_EQ(b.baseMz, a.baseMz) << k << ", " << i;
            }
        }
        // Without this check the test would pass even if every group searched for itself, as the
        // results would then be equal anyway.
        EXPECT_GT(shared, 0u) << "no group took a peak another filled in";
    }
}
