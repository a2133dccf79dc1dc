#include "MassSlices.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <set>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>

#include "Diagnostics.h"
#include "MzGrid.h"
#include "ParallelFor.h"
#include "Peak.h"
#include "Scan.h"
#include "mzSample.h"

namespace {
// Fine m/z bins per unit of m/z, and the number of bins indexed densely
constexpr double FINE_BINS_PER_MZ = 100.0;
constexpr long long DENSE_BINS = 1 << 21;
// A window wider than this many bins is kept in one list that every point checks
constexpr long long MAX_BINS_PER_SLICE = 64;
// Retention step used when the caller's step is not positive (the batch default)
constexpr int DEFAULT_RT_STEP = 10;
// Bands of nominal masses per thread: enough that uneven bands balance
constexpr unsigned BANDS_PER_THREAD = 4;
// Work of a point strong enough to join or start a slice, against one that
// is only looked at, when bands are cut
constexpr std::size_t kStrongPointWeight = 4;
// Full-scan points of a sample below which its bands are walked on one thread
constexpr std::size_t MIN_POINTS_ON_THREADS = 100000;
// Largest |m/z| walked in bands (its integer part must fit the key type)
constexpr float MAX_BANDED_MZ = 1e15f;
// Widest range of nominal masses whose point counts are taken to cut bands
constexpr long long MAX_HISTOGRAM_KEYS = 1 << 22;
// Widest range whose counts are taken on the threads, a count per stretch of scans
constexpr std::size_t MAX_STRETCH_HISTOGRAM_KEYS = 1 << 16;

long long binOf(float mz) { return static_cast<long long>(std::floor(static_cast<double>(mz) * FINE_BINS_PER_MZ)); }
// The nominal mass a slice is filed under: the integer part (truncation)
long long keyOf(float mz) { return static_cast<long long>(mz); }

// Where a slice was made: the walk makes slices in this order
struct Stamp {
    std::size_t sample, scan, point;
    bool operator<(const Stamp& b) const {
        if (sample != b.sample) return sample < b.sample;
        if (scan != b.scan) return scan < b.scan;
        return point < b.point;
    }
};

std::size_t pointCount(const Scan* scan) { return std::min(scan->mz.size(), scan->intensity.size()); }

// A full scan of a sample, its position among the sample's scans, and its points
struct FullScan {
    std::size_t index;
    const Scan* scan;
    const float* mz;
    const float* intensity;
    std::size_t points;
    float rt;
};

// The full scans of a sample, and where every band's points start in them:
// the point of the band above bound j of scan f is cuts[j * full.size() + f]
struct SampleScans {
    std::vector<FullScan> full;
    std::vector<std::uint32_t> cuts;
    std::size_t points = 0;
};

// The full scans of a sample in the order of its scans
SampleScans fullScansOf(const mzSample* sample) {
    SampleScans into;
    if (!sample) return into;
    const auto& scans = sample->scans;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const Scan* scan = scans[i];
        if (!scan || scan->mslevel != 1) continue;
        const std::size_t n = pointCount(scan);
        into.full.push_back({i, scan, scan->mz.data(), scan->intensity.data(), n, scan->rt});
        into.points += n;
    }
    return into;
}

// A digest of which scans a list of full scans holds and where their points
// lie (their retention times aside): two lists of other scans or points
// have different digests
std::uint64_t pointsDigest(const std::vector<FullScan>& full) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ full.size();
    auto mix = [&h](std::uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
    };
    for (const FullScan& f : full) {
        mix(f.index);
        mix(reinterpret_cast<std::uintptr_t>(f.scan));
        mix(reinterpret_cast<std::uintptr_t>(f.mz));
        mix(reinterpret_cast<std::uintptr_t>(f.intensity));
        mix(f.points);
    }
    return h;
}

// Scans ahead of the walked one whose points a band asks the memory for
constexpr std::size_t kPrefetchAhead = 2;
// Floats in a cache line
constexpr std::size_t kFloatsPerLine = 16;

// Band starts held at a time (one per scan and band bound): the samples of
// one parallel pass of the bands have no more, unless a single one has
constexpr std::size_t kMaxCutsPerPass = std::size_t(1) << 24;

// Scans whose band starts one thread finds at a time
constexpr std::size_t kScansPerStretch = 256;

// Finds the band starts of a stretch of scans
void cutStretch(SampleScans& scans, const std::vector<long long>& bounds, std::size_t stretch) {
    const std::size_t count = scans.full.size();
    const std::size_t end = std::min(count, (stretch + 1) * kScansPerStretch);
    for (std::size_t f = stretch * kScansPerStretch; f < end; ++f) {
        const float* mzs = scans.full[f].mz;
        const float* from = mzs;
        const float* to = mzs + scans.full[f].points;
        for (std::size_t j = 0; j < bounds.size(); ++j) {
            const long long bound = bounds[j];
            from = std::partition_point(from, to, [bound](float mz) { return keyOf(mz) < bound; });
            scans.cuts[j * count + f] = static_cast<std::uint32_t>(from - mzs);
        }
    }
}

// The full scans of a sample can be walked in bands: their m/z values are
// finite, ascend and have integer parts that fit the key type
bool bandable(const mzSample* sample) {
    if (!sample) return true;
    for (const Scan* scan : sample->scans) {
        if (!scan || scan->mslevel != 1) continue;
        const std::size_t n = pointCount(scan);
        if (n >= std::numeric_limits<std::uint32_t>::max()) return false;
        const float* mz = scan->mz.data();
        for (std::size_t k = 0; k < n; ++k) {
            if (!(std::fabs(mz[k]) < MAX_BANDED_MZ)) return false;
            if (k > 0 && mz[k] < mz[k - 1]) return false;
        }
    }
    return true;
}
}  // namespace

struct MassSliceStart {
    std::vector<const mzSample*> samples;
    std::vector<std::uint64_t> digests;       // by sample, pointsDigest of its full scans
    float minIntensity = 0;
    unsigned threads = 1;
    float step = 0;                            // mzGridStep of the samples
    std::vector<long long> bounds;             // the bounds of the bands, empty for one band
    // Whether a slicing of these samples, with their full scans, may take it
    bool fits(const std::vector<mzSample*>& of, const std::vector<SampleScans>& scans, float intensity,
              unsigned crew) const {
        if (of.size() != samples.size() || !(intensity == minIntensity) || crew != threads) return false;
        for (std::size_t k = 0; k < of.size(); ++k)
            if (of[k] != samples[k] || pointsDigest(scans[k].full) != digests[k]) return false;
        return true;
    }
};

