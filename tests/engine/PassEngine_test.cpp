#include "PassEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "ClassifierNeuralNet.h"
#include "Compound.h"
#include "CompoundWindow.h"
#include "EIC.h"
#include "EicIndex.h"
#include "EicPull.h"
#include "PeakLadder.h"
#include "Scan.h"
#include "TestPaths.h"
#include "mzMassCalculator.h"
#include "mzSample.h"

namespace {

using kelvratest::Feature;
using kelvratest::ladder;
using kelvratest::syntheticSample;

// Three samples of the features, each a little later than the one before; the test owns them
struct Samples {
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> list;
    explicit Samples(const std::vector<Feature>& features, int count = 3) {
        for (int s = 0; s < count; ++s) {
            owned.push_back(syntheticSample("s" + std::to_string(s), features, 0.01f * float(s)));
            list.push_back(owned.back().get());
        }
    }
};

// Settings that keep every clean synthetic peak
PassSettings keepClean() {
    PassSettings s;
    s.minGroupIntensity = 1000;
    s.minNoNoiseObs = 1;
    s.minSignalBaseLineRatio = 0;
    s.minSignalBlankRatio = 0;
    return s;
}

// One window per feature, strongest first, and then `empty` windows where nothing elutes
std::vector<mzSlice> featureSlices(const std::vector<Feature>& features, int empty = 0) {
    std::vector<mzSlice> slices;
    for (const Feature& f : features) {
        mzSlice slice(float(f.mz - 0.01), float(f.mz + 0.01), 0, 10);
        slice.ionCount = float(f.height);
        slices.push_back(slice);
    }
    for (int k = 0; k < empty; ++k) {
        const float mz = 900.0f + 0.1f * float(k);
        slices.emplace_back(mz - 0.01f, mz + 0.01f, 0.0f, 10.0f);
    }
    return slices;
}

PassRequest slicesRequest(std::vector<mzSlice> slices) {
    PassRequest request;
    request.kind = PassRequest::Slices;
    request.slices = std::move(slices);
    return request;
}

// The kept groups' m/z and rt, for comparing passes
std::vector<std::pair<float, float>> positions(const std::vector<PeakGroup>& groups) {
    std::vector<std::pair<float, float>> out;
    for (const PeakGroup& g : groups) out.emplace_back(g.meanMz, g.meanRt);
    return out;
}

TEST(CompoundWindow, TheRuleOfEveryCompoundPass) {
    Compound withFormula("C1", "glucose", "C6H12O6", 0);
    withFormula.mass = 180.0634f;
    withFormula.expectedRt = 2.5f;
    Compound massOnly("C2", "unknown", "", 0);
    massOnly.mass = 300.0f;
    massOnly.srmId = "SRM 300>100";
    const double glucoseMz = MassCalculator::computeMass("C6H12O6", -1);

    struct Case {
        const char* what;
        const Compound* compound;
        bool matchRt;
        float gridStep;
        double centre;
        double halfWidth;  // before widening
        float rtmin, rtmax;
    };
    const Case cases[] = {
        {"formula, rt matched", &withFormula, true, 0, glucoseMz, 30 * 180.0634f / 1e6, -0.5f, 5.5f},
        {"formula, rt not matched", &withFormula, false, 0, glucoseMz, 30 * 180.0634f / 1e6, 0, 1e9f},
        {"no formula: the stored mass", &massOnly, true, 0, 300.0, 30 * 300.0f / 1e6, 0, 1e9f},
    };
    for (const Case& c : cases) {
        CompoundWindowRule rule;
        rule.ppm = 30;
        rule.ionizationMode = -1;
        rule.matchRt = c.matchRt;
        rule.rtWindow = 3;
        rule.gridStep = c.gridStep;
        const mzSlice w = compoundWindow(*c.compound, rule);
        EXPECT_FLOAT_EQ(w.mzmin, float(c.centre - c.halfWidth)) << c.what;
        EXPECT_FLOAT_EQ(w.mzmax, float(c.centre + c.halfWidth)) << c.what;
        EXPECT_FLOAT_EQ(w.rtmin, c.rtmin) << c.what;
        EXPECT_FLOAT_EQ(w.rtmax, c.rtmax) << c.what;
        EXPECT_EQ(w.compound, c.compound) << c.what;
        EXPECT_EQ(w.srmId, c.compound->srmId) << c.what;
    }

    // On a coarse grid the window takes in the grid value nearest the centre
    // and its neighbours, whatever the ppm; a grid too coarse for grid
    // slices leaves the window as it is
    CompoundWindowRule grid;
    grid.ppm = 30;
    grid.gridStep = 0.1f;
    const mzSlice w = compoundWindow(massOnly, grid);
    const int reach = compoundGridReach();
    EXPECT_GE(reach, 1);
    EXPECT_FLOAT_EQ(w.mzmin, float((3000 - reach - 0.5) * 0.1f));
    EXPECT_FLOAT_EQ(w.mzmax, float((3000 + reach + 0.5) * 0.1f));
    grid.gridStep = 1.0f;
    EXPECT_FLOAT_EQ(compoundWindow(massOnly, grid).mzmax, float(300.0 + 30 * 300.0f / 1e6));
}

TEST(PassEngine, AfterAWideSliceTheThreadsEICsKeepOnlyWhatTheNextSlicesNeed) {
    const std::vector<Feature> features = ladder(1);
    Samples samples(features, 8);
    PassSettings settings = keepClean();
    PassRun run(settings);
    std::ostringstream log;
    run.log = &log;
    run.samples = samples.list;
    const Feature& f = features[0];
    // The whole run (301 scans), then windows of about 31 scans
    const mzSlice wide(float(f.mz - 0.01), float(f.mz + 0.01), 0, 10);
    const mzSlice narrow(float(f.mz - 0.01), float(f.mz + 0.01), float(f.rt - 0.3), float(f.rt + 0.3));
    // (an index writes into the thread's EICs, keeping their storage)
    std::vector<std::unique_ptr<EicIndex>> indexes;
    for (mzSample* sample : samples.list) indexes.push_back(std::make_unique<EicIndex>(sample, 1));
    EXPECT_FALSE(sliceGroups(run, wide, false, indexes).empty());
    const std::size_t afterWide = heldSliceTraceBytes();
    std::vector<std::size_t> afterNarrow;
    for (int k = 0; k < 3; ++k) {
        EXPECT_FALSE(sliceGroups(run, narrow, false, indexes).empty());
        afterNarrow.push_back(heldSliceTraceBytes());
    }
    // Every sample's EIC held the run's points, in four arrays at least,
    EXPECT_GE(afterWide, samples.list.size() * 301 * 4 * sizeof(float));
    // and no longer does; slices of one size keep their storage
    for (std::size_t held : afterNarrow) EXPECT_LT(4 * held, afterWide);
    EXPECT_GT(afterNarrow[1], 0u);
    EXPECT_EQ(afterNarrow[2], afterNarrow[1]);
}

TEST(PassEngine, ConvergenceEndsAPassAfterAThousandSlicesWithoutAGroup) {
    Samples samples(ladder(1));
    struct Case {
        const char* what;
        int features;
        std::size_t taken;
    };
    // The count starts at 0: with no group at all the pass stops before
    // slice 1000; a first slice that adds a group starts the count again.
    const Case cases[] = {{"nothing found", 0, 1000}, {"only the first slice adds", 1, 1002}};
    for (const Case& c : cases) {
        PassSettings s = keepClean();
        s.checkConvergence = true;
        PassRun run(s);
        std::ostringstream log;
        run.log = &log;
        run.samples = samples.list;
        const std::vector<Feature> features = c.features ? ladder(1) : std::vector<Feature>();
        const PassResult r = runPass(run, slicesRequest(featureSlices(features, 1500)));
        EXPECT_EQ(r.slices, std::size_t(1500 + c.features)) << c.what;
        EXPECT_EQ(r.taken, c.taken) << c.what;
        EXPECT_TRUE(r.converged) << c.what;
        EXPECT_EQ(run.allgroups.size(), std::size_t(c.features)) << c.what;
        EXPECT_NE(log.str().find("Converged.. \n"), std::string::npos) << c.what;
    }
}

TEST(PassEngineThreads, TheCallerAndTheGroupLimitEndAPassAfterTheSliceTaken) {
    const std::vector<Feature> features = ladder(6);
    Samples samples(features);
    struct Case {
        const char* what;
        int limit;
        std::size_t stopAfter;  // sliceDone answers false after this many slices (0: never)
        std::size_t taken;
    };
    const Case cases[] = {
        {"runs to the end", std::numeric_limits<int>::max(), 0, 6},
        {"the caller stops it", std::numeric_limits<int>::max(), 3, 3},
        {"more than 2 groups kept", 2, 0, 3},
    };
    for (unsigned threads : {1u, 3u}) {
        for (const Case& c : cases) {
            PassSettings s = keepClean();
            s.limitGroupCount = c.limit;
            PassRun run(s);
            std::ostringstream log;
            run.log = &log;
            run.samples = samples.list;
            run.threads = threads;
            PassCallbacks callbacks;
            std::vector<std::size_t> seen;
            callbacks.sliceDone = [&](const mzSlice&, std::size_t k, std::size_t n, std::size_t kept, bool) {
                EXPECT_EQ(n, features.size());
                EXPECT_EQ(kept, k + 1);  // one group per feature
                seen.push_back(k);
                return c.stopAfter == 0 || k + 1 < c.stopAfter;
            };
            const PassResult r = runPass(run, slicesRequest(featureSlices(features)), callbacks);
            EXPECT_EQ(r.taken, c.taken) << c.what << ", threads " << threads;
            EXPECT_EQ(run.allgroups.size(), c.taken) << c.what << ", threads " << threads;
            EXPECT_EQ(r.stopped, c.taken < features.size()) << c.what;
            ASSERT_EQ(seen.size(), c.taken) << c.what;
            for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], k);
        }
    }
}

