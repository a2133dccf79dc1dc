/*
 * Checks the smoothing filter and the small linear algebra routines that come with it against
 * results known beforehand: exact integer weights, polynomials that a fit must give back, and
 * systems with a known solution. The smoother tests go from window and degree to coefficients and
 * then to filtered data, including the ends of the data and a window too small for its degree. The
 * solver tests cover sorting, fitting, solving and evaluating. Polynomial coefficients are stored
 * with the constant term first throughout. Each test builds its own data, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "SavGolSmoother.h"

TEST(SavGolSmoother, ElevenPointDegreeSixCoefficients) {
    SavGolSmoother s(5, 5, 6);
    ASSERT_TRUE(s.isValid());
    // The exact weights are these integers over 2431, which is also their sum; that is why the
    // coefficients add up to 1 and a constant passes unchanged. The tolerance of 2e-3 on the
    // scaled value is below 1e-6 on a coefficient.
    const int expected[] = {-28, 161, -308, 28, 784, 1157, 784, 28, -308, 161, -28};
    ASSERT_EQ(s.coefficients.size(), 11u);
    double sum = 0;
    for (int j = 0; j < 11; ++j) {
        EXPECT_NEAR(s.coefficients[j] * 2431.0, expected[j], 2e-3) << "entry " << j;
        sum += s.coefficients[j];
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(SavGolSmoother, ReproducesDegreeSixPolynomialAtTheCentre) {
    SavGolSmoother s(5, 5, 6);
    auto p = [](double x) { return 50 + 3 * x - 0.4 * x * x + 0.05 * std::pow(x, 3) + 0.002 * std::pow(x, 6); };
    std::vector<float> values;
    // Index 5 holds x = 0 and index 6 holds x = 1. Thirteen values are the fewest that let the
    // filter act on both, and a degree-6 fit must return a degree-6 polynomial up to float
    // rounding.
    for (int i = -5; i <= 7; ++i) values.push_back(static_cast<float>(p(i)));
    const std::vector<float> out = s.smooth(values);
    ASSERT_EQ(out.size(), values.size());
    EXPECT_NEAR(out[5], p(0), 1e-3);
    EXPECT_NEAR(out[6], p(1), 1e-3);
}

TEST(SavGolSmoother, FiltersOnlyPointsWithAFullWindow) {
    SavGolSmoother s(5, 5, 6);
    // A spike that the filter changes wherever it applies
    for (int n : {11, 12, 13}) {
        std::vector<float> values(static_cast<std::size_t>(n), 10.0f);
        for (int i = 0; i < n; ++i) values[i] += (i % 2) ? 5.0f : 0.0f;
        const std::vector<float> out = s.smooth(values);
        for (int i = 0; i < n; ++i) {
            // The last filtered index is n - 7: with 11 values no point is filtered, with 12 only
            // index 5, with 13 indices 5 and 6. All other points must come back bit for bit as
            // they went in.
            const bool filtered = i >= 5 && i < n - 6;
            if (filtered) EXPECT_NE(out[i], values[i]) << "n " << n << " i " << i;
            else EXPECT_EQ(out[i], values[i]) << "n " << n << " i " << i;
        }
    }
    EXPECT_TRUE(s.smooth({}).empty());
}

TEST(SavGolSmoother, ConstantStaysAndNegativeBecomesZero) {
    SavGolSmoother s(5, 5, 6);
    const std::vector<float> flat(20, 7.0f);
    for (float v : s.smooth(flat)) EXPECT_NEAR(v, 7.0f, 1e-4);

    std::vector<float> dip(14, 0.0f);
    dip[4] = 1000.0f;  // the weight -308 of offset -3 pulls point 7 below zero
    const std::vector<float> out = s.smooth(dip);
    // The weighted sum here is 1000 * -308 / 2431, about -126.7, and is cut to exactly zero. Point
    // 5 sees the spike at offset -1 with weight 784 and gets about 322.5.
    EXPECT_EQ(out[7], 0.0f);
    EXPECT_GT(out[5], 0.0f);
}

TEST(SavGolSmoother, ImpossibleCoefficientsLeaveDataUnchanged) {
    float c[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // After the array come its length, the points to the left and right, the derivative order and
    // the degree. Four neighbours cannot carry degree 6, and the refusal must leave the array
    // untouched.
    EXPECT_EQ(savgolCoefficients(c, 5, 2, 2, 0, 6), -1);  // nl + nr < m
    for (float v : c) EXPECT_EQ(v, 9.0f);
    EXPECT_EQ(savgolCoefficients(c, 4, 2, 2, 0, 2), -1);  // np too small
    EXPECT_EQ(savgolCoefficients(c, 5, 2, 2, 3, 2), -1);  // derivative above degree

    testing::internal::CaptureStderr();
    // The message is written during construction, so the capture has to begin before it.
    SavGolSmoother s(2, 2, 6);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(s.isValid());
    EXPECT_NE(err.find("cannot compute coefficients"), std::string::npos);
    // Seven values are longer than the window of five, so it is the invalid state and not short
    // data that leaves them unchanged.
    std::vector<float> values{1, 8, 2, 9, 3, 7, 4};
    EXPECT_EQ(s.smooth(values), values);
}

TEST(SavGolSmoother, WrapAroundOrderOfRawCoefficients) {
    float c[8] = {};
    ASSERT_EQ(savgolCoefficients(c, 5, 2, 2, 0, 2), 0);
    // 5-point quadratic: (-3, 12, 17, 12, -3) / 35; c[1] is offset 0, c[2..3] offsets -1,-2, c[5..4] +1,+2
    EXPECT_NEAR(c[1] * 35, 17, 1e-4);
    EXPECT_NEAR(c[2] * 35, 12, 1e-4);
    EXPECT_NEAR(c[3] * 35, -3, 1e-4);
    // Positive offsets wrap round from the end of the array: the last entry used, c[5], is offset
    // +1 and c[4] is +2. Entry c[0] is not part of the result.
    EXPECT_NEAR(c[4] * 35, -3, 1e-4);
    EXPECT_NEAR(c[5] * 35, 12, 1e-4);
}

TEST(LinearSolvers, SortXYMovesPairsTogether) {
    double x[] = {5, 1, 4, 2, 3, 9, 0};
    double y[] = {50, 10, 40, 20, 30, 90, 0};
    // The flags 1, 0 give ascending order and 0, 1 below descending. As y is ten times x in every
    // pair, a value moved without its partner breaks the equality.
    sortXY(x, y, 7, 1, 0);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(y[i], x[i] * 10);
        if (i > 0) {
            EXPECT_LE(y[i - 1], y[i]);
        }
    }
    sortXY(x, y, 7, 0, 1);
    for (int i = 1; i < 7; ++i) EXPECT_GE(x[i - 1], x[i]);
    EXPECT_EQ(y[0], 90);
}

TEST(LinearSolvers, PolyFitRecoversCubicAndIgnoresZeroX) {
    const double truth[] = {0.1, 1.02, -0.001, 0.00002};
    std::vector<double> x, y;
    for (int i = 1; i <= 30; ++i) {
        x.push_back(i * 0.9);
        y.push_back(polyEval(truth, 3, i * 0.9));
    }
    x.push_back(0);  // excluded although y is wild
    y.push_back(1e6);
    double coef[4];
    ASSERT_TRUE(polyFit(static_cast<int>(x.size()), x.data(), y.data(), 3, coef));
    for (int p = 0; p < 4; ++p) EXPECT_NEAR(coef[p], truth[p], 1e-9) << p;

    // The work matrix follows the degree: a degree-6 fit on 40 points
    const double high[] = {1, -1, 0.5, 0.01, -0.002, 0.0001, 1e-6};
    std::vector<double> hx, hy;
    for (int i = 1; i <= 40; ++i) {
        hx.push_back(i * 0.25);
        hy.push_back(polyEval(high, 6, i * 0.25));
    }
    double hc[7];
    ASSERT_TRUE(polyFit(40, hx.data(), hy.data(), 6, hc));
    // The curve is compared instead of the coefficients, because in a fit of this degree small
    // errors in several coefficients can offset each other.
    for (int i = 0; i < 40; ++i) EXPECT_NEAR(polyEval(hc, 6, hx[i]), hy[i], 1e-7);
}

TEST(LinearSolvers, SingularSystemsAreReported) {
    testing::internal::CaptureStderr();
    double x[] = {0, 0, 0, 0, 0};
    double y[] = {1, 2, 3, 4, 5};
    double coef[4] = {7, 7, 7, 7};
    // Points with x = 0 are left out of the fit, so none remain here. A failed fit must still
    // overwrite the sevens with zeros, so no stale values are left in the result.
    EXPECT_FALSE(polyFit(5, x, y, 3, coef));
    for (double c : coef) EXPECT_EQ(c, 0.0);

    double x2[] = {1, 2, 1, 2};  // two distinct x cannot carry a cubic
    EXPECT_FALSE(polyFit(4, x2, y, 3, coef));

    // The second row is twice the first. The right side fits this, so solutions exist, but not a
    // single one, and the solver must report failure.
    double a[] = {1, 2, 2, 4};
    double b[] = {1, 2};
    double out[2];
    EXPECT_FALSE(solveLinear(2, a, 2, b, out));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("solveLinear: singular system"), std::string::npos);
}

TEST(LinearSolvers, SolveLinearPivots) {
    // Zero in the first pivot position: needs a row exchange
    double a[] = {0, 1, 1,  //
                  2, 1, 0,  //
                  1, 0, 3};
    double b[] = {5, 4, 10};  // solution 1, 2, 3
    double out[3];
    // Without the exchange, elimination would divide by the zero in the first row's first column.
    ASSERT_TRUE(solveLinear(3, a, 3, b, out));
    EXPECT_NEAR(out[0], 1, 1e-12);
    EXPECT_NEAR(out[1], 2, 1e-12);
    EXPECT_NEAR(out[2], 3, 1e-12);
}

TEST(LinearSolvers, PolyEval) {
    const double c[] = {1.5, 2, 3};
    EXPECT_EQ(polyEval(c, 2, 0.0), 1.5);
    EXPECT_DOUBLE_EQ(polyEval(c, 2, 2.0), 1.5 + 4 + 12);
    // A degree of -1 means no terms at all, so the sum is zero and no coefficient is used.
    EXPECT_EQ(polyEval(c, -1, 2.0), 0.0);
}

// The first two terms are taken without a power: the sums must be the ones
// of the power form, bit for bit, alignment times depend on them
TEST(LinearSolvers, PolyEvalIsThePowerSum) {
    auto powerSum = [](const double* coef, int degree, double x) {
        double sum = 0;
        // The sum starts from +0 and adds terms from the lowest power up; another order could
        // round differently and fail the bit comparison.
        for (int p = 0; p <= degree; ++p) sum += (x == 0 && p == 0) ? coef[0] : coef[p] * std::pow(x, p);
        return sum;
    };
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 1e-300, 3e10, -2.5};
    for (int i = 0; i < 3000; ++i) xs.push_back(value(random));
    for (int degree = 0; degree <= 5; ++degree) {
        for (double x : xs) {
            double coef[6];
            // The power of ten runs from -6 to 2, so terms of very different size meet and
            // rounding differences have a chance to show.
            for (double& c : coef) c = value(random) * std::pow(10.0, static_cast<int>(random() % 9) - 6);
            // Adding -0 to the starting +0 gives +0, while returning the coefficient directly at
            // degree 0 would give -0. The two compare equal as numbers, so only the byte
            // comparison below can tell them apart.
            if (x == 1.0) coef[0] = -0.0;
            const double fast = polyEval(coef, degree, x), plain = powerSum(coef, degree, x);
            EXPECT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0) << "degree " << degree << " x " << x;
        }
    }
}
