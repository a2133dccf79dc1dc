#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MassSlices.h"
#include "Peak.h"
#include "Scan.h"
#include "SyntheticRun.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

struct Point {
    float mz, intensity;
};

// Append a scan with the given points (ascending m/z) to a sample
void addScan(mzSample& sample, float rt, const std::vector<Point>& points, int mslevel = 1,
             const std::string& filterLine = "") {
    Scan* scan = new Scan(&sample, 0, mslevel, rt, 0, 1);
    for (const Point& p : points) {
        scan->mz.push_back(p.mz);
        scan->intensity.push_back(p.intensity);
    }
    scan->filterLine = filterLine;
    sample.addScan(scan);
}

// A sample whose MS1 scans every 0.1 min all hold the same points
std::unique_ptr<mzSample> steadySample(const std::string& name, const std::vector<Point>& points, int scans) {
    auto sample = std::make_unique<mzSample>();
    sample->sampleName = name;
    for (int i = 0; i < scans; ++i) addScan(*sample, 1.0f + 0.1f * i, points);
    sample->calculateMzRtRange();
    return sample;
}

// Run algorithmB with the diagnostics captured; returns them
std::string runB(MassSlices& m, float ppm, float minIntensity, int rtStep) {
    testing::internal::CaptureStderr();
    m.algorithmB(ppm, minIntensity, rtStep);
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(MassSlices, NewObjectIsEmpty) {
    MassSlices m;
    EXPECT_TRUE(m.slices.empty());
    EXPECT_TRUE(m.samples.empty());
    EXPECT_EQ(m.maxSlices, 2147483647u);
}

TEST(MassSlices, OneScanGivesNoSlice) {
    auto sample = steadySample("one", {{300.5f, 1000}}, 1);
    MassSlices m;
    m.samples = {sample.get()};
    runB(m, 10, 0, 10);
    EXPECT_TRUE(m.slices.empty());
}

TEST(MassSlices, PersistentIonMakesOneSliceFollowingItsPoints) {
    auto sample = steadySample("s", {{300.5f, 1000}, {410.2f, 5000}}, 5);
    MassSlices m;
    m.samples = {sample.get()};
    const std::string log = runB(m, 10, 0, 10);
    ASSERT_EQ(m.slices.size(), 2u);
    // Sorted by ionCount, largest first
    EXPECT_EQ(m.slices[0]->ionCount, 5000.0f);
    EXPECT_EQ(m.slices[1]->ionCount, 1000.0f);
    const mzSlice* s = m.slices[1];
    const float rtWindow = sample->getAverageFullScanTime() * 10;
    EXPECT_FLOAT_EQ(s->mzmin, 300.5f - 300.5f / 1e6f * 10);
    EXPECT_FLOAT_EQ(s->mzmax, 300.5f + 300.5f / 1e6f * 10);
    // Started by the second scan (rt 1.1), extended by the last (rt 1.4)
    EXPECT_NEAR(s->rtmin, 1.1f - 2 * rtWindow, 1e-5);
    EXPECT_NEAR(s->rtmax, 1.4f + 2 * rtWindow, 1e-5);
    EXPECT_NE(log.find("#algorithmB: PPM=10 rtWindow="), std::string::npos);
    EXPECT_NE(log.find("Found=2 slices"), std::string::npos);
    EXPECT_NE(log.find("s\n"), std::string::npos);
}

// An ion at its apex, then weaker points that step 20 ppm lower scan after scan (each
// inside the window of the one before): the ion's slice keeps the window of its most
// intense point, so its chromatogram is still the ion's (a window following every point
// would end some 80 ppm away from it); the drifting points make slices of their own.
TEST(MassSlices, WindowStaysOnTheMostIntensePoint) {
    auto sample = std::make_unique<mzSample>();
    sample->sampleName = "walk";
    const float apex = 118.0674f;
    addScan(*sample, 1.0f, {{apex, 9000}});
    addScan(*sample, 1.1f, {{apex, 9000}});
    for (int k = 1; k <= 4; ++k) addScan(*sample, 1.1f + 0.1f * k, {{apex * (1 - 20e-6f * k), 900.0f - 100 * k}});
    sample->calculateMzRtRange();
    MassSlices m;
    m.samples = {sample.get()};
    runB(m, 30, 0, 10);
    ASSERT_FALSE(m.slices.empty());
    const mzSlice* s = m.slices[0];
    EXPECT_EQ(s->ionCount, 9000.0f);
    EXPECT_LT(s->mzmin, apex);
    EXPECT_GT(s->mzmax, apex);
    EXPECT_FLOAT_EQ(s->mz, (apex - apex / 1e6f * 30 + apex + apex / 1e6f * 30) * 0.5f);
    // A stronger point later moves the window to itself.
    addScan(*sample, 1.6f, {{apex * (1 - 25e-6f), 20000}});
    runB(m, 30, 0, 10);
    ASSERT_FALSE(m.slices.empty());
    EXPECT_EQ(m.slices[0]->ionCount, 20000.0f);
    EXPECT_FLOAT_EQ(m.slices[0]->mzmax, apex * (1 - 25e-6f) + apex * (1 - 25e-6f) / 1e6f * 30);
}

// On accurate masses, when the strongest point comes from another sample, the
// window holds the windows of the strongest points of the samples so far
// while it stays within two of them (120 ppm at 30 ppm), then it moves to the
// strongest point
TEST(MassSlices, WindowHoldsTheStrongestPointsOfSamplesWithinTwoWindows) {
    const float apex = 118.0674f;
    struct Step {
        float mz, intensity, mzmin, mzmax;
    };
    auto window = [](float mz, float ppm) { return mz / 1e6f * ppm; };
    const float second = apex * (1 - 25e-6f), third = apex * (1 - 50e-6f), fourth = apex * (1 - 75e-6f);
    const Step steps[] = {
        {second, 20000, second - window(second, 30), apex + window(apex, 30)},
        {third, 40000, third - window(third, 30), apex + window(apex, 30)},
        {fourth, 80000, fourth - window(fourth, 30), fourth + window(fourth, 30)},
    };
    std::vector<std::unique_ptr<mzSample>> owned;
    auto addSample = [&](float mz, float intensity) {
        owned.push_back(std::make_unique<mzSample>());
        owned.back()->sampleName = "step" + std::to_string(owned.size());
        addScan(*owned.back(), 1.0f, {{mz, intensity}});
        addScan(*owned.back(), 1.1f, {{mz, intensity}});
    };
    addSample(apex, 9000);
    for (const Step& step : steps) {
        addSample(step.mz, step.intensity);
        MassSlices m;
        for (const auto& sample : owned) m.samples.push_back(sample.get());
        runB(m, 30, 0, 10);
        ASSERT_EQ(m.slices.size(), 1u) << step.mz;
        EXPECT_EQ(m.slices[0]->ionCount, step.intensity);
        EXPECT_FLOAT_EQ(m.slices[0]->mzmin, step.mzmin) << step.mz;
        EXPECT_FLOAT_EQ(m.slices[0]->mzmax, step.mzmax) << step.mz;
    }
}

TEST(MassSlices, NeighbouringNominalMassesGetTheirOwnSlices) {
    mzSample sample;
    addScan(sample, 1.0f, {{300.9999f, 100}, {301.0001f, 100}});
    addScan(sample, 1.1f, {{300.9999f, 100}});
    addScan(sample, 1.2f, {{301.0001f, 100}});
    MassSlices m;
    m.samples = {&sample};
    runB(m, 10, 0, 10);
    // 301.0001 lies inside the 300.9999 slice's window but under another key
    ASSERT_EQ(m.slices.size(), 2u);
    EXPECT_NE(static_cast<int>(m.slices[0]->mz), static_cast<int>(m.slices[1]->mz));
}

TEST(MassSlices, IgnoresWeakPointsMs2AndUnsupportedPoints) {
    mzSample sample;
    addScan(sample, 1.0f, {{200.0f, 100}, {250.0f, 100}});
    addScan(sample, 1.05f, {{350.0f, 9000}}, 2);             // MS2: ignored
    addScan(sample, 1.1f, {{200.0f, 40}, {250.0f, 100}, {500.0f, 100}});  // 200 too weak; 500 unsupported
    addScan(sample, 1.15f, {{350.0f, 9000}}, 2);
    MassSlices m;
    m.samples = {&sample};
    runB(m, 5, 50, 10);
    ASSERT_EQ(m.slices.size(), 1u);
    EXPECT_FLOAT_EQ(m.slices[0]->mz, 250.0f);
}

TEST(MassSlices, MaxSlicesStopsBetweenSamples) {
    std::vector<Point> many;
    for (int i = 0; i < 5; ++i) many.push_back({200.0f + 10 * i, 100});
    auto first = steadySample("first", many, 3);
    auto second = steadySample("second", {{700.0f, 100}}, 3);
    MassSlices m;
    m.samples = {first.get(), second.get()};
    m.maxSlices = 2;
    const std::string log = runB(m, 10, 0, 10);
    EXPECT_EQ(m.slices.size(), 5u);  // the first sample is finished
    EXPECT_EQ(log.find("second"), std::string::npos);

    m.maxSlices = 5;  // not exceeded: the second sample is read
    runB(m, 10, 0, 10);
    EXPECT_EQ(m.slices.size(), 6u);
}

TEST(MassSlices, NonPositiveRtWindowFallsBack) {
    auto sample = steadySample("s", {{300.5f, 1000}}, 20);
    MassSlices m;
    m.samples = {sample.get()};
    const std::string log = runB(m, 10, 0, 0);
    // A zero window would give one slice per supported point (19)
    EXPECT_EQ(m.slices.size(), 1u);
    EXPECT_NE(log.find("is not positive"), std::string::npos);

    // A first sample with a single full scan: the next sample's scan step is used
    auto single = steadySample("single", {{300.5f, 1000}}, 1);
    m.samples = {single.get(), sample.get()};
    runB(m, 10, 0, 10);
    EXPECT_EQ(m.slices.size(), 1u);
}

TEST(MassSlices, RejectsNonPositivePpm) {
    auto sample = steadySample("s", {{300.5f, 1000}}, 5);
    MassSlices m;
    m.samples = {sample.get()};
    for (float ppm : {0.0f, -3.0f}) {
        const std::string log = runB(m, ppm, 0, 10);
        EXPECT_TRUE(m.slices.empty());
        EXPECT_NE(log.find("ppm must be positive"), std::string::npos);
    }
}

TEST(MassSlices, HardLimitBoundsTheSlicesOfOneSample) {
    std::vector<Point> many;
    for (int i = 0; i < 50; ++i) many.push_back({200.0f + 3 * i, 100});
    auto sample = steadySample("s", many, 3);
    MassSlices m;
    m.samples = {sample.get()};
    m.hardSliceLimit = 7;
    const std::string log = runB(m, 10, 0, 10);
    EXPECT_EQ(m.slices.size(), 7u);
    EXPECT_NE(log.find("reached the limit of 7 slices"), std::string::npos);
}

TEST(MassSlices, TakeSlicesHandsOverOwnership) {
    auto sample = steadySample("s", {{300.5f, 1000}, {410.2f, 5000}}, 4);
    std::vector<mzSlice*> taken;
    {
        MassSlices m;
        m.samples = {sample.get()};
        runB(m, 10, 0, 10);
        taken = m.takeSlices();
        EXPECT_TRUE(m.slices.empty());
    }  // the destructor must not free the taken slices
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0]->ionCount, 5000.0f);
    delete_all(taken);
}

