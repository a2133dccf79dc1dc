/*
 * Checks a small neural network that scores peaks: nine features go in, and the first of two
 * outputs becomes the peak's quality. The tests build peaks and groups by hand, give the
 * classifier a network through learn, train or loadModel, then read scores through classify, which
 * writes into the peaks, or score, which returns the value. Until a network exists, classify
 * changes nothing and saveModel refuses. Later tests score on several threads while another thread
 * replaces the network, and check the limits given for a score when only the overlap fraction of a
 * peak is unknown.
 */
#include "ClassifierNeuralNet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <iterator>
#include <memory>
#include <set>
#include <random>
#include <sstream>
#include <thread>

#include "Peak.h"
#include "PeakGroup.h"
#include "TestPaths.h"

namespace {

using kelvratest::readFile;
using kelvratest::writeFile;

// A peak with every feature input set to a plain value.
Peak shapedPeak(int width, float sbr, float rank) {
    // The values are chosen so that each feature is easy to work out by hand. Width, ratio and
    // rank are the parameters because they decide the special cases: no features, the skinny flag,
    // and the label a peak of a good group gets.
    Peak p;
    p.width = width;
    p.peakAreaFractional = 0.25f;
    p.noNoiseFraction = 0.5f;
    p.symmetry = 6.0f;
    p.groupOverlapFrac = -0.5f;
    // Comes out as feature 1.0, a hundred times the input.
    p.gaussFitR2 = 0.01f;
    p.signalBaselineRatio = sbr;
    p.peakRank = rank;
    // Comes out as feature 4, the decimal logarithm of 10000.
    p.peakIntensity = 10000.0f;
    // Quality and label are results, not inputs. Starting them at 0 lets a test see whether
    // classify or learn wrote to the peak.
    p.quality = 0.0f;
    p.label = 0;
    return p;
}

// The peaks are copied into the group, so labels and qualities written by the classifier must be
// read from g.peaks. The id matters only to the tests of the exported CSV.
PeakGroup groupOf(char label, std::initializer_list<Peak> peaks, int id = 1) {
    PeakGroup g;
    g.label = label;
    g.groupId = id;
    g.peaks.assign(peaks.begin(), peaks.end());
    return g;
}

}  // namespace

// The order of the names is the order of the values from getFeatures and of the CSV columns, and
// network weights belong to inputs by position. Moving a feature would therefore change what a
// saved model computes. The sizes 9, 4 and 2 reappear in the model file as "Size: 9 4 2".
TEST(ClassifierNeuralNet, ConstructorDescribesNineFeatures) {
    ClassifierNeuralNet c;
    EXPECT_EQ(c.clsfType, "NeuralNet");
    EXPECT_EQ(c.num_features, 9);
    const std::vector<std::string> names = {"peakAreaFractional", "noNoiseFraction", "symmetry",
                                            "groupOverlap",       "gaussFitR2",      "S/N",
                                            "peakRank",           "peakIntensity",   "skinnyPeak"};
    EXPECT_EQ(c.features_names, names);
    EXPECT_FALSE(c.hasModel());
    EXPECT_EQ(c.num_hidden, 4);
    EXPECT_EQ(c.num_outputs, 2);
}

