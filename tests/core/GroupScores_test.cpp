// The scores a table keeps for its groups: scored once per model, again when
// the model changes or another classifier takes over, and the same on many
// threads as one by one.
#include "GroupScores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "ClassifierNeuralNet.h"
#include "PeakGroup.h"
#include "TestPaths.h"

namespace {

// A peak whose shape looks like a chromatographic peak (good) or like noise
Peak shapedPeak(bool good, float jitter) {
    Peak p;
    p.peakIntensity = 1000 + 5000 * jitter;
    p.gaussFitR2 = 0.002f + 0.003f * jitter;
    p.width = good ? 12 + int(jitter * 6) : 3 + int(jitter * 2);
    p.peakAreaFractional = good ? 0.7f + 0.2f * jitter : 0.05f + 0.1f * jitter;
    p.noNoiseFraction = good ? 0.85f + 0.1f * jitter : 0.1f + 0.2f * jitter;
    p.symmetry = good ? 3 + jitter : 0.5f;
    p.groupOverlapFrac = good ? 0.05f * jitter : 0.7f + 0.2f * jitter;
    p.signalBaselineRatio = good ? 80 + 100 * jitter : 1.5f + jitter;
    p.peakRank = good ? 1 : 9;
    return p;
}

std::vector<PeakGroup> shapedGroups(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<PeakGroup> groups(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        PeakGroup& g = groups[static_cast<std::size_t>(i)];
        // Mixed groups too: some of their peaks good, some not
        for (int s = 0; s < 3; ++s) g.peaks.push_back(shapedPeak((i + s) % 3 != 0, unit(random)));
        g.meanMz = 100.0f + float(i);
    }
    return groups;
}

std::vector<PeakGroup*> pointers(std::vector<PeakGroup>& groups) {
    std::vector<PeakGroup*> out;
    for (PeakGroup& g : groups) out.push_back(&g);
    return out;
}

std::unique_ptr<ClassifierNeuralNet> shippedModel() {
    auto clsf = std::make_unique<ClassifierNeuralNet>();
    EXPECT_TRUE(clsf->loadModel((kelvratest::projectData() / "default.model").string()));
    return clsf;
}

// Counts its calls, and can hold the first two callers until both are inside
class CountingClassifier : public Classifier {
public:
    void classify(PeakGroup* group) const override {
        calls.fetch_add(1);
        const int now = inside.fetch_add(1) + 1;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        if (waitForTwo) {
            // A generous deadline only: a test that never overlaps fails instead of hanging
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (most.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        }
        {
            std::lock_guard<std::mutex> lock(threadsMutex);
            threads.insert(std::this_thread::get_id());
        }
        for (Peak& p : group->peaks) p.quality = 0.75f;
        inside.fetch_sub(1);
    }
    void train(const std::vector<PeakGroup*>&) override { ++modelChanges; }
    void learn(PeakGroup*) override { ++modelChanges; }
    bool saveModel(const std::string&) const override { return false; }
    bool loadModel(const std::string&) override {
        ++modelChanges;
        return true;
    }
    bool hasModel() const override { return true; }
    std::vector<float> getFeatures(const Peak&) const override { return {}; }

    bool waitForTwo = false;
    mutable std::atomic<int> calls{0};
    mutable std::atomic<int> inside{0};
    mutable std::atomic<int> most{0};
    mutable std::mutex threadsMutex;
    mutable std::set<std::thread::id> threads;
};

}  // namespace

TEST(GroupScores, ParallelScoringMatchesScoringOneByOne) {
    const auto clsf = shippedModel();
    std::vector<PeakGroup> alone = shapedGroups(600, 10);
    std::vector<PeakGroup> together = alone;
    for (PeakGroup& g : alone) {
        clsf->classify(&g);
        g.updateQuality();
    }
    GroupScores scores;
    EXPECT_EQ(scores.score(*clsf, pointers(together), 8), 600u);
    int good = 0;
    for (std::size_t i = 0; i < alone.size(); ++i) {
        ASSERT_EQ(together[i].peaks.size(), alone[i].peaks.size());
        for (std::size_t p = 0; p < alone[i].peaks.size(); ++p)
            EXPECT_EQ(together[i].peaks[p].quality, alone[i].peaks[p].quality) << i << " " << p;
        EXPECT_EQ(together[i].goodPeakCount, alone[i].goodPeakCount) << i;
        EXPECT_EQ(together[i].maxQuality, alone[i].maxQuality) << i;
        good += alone[i].goodPeakCount;
    }
    // The model told the shapes apart: neither all good nor all bad
    EXPECT_GT(good, 0);
    EXPECT_LT(good, 3 * 600);
}

TEST(GroupScores, GroupsAreScoredSideBySide) {
    CountingClassifier clsf;
    clsf.waitForTwo = true;
    std::vector<PeakGroup> groups = shapedGroups(64, 11);
    GroupScores scores;
    EXPECT_EQ(scores.score(clsf, pointers(groups), 4), 64u);
    EXPECT_GE(clsf.most.load(), 2) << "no two groups were scored at the same time";
    EXPECT_GE(clsf.threads.size(), 2u);
    EXPECT_EQ(clsf.calls.load(), 64);
    for (const PeakGroup& g : groups) {
        EXPECT_FLOAT_EQ(g.maxQuality, 0.75f);
        EXPECT_EQ(g.goodPeakCount, 3);
    }
}

// Which groups a second call scores again, after each change
TEST(GroupScores, ScoredAgainOnlyWhenTheModelOrTheClassifierChanges) {
    CountingClassifier first, second;
    std::vector<PeakGroup> groups = shapedGroups(5, 12);
    // The first group holds two children, one of them with a child of its own
    groups[0].children.push_back(groups[1]);
    groups[0].children.push_back(groups[2]);
    groups[0].children[1].children.push_back(groups[3]);
    const std::vector<PeakGroup*> all = pointers(groups);
    GroupScores scores;

    const struct {
        const char* step;
        std::size_t scored;
    } expected[] = {
        {"first scoring: five groups and three children", 8},
        {"nothing changed", 0},
        {"the model was loaded anew", 8},
        {"one group and its children forgotten", 4},
        {"another classifier", 8},
        {"back to the first classifier", 8},
        {"every score dropped", 8},
    };
    for (const auto& e : expected) {
        const std::string step = e.step;
        Classifier* clsf = &first;
        if (step == "the model was loaded anew") first.loadModel("any");
        if (step == "one group and its children forgotten") scores.forget(&groups[0]);
        if (step == "another classifier") clsf = &second;
        if (step == "every score dropped") scores.clear();
        EXPECT_EQ(scores.score(*clsf, all, 3), e.scored) << e.step;
        EXPECT_TRUE(scores.isCurrent(*clsf, &groups[0].children[1].children[0])) << e.step;
    }
    EXPECT_EQ(scores.classifyCount(), 8u + 8 + 4 + 8 + 8 + 8);
    EXPECT_FALSE(scores.isCurrent(second, &groups[4]));

    // One group alone: scored when stale, its children left alone
    first.learn(&groups[4]);
    EXPECT_TRUE(scores.scoreOne(first, &groups[0]));
    EXPECT_FALSE(scores.scoreOne(first, &groups[0]));
    EXPECT_FALSE(scores.isCurrent(first, &groups[0].children[0]));
    EXPECT_FALSE(scores.scoreOne(first, nullptr));
    // A group given twice is scored once
    first.learn(&groups[4]);
    EXPECT_EQ(scores.score(first, {&groups[4], &groups[4], nullptr}, 2), 1u);
}

TEST(GroupScores, ThreadsForAFewGroupsAndForMany) {
    EXPECT_EQ(scoringThreads(0), 1u);
    EXPECT_EQ(scoringThreads(255), 1u);
    EXPECT_GE(scoringThreads(256), 1u);
    EXPECT_EQ(scoringThreads(50000), std::max(1u, std::thread::hardware_concurrency()));
}
