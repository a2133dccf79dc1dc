#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EIC.h"
#include "Peak.h"
#include "mzSample.h"
#include "mzUtils.h"

namespace {

// An EIC made directly in memory: rt in steps of 0.01 minutes, m/z 100.
EIC makeEic(const std::vector<float>& intensities, bool withMz = true) {
    EIC e;
    const std::size_t n = intensities.size();
    e.intensity = intensities;
    e.rt.resize(n);
    e.scannum.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        e.rt[i] = 0.01f * static_cast<float>(i);
        e.scannum[i] = static_cast<int>(i);
    }
    if (withMz) e.mz.assign(n, 100.0f);
    e.totalIntensity = std::accumulate(intensities.begin(), intensities.end(), 0.0f);
    e.maxIntensity = n ? *std::max_element(intensities.begin(), intensities.end()) : 0.0f;
    if (n) {
        e.rtmin = e.rt.front();
        e.rtmax = e.rt.back();
    }
    return e;
}

std::vector<float> gaussianTrace(int n, int apex, float sigma, float height, float base) {
    std::vector<float> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float d = static_cast<float>(i - apex);
        y[static_cast<std::size_t>(i)] = base + height * std::exp(-d * d / (2 * sigma * sigma));
    }
    return y;
}

// The details of a peak at apex spanning the whole trace, on a zero baseline
Peak wholeTracePeak(EIC& e, int apex) {
    e.computeSpline(1);
    e.baseline.assign(e.size(), 0.0f);
    Peak p(&e, apex);
    p.minpos = 0;
    p.maxpos = static_cast<int>(e.size()) - 1;
    e.getPeakDetails(p);
    return p;
}

}  // namespace

// A Gaussian of sigma 5 points and height 1e5 on a baseline of 1000. The
// baseline cut (quantile 40 of 101 points) lies on the flat floor, so the
// corrected area is the Gaussian's integral 1e5 * 5 * sqrt(2 pi) = 1.2533e6,
// the apex is 101000 over a floor of 1000, and the sigma search (20 / 1.25^k)
// stops at its nearest step to 5, which is 5.24288.
TEST(EICPeaks, GaussianOnBaseline) {
    EIC e = makeEic(gaussianTrace(101, 50, 5.0f, 1e5f, 1000.0f));
    e.getPeakPositions(5);

    ASSERT_EQ(e.peaks.size(), 1u);
    const Peak& p = e.peaks[0];
    EXPECT_EQ(p.pos, 50);
    EXPECT_FLOAT_EQ(p.peakIntensity, 101000.0f);
    EXPECT_NEAR(p.peakAreaCorrected, 1.2533e6, 1.2533e6 * 0.005);
    EXPECT_NEAR(p.signalBaselineRatio, 101.0, 0.5);
    EXPECT_FLOAT_EQ(p.gaussFitSigma, 5.24288f);
    EXPECT_GE(p.gaussFitR2, 0.0f);
    EXPECT_LT(p.gaussFitR2, 1e-3f);
    EXPECT_LT(p.minpos, 50 - 15);
    EXPECT_GT(p.maxpos, 50 + 15);
    EXPECT_FLOAT_EQ(p.rt, 0.5f);
    EXPECT_EQ(p.scan, 50);
    EXPECT_FLOAT_EQ(p.peakMz, 100.0f);
    EXPECT_FLOAT_EQ(p.medianMz, 100.0f);
    EXPECT_FLOAT_EQ(p.peakRank, 0.0f);
    EXPECT_EQ(p.eic, &e);
    EXPECT_GT(p.width, 20);
    EXPECT_GT(p.peakAreaFractional, 0.5f);
    EXPECT_EQ(e.spline.size(), 101u);
    EXPECT_EQ(e.baseline.size(), 101u);
}

struct SeedCase {
    const char* name;
    std::vector<float> intensity;
    int window;
    std::vector<int> apexes;  // peak positions, in detection order before ranking
    int minpos, maxpos;       // bounds of the first peak (-1: not checked)
};

