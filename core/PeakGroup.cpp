#include "PeakGroup.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Diagnostics.h"
#include "Compound.h"
#include "EIC.h"
#include "mzSample.h"
#include "mzUtils.h"

PeakGroup::PeakGroup(const PeakGroup& o)
    : peaks(o.peaks), children(o.children), srmId(o.srmId), tagString(o.tagString) {
    copyScalars(o);
    adoptChildren();
}

PeakGroup::PeakGroup(PeakGroup&& o) noexcept
    : peaks(std::move(o.peaks)),
      children(std::move(o.children)),
      srmId(std::move(o.srmId)),
      tagString(std::move(o.tagString)) {
    copyScalars(o);
    adoptChildren();
}

PeakGroup& PeakGroup::operator=(const PeakGroup& o) {
    copyFrom(o);
    return *this;
}

PeakGroup& PeakGroup::operator=(PeakGroup&& o) noexcept {
    if (this == &o) return *this;
    // o may be one of our own descendants: take everything out of it before
    // the old children (and with them o) are destroyed.
    std::vector<Peak> newPeaks(std::move(o.peaks));
    std::deque<PeakGroup> newChildren(std::move(o.children));
    std::string newSrmId(std::move(o.srmId));
    std::string newTag(std::move(o.tagString));
    replaceWith(o, newPeaks, newChildren, newSrmId, newTag);
    return *this;
}

PeakGroup::~PeakGroup() { clear(); }

void PeakGroup::copyFrom(const PeakGroup& o) {
    if (this == &o) return;
    // Copy first, then swap in: o stays intact even when it lies in our own subtree.
    std::vector<Peak> newPeaks(o.peaks);
    std::deque<PeakGroup> newChildren(o.children);
    std::string newSrmId(o.srmId);
    std::string newTag(o.tagString);
    replaceWith(o, newPeaks, newChildren, newSrmId, newTag);
}

void PeakGroup::replaceWith(const PeakGroup& o, std::vector<Peak>& newPeaks, std::deque<PeakGroup>& newChildren,
                            std::string& newSrmId, std::string& newTag) {
    PeakGroup* const ownParent = parent;
    const bool fromSubtree = o.parent != nullptr && containsGroup(&o);
    copyScalars(o);
    // A group never becomes its own ancestor by taking a descendant's parent.
    if (fromSubtree) parent = ownParent;
    srmId.swap(newSrmId);
    tagString.swap(newTag);
    peaks.swap(newPeaks);
    children.swap(newChildren);
    adoptChildren();
}

void PeakGroup::copyScalars(const PeakGroup& o) {
    parent = o.parent;
    compound = o.compound;
    label = o.label;
    groupId = o.groupId;
    metaGroupId = o.metaGroupId;
    maxIntensity = o.maxIntensity;
    meanRt = o.meanRt;
    meanMz = o.meanMz;
    nonZeroCount = o.nonZeroCount;
    expectedAbundance = o.expectedAbundance;
    isotopeIndex = o.isotopeIndex;
    minRt = o.minRt;
    maxRt = o.maxRt;
    minMz = o.minMz;
    maxMz = o.maxMz;
    blankMax = o.blankMax;
    blankMean = o.blankMean;
    blankSampleCount = o.blankSampleCount;
    sampleCount = o.sampleCount;
    sampleMean = o.sampleMean;
    sampleMax = o.sampleMax;
    maxNoNoiseObs = o.maxNoNoiseObs;
    maxQuality = o.maxQuality;
    maxPeakFracionalArea = o.maxPeakFracionalArea;
    maxSignalBaselineRatio = o.maxSignalBaselineRatio;
    goodPeakCount = o.goodPeakCount;
    expectedRtDiff = o.expectedRtDiff;
    groupRank = o.groupRank;
    changeFoldRatio = o.changeFoldRatio;
    changePValue = o.changePValue;
    type = o.type;
}

void PeakGroup::adoptChildren() {
    for (PeakGroup& child : children) child.parent = this;
}

bool PeakGroup::containsGroup(const PeakGroup* g) const {
    for (const PeakGroup& child : children)
        if (&child == g || child.containsGroup(g)) return true;
    return false;
}

