// Extraction of chromatograms from a sample: the m/z-and-rt window form, the
// transition and SRM forms, the total-ion chromatogram and trace correlation.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "EIC.h"
#include "mzSample.h"

namespace {

// The fixtures fill these fields by position, so their order must not change. The last three
// default to 0 and empty, which lets a row stop after its intensities. mz and intensity are
// parallel lists.
struct ScanSpec {
    int mslevel;
    float rt;
    std::vector<float> mz;
    std::vector<float> intensity;
    float precursorMz = 0;
    float productMz = 0;
    std::string filterLine = "";
};

// A sample filled by hand (no reader, no SRM index), with its ranges computed
std::unique_ptr<mzSample> makeSample(const std::vector<ScanSpec>& specs) {
    auto sample = std::make_unique<mzSample>();
    sample->sampleName = "fixture";
    int k = 0;
    for (const ScanSpec& s : specs) {
        // Scan numbers count up from 0 in list order, so a scan number in an expected result is
        // also the row's position in the fixture.
        Scan* scan = new Scan(sample.get(), k++, s.mslevel, s.rt, s.precursorMz, 1);
        scan->mz = s.mz;
        scan->intensity = s.intensity;
        scan->productMz = s.productMz;
        scan->filterLine = s.filterLine;
        sample->addScan(scan);
    }
    // Comes after the last addScan so that the ranges, such as the minMz and maxMz the clamping
    // test reads, cover the whole list.
    sample->calculateMzRtRange();
    return sample;
}

// MS1 and MS2 scans mixed: ties, empty windows and zero intensities
std::unique_ptr<mzSample> mixedSample() {
    // By scan number, the MS1 scans are 0, 2, 3 and 5 and the MS2 scans are 1 and 4.
    return makeSample({
        {1, 1.00f, {100.0f, 100.001f, 200.0f}, {50, 80, 10}},
        {2, 1.05f, {100.0005f, 150.0f}, {999, 20}, 300.0f},
        {1, 1.10f, {100.0f, 100.002f, 300.0f}, {70, 70, 1}},  // tie: the lower m/z wins
        {1, 1.20f, {300.0f}, {5}},                            // nothing in the window
        {2, 1.25f, {100.001f}, {40}, 300.0f},
        {1, 1.30f, {100.001f, 250.0f}, {0, 3}},               // only an intensity of 0 inside
    });
}

// scannum, intensity and mz are parallel, one entry per scan of the level inside the rt window. A
// scan with no signal in the m/z window keeps its entry, with 0 for both intensity and m/z.
struct WindowCase {
    const char* name;
    float mzmin, mzmax, rtmin, rtmax;
    int mslevel;
    std::vector<int> scannum;
    std::vector<float> intensity;
    std::vector<float> mz;
    bool message;  // "is empty" line expected
};

// Each point is the strongest one in the m/z window, not a sum: scan 0 holds 50 at 100.0 and 80 at
// 100.001 and gives 80 at 100.001. Scan 5 has a point inside, but its intensity of 0 leaves the
// m/z at 0 too. The rt limits are inclusive, as the window ending at 1.2 takes scan 3 at 1.20.
TEST(EICExtraction, WindowTable) {
    const std::vector<WindowCase> cases = {
        {"whole run MS1", 99.99f, 100.01f, 0, 10, 1, {0, 2, 3, 5}, {80, 70, 0, 0}, {100.001f, 100.0f, 0, 0}, false},
        {"whole run MS2", 99.99f, 100.01f, 0, 10, 2, {1, 4}, {999, 40}, {100.0005f, 100.001f}, false},
        {"part of the run", 99.99f, 100.01f, 1.05f, 1.2f, 1, {2, 3}, {70, 0}, {100.0f, 0}, false},
        {"after the run", 99.99f, 100.01f, 5, 6, 1, {}, {}, {}, false},
        {"before the run", 99.99f, 100.01f, -5, 0.5f, 1, {}, {}, {}, true},
        {"inverted rt", 99.99f, 100.01f, 1.2f, 1.1f, 1, {}, {}, {}, true},
        {"outside the m/z range", 500, 600, 0, 10, 1, {0, 2, 3, 5}, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
        {"absent MS level", 99.99f, 100.01f, 0, 10, 3, {}, {}, {}, true},
    };
    auto sample = mixedSample();
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        std::unique_ptr<EIC> e(sample->getEIC(c.mzmin, c.mzmax, c.rtmin, c.rtmax, c.mslevel));
        // Ends the capture before the first ASSERT, which can leave the test early; gtest allows
        // only one stderr capture at a time.
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->scannum, c.scannum);
        EXPECT_EQ(e->intensity, c.intensity);
        EXPECT_EQ(e->mz, c.mz);
        ASSERT_EQ(e->rt.size(), c.scannum.size());
        // The message does not simply follow from an empty trace: a window after the run gives no
        // points and no message, while one before the run gives the message.
        EXPECT_EQ(err.find("getEIC(mzrange,rtrange,mslevel): is empty") != std::string::npos, c.message) << err;
        EXPECT_EQ(e->sample, sample.get());
        EXPECT_EQ(e->sampleName, "fixture");
        EXPECT_TRUE(e->peaks.empty());
        EXPECT_TRUE(e->spline.empty());
        EXPECT_TRUE(e->baseline.empty());
        if (c.scannum.empty()) {
            EXPECT_EQ(e->rtmin, 0);
            EXPECT_EQ(e->rtmax, 0);
            // Whatever is reserved for an empty result stays within the number of scans.
            EXPECT_EQ(e->scannum.capacity() > sample->scans.size(), false);
        } else {
            // The trace's rt limits are those of its first and last scans, not the requested
            // window: 1.05 to 1.2 gives 1.10 to 1.20.
            EXPECT_EQ(e->rtmin, sample->scans[c.scannum.front()]->rt);
            EXPECT_EQ(e->rtmax, sample->scans[c.scannum.back()]->rt);
        }
        // Both start at 0, so an empty trace is expected to report 0 for its total and its
        // maximum.
        float total = 0, highest = 0;
        for (float v : c.intensity) {
            total += v;
            highest = std::max(highest, v);
        }
        EXPECT_FLOAT_EQ(e->totalIntensity, total);
        EXPECT_FLOAT_EQ(e->maxIntensity, highest);
    }
}

