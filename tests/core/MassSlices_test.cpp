#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MassSlices.h"
#include "Peak.h"
#include "Scan.h"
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