void PeakGroup::clear() {
    peaks.clear();
    children.clear();
    meanMz = 0;
    groupRank = 2147483647;
}

void PeakGroup::clearPeaks() { peaks.clear(); }

void PeakGroup::deleteChildren() { children.clear(); }

bool PeakGroup::deleteChild(PeakGroup* child) {
    if (child == nullptr) return false;
    for (PeakGroup& c : children) {
        if (&c != child) continue;
        const void* address = &c;
        diagnostics() << address << ' ' << address << '\n';
        diagnostics() << address << ' ' << address << '\n';
        diagnostics() << "deleteChild: setting child to empty";
        c.clear();
        return true;
    }
    return false;
}

void PeakGroup::detachEICs() {
    for (Peak& p : peaks) p.eic = nullptr;
    for (PeakGroup& child : children) child.detachEICs();
}

void PeakGroup::groupStatistics() {
    summaryStatistics();
    computeOverlapFractions();
}

// The summary statistics of g over the peaks `each` hands over, in order
template <typename Each>
static void summarise(PeakGroup& g, bool none, const Each& each) {
    g.maxIntensity = 0;
    g.nonZeroCount = 0;
    g.blankMax = 0;
    g.blankSampleCount = 0;
    g.sampleCount = 0;
    g.sampleMean = 0;
    g.sampleMax = 0;
    g.maxNoNoiseObs = 0;
    g.minRt = g.maxRt = 0;
    g.minMz = g.maxMz = 0;
    g.maxPeakFracionalArea = 0;
    g.maxQuality = 0;
    g.goodPeakCount = 0;
    g.maxSignalBaselineRatio = 0;
    if (none) return;

    double rtSum = 0, mzSum = 0;
    int counted = 0;
    float highest = 0;
    each([&](const Peak& p) {
        if (p.pos != 0) {
            rtSum += p.rt;
            mzSum += p.baseMz;
            ++counted;
        }
        if (p.peakIntensity > 0) ++g.nonZeroCount;
        if (p.peakIntensity > highest) {
            highest = p.peakIntensity;
            g.meanRt = p.rt;
            g.meanMz = p.baseMz;
        }
        g.maxNoNoiseObs = std::max(g.maxNoNoiseObs, p.noNoiseObs);
        // A bound of exactly 0 counts as not yet set.
        if (g.minRt == 0 || p.rtmin < g.minRt) g.minRt = p.rtmin;
        if (g.maxRt == 0 || p.rtmax > g.maxRt) g.maxRt = p.rtmax;
        if (g.minMz == 0 || p.mzmin < g.minMz) g.minMz = p.mzmin;
        if (g.maxMz == 0 || p.mzmax > g.maxMz) g.maxMz = p.mzmax;
        g.maxPeakFracionalArea = std::max(g.maxPeakFracionalArea, p.peakAreaFractional);
        g.maxQuality = std::max(g.maxQuality, p.quality);
        g.maxSignalBaselineRatio = std::max(g.maxSignalBaselineRatio, p.signalBaselineRatio);
        if (p.quality > 0.5f) ++g.goodPeakCount;
        if (p.fromBlankSample) {
            ++g.blankSampleCount;
            g.blankMax = std::max(g.blankMax, p.peakIntensity);
        } else {
            g.sampleMean += p.peakIntensity;
            ++g.sampleCount;
            g.sampleMax = std::max(g.sampleMax, p.peakIntensity);
        }
    });
    g.maxIntensity = highest;
    if (g.sampleCount > 0) g.sampleMean /= static_cast<float>(g.sampleCount);
    if (counted > 0) {
        g.meanRt = static_cast<float>(rtSum / counted);
        g.meanMz = static_cast<float>(mzSum / counted);
    }
}

void PeakGroup::summaryStatistics() {
    summarise(*this, peaks.empty(), [this](const auto& take) {
        for (const Peak& p : peaks) take(p);
    });
}

void PeakGroup::takePendingPeaks(FilledPeaks& filled) {
    peaks.reserve(peaks.size() + filled.pending.size());
    for (std::size_t k : filled.pending) {
        peaks.push_back(filled.peaks[k]);
        peaks.back().groupNum = groupId;
    }
    filled.pending.clear();
}

