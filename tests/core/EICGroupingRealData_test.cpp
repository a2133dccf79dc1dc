#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <tuple>
#include <vector>

#include "EIC.h"
#include "PeakGroup.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

struct Strong {
    const char* name;
    std::vector<std::string> files;  // below the shared data folder
    float mzmin, mzmax;
    float rtmin, rtmax;              // expected apex range of the group (minutes)
    float minHeight;                 // every sample's peak is at least this high
};

// The strongest group of one slice over several runs of the same material.
void checkStrongMetabolite(const Strong& c) {
    std::vector<std::unique_ptr<mzSample>> samples;
    std::vector<EIC*> eics;
    for (const std::string& f : c.files) {
        const std::filesystem::path path = kelvratest::sharedFile(f);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        samples.push_back(std::make_unique<mzSample>());
        samples.back()->loadSample(path.string().c_str());
        ASSERT_FALSE(samples.back()->scans.empty()) << path;
        mzSample* s = samples.back().get();
        eics.push_back(s->getEIC(c.mzmin, c.mzmax, s->minRt, s->maxRt, 1));
        eics.back()->getPeakPositions(5);
    }

    std::vector<PeakGroup> groups = EIC::groupPeaks(eics, 5, 0.5f);
    ASSERT_FALSE(groups.empty());
    EIC::removeLowRankGroups(groups, 0);  // the strongest group only
    ASSERT_EQ(groups.size(), 1u);
    PeakGroup& g = groups[0];

    std::set<const mzSample*> seen;
    for (const Peak& p : g.peaks) {
        EXPECT_TRUE(seen.insert(p.sample).second) << "two peaks of one sample";
        EXPECT_GE(p.rt, c.rtmin);
        EXPECT_LE(p.rt, c.rtmax);
        EXPECT_GE(p.peakIntensity, c.minHeight);
        EXPECT_EQ(p.groupNum, g.groupId);
    }
    EXPECT_EQ(g.peaks.size(), c.files.size());
    EXPECT_EQ(g.sampleCount, static_cast<int>(c.files.size()));
    EXPECT_GE(g.meanRt, c.rtmin);
    EXPECT_LE(g.meanRt, c.rtmax);
    EXPECT_GE(g.meanMz, c.mzmin);
    EXPECT_LE(g.meanMz, c.mzmax);

    // The group outlives the EICs: its peaks then carry no EIC.
    g.detachEICs();
    delete_all(eics);
    for (const Peak& p : g.peaks) EXPECT_EQ(p.eic, nullptr);
}

// Three knock-out and three wild-type faahKO runs, loaded; none when one is missing
std::vector<std::unique_ptr<mzSample>> sixFaahKORuns() {
    std::vector<std::unique_ptr<mzSample>> samples;
    for (const char* name : {"ko15", "ko16", "ko18", "wt15", "wt16", "wt18"}) {
        const std::filesystem::path path = kelvratest::sharedFile(std::string("faahKO/") + name + ".CDF");
        if (!std::filesystem::exists(path)) return {};
        samples.push_back(std::make_unique<mzSample>());
        samples.back()->loadSample(path.string().c_str());
    }
    return samples;
}

}  // namespace

TEST(EICGroupingRealData, StrongIonOfFaahKOGroupsAcrossAllTwelveRuns) {
    KELVRA_REQUIRE_SHARED_DATA();
    // m/z 508.2 (0.1 grid of the instrument), apex near 58.5-59 minutes in every mouse.
    Strong c{"faahKO 508.2", {}, 508.15f, 508.25f, 58.3f, 59.3f, 5e5f};
    for (const char* name : {"ko15", "ko16", "ko18", "ko19", "ko21", "ko22", "wt15", "wt16", "wt18", "wt19", "wt21",
                             "wt22"})
        c.files.push_back(std::string("faahKO/") + name + ".CDF");
    checkStrongMetabolite(c);
}

TEST(EICGroupingRealData, StrongIonOfSerumQcGroupsAcrossSixRuns) {
    KELVRA_REQUIRE_SHARED_DATA();
    // m/z 1536.094 within 20 ppm, apex near 5.6 minutes in the pooled serum runs.
    Strong c{"ncGTW 1536.09", {}, 1536.094f * (1 - 20e-6f), 1536.094f * (1 + 20e-6f), 5.5f, 5.7f, 1e4f};
    for (int i = 1; i <= 6; ++i) c.files.push_back("ncGTW/example" + std::to_string(i) + ".mzxml");
    checkStrongMetabolite(c);
}

