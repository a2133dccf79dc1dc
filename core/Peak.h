#pragma once

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "Diagnostics.h"
#include "mzLink.h"

class EIC;
class mzSample;

// How much of a peak EIC::getPeakDetails fills in. `All`: every feature.
// `Grouping`: all but the shape figures (median m/z, symmetry, Gaussian fit),
// which EIC::completePeakDetails adds later, for the peaks that get that far.
// `Placement`: what places and ranks the peak in its trace (bounds, apex,
// heights, areas, noise counts, rt and scan ranges), no m/z figures either.
enum class PeakDetail { All, Grouping, Placement };

// One chromatographic peak found in an EIC. A plain value copied into EICs,
// peak groups and tables; its field order is the attribute order of the
// peaks files.
class Peak {
public:
    // Peak with no EIC and no sample; every other field as Peak(nullptr, 0)
    Peak();
    // Peak of an EIC with its apex (and both bounds) at pos; the EIC's sample
    Peak(EIC* eic, int pos);

    int pos = 0;       // apex index in the EIC's vectors
    int minpos = 0;    // left bound index
    int maxpos = 0;    // right bound index
    float rt = 0, rtmin = 0, rtmax = 0;
    float mzmin = 0, mzmax = 0;
    int scan = 0, minscan = 0, maxscan = 0;  // scan numbers at apex and bounds
    float peakArea = 0;
    float peakAreaCorrected = 0;
    float peakAreaTop = 0;
    float peakAreaFractional = 0;
    float peakRank = 2147483648.0f;  // 0 = best in its EIC
    float peakIntensity = 0;
    float peakBaseLineLevel = 0;
    float peakMz = 0, medianMz = 0, baseMz = 0;
    float quality = 0;  // classifier score
    int width = 0;
    float gaussFitSigma = 10.0f;
    float gaussFitR2 = std::numeric_limits<float>::max();
    int groupNum = 0;
    int noNoiseObs = 0;
    float noNoiseFraction = 0;
    float symmetry = 0;
    float signalBaselineRatio = 0;
    float groupOverlap = 0;
    float groupOverlapFrac = 0;
    bool localMaxFlag = false;
    bool fromBlankSample = false;
    char label = 0;
    EIC* eic = nullptr;          // chromatogram of the peak (not owned; valid while it lives)
    mzSample* sample = nullptr;  // sample of the peak (not owned)

    // m/z values whose MS1 profile around the peak correlates with the peak's m/z
    std::vector<mzLink> findCovariants();

    // Larger peakIntensity first
    static bool compIntensity(const Peak& a, const Peak& b) { return a.peakIntensity > b.peakIntensity; }
    // Larger peakAreaFractional first
    static bool compArea(const Peak& a, const Peak& b) { return a.peakAreaFractional > b.peakAreaFractional; }
    // Smaller sampleOrder of the peak's sample first (peaks without a sample last)
    static bool compSampleOrder(const Peak& a, const Peak& b);
};

// Delete every non-null element, null its slot, then empty the vector. An
// element whose destruction fails is reported and the rest are still deleted.
template <typename T>
void delete_all(std::vector<T*>& v) {
    for (auto& p : v) {
        if (!p) continue;
        try {
            delete p;
            p = nullptr;
        } catch (...) {
            diagnostics() << "delete_all() sigfaulting.. ";
        }
    }
    v.clear();
}

// The generator behind shuffle(v): one per process, seeded once at start-up
std::mt19937& shuffleGenerator();
// Reseed the generator behind shuffle(v) (tests use a fixed seed)
void seedShuffle(unsigned int seed);

// Random permutation in place, drawn from the given generator
template <typename T>
void shuffle(std::vector<T*>& v, std::mt19937& generator) {
    if (v.size() < 2) return;
    std::shuffle(v.begin(), v.end(), generator);
}

// Random permutation in place, drawn from the process generator (not thread-safe:
// callers on other threads pass their own generator)
template <typename T>
void shuffle(std::vector<T*>& v) {
    shuffle(v, shuffleGenerator());
}
