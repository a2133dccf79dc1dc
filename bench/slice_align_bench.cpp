// Mass-slicing and retention-time alignment benchmark.
//
// For the twelve-run netCDF set of the shared data folder and for 100
// generated runs (in memory, with per-run rt drift), times
// MassSlices::algorithmB over every MS1 point of every run and
// Aligner::doAlignment on the groups of the strongest slices (groups with a
// peak in nearly every run). Prints points visited per second, slice and group
// counts, and the spread of the groups before and after alignment.
//
//   kelvra_slice_align_bench [--no-real] [--synthetic N] [--repeat R] [--threads T]
//
// --threads T slices and aligns on T threads (1 by default).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Aligner.h"
#include "EIC.h"
#include "MassSlices.h"
#include "PeakGroup.h"
#include "Scan.h"
#include "SyntheticRun.h"
#include "mzSample.h"
#include "statistics.h"

#include "BenchRuns.h"
#include "BenchUtil.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::QuietStderr;
using bench::seconds;

namespace {

// Counts the m/z entries of the level 1 scans alone; other levels are skipped. No intensity
// threshold applies, so the count depends on the runs and not on the slicing settings.
std::size_t ms1Points(const std::vector<mzSample*>& samples) {
    std::size_t n = 0;
    for (const mzSample* s : samples)
        for (const Scan* scan : s->scans)
            if (scan->mslevel == 1) n += scan->mz.size();
    return n;
}

// An in-memory run as a sample
std::unique_ptr<mzSample> toSample(const SyntheticRun& run) {
    auto sample = std::make_unique<mzSample>();
    sample->sampleName = run.name;
    for (const SyntheticScan& s : run.scans) {
        Scan* scan = new Scan(sample.get(), 0, s.mslevel, static_cast<float>(s.rt), static_cast<float>(s.precursorMz),
                              s.polarity);
        scan->mz.assign(s.mz.begin(), s.mz.end());
        scan->intensity.assign(s.intensity.begin(), s.intensity.end());
        scan->filterLine = s.filterLine;
        sample->addScan(scan);
    }
    // Comes after the loop because the sample's m/z and rt ranges can only cover scans already
    // added.
    sample->calculateMzRtRange();
    return sample;
}

// Median over the groups of the standard deviation of their peak rts
double medianSpread(const std::deque<PeakGroup>& groups) {
    // Each group contributes one number, the standard deviation of its peaks' rts, and the median
    // keeps a few badly scattered groups from dominating the result.
    StatisticsVector<float> spreads;
    for (const PeakGroup& g : groups) {
        StatisticsVector<float> rts;
        for (const Peak& p : g.peaks) rts.push_back(p.rt);
        spreads.push_back(static_cast<float>(rts.stddev()));
    }
    return spreads.median();
}

// One row of the printed table. Times are kept in seconds here and turned into milliseconds by
// print; the two spreads are in minutes, like the rts.
struct Figures {
    std::string set;
    std::size_t samples = 0, points = 0, slices = 0, groups = 0;
    double sliceSeconds = 0, groupSeconds = 0, alignSeconds = 0;
    double spreadBefore = 0, spreadAfter = 0;
};

// Measures one set from slicing to alignment. Slicing is repeated and its best time kept, while
// grouping and alignment are timed once, on the slices of the last repeat. The samples are changed
// by alignment, so the same ones can be passed again only because their times are restored first.
Figures run(const std::string& set, const std::vector<mzSample*>& samples, float ppm, float minIntensity,
            int rtStep, std::size_t topSlices, float maxRtDiff, int repeat, unsigned threads) {
    // Start from the times as read (an earlier run may have aligned them)
    for (mzSample* s : samples) s->restoreOriginalRetentionTimes();
    Figures f;
    f.set = set;
    f.samples = samples.size();
    f.points = ms1Points(samples);

    std::vector<mzSlice*> slices;
    // Larger than any real timing, so the first repeat always replaces it; repeat must be at least
    // 1, which main ensures.
    double best = 1e300;
    for (int r = 0; r < repeat; ++r) {
        // A new slicer for each repeat, so that no repeat starts with slices left by the one
        // before.
        MassSlices slicer;
        slicer.samples = samples;
        slicer.threads = threads;
        QuietStderr quiet;
        const auto t0 = Clock::now();
        slicer.algorithmB(ppm, minIntensity, rtStep);
        best = std::min(best, seconds(t0, Clock::now()));
        // Only the last repeat's slices are taken out of their slicer, which goes out of scope
        // here; this function then deletes them after grouping.
        if (r + 1 == repeat) slices = slicer.takeSlices();
    }
    f.sliceSeconds = best;
    f.slices = slices.size();

    // Groups of the strongest slices with a peak in all but at most 10 % of the runs
    std::deque<PeakGroup> strong;
    // Integer division rounds the allowed misses down: 12 runs need 12 - 1 = 11, 100 runs need 90,
    // and fewer than 10 runs need all of them.
    const std::size_t needed = samples.size() - samples.size() / 10;
    {
        QuietStderr quiet;
        const auto t0 = Clock::now();
        // Nothing is sorted here: taking the first topSlices relies on the slicer returning the
        // strongest first.
        for (std::size_t i = 0; i < slices.size() && i < topSlices; ++i) {
            const mzSlice* slice = slices[i];
            std::vector<EIC*> eics;
            eics.reserve(samples.size());
            for (mzSample* s : samples) {
                // The rt window is widened by a minute on both sides, while the m/z window stays
                // that of the slice.
                EIC* e = s->getEIC(slice->mzmin, slice->mzmax, slice->rtmin - 1, slice->rtmax + 1, 1);
                e->getPeakPositions(10);
                eics.push_back(e);
            }
            for (PeakGroup& g : EIC::groupPeaks(eics, 10, maxRtDiff)) {
                std::set<const mzSample*> seen;
                for (const Peak& p : g.peaks) seen.insert(p.sample);
                // The second test demands exactly one peak per run. With 12 runs, a group of 12
                // peaks from 11 runs passes the first test but is dropped, as one run has two
                // peaks in it.
                if (seen.size() < needed || seen.size() != g.peaks.size()) continue;
                // The group outlives this slice's EICs, which are deleted below, so it has to let
                // go of them before it is kept.
                g.detachEICs();
                // No classifier runs in this benchmark, so all peaks kept get the same quality.
                for (Peak& p : g.peaks) p.quality = 1;
                strong.push_back(std::move(g));
            }
            for (EIC* e : eics) delete e;
        }
        f.groupSeconds = seconds(t0, Clock::now());
    }
    delete_all(slices);
    f.groups = strong.size();
    // Must be taken before doAlignment, which works on these same groups through pointers.
    f.spreadBefore = medianSpread(strong);

    std::vector<PeakGroup*> groups;
    // The pointers stay valid because strong no longer grows or shrinks from here on.
    for (PeakGroup& g : strong) groups.push_back(&g);
    {
        QuietStderr quiet;
        Aligner aligner;
        aligner.samples = samples;
        aligner.threads = threads;
        const auto t0 = Clock::now();
        aligner.doAlignment(groups);
        f.alignSeconds = seconds(t0, Clock::now());
    }
    f.spreadAfter = medianSpread(strong);
    return f;
}

void print(const Figures& f) {
    // The column widths must match those of the header line in main. Throughput is points over the
    // best slicing time: 5,000,000 points in 0.25 s print as 20.0.
    std::printf("%-22s %7zu %11zu %9.1f %10.1f %8zu %9.1f %7zu %9.1f %8.4f %8.4f\n", f.set.c_str(), f.samples, f.points,
                f.sliceSeconds * 1000, f.points / f.sliceSeconds / 1e6, f.slices, f.groupSeconds * 1000, f.groups,
                f.alignSeconds * 1000, f.spreadBefore, f.spreadAfter);
}

}  // namespace