TEST(MassSlices, AlgorithmAOneSlicePerFilterLine) {
    mzSample a, b;
    addScan(a, 1.0f, {{100, 1}}, 2, "SRM ms2 300.0@cid20 [150.0-151.0]");
    addScan(a, 1.1f, {{100, 1}}, 2, "SRM ms2 310.0@cid20 [160.0-161.0]");
    addScan(a, 1.2f, {{100, 1}}, 2, "SRM ms2 300.0@cid20 [150.0-151.0]");
    addScan(b, 1.0f, {{100, 1}}, 1, "");
    addScan(b, 1.3f, {{100, 1}}, 2, "SRM ms2 320.0@cid20 [170.0-171.0]");
    MassSlices m;
    m.samples = {&a, &b};
    testing::internal::CaptureStderr();
    m.algorithmA();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "#algorithmA3\n");
    ASSERT_EQ(m.slices.size(), 3u);
    EXPECT_EQ(m.slices[0]->srmId, "SRM ms2 300.0@cid20 [150.0-151.0]");
    EXPECT_EQ(m.slices[2]->srmId, "SRM ms2 320.0@cid20 [170.0-171.0]");
    EXPECT_EQ(m.slices[1]->mz, 0.0f);

    MassSlices none;
    mzSample plain;
    addScan(plain, 1.0f, {{100, 1}});
    none.samples = {&plain};
    testing::internal::CaptureStderr();
    none.algorithmA();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "#algorithmA0\n");
}