// Small traces with window 1 (the spline is the raw trace) or no smoothing.
TEST(EICPeaks, SeedsAndBoundsTable) {
    const std::vector<SeedCase> cases = {
        {"two points", {1, 5}, 5, {}, -1, -1},
        {"maximum at index 1", {0, 5, 0, 0}, 1, {1}, -1, -1},
        {"maximum at index 0", {5, 1, 0, 0}, 1, {}, -1, -1},
        {"maximum at the last point", {0, 0, 1, 5}, 1, {}, -1, -1},
        {"flat top then lower", {0, 1, 3, 3, 3, 1, 0}, 1, {4}, -1, -1},
        {"flat top then higher", {0, 1, 3, 3, 4, 1, 0}, 1, {4}, -1, -1},
        {"flat top up to the end", {0, 1, 3, 3, 3}, 1, {}, -1, -1},
        {"bounds on the zero points", {0, 0, 0, 5, 9, 5, 0, 0}, 1, {4}, 2, 6},
    };
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EIC e = makeEic(c.intensity);
        e.getPeakPositions(c.window);
        EXPECT_EQ(e.spline.size(), c.intensity.size());
        EXPECT_EQ(e.baseline.size(), c.intensity.size());
        std::vector<int> apexes;
        for (const Peak& p : e.peaks) apexes.push_back(p.pos);
        std::sort(apexes.begin(), apexes.end());
        EXPECT_EQ(apexes, c.apexes);
        if (c.minpos >= 0 && !e.peaks.empty()) {
            EXPECT_EQ(e.peaks[0].minpos, c.minpos);
            EXPECT_EQ(e.peaks[0].maxpos, c.maxpos);
        }
    }
}

TEST(EICPeaks, ZeroBaselineOfTheSmallCase) {
    EIC e = makeEic({0, 0, 0, 5, 9, 5, 0, 0});
    e.getPeakPositions(1);
    for (float b : e.baseline) EXPECT_EQ(b, 0.0f);
}

TEST(EICPeaks, BaselineCutIndex) {
    // Intensities 0..199 in a scrambled order; without smoothing the largest
    // baseline value is the cut itself.
    std::vector<float> y(200);
    for (int i = 0; i < 200; ++i) y[static_cast<std::size_t>(i)] = static_cast<float>((i * 77) % 200);
    struct Case {
        int quantile;
        float cut;
    };
    for (const Case& c : {Case{40, 79}, Case{101, 199}, Case{150, 199}, Case{0, 0}, Case{-5, 0}}) {
        SCOPED_TRACE(c.quantile);
        EIC e = makeEic(y);
        e.computeBaseline(0, c.quantile);
        ASSERT_EQ(e.baseline.size(), 200u);
        EXPECT_EQ(*std::max_element(e.baseline.begin(), e.baseline.end()), c.cut);
        for (std::size_t i = 0; i < 200; ++i) EXPECT_EQ(e.baseline[i], std::min(y[i], c.cut));
    }
}

TEST(EICPeaks, BaselineCutOfTracesOfManyZeros) {
    // Without smoothing the baseline is min(intensity, cut): the cut of the
    // sorted intensities, whether zeros, negative zeros or negative values
    // fill the lower part of the trace or not
    const float nz = -0.0f;
    const std::vector<std::vector<float>> traces = {
        {0, 0, 0, 0, 0, 0, 0, 5, 9, 5},         // zeros past the quantile
        {0, 0, 0, 5, 9, 5, 7, 8, 6, 4},         // zeros short of it
        {0, 0, 0, 0, 9, 5, 7, 8, 6, 4},         // zeros up to it
        {nz, nz, nz, nz, nz, nz, nz, 5, 9, 5},  // negative zeros
        {0, nz, 0, nz, 0, nz, 0, 5, 9, 5},      // both zeros
        {0, 0, 0, 0, 0, 0, -3, 5, 9, 5},        // a point below zero
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},         // nothing but zeros
    };
    for (std::size_t t = 0; t < traces.size(); ++t) {
        SCOPED_TRACE(t);
        const std::vector<float>& y = traces[t];
        std::vector<float> sorted = y;
        const std::size_t c = static_cast<std::size_t>(static_cast<double>(y.size()) * (40 / 101.0));
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(c), sorted.end());
        EIC e = makeEic(y);
        e.computeBaseline(0, 40);
        ASSERT_EQ(e.baseline.size(), y.size());
        for (std::size_t i = 0; i < y.size(); ++i) {
            const float expected = std::min(y[i], sorted[c]);
            EXPECT_EQ(e.baseline[i], expected) << i;
            EXPECT_EQ(std::signbit(e.baseline[i]), std::signbit(expected)) << i;
        }
    }
}

