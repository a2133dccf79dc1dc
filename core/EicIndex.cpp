#include "EicIndex.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

#include "Diagnostics.h"
#include "EIC.h"
#include "Scan.h"
#include "mzSample.h"

namespace {

// A window holding more than this many points per selected scan is walked
// scan by scan instead: a binary search per scan is then the cheaper way.
// A search costs a few cache misses in a scan's arrays, a point of the index
// a step along three arrays read in order: on faahKO's slices (a few hundred
// points over about fifty scans) reading the points is the faster of the two.
constexpr std::size_t kPointsPerScanLimit = 64;

std::uint32_t bitsOf(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

float floatOf(std::uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The m/z values of a scan ascend, are finite and not negative (no -0 either,
// whose bit pattern would not order)
bool orderedIndexable(const float* mz, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        if (!std::isfinite(mz[k]) || std::signbit(mz[k])) return false;
        if (k > 0 && mz[k] < mz[k - 1]) return false;
    }
    return true;
}

// Most scans of one level an index names (in 16 bits)
constexpr std::size_t kMaxScans = std::size_t(1) << 16;

// A walking index keeps the m/z of every kFenceStride-th point of a scan
constexpr std::size_t kFenceStride = 16;

// Slot positions touched by one extraction, kept per thread so that an
// extraction allocates nothing beyond its EIC
thread_local std::vector<std::uint32_t> touchedSlots;

}  // namespace

EicIndex::EicIndex(mzSample* sample, int mslevel, bool walkOnly)
    : sample(sample), mslevel(mslevel), walkOnly(walkOnly) {
    if (sample) build();
}

void EicIndex::build() {
    const std::deque<Scan*>& all = sample->scans;
    if (!scansAscendInRt()) return;

    std::size_t total = 0;
    std::uint32_t lowBucket = 0xFFFF, highBucket = 0;
    for (const Scan* s : all) {
        if (s->mslevel != mslevel) continue;
        const std::size_t n = std::min(s->mz.size(), s->intensity.size());
        if (!orderedIndexable(s->mz.data(), n)) return;
        if (n > 0) {
            lowBucket = std::min(lowBucket, bitsOf(s->mz.front()) >> 16);
            highBucket = std::max(highBucket, bitsOf(s->mz[n - 1]) >> 16);
        }
        total += n;
        scans.push_back(s);
        scanRt.push_back(s->rt);
        scanNumber.push_back(s->scannum);
    }
    if (scans.size() > kMaxScans || total >= std::numeric_limits<std::uint32_t>::max()) return;
    if (total == 0) lowBucket = highBucket = 0;

    if (walkOnly) {
        fenceStart.reserve(scans.size() + 1);
        fenceStart.push_back(0);
        for (const Scan* s : scans) {
            const std::size_t n = std::min(s->mz.size(), s->intensity.size());
            for (std::size_t k = 0; k < n; k += kFenceStride) fences.push_back(s->mz[k]);
            fenceStart.push_back(static_cast<std::uint32_t>(fences.size()));
        }
        fences.shrink_to_fit();
        indexed = true;
        return;
    }

    // Counting sort into buckets, then each bucket by its low bits and scan.
    // Points of one scan with equal m/z may come in any order: the most
    // intense of them is chosen either way, and they share their m/z.
    firstBucket = lowBucket;
    const std::size_t buckets = highBucket - lowBucket + 1;
    bucketStart.assign(buckets + 1, 0);
    for (const Scan* s : scans) {
        const std::size_t n = std::min(s->mz.size(), s->intensity.size());
        for (std::size_t k = 0; k < n; ++k) ++bucketStart[(bitsOf(s->mz[k]) >> 16) - firstBucket + 1];
    }
    for (std::size_t b = 0; b < buckets; ++b) bucketStart[b + 1] += bucketStart[b];
    lowBits.resize(total);
    pointScan.resize(total);
    pointIntensity.resize(total);
    {
        std::vector<std::uint32_t> cursor(bucketStart.begin(), bucketStart.end() - 1);
        for (std::size_t i = 0; i < scans.size(); ++i) {
            const Scan* s = scans[i];
            const std::size_t n = std::min(s->mz.size(), s->intensity.size());
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint32_t bits = bitsOf(s->mz[k]);
                const std::uint32_t at = cursor[(bits >> 16) - firstBucket]++;
                lowBits[at] = static_cast<std::uint16_t>(bits & 0xFFFF);
                pointScan[at] = static_cast<std::uint16_t>(i);
                pointIntensity[at] = s->intensity[k];
            }
        }
    }
    // Each bucket sorted by its low bits, stably (so points of equal m/z
    // stay in scan order): two passes of a byte each through a buffer
    std::vector<std::uint16_t> lowBuffer, scanBuffer;
    std::vector<float> intensityBuffer;
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t first = bucketStart[b], size = bucketStart[b + 1] - first;
        if (size < 2) continue;
        lowBuffer.resize(size);
        scanBuffer.resize(size);
        intensityBuffer.resize(size);
        std::uint16_t* lows[2] = {lowBits.data() + first, lowBuffer.data()};
        std::uint16_t* scanOf[2] = {pointScan.data() + first, scanBuffer.data()};
        float* intensityOf[2] = {pointIntensity.data() + first, intensityBuffer.data()};
        for (int pass = 0; pass < 2; ++pass) {
            const int from = pass, to = 1 - pass, shift = 8 * pass;
            std::size_t count[257] = {};
            for (std::size_t k = 0; k < size; ++k) ++count[((lows[from][k] >> shift) & 0xFF) + 1];
            for (int d = 0; d < 256; ++d) count[d + 1] += count[d];
            for (std::size_t k = 0; k < size; ++k) {
                const std::size_t at = count[(lows[from][k] >> shift) & 0xFF]++;
                lows[to][at] = lows[from][k];
                scanOf[to][at] = scanOf[from][k];
                intensityOf[to][at] = intensityOf[from][k];
            }
        }
    }
    indexed = true;
}

