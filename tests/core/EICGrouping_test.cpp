#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numeric>
#include <set>
#include <vector>

#include "EIC.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "mzSample.h"

namespace {

struct Apex {
    float rt;      // minutes
    float height;
};

// A trace of n points, rt step 0.05 minutes, Gaussian peaks of sigma 0.1
// minutes on a floor of 10, peaks already detected.
EIC* makeTrace(mzSample* sample, const std::vector<Apex>& apexes, int n = 200) {
    EIC* e = new EIC();
    e->sample = sample;
    for (int i = 0; i < n; ++i) {
        const float rt = 0.05f * static_cast<float>(i);
        float y = 10.0f;
        for (const Apex& a : apexes) {
            const float d = (rt - a.rt) / 0.1f;
            y += a.height * std::exp(-0.5f * d * d);
        }
        e->scannum.push_back(i);
        e->rt.push_back(rt);
        e->mz.push_back(300.0f);
        e->intensity.push_back(y);
    }
    e->rtmin = e->rt.front();
    e->rtmax = e->rt.back();
    e->totalIntensity = std::accumulate(e->intensity.begin(), e->intensity.end(), 0.0f);
    e->maxIntensity = *std::max_element(e->intensity.begin(), e->intensity.end());
    e->getPeakPositions(5);
    return e;
}

struct Eics {
    std::vector<EIC*> list;
    ~Eics() { delete_all(list); }
};

}  // namespace

TEST(EICGrouping, EmptyListGivesNothing) {
    std::vector<EIC*> none;
    EXPECT_TRUE(EIC::groupPeaks(none, 5, 0.5f).empty());
    std::vector<EIC*> onlyNull = {nullptr};
    EXPECT_TRUE(EIC::groupPeaks(onlyNull, 5, 0.5f).empty());
}

TEST(EICGrouping, SingleEicGivesOneGroupPerPeak) {
    mzSample s;
    Eics eics;
    eics.list.push_back(makeTrace(&s, {{3.0f, 1000}, {7.0f, 5000}}));
    ASSERT_EQ(eics.list[0]->peaks.size(), 2u);
    const std::vector<PeakGroup> groups = EIC::groupPeaks(eics.list, 5, 0.5f);
    ASSERT_EQ(groups.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(groups[i].groupId, i);
        ASSERT_EQ(groups[i].peaks.size(), 1u);
        EXPECT_EQ(groups[i].peaks[0].groupNum, i);
        EXPECT_GT(groups[i].maxIntensity, 0.0f);
    }
}

TEST(EICGrouping, TwoIdenticalEicsGiveOneGroup) {
    mzSample a, b;
    Eics eics;
    eics.list.push_back(makeTrace(&a, {{4.0f, 1e4f}}));
    eics.list.push_back(makeTrace(&b, {{4.0f, 1e4f}}));
    const std::vector<PeakGroup> groups = EIC::groupPeaks(eics.list, 5, 0.5f);
    ASSERT_EQ(groups.size(), 1u);
    const PeakGroup& g = groups[0];
    ASSERT_EQ(g.peaks.size(), 2u);
    EXPECT_EQ(g.peaks[0].sample, &a);
    EXPECT_EQ(g.peaks[1].sample, &b);
    EXPECT_EQ(g.peaks[0].groupNum, g.groupId);
    EXPECT_NEAR(g.meanRt, 4.0f, 0.06f);
    EXPECT_NEAR(g.maxIntensity, 1e4f + 10, 1.0f);
    EXPECT_EQ(g.sampleCount, 2);
    for (const EIC* e : eics.list) {
        EXPECT_EQ(e->peaks[0].groupNum, 0);
        EXPECT_GT(e->peaks[0].groupOverlap, 0.0f);
    }
}

