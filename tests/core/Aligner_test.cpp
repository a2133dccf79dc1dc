#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Aligner.h"
#include "EIC.h"
#include "MassSlices.h"
#include "PeakGroup.h"
#include "Scan.h"
#include "TestPaths.h"
#include "mzSample.h"
#include "statistics.h"

namespace {

// Samples with an MS1 scan every 0.05 min from 0.05 to 27 min, and groups of
// one peak per sample whose times come from per-sample functions of the true time
struct World {
    std::vector<std::unique_ptr<mzSample>> samples;
    std::vector<PeakGroup> groups;

    std::vector<PeakGroup*> groupPointers() {
        std::vector<PeakGroup*> out;
        for (PeakGroup& g : groups) out.push_back(&g);
        return out;
    }

    mzSample* addSample(const std::string& name) {
        auto s = std::make_unique<mzSample>();
        s->sampleName = name;
        for (int i = 1; i <= 540; ++i) {
            Scan* scan = new Scan(s.get(), 0, 1, 0.05f * i, 0, 1);
            scan->mz = {300.0f};
            scan->intensity = {1000.0f};
            s->addScan(scan);
        }
        testing::internal::CaptureStderr();
        s->calculateMzRtRange();
        testing::internal::GetCapturedStderr();
        samples.push_back(std::move(s));
        return samples.back().get();
    }