TEST(ClassifierNeuralNet, FeaturesOfPeaks) {
    ClassifierNeuralNet c;
    struct Case {
        const char* what;
        Peak peak;
        std::vector<float> expected;
    };
    // Three inputs are unusable here: a NaN ratio, the FLT_MAX fit and the infinite area. Each
    // must give feature 0, while the rank of 3 still gives 0.3, so one bad input does not blank
    // the rest.
    Peak nonFinite = shapedPeak(10, std::numeric_limits<float>::quiet_NaN(), 3);
    nonFinite.gaussFitR2 = FLT_MAX;  // the value of a peak that was never fitted
    nonFinite.peakAreaFractional = std::numeric_limits<float>::infinity();
    // The symmetry feature for width 10: the width plus one is 11, and log(11) * 6 / 11 is about
    // 1.30794, the figure that also appears in the CSV test.
    const float sym10 = static_cast<float>(std::log(11.0) * 6.0 / 11.0);
    // Rank is divided by 10 and held at 1: rank 5 gives 0.5, rank 25 gives 1. The ratio feature is
    // log(ratio) / 10, so ratio 1 gives 0, and ratio 0 gives 0 rather than minus infinity. Width 3
    // with ratio 3 sets the skinny flag; width 4 with ratio 2.9 does not. A width of 0 or less
    // blanks all nine features.
    const Case cases[] = {
        {"width 0", shapedPeak(0, 50, 25), std::vector<float>(9, 0.0f)},
        {"negative width", shapedPeak(-1, 50, 25), std::vector<float>(9, 0.0f)},
        {"rank 25", shapedPeak(10, 1, 25), {0.25f, 0.5f, sym10, -0.5f, 1.0f, 0.0f, 1.0f, 4.0f, 0.0f}},
        {"rank 5", shapedPeak(10, 1, 5), {0.25f, 0.5f, sym10, -0.5f, 1.0f, 0.0f, 0.5f, 4.0f, 0.0f}},
        {"skinny", shapedPeak(3, 3, 0),
         {0.25f, 0.5f, static_cast<float>(std::log(4.0) * 6.0 / 4.0), -0.5f, 1.0f,
          static_cast<float>(std::log(3.0) / 10), 0.0f, 4.0f, 1.0f}},
        {"wide, low ratio", shapedPeak(4, 2.9f, 0),
         {0.25f, 0.5f, static_cast<float>(std::log(5.0) * 6.0 / 5.0), -0.5f, 1.0f,
          static_cast<float>(std::log(2.9) / 10), 0.0f, 4.0f, 0.0f}},
        {"zero ratio", shapedPeak(10, 0, 0), {0.25f, 0.5f, sym10, -0.5f, 1.0f, 0.0f, 0.0f, 4.0f, 0.0f}},
        {"non-finite inputs", nonFinite, {0.0f, 0.5f, sym10, -0.5f, 0.0f, 0.0f, 0.3f, 4.0f, 0.0f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::vector<float> f = c.getFeatures(k.peak);
        // Stops the test on a wrong size, since the loop below indexes nine values.
        ASSERT_EQ(f.size(), 9u);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(f[i], k.expected[i], 1e-5f) << "feature " << i;
    }
}

TEST(ClassifierNeuralNet, SymmetryFeatureIsItsFormulaBitForBitAtEveryWidth) {
    // The logarithm of the width is looked up for the narrower peaks: the
    // feature must be the formula's value at every width, narrow or wide
    ClassifierNeuralNet c;
    // Visits each width from 1 to 5000, then steps by 997 up to 19955, so both sides of a lookup
    // table's end are covered without testing every wide peak.
    for (int width = 1; width < 20000; width += width < 5000 ? 1 : 997) {
        Peak p = shapedPeak(width, 2, 0);
        // Runs from 0.5 to 22.5 and is never zero, as a zero factor would hide a wrong logarithm.
        p.symmetry = static_cast<float>(width % 23) + 0.5f;
        // The reference is worked out in double and rounded to float once, at the end. Rounding
        // earlier could change the last bit and fail the comparison.
        const double width1 = static_cast<double>(width) + 1.0;
        const float expected = static_cast<float>(std::log(width1) * p.symmetry / width1);
        const float got = c.getFeatures(p)[2];
        // Comparing bytes allows no tolerance at all, and would even tell 0 from -0.
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << width;
    }
}

TEST(ClassifierNeuralNet, ClassifyWithoutModelChangesNothing) {
    ClassifierNeuralNet c;
    PeakGroup g = groupOf(0, {shapedPeak(10, 50, 0), shapedPeak(5, 20, 1)});
    // Values other than the default 0, so that a classify which merely reset the quality would be
    // caught.
    g.peaks[0].quality = 0.42f;
    g.peaks[1].quality = 0.17f;
    c.classify(&g);
    c.classify(nullptr);
    EXPECT_EQ(g.peaks[0].quality, 0.42f);
    EXPECT_EQ(g.peaks[1].quality, 0.17f);
}

TEST(ClassifierNeuralNet, LowRatioPeakOfGoodGroupIsLearnedAsBad) {
    ClassifierNeuralNet c(3);
    // Three peaks of a group marked good, of which only the first deserves it: the second has a
    // ratio of 0.8 and the third is one point wide. The group's label is a starting point that
    // learn corrects peak by peak.
    PeakGroup g = groupOf('g', {shapedPeak(10, 50, 0), shapedPeak(10, 0.8f, 1), shapedPeak(1, 50, 2)});
    PeakGroup probe = groupOf(0, {shapedPeak(10, 0.8f, 1)});

    c.learn(&g);
    ASSERT_TRUE(c.hasModel());
    EXPECT_EQ(g.peaks[0].label, 'g');
    EXPECT_EQ(g.peaks[1].label, 'b');
    EXPECT_EQ(g.peaks[2].label, 'b');  // narrower than 2 points
    // Labels and features run in parallel, one entry per peak learned, and the corrected label is
    // the one stored.
    EXPECT_EQ(c.labels, (std::vector<char>{'g', 'b', 'b'}));
    ASSERT_EQ(c.features.size(), 3u);
    EXPECT_EQ(c.features[1], c.getFeatures(g.peaks[1]));
    EXPECT_EQ(c.trainingCount, 3.0f);

    // Learning it again as the first example of a new run moves its score towards bad.
    c.classify(&probe);
    const float before = probe.peaks[0].quality;
    // The same poor peak, again in a group marked good. After train there is one label and a count
    // of 1, not four, which shows that train drops the earlier examples while the network itself
    // goes on from its present weights.
    PeakGroup again = groupOf('g', {shapedPeak(10, 0.8f, 1)});
    c.train({&again});
    EXPECT_EQ(c.labels, (std::vector<char>{'b'}));
    EXPECT_EQ(c.trainingCount, 1.0f);
    c.classify(&probe);
    EXPECT_LT(probe.peaks[0].quality, before);
}

TEST(ClassifierNeuralNet, UnlabelledGroupCreatesNetworkButTeachesNothing) {
    ClassifierNeuralNet c;
    PeakGroup g = groupOf('i', {shapedPeak(10, 50, 0)});
    // A null group is ignored altogether and does not even create the network, unlike the
    // unlabelled group below.
    c.learn(nullptr);
    EXPECT_FALSE(c.hasModel());
    c.learn(&g);
    EXPECT_TRUE(c.hasModel());
    EXPECT_TRUE(c.features.empty());
    EXPECT_EQ(g.peaks[0].label, 0);
}

TEST(ClassifierNeuralNet, ClassifyWritesFirstOutputAsQuality) {
    ClassifierNeuralNet c(5);
    PeakGroup teach = groupOf('g', {shapedPeak(10, 50, 0)});
    c.learn(&teach);
    // The last two peaks have width 0 but differ in ratio and rank, to show that neither field
    // reaches the network when there are no features.
    PeakGroup g = groupOf(0, {shapedPeak(10, 50, 0), shapedPeak(0, 50, 0), shapedPeak(0, 2, 9)});
    c.classify(&g);
    for (const Peak& p : g.peaks) {
        EXPECT_GT(p.quality, 0.0f);
        EXPECT_LT(p.quality, 1.0f);
    }
    // Exact equality: classify and score must run the same arithmetic, so callers may mix them.
    EXPECT_EQ(g.peaks[0].quality, c.score(g.peaks[0]));
    PeakGroup copy = g;
    // Clears the copied scores first, otherwise the comparison would pass even if the overload
    // taking a list did nothing.
    for (Peak& p : copy.peaks) p.quality = 0;
    c.classify(std::vector<PeakGroup*>{&copy});
    EXPECT_EQ(copy.peaks[0].quality, g.peaks[0].quality);
    // Width-0 peaks have all-zero inputs, whatever their other fields: one score for all.
    EXPECT_EQ(g.peaks[1].quality, g.peaks[2].quality);
    EXPECT_NE(g.peaks[0].quality, g.peaks[1].quality);
}

// Weights a file may hold (finite, near the float limit) whose products of
// opposite sign overflow a float sum: every score is still a number between 0
// and 1, and a model of ordinary weights scores as before.
TEST(ClassifierNeuralNet, HugeOppositeWeightsScoreFinitely) {
    kelvratest::TempDir dir;
    std::ostringstream model;
    // Writes a model file by hand in the format loadModel reads: a title, the sizes, four rows of
    // nine hidden weights and two rows of four output weights.
    model << "nnlib network weights data file version 1.0\nSize: 9 4 2\nHidden layer weights:\n";
    for (int j = 0; j < 4; ++j) {
        // The sign alternates along each row and from row to row. Two weights of 3e38 already add
        // up to more than a float can hold, about 3.4e38, and infinities of opposite sign add up
        // to NaN.
        for (int i = 0; i < 9; ++i) model << ((i + j) % 2 ? "-3e38" : "3e38") << '\t';
        model << '\n';
    }
    model << "Output layer weights:\n3e38\t-3e38\t3e38\t-3e38\n-3e38\t3e38\t-3e38\t3e38\n";
    writeFile(dir.file("huge.model"), model.str());
    ClassifierNeuralNet c;
    ASSERT_TRUE(c.loadModel(dir.file("huge.model").string()));

    // The largest finite inputs on top of the largest weights, with one negative input so that the
    // signs of the products differ again.
    Peak edge = shapedPeak(12, FLT_MAX, 0);
    edge.peakAreaFractional = FLT_MAX;
    edge.noNoiseFraction = FLT_MAX;
    edge.symmetry = -FLT_MAX;
    edge.peakIntensity = FLT_MAX;
    PeakGroup g = groupOf(0, {shapedPeak(10, 50, 0), shapedPeak(2, 3, 1), edge});
    c.classify(&g);
    for (const Peak& p : g.peaks) {
        EXPECT_TRUE(std::isfinite(p.quality)) << p.quality;
        // The ends 0 and 1 are allowed here, unlike in the test with ordinary weights, because
        // sums this large may push the output all the way.
        EXPECT_GE(p.quality, 0.0f);
        EXPECT_LE(p.quality, 1.0f);
        EXPECT_EQ(c.score(p), p.quality);
    }
}

TEST(ClassifierNeuralNet, SaveAndLoadKeepScores) {
    kelvratest::TempDir dir;
    const std::string path = dir.file("m.model").string();
    ClassifierNeuralNet empty;
    // Saving without a network must fail before the file is opened, so no empty file is left
    // behind.
    EXPECT_FALSE(empty.saveModel(path));
    EXPECT_FALSE(std::filesystem::exists(path));

    ClassifierNeuralNet a(7);
    PeakGroup teach = groupOf('b', {shapedPeak(4, 3, 8)});
    a.learn(&teach);
    ASSERT_TRUE(a.saveModel(path));

    // A different seed, so that equal scores can only come from the weights in the file.
    ClassifierNeuralNet b(8);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(b.loadModel(path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Read in classification model " + path), std::string::npos);
    EXPECT_EQ(err.find("Resizing"), std::string::npos);
    ASSERT_TRUE(b.hasModel());
    const Peak probe = shapedPeak(12, 40, 2);
    // The tolerance leaves room for weights rounded when written as text.
    EXPECT_NEAR(a.score(probe), b.score(probe), 1e-5f);
}

TEST(ClassifierNeuralNet, FailedLoadsKeepThePreviousModel) {
    kelvratest::TempDir dir;
    ClassifierNeuralNet trained(9);
    PeakGroup teach = groupOf('g', {shapedPeak(10, 50, 0)});
    trained.learn(&teach);
    const std::string good = dir.file("good.model").string();
    ASSERT_TRUE(trained.saveModel(good));
    const std::string text = readFile(good);

    struct Case {
        const char* what;
        std::string text;  // empty name: the file is not created
    };
    // "Size: 9 4 2" is 11 characters long. Only the sizes change and the weights stay as they
    // were. If the text were not found, replace would throw, so the case cannot quietly test an
    // unchanged file.
    std::string wrongInputs = text;
    wrongInputs.replace(wrongInputs.find("Size: 9 4 2"), 11, "Size: 8 4 2");
    std::string wrongOutputs = text;
    wrongOutputs.replace(wrongOutputs.find("Size: 9 4 2"), 11, "Size: 9 4 3");
    // The cut file ends 30 characters after the start of the 21-character output title, so the
    // hidden layer is complete and the output weights break off at once. A loader that filled the
    // live network while reading would be caught by this case.
    const Case cases[] = {
        {"missing file", ""},
        {"not a weights file", "class,groupId,quality\n"},
        {"cut in output block", text.substr(0, text.find("Output layer weights:") + 30)},
        {"eight inputs", wrongInputs},
        {"three outputs", wrongOutputs},
    };
    const Peak probe = shapedPeak(12, 40, 2);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The index of the case is part of the name, so no case finds a file left by another.
        const std::string path = dir.file(std::string("bad-") + std::to_string(&k - cases) + ".model").string();
        if (!k.text.empty()) writeFile(path, k.text);

        ClassifierNeuralNet none;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(none.loadModel(path));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't load " + path), std::string::npos);
        EXPECT_FALSE(none.hasModel());

        // The second half repeats the load over a working model: the score must be exactly the one
        // from before, not merely close.
        ClassifierNeuralNet c(1);
        ASSERT_TRUE(c.loadModel(good));
        const float before = c.score(probe);
        EXPECT_FALSE(c.loadModel(path));
        EXPECT_TRUE(c.hasModel());
        EXPECT_EQ(c.score(probe), before);
    }
}

TEST(ClassifierNeuralNet, TrainingCsvHeaderAndLines) {
    kelvratest::TempDir dir;
    ClassifierNeuralNet c;
    const std::string path = dir.file("features.csv").string();

    ASSERT_TRUE(c.saveFeatures({}, path));
    EXPECT_EQ(readFile(path),
              "class,groupId,quality,peakAreaFractional,noNoiseFraction,symmetry,groupOverlap,gaussFitR2,S/N,"
              "peakRank,peakIntensity,skinnyPeak\n");

    // A group without peaks and a null pointer are both passed over: they add no line and do not
    // end the export.
    PeakGroup empty = groupOf('g', {}, 3);
    PeakGroup g = groupOf('g', {shapedPeak(10, 1, 5), shapedPeak(0, 1, 5)}, 7);
    g.peaks[0].label = 'g';
    g.peaks[0].quality = 0.75f;
    ASSERT_TRUE(c.saveFeatures({&empty, nullptr, &g}, path));
    std::istringstream lines(readFile(path));
    std::string header, first, second, extra;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, extra));
    // Label, group id and quality come first, then the nine features: symmetry 1.30794 for width
    // 10, ratio 1 as 0, rank 5 as 0.5 and intensity 10000 as 4.
    EXPECT_EQ(first, "g,7,0.75,0.25,0.5,1.30794,-0.5,1,0,0.5,4,0");
    // An unlabelled peak writes its label as a zero byte. The expected text has to build that byte
    // separately, because a string literal would be cut at it. The ten zeros are the quality and
    // nine features.
    EXPECT_EQ(second, std::string(1, '\0') + ",7,0,0,0,0,0,0,0,0,0,0");

    EXPECT_FALSE(c.saveFeatures({&g}, dir.file("no/such/dir/f.csv").string()));
}

namespace {
// A number format with a decimal comma, as many desktop locales have.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits: under this format 12345 prints as 12.345 and 0.75 as 0,75, either of
    // which would damage the files.
    std::string do_grouping() const override { return "\3"; }
};
}  // namespace

