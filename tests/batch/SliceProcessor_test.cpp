#include "BatchRun.h"
#include "Compound.h"
#include "PeakGroup.h"
#include "Scan.h"
#include "SliceProcessor.h"
#include "mzMassCalculator.h"
#include "mzSample.h"
#include "mzUtils.h"
#include "AccurateRuns.h"
#include "GridRuns.h"
#include "TestPaths.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <sstream>

namespace {

struct QuietRun : BatchRun {
    std::ostringstream messages;
    QuietRun() { log = &messages; }
    // Takes a sample made with new into the run
    void add(mzSample* sample) { addSample(std::unique_ptr<mzSample>(sample)); }
};

PeakGroup group(float mz, float minRt, float maxRt, float intensity, int id = 0) {
    PeakGroup g;
    g.groupId = id;
    g.meanMz = mz;
    g.minRt = minRt;
    g.maxRt = maxRt;
    g.maxIntensity = intensity;
    return g;
}

std::vector<int> ids(const std::vector<PeakGroup>& groups) {
    std::vector<int> out;
    for (const auto& g : groups) out.push_back(g.groupId);
    return out;
}

TEST(SliceProcessor, RangeOverlap) {
    const struct {
        float a, b, c, d, overlap;
    } cases[] = {
        {0, 1, 2, 3, 0},       // apart, first before
        {2, 3, 0, 1, 0},       // apart, second before
        {1, 2, 0, 3, 1},       // first inside second
        {0, 3, 1, 2, 1},       // second inside first
        {0, 2, 1, 3, 1.0f / 3},  // partial: intersection 1 over union 3
        {1, 3, 0, 2, 1.0f / 3},
        {0, 4, 0, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
        EXPECT_NEAR(rangeOverlap(c.a, c.b, c.c, c.d), c.overlap, 1e-6);
    }
}

TEST(SliceProcessor, AddPeakGroupRejectsWeakerDuplicates) {
    QuietRun run;
    ASSERT_TRUE(addPeakGroup(run, group(200, 1.0f, 2.0f, 1000, 1)));
    // inside the kept range, same m/z, weaker: rejected
    EXPECT_FALSE(addPeakGroup(run, group(200.001f, 1.2f, 1.8f, 500, 2)));
    // stronger: stored beside it
    EXPECT_TRUE(addPeakGroup(run, group(200.001f, 1.2f, 1.8f, 5000, 3)));
    // far in m/z
    EXPECT_TRUE(addPeakGroup(run, group(201, 1.2f, 1.8f, 10, 4)));
    // little rt overlap
    EXPECT_TRUE(addPeakGroup(run, group(200, 1.9f, 3.0f, 10, 5)));
    EXPECT_EQ(ids(run.allgroups), (std::vector<int>{1, 3, 4, 5}));
}

TEST(SliceProcessor, ReduceGroupsKeepsTheStrongerOfClosePairs) {
    QuietRun run;
    run.settings.ppmMerge = 30;
    run.allgroups = {group(300, 1, 2, 100, 1), group(300, 1, 2, 500, 2), group(400, 1, 2, 50, 3),
                     group(400, 1, 2, 50, 4), group(500, 1, 2, 10, 5), group(500, 5, 6, 20, 6)};
    reduceGroups(run);
    // sorted by m/z, highest first; equal intensities keep the later one
    EXPECT_EQ(ids(run.allgroups), (std::vector<int>{5, 6, 4, 2}));
    EXPECT_EQ(run.messages.str(), "reduceGroups(): 6 done final group count(): 4\n");
}

TEST(SliceProcessor, ReduceGroupsLeavesGroupsExactlyPpmMergeApart) {
    QuietRun run;
    run.settings.ppmMerge = 30;
    // 1000030 and 1000000 are exactly 30 ppm of 1000000 apart
    run.allgroups = {group(1000000, 1, 2, 10, 1), group(1000030, 1, 2, 5, 2), group(1000000, 1, 2, 20, 3)};
    reduceGroups(run);
    EXPECT_EQ(ids(run.allgroups), (std::vector<int>{2, 3}));
}

// Groups of nearby m/z over one rt range on accurate masses: two groups whose
// apex spectrum holds both m/z as centroids of their own are two ions, kept
// both by the duplicate test of new groups and by the merging of kept ones;
// when the spectrum holds one of them only (an ion whose centroid steps
// between neighbouring values), the weaker group is the stronger's duplicate.
TEST(SliceProcessor, GroupsOfTwoCentroidsOfOneSpectrumAreNoDuplicates) {
    struct Case {
        double ppmApart;
        bool bothInSpectrum;
        std::size_t kept;
    };
    const Case cases[] = {{15, true, 2}, {8, true, 2}, {25, true, 2}, {15, false, 1}, {25, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ppmApart << " ppm, both in the spectrum: " << c.bothInSpectrum);
        const double low = 245.0032, high = low * (1 + c.ppmApart * 1e-6);
        std::vector<kelvratest::IonPeak> ions = {{low, 4.0, 0.05, 8e3}};
        if (c.bothInSpectrum) ions.push_back({high, 4.0, 0.05, 4e3});
        QuietRun run;
        run.addSample(kelvratest::accurateRun("run", ions, 30));
        mzSample* sample = run.samples[0];
        // The groups as slices give them: one peak each, at the apex scan
        auto ionGroup = [sample](double mz, float height, int id) {
            PeakGroup g = group(static_cast<float>(mz), 3.9f, 4.1f, height, id);
            Peak p;
            p.sample = sample;
            p.scan = 160;  // rt 4.0
            p.rt = 4.0f;
            p.peakMz = static_cast<float>(mz);
            p.peakIntensity = height;
            g.peaks.push_back(p);
            return g;
        };
        const PeakGroup strong = ionGroup(low, 8e3f, 1), weak = ionGroup(high, 4e3f, 2);
        EXPECT_EQ(twoIonsSideBySide(strong, weak), c.bothInSpectrum);
        ASSERT_TRUE(addPeakGroup(run, strong));
        EXPECT_EQ(addPeakGroup(run, weak), c.bothInSpectrum);
        EXPECT_EQ(run.allgroups.size(), c.kept);

        run.clearGroups();
        run.allgroups = {weak, strong};
        reduceGroups(run);
        EXPECT_EQ(run.allgroups.size(), c.kept);
        EXPECT_EQ(ids(run.allgroups).back(), 1);
    }
}

// A run whose values all lie on a grid of `step` (0: accurate masses), owned by the run that takes it
mzSample* runOnGrid(double step) { return kelvratest::runOnGrid(step, 250.0).release(); }

TEST(SliceProcessor, ReduceGroupsTakesGroupsOfUnresolvedMassesAsOneIonOnGridData) {
    // A strong ion at 300.2 whose m/z strayed into 300.1, 300.3 and 300.5 in
    // the same retention window; 301.2 and a later 300.3 are other ions.
    const std::vector<PeakGroup> groups = {group(300.2f, 1, 2, 5000, 1), group(300.1f, 1, 2, 800, 2),
                                           group(300.3f, 1.05f, 2, 900, 3), group(300.5f, 1, 2, 100, 4),
                                           group(301.2f, 1, 2, 50, 5), group(300.3f, 4, 5, 70, 6)};
    {
        QuietRun run;
        run.add(runOnGrid(0.1));
        run.add(runOnGrid(0.1));
        run.allgroups = groups;
        reduceGroups(run);
        EXPECT_EQ(ids(run.allgroups), (std::vector<int>{5, 6, 1}));
        EXPECT_EQ(run.messages.str(),
                  "reduceGroups(): 6 done final group count(): 3\n"
                  "reduceGroups(): m/z values on a 0.1 grid: groups less than 0.5 m/z apart taken as one ion\n");
    }
    // Scored groups: the best-shaped chromatogram of the ion stands for it, the
    // stronger among equals; groups within ppmMerge keep the stronger as ever
    {
        std::vector<PeakGroup> scored = {group(300.2f, 1, 2, 5000, 1), group(300.1f, 1, 2, 5200, 2),
                                         group(300.3f, 1, 2, 900, 3), group(400.0f, 1, 2, 10, 4),
                                         group(400.001f, 1, 2, 20, 5)};
        const float quality[] = {0.9f, 0.6f, 0.9f, 0.9f, 0.1f};
        for (std::size_t k = 0; k < scored.size(); ++k) scored[k].maxQuality = quality[k];
        QuietRun run;
        run.add(runOnGrid(0.1));
        run.allgroups = scored;
        reduceGroups(run);
        EXPECT_EQ(ids(run.allgroups), (std::vector<int>{5, 1}));
    }
    // Pieces of the ion's peak on nearby grid values overlap its span too little for
    // the 0.8 rule, but their apex lies within its span; the ion stands for them even
    // where a piece looks better shaped. A later peak there stays, and so does a group
    // within ppmMerge of the ion: the piece rule is for other grid values only.
    {
        auto scored = [](float mz, float minRt, float maxRt, float intensity, int id, float apex, float quality) {
            PeakGroup g = group(mz, minRt, maxRt, intensity, id);
            g.meanRt = apex;
            g.maxQuality = quality;
            return g;
        };
        const PeakGroup ion = scored(300.2f, 1, 3, 5000, 1, 2.0f, 0.9f);
        const PeakGroup piece = scored(300.1f, 1.5f, 3.5f, 2000, 2, 2.8f, 0.4f);
        const PeakGroup later = scored(300.3f, 3.2f, 5, 3000, 3, 4.0f, 0.8f);
        const PeakGroup earlyPiece = scored(300.0f, 0.2f, 1.9f, 800, 4, 1.2f, 0.2f);
        const PeakGroup withinPpm = scored(300.2015f, 1.6f, 3.6f, 900, 5, 2.6f, 0.3f);
        const PeakGroup shapelyPiece = scored(299.9f, 1.9f, 3.4f, 300, 6, 2.05f, 0.95f);
        const struct {
            std::vector<PeakGroup> groups;
            std::vector<int> kept;
        } cases[] = {
            {{ion, piece, later, earlyPiece}, {3, 1}},
            {{ion, withinPpm}, {5, 1}},
            {{ion, piece, shapelyPiece}, {1}},
        };
        for (const auto& c : cases) {
            QuietRun run;
            run.add(runOnGrid(0.1));
            run.allgroups = c.groups;
            reduceGroups(run);
            EXPECT_EQ(ids(run.allgroups), c.kept);
            // Accurate masses: the same groups are ions of their own
            QuietRun accurate;
            accurate.add(runOnGrid(0));
            accurate.allgroups = c.groups;
            reduceGroups(accurate);
            EXPECT_EQ(accurate.allgroups.size(), c.groups.size());
        }
    }
    // Accurate masses, or samples that do not share one grid: every group is an ion of its own
    for (const std::vector<double>& steps : {std::vector<double>{0, 0}, std::vector<double>{0.1, 0}}) {
        QuietRun run;
        for (double step : steps) run.add(runOnGrid(step));
        run.allgroups = groups;
        reduceGroups(run);
        EXPECT_EQ(run.allgroups.size(), groups.size());
        EXPECT_EQ(run.messages.str(), "reduceGroups(): 6 done final group count(): 6\n");
    }
}

// A run on the 0.1 grid with one strong ion between the grid values `lower`
// and `higher`: a Gaussian peak over scans 20 to 60 whose m/z now rounds to
// the one value, now to the other (`upper` says which, scan by scan).
mzSample* runWithWanderingIon(float lower, float higher, const std::vector<bool>& upper) {
    const int scans = static_cast<int>(upper.size());
    mzSample* sample = kelvratest::runOnGrid(0.1, 250.0, scans).release();
    for (int s = 0; s < scans; ++s) {
        Scan* scan = sample->scans[static_cast<std::size_t>(s)];
        const double height = 1e5 * std::exp(-0.5 * std::pow((s - 40) / 5.0, 2));
        if (height < 50) continue;
        scan->mz.push_back(upper[static_cast<std::size_t>(s)] ? higher : lower);
        scan->intensity.push_back(static_cast<float>(height));
    }
    sample->sampleName = "wandering" + std::to_string(scans);
    sample->calculateMzRtRange();
    return sample;
}

TEST(SliceProcessor, AnIonWanderingBetweenTwoGridValuesIsOneWholePeak) {
    // Slices of grid data go by bins of three values: the pairs lie inside
    // one bin (500.2, 500.3) and on either side of a bin's edge (500.0, 500.1).
    const std::pair<float, float> pairs[] = {{500.0f, 500.1f}, {500.2f, 500.3f}};
    for (const auto& [lower, higher] : pairs) {
        SCOPED_TRACE(lower);
        std::mt19937 random(11);
        QuietRun run;
        run.settings.writeReportFlag = false;
        for (int k = 0; k < 2; ++k) {
            std::vector<bool> upper(80);
            for (std::size_t s = 0; s < upper.size(); ++s) upper[s] = random() % 3 == 0;
            run.add(runWithWanderingIon(lower, higher, upper));
        }
        // Untargeted, and as a compound of the ion's mass
        Compound known("w", "wandering", "", 0);
        known.mass = (lower + higher) / 2;
        testing::internal::CaptureStderr();
        processMassSlices(run, 0);
        reduceGroups(run);  // as the report does
        std::vector<PeakGroup> untargeted = std::move(run.allgroups);
        run.allgroups.clear();
        processCompounds(run, {&known}, "compounds");
        testing::internal::GetCapturedStderr();
        // The pass hears the core's messages in the run's own log
        EXPECT_NE(run.messages.str().find("algorithmB: m/z values on a 0.1 grid: slices of 3 neighbouring values, "
                                          "and one more on either side, taken as one where their rt windows overlap"),
                  std::string::npos)
            << run.messages.str();
        EXPECT_NE(run.messages.str().find("processCompounds: m/z values on a 0.1 grid: a compound's window takes in "
                                          "2 grid values on either side of its own"),
                  std::string::npos)
            << run.messages.str();
        for (const std::vector<PeakGroup>* groups : {&untargeted, &run.allgroups}) {
            std::vector<const PeakGroup*> ion;
            for (const PeakGroup& g : *groups)
                if (std::fabs(g.meanMz - known.mass) < 0.5f) ion.push_back(&g);
            ASSERT_EQ(ion.size(), 1u);
            ASSERT_EQ(ion[0]->peaks.size(), 2u);
            for (const Peak& p : ion[0]->peaks) {
                // the apex of the Gaussian (scan 40, rt 4.0) and the bulk of its points
                EXPECT_NEAR(p.rt, 4.0f, 0.15f);
                EXPECT_GE(p.maxscan - p.minscan, 16);
                EXPECT_NEAR(p.peakIntensity, 1e5f, 1e3f);
            }
        }
    }
}

// On a unit-mass grid neighbouring values are ions of their own (fragments of
// one compound, say): two ions one mass unit apart that elute together are two
// groups, and a compound's window holds its own value only.
TEST(SliceProcessor, IonsOneMassUnitApartOnAUnitGridAreTwoGroups) {
    QuietRun run;
    run.settings.writeReportFlag = false;
    const std::pair<float, double> ions[] = {{500.0f, 1e5}, {501.0f, 4e4}};
    for (int k = 0; k < 2; ++k) {
        mzSample* sample = kelvratest::runOnGrid(1.0, 100.0, 80, 100).release();  // values 100 to 399
        for (int s = 0; s < 80; ++s) {
            Scan* scan = sample->scans[static_cast<std::size_t>(s)];
            for (const auto& [mz, apex] : ions) {
                const double height = apex * std::exp(-0.5 * std::pow((s - 40) / 5.0, 2));
                if (height < 50) continue;
                scan->mz.push_back(mz);
                scan->intensity.push_back(static_cast<float>(height));
            }
        }
        sample->sampleName = "unit" + std::to_string(k);
        sample->calculateMzRtRange();
        run.add(sample);
    }
    testing::internal::CaptureStderr();
    processMassSlices(run, 0);
    const std::string log = testing::internal::GetCapturedStderr() + run.messages.str();
    EXPECT_EQ(log.find("grid: slices of"), std::string::npos) << log;
    reduceGroups(run);
    for (const auto& [mz, apex] : ions) {
        SCOPED_TRACE(mz);
        std::vector<const PeakGroup*> ion;
        for (const PeakGroup& g : run.allgroups)
            if (std::fabs(g.meanMz - mz) < 0.3f) ion.push_back(&g);
        ASSERT_EQ(ion.size(), 1u);
        for (const Peak& p : ion[0]->peaks) EXPECT_NEAR(p.peakIntensity, apex, 0.01 * apex);
    }
    Compound known("u", "unit", "", 0);
    known.mass = 500.0f;
    const mzSlice window = compoundSlice(run, &known, 1.0f);
    EXPECT_LT(window.mzmax - window.mzmin, 0.1f);
}

// The merging rule as a plain pairwise scan over a vector: sort by m/z
// (highest first), compare group i with each later group j until one is
// more than ppm away, erase the weaker of a close, rt-overlapping pair that
// are not two ions side by side (the groups are of accurate masses here)
// and start the scan of group i again. The sweep of reduceGroups must give the
// same survivors in the same order.
std::vector<int> pairwiseReduce(const std::vector<PeakGroup>& input, float ppm) {
    struct Entry {
        float meanMz, minRt, maxRt, maxIntensity;
        int id;
        const PeakGroup* group;
    };
    std::vector<Entry> groups;
    for (const PeakGroup& g : input) groups.push_back({g.meanMz, g.minRt, g.maxRt, g.maxIntensity, g.groupId, &g});
    std::stable_sort(groups.begin(), groups.end(), [](const Entry& a, const Entry& b) { return a.meanMz > b.meanMz; });
    std::size_t i = 0;
    while (i + 1 < groups.size()) {
        bool erased = false;
        for (std::size_t j = i + 1; j < groups.size(); ++j) {
            const Entry& a = groups[i];
            const Entry& b = groups[j];
            const float d = mzUtils::ppmDist(b.meanMz, a.meanMz);
            if (d > ppm) break;
            if (rangeOverlap(a.minRt, a.maxRt, b.minRt, b.maxRt) > 0.8f && d < ppm &&
                !twoIonsSideBySide(*a.group, *b.group)) {
                groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(b.maxIntensity >= a.maxIntensity ? i : j));
                erased = true;
                break;
            }
        }
        if (!erased) ++i;
    }
    std::vector<int> out;
    for (const Entry& e : groups) out.push_back(e.id);
    return out;
}

void expectSweepMatchesPairwiseRule(const std::vector<PeakGroup>& groups, float ppm, const std::string& what) {
    QuietRun run;
    run.settings.ppmMerge = ppm;
    run.allgroups = groups;
    reduceGroups(run);
    const std::vector<int> expected = pairwiseReduce(groups, ppm);
    EXPECT_EQ(ids(run.allgroups), expected) << what;
    EXPECT_EQ(run.messages.str(), "reduceGroups(): " + std::to_string(groups.size()) +
                                      " done final group count(): " + std::to_string(expected.size()) + "\n")
        << what;
}

TEST(SliceProcessor, ReduceGroupsSweepMatchesThePairwiseRuleOnGeneratedLists) {
    // Dense clusters of one ion over many rt ranges, chains of groups each
    // within ppm of the next, exact ties of m/z and intensity, rt ranges
    // nested and overlapping
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        std::vector<PeakGroup> groups;
        const int count = 50 + static_cast<int>(random() % 400);
        const float base = 100.0f + static_cast<float>(random() % 900);
        for (int k = 0; k < count; ++k) {
            float mz = base + static_cast<float>(random() % 40) * base * 5e-6f;   // steps of 5 ppm
            if (random() % 4 == 0) mz = base + static_cast<float>(random() % 1000) * 0.001f;
            const float start = static_cast<float>(random() % 20) * 0.25f;
            const float width = static_cast<float>(1 + random() % 8) * 0.25f;
            const float intensity = static_cast<float>(1 + random() % 6) * 100.0f;  // many ties
            groups.push_back(group(mz, start, start + width, intensity, k));
        }
        expectSweepMatchesPairwiseRule(groups, seed % 2 ? 30.0f : 10.0f, "seed " + std::to_string(seed));
    }
}

