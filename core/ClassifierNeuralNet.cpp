#include "ClassifierNeuralNet.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>

#include "Diagnostics.h"
#include "Peak.h"
#include "PeakGroup.h"

ClassifierNeuralNet::ClassifierNeuralNet(std::uint32_t seed_) : seed(seed_) {
    clsfType = "NeuralNet";
    num_features = featureCount;
    features_names = {"peakAreaFractional", "noNoiseFraction", "symmetry", "groupOverlap", "gaussFitR2",
                      "S/N",                "peakRank",        "peakIntensity", "skinnyPeak"};
}

ClassifierNeuralNet::~ClassifierNeuralNet() = default;

void ClassifierNeuralNet::fillFeatures(const Peak& peak, float* out) const {
    for (int i = 0; i < featureCount; ++i) out[i] = 0.0f;
    if (peak.width <= 0) return;
    const double width1 = static_cast<double>(peak.width) + 1.0;
    out[0] = peak.peakAreaFractional;
    out[1] = peak.noNoiseFraction;
    out[2] = static_cast<float>(std::log(width1) * peak.symmetry / width1);
    out[3] = peak.groupOverlapFrac;
    out[4] = 100.0f * peak.gaussFitR2;
    out[5] = peak.signalBaselineRatio > 0
                 ? static_cast<float>(std::log(static_cast<double>(peak.signalBaselineRatio)) / 10.0)
                 : 0.0f;
    out[6] = peak.peakRank / 10.0f;
    if (out[6] > 1.0f) out[6] = 1.0f;
    out[7] = peak.peakIntensity > 0 ? std::log10(static_cast<float>(peak.peakIntensity)) : 0.0f;
    out[8] = (peak.width <= 3 && peak.signalBaselineRatio >= 3) ? 1.0f : 0.0f;
    for (int i = 0; i < featureCount; ++i)
        if (!std::isfinite(out[i])) out[i] = 0.0f;
}

std::vector<float> ClassifierNeuralNet::getFeatures(const Peak& peak) const {
    std::vector<float> values(featureCount);
    fillFeatures(peak, values.data());
    return values;
}

float ClassifierNeuralNet::score(const Peak& peak) const {
    std::shared_lock<std::shared_mutex> lock(mutex);
    if (!network) return 0.0f;
    float input[featureCount];
    fillFeatures(peak, input);
    float output[2] = {0.1f, 0.1f};
    network->evaluate(input, output);
    return output[0];
}

void ClassifierNeuralNet::classify(PeakGroup* group) const {
    if (group == nullptr) return;
    std::shared_lock<std::shared_mutex> lock(mutex);
    // Read once: the pointer shares its cache line with the lock, which the
    // other scoring threads keep writing.
    const nnwork* net = network.get();
    if (!net) return;
    float input[featureCount];
    for (Peak& peak : group->peaks) {
        fillFeatures(peak, input);
        float output[2] = {0.1f, 0.1f};
        net->evaluate(input, output);
        peak.quality = output[0];
    }
}

void ClassifierNeuralNet::train(const std::vector<PeakGroup*>& groups) {
    std::unique_lock<std::shared_mutex> lock(mutex);
    features.clear();
    labels.clear();
    trainingCount = 0;
    for (PeakGroup* group : groups) learnLocked(group);
    ++modelChanges;
}

void ClassifierNeuralNet::learn(PeakGroup* group) {
    std::unique_lock<std::shared_mutex> lock(mutex);
    learnLocked(group);
    ++modelChanges;
}

void ClassifierNeuralNet::learnLocked(PeakGroup* group) {
    if (group == nullptr) return;
    if (!network) network = std::make_unique<nnwork>(num_features, num_hidden, num_outputs, seed);
    if (group->label != 'g' && group->label != 'b') return;
    // The network may have been loaded with more outputs than the two targets; the
    // rest are trained towards the bad value.
    std::vector<float> target(static_cast<size_t>(network->output_size), 0.1f);
    float input[featureCount];
    for (Peak& peak : group->peaks) {
        peak.label = group->label;
        if (peak.width < 2) peak.label = 'b';
        bool good = peak.label == 'g';
        if (peak.signalBaselineRatio <= 1) {
            peak.label = 'b';
            good = false;
        }
        if (!target.empty()) target[0] = good ? 0.9f : 0.1f;
        if (target.size() > 1) target[1] = good ? 0.1f : 0.9f;
        fillFeatures(peak, input);
        features.emplace_back(input, input + featureCount);
        labels.push_back(peak.label);
        trainingCount += 1;
        if (network->input_size == featureCount)
            network->train(input, target.data(), 1e-7f / trainingCount, 0.001f / trainingCount);
    }
}

bool ClassifierNeuralNet::saveModel(const std::string& filename) const {
    std::shared_lock<std::shared_mutex> lock(mutex);
    if (!network) return false;
    return network->save(filename.c_str());
}

bool ClassifierNeuralNet::loadModel(const std::string& filename) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(filename, ec)) {
        diagnostics() << "Can't load " << filename << std::endl;
        return false;
    }
    // Read into a network of our own first and swap it in only when the whole file was
    // read; scoring threads keep the previous model meanwhile.
    auto loaded = std::make_unique<nnwork>(num_features, num_hidden, num_outputs, seed);
    if (!loaded->load(filename.c_str(), num_features, num_outputs)) {
        diagnostics() << "Can't load " << filename << std::endl;
        return false;
    }
    {
        std::unique_lock<std::shared_mutex> lock(mutex);
        network.swap(loaded);
    }
    ++modelChanges;
    diagnostics() << "Read in classification model " << filename << std::endl;
    return true;
}

bool ClassifierNeuralNet::hasModel() const {
    std::shared_lock<std::shared_mutex> lock(mutex);
    return network != nullptr;
}