TEST(PassEngine, ACompoundPassTakesOneWindowPerCompoundAndNeverConverges) {
    Samples samples({{181.0707, 2.0, 5e5}});
    Compound a("A", "glucose", "C6H12O6", 0), b("B", "fructose", "C6H12O6", 0), far("C", "none", "", 0);
    a.mass = b.mass = 180.0634f;
    far.mass = 500.0f;
    PassSettings s = keepClean();
    s.ionizationMode = +1;
    s.compoundPPMWindow = 30;
    s.checkConvergence = true;
    s.reduceGroupsFlag = true;
    PassRun run(s);
    std::ostringstream log;
    run.log = &log;
    run.samples = samples.list;
    PassRequest request;
    request.kind = PassRequest::Compounds;
    request.compounds = {&a, nullptr, &far, &b};
    std::vector<const Compound*> taken;
    PassCallbacks callbacks;
    callbacks.sliceDone = [&](const mzSlice& slice, std::size_t, std::size_t, std::size_t, bool) {
        taken.push_back(slice.compound);
        return true;
    };
    const PassResult r = runPass(run, request, callbacks);
    EXPECT_EQ(r.slices, 3u);
    EXPECT_EQ(taken, (std::vector<const Compound*>{&a, &far, &b}));  // in list order
    EXPECT_FALSE(s.checkConvergence);
    EXPECT_FALSE(s.reduceGroupsFlag);
    // Groups of equal strength are not duplicates: each compound keeps its own
    ASSERT_EQ(run.allgroups.size(), 2u);
    EXPECT_EQ(run.allgroups[0].compound, &a);
    EXPECT_EQ(run.allgroups[1].compound, &b);
}