void PeakGroup::summaryStatisticsWith(const std::vector<Peak>& more, const std::vector<std::size_t>& which) {
    summarise(*this, peaks.empty() && which.empty(), [&](const auto& take) {
        for (const Peak& p : peaks) take(p);
        for (std::size_t k : which) take(more[k]);
    });
}

// Overlap of two rt ranges: 0 when disjoint, 1 when one lies inside the other,
// else intersection length over union length.
static float rangeOverlap(float amin, float amax, float bmin, float bmax) {
    if (amin > bmax || bmin > amax) return 0;
    if ((amin >= bmin && amax <= bmax) || (bmin >= amin && bmax <= amax)) return 1;
    const float inter = std::min(amax, bmax) - std::max(amin, bmin);
    const float uni = std::max(amax, bmax) - std::min(amin, bmin);
    return uni > 0 ? inter / uni : 0;
}

void PeakGroup::computeOverlapFractions() {
    const std::size_t n = peaks.size();
    for (Peak& p : peaks) p.groupOverlapFrac = 0;
    // A peak overlaps itself fully, which adds log(1) = +0: one peak keeps 0.
    if (n < 2) return;
    // The bounds side by side; each pair's log is taken once and added to
    // both peaks' sums, every sum taking its terms in the order of the peaks.
    thread_local std::vector<float> starts, ends, sums;
    starts.resize(n);
    ends.resize(n);
    sums.assign(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        starts[i] = peaks[i].rtmin;
        ends[i] = peaks[i].rtmax;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const float a = starts[i], b = ends[i];
        float sum = sums[i];
        for (std::size_t j = i + 1; j < n; ++j) {
            const float x = rangeOverlap(a, b, starts[j], ends[j]);
            // A full overlap adds log(1) = +0, which leaves every sum as it is
            // (a sum of logs of overlaps up to 1 is never -0).
            if (x > 0 && x != 1) {
                const float l = std::log(x);
                sum += l;
                sums[j] += l;
            }
        }
        sums[i] = sum;
    }
    for (std::size_t i = 0; i < n; ++i) peaks[i].groupOverlapFrac = sums[i] / static_cast<float>(n);
}

// Hands term(x) every partial overlap x of peak k with another peak of the
// list, in the order computeOverlapFractions adds them to peak k: by the
// position of the other peak, each pair's bounds in the order of the peaks
template <typename Term>
static void forEachPartialOverlap(const std::vector<Peak>& peaks, std::size_t k, Term term) {
    const float a = peaks[k].rtmin, b = peaks[k].rtmax;
    for (std::size_t j = 0; j < peaks.size(); ++j) {
        if (j == k) continue;
        const float x = j < k ? rangeOverlap(peaks[j].rtmin, peaks[j].rtmax, a, b)
                              : rangeOverlap(a, b, peaks[j].rtmin, peaks[j].rtmax);
        if (x > 0 && x != 1) term(x);
    }
}

float PeakGroup::overlapFractionOf(std::size_t k) const {
    const std::size_t n = peaks.size();
    if (k >= n || n < 2) return 0;
    float sum = 0;
    forEachPartialOverlap(peaks, k, [&sum](float x) { sum += std::log(x); });
    return sum / static_cast<float>(n);
}

float PeakGroup::overlapFractionLimit(std::size_t k) const {
    const std::size_t n = peaks.size();
    if (k >= n || n < 2) return 0;
    double below = 0;  // the sum of x - 1 over the terms the fraction takes
    forEachPartialOverlap(peaks, k, [&below](float x) { below += static_cast<double>(x) - 1.0; });
    // Each log and each float addition may land nearer 0 by a few parts in
    // 2^24 of the sum's size
    const double room = 2e-7 * static_cast<double>(n + 8);
    if (!(room < 0.5)) return 0;
    const double limit = below / static_cast<double>(n) * (1.0 - room);
    return limit < 0 ? static_cast<float>(limit) : 0.0f;
}

void PeakGroup::peakBounds(std::vector<float>& starts, std::vector<float>& ends) const {
    starts.resize(peaks.size());
    ends.resize(peaks.size());
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        starts[k] = peaks[k].rtmin;
        ends[k] = peaks[k].rtmax;
    }
}