TEST(SliceProcessor, ReduceGroupsSweepMatchesThePairwiseRuleOnFaahKOGroups) {
    KELVRA_REQUIRE_SHARED_DATA();
    QuietRun run;
    run.settings.writeReportFlag = false;
    for (const char* name : {"faahKO/ko15.CDF", "faahKO/ko16.CDF", "faahKO/wt15.CDF"}) {
        auto* sample = new mzSample();
        testing::internal::CaptureStderr();
        sample->loadSample(kelvratest::sharedFile(name).string().c_str());
        testing::internal::GetCapturedStderr();
        sample->sampleName = name;
        run.add(sample);
    }
    testing::internal::CaptureStderr();
    processMassSlices(run, 3000);
    testing::internal::GetCapturedStderr();
    std::vector<PeakGroup> groups = run.allgroups;
    ASSERT_GT(groups.size(), 1000u);
    for (std::size_t k = 0; k < groups.size(); ++k) groups[k].groupId = static_cast<int>(k);
    expectSweepMatchesPairwiseRule(groups, 30, "faahKO");
    expectSweepMatchesPairwiseRule(groups, 300, "faahKO, 300 ppm");
}

TEST(SliceProcessor, RankOfGroups) {
    QuietRun run;
    Compound known("c1", "known", "", 0);
    known.expectedRt = 2.5f;
    PeakGroup g = group(100, 1, 2, 1000);
    g.maxQuality = 0.1f;
    g.meanRt = 12.5f;

    rankGroup(run, g, nullptr);
    EXPECT_EQ(g.groupRank, 0u);  // (1.1 - 0.1) / ln(1001) truncates to 0
    EXPECT_FLOAT_EQ(g.expectedRtDiff, -1);

    rankGroup(run, g, &known);
    EXPECT_FLOAT_EQ(g.expectedRtDiff, 10);
    EXPECT_EQ(g.groupRank, static_cast<unsigned int>(100 * 1.0 / std::log(1001.0f)));

    run.settings.matchRtFlag = false;
    g.expectedRtDiff = -1;
    rankGroup(run, g, &known);
    EXPECT_EQ(g.groupRank, 0u);
    EXPECT_FLOAT_EQ(g.expectedRtDiff, -1);

    // intensity 0 (a minimum group intensity of 0): ranked last, no division by zero
    PeakGroup empty = group(100, 1, 2, 0);
    rankGroup(run, empty, nullptr);
    EXPECT_EQ(empty.groupRank, std::numeric_limits<unsigned int>::max());
}