TEST(PassEngineThreads, EveryThreadCountKeepsTheGroupsOfOneThread) {
    const std::vector<Feature> features = ladder(40);
    Samples samples(features, 4);
    std::vector<std::pair<float, float>> one;
    for (unsigned threads : {1u, 2u, 5u}) {
        PassSettings s = keepClean();
        PassRun run(s);
        std::ostringstream log;
        run.log = &log;
        run.samples = samples.list;
        run.threads = threads;
        std::mutex mutex;
        std::set<std::thread::id> workers;
        // The slices are worked on by the pass's threads: note which ones
        PassCallbacks callbacks;
        callbacks.stopRequested = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            workers.insert(std::this_thread::get_id());
            return false;
        };
        const PassResult r = runPass(run, slicesRequest(featureSlices(features, 20)), callbacks);
        EXPECT_EQ(r.taken, features.size() + 20);
        if (threads == 1) {
            one = positions(run.allgroups);
            EXPECT_EQ(one.size(), features.size());
        } else {
            EXPECT_EQ(positions(run.allgroups), one) << threads << " threads";
            EXPECT_GT(workers.size(), 1u) << "the slices of a pass on " << threads << " threads ran on one";
        }
    }
}

// A run that holds the peaks of only some of its groups keeps the same
// groups with the same figures; the others are kept without their peaks
TEST(PassEngineThreads, GroupsWhosePeaksTheRunDoesNotHoldKeepTheirFigures) {
    const std::vector<Feature> features = ladder(40);
    Samples samples(features, 4);
    std::vector<PeakGroup> plain;
    for (bool holdSome : {false, true}) {
        PassSettings s = keepClean();
        PassRun run(s);
        std::ostringstream log;
        run.log = &log;
        run.samples = samples.list;
        run.threads = 3;
        std::size_t asked = 0;
        if (holdSome)
            run.holdsPeaks = [&asked](const PeakGroup& g) {
                ++asked;
                EXPECT_FALSE(g.peaks.empty());
                return g.meanMz < 400;
            };
        runPass(run, slicesRequest(featureSlices(features, 5)));
        if (!holdSome) {
            plain = run.allgroups;
            continue;
        }
        EXPECT_EQ(asked, plain.size());
        ASSERT_EQ(positions(run.allgroups), positions(plain));
        std::size_t held = 0;
        for (std::size_t k = 0; k < plain.size(); ++k) {
            const PeakGroup& g = run.allgroups[k];
            EXPECT_EQ(g.maxIntensity, plain[k].maxIntensity);
            EXPECT_EQ(g.groupRank, plain[k].groupRank);
            if (plain[k].meanMz < 400) {
                ++held;
                ASSERT_EQ(g.peaks.size(), plain[k].peaks.size());
                for (std::size_t p = 0; p < g.peaks.size(); ++p) EXPECT_EQ(g.peaks[p].rt, plain[k].peaks[p].rt);
            } else {
                EXPECT_TRUE(g.peaks.empty()) << k;
            }
        }
        EXPECT_GT(held, 0u);
        EXPECT_LT(held, plain.size());
    }
}

// The pass is held inside its first slice's callback until another thread
// has pulled EICs of the same samples: the pull provably runs while the pass
// does, and both see what they would see alone.
TEST(PassEngineThreads, APullRunsWhileAPassOverTheSameSamplesIsHeld) {
    const std::vector<Feature> features = ladder(12);
    Samples samples(features);
    const mzSlice probe(float(features[3].mz - 0.01), float(features[3].mz + 0.01), 0, 10);
    const auto maxima = [&] {
        std::vector<float> out;
        for (EIC* eic : pullEICs(&probe, samples.list, 1, 5, 0, 0, 3)) {
            out.push_back(eic->maxIntensity);
            delete eic;
        }
        return out;
    };
    const std::vector<float> alone = maxima();
    ASSERT_EQ(alone.size(), samples.list.size());

    std::mutex mutex;
    std::condition_variable changed;
    bool passHeld = false, pulled = false, passWaited = false;
    PassSettings s = keepClean();
    PassRun run(s);
    std::ostringstream log;
    run.log = &log;
    run.samples = samples.list;
    run.threads = 3;
    PassCallbacks callbacks;
    callbacks.sliceDone = [&](const mzSlice&, std::size_t k, std::size_t, std::size_t, bool) {
        if (k != 0) return true;
        std::unique_lock<std::mutex> lock(mutex);
        passHeld = true;
        changed.notify_all();
        passWaited = changed.wait_for(lock, std::chrono::seconds(120), [&] { return pulled; });
        return true;
    };
    PassResult result;
    std::thread pass([&] { result = runPass(run, slicesRequest(featureSlices(features)), callbacks); });
    bool held = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        held = changed.wait_for(lock, std::chrono::seconds(120), [&] { return passHeld; });
    }
    EXPECT_TRUE(held) << "the pass never reached its first slice";
    const std::vector<float> during = maxima();
    {
        std::lock_guard<std::mutex> lock(mutex);
        pulled = true;
    }
    changed.notify_all();
    pass.join();
    EXPECT_TRUE(passWaited) << "the pass went on without the pull";
    EXPECT_EQ(during, alone);
    EXPECT_EQ(result.taken, features.size());
    EXPECT_EQ(run.allgroups.size(), features.size());
}