TEST(EICGrouping, FarPeakFormsItsOwnGroup) {
    mzSample a, b, c;
    Eics eics;
    eics.list.push_back(makeTrace(&a, {{3.0f, 1e4f}}));
    eics.list.push_back(makeTrace(&b, {{3.0f, 1e4f}}));
    // The third sample's trace is flat (it adds no merged peak) and carries
    // one peak far from every merged peak, with no range overlap.
    eics.list.push_back(makeTrace(&c, {}));
    Peak far(eics.list[2], 172);
    far.rt = 8.6f;
    far.rtmin = 8.4f;
    far.rtmax = 8.8f;
    far.peakIntensity = 1e4f;
    eics.list[2]->peaks.assign(1, far);
    const std::vector<PeakGroup> groups = EIC::groupPeaks(eics.list, 5, 0.5f);

    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].peaks.size(), 2u);
    ASSERT_EQ(groups[1].peaks.size(), 1u);
    EXPECT_EQ(groups[1].peaks[0].sample, &c);
    EXPECT_EQ(groups[1].groupId, groups[1].peaks[0].groupNum);
    EXPECT_NE(groups[1].groupId, groups[0].groupId);
    EXPECT_EQ(eics.list[2]->peaks[0].groupNum, -1);
    EXPECT_EQ(eics.list[2]->peaks[0].groupOverlap, 0.0f);
}

TEST(EICGrouping, EqualScoresKeepTheLowerIndex) {
    mzSample a, b, c;
    Eics eics;
    eics.list.push_back(makeTrace(&a, {{3.0f, 1e4f}, {6.0f, 1e4f}}));
    eics.list.push_back(makeTrace(&b, {{3.0f, 1e4f}, {6.0f, 1e4f}}));
    eics.list.push_back(makeTrace(&c, {}));  // flat: adds nothing to the merged peaks

    // The merged peaks the grouping will find (the merge is deterministic).
    std::unique_ptr<EIC> merged(EIC::eicMerge(eics.list));
    merged->getPeakPositions(5);
    ASSERT_EQ(merged->peaks.size(), 2u);
    const Peak& q0 = merged->peaks[0];
    const Peak& q1 = merged->peaks[1];

    // A hand-made peak for c whose range holds both merged peaks (overlap 1
    // with each), so far away and so intense that the distance and intensity
    // terms vanish beside the overlap: the float scores are equal.
    Peak p(eics.list[2], 100);
    p.rtmin = -1e6f;
    p.rtmax = 1e6f;
    p.rt = 1e5f;
    p.peakIntensity = 1e12f;
    auto score = [&](const Peak& q) {
        return static_cast<float>(1.0 / (std::fabs(p.rt - q.rt) + 0.01) + 1.0 +
                                  1.0 / (std::fabs(p.peakIntensity - q.peakIntensity) + 0.01));
    };
    ASSERT_EQ(score(q0), score(q1));
    eics.list[2]->peaks.assign(1, p);

    std::vector<PeakGroup> groups = EIC::groupPeaks(eics.list, 5, 100.0f);
    EXPECT_EQ(eics.list[2]->peaks[0].groupNum, 0);
    EXPECT_EQ(eics.list[2]->peaks[0].groupOverlap, score(q0));
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups[0].groupId, 0);
    EXPECT_NE(groups[0].getPeak(&c), nullptr);
}

TEST(EICGrouping, RangeOverlapOfOneThird) {
    // Sample peak [1, 3] and merged peak [2, 4] overlap by 1/3; with apexes
    // too far apart for the rt window, the overlap alone (>= 0.2) decides.
    mzSample a, b;
    Eics eics;
    eics.list.push_back(makeTrace(&a, {{3.0f, 1e4f}}));
    eics.list.push_back(makeTrace(&b, {{3.0f, 1e4f}}));
    std::unique_ptr<EIC> merged(EIC::eicMerge(eics.list));
    merged->getPeakPositions(5);
    // The merged trace also has a tiny peak where an empty bin dips the floor;
    // the real one has the largest area and comes first.
    ASSERT_GE(merged->peaks.size(), 1u);
    const Peak& q = merged->peaks[0];
    ASSERT_NEAR(q.rt, 3.0f, 0.1f);
    const float len = q.rtmax - q.rtmin;
    for (EIC* e : eics.list) {
        Peak& p = e->peaks[0];
        p.rtmin = q.rtmin - 0.5f * len;
        p.rtmax = q.rtmin + 0.5f * len;  // overlap len/2 over a union of 1.5 len
        p.rt = q.rt + 5.0f;
    }
    const std::vector<PeakGroup> groups = EIC::groupPeaks(eics.list, 5, 0.5f);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].peaks.size(), 2u);
    const float expected = static_cast<float>(1.0 / (5.0 + 0.01) + 1.0 / 3.0 +
                                              1.0 / (std::fabs(eics.list[0]->peaks[0].peakIntensity -
                                                               q.peakIntensity) + 0.01));
    EXPECT_NEAR(eics.list[0]->peaks[0].groupOverlap, expected, 1e-3);
}