bool PeakGroup::overlapFractionRange(std::size_t k, float& low, float& high) const {
    thread_local std::vector<float> starts, ends;
    peakBounds(starts, ends);
    return overlapFractionRange(starts, ends, k, low, high);
}

namespace {

// A Fenwick tree of counts and sums of starts and ends, by rank
struct RangeSums {
    struct Node {
        double count = 0, starts = 0, ends = 0;
    };
    std::vector<Node> nodes;
    void reset(std::size_t n) { nodes.assign(n + 1, Node{}); }
    void add(std::size_t rank, double a, double b) {
        for (std::size_t i = rank + 1; i < nodes.size(); i += i & (~i + 1)) {
            nodes[i].count += 1;
            nodes[i].starts += a;
            nodes[i].ends += b;
        }
    }
    // Sums over the ranks below `rank`
    Node below(std::size_t rank) const {
        Node sum;
        for (std::size_t i = rank; i > 0; i -= i & (~i + 1)) {
            sum.count += nodes[i].count;
            sum.starts += nodes[i].starts;
            sum.ends += nodes[i].ends;
        }
        return sum;
    }
};

// A time and the peak it belongs to
using Stamp = std::pair<float, unsigned>;

// Sweeps the peaks in `order` (by one bound, groups of equal bounds at a
// time), each asked against those before it of a strictly earlier (or later)
// bound: the tree holds them by the rank of their other bound, in `ranks`,
// and is asked for those whose other bound lies strictly inside the peak.
template <typename Visit>
void sweepCrossings(const std::vector<Stamp>& order, const std::vector<float>& ranks, const std::vector<float>& starts,
                    const std::vector<float>& ends, const std::vector<std::size_t>& rankOf, RangeSums& sums,
                    Visit visit) {
    const std::size_t n = order.size();
    sums.reset(n);
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j < n && order[j].first == order[i].first) ++j;
        for (std::size_t t = i; t < j; ++t) {
            const unsigned k = order[t].second;
            const std::size_t from =
                static_cast<std::size_t>(std::upper_bound(ranks.begin(), ranks.end(), starts[k]) - ranks.begin());
            const std::size_t to =
                static_cast<std::size_t>(std::lower_bound(ranks.begin(), ranks.end(), ends[k]) - ranks.begin());
            if (from >= to) continue;
            const RangeSums::Node high = sums.below(to), low = sums.below(from);
            const double c = high.count - low.count;
            if (c <= 0) continue;
            visit(k, c, high.starts - low.starts, high.ends - low.ends,
                  high.starts + low.starts + high.ends + low.ends);
        }
        for (std::size_t t = i; t < j; ++t) {
            const unsigned k = order[t].second;
            sums.add(rankOf[k], starts[k], ends[k]);
        }
        i = j;
    }
}

}  // namespace