TEST(EICExtraction, WindowIsClampedToTheSample) {
    auto sample = mixedSample();
    testing::internal::CaptureStderr();
    std::unique_ptr<EIC> e(sample->getEIC(0, 1e6f, -100, 100, 1));
    testing::internal::GetCapturedStderr();
    // The trace records the clamped m/z limits, not the 0 and 1e6 asked for.
    EXPECT_FLOAT_EQ(e->mzmin, sample->minMz);
    EXPECT_FLOAT_EQ(e->mzmax, sample->maxMz);
    // An inverted rt window reserves nothing (no negative reserve)
    std::unique_ptr<EIC> inverted(sample->getEIC(99, 101, 1.3f, 1.0f, 1));
    // Capacity is checked because the size would be 0 whatever had been reserved.
    EXPECT_EQ(inverted->scannum.capacity(), 0u);
    EXPECT_EQ(inverted->intensity.capacity(), 0u);
}

// The constant scales the points with their maximum and total, never times or m/z.
TEST(EICExtraction, NormalisationScalesIntensitiesOnly) {
    auto sample = mixedSample();
    // Doubles 80 and 70 to 160 and 140, so the total goes from 150 to 300.
    sample->normalizationConstant = 2;
    std::unique_ptr<EIC> e(sample->getEIC(99.99f, 100.01f, 0, 10, 1));
    EXPECT_EQ(e->intensity, (std::vector<float>{160, 140, 0, 0}));
    EXPECT_FLOAT_EQ(e->maxIntensity, 160);
    EXPECT_FLOAT_EQ(e->totalIntensity, 300);
    EXPECT_FLOAT_EQ(e->rtmin, 1.0f);
    EXPECT_FLOAT_EQ(e->rtmax, 1.3f);
    EXPECT_EQ(e->mz, (std::vector<float>{100.001f, 100.0f, 0, 0}));
}

