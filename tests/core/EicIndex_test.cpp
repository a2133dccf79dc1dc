// The m/z band index of a sample gives exactly the EICs of the scan walk
// (mzSample::getEIC): the same points, totals, window and message, on
// hand-made samples, real faahKO runs and generated runs, for windows inside,
// across and outside the data; and it stays a small share of the points' bytes.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EIC.h"
#include "EicIndex.h"
#include "MassSlices.h"
#include "SameBits.h"
#include "SyntheticRun.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

struct Window {
    float mzmin, mzmax, rtmin, rtmax;
};

using kelvratest::sameBits;

// The EIC and the error-stream text of one extraction
struct Extraction {
    std::unique_ptr<EIC> eic;
    std::string message;
};

template <class F>
Extraction extract(F&& f) {
    testing::internal::CaptureStderr();
    Extraction x;
    x.eic.reset(f());
    x.message = testing::internal::GetCapturedStderr();
    return x;
}

// Expects two EICs to be equal field by field
void expectEqualEIC(const EIC& a, const EIC& b, const std::string& where) {
    EXPECT_EQ(a.scannum, b.scannum) << where;
    EXPECT_TRUE(sameBits(a.rt, b.rt)) << where;
    EXPECT_TRUE(sameBits(a.mz, b.mz)) << where;
    EXPECT_TRUE(sameBits(a.intensity, b.intensity)) << where;
    EXPECT_TRUE(sameBits(a.maxIntensity, b.maxIntensity)) << where;
    EXPECT_TRUE(sameBits(a.totalIntensity, b.totalIntensity)) << where;
    EXPECT_TRUE(sameBits(a.mzmin, b.mzmin) && sameBits(a.mzmax, b.mzmax)) << where;
    EXPECT_TRUE(sameBits(a.rtmin, b.rtmin) && sameBits(a.rtmax, b.rtmax)) << where;
    EXPECT_EQ(a.sample, b.sample);
    EXPECT_EQ(a.sampleName, b.sampleName);
    EXPECT_TRUE(b.peaks.empty() && b.spline.empty() && b.baseline.empty()) << where;
    EXPECT_EQ(b.eic_noNoiseObs, 0) << where;
}

// Expects the index's EIC of a window to equal the scan walk's, field by field;
// also when written into `reused`, an EIC that held an earlier window's trace
// with its peaks, which is left holding peaks again
void expectSameEIC(mzSample& sample, const EicIndex& index, int mslevel, const Window& w, EIC* reused = nullptr) {
    const Extraction walk = extract([&] { return sample.getEIC(w.mzmin, w.mzmax, w.rtmin, w.rtmax, mslevel); });
    const Extraction indexed = extract([&] { return index.getEIC(w.mzmin, w.mzmax, w.rtmin, w.rtmax); });
    const std::string where = sample.sampleName + " window " + std::to_string(w.mzmin) + "-" + std::to_string(w.mzmax) +
                              " rt " + std::to_string(w.rtmin) + "-" + std::to_string(w.rtmax);
    ASSERT_TRUE(walk.eic && indexed.eic) << where;
    expectEqualEIC(*walk.eic, *indexed.eic, where);
    EXPECT_EQ(walk.message, indexed.message) << where;
    if (!reused) return;
    testing::internal::CaptureStderr();
    const bool found = index.getEIC(w.mzmin, w.mzmax, w.rtmin, w.rtmax, *reused);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(found) << where;
    expectEqualEIC(*walk.eic, *reused, where + " (reused EIC)");
    EXPECT_EQ(walk.message, message) << where;
    reused->getPeakPositions(5);
}

