#include "Aligner.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Diagnostics.h"
#include "ParallelFor.h"
#include "PeakGroup.h"
#include "SavGolSmoother.h"
#include "Scan.h"
#include "mzSample.h"
#include "statistics.h"

namespace {

// A fitted value is a usable time when it is a positive normal, finite float
bool validTime(float t) { return std::isfinite(t) && t > FLT_MIN && t < FLT_MAX; }

// The polynomial inside the fitted range; outside it a cubic can turn back or
// run away, so the map continues as a straight line: through the origin below
// the range (times stay positive) and with slope 1 above it
struct TimeMap {
    const double* coef;
    int degree;
    double xmin, xmax, fmin, fmax;

    float operator()(float t) const {
        if (t < xmin) return static_cast<float>(t * (fmin / xmin));
        if (t > xmax) return static_cast<float>(t + (fmax - xmax));
        return static_cast<float>(polyEval(coef, degree, t));
    }
};

}  // namespace

void Aligner::doAlignment(const std::vector<PeakGroup*>& groupList) {
    if (groupList.empty()) return;
    groups.clear();
    groups.reserve(groupList.size());
    for (PeakGroup* g : groupList)
        if (g) groups.push_back(g);

    // Samples with peaks in the groups: those the caller listed keep their
    // order, the others follow in order of first appearance. Never by address,
    // so that repeated runs give identical results.
    std::vector<mzSample*> appearing;
    std::unordered_set<mzSample*> present;
    for (const PeakGroup* g : groups)
        for (const Peak& p : g->peaks)
            if (p.sample && present.insert(p.sample).second) appearing.push_back(p.sample);
    std::vector<mzSample*> ordered;
    ordered.reserve(appearing.size());
    std::unordered_set<mzSample*> taken;
    for (mzSample* s : samples)
        if (s && present.count(s) && taken.insert(s).second) ordered.push_back(s);
    for (mzSample* s : appearing)
        if (taken.insert(s).second) ordered.push_back(s);
    samples = std::move(ordered);

    for (mzSample* s : samples) s->saveOriginalRetentionTimes();

    saveFit();
    double best = checkFit();
    for (int pass = 1; pass < maxIterations; ++pass) {
        polyFitAlignment();
        const double x = checkFit();
        if (x > best) {
            restoreFit();
            break;
        }
        best = x;
        saveFit();
    }
}

std::vector<float> Aligner::medianRts() const {
    std::vector<float> medians(groups.size());
    const std::size_t chunks = (groups.size() + kGroupsPerChunk - 1) / kGroupsPerChunk;
    parallelFor(chunks, threads, [&](std::size_t c) {
        const std::size_t end = std::min(groups.size(), (c + 1) * kGroupsPerChunk);
        for (std::size_t g = c * kGroupsPerChunk; g < end; ++g) medians[g] = groups[g]->medianRt();
    });
    return medians;
}

double Aligner::checkFit() {
    // The medians on the threads, the sum in group order
    const std::vector<float> medians = medianRts();
    double sum = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const double m = medians[g];
        for (const Peak& p : groups[g]->peaks) sum += (m - p.rt) * (m - p.rt);
    }
    diagnostics() << "groups=" << groups.size() << " checkFit() " << sum << std::endl;
    return sum;
}

void Aligner::saveFit() {
    diagnostics() << "saveFit()" << std::endl;
    fit.assign(samples.size(), {});
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::vector<float>& times = fit[i];
        times.reserve(samples[i]->scans.size());
        for (const Scan* scan : samples[i]->scans) times.push_back(scan->rt);
    }
    peakFit.assign(groups.size(), {});
    for (std::size_t g = 0; g < groups.size(); ++g) {
        peakFit[g].reserve(groups[g]->peaks.size());
        for (const Peak& p : groups[g]->peaks) peakFit[g].push_back(p.rt);
    }
}

