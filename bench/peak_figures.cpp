// The figures of the peaks at given features of one run, to see why a peak scores as it
// does: for each feature, the peak of the run's EIC (10 ppm around the feature's m/z, the
// whole run) whose apex lies nearest the feature's rt, within 12 s; its bounds, width,
// holes (points of the bounds whose scan holds no point in the m/z window), apex,
// signal/baseline, symmetry, Gaussian fit, the nine classifier features and the score
// the model gives it alone (groupOverlap 0). With --points, also every point from five
// before its bounds to five after: index, rt, intensity, spline, baseline, m/z ('*' the
// apex, '|' inside the bounds).
//
//   kelvra_peak_figures RUN MODEL (--feature MZ RT_S | --features CSV LEAST_RUNS) [--ppm P]
//                       [--points]
//
// CSV is a peer-feature table (generators/peer_labels/: mz, rt_s, n, ...); the features
// found in at least LEAST_RUNS runs are taken. A feature without a peak prints "none".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ClassifierNeuralNet.h"
#include "EIC.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "mzSample.h"

#include "BenchUtil.h"

namespace {

struct Feature {
    double mz = 0, rtSeconds = 0;
};

void usage() {
    std::fprintf(stderr,
                 "usage: kelvra_peak_figures RUN MODEL (--feature MZ RT_S | --features CSV LEAST_RUNS) [--ppm P] "
                 "[--points]\n");
}

std::vector<Feature> readFeatures(const char* path, int leastRuns) {
    std::vector<Feature> features;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string mz, rt, n;
        if (!std::getline(fields, mz, ',') || !std::getline(fields, rt, ',') || !std::getline(fields, n, ','))
            continue;
        if (std::atoi(n.c_str()) < leastRuns) continue;
        features.push_back({std::atof(mz.c_str()), std::atof(rt.c_str())});
    }
    return features;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        usage();
        return 2;
    }
    std::vector<Feature> features;
    double ppm = 10;
    bool points = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--feature") == 0 && i + 2 < argc) {
            features.push_back({std::atof(argv[i + 1]), std::atof(argv[i + 2])});
            i += 2;
        } else if (std::strcmp(argv[i], "--features") == 0 && i + 2 < argc) {
            features = readFeatures(argv[i + 1], std::atoi(argv[i + 2]));
            i += 2;
        } else if (std::strcmp(argv[i], "--ppm") == 0 && i + 1 < argc) {
            ppm = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--points") == 0) {
            points = true;
        } else {
            usage();
            return 2;
        }
    }

    mzSample sample;
    {
        bench::QuietStderr quiet;
        sample.loadSample(argv[1]);
    }
    if (sample.scans.empty()) {
        std::fprintf(stderr, "kelvra_peak_figures: no scans in %s\n", argv[1]);
        return 1;
    }
    ClassifierNeuralNet classifier;
    {
        bench::QuietStderr quiet;
        classifier.loadModel(argv[2]);
    }
    if (!classifier.hasModel()) {
        std::fprintf(stderr, "kelvra_peak_figures: cannot load the model %s\n", argv[2]);
        return 1;
    }

    for (const Feature& f : features) {
        const float half = static_cast<float>(f.mz * ppm / 1e6);
        const float mz = static_cast<float>(f.mz);
        std::unique_ptr<EIC> eic;
        {
            bench::QuietStderr quiet;
            eic.reset(sample.getEIC(mz - half, mz + half, 0, 1e9f, 1));
        }
        eic->getPeakPositions(5);
        const double rt = f.rtSeconds / 60;
        const Peak* nearest = nullptr;
        for (const Peak& p : eic->peaks)
            if (std::fabs(p.rt - rt) <= 0.2 && (!nearest || std::fabs(p.rt - rt) < std::fabs(nearest->rt - rt)))
                nearest = &p;
        if (!nearest) {
            std::printf("%.5f %.1f none\n", f.mz, f.rtSeconds);
            continue;
        }
        const Peak& p = *nearest;
        PeakGroup alone;
        alone.peaks.push_back(p);
        classifier.classify(&alone);
        int holes = 0;
        for (int i = p.minpos; i <= p.maxpos; ++i) holes += eic->mz[static_cast<size_t>(i)] <= 0;
        std::printf(
            "%.5f %.1f score %.3f rt %.3f bounds %d-%d holes %d width %d apex %.0f sb %.1f symmetry %.0f "
            "fit %.5f features",
            f.mz, f.rtSeconds, alone.peaks[0].quality, p.rt, p.minpos, p.maxpos, holes, p.width, p.peakIntensity,
            p.signalBaselineRatio, p.symmetry, p.gaussFitR2);
        for (float v : classifier.getFeatures(p)) std::printf(" %.3f", v);
        std::printf("\n");
        if (!points) continue;
        const int n = static_cast<int>(eic->size());
        for (int i = std::max(0, p.minpos - 5); i <= std::min(n - 1, p.maxpos + 5); ++i) {
            const size_t k = static_cast<size_t>(i);
            const char mark = i == p.pos ? '*' : (i >= p.minpos && i <= p.maxpos ? '|' : ' ');
            std::printf("  %c %5d %8.3f %12.0f %12.0f %12.0f %10.5f\n", mark, i, eic->rt[k], eic->intensity[k],
                        eic->spline[k], eic->baseline[k], eic->mz[k]);
        }
    }
    return 0;
}