TEST(MassSlices, VeryWideWindowsAreStillFound) {
    // At 200000 ppm a window spans tens of m/z units
    auto sample = steadySample("s", {{300.5f, 1000}, {300.9f, 2000}, {410.2f, 5000}}, 6);
    MassSlices m;
    m.samples = {sample.get()};
    runB(m, 200000, 0, 10);
    // 300.5 and 300.9 share their key and each other's window: the second
    // scan's 300.5 starts a slice that 300.9 then joins and moves
    ASSERT_EQ(m.slices.size(), 2u);
    EXPECT_EQ(m.slices[0]->ionCount, 5000.0f);
    EXPECT_EQ(m.slices[1]->ionCount, 2000.0f);
}

namespace {

// The slicing walk as a plain search over the slices filed under each
// nominal mass (a multimap from the integer m/z to the slices, in the order
// they were made), on accurate masses: the reference the indexed and banded
// walk must match. When a slice's strongest point comes from another sample
// than the one before, its window holds both points' windows while it stays
// within twice a point's; after the walk, from the strongest
// slice on, a slice takes in, one at a time and the strongest first, the
// weaker slices whose windows overlap its own, whose points come mostly from
// other samples, and that keep its window within two tolerance windows of
// its first centre.
std::vector<mzSlice> referenceSlices(const std::vector<mzSample*>& samples, float ppm, float minIntensity,
                                     int rtStep, unsigned maxSlices) {
    const float rtWindow = samples[0]->getAverageFullScanTime() * rtStep;
    std::vector<mzSlice> slices;
    std::vector<std::map<std::size_t, unsigned>> held;  // by slice: points by sample
    std::vector<std::size_t> strongestOf;               // by slice: the sample of its strongest point
    std::multimap<long long, std::size_t> cache;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const mzSample* sample = samples[k];
        if (slices.size() > maxSlices) break;
        const Scan* previous = nullptr;
        for (const Scan* scan : sample->scans) {
            if (scan->mslevel != 1) continue;
            if (!previous) {
                previous = scan;
                continue;
            }
            const float rt = scan->rt;
            for (std::size_t i = 0; i < scan->mz.size(); ++i) {
                const float intensity = scan->intensity[i], mz = scan->mz[i];
                if (!(intensity >= minIntensity)) continue;
                const long long key = static_cast<long long>(mz);
                const float upper = mz + (mz / 1000000.0f) * ppm;
                const float lower = mz - (mz / 1000000.0f) * ppm;
                mzSlice* best = nullptr;
                float bestWidth = 10000000.0f;
                for (auto [it, end] = cache.equal_range(key); it != end; ++it) {
                    mzSlice& s = slices[it->second];
                    if (s.mzmin < mz && mz < s.mzmax && s.rtmin < rt && rt < s.rtmax && s.mzmax - s.mzmin < bestWidth) {
                        best = &s;
                        bestWidth = s.mzmax - s.mzmin;
                    }
                }
                if (best) {
                    const std::size_t index = static_cast<std::size_t>(best - slices.data());
                    ++held[index][k];
                    if (intensity > best->ionCount) {  // the window takes in the most intense point
                        const float low = std::min(best->mzmin, lower), high = std::max(best->mzmax, upper);
                        const bool within = strongestOf[index] != k && high - low <= 2 * (upper - lower);
                        best->mzmin = within ? low : lower;
                        best->mzmax = within ? high : upper;
                        strongestOf[index] = k;
                    }
                    best->ionCount = std::max(best->ionCount, intensity);
                    best->rtmax = std::max(best->rtmax, rt + 2 * rtWindow);
                    best->rtmin = std::min(best->rtmin, rt - 2 * rtWindow);
                    best->mz = (best->mzmin + best->mzmax) * 0.5f;
                    best->rt = (best->rtmin + best->rtmax) * 0.5f;
                } else if (previous->hasMz(mz, ppm)) {
                    mzSlice s(lower, upper, rt - 2 * rtWindow, rt + 2 * rtWindow);
                    s.mz = mz;
                    s.rt = rt;
                    s.ionCount = intensity;
                    cache.emplace(key, slices.size());
                    slices.push_back(s);
                    held.push_back({{k, 1}});
                    strongestOf.push_back(k);
                }
            }
            previous = scan;
        }
    }
    std::vector<std::size_t> order(slices.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return slices[a].ionCount > slices[b].ionCount; });
    std::vector<mzSlice> sorted;
    std::vector<std::map<std::size_t, unsigned>> holds;
    for (std::size_t k : order) {
        sorted.push_back(slices[k]);
        holds.push_back(held[k]);
    }
    auto complementary = [](const std::map<std::size_t, unsigned>& a, const std::map<std::size_t, unsigned>& b) {
        double shared = 0, totalA = 0, totalB = 0;
        for (const auto& [sample, points] : a) {
            totalA += points;
            if (b.count(sample)) shared += std::min(points, b.at(sample));
        }
        for (const auto& entry : b) totalB += entry.second;
        return shared <= MassSlices::kStepOverlapShare * std::min(totalA, totalB);
    };
    std::vector<char> absorbed(sorted.size(), 0);
    for (std::size_t i = 0; i < sorted.size() && samples.size() > 1; ++i) {
        if (absorbed[i]) continue;
        mzSlice& kept = sorted[i];
        const double widest = 4.0 * static_cast<double>(ppm) * (0.5 * (static_cast<double>(kept.mzmin) + kept.mzmax)) / 1e6;
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            const mzSlice& other = sorted[j];
            if (absorbed[j] || !(other.mzmin < kept.mzmax && kept.mzmin < other.mzmax)) continue;
            if (!(other.rtmin < kept.rtmax && kept.rtmin < other.rtmax)) continue;
            const double width = static_cast<double>(std::max(kept.mzmax, other.mzmax)) -
                                 static_cast<double>(std::min(kept.mzmin, other.mzmin));
            if (width > widest || !complementary(holds[i], holds[j])) continue;
            kept.mzmin = std::min(kept.mzmin, other.mzmin);
            kept.mzmax = std::max(kept.mzmax, other.mzmax);
            kept.rtmin = std::min(kept.rtmin, other.rtmin);
            kept.rtmax = std::max(kept.rtmax, other.rtmax);
            kept.mz = kept.mzmin + (kept.mzmax - kept.mzmin) * 0.5f;
            kept.rt = kept.rtmin + (kept.rtmax - kept.rtmin) * 0.5f;
            for (const auto& [sample, points] : holds[j]) holds[i][sample] += points;
            absorbed[j] = 1;
            j = i;  // from the strongest again
        }
    }
    std::vector<mzSlice> out;
    for (std::size_t k = 0; k < sorted.size(); ++k)
        if (!absorbed[k]) out.push_back(sorted[k]);
    return out;
}