bool EicIndex::scansAscendInRt() {
    const std::deque<Scan*>& all = sample->scans;
    if (all.empty()) return false;
    // The rt window is found by binary search: the scans must ascend in rt.
    float previousRt = -std::numeric_limits<float>::infinity();
    for (const Scan* s : all) {
        if (!s || !(s->rt >= previousRt)) return false;
        previousRt = s->rt;
    }
    lastScanRt = all.back()->rt;
    return true;
}

void EicIndex::refreshRetentionTimes() {
    if (!sample) return;
    // The level's scans must be the ones the points were sorted from
    bool same = indexed;
    std::size_t i = 0;
    for (const Scan* s : sample->scans) {
        if (!same) break;
        if (!s || s->mslevel != mslevel) continue;
        same = i < scans.size() && scans[i] == s && scanNumber[i] == s->scannum;
        ++i;
    }
    same = same && i == scans.size();
    if (!same) {
        indexed = false;
        lastScanRt = 0;
        scans.clear();
        scanRt.clear();
        scanNumber.clear();
        lowBits.clear();
        pointScan.clear();
        pointIntensity.clear();
        firstBucket = 0;
        bucketStart.clear();
        fenceStart.clear();
        fences.clear();
        build();
        return;
    }
    if (!scansAscendInRt()) {
        indexed = false;
        return;
    }
    for (std::size_t k = 0; k < scans.size(); ++k) scanRt[k] = scans[k]->rt;
}

std::size_t EicIndex::bucketOf(std::uint32_t bits) const {
    const std::uint32_t high = bits >> 16;
    if (high <= firstBucket) return 0;
    return std::min<std::size_t>(high - firstBucket, bucketStart.size() - 2);
}

std::size_t EicIndex::bound(float mz, bool above) const {
    if (mz < 0) return 0;  // below every point (the points are not negative)
    const std::uint32_t bits = bitsOf(mz == 0 ? 0.0f : mz);  // -0 equals 0
    const std::size_t b = bucketOf(bits);
    const std::uint32_t high = bits >> 16;
    if (high < firstBucket + b) return bucketStart[b];
    if (high > firstBucket + b) return bucketStart[b + 1];
    const std::uint16_t low = static_cast<std::uint16_t>(bits & 0xFFFF);
    auto first = lowBits.begin() + bucketStart[b], last = lowBits.begin() + bucketStart[b + 1];
    const auto at = above ? std::upper_bound(first, last, low) : std::lower_bound(first, last, low);
    return static_cast<std::size_t>(at - lowBits.begin());
}

const float* EicIndex::firstNotBelow(std::size_t i, const float* mzBegin, const float* mzEnd, float mz) const {
    if (!walkOnly) return std::lower_bound(mzBegin, mzEnd, mz);
    // The first fence not below mz bounds the point from above, the one
    // before it from below
    const float* f = fences.data() + fenceStart[i];
    const float* fEnd = fences.data() + fenceStart[i + 1];
    const std::size_t at = static_cast<std::size_t>(std::lower_bound(f, fEnd, mz) - f);
    const float* lo = at > 0 ? mzBegin + kFenceStride * (at - 1) + 1 : mzBegin;
    const float* hi = f + at < fEnd ? mzBegin + kFenceStride * at : mzEnd;
    return std::lower_bound(lo, hi, mz);
}

std::size_t EicIndex::memoryBytes() const {
    return scans.capacity() * sizeof(const Scan*) + scanRt.capacity() * sizeof(float) +
           scanNumber.capacity() * sizeof(int) + lowBits.capacity() * sizeof(std::uint16_t) +
           pointScan.capacity() * sizeof(std::uint16_t) + pointIntensity.capacity() * sizeof(float) +
           bucketStart.capacity() * sizeof(std::uint32_t) + fenceStart.capacity() * sizeof(std::uint32_t) +
           fences.capacity() * sizeof(float);
}