// The slices of a band of nominal masses, from keyLow up to the next band,
// and their search index.
// A point only ever joins a slice of its own nominal mass, so bands of
// nominal masses are independent: walking every band over a sample gives
// the slices of one walk over all its points, and the slices of one band
// are made in the order the single walk makes them.
class MassSlices::Band {
public:
    // A band of every key, or band `position` of `bounds` + 1 bands, whose
    // keys start at keyLow
    Band(long long keyLow, bool everyKey, std::size_t position, std::size_t bounds)
        : everyKey(everyKey), position(position), bounds(bounds) {
        // The dense bins start just below the band's lowest mass
        if (!everyKey && position > 0 && keyLow > 0 && keyLow < DENSE_BINS)
            binBase = (keyLow - 1) * static_cast<long long>(FINE_BINS_PER_MZ);
    }
    ~Band() { delete_all(slices); }
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;

    std::vector<mzSlice*> slices;  // made by finish(), strongest first
    std::vector<Stamp> made;       // where each was made
    bool stopped = false;          // a walk stopped at a limit
    // Whether a walk over scans whose times never go back looks only at the
    // slices of a point's rt (the same slices as looking at all)
    bool pruneByRt = true;
    // After finish(): by slice, the points it took by sample, and its intensity
    std::vector<Holding> holdings;
    std::vector<float> ionCounts;
    bool finished = false;
    // The points each slice took from each sample, as a log of runs: a
    // sample's points of one slice are one entry, since the band walks the
    // samples one after the other
    struct Held {
        unsigned slice, sample, points;
    };
    std::vector<Held> held;  // but for each slice's latest run, in its window

    // Walks the band's points of the sample's full scans. No slice is made
    // once `limit` slices exist in the band, nor once `shared` (the slices
    // made by every band) passes sharedLimit; true when the walk stopped at
    // either.
    // With `cover` (accurate masses), a slice's window grows to hold the
    // windows of the strongest points of different samples, up to two
    // tolerance windows.
    bool walk(const SampleScans& scans, std::size_t sampleIndex, float ppm, float minIntensity, float reach,
              std::size_t limit, std::atomic<std::size_t>& shared, std::size_t sharedLimit, bool cover) {
        const std::vector<FullScan>& full = scans.full;
        const std::size_t count = full.size();
        const std::uint32_t* lows = position > 0 ? scans.cuts.data() + (position - 1) * count : nullptr;
        const std::uint32_t* highs = position < bounds ? scans.cuts.data() + position * count : nullptr;
        const Scan* previous = nullptr;
        // When the walked scans' times never go back, a slice whose rt window
        // the walk has passed takes no further point of this sample, and one
        // whose window it has not reached takes none yet: the bins set both
        // aside, and a point looks only at the slices of its own rt
        ++walkNumber;
        bool ordered = pruneByRt;
        for (std::size_t f = 1; f < count && ordered; ++f)
            ordered = std::isfinite(full[f].rt) && full[f].rt >= full[f - 1].rt;
        for (std::size_t f = 0; f < count; ++f) {
            const FullScan& entry = full[f];
            const Scan* scan = entry.scan;
            const std::size_t scanIndex = entry.index;
            if (!previous) {
                previous = scan;
                continue;
            }
            const float rt = entry.rt;
            const float* mzs = entry.mz;
            const float* intensities = entry.intensity;
            std::size_t first = 0, last = entry.points;
            if (!everyKey) {
                if (lows) first = lows[f];
                if (highs) last = highs[f];
                // The band's points of a scan lie apart from those of the
                // scan before: ask for the next scan's while this one is walked
                if (f + kPrefetchAhead < count) {
                    const FullScan& ahead = full[f + kPrefetchAhead];
                    const std::size_t at = lows ? lows[f + kPrefetchAhead] : 0;
                    const std::size_t end = highs ? highs[f + kPrefetchAhead] : ahead.points;
                    for (std::size_t p = at; p < end; p += kFloatsPerLine) {
                        __builtin_prefetch(ahead.mz + p);
                        __builtin_prefetch(ahead.intensity + p);
                    }
                }
            }
            // Whether the scan before holds an m/z within ppm of mz (Scan::hasMz).
            // The band's points ascend, and so do the windows searched for:
            // each search goes on from where the one before ended.
            const std::vector<float>& before = previous->mz;
            const bool stepwise = !everyKey && before.size() == previous->intensity.size();
            std::size_t cursor = stepwise && lows ? lows[f - 1] : 0;
            auto supported = [&](float mz) {
                if (!stepwise) return previous->hasMz(mz, ppm);
                const float lo = mz + ppm * (mz / -1000000.0f);
                const float hi = mz + ppm * (mz / 1000000.0f);
                const float* values = before.data();
                const std::size_t n = before.size();
                if (cursor > 0 && !(values[cursor - 1] < lo)) {
                    cursor = static_cast<std::size_t>(std::lower_bound(values, values + cursor, lo) - values);
                } else {
                    while (cursor < n && values[cursor] < lo) ++cursor;
                }
                return cursor < n && values[cursor] <= hi;
            };
            for (std::size_t i = first; i < last; ++i) {
                const float intensity = intensities[i];
                if (!(intensity >= minIntensity)) continue;
                const float mz = mzs[i];
                const long long key = keyOf(mz);

                // Narrowest slice of this nominal mass holding the point; among
                // equals the oldest (the first filed under the key)
                long long best = -1;
                float bestWidth = 10000000.0f;
                auto consider = [&](unsigned int c) {
                    const Window& w = windows[c];
                    if (!(w.mzmin < mz && mz < w.mzmax) || w.key != key) return;
                    const float width = w.mzmax - w.mzmin;
                    if (width < bestWidth || (width == bestWidth && c < best)) {
                        bestWidth = width;
                        best = c;
                    }
                };
                if (Bin* bin = findBin(binOf(mz))) {
                    const std::size_t found = ordered ? gatherOrdered(*bin, rt) : gatherAll(*bin, rt);
                    for (std::size_t g = 0; g < found; ++g) consider(atRt[g]);
                }
                if (!wideSlices.entries.empty()) {
                    const std::size_t found = gatherAll(wideSlices, rt);
                    for (std::size_t g = 0; g < found; ++g) consider(atRt[g]);
                }

                const float upper = mz + (mz / 1000000.0f) * ppm;
                const float lower = mz - (mz / 1000000.0f) * ppm;
                if (best >= 0) {
                    const unsigned int c = static_cast<unsigned int>(best);
                    Window& w = windows[c];
                    hold(c, w, static_cast<unsigned>(sampleIndex));
                    // The m/z window follows the most intense point of the slice: were it to
                    // follow every point, a run of weaker neighbours could walk it off the
                    // ion that made the slice, whose chromatogram would then be lost. On
                    // accurate masses, when the most intense point comes from another sample
                    // than the one before, the window holds both instead, while it stays
                    // within two tolerance windows: an ion whose centroid sits on another
                    // value in each sample, the strongest last, keeps the values of the
                    // samples before. Within one sample the window follows the point.
                    const bool strongest = intensity > w.ionCount;
                    w.ionCount = std::max(w.ionCount, intensity);
                    const float rtmax = std::max(w.rtmax, rt + reach);
                    const float rtmin = std::min(w.rtmin, rt - reach);
                    bool retimed = rtmin != w.rtmin || rtmax != w.rtmax;
                    w.rtmin = rtmin;
                    w.rtmax = rtmax;
                    if (strongest) {
                        float low = lower, high = upper;
                        if (cover && w.strongestSample != sampleIndex) {
                            const float joinedLow = std::min(w.mzmin, lower), joinedHigh = std::max(w.mzmax, upper);
                            if (joinedHigh - joinedLow <= 2 * (upper - lower)) {
                                low = joinedLow;
                                high = joinedHigh;
                            }
                        }
                        if (binOf(low) != binOf(w.mzmin) || binOf(high) != binOf(w.mzmax)) {
                            unfileSlice(c, w.mzmin, w.mzmax);
                            fileSlice(c, low, high, rtmin, rtmax);
                            retimed = false;
                        }
                        w.mzmin = low;
                        w.mzmax = high;
                        w.strongestSample = static_cast<unsigned>(sampleIndex);
                    }
                    w.mz = (w.mzmin + w.mzmax) * 0.5f;
                    w.rt = (rtmin + rtmax) * 0.5f;
                    if (retimed) retimeSlice(c, w.mzmin, w.mzmax, rtmin, rtmax);
                } else if (supported(mz)) {
                    if (windows.size() >= limit || shared.fetch_add(1, std::memory_order_relaxed) >= sharedLimit) {
                        stopped = true;
                        return true;
                    }
                    const unsigned int index = static_cast<unsigned int>(windows.size());
                    Window w;
                    w.mzmin = lower;
                    w.mzmax = upper;
                    w.rtmin = rt - reach;
                    w.rtmax = rt + reach;
                    // The point's own values, not the window's centre, until a point joins
                    w.mz = mz;
                    w.rt = rt;
                    w.ionCount = intensity;
                    w.key = key;
                    w.strongestSample = static_cast<unsigned>(sampleIndex);
                    w.runSample = static_cast<unsigned>(sampleIndex);
                    w.runPoints = 1;
                    windows.push_back(w);
                    fileSlice(index, w.mzmin, w.mzmax, w.rtmin, w.rtmax);
                    made.push_back({sampleIndex, scanIndex, i});
                }
            }
            previous = scan;
        }
        return false;
    }

