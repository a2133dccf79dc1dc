// Grouping the peaks of one m/z slice across samples.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <functional>
#include <memory>
#include <tuple>
#include <unordered_set>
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

// Merged peaks up to which every one is tried for every sample peak
constexpr std::size_t kDirectMatchPeaks = 16;

// The merged peaks of a slice by rt and by start, to find the few a sample
// peak can match without trying them all. A merged peak matches a sample
// peak only when their apexes are within the rt window or their ranges
// overlap; candidates() gives, in index order, every merged peak that meets
// one of the two (and maybe a few more), so the exact test over them picks
// the same peak as over all when ties go to the lower index. It holds only for finite times and ranges that
// do not end before they start: usable() says whether they are.
class MergedPeakFinder {
public:
    void build(const std::vector<Peak>& merged, float maxRtDiff) {
        window = maxRtDiff;
        const std::size_t m = merged.size();
        ok = m > kDirectMatchPeaks && std::isfinite(maxRtDiff);
        for (std::size_t g = 0; ok && g < m; ++g) {
            const Peak& q = merged[g];
            ok = std::isfinite(q.rt) && std::isfinite(q.rtmin) && std::isfinite(q.rtmax) && q.rtmin <= q.rtmax;
        }
        if (!ok) return;
        byRt.resize(m);
        byStart.resize(m);
        for (std::size_t g = 0; g < m; ++g) byRt[g] = byStart[g] = static_cast<unsigned>(g);
        std::sort(byRt.begin(), byRt.end(), [&](unsigned a, unsigned b) { return merged[a].rt < merged[b].rt; });
        std::sort(byStart.begin(), byStart.end(),
                  [&](unsigned a, unsigned b) { return merged[a].rtmin < merged[b].rtmin; });
        rts.resize(m);
        starts.resize(m);
        ends.resize(m);
        latestEnd.resize(m);
        for (std::size_t k = 0; k < m; ++k) {
            rts[k] = merged[byRt[k]].rt;
            starts[k] = merged[byStart[k]].rtmin;
            ends[k] = merged[byStart[k]].rtmax;
            latestEnd[k] = k == 0 ? ends[k] : std::max(latestEnd[k - 1], ends[k]);
        }
    }

    bool usable(const Peak& p) const {
        return ok && std::isfinite(p.rt) && std::isfinite(p.rtmin) && std::isfinite(p.rtmax);
    }

    // Indexes of the merged peaks that may match p (some maybe twice)
    const std::vector<unsigned>& candidates(const Peak& p) {
        found.clear();
        // |p.rt - q.rt| as the match computes it falls as q.rt rises to p.rt
        // and grows after: the apexes within the window are one run in rt order.
        const auto rtFirst = std::partition_point(rts.begin(), rts.end(), [&](float r) { return p.rt - r > window; });
        const auto rtLast = std::partition_point(rtFirst, rts.end(), [&](float r) { return p.rt - r >= -window; });
        for (auto it = rtFirst; it != rtLast; ++it) found.push_back(byRt[static_cast<std::size_t>(it - rts.begin())]);
        // Overlapping ranges start at or before p ends and end at or after p
        // starts: those among the ranges that start in time, latest first,
        // until no earlier range reaches p's start.
        std::size_t k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), p.rtmax) - starts.begin());
        while (k > 0 && latestEnd[k - 1] >= p.rtmin) {
            --k;
            if (ends[k] >= p.rtmin) found.push_back(byStart[k]);
        }
        return found;
    }

private:
    bool ok = false;
    float window = 0;
    std::vector<unsigned> byRt, byStart;  // merged peak indexes by rt, by rtmin
    std::vector<float> rts;               // rt of byRt's peaks
    std::vector<float> starts, ends;      // rtmin and rtmax of byStart's peaks
    std::vector<float> latestEnd;         // the latest rtmax of byStart's peaks up to each
    std::vector<unsigned> found;
};

}  // namespace

