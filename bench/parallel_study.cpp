// Writes the synthetic study of the trovix thread benchmark: a number of
// mzXML runs of one feature list (Gaussian peaks at fixed m/z), each run with
// its own retention-time drift, m/z scatter and noise points below trovix's
// default minimum intensity. Runs are written on several threads; a folder
// that already holds the study (its "study.txt" names the same parameters) is
// left as it is.
//
//   kelvra_parallel_study FOLDER [--samples N] [--scans N] [--points N]
//                         [--features N] [--threads N]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MzXmlWriter.h"
#include "SyntheticRun.h"

namespace fs = std::filesystem;

namespace {

struct StudyOptions {
    int samples = 100;
    int scans = 3000;     // MS1 scans per run
    int points = 1000;    // centroid points per scan (features and noise)
    int features = 3000;  // features of the study
    int threads = 0;      // 0: the machine's cores
};

std::string describe(const StudyOptions& o) {
    std::ostringstream text;
    text << "samples=" << o.samples << " scans=" << o.scans << " points=" << o.points << " features=" << o.features
         << " generator=1\n";
    return text.str();
}

constexpr double kScanInterval = 0.01;  // minutes: 3000 scans span 30 minutes

// The features: m/z over 80-1000, apex rt inside the run, widths of 3 to 12
// scans, heights spread log-uniformly over four decades
std::vector<SyntheticCompound> studyFeatures(const StudyOptions& o) {
    std::mt19937 rng(2024);
    const double runLength = o.scans * kScanInterval;
    std::uniform_real_distribution<double> mz(80.0, 1000.0), rt(0.03 * runLength, 0.97 * runLength),
        sigma(0.03, 0.12), decade(2.7, 6.7);
    std::vector<SyntheticCompound> features;
    features.reserve(static_cast<std::size_t>(o.features));
    for (int i = 0; i < o.features; ++i) {
        SyntheticCompound c;
        c.name = "F" + std::to_string(i + 1);
        c.mz = mz(rng);
        c.rt = rt(rng);
        c.sigma = sigma(rng);
        c.height = std::pow(10.0, decade(rng));
        features.push_back(c);
    }
    return features;
}

// Mean number of feature points in one scan (where a feature is at least 1)
double meanFeaturePoints(const std::vector<SyntheticCompound>& features, double runLength) {
    double scansCovered = 0;
    for (const SyntheticCompound& c : features) {
        const double halfWidth = c.sigma * std::sqrt(2.0 * std::log(std::max(c.height, 1.0)));
        scansCovered += 2.0 * halfWidth / kScanInterval;
    }
    return scansCovered / (runLength / kScanInterval);
}

bool writeRun(const StudyOptions& o, const std::vector<SyntheticCompound>& features, int noisePoints, int index,
              const fs::path& path) {
    std::mt19937 drift(1000 + static_cast<std::uint32_t>(index));
    std::uniform_real_distribution<double> shift(-0.1, 0.1), slope(-0.003, 0.003);
    SyntheticRunOptions options;
    options.seed = 5000 + static_cast<std::uint32_t>(index);
    options.rtStart = 0.0;
    options.scanInterval = kScanInterval;
    options.rtEnd = (o.scans - 1) * kScanInterval + kScanInterval / 2;
    options.mzMin = 70.0;
    options.mzMax = 1050.0;
    options.noisePoints = noisePoints;
    options.noiseLevel = 60.0;  // 30 to 90: below trovix's minimum group intensity of 100
    options.mzJitterPpm = 3.0;
    options.ms2Every = 0;
    options.rtDrift = shift(drift);
    options.rtDriftSlope = slope(drift);
    options.compounds = features;
    SyntheticRun run = generateSyntheticRun(options);
    run.name = path.stem().string();
    return MzXmlWriter().write(run, path.string());
}

int parsePositive(const char* text, const char* name) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end || value < 0 || value > 1000000) {
        std::cerr << "kelvra_parallel_study: bad value for " << name << ": " << text << '\n';
        std::exit(2);
    }
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: kelvra_parallel_study FOLDER [--samples N] [--scans N] [--points N] [--features N] "
                     "[--threads N]\n";
        return 2;
    }
    const fs::path folder = argv[1];
    StudyOptions o;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--samples") o.samples = parsePositive(argv[i + 1], "--samples");
        else if (flag == "--scans") o.scans = parsePositive(argv[i + 1], "--scans");
        else if (flag == "--points") o.points = parsePositive(argv[i + 1], "--points");
        else if (flag == "--features") o.features = parsePositive(argv[i + 1], "--features");
        else if (flag == "--threads") o.threads = parsePositive(argv[i + 1], "--threads");
        else {
            std::cerr << "kelvra_parallel_study: unknown option " << flag << '\n';
            return 2;
        }
    }

    const fs::path marker = folder / "study.txt";
    {
        std::ifstream in(marker);
        std::stringstream existing;
        existing << in.rdbuf();
        if (in && existing.str() == describe(o)) {
            std::cerr << "study in " << folder.string() << " is present (" << describe(o).substr(0, describe(o).size() - 1)
                      << ")\n";
            return 0;
        }
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::remove(marker, ec);

    const std::vector<SyntheticCompound> features = studyFeatures(o);
    const double perScan = meanFeaturePoints(features, o.scans * kScanInterval);
    const int noisePoints = std::max(0, static_cast<int>(std::lround(o.points - perScan)));
    std::cerr << "writing " << o.samples << " runs of " << o.scans << " scans, about " << perScan
              << " feature points and " << noisePoints << " noise points per scan, into " << folder.string() << '\n';

    unsigned threads = o.threads > 0 ? static_cast<unsigned>(o.threads) : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int k = next++; k < o.samples && !failed; k = next++) {
                char name[32];
                std::snprintf(name, sizeof name, "sample%03d.mzXML", k + 1);
                if (!writeRun(o, features, noisePoints, k, folder / name)) failed = true;
            }
        });
    for (std::thread& w : workers) w.join();
    if (failed) {
        std::cerr << "kelvra_parallel_study: a run could not be written\n";
        return 1;
    }
    std::ofstream(marker) << describe(o);
    return 0;
}
