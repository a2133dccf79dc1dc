#include "MassSlices.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <string>

#include "Peak.h"
#include "Scan.h"
#include "mzSample.h"

namespace {
// Nominal masses below this are indexed densely (a vector of buckets)
constexpr long long DENSE_KEYS = 1 << 20;
// Retention step used when the caller's step is not positive (the batch default)
constexpr int DEFAULT_RT_STEP = 10;
}  // namespace

MassSlices::~MassSlices() { clear(); }

void MassSlices::clear() {
    delete_all(slices);
    buckets.clear();
    farBuckets.clear();
}

std::vector<mzSlice*> MassSlices::takeSlices() {
    std::vector<mzSlice*> out;
    out.swap(slices);
    buckets.clear();
    farBuckets.clear();
    return out;
}

std::vector<MassSlices::Window>& MassSlices::bucket(long long key) {
    if (key >= 0 && key < DENSE_KEYS) {
        if (static_cast<std::size_t>(key) >= buckets.size()) buckets.resize(static_cast<std::size_t>(key) + 1);
        return buckets[static_cast<std::size_t>(key)];
    }
    return farBuckets[key];
}

std::vector<MassSlices::Window>* MassSlices::findBucket(long long key) {
    if (key >= 0 && key < DENSE_KEYS) {
        if (static_cast<std::size_t>(key) >= buckets.size()) return nullptr;
        return &buckets[static_cast<std::size_t>(key)];
    }
    auto it = farBuckets.find(key);
    return it == farBuckets.end() ? nullptr : &it->second;
}

void MassSlices::algorithmB(float ppm, float minIntensity, int rtStep) {
    clear();
    if (!(ppm > 0)) {
        std::cerr << "algorithmB: ppm must be positive, got " << ppm << "; no slices made" << std::endl;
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
        std::cerr << "algorithmB: rtWindow=" << rtWindow << " is not positive, using " << fallback << std::endl;
        rtWindow = fallback;
    }

    std::cerr << "#algorithmB:" << " PPM=" << ppm << " rtWindow=" << rtWindow << " rtStep=" << rtStep << std::endl;

    const float reach = 2 * rtWindow;
    bool limitReached = false;
    for (mzSample* sample : samples) {
        if (limitReached) break;
        if (slices.size() > maxSlices) break;
        if (!sample) continue;
        std::cerr << sample->sampleName << std::endl;

        const Scan* previous = nullptr;
        for (const Scan* scan : sample->scans) {
            if (!scan || scan->mslevel != 1) continue;
            if (!previous) {
                previous = scan;
                continue;
            }
            const float rt = scan->rt;
            const std::size_t n = std::min(scan->mz.size(), scan->intensity.size());
            const float* mzs = scan->mz.data();
            const float* intensities = scan->intensity.data();
            for (std::size_t i = 0; i < n; ++i) {
                const float intensity = intensities[i];
                if (!(intensity >= minIntensity)) continue;
                const float mz = mzs[i];
                const long long key = static_cast<long long>(mz);

                // Narrowest slice of this nominal mass holding the point
                Window* best = nullptr;
                if (std::vector<Window>* windows = findBucket(key)) {
                    float bestWidth = 10000000.0f;
                    for (Window& w : *windows) {
                        if (!(w.rtmin < rt && rt < w.rtmax)) continue;
                        if (!(w.mzmin < mz && mz < w.mzmax)) continue;
                        const float width = w.mzmax - w.mzmin;
                        if (width < bestWidth) {
                            bestWidth = width;
                            best = &w;
                        }
                    }
                }

                const float upper = mz + (mz / 1000000.0f) * ppm;
                const float lower = mz - (mz / 1000000.0f) * ppm;
                if (best) {
                    mzSlice* s = slices[best->slice];
                    s->ionCount = std::max(s->ionCount, intensity);
                    s->rtmax = std::max(s->rtmax, rt + reach);
                    s->rtmin = std::min(s->rtmin, rt - reach);
                    s->mzmin = lower;
                    s->mzmax = upper;
                    s->mz = (s->mzmin + s->mzmax) * 0.5f;
                    s->rt = (s->rtmin + s->rtmax) * 0.5f;
                    best->mzmin = s->mzmin;
                    best->mzmax = s->mzmax;
                    best->rtmin = s->rtmin;
                    best->rtmax = s->rtmax;
                } else if (previous->hasMz(mz, ppm)) {
                    if (slices.size() >= hardSliceLimit) {
                        std::cerr << "algorithmB: reached the limit of " << hardSliceLimit
                                  << " slices, stopping" << std::endl;
                        limitReached = true;
                        break;
                    }
                    mzSlice* s = new mzSlice(lower, upper, rt - reach, rt + reach);
                    s->mz = mz;
                    s->rt = rt;
                    s->ionCount = intensity;
                    bucket(key).push_back({s->mzmin, s->mzmax, s->rtmin, s->rtmax, static_cast<unsigned int>(slices.size())});
                    slices.push_back(s);
                    if (slices.size() % 1000 == 0) std::cerr << "MassSlices count=" << slices.size() << std::endl;
                }
            }
            if (limitReached) break;
            previous = scan;
        }
    }

    std::cerr << "Found=" << slices.size() << " slices" << std::endl;
    // Stable, so that equal intensities keep the order in which they were found
    std::stable_sort(slices.begin(), slices.end(), mzSlice::compIonCount);
    // The index refers to positions before the sort; it is not used afterwards
    buckets.clear();
    farBuckets.clear();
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
    std::cerr << "#algorithmA" << slices.size() << std::endl;
}