TEST(ClassifierNeuralNet, FilesUseTheClassicNumberFormatUnderAnyLocale) {
    kelvratest::TempDir dir;
    ClassifierNeuralNet c(4);
    PeakGroup teach = groupOf('g', {shapedPeak(10, 50, 0)});
    c.learn(&teach);
    teach.peaks[0].quality = 0.75f;
    teach.groupId = 12345;
    const std::string model = dir.file("m.model").string();
    const std::string csv = dir.file("f.csv").string();

    // Streams take the global locale when they are constructed, so it must be set before the saves
    // and the load. The locale object owns the facet and deletes it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const bool saved = c.saveModel(model);
    const bool exported = c.saveFeatures({&teach}, csv);
    ClassifierNeuralNet back;
    const bool loaded = back.loadModel(model);
    // Restored before the first ASSERT, which returns on failure and would leave the comma format
    // in force for later tests.
    std::locale::global(previous);

    ASSERT_TRUE(saved);
    ASSERT_TRUE(exported);
    EXPECT_TRUE(loaded);
    const std::string weights = readFile(model);
    EXPECT_EQ(weights.find(','), std::string::npos);
    EXPECT_NE(weights.find('.'), std::string::npos);
    // The leading newline ties the match to the start of a line, and the plain 12345 shows that no
    // digit grouping was applied.
    EXPECT_NE(readFile(csv).find("\ng,12345,0.75,0.25,0.5,"), std::string::npos);
    const Peak probe = shapedPeak(12, 40, 2);
    EXPECT_NEAR(back.score(probe), c.score(probe), 1e-5f);
}