// The merged trace has a bin more than the traces have scans, so one bin
// falls between two scans of every trace: wherever it falls, at the top of a
// peak too, the merged trace holds one peak there.
TEST(EICGrouping, MergedTraceHasNoGapWhereTheBinsOutnumberTheScans) {
    for (int centre = 100; centre <= 130; ++centre) {
        SCOPED_TRACE(centre);
        Eics eics;
        for (int n = 0; n < 3; ++n) {
            EIC* e = new EIC();
            for (int i = 0; i < 231; ++i) {
                const double d = (i - centre) / 12.0;
                e->rt.push_back(static_cast<float>(52.9 + i * 1.564 / 60.0));
                e->intensity.push_back(static_cast<float>(100.0 + 5e5 * std::exp(-0.5 * d * d)));
                e->mz.push_back(530.2f);
                e->scannum.push_back(i);
            }
            e->rtmin = e->rt.front();
            e->rtmax = e->rt.back();
            eics.list.push_back(e);
        }
        EIC merged;
        EIC::eicMerge(eics.list, merged);
        for (float y : merged.intensity) EXPECT_GT(y, 0);
        merged.getPeakPositions(5, PeakDetail::Placement);
        int near = 0;
        for (const Peak& p : merged.peaks) near += std::fabs(p.rt - eics.list[0]->rt[centre]) < 0.5f;
        EXPECT_EQ(near, 1);
    }
}

TEST(EICGrouping, MergeBins) {
    struct Case {
        int first, second;
        std::size_t bins;
        float filled;  // what the bin that no point fell in takes (more bins than times)
    } cases[] = {{10, 12, 13, 4}, {12, 10, 13, 4}, {10, 11, 11, 0}, {0, 0, 0, 0}, {1, 1, 2, 0}};
    EIC reused;  // holds the previous case's merge and its peaks
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " and " << c.second);
        Eics eics;
        for (int len : {c.first, c.second}) {
            EIC* e = new EIC();
            for (int i = 0; i < len; ++i) {
                e->rt.push_back(1.0f + 0.1f * static_cast<float>(i));
                e->intensity.push_back(4.0f);
                e->mz.push_back(200.0f);
                e->scannum.push_back(i);
            }
            if (len) {
                e->rtmin = e->rt.front();
                e->rtmax = e->rt.back();
            }
            eics.list.push_back(e);
        }
        eics.list.push_back(nullptr);  // skipped
        std::unique_ptr<EIC> m(EIC::eicMerge(eics.list));
        EXPECT_EQ(m->intensity.size(), c.bins);
        EXPECT_EQ(m->rt.size(), c.bins);
        EXPECT_EQ(m->sample, nullptr);
        for (float y : m->intensity) EXPECT_TRUE(std::isfinite(y));
        const float total = std::accumulate(m->intensity.begin(), m->intensity.end(), 0.0f);
        // Every point lands in some bin; bins are divided by the two EICs, and a bin
        // between two that points fell in, itself without one, takes their value.
        EXPECT_FLOAT_EQ(total, 4.0f * static_cast<float>(c.first + c.second) / 2.0f + c.filled);
        if (c.first > 1) {
            for (float y : m->intensity) EXPECT_GT(y, 0);
        }
        EXPECT_FLOAT_EQ(m->totalIntensity, total);

        // The same merge into a cleared EIC that held an earlier one
        reused.clear();
        EIC::eicMerge(eics.list, reused);
        EXPECT_EQ(reused.intensity, m->intensity);
        EXPECT_EQ(reused.rt, m->rt);
        EXPECT_EQ(reused.mz, m->mz);
        EXPECT_EQ(reused.scannum, m->scannum);
        EXPECT_EQ(reused.totalIntensity, m->totalIntensity);
        EXPECT_EQ(reused.rtmin, m->rtmin);
        EXPECT_EQ(reused.rtmax, m->rtmax);
        EXPECT_TRUE(reused.peaks.empty() && reused.spline.empty() && reused.baseline.empty());
        reused.getPeakPositions(5);
    }
}