// Windows over a sample: around random points (narrow and wide, over the
// whole run and over a stretch of it), and the ones at and beyond its edges
std::vector<Window> windowsFor(const mzSample& sample, int mslevel, int count, std::uint32_t seed) {
    std::vector<Window> windows;
    std::vector<const Scan*> level;
    for (const Scan* s : sample.scans)
        if (s->mslevel == mslevel && !s->mz.empty()) level.push_back(s);
    std::mt19937 random(seed);
    const float lo = sample.minRt, hi = sample.maxRt, span = hi - lo;
    for (int k = 0; k < count && !level.empty(); ++k) {
        const Scan* s = level[random() % level.size()];
        const float mz = s->mz[random() % s->mz.size()];
        const float ppm = (k % 3 == 0 ? 5.0f : k % 3 == 1 ? 30.0f : 3000.0f) * mz / 1e6f;
        const float start = lo + span * static_cast<float>(random() % 1000) / 1000.0f;
        const float width = span * static_cast<float>(random() % 300) / 1000.0f;
        windows.push_back({mz - ppm, mz + ppm, 0, 1e9f});
        windows.push_back({mz - ppm, mz + ppm, start, start + width});
        windows.push_back({mz - ppm, mz + ppm, s->rt, s->rt});
        // Bounds on the point itself and one float step past it on either side
        const float below = std::nextafter(mz, 0.0f), above = std::nextafter(mz, 2 * mz + 1);
        windows.push_back({mz, mz, 0, 1e9f});
        windows.push_back({above, mz + ppm, 0, 1e9f});
        windows.push_back({mz - ppm, below, 0, 1e9f});
        windows.push_back({below, above, start, start + width});
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float mz = (sample.minMz + sample.maxMz) / 2;
    windows.insert(windows.end(), {
        {sample.minMz, sample.maxMz, lo, hi},              // everything
        {0, 1e9f, -1e9f, 1e9f},                            // beyond every edge
        {mz, mz, lo, hi},                                  // a window of one m/z value
        {mz + 1, mz - 1, lo, hi},                          // inverted m/z window
        {mz - 1, mz + 1, hi, lo},                          // inverted rt window
        {sample.maxMz + 10, sample.maxMz + 20, lo, hi},    // above every point
        {sample.minMz - 20, sample.minMz - 10, lo, hi},    // below every point
        {mz - 1, mz + 1, hi + 0.05f, hi + 1},              // after the last scan, within 0.1
        {mz - 1, mz + 1, hi + 1, hi + 2},                  // after the last scan
        {mz - 1, mz + 1, lo - 2, lo - 1},                  // before the first scan
        {-inf, inf, -inf, inf},
        {nan, mz, lo, hi},
        {mz, nan, lo, hi},
        {mz - 1, mz + 1, nan, hi},
        {mz - 1, mz + 1, lo, nan},
    });
    return windows;
}

// Every window of windowsFor through the walk and through the index
void expectSameEICs(mzSample& sample, int mslevel, int count, bool expectUsable = true) {
    const EicIndex index(&sample, mslevel);
    EXPECT_EQ(index.usable(), expectUsable) << sample.sampleName;
    EIC reused;
    for (const Window& w : windowsFor(sample, mslevel, count, 7)) expectSameEIC(sample, index, mslevel, w, &reused);
}

// A sample in memory from a generated run (no file, no reader)
std::unique_ptr<mzSample> sampleFrom(const SyntheticRun& run) {
    auto sample = std::make_unique<mzSample>();
    sample->sampleName = run.name.empty() ? "generated" : run.name;
    int k = 0;
    for (const SyntheticScan& s : run.scans) {
        Scan* scan = new Scan(sample.get(), k++, s.mslevel, s.rt, s.precursorMz, s.polarity);
        scan->mz.assign(s.mz.begin(), s.mz.end());
        scan->intensity.assign(s.intensity.begin(), s.intensity.end());
        sample->addScan(scan);
    }
    sample->calculateMzRtRange();
    return sample;
}

std::unique_ptr<mzSample> handSample(const std::vector<std::pair<int, float>>& levelAndRt,
                                     const std::vector<std::vector<std::pair<float, float>>>& points) {
    auto sample = std::make_unique<mzSample>();
    sample->sampleName = "hand";
    for (std::size_t k = 0; k < levelAndRt.size(); ++k) {
        Scan* scan = new Scan(sample.get(), static_cast<int>(k), levelAndRt[k].first, levelAndRt[k].second, 0, 1);
        for (const auto& [mz, intensity] : points[k]) {
            scan->mz.push_back(mz);
            scan->intensity.push_back(intensity);
        }
        sample->addScan(scan);
    }
    sample->calculateMzRtRange();
    return sample;
}

TEST(EicIndex, HandMadeSamplesOfTiesZerosAndMixedLevels) {
    // Equal intensities in one scan (the lower m/z wins), equal m/z values in
    // one scan and across scans, zero intensities, MS2 scans between MS1 scans
    auto sample = handSample({{1, 1.0f}, {2, 1.05f}, {1, 1.1f}, {1, 1.2f}, {2, 1.25f}, {1, 1.3f}, {1, 1.3f}},
                             {{{100.0f, 50}, {100.001f, 80}, {200.0f, 10}},
                              {{100.0005f, 999}, {150.0f, 20}},
                              {{100.0f, 70}, {100.002f, 70}, {300.0f, 1}},
                              {{300.0f, 5}},
                              {{100.001f, 40}},
                              {{100.001f, 0}, {100.001f, 9}, {100.001f, 9}, {250.0f, 3}},
                              {}});
    for (int level : {1, 2}) {
        const EicIndex index(sample.get(), level);
        ASSERT_TRUE(index.usable());
        const std::vector<Window> windows = {
            {99.9f, 100.1f, 0, 10},    {100.0f, 100.0f, 0, 10},   {100.0005f, 100.0015f, 1.1f, 1.3f},
            {100.0f, 100.002f, 1.1f, 1.1f}, {250, 300, 1.2f, 1.3f}, {0, 1000, 1.3f, 1.3f},
            {150, 150, 0, 10},         {400, 500, 0, 10},          {99.9f, 100.1f, 1.15f, 1.15f}};
        for (const Window& w : windows) expectSameEIC(*sample, index, level, w);
        for (const Window& w : windowsFor(*sample, level, 20, 3)) expectSameEIC(*sample, index, level, w);
    }
}

TEST(EicIndex, MzOfZeroAndManyOrdersOfMagnitude) {
    // Points at m/z 0 and from 1e-3 to 1e6: buckets across many powers of two
    auto sample = handSample({{1, 1.0f}, {1, 1.1f}, {1, 1.2f}},
                             {{{0.0f, 4}, {0.001f, 5}, {1.5f, 6}, {1000.0f, 7}, {999999.0f, 8}},
                              {{0.0f, 9}, {0.0f, 10}, {2.0f, 1}, {1e6f, 2}},
                              {{0.0005f, 3}, {65536.0f, 4}}});
    const EicIndex index(sample.get(), 1);
    ASSERT_TRUE(index.usable());
    const std::vector<Window> windows = {{0, 0, 0, 2},          {-0.0f, 0, 0, 2},    {-1, 0.001f, 0, 2},
                                         {0.0001f, 2, 0, 2},    {1.5f, 1e6f, 0, 2},  {1e6f, 1e7f, 0, 2},
                                         {60000, 70000, 1.15f, 1.3f}, {-0.0f, -0.0f, 0, 2}};
    for (const Window& w : windows) expectSameEIC(*sample, index, 1, w);
    for (const Window& w : windowsFor(*sample, 1, 30, 11)) expectSameEIC(*sample, index, 1, w);
}

TEST(EicIndex, NormalisedSampleAndEmptyLevel) {
    SyntheticRunOptions o;
    o.rtEnd = 3;
    o.ms2Every = 0;
    auto sample = sampleFrom(generateSyntheticRun(o));
    sample->normalizationConstant = 2;
    expectSameEICs(*sample, 1, 30);
    // No MS2 scans: every window is empty, as the walk finds it
    expectSameEICs(*sample, 2, 5);
}

TEST(EicIndex, SamplesItCannotIndexStillGiveTheWalksEICs) {
    // m/z values out of order inside a scan, scans out of rt order, a NaN
    // m/z, a NaN rt: the index declines and the walk answers
    auto unsortedMz = handSample({{1, 1.0f}, {1, 1.1f}}, {{{200, 5}, {100, 7}}, {{100, 3}, {200, 4}}});
    auto unsortedRt = handSample({{1, 1.1f}, {1, 1.0f}}, {{{100, 5}}, {{100, 3}}});
    auto nanMz = handSample({{1, 1.0f}, {1, 1.1f}}, {{{100, 5}, {std::nanf(""), 1}}, {{100, 3}}});
    auto nanRt = handSample({{1, 1.0f}, {1, std::nanf("")}}, {{{100, 5}}, {{100, 3}}});
    auto negativeMz = handSample({{1, 1.0f}, {1, 1.1f}}, {{{-5, 2}, {100, 5}}, {{100, 3}}});
    auto negativeZeroMz = handSample({{1, 1.0f}, {1, 1.1f}}, {{{-0.0f, 2}, {100, 5}}, {{100, 3}}});
    for (mzSample* s : {unsortedMz.get(), unsortedRt.get(), nanMz.get(), nanRt.get(), negativeMz.get(), negativeZeroMz.get()})
        expectSameEICs(*s, 1, 10, false);
    // A sample without scans
    mzSample empty;
    expectSameEICs(empty, 1, 0, false);
}

TEST(EicIndex, TensOfThousandsOfScansAndARareIon) {
    // Scan positions past 16 bits, listings of one band far apart
    auto manyScans = std::make_unique<mzSample>();
    manyScans->sampleName = "many scans";
    for (int k = 0; k <= 65536; ++k) {
        Scan* scan = new Scan(manyScans.get(), k, 1, 0.001f * static_cast<float>(k), 0, 1);
        scan->mz = {100.0f + static_cast<float>(k % 10)};
        scan->intensity = {static_cast<float>(k % 97)};
        // A rare ion: its listings are hundreds of scans apart
        if (k % 701 == 0) {
            scan->mz.push_back(150.0f);
            scan->intensity.push_back(static_cast<float>(k));
        }
        manyScans->addScan(scan);
    }
    manyScans->calculateMzRtRange();
    expectSameEICs(*manyScans, 1, 3);
    const EicIndex index(manyScans.get(), 1);
    for (const Window& w : std::vector<Window>{{103.5f, 104.5f, 65.0f, 66.0f}, {109, 109, 65.53f, 65.54f}, {100, 109, 0, 1e9f},
                                               {149.99f, 150.01f, 0, 1e9f}, {149.99f, 150.01f, 64.0f, 65.9f}})
        expectSameEIC(*manyScans, index, 1, w);
}

TEST(EicIndex, GeneratedRunsAndTheirMassSlices) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SyntheticRunOptions o;
        o.seed = seed;
        o.rtEnd = 4;
        o.noisePoints = 200;
        o.ms2Every = seed;  // MS2 scans between the MS1 scans
        auto sample = sampleFrom(generateSyntheticRun(o));
        expectSameEICs(*sample, 1, 100);
        expectSameEICs(*sample, 2, 20);

        // The windows the batch pass asks for: the mass slices of the run
        MassSlices slices;
        slices.samples = {sample.get()};
        testing::internal::CaptureStderr();
        slices.algorithmB(30, 100, 10);
        testing::internal::GetCapturedStderr();
        ASSERT_FALSE(slices.slices.empty());
        const EicIndex index(sample.get(), 1);
        for (const mzSlice* s : slices.slices) expectSameEIC(*sample, index, 1, {s->mzmin, s->mzmax, s->rtmin, s->rtmax});
    }
}