    // The walk is over: its search arrays go back, the log of runs becomes
    // each slice's holding, and the slices are put strongest first (equal
    // ones in the order the single walk makes them), on the band's own
    // thread, so that only the bands in work hold their search arrays
    void finish(unsigned threads);

private:
    // A slice as the walk makes it: its window and intensity, its search
    // key, and the run of points it is taking from one sample (the runs
    // before are in held); the slice itself is made when the walk is over
    struct Window {
        float mzmin, mzmax, rtmin, rtmax;
        float mz, rt;  // the point that made it, then the window's centre
        float ionCount;
        unsigned strongestSample;  // the sample of the most intense point so far
        unsigned runSample, runPoints;
        long long key;  // integer part of the m/z of the point that made the slice
    };

    // One more point of the sample in the slice
    void hold(unsigned slice, Window& w, unsigned sample) {
        if (w.runSample == sample) {
            ++w.runPoints;
            return;
        }
        held.push_back({slice, w.runSample, w.runPoints});
        w.runSample = sample;
        w.runPoints = 1;
    }

    bool everyKey;
    std::size_t position, bounds;
    std::vector<Window> windows;
    // A slice filed in a bin, with its rt window as it stands
    struct Filed {
        unsigned int slice;
        float rtmin, rtmax;
    };
    // The slices filed in one bin. While a sample whose scan times never go
    // back is walked, the entries lie in three runs: those whose rt window
    // the walk has not reached, by rtmin from the latest down, then those
    // that may hold the walk's rt, then those it has passed. A bin is put in
    // that order when the walk first looks at it, and an entry only ever
    // moves on, but for one whose window changes, which goes back among the
    // slices of the walk's rt; in any other walk the order means nothing.
    struct Bin {
        std::vector<Filed> entries;
        std::uint32_t ahead = 0;    // entries [0, ahead) are not reached yet
        std::uint32_t current = 0;  // entries [ahead, current) may hold the walk's rt
        std::uint64_t walk = 0;     // the walk whose order the entries are in
    };
    // Slices by fine m/z bin (FINE_BINS_PER_MZ per unit) from binBase: a
    // slice is filed in every bin its m/z window touches, so a point only
    // looks at the few slices whose window can hold it, not at every slice of
    // its nominal mass
    long long binBase = 0;
    std::vector<Bin> bins;
    std::unordered_map<long long, Bin> farBins;  // bins beyond the dense range
    Bin wideSlices;                  // slices whose window spans too many bins to file (huge ppm)
    std::vector<unsigned int> atRt;  // a point's candidates whose rt window holds it
    std::uint64_t walkNumber = 0;    // walks of samples so far

    Bin* findBin(long long bin) {
        const long long dense = bin - binBase;
        if (dense >= 0 && dense < DENSE_BINS) {
            if (static_cast<std::size_t>(dense) >= bins.size()) return nullptr;
            return &bins[static_cast<std::size_t>(dense)];
        }
        auto it = farBins.find(bin);
        return it == farBins.end() ? nullptr : &it->second;
    }

    Bin& makeBin(long long bin) {
        const long long dense = bin - binBase;
        if (dense >= 0 && dense < DENSE_BINS) {
            if (static_cast<std::size_t>(dense) >= bins.size()) bins.resize(static_cast<std::size_t>(dense) + 1);
            return bins[static_cast<std::size_t>(dense)];
        }
        return farBins[bin];
    }

    // The slices of a bin whose rt window holds rt, into atRt; their number.
    // Most entries of a bin are slices of other rts: next to each other,
    // they tell without their windows, and in no order a branch could
    // guess, so the slices of the point's rt are gathered without one
    std::size_t gatherAll(const Bin& bin, float rt) {
        const std::size_t n = bin.entries.size();
        if (atRt.size() < n) atRt.resize(n);
        unsigned int* gathered = atRt.data();
        std::size_t found = 0;
        for (const Filed& f : bin.entries) {
            gathered[found] = f.slice;
            found += static_cast<std::size_t>((f.rtmin < rt) & (rt < f.rtmax));
        }
        return found;
    }

