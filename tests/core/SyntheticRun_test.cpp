/*
 * Checks that generated runs are repeatable, well formed and hold peaks where they were asked for.
 * Each test sets a few options, generates a run and inspects its scans, whose parent fields are
 * indices into the same scan list.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SyntheticRun.h"

namespace {

TEST(SyntheticRun, SameSeedSameRun) {
    SyntheticRunOptions o;
    o.rtEnd = 2.0;
    const SyntheticRun a = generateSyntheticRun(o), b = generateSyntheticRun(o);
    ASSERT_EQ(a.scans.size(), b.scans.size());
    for (std::size_t i = 0; i < a.scans.size(); ++i) {
        EXPECT_EQ(a.scans[i].mz, b.scans[i].mz);
        EXPECT_EQ(a.scans[i].intensity, b.scans[i].intensity);
    }
    // Nothing but the seed changes, so the difference must come from it.
    o.seed = 2;
    EXPECT_NE(generateSyntheticRun(o).scans[0].mz, a.scans[0].mz);
}

TEST(SyntheticRun, ScansAndLevels) {
    SyntheticRunOptions o;
    o.rtStart = 1.0;
    o.rtEnd = 3.0;
    o.scanInterval = 0.02;
    o.ms2Every = 5;
    const SyntheticRun run = generateSyntheticRun(o);
    int ms1 = 0;
    for (std::size_t i = 0; i < run.scans.size(); ++i) {
        const SyntheticScan& s = run.scans[i];
        ASSERT_EQ(s.mz.size(), s.intensity.size());
        // Equal neighbours are allowed, a step down is not.
        for (std::size_t k = 1; k < s.mz.size(); ++k) ASSERT_LE(s.mz[k - 1], s.mz[k]);
        if (s.mslevel == 1) {
            ++ms1;
            EXPECT_EQ(s.parent, -1);
        } else {
            ASSERT_GE(s.parent, 0);
            EXPECT_EQ(run.scans[s.parent].mslevel, 1);
            EXPECT_GT(s.precursorMz, 0.0f);
            if (i > 0) {
                EXPECT_GT(s.rt, run.scans[i - 1].rt);
            }
        }
    }
    // From 1.0 to 3.0 in steps of 0.02 there are 100 intervals, and both ends carry a scan.
    EXPECT_EQ(ms1, 101);
    EXPECT_EQ(run.maxMsLevel(), 2);
}

TEST(SyntheticRun, KnownPeaksWithDrift) {
    SyntheticRunOptions o;
    o.rtDrift = 0.1;
    // With noise and jitter off, every MS1 point must have exactly the m/z of the compound, which
    // the loop below demands.
    o.noisePoints = 0;
    o.mzJitterPpm = 0;
    o.compounds = {{"x", 250.125, 4.0, 0.05, 1e6}};
    const SyntheticRun run = generateSyntheticRun(o);
    ASSERT_EQ(run.compounds.size(), 1u);
    EXPECT_DOUBLE_EQ(run.compounds[0].rt, 4.1);
    // The most intense MS1 point is the compound at its drifted apex.
    double best = 0, bestRt = 0;
    for (const SyntheticScan& s : run.scans) {
        if (s.mslevel != 1) continue;
        for (std::size_t k = 0; k < s.mz.size(); ++k) {
            EXPECT_DOUBLE_EQ(s.mz[k], 250.125);
            if (s.intensity[k] > best) {
                best = s.intensity[k];
                bestRt = s.rt;
            }
        }
    }
    EXPECT_NEAR(bestRt, 4.1, 0.011);
    EXPECT_NEAR(best, 1e6, 0.1e6);
}

}  // namespace