TEST(EICGroupingRealData, GroupingDetailLeavesTheOverlapFractionsForLater) {
    KELVRA_REQUIRE_SHARED_DATA();
    // The 508.2 slice of the faahKO runs, grouped with every figure and with
    // the grouping's: the fractions added afterwards are those of the first.
    const std::vector<std::unique_ptr<mzSample>> samples = sixFaahKORuns();
    ASSERT_EQ(samples.size(), 6u);
    std::vector<EIC*> full, grouping;
    for (const auto& sample : samples) {
        mzSample* s = sample.get();
        full.push_back(s->getEIC(508.15f, 508.25f, s->minRt, s->maxRt, 1));
        full.back()->getPeakPositions(5);
        grouping.push_back(s->getEIC(508.15f, 508.25f, s->minRt, s->maxRt, 1));
        grouping.back()->getPeakPositions(5, PeakDetail::Grouping);
    }
    const std::vector<PeakGroup> expected = EIC::groupPeaks(full, 5, 0.5f);
    std::vector<PeakGroup> groups = EIC::groupPeaks(grouping, 5, 0.5f, PeakDetail::Grouping);
    ASSERT_EQ(groups.size(), expected.size());
    int partial = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        ASSERT_EQ(groups[g].peaks.size(), expected[g].peaks.size()) << g;
        for (const Peak& p : groups[g].peaks) EXPECT_EQ(p.groupOverlapFrac, 0.0f);
        EXPECT_EQ(groups[g].maxIntensity, expected[g].maxIntensity) << g;
        groups[g].computeOverlapFractions();
        for (std::size_t k = 0; k < groups[g].peaks.size(); ++k) {
            EXPECT_EQ(groups[g].peaks[k].groupOverlapFrac, expected[g].peaks[k].groupOverlapFrac) << g << " " << k;
            partial += expected[g].peaks[k].groupOverlapFrac < 0;
        }
    }
    EXPECT_GT(partial, 0);
    delete_all(full);
    delete_all(grouping);
}

TEST(EICGroupingRealData, GroupsTheCallerRefusesAreLeftOutOnceComplete) {
    KELVRA_REQUIRE_SHARED_DATA();
    // A long slice of six faahKO runs makes many groups. With a keep test,
    // grouping returns the groups of the plain grouping that pass it, in the
    // same order and with the same peaks, and the test sees each group
    // complete: the peaks of the missing samples added, the figures computed.
    // The same for one run alone, whose peaks each make a group.
    const std::vector<std::unique_ptr<mzSample>> samples = sixFaahKORuns();
    ASSERT_EQ(samples.size(), 6u);
    std::vector<EIC*> eics;
    for (const auto& sample : samples) {
        mzSample* s = sample.get();
        eics.push_back(s->getEIC(300.05f, 300.35f, s->minRt, s->maxRt, 1));
        eics.back()->getPeakPositions(5, PeakDetail::Grouping);
    }
    const std::vector<EIC*> one{eics.front()};
    for (std::vector<EIC*> slice : {eics, one}) {
        SCOPED_TRACE(slice.size());
        const PeakDetail detail = PeakDetail::Grouping;
        const std::vector<PeakGroup> all = EIC::groupPeaks(slice, 5, 0.5f, detail);
        ASSERT_GT(all.size(), 4u);
        std::vector<float> heights;
        for (const PeakGroup& g : all) heights.push_back(g.maxIntensity);
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        const float median = heights[heights.size() / 2];

        // groupId and figures when tested: those of the complete group
        std::vector<std::tuple<int, float, float, float, int>> seen;
        const std::vector<PeakGroup> kept = EIC::groupPeaks(slice, 5, 0.5f, detail, [&](const PeakGroup& g) {
            seen.emplace_back(g.groupId, g.maxIntensity, g.meanRt, g.maxSignalBaselineRatio, g.maxNoNoiseObs);
            return g.maxIntensity > median;
        });
        ASSERT_EQ(seen.size(), all.size());
        std::vector<const PeakGroup*> expected;
        for (std::size_t k = 0; k < all.size(); ++k) {
            EXPECT_EQ(seen[k], std::make_tuple(all[k].groupId, all[k].maxIntensity, all[k].meanRt,
                                               all[k].maxSignalBaselineRatio, all[k].maxNoNoiseObs));
            if (all[k].maxIntensity > median) expected.push_back(&all[k]);
        }
        ASSERT_FALSE(expected.empty());
        ASSERT_LT(expected.size(), all.size());
        ASSERT_EQ(kept.size(), expected.size());
        for (std::size_t k = 0; k < kept.size(); ++k) {
            EXPECT_EQ(kept[k].groupId, expected[k]->groupId);
            EXPECT_EQ(kept[k].maxIntensity, expected[k]->maxIntensity);
            ASSERT_EQ(kept[k].peaks.size(), expected[k]->peaks.size());
            for (std::size_t p = 0; p < kept[k].peaks.size(); ++p) {
                EXPECT_EQ(kept[k].peaks[p].sample, expected[k]->peaks[p].sample);
                EXPECT_EQ(kept[k].peaks[p].rt, expected[k]->peaks[p].rt);
                EXPECT_EQ(kept[k].peaks[p].peakArea, expected[k]->peaks[p].peakArea);
            }
        }
    }
    delete_all(eics);
}
