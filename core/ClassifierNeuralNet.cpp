#include "ClassifierNeuralNet.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "Diagnostics.h"
#include "Peak.h"
#include "PeakGroup.h"

namespace {

std::uint64_t newIdentity() {
    static std::atomic<std::uint64_t> made{0};
    return ++made;
}

// The models a thread scored with last, by classifier: each entry is the
// network published as that generation of that classifier. A few entries,
// for a thread that scores with a copy and the original in turn.
struct TakenModel {
    std::uint64_t owner = 0;  // 0: unused
    std::uint64_t generation = 0;
    std::shared_ptr<const nnwork> network;
};
constexpr std::size_t kTakenModels = 4;
thread_local TakenModel takenModels[kTakenModels];
thread_local std::size_t nextTaken = 0;

}  // namespace

ClassifierNeuralNet::ClassifierNeuralNet(std::uint32_t seed_) : seed(seed_), identity(newIdentity()) {
    clsfType = "NeuralNet";
    num_features = featureCount;
    features_names = {"peakAreaFractional", "noNoiseFraction", "symmetry", "groupOverlap", "gaussFitR2",
                      "S/N",                "peakRank",        "peakIntensity", "skinnyPeak"};
}

ClassifierNeuralNet::~ClassifierNeuralNet() = default;

const nnwork* ClassifierNeuralNet::currentNetwork() const {
    const std::uint64_t now = generation.load(std::memory_order_acquire);
    for (TakenModel& taken : takenModels)
        if (taken.owner == identity && taken.generation == now) return taken.network.get();
    // Taken afresh: the network and its generation as one, under the lock
    TakenModel* slot = nullptr;
    for (TakenModel& taken : takenModels)
        if (taken.owner == identity) slot = &taken;
    if (!slot) {
        slot = &takenModels[nextTaken];
        nextTaken = (nextTaken + 1) % kTakenModels;
    }
    std::shared_lock<std::shared_mutex> lock(mutex);
    slot->owner = identity;
    slot->generation = generation.load(std::memory_order_relaxed);
    slot->network = network;
    return slot->network.get();
}

void ClassifierNeuralNet::publishLocked() {
    generation.fetch_add(1, std::memory_order_release);
    ++modelChanges;
}

namespace {

// log(width + 1) of the narrower peaks, each the value std::log gives
constexpr int kTabledWidths = 4096;
double logOfWidthAndOne(int width) {
    static const std::vector<double> table = [] {
        std::vector<double> t(kTabledWidths);
        for (int w = 0; w < kTabledWidths; ++w) t[static_cast<std::size_t>(w)] = std::log(static_cast<double>(w) + 1.0);
        return t;
    }();
    if (width >= 0 && width < kTabledWidths) return table[static_cast<std::size_t>(width)];
    return std::log(static_cast<double>(width) + 1.0);
}

}  // namespace

void ClassifierNeuralNet::fillFeatures(const Peak& peak, float* out) const {
    for (int i = 0; i < featureCount; ++i) out[i] = 0.0f;
    if (peak.width <= 0) return;
    const double width1 = static_cast<double>(peak.width) + 1.0;
    out[0] = peak.peakAreaFractional;
    out[1] = peak.noNoiseFraction;
    out[2] = static_cast<float>(logOfWidthAndOne(peak.width) * peak.symmetry / width1);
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
    const nnwork* net = currentNetwork();
    if (!net) return 0.0f;
    float input[featureCount];
    fillFeatures(peak, input);
    float output[2] = {0.1f, 0.1f};
    net->evaluate(input, output);
    return output[0];
}

