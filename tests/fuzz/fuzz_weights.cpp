// The neural network's weights file of arbitrary bytes, loaded into the
// classifier; every model it takes scores a fixed group, whose qualities must
// be finite numbers between 0 and 1.
#include "ClassifierNeuralNet.h"
#include "FuzzFile.h"
#include "Peak.h"
#include "PeakGroup.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Peaks of an ordinary feature, a weak one and one whose every feature sits at
// the edge of what a float holds.
PeakGroup fixedGroup() {
    PeakGroup group;
    Peak ordinary;
    ordinary.width = 12;
    ordinary.peakAreaFractional = 0.4f;
    ordinary.noNoiseFraction = 0.9f;
    ordinary.symmetry = 5;
    ordinary.groupOverlapFrac = 0.2f;
    ordinary.gaussFitR2 = 0.95f;
    ordinary.signalBaselineRatio = 40;
    ordinary.peakRank = 0;
    ordinary.peakIntensity = 2.5e6f;
    group.peaks.push_back(ordinary);

    Peak weak;
    weak.width = 2;
    weak.signalBaselineRatio = 3;
    weak.peakIntensity = 120;
    weak.gaussFitR2 = 0.1f;
    group.peaks.push_back(weak);

    const float big = std::numeric_limits<float>::max();
    Peak edge;
    edge.width = std::numeric_limits<int>::max();
    edge.peakAreaFractional = big;
    edge.noNoiseFraction = -big;
    edge.symmetry = big;
    edge.groupOverlapFrac = -big;
    edge.gaussFitR2 = big / 100;
    edge.signalBaselineRatio = big;
    edge.peakRank = big;
    edge.peakIntensity = big;
    group.peaks.push_back(edge);
    return group;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const PeakGroup fixed = fixedGroup();
    const std::string path = writeFuzzFile(data, size, ".model");
    ClassifierNeuralNet clsf;
    if (!clsf.loadModel(path)) return 0;
    PeakGroup group = fixed;
    clsf.classify(&group);
    for (const Peak& peak : group.peaks) {
        if (!std::isfinite(peak.quality) || peak.quality < 0 || peak.quality > 1) std::abort();
        if (clsf.score(peak) != peak.quality) std::abort();
    }
    return 0;
}
