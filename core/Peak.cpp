/*
 * Builds peaks, orders them by sample, and searches the raw MS1 scans around an apex for m/z
 * values whose intensities rise and fall with the peak's own. That search reads the peak's rt and
 * peakMz, so both must be filled in beforehand. The random generator at the end is shared by the
 * whole process.
 */
#include "Peak.h"

#include <cmath>
#include <iostream>
#include <map>

#include "Diagnostics.h"
#include "EIC.h"
#include "mzSample.h"
#include "mzUtils.h"

Peak::Peak() = default;

Peak::Peak(EIC* eic, int pos)
    : pos(pos), minpos(pos), maxpos(pos), eic(eic), sample(eic ? eic->sample : nullptr) {}

bool Peak::compSampleOrder(const Peak& a, const Peak& b) {
    // Two peaks without a sample compare as equal, which keeps this a valid ordering for
    // std::sort.
    if (!a.sample || !b.sample) return a.sample != nullptr && b.sample == nullptr;
    return a.sample->sampleOrder < b.sample->sampleOrder;
}

std::vector<mzLink> Peak::findCovariants() {
    std::vector<mzLink> links;
    if (!sample) return links;

    // MS1 scans within 0.1 minutes of the apex
    std::vector<const Scan*> window;
    for (const Scan* scan : sample->scans) {
        if (scan->mslevel != 1 || scan->rt < rt - 0.1f) continue;
        // Stopping here relies on the scans being in rt order.
        if (scan->rt > rt + 0.1f) break;
        window.push_back(scan);
    }
    const std::size_t n = window.size();
    if (n == 0) return links;
    diagnostics() << "Scans=" << n << std::endl;

    // One bin of n intensities per m/z key (m/z in thousandths, rounded)
    std::map<long, std::vector<float>> bins;
    for (std::size_t k = 0; k < n; ++k) {
        const Scan* scan = window[k];
        const std::size_t points = std::min(scan->mz.size(), scan->intensity.size());
        for (std::size_t j = 0; j < points; ++j) {
            const long key = std::lround(1000.0 * scan->mz[j]);
            std::vector<float>& bin = bins[key];
            // Zeros stand for scans that lack this m/z, so every bin has n entries aligned by
            // scan.
            if (bin.empty()) bin.assign(n, 0.0f);
            bin[k] = scan->intensity[j];
        }
    }

    // Neighbouring keys (one apart) merge into the upper one
    std::vector<float>* previous = nullptr;
    long previousKey = 0;
    for (auto& [key, bin] : bins) {
        // Merging chains upward: with keys 200001, 200002 and 200003, the maxima end up in 200003
        // and the lower two are left all zero.
        if (previous && key - previousKey < 2) {
            for (std::size_t k = 0; k < n; ++k) {
                bin[k] = std::max(bin[k], (*previous)[k]);
                (*previous)[k] = 0;
            }
        }
        previous = &bin;
        previousKey = key;
    }

    // Reference: the bin near the peak's m/z with the most non-zero entries (lower key on a tie)
    const long centre = std::lround(1000.0 * peakMz);
    const std::vector<float>* reference = nullptr;
    std::size_t bestCount = 0;
    // For a peakMz of 200.0 this covers keys 199995 to 200004.
    for (auto it = bins.lower_bound(centre - 5); it != bins.end() && it->first <= centre + 4; ++it) {
        std::size_t count = 0;
        for (float v : it->second) count += v != 0 ? 1 : 0;
        if (count > bestCount) {
            bestCount = count;
            reference = &it->second;
        }
    }
    // Nothing but zeros near the peak's m/z leaves no profile to compare with.
    if (!reference) return links;

    diagnostics() << "Reference" << std::endl;
    for (float v : *reference) diagnostics() << v;
    diagnostics() << std::endl;

    for (const auto& [key, bin] : bins) {
        const float r = mzUtils::correlation(*reference, bin);
        if (r >= 0.5f) {
            mzLink link(peakMz, static_cast<float>(key / 1000.0), "Covariant");
            link.value1 = static_cast<float>(pos);
            link.correlation = r;
            links.push_back(std::move(link));
        }
    }
    return links;
}

std::mt19937& shuffleGenerator() {
    // Constructed and randomly seeded on the first call.
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

void seedShuffle(unsigned int seed) { shuffleGenerator().seed(seed); }