TEST(EicPull, OnlySelectedSamplesWithPointsOnAnyThreadCount) {
    Samples samples(ladder(3), 4);
    samples.list[1]->isSelected = false;
    std::vector<mzSample*> list = samples.list;
    list.insert(list.begin() + 2, nullptr);
    const mzSlice slice(149.99f, 150.01f, 0, 10);
    const mzSlice nowhere(149.99f, 150.01f, 50, 60);  // after the last scan
    std::vector<std::vector<float>> first;
    for (unsigned threads : {1u, 2u, 8u}) {
        std::vector<EIC*> eics = pullEICs(&slice, list, 1, 5, 0, 0, threads);
        ASSERT_EQ(eics.size(), 3u) << threads;
        const mzSample* expected[] = {samples.list[0], samples.list[2], samples.list[3]};
        std::vector<std::vector<float>> traces;
        for (std::size_t k = 0; k < eics.size(); ++k) {
            EXPECT_EQ(eics[k]->sample, expected[k]) << threads;
            EXPECT_FALSE(eics[k]->peaks.empty()) << "peaks were asked for";
            traces.push_back(eics[k]->intensity);
            delete eics[k];
        }
        if (first.empty()) first = traces;
        EXPECT_EQ(traces, first) << threads;
        // A window where no sample has points leaves no entry
        EXPECT_TRUE(pullEICs(&nowhere, list, 0, 5, 0, 0, threads).empty());
    }
    EXPECT_TRUE(pullEICs(nullptr, list, 1, 5, 0, 0).empty());
}

}  // namespace

namespace {

// Scores a peak by its intensity (in thousands) plus its overlap fraction, so
// that the overlap alone can carry a peak above or below 0.5; its bound over
// the overlap is the intensity part plus the overlap's limit. Counts the groups it scores.
class OverlapScorer : public Classifier {
public:
    void classify(PeakGroup* group) const override {
        ++scored;
        for (Peak& p : group->peaks) p.quality = score(p);
    }
    float score(const Peak& p) const override { return p.peakIntensity / 1000 + p.groupOverlapFrac; }
    float highestScoreOverOverlap(const Peak& p, float atMost) const override {
        return p.peakIntensity / 1000 + std::min(atMost, 0.0f);
    }
    // The score rises with the overlap: its range is that of the interval's ends
    bool scoreRangeOverOverlap(const Peak& p, float from, float to, float& low, float& high) const override {
        if (!ranged) return false;
        low = p.peakIntensity / 1000 + from;
        high = p.peakIntensity / 1000 + to;
        return true;
    }
    bool ranged = false;
    void train(const std::vector<PeakGroup*>&) override {}
    void learn(PeakGroup*) override {}
    bool saveModel(const std::string&) const override { return false; }
    bool loadModel(const std::string&) override { return false; }
    bool hasModel() const override { return true; }
    std::vector<float> getFeatures(const Peak&) const override { return {}; }
    mutable int scored = 0;
};

// Another classifier's scores through the interface, with or without its
// bound; counts the groups it scores
class Relay : public Classifier {
public:
    Relay(const Classifier& inner, bool bounded) : inner(inner), bounded(bounded) {}
    void classify(PeakGroup* group) const override {
        ++scored;
        if (shortOf > 0) {
            std::size_t possible = 0;
            for (const Peak& p : group->peaks) possible += inner.highestScoreOverOverlap(p) > 0.5f;
            if (possible < shortOf) ++scoredShort;
        }
        inner.classify(group);
    }
    float score(const Peak& p) const override { return inner.score(p); }
    float highestScoreOverOverlap(const Peak& p, float atMost) const override {
        return bounded ? inner.highestScoreOverOverlap(p, atMost) : Classifier::highestScoreOverOverlap(p, atMost);
    }
    bool scoreRangeOverOverlap(const Peak& p, float from, float to, float& low, float& high) const override {
        return bounded ? inner.scoreRangeOverOverlap(p, from, to, low, high)
                       : Classifier::scoreRangeOverOverlap(p, from, to, low, high);
    }
    void train(const std::vector<PeakGroup*>&) override {}
    void learn(PeakGroup*) override {}
    bool saveModel(const std::string&) const override { return false; }
    bool loadModel(const std::string&) override { return false; }
    bool hasModel() const override { return inner.hasModel(); }
    std::vector<float> getFeatures(const Peak& p) const override { return inner.getFeatures(p); }
    mutable std::atomic<int> scored{0};
    // Of those, the groups with fewer than shortOf peaks (0: not counted)
    // whose bound lets them score above 0.5
    std::size_t shortOf = 0;
    mutable std::atomic<int> scoredShort{0};

private:
    const Classifier& inner;
    bool bounded;
};

// Four faahKO runs, loaded once for the tests that compare two passes over them
const std::vector<mzSample*>& fourFaahKoRuns() {
    static std::vector<std::unique_ptr<mzSample>> owned;
    static std::vector<mzSample*> samples;
    if (!samples.empty()) return samples;
    for (const char* name : {"ko15", "ko16", "wt15", "wt16"}) {
        const std::filesystem::path path = kelvratest::sharedFile(std::string("faahKO/") + name + ".CDF");
        if (path.empty() || !std::filesystem::exists(path)) {
            owned.clear();
            return samples;
        }
        owned.push_back(std::make_unique<mzSample>());
        owned.back()->loadSample(path.string().c_str());
    }
    for (auto& sample : owned) samples.push_back(sample.get());
    return samples;
}

// The kept groups of a pass over the 400 strongest mass slices of the
// samples, scored through a relay of the shipped model; `setUp` adjusts the
// run first. Returns the number of groups scored through `scored`, and
// through `scoredShort` those of them with fewer than `shortOf` peaks that
// may score above 0.5.
std::vector<PeakGroup> passOverStrongestSlices(const std::vector<mzSample*>& samples, const Classifier& net,
                                               bool bounded, const std::function<void(PassRun&)>& setUp,
                                               int& scored, std::size_t shortOf = 0, int* scoredShort = nullptr) {
    PassSettings s;
    PassRun run(s);
    std::ostringstream log;
    run.log = &log;
    run.samples = samples;
    Relay relay(net, bounded);
    relay.shortOf = shortOf;
    run.classifier = &relay;
    if (setUp) setUp(run);
    PassRequest request;
    request.kind = PassRequest::MassSlices;
    request.limit = 400;
    runPass(run, request);
    scored = relay.scored;
    if (scoredShort) *scoredShort = relay.scoredShort;
    return run.allgroups;
}

}  // namespace

