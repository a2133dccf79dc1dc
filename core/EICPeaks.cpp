// Smoothing, baseline and peak detection of one EIC.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "EIC.h"
#include "Diagnostics.h"
#include "Peak.h"
#include "mzSample.h"
#include "mzUtils.h"

namespace {

// Fill an array with n floats, reporting an allocation failure the way the
// rest of the detection expects: the array stays empty and the caller stops.
template <typename Fill>
bool allocateFloats(std::vector<float>& array, std::size_t n, Fill fill) {
    try {
        fill(array);
        return true;
    } catch (const std::bad_alloc&) {
        std::vector<float>().swap(array);
        diagnostics() << "Exception caught while allocating memory " << n << "floats " << std::endl;
        return false;
    }
}

// Scratch buffers reused across EICs on the same thread, so that the
// detection of thousands of EICs does not allocate for each of them.
struct DetectionScratch {
    std::vector<float> values;        // baseline cut (partially ordered copy of the intensities)
    std::vector<int> seeds;           // peak seeds of one trace
    std::vector<float> profile;       // Gaussian fit profile
    std::vector<float> peakMzs;       // m/z values of one peak's points
};

DetectionScratch& scratch() {
    thread_local DetectionScratch s;
    return s;
}

// From this many positive values on, the cut is found by their digits
constexpr std::size_t kSelectByDigits = 64;

// The value of rank `at` (from 0) among the `count` positive values of y in
// ascending order, the value the selection of the sorted positives gives.
// Positive floats (+inf included) order as their bit patterns: the bits are
// taken as three digits, 11, 10 and 10 bits from the top, and each digit
// of the value at that rank is the one whose count covers the rank among
// the values that agree with it on the digits above. `at` < `count`.
float positiveAt(const std::vector<float>& y, std::size_t count, std::size_t at) {
    // All zero between calls: each digit's counting clears the counts it used
    thread_local std::vector<std::uint32_t> counts(2048, 0);
    thread_local std::vector<std::uint32_t> candidates;
    auto bitsOf = [](float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    // The digit whose count covers rank `at`; `at` becomes the rank inside it.
    // The digits below `lowest` have no values (they would each take none
    // of the rank), and it is met at or before `highest`, the last with any:
    // the counts of those digits are cleared.
    std::uint32_t taken = 0;  // the count of the digit picked last
    auto pick = [&](std::uint32_t lowest, std::uint32_t highest, std::size_t& rank) {
        std::uint32_t d = lowest;
        for (; d < highest && rank >= counts[d]; ++d) rank -= counts[d];
        taken = counts[d];
        std::fill(counts.begin() + lowest, counts.begin() + highest + 1, 0u);
        return d;
    };
    std::uint32_t lowest = 2047, highest = 0;
    for (float v : y)
        if (v > 0) {
            const std::uint32_t digit = bitsOf(v) >> 20;
            ++counts[digit];
            lowest = std::min(lowest, digit);
            highest = std::max(highest, digit);
        }
    std::size_t rank = at;
    const std::uint32_t top = pick(lowest, highest, rank);

    candidates.clear();
    candidates.reserve(std::min<std::size_t>(count, taken));  // may throw: the caller reports it
    for (float v : y) {
        const std::uint32_t b = bitsOf(v);
        if (v > 0 && (b >> 20) == top) candidates.push_back(b);
    }
    lowest = 1023;
    highest = 0;
    for (std::uint32_t b : candidates) {
        const std::uint32_t digit = (b >> 10) & 1023u;
        ++counts[digit];
        lowest = std::min(lowest, digit);
        highest = std::max(highest, digit);
    }
    const std::uint32_t middle = pick(lowest, highest, rank);

    lowest = 1023;
    highest = 0;
    for (std::uint32_t b : candidates)
        if (((b >> 10) & 1023u) == middle) {
            const std::uint32_t digit = b & 1023u;
            ++counts[digit];
            lowest = std::min(lowest, digit);
            highest = std::max(highest, digit);
        }
    const std::uint32_t low = pick(lowest, highest, rank);

    const std::uint32_t bits = (top << 20) | (middle << 10) | low;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace

void EIC::clear() {
    scannum.clear();
    rt.clear();
    mz.clear();
    intensity.clear();
    peaks.clear();
    sampleName.clear();
    sample = nullptr;
    spline.clear();
    baseline.clear();
    maxIntensity = 0;
    totalIntensity = 0;
    eic_noNoiseObs = 0;
    mzmin = mzmax = 0;
    rtmin = rtmax = 0;
    for (float& c : color) c = 0;
}

void EIC::computeSpline(int smoothingWindow) {
    const std::size_t n = intensity.size();
    if (n == 0) return;
    if (!allocateFloats(spline, n, [&](std::vector<float>& a) { a.assign(intensity.begin(), intensity.end()); }))
        return;
    if (smoothingWindow >= 2 && static_cast<std::size_t>(smoothingWindow) <= n)
        mzUtils::gaussianSmooth(static_cast<int>(n), smoothingWindow, spline.data());
}

void EIC::computeBaseline(int smoothingWindow, int quantile) {
    baseline.clear();
    const std::size_t n = intensity.size();
    if (n == 0) return;

    // The cut is the intensity at the given quantile (out of 101) of the
    // sorted intensities; only that one element needs to be in place.
    long long c = static_cast<long long>(static_cast<double>(n) * (quantile / 101.0));
    if (c >= static_cast<long long>(n)) c = static_cast<long long>(n) - 1;
    if (c < 0) c = 0;
    // Most traces are mostly empty scans: when more points are exactly 0 than
    // the quantile passes and none is below 0 (or -0, or NaN), the cut is 0.
    // Counted on the values' bits, which the compiler takes several at a
    // time: +0 is all zero bits, and the values above 0 (+inf among them)
    // are the bit patterns 1 to that of +inf
    std::size_t zeros = 0, positives = 0;
    {
        const float* y = intensity.data();
        constexpr std::size_t kChunk = std::size_t(1) << 20;  // counts kept in 32 bits
        for (std::size_t from = 0; from < n; from += kChunk) {
            const std::size_t to = std::min(n, from + kChunk);
            std::uint32_t chunkZeros = 0, chunkPositives = 0;
            for (std::size_t i = from; i < to; ++i) {
                std::uint32_t bits;
                std::memcpy(&bits, y + i, sizeof bits);
                chunkZeros += bits == 0;
                chunkPositives += bits - 1u < 0x7F800000u;
            }
            zeros += chunkZeros;
            positives += chunkPositives;
        }
    }
    const std::size_t others = n - positives - zeros;
    float cut = 0;
    if (others > 0 || static_cast<std::size_t>(c) >= zeros) {
        std::vector<float>& values = scratch().values;
        // With only +0 and positive values the zeros come first in order: the
        // cut is then the (c - zeros)th of the positive values alone
        const bool positivesOnly = others == 0;
        const std::size_t at = positivesOnly ? static_cast<std::size_t>(c) - zeros : static_cast<std::size_t>(c);
        if (positivesOnly && positives >= kSelectByDigits) {
            if (!allocateFloats(values, n, [&](std::vector<float>&) { cut = positiveAt(intensity, positives, at); }))
                return;
        } else if (!allocateFloats(values, n, [&](std::vector<float>& a) {
                if (!positivesOnly) {
                    a.assign(intensity.begin(), intensity.end());
                    return;
                }
                a.clear();
                a.reserve(n);
                for (float v : intensity)
                    if (v > 0) a.push_back(v);
            })) {
            return;
        } else {
            std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
            cut = values[at];
        }
    }

    if (!allocateFloats(baseline, n, [&](std::vector<float>& a) { a.resize(n); })) return;
    for (std::size_t i = 0; i < n; ++i) baseline[i] = std::min(intensity[i], cut);
    // A cut of 0 over values that are all positive or +0 leaves a baseline of
    // +0 everywhere, which smoothing keeps as it is.
    const bool allZero = cut == 0 && !std::signbit(cut) && others == 0;
    if (!allZero) mzUtils::gaussianSmooth(static_cast<int>(n), smoothingWindow, baseline.data());

    // Counted afresh, so building the baseline again gives the same count.
    int above = 0;
    for (std::size_t i = 0; i < n; ++i) above += intensity[i] > baseline[i];
    eic_noNoiseObs = above;
}

void EIC::getPeakPositions(int smoothingWindow, PeakDetail detail) {
    const int n = static_cast<int>(intensity.size());
    if (n == 0) return;
    // Peaks from an earlier run are replaced, not appended to.
    peaks.clear();
    computeSpline(smoothingWindow);
    if (static_cast<int>(spline.size()) < n) return;

    // Seeds first, so that the peak vector is allocated once at its final size.
    std::vector<int>& seeds = scratch().seeds;
    seeds.clear();
    const float* s = spline.data();
    int i = 1;
    while (i < n - 1) {
        if (s[i] > s[i - 1]) {
            if (s[i + 1] < s[i]) {
                seeds.push_back(i);
            } else if (s[i + 1] == s[i]) {
                // Flat top: the peak sits on its rightmost point when the trace then falls.
                int j = i + 1;
                while (j < n && s[j] == s[i]) ++j;
                if (j < n && s[j] < s[i]) seeds.push_back(j - 1);
                i = j;
                continue;
            }
        }
        ++i;
    }
    peaks.reserve(seeds.size());
    for (int seed : seeds) peaks.emplace_back(this, seed);
    processPeaks(detail);
}

void EIC::processPeaks(PeakDetail detail) {
    if (baseline.empty()) computeBaseline(5, 40);
    // The m/z figures of every peak after the rest (no figure reads them),
    // several peaks at a time
    const bool mzFigures = detail != PeakDetail::Placement && mz.size() >= intensity.size() &&
                           baseline.size() >= intensity.size();
    for (Peak& peak : peaks) {
        findPeakBounds(peak);
        fillPeakDetails(peak, detail, !mzFigures);
    }
    if (mzFigures) addMzFigures(peaks.data(), peaks.size());
    rankPeaks(peaks);
}

// The peaks by peakAreaFractional, larger first, equal ones in their order,
// each given its place as peakRank: a stable sort of the peaks. The peaks are
// sorted as keys with their places and then moved once each, into an array the
// thread keeps (a peak is large, and the sort would move each of them several
// times through a buffer of its own). With a NaN among the keys there is no
// order to sort by: those take the library's stable sort of the peaks itself,
// whatever it makes of them.
void EIC::rankPeaks(std::vector<Peak>& peaks) {
    static_assert(std::is_trivially_copyable<Peak>::value, "peaks are moved as plain values");
    const std::size_t n = peaks.size();
    const auto before = [](const Peak& a, const Peak& b) { return a.peakAreaFractional > b.peakAreaFractional; };
    bool sorted = true, comparable = true;
    for (std::size_t i = 0; i < n; ++i) {
        comparable = comparable && !std::isnan(peaks[i].peakAreaFractional);
        sorted = sorted && (i == 0 || !before(peaks[i], peaks[i - 1]));
    }
    if (!comparable) {
        std::stable_sort(peaks.begin(), peaks.end(), before);
    } else if (!sorted) {
        thread_local std::vector<std::pair<float, std::uint32_t>> keys;
        thread_local std::vector<Peak> ordered;
        keys.resize(n);
        for (std::size_t i = 0; i < n; ++i) keys[i] = {peaks[i].peakAreaFractional, static_cast<std::uint32_t>(i)};
        // Without NaN the keys are ordered, and the place breaks ties: the one
        // order a stable sort gives
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
            return a.first > b.first || (!(b.first > a.first) && a.second < b.second);
        });
        ordered.resize(n);
        for (std::size_t i = 0; i < n; ++i) ordered[i] = peaks[keys[i].second];
        peaks.swap(ordered);
    }
    for (std::size_t i = 0; i < n; ++i) peaks[i].peakRank = static_cast<float>(i);
}

void EIC::findPeakBounds(Peak& peak) {
    const int n = static_cast<int>(intensity.size());
    if (n == 0 || static_cast<int>(spline.size()) < n || static_cast<int>(baseline.size()) < n) return;

    // A peak may sit on the first or last point (missing peaks, the views).
    const int a = std::clamp(peak.pos, 0, n - 1);
    peak.pos = a;
    const float top = spline[a];
    const float* s = spline.data();
    const float* b = baseline.data();
    const float* y = intensity.data();

    // Rise test: two successive rises of more than 1% stop a walk; a
    // non-positive reference value counts as no rise.
    auto walk = [&](int start, int step, int end, int& bound) {
        float lowest = y[start];
        float previous = s[a];
        int rises = 0;
        for (int i = start; i != end; i += step) {
            if (y[i] <= lowest) {
                lowest = y[i];
                bound = i;
            }
            // Only a rise can pass the test: a fall or level gives a share of
            // 0 or below, a NaN none (so no division is made for them).
            if (previous > 0 && s[i] > previous && (s[i] - previous) / previous > 0.01f) ++rises;
            else rises = 0;
            previous = s[i];
            if (s[i] == 0 || s[i] <= b[i] || s[i] <= 0.01f * top || rises > 1) break;
        }
    };

    int left = a - 1;
    if (a - 1 > 0) walk(a - 1, -1, 0, left);
    int right = a + 1;
    if (a + 1 < n) walk(a + 1, +1, n, right);
    left = std::max(left, 0);
    right = std::min(right, n - 1);

    // The apex moves to the first highest point between the bounds.
    const bool hasMz = static_cast<int>(mz.size()) >= n;
    for (int k = left; k < right; ++k)
        if (y[k] > y[peak.pos] && (!hasMz || mz[k] > 0)) peak.pos = k;

    // Bounds sitting on zeros move inwards to the last zero before the signal.
    if (y[left] <= 0 && left < peak.pos)
        while (left + 1 < peak.pos && y[left + 1] <= 0) ++left;
    if (y[right] <= 0 && right > peak.pos)
        while (right - 1 > peak.pos && y[right - 1] <= 0) --right;

    if (left == a && left > 1) left = a - 1;
    if (right == a && right + 1 < n) right = a + 1;

    peak.minpos = left;
    peak.maxpos = right;
}

void EIC::getPeakDetails(Peak& peak, PeakDetail detail) { fillPeakDetails(peak, detail, true); }

void EIC::fillPeakDetails(Peak& peak, PeakDetail detail, bool withMzFigures) {
    const int n = static_cast<int>(intensity.size());
    if (n == 0 || static_cast<int>(baseline.size()) < n) return;
    if (peak.pos < 0 || peak.pos >= n) return;

    const float* y = intensity.data();
    const float* b = baseline.data();
    const bool hasMz = static_cast<int>(mz.size()) >= n;  // a TIC has no m/z values

    peak.peakIntensity = y[peak.pos];
    peak.noNoiseObs = 0;
    peak.peakArea = 0;
    peak.peakAreaCorrected = 0;
    if (sample != nullptr && sample->isBlank) peak.fromBlankSample = true;

    // Bounds given by other callers are kept inside the trace.
    peak.minpos = std::clamp(peak.minpos, 0, n - 1);
    peak.maxpos = std::clamp(peak.maxpos, 0, n - 1);

    double area = 0, baselineArea = 0;
    for (int i = peak.minpos; i <= peak.maxpos; ++i) {
        area += y[i];
        baselineArea += b[i];
        if (b[i] < y[i]) ++peak.noNoiseObs;
        if (y[i] > peak.peakIntensity) {
            peak.peakIntensity = y[i];
            peak.pos = i;
        }
    }
    peak.peakArea = static_cast<float>(area);
    const int pos = peak.pos;

    int leftCount = 0;
    for (int k = pos - 1; k > peak.minpos && y[k] > b[k]; --k) ++leftCount;
    int rightCount = 0;
    for (int k = pos + 1; k < peak.maxpos && y[k] > b[k]; ++k) ++rightCount;
    peak.width = leftCount + rightCount + 1;

    if (!rt.empty() && peak.maxpos < static_cast<int>(rt.size())) {
        peak.rt = rt[pos];
        peak.rtmin = rt[peak.minpos];
        peak.rtmax = rt[peak.maxpos];
    }
    if (!scannum.empty() && peak.maxpos < static_cast<int>(scannum.size())) {
        peak.scan = scannum[pos];
        peak.minscan = scannum[peak.minpos];
        peak.maxscan = scannum[peak.maxpos];
    }

    double top = y[pos];
    int taken = 1;
    if (pos > peak.minpos) {
        top += y[pos - 1];
        ++taken;
    }
    if (pos < peak.maxpos) {
        top += y[pos + 1];
        ++taken;
    }
    peak.peakAreaTop = static_cast<float>(top / taken);

    peak.peakMz = hasMz ? mz[pos] : 0.0f;
    peak.peakBaseLineLevel = b[pos];
    peak.noNoiseFraction = static_cast<float>(peak.noNoiseObs) / static_cast<float>(eic_noNoiseObs + 1);
    peak.peakAreaCorrected = static_cast<float>(area - baselineArea);
    peak.peakAreaFractional = peak.peakAreaCorrected / (totalIntensity + 1);
    peak.signalBaselineRatio =
        peak.peakIntensity / std::max({10.0f, b[pos], y[peak.minpos], y[peak.maxpos]});

    if (withMzFigures && hasMz && detail != PeakDetail::Placement) addMzFigures(peak);
    if (detail == PeakDetail::All) completePeakDetails(peak);
}

namespace {

// The m/z figures of the points of one peak with an m/z: the running mean
// of StatisticsVector::mean (in long double, point by point), least, most.
struct MzFigures {
    long double mean = 0;
    std::size_t count = 0;
    float least = 0, most = 0;
    int at = 0, last = -1;  // the next point and the last