void PeakGroup::overlapFractionLimits(std::vector<float>& limits) const {
    const std::size_t n = peaks.size();
    limits.assign(n, 0.0f);
    if (n < 2) return;
    const double room = 2e-7 * static_cast<double>(n + 8);
    if (!(room < 0.5)) return;
    thread_local std::vector<float> starts, ends, sortedStarts, sortedEnds;
    starts.resize(n);
    ends.resize(n);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t k = 0; k < n; ++k) {
        const Peak& p = peaks[k];
        if (!std::isfinite(p.rtmin) || !std::isfinite(p.rtmax) || p.rtmin < 0 || p.rtmin > p.rtmax) return;
        starts[k] = p.rtmin;
        ends[k] = p.rtmax;
        lo = std::min(lo, static_cast<double>(p.rtmin));
        hi = std::max(hi, static_cast<double>(p.rtmax));
    }
    // Only the pairs whose ranges cross strictly (one starts before the
    // other, and ends inside it) are counted: each has an overlap x in (0, 1)
    // and adds x - 1 = -(|a - a'| + |b - b'|) / union to the sum that
    // overlapFractionLimit takes; leaving pairs out only raises the sum. The
    // union of a pair reaching to the left of peak k ends at k's end and
    // starts at lo at the earliest; of a pair reaching to the right, it
    // starts at k's start and ends at hi at the latest.
    thread_local std::vector<Stamp> byStart, byEnd;
    thread_local std::vector<std::size_t> startRank, endRank;
    thread_local std::vector<double> left, right, crossing, scale;
    byStart.resize(n);
    byEnd.resize(n);
    for (unsigned k = 0; k < n; ++k) {
        byStart[k] = {starts[k], k};
        byEnd[k] = {ends[k], k};
    }
    std::sort(byStart.begin(), byStart.end());
    std::sort(byEnd.begin(), byEnd.end());
    sortedStarts.resize(n);
    sortedEnds.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        sortedStarts[i] = byStart[i].first;
        sortedEnds[i] = byEnd[i].first;
    }
    // Each peak's rank among the starts and among the ends (the first of equal values)
    startRank.resize(n);
    endRank.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        startRank[byStart[i].second] = i > 0 && byStart[i - 1].first == byStart[i].first ? startRank[byStart[i - 1].second] : i;
        endRank[byEnd[i].second] = i > 0 && byEnd[i - 1].first == byEnd[i].first ? endRank[byEnd[i - 1].second] : i;
    }
    left.assign(n, 0);
    right.assign(n, 0);
    crossing.assign(n, 0);
    scale.assign(n, 0);
    thread_local RangeSums sums;

    // Reaching in from the left of k: a' < a < b' < b. The peaks by start,
    // the tree by end rank, asked for the ends strictly inside (a, b).
    sweepCrossings(byStart, sortedEnds, starts, ends, endRank, sums,
                   [&](unsigned k, double c, double sa, double sb, double size) {
                       const double a = starts[k], b = ends[k];
                       left[k] = c * (a + b) - sa - sb;
                       crossing[k] += c;
                       scale[k] += c * (a + b) + size;
                   });
    // Reaching out to the right of k: a < a' < b < b'. The peaks by end,
    // latest first, the tree by start rank, asked for the starts strictly
    // inside (a, b).
    std::reverse(byEnd.begin(), byEnd.end());
    sweepCrossings(byEnd, sortedStarts, starts, ends, startRank, sums,
                   [&](unsigned k, double c, double sa, double sb, double size) {
                       const double a = starts[k], b = ends[k];
                       right[k] = sa + sb - c * (a + b);
                       crossing[k] += c;
                       scale[k] += c * (a + b) + size;
                   });

    for (std::size_t k = 0; k < n; ++k) {
        if (crossing[k] <= 0) continue;
        const double a = starts[k], b = ends[k];
        // Each distance sum (of times of 0 or more) may be off by a few parts
        // in 2^52 of the values summed for each term, each float overlap by
        // a few parts in 2^24
        const double slack = 4e-16 * static_cast<double>(n + 8) * scale[k];
        double below = 0;
        if (left[k] > slack) below -= (left[k] - slack) / (b - lo);
        if (right[k] > slack) below -= (right[k] - slack) / (hi - a);
        below += 1e-6 * crossing[k];
        const double limit = below / static_cast<double>(n) * (1.0 - room);
        limits[k] = limit < 0 ? static_cast<float>(limit) : 0.0f;
    }
}

void PeakGroup::updateQuality() {
    maxQuality = 0;
    goodPeakCount = 0;
    for (const Peak& p : peaks) {
        if (p.quality > maxQuality) maxQuality = p.quality;
        if (p.quality > 0.5f) ++goodPeakCount;
    }
}

int PeakGroup::computeBlankMean(const std::vector<EIC*>& eics) {
    if (peaks.empty()) return 0;
    float lo = peaks.front().rtmin, hi = peaks.front().rtmax;
    for (const Peak& p : peaks) {
        lo = std::min(lo, p.rtmin);
        hi = std::max(hi, p.rtmax);
    }
    lo -= 0.25f;
    hi += 0.25f;

    double sum = 0;
    int count = 0;
    for (const EIC* e : eics) {
        if (e == nullptr) continue;
        if (e->sample != nullptr && !e->sample->isBlank) continue;
        const std::size_t n = std::min(e->rt.size(), e->intensity.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (e->rt[i] >= lo && e->rt[i] <= hi && e->intensity[i] > 0) {
                sum += e->intensity[i];
                ++count;
            }
        }
    }
    blankMean = count > 0 ? static_cast<float>(sum / count) : 0.0f;
    return count;
}