TEST(EICPeaks, BaselineCutOfLongPositiveTracesIsTheSortedValue) {
    // Long traces of positive values (and +0) take their cut from the digits
    // of the values' bits: it must be the element a selection of the sorted
    // intensities gives, for ties, values that share their leading bits,
    // infinities and the smallest floats, at every quantile
    std::mt19937 random(45);
    std::vector<std::vector<float>> traces;
    std::uniform_real_distribution<float> level(1e3f, 1e6f);
    std::vector<float> spread, close, ties, extremes, zeros;
    for (int i = 0; i < 1300; ++i) spread.push_back(level(random));
    for (int i = 0; i < 700; ++i) close.push_back(std::nextafter(5000.0f, 1e9f) + static_cast<float>(random() % 3));
    for (int i = 0; i < 500; ++i) ties.push_back(static_cast<float>(1 + random() % 4));
    for (int i = 0; i < 300; ++i) {
        const float pick[] = {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(), 1.0f};
        extremes.push_back(pick[random() % 5]);
    }
    for (int i = 0; i < 900; ++i) zeros.push_back(random() % 3 == 0 ? 0.0f : level(random));
    for (const auto* y : {&spread, &close, &ties, &extremes, &zeros}) {
        for (int quantile : {0, 1, 25, 40, 60, 99, 100, 101}) {
            SCOPED_TRACE(testing::Message() << y->size() << " points, quantile " << quantile);
            std::vector<float> sorted = *y;
            std::size_t c = static_cast<std::size_t>(static_cast<double>(y->size()) * (quantile / 101.0));
            c = std::min(c, y->size() - 1);
            std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(c), sorted.end());
            EIC e = makeEic(*y);
            e.computeBaseline(0, quantile);
            ASSERT_EQ(e.baseline.size(), y->size());
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < y->size(); ++i) wrong += e.baseline[i] != std::min((*y)[i], sorted[c]);
            EXPECT_EQ(wrong, 0u) << "cut " << sorted[c];
        }
    }
}

TEST(EICPeaks, BaselineTwiceGivesTheSameNoiseCount) {
    EIC e = makeEic(gaussianTrace(60, 30, 4.0f, 1000.0f, 10.0f));
    e.computeBaseline(5, 40);
    const int once = e.eic_noNoiseObs;
    EXPECT_GT(once, 0);
    e.computeBaseline(5, 40);
    EXPECT_EQ(e.eic_noNoiseObs, once);
}

TEST(EICPeaks, PeakPositionsTwiceDoNotAccumulate) {
    EIC e = makeEic(gaussianTrace(60, 30, 4.0f, 1000.0f, 10.0f));
    e.getPeakPositions(5);
    const std::size_t first = e.peaks.size();
    ASSERT_EQ(first, 1u);
    e.getPeakPositions(5);
    EXPECT_EQ(e.peaks.size(), first);
}

TEST(EICPeaks, EmptyEicDoesNothing) {
    EIC e;
    e.getPeakPositions(5);
    e.computeBaseline(5, 40);
    EXPECT_TRUE(e.peaks.empty());
    EXPECT_TRUE(e.spline.empty());
    EXPECT_TRUE(e.baseline.empty());
    Peak p(&e, 0);
    e.findPeakBounds(p);
    e.getPeakDetails(p);
    EXPECT_TRUE(e.getPeakPoints(p).empty());
}