// SRM run: two transitions of two precursors, each scan with a filter line
std::unique_ptr<mzSample> srmSample() {
    return makeSample({
        {2, 0.5f, {80.0f, 81.0f}, {10, 30}, 300.0f, 81.0f, "SRM 300>81"},
        {2, 0.6f, {90.0f}, {7}, 400.2f, 90.0f, "SRM 400>90"},
        {1, 0.7f, {300.0f}, {1000}, 0, 0, ""},
        {2, 0.8f, {80.0f, 81.0f}, {40, 40}, 300.0f, 81.0f, "SRM 300>81"},
        {3, 0.9f, {90.0f}, {9}, 400.6f, 90.1f, "SRM 400>90"},
    });
}

TEST(EICExtraction, TransitionForm) {
    struct Case {
        const char* name;
        float q1, q3, amuQ1, amuQ3;
        std::vector<int> scannum;
        std::vector<float> intensity;
    };
    const std::vector<Case> cases = {
        {"every MS2+ scan", 0, 0, 0.5f, 0.5f, {0, 1, 3, 4}, {30, 7, 40, 9}},
        {"precursor only", 300.2f, 0, 0.5f, 0.5f, {0, 3}, {30, 40}},
        {"precursor tolerance", 400.0f, 0, 0.3f, 0.5f, {1}, {7}},
        {"product tolerance", 0, 90.05f, 1, 0.06f, {1, 4}, {7, 9}},
        {"no match", 500, 0, 0.5f, 0.5f, {}, {}},
    };
    auto sample = srmSample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        std::unique_ptr<EIC> e(sample->getEIC(c.q1, 25.0f, c.q3, c.amuQ1, c.amuQ3));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(e->scannum, c.scannum);
        EXPECT_EQ(e->intensity, c.intensity);
        EXPECT_EQ(e->mz.size(), c.scannum.size());
        EXPECT_NE(err.find("getEIC(Q1,CE,Q3): srm"), std::string::npos);
        EXPECT_EQ(err.find("getEIC(Q1,CE,Q3): is empty") != std::string::npos, c.scannum.empty());
    }
    // Ties inside a scan: the lower m/z
    std::unique_ptr<EIC> e(sample->getEIC(300, 0, 81, 0.5f, 0.5f));
    // Scan 0 gives its stronger point at 81, scan 3 has 40 twice and gives 80. That 80 lies
    // outside 81 plus or minus 0.5, so Q3 selects scans by their productMz and does not filter the
    // points inside them.
    EXPECT_EQ(e->mz, (std::vector<float>{81.0f, 80.0f}));
}

TEST(EICExtraction, SrmFormBuildsTheIndexOnce) {
    auto sample = srmSample();
    ASSERT_TRUE(sample->srmScans.empty());
    testing::internal::CaptureStderr();
    std::unique_ptr<EIC> e(sample->getEIC(std::string("SRM 400>90")));
    std::unique_ptr<EIC> none(sample->getEIC(std::string("SRM 1>2")));
    const std::string err = testing::internal::GetCapturedStderr();
    // One entry per distinct filter line; the MS1 scan with an empty line adds none. Asking for
    // the unknown SRM 1>2 must not insert a third.
    EXPECT_EQ(sample->srmScans.size(), 2u);
    EXPECT_EQ(e->scannum, (std::vector<int>{1, 4}));
    EXPECT_EQ(e->intensity, (std::vector<float>{7, 9}));
    EXPECT_FLOAT_EQ(e->rtmin, 0.6f);
    EXPECT_FLOAT_EQ(e->rtmax, 0.9f);
    EXPECT_TRUE(none->scannum.empty());
    // The texts are matched exactly, with no space between the message and the filter line.
    EXPECT_NE(err.find("getEIC(SRM STRING): is emptySRM 1>2"), std::string::npos) << err;
    EXPECT_NE(err.find("getEIC: srmSRM 400>90 2"), std::string::npos) << err;
}

