#include "EicIndex.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "EIC.h"
#include "Scan.h"
#include "mzSample.h"

namespace {

// Points per m/z bucket on average, and the most buckets an index makes
constexpr std::size_t kPointsPerBucket = 8;
constexpr std::size_t kMaxBuckets = std::size_t(1) << 24;
// A window holding more than this many points per selected scan is walked
// scan by scan instead: a binary search per scan is then the cheaper way.
constexpr std::size_t kPointsPerScanLimit = 8;

// The m/z values of a scan ascend and are finite
bool orderedFinite(const float* mz, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        if (!std::isfinite(mz[k])) return false;
        if (k > 0 && mz[k] < mz[k - 1]) return false;
    }
    return true;
}

// Slot positions touched by one extraction, kept per thread so that an
// extraction allocates nothing beyond its EIC
thread_local std::vector<std::uint32_t> touchedSlots;

}  // namespace

EicIndex::EicIndex(mzSample* sample, int mslevel) : sample(sample), mslevel(mslevel) {
    if (sample) build();
}

void EicIndex::build() {
    const std::deque<Scan*>& all = sample->scans;
    if (all.empty()) return;
    // The rt window is found by binary search: the scans must ascend in rt.
    float previousRt = -std::numeric_limits<float>::infinity();
    for (const Scan* s : all) {
        if (!s || !(s->rt >= previousRt)) return;
        previousRt = s->rt;
    }
    lastScanRt = all.back()->rt;

    std::size_t total = 0;
    float lowMz = std::numeric_limits<float>::infinity();
    float highMz = -std::numeric_limits<float>::infinity();
    for (const Scan* s : all) {
        if (s->mslevel != mslevel) continue;
        const std::size_t n = std::min(s->mz.size(), s->intensity.size());
        if (!orderedFinite(s->mz.data(), n)) return;
        if (n > 0) {
            lowMz = std::min(lowMz, s->mz.front());
            highMz = std::max(highMz, s->mz[n - 1]);
        }
        total += n;
        scans.push_back(s);
        scanRt.push_back(s->rt);
        scanNumber.push_back(s->scannum);
    }
    if (total >= std::numeric_limits<std::uint32_t>::max() ||
        scans.size() >= std::numeric_limits<std::uint32_t>::max())
        return;

    // Counting sort into m/z buckets in scan order, then a stable sort of
    // each bucket: points of equal m/z stay in scan order, and inside a scan
    // in their own order.
    const std::size_t buckets = std::clamp<std::size_t>(total / kPointsPerBucket, 1, kMaxBuckets);
    bucketLow = total > 0 ? lowMz : 0;
    bucketScale = total > 0 && highMz > lowMz ? static_cast<double>(buckets) / (static_cast<double>(highMz) - lowMz) : 0;
    bucketStart.assign(buckets + 1, 0);
    for (const Scan* s : scans) {
        const std::size_t n = std::min(s->mz.size(), s->intensity.size());
        for (std::size_t k = 0; k < n; ++k) ++bucketStart[bucketOf(s->mz[k]) + 1];
    }
    for (std::size_t b = 0; b < buckets; ++b) bucketStart[b + 1] += bucketStart[b];
    std::vector<std::uint32_t> cursor(bucketStart.begin(), bucketStart.end() - 1);
    points.resize(total);
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const Scan* s = scans[i];
        const std::size_t n = std::min(s->mz.size(), s->intensity.size());
        for (std::size_t k = 0; k < n; ++k) {
            const float mz = s->mz[k];
            points[cursor[bucketOf(mz)]++] = {mz, s->intensity[k], static_cast<std::uint32_t>(i)};
        }
    }
    for (std::size_t b = 0; b < buckets; ++b)
        std::stable_sort(points.begin() + bucketStart[b], points.begin() + bucketStart[b + 1],
                         [](const Point& x, const Point& y) { return x.mz < y.mz; });
    indexed = true;
}

std::size_t EicIndex::bucketOf(float mz) const {
    // Monotone in mz (every step rounds monotonically), so a bucket before
    // another holds only smaller m/z values.
    const double v = (static_cast<double>(mz) - bucketLow) * bucketScale;
    const std::size_t last = bucketStart.size() - 2;
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(last)) return last;
    return static_cast<std::size_t>(v);
}

std::size_t EicIndex::lowerBound(float mz) const {
    const std::size_t b = bucketOf(mz);
    auto first = points.begin() + bucketStart[b], last = points.begin() + bucketStart[b + 1];
    return static_cast<std::size_t>(
        std::partition_point(first, last, [mz](const Point& p) { return p.mz < mz; }) - points.begin());
}

std::size_t EicIndex::upperBound(float mz) const {
    const std::size_t b = bucketOf(mz);
    auto first = points.begin() + bucketStart[b], last = points.begin() + bucketStart[b + 1];
    return static_cast<std::size_t>(
        std::partition_point(first, last, [mz](const Point& p) { return !(mz < p.mz); }) - points.begin());
}

