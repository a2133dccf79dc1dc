// Benchmark of the stretches of a trovix run between its parallel passes: the
// retention-time fit on the groups of the alignment pass, the merging of the
// kept groups (reduceGroups) and the peaks report (formatting, and the whole
// save through a temporary file).
//
// Loads the given runs as trovix does, runs the alignment pass once, then
// times Aligner::doAlignment on the same groups and the same starting times at
// each thread count (wall and CPU of the process, the best of --repeat runs),
// and checks that every count leaves the same scan and peak times, bit for
// bit, as one thread. Then the main pass on the aligned samples, and at each
// thread count reduceGroups on a copy of its groups, the report's text in
// memory and the report saved to a file in a temporary folder (the same bytes
// at every count).
//
//   kelvra_serial_stages_bench [--threads 1,3,15] [--repeat R] [--model FILE] [--fit-only] RUN...
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Aligner.h"
#include "BatchDriver.h"
#include "BatchLoader.h"
#include "BatchRun.h"
#include "ClassifierNeuralNet.h"
#include "Diagnostics.h"
#include "EicIndex.h"
#include "PassEngine.h"
#include "PeaksReport.h"
#include "Scan.h"
#include "SliceProcessor.h"
#include "mzSample.h"

#include "BenchUtil.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    double wall = 1e30, cpu = 1e30;
    void keep(double w, double c) {
        if (w < wall) {
            wall = w;
            cpu = c;
        }
    }
};

template <class Work>
void timeOnce(Timing& t, Work&& work) {
    const double c0 = cpuSeconds();
    const auto w0 = Clock::now();
    work();
    t.keep(seconds(w0, Clock::now()), cpuSeconds() - c0);
}

// Scan times of every sample and peak times of every group
struct Times {
    std::vector<std::vector<float>> scans;
    std::vector<std::vector<float>> peaks;
};

Times takeTimes(const std::vector<mzSample*>& samples, const std::vector<PeakGroup*>& groups) {
    Times t;
    for (const mzSample* s : samples) {
        t.scans.emplace_back();
        for (const Scan* scan : s->scans) t.scans.back().push_back(scan->rt);
    }
    for (const PeakGroup* g : groups) {
        t.peaks.emplace_back();
        for (const Peak& p : g->peaks) t.peaks.back().push_back(p.rt);
    }
    return t;
}

void putTimes(const Times& t, std::vector<mzSample*>& samples, std::vector<PeakGroup*>& groups) {
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (std::size_t j = 0; j < samples[i]->scans.size(); ++j) samples[i]->scans[j]->rt = t.scans[i][j];
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (std::size_t k = 0; k < groups[g]->peaks.size(); ++k) groups[g]->peaks[k].rt = t.peaks[g][k];
}

bool sameBits(const Times& a, const Times& b) {
    if (a.scans.size() != b.scans.size() || a.peaks.size() != b.peaks.size()) return false;
    for (std::size_t i = 0; i < a.scans.size(); ++i)
        if (a.scans[i].size() != b.scans[i].size() ||
            std::memcmp(a.scans[i].data(), b.scans[i].data(), a.scans[i].size() * sizeof(float)) != 0)
            return false;
    for (std::size_t i = 0; i < a.peaks.size(); ++i)
        if (a.peaks[i].size() != b.peaks[i].size() ||
            std::memcmp(a.peaks[i].data(), b.peaks[i].data(), a.peaks[i].size() * sizeof(float)) != 0)
            return false;
    return true;
}

