#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// One unit of a layer: a weight per input of the layer and the unit's last output.
struct nnnode {
    std::vector<float> weights;
    float output = 0.0f;
};

// One layer of logistic units; every node has the same number of weights.
class nnlayer {
public:
    // Builds num_nodes nodes of num_weights weights each, drawn uniformly from [-0.5, 0.5].
    nnlayer(int num_nodes, int num_weights, std::mt19937& rng);

    std::vector<nnnode> nodes;
    int num_nodes = 0;
    int num_weights = 0;
};

// A weight drawn uniformly from [-0.5, 0.5]; computed from the raw generator output
// so that a given seed gives the same weights with every standard library.
inline float nnrandomWeight(std::mt19937& rng) {
    return static_cast<float>(static_cast<double>(rng()) / 4294967295.0 - 0.5);
}

// Logistic function 1 / (exp(-x) + 1), rounded to float from extended precision.
// The double value lies within a few units in its last place of the exact one:
// when a band 2^-45 wide on each side of it rounds to a single float, the
// extended value lies inside the band and rounds to that float too. Only values
// next to a halfway point between two floats are computed in extended precision.
inline float nnsigmoid(float x) {
    const double near = 1.0 / (std::exp(-static_cast<double>(x)) + 1.0);
    constexpr double band = 0x1p-45;
    const float below = static_cast<float>(near * (1.0 - band));
    const float above = static_cast<float>(near * (1.0 + band));
    if (below == above) return below;
    return static_cast<float>(1.0L / (std::exp(-static_cast<long double>(x)) + 1.0L));
}