namespace {
// Windows of one EIC walked back for a maximum before the EIC gets a table
// of them (a walk visits a few points, the table every point once)
constexpr unsigned kWalksBeforeTable = 24;
}  // namespace

void PeakGroup::addMissingPeaks(const std::vector<EIC*>& eics, PeakDetail detail, FilledPeaks* filled) {
    const bool deferred = filled != nullptr && filled->defer;
    if (deferred) filled->pending.clear();
    if (peaks.empty() || peaks.size() >= eics.size()) return;

    float lo = peaks.front().rtmin, hi = peaks.front().rtmax;
    for (const Peak& p : peaks) {
        lo = std::min(lo, p.rtmin);
        hi = std::max(hi, p.rtmax);
    }
    // The EICs that already have a peak here: with `filled`, their places
    // are marked (the EICs' places found once for the whole list); without,
    // they are sorted for binary search.
    thread_local std::vector<const EIC*> present;
    present.clear();
    unsigned stamp = 0;
    if (filled != nullptr) {
        if (filled->places.size() != eics.size()) {
            filled->places.clear();
            for (std::size_t place = 0; place < eics.size(); ++place) filled->places.emplace_back(eics[place], place);
            std::sort(filled->places.begin(), filled->places.end(), [](const auto& a, const auto& b) {
                return std::less<const EIC*>()(a.first, b.first);
            });
            filled->presentIn.assign(eics.size(), 0u);
            filled->groupsAsked = 0;
        }
        stamp = ++filled->groupsAsked;
        const auto& places = filled->places;
        for (const Peak& p : peaks) {
            if (p.eic == nullptr) continue;
            auto at = std::lower_bound(places.begin(), places.end(), p.eic, [](const auto& entry, const EIC* e) {
                return std::less<const EIC*>()(entry.first, e);
            });
            for (; at != places.end() && at->first == p.eic; ++at) filled->presentIn[at->second] = stamp;
        }
    } else {
        for (const Peak& p : peaks)
            if (p.eic != nullptr) present.push_back(p.eic);
        std::sort(present.begin(), present.end());
    }
    // An EIC listed twice gets one peak: its later listings are passed over
    // (they would find the peak of the first). Most lists have no repeats.
    bool repeats;
    if (filled != nullptr && filled->repeats >= 0) {
        repeats = filled->repeats != 0;
    } else {
        thread_local std::vector<const EIC*> listed;
        listed.assign(eics.begin(), eics.end());
        std::sort(listed.begin(), listed.end());
        repeats = std::adjacent_find(listed.begin(), listed.end(), [](const EIC* a, const EIC* b) {
                      return a == b && a != nullptr;
                  }) != listed.end();
        if (filled != nullptr) filled->repeats = repeats ? 1 : 0;
    }
    thread_local std::unordered_set<const EIC*> seen;
    seen.clear();
    if (!deferred) peaks.reserve(eics.size());
    if (filled != nullptr && filled->atEic.size() < eics.size()) filled->atEic.resize(eics.size());
    if (filled != nullptr && filled->latestMaximum.size() < eics.size()) {
        filled->latestMaximum.resize(eics.size());
        filled->asked.resize(eics.size(), 0);
    }

    for (std::size_t place = 0; place < eics.size(); ++place) {
        EIC* e = eics[place];
        if (e == nullptr || e->spline.empty() || e->intensity.empty()) continue;
        if (filled != nullptr ? filled->presentIn[place] == stamp
                              : std::binary_search(present.begin(), present.end(), e))
            continue;
        if (repeats && !seen.insert(e).second) continue;
        const int n = static_cast<int>(e->intensity.size());
        if (n < 3 || static_cast<int>(e->rt.size()) < n || static_cast<int>(e->spline.size()) < n) continue;
        const bool hasMz = static_cast<int>(e->mz.size()) >= n;

        // Points are in scan order, so the window is found by binary search on rt.
        const auto rtBegin = e->rt.begin();
        const int first = std::max(1, static_cast<int>(std::lower_bound(rtBegin, rtBegin + n, lo) - rtBegin));
        const int last = std::min(n - 2, static_cast<int>(std::upper_bound(rtBegin, rtBegin + n, hi) - rtBegin) - 1);

        // The last qualifying local maximum of the smoothed trace in the window.
        const auto qualifies = [e, hasMz](int i) {
            if (e->intensity[i] == 0) return false;
            if (hasMz && e->mz[i] == 0) return false;
            return e->spline[i] > e->spline[i - 1] && e->spline[i] > e->spline[i + 1];
        };
        int found = -1;
        std::vector<int>* table = nullptr;
        if (filled != nullptr && ++filled->asked[place] > kWalksBeforeTable) table = &filled->latestMaximum[place];
        if (table != nullptr) {
            // The latest qualifying maximum at or before each point, made once
            // for an EIC that many groups of the grouping ask for one
            std::vector<int>& latest = *table;
            if (latest.empty()) {
                latest.assign(static_cast<std::size_t>(n), -1);
                for (int i = 1; i <= n - 2; ++i) latest[i] = qualifies(i) ? i : latest[i - 1];
                latest[n - 1] = latest[n - 2];
            }
            if (last >= first && latest[last] >= first) found = latest[last];
        } else {
            for (int i = last; i >= first; --i) {
                if (qualifies(i)) {
                    found = i;
                    break;
                }
            }
        }
        if (found <= 0 || e->intensity[found] == 0) continue;

        const auto newPeak = [e, found, detail] {
            Peak peak(e, found);
            e->findPeakBounds(peak);
            e->getPeakDetails(peak, detail);
            return peak;
        };
        // The bounds and figures depend on the EIC and the apex alone
        if (filled != nullptr) {
            auto& apexes = filled->atEic[place];
            std::size_t at = filled->peaks.size();
            for (const auto& [apex, index] : apexes)
                if (apex == found) at = index;
            if (at == filled->peaks.size()) {
                apexes.emplace_back(found, at);
                filled->peaks.push_back(newPeak());
            }
            if (deferred) {
                filled->pending.push_back(at);
                continue;
            }
            peaks.push_back(filled->peaks[at]);
        } else {
            peaks.push_back(newPeak());
        }
        peaks.back().groupNum = groupId;
    }
}

