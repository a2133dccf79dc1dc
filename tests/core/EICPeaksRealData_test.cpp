#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EIC.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace {

// The traces of many slices of one run: every `step` m/z from `low` to
// `high`, `width` wide, over the whole run
std::vector<std::unique_ptr<EIC>> slicesOf(mzSample& sample, float low, float high, float step, float width) {
    std::vector<std::unique_ptr<EIC>> eics;
    for (float mz = low; mz < high; mz += step) {
        std::unique_ptr<EIC> e(sample.getEIC(mz, mz + width, sample.minRt, sample.maxRt, 1));
        if (e && !e->intensity.empty()) eics.push_back(std::move(e));
    }
    return eics;
}

std::unique_ptr<mzSample> loadRun(const std::string& relative) {
    const std::filesystem::path path = kelvratest::sharedFile(relative);
    if (!std::filesystem::exists(path)) return nullptr;
    auto sample = std::make_unique<mzSample>();
    sample->loadSample(path.string().c_str());
    if (sample->scans.empty()) return nullptr;
    return sample;
}

struct RealRun {
    const char* file;
    float low, high, step, width;
};
// A nominal-mass run on a 0.1 grid and a centroided accurate-mass run
const RealRun kRuns[] = {{"faahKO/ko15.CDF", 200.0f, 600.0f, 0.7f, 0.4f},
                     {"mtbls404/Blanc04.mzXML", 80.0f, 900.0f, 0.9f, 0.05f}};

// The m/z figures by their definition: over the points of the bounds with
// an m/z, the running mean in long double (point by point), least and most;
// the median of their sorted values
struct PlainMzFigures {
    float baseMz = 0, mzmin = 0, mzmax = 0, medianMz = 0;
};

PlainMzFigures plainMzFigures(const EIC& e, const Peak& p) {
    PlainMzFigures f;
    std::vector<float> values;
    long double mean = 0;
    for (int i = p.minpos; i <= p.maxpos; ++i) {
        const float v = e.mz[static_cast<std::size_t>(i)];
        if (!(v > 0)) continue;
        values.push_back(v);
        mean += (static_cast<long double>(v) - mean) / static_cast<long double>(values.size());
    }
    if (!values.empty()) {
        f.baseMz = static_cast<float>(static_cast<double>(mean));
        f.mzmin = *std::min_element(values.begin(), values.end());
        f.mzmax = *std::max_element(values.begin(), values.end());
        std::sort(values.begin(), values.end());
        const std::size_t k = values.size() / 2;
        f.medianMz = values.size() % 2 == 1
                         ? values[k]
                         : static_cast<float>((static_cast<double>(values[k - 1]) + static_cast<double>(values[k])) * 0.5);
    }
    if (f.medianMz == 0) f.medianMz = p.peakMz;
    return f;
}

// The Gaussian fit of a peak as a plain search: every width's curve
// evaluated point by point, the widths one after the other until the error
// stops falling; sigma 0 and r2 0.03 where no fit is made
std::pair<float, float> plainGaussianFit(const EIC& e, const Peak& p) {
    const int l = p.pos - p.minpos, r = p.maxpos - p.pos;
    if (l < 3 || r < 3) return {0.0f, 0.03f};
    const int b = std::min(l, r);
    std::vector<float> y(e.intensity.begin() + (p.pos - b), e.intensity.begin() + (p.pos + b + 1));
    const int n = static_cast<int>(y.size()), mid = n / 2;
    const float top = std::max({y[mid - 1], y[mid], y[mid + 1]});
    const float low = std::min(y.front(), y.back());
    if (!(top > low)) return {0.0f, 0.03f};
    int above = 0;
    for (float& v : y) {
        above += v > low;
        v = (v - low) / (top - low);
        if (!(v >= 0)) v = 0;
    }
    if (above <= 3) return {0.0f, 0.03f};
    double s = 20.0, bestError = INFINITY, bestSigma = 0;
    for (int evaluation = 1; evaluation <= 21; ++evaluation, s /= 1.25) {
        double error = 0;
        for (int i = 0; i < n; ++i) {
            const float x = static_cast<float>(i - mid);
            const double d = std::exp(-0.5 * (x / s) * (x / s)) - y[static_cast<std::size_t>(i)];
            error += d * d;
        }
        if (!(error < bestError)) break;
        bestError = error;
        bestSigma = s;
    }
    return {static_cast<float>(bestSigma), static_cast<float>(bestError / (static_cast<double>(n) * n))};
}

