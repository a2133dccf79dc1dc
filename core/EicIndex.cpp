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

// The bands: about this many points of the sample to one band, so that the
// bands' table costs at most 4 bytes per this many points
constexpr std::size_t kPointsPerBand = 32;
// Bands are never narrower than the float bits shifted right by this many
// (a band 2^-18 of its m/z wide, about 4 ppm): narrower ones would only cost
// a window more bands to look through
constexpr unsigned kFinestBandShift = 5;
// A window whose bands list more than this many scans per scan of the level
// is read by a binary search in every scan of its rt window instead
constexpr std::size_t kListingsPerScanLimit = 8;

std::uint32_t bitsOf(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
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

std::size_t pointsOf(const Scan* s) { return std::min(s->mz.size(), s->intensity.size()); }

// Steps of a listing: 7 bits a byte, low bits first
std::size_t codedSize(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}
std::uint8_t* putCoded(std::uint8_t* out, std::uint64_t v) {
    while (v >= 0x80) {
        *out++ = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<std::uint8_t>(v);
    return out;
}
inline std::uint64_t getCoded(const std::uint8_t*& in) {
    std::uint64_t v = *in++;
    if (v < 0x80) return v;
    v &= 0x7F;
    for (unsigned shift = 7;; shift += 7) {
        const std::uint64_t byte = *in++;
        v |= (byte & 0x7F) << shift;
        if (byte < 0x80) return v;
    }
}
// A signed step as an unsigned one: 0, -1, 1, -2, ... as 0, 1, 2, 3, ...
// (steps go either way at random: no branch on the sign)
std::uint64_t zigzag(std::int64_t v) {
    const std::uint64_t sign = v < 0 ? ~std::uint64_t(0) : 0;
    return (static_cast<std::uint64_t>(v) << 1) ^ sign;
}
inline std::int64_t unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>((v >> 1) ^ (std::uint64_t(0) - (v & 1)));
}

// One listing. Short: one byte below 0x80, the scan step (below 8) in bits
// 4-6 and the point step (below 16) in bits 0-3. Long: a byte with the top
// bit set holding the scan step's low 6 bits, bit 6 set when the rest of it
// follows coded; then the point step coded.
constexpr std::uint64_t kShortScanSteps = 8, kShortPointSteps = 16;
std::size_t listingSize(std::uint64_t scanStep, std::uint64_t pointStep) {
    if (scanStep < kShortScanSteps && pointStep < kShortPointSteps) return 1;
    return 1 + (scanStep >= 64 ? codedSize(scanStep >> 6) : 0) + codedSize(pointStep);
}
std::uint8_t* putListing(std::uint8_t* out, std::uint64_t scanStep, std::uint64_t pointStep) {
    if (scanStep < kShortScanSteps && pointStep < kShortPointSteps) {
        *out++ = static_cast<std::uint8_t>(scanStep << 4 | pointStep);
        return out;
    }
    *out++ = static_cast<std::uint8_t>(0x80 | (scanStep >= 64 ? 0x40 : 0) | (scanStep & 0x3F));
    if (scanStep >= 64) out = putCoded(out, scanStep >> 6);
    return putCoded(out, pointStep);
}
inline void getListing(const std::uint8_t*& in, std::uint64_t& scanStep, std::uint64_t& pointStep) {
    const std::uint8_t byte = *in++;
    if (byte < 0x80) {
        scanStep = byte >> 4;
        pointStep = byte & 15;
        return;
    }
    scanStep = byte & 0x3F;
    if (byte & 0x40) scanStep |= getCoded(in) << 6;
    pointStep = getCoded(in);
}

// Visits the listings of one band of the index whose scans lie in [a, b):
// visit(scan, point) with the scan and its first point in the band, in scan
// order
template <typename Visit>
inline void visitBand(const std::uint8_t* p, const std::uint8_t* end, std::size_t a, std::size_t b, Visit visit) {
    std::int64_t scan = -1, point = 0;
    while (p != end) {
        std::uint64_t scanStep, pointStep;
        getListing(p, scanStep, pointStep);
        scan += static_cast<std::int64_t>(scanStep) + 1;
        point += unzigzag(pointStep);
        const std::size_t i = static_cast<std::size_t>(scan);
        if (i < a) continue;
        if (i >= b) break;
        visit(i, point);
    }
}

// The walk's choice in one scan, from point `from` on (no point before it
// may lie in the window): the most intense point (strictly more intense
// replaces) from the first point not below mzmin while the m/z is not above mzmax
inline void readScan(const float* mz, const float* intensity, std::size_t from, std::size_t n, float mzmin, float mzmax,
                     float& best, float& bestMz) {
    std::size_t k = from;
    while (k < n && mz[k] < mzmin) ++k;
    for (; k < n && mz[k] <= mzmax; ++k) {
        const float v = intensity[k];
        if (v > best) {
            best = v;
            bestMz = mz[k];
        }
    }
}

// Listings read this many ahead of the one being read have their points
// fetched into the cache: nearly every listed scan holds a point of the
// window, so its m/z and intensity lines are both read, and at study scale
// they come from memory. Fewer in flight leave the core waiting on each.
constexpr std::size_t kPrefetchAhead = 24;

// The slots (scan positions less the rt window's first) and first points of
// the listings of one extraction, kept per thread so that an extraction
// allocates nothing beyond its EIC
thread_local std::vector<std::uint32_t> listedSlots, listedPoints;
// Of a window of several bands: the first point of each slot's scan in the
// lowest band that lists it
thread_local std::vector<std::uint32_t> slotPoints;

}  // namespace

