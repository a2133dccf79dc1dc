#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ClassifierNeuralNet.h"
#include "EIC.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "RunProgram.h"
#include "TestPaths.h"
#include "mzSample.h"

extern char** environ;

namespace {

using kelvratest::readFile;

}  // namespace

// The shipped model is ours: the trainer regenerates it byte for byte from its fixed seed
// and the labelled real runs, and the run passes its held-out check (it exits 1 otherwise).
TEST(DefaultModel, TrainerRegeneratesTheShippedModel) {
    KELVRA_REQUIRE_SHARED_DATA();
#if defined(__SANITIZE_THREAD__)
    // Some ten times slower under ThreadSanitizer: the threaded gradient is checked
    // there by TrainerGradientOnFourThreadsIsThatOfOne, on the synthetic examples.
    GTEST_SKIP() << "the full training runs outside ThreadSanitizer";
#endif
    const auto trainer = kelvratest::buildDir() / "tools" / "train_model";
    ASSERT_TRUE(std::filesystem::exists(trainer)) << trainer;
    kelvratest::TempDir dir;
    const auto output = dir.file("default.model");
    const kelvratest::ProcessResult run =
        kelvratest::runProgram(trainer, {"--output", output.string(), "--real", (kelvratest::sharedData() / "faahKO").string()},
                               dir.path(), dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string shipped = readFile(kelvratest::projectData() / "default.model");
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(readFile(output), shipped)
        << "data/default.model differs from a fresh training run; if peak detection changed, "
           "retrain with: train_model --output data/default.model --real <shared data>/faahKO";
}

// The gradient summed by four threads gives the model one thread gives, byte for byte
// (a short training of the synthetic examples; the two runs at once).
TEST(DefaultModel, TrainerGradientOnFourThreadsIsThatOfOne) {
    const auto trainer = kelvratest::buildDir() / "tools" / "train_model";
    ASSERT_TRUE(std::filesystem::exists(trainer)) << trainer;
    kelvratest::TempDir dir;
    kelvratest::ProcessResult runs[2];
    const char* counts[2] = {"1", "4"};
    std::vector<std::thread> both;
    for (int i = 0; i < 2; ++i)
        both.emplace_back([&, i] {
            const auto scratch = dir.file(std::string("scratch") + counts[i]);
            std::filesystem::create_directories(scratch);
            runs[i] = kelvratest::runProgram(
                "env", {std::string("KELVRA_THREADS=") + counts[i], trainer.string(), "--epochs", "40", "--output",
                        dir.file(std::string("threads") + counts[i] + ".model").string()},
                dir.path(), scratch);
        });
    for (std::thread& t : both) t.join();
    for (int i = 0; i < 2; ++i) {
        // Forty epochs make no model that passes the held-out check: exit status 1
        EXPECT_TRUE(runs[i].status == 0 || runs[i].status == 1) << runs[i].err;
        EXPECT_NE(runs[i].err.find("train_model: "), std::string::npos) << runs[i].err;
    }
    EXPECT_EQ(runs[0].status, runs[1].status);
    const std::string one = readFile(dir.file("threads1.model"));
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(readFile(dir.file("threads4.model")), one);
}

namespace {

// The score of the strongest peak found in a 200-point trace on a baseline of 1000 with a
// little deterministic ripple.
float strongestPeakScore(const ClassifierNeuralNet& clsf, const std::vector<float>& signal) {
    EIC eic;
    for (int i = 0; i < 200; ++i) {
        const float v = 1000.0f + 60.0f * std::sin(1.7f * i) + 40.0f * std::cos(0.9f * i) + signal[i];
        eic.scannum.push_back(i);
        eic.rt.push_back(10.0f + 0.01f * i);
        eic.mz.push_back(300.0f);
        eic.intensity.push_back(v);
        eic.totalIntensity += v;
        eic.maxIntensity = std::max(eic.maxIntensity, v);
    }
    eic.rtmin = eic.rt.front();
    eic.rtmax = eic.rt.back();
    eic.getPeakPositions(5);
    PeakGroup group;
    for (const Peak& p : eic.peaks)
        if (p.peakRank == 0) group.peaks.push_back(p);
    EXPECT_EQ(group.peaks.size(), 1u);
    clsf.classify(&group);
    return group.peaks.empty() ? -1.0f : group.peaks[0].quality;
}

}  // namespace

TEST(DefaultModel, ScoresAGaussianPeakGood) {
    ClassifierNeuralNet clsf;
    ASSERT_TRUE(clsf.loadModel((kelvratest::projectData() / "default.model").string()));
    ASSERT_TRUE(clsf.hasModel());

    std::vector<float> gaussian(200, 0.0f);
    for (int i = 0; i < 200; ++i) gaussian[i] = 20000.0f * std::exp(-0.5f * std::pow((i - 100) / 6.0f, 2.0f));
    EXPECT_GT(strongestPeakScore(clsf, gaussian), 0.5f);
}

// On real centroided runs (serum QC, Q-TOF): the strong, clean elution peak at m/z 1536.08
// scores good in every run, while the small scattered groups of the same window score bad.
TEST(DefaultModel, RealRunsStrongPeakGoodScatterBad) {
    KELVRA_REQUIRE_SHARED_DATA();
    ClassifierNeuralNet clsf;
    ASSERT_TRUE(clsf.loadModel((kelvratest::projectData() / "default.model").string()));
    std::vector<std::unique_ptr<mzSample>> samples;
    std::vector<EIC*> eics;
    for (int i = 1; i <= 6; ++i) {
        const auto path = kelvratest::sharedFile("ncGTW/example" + std::to_string(i) + ".mzxml");
        ASSERT_FALSE(path.empty());
        samples.push_back(std::make_unique<mzSample>());
        samples.back()->loadSample(path.string().c_str());
        ASSERT_FALSE(samples.back()->scans.empty()) << path;
        EIC* eic = samples.back()->getEIC(1536.06f, 1536.10f, 0.0f, 1e9f, 1);
        eic->getPeakPositions(5);
        eics.push_back(eic);
    }
    std::vector<PeakGroup> groups = EIC::groupPeaks(eics, 5, 0.5f);
    ASSERT_FALSE(groups.empty());
    for (PeakGroup& g : groups) clsf.classify(&g);
    const PeakGroup& top =
        *std::max_element(groups.begin(), groups.end(),
                          [](const PeakGroup& a, const PeakGroup& b) { return a.maxIntensity < b.maxIntensity; });
    EXPECT_NEAR(top.meanRt, 5.6f, 0.1f);
    EXPECT_EQ(top.peaks.size(), 6u);
    for (const Peak& p : top.peaks) EXPECT_GT(p.quality, 0.5f) << "rt " << p.rt;

    int small = 0, smallBad = 0;
    for (const PeakGroup& g : groups) {
        if (g.maxIntensity > 0.05f * top.maxIntensity) continue;
        for (const Peak& p : g.peaks) {
            ++small;
            smallBad += p.quality < 0.5f;
        }
    }
    ASSERT_GT(small, 20);
    EXPECT_GE(smallBad, 0.9 * small);
    for (EIC* e : eics) delete e;
}