// The symmetry of a peak by its definition: the shape written out as a
// character per point ('0' at or below the baseline, else '+' rising, '-'
// falling, on a level the one before from the third point on), then every
// turn from '+' to '-' scored 2 * min(the rise before it, the fall after it)
float plainSymmetry(const EIC& e, const Peak& p) {
    std::string shape;
    for (int i = p.minpos; i <= p.maxpos; ++i) {
        const float y = e.intensity[static_cast<std::size_t>(i)];
        const float previous = i > p.minpos ? e.intensity[static_cast<std::size_t>(i - 1)] : y;
        char c = y > previous ? '+' : y < previous ? '-' : shape.size() >= 2 ? shape.back() : '0';
        if (y <= e.baseline[static_cast<std::size_t>(i)]) c = '0';
        shape += c;
    }
    int best = 0;
    for (std::size_t t = 0; t + 1 < shape.size(); ++t) {
        if (shape[t] != '+' || shape[t + 1] != '-') continue;
        int rise = 0, fall = 0;
        for (std::size_t k = t + 1; k-- > 0 && shape[k] == '+';) ++rise;
        for (std::size_t k = t + 1; k < shape.size() && shape[k] == '-'; ++k) ++fall;
        best = std::max(best, 2 * std::min(rise, fall));
    }
    return static_cast<float>(best);
}

}  // namespace

TEST(EICPeaksRealData, GaussianFitsOfRealPeaksAreThoseOfThePlainSearch) {
    // The fit sums the errors of several widths side by side: on the peaks
    // of many slices of real runs it gives the plain search's sigma and r2
    KELVRA_REQUIRE_SHARED_DATA();
    for (const RealRun& run : kRuns) {
        SCOPED_TRACE(run.file);
        std::unique_ptr<mzSample> sample = loadRun(run.file);
        ASSERT_TRUE(sample) << run.file;
        std::size_t fitted = 0;
        std::vector<int> stops(22, 0);  // the fits by the width they end on
        for (const std::unique_ptr<EIC>& e : slicesOf(*sample, run.low, run.high, run.step, run.width)) {
            e->getPeakPositions(5, PeakDetail::Grouping);
            for (Peak& p : e->peaks) {
                e->fitPeakGaussian(p);
                const std::pair<float, float> plain = plainGaussianFit(*e, p);
                ASSERT_EQ(p.gaussFitSigma, plain.first) << p.pos;
                ASSERT_EQ(p.gaussFitR2, plain.second) << p.pos;
                if (p.gaussFitSigma > 0) {
                    ++fitted;
                    ++stops[static_cast<std::size_t>(std::lround(std::log(20.0 / p.gaussFitSigma) / std::log(1.25)))];
                }
            }
        }
        EXPECT_GT(fitted, 100u);
        // Fits that end on widths of different places among four side by side
        int endings = 0;
        for (int count : stops) endings += count > 0;
        EXPECT_GE(endings, 4);
    }
}

