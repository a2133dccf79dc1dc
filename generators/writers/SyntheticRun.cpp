/*
 * Simulates an LC-MS run: it walks a fixed time grid, evaluates each compound's Gaussian at that
 * time for an MS1 scan, adds noise, and at intervals appends MS2 scans derived from the strongest
 * compound. The randomness comes from one seeded generator consumed in loop order, so an added,
 * removed or reordered draw changes the values after it. Scans name their parent by index into the
 * scan list, so code that reorders the list must renumber the parents, as converterLayout does.
 */
#include "SyntheticRun.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

std::size_t SyntheticRun::pointCount() const {
    std::size_t n = 0;
    for (const SyntheticScan& s : scans) n += s.mz.size();
    return n;
}

int SyntheticRun::maxMsLevel() const {
    int level = 0;
    for (const SyntheticScan& s : scans) level = std::max(level, s.mslevel);
    return level;
}

std::vector<SyntheticCompound> defaultSyntheticCompounds() {
    // [M+H]+ ions of a few common metabolites, spread over the gradient.
    return {
        {"glycine", 76.03930, 1.2, 0.05, 4.0e5},
        {"alanine", 90.05495, 1.8, 0.05, 8.0e5},
        {"creatinine", 114.06619, 2.5, 0.06, 1.5e6},
        {"leucine", 132.10191, 3.4, 0.05, 2.0e6},
        {"phenylalanine", 166.08626, 4.6, 0.07, 3.0e6},
        {"tryptophan", 205.09716, 5.9, 0.06, 1.2e6},
        {"glucose", 181.07066, 7.1, 0.08, 6.0e5},
        {"glutathione", 308.09108, 8.3, 0.05, 9.0e5},
    };
}

namespace {

// Sorts the points of a scan by m/z, keeping pairs together.
void sortPairs(SyntheticScan& scan) {
    const std::size_t n = scan.mz.size();
    // Sorts indices rather than values, so one permutation can be applied to both arrays;
    // intensity must be at least as long as mz.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return scan.mz[a] < scan.mz[b]; });
    std::vector<double> mz(n), intensity(n);
    for (std::size_t i = 0; i < n; ++i) {
        mz[i] = scan.mz[order[i]];
        intensity[i] = scan.intensity[order[i]];
    }
    scan.mz.swap(mz);
    scan.intensity.swap(intensity);
}

}  // namespace

SyntheticRun generateSyntheticRun(const SyntheticRunOptions& options) {
    SyntheticRun run;
    run.name = "synthetic";
    run.instrument = {{"msManufacturer", "Kelvra"},
                      {"msModel", "synthetic"},
                      {"msIonisation", "ESI"},
                      {"msMassAnalyzer", "TOF"},
                      {"msDetector", "MCP"}};
    run.compounds = options.compounds.empty() ? defaultSyntheticCompounds() : options.compounds;
    // The slope acts on the undrifted rt: an apex at 5 min with drift 0.1 and slope 0.02 moves to
    // 5.2.
    for (SyntheticCompound& c : run.compounds)
        c.rt = c.rt + options.rtDrift + options.rtDriftSlope * c.rt;

    std::mt19937 rng(options.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);

    const double interval = options.scanInterval > 0 ? options.scanInterval : 0.02;
    // Both ends of the range are included, so 0 to 10 min at 0.02 gives 501 scans. The 1e-9 keeps
    // a quotient rounded to just below a whole number from losing the last scan.
    const long nms1 = options.rtEnd >= options.rtStart
                          ? static_cast<long>(std::floor((options.rtEnd - options.rtStart) / interval + 1e-9)) + 1
                          : 0;
    const int polarity = options.polarity < 0 ? -1 : 1;
    const long perCycle = std::max(1, options.ms2PerCycle);
    run.scans.reserve(nms1 + (options.ms2Every > 0 ? (nms1 / options.ms2Every + 1) * perCycle : 0));

    for (long k = 0; k < nms1; ++k) {
        const double t = options.rtStart + k * interval;
        SyntheticScan ms1;
        ms1.rt = static_cast<float>(t);
        ms1.mslevel = 1;
        ms1.polarity = polarity;
        ms1.mz.reserve(run.compounds.size() + options.noisePoints);
        ms1.intensity.reserve(run.compounds.size() + options.noisePoints);

        double strongest = 0;
        double strongestMz = 0;
        for (const SyntheticCompound& c : run.compounds) {
            const double z = (t - c.rt) / c.sigma;
            const double height = c.height * std::exp(-0.5 * z * z);
            // Skips compounds far from their apex, before any random draw: a height of 4e5 falls
            // below 1 about 5.1 sigma away.
            if (height < 1.0) continue;
            const double mz = c.mz * (1.0 + options.mzJitterPpm * 1e-6 * normal(rng));
            ms1.mz.push_back(mz);
            ms1.intensity.push_back(height * (1.0 + 0.02 * normal(rng)));
            if (height > strongest) {
                strongest = height;
                strongestMz = c.mz;
            }
        }
        for (int i = 0; i < options.noisePoints; ++i) {
            ms1.mz.push_back(options.mzMin + (options.mzMax - options.mzMin) * unit(rng));
            ms1.intensity.push_back(options.noiseLevel * (0.5 + unit(rng)));
        }
        sortPairs(ms1);
        run.scans.push_back(std::move(ms1));
        // Read after the MS1 scan is appended and before its MS2 scans are, so it is the MS1
        // scan's index.
        const int parent = static_cast<int>(run.scans.size()) - 1;

        // With ms2Every 5 the scans k = 4, 9, 14 qualify. If no compound reached the threshold
        // there is no ion to fragment, and the MS2 scans are left out.
        const bool fragment = options.ms2Every > 0 && (k + 1) % options.ms2Every == 0 && strongestMz > 0;
        for (long j = 0; fragment && j < perCycle; ++j) {
            SyntheticScan ms2;
            // Spreads the MS2 scans evenly before the next MS1 scan: with an interval of 0.02, a
            // single one falls at t + 0.01, three at steps of 0.005.
            ms2.rt = static_cast<float>(t + interval * (j + 1) / (perCycle + 1));
            ms2.mslevel = 2;
            ms2.polarity = polarity;
            ms2.precursorMz = static_cast<float>(strongestMz);
            ms2.collisionEnergy = 20;
            ms2.parent = parent;
            ms2.mz.reserve(options.ms2Points);
            ms2.intensity.reserve(options.ms2Points);
            for (int i = 0; i < options.ms2Points; ++i) {
                ms2.mz.push_back(50.0 + (strongestMz - 50.0) * unit(rng));
                ms2.intensity.push_back(strongest * 0.01 * (0.1 + unit(rng)));
            }
            sortPairs(ms2);
            run.scans.push_back(std::move(ms2));
        }
    }
    return run;
}

SyntheticRun converterLayout(const SyntheticRun& run) {
    SyntheticRun out = run;
    // The stable variant keeps the scans of each group in their previous order.
    std::stable_partition(out.scans.begin(), out.scans.end(),
                          [](const SyntheticScan& s) { return s.mslevel == 1; });
    // Moving scans invalidates the old parent indices. Since the MS1 scans now come first, lastMs1
    // has settled on the last of them when the others are reached, or stays -1 if there are none.
    int lastMs1 = -1;
    for (std::size_t i = 0; i < out.scans.size(); ++i) {
        SyntheticScan& s = out.scans[i];
        if (s.mslevel == 1) {
            s.parent = -1;
            lastMs1 = static_cast<int>(i);
        } else {
            s.parent = lastMs1;
        }
    }
    return out;
}
