/*
 * Exercises a small two-layer network: its sigmoid, seeded start weights, text file format,
 * forward pass and training. Most checks flatten the weights of a network into one vector and
 * compare it with another network or with an earlier copy. The load tests start from one generated
 * 9-5-2 file, which they read as it is, convert or damage. Messages are observed by capturing
 * stderr, so a capture has to start before the call and be fetched after it.
 */
#include "nnwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestPaths.h"

namespace {

using kelvratest::readFile;
using kelvratest::writeFile;

// Hidden weights come first, then output weights, node by node; a 9-4-2 network gives 9 * 4 + 4 *
// 2 = 44 values. The vector doesn't record the layer sizes, so tests that care about them check
// them separately.
std::vector<float> allWeights(const nnwork& net) {
    std::vector<float> w;
    for (const nnnode& n : net.hidden_nodes->nodes) w.insert(w.end(), n.weights.begin(), n.weights.end());
    for (const nnnode& n : net.output_nodes->nodes) w.insert(w.end(), n.weights.begin(), n.weights.end());
    return w;
}

// The text of a valid 9-5-2 weights file with weight values 0.01 * k.
std::string file952() {
    std::ostringstream s;
    s << "nnlib network weights data file version 1.0\nSize: 9 5 2\nHidden layer weights:\n";
    // k runs on across both blocks: the hidden weights are 0.01 to 0.45 and the output weights
    // -0.46 to -0.55. A weight read into the wrong place therefore shows by its value.
    int k = 0;
    for (int j = 0; j < 5; ++j) {
        // A tab follows the last value of a row too, so rows end in tab and newline. The damage
        // case that searches for "0.45\t\n" depends on this.
        for (int i = 0; i < 9; ++i) s << 0.01 * (++k) << "\t";
        s << "\n";
    }
    s << "Output layer weights:\n";
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 5; ++i) s << -0.01 * (++k) << "\t";
        s << "\n";
    }
    return s.str();
}

}  // namespace

TEST(nnwork, SigmoidIsTheExtendedPrecisionLogisticRoundedToFloat) {
    // The reference computes in long double and rounds once, at the cast to float.
    auto extended = [](float x) { return static_cast<float>(1.0L / (std::exp(-static_cast<long double>(x)) + 1.0L)); };
    // Comparing bits tells 0.0 from -0.0, which == would not. Two NaNs count as equal whatever
    // their payload.
    auto sameBits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); };
    // Special values, then float bit patterns spread over the whole range
    for (float x : {0.0f, -0.0f, 1.0f, -1.0f, 88.0f, -88.0f, -104.0f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN})
        EXPECT_TRUE(sameBits(nnsigmoid(x), extended(x))) << x;
    int differing = 0;
    // The counter needs 64 bits: a 32-bit one would wrap before exceeding 0xFFFFFFFF and the loop
    // would not end. The odd step keeps the low mantissa bits changing, where 4096 would leave the
    // lowest 12 at zero. About a million patterns are tried, and mismatches are counted so that a
    // failure gives one message.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4093) {
        const std::uint32_t pattern = static_cast<std::uint32_t>(bits);
        float x;
        std::memcpy(&x, &pattern, sizeof x);
        if (!sameBits(nnsigmoid(x), extended(x))) ++differing;
    }
    EXPECT_EQ(differing, 0);
}

TEST(nnwork, SameSeedGivesSameWeightsWithinBounds) {
    // The last argument is the seed: a and b share 7, c uses 8.
    nnwork a(9, 4, 2, 7), b(9, 4, 2, 7), c(9, 4, 2, 8);
    EXPECT_EQ(allWeights(a), allWeights(b));
    EXPECT_NE(allWeights(a), allWeights(c));
    for (float w : allWeights(a)) {
        EXPECT_GE(w, -0.5f);
        EXPECT_LE(w, 0.5f);
    }
    EXPECT_EQ(a.hidden_nodes->num_nodes, 4);
    EXPECT_EQ(a.hidden_nodes->num_weights, 9);
    EXPECT_EQ(a.output_nodes->num_nodes, 2);
    // An output node has one weight per hidden node and no extra one for an offset, so 4 hidden
    // nodes give 4 weights.
    EXPECT_EQ(a.output_nodes->num_weights, 4);
}

