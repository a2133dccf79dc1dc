/*
 * Runs, trains, saves and loads a small feed-forward network. Both forward passes send the input
 * through weightedSum and nnsigmoid into the hidden layer and then into the output layer; run
 * leaves the hidden outputs in the nodes, where train picks them up, while evaluate keeps them in
 * local scratch. Weights sit with the receiving node: a hidden node has one per input, an output
 * node one per hidden node. Files hold them in that same node order, and load parses into
 * temporary vectors before it touches the network.
 */
#include "nnwork.h"

#include "Diagnostics.h"
#include "SafeFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <locale>
#include <string>
#include <system_error>
#include <vector>

namespace {

// save writes this line and load compares it in full, so changing a character makes existing
// weights files unreadable.
const char* const weightsHeader = "nnlib network weights data file version 1.0";

// Removes one trailing carriage return (files written on Windows).
void stripCR(std::string& line) {
    // getline has already removed the newline, so a carriage return can only be the last character
    // left.
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Splits a line into its whitespace-separated words.
std::vector<std::string_view> words(const std::string& line) {
    // The views point into line, so they hold only until the caller changes or destroys that
    // string.
    std::vector<std::string_view> out;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && isBlank(line[i])) ++i;
        size_t start = i;
        while (i < n && !isBlank(line[i])) ++i;
        // Blanks at the end of a line leave start at the end of the text; this test keeps them
        // from adding an empty word.
        if (i > start) out.emplace_back(line.data() + start, i - start);
    }
    return out;
}

// The whole word must be a number that fits: "12x" leaves characters over and "+5" is refused, as
// from_chars takes no plus sign.
bool parseInt(std::string_view word, long long& value) {
    const char* end = word.data() + word.size();
    auto res = std::from_chars(word.data(), end, value);
    return res.ec == std::errc() && res.ptr == end;
}

// from_chars also accepts words such as "inf" and "nan", so the finite test is needed to keep them
// out of the weights.
bool parseWeight(std::string_view word, float& value) {
    const char* end = word.data() + word.size();
    auto res = std::from_chars(word.data(), end, value);
    return res.ec == std::errc() && res.ptr == end && std::isfinite(value);
}

// premature covers a word that is not a valid weight as well as the end of the file.
enum class BlockResult { ok, premature, trailing };

// Reads count weights, whitespace-separated over as many lines as needed. The line that
// completes the block must hold nothing after the last weight.
BlockResult readBlock(std::istream& in, std::vector<float>& values, size_t count) {
    values.clear();
    // count comes from the file's "Size:" line: reserve no more than a small
    // block up front, so a damaged line does not claim memory the file never fills
    values.reserve(std::min<size_t>(count, 4096));
    std::string line;
    while (values.size() < count) {
        if (!std::getline(in, line)) return BlockResult::premature;
        const auto ws = words(line);
        size_t k = 0;
        // With count 5 and three words per line, the second line supplies two weights and its
        // third word is left over, which gives trailing.
        for (; k < ws.size() && values.size() < count; ++k) {
            float w = 0;
            if (!parseWeight(ws[k], w)) return BlockResult::premature;
            values.push_back(w);
        }
        if (k < ws.size()) return BlockResult::trailing;
    }
    return BlockResult::ok;
}

// Weighted sum of a node's inputs, in float as the network was trained. When
// two large products of opposite sign overflow the float sum (it becomes no
// number at all), the sum is taken again in double, where a product of two
// floats cannot overflow: a network of finite weights on finite inputs always
// gives an activation, and so a score, that is a number.
// `x(i)` gives input i.
template <typename Input>
float weightedSum(const float* w, int n, Input x) {
    // The float result is kept whenever it is finite, so ordinary sums never reach the slower
    // double path.
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += x(i) * w[i];
    if (std::isfinite(sum)) return sum;
    // For products of 1e39 and -1e39 the float sum is infinity minus infinity, not a number; in
    // double the two cancel to 0.
    double wide = 0.0;
    for (int i = 0; i < n; ++i) wide += static_cast<double>(x(i)) * static_cast<double>(w[i]);
    // Still possible when an input itself is infinite or not a number. The sum 0 then gives an
    // output of 0.5.
    if (std::isnan(wide)) return 0.0f;
    // Converting a double beyond the float range is undefined, so such sums become infinities
    // first; nnsigmoid turns these into exactly 1 or 0.
    constexpr double largest = std::numeric_limits<float>::max();
    if (wide > largest) return std::numeric_limits<float>::infinity();
    if (wide < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(wide);
}

}  // namespace