    // Over the points of the peak's bounds in an EIC of n points; none for
    // a peak getPeakDetails leaves alone (its apex outside the EIC)
    void start(const Peak& peak, int n) {
        *this = MzFigures();
        if (peak.pos < 0 || peak.pos >= n) return;
        at = std::clamp(peak.minpos, 0, n - 1);
        last = std::clamp(peak.maxpos, 0, n - 1);
    }
    // Takes the next point; false when none was left
    bool step(const float* mz) {
        if (at > last) return false;
        const float v = mz[at++];
        if (!(v > 0)) return true;
        ++count;
        // A finite value equal to the mean adds exactly 0 (the common case on grid data)
        if (!(static_cast<long double>(v) == mean && std::isfinite(v)))
            mean += (static_cast<long double>(v) - mean) / static_cast<long double>(count);
        if (count == 1 || v < least) least = v;
        if (count == 1 || v > most) most = v;
        return true;
    }
    void store(Peak& peak) const {
        if (count == 0) return;
        peak.baseMz = static_cast<float>(static_cast<double>(mean));
        peak.mzmin = least;
        peak.mzmax = most;
    }
};

}  // namespace

void EIC::addMzFigures(Peak& peak) {
    const int n = static_cast<int>(intensity.size());
    if (n == 0 || static_cast<int>(mz.size()) < n) return;
    MzFigures figures;
    figures.start(peak, n);
    while (figures.step(mz.data())) {
    }
    figures.store(peak);
}

void EIC::addMzFigures(Peak* peaks, std::size_t count) {
    const int n = static_cast<int>(intensity.size());
    if (n == 0 || static_cast<int>(mz.size()) < n) return;
    const float* m = mz.data();
    // Each mean is a chain of long double divisions, each waiting for the
    // one before: four peaks' chains taken side by side keep the divider busy
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        MzFigures a, b, c, d;
        a.start(peaks[k], n);
        b.start(peaks[k + 1], n);
        c.start(peaks[k + 2], n);
        d.start(peaks[k + 3], n);
        for (;;) {
            const bool more = a.step(m) | b.step(m) | c.step(m) | d.step(m);
            if (!more) break;
        }
        a.store(peaks[k]);
        b.store(peaks[k + 1]);
        c.store(peaks[k + 2]);
        d.store(peaks[k + 3]);
    }
    for (; k < count; ++k) addMzFigures(peaks[k]);
}