std::vector<unsigned> parseCounts(const char* text) {
    std::vector<unsigned> counts;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (std::atoi(item.c_str()) > 0) counts.push_back(static_cast<unsigned>(std::atoi(item.c_str())));
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> counts{1, 3, 15};
    int repeat = 5;
    std::string model = "data/default.model";
    std::vector<std::string> files;
    bool fitOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fit-only") == 0)
            fitOnly = true;
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            counts = parseCounts(argv[++i]);
        else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc)
            model = argv[++i];
        else
            files.push_back(argv[i]);
    }
    if (files.empty() || counts.empty()) {
        std::cerr << "usage: kelvra_serial_stages_bench [--threads 1,3,15] [--repeat R] [--model FILE] [--fit-only] RUN...\n";
        return 2;
    }

    std::ostringstream quiet;
    DiagnosticsScope scope(quiet);
    BatchRun run;
    run.log = &quiet;
    run.threads = 15;
    run.filenames = files;
    ClassifierNeuralNet classifier;
    if (!classifier.loadModel(model)) {
        std::cerr << "cannot read the model " << model << '\n';
        return 2;
    }
    run.classifier = &classifier;
    loadSamples(run);
    if (run.samples.size() < 2) {
        std::cerr << "needs two runs or more\n";
        return 2;
    }
    const mzSample* first = run.samples.front();
    if (!first->scans.empty() && first->scans.front()->polarity > 0) run.settings.ionizationMode = +1;
    run.orderSamples();

    EicIndexes indexes;
    std::vector<PeakGroup*> groups = alignmentPass(run, &indexes);
    std::printf("%zu runs; alignment pass kept %zu groups, fit on %zu\n", run.samples.size(), run.allgroups.size(),
                groups.size());

    const Times start = takeTimes(run.samples, groups);
    Times aligned;
    bool alignedSet = false;
    for (unsigned t : counts) {
        Timing fit;
        bool same = true;
        for (int r = 0; r < repeat; ++r) {
            putTimes(start, run.samples, groups);
            for (mzSample* s : run.samples) s->originalRetentionTimes.clear();
            Aligner aligner;
            aligner.threads = t;
            aligner.samples = run.samples;
            timeOnce(fit, [&] { aligner.doAlignment(groups); });
            const Times after = takeTimes(run.samples, groups);
            if (!alignedSet) {
                aligned = after;
                alignedSet = true;
            } else if (!sameBits(after, aligned)) {
                same = false;
            }
        }
        std::printf("fit          threads=%2u wall %8.2f ms cpu %8.2f ms%s\n", t, fit.wall * 1e3, fit.cpu * 1e3,
                    same ? "" : "  TIMES DIFFER FROM THE FIRST COUNT");
    }
    if (fitOnly) return 0;
    putTimes(aligned, run.samples, groups);
    run.clearGroups();
    run.settings.writeReportFlag = true;

    // The main pass, its groups kept without a report
    run.settings.matchRtFlag = false;
    run.settings.checkConvergence = true;
    run.settings.writeReportFlag = false;
    processMassSlices(run, 0, &indexes);
    const std::vector<PeakGroup> passGroups = run.allgroups;
    std::printf("main pass kept %zu groups\n", passGroups.size());

    const fs::path folder = fs::temp_directory_path() / ("kelvra-serial-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string firstText;
    for (unsigned t : counts) {
        Timing reduce, format, save;
        bool same = true;
        for (int r = 0; r < repeat; ++r) {
            run.allgroups = passGroups;
            run.keptByMz.clear();
            run.threads = t;
            timeOnce(reduce, [&] { reduceGroups(run); });
            std::string text;
            timeOnce(format, [&] { text = peaksXMLText(run.reportedSamples(), run.allgroups, t); });
            if (firstText.empty()) firstText = text;
            if (text != firstText) same = false;
            const fs::path file = folder / "allslices.mzPeaks";
            timeOnce(save, [&] { writePeaksXML(file, run.reportedSamples(), run.allgroups, quiet, t); });
            std::ifstream in(file, std::ios::binary);
            std::stringstream back;
            back << in.rdbuf();
            if (back.str() != firstText) same = false;
        }
        std::printf("reduceGroups threads=%2u wall %8.2f ms cpu %8.2f ms (%zu groups left)\n", t, reduce.wall * 1e3,
                    reduce.cpu * 1e3, run.allgroups.size());
        std::printf("report text  threads=%2u wall %8.2f ms cpu %8.2f ms (%zu bytes)\n", t, format.wall * 1e3,
                    format.cpu * 1e3, firstText.size());
        std::printf("report file  threads=%2u wall %8.2f ms cpu %8.2f ms%s\n", t, save.wall * 1e3, save.cpu * 1e3,
                    same ? "" : "  TEXT DIFFERS FROM THE FIRST COUNT");
    }
    fs::remove_all(folder);
    indexes.clear();
    return 0;
}
