/*
 * Runs the searches, filters, centroiding and sorting of a scan on short spectra made by hand.
 * Most tests build a scan with makeScan, call one operation and look at what is left in the m/z
 * and intensity vectors. The two vectors are parallel, so an operation that drops or moves a point
 * must do it in both. No file or sample is needed, as the scans are built with a null first
 * argument.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Scan.h"

namespace {

Scan makeScan(const std::vector<float>& mz, const std::vector<float>& intensity) {
    Scan s(nullptr, 0, 1, 1.0f, 0.0f, 1);
    s.mz = mz;
    s.intensity = intensity;
    return s;
}

TEST(Scan, ConstructorSetsArgumentsAndDefaults) {
    Scan s(nullptr, 7, 2, 3.5f, 250.5f, -1);
    EXPECT_EQ(s.scannum, 7);
    EXPECT_EQ(s.mslevel, 2);
    EXPECT_FLOAT_EQ(s.rt, 3.5f);
    EXPECT_FLOAT_EQ(s.precursorMz, 250.5f);
    EXPECT_EQ(s.polarity, -1);
    EXPECT_EQ(s.productMz, 0.0f);
    EXPECT_EQ(s.collisionEnergy, 0.0f);
    EXPECT_FALSE(s.centroided);
    EXPECT_TRUE(s.mz.empty());
}

TEST(Scan, HasMzUsesPpmWindow) {
    // 10 ppm of 500 is 0.005, so points 0.004 away match and points 0.006 away do not, on either
    // side.
    struct Case {
        float point;
        bool expected;
    } cases[] = {{500.004f, true}, {500.006f, false}, {499.996f, true}, {499.994f, false}};
    for (const Case& c : cases) {
        Scan s = makeScan({100.0f, c.point, 900.0f}, {1, 1, 1});
        EXPECT_EQ(s.hasMz(500.0f, 10.0f), c.expected) << c.point;
    }
    EXPECT_FALSE(makeScan({}, {}).hasMz(500.0f, 10.0f));
}

TEST(Scan, FindMatchingMzs) {
    Scan s = makeScan({99.5f, 100.0f, 100.5f, 101.0f, 101.5f}, {1, 2, 3, 4, 5});
    // Both limits are included: the points at exactly 100.0 and 101.0 are returned. The results
    // are indices into the scan, not m/z values.
    EXPECT_EQ(s.findMatchingMzs(100.0f, 101.0f), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(s.findMatchingMzs(101.0f, 100.0f).empty());
    EXPECT_TRUE(makeScan({}, {}).findMatchingMzs(0.0f, 1000.0f).empty());
}

TEST(Scan, IntensityFilterDropsPointsAtTheLimit) {
    Scan s = makeScan({1, 2, 3, 4}, {50, 100, 150, 100.5f});
    s.intensityFilter(100);
    EXPECT_EQ(s.mz, (std::vector<float>{3, 4}));
    EXPECT_EQ(s.intensity, (std::vector<float>{150, 100.5f}));
}

TEST(Scan, QuantileFilter) {
    std::vector<float> mz, in;
    for (int i = 0; i < 10; ++i) {
        mz.push_back(100.0f + i);
        // 7 and 10 share no factor, so each value from 1 to 10 occurs once: 1, 8, 5, 2, 9, 6, 3,
        // 10, 7, 4.
        in.push_back(static_cast<float>((i * 7) % 10 + 1));  // 1..10 shuffled
    }
    // The two ends of the range and values outside it leave the scan as it was.
    for (int q : {0, 100, -3, 250}) {
        Scan s = makeScan(mz, in);
        s.quantileFilter(q);
        EXPECT_EQ(s.mz.size(), 10u) << q;
    }
    Scan s = makeScan(mz, in);
    s.quantileFilter(50);  // cut = sorted value at index 5 = 6
    // The cut itself is dropped too, so 7, 8, 9 and 10 stay.
    ASSERT_EQ(s.intensity.size(), 4u);
    for (float v : s.intensity) EXPECT_GT(v, 6.0f);
    for (std::size_t i = 1; i < s.mz.size(); ++i) EXPECT_LT(s.mz[i - 1], s.mz[i]);
}

TEST(Scan, SimpleCentroidSmallScans) {
    Scan five = makeScan({1, 2, 3, 4, 5}, {0, 5, 10, 5, 0});
    five.simpleCentroid();
    EXPECT_TRUE(five.centroided);
    EXPECT_EQ(five.mz, (std::vector<float>{3}));
    EXPECT_EQ(five.intensity, (std::vector<float>{10}));

    // A single point is left alone and the scan is not marked, while two points are marked as
    // centroided and yield no peak.
    Scan one = makeScan({1}, {4});
    one.simpleCentroid();
    EXPECT_FALSE(one.centroided);
    EXPECT_EQ(one.mz.size(), 1u);

    Scan two = makeScan({1, 2}, {4, 5});
    two.simpleCentroid();
    EXPECT_TRUE(two.centroided);
    EXPECT_TRUE(two.mz.empty());
    EXPECT_TRUE(two.intensity.empty());
}

TEST(Scan, SimpleCentroidFindsProfilePeaks) {
    // Two Gaussian profile peaks of 15 points each, well apart.
    std::vector<float> mz, in;
    for (int i = 0; i < 60; ++i) {
        mz.push_back(200.0f + 0.01f * i);
        // The apexes sit on points 15 and 42 with a width of 2.5 points. They are 27 points apart,
        // more than ten widths, so neither peak lifts the other noticeably.
        const double a = (i - 15) / 2.5, b = (i - 42) / 2.5;
        in.push_back(static_cast<float>(1000.0 * std::exp(-0.5 * a * a) + 500.0 * std::exp(-0.5 * b * b)));
    }
    Scan s = makeScan(mz, in);
    s.simpleCentroid();
    ASSERT_EQ(s.mz.size(), 2u);
    EXPECT_FLOAT_EQ(s.mz[0], mz[15]);
    EXPECT_FLOAT_EQ(s.mz[1], mz[42]);
    EXPECT_NEAR(s.intensity[0], 1000.0f, 5.0f);
    EXPECT_NEAR(s.intensity[1], 500.0f, 5.0f);
}

TEST(Scan, SortByMzKeepsPairs) {
    Scan s = makeScan({3, 1, 2}, {30, 10, 20});
    // The return value tells whether anything had to move, so a second call on the sorted scan
    // gives false.
    EXPECT_TRUE(s.sortByMz());
    EXPECT_EQ(s.mz, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(s.intensity, (std::vector<float>{10, 20, 30}));
    EXPECT_FALSE(s.sortByMz());
}

}  // namespace