// The slices of algorithmB on `threads` threads and its messages
std::pair<std::vector<mzSlice>, std::string> slicesOn(unsigned threads, const std::vector<mzSample*>& samples,
                                                      float ppm, float minIntensity, unsigned maxSlices = 2147483647,
                                                      unsigned hardLimit = 2000000) {
    MassSlices m;
    m.samples = samples;
    m.threads = threads;
    m.maxSlices = maxSlices;
    m.hardSliceLimit = hardLimit;
    const std::string log = runB(m, ppm, minIntensity, 10);
    std::vector<mzSlice> out;
    for (const mzSlice* s : m.slices) out.push_back(*s);
    return {out, log};
}

void expectSameSlices(const std::vector<mzSlice>& a, const std::vector<mzSlice>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const float x[] = {a[k].mzmin, a[k].mzmax, a[k].rtmin, a[k].rtmax, a[k].mz, a[k].rt, a[k].ionCount};
        const float y[] = {b[k].mzmin, b[k].mzmax, b[k].rtmin, b[k].rtmax, b[k].mz, b[k].rt, b[k].ionCount};
        ASSERT_EQ(std::memcmp(x, y, sizeof x), 0) << what << ": slice " << k;
    }
}

// A sample in memory from a generated run
std::unique_ptr<mzSample> generatedSample(std::uint32_t seed, int noisePoints) {
    SyntheticRunOptions o;
    o.seed = seed;
    o.rtEnd = 3;
    o.noisePoints = noisePoints;
    o.noiseLevel = 2000;
    o.ms2Every = 4;
    const SyntheticRun run = generateSyntheticRun(o);
    auto sample = std::make_unique<mzSample>();
    sample->sampleName = "generated" + std::to_string(seed);
    for (const SyntheticScan& s : run.scans) {
        Scan* scan = new Scan(sample.get(), 0, s.mslevel, s.rt, s.precursorMz, s.polarity);
        scan->mz.assign(s.mz.begin(), s.mz.end());
        scan->intensity.assign(s.intensity.begin(), s.intensity.end());
        sample->addScan(scan);
    }
    sample->calculateMzRtRange();
    return sample;
}