TEST(EICPeaks, BoundsStayInsideAtBothEnds) {
    EIC e = makeEic({9, 5, 3, 2, 1, 2, 3, 5, 9});
    e.computeSpline(1);
    e.computeBaseline(0, 0);
    for (int apex : {0, 8}) {
        SCOPED_TRACE(apex);
        Peak p(&e, apex);
        e.findPeakBounds(p);
        EXPECT_GE(p.minpos, 0);
        EXPECT_LE(p.maxpos, 8);
        EXPECT_LE(p.minpos, p.maxpos);
        e.getPeakDetails(p);
        EXPECT_FLOAT_EQ(p.peakIntensity, 9.0f);
        EXPECT_EQ(e.getPeakPoints(p).size(), static_cast<std::size_t>(p.maxpos - p.minpos + 1));
    }
    // Bounds outside the trace (a peak built by another caller) are clamped.
    struct Bounds {
        int minpos, maxpos;
    };
    for (const Bounds b : {Bounds{-5, 100}, Bounds{20, 30}, Bounds{-9, -3}}) {
        Peak p(&e, 4);
        p.minpos = b.minpos;
        p.maxpos = b.maxpos;
        e.getPeakDetails(p);
        EXPECT_GE(p.minpos, 0);
        EXPECT_LE(p.maxpos, 8);
        EXPECT_LE(e.getPeakPoints(p).size(), 9u);
    }
}

TEST(EICPeaks, DetailsOfTotalIonChromatogram) {
    // A TIC has no m/z values; details must still come out.
    EIC e = makeEic(gaussianTrace(40, 20, 3.0f, 500.0f, 5.0f), false);
    e.getPeakPositions(5);
    ASSERT_EQ(e.peaks.size(), 1u);
    EXPECT_FLOAT_EQ(e.peaks[0].peakMz, 0.0f);
    EXPECT_FLOAT_EQ(e.peaks[0].medianMz, 0.0f);
    EXPECT_GT(e.peaks[0].peakIntensity, 400.0f);
    const std::vector<PeakPoint> points = e.getPeakPoints(e.peaks[0]);
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front().z, 0.0);
}

TEST(EICPeaks, ShapeSymmetryAndSignalBaseline) {
    // Rises over four points and falls over three on a zero baseline.
    EIC e = makeEic({0, 1, 2, 3, 4, 3, 2, 1, 0});
    const Peak p = wholeTracePeak(e, 4);
    EXPECT_EQ(p.width, 7);
    EXPECT_FLOAT_EQ(p.symmetry, 6.0f);
    EXPECT_EQ(p.noNoiseObs, 7);
    EXPECT_FLOAT_EQ(p.peakArea, 16.0f);
    EXPECT_FLOAT_EQ(p.peakAreaTop, (3.0f + 4.0f + 3.0f) / 3.0f);
    // Height 4 on a zero baseline: the denominator is at least 10.
    EXPECT_FLOAT_EQ(p.signalBaselineRatio, 0.4f);

    EIC small = makeEic({0, 0, 5, 0, 0});
    small.baseline.assign(5, 0.0f);
    Peak q(&small, 2);
    q.minpos = 0;
    q.maxpos = 4;
    small.getPeakDetails(q);
    EXPECT_FLOAT_EQ(q.signalBaselineRatio, 0.5f);
}

TEST(EICPeaks, BlankSampleFlag) {
    mzSample blank;
    blank.isBlank = true;
    EIC e = makeEic(gaussianTrace(40, 20, 3.0f, 500.0f, 5.0f));
    e.sample = &blank;
    e.getPeakPositions(5);
    ASSERT_EQ(e.peaks.size(), 1u);
    EXPECT_TRUE(e.peaks[0].fromBlankSample);
    EXPECT_EQ(e.peaks[0].sample, &blank);
}