std::size_t EicIndex::expectedBytes(const mzSample* sample, int mslevel, bool walkOnly) {
    if (!sample) return 0;
    std::size_t points = 0, scans = 0, fenceCount = 0;
    for (const Scan* s : sample->scans) {
        if (!s || s->mslevel != mslevel) continue;
        const std::size_t n = std::min(s->mz.size(), s->intensity.size());
        points += n;
        fenceCount += (n + kFenceStride - 1) / kFenceStride;
        ++scans;
    }
    const std::size_t perScan = sizeof(const Scan*) + sizeof(float) + sizeof(int);
    if (walkOnly) return fenceCount * sizeof(float) + scans * (perScan + sizeof(std::uint32_t));
    return points * (2 * sizeof(std::uint16_t) + sizeof(float)) + scans * perScan;
}

EIC* EicIndex::getEIC(float mzmin, float mzmax, float rtmin, float rtmax) const {
    auto e = std::make_unique<EIC>();
    if (!getEIC(mzmin, mzmax, rtmin, rtmax, *e)) return nullptr;
    return e.release();
}

bool EicIndex::getEIC(float mzmin, float mzmax, float rtmin, float rtmax, EIC& into) const {
    into.clear();
    // The scan walk's EIC, taken over
    auto walked = [&](float walkMzmin, float walkMzmax, float walkRtmin, float walkRtmax) {
        std::unique_ptr<EIC> w(sample->getEIC(walkMzmin, walkMzmax, walkRtmin, walkRtmax, mslevel));
        if (!w) return false;
        into = std::move(*w);
        return true;
    };
    if (!indexed) return walked(mzmin, mzmax, rtmin, rtmax);
    const float askedMzmin = mzmin, askedMzmax = mzmax, askedRtmin = rtmin, askedRtmax = rtmax;
    rtmin = std::max(rtmin, sample->minRt);
    rtmax = std::min(rtmax, sample->maxRt);
    mzmin = std::max(mzmin, sample->minMz);
    mzmax = std::min(mzmax, sample->maxMz);
    // A NaN bound selects by the quirks of the scan walk: let it walk.
    if (std::isnan(rtmin) || std::isnan(rtmax) || std::isnan(mzmin) || std::isnan(mzmax))
        return walked(askedMzmin, askedMzmax, askedRtmin, askedRtmax);

    EIC* e = &into;
    e->sampleName = sample->sampleName;
    e->sample = sample;
    e->mzmin = mzmin;
    e->mzmax = mzmax;

    // Every scan lies before the window: empty, without a message
    if (lastScanRt < rtmin - 0.1f) return true;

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

        // A walking index walks every scan of the window
        const std::size_t lo = walkOnly ? 0 : bound(mzmin, false);
        const std::size_t hi = walkOnly ? 1 : bound(mzmax, true);
        if (!walkOnly && hi > lo && hi - lo <= kPointsPerScanLimit * count) {
            // The window's points in m/z order: inside one scan that is the
            // scan's own order, so the first of equally intense points wins
            // as in a walk of the scan.
            std::vector<std::uint32_t>& touched = touchedSlots;
            touched.clear();
            // The bucket of point lo, then of each point after it
            std::size_t bucket =
                static_cast<std::size_t>(std::upper_bound(bucketStart.begin(), bucketStart.end(), lo) - bucketStart.begin()) - 1;
            for (std::size_t k = lo; k < hi; ++k) {
                while (bucketStart[bucket + 1] <= k) ++bucket;
                const std::size_t scan = pointScan[k];
                if (scan < a || scan >= b) continue;
                const float v = pointIntensity[k];
                const std::size_t slot = scan - a;
                if (v > in[slot]) {
                    if (in[slot] == 0) touched.push_back(static_cast<std::uint32_t>(slot));
                    in[slot] = v;
                    mz[slot] = floatOf(static_cast<std::uint32_t>((firstBucket + bucket) << 16) | lowBits[k]);
                }
            }
            // Totals in scan order, as the walk adds them (the empty scans
            // add 0): over every slot when most hold a point, else over the
            // touched ones in order
            auto add = [e, in](std::size_t slot) {
                e->totalIntensity += in[slot];
                if (in[slot] > e->maxIntensity) e->maxIntensity = in[slot];
            };
            if (4 * touched.size() >= count) {
                for (std::size_t slot = 0; slot < count; ++slot) add(slot);
            } else {
                std::sort(touched.begin(), touched.end());
                for (std::uint32_t slot : touched) add(slot);
            }
        } else if (hi > lo) {
            for (std::size_t slot = 0; slot < count; ++slot) {
                const Scan* scan = scans[a + slot];
                const float* mzBegin = scan->mz.data();
                const float* mzEnd = mzBegin + std::min(scan->mz.size(), scan->intensity.size());
                const float* intensity = scan->intensity.data();
                for (const float* p = firstNotBelow(a + slot, mzBegin, mzEnd, mzmin); p != mzEnd && *p <= mzmax; ++p) {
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
        if (constant != 1) {
            for (float& v : e->intensity) v *= constant;
            e->maxIntensity *= constant;
            e->totalIntensity *= constant;
        }
    }

    if (e->rt.empty()) {
        diagnostics() << "getEIC(mzrange,rtrange,mslevel): is empty" << mzmin << " " << mzmax << " " << rtmin << " "
                      << rtmax << std::endl;
    }
    return true;
}