// Generated samples of seeds 1 .. count (owned by `owned`)
// Runs of the shared data, read quietly and named by their path in it
std::vector<mzSample*> sharedRuns(std::initializer_list<const char*> names,
                                  std::vector<std::unique_ptr<mzSample>>& owned) {
    std::vector<mzSample*> samples;
    for (const char* name : names) {
        owned.push_back(std::make_unique<mzSample>());
        testing::internal::CaptureStderr();
        owned.back()->loadSample(kelvratest::sharedFile(name).string().c_str());
        testing::internal::GetCapturedStderr();
        owned.back()->sampleName = name;
        samples.push_back(owned.back().get());
    }
    return samples;
}

std::vector<mzSample*> generatedSamples(std::uint32_t count, std::vector<std::unique_ptr<mzSample>>& owned) {
    std::vector<mzSample*> samples;
    for (std::uint32_t seed = 1; seed <= count; ++seed) {
        owned.push_back(generatedSample(seed, 800));  // enough points to be walked in bands
        samples.push_back(owned.back().get());
    }
    return samples;
}

}  // namespace

TEST(MassSlices, ParallelWalkGivesTheSlicesOfThePlainSearch) {
    std::vector<std::unique_ptr<mzSample>> owned;
    const std::vector<mzSample*> samples = generatedSamples(4, owned);
    struct Case {
        float ppm, minIntensity;
        unsigned maxSlices;
    } cases[] = {{30, 100, 2147483647}, {5, 1000, 2147483647}, {300, 0, 2147483647}, {30, 100, 1000}};
    for (const Case& c : cases) {
        const std::string what = "ppm " + std::to_string(c.ppm) + " min " + std::to_string(c.minIntensity) +
                                 " max " + std::to_string(c.maxSlices);
        const auto one = slicesOn(1, samples, c.ppm, c.minIntensity, c.maxSlices);
        ASSERT_GT(one.first.size(), 100u) << what;
        expectSameSlices(one.first, referenceSlices(samples, c.ppm, c.minIntensity, 10, c.maxSlices), what);
        for (unsigned threads : {2u, 3u, 8u}) {
            const auto many = slicesOn(threads, samples, c.ppm, c.minIntensity, c.maxSlices);
            expectSameSlices(many.first, one.first, what + " on " + std::to_string(threads) + " threads");
            EXPECT_EQ(many.second, one.second) << what;
        }
    }
}

TEST(MassSlices, ParallelWalkStopsAtTheHardLimitWhereTheSingleWalkDoes) {
    std::vector<std::unique_ptr<mzSample>> owned;
    const std::vector<mzSample*> samples = generatedSamples(3, owned);
    const std::size_t all = slicesOn(1, samples, 30, 100).first.size();
    // Limits inside the first sample, inside a later one, and exactly at the end
    for (unsigned limit : {250u, static_cast<unsigned>(all) - 40, static_cast<unsigned>(all)}) {
        // A bound on the slices below the limit can stop the walk between
        // samples first; one at the limit or above cannot
        for (unsigned maxSlices : {2147483647u, limit, limit - 1, limit / 2}) {
            const std::string what = "limit " + std::to_string(limit) + " max " + std::to_string(maxSlices);
            const auto one = slicesOn(1, samples, 30, 100, maxSlices, limit);
            EXPECT_LE(one.first.size(), limit) << what;
            for (unsigned threads : {2u, 8u}) {
                const auto many = slicesOn(threads, samples, 30, 100, maxSlices, limit);
                expectSameSlices(many.first, one.first, what);
                EXPECT_EQ(many.second, one.second) << what;
            }
        }
    }
}