TEST(SliceProcessor, KeepFiltersInOrder) {
    QuietRun run;
    PeakGroup good = group(100, 1, 2, 1000);
    good.maxNoNoiseObs = 3;
    good.maxSignalBaselineRatio = 2;
    good.blankMax = 500;
    EXPECT_TRUE(passesFilters(run, good));

    struct Case {
        const char* what;
        void (*change)(PeakGroup&);
    };
    const Case drops[] = {
        {"blank too strong", [](PeakGroup& g) { g.blankMax = 501; }},
        {"too few points", [](PeakGroup& g) { g.maxNoNoiseObs = 2; }},
        {"low signal/baseline", [](PeakGroup& g) { g.maxSignalBaselineRatio = 1.9f; }},
        {"too weak", [](PeakGroup& g) {
             g.maxIntensity = 99;
             g.blankMax = 0;
         }},
    };
    for (const auto& c : drops) {
        SCOPED_TRACE(c.what);
        PeakGroup g = good;
        c.change(g);
        EXPECT_FALSE(passesFilters(run, g));
    }
    // without a classifier the quality tests do not apply
    good.maxQuality = 0;
    good.goodPeakCount = 0;
    EXPECT_TRUE(passesFilters(run, good));
}

TEST(SliceProcessor, CompoundSliceWindows) {
    QuietRun run;
    run.settings.ionizationMode = 1;
    run.settings.ppmMerge = 30;
    Compound glycine("g", "glycine", "C2H5NO2", 1);
    glycine.mass = 76.0393f;
    glycine.expectedRt = 2.5f;

    mzSlice s = compoundSlice(run, &glycine);
    const double centre = MassCalculator::computeMass("C2H5NO2", 1);
    const double half = 30 * 76.0393f / 1e6;
    EXPECT_FLOAT_EQ(s.mzmin, static_cast<float>(centre - half));
    EXPECT_FLOAT_EQ(s.mzmax, static_cast<float>(centre + half));
    EXPECT_FLOAT_EQ(s.rtmin, -0.5f);
    EXPECT_FLOAT_EQ(s.rtmax, 5.5f);
    EXPECT_EQ(s.compound, &glycine);
    EXPECT_EQ(s.ionCount, std::numeric_limits<float>::max());

    run.settings.matchRtFlag = false;
    s = compoundSlice(run, &glycine);
    EXPECT_FLOAT_EQ(s.rtmin, 0);
    EXPECT_FLOAT_EQ(s.rtmax, 1e9f);

    // no formula: centred on the stored mass
    Compound bare("x", "unknown", "", 0);
    bare.mass = 250.5f;
    s = compoundSlice(run, &bare);
    EXPECT_NEAR((s.mzmin + s.mzmax) / 2, 250.5, 1e-4);
    EXPECT_NEAR(s.mzmax - s.mzmin, 2 * 30 * 250.5 / 1e6, 4e-5);  // float steps at 250

    // On a 0.1 grid: the grid value nearest the mass and two on either side
    s = compoundSlice(run, &bare, 0.1f);
    EXPECT_NEAR(s.mzmin, 250.25, 1e-4);
    EXPECT_NEAR(s.mzmax, 250.75, 1e-4);
    // a ppm window wider than that stays as it is
    bare.mass = 2500.5f;
    run.settings.ppmMerge = 300;
    s = compoundSlice(run, &bare, 0.1f);
    EXPECT_NEAR(s.mzmax - s.mzmin, 2 * 300 * 2500.5 / 1e6, 1e-3);
}