void EIC::completePeakDetails(Peak& peak) {
    addMedianMz(peak);
    completePeakShape(peak);
}

void EIC::addMedianMz(Peak& peak) {
    const int n = static_cast<int>(intensity.size());
    if (n == 0 || static_cast<int>(baseline.size()) < n) return;
    if (peak.pos < 0 || peak.pos >= n) return;
    if (peak.minpos < 0 || peak.maxpos >= n) return;
    const bool hasMz = static_cast<int>(mz.size()) >= n;

    std::vector<float>& mzs = scratch().peakMzs;
    mzs.clear();
    if (hasMz)
        for (int i = peak.minpos; i <= peak.maxpos; ++i)
            if (mz[i] > 0) mzs.push_back(mz[i]);

    // The median needs only the middle elements in place, the values no full sort.
    if (!mzs.empty()) {
        const std::size_t k = mzs.size() / 2;
        std::nth_element(mzs.begin(), mzs.begin() + static_cast<std::ptrdiff_t>(k), mzs.end());
        double median = static_cast<double>(mzs[k]);
        if (mzs.size() % 2 == 0) {
            const float below = *std::max_element(mzs.begin(), mzs.begin() + static_cast<std::ptrdiff_t>(k));
            median = (static_cast<double>(below) + static_cast<double>(mzs[k])) * 0.5;
        }
        peak.medianMz = static_cast<float>(median);
    }
    if (peak.medianMz == 0) peak.medianMz = peak.peakMz;
}