TEST(ClassifierNeuralNet, ScoringWhileAnotherThreadTrainsAndLoads) {
    kelvratest::TempDir dir;
    ClassifierNeuralNet c(2);
    PeakGroup teach = groupOf('g', {shapedPeak(10, 50, 0), shapedPeak(2, 2, 9)});
    // The network must exist before the scorer starts: without one, classify would leave the
    // qualities at 0 and each would count as bad.
    c.learn(&teach);
    const std::string path = dir.file("m.model").string();
    ASSERT_TRUE(c.saveModel(path));

    std::atomic_bool stop{false};
    std::atomic_int bad{0};
    std::atomic_long scored{0};
    std::thread scorer([&] {
        PeakGroup g = groupOf(0, {shapedPeak(10, 50, 0), shapedPeak(3, 4, 1), shapedPeak(7, 9, 2)});
        while (!stop) {
            c.classify(&g);
            // Written as a negated range so that NaN, which fails both comparisons, counts as bad
            // too.
            for (const Peak& p : g.peaks)
                if (!(p.quality > 0.0f && p.quality < 1.0f)) ++bad;
            ++scored;
        }
    });
    // The scorer scores before the first change and at least once between
    // any two, so it runs beside the trainer whatever the scheduler does
    auto scoredOnce = [&] {
        const long before = scored;
        while (scored <= before) std::this_thread::yield();
    };
    constexpr int kChanges = 20;
    // Each load prints a message, so the error stream is captured to keep 20 of them out of the
    // test's output.
    testing::internal::CaptureStderr();
    scoredOnce();
    for (int i = 0; i < kChanges; ++i) {
        PeakGroup t = groupOf(i % 2 ? 'g' : 'b', {shapedPeak(10, 50, 0), shapedPeak(4, 3, 1)});
        c.learn(&t);
        scoredOnce();
        // EXPECT rather than ASSERT: returning early would destroy a thread that is still running,
        // which ends the program.
        EXPECT_TRUE(c.loadModel(path));
        scoredOnce();
    }
    testing::internal::GetCapturedStderr();
    stop = true;
    scorer.join();
    // One wait before the loop and two in each of 20 rounds give at least 41 scorings.
    EXPECT_GE(scored, 1 + 2 * kChanges);
    EXPECT_EQ(bad, 0);
}