TEST(EicIndex, RefreshedRetentionTimesGiveTheWalksEICs) {
    SyntheticRunOptions o;
    o.rtEnd = 4;
    o.noisePoints = 100;
    o.ms2Every = 2;
    // Every scan's rt changes as an alignment changes it: stretched and shifted
    // (still ascending, the index stays usable); turned backwards at the end
    // (the index declines, as a new one would); then ascending again.
    struct Change {
        const char* what;
        float scale, shift;
        bool backwards;
        bool usable;
    };
    const Change changes[] = {
        {"stretched", 1.07f, -0.3f, false, true},
        {"backwards at the end", 1.0f, 0.0f, true, false},
        {"ascending again", 0.9f, 0.2f, false, true},
    };
    auto sample = sampleFrom(generateSyntheticRun(o));
    EicIndex index(sample.get(), 1);
    ASSERT_TRUE(index.usable());
    EIC reused;
    std::vector<float> original;
    for (const Scan* scan : sample->scans) original.push_back(scan->rt);
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        for (std::size_t k = 0; k < original.size(); ++k) sample->scans[k]->rt = original[k] * c.scale + c.shift;
        if (c.backwards) sample->scans.back()->rt = sample->scans.front()->rt - 1;
        sample->calculateMzRtRange();
        index.refreshRetentionTimes();
        EXPECT_EQ(index.usable(), c.usable);
        EXPECT_EQ(EicIndex(sample.get(), 1).usable(), c.usable);
        for (const Window& w : windowsFor(*sample, 1, 40, 11)) expectSameEIC(*sample, index, 1, w, &reused);
    }
    // Scans added after the index was built: it is built anew over them
    Scan* added = new Scan(sample.get(), 99999, 1, sample->scans.back()->rt + 0.01f, 0, 1);
    added->mz = {150.0f, 300.0f};
    added->intensity = {1e6f, 2e6f};
    sample->addScan(added);
    sample->calculateMzRtRange();
    index.refreshRetentionTimes();
    EXPECT_TRUE(index.usable());
    expectSameEIC(*sample, index, 1, {149.9f, 150.1f, 0, 1e9f});
    for (const Window& w : windowsFor(*sample, 1, 20, 12)) expectSameEIC(*sample, index, 1, w, &reused);
}