void EIC::completePeakShape(Peak& peak) {
    const int n = static_cast<int>(intensity.size());
    if (n == 0 || static_cast<int>(baseline.size()) < n) return;
    if (peak.pos < 0 || peak.pos >= n) return;
    if (peak.minpos < 0 || peak.maxpos >= n) return;
    const float* y = intensity.data();
    const float* b = baseline.data();

    // Symmetry: the longest balanced rise and fall around a turn of the shape,
    // 2 * min(rise, fall). The shape has a character per point: '0' at or
    // below the baseline, else '+' rising, '-' falling, and on a level the
    // one before (from the third point on; '0' before). A fall counts the
    // run of '+' right before it (none after a '0'); taken in one walk, with
    // the balance of a fall still growing never above its final one.
    if (peak.width > 4) {
        const int first = peak.minpos, last = peak.maxpos;  // bounds given crossed: no shape
        int best = 0;
        int rising = 0;   // the run of '+' up to the point
        int falling = 0;  // the run of '-' up to the point
        int turn = 0;     // the run of '+' before the current fall
        char previousShape = '0';
        for (int i = first; i <= last; ++i) {
            const float previous = i > first ? y[i - 1] : y[i];
            const float v = y[i];
            const char level = i - first >= 2 ? previousShape : '0';
            const char c = v <= b[i] ? '0' : v > previous ? '+' : v < previous ? '-' : level;
            const bool isFall = c == '-';
            turn = isFall && falling == 0 ? rising : turn;
            falling = isFall ? falling + 1 : 0;
            rising = c == '+' ? rising + 1 : 0;
            best = std::max(best, 2 * std::min(turn, falling));
            previousShape = c;
        }
        peak.symmetry = static_cast<float>(best);
    }

    fitPeakGaussian(peak);
}

