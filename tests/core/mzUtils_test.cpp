/*
 * Checks the numeric, text and file helpers of mzUtils against values worked out by hand, and the
 * smoother and the peak fit against slow reference versions written out here. The smoother works
 * in place, so its tests keep a copy of the input or compute the expected trace first. Where
 * results must agree to the last bit the tests compare bytes, which makes the order of operations
 * and the choice of float or double in the references part of the test. Random input comes from
 * generators with fixed seeds. The tests share no data and do not depend on their order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "TestPaths.h"
#include "mzUtils.h"

using namespace mzUtils;

TEST(mzUtils, PpmDistUsesFirstValueAsReference) {
    // The float nearest 500.005 is about 500.0050049, so the exact quotient is 10.0098 ppm rather
    // than 10; the tolerance of 1e-2 only just covers that.
    EXPECT_NEAR(ppmDist(500.0f, 500.005f), 10.0f, 1e-2);
    // Swapping the arguments changes the divisor, not the sign: the distance stays positive and
    // becomes 9.9999 instead of 10.
    EXPECT_NEAR(ppmDist(500.005, 500.0), 0.005 / 500.005 * 1e6, 1e-9);
    EXPECT_NE(ppmDist(500.0, 500.005), ppmDist(500.005, 500.0));
}

// The index is that of the first element not less than the value. Of the two 2s the first is found
// (1), a value above the last element gives the size (4), and an empty vector gives 0, so a caller
// must check the result before using it as an index.
TEST(mzUtils, LowerBoundIndex) {
    const std::vector<float> v{1, 2, 2, 5};
    EXPECT_EQ(lowerBoundIndex(v, 2), 1);
    EXPECT_EQ(lowerBoundIndex(v, 0), 0);
    EXPECT_EQ(lowerBoundIndex(v, 6), 4);
    EXPECT_EQ(lowerBoundIndex({}, 6), 0);
}

// C(34,17) = 2333606220 is already above the signed 32-bit limit of 2147483647, and C(66,33),
// about 7.2e18, is still below the 64-bit limit of about 9.22e18. The case 3 over 5 pins the
// convention that k > n gives 1, not the 0 of the usual definition.
TEST(mzUtils, NchoosekHasNo32BitOverflow) {
    struct Case {
        int n, k;
        long long value;
    };
    const Case cases[] = {
        {5, 2, 10},        {10, 0, 1},   {10, 10, 1},
        {3, 5, 1},         {6, 3, 20},   {34, 17, 2333606220LL},
        {50, 25, 126410606437752LL},     {60, 30, 118264581564861424LL},
        {66, 33, 7219428434016265740LL},
    };
    for (const Case& c : cases) EXPECT_EQ(nchoosek(c.n, c.k), c.value) << c.n << " " << c.k;
}

TEST(mzUtils, PertPdfIsZeroOutsideAndIntegratesToOne) {
    // Both end points count as outside, and a range of zero width gives 0 instead of a division by
    // zero.
    EXPECT_EQ(pertPDF(0.0, 1.0, 2.0, 3.0), 0.0);
    EXPECT_EQ(pertPDF(1.0, 1.0, 2.0, 3.0), 0.0);
    EXPECT_EQ(pertPDF(3.0, 1.0, 2.0, 3.0), 0.0);
    EXPECT_EQ(pertPDF(5.0, 1.0, 2.0, 3.0), 0.0);
    EXPECT_EQ(pertPDF(2.0, 2.0, 2.0, 2.0), 0.0);
    // Symmetric shape 3,3: mode in the middle; Stirling's beta is close to B(3,3) = 1/30
    const double centre = pertPDF(2.0, 1.0, 2.0, 3.0);
    EXPECT_GT(centre, pertPDF(1.5, 1.0, 2.0, 3.0));
    EXPECT_NEAR(pertPDF(1.5, 1.0, 2.0, 3.0), pertPDF(2.5, 1.0, 2.0, 3.0), 1e-12);
    double area = 0;
    // Midpoint rule with 2000 steps of 0.001 over 1 to 3: the first sample is at 1.0005, the last
    // at 2.9995. Stirling's formula gives about 0.0320 for B(3,3) instead of 0.0333, so the area
    // comes out near 1.042, which is why the tolerance is 0.05.
    for (int i = 0; i < 2000; ++i) area += pertPDF(1.0 + (i + 0.5) / 1000.0, 1.0, 2.0, 3.0) / 1000.0;
    EXPECT_NEAR(area, 1.0, 0.05);
    EXPECT_NEAR(betaFunction(3, 3), 1.0 / 30.0, 0.002);
}

TEST(mzUtils, CorrelationUsesShorterLengthAndZeroVariance) {
    EXPECT_NEAR(correlation({1, 2, 3, 4}, {2, 4, 6, 8}), 1.0f, 1e-6);
    EXPECT_NEAR(correlation({1, 2, 3}, {3, 2, 1}), -1.0f, 1e-6);
    // b is shorter: only the first two pairs count, nothing is read past b
    EXPECT_NEAR(correlation({1, 2, 3, 100}, {1, 2}), 1.0f, 1e-6);
    EXPECT_NEAR(correlation({1, 2}, {1, 2, 3, -100}), 1.0f, 1e-6);
    // A constant input has no variance, so the plain formula would be 0 / 0; the result must be 0
    // and not NaN, on whichever side the constant stands. An empty input gives 0 as well.
    EXPECT_EQ(correlation({5, 5, 5}, {1, 2, 3}), 0.0f);
    EXPECT_EQ(correlation({1, 2, 3}, {5, 5, 5}), 0.0f);
    EXPECT_EQ(correlation({}, {1, 2}), 0.0f);
}

TEST(mzUtils, Ttest) {
    StatisticsVector<float> empty;
    StatisticsVector<float> a(std::vector<float>{1, 2, 3});
    StatisticsVector<float> b(std::vector<float>{4, 5, 6});
    // Empty samples have no mean, so fixed results stand in: 0 when both are empty, 1000 when just
    // one is, with the same sign whichever side it is on.
    EXPECT_EQ(ttest(empty, empty), 0.0f);
    EXPECT_EQ(ttest(empty, a), 1000.0f);
    EXPECT_EQ(ttest(a, empty), 1000.0f);
    // The means are 2 and 5, hence -3. The 2/3 under the root is 1/3 + 1/3, the squared standard
    // error of each mean, and the result is about -3.674: negative when the first sample is the
    // smaller.
    EXPECT_NEAR(ttest(a, b), -3.0 / std::sqrt(2.0 / 3.0), 1e-5);
}

TEST(mzUtils, MedianAndQuantiles) {
    EXPECT_EQ(median({}), 0.0f);
    EXPECT_EQ(median({4}), 4.0f);
    // An even count averages the two middle values after sorting: here (1 + 4) / 2, and for 5, 1,
    // 4, 2 it is (2 + 4) / 2 = 3.
    EXPECT_EQ(median({4, 1}), 2.5f);
    EXPECT_EQ(median({5, 1, 4}), 4.0f);
    EXPECT_EQ(median({5, 1, 4, 2}), 3.0f);
    std::vector<float> values{9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    // Entry p holds the sorted value at index p * n / 100, rounded down. With ten values entry 50
    // reads index 5 and entry 99 reads index 9 (from 9.9); entry 100 would need index 10, one past
    // the end, and keeps its initial 0.
    const std::vector<float> q = quantiles(values);
    ASSERT_EQ(q.size(), 101u);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[50], 5.0f);
    EXPECT_EQ(q[99], 9.0f);
    EXPECT_EQ(q[100], 0.0f);  // index n is never read
    EXPECT_EQ(values[0], 9.0f);  // the caller's vector keeps its order
    EXPECT_EQ(quantiles({}), std::vector<float>(101, 0.0f));
}

TEST(mzUtils, GaussianSmoothEdgeCases) {
    std::vector<float> five{1, 2, 3, 4, 10};
    gaussianSmooth(5, 5, five.data());
    for (float v : five) EXPECT_FLOAT_EQ(v, 4.0f);  // 1.01 * 5 > 5: flat at the mean

    // One point more than above: 1.01 * 5 = 5.05 is below 6, so the kernel is applied and the
    // rising trace keeps unequal ends.
    std::vector<float> six{1, 2, 3, 4, 5, 6};
    gaussianSmooth(6, 5, six.data());
    EXPECT_NE(six[0], six[5]);

    // The weights add up to 1 over the full kernel, and points beyond the trace add nothing. At
    // the ends about half of the kernel hangs outside, so a level of 10 drops to roughly 5.5
    // there, while the middle keeps its level.
    std::vector<float> flat(200, 10.0f);
    gaussianSmooth(200, 10, flat.data());
    EXPECT_LT(flat[0], flat[100]);
    EXPECT_LT(flat[199], flat[100]);
    EXPECT_NEAR(flat[100], 10.0f, 1e-3);

    // A window of zero or less has no usable reciprocal for the kernel width, so the data must
    // come back untouched.
    for (int window : {0, -3}) {
        std::vector<float> data{1, 5, 2, 8};
        gaussianSmooth(4, window, data.data());
        EXPECT_EQ(data, (std::vector<float>{1, 5, 2, 8})) << window;
    }

    // Window 150 smooths with the kernel of 100, but the all-mean test uses 150
    std::vector<float> a(200), b(200);
    for (int i = 0; i < 200; ++i) a[i] = b[i] = static_cast<float>((i * 37) % 11);
    gaussianSmooth(200, 150, a.data());
    gaussianSmooth(200, 100, b.data());
    EXPECT_EQ(a, b);
    // 1.01 * 150 = 151.5 exceeds these 151 points, so the trace becomes flat and its ends are
    // equal. The 200 points above stay over that limit and are really smoothed.
    std::vector<float> c(a.begin(), a.begin() + 151);
    gaussianSmooth(151, 150, c.data());
    EXPECT_EQ(c[0], c[150]);
}

// Every output is the sum over the kernel in kernel order, whatever the
// trace holds: stretches of one value shorter and longer than the kernel
// (as a baseline holds its cut), +0 beside -0, at the ends and inside
TEST(mzUtils, GaussianSmoothEqualStretchesGiveTheDirectSums) {
    auto reference = [](std::vector<float> data, int window) {
        const int n = static_cast<int>(data.size());
        // The kernel stops widening at window 100, where 1 / 100 equals the fixed 0.01.
        const float d = window <= 100 ? 1.0f / static_cast<float>(window) : 0.01f;
        // Window 10 gives 31 taps with 15 on each side. Window 3 gives 10 taps, an even number:
        // half is 5, so the kernel runs from -5 to 4 and is not symmetric. The loop below
        // therefore ends at taps - half - 1, not at half.
        const int taps = static_cast<int>(3.0f / d + 0.5f) + 1, half = taps / 2;
        std::vector<float> w(static_cast<std::size_t>(taps));
        double total = 0;
        for (int j = 0; j < taps; ++j) {
            const float k = static_cast<float>(j - half);
            // The exponent is computed in float, in this order, while the total is kept in double.
            // Regrouping the product or widening it can change the last bit of a weight and make
            // the byte comparison fail.
            w[j] = std::exp(-3.141f * k * k * d * d);
            total += w[j];
        }
        for (float& v : w) v = static_cast<float>(v / total);
        std::vector<float> out(data.size());
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            // The limits keep i - k between 0 and n - 1. Negative k reaches later points, so the
            // sum runs from the latest point to the earliest: for i = 0 and window 10 it reads
            // data[15] down to data[0].
            for (int k = std::max(-half, i - n + 1); k <= std::min(taps - half - 1, i); ++k)
                sum += static_cast<double>(w[half + k]) * data[i - k];
            out[i] = static_cast<float>(sum);
        }
        return out;
    };
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(0, 1);
    // These windows have 10, 16, 31 and 121 taps, so a single stretch of up to 80 points can
    // outrun the first three kernels but not the last.
    for (int window : {3, 5, 10, 40}) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<float> trace;
            while (trace.size() < 700) {
                // a stretch of one value of 1 to 80 points, or a few noisy points
                const float value = unit(random) < 0.2f ? (unit(random) < 0.5f ? 0.0f : -0.0f) : 1000 * unit(random);
                const int length = unit(random) < 0.5f ? 1 + static_cast<int>(80 * unit(random)) : 3;
                // Length 3 marks the noisy case, so a random stretch length that happens to be 3
                // is filled with noise as well.
                for (int k = 0; k < length; ++k) trace.push_back(length == 3 ? 1000 * unit(random) : value);
            }
            // dense: the stretches of one value are not zeros
            for (float& v : trace)
                if (v == 0 && unit(random) < 0.7f) v = 7.5f;
            // The reference takes its own copy and has to run first, because the smoother
            // overwrites the trace.
            const std::vector<float> expected = reference(trace, window);
            gaussianSmooth(static_cast<int>(trace.size()), window, trace.data());
            // Comparing bytes also tells +0 from -0, which == would treat as equal.
            ASSERT_EQ(std::memcmp(trace.data(), expected.data(), trace.size() * sizeof(float)), 0)
                << "window " << window << " trial " << trial;
        }
    }
}

TEST(mzUtils, GaussianSmoothThreadsKeepTheirOwnKernel) {
    std::vector<float> trace(500);
    for (int i = 0; i < 500; ++i) trace[i] = static_cast<float>(100 * std::exp(-0.001 * (i - 250) * (i - 250)) + (i % 7));
    std::vector<float> expect3 = trace, expect40 = trace;
    gaussianSmooth(500, 3, expect3.data());
    gaussianSmooth(500, 40, expect40.data());
    // If both windows gave the same trace, a thread using the other's kernel would go unnoticed.
    ASSERT_NE(expect3, expect40);

    bool same3 = true, same40 = true;
    // Each thread smooths a fresh copy of the shared trace, which is only read, and writes its own
    // flag. The flags are read after both joins, so they need no lock.
    auto run = [&trace](int window, const std::vector<float>& expected, bool& same) {
        for (int round = 0; round < 300; ++round) {
            std::vector<float> data = trace;
            gaussianSmooth(500, window, data.data());
            if (data != expected) same = false;
        }
    };
    std::thread t1(run, 3, std::cref(expect3), std::ref(same3));
    std::thread t2(run, 40, std::cref(expect40), std::ref(same40));
    t1.join();
    t2.join();
    EXPECT_TRUE(same3);
    EXPECT_TRUE(same40);
}

TEST(mzUtils, GaussFit) {
    std::vector<float> profile;
    for (int i = 0; i < 21; ++i) profile.push_back(static_cast<float>(std::exp(-0.5 * std::pow((i - 10) / 3.0, 2))));
    float sigma = -1, r2 = -1;
    gaussFit(profile, &sigma, &r2);
    // The search divides a width of 20 by 1.25 at each step, so it meets 3.36 and 2.68 but not 3.
    // Both lie within 0.6 of the true width.
    EXPECT_NEAR(sigma, 3.0f, 0.6f);
    EXPECT_GE(r2, 0.0f);
    EXPECT_LT(r2, 0.01f);

    // The -1 values show whether the fit wrote anything: a rejected profile must leave both
    // outputs as they were.
    float s2 = -1, e2 = -1;
    gaussFit({0, 1, 2, 1, 0}, &s2, &e2);  // three points above the ends
    EXPECT_EQ(s2, -1.0f);
    EXPECT_EQ(e2, -1.0f);
    gaussFit({1, 2}, &s2, &e2);
    EXPECT_EQ(s2, -1.0f);
    // Points above the ends but a centre no higher than they are: no fit
    // (no sigma 0, no infinite error)
    gaussFit({5, 9, 9, 5, 5, 5, 9, 9, 5}, &s2, &e2);
    EXPECT_EQ(s2, -1.0f);
    EXPECT_EQ(e2, -1.0f);
    // The centre dips to 4, but its neighbours are 5, the same as the ends. The highest of the
    // three middle points minus the lower end is still 0, and scaling by it would divide by zero.
    gaussFit({5, 9, 9, 5, 4, 5, 9, 9, 5}, &s2, &e2);
    EXPECT_EQ(s2, -1.0f);
    EXPECT_EQ(e2, -1.0f);
}

namespace {

// The fit as a plain search: every curve evaluated point by point
void directGaussFit(const std::vector<float>& profile, float* sigma, float* r2) {
    // Needs at least three points and a middle higher than the lower end; otherwise the neighbours
    // of mid are out of range or the scaling divides by zero. The shortest profile passed here has
    // 7 points.
    const int n = static_cast<int>(profile.size());
    const int mid = n / 2;
    const float top = std::max(profile[mid - 1], std::max(profile[mid], profile[mid + 1]));
    const float low = std::min(profile[0], profile[n - 1]);
    std::vector<float> y(profile);
    // Subtracts the lower end as the baseline and scales the middle to 1; points below the
    // baseline are raised to 0.
    for (float& v : y) v = std::max((v - low) / (top - low), 0.0f);
    // Widths go from 20 down to 20 / 1.25^20, about 0.23, in at most 21 evaluations. The error
    // reported at the end is the sum of squares divided by n twice, not once.
    double s = 20.0, bestError = INFINITY, bestSigma = 0;
    for (int evaluation = 1;; ++evaluation) {
        double error = 0;
        for (int i = 0; i < n; ++i) {
            const float x = static_cast<float>(i - mid);
            const double e = std::exp(-0.5 * (x / s) * (x / s)) - y[i];
            error += e * e;
        }
        // The search stops at the first width that does not improve and keeps the one before it.
        // Written as a negation, the test also stops on NaN.
        if (!(error < bestError)) break;
        bestError = error;
        bestSigma = s;
        if (evaluation == 21) break;
        s /= 1.25;
    }
    *sigma = static_cast<float>(bestSigma);
    *r2 = static_cast<float>(bestError / (static_cast<double>(n) * n));
}

}  // namespace

TEST(mzUtils, GaussFitGivesTheValuesOfTheDirectSearch) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(0.0f, 0.2f);
    // A Gaussian profile of the width over half points either side, with noise
    auto expectSameFit = [&](int half, double width, float noiseScale) {
        // The profile has 2 * half + 1 points, so its centre falls exactly on index n / 2, where
        // both fits look for it.
        std::vector<float> profile;
        for (int i = -half; i <= half; ++i)
            profile.push_back(static_cast<float>(1000.0 * std::exp(-0.5 * (i / width) * (i / width))) +
                              noiseScale * noise(rng));
        // The start values differ, so a fit that gaussFit rejected could not pass as equal to the
        // reference.
        float sigma = -1, r2 = -1, expectedSigma = -2, expectedR2 = -2;
        gaussFit(profile, &sigma, &r2);
        directGaussFit(profile, &expectedSigma, &expectedR2);
        EXPECT_EQ(sigma, expectedSigma) << "half width " << half << ", width " << width;
        EXPECT_EQ(r2, expectedR2) << "half width " << half << ", width " << width;
    };
    // Narrow and wide profiles, noisy ones, and ones wider than any stored curve
    for (const auto& [half, width] : std::vector<std::pair<int, double>>{
             {3, 1.0}, {5, 2.0}, {10, 3.0}, {40, 12.0}, {200, 60.0}, {600, 25.0}, {1500, 300.0}})
        expectSameFit(half, width, 50);
    // Widths that stop the search at each of the 21 widths it tries
    for (double width = 0.5; width < 24; width *= 1.07) expectSameFit(3 + static_cast<int>(3 * width), width, 20);
}

TEST(mzUtils, GaussianSmoothingGivesThePortableValues) {
    // The smoothing may run on wider vectors than the processor's base set:
    // every value must be the one of the base instructions, bit for bit, for
    // dense traces, sparse ones, and ones with long level stretches (as a
    // baseline holds its cut), at the windows the detection uses and others
    std::mt19937 rng(45);
    std::uniform_real_distribution<float> level(0.0f, 1e6f);
    std::vector<std::vector<float>> traces;
    // Lengths 2 and 7 are flattened to the mean by the larger windows, while 333 and up are
    // smoothed even at 150. Odd lengths leave points over after whole vectors.
    for (int n : {2, 7, 40, 333, 1278, 4000}) {
        std::vector<float> dense(static_cast<std::size_t>(n)), sparse(dense.size()), stretches(dense.size());
        for (int i = 0; i < n; ++i) {
            dense[i] = level(rng);
            sparse[i] = rng() % 4 == 0 ? level(rng) : 0.0f;
            // Blocks of 50 level points alternate with 50 noisy ones; traces of 40 points or fewer
            // are entirely level.
            stretches[i] = (i / 50) % 2 == 0 ? 1234.5f : level(rng);
        }
        traces.push_back(dense);
        traces.push_back(sparse);
        traces.push_back(stretches);
    }
    std::size_t differing = 0, compared = 0;
    for (int window : {1, 2, 5, 10, 33, 150}) {
        for (const std::vector<float>& trace : traces) {
            std::vector<float> wide = trace, plain = trace;
            gaussianSmooth(static_cast<int>(wide.size()), window, wide.data());
            gaussianSmoothPortable(static_cast<int>(plain.size()), window, plain.data());
            ++compared;
            if (std::memcmp(wide.data(), plain.data(), wide.size() * sizeof(float)) != 0) {
                ++differing;
                ADD_FAILURE() << "window " << window << ", " << trace.size() << " points";
            }
        }
    }
    EXPECT_EQ(differing, 0u);
    // Guards against loops that compared nothing: 6 lengths times 3 kinds make 18 traces, so 108
    // comparisons are expected.
    EXPECT_EQ(compared, 6u * traces.size());
}

TEST(mzUtils, NaturalAbundanceCorrection) {
    // An unlabelled 6-carbon compound: observed M+0 is 0.989^6 of the total
    const int n = 6;
    std::vector<double> observed(n, 0.0);
    observed[0] = std::pow(0.989, 6);
    // The M+1 share, about 0.0624, is just what 13C at 0.011 per carbon produces from unlabelled
    // molecules. After correction nothing is left of it, and M+0, about 0.9358, is scaled back to
    // 1.
    observed[1] = 6 * 0.011 * std::pow(0.989, 5);
    const std::vector<double> r = naturalAbundanceCorrection(n, observed);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_NEAR(r[0], 1.0, 1e-12);
    EXPECT_EQ(r[1], 0.0);
    EXPECT_EQ(r[4], 0.0);
    EXPECT_EQ(r[5], 0.0);
    EXPECT_EQ(naturalAbundanceCorrection(2, {1, 1}), (std::vector<double>{0, 0}));
}

TEST(mzUtils, TextHelpers) {
    EXPECT_EQ(substituteChars("a-b_c", "-_", ".."), "a.b.c");
    // Characters are paired by position: x would become y and b becomes z. Those not listed stay
    // as they are.
    EXPECT_EQ(substituteChars("abc", "xb", "yz"), "azc");
    const char* text = "Hello World";
    // The result points into the searched text itself, here at its seventh character.
    EXPECT_EQ(strCaseFind(text, "WORLD"), text + 6);
    EXPECT_EQ(strCaseFind(text, ""), text);
    EXPECT_EQ(strCaseFind(text, "worlds"), nullptr);
    std::string s = "MiXeD";
    EXPECT_EQ(makeLowerCase(s), "mixed");
    EXPECT_EQ(s, "mixed");

    struct Name {
        const char* path;
        const char* clean;
    };
    // Both kinds of slash end a folder name, and only the last extension is dropped, so c.d.txt
    // gives c.d.
    const Name names[] = {{"a/b\\c.d.txt", "c.d"}, {"C:\\data\\run1.mzXML", "run1"}, {"/x/y/plain", "plain"}, {"", ""}};
    for (const Name& n : names) EXPECT_EQ(cleanFilename(n.path), n.clean) << n.path;
}

TEST(mzUtils, Split) {
    std::vector<std::string> out;
    split("a,,b", ',', out);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "", "b"}));
    std::vector<std::string> none;
    split("abc", ',', none);
    EXPECT_EQ(none, (std::vector<std::string>{"abc"}));
    // split appends to the vector. Text without the delimiter is added only when the vector is
    // empty, so here x stays alone, while the same text gave abc above.
    std::vector<std::string> kept{"x"};
    split("abc", ',', kept);
    EXPECT_EQ(kept, (std::vector<std::string>{"x"}));
    split("p,q", ',', kept);
    EXPECT_EQ(kept, (std::vector<std::string>{"x", "p", "q"}));
    std::vector<std::string> trailing;
    split("1,2,", ',', trailing);
    EXPECT_EQ(trailing, (std::vector<std::string>{"1", "2", ""}));
}

TEST(mzUtils, NumberText) {
    EXPECT_EQ(string2float("abc"), 0.0f);
    EXPECT_FLOAT_EQ(string2float("  2.5e1xyz"), 25.0f);
    EXPECT_EQ(string2integer(" 42 apples"), 42);
    EXPECT_EQ(string2integer("x"), 0);
    // The second argument counts significant digits, not decimals, so a large number switches to
    // exponent form.
    EXPECT_EQ(float2string(3.14159f, 3), "3.14");
    EXPECT_EQ(float2string(1234567.0f, 3), "1.23e+06");
    EXPECT_EQ(integer2string(-17), "-17");
}

TEST(mzUtils, Files) {
    kelvratest::TempDir dir;
    const std::string sub = (dir.path() / "made").string();
    EXPECT_FALSE(fileExists(sub));
    testing::internal::CaptureStderr();
    EXPECT_EQ(createDir(sub.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Creating path: " + sub + "\n");
    EXPECT_TRUE(fileExists(sub));
    EXPECT_EQ(createDir(sub.c_str()), 0);
    // Two parent folders are missing, and createDir makes just the last level, so it fails with
    // -1. An existing folder, as above, counts as success.
    const std::string deep = (dir.path() / "no" / "such" / "deep").string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(createDir(deep.c_str()), -1);
    testing::internal::GetCapturedStderr();
}

// The smoothing as the direct sum over the kernel: each output adds the
// weighted points from the nearest later one to the nearest earlier one, in
// double. The smoother must give these floats bit for bit, on sparse traces
// (mostly zeros, as narrow EICs are) as on dense ones.
TEST(mzUtils, GaussianSmoothGivesTheDirectSumOnSparseAndDenseTraces) {
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        // At least 20 points against a window of at most 16 (1.01 * 16 = 16.16), so no round takes
        // the shortcut to the flat mean.
        const int n = 20 + static_cast<int>(random() % 600);
        const int window = 2 + static_cast<int>(random() % 15);
        const int fill = static_cast<int>(random() % 100);  // percent of nonzero points
        std::vector<float> trace(static_cast<std::size_t>(n), 0.0f);
        for (float& v : trace)
            if (static_cast<int>(random() % 100) < fill)  // many magnitudes, so that the order of the sums shows
                v = std::ldexp(static_cast<float>(1 + random() % 100000), static_cast<int>(random() % 60) - 20);
        if (round % 10 == 0) trace[0] = -0.0f;

        // The kernel the smoother builds for this window
        const float d = 1.0f / static_cast<float>(window);
        const int taps = static_cast<int>(3.0f / d + 0.5f) + 1, half = taps / 2;
        std::vector<float> w(static_cast<std::size_t>(taps));
        double total = 0;
        for (int j = 0; j < taps; ++j) {
            const float k = static_cast<float>(j - half);
            w[static_cast<std::size_t>(j)] = std::exp(-3.141f * k * k * d * d);
            total += w[static_cast<std::size_t>(j)];
        }
        for (float& x : w) x = static_cast<float>(x / total);
        std::vector<float> expected(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            for (int k = std::max(-half, i - n + 1); k <= std::min(taps - half - 1, i); ++k)
                sum += static_cast<double>(w[static_cast<std::size_t>(half + k)]) * trace[static_cast<std::size_t>(i - k)];
            // The sum is rounded to float once, at the end; rounding in between would give other
            // bits.
            expected[static_cast<std::size_t>(i)] = static_cast<float>(sum);
        }

        std::vector<float> smoothed = trace;
        gaussianSmooth(n, window, smoothed.data());
        ASSERT_EQ(std::memcmp(smoothed.data(), expected.data(), sizeof(float) * static_cast<std::size_t>(n)), 0)
            << "round " << round << ": " << n << " points, window " << window << ", " << fill << "% nonzero";
    }
}