// The decision without overlap fractions agrees with scoring the group in
// full, for groups whose peaks cross 0.5 (or the least quality) only through
// their overlap, under several settings of the two score filters.
TEST(PassEngine, TheQualityFiltersDecidedWithoutOverlapAgreeWithFullScoring) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 3>> peaks;  // rtmin, rtmax, intensity
    };
    const std::vector<Case> cases = {
        {"one good peak alone", {{1, 2, 600}}},
        {"a poor peak alone", {{1, 2, 400}}},
        {"good only while the ranges agree", {{1, 2, 550}, {1, 2, 100}, {1, 2, 100}}},
        {"pulled below 0.5 by partial overlaps", {{1, 2, 550}, {1.5f, 2.5f, 100}, {1.8f, 3, 100}}},
        {"a strong peak beside partial overlaps", {{1, 2, 900}, {1.5f, 2.5f, 100}, {1.8f, 3, 100}}},
        {"two hopefuls, one pulled down", {{1, 2, 520}, {1, 3, 700}, {2.9f, 4, 100}}},
        {"no hope at all", {{1, 2, 500}, {1.5f, 3, 300}, {2, 4, 100}}},
        {"many weak, two good", {{1, 2, 800}, {1, 2, 650}, {1, 2, 100}, {1, 2, 100}, {1.2f, 2, 100}}},
    };
    const std::vector<std::pair<int, float>> settings = {{1, 0.5f}, {2, 0.5f}, {1, 0.7f}, {0, 0.0f},
                                                         {3, 0.6f}, {1, 0.3f}, {2, 0.4f}};
    OverlapScorer scorer;
    // Each peak's score decided on a range of its overlap fraction where that
    // range settles it, and without one
    for (bool ranged : {false, true}) {
        for (const auto& [goodCount, quality] : settings) {
            scorer.ranged = ranged;
            PassSettings s;
            s.minGoodGroupCount = goodCount;
            s.minQuality = quality;
            PassRun run(s);
            run.classifier = &scorer;
            for (const Case& c : cases) {
                PeakGroup g;
                for (const auto& p : c.peaks) {
                    Peak peak;
                    peak.rtmin = p[0];
                    peak.rtmax = p[1];
                    peak.rt = (p[0] + p[1]) / 2;
                    peak.peakIntensity = p[2];
                    g.peaks.push_back(peak);
                }
                const bool decided = mayPassQualityFilters(run, g);
                g.computeOverlapFractions();
                scorer.classify(&g);
                g.updateQuality();
                EXPECT_EQ(decided, passesQualityFilters(run, g))
                    << c.name << " with " << goodCount << " good peaks of " << quality << (ranged ? ", ranged" : "");
            }
        }
    }
    // A peak whose score lies within the range of its overlap fraction of 0.5
    // or of the least quality is scored on its exact fraction: scores a few
    // steps of the range either side of each threshold
    scorer.ranged = true;
    for (const auto& [goodCount, quality] : std::vector<std::pair<int, float>>{{1, 0.7f}, {1, 0.3f}, {2, 0.6f}}) {
        PassSettings s;
        s.minGoodGroupCount = goodCount;
        s.minQuality = quality;
        PassRun run(s);
        run.classifier = &scorer;
        int straddling = 0;
        for (float threshold : {0.5f, quality}) {
            for (int step = -40; step <= 40; ++step) {
                PeakGroup g;
                for (const auto& r : std::vector<std::pair<float, float>>{{1, 2}, {1, 2.05f}, {1.01f, 2.05f}}) {
                    Peak peak;
                    peak.rtmin = r.first;
                    peak.rtmax = r.second;
                    peak.rt = 1.5f;
                    peak.peakIntensity = 100;
                    g.peaks.push_back(peak);
                }
                float from = 0, to = 0;
                ASSERT_TRUE(g.overlapFractionRange(0, from, to));
                const float fraction = g.overlapFractionOf(0);
                g.peaks[0].peakIntensity = 1000 * (threshold - fraction) + 0.0005f * static_cast<float>(step);
                // a second good peak where two are asked for
                if (goodCount == 2) g.peaks[1].peakIntensity = 950;
                const float low = g.peaks[0].peakIntensity / 1000 + from, high = g.peaks[0].peakIntensity / 1000 + to;
                straddling += low <= threshold && threshold <= high;
                const bool decided = mayPassQualityFilters(run, g);
                g.computeOverlapFractions();
                scorer.classify(&g);
                g.updateQuality();
                EXPECT_EQ(decided, passesQualityFilters(run, g))
                    << goodCount << " good peaks of " << quality << ", near " << threshold << ", step " << step;
            }
        }
        EXPECT_GT(straddling, 4) << goodCount << " good peaks of " << quality;
    }
    // Crossing 0.5 only through the overlap: kept while the ranges agree,
    // dropped once partial overlaps pull the score down
    PassSettings s;
    PassRun run(s);
    run.classifier = &scorer;
    PeakGroup agree, apart;
    for (float start : {1.0f, 1.0f, 1.0f}) {
        Peak p;
        p.rtmin = start;
        p.rtmax = start + 1;
        p.peakIntensity = agree.peaks.empty() ? 550 : 100;
        agree.peaks.push_back(p);
        p.rtmin = start + 0.6f * float(apart.peaks.size());
        p.rtmax = p.rtmin + 1;
        apart.peaks.push_back(p);
    }
    EXPECT_TRUE(mayPassQualityFilters(run, agree));
    EXPECT_FALSE(mayPassQualityFilters(run, apart));
}