// Negative sizes become 0. The layers are made in the body because their pointers are declared
// ahead of the sizes and rng, and members are initialised in declaration order.
nnwork::nnwork(int input_size_, int hidden_size_, int output_size_, std::uint32_t seed)
    : input_size(input_size_ > 0 ? input_size_ : 0),
      output_size(output_size_ > 0 ? output_size_ : 0),
      hidden_size(hidden_size_ > 0 ? hidden_size_ : 0),
      rng(seed) {
    // The hidden layer draws from rng first; swapping these two lines would give other initial
    // weights for the same seed.
    hidden_nodes = std::make_unique<nnlayer>(hidden_size, input_size, rng);
    output_nodes = std::make_unique<nnlayer>(output_size, hidden_size, rng);
}

// Copies the layers themselves, so the two networks share no weights. The generator state is
// copied too, so both would draw the same numbers later.
nnwork::nnwork(const nnwork& other)
    : output_nodes(std::make_unique<nnlayer>(*other.output_nodes)),
      hidden_nodes(std::make_unique<nnlayer>(*other.hidden_nodes)),
      input_size(other.input_size),
      output_size(other.output_size),
      hidden_size(other.hidden_size),
      rng(other.rng) {}

nnwork& nnwork::operator=(const nnwork& other) {
    if (this != &other) {
        output_nodes = std::make_unique<nnlayer>(*other.output_nodes);
        hidden_nodes = std::make_unique<nnlayer>(*other.hidden_nodes);
        input_size = other.input_size;
        output_size = other.output_size;
        hidden_size = other.hidden_size;
        rng = other.rng;
    }
    return *this;
}

nnwork::~nnwork() = default;

// The limit on each layer is tested before multiplying, so the products stay far inside long long:
// at most 2 * 100000 * 100000. Sizes 1000, 9000 and 1000 pass that limit but need 18000000 weights
// and are refused.
bool nnwork::validSizes(long long in, long long hid, long long out) {
    if (in <= 0 || hid <= 0 || out <= 0) return false;
    if (in > maxLayerSize || hid > maxLayerSize || out > maxLayerSize) return false;
    return in * hid + hid * out <= maxWeights;
}

// True tells the caller to return at once, which leaves its output buffer or weights as they were.
bool nnwork::hasStupidDimensions(const char* caller) const {
    if (input_size != 0 && output_size != 0 && hidden_size != 0) return false;
    diagnostics() << "nnwork::" << caller << "() Warning: stupid dimensions. No action taken.\n"
                  << "input_size=" << input_size << "\n"
                  << "output_size=" << output_size << "\n"
                  << "hidden_size=" << hidden_size << std::endl;
    return true;
}

// Writes the hidden nodes' outputs, which train reads afterwards, so two threads must not run the
// same network at once.
void nnwork::run(const float* input, float* output) {
    if (hasStupidDimensions("run")) return;
    const auto fromInput = [input](int i) { return input[i]; };
    for (nnnode& node : hidden_nodes->nodes)
        node.output = nnsigmoid(weightedSum(node.weights.data(), input_size, fromInput));
    const auto fromHidden = [this](int j) { return hidden_nodes->nodes[j].output; };
    for (int k = 0; k < output_size; ++k)
        output[k] = nnsigmoid(weightedSum(output_nodes->nodes[k].weights.data(), hidden_size, fromHidden));
}

void nnwork::evaluate(const float* input, float* output) const {
    if (hasStupidDimensions("run")) return;
    // Small networks (the classifier's has 4 hidden nodes) keep the hidden outputs on the stack.
    constexpr int stackHidden = 64;
    float stackScratch[stackHidden];
    std::vector<float> heapScratch;
    float* hidden = stackScratch;
    // Up to 64 hidden nodes need no allocation; from 65 on the vector supplies the space and must
    // outlive the loops below.
    if (hidden_size > stackHidden) {
        heapScratch.resize(static_cast<size_t>(hidden_size));
        hidden = heapScratch.data();
    }
    const auto fromInput = [input](int i) { return input[i]; };
    // The same arithmetic in the same order as in run, so both give the same output for the same
    // weights.
    for (int j = 0; j < hidden_size; ++j)
        hidden[j] = nnsigmoid(weightedSum(hidden_nodes->nodes[j].weights.data(), input_size, fromInput));
    const auto fromHidden = [hidden](int j) { return hidden[j]; };
    for (int k = 0; k < output_size; ++k)
        output[k] = nnsigmoid(weightedSum(output_nodes->nodes[k].weights.data(), hidden_size, fromHidden));
}

