// Grouping of accurate-mass runs: the groups a slice pass keeps for ions the
// runs hold, built in memory.

#include "AccurateRuns.h"
#include "BatchRun.h"
#include "PeakGroup.h"
#include "SliceProcessor.h"
#include "Scan.h"
#include "mzSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct QuietRun : BatchRun {
    std::ostringstream messages;
    QuietRun() {
        log = &messages;
        settings.writeReportFlag = false;
    }
};

// The kept groups of an all-slices pass, after the merging its report does
void allSlicesPass(BatchRun& run) {
    testing::internal::CaptureStderr();
    processMassSlices(run, 0);
    reduceGroups(run);
    testing::internal::GetCapturedStderr();
}

// The groups within 10 ppm of mz whose rt is within 0.2 minutes of rt
std::vector<const PeakGroup*> groupsAt(const BatchRun& run, double mz, double rt) {
    std::vector<const PeakGroup*> found;
    for (const PeakGroup& g : run.allgroups)
        if (std::fabs(g.meanMz - mz) < 1e-5 * mz && std::fabs(g.meanRt - rt) < 0.2) found.push_back(&g);
    return found;
}

// A strong ion whose peak tails for minutes, and in one run a second, later
// elution on the same trace. The average trace of the runs shows no peak of
// its own there (the tail falls faster than a sixth of the later peak rises),
// so every later peak matches the strong peak by the overlap of their
// ranges; the group of the strong peak keeps its own, and the later peak must
// be a group of its own all the same.
TEST(AccurateMassGrouping, ALaterPeakOnTheTailOfAStrongOneIsAGroupOfItsOwn) {
    QuietRun run;
    for (int k = 0; k < 6; ++k) {
        std::vector<kelvratest::IonPeak> peaks = {{104.0710, 8.4, 0.25, 7e7, 0.9}};
        if (k == 0) peaks.push_back({104.0710, 10.64, 0.25, 2e7});
        run.addSample(kelvratest::accurateRun("run" + std::to_string(k), peaks, 20 + k, 705));
    }
    allSlicesPass(run);
    ASSERT_EQ(groupsAt(run, 104.0710, 8.4).size(), 1u);
    const std::vector<const PeakGroup*> later = groupsAt(run, 104.0710, 10.64);
    ASSERT_EQ(later.size(), 1u);
    const Peak* own = nullptr;
    for (const Peak& p : later[0]->peaks)
        if (p.sample == run.samples[0]) own = &p;
    ASSERT_NE(own, nullptr);
    EXPECT_NEAR(own->rt, 10.64, 0.1);
    EXPECT_GT(own->peakIntensity, 2e7);
}

// A stable ion whose centroid sits, run by run, on one of a few values about
// 15 ppm apart (as some time-of-flight instruments report it): one group
// holding the ion's peak in every run, and the group's m/z within 10 ppm of
// the ion's. Two ions 40 ppm apart that elute together in every run stay two.
TEST(AccurateMassGrouping, AnIonOnNeighbouringCentroidStepsIsOneGroup) {
    const std::vector<double> cases[] = {
        {181.06734, 181.06734, 181.07285},
        {181.07285, 181.06734, 181.06734},
        {181.06734, 181.07008, 181.07285},
        {181.07285, 181.07285, 181.06734, 181.06734},
    };
    for (const std::vector<double>& steps : cases) {
        SCOPED_TRACE(testing::PrintToString(steps));
        QuietRun run;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const double height = 5000 + 400.0 * static_cast<double>(k);
            run.addSample(kelvratest::accurateRun("run" + std::to_string(k),
                                                  {{steps[k], 4.0, 0.05, height}, {250.1000, 6.0, 0.05, 8e3},
                                                   {250.1100, 6.0, 0.05, 6e3}},
                                                  10 + static_cast<unsigned>(k)));
        }
        allSlicesPass(run);
        const std::vector<const PeakGroup*> ion = groupsAt(run, 181.0701, 4.0);
        ASSERT_EQ(ion.size(), 1u);
        EXPECT_EQ(ion[0]->peaks.size(), steps.size());
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const Peak* p = nullptr;
            for (const Peak& q : ion[0]->peaks)
                if (q.sample == run.samples[k]) p = &q;
            ASSERT_NE(p, nullptr) << k;
            EXPECT_NEAR(p->rt, 4.0, 0.05) << k;
            EXPECT_NEAR(p->peakMz, steps[k], 1e-4) << k;
            EXPECT_NEAR(p->peakIntensity, 5000 + 400.0 * static_cast<double>(k), 10) << k;
        }
        EXPECT_EQ(groupsAt(run, 250.1000, 6.0).size(), 1u);
        EXPECT_EQ(groupsAt(run, 250.1100, 6.0).size(), 1u);
    }
}

