#include "GroupClustering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "PeakGroup.h"
#include "Scan.h"
#include "mzSample.h"

using namespace orbel;

namespace {

// Three samples whose MS1 scans (seven, rt 0.9 to 1.1) carry a trace at m/z
// 100, one moving with it at 150 and one moving against it at 200
struct TracedSamples {
    TracedSamples() {
        const std::map<float, std::vector<float>> traces = {
            {100.0f, {1, 3, 6, 9, 6, 3, 1}},
            {150.0f, {2, 6, 12, 18, 12, 6, 2}},
            {200.0f, {9, 6, 3, 1, 3, 6, 9}},
        };
        for (int s = 0; s < 3; ++s) {
            owned.push_back(std::make_unique<mzSample>());
            mzSample* sample = owned.back().get();
            for (int k = 0; k < 7; ++k) {
                Scan* scan = new Scan(sample, k, 1, 0.9f + 0.2f * static_cast<float>(k) / 6.0f, 0, 1);
                for (const auto& [mz, values] : traces) {
                    scan->mz.push_back(mz);
                    scan->intensity.push_back(values[k]);
                }
                sample->addScan(scan);
            }
            sample->calculateMzRtRange();
            list.push_back(sample);
        }
    }
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> list;
};

// A group with one peak per sample of the given AreaTop values (intensity
// the same), window [minRt, maxRt] and the given mean m/z and rt
PeakGroup makeGroup(int id, float maxIntensity, float mz, float rt, float minRt, float maxRt,
                    const std::vector<mzSample*>& samples, const std::vector<float>& areas) {
    PeakGroup g;
    g.groupId = id;
    g.maxIntensity = maxIntensity;
    g.meanMz = mz;
    g.meanRt = rt;
    g.minRt = minRt;
    g.maxRt = maxRt;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        Peak p;
        p.sample = samples[i];
        p.peakAreaTop = areas[i];
        p.peakIntensity = areas[i];
        g.peaks.push_back(p);
    }
    return g;
}

std::vector<int> metaIds(const std::vector<PeakGroup*>& groups) {
    std::vector<int> ids;
    for (const PeakGroup* g : groups) ids.push_back(g->metaGroupId);
    return ids;
}

std::vector<int> groupIds(const std::vector<PeakGroup*>& groups) {
    std::vector<int> ids;
    for (const PeakGroup* g : groups) ids.push_back(g->groupId);
    return ids;
}

}  // namespace

TEST(GroupClustering, PeakWindowsOverlapCases) {
    struct Case {
        float a1, a2, b1, b2;
        bool overlap;
    };
    const Case cases[] = {
        {1.0f, 2.0f, 1.9f, 3.0f, false},  // common 0.1 over a span of 2.0
        {1.0f, 2.0f, 1.5f, 3.0f, true},   // common 0.5 over 2.0
        {1.0f, 2.0f, 2.0f, 3.0f, false},  // touching
        {1.0f, 2.0f, 2.5f, 3.0f, false},  // apart
        {1.0f, 3.0f, 1.5f, 2.0f, true},   // inside
        {1.0f, 2.0f, 1.0f, 2.0f, true},   // the same
        {1.5f, 1.5f, 1.5f, 1.5f, true},   // the same single point
    };
    for (const Case& c : cases) {
        EXPECT_EQ(peakWindowsOverlap(c.a1, c.a2, c.b1, c.b2), c.overlap)
            << c.a1 << ' ' << c.a2 << ' ' << c.b1 << ' ' << c.b2;
        EXPECT_EQ(peakWindowsOverlap(c.b1, c.b2, c.a1, c.a2), c.overlap) << "swapped " << c.a1 << ' ' << c.b1;
    }
}

// Candidates beside a group at m/z 100 (AreaTop 10, 20, 30): each joins it
// only when its profile over the samples and its chromatogram both move with it
TEST(GroupClustering, GroupsJoinWhenProfilesAndChromatogramsCorrelate) {
    TracedSamples samples;
    struct Case {
        const char* name;
        float mz;
        std::vector<float> areas;
        float rt, minRt, maxRt;
        bool joins;
    };
    const Case cases[] = {
        {"proportional, correlated trace", 150, {5, 10, 15}, 1.0f, 0.9f, 1.1f, true},
        {"proportional, opposed trace", 200, {5, 10, 15}, 1.0f, 0.9f, 1.1f, false},
        {"opposed profile", 150, {15, 10, 5}, 1.0f, 0.9f, 1.1f, false},
        {"too far in rt", 150, {5, 10, 15}, 1.2f, 0.9f, 1.1f, false},
        {"window barely overlapping", 150, {5, 10, 15}, 1.0f, 1.09f, 2.0f, false},
    };
    ClusterSettings settings;
    settings.maxRtDiff = 0.1;
    settings.minSampleCorrelation = 0.5;
    settings.minRtCorrelation = 0.5;
    settings.ppm = 10;
    for (const Case& c : cases) {
        PeakGroup seed = makeGroup(1, 30, 100, 1.0f, 0.9f, 1.1f, samples.list, {10, 20, 30});
        PeakGroup other = makeGroup(2, 15, c.mz, c.rt, c.minRt, c.maxRt, samples.list, c.areas);
        // The less intense group comes first: the more intense one opens the meta group
        std::vector<PeakGroup*> groups = {&other, &seed};
        clusterGroups(groups, samples.list, settings);
        EXPECT_EQ(groups, (std::vector<PeakGroup*>{&seed, &other})) << c.name;
        EXPECT_EQ(seed.metaGroupId, 1) << c.name;
        EXPECT_EQ(other.metaGroupId, c.joins ? 1 : 2) << c.name;
    }
}

