#include "GroupClustering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "PeakGroup.h"
#include "mzSample.h"
#include "mzUtils.h"

namespace orbel {

namespace {

// Sort key of a group: its maxIntensity, a NaN lowest
float intensityKey(const PeakGroup* g) {
    return std::isnan(g->maxIntensity) ? -std::numeric_limits<float>::infinity() : g->maxIntensity;
}

// Sample of the group's most intense peak (the first of equals), counting
// only peaks with a sample and an intensity above 0; null when none
mzSample* mostIntenseSample(const PeakGroup& group) {
    const Peak* best = nullptr;
    for (const Peak& p : group.peaks) {
        if (p.sample == nullptr || !(p.peakIntensity > 0)) continue;
        if (best == nullptr || p.peakIntensity > best->peakIntensity) best = &p;
    }
    return best == nullptr ? nullptr : best->sample;
}

}  // namespace

bool peakWindowsOverlap(float a1, float a2, float b1, float b2) {
    if ((b1 > a1 && b1 > a2) || (a1 > b2 && a2 > b2)) return false;
    if ((b1 <= a1 && a2 <= b2) || (a1 <= b1 && b2 <= a2)) return true;
    const float common = std::min(a2, b2) - std::max(a1, b1);
    const float span = std::max(a2, b2) - std::min(a1, b1);
    return span > 0 && common / span >= 0.1f;
}

void clusterGroups(std::vector<PeakGroup*>& groups, const std::vector<mzSample*>& samples,
                   const ClusterSettings& settings) {
    // Null entries go last and take no part
    std::stable_sort(groups.begin(), groups.end(), [](const PeakGroup* a, const PeakGroup* b) {
        if (a == nullptr || b == nullptr) return a != nullptr && b == nullptr;
        return intensityKey(a) > intensityKey(b);
    });
    const std::size_t count =
        static_cast<std::size_t>(std::find(groups.begin(), groups.end(), nullptr) - groups.begin());

    std::vector<mzSample*> sampleList;
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(sampleList),
                 [](const mzSample* s) { return s != nullptr; });

    for (std::size_t i = 0; i < count; ++i) groups[i]->metaGroupId = 0;

    // Each group's AreaTop values over the samples, read once when first needed
    std::vector<std::vector<float>> profiles(count);
    std::vector<char> haveProfile(count, 0);
    const auto profileOf = [&](std::size_t i) -> const std::vector<float>& {
        if (!haveProfile[i]) {
            profiles[i] = groups[i]->getOrderedIntensityVector(sampleList, PeakGroup::AreaTop);
            haveProfile[i] = 1;
        }
        return profiles[i];
    };

    // Positions of the groups by mean rt (a NaN never passes the rt test).
    // Every later group is judged against G alone, so visiting only those
    // within reach of the rt test, in rt order, decides the same as visiting
    // all of them in turn.
    std::vector<std::pair<double, std::size_t>> byRt;
    byRt.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isnan(groups[i]->meanRt)) byRt.emplace_back(groups[i]->meanRt, i);
    std::sort(byRt.begin(), byRt.end());

    std::vector<const PeakGroup*> seeds;  // the group that opened meta group id, at id - 1
    for (std::size_t i = 0; i < count; ++i) {
        PeakGroup* g = groups[i];
        if (g->metaGroupId == 0) {
            seeds.push_back(g);
            g->metaGroupId = static_cast<int>(seeds.size());
        }
        const PeakGroup* seed = seeds[static_cast<std::size_t>(g->metaGroupId) - 1];
        mzSample* sample = mostIntenseSample(*g);
        if (sample == nullptr) continue;
        const std::vector<float>& gProfile = profileOf(i);

        // A little beyond maxRtDiff, so that rounding at the edges leaves the decision to the test
        const double centre = seed->meanRt;
        const double reach = settings.maxRtDiff + 1e-6 * (1.0 + std::fabs(centre));
        if (std::isnan(reach)) continue;  // no group passes the rt test
        const auto first = std::lower_bound(byRt.begin(), byRt.end(), std::make_pair(centre - reach, std::size_t{0}));
        for (auto it = first; it != byRt.end() && !(it->first > centre + reach); ++it) {
            const std::size_t j = it->second;
            if (j <= i) continue;
            PeakGroup* h = groups[j];
            if (h->metaGroupId > 0) continue;
            if (!(std::fabs(static_cast<double>(seed->meanRt) - h->meanRt) <= settings.maxRtDiff)) continue;
            if (!peakWindowsOverlap(g->minRt, g->maxRt, h->minRt, h->maxRt)) continue;
            if (!(mzUtils::correlation(gProfile, profileOf(j)) >= settings.minSampleCorrelation)) continue;
            if (!(sample->correlation(g->meanMz, h->meanMz, settings.ppm, g->minRt, g->maxRt) >=
                  settings.minRtCorrelation))
                continue;
            h->metaGroupId = g->metaGroupId;
        }
    }
}

void clusterGroups(PeakGroupList& groups, const std::vector<mzSample*>& samples, const ClusterSettings& settings) {
    std::vector<PeakGroup*> order;
    order.reserve(groups.size());
    for (const auto& g : groups) order.push_back(g.get());
    clusterGroups(order, samples, settings);

    std::unordered_map<const PeakGroup*, std::size_t> position;
    position.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) position.emplace(groups[i].get(), i);
    PeakGroupList sorted;
    sorted.reserve(groups.size());
    for (PeakGroup* g : order) sorted.push_back(std::move(groups[position.at(g)]));
    groups = std::move(sorted);
}

}  // namespace orbel