TEST(EICGrouping, MergeOfOnePointTracesUsesBinZero) {
    Eics eics;
    for (int k = 0; k < 2; ++k) {
        EIC* e = new EIC();
        e->rt = {2.0f};
        e->intensity = {6.0f};
        e->mz = {100.0f};
        e->scannum = {0};
        e->rtmin = e->rtmax = 2.0f;
        eics.list.push_back(e);
    }
    std::unique_ptr<EIC> m(EIC::eicMerge(eics.list));
    ASSERT_EQ(m->intensity.size(), 2u);
    EXPECT_FLOAT_EQ(m->intensity[0], 6.0f);
    EXPECT_FLOAT_EQ(m->intensity[1], 0.0f);
    EXPECT_FLOAT_EQ(m->mz[0], 100.0f);
    EXPECT_FLOAT_EQ(m->rt[1], 2.0f);
    EXPECT_TRUE(EIC::groupPeaks(eics.list, 5, 0.5f).empty());
}

TEST(EICGrouping, RemoveLowRankGroups) {
    auto make = [](int count) {
        std::vector<PeakGroup> groups(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            groups[i].groupId = i;
            groups[i].maxIntensity = static_cast<float>((i * 7) % 10);  // many ties
        }
        return groups;
    };
    std::vector<PeakGroup> sixty = make(60);
    EIC::removeLowRankGroups(sixty, 50);
    EXPECT_EQ(sixty.size(), 51u);
    EXPECT_TRUE(std::is_sorted(sixty.begin(), sixty.end(), PeakGroup::compIntensity));
    for (std::size_t i = 1; i < sixty.size(); ++i) {
        if (sixty[i].maxIntensity == sixty[i - 1].maxIntensity) {
            EXPECT_LT(sixty[i - 1].groupId, sixty[i].groupId);
        }
    }

    std::vector<PeakGroup> fifty = make(50);
    EIC::removeLowRankGroups(fifty, 50);
    EXPECT_EQ(fifty.size(), 50u);
    EXPECT_TRUE(std::is_sorted(fifty.begin(), fifty.end(), PeakGroup::compIntensity));

    std::vector<PeakGroup> fortyNine = make(49);
    EIC::removeLowRankGroups(fortyNine, 50);
    ASSERT_EQ(fortyNine.size(), 49u);
    for (int i = 0; i < 49; ++i) EXPECT_EQ(fortyNine[i].groupId, i);
}

TEST(EICGrouping, GroupingIsDeterministic) {
    mzSample samples[4];
    Eics eics;
    const float shifts[4] = {0.0f, 0.04f, -0.03f, 0.02f};
    for (int s = 3; s >= 0; --s)
        eics.list.push_back(makeTrace(&samples[s], {{2.0f + shifts[s], 3e3f}, {5.0f + shifts[s], 8e3f}}));
    const std::vector<PeakGroup> first = EIC::groupPeaks(eics.list, 5, 0.5f);
    const std::vector<PeakGroup> second = EIC::groupPeaks(eics.list, 5, 0.5f);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t g = 0; g < first.size(); ++g) {
        ASSERT_EQ(first[g].peaks.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            // Samples in list order (not by address), the same in both runs.
            EXPECT_EQ(first[g].peaks[i].sample, &samples[3 - i]);
            EXPECT_EQ(second[g].peaks[i].sample, first[g].peaks[i].sample);
            EXPECT_EQ(second[g].peaks[i].rt, first[g].peaks[i].rt);
        }
    }
}