int main(int argc, char** argv) {
    bool real = true;
    int synthetic = 100;
    int repeat = 3;
    unsigned threads = 1;
    // An option given last without its value falls through to the usage message. Text that is not
    // a number reads as 0, which turns the synthetic set off but is raised to 1 for repeats and
    // threads.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--no-real")) real = false;
        else if (!std::strcmp(argv[i], "--synthetic") && i + 1 < argc) synthetic = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else {
            std::fprintf(stderr, "usage: %s [--no-real] [--synthetic N] [--repeat R] [--threads T]\n", argv[0]);
            return 2;
        }
    }

    std::printf("%-22s %7s %11s %9s %10s %8s %9s %7s %9s %8s %8s\n", "set", "samples", "MS1 points", "slice ms",
                "Mpoints/s", "slices", "group ms", "groups", "align ms", "sd0 min", "sd1 min");

    if (real) {
        const fs::path folder = fs::path(KELVRA_SHARED_DATA) / "faahKO";
        std::vector<std::unique_ptr<mzSample>> owned;
        // With an error code, a folder that cannot be opened gives an empty loop instead of an
        // exception, and the "no files" line is printed.
        std::error_code ec;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().extension() == ".CDF") files.push_back(entry.path());
        // Directory order is unspecified; sorting keeps the sample order the same from one
        // execution to the next.
        std::sort(files.begin(), files.end());
        const std::vector<mzSample*> samples = bench::loadRuns(files, owned);
        std::fflush(stdout);
        if (samples.empty()) {
            std::printf("%-22s (no files in %s)\n", "faahKO", folder.string().c_str());
        } else {
            print(run("faahKO (real)", samples, 20, 50000, 10, 300, 1.0f, repeat, threads));
            // The same samples with the intensity minimum at 0 instead of 50000. The MS1 points
            // column is equal in both rows, since it ignores that minimum.
            print(run("faahKO all points", samples, 20, 0, 10, 300, 1.0f, repeat, threads));
        }
    }

    if (synthetic > 0) {
        // 200 compounds over 1-9 min; each run drifts by its own offset and slope
        std::vector<SyntheticCompound> compounds;
        // As 37 and 200 share no factor, the 200 compounds get 200 different times, 0.04 min
        // apart, and neighbours in m/z lie far apart in time: i = 0, 1, 2 give 1.00, 2.48 and 3.96
        // min.
        for (int i = 0; i < 200; ++i)
            compounds.push_back({"c" + std::to_string(i), 120.0 + 4.37 * i, 1.0 + 8.0 * ((i * 37) % 200) / 200.0, 0.05,
                                 2e5 + 1e4 * (i % 50)});
        std::vector<std::unique_ptr<mzSample>> owned;
        std::vector<mzSample*> samples;
        {
            QuietStderr quiet;
            for (int k = 0; k < synthetic; ++k) {
                SyntheticRunOptions options;
                // A fixed seed for each run number makes the generated set repeatable.
                options.seed = static_cast<std::uint32_t>(1000 + k);
                options.compounds = compounds;
                // Offsets go from -0.1 to 0.1 in 11 steps and slopes from -0.006 to 0.006 in 7, so
                // a pair of both recurs only after 77 runs.
                options.rtDrift = 0.02 * ((k % 11) - 5);
                options.rtDriftSlope = 0.002 * ((k % 7) - 3);
                SyntheticRun generated = generateSyntheticRun(options);
                generated.name = "synthetic" + std::to_string(k);
                owned.push_back(toSample(generated));
                samples.push_back(owned.back().get());
            }
        }
        print(run(std::to_string(synthetic) + " synthetic", samples, 20, 10000, 10, 300, 0.5f, repeat, threads));
    }
    // The 300 in this text is written out by hand and has to follow the topSlices value passed to
    // run above.
    std::printf("slice ms: best of %d runs of algorithmB; group ms: EICs, peaks and grouping of the top 300 slices; "
                "sd0/sd1: median over groups of the rt standard deviation before/after alignment\n",
                repeat);
    return 0;
}
