/*
 * Builds a layer by drawing weights node after node from the caller's generator, so the drawing
 * order fixes them.
 */
#include "neuron.h"

nnlayer::nnlayer(int num_nodes_, int num_weights_, std::mt19937& rng)
    : num_nodes(num_nodes_ > 0 ? num_nodes_ : 0), num_weights(num_weights_ > 0 ? num_weights_ : 0) {
    nodes.resize(static_cast<size_t>(num_nodes));
    for (nnnode& node : nodes) {
        node.weights.resize(static_cast<size_t>(num_weights));
        for (float& w : node.weights) w = nnrandomWeight(rng);
    }
}