TEST(EicIndex, RunsOfEqualMzAndWindowsAcrossManyBands) {
    // Scans of 1 to 70 points, many of one m/z value (the first of equally
    // intense points wins; the scan is listed once in their band), the rest
    // spread around it over many bands
    std::vector<std::pair<int, float>> levels;
    std::vector<std::vector<std::pair<float, float>>> points;
    std::mt19937 random(3);
    for (int k = 0; k < 40; ++k) {
        levels.push_back({1, 1.0f + 0.01f * static_cast<float>(k)});
        std::vector<std::pair<float, float>> scan;
        const int n = 1 + k * 7 % 70, equal = k % 5 == 0 ? n : n / 3;
        for (int i = 0; i < n; ++i) {
            const float mz = i < (n - equal) / 2 ? 90.0f + static_cast<float>(i)
                             : i < (n - equal) / 2 + equal ? 150.0f
                                                           : 200.0f + static_cast<float>(i);
            scan.push_back({mz, static_cast<float>(random() % 4)});
        }
        points.push_back(scan);
    }
    auto sample = handSample(levels, points);
    const EicIndex index(sample.get(), 1);
    ASSERT_TRUE(index.usable());
    ASSERT_GT(index.bandCount(), 20u);
    for (const Window& w : std::vector<Window>{{150, 150, 0, 9},
                                               {149.999f, 150.001f, 0, 9},
                                               {150.0001f, 199.0f, 0, 9},
                                               {89, 150, 1.1f, 1.3f},
                                               {150, 260, 0, 9},
                                               {95.5f, 96.5f, 0, 9}})
        expectSameEIC(*sample, index, 1, w);
    for (const Window& w : windowsFor(*sample, 1, 40, 5)) expectSameEIC(*sample, index, 1, w);
}