// Scorers on several threads, each keeping the model it took last, while one
// thread trains and loads: every score comes from one of the models published,
// all peaks of one group from the same one, and a change is seen at once by
// the thread that made it and by every scorer from its next call after it.
TEST(ClassifierNeuralNet, ScorersTakeEachPublishedModelWhole) {
    kelvratest::TempDir dir;
    ClassifierNeuralNet c(7);
    PeakGroup teach = groupOf('g', {shapedPeak(10, 50, 0), shapedPeak(2, 2, 9)});
    c.learn(&teach);
    const std::string path = dir.file("m.model").string();
    ASSERT_TRUE(c.saveModel(path));
    const Peak probe = shapedPeak(10, 50, 0);

    constexpr int kScorers = 4, kChanges = 30;
    // The probe's score under each model published so far, in order
    std::vector<float> published{c.score(probe)};
    std::atomic_int changesDone{0};
    std::atomic_long scored{0};
    // One slot per thread, sized before the threads start, so the scorers write without a lock and
    // nothing moves under them. The main thread reads the slots only after joining.
    std::vector<std::vector<float>> seen(kScorers);
    std::vector<int> mixed(kScorers, 0);
    std::vector<float> lastSeen(kScorers, 0);
    std::vector<std::thread> scorers;
    for (int t = 0; t < kScorers; ++t) {
        scorers.emplace_back([&, t] {
            // Five copies of one peak must get the same score. A difference within the group means
            // the network was swapped halfway through a classify call.
            PeakGroup g = groupOf(0, {probe, probe, probe, probe, probe});
            for (;;) {
                // Read before scoring, not after. If all changes are done at this point, the last
                // model is already published and the classify below must use it, which is what
                // lastSeen checks. Read afterwards, the score could still come from the model
                // before.
                const bool last = changesDone == kChanges;
                c.classify(&g);
                for (const Peak& p : g.peaks)
                    if (p.quality != g.peaks.front().quality) ++mixed[t];
                seen[t].push_back(g.peaks.front().quality);
                ++scored;
                if (last) {
                    lastSeen[t] = g.peaks.front().quality;
                    return;
                }
            }
        });
    }
    // Waits for four more scores in total, not for one from each thread. Over 30 changes that
    // makes 120, and the final pass of each scorer adds 4, the 124 required at the end.
    auto scoredSome = [&] {
        const long before = scored;
        while (scored < before + kScorers) std::this_thread::yield();
    };
    testing::internal::CaptureStderr();
    for (int i = 0; i < kChanges; ++i) {
        scoredSome();
        float now;
        // Every third change reloads the saved file and the others learn. A reload must score
        // exactly as a new classifier reading the same file, so nothing learned in between may
        // survive it.
        if (i % 3 == 2) {
            ASSERT_TRUE(c.loadModel(path));
            now = c.score(probe);
            ClassifierNeuralNet fresh;
            ASSERT_TRUE(fresh.loadModel(path));
            EXPECT_EQ(now, fresh.score(probe)) << "change " << i;
        } else {
            PeakGroup t = groupOf(i % 2 ? 'g' : 'b', {shapedPeak(10, 50, 0), shapedPeak(4, 3, 1)});
            const float before = c.score(probe);
            c.learn(&t);
            now = c.score(probe);
            EXPECT_NE(now, before) << "change " << i;
        }
        published.push_back(now);
        // Counted only after the change has been made and its score noted, since the scorers take
        // the full count as proof that the last model is out.
        ++changesDone;
    }
    for (std::thread& t : scorers) t.join();
    testing::internal::GetCapturedStderr();

    // Scores are compared as exact floats, so a score mixed from two models would not be found in
    // the set. Reloads repeat the same score, which the set stores once.
    const std::set<float> models(published.begin(), published.end());
    for (int t = 0; t < kScorers; ++t) {
        EXPECT_EQ(mixed[t], 0) << "scorer " << t;
        for (float q : seen[t]) EXPECT_EQ(models.count(q), 1u) << "scorer " << t << " score " << q;
        EXPECT_EQ(lastSeen[t], published.back()) << "scorer " << t;
    }
    // The scorers ran beside the changes
    EXPECT_GE(scored, static_cast<long>(kScorers) * (kChanges + 1));
}

