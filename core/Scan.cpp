/*
 * Searches, thins, centroids and sorts the points of one spectrum, held as parallel m/z and
 * intensity vectors. The two searches use binary search and rely on ascending m/z, which
 * sortByMz() establishes when the input lacks it. The filters and simpleCentroid() build new
 * vectors and swap both in, so the pairs stay aligned and in order; what they drop is gone from
 * the scan.
 */
#include "Scan.h"

#include <algorithm>
#include <iostream>
#include <numeric>

#include "Diagnostics.h"
#include "SavGolSmoother.h"
#include "mzUtils.h"

Scan::Scan(mzSample* sample, int scannum, int mslevel, float rt, float precursorMz, int polarity)
    : rt(rt),
      scannum(scannum),
      precursorMz(precursorMz),
      productMz(0),
      collisionEnergy(0),
      mslevel(mslevel),
      centroided(false),
      polarity(polarity),
      sample(sample) {}

bool Scan::hasMz(float mzq, float ppm) const {
    // The window is relative: m/z 500 at 10 ppm gives 500 +- 0.005.
    const float lo = mzq + ppm * (mzq / -1000000.0f);
    const float hi = mzq + ppm * (mzq / 1000000.0f);
    auto it = std::lower_bound(mz.begin(), mz.end(), lo);
    // The search yields the first point not below lo; if that one lies above hi, no later point
    // can match.
    return it != mz.end() && *it <= hi;
}

std::vector<int> Scan::findMatchingMzs(float mzmin, float mzmax) const {
    std::vector<int> matches;
    // The search starts 1 below mzmin and the loop skips what is still too low, so the exact
    // comparison in the loop decides which points match.
    auto it = std::lower_bound(mz.begin(), mz.end(), mzmin - 1.0f);
    for (; it != mz.end(); ++it) {
        if (*it < mzmin) continue;
        if (*it > mzmax) break;
        matches.push_back(static_cast<int>(it - mz.begin()));
    }
    return matches;
}

namespace {

// Keeps the points whose intensity is strictly above the cut, in order.
void keepAbove(std::vector<float>& mz, std::vector<float>& intensity, float cut) {
    // Counting first avoids a copy when nothing is dropped and sizes the new vectors exactly.
    std::size_t kept = 0;
    for (float v : intensity)
        if (v > cut) ++kept;
    if (kept == intensity.size()) return;
    std::vector<float> newMz, newIntensity;
    newMz.reserve(kept);
    newIntensity.reserve(kept);
    for (std::size_t i = 0; i < intensity.size(); ++i) {
        if (intensity[i] > cut) {
            newMz.push_back(mz[i]);
            newIntensity.push_back(intensity[i]);
        }
    }
    mz.swap(newMz);
    intensity.swap(newIntensity);
}

}  // namespace

void Scan::intensityFilter(int minIntensity) {
    if (intensity.empty()) return;
    keepAbove(mz, intensity, static_cast<float>(minIntensity));
}

void Scan::quantileFilter(int quantile) {
    if (intensity.empty() || quantile <= 0 || quantile >= 100) return;
    const std::vector<float> table = mzUtils::quantiles(intensity);
    // The percentile is used directly as an index into the table, so a table too short for it
    // leaves the scan as it is.
    if (static_cast<std::size_t>(quantile) >= table.size()) return;
    keepAbove(mz, intensity, table[quantile]);
}

void Scan::simpleCentroid() {
    const std::size_t n = intensity.size();
    if (n < 2) return;

    SavGolSmoother smoother(5, 5, 6);
    if (!smoother.isValid()) {
        diagnostics() << "simpleCentroid: no smoothing coefficients, scan " << scannum << " left unchanged"
                      << std::endl;
        return;
    }
    const std::vector<float> s = smoother.smooth(intensity);

    std::vector<float> newMz, newIntensity;
    // The last point and the one before it are never centres.
    for (std::size_t c = 1; c + 2 < n; ++c) {
        // Strict on both sides: smoothed values 1, 3, 3, 1 have a flat top and give no centre. A
        // centre keeps its own m/z but takes the smoothed intensity.
        if (s[c] > s[c - 1] && s[c + 1] < s[c]) {
            newMz.push_back(mz[c]);
            newIntensity.push_back(s[c]);
        }
    }
    mz.swap(newMz);
    intensity.swap(newIntensity);
    centroided = true;
}

bool Scan::sortByMz() {
    if (std::is_sorted(mz.begin(), mz.end())) return false;
    const std::size_t n = mz.size();
    // Sorts indexes instead of points, so one order can be applied to both vectors. For m/z 5, 3,
    // 4 it becomes 1, 2, 0.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Stable, so points of equal m/z keep their file order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return mz[a] < mz[b]; });
    std::vector<float> newMz(n), newIntensity(n);
    for (std::size_t i = 0; i < n; ++i) {
        newMz[i] = mz[order[i]];
        newIntensity[i] = intensity[order[i]];
    }
    mz.swap(newMz);
    intensity.swap(newIntensity);
    return true;
}