namespace {
// Peaks of a group up to which the samples are told apart by a direct search
constexpr std::size_t kDirectSearchPeaks = 64;
}  // namespace

void PeakGroup::reduce(std::vector<Peak>* dropped) {
    if (dropped != nullptr) dropped->clear();
    if (peaks.size() < 2) return;

    double weight = 1;
    double weightedRt = 0;
    for (const Peak& p : peaks) {
        weight += p.peakIntensity;
        weightedRt += static_cast<double>(p.rt) * p.peakIntensity;
    }
    const double t = weightedRt / weight;

    // One candidate per sample, samples in order of first appearance.
    // A short list is searched directly, a long one through a table.
    std::vector<std::size_t> best;
    best.reserve(peaks.size());
    std::unordered_map<const mzSample*, std::size_t> slotOfSample;
    const bool table = peaks.size() > kDirectSearchPeaks;
    if (table) slotOfSample.reserve(peaks.size() * 2);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        std::size_t slot = best.size();
        if (table) {
            const auto found = slotOfSample.find(peaks[i].sample);
            if (found != slotOfSample.end()) slot = found->second;
        } else {
            for (std::size_t k = 0; k < best.size(); ++k)
                if (peaks[best[k]].sample == peaks[i].sample) {
                    slot = k;
                    break;
                }
        }
        if (slot == best.size()) {
            if (table) slotOfSample.emplace(peaks[i].sample, best.size());
            best.push_back(i);
            continue;
        }
        const Peak& candidate = peaks[best[slot]];
        if (std::fabs(peaks[i].rt - t) < std::fabs(candidate.rt - t)) best[slot] = i;
    }
    if (best.size() == peaks.size()) {
        for (Peak& p : peaks) p.groupNum = groupId;
        return;
    }
    std::vector<Peak> kept;
    kept.reserve(best.size());
    for (std::size_t i : best) {
        kept.push_back(peaks[i]);
        kept.back().groupNum = groupId;
    }
    if (dropped != nullptr) {
        thread_local std::vector<char> chosen;
        chosen.assign(peaks.size(), 0);
        for (std::size_t i : best) chosen[i] = 1;
        dropped->reserve(peaks.size() - best.size());
        for (std::size_t i = 0; i < peaks.size(); ++i)
            if (!chosen[i]) dropped->push_back(std::move(peaks[i]));
    }
    peaks.swap(kept);
}