namespace {

// The shipped model and three networks of random weights (the weights a seed
// gives a network before it learns), for the bounds of a score over overlaps
std::vector<std::unique_ptr<ClassifierNeuralNet>> shippedAndSeededModels() {
    std::vector<std::unique_ptr<ClassifierNeuralNet>> models;
    models.push_back(std::make_unique<ClassifierNeuralNet>());
    // An empty list reports the failure, as a helper that returns a value cannot use ASSERT. The
    // callers check for four models.
    if (!models.back()->loadModel((kelvratest::projectData() / "default.model").string())) return {};
    for (std::uint32_t seed : {3u, 11u, 45u}) {
        models.push_back(std::make_unique<ClassifierNeuralNet>(seed));
        // A group without a usable label makes learn create the network without teaching it, so
        // the weights depend on the seed alone.
        PeakGroup unlabelled = groupOf(0, {shapedPeak(4, 3, 1)});
        models.back()->learn(&unlabelled);  // a network of the seed's weights
    }
    return models;
}

}  // namespace

// The bound of a peak's score over its overlap fraction holds for every
// fraction a group can give (0 down to about -104, the log of the least
// float), for the shipped model and for networks of random weights, and it
// is tight enough to rule poor peaks out. A peak whose score crosses 0.5
// only through its overlap fraction is never ruled out.
TEST(ClassifierNeuralNet, NoOverlapFractionScoresAboveTheBound) {
    const std::vector<std::unique_ptr<ClassifierNeuralNet>> models = shippedAndSeededModels();
    ASSERT_EQ(models.size(), 4u) << "the shipped model did not load";
    // Must stay in descending order: the limit check below takes the entries from l onwards as the
    // fractions not above the limit.
    const float fractions[] = {0.0f, -0.0f, -1e-7f, -1e-3f, -0.05f, -0.2f, -0.5f, -1, -2, -4, -10, -30, -104};
    std::mt19937 random(45);
    std::uniform_real_distribution<float> unit(0, 1);
    int crossings = 0;
    for (std::size_t m = 0; m < models.size(); ++m) {
        const ClassifierNeuralNet& c = *models[m];
        int ruledOut = 0, crossing = 0;
        const int peaks = 3000;
        for (int k = 0; k < peaks; ++k) {
            // Multiplying two random numbers favours low ratios, giving more of the poor peaks
            // that the bound should rule out.
            Peak p = shapedPeak(static_cast<int>(unit(random) * 40), 0.5f + 200 * unit(random) * unit(random),
                                std::floor(12 * unit(random)));
            if (k % 50 == 0) p.width = 0;  // no features at all
            p.peakAreaFractional = unit(random);
            p.noNoiseFraction = unit(random);
            p.symmetry = 20 * unit(random);
            p.gaussFitR2 = unit(random) * unit(random);
            p.peakIntensity = std::pow(10.0f, 1 + 6 * unit(random));
            // Taken once, before the loop changes the overlap fraction: one bound has to hold for
            // all the fractions tried.
            const float bound = c.highestScoreOverOverlap(p);
            ASSERT_TRUE(std::isfinite(bound)) << "model " << m << ", peak " << k;
            bool above = false, below = false;
            float scores[std::size(fractions)];
            for (std::size_t i = 0; i < std::size(fractions); ++i) {
                p.groupOverlapFrac = fractions[i];
                scores[i] = c.score(p);
                ASSERT_LE(scores[i], bound) << "model " << m << ", peak " << k << ", overlap " << fractions[i];
                above |= scores[i] > 0.5f;
                below |= scores[i] <= 0.5f;
            }
            // The bound over the fractions up to a limit (those after it in
            // the list), a little beyond the limit too: never below a score
            for (std::size_t l = 0; l < std::size(fractions); ++l) {
                const float limited = c.highestScoreOverOverlap(p, fractions[l]);
                // Narrowing the range of fractions may lower the bound but never raise it.
                ASSERT_LE(limited, bound) << "model " << m << ", peak " << k << ", limit " << fractions[l];
                for (std::size_t i = l; i < std::size(fractions); ++i)
                    ASSERT_LE(scores[i], limited)
                        << "model " << m << ", peak " << k << ", limit " << fractions[l] << ", overlap " << fractions[i];
            }
            // A bound of 0.5 or less means that no overlap fraction can lift the peak above 0.5,
            // so the exact fraction need not be known.
            ruledOut += bound <= 0.5f;
            crossing += above && below;
        }
        // Every model rules some of these peaks out, and the peaks include
        // some that cross 0.5 through their overlap fraction alone
        EXPECT_GT(ruledOut, 0) << "model " << m;
        crossings += crossing;
    }
    EXPECT_GT(crossings, 0);
    ClassifierNeuralNet none;
    // Without a network the bound is infinite, so a caller comparing it with a threshold rules
    // nothing out.
    EXPECT_EQ(none.highestScoreOverOverlap(shapedPeak(10, 50, 0)), std::numeric_limits<float>::infinity());
}