    // The same, in a walk whose times never go back (rt at least that of
    // the walk's points before): only the entries that may hold rt are looked at
    std::size_t gatherOrdered(Bin& bin, float rt) {
        std::vector<Filed>& e = bin.entries;
        if (bin.walk != walkNumber) {
            // Put aside what the walk has passed, or can never hold (no rt
            // is above a NaN), the rest by rtmin from the latest down
            const auto open = std::partition(e.begin(), e.end(),
                                             [rt](const Filed& f) { return rt < f.rtmax && f.rtmin == f.rtmin; });
            std::sort(e.begin(), open, [](const Filed& a, const Filed& b) { return a.rtmin > b.rtmin; });
            bin.ahead = bin.current = static_cast<std::uint32_t>(open - e.begin());
            bin.walk = walkNumber;
        }
        while (bin.ahead > 0 && e[bin.ahead - 1].rtmin < rt) --bin.ahead;
        std::size_t p = bin.ahead, end = bin.current;
        if (atRt.size() < end - p) atRt.resize(end - p);
        unsigned int* gathered = atRt.data();
        std::size_t found = 0;
        while (p < end) {
            const Filed& f = e[p];
            if (!(rt < f.rtmax)) {
                // Passed: no later point of this walk falls inside it
                std::swap(e[p], e[--end]);
                continue;
            }
            gathered[found] = f.slice;
            found += static_cast<std::size_t>(f.rtmin < rt);
            ++p;
        }
        bin.current = static_cast<std::uint32_t>(end);
        return found;
    }

    // Where the slice's entry is in the bin (the slices of the walk's rt
    // first); the size when it is not there
    std::size_t entryOf(const Bin& bin, unsigned int slice) const {
        const std::vector<Filed>& e = bin.entries;
        std::size_t from = 0, to = 0;
        if (bin.walk == walkNumber) {
            from = bin.ahead;
            to = bin.current;
        }
        for (std::size_t p = from; p < to; ++p)
            if (e[p].slice == slice) return p;
        for (std::size_t p = 0; p < from; ++p)
            if (e[p].slice == slice) return p;
        for (std::size_t p = to; p < e.size(); ++p)
            if (e[p].slice == slice) return p;
        return e.size();
    }

    // Moves entry p of a bin in this walk's order among those that may hold
    // the walk's rt; its new position
    static std::size_t makeCurrent(Bin& bin, std::size_t p) {
        std::vector<Filed>& e = bin.entries;
        if (p < bin.ahead) {
            // The entries not reached keep their order
            std::rotate(e.begin() + static_cast<std::ptrdiff_t>(p), e.begin() + static_cast<std::ptrdiff_t>(p) + 1,
                        e.begin() + bin.ahead);
            return --bin.ahead;
        }
        if (p >= bin.current) {
            std::swap(e[p], e[bin.current]);
            return bin.current++;
        }
        return p;
    }

    void addEntry(Bin& bin, const Filed& entry) {
        std::vector<Filed>& e = bin.entries;
        e.push_back(entry);
        if (bin.walk == walkNumber) {
            std::swap(e[bin.current], e.back());
            ++bin.current;
        }
    }

    void removeEntry(Bin& bin, unsigned int slice) {
        std::vector<Filed>& e = bin.entries;
        std::size_t p = entryOf(bin, slice);
        if (p == e.size()) return;
        if (bin.walk == walkNumber) {
            p = makeCurrent(bin, p);
            std::swap(e[p], e[--bin.current]);
            p = bin.current;
        }
        e[p] = e.back();
        e.pop_back();
    }

    void fileSlice(unsigned int slice, float mzmin, float mzmax, float rtmin, float rtmax) {
        const long long first = binOf(mzmin), last = binOf(mzmax);
        if (last - first >= MAX_BINS_PER_SLICE) {
            addEntry(wideSlices, {slice, rtmin, rtmax});
            return;
        }
        for (long long b = first; b <= last; ++b) addEntry(makeBin(b), {slice, rtmin, rtmax});
    }

    // The slice's entries take its new rt window
    void retimeSlice(unsigned int slice, float mzmin, float mzmax, float rtmin, float rtmax) {
        auto retime = [=](Bin& bin) {
            std::size_t p = entryOf(bin, slice);
            if (p == bin.entries.size()) return;
            if (bin.walk == walkNumber) p = makeCurrent(bin, p);
            bin.entries[p].rtmin = rtmin;
            bin.entries[p].rtmax = rtmax;
        };
        const long long first = binOf(mzmin), last = binOf(mzmax);
        if (last - first >= MAX_BINS_PER_SLICE) {
            retime(wideSlices);
            return;
        }
        for (long long b = first; b <= last; ++b)
            if (Bin* bin = findBin(b)) retime(*bin);
    }

    void unfileSlice(unsigned int slice, float mzmin, float mzmax) {
        const long long first = binOf(mzmin), last = binOf(mzmax);
        if (last - first >= MAX_BINS_PER_SLICE) {
            removeEntry(wideSlices, slice);
            return;
        }
        for (long long b = first; b <= last; ++b)
            if (Bin* bin = findBin(b)) removeEntry(*bin, slice);
    }
};

MassSlices::~MassSlices() { clear(); }

void MassSlices::clear() {
    delete_all(slices);
    holdings.clear();
    samplesHolding.clear();
}

std::vector<mzSlice*> MassSlices::takeSlices() {
    std::vector<mzSlice*> out;
    out.swap(slices);
    holdings.clear();
    samplesHolding.clear();
    return out;
}

namespace {

// Nominal-mass bounds of about `bands` bands holding equal shares of the
// strong full-scan points of a sample; empty when one band it must be
std::vector<long long> bandBounds(const mzSample* sample, float minIntensity, unsigned bands, unsigned threads) {
    std::vector<long long> bounds;
    if (!sample || bands < 2) return bounds;
    long long low = 0, high = -1;
    std::size_t total = 0;
    for (const Scan* scan : sample->scans) {
        if (!scan || scan->mslevel != 1) continue;
        const std::size_t n = pointCount(scan);
        if (n == 0) continue;
        const long long a = keyOf(scan->mz.front()), b = keyOf(scan->mz[n - 1]);
        if (high < low) {
            low = a;
            high = b;
        }
        low = std::min(low, a);
        high = std::max(high, b);
        total += n;
    }
    // Samples as small as this one are walked faster in one piece
    if (total < MIN_POINTS_ON_THREADS || high - low >= MAX_HISTOGRAM_KEYS) return bounds;
    const std::size_t keys = static_cast<std::size_t>(high - low + 1);
    std::vector<const Scan*> full;
    for (const Scan* scan : sample->scans)
        if (scan && scan->mslevel == 1) full.push_back(scan);
    // The counts of stretches of scans on the threads, when the range of
    // nominal masses is narrow enough for a count of its own per stretch
    std::size_t stretches = 1;
    if (keys <= MAX_STRETCH_HISTOGRAM_KEYS) stretches = std::min<std::size_t>(2 * threads, full.size() / 16 + 1);
    std::vector<std::vector<std::size_t>> stretchCounts(stretches);
    parallelFor(stretches, threads, [&](std::size_t c) {
        std::vector<std::size_t>& counts = stretchCounts[c];
        counts.assign(keys, 0);
        const std::size_t end = full.size() * (c + 1) / stretches;
        for (std::size_t f = full.size() * c / stretches; f < end; ++f) {
            const Scan* scan = full[f];
            const std::size_t n = pointCount(scan);
            // A band's walk looks at each of its points and works on the strong ones
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t weight = scan->intensity[k] >= minIntensity ? kStrongPointWeight : 1;
                counts[static_cast<std::size_t>(keyOf(scan->mz[k]) - low)] += weight;
            }
        }
    });
    std::vector<std::size_t>& counts = stretchCounts[0];
    for (std::size_t c = 1; c < stretches; ++c)
        for (std::size_t k = 0; k < keys; ++k) counts[k] += stretchCounts[c][k];
    std::size_t strong = 0;
    for (std::size_t count : counts) strong += count;
    if (strong == 0) return bounds;
    std::size_t seen = 0;
    for (std::size_t k = 0; k + 1 < counts.size(); ++k) {
        seen += counts[k];
        const std::size_t share = strong * (bounds.size() + 1) / bands;
        if (seen >= share && counts[k] > 0) bounds.push_back(low + static_cast<long long>(k) + 1);
    }
    return bounds;
}

}  // namespace