namespace {
double logistic(double x) { return 1.0 / (std::exp(-x) + 1.0); }

// A network whose layers have the sizes the features and the score need
bool boundable(const nnwork* net, int featureCount) {
    if (!net || !net->hidden_nodes || !net->output_nodes) return false;
    if (net->input_size != featureCount || net->hidden_size < 1 || net->output_size < 1) return false;
    return static_cast<int>(net->hidden_nodes->nodes.size()) == net->hidden_size &&
           !net->output_nodes->nodes.empty() &&
           static_cast<int>(net->output_nodes->nodes[0].weights.size()) >= net->hidden_size;
}

// Weights this large could overflow a float sum, which the network then takes
// another way
constexpr double tooLarge = 1e30;

// The part of a hidden node's sum that does not depend on the overlap input
// (left out when it is read), and the sum of its terms' magnitudes; false for
// weights a bound cannot follow
bool fixedPart(const std::vector<float>& w, const float* input, int featureCount, int overlapInput,
               bool overlapRead, double& fixed, double& size) {
    fixed = size = 0;
    if (static_cast<int>(w.size()) < featureCount) return false;
    for (int i = 0; i < featureCount; ++i) {
        if (!(std::fabs(w[i]) < tooLarge)) return false;
        if (i == overlapInput && overlapRead) continue;
        const double term = static_cast<double>(input[i]) * static_cast<double>(w[i]);
        fixed += term;
        size += std::fabs(term);
    }
    return true;
}
}  // namespace

float ClassifierNeuralNet::highestScoreOverOverlap(const Peak& peak, float atMost) const {
    constexpr float unknown = std::numeric_limits<float>::infinity();
    const nnwork* net = currentNetwork();
    if (!boundable(net, featureCount)) return unknown;
    float input[featureCount];
    fillFeatures(peak, input);
    constexpr int overlapInput = 3;
    // A peak of no width has all features 0: its overlap is not read
    const bool overlapRead = peak.width > 0;
    // Above 0 (or not a number) bounds nothing more than 0 does
    const double limit = atMost < 0 ? static_cast<double>(atMost) : 0.0;
    if (!std::isfinite(limit)) return unknown;
    // The float sums of at most a few dozen terms stay within a few units in
    // the last place of the sum of magnitudes; this margin is far wider
    constexpr double slack = 1e-5;
    const std::vector<float>& out = net->output_nodes->nodes[0].weights;
    double top = 0, magnitude = 0;
    for (int j = 0; j < net->hidden_size; ++j) {
        const std::vector<float>& w = net->hidden_nodes->nodes[static_cast<std::size_t>(j)].weights;
        double fixed, size;
        if (!fixedPart(w, input, featureCount, overlapInput, overlapRead, fixed, size)) return unknown;
        // The overlap term w * x for x <= limit <= 0 keeps the sum below its
        // value at the limit when w > 0 and above it when w < 0; its rounding
        // stays within its own size, which only moves it towards 0
        const double margin = slack * (size + 1.0);
        const double wo = overlapRead ? static_cast<double>(w[overlapInput]) : 0.0;
        const double atLimit = wo * limit * (1.0 - slack);
        const double low = wo > 0 ? 0.0 : logistic(fixed + atLimit - margin);
        const double high = wo < 0 ? 1.0 : logistic(fixed + atLimit + margin);
        const double v = out[static_cast<std::size_t>(j)];
        if (!(std::fabs(v) < tooLarge)) return unknown;
        top += std::max(v * low, v * high);
        magnitude += std::fabs(v) * high;
    }
    const double bound = logistic(top + slack * (magnitude + 1.0)) + slack;
    if (!std::isfinite(bound)) return unknown;
    return std::nextafter(static_cast<float>(bound), unknown);
}