TEST(MassSlices, ParallelWalkPassesOverMissingSamples) {
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> samples = generatedSamples(3, owned);
    samples.insert(samples.begin() + 1, nullptr);
    samples.push_back(nullptr);
    const auto one = slicesOn(1, samples, 30, 100);
    ASSERT_GT(one.first.size(), 100u);
    EXPECT_NE(one.second.find("generated3"), std::string::npos);
    for (unsigned threads : {3u, 8u}) {
        const auto many = slicesOn(threads, samples, 30, 100);
        expectSameSlices(many.first, one.first, "on " + std::to_string(threads) + " threads");
        EXPECT_EQ(many.second, one.second);
    }
}

TEST(MassSlices, ParallelWalkOfFaahKORuns) {
    KELVRA_REQUIRE_SHARED_DATA();
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> samples = sharedRuns({"faahKO/ko15.CDF", "faahKO/wt16.CDF", "faahKO/ko22.CDF"}, owned);
    const auto one = slicesOn(1, samples, 30, 100);
    ASSERT_GT(one.first.size(), 3000u);
    for (unsigned threads : {4u, 15u}) {
        const auto many = slicesOn(threads, samples, 30, 100);
        expectSameSlices(many.first, one.first, "faahKO on " + std::to_string(threads) + " threads");
        EXPECT_EQ(many.second, one.second);
    }
    // A sample whose points are out of order is walked in one piece
    std::swap(samples[1]->scans[10]->mz[0], samples[1]->scans[10]->mz[1]);
    const auto unordered = slicesOn(1, samples, 30, 100);
    expectSameSlices(slicesOn(8, samples, 30, 100).first, unordered.first, "faahKO, one scan out of order");
}

// Real accurate-mass runs: the walk over the bins, whose entries carry
// their slices' rt windows, in one piece and in bands, gives the slices of
// the plain search
TEST(MassSlices, ParallelWalkOfMtbls404RunsGivesTheSlicesOfThePlainSearch) {
    KELVRA_REQUIRE_SHARED_DATA();
    std::vector<std::unique_ptr<mzSample>> owned;
    const std::vector<mzSample*> samples =
        sharedRuns({"mtbls404/HU_neg_017.mzXML", "mtbls404/HU_neg_044.mzXML", "mtbls404/Blanc04.mzXML"}, owned);
    const std::vector<mzSlice> reference = referenceSlices(samples, 30, 100, 10, 2147483647u);
    ASSERT_GT(reference.size(), 1000u);
    for (unsigned threads : {1u, 4u})
        expectSameSlices(slicesOn(threads, samples, 30, 100).first, reference,
                         "mtbls404 on " + std::to_string(threads) + " threads");
}

// Each slice counts the samples whose points it took
TEST(MassSlices, SlicesCountTheSamplesHoldingThem) {
    std::vector<std::unique_ptr<mzSample>> owned;
    for (int k = 0; k < 3; ++k) {
        owned.push_back(std::make_unique<mzSample>());
        mzSample& sample = *owned.back();
        sample.sampleName = "holding" + std::to_string(k);
        for (int s = 0; s < 6; ++s) {
            std::vector<Point> points = {{200.1f, 5000}};
            if (k == 1) points.push_back({350.2f, 3000});  // an ion of the second sample only
            addScan(sample, 1.0f + 0.1f * s, points);
        }
        sample.calculateMzRtRange();
    }
    for (unsigned threads : {1u, 4u}) {
        MassSlices m;
        for (const auto& s : owned) m.samples.push_back(s.get());
        m.threads = threads;
        runB(m, 30, 0, 10);
        ASSERT_EQ(m.slices.size(), 2u);
        ASSERT_EQ(m.samplesHolding.size(), 2u);
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_EQ(m.samplesHolding[k], m.slices[k]->mz < 300 ? 3u : 1u) << m.slices[k]->mz;
    }
}

// Slices of equal intensity in different bands of nominal masses come in the
// order the single walk makes them (by sample, scan and point), not band by
// band, each with the samples whose points it took: the bands sort their own
// slices and the order of all is their merge
TEST(MassSlices, BandsMergeTiedSlicesInTheOrderTheyWereMade) {
    // Ion j sits at its own m/z from scan j * 7 % 40 on, in the samples k
    // with (j + k) % 4 != 0: its slice is made in the scan after, so the
    // later scans make slices of lower m/z than the earlier ones. The ions
    // take three intensities, and the first sample has enough points to be
    // walked in bands.
    constexpr int kIons = 3000, kScans = 80;
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> samples;
    for (int k = 0; k < 3; ++k) {
        owned.push_back(std::make_unique<mzSample>());
        mzSample& sample = *owned.back();
        sample.sampleName = "tied" + std::to_string(k);
        for (int s = 0; s < kScans; ++s) {
            std::vector<Point> points;
            for (int j = 0; j < kIons; ++j)
                if ((j + k) % 4 != 0 && s >= j * 7 % 40)
                    points.push_back({100.0f + 0.25f * static_cast<float>(j) + 0.0013f * static_cast<float>(j % 7),
                                      1000.0f + 500.0f * static_cast<float>(j % 3)});
            addScan(sample, 1.0f + 0.05f * static_cast<float>(s), points);
        }
        sample.calculateMzRtRange();
        samples.push_back(&sample);
    }
    auto sliced = [&](unsigned threads) {
        MassSlices m;
        m.samples = samples;
        m.threads = threads;
        runB(m, 20, 0, 10);
        std::vector<mzSlice> out;
        for (const mzSlice* s : m.slices) out.push_back(*s);
        return std::make_pair(out, m.samplesHolding);
    };
    const auto one = sliced(1);
    ASSERT_EQ(one.first.size(), static_cast<std::size_t>(kIons));
    // The made order is not the m/z order: a merge band after band would differ
    std::size_t descents = 0;
    for (std::size_t k = 1; k < one.first.size(); ++k) descents += one.first[k].mz < one.first[k - 1].mz;
    ASSERT_GT(descents, 30u);
    for (std::size_t k = 0; k < one.first.size(); ++k) {
        const int j = static_cast<int>(std::lround((one.first[k].mz - 100.0f) / 0.25f));
        const unsigned holders = (j % 4 == 0 ? 0u : 1u) + ((j + 1) % 4 == 0 ? 0u : 1u) + ((j + 2) % 4 == 0 ? 0u : 1u);
        ASSERT_EQ(one.second[k], holders) << one.first[k].mz;
    }
    for (unsigned threads : {2u, 4u, 8u}) {
        const auto many = sliced(threads);
        expectSameSlices(many.first, one.first, "tied slices on " + std::to_string(threads) + " threads");
        EXPECT_EQ(many.second, one.second) << threads << " threads";
    }
}