// An ion whose centroid steps scan by scan between two neighbouring values
// 15 ppm apart within one run (one centroid per spectrum) is one ion: one
// group, its peak in every run.
TEST(AccurateMassGrouping, AnIonSteppingScanByScanIsOneGroup) {
    const double lowStep = 181.06734, highStep = 181.07008;
    QuietRun run;
    for (int k = 0; k < 3; ++k) {
        std::unique_ptr<mzSample> sample =
            kelvratest::accurateRun("run" + std::to_string(k), {{lowStep, 4.0, 0.05, 6e3 + 500.0 * k}}, 40 + k);
        for (std::size_t s = 0; s < sample->scans.size(); ++s) {
            if ((s + static_cast<std::size_t>(k)) % 2 == 0) continue;
            Scan* scan = sample->scans[s];
            std::vector<std::pair<float, float>> points;
            for (std::size_t i = 0; i < scan->mz.size(); ++i)
                points.emplace_back(scan->mz[i] == static_cast<float>(lowStep) ? static_cast<float>(highStep)
                                                                                : scan->mz[i],
                                    scan->intensity[i]);
            std::sort(points.begin(), points.end());
            for (std::size_t i = 0; i < points.size(); ++i) std::tie(scan->mz[i], scan->intensity[i]) = points[i];
        }
        run.addSample(std::move(sample));
    }
    allSlicesPass(run);
    // The groups between the two values
    std::vector<const PeakGroup*> ion;
    for (const PeakGroup& g : run.allgroups)
        if (g.meanMz > lowStep * (1 - 5e-6) && g.meanMz < highStep * (1 + 5e-6) && std::fabs(g.meanRt - 4.0) < 0.2)
            ion.push_back(&g);
    ASSERT_EQ(ion.size(), 1u);
    ASSERT_EQ(ion[0]->peaks.size(), 3u);
    for (const Peak& p : ion[0]->peaks) {
        EXPECT_NEAR(p.rt, 4.0, 0.05);
        EXPECT_GT(p.peakIntensity, 5000);
    }
}


// An ion whose centroid the instrument splits in two, 50 ppm apart (25 ppm
// on either side of its own m/z), in some scans of its elution is one ion:
// one group of its m/z, with its peak at its apex in every run. Two centroids
// of one spectrum farther apart than the tolerance are no sign of two ions.
TEST(AccurateMassGrouping, AnIonWhoseCentroidSplitsInSomeScansIsOneGroup) {
    const double mz = 412.2051;
    struct Case {
        int every;  // every how many scans the centroid splits
        double below, above;  // the split centroids' shares of the intensity
    };
    const Case cases[] = {{3, 0.5, 0.5}, {2, 0.6, 0.4}, {4, 0.3, 0.7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "split every " << c.every << " scans, " << c.below << " / " << c.above);
        QuietRun run;
        std::vector<double> heights;
        for (int k = 0; k < 3; ++k) {
            heights.push_back(6e3 + 700.0 * k);
            std::unique_ptr<mzSample> sample =
                kelvratest::accurateRun("run" + std::to_string(k), {{mz, 4.0, 0.05, heights.back()}}, 50 + k);
            for (std::size_t s = 0; s < sample->scans.size(); ++s) {
                // The apex scan (rt 4.0, scan 160) keeps the whole centroid
                if (s == 160 || (s + static_cast<std::size_t>(k)) % static_cast<std::size_t>(c.every) != 0) continue;
                Scan* scan = sample->scans[s];
                std::vector<std::pair<float, float>> points;
                for (std::size_t i = 0; i < scan->mz.size(); ++i) {
                    if (scan->mz[i] != static_cast<float>(mz)) {
                        points.emplace_back(scan->mz[i], scan->intensity[i]);
                        continue;
                    }
                    points.emplace_back(static_cast<float>(mz * (1 - 25e-6)), scan->intensity[i] * c.below);
                    points.emplace_back(static_cast<float>(mz * (1 + 25e-6)), scan->intensity[i] * c.above);
                }
                std::sort(points.begin(), points.end());
                scan->mz.resize(points.size());
                scan->intensity.resize(points.size());
                for (std::size_t i = 0; i < points.size(); ++i) std::tie(scan->mz[i], scan->intensity[i]) = points[i];
            }
            sample->calculateMzRtRange();
            run.addSample(std::move(sample));
        }
        allSlicesPass(run);
        std::vector<const PeakGroup*> ion;
        for (const PeakGroup& g : run.allgroups)
            if (std::fabs(g.meanMz - mz) < 30e-6 * mz && std::fabs(g.meanRt - 4.0) < 0.2) ion.push_back(&g);
        ASSERT_EQ(ion.size(), 1u);
        ASSERT_EQ(ion[0]->peaks.size(), 3u);
        for (const Peak& p : ion[0]->peaks) {
            EXPECT_NEAR(p.rt, 4.0, 0.03);
            EXPECT_NEAR(p.peakMz, mz, 5e-6 * mz);
            const std::size_t k = static_cast<std::size_t>(
                std::find(run.samples.begin(), run.samples.end(), p.sample) - run.samples.begin());
            ASSERT_LT(k, heights.size());
            EXPECT_GT(p.peakIntensity, 0.95 * heights[k]);
        }
    }
}

}  // namespace
