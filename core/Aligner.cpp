#include "Aligner.h"

#include "AlignerCrew.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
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

    // One crew of threads for every step of every pass, no larger than the
    // work of a pass can keep busy: every step waits for all of its threads
    std::size_t scans = 0;
    for (const mzSample* s : samples) scans += s->scans.size();
    const std::size_t crewSize =
        std::min({static_cast<std::size_t>(std::max(threads, 1u)), samples.size(), 1 + scans / kScansPerThread});
    AlignerCrew team(static_cast<unsigned>(crewSize));
    crew = &team;
    // The working copy of the scan times, and the times before alignment
    // when the sample has none saved yet: one read of each sample's scans
    takeScanTimes();
    forEach(samples.size(), [&](std::size_t i) {
        if (samples[i]->originalRetentionTimes.empty()) samples[i]->originalRetentionTimes = times[i];
    });
    // The aligned times reach the scans however the passes end
    struct PutBack {
        Aligner& aligner;
        ~PutBack() {
            aligner.putScanTimes();
            aligner.holdingTimes = false;
            aligner.times.clear();
            aligner.lastMediansHold = false;
            aligner.lastMedians.clear();
            aligner.crew = nullptr;
            aligner.peaksIndexed = false;
            aligner.samplePeaks.clear();
            aligner.copyOf.clear();
            aligner.firstPeak.clear();
        }
    } putBack{*this};
    holdingTimes = true;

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

void Aligner::forEach(std::size_t n, const std::function<void(std::size_t)>& work) {
    if (crew)
        crew->run(n, work);
    else
        parallelFor(n, threads, work);
}

void Aligner::takeScanTimes() {
    times.assign(samples.size(), {});
    forEach(samples.size(), [&](std::size_t i) {
        if (!samples[i]) return;
        std::vector<float>& t = times[i];
        t.reserve(samples[i]->scans.size());
        for (const Scan* scan : samples[i]->scans) t.push_back(scan->rt);
    });
}

void Aligner::putScanTimes() {
    forEach(std::min(samples.size(), times.size()), [&](std::size_t i) {
        if (!samples[i]) return;
        auto& scans = samples[i]->scans;
        const std::size_t n = std::min(scans.size(), times[i].size());
        for (std::size_t j = 0; j < n; ++j) scans[j]->rt = times[i][j];
    });
}

std::vector<std::size_t> Aligner::groupStretches() const {
    std::vector<std::size_t> bounds{0};
    std::size_t peaks = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        peaks += groups[g]->peaks.size();
        if (peaks >= kPeaksPerChunk) {
            bounds.push_back(g + 1);
            peaks = 0;
        }
    }
    if (bounds.back() != groups.size()) bounds.push_back(groups.size());
    return bounds;
}

std::vector<float> Aligner::medianRts() {
    std::vector<float> medians(groups.size());
    const std::vector<std::size_t> bounds = groupStretches();
    forEach(bounds.size() - 1, [&](std::size_t c) {
        for (std::size_t g = bounds[c]; g < bounds[c + 1]; ++g) medians[g] = groups[g]->medianRt();
    });
    return medians;
}

double Aligner::checkFit() {
    // The medians on the threads, the sum in group order
    const std::vector<float> medians = medianRts();
    // The next pass fits against these medians, unless times change first
    if (holdingTimes) {
        lastMedians = medians;
        lastMediansHold = true;
    }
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
    if (holdingTimes) {
        fit = times;
    } else {
        fit.assign(samples.size(), {});
        for (std::size_t i = 0; i < samples.size(); ++i) {
            std::vector<float>& saved = fit[i];
            saved.reserve(samples[i]->scans.size());
            for (const Scan* scan : samples[i]->scans) saved.push_back(scan->rt);
        }
    }
    peakFit.assign(groups.size(), {});
    for (std::size_t g = 0; g < groups.size(); ++g) {
        peakFit[g].reserve(groups[g]->peaks.size());
        for (const Peak& p : groups[g]->peaks) peakFit[g].push_back(p.rt);
    }
}