// A pass over real runs keeps the same groups, to the bit, whether groups
// that cannot score well are dropped before their overlap fractions or
// scored in full; the bound leaves most groups unscored.
TEST(PassEngine, GroupsDroppedBeforeTheOverlapFractionsAreThoseScoringDrops) {
    const std::vector<mzSample*>& samples = fourFaahKoRuns();
    if (samples.empty()) GTEST_SKIP() << "no faahKO runs";
    ClassifierNeuralNet net;
    ASSERT_TRUE(net.loadModel((kelvratest::projectData() / "default.model").string()));

    std::vector<PeakGroup> kept[2];
    int scored[2] = {0, 0};
    for (int bounded = 0; bounded < 2; ++bounded)
        kept[bounded] = passOverStrongestSlices(samples, net, bounded == 1, nullptr, scored[bounded]);
    ASSERT_GT(kept[0].size(), 20u);
    ASSERT_EQ(kept[0].size(), kept[1].size());
    for (std::size_t k = 0; k < kept[0].size(); ++k) {
        const PeakGroup& a = kept[0][k];
        const PeakGroup& b = kept[1][k];
        EXPECT_EQ(a.meanMz, b.meanMz) << k;
        EXPECT_EQ(a.meanRt, b.meanRt) << k;
        EXPECT_EQ(a.maxQuality, b.maxQuality) << k;
        EXPECT_EQ(a.goodPeakCount, b.goodPeakCount) << k;
        EXPECT_EQ(a.groupRank, b.groupRank) << k;
        ASSERT_EQ(a.peaks.size(), b.peaks.size()) << k;
        for (std::size_t i = 0; i < a.peaks.size(); ++i) {
            EXPECT_EQ(a.peaks[i].quality, b.peaks[i].quality) << k << ", peak " << i;
            EXPECT_EQ(a.peaks[i].groupOverlapFrac, b.peaks[i].groupOverlapFrac) << k << ", peak " << i;
            EXPECT_EQ(a.peaks[i].rt, b.peaks[i].rt) << k << ", peak " << i;
        }
    }
    EXPECT_LT(scored[1] * 2, scored[0]) << scored[1] << " groups scored with the bound, " << scored[0] << " without";
}

// A pass whose caller reads only the groups with good peaks in most samples
// keeps the groups of a full pass, and those groups to the bit; the groups
// that cannot reach that many good peaks are not scored in full (those that
// may are, without the scores of their single peaks first)
TEST(PassEngine, GroupsThatCannotHaveEnoughGoodPeaksAreKeptUnscored) {
    const std::vector<mzSample*>& samples = fourFaahKoRuns();
    if (samples.empty()) GTEST_SKIP() << "no faahKO runs";
    ClassifierNeuralNet net;
    ASSERT_TRUE(net.loadModel((kelvratest::projectData() / "default.model").string()));

    constexpr std::size_t wanted = 3;
    std::vector<PeakGroup> kept[2];
    int scored[2] = {0, 0}, scoredShort[2] = {0, 0};
    for (int skipping = 0; skipping < 2; ++skipping) {
        const auto setUp = [skipping](PassRun& run) {
            run.holdsPeaks = [](const PeakGroup& g) { return goodSamples(g) >= wanted; };
            if (skipping) run.goodSamplesRead = wanted;
        };
        kept[skipping] =
            passOverStrongestSlices(samples, net, true, setUp, scored[skipping], wanted, &scoredShort[skipping]);
    }
    ASSERT_EQ(kept[0].size(), kept[1].size());
    std::size_t held = 0;
    for (std::size_t k = 0; k < kept[0].size(); ++k) {
        const PeakGroup& a = kept[0][k];
        const PeakGroup& b = kept[1][k];
        EXPECT_EQ(a.meanMz, b.meanMz) << k;
        EXPECT_EQ(a.meanRt, b.meanRt) << k;
        EXPECT_EQ(a.maxIntensity, b.maxIntensity) << k;
        EXPECT_EQ(a.minRt, b.minRt) << k;
        EXPECT_EQ(a.maxRt, b.maxRt) << k;
        ASSERT_EQ(a.peaks.size(), b.peaks.size()) << k;
        if (a.peaks.empty()) continue;
        ++held;
        EXPECT_EQ(a.maxQuality, b.maxQuality) << k;
        EXPECT_EQ(a.goodPeakCount, b.goodPeakCount) << k;
        for (std::size_t i = 0; i < a.peaks.size(); ++i) {
            EXPECT_EQ(a.peaks[i].quality, b.peaks[i].quality) << k << ", peak " << i;
            EXPECT_EQ(a.peaks[i].rt, b.peaks[i].rt) << k << ", peak " << i;
        }
    }
    EXPECT_GT(held, 10u);
    EXPECT_LT(held, kept[0].size());
    EXPECT_GT(scoredShort[0], 10) << scored[0] << " groups scored in full";
    EXPECT_EQ(scoredShort[1], 0) << "of " << scored[1] << " groups scored when skipping";
}

