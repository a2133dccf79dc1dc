#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Classifier.h"
#include "nnwork.h"

// Peak-quality classifier of both programs: a 9-4-2 feed-forward network over nine
// shape features per peak; its first output (0 to 1) becomes each peak's quality.
//
// One object may be shared between threads: scoring takes a shared lock and evaluates
// the network without touching it, while learn, train and loadModel take the lock
// exclusively, so a worker scoring groups never sees a half-loaded or half-trained model.
class ClassifierNeuralNet : public Classifier {
public:
    // seed: the generator seed of the initial weights of a network made by learn
    explicit ClassifierNeuralNet(std::uint32_t seed = nnwork::defaultSeed);
    ~ClassifierNeuralNet() override;

    using Classifier::classify;
    // Score every peak of the group; nothing when there is no model or no group
    void classify(PeakGroup* group) const override;
    // Forget stored examples, restart the learning-rate schedule and learn each group;
    // training continues from the current weights
    void train(const std::vector<PeakGroup*>& groups) override;
    // Learn the peaks of a group labelled 'g' or 'b' (other labels are ignored)
    void learn(PeakGroup* group) override;
    // Write the weights file; false when there is no model or the write failed
    bool saveModel(const std::string& filename) const override;
    // Read a weights file with num_features inputs and num_outputs outputs; the model
    // is replaced only when the whole file was read
    bool loadModel(const std::string& filename) override;
    // True when a network exists
    bool hasModel() const override;
    // The nine features of one peak (all 0 for a peak of width 0 or less)
    std::vector<float> getFeatures(const Peak& peak) const override;
    // Score of one peak: the network's first output; 0 when there is no model
    float score(const Peak& peak) const override;
    // Bounds the first output by interval arithmetic through the hidden layer,
    // the overlap input ranging over (-infinity, atMost] and the others fixed,
    // with a margin that covers the rounding of the network's float sums
    float highestScoreOverOverlap(const Peak& peak, float atMost = 0) const override;

    int num_hidden = 4;        // hidden-layer size of a new network
    int num_outputs = 2;       // output size of a new network
    float trainingCount = 0;   // examples learned since the last train

    static constexpr int featureCount = 9;

private:
    // Fills out[0..8]; non-finite values become 0 so that a quality is never NaN
    void fillFeatures(const Peak& peak, float* out) const;
    void learnLocked(PeakGroup* group);

    std::unique_ptr<nnwork> network;  // the model; null until loaded or first learned
    std::uint32_t seed;
    mutable std::shared_mutex mutex;
};