void Aligner::restoreFit() {
    diagnostics() << "restoreFit() " << std::endl;
    lastMediansHold = false;
    peaksIndexed = false;
    for (std::size_t i = 0; i < samples.size() && i < fit.size(); ++i) {
        if (holdingTimes) {
            const std::size_t n = std::min(times[i].size(), fit[i].size());
            std::copy(fit[i].begin(), fit[i].begin() + static_cast<std::ptrdiff_t>(n), times[i].begin());
            continue;
        }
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

void Aligner::indexPeaks() {
    std::unordered_map<const mzSample*, std::size_t> sampleIndex;
    for (std::size_t i = 0; i < samples.size(); ++i) sampleIndex.emplace(samples[i], i);
    samplePeaks.assign(samples.size(), {});
    std::vector<std::size_t> lastGroupSeen(samples.size(), static_cast<std::size_t>(-1));
    // The peaks of a group mostly come in sample order: the sample after the
    // previous peak's is tried before the table.
    std::vector<char> ownIndex(samples.size());  // the table's index of the sample (not a repeat)
    for (std::size_t i = 0; i < samples.size(); ++i) ownIndex[i] = sampleIndex[samples[i]] == i;
    copyOf.clear();
    firstPeak.assign(groups.size() + 1, 0);
    std::size_t guess = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& peaks = groups[g]->peaks;
        firstPeak[g] = copyOf.size();
        for (std::size_t k = 0; k < peaks.size(); ++k) {
            std::size_t si;
            if (guess < samples.size() && samples[guess] == peaks[k].sample && ownIndex[guess]) {
                si = guess;
            } else {
                auto it = sampleIndex.find(peaks[k].sample);
                if (it == sampleIndex.end()) {
                    copyOf.emplace_back(kNoSample, 0);
                    continue;
                }
                si = it->second;
            }
            guess = si + 1;
            const bool first = lastGroupSeen[si] != g;
            lastGroupSeen[si] = g;
            copyOf.emplace_back(static_cast<std::uint32_t>(si), static_cast<std::uint32_t>(samplePeaks[si].size()));
            samplePeaks[si].push_back({g, k, first, peaks[k].rt, peaks[k].quality});
        }
    }
    firstPeak[groups.size()] = copyOf.size();
    peaksIndexed = true;
}

void Aligner::polyFitAlignment() {
    if (groups.size() < 2) return;
    diagnostics() << "Align: " << groups.size() << std::endl;

    // Reference times and the peaks of each sample, built once per pass: every
    // sample is fitted against the same medians, and no peak search runs
    // inside the sample loop.
    const std::vector<float> medians = lastMediansHold ? std::move(lastMedians) : medianRts();
    // The fits move the peaks: the medians no longer hold
    lastMediansHold = false;
    // The peaks of each sample, copied: once per pass, or once for all the
    // passes of doAlignment, where the copies follow the peaks (the fits
    // change both alike) until restoreFit
    if (!holdingTimes || !peaksIndexed) indexPeaks();

    // Each sample is fitted on its own and changes only its own scans and
    // peaks: the samples are fitted on the threads, and the messages of each
    // are written in sample order afterwards.
    const int degree = polynomialDegree;
    // Called on its own, a pass works on the scans' own times
    const bool own = !holdingTimes;
    if (own) takeScanTimes();
    // Whatever else a fit reports joins the messages of its sample.
    std::ostream& out = diagnostics();
    std::vector<HeldDiagnostics> messages;
    messages.reserve(samples.size());
    for (std::size_t si = 0; si < samples.size(); ++si) messages.emplace_back(out);
    std::vector<char> applied(samples.size(), 0);
    forEach(samples.size(), [&](std::size_t si) {
        DiagnosticsScope scope(messages[si].stream());
        applied[si] = fitSample(si, samplePeaks[si], medians, degree, messages[si].stream());
    });
    for (HeldDiagnostics& text : messages) text.writeTo(out);

    // The new peak times into the groups, stretch by stretch of groups
    const std::vector<std::size_t> bounds = groupStretches();
    forEach(bounds.size() - 1, [&](std::size_t c) {
        for (std::size_t g = bounds[c]; g < bounds[c + 1]; ++g) {
            auto& peaks = groups[g]->peaks;
            for (std::size_t k = 0; k < peaks.size(); ++k) {
                const auto [si, r] = copyOf[firstPeak[g] + k];
                if (si != kNoSample && applied[si]) peaks[k].rt = samplePeaks[si][r].rt;
            }
        }
    });
    if (own) {
        putScanTimes();
        times.clear();
    }
}

bool Aligner::fitSample(std::size_t si, std::vector<PeakRef>& peakRefs, const std::vector<float>& medians,
                        int degree, std::ostream& log) {
    std::vector<double> x, y;
    std::vector<double> coef(static_cast<std::size_t>(std::max(degree, 0) + 1));
    mzSample* sample = samples[si];
    if (!sample) return false;

    // 1. Pairs (peak rt, group median), at most 30 per whole minute
    StatisticsVector<float> diffs;
    std::unordered_map<int, int> perMinute;
    for (const PeakRef& ref : peakRefs) {
        if (!ref.firstOfSample) continue;
        if (!(ref.rt > 0) || ref.quality < 0.5f) continue;
        if (++perMinute[static_cast<int>(ref.rt)] > 30) continue;
        x.push_back(ref.rt);
        y.push_back(medians[ref.group]);
        diffs.push_back(static_cast<float>(ref.rt - medians[ref.group]));
    }
    const int n = static_cast<int>(x.size());
    if (n == 0) return false;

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
        return false;
    }

    double r1 = 0;
    for (int i = 0; i < n; ++i) r1 += (y[i] - x[i]) * (y[i] - x[i]);

    // 3. Fit y = f(x) over the pairs kept
    sortXY(x.data(), y.data(), n, 1, 0);
    if (!polyFit(n, x.data(), y.data(), degree, coef.data())) {
        log << "\t Can't align.. fit failed for " << sample->sampleName << std::endl;
        return false;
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
        return false;
    }
    if (r1 <= r2) {
        log << sample->sampleName << "Not Aligning :) R2 increased" << std::endl;
        return false;
    }

    // 5. The new scan times must be valid and keep their order
    const double fmin = polyEval(coef.data(), degree, xmin);
    const double fmax = polyEval(coef.data(), degree, xmax);
    if (!(fmin > 0) || !std::isfinite(fmin) || !std::isfinite(fmax)) {
        log << sample->sampleName << " Not Aligning: fit maps the first peak to " << fmin << std::endl;
        return false;
    }
    const TimeMap map{coef.data(), degree, xmin, xmax, fmin, fmax};
    std::vector<float>& scanTimes = times[si];
    std::vector<std::pair<float, float>> mapped;  // (old, new)
    mapped.reserve(scanTimes.size());
    bool usable = true;
    for (const float t : scanTimes) {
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
        return false;
    }

    for (std::size_t j = 0; j < scanTimes.size(); ++j) scanTimes[j] = mapped[j].second;
    for (PeakRef& ref : peakRefs) {
        const float v = ref.rt > 0 ? map(ref.rt) : ref.rt;
        if (ref.rt > 0 && validTime(v)) {
            ref.rt = v;
        } else {
            log << "Polynomial transformed failed! (peak)" << ref.rt << std::endl;
        }
    }
    return true;
}