std::size_t EicIndex::memoryBytes() const {
    return scans.capacity() * sizeof(const Scan*) + scanRt.capacity() * sizeof(float) +
           scanNumber.capacity() * sizeof(int) + points.capacity() * sizeof(Point) +
           bucketStart.capacity() * sizeof(std::uint32_t);
}

EIC* EicIndex::getEIC(float mzmin, float mzmax, float rtmin, float rtmax) const {
    if (!indexed) return sample->getEIC(mzmin, mzmax, rtmin, rtmax, mslevel);
    const float askedMzmin = mzmin, askedMzmax = mzmax, askedRtmin = rtmin, askedRtmax = rtmax;
    rtmin = std::max(rtmin, sample->minRt);
    rtmax = std::min(rtmax, sample->maxRt);
    mzmin = std::max(mzmin, sample->minMz);
    mzmax = std::min(mzmax, sample->maxMz);
    // A NaN bound selects by the quirks of the scan walk: let it walk.
    if (std::isnan(rtmin) || std::isnan(rtmax) || std::isnan(mzmin) || std::isnan(mzmax))
        return sample->getEIC(askedMzmin, askedMzmax, askedRtmin, askedRtmax, mslevel);

    EIC* e = new EIC();
    e->sampleName = sample->sampleName;
    e->sample = sample;
    e->mzmin = mzmin;
    e->mzmax = mzmax;

    // Every scan lies before the window: empty, without a message
    if (lastScanRt < rtmin - 0.1f) return e;

    // The level's scans with rtmin <= rt, up to the first whose rt is above rtmax
    const auto rtBegin = scanRt.begin();
    const std::size_t a = static_cast<std::size_t>(
        std::partition_point(rtBegin, scanRt.end(), [rtmin](float rt) { return rt < rtmin; }) - rtBegin);
    const std::size_t b = static_cast<std::size_t>(
        std::partition_point(rtBegin + a, scanRt.end(), [rtmax](float rt) { return !(rt > rtmax); }) - rtBegin);
    const std::size_t count = b - a;

    if (count > 0) {
        e->scannum.assign(scanNumber.begin() + a, scanNumber.begin() + b);
        e->rt.assign(scanRt.begin() + a, scanRt.begin() + b);
        e->intensity.assign(count, 0.0f);
        e->mz.assign(count, 0.0f);
        float* in = e->intensity.data();
        float* mz = e->mz.data();

        const std::size_t lo = lowerBound(mzmin);
        const std::size_t hi = upperBound(mzmax);
        if (hi > lo && hi - lo <= kPointsPerScanLimit * count) {
            // The window's points in m/z order: inside one scan that is the
            // scan's own order, so the first of equally intense points wins
            // as in a walk of the scan.
            std::vector<std::uint32_t>& touched = touchedSlots;
            touched.clear();
            for (std::size_t k = lo; k < hi; ++k) {
                const Point& p = points[k];
                if (p.scan < a || p.scan >= b) continue;
                const std::size_t slot = p.scan - a;
                if (p.intensity > in[slot]) {
                    if (in[slot] == 0) touched.push_back(static_cast<std::uint32_t>(slot));
                    in[slot] = p.intensity;
                    mz[slot] = p.mz;
                }
            }
            // Totals in scan order, as the walk adds them (the empty scans add 0)
            std::sort(touched.begin(), touched.end());
            for (std::uint32_t slot : touched) {
                e->totalIntensity += in[slot];
                if (in[slot] > e->maxIntensity) e->maxIntensity = in[slot];
            }
        } else if (hi > lo) {
            for (std::size_t slot = 0; slot < count; ++slot) {
                const Scan* scan = scans[a + slot];
                const float* mzBegin = scan->mz.data();
                const float* mzEnd = mzBegin + std::min(scan->mz.size(), scan->intensity.size());
                const float* intensity = scan->intensity.data();
                for (const float* p = std::lower_bound(mzBegin, mzEnd, mzmin); p != mzEnd && *p <= mzmax; ++p) {
                    const float v = intensity[p - mzBegin];
                    if (v > in[slot]) {
                        in[slot] = v;
                        mz[slot] = *p;
                    }
                }
                e->totalIntensity += in[slot];
                if (in[slot] > e->maxIntensity) e->maxIntensity = in[slot];
            }
        }
        e->rtmin = e->rt.front();
        e->rtmax = e->rt.back();
        const float constant = sample->normalizationConstant;
        if (constant != 1)
            for (float& v : e->intensity) v *= constant;
    }

    if (e->rt.empty()) {
        std::cerr << "getEIC(mzrange,rtrange,mslevel): is empty" << mzmin << " " << mzmax << " " << rtmin << " "
                  << rtmax << std::endl;
    }
    return e;
}