namespace {

// Sorts v by a strict order under which no two elements are equal (so that
// the result is the one order there is) on up to `threads` threads: stretches
// sorted apart, then merged pairwise
template <class T, class Less>
void sortOnThreads(std::vector<T>& v, Less less, unsigned threads) {
    constexpr std::size_t kLeast = 8192;  // elements a stretch is worth its thread for
    std::size_t parts = std::min<std::size_t>(threads, v.size() / kLeast);
    if (parts < 2) {
        std::sort(v.begin(), v.end(), less);
        return;
    }
    std::vector<std::size_t> bounds(parts + 1);
    for (std::size_t p = 0; p <= parts; ++p) bounds[p] = v.size() * p / parts;
    parallelFor(parts, threads, [&](std::size_t p) {
        std::sort(v.begin() + static_cast<std::ptrdiff_t>(bounds[p]), v.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]),
                  less);
    });
    std::vector<T> scratch(v.size());
    while (bounds.size() > 2) {
        const std::size_t pairs = (bounds.size() - 1) / 2;
        parallelFor(pairs, threads, [&](std::size_t q) {
            const auto first = v.begin() + static_cast<std::ptrdiff_t>(bounds[2 * q]);
            const auto middle = v.begin() + static_cast<std::ptrdiff_t>(bounds[2 * q + 1]);
            const auto last = v.begin() + static_cast<std::ptrdiff_t>(bounds[2 * q + 2]);
            std::merge(std::make_move_iterator(first), std::make_move_iterator(middle), std::make_move_iterator(middle),
                       std::make_move_iterator(last), scratch.begin() + static_cast<std::ptrdiff_t>(bounds[2 * q]), less);
            std::move(scratch.begin() + static_cast<std::ptrdiff_t>(bounds[2 * q]),
                      scratch.begin() + static_cast<std::ptrdiff_t>(bounds[2 * q + 2]), first);
        });
        std::vector<std::size_t> merged;
        for (std::size_t p = 0; p < bounds.size(); p += 2) merged.push_back(bounds[p]);
        if (merged.back() != bounds.back()) merged.push_back(bounds.back());
        bounds.swap(merged);
    }
}

}  // namespace

void MassSlices::Band::finish(unsigned threads) {
    std::vector<Bin>().swap(bins);
    std::unordered_map<long long, Bin>().swap(farBins);
    wideSlices = Bin();
    std::vector<unsigned int>().swap(atRt);
    const std::size_t n = windows.size();
    // The slices as the walk left them, and their latest runs
    slices.assign(n, nullptr);
    held.reserve(held.size() + n);
    for (std::size_t k = 0; k < n; ++k) {
        const Window& w = windows[k];
        mzSlice* s = new mzSlice(w.mzmin, w.mzmax, w.rtmin, w.rtmax);
        s->mz = w.mz;
        s->rt = w.rt;
        s->ionCount = w.ionCount;
        slices[k] = s;
        held.push_back({static_cast<unsigned>(k), w.runSample, w.runPoints});
    }
    std::vector<Window>().swap(windows);
    std::vector<Holding> byMade(n);
    {
        std::vector<unsigned> runs(n, 0);
        for (const Held& h : held) ++runs[h.slice];
        for (std::size_t k = 0; k < n; ++k) byMade[k].reserve(runs[k]);
    }
    // A slice's runs come in sample order: the band walks the samples in turn
    for (const Held& h : held) byMade[h.slice].emplace_back(h.sample, h.points);
    std::vector<Held>().swap(held);
    struct Key {
        float ionCount;
        std::uint32_t slice;
        Stamp stamp;
    };
    std::vector<Key> keys(n);
    for (std::size_t k = 0; k < n; ++k) keys[k] = {slices[k]->ionCount, static_cast<std::uint32_t>(k), made[k]};
    // The intensities are never NaN (weaker points than minIntensity are
    // passed over) and the stamps are unique: the one order there is
    sortOnThreads(
        keys,
        [](const Key& a, const Key& b) {
            if (a.ionCount != b.ionCount) return a.ionCount > b.ionCount;
            return a.stamp < b.stamp;
        },
        threads);
    std::vector<mzSlice*> ordered(n);
    std::vector<Stamp> orderedMade(n);
    holdings.resize(n);
    ionCounts.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        ordered[k] = slices[keys[k].slice];
        orderedMade[k] = keys[k].stamp;
        ionCounts[k] = keys[k].ionCount;
        holdings[k].swap(byMade[keys[k].slice]);
    }
    slices.swap(ordered);
    made.swap(orderedMade);
    finished = true;
}

bool MassSlices::takesGridBins(float step) {
    return step > 0 && (kGridBinValues + 2) * static_cast<double>(step) <= kUnitResolution + 1e-6;
}

