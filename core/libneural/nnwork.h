#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "neuron.h"

// A three-layer feed-forward network (input, one hidden layer, output) of logistic
// units without bias terms, trained one example at a time by backpropagation.
// Its weights file is the text format headed "nnlib network weights data file version 1.0".
class nnwork {
public:
    // Largest layer size and total weight count a weights file may ask for; larger
    // sizes are rejected before anything is allocated.
    static constexpr int maxLayerSize = 100000;
    static constexpr long long maxWeights = 10000000;
    // Seed of the initial weights when the caller gives none (the generator's classic default).
    static constexpr std::uint32_t defaultSeed = 5489u;
    // Passes a call of train makes at most.
    static constexpr int defaultMaxPasses = 10000;

    // Builds the layers with weights drawn from [-0.5, 0.5] by a generator seeded with seed.
    nnwork(int input_size, int hidden_size, int output_size, std::uint32_t seed = defaultSeed);
    nnwork(const nnwork& other);
    nnwork& operator=(const nnwork& other);
    ~nnwork();

    // Forward pass: fills output (output_size values) and the hidden nodes' outputs.
    void run(const float* input, float* output);
    // The same forward pass with its own scratch space: changes nothing in the network,
    // so several threads may evaluate one network at once.
    void evaluate(const float* input, float* output) const;
    // Backpropagation on one example until the squared error falls below 2 * maxError
    // or maxPasses weight updates were made.
    void train(const float* input, const float* target, float maxError, float learningRate,
               int maxPasses = defaultMaxPasses);

    // Write the weights file; true when it was written completely.
    bool save(const char* filename) const;
    // Read a weights file, resizing the network to the file's sizes. The network changes
    // only when the whole file was read; on failure it keeps its old sizes and weights.
    // A positive requiredInputs or requiredOutputs rejects files of other sizes.
    bool load(const char* filename, int requiredInputs = 0, int requiredOutputs = 0);

    // True when all three sizes are positive and within the bounds above.
    static bool validSizes(long long input_size, long long hidden_size, long long output_size);

    std::unique_ptr<nnlayer> output_nodes;
    std::unique_ptr<nnlayer> hidden_nodes;
    int input_size = 0;
    int output_size = 0;
    int hidden_size = 0;

private:
    bool hasStupidDimensions(const char* caller) const;

    std::mt19937 rng;
};
