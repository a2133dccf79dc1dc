#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <algorithm>
#include <sstream>
#include <string>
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

namespace {

std::filesystem::path trainer() { return kelvratest::buildDir() / "generators" / "train_model"; }

// A share the trainer prints: "LABEL: PART of WHOLE pass 0.5 (P%)"
struct Share {
    int part = 0, whole = 0;
    double fraction() const { return whole > 0 ? static_cast<double>(part) / whole : 0.0; }
};

// The trainer's figures by label
std::map<std::string, Share> shares(const std::string& out) {
    std::map<std::string, Share> found;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.rfind(": ");
        Share s;
        if (colon == std::string::npos ||
            std::sscanf(line.c_str() + colon + 2, "%d of %d pass 0.5", &s.part, &s.whole) != 2)
            continue;
        found[line.substr(0, colon)] = s;
    }
    return found;
}

// The figures of the shipped model, on the generated held-out set and with `real` on
// the real sets as well
std::map<std::string, Share> shippedFigures(bool real) {
    kelvratest::TempDir dir;
    std::vector<std::string> args = {"--evaluate", (kelvratest::projectData() / "default.model").string()};
    if (real) args.insert(args.end(), {"--real", kelvratest::sharedData().string()});
    const kelvratest::ProcessResult run = kelvratest::runProgram(trainer(), args, dir.path(), dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    return shares(run.out);
}

}  // namespace

// The trainer is a pure function of its seed, the real runs and the labels: a reduced run
// (the same steps on fewer examples in fewer epochs) gives the same bytes on one thread
// as on four. Rebuilding the shipped model from all real sets takes minutes; the bench
// script bench/quality_loo.sh --full does it and compares the bytes with data/default.model.
TEST(DefaultModel, TrainerIsAPureFunctionOfItsInputs) {
    KELVRA_REQUIRE_SHARED_DATA();
    ASSERT_TRUE(std::filesystem::exists(trainer())) << trainer();
    kelvratest::TempDir dir;
    std::string models[2];
    const char* threads[2] = {"1", "4"};
    for (int k = 0; k < 2; ++k) {
        const auto output = dir.file(std::string("reduced") + threads[k] + ".model");
        const kelvratest::ProcessResult run = kelvratest::runProgram(
            trainer(),
            {"--reduced", "--threads", threads[k], "--output", output.string(), "--real", kelvratest::sharedData().string()},
            dir.path(), dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        models[k] = readFile(output);
        // Every real set is learnt and scored
        for (const char* set : {"faahKO", "ncGTW", "DOM_b", "MM14", "mtbls404", "emzed"})
            EXPECT_NE(run.out.find(std::string("real ") + set + " groups at robust peer features: "), std::string::npos)
                << set << "\n" << run.out;
    }
    ASSERT_FALSE(models[0].empty());
    EXPECT_EQ(models[0], models[1]);
    ClassifierNeuralNet clsf;
    EXPECT_TRUE(clsf.loadModel((dir.path() / "reduced1.model").string()));
}

// The shipped model on the trainer's held-out generated set (a fixed seed, every trace
// moved to an intensity between 1e2 and 1e9 counts): clean peaks (20 times their noise
// or more) pass 0.5, one-scan spikes, one- or two-point blips and the peaks of flat
// traces do not.
TEST(DefaultModel, GeneratedPeaksOfEachKind) {
    const std::map<std::string, Share> s = shippedFigures(false);
    struct Bar {
        const char* label;
        double least, most;
    };
    const Bar bars[] = {
        {"held-out clean peaks", 0.90, 1.0},
        {"held-out spike", 0.0, 0.10},
        {"held-out blip", 0.0, 0.10},
        {"held-out flat trace", 0.0, 0.10},
    };
    for (const Bar& bar : bars) {
        ASSERT_TRUE(s.count(bar.label)) << bar.label;
        const Share& share = s.at(bar.label);
        EXPECT_GT(share.whole, 100) << bar.label;
        EXPECT_GE(share.fraction(), bar.least) << bar.label << ": " << share.part << " of " << share.whole;
        EXPECT_LE(share.fraction(), bar.most) << bar.label << ": " << share.part << " of " << share.whole;
    }
}

// The shipped model on each real set (the runs of the shared data folder, labelled as the
// trainer labels them): the share of the groups at robust peer features (faahKO: at its
// published peaks) that pass 0.5, against the share of the groups of bad peaks only (the
// figures of the shipped model, to the 5% below and above). The model learnt these sets;
// the figures of sets it never saw come from the bench, bench/quality_loo.sh.
TEST(DefaultModel, RealSetsOfTheSharedData) {
    KELVRA_REQUIRE_SHARED_DATA();
    const std::map<std::string, Share> s = shippedFigures(true);
    struct Bar {
        const char* set;
        double featuresLeast, noiseMost;
    };
    const Bar bars[] = {
        {"faahKO", 0.60, 0.05}, {"ncGTW", 0.35, 1.0},
        {"DOM_b", 0.50, 0.15},  {"MM14", 0.40, 0.10},
        {"mtbls404", 0.70, 0.10}, {"emzed", 0.60, 0.05},
    };
    for (const Bar& bar : bars) {
        const std::string prefix = std::string("real ") + bar.set + " ";
        ASSERT_TRUE(s.count(prefix + "groups at robust peer features")) << bar.set;
        const Share& features = s.at(prefix + "groups at robust peer features");
        const Share& noise = s.at(prefix + "groups of bad peaks");
        EXPECT_GT(features.whole, 20) << bar.set;
        EXPECT_GE(features.fraction(), bar.featuresLeast)
            << bar.set << ": " << features.part << " of " << features.whole;
        EXPECT_LE(noise.fraction(), bar.noiseMost) << bar.set << ": " << noise.part << " of " << noise.whole;
    }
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

// On a rippled baseline of 1000 counts, a Gaussian peak scores good; a one-scan spike and
// a two-point blip score bad, however far they rise above the baseline.
TEST(DefaultModel, ScoresAGaussianPeakGoodAndSpikesBad) {
    ClassifierNeuralNet clsf;
    ASSERT_TRUE(clsf.loadModel((kelvratest::projectData() / "default.model").string()));
    ASSERT_TRUE(clsf.hasModel());

    std::vector<float> gaussian(200, 0.0f);
    for (int i = 0; i < 200; ++i) gaussian[i] = 20000.0f * std::exp(-0.5f * std::pow((i - 100) / 6.0f, 2.0f));
    EXPECT_GT(strongestPeakScore(clsf, gaussian), 0.5f);

    struct Case {
        float height;  // above the baseline, counts
        bool twoPoints;
    };
    const Case cases[] = {{5000, false}, {20000, false}, {100000, false}, {1e6f, false},
                          {20000, true}, {100000, true}};
    for (const Case& c : cases) {
        std::vector<float> spike(200, 0.0f);
        spike[100] = c.height;
        if (c.twoPoints) spike[101] = 0.7f * c.height;
        EXPECT_LT(strongestPeakScore(clsf, spike), 0.5f) << (c.twoPoints ? "blip of " : "spike of ") << c.height;
    }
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