namespace {

// The EICs of a slice in each sample that has one, their peaks found as a pass finds them
struct SliceTraces {
    std::vector<std::unique_ptr<EIC>> owned;
    std::vector<EIC*> list;
    SliceTraces(const std::vector<mzSample*>& samples, const mzSlice& slice, const PassSettings& s) {
        for (mzSample* sample : samples) {
            EIC* eic = sample->getEIC(slice.mzmin, slice.mzmax, slice.rtmin, slice.rtmax, 1);
            if (!eic) continue;
            owned.emplace_back(eic);
            eic->getPeakPositions(s.eic_smoothingWindow, PeakDetail::Grouping);
            list.push_back(eic);
        }
    }
};

// What one grouping of a slice did with each group (by id): the own peaks
// it was offered with, whether it was completed (the keep filter asked),
// with how many peaks, and whether that filter kept it
struct GroupingTrace {
    std::map<int, std::vector<Peak>> offered;
    std::set<int> refused;
    std::map<int, std::size_t> completedWith;
    std::set<int> passedKeep;
    std::vector<PeakGroup> groups;
};

// The grouping of a pass over the traces, with the rule on own peaks or without any
GroupingTrace traceGrouping(const PassRun& run, SliceTraces& traces, bool rule) {
    GroupingTrace trace;
    const PassSettings& s = run.settings;
    const std::size_t sampleCount = traces.list.size();
    trace.groups = EIC::groupPeaks(
        traces.list, s.eic_smoothingWindow, s.grouping_maxRtWindow, PeakDetail::Grouping,
        [&](const PeakGroup& g) {
            // With the grouping's detail the filled-in peaks are not yet
            // copied in: the figures count them
            trace.completedWith[g.groupId] = static_cast<std::size_t>(g.nonZeroCount);
            const bool kept = passesSignalFilters(run, g);
            if (kept) trace.passedKeep.insert(g.groupId);
            return kept;
        },
        [&](const PeakGroup& g) {
            trace.offered[g.groupId] = g.peaks;
            const bool completed = !rule || mayKeepOnOwnPeaks(run, g, sampleCount);
            if (!completed) trace.refused.insert(g.groupId);
            return completed;
        });
    return trace;
}

// Whether the group of these peaks alone, completed and scored in full,
// passes every keep filter
bool passesOnItsOwn(const PassRun& run, std::vector<Peak> peaks) {
    PeakGroup alone;
    alone.peaks = std::move(peaks);
    for (Peak& p : alone.peaks)
        if (p.eic) p.eic->completePeakDetails(p);
    alone.groupStatistics();
    run.classifier->classify(&alone);
    alone.updateQuality();
    return passesFilters(run, alone);
}

// A pass over four faahKO runs with the shipped model and default settings
struct ScoredFaahKoRun {
    ClassifierNeuralNet net;
    PassSettings settings;
    PassRun run{settings};
    std::ostringstream log;
    bool modelLoaded = false;
    ScoredFaahKoRun() {
        modelLoaded = net.loadModel((kelvratest::projectData() / "default.model").string());
        run.log = &log;
        run.samples = fourFaahKoRuns();
        run.classifier = &net;
    }
};

// The work of the tests below: the grouping of the 400 strongest mass slices
// of four faahKO runs, with and without the rule on own peaks, under the
// settings of a main pass (0) and of an alignment pass (own samples read)
template <typename Check>
void overStrongestSlices(std::size_t ownSamplesRead, const Check& check) {
    ScoredFaahKoRun scored;
    ASSERT_TRUE(scored.modelLoaded);
    const std::vector<mzSample*>& samples = scored.run.samples;
    const PassSettings& s = scored.settings;
    PassRun& run = scored.run;
    run.ownSamplesRead = ownSamplesRead;
    const std::vector<mzSlice> work = massSliceWork(run, 400);
    ASSERT_GT(work.size(), 100u);
    for (const mzSlice& slice : work) {
        SliceTraces traces(samples, slice, s);
        if (traces.list.size() < 4) continue;
        const GroupingTrace with = traceGrouping(run, traces, true);
        const GroupingTrace without = traceGrouping(run, traces, false);
        check(run, with, without);
    }
}

}  // namespace

// The rule on a group's own peaks drops only what it says it drops: every
// group that its own peaks carry through the filters (scored in full on them
// alone), and every other group it lets through, comes out of the grouping
// as it does without the rule, to the bit; a dropped group is one it refused.
TEST(PassEngine, GroupsThatPassOnTheirOwnPeaksAreKeptAsWithoutTheRule) {
    if (fourFaahKoRuns().empty()) GTEST_SKIP() << "no faahKO runs";
    for (std::size_t ownSamplesRead : {std::size_t(0), std::size_t(2)}) {
        SCOPED_TRACE(ownSamplesRead);
        std::size_t passingAlone = 0, compared = 0;
        overStrongestSlices(ownSamplesRead, [&](const PassRun& run, const GroupingTrace& with,
                                                const GroupingTrace& without) {
            std::map<int, const PeakGroup*> kept;
            for (const PeakGroup& g : with.groups) kept[g.groupId] = &g;
            for (const PeakGroup& expected : without.groups) {
                const int id = expected.groupId;
                const std::vector<Peak>& own = without.offered.at(id);
                const bool mustStay = own.size() >= run.ownSamplesRead && passesOnItsOwn(run, own);
                passingAlone += mustStay;
                if (with.refused.count(id)) {
                    EXPECT_FALSE(mustStay) << "group " << id << " of " << own.size()
                                           << " own peaks passes on them but was dropped";
                    EXPECT_EQ(kept.count(id), 0u);
                    continue;
                }
                ASSERT_EQ(kept.count(id), 1u) << "group " << id << " let through but not kept";
                const PeakGroup& g = *kept[id];
                ++compared;
                EXPECT_EQ(g.meanMz, expected.meanMz);
                EXPECT_EQ(g.meanRt, expected.meanRt);
                EXPECT_EQ(g.maxIntensity, expected.maxIntensity);
                EXPECT_EQ(g.maxSignalBaselineRatio, expected.maxSignalBaselineRatio);
                ASSERT_EQ(g.peaks.size(), expected.peaks.size());
                for (std::size_t i = 0; i < g.peaks.size(); ++i) {
                    EXPECT_EQ(g.peaks[i].sample, expected.peaks[i].sample);
                    EXPECT_EQ(g.peaks[i].pos, expected.peaks[i].pos);
                    EXPECT_EQ(g.peaks[i].peakIntensity, expected.peaks[i].peakIntensity);
                }
            }
            EXPECT_LE(with.groups.size(), without.groups.size());
        });
        EXPECT_GT(passingAlone, 100u);
        EXPECT_GE(compared, passingAlone);
    }
}