TEST(SliceProcessor, SrmSlicesOnePerNonEmptyFilterLine) {
    QuietRun run;
    mzSample a, b;
    const char* lines[] = {"SRM 100>50", "", "SRM 120>60", "SRM 100>50"};
    for (const char* line : lines) {
        auto* scan = new Scan(&a, 0, 2, 1.0f, 100, 1);
        scan->filterLine = line;
        a.addScan(scan);
    }
    auto* other = new Scan(&b, 0, 2, 1.0f, 100, 1);
    other->filterLine = "SRM 130>65";
    b.addScan(other);
    run.samples = {&a, &b};

    // The samples live on the stack: the run only looks at them
    std::vector<mzSlice> slices = getSrmSlices(run);
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0].srmId, "SRM 100>50");
    EXPECT_EQ(slices[1].srmId, "SRM 120>60");
    EXPECT_EQ(slices[2].srmId, "SRM 130>65");
    EXPECT_EQ(slices[0].mzmax, 0);
    EXPECT_EQ(slices[0].compound, nullptr);
    EXPECT_EQ(run.messages.str(), "getSrmSlices() 3\n");
}

TEST(SliceProcessor, EmptyCompoundListRunsNoPass) {
    QuietRun run;
    processCompounds(run, {}, "compounds");
    EXPECT_EQ(run.messages.str(), "processCompounds: compounds\n");
    processSlices(run, {}, "x");
    EXPECT_EQ(run.messages.str(), "processCompounds: compounds\n");
}

TEST(SliceProcessor, PassWithoutGroupsConvergesAfterThousandSlices) {
    kelvratest::TempDir dir;
    QuietRun run;
    run.settings.outputdir = dir.path();
    run.settings.reduceGroupsFlag = false;
    mzSample empty;  // every EIC of it is empty, so no slice yields a group
    run.samples = {&empty};
    std::vector<mzSlice> slices(5000, mzSlice(100, 100.01f, 0, 10));
    processSlices(run, slices, "allslices");
    EXPECT_EQ(run.messages.str(),
              "Processing slices:0% groups=0\n"
              "Processing slices:20% groups=0\n"
              "Converged.. \n"
              "writeReport() 0 groups \n");
    const std::string report = dir.file("allslices.mzPeaks").string();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(report.c_str()));
    EXPECT_TRUE(doc.child("Trovix").child("samples"));
    EXPECT_FALSE(doc.child("Trovix").child("PeakGroups"));
}

}  // namespace