TEST(EicIndex, PerScanArraysHoldNoMoreThanTheLevelsScans) {
    // An index lives through a whole pass beside every other sample's: its
    // arrays of the level's scans are sized to them, not grown by doubling.
    // 1025 MS1 scans (one past a power of two) between 300 MS2 scans, without
    // points: one band and no listing, so the bytes are the per-scan arrays'
    // (8 + 4 + 4 + 8 + 8 + 4 a scan) and the two band starts.
    std::vector<std::pair<int, float>> levels;
    for (int k = 0; k < 1325; ++k) levels.push_back({k % 4 == 3 && k < 1200 ? 2 : 1, 1.0f + 0.01f * static_cast<float>(k)});
    ASSERT_EQ(std::count_if(levels.begin(), levels.end(), [](const auto& l) { return l.first == 1; }), 1025);
    auto sample = handSample(levels, std::vector<std::vector<std::pair<float, float>>>(levels.size()));
    const EicIndex index(sample.get(), 1);
    EXPECT_EQ(index.memoryBytes(), 1025u * 36u + 2u * 4u);
    const EicIndex ms2(sample.get(), 2);
    EXPECT_EQ(ms2.memoryBytes(), 300u * 36u + 2u * 4u);
}

TEST(EicIndex, FaahKORuns) {
    KELVRA_REQUIRE_SHARED_DATA();
    for (const char* name : {"faahKO/ko15.CDF", "faahKO/wt22.CDF"}) {
        mzSample sample;
        testing::internal::CaptureStderr();
        sample.loadSample(kelvratest::sharedFile(name).string().c_str());
        testing::internal::GetCapturedStderr();
        sample.sampleName = name;
        ASSERT_GT(sample.scans.size(), 1000u) << name;
        // Beside the samples' points (8 bytes each) the index holds less
        // than a third of their bytes
        std::size_t points = 0;
        for (const Scan* s : sample.scans) points += s->mz.size();
        EXPECT_LT(EicIndex(&sample, 1).memoryBytes(), 8 * points / 3) << name;
        expectSameEICs(sample, 1, 400);
        sample.normalizationConstant = 0.5f;
        expectSameEICs(sample, 1, 50);
    }
}

}  // namespace