void MassSlices::mergeGridBins(float step) {
    // Each slice by the bin of its centre value, then by rt; the position in
    // the intensity order decides ties and the order of equal merged slices.
    // The order is taken on keys of their own, next to each other in memory
    // (positions are unique: any sort gives the same order).
    struct Key {
        long long bin;
        float rtmin;
        std::uint32_t position;
    };
    const std::size_t n = slices.size();
    holdings.resize(n);
    std::vector<Key> keys(n);
    for (std::size_t k = 0; k < n; ++k) {
        const mzSlice* slice = slices[k];
        const long long value = std::llround(0.5 * (static_cast<double>(slice->mzmin) + slice->mzmax) / step);
        const long long bin = value >= 0 ? value / kGridBinValues : -((kGridBinValues - 1 - value) / kGridBinValues);
        keys[k] = {bin, slice->rtmin, static_cast<std::uint32_t>(k)};
    }
    sortOnThreads(
        keys,
        [](const Key& a, const Key& b) {
            if (a.bin != b.bin) return a.bin < b.bin;
            if (a.rtmin != b.rtmin) return a.rtmin < b.rtmin;
            return a.position < b.position;
        },
        threads);
    struct Merged {
        float ionCount;
        std::uint32_t position;  // the least of its members'
        std::uint32_t slice;     // the member kept
    };
    // The slices of one bin merge among themselves: stretches of whole bins
    // are merged on the threads, and their results joined in order
    const std::size_t stretchCount = std::min<std::size_t>(n / 4096 + 1, 4 * static_cast<std::size_t>(threads));
    std::vector<std::size_t> stretchStart{0};
    for (std::size_t c = 1; c < stretchCount; ++c) {
        std::size_t at = std::max(stretchStart.back(), n * c / stretchCount);
        while (at > 0 && at < n && keys[at].bin == keys[at - 1].bin) ++at;
        stretchStart.push_back(at);
    }
    stretchStart.push_back(n);
    std::vector<std::vector<Merged>> stretchMerged(stretchCount);
    parallelFor(stretchCount, threads, [&](std::size_t c) {
        std::vector<Merged>& merged = stretchMerged[c];
        const std::size_t end = stretchStart[c + 1];
        for (std::size_t i = stretchStart[c]; i < end;) {
            const Key& first = keys[i];
            const std::size_t keptAt = first.position;
            mzSlice* kept = slices[keptAt];
            Holding& holding = holdings[keptAt];
            std::uint32_t position = first.position;
            std::size_t k = i + 1;
            for (; k < end && keys[k].bin == first.bin && slices[keys[k].position]->rtmin <= kept->rtmax; ++k) {
                mzSlice* other = slices[keys[k].position];
                addHolding(holding, holdings[keys[k].position]);
                kept->rtmax = std::max(kept->rtmax, other->rtmax);
                kept->mzmin = std::min(kept->mzmin, other->mzmin);
                kept->mzmax = std::max(kept->mzmax, other->mzmax);
                kept->ionCount = std::max(kept->ionCount, other->ionCount);
                position = std::min(position, keys[k].position);
                delete other;
                slices[keys[k].position] = nullptr;
                Holding().swap(holdings[keys[k].position]);
            }
            const double lowest = static_cast<double>(first.bin) * kGridBinValues - 1;
            const double highest = static_cast<double>(first.bin) * kGridBinValues + kGridBinValues;
            kept->mzmin = std::min(kept->mzmin, static_cast<float>((lowest - 0.5) * step));
            kept->mzmax = std::max(kept->mzmax, static_cast<float>((highest + 0.5) * step));
            kept->mz = kept->mzmin + (kept->mzmax - kept->mzmin) * 0.5f;
            kept->rt = kept->rtmin + (kept->rtmax - kept->rtmin) * 0.5f;
            merged.push_back({kept->ionCount, position, static_cast<std::uint32_t>(keptAt)});
            i = k;
        }
    });
    std::vector<Merged> merged;
    for (const std::vector<Merged>& part : stretchMerged) merged.insert(merged.end(), part.begin(), part.end());
    // Positions are unique: the one order there is
    sortOnThreads(
        merged,
        [](const Merged& a, const Merged& b) {
            if (a.ionCount != b.ionCount) return a.ionCount > b.ionCount;
            return a.position < b.position;
        },
        threads);
    std::vector<mzSlice*> ordered;
    std::vector<Holding> orderedHoldings;
    ordered.reserve(merged.size());
    orderedHoldings.reserve(merged.size());
    for (const Merged& m : merged) {
        ordered.push_back(slices[m.slice]);
        orderedHoldings.push_back(std::move(holdings[m.slice]));
    }
    slices.swap(ordered);
    holdings.swap(orderedHoldings);
}

void MassSlices::addHolding(Holding& into, const Holding& from) {
    Holding sum;
    sum.reserve(into.size() + from.size());
    std::size_t a = 0, b = 0;
    while (a < into.size() || b < from.size()) {
        if (b == from.size() || (a < into.size() && into[a].first < from[b].first)) {
            sum.push_back(into[a++]);
        } else if (a == into.size() || from[b].first < into[a].first) {
            sum.push_back(from[b++]);
        } else {
            sum.emplace_back(into[a].first, into[a].second + from[b].second);
            ++a;
            ++b;
        }
    }
    into.swap(sum);
}

bool MassSlices::complementary(const Holding& a, const Holding& b) {
    std::size_t shared = 0, totalA = 0, totalB = 0;
    for (const auto& h : a) totalA += h.second;
    for (const auto& h : b) totalB += h.second;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i].first < b[j].first) {
            ++i;
        } else if (b[j].first < a[i].first) {
            ++j;
        } else {
            shared += std::min(a[i].second, b[j].second);
            ++i;
            ++j;
        }
    }
    return static_cast<double>(shared) <= kStepOverlapShare * static_cast<double>(std::min(totalA, totalB));
}

void MassSlices::mergeNeighbouringSteps(float ppm) {
    const std::size_t n = slices.size();
    if (n < 2 || holdings.size() != n) return;
    // The slices by the centre of their window, to find the neighbours of one
    std::vector<std::size_t> byCentre(n);
    std::vector<double> centres(n);
    double reach = 0;  // the largest half width
    for (std::size_t k = 0; k < n; ++k) {
        byCentre[k] = k;
        centres[k] = 0.5 * (static_cast<double>(slices[k]->mzmin) + slices[k]->mzmax);
        reach = std::max(reach, 0.5 * (static_cast<double>(slices[k]->mzmax) - slices[k]->mzmin));
    }
    std::sort(byCentre.begin(), byCentre.end(), [&](std::size_t a, std::size_t b) {
        if (centres[a] != centres[b]) return centres[a] < centres[b];
        return a < b;
    });
    std::vector<double> sorted(n);
    for (std::size_t k = 0; k < n; ++k) sorted[k] = centres[byCentre[k]];

    std::vector<char> absorbed(n, 0);
    // The strongest slice first takes in its weaker neighbours, the strongest
    // of them first, as long as its window stays within two tolerance windows
    // of its centre's m/z (as the walk keeps a window)
    for (std::size_t i = 0; i < n; ++i) {
        if (absorbed[i]) continue;
        mzSlice* kept = slices[i];
        const double widest = 4.0 * static_cast<double>(ppm) * centres[i] / 1e6;
        for (;;) {
            std::size_t next = n;
            const auto from = std::lower_bound(sorted.begin(), sorted.end(), kept->mzmin - reach);
            const auto to = std::upper_bound(sorted.begin(), sorted.end(), kept->mzmax + reach);
            for (auto it = from; it != to; ++it) {
                const std::size_t j = byCentre[static_cast<std::size_t>(it - sorted.begin())];
                if (j <= i || j >= next || absorbed[j]) continue;
                const mzSlice* other = slices[j];
                if (!(other->mzmin < kept->mzmax && kept->mzmin < other->mzmax)) continue;
                if (!(other->rtmin < kept->rtmax && kept->rtmin < other->rtmax)) continue;
                const double width = static_cast<double>(std::max(kept->mzmax, other->mzmax)) -
                                     static_cast<double>(std::min(kept->mzmin, other->mzmin));
                if (width > widest) continue;
                if (complementary(holdings[i], holdings[j])) next = j;
            }
            if (next == n) break;
            const mzSlice* other = slices[next];
            kept->mzmin = std::min(kept->mzmin, other->mzmin);
            kept->mzmax = std::max(kept->mzmax, other->mzmax);
            kept->rtmin = std::min(kept->rtmin, other->rtmin);
            kept->rtmax = std::max(kept->rtmax, other->rtmax);
            kept->ionCount = std::max(kept->ionCount, other->ionCount);
            addHolding(holdings[i], holdings[next]);
            absorbed[next] = 1;
            kept->mz = kept->mzmin + (kept->mzmax - kept->mzmin) * 0.5f;
            kept->rt = kept->rtmin + (kept->rtmax - kept->rtmin) * 0.5f;
        }
    }
    std::size_t out = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (absorbed[k]) {
            delete slices[k];
            continue;
        }
        if (out != k) {
            slices[out] = slices[k];
            holdings[out] = std::move(holdings[k]);
        }
        ++out;
    }
    slices.resize(out);
    holdings.resize(out);
}

