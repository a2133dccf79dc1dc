/*
 * Checks medians, variance, index searches, norm and histograms against results small enough to
 * work out by hand. The tested object behaves as a vector itself, so a test can compare its
 * contents directly after a call. Some calls sort the contents in place while their copy forms
 * leave them alone, and the tests call the copy form first because the original order is gone
 * afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "statistics.h"

TEST(StatisticsVector, MedianSortsInPlaceAndMedianCopyDoesNot) {
    StatisticsVector<float> v(std::vector<float>{3, 1, 2});
    EXPECT_DOUBLE_EQ(v.medianCopy(), 2.0);
    EXPECT_EQ(v, (std::vector<float>{3, 1, 2}));
    EXPECT_DOUBLE_EQ(v.median(), 2.0);
    EXPECT_EQ(v, (std::vector<float>{1, 2, 3}));

    StatisticsVector<float> even(std::vector<float>{4, 1, 3, 2});
    EXPECT_DOUBLE_EQ(even.median(), 2.5);
    // Even count of ints: the middle mean is taken in floating point
    StatisticsVector<int> ints(std::vector<int>{1, 2});
    EXPECT_DOUBLE_EQ(ints.median(), 1.5);
}

TEST(StatisticsVector, SampleVarianceAndStddev) {
    StatisticsVector<float> v(std::vector<float>{1, 2, 3, 4});
    EXPECT_DOUBLE_EQ(v.mean(), 2.5);
    // The squared distances from 2.5 are 2.25, 0.25, 0.25 and 2.25, which add up to 5, divided by
    // 3.
    EXPECT_NEAR(v.variance(), 5.0 / 3.0, 1e-12);  // n/(n-1) correction
    EXPECT_NEAR(v.stddev(), 1.2909944, 1e-6);
    // A given centre replaces the mean but the correction stays: 30 / 4 * 4 / 3 = 10.
    EXPECT_NEAR(v.variance(0.0), (1 + 4 + 9 + 16) / 4.0 * 4.0 / 3.0, 1e-12);

    // With one value n - 1 is zero, so the result is set to 0 instead of being divided.
    StatisticsVector<double> one(1, 7.0);
    EXPECT_EQ(one.variance(), 0.0);
    EXPECT_EQ(one.stddev(), 0.0);
}

TEST(StatisticsVector, EmptyVectorGivesZeros) {
    StatisticsVector<float> v;
    EXPECT_EQ(v.mean(), 0.0);
    EXPECT_EQ(v.median(), 0.0);
    EXPECT_EQ(v.medianCopy(), 0.0);
    EXPECT_EQ(v.variance(), 0.0);
    EXPECT_EQ(v.norm(), 0.0);
    EXPECT_TRUE(v.indicesBelow(1).empty());
    EXPECT_TRUE(v.indicesAbove(1).empty());
    std::vector<int> counts;
    v.histogram(counts, 4);
    // Four bins give five entries, because the last one is kept for values above the last edge.
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST(StatisticsVector, IndicesAndNorm) {
    StatisticsVector<float> v(std::vector<float>{1, 2, 3});
    // Both searches are strict, so the value 2 is in neither result. They return positions, not
    // values.
    EXPECT_EQ(v.indicesAbove(2), (std::vector<int>{2}));
    EXPECT_EQ(v.indicesBelow(2), (std::vector<int>{0}));
    // The square is 2500000000, more than a 32-bit int can hold.
    EXPECT_EQ(StatisticsVector<int>(1, 50000).norm(), 50000.0);  // no int overflow of the square
    EXPECT_EQ(StatisticsVector<unsigned>(std::vector<unsigned>{3, 4}).norm(), 5.0);
    EXPECT_EQ(StatisticsVector<int>(std::vector<int>{-5, 3}).min(), -5);
}

TEST(StatisticsVector, HistogramEdges) {
    // The expected counts have one entry more than there are bins. In the first row the step is 1
    // and the edges are 1, 2 and 3, so 1 and 2 fall in bin 0 and 3 in bin 1.
    struct Case {
        std::vector<float> values;
        unsigned bins;
        std::vector<int> counts;
    };
    const Case cases[] = {
        {{1, 2, 3}, 2, {2, 1, 0}},                               // a value on an inner edge goes low
        {{0, 10}, 10, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},        // extremes in the first and last bin
        {{4, 4, 4, 4, 4}, 3, {5, 0, 0, 0}},                      // zero width: everything in bin 0
        {{5, 1, 3}, 0, {0}},                                     // no bins: no division, one entry
        {{0.5f, 1, 1.5f, 3.5f, 4.5f}, 4, {3, 0, 1, 1, 0}},       // edges 0.5, 1.5, 2.5, 3.5, 4.5
    };
    for (const Case& c : cases) {
        StatisticsVector<float> v(c.values);
        std::vector<int> counts;
        v.histogramCopy(counts, c.bins);
        EXPECT_EQ(counts, c.counts) << "bins " << c.bins;
        EXPECT_EQ(v, StatisticsVector<float>(c.values));  // the copy form leaves the order
        std::vector<int> inPlace;
        v.histogram(inPlace, c.bins);
        EXPECT_EQ(inPlace, c.counts);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    }
}

TEST(StatisticsVector, HistogramAddsToExistingCounts) {
    StatisticsVector<float> v(std::vector<float>{1, 2, 3});
    std::vector<int> counts{10, 20, 30};
    v.histogram(counts, 2);
    // The counts 2, 1, 0 are added to what was there, so a caller wanting fresh counts must pass
    // an empty vector.
    EXPECT_EQ(counts, (std::vector<int>{12, 21, 30}));
}

TEST(StatisticsVector, IntegerHistogramStepIsIntegerDivision) {
    // step (10 - 0) / 3 = 3: edges 0, 3, 6, 9, and 10 lies above the last edge
    StatisticsVector<int> v(std::vector<int>{0, 3, 4, 10});
    std::vector<int> counts;
    v.histogram(counts, 3);
    // 0 and 3 go to bin 0, as a value on an edge goes low, 4 goes to bin 1, and 10 to the extra
    // entry.
    EXPECT_EQ(counts, (std::vector<int>{2, 1, 0, 1}));
}