TEST(nnwork, SaveThenLoadRoundTrip) {
    kelvratest::TempDir dir;
    const auto path = dir.file("net.model");
    nnwork saved(9, 4, 2, 11);
    ASSERT_TRUE(saved.save(path.string().c_str()));

    const std::string text = readFile(path);
    EXPECT_EQ(text.rfind("nnlib network weights data file version 1.0\nSize: 9 4 2\nHidden layer weights:\n", 0), 0u);
    // Three opening lines, 4 hidden rows, the output heading and 2 output rows make 10 newlines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 9 * 4 + 4 * 2);

    // Another seed gives other start weights, so the comparison below can only succeed if load
    // really replaces them.
    nnwork loaded(9, 4, 2, 12);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(loaded.load(path.string().c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Resizing"), std::string::npos);
    const auto a = allWeights(saved), b = allWeights(loaded);
    ASSERT_EQ(a.size(), b.size());
    // Equal to six significant digits: both print the same in the file's form.
    for (size_t i = 0; i < a.size(); ++i) {
        std::ostringstream x, y;
        x << a[i];
        y << b[i];
        EXPECT_EQ(x.str(), y.str()) << i;
    }
    // Saving must not leave a temporary file beside the model.
    EXPECT_FALSE(std::filesystem::exists(dir.file("net.model.tmp")));
}

TEST(nnwork, LoadingLargerHiddenLayerResizes) {
    kelvratest::TempDir dir;
    const auto path = dir.file("952.model");
    writeFile(path, file952());
    // The file has 5 hidden nodes and this network 4, so loading has to rebuild both layers:
    // output nodes also grow from 4 to 5 weights.
    nnwork net(9, 4, 2);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(net.load(path.string().c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Resizing neural network."), std::string::npos);
    EXPECT_EQ(net.input_size, 9);
    EXPECT_EQ(net.hidden_size, 5);
    EXPECT_EQ(net.output_size, 2);
    ASSERT_EQ(net.hidden_nodes->nodes.size(), 5u);
    ASSERT_EQ(net.hidden_nodes->nodes[4].weights.size(), 9u);
    ASSERT_EQ(net.output_nodes->nodes.size(), 2u);
    ASSERT_EQ(net.output_nodes->nodes[1].weights.size(), 5u);
    EXPECT_FLOAT_EQ(net.hidden_nodes->nodes[0].weights[0], 0.01f);
    // The last hidden weight is number 45 and the last output weight number 55, so these two
    // checks confirm that both blocks were read to their end.
    EXPECT_FLOAT_EQ(net.hidden_nodes->nodes[4].weights[8], 0.45f);
    EXPECT_FLOAT_EQ(net.output_nodes->nodes[1].weights[4], -0.55f);
}

TEST(nnwork, WindowsLineEndsAreAccepted) {
    kelvratest::TempDir dir;
    std::string text = file952(), crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    writeFile(dir.file("crlf.model"), crlf);
    nnwork net(9, 5, 2);
    EXPECT_TRUE(net.load(dir.file("crlf.model").string().c_str()));
    // This is weight 46, the first after the second heading, so the carriage returns upset neither
    // the headings nor the hidden rows before it.
    EXPECT_FLOAT_EQ(net.output_nodes->nodes[0].weights[0], -0.46f);
}

// Damaged files: each is rejected with its message and the network keeps its sizes and weights.
TEST(nnwork, DamagedFilesLeaveTheNetworkUnchanged) {
    const std::string good = file952();
    // The last case cuts 40 characters after this position. The heading with its newline takes 22,
    // and the remaining 18 hold three values of 6 characters each ("-0.46" and a tab), so 3 of 10
    // output weights are left.
    const size_t outputBlock = good.find("Output layer weights:\n");
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // Changes only the first occurrence. The searched text must exist in the good file, otherwise
    // find returns npos and replace throws, so a change to the generated text has to be matched in
    // the cases.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Some cases probe limits: 90000 by 90000 is 8.1e9 hidden weights, past the range of a 32-bit
    // int, though each size alone would fit. 1e39 lies beyond the largest float, about 3.4e38.
    // Unreadable and non-finite weights are reported with the same message as a file that ends
    // early.
    const Case cases[] = {
        {"header with trailing blank", replace("version 1.0\n", "version 1.0 \n"),
         "Unsupported file version, or garbage in file."},
        {"empty file", "", "Unsupported file version, or garbage in file."},
        {"no size line", replace("Size: 9 5 2", "Sizes: 9 5 2"), "no \"Size:\" line."},
        {"zero size", replace("Size: 9 5 2", "Size: 9 0 2"), "bad sizes"},
        {"negative size", replace("Size: 9 5 2", "Size: -9 5 2"), "bad sizes"},
        {"absurd size", replace("Size: 9 5 2", "Size: 9 2000000000 2"), "bad sizes"},
        {"absurd total", replace("Size: 9 5 2", "Size: 90000 90000 2"), "bad sizes"},
        {"missing size", replace("Size: 9 5 2", "Size: 9 5"), "bad sizes"},
        {"no hidden header", replace("Hidden layer weights:", "Hidden weights:"),
         "no  \"Hidden layer weights:\" line."},
        {"garbage weight", replace("0.03\t", "x\t"), "Premature EOF on data file."},
        {"non-finite weight", replace("0.03\t", "nan\t"), "Premature EOF on data file."},
        {"infinite weight", replace("0.03\t", "-inf\t"), "Premature EOF on data file."},
        {"weight past the float range", replace("0.03\t", "1e39\t"), "Premature EOF on data file."},
        {"hidden block short", replace("0.45\t\n", "\n"), "Premature EOF on data file."},
        {"no output header", replace("Output layer weights:", "Output weights:"),
         "no  \"Output layer weights:\" line."},
        {"cut inside output block", good.substr(0, outputBlock + 40), "Premature EOF on data file."},
    };
    kelvratest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir.file("bad.model");
        writeFile(path, c.text);
        // A fresh network per case keeps failures independent. Its 4 hidden nodes differ from the
        // 5 in the file, so a load that changed the network before noticing the damage would show
        // in the sizes as well as in the weights.
        nnwork net(9, 4, 2, 3);
        const auto before = allWeights(net);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(net.load(path.string().c_str()));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // The resize notice must be absent too: a file has to be rejected before the network is
        // announced as changing.
        EXPECT_EQ(err.find("Resizing"), std::string::npos);
        EXPECT_EQ(net.input_size, 9);
        EXPECT_EQ(net.hidden_size, 4);
        EXPECT_EQ(net.output_size, 2);
        EXPECT_EQ(allWeights(net), before);
    }
}

TEST(nnwork, LoadOfMissingFileFailsQuietly) {
    kelvratest::TempDir dir;
    nnwork net(9, 4, 2);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(net.load(dir.file("absent.model").string().c_str()));
    // A missing file is reported by the return value alone, unlike a damaged one, which also
    // prints a message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(nnwork, RequiredSizesRejectOtherFiles) {
    kelvratest::TempDir dir;
    writeFile(dir.file("952.model"), file952());
    nnwork net(9, 4, 2);
    // The two extra arguments are the input and output sizes the file must have. The hidden size
    // isn't constrained, so the same file is accepted with 9 and 2 although its 5 hidden nodes
    // differ from the 4 here.
    EXPECT_FALSE(net.load(dir.file("952.model").string().c_str(), 10, 2));
    EXPECT_FALSE(net.load(dir.file("952.model").string().c_str(), 9, 3));
    EXPECT_EQ(net.hidden_size, 4);
    EXPECT_TRUE(net.load(dir.file("952.model").string().c_str(), 9, 2));
    EXPECT_EQ(net.hidden_size, 5);
}

TEST(nnwork, SaveRefusesEmptyNetworkAndUnwritablePath) {
    kelvratest::TempDir dir;
    // A layer size of 0 is enough for save to refuse, and it must do so before creating a file.
    nnwork empty(0, 4, 2);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(empty.save(dir.file("e.model").string().c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning: silly dimensions. No action taken."),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.model")));

    nnwork net(9, 4, 2);
    testing::internal::CaptureStderr();
    // The parent folders don't exist, and save is expected to fail rather than create them.
    EXPECT_FALSE(net.save(dir.file("no/such/folder/n.model").string().c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot open"), std::string::npos);
}

TEST(nnwork, RunAndEvaluateAgree) {
    nnwork net(9, 4, 2, 5);
    const float input[9] = {0.1f, 0.5f, 0.2f, 1.0f, 3.0f, 0.4f, 1.0f, 5.0f, 0.0f};
    float a[2] = {0, 0}, b[2] = {0, 0};
    net.run(input, a);
    net.evaluate(input, b);
    // Exact equality is intended: both calls must give the same bits, not merely close values.
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_GT(a[0], 0.0f);
    EXPECT_LT(a[0], 1.0f);
}

TEST(nnwork, StupidDimensionsChangeNothing) {
    // With no hidden nodes, run and train must each print a warning and return. The 0.25 placed in
    // out beforehand shows that run wrote nothing to it.
    nnwork net(9, 0, 2);
    const float input[9] = {};
    float out[2] = {0.25f, 0.25f};
    testing::internal::CaptureStderr();
    net.run(input, out);
    net.train(input, out, 0.0f, 0.1f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nnwork::run() Warning: stupid dimensions. No action taken.\ninput_size=9\noutput_size=2\nhidden_size=0"),
              std::string::npos);
    EXPECT_NE(err.find("nnwork::train() Warning: stupid dimensions."), std::string::npos);
    EXPECT_EQ(out[0], 0.25f);
}

TEST(nnwork, TrainStopsAtThresholdAndCapsPasses) {
    const float input[3] = {1.0f, 0.5f, -0.5f};
    // A target equal to the current output: error 0 is below any positive threshold.
    {
        nnwork net(3, 2, 2, 9);
        float out[2];
        net.run(input, out);
        const auto before = allWeights(net);
        // The error has to be tested before the first update, or even a perfect match would move
        // the weights.
        net.train(input, out, 1e-7f, 0.5f);
        EXPECT_EQ(allWeights(net), before);
    }
    // maxError 0 makes exactly 10000 updates: the same as 10000 single-pass calls.
    {
        nnwork whole(3, 2, 2, 9), steps(3, 2, 2, 9);
        const float target[2] = {0.9f, 0.1f};
        // Leaving out the last argument uses the default cap on passes; the loop below passes 1 to
        // make single updates. The weights must agree exactly, so a call may carry no state over
        // from one pass to the next.
        whole.train(input, target, 0.0f, 0.01f);
        for (int i = 0; i < 10000; ++i) steps.train(input, target, 0.0f, 0.01f, 1);
        EXPECT_EQ(allWeights(whole), allWeights(steps));
        nnwork more(3, 2, 2, 9);
        for (int i = 0; i < 10001; ++i) more.train(input, target, 0.0f, 0.01f, 1);
        // One more update must still change the weights. This shows the equality above comes from
        // the number of passes and not from training having settled.
        EXPECT_NE(allWeights(whole), allWeights(more));
    }
}

TEST(nnwork, LearnsASeparableProblem) {
    // Class by the sign of x0 - x1; inputs carry a constant 1 so the units have an offset.
    nnwork net(3, 4, 2, 1);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int epoch = 0; epoch < 4000; ++epoch) {
        // Values in braces are evaluated left to right, so the order of the two draws is fixed and
        // the run repeats with the same library.
        const float x[3] = {u(rng), u(rng), 1.0f};
        const bool good = x[0] > x[1];
        // Targets of 0.9 and 0.1 lie within reach of a sigmoid, which approaches 1 and 0 only for
        // very large inputs.
        const float target[2] = {good ? 0.9f : 0.1f, good ? 0.1f : 0.9f};
        // Each sample gets at most one update, and none if its error is already below 1e-3.
        net.train(x, target, 1e-3f, 0.5f, 1);
    }
    int right = 0;
    for (int t = 0; t < 200; ++t) {
        const float x[3] = {u(rng), u(rng), 1.0f};
        float out[2];
        net.evaluate(x, out);
        // Only the first output is judged: the sample counts as right when out[0] lies above 0.5
        // exactly if x0 > x1. The pass mark of 180 out of 200 is 90 percent.
        right += (out[0] > 0.5f) == (x[0] > x[1]);
    }
    EXPECT_GE(right, 180);
}