TEST(EICPeaksRealData, SymmetryOfRealPeaksIsThatOfTheirWrittenOutShape) {
    // The symmetry is taken in one walk over the peak, without writing out
    // its shape: on the peaks of many slices of real runs it is the one the
    // written-out shape gives
    KELVRA_REQUIRE_SHARED_DATA();
    std::size_t shaped = 0;
    std::vector<float> seen;
    for (const RealRun& run : kRuns) {
        SCOPED_TRACE(run.file);
        std::unique_ptr<mzSample> sample = loadRun(run.file);
        ASSERT_TRUE(sample) << run.file;
        for (const std::unique_ptr<EIC>& e : slicesOf(*sample, run.low, run.high, run.step, run.width)) {
            e->getPeakPositions(5, PeakDetail::All);
            for (Peak& p : e->peaks) {
                if (p.width <= 4) continue;
                ASSERT_EQ(p.symmetry, plainSymmetry(*e, p)) << p.pos << " " << p.minpos << " " << p.maxpos;
                ++shaped;
                if (std::find(seen.begin(), seen.end(), p.symmetry) == seen.end()) seen.push_back(p.symmetry);
            }
        }
    }
    // Over both runs (the centroided one has few wide peaks): symmetries of
    // many sizes, so balances of different turns were compared
    EXPECT_GT(shaped, 100u);
    EXPECT_GE(seen.size(), 5u);
}

TEST(EICPeaksRealData, BaselineCutsOfRealTracesAreTheirSortedValue) {
    // The cut of a long trace of positive values and zeros is found by the
    // digits of the values' bits, counting only the digits the values use:
    // on many slices of real runs, at several quantiles, it is the value a
    // selection of the sorted intensities gives
    KELVRA_REQUIRE_SHARED_DATA();
    std::size_t cut = 0;
    for (const RealRun& run : kRuns) {
        SCOPED_TRACE(run.file);
        std::unique_ptr<mzSample> sample = loadRun(run.file);
        ASSERT_TRUE(sample) << run.file;
        for (const std::unique_ptr<EIC>& e : slicesOf(*sample, run.low, run.high, run.step, run.width)) {
            for (int quantile : {40, 80, 100}) {
                std::vector<float> sorted = e->intensity;
                std::size_t c = static_cast<std::size_t>(static_cast<double>(sorted.size()) * (quantile / 101.0));
                c = std::min(c, sorted.size() - 1);
                std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(c), sorted.end());
                e->computeBaseline(0, quantile);
                ASSERT_EQ(e->baseline.size(), e->intensity.size());
                for (std::size_t i = 0; i < sorted.size(); ++i)
                    ASSERT_EQ(e->baseline[i], std::min(e->intensity[i], sorted[c])) << quantile << " " << i;
                cut += sorted[c] > 0;
            }
        }
    }
    // Cuts above 0, so the digits were counted
    EXPECT_GT(cut, 100u);
}