namespace {

struct Sliced {
    std::vector<mzSlice> slices;
    std::string log;
    std::shared_ptr<const MassSliceStart> start;
};

Sliced slicedWith(unsigned threads, const std::vector<mzSample*>& samples, std::shared_ptr<const MassSliceStart> start,
                  unsigned maxSlices = 2147483647, float minIntensity = 100) {
    MassSlices m;
    m.samples = samples;
    m.threads = threads;
    m.maxSlices = maxSlices;
    m.start = std::move(start);
    Sliced out;
    out.log = runB(m, 30, minIntensity, 10);
    for (const mzSlice* s : m.slices) out.slices.push_back(*s);
    out.start = m.start;
    return out;
}

}  // namespace

// A later slicing of the same samples takes what the first found of their
// m/z values: once their retention times have moved (as an alignment moves
// them), its slices are those of a fresh slicing; a slicing of other samples,
// points, intensity floor or threads finds it again
TEST(MassSlices, KeptStartGivesTheSlicesOfAFreshOne) {
    KELVRA_REQUIRE_SHARED_DATA();
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> samples = sharedRuns({"faahKO/ko15.CDF", "faahKO/wt16.CDF", "faahKO/ko22.CDF"}, owned);
    for (unsigned threads : {1u, 4u}) {
        const std::string on = " on " + std::to_string(threads) + " threads";
        const Sliced first = slicedWith(threads, samples, nullptr);
        ASSERT_TRUE(first.start) << on;
        ASSERT_GT(first.slices.size(), 3000u) << on;
        // Each sample's scans move by a shift and a stretch of their own
        for (std::size_t k = 0; k < samples.size(); ++k)
            for (Scan* scan : samples[k]->scans) scan->rt = scan->rt * (1.0f + 0.002f * k) + 0.05f * (k + 1);
        for (unsigned maxSlices : {2147483647u, 2000u}) {
            const std::string what = on + ", at most " + std::to_string(maxSlices);
            const Sliced kept = slicedWith(threads, samples, first.start, maxSlices);
            const Sliced fresh = slicedWith(threads, samples, nullptr, maxSlices);
            EXPECT_EQ(kept.start, first.start) << "the kept start was not taken" << what;
            EXPECT_NE(fresh.start, first.start) << what;
            expectSameSlices(kept.slices, fresh.slices, "kept start" + what);
            EXPECT_EQ(kept.log, fresh.log) << what;
            ASSERT_FALSE(kept.slices.empty());
            EXPECT_NE(kept.slices[0].rtmin, first.slices[0].rtmin) << "the retention times were not read again" << what;
        }
        // Starts that do not fit: another intensity floor, other threads, other samples
        EXPECT_NE(slicedWith(threads, samples, first.start, 2147483647u, 200).start, first.start) << on;
        EXPECT_NE(slicedWith(threads + 1, samples, first.start).start, first.start) << on;
        const std::vector<mzSample*> two(samples.begin(), samples.begin() + 2);
        EXPECT_NE(slicedWith(threads, two, first.start).start, first.start) << on;
    }
    // A scan that lost points is found again: the bands' starts in it have moved
    const Sliced before = slicedWith(4, samples, nullptr);
    for (Scan* scan : samples[1]->scans) {
        if (scan->mslevel != 1 || scan->mz.size() < 100) continue;
        scan->mz.erase(scan->mz.begin(), scan->mz.begin() + static_cast<std::ptrdiff_t>(scan->mz.size() / 2));
        scan->intensity.erase(scan->intensity.begin(),
                              scan->intensity.begin() + static_cast<std::ptrdiff_t>(scan->intensity.size() / 2));
    }
    const Sliced after = slicedWith(4, samples, before.start);
    EXPECT_NE(after.start, before.start);
    expectSameSlices(after.slices, slicedWith(4, samples, nullptr).slices, "after points were dropped");
}