EicIndex::EicIndex(mzSample* sample, int mslevel) : sample(sample), mslevel(mslevel) {
    if (sample) build();
}

void EicIndex::build() {
    const std::deque<Scan*>& all = sample->scans;
    if (!scansAscendInRt()) return;

    std::size_t total = 0;
    std::uint32_t lowBits = 0xFFFFFFFFu, highBits = 0;
    // The level's scans are counted first: the per-scan arrays take no
    // more than they hold, kept for as long as the index
    const std::size_t levelScans = static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [this](const Scan* s) { return s->mslevel == mslevel; }));
    scans.reserve(levelScans);
    scanRt.reserve(levelScans);
    scanNumber.reserve(levelScans);
    scanMz.reserve(levelScans);
    scanIntensity.reserve(levelScans);
    scanPoints.reserve(levelScans);
    for (const Scan* s : all) {
        if (s->mslevel != mslevel) continue;
        const std::size_t n = pointsOf(s);
        if (!orderedIndexable(s->mz.data(), n)) return;
        if (n > 0) {
            lowBits = std::min(lowBits, bitsOf(s->mz.front()));
            highBits = std::max(highBits, bitsOf(s->mz[n - 1]));
        }
        total += n;
        scans.push_back(s);
        scanRt.push_back(s->rt);
        scanNumber.push_back(s->scannum);
        scanMz.push_back(s->mz.data());
        scanIntensity.push_back(s->intensity.data());
        scanPoints.push_back(static_cast<std::uint32_t>(n));
        if (n > std::numeric_limits<std::uint32_t>::max()) return;
    }
    if (total == 0) lowBits = highBits = 0;

    // The finest bands whose table stays within one band per kPointsPerBand points
    const std::size_t most = std::max<std::size_t>(1, total / kPointsPerBand);
    bandShift = kFinestBandShift;
    while (bandShift < 31 && (highBits >> bandShift) - (lowBits >> bandShift) + 1 > most) ++bandShift;
    firstBand = lowBits >> bandShift;
    const std::size_t bands = (highBits >> bandShift) - firstBand + 1;

    // Each scan once per band it has points in, with its first point there:
    // its points ascend, so its bands come in order. Sized first, then written.
    std::vector<std::int64_t> lastScan(bands), lastPoint(bands);
    auto eachListing = [&](auto&& list) {
        std::fill(lastScan.begin(), lastScan.end(), -1);
        std::fill(lastPoint.begin(), lastPoint.end(), 0);
        for (std::size_t i = 0; i < scans.size(); ++i) {
            const float* mz = scanMz[i];
            std::size_t previous = bands;
            for (std::size_t k = 0, n = scanPoints[i]; k < n; ++k) {
                const std::size_t band = (bitsOf(mz[k]) >> bandShift) - firstBand;
                if (band == previous) continue;
                previous = band;
                const std::int64_t scan = static_cast<std::int64_t>(i), point = static_cast<std::int64_t>(k);
                list(band, static_cast<std::uint64_t>(scan - lastScan[band] - 1), zigzag(point - lastPoint[band]));
                lastScan[band] = scan;
                lastPoint[band] = point;
            }
        }
    };
    std::vector<std::size_t> bytes(bands + 1, 0);
    listed = 0;
    eachListing([&](std::size_t band, std::uint64_t scanStep, std::uint64_t pointStep) {
        bytes[band + 1] += listingSize(scanStep, pointStep);
        ++listed;
    });
    for (std::size_t b = 0; b < bands; ++b) bytes[b + 1] += bytes[b];
    // Band starts are kept in 32 bits
    if (bytes[bands] >= std::numeric_limits<std::uint32_t>::max()) return;
    bandStart.assign(bytes.begin(), bytes.end());
    listings.resize(bytes[bands]);
    std::vector<std::uint8_t*> cursor(bands);
    for (std::size_t b = 0; b < bands; ++b) cursor[b] = listings.data() + bandStart[b];
    eachListing([&](std::size_t band, std::uint64_t scanStep, std::uint64_t pointStep) {
        cursor[band] = putListing(cursor[band], scanStep, pointStep);
    });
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