void PeakGroup::reorderSamples() {
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const Peak& a, const Peak& b) { return a.peakIntensity > b.peakIntensity; });
    for (std::size_t i = 0; i < peaks.size(); ++i)
        if (peaks[i].sample != nullptr) peaks[i].sample->sampleOrder = static_cast<int>(i);
}

Peak* PeakGroup::getPeak(mzSample* sample) {
    if (sample == nullptr) return nullptr;
    for (Peak& p : peaks)
        if (p.sample == sample) return &p;
    return nullptr;
}

float PeakGroup::medianRt() const {
    if (peaks.empty()) return 0;
    std::vector<float> rts;
    rts.reserve(peaks.size());
    for (const Peak& p : peaks) rts.push_back(p.rt);
    return mzUtils::median(std::move(rts));
}

static float quantityOf(const Peak& p, PeakGroup::QType type) {
    switch (type) {
    case PeakGroup::Area: return p.peakAreaCorrected;
    case PeakGroup::Height: return p.peakIntensity;
    case PeakGroup::RetentionTime: return p.rt;
    case PeakGroup::Quality: return p.quality;
    case PeakGroup::SNRatio: return p.signalBaselineRatio;
    case PeakGroup::AreaTop:
    default: return p.peakAreaTop;
    }
}

std::vector<float> PeakGroup::getOrderedIntensityVector(const std::vector<mzSample*>& samples, QType type) const {
    if (samples.empty()) return {};
    std::vector<float> values(samples.size(), 0.0f);
    std::unordered_map<const mzSample*, std::size_t> slot;
    slot.reserve(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) slot[samples[i]] = i;  // a repeated sample keeps its last slot

    for (const Peak& p : peaks) {
        const auto found = slot.find(p.sample);
        if (found == slot.end()) continue;
        // Intensities were scaled by the sample's normalisation constant when
        // the EIC was extracted; they are not scaled a second time here.
        const float v = quantityOf(p, type);
        if (v > values[found->second]) values[found->second] = v;
    }
    return values;
}

std::string PeakGroup::getName() const {
    std::string name;
    if (compound != nullptr) name = compound->name;
    if (!tagString.empty()) name += " | " + tagString;
    if (!srmId.empty()) name += " | " + srmId;
    if (name.empty()) name = mzUtils::integer2string(groupId);
    return name;
}

void PeakGroup::summary() const {
    diagnostics() << tagString << '\n';
    diagnostics() << "\tmeanRt=" << meanRt << '\n'
                  << "\tmeanMz=" << meanMz << '\n'
                  << "\tgoodPeakCount=" << goodPeakCount << '\n'
                  << "\tmaxQuality=" << maxQuality << '\n'
                  << "\tmaxNoNoiseObs=" << maxNoNoiseObs << '\n'
                  << "\tsampleCount=" << sampleCount << '\n'
                  << "\tmaxSignalBaselineRatio=" << maxSignalBaselineRatio << '\n'
                  << "\tmaxPeakFracionalArea=" << maxPeakFracionalArea << '\n'
                  << "\tblankMean=" << blankMean << '\n'
                  << "\tsampleMean=" << sampleMean << '\n'
                  << "\tmaxIntensity=" << maxIntensity << '\n'
                  << '\n';
    for (const Peak& p : peaks) {
        diagnostics() << "\t\t"
                      << "Q:" << p.quality << " pAf:" << p.peakAreaFractional << " noNf" << p.noNoiseFraction
                      << " noObs:" << p.noNoiseObs << " w:" << p.width << " sn:" << p.signalBaselineRatio
                      << " ovp:" << p.groupOverlapFrac << '\n';
    }
    for (const PeakGroup& child : children) child.summary();
}