void Aligner::restoreFit() {
    diagnostics() << "restoreFit() " << std::endl;
    for (std::size_t i = 0; i < samples.size() && i < fit.size(); ++i) {
        auto& scans = samples[i]->scans;
        const std::size_t n = std::min(scans.size(), fit[i].size());
        for (std::size_t j = 0; j < n; ++j) scans[j]->rt = fit[i][j];
    }
    for (std::size_t g = 0; g < groups.size() && g < peakFit.size(); ++g) {
        auto& peaks = groups[g]->peaks;
        const std::size_t n = std::min(peaks.size(), peakFit[g].size());
        for (std::size_t k = 0; k < n; ++k) peaks[k].rt = peakFit[g][k];
    }
}

void Aligner::polyFitAlignment() {
    if (groups.size() < 2) return;
    diagnostics() << "Align: " << groups.size() << std::endl;

    // Reference times and the peaks of each sample, built once per pass: every
    // sample is fitted against the same medians, and no peak search runs
    // inside the sample loop.
    const std::vector<float> medians = medianRts();
    std::unordered_map<const mzSample*, std::size_t> sampleIndex;
    for (std::size_t i = 0; i < samples.size(); ++i) sampleIndex.emplace(samples[i], i);
    std::vector<std::vector<PeakRef>> samplePeaks(samples.size());
    std::vector<std::size_t> lastGroupSeen(samples.size(), static_cast<std::size_t>(-1));
    // The peaks of a group mostly come in sample order: the sample after the
    // previous peak's is tried before the table.
    std::vector<char> ownIndex(samples.size());  // the table's index of the sample (not a repeat)
    for (std::size_t i = 0; i < samples.size(); ++i) ownIndex[i] = sampleIndex[samples[i]] == i;
    std::size_t guess = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& peaks = groups[g]->peaks;
        for (std::size_t k = 0; k < peaks.size(); ++k) {
            std::size_t si;
            if (guess < samples.size() && samples[guess] == peaks[k].sample && ownIndex[guess]) {
                si = guess;
            } else {
                auto it = sampleIndex.find(peaks[k].sample);
                if (it == sampleIndex.end()) continue;
                si = it->second;
            }
            guess = si + 1;
            const bool first = lastGroupSeen[si] != g;
            lastGroupSeen[si] = g;
            samplePeaks[si].push_back({g, k, first});
        }
    }

    // Each sample is fitted on its own and changes only its own scans and
    // peaks: the samples are fitted on the threads, and the messages of each
    // are written in sample order afterwards.
    const int degree = polynomialDegree;
    // Whatever else a fit reports joins the messages of its sample.
    std::ostream& out = diagnostics();
    std::vector<HeldDiagnostics> messages;
    messages.reserve(samples.size());
    for (std::size_t si = 0; si < samples.size(); ++si) messages.emplace_back(out);
    parallelFor(samples.size(), threads, [&](std::size_t si) {
        DiagnosticsScope scope(messages[si].stream());
        fitSample(si, samplePeaks[si], medians, degree, messages[si].stream());
    });
    for (HeldDiagnostics& text : messages) text.writeTo(out);
}