// A group that may have enough good peaks for its caller to read it is left
// to scoring in full once its bounds let it through (the scores of its single
// peaks would be done again); every other group keeps its outlook. Scoring
// those groups in full decides as their outlook would have: the groups kept
// are the same.
TEST(PassEngine, GroupsThatMayBeReadAreScoredInFullStraightAfterTheirBounds) {
    if (fourFaahKoRuns().empty()) GTEST_SKIP() << "no faahKO runs";
    ScoredFaahKoRun scored;
    ASSERT_TRUE(scored.modelLoaded);
    const std::vector<mzSample*>& samples = scored.run.samples;
    const PassSettings& s = scored.settings;
    PassRun& run = scored.run;
    ClassifierNeuralNet& net = scored.net;
    const std::vector<mzSlice> work = massSliceWork(run, 150);
    ASSERT_GT(work.size(), 100u);
    std::map<std::size_t, std::size_t> leftToFullScoring, decidedByOutlook;
    std::size_t rangesChecked = 0, partialRanges = 0;
    for (const mzSlice& slice : work) {
        SliceTraces traces(samples, slice, s);
        if (traces.list.size() < 4) continue;
        std::vector<PeakGroup> groups =
            EIC::groupPeaks(traces.list, s.eic_smoothingWindow, s.grouping_maxRtWindow, PeakDetail::Grouping,
                            [&run](const PeakGroup& g) { return passesSignalFilters(run, g); });
        for (PeakGroup& g : groups) {
            for (Peak& p : g.peaks)
                if (p.eic) p.eic->completePeakDetails(p);
            std::size_t possible = 0;
            const QualityOutlook outlook = qualityOutlook(run, g, &possible);
            ASSERT_NE(outlook, QualityOutlook::Unknown);
            PeakGroup full = g;
            full.computeOverlapFractions();
            net.classify(&full);
            full.updateQuality();
            ASSERT_EQ(outlook == QualityOutlook::Passes, passesQualityFilters(run, full));
            // Each real peak's overlap fraction and score lie within the
            // ranges the outlook decides on
            for (std::size_t k = 0; k < g.peaks.size(); ++k) {
                float from = 1, to = 1, low = 2, high = -1;
                ASSERT_TRUE(g.overlapFractionRange(k, from, to));
                ASSERT_LE(from, full.peaks[k].groupOverlapFrac);
                ASSERT_LE(full.peaks[k].groupOverlapFrac, to);
                ASSERT_TRUE(net.scoreRangeOverOverlap(g.peaks[k], from, to, low, high));
                ASSERT_LE(low, full.peaks[k].quality);
                ASSERT_LE(full.peaks[k].quality, high);
                ++rangesChecked;
                if (from < 0) ++partialRanges;
            }
            for (std::size_t from : {std::size_t(2), std::size_t(3), std::size_t(4)}) {
                std::size_t counted = 0;
                const QualityOutlook early = qualityOutlook(run, g, &counted, from);
                EXPECT_EQ(counted, possible);
                if (possible < from) {
                    EXPECT_EQ(early, outlook);
                    ++decidedByOutlook[from];
                } else if (early == QualityOutlook::Unknown) {
                    ++leftToFullScoring[from];
                } else {
                    // Dropped on its bounds alone, as without the threshold
                    EXPECT_EQ(early, QualityOutlook::Fails);
                    EXPECT_EQ(outlook, QualityOutlook::Fails);
                }
                // A group that passes is never dropped on its bounds
                if (outlook == QualityOutlook::Passes && possible >= from) {
                    EXPECT_EQ(early, QualityOutlook::Unknown);
                }
            }
        }
    }
    for (std::size_t from : {std::size_t(2), std::size_t(3), std::size_t(4)}) {
        EXPECT_GT(leftToFullScoring[from], 10u) << from;
        EXPECT_GT(decidedByOutlook[from], 10u) << from;
    }
    EXPECT_GT(partialRanges, 100u);
    EXPECT_GE(rangesChecked, partialRanges);
}

// A noise group, one sample's peak that cannot pass the filters on its own,
// is dropped before the peaks of the other samples are filled in for it: the
// grouping never completes it, where without the rule it is completed with
// a peak of every other sample, and some such groups pass the signal filter
// only through those peaks.
TEST(PassEngine, ANoiseGroupIsDroppedBeforeItsMissingPeaksAreFilledIn) {
    if (fourFaahKoRuns().empty()) GTEST_SKIP() << "no faahKO runs";
    std::size_t refused = 0, filledWithout = 0, keptOnlyThroughFill = 0;
    overStrongestSlices(0, [&](const PassRun& run, const GroupingTrace& with, const GroupingTrace& without) {
        for (int id : with.refused) {
            ++refused;
            EXPECT_EQ(with.offered.at(id).size(), 1u);
            EXPECT_FALSE(passesOnItsOwn(run, with.offered.at(id)));
            EXPECT_EQ(with.completedWith.count(id), 0u) << "group " << id << " was completed";
            ASSERT_EQ(without.completedWith.count(id), 1u);
            filledWithout += without.completedWith.at(id) > 1;
            keptOnlyThroughFill += without.passedKeep.count(id);
        }
    });
    EXPECT_GT(refused, 20u);
    EXPECT_GT(filledWithout * 2, refused) << filledWithout << " of " << refused << " filled without the rule";
    EXPECT_GT(keptOnlyThroughFill, 0u);
}