// Only pointers move: each group keeps its address and its contents; equal
// intensities keep their order; running again gives the same meta groups
TEST(GroupClustering, ReordersPointersAndRepeats) {
    TracedSamples samples;
    std::vector<PeakGroup> store;
    store.push_back(makeGroup(1, 10, 100, 1.0f, 0.9f, 1.1f, samples.list, {1, 2, 3}));
    store.push_back(makeGroup(2, 50, 100, 5.0f, 4.9f, 5.1f, samples.list, {1, 2, 3}));
    store.push_back(makeGroup(3, 30, 100, 1.0f, 0.9f, 1.1f, samples.list, {2, 4, 6}));
    store.push_back(makeGroup(4, 30, 100, 9.0f, 8.9f, 9.1f, samples.list, {2, 4, 6}));
    std::vector<PeakGroup*> groups;
    for (PeakGroup& g : store) groups.push_back(&g);
    ClusterSettings settings;
    settings.maxRtDiff = 0.5;
    settings.ppm = 10;

    clusterGroups(groups, samples.list, settings);
    EXPECT_EQ(groupIds(groups), (std::vector<int>{2, 3, 4, 1}));
    EXPECT_EQ(metaIds(groups), (std::vector<int>{1, 2, 3, 2}));
    for (std::size_t i = 0; i < store.size(); ++i) EXPECT_EQ(store[i].groupId, static_cast<int>(i) + 1);

    for (PeakGroup* g : groups) g->metaGroupId = 77;
    clusterGroups(groups, samples.list, settings);
    EXPECT_EQ(groupIds(groups), (std::vector<int>{2, 3, 4, 1}));
    EXPECT_EQ(metaIds(groups), (std::vector<int>{1, 2, 3, 2}));

    // A table's own list takes the order; its groups stay where they are
    PeakGroupList list;
    std::vector<const PeakGroup*> addresses;
    for (const PeakGroup& g : store) {
        list.push_back(std::make_unique<PeakGroup>(g));
        addresses.push_back(list.back().get());
    }
    clusterGroups(list, samples.list, settings);
    ASSERT_EQ(list.size(), 4u);
    const std::size_t expectedOrder[] = {1, 2, 3, 0};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(list[i].get(), addresses[expectedOrder[i]]) << i;
    EXPECT_EQ(list[3]->metaGroupId, 2);
}