void Aligner::fitSample(std::size_t si, const std::vector<PeakRef>& peakRefs, const std::vector<float>& medians,
                        int degree, std::ostream& log) {
    std::vector<double> x, y;
    std::vector<double> coef(static_cast<std::size_t>(std::max(degree, 0) + 1));
    mzSample* sample = samples[si];
    if (!sample) return;

    // 1. Pairs (peak rt, group median), at most 30 per whole minute
    StatisticsVector<float> diffs;
    std::unordered_map<int, int> perMinute;
    for (const PeakRef& ref : peakRefs) {
        if (!ref.firstOfSample) continue;
        const Peak& p = groups[ref.group]->peaks[ref.peak];
        if (!(p.rt > 0) || p.quality < 0.5f) continue;
        if (++perMinute[static_cast<int>(p.rt)] > 30) continue;
        x.push_back(p.rt);
        y.push_back(medians[ref.group]);
        diffs.push_back(static_cast<float>(p.rt - medians[ref.group]));
    }
    const int n = static_cast<int>(x.size());
    if (n == 0) return;

    // 2. Outliers: more than 10 standard deviations from the mean shift
    const double mean = diffs.mean();
    const double sd = std::sqrt(diffs.variance());
    int removed = 0;
    if (sd > 0) {
        for (int i = 0; i < n; ++i) {
            if (std::fabs(diffs[i] - mean) / sd > 10) {
                x[i] = 0;
                y[i] = 0;
                ++removed;
            }
        }
    }
    if (n - removed < MIN_PAIRS) {
        log << "\t Can't align.. too few peaks n=" << n << " removed=" << removed << std::endl;
        return;
    }

    double r1 = 0;
    for (int i = 0; i < n; ++i) r1 += (y[i] - x[i]) * (y[i] - x[i]);

    // 3. Fit y = f(x) over the pairs kept
    sortXY(x.data(), y.data(), n, 1, 0);
    if (!polyFit(n, x.data(), y.data(), degree, coef.data())) {
        log << "\t Can't align.. fit failed for " << sample->sampleName << std::endl;
        return;
    }

    // 4. Residual of the fit; a fitted value outside the plausibility
    // limits counts at its unaligned residual, as the point would stay
    double r2 = 0;
    int inside = 0;
    double xmin = INFINITY, xmax = -INFINITY;
    for (int i = 0; i < n; ++i) {
        if (x[i] == 0) continue;
        xmin = std::min(xmin, x[i]);
        xmax = std::max(xmax, x[i]);
        const float fx = static_cast<float>(polyEval(coef.data(), degree, x[i]));
        if (validTime(fx) && fx >= -0.2f && fx <= 1.2f * sample->maxRt && std::fabs(fx - x[i]) <= 2.0) {
            r2 += (y[i] - fx) * (y[i] - fx);
            ++inside;
        } else {
            r2 += (y[i] - x[i]) * (y[i] - x[i]);
        }
    }
    log << "Alignment Sample: n=" << n << " mean=" << mean << " std=" << sd << "\t delta R" << r1 - r2
              << std::endl;
    if (inside < MIN_PAIRS) {
        log << sample->sampleName << " Not Aligning: only " << inside << " fitted pairs within the limits"
                  << std::endl;
        return;
    }
    if (r1 <= r2) {
        log << sample->sampleName << "Not Aligning :) R2 increased" << std::endl;
        return;
    }

    // 5. The new scan times must be valid and keep their order
    const double fmin = polyEval(coef.data(), degree, xmin);
    const double fmax = polyEval(coef.data(), degree, xmax);
    if (!(fmin > 0) || !std::isfinite(fmin) || !std::isfinite(fmax)) {
        log << sample->sampleName << " Not Aligning: fit maps the first peak to " << fmin << std::endl;
        return;
    }
    const TimeMap map{coef.data(), degree, xmin, xmax, fmin, fmax};
    auto& scans = sample->scans;
    std::vector<std::pair<float, float>> mapped;  // (old, new)
    mapped.reserve(scans.size());
    bool usable = true;
    for (const Scan* scan : scans) {
        const float t = scan->rt;
        if (!(t > 0)) {
            mapped.emplace_back(t, t);
            continue;
        }
        const float v = map(t);
        if (!validTime(v)) {
            usable = false;
            break;
        }
        mapped.emplace_back(t, v);
    }
    if (usable) {
        // The scans of a loaded sample ascend in time: their pairs are
        // mostly in order already, and then need no sorted copy
        const bool inOrder = std::is_sorted(mapped.begin(), mapped.end());
        std::vector<std::pair<float, float>> copy;
        if (!inOrder) {
            copy = mapped;
            std::sort(copy.begin(), copy.end());
        }
        const std::vector<std::pair<float, float>>& sorted = inOrder ? mapped : copy;
        for (std::size_t i = 1; i < sorted.size() && usable; ++i)
            if (sorted[i].first > sorted[i - 1].first && !(sorted[i].second > sorted[i - 1].second)) usable = false;
    }
    if (!usable) {
        log << sample->sampleName << " Not Aligning: fit would disorder the scan times" << std::endl;
        return;
    }

    for (std::size_t j = 0; j < scans.size(); ++j) scans[j]->rt = mapped[j].second;
    for (const PeakRef& ref : peakRefs) {
        Peak& p = groups[ref.group]->peaks[ref.peak];
        const float v = p.rt > 0 ? map(p.rt) : p.rt;
        if (p.rt > 0 && validTime(v)) {
            p.rt = v;
        } else {
            log << "Polynomial transformed failed! (peak)" << p.rt << std::endl;
        }
    }
}
