// Slicing and extraction at study scale, the two steps of the batch program
// that read every point: loads the runs given (or the twelve netCDF runs of
// the shared data folder), times MassSlices::algorithmB with the batch
// program's settings (30 ppm, intensity 100, rt step 10) and the EIC indexes'
// build, then extracts the EIC of every slice (the strongest `--slices`, all
// by default) in every sample through the indexes, the slices dealt out to
// the threads in turn, and merges each slice's EICs (EIC::eicMerge).
// Prints the times of each step (best of R; extraction and merging in
// seconds summed over the threads) and a checksum of the slices, the
// EICs and the merged traces, which stays the same across versions that give
// the same bits.
//
//   kelvra_slice_eic_bench [--threads T (at most 64)] [--repeat R] [--slices S] [run ...]
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EIC.h"
#include "EicIndex.h"
#include "MassSlices.h"
#include "ParallelFor.h"
#include "mzSample.h"

#include "BenchRuns.h"
#include "BenchUtil.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::QuietStderr;
using bench::seconds;

namespace {

// FNV-1a over the bytes of an array
std::uint64_t mixBytes(std::uint64_t h, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t k = 0; k < bytes; ++k) h = (h ^ p[k]) * 1099511628211ull;
    return h;
}
template <class T>
std::uint64_t mixVector(std::uint64_t h, const std::vector<T>& v) {
    const std::size_t n = v.size();
    h = mixBytes(h, &n, sizeof n);
    return v.empty() ? h : mixBytes(h, v.data(), v.size() * sizeof(T));
}
std::uint64_t mixEic(std::uint64_t h, const EIC& e) {
    h = mixVector(h, e.scannum);
    h = mixVector(h, e.rt);
    h = mixVector(h, e.mz);
    h = mixVector(h, e.intensity);
    const float f[] = {e.maxIntensity, e.totalIntensity, e.mzmin, e.mzmax, e.rtmin, e.rtmax};
    return mixBytes(h, f, sizeof f);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = 1;
    int repeat = 3;
    std::size_t sliceLimit = static_cast<std::size_t>(-1);
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
            threads = static_cast<unsigned>(std::min(64, std::max(1, std::atoi(argv[++i]))));
        } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--slices") && i + 1 < argc) {
            sliceLimit = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: %s [--threads T] [--repeat R] [--slices S] [run ...]\n", argv[0]);
            return 2;
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) files = bench::faahKORuns();
    std::vector<std::unique_ptr<mzSample>> owned;
    const auto t0 = Clock::now();
    const std::vector<mzSample*> samples = bench::loadRuns(files, owned);
    if (samples.empty()) {
        std::fprintf(stderr, "no runs read\n");
        return 1;
    }
    std::printf("load %.2f s, %zu samples\n", seconds(t0, Clock::now()), samples.size());

    QuietStderr quiet;
    double best[4] = {1e30, 1e30, 1e30, 1e30};
    std::uint64_t sums[3] = {0, 0, 0};
    std::size_t sliceCount = 0;
    for (int r = 0; r < repeat; ++r) {
        MassSlices slicer;
        slicer.samples = samples;
        slicer.threads = threads;
        auto a = Clock::now();
        slicer.algorithmB(30, 100, 10);
        auto b = Clock::now();
        best[0] = std::min(best[0], seconds(a, b));
        std::vector<mzSlice*>& slices = slicer.slices;
        sliceCount = std::min(slices.size(), sliceLimit);
        std::uint64_t sliceSum = 1469598103934665603ull;
        for (std::size_t k = 0; k < slices.size(); ++k) {
            const mzSlice* s = slices[k];
            const float f[] = {s->mzmin, s->mzmax, s->rtmin, s->rtmax, s->mz, s->rt, s->ionCount};
            sliceSum = mixBytes(sliceSum, f, sizeof f);
        }

        a = Clock::now();
        std::vector<std::unique_ptr<EicIndex>> indexes(samples.size());
        parallelFor(samples.size(), threads, [&](std::size_t k) { indexes[k] = std::make_unique<EicIndex>(samples[k], 1); });
        b = Clock::now();
        best[1] = std::min(best[1], seconds(a, b));

        // Each slice's sums, joined in slice order afterwards
        std::vector<std::uint64_t> eicSums(sliceCount), mergedSums(sliceCount);
        double extractTime[64] = {}, mergeTime[64] = {};
        a = Clock::now();
        std::atomic<unsigned> nextThread{0};
        parallelFor(threads, threads, [&](std::size_t) {
            const unsigned me = nextThread.fetch_add(1);
            std::vector<EIC> eics(samples.size());
            std::vector<EIC*> list;
            EIC merged;
            double ex = 0, merging = 0;
            for (std::size_t k = me; k < sliceCount; k += threads) {
                const mzSlice* s = slices[k];
                const auto c0 = Clock::now();
                list.clear();
                for (std::size_t j = 0; j < samples.size(); ++j)
                    if (indexes[j]->getEIC(s->mzmin, s->mzmax, s->rtmin, s->rtmax, eics[j])) list.push_back(&eics[j]);
                const auto c1 = Clock::now();
                merged.clear();
                EIC::eicMerge(list, merged);
                const auto c2 = Clock::now();
                ex += seconds(c0, c1);
                merging += seconds(c1, c2);
                std::uint64_t h = 1469598103934665603ull;
                for (const EIC* e : list) h = mixEic(h, *e);
                eicSums[k] = h;
                mergedSums[k] = mixEic(1469598103934665603ull, merged);
            }
            extractTime[me] = ex;
            mergeTime[me] = merging;
        });
        b = Clock::now();
        double ex = 0, me = 0;
        for (unsigned t = 0; t < threads; ++t) {
            ex += extractTime[t];
            me += mergeTime[t];
        }
        best[2] = std::min(best[2], ex);
        best[3] = std::min(best[3], me);
        std::uint64_t eicSum = 1469598103934665603ull, mergedSum = eicSum;
        for (std::size_t k = 0; k < sliceCount; ++k) {
            eicSum = mixBytes(eicSum, &eicSums[k], sizeof(std::uint64_t));
            mergedSum = mixBytes(mergedSum, &mergedSums[k], sizeof(std::uint64_t));
        }
        sums[0] = sliceSum;
        sums[1] = eicSum;
        sums[2] = mergedSum;
    }
    std::printf("slicing %.3f s wall; index build %.3f s wall; extraction %.3f s, merge %.3f s (thread seconds) over %zu "
                "slices\n",
                best[0], best[1], best[2], best[3], sliceCount);
    std::printf("checksums slices %016llx eics %016llx merged %016llx\n", static_cast<unsigned long long>(sums[0]),
                static_cast<unsigned long long>(sums[1]), static_cast<unsigned long long>(sums[2]));
    return 0;
}