void EicIndex::clearIndex() {
    indexed = false;
    lastScanRt = 0;
    scans.clear();
    scanRt.clear();
    scanNumber.clear();
    scanMz.clear();
    scanIntensity.clear();
    scanPoints.clear();
    bandShift = 0;
    firstBand = 0;
    listed = 0;
    bandStart.clear();
    listings.clear();
}

void EicIndex::refreshRetentionTimes() {
    if (!sample) return;
    // The level's scans, and their points, must be the ones listed
    bool same = indexed;
    std::size_t i = 0;
    for (const Scan* s : sample->scans) {
        if (!same) break;
        if (!s || s->mslevel != mslevel) continue;
        same = i < scans.size() && scans[i] == s && scanNumber[i] == s->scannum && scanMz[i] == s->mz.data() &&
               scanIntensity[i] == s->intensity.data() && scanPoints[i] == pointsOf(s);
        ++i;
    }
    same = same && i == scans.size();
    if (!same) {
        clearIndex();
        build();
        return;
    }
    if (!scansAscendInRt()) {
        indexed = false;
        return;
    }
    for (std::size_t k = 0; k < scans.size(); ++k) scanRt[k] = scans[k]->rt;
}

bool EicIndex::bandsOf(float mzmin, float mzmax, std::size_t& first, std::size_t& last) const {
    // Every point is finite and not negative; an inverted window holds none
    if (!(mzmin <= mzmax) || mzmax < 0 || bandStart.size() < 2) return false;
    const std::size_t top = bandStart.size() - 2;
    const std::uint32_t high = bitsOf(mzmax == 0 ? 0.0f : mzmax) >> bandShift;  // -0 equals 0
    if (high < firstBand) return false;
    last = std::min<std::size_t>(high - firstBand, top);
    const std::uint32_t low = mzmin <= 0 ? 0 : bitsOf(mzmin) >> bandShift;
    first = low <= firstBand ? 0 : low - firstBand;
    return first <= last;
}