std::vector<PeakGroup> EIC::groupPeaks(std::vector<EIC*>& eics, int smoothingWindow, float maxRtDiff,
                                       PeakDetail detail, const std::function<bool(const PeakGroup&)>& keep,
                                       const std::function<bool(const PeakGroup&)>& mayKeep) {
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
            if (mayKeep && !mayKeep(g)) {
                groups.pop_back();
                continue;
            }
            g.groupStatistics();
            if (keep && !keep(g)) groups.pop_back();
        }
        return groups;
    }

    // The merged trace lives only during the grouping: its arrays are kept
    // on the thread for the next slice.
    thread_local EIC mergedTrace;
    EIC* merged = &mergedTrace;
    merged->clear();
    eicMerge(eics, *merged);
    // Only the merged peaks' places, heights and ranks are read.
    merged->getPeakPositions(smoothingWindow, PeakDetail::Placement);
    const std::vector<Peak>& mergedPeaks = merged->peaks;

    const std::size_t m = mergedPeaks.size();

    // Each sample peak's merged peak first (groupNum; -1 for none, with
    // groupOverlap 0); the groups are made after, only for the merged peaks
    // that attracted a peak, then one for each peak that found none.
    thread_local MergedPeakFinder finder;
    finder.build(mergedPeaks, maxRtDiff);
    thread_local std::vector<std::size_t> slotOfMerged;  // the merged peak's group; m for none
    slotOfMerged.assign(m, m);
    // The peaks each merged peak draws: its group gets room for those, not
    // for a peak of every sample (a slice of many samples makes thousands)
    std::vector<std::size_t> drawn(m, 0);
    std::size_t unmatched = 0;
    for (EIC* e : eics) {
        if (e == nullptr) continue;
        for (Peak& p : e->peaks) {
            p.groupNum = -1;
            p.groupOverlap = FLT_MIN;
            // The best score above FLT_MIN wins; of equal scores, the merged
            // peak with the lower index, in whatever order they are tried.
            auto tryMerged = [&](std::size_t g) {
                const Peak& q = mergedPeaks[g];
                const float drt = std::fabs(p.rt - q.rt);
                const float o = matchOverlap(p, q);
                if (!(drt <= maxRtDiff || o >= 0.2f)) return;
                const float score = static_cast<float>(1.0 / (drt + 0.01) + o +
                                                       1.0 / (std::fabs(p.peakIntensity - q.peakIntensity) + 0.01));
                if (score > p.groupOverlap ||
                    (score == p.groupOverlap && p.groupNum >= 0 && static_cast<int>(g) < p.groupNum)) {
                    p.groupNum = static_cast<int>(g);
                    p.groupOverlap = score;
                }
            };
            if (finder.usable(p)) {
                for (unsigned g : finder.candidates(p)) tryMerged(g);
            } else {
                for (std::size_t g = 0; g < m; ++g) tryMerged(g);
            }
            if (p.groupNum >= 0) {
                slotOfMerged[static_cast<std::size_t>(p.groupNum)] = 0;
                ++drawn[static_cast<std::size_t>(p.groupNum)];
            } else {
                p.groupOverlap = 0;
                ++unmatched;
            }
        }
    }

    std::size_t attracting = 0;
    for (std::size_t g = 0; g < m; ++g) attracting += slotOfMerged[g] != m;
    groups.reserve(attracting + unmatched);
    for (std::size_t g = 0; g < m; ++g) {
        if (slotOfMerged[g] == m) continue;
        slotOfMerged[g] = groups.size();
        groups.emplace_back();
        groups.back().groupId = static_cast<int>(g);
        groups.back().peaks.reserve(drawn[g]);
    }
    // A peak of its own numbers its group as if a group stood for every
    // merged peak before it: m plus the groups of its kind so far, plus 2.
    std::size_t ownGroups = 0;
    // A group of a peak alone as it is offered; only its peaks and id change
    thread_local PeakGroup lone;
    for (EIC* e : eics) {
        if (e == nullptr) continue;
        for (const Peak& p : e->peaks) {
            if (p.groupNum >= 0) {
                PeakGroup& target = groups[slotOfMerged[static_cast<std::size_t>(p.groupNum)]];
                target.peaks.push_back(p);
                target.peaks.back().groupNum = target.groupId;
            } else {
                // Most of these are one sample's noise: the group is offered
                // to the caller first (nothing changes it before it would be),
                // and one the caller drops is not made at all
                lone.groupId = static_cast<int>(m + ownGroups) + 2;
                ++ownGroups;
                lone.peaks.clear();
                lone.peaks.push_back(p);
                lone.peaks.back().groupNum = lone.groupId;
                // The group's copy keeps the overlap it had when no match was found.
                lone.peaks.back().groupOverlap = FLT_MIN;
                if (mayKeep && !mayKeep(lone)) continue;
                groups.emplace_back();
                groups.back().groupId = lone.groupId;
                groups.back().peaks.swap(lone.peaks);
            }
        }
    }

    // A group keeps one peak per sample. A sample peak that matched a merged
    // peak only through the overlap of their ranges, and whose apex lies
    // farther than the rt window from the peak its sample keeps there, is a
    // later (or earlier) elution of the same trace: the average trace shows it
    // as no peak of its own where other samples lack it, or where it rides on
    // the tail of a far stronger peak. Such peaks are not dropped: they make
    // groups of their own, one peak per sample, the strongest first.
    std::vector<Peak> displaced;
    // The peaks a group keeps, by EIC: (EIC, rt, position), sorted
    std::vector<std::tuple<const EIC*, float, int>> keptPeaks;
    // The peaks a group leaves out, in their order. A kept peak is the only
    // one kept of its EIC (an EIC has one sample), so it never counts as
    // displaced: only the others are looked at.
    thread_local std::vector<Peak> leftOut;
    // The groups made so far hold one peak per sample after this: reducing
    // them again below would change nothing
    const std::size_t reduced = groups.size();
    for (PeakGroup& group : groups) {
        if (group.peaks.size() < 2) continue;
        group.reduce(&leftOut);
        if (leftOut.empty()) continue;
        keptPeaks.clear();
        for (const Peak& q : group.peaks) keptPeaks.emplace_back(q.eic, q.rt, q.pos);
        std::sort(keptPeaks.begin(), keptPeaks.end(),
                  [](const auto& a, const auto& b) { return std::less<const EIC*>()(std::get<0>(a), std::get<0>(b)); });
        for (Peak& p : leftOut) {
            const auto kept = std::lower_bound(
                keptPeaks.begin(), keptPeaks.end(), p.eic,
                [](const auto& entry, const EIC* e) { return std::less<const EIC*>()(std::get<0>(entry), e); });
            if (kept == keptPeaks.end() || std::get<0>(*kept) != p.eic || std::get<2>(*kept) == p.pos) continue;
            if (std::fabs(p.rt - std::get<1>(*kept)) > maxRtDiff) displaced.push_back(std::move(p));
        }
    }
    if (!displaced.empty()) {
        // The strongest first; a group of displaced peaks takes those within
        // the rt window of its first, one per sample (the strongest of each)
        std::stable_sort(displaced.begin(), displaced.end(),
                         [](const Peak& a, const Peak& b) { return a.peakIntensity > b.peakIntensity; });
        std::vector<char> taken(displaced.size(), 0);
        std::unordered_set<const EIC*> held;
        for (std::size_t i = 0; i < displaced.size(); ++i) {
            if (taken[i]) continue;
            groups.emplace_back();
            PeakGroup& own = groups.back();
            own.groupId = static_cast<int>(m + ownGroups) + 2;
            ++ownGroups;
            const float seedRt = displaced[i].rt;
            held.clear();
            for (std::size_t k = i; k < displaced.size(); ++k) {
                if (taken[k] || std::fabs(displaced[k].rt - seedRt) > maxRtDiff) continue;
                if (!held.insert(displaced[k].eic).second) continue;
                taken[k] = 1;
                own.peaks.push_back(displaced[k]);
                own.peaks.back().groupNum = own.groupId;
            }
        }
    }

    // Groups are completed one at a time, and one the caller will not keep
    // frees its peaks before the next is completed: only the kept ones hold
    // a peak of every sample at once.
    // With the grouping's detail (no overlap fractions) the figures are
    // those of the complete group before its filled-in peaks are copied in:
    // only the groups kept get them.
    thread_local FilledPeaks filled;
    filled.clear();
    filled.defer = detail != PeakDetail::All;
    std::size_t keptCount = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        PeakGroup& group = groups[g];
        if (g >= reduced) group.reduce();
        if (mayKeep && !mayKeep(group)) {
            std::vector<Peak>().swap(group.peaks);
            continue;
        }
        group.addMissingPeaks(eics, detail, &filled);
        if (detail == PeakDetail::All) group.groupStatistics();
        else group.summaryStatisticsWith(filled.peaks, filled.pending);
        if (keep && !keep(group)) {
            std::vector<Peak>().swap(group.peaks);
            continue;
        }
        if (filled.defer) group.takePendingPeaks(filled);
        if (keptCount != g) groups[keptCount] = std::move(group);
        ++keptCount;
    }
    groups.resize(keptCount);
    filled.clear();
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
    // Whether any trace has a point in the bin, empty scans included
    thread_local std::vector<char> landed;
    landed.assign(n, 0);

    const float span = hi - lo;
    const double step = static_cast<double>(span) / static_cast<double>(n);
    for (std::size_t j = 0; j < n; ++j) {
        m->rt[j] = static_cast<float>(lo + step * static_cast<double>(j));
        m->scannum[j] = static_cast<int>(j);
    }

    // With no rt span (one-point traces, equal times) every point falls into bin 0.
    const bool spread = span > 0 && std::isfinite(span);
    const long long last = static_cast<long long>(n) - 1;
    const double lastBin = static_cast<double>(last);
    const double binCount = static_cast<double>(n);
    // A point's bin is its place n (rt - lo) / span, truncated into [0, n - 1].
    // The place is taken as a product with 1 / span, which differs from the
    // quotient by a few units in its last bit: wherever the product lies
    // farther than that from a whole number, the two truncate to the same
    // bin; nearer, and around 0, the quotient decides.
    const double inverse = spread ? 1.0 / static_cast<double>(span) : 0.0;
    constexpr double kProductError = 1e-14;
    float* intensity = m->intensity.data();
    double* sums = mzSum.data();
    int* counts = mzCount.data();
    char* hit = landed.data();
    for (const EIC* e : eics) {
        if (e == nullptr) continue;
        const std::size_t len = std::min(e->intensity.size(), e->rt.size());
        const bool hasMz = e->mz.size() >= len;
        const float* rts = e->rt.data();
        const float* ys = e->intensity.data();
        const float* mzs = e->mz.data();
        for (std::size_t i = 0; i < len; ++i) {
            long long bin = 0;
            if (spread) {
                const double scaled = binCount * (rts[i] - lo);
                const double place = scaled * inverse;
                const double error = std::fabs(place) * kProductError;
                if (place - error >= lastBin) {
                    bin = last;
                } else if (place - error > 0 && place + error < lastBin &&
                           static_cast<long long>(place - error) == static_cast<long long>(place + error)) {
                    bin = static_cast<long long>(place - error);
                } else {
                    const double x = scaled / span;
                    if (x >= lastBin) bin = last;
                    else if (x > 0) bin = static_cast<long long>(x);
                }
            }
            const std::size_t at = static_cast<std::size_t>(bin);
            hit[at] = 1;
            // Points of empty scans add nothing to any bin.
            const float y = ys[i];
            if (y > 0) intensity[at] += y;
            if (hasMz && mzs[i] > 0) {
                sums[at] += mzs[i];
                ++counts[at];
            }
        }
    }

    double total = 0;
    const float count = static_cast<float>(present);
    for (std::size_t j = 0; j < n; ++j) {
        m->intensity[j] /= count;
        m->mz[j] = mzCount[j] > 0 ? static_cast<float>(mzSum[j] / mzCount[j]) : 0.0f;
    }
    // The bins are a little narrower than the scans, so now and then a bin
    // falls between two scans of every trace and no point lands in it: such a
    // gap is no dip in the signal (at the top of a peak it would split the
    // peak in two), and it takes the values of the line between the bins on
    // either side.
    std::size_t before = n;  // the last bin so far that a point landed in
    for (std::size_t j = 0; j < n; ++j) {
        if (!landed[j]) continue;
        if (before != n && j > before + 1) {
            for (std::size_t k = before + 1; k < j; ++k) {
                const float f = static_cast<float>(k - before) / static_cast<float>(j - before);
                m->intensity[k] = m->intensity[before] + f * (m->intensity[j] - m->intensity[before]);
                if (m->mz[before] > 0 && m->mz[j] > 0) m->mz[k] = m->mz[before] + f * (m->mz[j] - m->mz[before]);
            }
        }
        before = j;
    }
    for (std::size_t j = 0; j < n; ++j) total += m->intensity[j];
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
