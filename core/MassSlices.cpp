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
// Fine m/z bins per unit of m/z, and the number of bins indexed densely
constexpr double FINE_BINS_PER_MZ = 100.0;
constexpr long long DENSE_BINS = 1 << 21;
// A window wider than this many bins is kept in one list that every point checks
constexpr long long MAX_BINS_PER_SLICE = 64;
// Retention step used when the caller's step is not positive (the batch default)
constexpr int DEFAULT_RT_STEP = 10;

long long binOf(float mz) { return static_cast<long long>(std::floor(static_cast<double>(mz) * FINE_BINS_PER_MZ)); }
}  // namespace

MassSlices::~MassSlices() { clear(); }

void MassSlices::clearIndex() {
    windows.clear();
    bins.clear();
    farBins.clear();
    wideSlices.clear();
}

void MassSlices::clear() {
    delete_all(slices);
    clearIndex();
}

std::vector<mzSlice*> MassSlices::takeSlices() {
    std::vector<mzSlice*> out;
    out.swap(slices);
    clearIndex();
    return out;
}

std::vector<unsigned int>* MassSlices::findBin(long long bin) {
    if (bin >= 0 && bin < DENSE_BINS) {
        if (static_cast<std::size_t>(bin) >= bins.size()) return nullptr;
        return &bins[static_cast<std::size_t>(bin)];
    }
    auto it = farBins.find(bin);
    return it == farBins.end() ? nullptr : &it->second;
}

std::vector<unsigned int>& MassSlices::makeBin(long long bin) {
    if (bin >= 0 && bin < DENSE_BINS) {
        if (static_cast<std::size_t>(bin) >= bins.size()) bins.resize(static_cast<std::size_t>(bin) + 1);
        return bins[static_cast<std::size_t>(bin)];
    }
    return farBins[bin];
}

void MassSlices::fileSlice(unsigned int slice, float mzmin, float mzmax) {
    const long long first = binOf(mzmin), last = binOf(mzmax);
    if (last - first >= MAX_BINS_PER_SLICE) {
        wideSlices.push_back(slice);
        return;
    }
    for (long long b = first; b <= last; ++b) makeBin(b).push_back(slice);
}

void MassSlices::unfileSlice(unsigned int slice, float mzmin, float mzmax) {
    auto remove = [slice](std::vector<unsigned int>& entries) {
        auto it = std::find(entries.begin(), entries.end(), slice);
        if (it == entries.end()) return;
        *it = entries.back();
        entries.pop_back();
    };
    const long long first = binOf(mzmin), last = binOf(mzmax);
    if (last - first >= MAX_BINS_PER_SLICE) {
        remove(wideSlices);
        return;
    }
    for (long long b = first; b <= last; ++b)
        if (std::vector<unsigned int>* entries = findBin(b)) remove(*entries);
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

                // Narrowest slice of this nominal mass holding the point; among
                // equals the oldest (the first filed under the key)
                long long best = -1;
                float bestWidth = 10000000.0f;
                auto consider = [&](const std::vector<unsigned int>& candidates) {
                    for (unsigned int c : candidates) {
                        const Window& w = windows[c];
                        if (!(w.rtmin < rt && rt < w.rtmax)) continue;
                        if (!(w.mzmin < mz && mz < w.mzmax) || w.key != key) continue;
                        const float width = w.mzmax - w.mzmin;
                        if (width < bestWidth || (width == bestWidth && c < best)) {
                            bestWidth = width;
                            best = c;
                        }
                    }
                };
                if (const std::vector<unsigned int>* candidates = findBin(binOf(mz))) consider(*candidates);
                if (!wideSlices.empty()) consider(wideSlices);

                const float upper = mz + (mz / 1000000.0f) * ppm;
                const float lower = mz - (mz / 1000000.0f) * ppm;
                if (best >= 0) {
                    mzSlice* s = slices[static_cast<std::size_t>(best)];
                    Window& w = windows[static_cast<std::size_t>(best)];
                    // The m/z window follows the most intense point of the slice: were it to
                    // follow every point, a run of weaker neighbours could walk it off the
                    // ion that made the slice, whose chromatogram would then be lost.
                    const bool strongest = intensity > s->ionCount;
                    s->ionCount = std::max(s->ionCount, intensity);
                    s->rtmax = std::max(s->rtmax, rt + reach);
                    s->rtmin = std::min(s->rtmin, rt - reach);
                    if (strongest) {
                        if (binOf(lower) != binOf(w.mzmin) || binOf(upper) != binOf(w.mzmax)) {
                            unfileSlice(static_cast<unsigned int>(best), w.mzmin, w.mzmax);
                            fileSlice(static_cast<unsigned int>(best), lower, upper);
                        }
                        s->mzmin = lower;
                        s->mzmax = upper;
                    }
                    s->mz = (s->mzmin + s->mzmax) * 0.5f;
                    s->rt = (s->rtmin + s->rtmax) * 0.5f;
                    w.mzmin = s->mzmin;
                    w.mzmax = s->mzmax;
                    w.rtmin = s->rtmin;
                    w.rtmax = s->rtmax;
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
                    const unsigned int index = static_cast<unsigned int>(slices.size());
                    windows.push_back({s->mzmin, s->mzmax, s->rtmin, s->rtmax, key});
                    fileSlice(index, s->mzmin, s->mzmax);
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
    clearIndex();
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
