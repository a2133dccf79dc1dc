#pragma once

// Samples in memory of clean Gaussian elution peaks, for the tests of a pass
// over samples (the engine's and the worker's).

#include <memory>
#include <string>
#include <vector>

class mzSample;

namespace kelvratest {

// One Gaussian elution peak of a synthetic sample
struct Feature {
    double mz;
    double rt;
    double height;
};

// MS1 scans every 0.02 min over [0, 6] min holding the features (sigma 0.05
// min, later by rtShift) over a flat floor of 10 counts at each feature's m/z
std::unique_ptr<mzSample> syntheticSample(const std::string& name, const std::vector<Feature>& features,
                                          float rtShift = 0);

// `count` well separated features of falling heights: with one group per
// feature the slices of a pass come in the features' order
std::vector<Feature> ladder(int count);

}  // namespace kelvratest
