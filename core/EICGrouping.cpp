// Grouping the peaks of one m/z slice across samples.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "EIC.h"
#include "Peak.h"
#include "PeakGroup.h"

namespace {

// Overlap of a sample peak's rt range p with a merged peak's range q:
// 0 when apart, 1 when one holds the other, else intersection over union.
float matchOverlap(const Peak& p, const Peak& q) {
    if ((q.rtmin < p.rtmin && q.rtmax < p.rtmin) || (q.rtmin > p.rtmax && q.rtmax > p.rtmax)) return 0;
    if ((q.rtmin >= p.rtmin && q.rtmax <= p.rtmax) || (p.rtmin >= q.rtmin && p.rtmax <= q.rtmax)) return 1;
    if (q.rtmin < p.rtmin) {
        // q starts before p and ends inside it
        const float uni = p.rtmax - q.rtmin;
        return uni != 0 ? std::fabs((p.rtmin - q.rtmax) / uni) : 0.0f;
    }
    // q starts inside p and ends after it
    const float uni = q.rtmax - p.rtmin;
    return uni != 0 ? std::fabs((p.rtmax - q.rtmin) / uni) : 0.0f;
}

}  // namespace

std::vector<PeakGroup> EIC::groupPeaks(std::vector<EIC*>& eics, int smoothingWindow, float maxRtDiff) {
    std::vector<PeakGroup> groups;

    if (eics.size() == 1) {
        EIC* only = eics.front();
        if (only == nullptr) return groups;
        groups.reserve(only->peaks.size());
        for (std::size_t i = 0; i < only->peaks.size(); ++i) {
            groups.emplace_back();
            PeakGroup& g = groups.back();
            g.groupId = static_cast<int>(i);
            g.peaks.push_back(only->peaks[i]);
            g.peaks.back().groupNum = static_cast<int>(i);
            g.groupStatistics();
        }
        return groups;
    }

    // The merged trace lives only during the grouping: its arrays are kept
    // on the thread for the next slice.
    thread_local EIC mergedTrace;
    EIC* merged = &mergedTrace;
    merged->clear();
    eicMerge(eics, *merged);
    merged->getPeakPositions(smoothingWindow);
    const std::vector<Peak>& mergedPeaks = merged->peaks;

    std::size_t samplePeaks = 0;
    for (const EIC* e : eics)
        if (e != nullptr) samplePeaks += e->peaks.size();
    groups.reserve(mergedPeaks.size() + samplePeaks);
    for (std::size_t g = 0; g < mergedPeaks.size(); ++g) {
        groups.emplace_back();
        groups.back().groupId = static_cast<int>(g);
        groups.back().peaks.reserve(eics.size());
    }

    for (EIC* e : eics) {
        if (e == nullptr) continue;
        for (Peak& p : e->peaks) {
            p.groupNum = -1;
            p.groupOverlap = FLT_MIN;
            for (std::size_t g = 0; g < mergedPeaks.size(); ++g) {
                const Peak& q = mergedPeaks[g];
                const float drt = std::fabs(p.rt - q.rt);
                const float o = matchOverlap(p, q);
                if (!(drt <= maxRtDiff || o >= 0.2f)) continue;
                const float score = static_cast<float>(1.0 / (drt + 0.01) + o +
                                                       1.0 / (std::fabs(p.peakIntensity - q.peakIntensity) + 0.01));
                // Strictly greater: on a tie the merged peak with the lower index stays.
                if (score > p.groupOverlap) {
                    p.groupNum = static_cast<int>(g);
                    p.groupOverlap = score;
                }
            }
            if (p.groupNum >= 0) {
                PeakGroup& target = groups[static_cast<std::size_t>(p.groupNum)];
                target.peaks.push_back(p);
                target.peaks.back().groupNum = target.groupId;
            } else {
                groups.emplace_back();
                PeakGroup& own = groups.back();
                own.groupId = static_cast<int>(groups.size()) + 1;
                own.peaks.push_back(p);
                own.peaks.back().groupNum = own.groupId;
                p.groupOverlap = 0;
            }
        }
    }

    // Drop merged peaks that attracted nothing; finish the others.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].peaks.empty()) continue;
        groups[i].reduce();
        groups[i].addMissingPeaks(eics);
        groups[i].groupStatistics();
        if (kept != i) groups[kept] = std::move(groups[i]);
        ++kept;
    }
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(kept), groups.end());
    return groups;
}

EIC* EIC::eicMerge(const std::vector<EIC*>& eics) {
    EIC* m = new EIC();
    eicMerge(eics, *m);
    return m;
}

void EIC::eicMerge(const std::vector<EIC*>& eics, EIC& merged) {
    EIC* m = &merged;
    std::size_t n = 0;
    std::size_t present = 0;
    float lo = std::numeric_limits<float>::infinity();
    float hi = 0;
    for (const EIC* e : eics) {
        if (e == nullptr) continue;
        ++present;
        const std::size_t len = e->intensity.size();
        if (n < len) n = len + 1;
        lo = std::min(lo, e->rtmin);
        hi = std::max(hi, e->rtmax);
    }
    if (n == 0) return;

    m->rt.resize(n);
    m->scannum.resize(n);
    m->intensity.assign(n, 0.0f);
    m->mz.assign(n, 0.0f);
    thread_local std::vector<double> mzSum;
    thread_local std::vector<int> mzCount;
    mzSum.assign(n, 0.0);
    mzCount.assign(n, 0);

    const float span = hi - lo;
    const double step = static_cast<double>(span) / static_cast<double>(n);
    for (std::size_t j = 0; j < n; ++j) {
        m->rt[j] = static_cast<float>(lo + step * static_cast<double>(j));
        m->scannum[j] = static_cast<int>(j);
    }

    // With no rt span (one-point traces, equal times) every point falls into bin 0.
    const bool spread = span > 0 && std::isfinite(span);
    const long long last = static_cast<long long>(n) - 1;
    for (const EIC* e : eics) {
        if (e == nullptr) continue;
        const std::size_t len = std::min(e->intensity.size(), e->rt.size());
        const bool hasMz = e->mz.size() >= len;
        for (std::size_t i = 0; i < len; ++i) {
            long long bin = 0;
            if (spread) {
                const double x = static_cast<double>(n) * (e->rt[i] - lo) / span;
                if (x >= static_cast<double>(last)) bin = last;
                else if (x > 0) bin = static_cast<long long>(x);
            }
            const float y = e->intensity[i];
            if (y > 0) m->intensity[static_cast<std::size_t>(bin)] += y;
            if (hasMz && e->mz[i] > 0) {
                mzSum[static_cast<std::size_t>(bin)] += e->mz[i];
                ++mzCount[static_cast<std::size_t>(bin)];
            }
        }
    }

    double total = 0;
    const float count = static_cast<float>(present);
    for (std::size_t j = 0; j < n; ++j) {
        m->intensity[j] /= count;
        total += m->intensity[j];
        m->mz[j] = mzCount[j] > 0 ? static_cast<float>(mzSum[j] / mzCount[j]) : 0.0f;
    }
    m->totalIntensity = static_cast<float>(total);
    m->rtmin = lo;
    m->rtmax = hi;
}

void EIC::removeLowRankGroups(std::vector<PeakGroup>& groups, unsigned int limit) {
    if (groups.size() < limit) return;
    // Stable, so groups of equal intensity keep their order from run to run.
    std::stable_sort(groups.begin(), groups.end(), PeakGroup::compIntensity);
    const std::size_t keep = static_cast<std::size_t>(limit) + 1;
    if (groups.size() > keep) groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(keep), groups.end());
}