namespace {

// Samples of ions that come and go: each ion of a few close m/z values (one
// tolerance window apart or less, so that their windows overlap) shows in
// stretches of scans at rts that differ from sample to sample, so that in
// every bin slices of earlier, current and later rts lie side by side and
// their rt windows cross; its m/z wanders within its window and its
// intensity rises and falls. With `backwards`, two scans of the second
// sample change places in time (its walk cannot go by rt). Enough points for
// the first sample to be walked in bands.
std::vector<mzSample*> crossingSamples(bool backwards, std::vector<std::unique_ptr<mzSample>>& owned) {
    constexpr int kMasses = 800, kScans = 90;
    std::vector<mzSample*> samples;
    for (int k = 0; k < 4; ++k) {
        owned.push_back(std::make_unique<mzSample>());
        mzSample& sample = *owned.back();
        sample.sampleName = "crossing" + std::to_string(k);
        for (int s = 0; s < kScans; ++s) {
            std::vector<Point> points;
            for (int j = 0; j < kMasses; ++j) {
                const float base = 150.0f + 0.37f * static_cast<float>(j);
                for (int v = 0; v < 3; ++v) {
                    // Ion (j, v) shows in stretches of 6 + (j + v) % 9 scans
                    // every 17 + v scans, shifted by sample
                    const int period = 17 + v, length = 6 + (j + v) % 9;
                    const int phase = (s + 5 * k + 3 * j + 7 * v) % period;
                    if (phase >= length) continue;
                    const float wander = 1e-6f * base * static_cast<float>(((s * 7 + j + k) % 11) - 5);
                    const float mz = base * (1.0f + 2.0e-5f * static_cast<float>(v)) + wander;
                    const float intensity = 200.0f + 100.0f * static_cast<float>((phase * 13 + j + 3 * k) % 29);
                    points.push_back({mz, intensity});
                }
            }
            std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.mz < b.mz; });
            float rt = 1.0f + 0.05f * static_cast<float>(s) + 0.013f * static_cast<float>(k);
            if (backwards && k == 1 && (s == 40 || s == 41)) rt = 1.0f + 0.05f * static_cast<float>(81 - s);
            addScan(sample, rt, points);
        }
        sample.calculateMzRtRange();
        samples.push_back(&sample);
    }
    return samples;
}

// The slices of algorithmB, looking at only the slices of a point's rt or at all
std::vector<mzSlice> slicesLooking(bool pruned, const std::vector<mzSample*>& samples, unsigned threads,
                                   int rtStep) {
    MassSlices m;
    m.samples = samples;
    m.threads = threads;
    m.pruneByRt = pruned;
    runB(m, 20, 250, rtStep);
    std::vector<mzSlice> out;
    for (const mzSlice* s : m.slices) out.push_back(*s);
    return out;
}

}  // namespace

// A walk that looks only at the slices whose rt window can still hold the
// point (the rest set aside by rt) gives the slices of one that looks at
// every slice of the point's bin, and of the plain search, when the windows
// of one m/z cross in rt, on one thread and in bands, and when a sample's
// scan times go back
TEST(MassSlices, WalkByRtGivesTheSlicesOfTheWalkOverAllSlices) {
    for (bool backwards : {false, true}) {
        std::vector<std::unique_ptr<mzSample>> owned;
        const std::vector<mzSample*> samples = crossingSamples(backwards, owned);
        for (int rtStep : {1, 4}) {
            const std::string what = std::string(backwards ? "a sample's times go back" : "times ascend") +
                                     ", rt step " + std::to_string(rtStep);
            const std::vector<mzSlice> all = slicesLooking(false, samples, 1, rtStep);
            ASSERT_GT(all.size(), 2000u) << what;
            if (rtStep == 4 && !backwards)
                expectSameSlices(all, referenceSlices(samples, 20, 250, rtStep, 2147483647u), what + ", plain search");
            for (unsigned threads : {1u, 3u})
                expectSameSlices(slicesLooking(true, samples, threads, rtStep), all,
                                 what + ", by rt on " + std::to_string(threads) + " threads");
        }
    }
}

// The same on real runs: unit-resolution runs taken by grid bins, and
// accurate masses
TEST(MassSlices, WalkByRtOfRealRunsGivesTheSlicesOfTheWalkOverAllSlices) {
    KELVRA_REQUIRE_SHARED_DATA();
    std::vector<std::unique_ptr<mzSample>> owned;
    const std::vector<mzSample*> faahKO = sharedRuns({"faahKO/ko15.CDF", "faahKO/wt16.CDF", "faahKO/ko22.CDF"}, owned);
    const std::vector<mzSample*> mtbls404 =
        sharedRuns({"mtbls404/QC1_001.mzXML", "mtbls404/HU_neg_086.mzXML", "mtbls404/Blanc04_b2.mzXML"}, owned);
    for (const auto& [name, samples] : {std::make_pair("faahKO", faahKO), std::make_pair("mtbls404", mtbls404)}) {
        const std::vector<mzSlice> all = slicesLooking(false, samples, 1, 10);
        ASSERT_GT(all.size(), 1000u) << name;
        for (unsigned threads : {1u, 4u})
            expectSameSlices(slicesLooking(true, samples, threads, 10), all,
                             std::string(name) + " by rt on " + std::to_string(threads) + " threads");
    }
}