TEST(EICPeaksRealData, FiguresOfWholeTracesAreThoseOfTheirDefinitionBitForBit) {
    // A trace's peaks get their m/z figures several at a time, and the
    // median m/z apart from the shape figures: on many slices of real runs
    // each peak's figures are those one peak at a time gives, and the m/z
    // figures those of their definition, bit for bit
    KELVRA_REQUIRE_SHARED_DATA();
    for (const RealRun& run : kRuns) {
        SCOPED_TRACE(run.file);
        std::unique_ptr<mzSample> sample = loadRun(run.file);
        ASSERT_TRUE(sample) << run.file;
        std::vector<std::unique_ptr<EIC>> eics = slicesOf(*sample, run.low, run.high, run.step, run.width);
        ASSERT_GT(eics.size(), 100u);
        std::size_t peaks = 0, varying = 0;
        for (const std::unique_ptr<EIC>& e : eics) {
            for (PeakDetail detail : {PeakDetail::All, PeakDetail::Grouping}) {
                EIC traced = *e;
                traced.getPeakPositions(5, detail);
                // One peak at a time on a copy of the smoothed trace and baseline
                EIC alone = traced;
                for (std::size_t k = 0; k < traced.peaks.size(); ++k) {
                    const Peak& p = traced.peaks[k];
                    Peak single(&alone, p.pos);
                    single.minpos = p.minpos;
                    single.maxpos = p.maxpos;
                    alone.getPeakDetails(single, detail);
                    ASSERT_EQ(single.baseMz, p.baseMz) << k;
                    ASSERT_EQ(single.mzmin, p.mzmin) << k;
                    ASSERT_EQ(single.mzmax, p.mzmax) << k;
                    ASSERT_EQ(single.peakAreaCorrected, p.peakAreaCorrected) << k;

                    const PlainMzFigures plain = plainMzFigures(traced, p);
                    ASSERT_EQ(p.baseMz, plain.baseMz) << k;
                    ASSERT_EQ(p.mzmin, plain.mzmin) << k;
                    ASSERT_EQ(p.mzmax, plain.mzmax) << k;

                    // The two halves of the completion give what it gives
                    Peak completed = p, halves = p;
                    traced.completePeakDetails(completed);
                    traced.completePeakShape(halves);
                    traced.addMedianMz(halves);
                    ASSERT_EQ(halves.medianMz, completed.medianMz) << k;
                    ASSERT_EQ(halves.symmetry, completed.symmetry) << k;
                    ASSERT_EQ(halves.gaussFitR2, completed.gaussFitR2) << k;
                    ASSERT_EQ(halves.gaussFitSigma, completed.gaussFitSigma) << k;
                    ASSERT_EQ(completed.medianMz, plain.medianMz) << k;
                    if (detail == PeakDetail::All) {
                        ASSERT_EQ(p.medianMz, plain.medianMz) << k;
                        ++peaks;
                        varying += plain.mzmin != plain.mzmax;
                    }
                }
            }
        }
        // Enough peaks, and of those enough whose m/z values differ, that
        // the running mean is not all equal values
        EXPECT_GT(peaks, 1000u);
        EXPECT_GT(varying, 200u);
    }
}

TEST(EICPeaksRealData, ReduceHandsOverThePeaksItLeavesOut) {
    // The peaks of two slices' traces of one run, in a group as if of one
    // sample per trace, so that each trace's peaks but one are left out:
    // reduce keeps the same peaks with or without the list of those left
    // out, and that list holds the others in their order
    KELVRA_REQUIRE_SHARED_DATA();
    std::unique_ptr<mzSample> sample = loadRun(kRuns[1].file);
    ASSERT_TRUE(sample);
    std::vector<std::unique_ptr<EIC>> eics = slicesOf(*sample, 100.0f, 400.0f, 3.1f, 0.05f);
    ASSERT_GT(eics.size(), 20u);
    std::vector<mzSample> samples(eics.size());
    for (std::size_t size : {std::size_t(3), std::size_t(20), eics.size()}) {
        SCOPED_TRACE(size);
        PeakGroup group;
        for (std::size_t k = 0; k < size; ++k) {
            eics[k]->sample = &samples[k % 7];
            eics[k]->getPeakPositions(5, PeakDetail::Grouping);
            for (Peak p : eics[k]->peaks) {
                p.sample = &samples[k % 7];
                p.peakAreaTop = static_cast<float>(group.peaks.size());  // names the peak
                group.peaks.push_back(p);
            }
        }
        ASSERT_GT(group.peaks.size(), 7u);
        PeakGroup plain = group;
        plain.reduce();
        std::vector<Peak> leftOut{Peak()};  // emptied first
        group.reduce(&leftOut);
        std::vector<float> kept, expectedKept, left, expectedLeft;
        for (const Peak& p : group.peaks) kept.push_back(p.peakAreaTop);
        for (const Peak& p : plain.peaks) expectedKept.push_back(p.peakAreaTop);
        for (const Peak& p : leftOut) left.push_back(p.peakAreaTop);
        for (std::size_t k = 0; k < kept.size() + left.size(); ++k)
            if (std::find(kept.begin(), kept.end(), static_cast<float>(k)) == kept.end())
                expectedLeft.push_back(static_cast<float>(k));
        EXPECT_EQ(kept, expectedKept);
        EXPECT_EQ(left, expectedLeft);
        EXPECT_FALSE(left.empty());

        // A group with one peak per sample leaves none out
        plain.reduce(&leftOut);
        EXPECT_TRUE(leftOut.empty());
    }
}