TEST(EICExtraction, SrmFromTwoThreadsAtOnce) {
    // Many scans so that building the index takes a while; both threads start
    // on a sample whose index is still empty.
    std::vector<ScanSpec> specs;
    for (int i = 0; i < 4000; ++i)
        specs.push_back({2, 0.01f * i, {81.0f}, {float(i)}, 300, 81, i % 2 ? "SRM A" : "SRM B"});
    auto sample = makeSample(specs);
    // Sized before the threads start, so each writes its own element and needs no lock.
    std::vector<std::size_t> counts(8, 0);
    testing::internal::CaptureStderr();
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // t is captured by value because the loop goes on changing it while the threads run.
            threads.emplace_back([&, t] {
                std::unique_ptr<EIC> e(sample->getEIC(std::string(t % 2 ? "SRM A" : "SRM B")));
                counts[t] = e->size();
            });
        }
        for (auto& th : threads) th.join();
    }
    testing::internal::GetCapturedStderr();
    // Odd and even i share the 4000 scans equally. Scan 0 has an intensity of 0 and is still
    // counted.
    for (std::size_t c : counts) EXPECT_EQ(c, 2000u);
    EXPECT_EQ(sample->srmScans.size(), 2u);
}

TEST(EICExtraction, TotalIonChromatogram) {
    // The sum is rounded after each addition: 0.4 twice stays 0, where rounding at the end would
    // give 1, and 1.5 with 2.6 gives 5 instead of 4. The 3e9 of the second scan exceeds the
    // largest signed 32-bit integer, 2147483647.
    auto sample = makeSample({
        {1, 1.0f, {100, 200}, {0.4f, 0.4f}},           // each partial sum rounds to 0
        {1, 1.1f, {100, 200, 300}, {1e9f, 1e9f, 1e9f}},  // beyond 32 bits
        {2, 1.2f, {100}, {5}},
        {1, 1.3f, {100, 200}, {1.5f, 2.6f}},            // 2, then round(4.6) = 5
    });
    sample->normalizationConstant = 3;  // never applied to a TIC
    // An rt window of 0 to 0 does not restrict the trace: the MS1 scans from 1.0 to 1.3 are all in
    // it.
    std::unique_ptr<EIC> tic(sample->getTIC(0, 0, 1));
    EXPECT_EQ(tic->scannum, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(tic->intensity, (std::vector<float>{0, 3e9f, 5}));
    EXPECT_TRUE(tic->mz.empty());
    EXPECT_FLOAT_EQ(tic->maxIntensity, 3e9f);
    EXPECT_FLOAT_EQ(tic->totalIntensity, 3e9f + 5);
    EXPECT_FLOAT_EQ(tic->rtmin, 1.0f);
    EXPECT_FLOAT_EQ(tic->rtmax, 1.3f);
    std::unique_ptr<EIC> ms2(sample->getTIC(0, 0, 2));
    EXPECT_EQ(ms2->intensity, (std::vector<float>{5}));
}

TEST(EICExtraction, CorrelationOfTwoTraces) {
    std::vector<ScanSpec> specs;
    const float a[] = {1, 4, 9, 4, 1, 0.5f};
    // The second trace is 2a + 1 and the third 10 - a, exact linear functions of the first, so the
    // correlations must be 1 and -1. With a at most 9, the third stays positive.
    for (int i = 0; i < 6; ++i)
        specs.push_back({1, 1.0f + 0.1f * i, {100.0f, 200.0f, 300.0f}, {a[i], 2 * a[i] + 1, 10 - a[i]}});
    auto sample = makeSample(specs);
    EXPECT_NEAR(sample->correlation(100, 200, 10, 0, 10), 1.0f, 1e-5);
    EXPECT_NEAR(sample->correlation(100, 300, 10, 0, 10), -1.0f, 1e-5);
    testing::internal::CaptureStderr();
    // No scan has a point near 250, so that trace is flat; the result must be exactly 0, not the
    // NaN that dividing by a zero variance would give.
    EXPECT_EQ(sample->correlation(100, 250, 10, 0, 10), 0.0f);  // no variance in the second trace
    testing::internal::GetCapturedStderr();
}

}  // namespace