// Each pass runs the network, measures the error, derives the deltas of both layers and only then
// changes weights. Both exits come straight after a forward pass, so the hidden outputs left in
// the nodes belong to the final weights.
void nnwork::train(const float* input, const float* target, float maxError, float learningRate,
                   int maxPasses) {
    if (hasStupidDimensions("train")) return;
    // The error below is the plain sum of squares, so this equals comparing half of it with
    // maxError. For maxError 0.005 the limit is 0.01, and a single output that is off by 0.09
    // gives 0.0081 and stops.
    const float threshold = 2.0f * maxError;
    std::vector<float> output(static_cast<size_t>(output_size));
    std::vector<float> outputDelta(static_cast<size_t>(output_size));
    std::vector<float> hiddenDelta(static_cast<size_t>(hidden_size));
    int passes = 0;
    for (;;) {
        run(input, output.data());
        float error = 0.0f;
        for (int k = 0; k < output_size; ++k) {
            const float d = target[k] - output[k];
            // The difference times the slope of the logistic function, o * (1 - o): target 1 and
            // output 0.5 give 0.5 * 0.5 * 0.5 = 0.125.
            outputDelta[k] = d * output[k] * (1.0f - output[k]);
            error += d * d;
        }
        // Tested before the update: with maxPasses 3 the fourth forward pass ends the loop after
        // three updates, and with 0 no weight changes.
        if (++passes > maxPasses) break;
        if (threshold > error) break;

        // Hidden deltas use the output weights as they were before this pass.
        for (int j = 0; j < hidden_size; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < output_size; ++k) sum += outputDelta[k] * output_nodes->nodes[k].weights[j];
            const float h = hidden_nodes->nodes[j].output;
            hiddenDelta[j] = sum * h * (1.0f - h);
        }
        for (int k = 0; k < output_size; ++k) {
            float* w = output_nodes->nodes[k].weights.data();
            // Deltas are target minus output, so steps are added. Rate 0.2, delta 0.125 and a
            // hidden output of 0.6 raise the weight by 0.015.
            const float step = learningRate * outputDelta[k];
            for (int j = 0; j < hidden_size; ++j) w[j] += step * hidden_nodes->nodes[j].output;
        }
        for (int j = 0; j < hidden_size; ++j) {
            float* w = hidden_nodes->nodes[j].weights.data();
            const float step = learningRate * hiddenDelta[j];
            for (int i = 0; i < input_size; ++i) w[i] += step * input[i];
        }
    }
}

bool nnwork::save(const char* filename) const {
    if (input_size == 0 || output_size == 0 || hidden_size == 0) {
        diagnostics() << "Warning: silly dimensions. No action taken." << std::endl;
        return false;
    }
    if (filename == nullptr || *filename == '\0') {
        diagnostics() << "nnwork::save(): no file name given" << std::endl;
        return false;
    }
    // Written beside the target and renamed over it, so that a failed write never
    // leaves a truncated model behind.
    std::string error;
    const bool written = writeFileSafely(filename, [&](std::ostream& out) {
        out << weightsHeader << "\n";
        // The order is input, hidden, output, as load expects it.
        out << "Size: " << input_size << " " << hidden_size << " " << output_size << "\n";
        out << "Hidden layer weights:\n";
        for (const nnnode& node : hidden_nodes->nodes) {
            // The tab after the last weight does no harm, since words drops blanks at the end of a
            // line.
            for (float w : node.weights) out << w << "\t";
            out << "\n";
        }
        out << "Output layer weights:\n";
        for (const nnnode& node : output_nodes->nodes) {
            for (float w : node.weights) out << w << "\t";
            out << "\n";
        }
    }, error);
    if (!written) diagnostics() << "nnwork::save(): " << error << std::endl;
    return written;
}