TEST(EICGrouping, ManyMergedPeaksMatchAsIfEveryOneWereTried) {
    // Two traces with 30 peaks each give a merged trace of many peaks; a third
    // sample carries one hand-made peak per case. Each case's peak must join
    // the merged peak the full rule picks over every merged peak: the best
    // score among those within the rt window or overlapping by 0.2, the lower
    // index on equal scores, none when nothing qualifies.
    mzSample a, b, c;
    std::vector<Apex> apexes;
    for (int k = 0; k < 30; ++k) apexes.push_back({1.0f + 1.0f * static_cast<float>(k), 2e3f + 300.0f * static_cast<float>(k % 7)});
    Eics eics;
    eics.list.push_back(makeTrace(&a, apexes, 660));
    eics.list.push_back(makeTrace(&b, apexes, 660));
    eics.list.push_back(makeTrace(&c, {}, 660));
    std::unique_ptr<EIC> merged(EIC::eicMerge(eics.list));
    merged->getPeakPositions(5);
    const std::vector<Peak>& qs = merged->peaks;
    ASSERT_GT(qs.size(), 20u);

    const float window = 0.3f;
    auto expectedMatch = [&](const Peak& p) {
        int best = -1;
        float bestScore = FLT_MIN;
        for (std::size_t g = 0; g < qs.size(); ++g) {
            const Peak& q = qs[g];
            const float drt = std::fabs(p.rt - q.rt);
            float o = 0;
            if (!((q.rtmin < p.rtmin && q.rtmax < p.rtmin) || (q.rtmin > p.rtmax && q.rtmax > p.rtmax))) {
                const float lo = std::max(p.rtmin, q.rtmin), hi = std::min(p.rtmax, q.rtmax);
                const float uni = std::max(p.rtmax, q.rtmax) - std::min(p.rtmin, q.rtmin);
                o = (q.rtmin >= p.rtmin && q.rtmax <= p.rtmax) || (p.rtmin >= q.rtmin && p.rtmax <= q.rtmax)
                        ? 1.0f
                        : std::fabs((hi - lo) / uni);
            }
            if (!(drt <= window || o >= 0.2f)) continue;
            const float score = static_cast<float>(1.0 / (drt + 0.01) + o +
                                                   1.0 / (std::fabs(p.peakIntensity - q.peakIntensity) + 0.01));
            if (score > bestScore) {
                best = static_cast<int>(g);
                bestScore = score;
            }
        }
        return best;
    };

    struct Case {
        const char* what;
        float rt, rtmin, rtmax, intensity;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"apex beside a merged apex", qs[5].rt + 0.02f, qs[5].rt - 0.2f, qs[5].rt + 0.2f, qs[5].peakIntensity},
        {"apex far, range over a merged range", qs[7].rt + 9.0f, qs[7].rtmin, qs[7].rtmax, 50.0f},
        {"range over every merged range (equal overlaps)", 1e5f, -1e6f, 1e6f, 1e12f},
        {"between two merged peaks", (qs[2].rt + qs[3].rt) / 2, qs[2].rt, qs[3].rt, 1e3f},
        {"past the trace", 60.0f, 59.0f, 61.0f, 1e3f},
        {"no rt", nan, qs[4].rtmin, qs[4].rtmax, 1e3f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Peak p(eics.list[2], 100);
        p.rt = k.rt;
        p.rtmin = k.rtmin;
        p.rtmax = k.rtmax;
        p.peakIntensity = k.intensity;
        eics.list[2]->peaks.assign(1, p);
        EIC::groupPeaks(eics.list, 5, window);
        EXPECT_EQ(eics.list[2]->peaks[0].groupNum, expectedMatch(p));
    }
}