TEST(EicIndex, WindowsOfManyBandsAfterLongerAndShorterOnes) {
    // The thread keeps the arrays of an extraction for the next: windows of
    // many bands and one, over all the scans and a few, in turn, each the
    // walk's EIC, also in a reused EIC. Scans of 0 to 60 points, some
    // scans without a point in the windows' bands, points one band apart.
    std::vector<std::pair<int, float>> levels;
    std::vector<std::vector<std::pair<float, float>>> points;
    std::mt19937 random(11);
    for (int k = 0; k < 300; ++k) {
        levels.push_back({1, 0.5f * static_cast<float>(k)});
        std::vector<std::pair<float, float>> scan;
        const int n = static_cast<int>(random() % 61);
        float mz = 100.0f;
        for (int i = 0; i < n; ++i) {
            mz += 0.002f + static_cast<float>(random() % 1000) * 0.004f;
            scan.push_back({mz, static_cast<float>(1 + random() % 50)});
        }
        points.push_back(scan);
    }
    auto sample = handSample(levels, points);
    const EicIndex index(sample.get(), 1);
    ASSERT_TRUE(index.usable());
    ASSERT_GT(index.bandCount(), 20u);
    EIC reused;
    const std::vector<Window> windows{{100, 130, 0, 200},    {101, 101.01f, 10, 12}, {102, 140, 0, 200},
                                      {103, 103.3f, 0, 200}, {100, 160, 30, 31},     {100, 160, 0, 200},
                                      {104, 104.05f, 0, 5},  {100.5f, 150, 20, 140}, {105, 105.5f, 0, 200}};
    for (int round = 0; round < 2; ++round)
        for (const Window& w : windows) expectSameEIC(*sample, index, 1, w, &reused);
}