bool ClassifierNeuralNet::scoreRangeOverOverlap(const Peak& peak, float from, float to, float& low,
                                                float& high) const {
    const nnwork* net = currentNetwork();
    if (!boundable(net, featureCount)) return false;
    if (!std::isfinite(from) || !std::isfinite(to) || from > to || to > 0) return false;
    float input[featureCount];
    fillFeatures(peak, input);
    constexpr int overlapInput = 3;
    // A peak of no width has all features 0: its overlap is not read
    const bool overlapRead = peak.width > 0;
    // As in highestScoreOverOverlap: a margin far wider than the rounding of
    // the network's float sums of a few dozen terms
    constexpr double slack = 1e-5;
    const std::vector<float>& out = net->output_nodes->nodes[0].weights;
    double top = 0, bottom = 0, magnitude = 0;
    for (int j = 0; j < net->hidden_size; ++j) {
        const std::vector<float>& w = net->hidden_nodes->nodes[static_cast<std::size_t>(j)].weights;
        double fixed, size;
        if (!fixedPart(w, input, featureCount, overlapInput, overlapRead, fixed, size)) return false;
        // The overlap term w * x is linear in x: its range over [from, to] is
        // that of its two ends
        const double wo = overlapRead ? static_cast<double>(w[overlapInput]) : 0.0;
        const double atFrom = wo * static_cast<double>(from), atTo = wo * static_cast<double>(to);
        const double least = std::min(atFrom, atTo), most = std::max(atFrom, atTo);
        size += std::max(std::fabs(least), std::fabs(most));
        const double margin = slack * (size + 1.0);
        const double hiddenLow = logistic(fixed + least - margin);
        const double hiddenHigh = logistic(fixed + most + margin);
        const double v = out[static_cast<std::size_t>(j)];
        if (!(std::fabs(v) < tooLarge)) return false;
        top += std::max(v * hiddenLow, v * hiddenHigh);
        bottom += std::min(v * hiddenLow, v * hiddenHigh);
        magnitude += std::fabs(v) * hiddenHigh;
    }
    const double highest = logistic(top + slack * (magnitude + 1.0)) + slack;
    const double lowest = logistic(bottom - slack * (magnitude + 1.0)) - slack;
    if (!std::isfinite(highest) || !std::isfinite(lowest)) return false;
    constexpr float infinity = std::numeric_limits<float>::infinity();
    high = std::nextafter(static_cast<float>(highest), infinity);
    low = std::nextafter(static_cast<float>(lowest), -infinity);
    return true;
}

void ClassifierNeuralNet::classify(PeakGroup* group) const {
    if (group == nullptr) return;
    // One model for the whole group
    const nnwork* net = currentNetwork();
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
    // The published network is never changed: scorers may hold it
    if (network) network = std::make_shared<nnwork>(*network);
    for (PeakGroup* group : groups) learnLocked(group);
    publishLocked();
}

void ClassifierNeuralNet::learn(PeakGroup* group) {
    std::unique_lock<std::shared_mutex> lock(mutex);
    // The published network is never changed: scorers may hold it
    if (network && group && (group->label == 'g' || group->label == 'b'))
        network = std::make_shared<nnwork>(*network);
    learnLocked(group);
    publishLocked();
}

void ClassifierNeuralNet::learnLocked(PeakGroup* group) {
    if (group == nullptr) return;
    if (!network) network = std::make_shared<nnwork>(num_features, num_hidden, num_outputs, seed);
    if (group->label != 'g' && group->label != 'b') return;
    nnwork& net = *network;
    // The network may have been loaded with more outputs than the two targets; the
    // rest are trained towards the bad value.
    std::vector<float> target(static_cast<size_t>(net.output_size), 0.1f);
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
        if (net.input_size == featureCount)
            net.train(input, target.data(), 1e-7f / trainingCount, 0.001f / trainingCount);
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
    auto loaded = std::make_shared<nnwork>(num_features, num_hidden, num_outputs, seed);
    if (!loaded->load(filename.c_str(), num_features, num_outputs)) {
        diagnostics() << "Can't load " << filename << std::endl;
        return false;
    }
    {
        std::unique_lock<std::shared_mutex> lock(mutex);
        network.swap(loaded);
        publishLocked();
    }
    diagnostics() << "Read in classification model " << filename << std::endl;
    return true;
}

bool ClassifierNeuralNet::hasModel() const { return currentNetwork() != nullptr; }