TEST(EICPeaks, GaussianFitNeedsThreePointsOnEachSide) {
    EIC e = makeEic(gaussianTrace(20, 10, 2.0f, 100.0f, 0.0f));
    e.computeSpline(1);
    e.baseline.assign(20, 0.0f);
    Peak p(&e, 10);
    p.minpos = 8;  // apex two points from its left bound
    p.maxpos = 19;
    e.getPeakDetails(p);
    EXPECT_EQ(p.gaussFitSigma, 0.0f);
    EXPECT_FLOAT_EQ(p.gaussFitR2, 0.03f);
}

TEST(EICPeaks, GaussianFitProfileStartsAtTheLeftOfTheApex) {
    // Apex at 4 with the left bound at 0: the profile is points 0..8, centred on the apex.
    const std::vector<float> y = gaussianTrace(12, 4, 1.5f, 100.0f, 1.0f);
    EIC e = makeEic(y);
    Peak p(&e, 4);
    p.minpos = 0;
    p.maxpos = 11;
    e.fitPeakGaussian(p);
    float sigma = -1, r2 = -1;
    mzUtils::gaussFit(std::vector<float>(y.begin(), y.begin() + 9), &sigma, &r2);
    EXPECT_EQ(p.gaussFitSigma, sigma);
    EXPECT_EQ(p.gaussFitR2, r2);
    EXPECT_GT(sigma, 1.0f);
}

TEST(EICPeaks, GaussianFitWithoutRiseKeepsDefaults) {
    // The centre does not rise above the ends while other points do.
    EIC e = makeEic({5, 9, 9, 5, 5, 5, 9, 9, 5});
    Peak p(&e, 4);
    p.minpos = 0;
    p.maxpos = 8;
    e.fitPeakGaussian(p);
    EXPECT_EQ(p.gaussFitSigma, 0.0f);
    EXPECT_FLOAT_EQ(p.gaussFitR2, 0.03f);
    EXPECT_TRUE(std::isfinite(p.gaussFitR2));
}

TEST(EICPeaks, PeaksAreRankedByFractionalArea) {
    std::vector<float> y = gaussianTrace(120, 30, 3.0f, 500.0f, 1.0f);
    const std::vector<float> big = gaussianTrace(120, 90, 3.0f, 2000.0f, 0.0f);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] += big[i];
    EIC e = makeEic(y);
    e.getPeakPositions(5);
    ASSERT_EQ(e.peaks.size(), 2u);
    EXPECT_EQ(e.peaks[0].pos, 90);
    EXPECT_FLOAT_EQ(e.peaks[0].peakRank, 0.0f);
    EXPECT_EQ(e.peaks[1].pos, 30);
    EXPECT_FLOAT_EQ(e.peaks[1].peakRank, 1.0f);
    EXPECT_GT(e.peaks[0].peakAreaFractional, e.peaks[1].peakAreaFractional);
}

TEST(EICPeaks, ConcurrentDetectionOnDifferentEics) {
    // Pool threads detect peaks on different EICs at once, each with its own
    // smoothing window; every result equals the one of a serial run.
    const int windows[] = {3, 5, 8, 12};
    auto traceOf = [](int k) {
        std::vector<float> y = gaussianTrace(300, 60 + k % 7, 4.0f + static_cast<float>(k % 3), 5e4f, 100.0f);
        const std::vector<float> second = gaussianTrace(300, 200 - k % 5, 6.0f, 2e4f, 0.0f);
        for (std::size_t i = 0; i < y.size(); ++i) y[i] += second[i] + static_cast<float>((i * 37 + k) % 11);
        return y;
    };
    const int count = 64;
    std::vector<std::vector<Peak>> serial(count);
    for (int k = 0; k < count; ++k) {
        EIC e = makeEic(traceOf(k));
        e.getPeakPositions(windows[k % 4]);
        serial[k] = e.peaks;
    }
    std::vector<std::vector<Peak>> parallel(count);
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) {
        pool.emplace_back([&, t] {
            for (int k = t; k < count; k += 4) {
                EIC e = makeEic(traceOf(k));
                e.getPeakPositions(windows[k % 4]);
                parallel[k] = e.peaks;
            }
        });
    }
    for (std::thread& th : pool) th.join();
    for (int k = 0; k < count; ++k) {
        ASSERT_EQ(parallel[k].size(), serial[k].size()) << k;
        ASSERT_FALSE(serial[k].empty());
        for (std::size_t i = 0; i < serial[k].size(); ++i) {
            EXPECT_EQ(parallel[k][i].pos, serial[k][i].pos);
            EXPECT_EQ(parallel[k][i].peakAreaCorrected, serial[k][i].peakAreaCorrected);
            EXPECT_EQ(parallel[k][i].gaussFitSigma, serial[k][i].gaussFitSigma);
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Virtual memory of this process in bytes (VmSize), 0 when unknown.
static long long virtualBytes() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, 7, "VmSize:") == 0) return std::atoll(line.c_str() + 7) * 1024;
    return 0;
}

