// Mass-slicing benchmark with the batch program's settings: times
// MassSlices::algorithmB (30 ppm, intensity 100, rt step 10) over the runs
// given, or the twelve netCDF runs of the shared data folder, once walking
// every sample (the main pass) and once stopping after 1000 slices (the
// alignment pass). Prints the median and the best of R runs, the median
// CPU time of the process's threads over a run, and the slices.
//
//   kelvra_mass_slices_bench [--threads T] [--repeat R] [--plain] [run ...]
//
// --plain: every point looks at all the slices of its m/z bin (pruneByRt off)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MassSlices.h"
#include "mzSample.h"

#include "BenchRuns.h"
#include "BenchUtil.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::QuietStderr;
using bench::seconds;

namespace {

// CPU time of every thread of the process so far
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void time(const char* what, const std::vector<mzSample*>& samples, unsigned maxSlices, unsigned threads, int repeat,
          bool plain) {
    std::vector<double> runs, cpu;
    std::size_t made = 0;
    for (int r = 0; r < repeat; ++r) {
        MassSlices slicer;
        slicer.samples = samples;
        slicer.threads = threads;
        slicer.maxSlices = maxSlices;
        slicer.pruneByRt = !plain;
        QuietStderr quiet;
        const auto t0 = Clock::now();
        const double c0 = cpuSeconds();
        slicer.algorithmB(30, 100, 10);
        cpu.push_back(cpuSeconds() - c0);
        runs.push_back(seconds(t0, Clock::now()));
        made = slicer.slices.size();
    }
    std::sort(runs.begin(), runs.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-14s %8u threads %8.2f ms median %8.2f ms best %8.2f ms CPU %8zu slices\n", what, threads,
                1e3 * runs[runs.size() / 2], 1e3 * runs.front(), 1e3 * cpu[cpu.size() / 2], made);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = 1;
    int repeat = 11;
    bool plain = false;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--plain")) {
            plain = true;
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: %s [--threads T] [--repeat R] [--plain] [run ...]\n", argv[0]);
            return 2;
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) files = bench::faahKORuns();
    std::vector<std::unique_ptr<mzSample>> owned;
    const std::vector<mzSample*> samples = bench::loadRuns(files, owned);
    if (samples.empty()) {
        std::fprintf(stderr, "no runs read\n");
        return 1;
    }
    time("every sample", samples, 2147483647u, threads, repeat, plain);
    time("1000 slices", samples, 1000u, threads, repeat, plain);
    return 0;
}