TEST(EICPeaksRealData, PeaksFilledInForManyGroupsAreThoseEachGroupFindsAlone) {
    // Groups of one or two peaks of a slice of six faahKO runs, completed in
    // turn with the peaks of the other runs through one shared record (the
    // runs' places found once, the peaks found once per apex) and each on its
    // own: the same peaks, bit for bit, with a run listed twice and a gap in
    // the list
    KELVRA_REQUIRE_SHARED_DATA();
    std::vector<std::unique_ptr<mzSample>> samples;
    std::vector<std::unique_ptr<EIC>> traces;
    for (const char* name : {"ko15", "ko16", "ko18", "wt15", "wt16", "wt18"}) {
        samples.push_back(loadRun(std::string("faahKO/") + name + ".CDF"));
        ASSERT_TRUE(samples.back()) << name;
        mzSample& s = *samples.back();
        traces.emplace_back(s.getEIC(300.05f, 300.35f, s.minRt, s.maxRt, 1));
        ASSERT_TRUE(traces.back());
        traces.back()->getPeakPositions(5, PeakDetail::Grouping);
    }
    std::vector<EIC*> eics;
    for (auto& t : traces) eics.push_back(t.get());
    eics.push_back(nullptr);
    eics.push_back(eics[2]);
    for (PeakDetail detail : {PeakDetail::Grouping, PeakDetail::All}) {
        SCOPED_TRACE(static_cast<int>(detail));
        FilledPeaks filled;
        std::size_t groups = 0;
        for (std::size_t t = 0; t < traces.size(); ++t) {
            const EIC& next = *traces[(t + 1) % traces.size()];
            for (const Peak& p : traces[t]->peaks) {
                PeakGroup alone;
                alone.groupId = static_cast<int>(groups++);
                alone.peaks.push_back(p);
                // and the peak of the next run nearest in rt, for every other group
                if (groups % 2 == 0 && !next.peaks.empty()) {
                    const Peak* nearest = &next.peaks.front();
                    for (const Peak& q : next.peaks)
                        if (std::fabs(q.rt - p.rt) < std::fabs(nearest->rt - p.rt)) nearest = &q;
                    alone.peaks.push_back(*nearest);
                }
                PeakGroup together = alone;
                alone.addMissingPeaks(eics, detail);
                together.addMissingPeaks(eics, detail, &filled);
                ASSERT_EQ(together.peaks.size(), alone.peaks.size()) << groups;
                for (std::size_t i = 0; i < alone.peaks.size(); ++i) {
                    const Peak& a = alone.peaks[i];
                    const Peak& b = together.peaks[i];
                    ASSERT_EQ(b.eic, a.eic) << groups << ", " << i;
                    ASSERT_EQ(b.pos, a.pos) << groups << ", " << i;
                    ASSERT_EQ(b.minpos, a.minpos) << groups << ", " << i;
                    ASSERT_EQ(b.maxpos, a.maxpos) << groups << ", " << i;
                    ASSERT_EQ(b.peakAreaCorrected, a.peakAreaCorrected) << groups << ", " << i;
                    ASSERT_EQ(b.baseMz, a.baseMz) << groups << ", " << i;
                    ASSERT_EQ(b.gaussFitR2, a.gaussFitR2) << groups << ", " << i;
                }
                // Never a second peak of a run the group already has
                std::vector<const EIC*> runs;
                for (const Peak& q : together.peaks) runs.push_back(q.eic);
                std::sort(runs.begin(), runs.end());
                ASSERT_EQ(std::adjacent_find(runs.begin(), runs.end()), runs.end()) << groups;
            }
        }
        EXPECT_GT(groups, 50u);
    }
}