// A null or unopenable name returns false without a message; the later failures are reported. No
// member changes before the last check has passed.
bool nnwork::load(const char* filename, int requiredInputs, int requiredOutputs) {
    if (filename == nullptr) return false;
    std::ifstream in(filename);
    if (!in) return false;

    // The header is short; reading it into a bounded buffer keeps a large file that is
    // not a weights file from being pulled into memory as one line.
    char buffer[64];
    // The header has 43 characters, 44 with a carriage return, and fits. A line too long for the
    // buffer sets the stream's fail state and is refused below.
    in.getline(buffer, sizeof buffer);
    std::string line = in ? std::string(buffer) : std::string();
    stripCR(line);
    if (!in || line != weightsHeader) {
        diagnostics() << "Unsupported file version, or garbage in file." << std::endl;
        return false;
    }

    char sizeBuffer[256];
    in.getline(sizeBuffer, sizeof sizeBuffer);
    line = in ? std::string(sizeBuffer) : std::string();
    // No stripCR is needed here, as words treats a carriage return as a blank.
    const auto sizeWords = words(line);
    if (sizeWords.empty() || sizeWords[0] != "Size:") {
        diagnostics() << "Error in " << filename << ": no \"Size:\" line." << std::endl;
        return false;
    }
    // Read as long long so that validSizes judges the values before they are narrowed to int.
    // "Size: 10 4 1" asks for 40 hidden and 4 output weights.
    long long newInput = 0, newHidden = 0, newOutput = 0;
    if (sizeWords.size() != 4 || !parseInt(sizeWords[1], newInput) || !parseInt(sizeWords[2], newHidden) ||
        !parseInt(sizeWords[3], newOutput) || !validSizes(newInput, newHidden, newOutput)) {
        diagnostics() << "Error in " << filename << ": bad sizes in \"Size:\" line." << std::endl;
        return false;
    }
    if ((requiredInputs > 0 && newInput != requiredInputs) || (requiredOutputs > 0 && newOutput != requiredOutputs)) {
        diagnostics() << "Error in " << filename << ": the network has " << newInput << " inputs and " << newOutput
                      << " outputs, " << requiredInputs << " and " << requiredOutputs << " are needed." << std::endl;
        return false;
    }

    if (!std::getline(in, line)) line.clear();
    stripCR(line);
    if (line != "Hidden layer weights:") {
        diagnostics() << "Error in " << filename << ": no  \"Hidden layer weights:\" line." << std::endl;
        return false;
    }
    std::vector<float> hiddenWeights;
    BlockResult res = readBlock(in, hiddenWeights, static_cast<size_t>(newHidden * newInput));
    if (res == BlockResult::premature) {
        diagnostics() << "Premature EOF on data file." << std::endl;
        return false;
    }
    // Only a complete block leaves the stream at the start of the next heading. After trailing,
    // extra words stood where the heading should begin, so both cases share the message below.
    if (res == BlockResult::ok) {
        if (!std::getline(in, line)) line.clear();
        stripCR(line);
    }
    if (res == BlockResult::trailing || line != "Output layer weights:") {
        diagnostics() << "Error in " << filename << ": no  \"Output layer weights:\" line." << std::endl;
        return false;
    }
    std::vector<float> outputWeights;
    res = readBlock(in, outputWeights, static_cast<size_t>(newOutput * newHidden));
    // Anything after the last output weight is ignored.
    if (res == BlockResult::premature) {
        diagnostics() << "Premature EOF on data file." << std::endl;
        return false;
    }

    // The whole file was read: take over its sizes and weights.
    if (newHidden != hidden_size || newOutput != output_size) diagnostics() << "Resizing neural network." << std::endl;
    input_size = static_cast<int>(newInput);
    hidden_size = static_cast<int>(newHidden);
    output_size = static_cast<int>(newOutput);
    // A layer of the right shape is reused. A new one draws random weights that are overwritten
    // below, but this still advances rng.
    if (hidden_nodes->num_nodes != hidden_size || hidden_nodes->num_weights != input_size)
        hidden_nodes = std::make_unique<nnlayer>(hidden_size, input_size, rng);
    if (output_nodes->num_nodes != output_size || output_nodes->num_weights != hidden_size)
        output_nodes = std::make_unique<nnlayer>(output_size, hidden_size, rng);
    // One pointer runs on across all nodes; readBlock returned exactly nodes times weights values,
    // so it ends just past the last one.
    const float* w = hiddenWeights.data();
    for (nnnode& node : hidden_nodes->nodes)
        for (float& x : node.weights) x = *w++;
    w = outputWeights.data();
    for (nnnode& node : output_nodes->nodes)
        for (float& x : node.weights) x = *w++;
    return true;
}