TEST(EICPeaks, AllocationFailureIsReported) {
    // In a child process whose address space has room for the trace but not
    // for a second copy of it, smoothing and baseline report and stop.
    EXPECT_EXIT(
        {
            EIC e;
            const std::size_t n = 20000000;
            e.intensity.assign(n, 1.0f);
            e.rt.assign(n, 0.0f);
            const long long now = virtualBytes();
            if (now == 0) std::exit(3);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(now + 64LL * 1024 * 1024);
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(4);
            e.computeSpline(5);
            e.computeBaseline(5, 40);
            e.getPeakPositions(5);
            std::exit(e.spline.empty() && e.baseline.empty() && e.peaks.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Exception caught while allocating memory 20000000floats ");
}
#endif

namespace {

// Every field of two peaks, as the peaks files write them
void expectSamePeak(const Peak& a, const Peak& b) {
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(a.minpos, b.minpos);
    EXPECT_EQ(a.maxpos, b.maxpos);
    const float Peak::*floats[] = {&Peak::rt, &Peak::rtmin, &Peak::rtmax, &Peak::mzmin, &Peak::mzmax,
                                    &Peak::peakArea, &Peak::peakAreaCorrected, &Peak::peakAreaTop,
                                    &Peak::peakAreaFractional, &Peak::peakRank, &Peak::peakIntensity,
                                    &Peak::peakBaseLineLevel, &Peak::peakMz, &Peak::medianMz, &Peak::baseMz,
                                    &Peak::quality, &Peak::gaussFitSigma, &Peak::gaussFitR2, &Peak::noNoiseFraction,
                                    &Peak::symmetry, &Peak::signalBaselineRatio};
    for (const float Peak::*f : floats) EXPECT_EQ(a.*f, b.*f);  // bit for bit, not nearly
    EXPECT_EQ(a.scan, b.scan);
    EXPECT_EQ(a.minscan, b.minscan);
    EXPECT_EQ(a.maxscan, b.maxscan);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.noNoiseObs, b.noNoiseObs);
}

}  // namespace

TEST(EICPeaks, DetailsForGroupingThenCompletedAreTheFullDetails) {
    // Traces with wide and narrow peaks, levels, zeros, m/z values that vary
    // (odd and even counts per peak, some missing) and a trace without m/z.
    std::vector<float> noisy(300);
    std::vector<float> varyingMz(300);
    for (int i = 0; i < 300; ++i) {
        const float d = static_cast<float>(i % 37) - 18.0f;
        noisy[static_cast<std::size_t>(i)] =
            (i % 11 == 0 ? 0.0f : 50.0f) + 4000.0f * std::exp(-d * d / 18.0f) + static_cast<float>((i * 7919) % 97);
        varyingMz[static_cast<std::size_t>(i)] = i % 5 == 0 ? 0.0f : 300.0f + 0.001f * static_cast<float>((i * 31) % 17);
    }
    std::vector<float> levels = gaussianTrace(120, 60, 8.0f, 2e4f, 100.0f);
    for (int i = 55; i < 65; ++i) levels[static_cast<std::size_t>(i)] = levels[55];
    struct Case {
        const char* what;
        std::vector<float> intensity;
        bool withMz;
        bool varying;
    } cases[] = {
        {"one wide Gaussian", gaussianTrace(101, 50, 5.0f, 1e5f, 1000.0f), true, false},
        {"many peaks, zeros, varying m/z", noisy, true, true},
        {"flat top", levels, true, false},
        {"no m/z values", gaussianTrace(40, 20, 3.0f, 500.0f, 5.0f), false, false},
        {"narrow spikes", {0, 9, 0, 0, 7, 8, 0, 0, 0, 5, 0, 3, 0}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EIC full = makeEic(c.intensity, c.withMz);
        if (c.varying) full.mz = varyingMz;
        EIC later = full;
        full.getPeakPositions(5);
        later.getPeakPositions(5, PeakDetail::Grouping);
        ASSERT_FALSE(full.peaks.empty());
        ASSERT_EQ(later.peaks.size(), full.peaks.size());
        for (std::size_t k = 0; k < full.peaks.size(); ++k) {
            SCOPED_TRACE(k);
            Peak completed = later.peaks[k];
            later.completePeakDetails(completed);
            expectSamePeak(completed, full.peaks[k]);
            // Completing a peak that has all its details changes nothing.
            Peak again = full.peaks[k];
            full.completePeakDetails(again);
            expectSamePeak(again, full.peaks[k]);
        }

        // Placement: the same peaks, bounds, heights and ranks.
        EIC placed = makeEic(c.intensity, c.withMz);
        if (c.varying) placed.mz = varyingMz;
        placed.getPeakPositions(5, PeakDetail::Placement);
        ASSERT_EQ(placed.peaks.size(), full.peaks.size());
        for (std::size_t k = 0; k < full.peaks.size(); ++k) {
            EXPECT_EQ(placed.peaks[k].pos, full.peaks[k].pos);
            EXPECT_EQ(placed.peaks[k].minpos, full.peaks[k].minpos);
            EXPECT_EQ(placed.peaks[k].maxpos, full.peaks[k].maxpos);
            EXPECT_EQ(placed.peaks[k].rt, full.peaks[k].rt);
            EXPECT_EQ(placed.peaks[k].rtmin, full.peaks[k].rtmin);
            EXPECT_EQ(placed.peaks[k].rtmax, full.peaks[k].rtmax);
            EXPECT_EQ(placed.peaks[k].peakIntensity, full.peaks[k].peakIntensity);
            EXPECT_EQ(placed.peaks[k].peakAreaFractional, full.peaks[k].peakAreaFractional);
            EXPECT_EQ(placed.peaks[k].peakRank, full.peaks[k].peakRank);
        }
    }
}

TEST(EICPeaks, PeaksOfATraceGetTheFiguresOfOnePeakAtATime) {
    // Processing a trace fills all its peaks at once: every peak must get
    // what bounds and getPeakDetails give it alone, ranked by area, for
    // odd and even peak counts, peaks of different widths, m/z values that
    // vary, repeat or are missing, and each detail
    std::mt19937 random(45);
    std::uniform_real_distribution<float> noise(0.0f, 300.0f);
    std::uniform_real_distribution<float> mzNoise(-0.01f, 0.01f);
    for (int trace = 0; trace < 12; ++trace) {
        const int n = 200 + 37 * trace;
        std::vector<float> y(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const float d = static_cast<float>(i % (23 + trace)) - 11.0f;
            y[i] = (trace % 3 == 0 && i % 7 == 0 ? 0.0f : noise(random)) + 5000.0f * std::exp(-d * d / (4.0f + trace));
        }
        for (PeakDetail detail : {PeakDetail::All, PeakDetail::Grouping, PeakDetail::Placement}) {
            SCOPED_TRACE(testing::Message() << "trace " << trace << " detail " << static_cast<int>(detail));
            EIC e = makeEic(y);
            for (int i = 0; i < n; ++i)
                e.mz[i] = trace % 4 == 1 ? 300.0f : (i % 9 == 0 ? 0.0f : 300.0f + mzNoise(random));
            EIC alone = e;
            e.computeSpline(5);
            e.computeBaseline(5, 40);
            alone.computeSpline(5);
            alone.computeBaseline(5, 40);
            // Seeds every few points, some on the ends, an odd count on odd traces
            std::vector<int> seeds;
            for (int i = 0; i < n; i += 5 + trace % 4) seeds.push_back(i);
            seeds.push_back(n - 1);
            if (trace % 2 == 1) seeds.pop_back();
            for (int seed : seeds) e.peaks.emplace_back(&e, seed);
            e.processPeaks(detail);

            std::vector<Peak> expected;
            for (int seed : seeds) {
                Peak p(&alone, seed);
                alone.findPeakBounds(p);
                alone.getPeakDetails(p, detail);
                expected.push_back(p);
            }
            std::stable_sort(expected.begin(), expected.end(),
                             [](const Peak& a, const Peak& b) { return a.peakAreaFractional > b.peakAreaFractional; });
            ASSERT_EQ(e.peaks.size(), expected.size());
            for (std::size_t k = 0; k < expected.size(); ++k) {
                SCOPED_TRACE(k);
                expected[k].peakRank = static_cast<float>(k);
                expected[k].eic = &e;
                expectSamePeak(e.peaks[k], expected[k]);
            }
        }
    }
}

TEST(EICPeaks, MedianMzOfOddAndEvenCounts) {
    // Points 1..n of a peak on a zero baseline, m/z values out of order: the
    // median is the middle value, or the mean of the two middle ones.
    struct Case {
        std::vector<float> mz;
        float median;
    } cases[] = {
        {{0, 305.0f, 301.0f, 304.0f, 302.0f, 303.0f, 0}, 303.0f},
        {{0, 305.0f, 301.0f, 304.0f, 302.0f, 0, 0}, 303.0f},
        {{0, 310.0f, 300.0f, 0, 0, 0, 0}, 305.0f},
    };
    for (const Case& c : cases) {
        EIC e = makeEic({0, 1, 2, 3, 2, 1, 0});
        e.mz = c.mz;
        EXPECT_EQ(wholeTracePeak(e, 3).medianMz, c.median);
    }
}

TEST(EICPeaks, RankingIsTheStableSortOfThePeaks) {
    // Keys with many ties, both zeros, infinities, already in order, and a
    // NaN among them: the order of std::stable_sort of the peaks themselves,
    // ranks 0, 1, ... in it. Long lists and short ones in turn, as the
    // thread's sorting arrays are reused.
    std::mt19937 random(7);
    const float inf = std::numeric_limits<float>::infinity();
    const float pick[] = {0.0f, -0.0f, 0.25f, 0.5f, -1.0f, inf, -inf, 1e-30f, 3.0f};
    for (int round = 0; round < 60; ++round) {
        const std::size_t n = round % 3 == 0 ? 400 + random() % 200 : random() % 12;
        std::vector<Peak> peaks(n);
        for (std::size_t i = 0; i < n; ++i) {
            peaks[i].pos = static_cast<int>(i);  // identifies the peak
            peaks[i].peakAreaFractional =
                round % 2 ? pick[random() % 9] : static_cast<float>(random() % 1000) / 7.0f;
        }
        if (round % 5 == 1) std::stable_sort(peaks.begin(), peaks.end(), Peak::compArea);  // in order already
        if (round % 7 == 3 && n > 0) peaks[random() % n].peakAreaFractional = std::nanf("");
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " peaks");
        std::vector<Peak> expected = peaks;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Peak& a, const Peak& b) { return a.peakAreaFractional > b.peakAreaFractional; });
        EIC::rankPeaks(peaks);
        ASSERT_EQ(peaks.size(), expected.size());
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(peaks[i].pos, expected[i].pos) << i;
            EXPECT_EQ(peaks[i].peakRank, static_cast<float>(i));
        }
    }
}