    // One group per true time; peak time of sample i = times[i](t)
    void addGroups(const std::vector<float>& trueTimes, const std::vector<std::function<float(float)>>& times) {
        for (float t : trueTimes) {
            PeakGroup g;
            for (std::size_t i = 0; i < times.size(); ++i) {
                Peak p;
                p.sample = samples[i].get();
                p.rt = times[i](t);
                p.quality = 0.9f;
                p.peakIntensity = 1000;
                g.peaks.push_back(p);
            }
            groups.push_back(std::move(g));
        }
    }
};

std::vector<float> minutes(float from, float to, float step) {
    std::vector<float> out;
    for (float t = from; t <= to + 1e-4f; t += step) out.push_back(t);
    return out;
}

bool ascending(const mzSample& s) {
    for (std::size_t i = 1; i < s.scans.size(); ++i)
        if (!(s.scans[i]->rt > s.scans[i - 1]->rt)) return false;
    return true;
}

std::vector<float> scanTimes(const mzSample& s) {
    std::vector<float> out;
    for (const Scan* scan : s.scans) out.push_back(scan->rt);
    return out;
}

// Small deterministic scatter of a few seconds' hundredths
float jitter(float t) { return 0.003f * std::sin(7.3f * t); }

std::string align(Aligner& aligner, std::vector<PeakGroup*> groups) {
    testing::internal::CaptureStderr();
    aligner.doAlignment(groups);
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(Aligner, LinearDriftIsCorrected) {
    World w;
    w.addSample("a");
    w.addSample("b");
    mzSample* drifted = w.addSample("c");
    w.addGroups(minutes(1, 25, 1), {[](float t) { return t; }, [](float t) { return t + jitter(t); },
                                    [](float t) { return 1.02f * t + 0.1f; }});
    Aligner aligner;
    const std::vector<float> before = scanTimes(*drifted);
    const std::string log = align(aligner, w.groupPointers());

    for (PeakGroup& g : w.groups) {
        const float m = g.medianRt();
        EXPECT_NEAR(g.getPeak(drifted)->rt, m, 0.01f);
    }
    EXPECT_TRUE(ascending(*drifted));
    EXPECT_NE(scanTimes(*drifted), before);
    // A scan time inside the fitted range follows the inverse of the drift
    EXPECT_NEAR(drifted->scans[199]->rt, (10.0f - 0.1f) / 1.02f, 0.01f);
    // Times before alignment are kept in the sample
    EXPECT_EQ(drifted->originalRetentionTimes, before);
    EXPECT_NE(log.find("Alignment Sample: n=25"), std::string::npos);
}

TEST(Aligner, ScansOutOfTimeOrderGetTheTimesOfTheOrderedSample) {
    // The order check takes the scans as they are when they ascend in time,
    // and a sorted copy when they do not: a sample whose scans come in
    // reverse order must get the same new times, scan for scan, and be
    // refused by the same fits
    for (bool turning : {false, true}) {
        SCOPED_TRACE(turning ? "fit turning back" : "straight drift");
        std::vector<float> times[2];
        std::string logs[2];
        for (int reversed = 0; reversed < 2; ++reversed) {
            World w;
            w.addSample("a");
            w.addSample("b");
            mzSample* c = w.addSample("c");
            if (reversed) std::reverse(c->scans.begin(), c->scans.end());
            if (turning) {
                auto f = [](float x) { return x + 0.075f * std::pow(x - 15, 3.0f) - 1.2f * (x - 15); };
                w.addGroups(minutes(11, 19, 0.25f), {f, f, [](float t) { return t; }});
            } else {
                w.addGroups(minutes(1, 25, 1), {[](float t) { return t; }, [](float t) { return t + jitter(t); },
                                                [](float t) { return 1.02f * t + 0.1f; }});
            }
            Aligner aligner;
            logs[reversed] = align(aligner, w.groupPointers());
            times[reversed] = scanTimes(*c);
            if (reversed) std::reverse(times[reversed].begin(), times[reversed].end());
        }
        EXPECT_EQ(times[0], times[1]);
        if (!turning) {
            EXPECT_NEAR(times[1][199], (10.0f - 0.1f) / 1.02f, 0.01f);  // aligned, not left alone
        }
        EXPECT_EQ(logs[0].find("disorder") != std::string::npos, turning);
        EXPECT_EQ(logs[1].find("disorder") != std::string::npos, turning);
    }
}

TEST(Aligner, NonMonotoneFitIsRejectedAndLeavesTimesUntouched) {
    World w;
    w.addSample("a");
    w.addSample("b");
    mzSample* wild = w.addSample("c");
    // The reference times y are a function of the sample's times x that turns
    // back around 15 min while staying within 2 min of x
    auto f = [](float x) { return x + 0.075f * std::pow(x - 15, 3.0f) - 1.2f * (x - 15); };
    const std::vector<float> xs = minutes(11, 19, 0.25f);
    for (float x : xs) {
        PeakGroup g;
        for (int i = 0; i < 3; ++i) {
            Peak p;
            p.sample = w.samples[static_cast<std::size_t>(i)].get();
            p.rt = i == 2 ? x : f(x);
            p.quality = 0.9f;
            g.peaks.push_back(p);
        }
        w.groups.push_back(std::move(g));
    }
    const std::vector<float> before = scanTimes(*wild);
    std::vector<float> peaksBefore;
    for (PeakGroup& g : w.groups) peaksBefore.push_back(g.getPeak(wild)->rt);

    Aligner aligner;
    const std::string log = align(aligner, w.groupPointers());
    EXPECT_EQ(scanTimes(*wild), before);
    for (std::size_t i = 0; i < w.groups.size(); ++i) EXPECT_EQ(w.groups[i].getPeak(wild)->rt, peaksBefore[i]);
    EXPECT_NE(log.find("c Not Aligning: fit would disorder the scan times"), std::string::npos);
}

TEST(Aligner, ReversedTimesAreNotAligned) {
    World w;
    w.addSample("a");
    w.addSample("b");
    mzSample* reversed = w.addSample("c");
    w.addGroups(minutes(1, 25, 1), {[](float t) { return t; }, [](float t) { return t; },
                                    [](float t) { return 26 - t; }});
    const std::vector<float> before = scanTimes(*reversed);
    Aligner aligner;
    align(aligner, w.groupPointers());
    EXPECT_EQ(scanTimes(*reversed), before);
}

TEST(Aligner, SingleGroupChangesNothing) {
    World w;
    w.addSample("a");
    mzSample* b = w.addSample("b");
    w.addGroups({5.0f}, {[](float t) { return t; }, [](float t) { return t + 0.5f; }});
    const std::vector<float> before = scanTimes(*b);
    Aligner aligner;
    const std::string log = align(aligner, w.groupPointers());
    EXPECT_EQ(scanTimes(*b), before);
    EXPECT_EQ(w.groups[0].getPeak(b)->rt, 5.5f);
    EXPECT_EQ(log.find("Align: "), std::string::npos);

    Aligner none;
    align(none, {});
    EXPECT_TRUE(none.samples.empty());
}

TEST(Aligner, FarOutliersAreLeftOutOfTheFit) {
    // 28 groups per minute over 1-25 min: with this many pairs a shift of a
    // few minutes lies far beyond 10 standard deviations
    World w;
    w.addSample("a");
    w.addSample("b");
    mzSample* c = w.addSample("c");
    const std::vector<float> times = minutes(1, 25.9f, 1.0f / 28);
    w.addGroups(times, {[](float t) { return t; }, [](float t) { return t + jitter(t); },
                        [](float t) { return 1.02f * t + 0.1f; }});
    const std::size_t outliers[] = {100, 300, 500};
    for (std::size_t i : outliers) w.groups[i].getPeak(c)->rt += 4.0f;

    Aligner aligner;
    align(aligner, w.groupPointers());
    for (std::size_t i = 0; i < w.groups.size(); ++i) {
        if (i == 100 || i == 300 || i == 500) continue;
        EXPECT_NEAR(w.groups[i].getPeak(c)->rt, w.groups[i].medianRt(), 0.01f) << i;
    }
    EXPECT_TRUE(ascending(*c));
}

TEST(Aligner, OnlyGoodPeaksAndThirtyPerMinuteArePaired) {
    World w;
    w.addSample("a");
    mzSample* b = w.addSample("b");
    // 40 peaks in minute 5, ten more spread over 10-19 min
    std::vector<float> times = minutes(5.0f, 5.975f, 0.025f);
    for (int i = 10; i < 20; ++i) times.push_back(static_cast<float>(i));
    w.addGroups(times, {[](float t) { return t; }, [](float t) { return t + 0.2f; }});
    // A weak peak and a peak without time are never used
    w.addGroups({21.0f, 22.0f}, {[](float t) { return t; }, [](float t) { return t + 0.2f; }});
    w.groups[w.groups.size() - 2].getPeak(b)->quality = 0.49f;
    w.groups.back().getPeak(b)->rt = 0;

    Aligner aligner;
    const std::string log = align(aligner, w.groupPointers());
    EXPECT_NE(log.find("Alignment Sample: n=40 "), std::string::npos) << log;
}

TEST(Aligner, RestoreFitPutsBackScanAndPeakTimes) {
    World w;
    mzSample* a = w.addSample("a");
    w.addGroups({3.0f, 4.0f}, {[](float t) { return t; }});
    Aligner aligner;
    aligner.samples = {a};
    aligner.groups = w.groupPointers();
    testing::internal::CaptureStderr();
    aligner.saveFit();
    for (Scan* s : a->scans) s->rt += 1;
    w.groups[0].peaks[0].rt = 9;
    aligner.restoreFit();
    testing::internal::GetCapturedStderr();
    EXPECT_FLOAT_EQ(a->scans[0]->rt, 0.05f);
    EXPECT_EQ(w.groups[0].peaks[0].rt, 3.0f);
}

TEST(Aligner, SamplesFollowTheCallersOrderThenFirstAppearance) {
    World w;
    mzSample* a = w.addSample("a");
    mzSample* b = w.addSample("b");
    mzSample* c = w.addSample("c");
    w.addGroups({3.0f}, {[](float t) { return t; }, [](float t) { return t; }, [](float t) { return t; }});
    std::swap(w.groups[0].peaks[0], w.groups[0].peaks[2]);  // peaks in order c, b, a

    Aligner byAppearance;
    align(byAppearance, w.groupPointers());
    EXPECT_EQ(byAppearance.samples, (std::vector<mzSample*>{c, b, a}));

    Aligner listed;
    listed.samples = {b, a};
    align(listed, w.groupPointers());
    EXPECT_EQ(listed.samples, (std::vector<mzSample*>{b, a, c}));
}

// The twelve-run netCDF set of the shared data
struct RealSet {
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> samples;
    std::deque<PeakGroup> strong;  // groups of the strongest ions, one peak per run

    std::vector<PeakGroup*> groupPointers() {
        std::vector<PeakGroup*> out;
        for (PeakGroup& g : strong) out.push_back(&g);
        return out;
    }
};

void loadRealSet(RealSet& set) {
    const char* names[] = {"ko15", "ko16", "ko18", "ko19", "ko21", "ko22",
                           "wt15", "wt16", "wt18", "wt19", "wt21", "wt22"};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (const char* name : names) {
        auto s = std::make_unique<mzSample>();
        s->loadSample(kelvratest::sharedFile(std::string("faahKO/") + name + ".CDF").string().c_str());
        s->sampleName = name;
        set.samples.push_back(s.get());
        set.owned.push_back(std::move(s));
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

// Slices of the strongest ions, one group per ion found in every run (or all
// but one), as a detection run keeps them
void findStrongGroups(RealSet& set) {
    testing::internal::CaptureStderr();
    MassSlices slicer;
    slicer.samples = set.samples;
    slicer.algorithmB(20, 50000, 10);
    std::vector<mzSlice*> slices = slicer.takeSlices();
    for (std::size_t i = 0; i < slices.size() && i < 300; ++i) {
        const mzSlice* slice = slices[i];
        std::vector<EIC*> eics;
        for (mzSample* s : set.samples) {
            EIC* e = s->getEIC(slice->mzmin, slice->mzmax, slice->rtmin - 1, slice->rtmax + 1, 1);
            e->getPeakPositions(10);
            eics.push_back(e);
        }
        for (PeakGroup& g : EIC::groupPeaks(eics, 10, 1.0f)) {
            std::set<const mzSample*> seen;
            for (const Peak& p : g.peaks) seen.insert(p.sample);
            if (seen.size() < 11 || seen.size() != g.peaks.size() || g.maxIntensity < 100000) continue;
            g.detachEICs();
            // Strong, complete groups stand for peaks the classifier rates good
            for (Peak& p : g.peaks) p.quality = 1;
            set.strong.push_back(std::move(g));
        }
        for (EIC* e : eics) delete e;
    }
    delete_all(slices);
    testing::internal::GetCapturedStderr();
}

// Alignment of all runs on the groups of their strongest ions
TEST(Aligner, RealMultiSampleSetSpreadShrinks) {
    KELVRA_REQUIRE_SHARED_DATA();
    RealSet set;
    loadRealSet(set);
    for (const mzSample* s : set.samples) ASSERT_EQ(s->scans.size(), 1278u) << s->sampleName;
    findStrongGroups(set);
    std::deque<PeakGroup>& strong = set.strong;
    const std::vector<mzSample*>& samples = set.samples;
    ASSERT_GE(strong.size(), 50u);

    auto medianSpread = [&strong]() {
        StatisticsVector<float> spreads;
        for (const PeakGroup& g : strong) {
            StatisticsVector<float> rts;
            for (const Peak& p : g.peaks) rts.push_back(p.rt);
            spreads.push_back(static_cast<float>(rts.stddev()));
        }
        return spreads.median();
    };
    const double before = medianSpread();
    Aligner aligner;
    aligner.samples = samples;
    align(aligner, set.groupPointers());
    const double after = medianSpread();

    EXPECT_LT(after, before * 0.97) << "before " << before << " after " << after;
    for (const mzSample* s : samples) {
        EXPECT_TRUE(ascending(*s)) << s->sampleName;
        ASSERT_EQ(s->originalRetentionTimes.size(), s->scans.size());
    }
    // At least one run was moved, none by more than a minute at its middle scan
    double largest = 0;
    for (const mzSample* s : samples) {
        const double shift = std::fabs(s->scans[639]->rt - s->originalRetentionTimes[639]);
        EXPECT_LT(shift, 1.0) << s->sampleName;
        largest = std::max(largest, shift);
    }
    EXPECT_GT(largest, 0.01);
}

TEST(Aligner, ParallelFitsGiveTheTimesAndMessagesOfOneThread) {
    // Samples that align, one with too few good peaks, one whose fit would
    // disorder its scans: on one thread and on several the same times and
    // the same messages, in sample order
    auto build = [](World& w) {
        std::vector<std::function<float(float)>> times;
        for (int i = 0; i < 9; ++i) {
            w.addSample("s" + std::to_string(i));
            const float slope = 1.0f + 0.01f * static_cast<float>(i % 4), shift = 0.03f * static_cast<float>(i);
            times.push_back([slope, shift](float t) { return slope * t + shift + jitter(t); });
        }
        times[4] = [](float t) { return 20 - 0.5f * t; };
        w.addGroups(minutes(1, 25, 0.5f), times);
        for (std::size_t g = 5; g < w.groups.size(); ++g) w.groups[g].peaks[6].quality = 0.1f;
    };
    World one, many;
    build(one);
    build(many);
    Aligner a, b;
    a.threads = 1;
    b.threads = 8;
    const std::string logOne = align(a, one.groupPointers());
    const std::string logMany = align(b, many.groupPointers());
    EXPECT_EQ(logMany, logOne);
    EXPECT_NE(logOne.find("Alignment Sample:"), std::string::npos);
    EXPECT_NE(logOne.find("too few peaks"), std::string::npos);
    for (std::size_t i = 0; i < one.samples.size(); ++i) EXPECT_EQ(scanTimes(*many.samples[i]), scanTimes(*one.samples[i]));
    for (std::size_t g = 0; g < one.groups.size(); ++g)
        for (std::size_t k = 0; k < one.groups[g].peaks.size(); ++k)
            EXPECT_EQ(many.groups[g].peaks[k].rt, one.groups[g].peaks[k].rt);
}

TEST(Aligner, RealRunsAlignOnThreadsAsOnOne) {
    // The twelve runs aligned on one thread and on several: every scan time
    // and every peak time the same to the bit, and the same messages
    KELVRA_REQUIRE_SHARED_DATA();
    RealSet one, many;
    loadRealSet(one);
    loadRealSet(many);
    findStrongGroups(one);
    // The same groups for the second copy of the runs
    for (PeakGroup g : one.strong) {
        for (Peak& p : g.peaks) {
            const auto at = std::find(one.samples.begin(), one.samples.end(), p.sample) - one.samples.begin();
            p.sample = many.samples[static_cast<std::size_t>(at)];
        }
        many.strong.push_back(std::move(g));
    }
    ASSERT_GE(one.strong.size(), 50u);

    Aligner a, b;
    a.threads = 1;
    b.threads = 6;
    a.samples = one.samples;
    b.samples = many.samples;
    const std::string logOne = align(a, one.groupPointers());
    const std::string logMany = align(b, many.groupPointers());
    EXPECT_EQ(logMany, logOne);
    // Several passes ran, and they moved the runs
    std::size_t passes = 0;
    for (std::size_t at = logOne.find("Align: "); at != std::string::npos; at = logOne.find("Align: ", at + 1)) ++passes;
    EXPECT_GE(passes, 2u) << logOne;
    std::size_t moved = 0;
    for (std::size_t i = 0; i < one.samples.size(); ++i) {
        const mzSample& s1 = *one.samples[i];
        const mzSample& sn = *many.samples[i];
        ASSERT_EQ(sn.scans.size(), s1.scans.size());
        for (std::size_t j = 0; j < s1.scans.size(); ++j) {
            ASSERT_EQ(std::memcmp(&sn.scans[j]->rt, &s1.scans[j]->rt, sizeof(float)), 0)
                << s1.sampleName << " scan " << j << ": " << sn.scans[j]->rt << " against " << s1.scans[j]->rt;
            moved += s1.scans[j]->rt != s1.originalRetentionTimes[j];
        }
        EXPECT_EQ(sn.originalRetentionTimes, s1.originalRetentionTimes);
    }
    EXPECT_GT(moved, one.samples.size() * 100);
    for (std::size_t g = 0; g < one.strong.size(); ++g)
        for (std::size_t k = 0; k < one.strong[g].peaks.size(); ++k)
            ASSERT_EQ(std::memcmp(&many.strong[g].peaks[k].rt, &one.strong[g].peaks[k].rt, sizeof(float)), 0)
                << "group " << g << " peak " << k;
}