// The scores over an interval of overlap fractions lie within the range the
// interval gives; a short interval gives a short range, which decides on
// which side of 0.5 most peaks fall without their exact fraction.
TEST(ClassifierNeuralNet, ScoresOverAnIntervalOfOverlapsStayInItsRange) {
    const std::vector<std::unique_ptr<ClassifierNeuralNet>> models = shippedAndSeededModels();
    ASSERT_EQ(models.size(), 4u) << "the shipped model did not load";
    std::mt19937 random(46);
    std::uniform_real_distribution<float> unit(0, 1);
    for (std::size_t m = 0; m < models.size(); ++m) {
        const ClassifierNeuralNet& c = *models[m];
        int decided = 0, narrow = 0;
        for (int k = 0; k < 2000; ++k) {
            Peak p = shapedPeak(static_cast<int>(unit(random) * 40), 0.5f + 200 * unit(random) * unit(random),
                                std::floor(12 * unit(random)));
            if (k % 50 == 0) p.width = 0;
            p.peakAreaFractional = unit(random);
            p.noNoiseFraction = unit(random);
            p.symmetry = 20 * unit(random);
            p.gaussFitR2 = unit(random) * unit(random);
            p.peakIntensity = std::pow(10.0f, 1 + 6 * unit(random));
            // Intervals from a point to a wide one, some reaching 0
            const float to = k % 7 == 0 ? 0.0f : -std::pow(10.0f, -4 + 5 * unit(random));
            // Every third interval is a single point, 667 of the 2000, and the others are up to 1
            // wide. Subtracting keeps from at or below to, as scoreRangeOverOverlap requires.
            const float from = to - (k % 3 == 0 ? 0.0f : std::pow(10.0f, -6 + 6 * unit(random)));
            float low = 0, high = 0;
            ASSERT_TRUE(c.scoreRangeOverOverlap(p, from, to, low, high)) << "model " << m << ", peak " << k;
            ASSERT_LE(low, high);
            // The range and the one-sided bound need to agree only to within 1e-4, whereas the
            // scores themselves get no tolerance below.
            ASSERT_LE(high, c.highestScoreOverOverlap(p, to) + 1e-4f) << "model " << m << ", peak " << k;
            for (int i = 0; i <= 16; ++i) {
                // The last step uses the end itself, because from + (to - from) can round to a
                // value just outside the interval.
                p.groupOverlapFrac = i == 16 ? to : from + (to - from) * static_cast<float>(i) / 16.0f;
                const float score = c.score(p);
                ASSERT_LE(low, score) << "model " << m << ", peak " << k << ", overlap " << p.groupOverlapFrac;
                ASSERT_LE(score, high) << "model " << m << ", peak " << k << ", overlap " << p.groupOverlapFrac;
            }
            // Decided means that the whole range lies on one side of 0.5, with exactly 0.5 counted
            // as not above. At least nine peaks in ten must be decided, or the range would be
            // correct but of little use.
            decided += low > 0.5f || !(high > 0.5f);
            if (from == to) narrow += high - low < 1e-3f;
        }
        EXPECT_GT(decided, 1800) << "model " << m;
        EXPECT_GT(narrow, 500) << "model " << m;
    }
    // No range: no model, or an interval that is not one of overlap fractions
    float low = 0, high = 0;
    ClassifierNeuralNet none;
    EXPECT_FALSE(none.scoreRangeOverOverlap(shapedPeak(10, 50, 0), -1, 0, low, high));
    // Refused in turn: an interval reaching above 0, one whose ends are reversed, and one without
    // a finite start. The return value has to be checked before low and high are used.
    EXPECT_FALSE(models[0]->scoreRangeOverOverlap(shapedPeak(10, 50, 0), -1, 0.5f, low, high));
    EXPECT_FALSE(models[0]->scoreRangeOverOverlap(shapedPeak(10, 50, 0), -1, -2, low, high));
    EXPECT_FALSE(models[0]->scoreRangeOverOverlap(shapedPeak(10, 50, 0), -std::numeric_limits<float>::infinity(), 0,
                                                  low, high));
}
