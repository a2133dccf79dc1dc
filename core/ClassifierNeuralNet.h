#pragma once

#include <atomic>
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
// One object may be shared between threads. The model is published as an immutable
// network: learn, train and loadModel build the next one (train and learn on a copy
// of the current one) under an exclusive lock and publish it with a new generation
// number. A scoring thread keeps the network it took last with its
// generation and takes the lock again only when the generation has moved on, so a
// pass of many threads reads one unchanging counter instead of sharing a lock per
// score, and a worker never sees a half-loaded or half-trained model. A thread that
// changed the model scores with the changed one from its next call on.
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
    // The same interval arithmetic with the overlap input held in [from, to]
    bool scoreRangeOverOverlap(const Peak& peak, float from, float to, float& low, float& high) const override;

    int num_hidden = 4;        // hidden-layer size of a new network
    int num_outputs = 2;       // output size of a new network
    float trainingCount = 0;   // examples learned since the last train

    static constexpr int featureCount = 9;

private:
    // Fills out[0..8]; non-finite values become 0 so that a quality is never NaN
    void fillFeatures(const Peak& peak, float* out) const;
    void learnLocked(PeakGroup* group);
    // A new model is in place: scorers take it from their next call on
    void publishLocked();
    // The published model as this thread last took it (null when there is none)
    const nnwork* currentNetwork() const;

    // The model; null until loaded or first learned. Never changed once
    // published: scorers may hold it
    std::shared_ptr<nnwork> network;
    std::uint32_t seed;
    const std::uint64_t identity;  // tells this object's models apart in the threads' caches
    mutable std::shared_mutex mutex;
    // Grows with every model published; read by every score, written only by
    // a change: kept apart from the lock, which every change writes
    alignas(64) std::atomic<std::uint64_t> generation{0};
};