// A group without a peak of positive intensity opens its own meta group and
// draws none, but an earlier group can still draw it in. A peak without a
// sample is not taken as the most intense one, and null samples are dropped.
TEST(GroupClustering, GroupsWithoutUsablePeaks) {
    TracedSamples samples;
    ClusterSettings settings;
    settings.ppm = 10;

    PeakGroup silent = makeGroup(1, 40, 100, 1.0f, 0.9f, 1.1f, samples.list, {0, 0, 0});
    PeakGroup follower = makeGroup(2, 20, 150, 1.0f, 0.9f, 1.1f, samples.list, {1, 2, 3});
    std::vector<PeakGroup*> groups = {&silent, &follower};
    clusterGroups(groups, samples.list, settings);
    EXPECT_EQ(metaIds(groups), (std::vector<int>{1, 2}));

    PeakGroup leader = makeGroup(3, 60, 100, 1.0f, 0.9f, 1.1f, samples.list, {1, 2, 3});
    groups = {&silent, &follower, &leader};
    clusterGroups(groups, samples.list, settings);
    EXPECT_EQ(groupIds(groups), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(metaIds(groups), (std::vector<int>{1, 1, 1}));

    // The orphan peak is the most intense; the chromatograms are read in the
    // sample of the most intense peak that has one, so the opposed trace stays out
    settings.minRtCorrelation = 0.5;
    PeakGroup withOrphan = makeGroup(4, 60, 100, 1.0f, 0.9f, 1.1f, samples.list, {1, 2, 3});
    Peak orphan;
    orphan.peakIntensity = 1e6f;
    orphan.peakAreaTop = 1e6f;
    withOrphan.peaks.insert(withOrphan.peaks.begin(), orphan);
    PeakGroup correlated = makeGroup(5, 20, 150, 1.0f, 0.9f, 1.1f, samples.list, {1, 2, 3});
    PeakGroup opposed = makeGroup(6, 10, 200, 1.0f, 0.9f, 1.1f, samples.list, {1, 2, 3});
    groups = {&opposed, &correlated, &withOrphan};
    std::vector<mzSample*> withNull = samples.list;
    withNull.insert(withNull.begin() + 1, nullptr);
    clusterGroups(groups, withNull, settings);
    EXPECT_EQ(groupIds(groups), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(metaIds(groups), (std::vector<int>{1, 1, 2}));
}

// A group drawn in by chain measures its candidates' rt from the group that
// opened its own meta group, whatever meta groups opened in between
TEST(GroupClustering, ChainsMeasureRtFromTheirOwnMetaGroup) {
    TracedSamples samples;
    ClusterSettings settings;
    settings.maxRtDiff = 0.5;
    settings.ppm = 10;
    PeakGroup first = makeGroup(1, 100, 100, 10.0f, 9.8f, 10.2f, samples.list, {1, 2, 3});
    PeakGroup elsewhere = makeGroup(2, 90, 100, 20.0f, 19.8f, 20.2f, samples.list, {1, 2, 3});
    PeakGroup second = makeGroup(3, 80, 100, 10.4f, 10.1f, 10.6f, samples.list, {1, 2, 3});   // overlaps first
    PeakGroup third = makeGroup(4, 70, 100, 10.45f, 10.4f, 10.8f, samples.list, {1, 2, 3});   // overlaps second only
    PeakGroup farther = makeGroup(5, 60, 100, 10.7f, 10.5f, 10.9f, samples.list, {1, 2, 3});  // 0.7 from first
    std::vector<PeakGroup*> groups = {&farther, &third, &second, &elsewhere, &first};
    clusterGroups(groups, samples.list, settings);
    EXPECT_EQ(groupIds(groups), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(metaIds(groups), (std::vector<int>{1, 2, 1, 1, 3}));
}

// The rt limit holds to its edge on either side, and a mean rt that is not a number never joins
TEST(GroupClustering, RtLimitIsInclusive) {
    TracedSamples samples;
    ClusterSettings settings;
    settings.maxRtDiff = 0.5;
    settings.ppm = 10;
    struct Case {
        float rt;
        bool joins;
    };
    const Case cases[] = {{9.5f, true}, {10.5f, true}, {9.49f, false}, {10.51f, false}, {10.0f, true},
                          {std::nanf(""), false}};
    for (const Case& c : cases) {
        // Wide windows, so that only the rt test decides
        PeakGroup seed = makeGroup(1, 100, 100, 10.0f, 5.0f, 15.0f, samples.list, {1, 2, 3});
        PeakGroup other = makeGroup(2, 50, 100, c.rt, 5.0f, 15.0f, samples.list, {1, 2, 3});
        std::vector<PeakGroup*> groups = {&seed, &other};
        clusterGroups(groups, samples.list, settings);
        EXPECT_EQ(other.metaGroupId, c.joins ? 1 : 2) << c.rt;
    }
    // A seed whose mean rt is not a number draws no group
    PeakGroup seed = makeGroup(1, 100, 100, std::nanf(""), 5.0f, 15.0f, samples.list, {1, 2, 3});
    PeakGroup other = makeGroup(2, 50, 100, 10.0f, 5.0f, 15.0f, samples.list, {1, 2, 3});
    std::vector<PeakGroup*> groups = {&seed, &other};
    clusterGroups(groups, samples.list, settings);
    EXPECT_EQ(other.metaGroupId, 2);
}

TEST(GroupClustering, EmptyAndNullEntries) {
    TracedSamples samples;
    std::vector<PeakGroup*> none;
    clusterGroups(none, samples.list, {});
    EXPECT_TRUE(none.empty());

    PeakGroup a = makeGroup(1, 5, 100, 1.0f, 0.9f, 1.1f, samples.list, {1, 2, 3});
    std::vector<PeakGroup*> groups = {nullptr, &a, nullptr};
    clusterGroups(groups, {}, {});
    EXPECT_EQ(groups, (std::vector<PeakGroup*>{&a, nullptr, nullptr}));
    EXPECT_EQ(a.metaGroupId, 1);
}