void MassSlices::algorithmB(float ppm, float minIntensity, int rtStep) {
    clear();
    if (!(ppm > 0)) {
        diagnostics() << "algorithmB: ppm must be positive, got " << ppm << "; no slices made" << std::endl;
        return;
    }

    const mzSample* first = samples.empty() ? nullptr : samples[0];
    float rtWindow = 2.0f;
    if (first) rtWindow = first->getAverageFullScanTime() * rtStep;
    if (!(rtWindow > 0) || !std::isfinite(rtWindow)) {
        // A zero window (rtStep 0, or a first sample with a single full scan)
        // would make every supported point a slice of its own: take the scan
        // step of the first sample that has one, and the default step.
        float scanStep = 0;
        for (const mzSample* s : samples) {
            if (!s) continue;
            scanStep = s->getAverageFullScanTime();
            if (scanStep > 0 && std::isfinite(scanStep)) break;
        }
        const int step = rtStep > 0 ? rtStep : DEFAULT_RT_STEP;
        const float fallback = scanStep > 0 && std::isfinite(scanStep) ? scanStep * step : 2.0f;
        diagnostics() << "algorithmB: rtWindow=" << rtWindow << " is not positive, using " << fallback << std::endl;
        rtWindow = fallback;
    }

    diagnostics() << "#algorithmB:" << " PPM=" << ppm << " rtWindow=" << rtWindow << " rtStep=" << rtStep << std::endl;
    const float reach = 2 * rtWindow;
    // The full scans of every sample
    std::vector<SampleScans> fullScans(samples.size());
    parallelFor(samples.size(), threads, [&](std::size_t k) { fullScans[k] = fullScansOf(samples[k]); });

    // What the m/z values tell before the walk: kept from an earlier slicing
    // of these samples, or found now
    const MassSliceStart* kept = start && start->fits(samples, fullScans, minIntensity, threads) ? start.get() : nullptr;
    std::shared_ptr<MassSliceStart> found;
    if (!kept) {
        found = std::make_shared<MassSliceStart>();
        found->samples.assign(samples.begin(), samples.end());
        found->minIntensity = minIntensity;
        found->threads = threads;
        found->digests.resize(samples.size());
        parallelFor(samples.size(), threads, [&](std::size_t k) { found->digests[k] = pointsDigest(fullScans[k].full); });
        // Values on a grid come from a unit-resolution instrument; others are
        // accurate masses. The samples are looked at on the threads, and the
        // step is the one they share (none when they differ).
        std::vector<float> steps(samples.size(), -1);
        parallelFor(samples.size(), threads, [&](std::size_t k) {
            if (samples[k] && !samples[k]->scans.empty()) steps[k] = mzGridStep(*samples[k]);
        });
        float common = -1;
        for (float one : steps) {
            if (one < 0) continue;
            if (common < 0) {
                common = one;
            } else if (one != common) {
                common = 0;
                break;
            }
        }
        found->step = common > 0 ? common : 0.0f;
        // Bands of nominal masses cut by the point counts of the first sample,
        // when every sample can be walked in bands
        if (threads > 1) {
            std::vector<char> ok(samples.size(), 1);
            parallelFor(samples.size(), threads, [&](std::size_t k) { ok[k] = bandable(samples[k]); });
            if (std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; }))
                found->bounds = bandBounds(first, minIntensity, threads * BANDS_PER_THREAD, threads);
        }
    }
    const MassSliceStart& begun = kept ? *kept : *found;
    const float step = begun.step;
    const bool cover = !(step > 0);
    const std::vector<long long>& bounds = begun.bounds;
    // Where the bands start in the full scans of samples [from, to)
    auto cutSamples = [&](std::size_t from, std::size_t to, unsigned crew) {
        std::vector<std::pair<std::size_t, std::size_t>> stretches;
        for (std::size_t k = from; k < to; ++k) {
            SampleScans& scans = fullScans[k];
            scans.cuts.resize(scans.full.size() * bounds.size());
            for (std::size_t c = 0; c * kScansPerStretch < scans.full.size(); ++c) stretches.emplace_back(k, c);
        }
        parallelFor(stretches.size(), crew, [&](std::size_t i) {
            cutStretch(fullScans[stretches[i].first], bounds, stretches[i].second);
        });
    };

    // The walk, in bands or in one piece; false when the banded walk would
    // pass the slice limit (the single walk then decides where it stops).
    // Each band walks the samples in turn. The walk stops between samples
    // once more than maxSlices slices exist; when that cannot happen before
    // the banded walk passes the limit, every band walks several samples in
    // one parallel pass, and the counts of the samples come from the stamps.
    auto walk = [&](std::vector<std::unique_ptr<Band>>& bands, bool everyKey, std::ostream& log) {
        bands.clear();
        if (everyKey) {
            bands.push_back(std::make_unique<Band>(0, true, 0, 0));
        } else {
            for (std::size_t b = 0; b <= bounds.size(); ++b)
                bands.push_back(std::make_unique<Band>(b > 0 ? bounds[b - 1] : 0, false, b, bounds.size()));
        }
        for (const auto& band : bands) band->pruneByRt = pruneByRt;
        const std::size_t none = std::numeric_limits<std::size_t>::max();
        // Slices made by every band; a banded walk gives up once it passes the limit
        std::atomic<std::size_t> made{0};
        const std::size_t sharedLimit = everyKey ? none : hardSliceLimit;
        auto walkSamples = [&](std::size_t from, std::size_t to, unsigned crew) {
            parallelFor(bands.size(), crew, [&](std::size_t b) {
                for (std::size_t k = from; k < to; ++k) {
                    if (!samples[k]) continue;
                    if (bands[b]->walk(fullScans[k], k, ppm, minIntensity, reach, everyKey ? hardSliceLimit : none,
                                       made, sharedLimit, cover))
                        return;
                }
                // A band that has walked the last sample is done: it lets go
                // of its search arrays before the thread takes the next band
                if (to == samples.size() && !everyKey) bands[b]->finish(1);
            });
        };
        const bool onePass = !everyKey && maxSlices >= hardSliceLimit;
        std::vector<std::size_t> perSample(samples.size(), 0);
        if (onePass) {
            // As many samples at a time as the band starts of their scans
            // allow, which are held only while the samples are walked
            for (std::size_t from = 0, to = 0; from < samples.size(); from = to) {
                std::size_t cuts = fullScans[from].full.size() * bounds.size();
                for (to = from + 1; to < samples.size(); ++to) {
                    cuts += fullScans[to].full.size() * bounds.size();
                    if (cuts > kMaxCutsPerPass) break;
                }
                cutSamples(from, to, threads);
                walkSamples(from, to, threads);
                for (std::size_t k = from; k < to; ++k) std::vector<std::uint32_t>().swap(fullScans[k].cuts);
                if (made.load() > hardSliceLimit) return false;
            }
            for (const auto& band : bands)
                for (const Stamp& stamp : band->made) ++perSample[stamp.sample];
        }
        std::size_t count = 0;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            const mzSample* sample = samples[k];
            if (count > maxSlices) break;
            if (!sample) continue;
            log << sample->sampleName << std::endl;
            std::size_t after = count + perSample[k];
            if (!onePass) {
                // A small sample is walked band after band on this thread:
                // starting the threads would cost more than its walk.
                const unsigned crew = !everyKey && fullScans[k].points >= MIN_POINTS_ON_THREADS ? threads : 1;
                if (!everyKey) cutSamples(k, k + 1, crew);
                walkSamples(k, k + 1, crew);
                after = made.load();
            }
            if (!everyKey && after > hardSliceLimit) return false;
            for (std::size_t c = (count / 1000 + 1) * 1000; c <= after; c += 1000)
                log << "MassSlices count=" << c << std::endl;
            count = after;
            if (everyKey && bands[0]->stopped) {
                log << "algorithmB: reached the limit of " << hardSliceLimit << " slices, stopping" << std::endl;
                break;
            }
        }
        return true;
    };
    std::vector<std::unique_ptr<Band>> bands;
    bool done = false;
    if (!bounds.empty()) {
        // The banded walk writes the same lines as the single walk, but it
        // is thrown away when it passes the limit: its lines wait until then.
        HeldDiagnostics lines(diagnostics());
        done = walk(bands, false, lines.stream());
        if (done) lines.writeTo(diagnostics());
    }
    if (!done) walk(bands, true, diagnostics());
    if (found) start = std::move(found);

    // The slices by intensity, equal ones in the order the single walk makes
    // them: each band has put its own in that order, and the order of all is
    // their merge (the stamps are unique: no two slices are equal)
    if (bands.size() == 1) {
        if (!bands[0]->finished) bands[0]->finish(threads);
    } else {
        parallelFor(bands.size(), threads, [&](std::size_t b) {
            if (!bands[b]->finished) bands[b]->finish(1);
        });
    }
    std::size_t total = 0;
    for (const auto& band : bands) total += band->slices.size();
    slices.reserve(total);
    holdings.reserve(total);
    {
        // The next slice of each band that has one, the strongest on top
        struct Head {
            float ionCount;
            Stamp stamp;
            std::size_t band, next;
        };
        const auto after = [](const Head& a, const Head& b) {
            if (a.ionCount != b.ionCount) return a.ionCount < b.ionCount;
            return b.stamp < a.stamp;
        };
        std::vector<Head> heads;
        for (std::size_t b = 0; b < bands.size(); ++b)
            if (!bands[b]->slices.empty()) heads.push_back({bands[b]->ionCounts[0], bands[b]->made[0], b, 0});
        std::make_heap(heads.begin(), heads.end(), after);
        while (!heads.empty()) {
            std::pop_heap(heads.begin(), heads.end(), after);
            Head& head = heads.back();
            Band& band = *bands[head.band];
            const std::size_t k = head.next++;
            slices.push_back(band.slices[k]);
            holdings.push_back(std::move(band.holdings[k]));
            band.slices[k] = nullptr;
            if (head.next < band.slices.size()) {
                head.ionCount = band.ionCounts[head.next];
                head.stamp = band.made[head.next];
                std::push_heap(heads.begin(), heads.end(), after);
            } else {
                band.slices.clear();
                bands[head.band].reset();
                heads.pop_back();
            }
        }
    }
    bands.clear();

    // A unit-resolution instrument that reports its m/z values rounded to a
    // coarse grid puts an ion between two grid values now on the one, now on
    // the other: a slice of one value holds the ion's scans there and gaps
    // where it strayed to the next, and its peak falls apart. On such data
    // the slices are taken by bins of a few grid values instead: the slices
    // of one bin whose rt windows overlap become one, whose window takes in
    // the bin's values and one more on either side, so that an ion that
    // wanders between two neighbouring values lies whole in one of them.
    if (takesGridBins(step)) {
        mergeGridBins(step);
        diagnostics() << "algorithmB: m/z values on a " << step << " grid: slices of " << kGridBinValues
                      << " neighbouring values, and one more on either side, taken as one where their rt windows"
                         " overlap"
                      << std::endl;
    } else if (cover && samples.size() > 1) {
        const std::size_t before = slices.size();
        mergeNeighbouringSteps(ppm);
        if (slices.size() != before)
            diagnostics() << "algorithmB: " << before - slices.size()
                          << " slices of ions that sit on a neighbouring m/z value in other samples taken into theirs"
                          << std::endl;
    }
    samplesHolding.resize(holdings.size());
    for (std::size_t k = 0; k < holdings.size(); ++k) samplesHolding[k] = static_cast<unsigned>(holdings[k].size());
    diagnostics() << "Found=" << slices.size() << " slices" << std::endl;
}

void MassSlices::algorithmA() {
    clear();
    std::set<std::string> seen;
    for (const mzSample* sample : samples) {
        if (!sample) continue;
        for (const Scan* scan : sample->scans) {
            if (!scan || scan->filterLine.empty()) continue;
            if (!seen.insert(scan->filterLine).second) continue;
            slices.push_back(new mzSlice(scan->filterLine));
        }
    }
    diagnostics() << "#algorithmA" << slices.size() << std::endl;
}