std::size_t EicIndex::memoryBytes() const {
    return scans.capacity() * sizeof(const Scan*) + scanRt.capacity() * sizeof(float) +
           scanNumber.capacity() * sizeof(int) + scanMz.capacity() * sizeof(const float*) +
           scanIntensity.capacity() * sizeof(const float*) + scanPoints.capacity() * sizeof(std::uint32_t) +
           bandStart.capacity() * sizeof(std::uint32_t) + listings.capacity();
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

        std::size_t first = 0, last = 0;
        if (bandsOf(mzmin, mzmax, first, last)) {
            auto add = [e, in](std::size_t slot) {
                e->totalIntensity += in[slot];
                if (in[slot] > e->maxIntensity) e->maxIntensity = in[slot];
            };
            // A listing takes a byte or more: the bytes of the window's bands
            // bound its listings from above
            const std::size_t listingBytes = bandStart[last + 1] - bandStart[first];
            if (listingBytes > kListingsPerScanLimit * scans.size()) {
                for (std::size_t slot = 0; slot < count; ++slot) {
                    const std::size_t i = a + slot;
                    const float* begin = scanMz[i];
                    const std::size_t from =
                        static_cast<std::size_t>(std::lower_bound(begin, begin + scanPoints[i], mzmin) - begin);
                    readScan(begin, scanIntensity[i], from, scanPoints[i], mzmin, mzmax, in[slot], mz[slot]);
                    add(slot);
                }
            } else {
                // Only the listed scans can hold a point of the window; each is
                // read once, from its first point in the lowest of the window's
                // bands it has points in (its listings in the later bands name
                // points it reads from there). The others keep 0, as the walk
                // finds them.
                std::vector<std::uint32_t>& slots = listedSlots;
                std::vector<std::uint32_t>& points = listedPoints;
                slots.clear();
                points.clear();
                if (first == last) {
                    // One band lists its scans in scan order
                    visitBand(listings.data() + bandStart[first], listings.data() + bandStart[first + 1], a, b,
                              [&](std::size_t i, std::int64_t point) {
                                  slots.push_back(static_cast<std::uint32_t>(i - a));
                                  points.push_back(static_cast<std::uint32_t>(point));
                              });
                } else {
                    // Several bands: each slot's first point from the lowest
                    // band that lists it, then the slots in scan order
                    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
                    std::vector<std::uint32_t>& firstPoint = slotPoints;
                    firstPoint.assign(count, kNone);
                    for (std::size_t band = first; band <= last; ++band)
                        visitBand(listings.data() + bandStart[band], listings.data() + bandStart[band + 1], a, b,
                                  [&](std::size_t i, std::int64_t point) {
                                      std::uint32_t& at = firstPoint[i - a];
                                      if (at == kNone) at = static_cast<std::uint32_t>(point);
                                  });
                    for (std::size_t slot = 0; slot < count; ++slot) {
                        if (firstPoint[slot] == kNone) continue;
                        slots.push_back(static_cast<std::uint32_t>(slot));
                        points.push_back(firstPoint[slot]);
                    }
                }
                // Each listed scan's points are a cache miss away: they are
                // asked for some listings ahead of their reading, the first
                // ones before the reading starts. The scans are read in scan
                // order, and their intensities added to the totals as they
                // are read: the walk's totals, which add the scans in that
                // order (the scans without a point add 0, and every chosen
                // intensity is above 0)
                const std::size_t listedCount = slots.size();
                for (std::size_t j = 0; j < kPrefetchAhead && j < listedCount; ++j) {
                    const std::size_t i = a + slots[j];
                    __builtin_prefetch(scanMz[i] + points[j]);
                    __builtin_prefetch(scanIntensity[i] + points[j]);
                }
                for (std::size_t j = 0; j < listedCount; ++j) {
                    if (j + kPrefetchAhead < listedCount) {
                        const std::size_t ahead = a + slots[j + kPrefetchAhead];
                        __builtin_prefetch(scanMz[ahead] + points[j + kPrefetchAhead]);
                        __builtin_prefetch(scanIntensity[ahead] + points[j + kPrefetchAhead]);
                    }
                    const std::size_t slot = slots[j], i = a + slot;
                    readScan(scanMz[i], scanIntensity[i], points[j], scanPoints[i], mzmin, mzmax, in[slot], mz[slot]);
                    add(slot);
                }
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