void EIC::fitPeakGaussian(Peak& peak) {
    peak.gaussFitSigma = 0;
    peak.gaussFitR2 = 0.03f;
    const int n = static_cast<int>(intensity.size());
    const int l = peak.pos - peak.minpos;
    const int r = peak.maxpos - peak.pos;
    if (l <= 0 || r <= 0) return;
    const int b = std::min(l, r);
    if (b < 3) return;
    // pos - b >= minpos >= 0, so the profile is centred on the apex.
    const int start = peak.pos - b;
    const int stop = std::min(peak.pos + b, n - 1);
    if (start < 0 || start > stop) return;

    std::vector<float>& profile = scratch().profile;
    profile.assign(static_cast<std::size_t>(2 * b + 1), 0.0f);
    for (int i = start, k = 0; i <= stop; ++i, ++k) profile[static_cast<std::size_t>(k)] = intensity[i];

    // A profile whose centre does not rise above its ends cannot be fitted;
    // the defaults above then stand (no sigma of 0 with an infinite error).
    const std::size_t mid = profile.size() / 2;
    const float centre = std::max({profile[mid - 1], profile[mid], profile[mid + 1]});
    if (!(centre > std::min(profile.front(), profile.back()))) return;
    mzUtils::gaussFit(profile, &peak.gaussFitSigma, &peak.gaussFitR2);
}

std::vector<PeakPoint> EIC::getPeakPoints(Peak& peak) {
    std::vector<PeakPoint> points;
    const int n = static_cast<int>(intensity.size());
    if (n == 0) return points;
    const int first = std::max(peak.minpos, 0);
    const int last = std::min(peak.maxpos, n - 1);
    if (first > last) return points;
    const bool hasRt = static_cast<int>(rt.size()) >= n;
    const bool hasMz = static_cast<int>(mz.size()) >= n;
    points.reserve(static_cast<std::size_t>(last - first + 1));
    for (int i = first; i <= last; ++i)
        points.push_back(PeakPoint{hasRt ? rt[i] : 0.0, intensity[i], hasMz ? mz[i] : 0.0});
    return points;
}
