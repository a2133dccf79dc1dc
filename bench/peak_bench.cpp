// Peak-detection benchmark.
//
// For each real multi-sample set of the shared data folder (faahKO netCDF,
// ncGTW mzXML), loads every sample, picks up to 1,000 m/z slices from the
// strongest ions of the set, extracts one EIC per slice and sample (not timed),
// then times EIC::getPeakPositions on every EIC and EIC::groupPeaks on every
// slice. Prints peaks per second, EICs per second and groups per second.
//
//   kelvra_peak_bench [--slices N] [--repeat R]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "EIC.h"
#include "PeakGroup.h"
#include "Scan.h"
#include "mzSample.h"
#include "mzSlice.h"

#include "BenchUtil.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::QuietStderr;
using bench::seconds;

namespace {

// Slices around the strongest ions of the samples: points binned by m/z at
// the given width, each bin ranked by its largest intensity; the slice spans
// the whole rt range of the set.
std::vector<mzSlice> strongestSlices(const std::vector<mzSample*>& samples, float binWidth, std::size_t limit) {
    // Key is the bin number, value the largest intensity seen in that bin over all samples. Memory
    // grows with the number of occupied bins, not with the number of points.
    std::map<long long, float> strongest;
    float rtmin = 1e30f, rtmax = 0;
    for (const mzSample* s : samples) {
        rtmin = std::min(rtmin, s->minRt);
        rtmax = std::max(rtmax, s->maxRt);
        for (const Scan* scan : s->scans) {
            if (scan->mslevel != 1) continue;
            for (std::size_t i = 0; i < scan->mz.size(); ++i) {
                // Rounding to the nearest bin number centres each bin on a multiple of binWidth:
                // at width 0.1, m/z 200.14 gives 2001.4, so bin 2001, which covers about 200.05 to
                // 200.15. The slice built below from that number spans the same range.
                const long long key = std::llround(scan->mz[i] / binWidth);
                // A bin met for the first time starts at 0, so the max below needs no special
                // case.
                float& best = strongest[key];
                best = std::max(best, scan->intensity[i]);
            }
        }
    }
    std::vector<std::pair<float, long long>> ranked;
    ranked.reserve(strongest.size());
    for (const auto& kv : strongest) ranked.emplace_back(kv.second, kv.first);
    // Equal intensities fall back to the lower bin number. Bin numbers are unique, so the order is
    // total and the same slices are chosen on each run, though std::sort is not stable.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<mzSlice> slices;
    for (const auto& r : ranked) {
        if (slices.size() >= limit) break;
        const float mz = static_cast<float>(r.second) * binWidth;
        slices.emplace_back(mz - 0.5f * binWidth, mz + 0.5f * binWidth, rtmin, rtmax);
    }
    return slices;
}

// Samples and slices are counted once per set; the other counts and the seconds add up over all
// rounds, so rates made from them do not depend on the repeat count.
struct SetResult {
    std::size_t samples = 0, slices = 0, eics = 0, points = 0, peaks = 0, groups = 0;
    double extractSeconds = 0, detectSeconds = 0, groupSeconds = 0;
};

// Owns the samples it loads and the EICs it extracts, and frees both before returning. If no file
// yields a scan, the result has zeros throughout.
SetResult runSet(const std::vector<fs::path>& files, float binWidth, std::size_t sliceLimit, int repeat) {
    SetResult r;
    std::vector<mzSample*> samples;
    {
        QuietStderr quiet;
        for (const fs::path& f : files) {
            auto* s = new mzSample();
            s->loadSample(f.string().c_str());
            if (s->scans.empty()) {
                delete s;
                continue;
            }
            samples.push_back(s);
        }
    }
    r.samples = samples.size();
    if (samples.empty()) return r;
    const std::vector<mzSlice> slices = strongestSlices(samples, binWidth, sliceLimit);
    r.slices = slices.size();

    // The EICs are extracted anew in each round, so detection does not start from EICs that
    // already hold peaks. With 12 samples, 1,000 slices and 3 rounds, r.eics ends at 36,000.
    for (int round = 0; round < repeat; ++round) {
        for (const mzSlice& slice : slices) {
            std::vector<EIC*> eics;
            eics.reserve(samples.size());
            const auto t0 = Clock::now();
            {
                // The inner scope ends before t1 is taken, so restoring stderr counts as
                // extraction and stays out of the detection time.
                QuietStderr quiet;
                for (mzSample* s : samples) eics.push_back(s->getEIC(slice.mzmin, slice.mzmax, slice.rtmin, slice.rtmax, 1));
            }
            const auto t1 = Clock::now();
            for (EIC* e : eics) {
                e->getPeakPositions(5);
                r.peaks += e->peaks.size();
                r.points += e->size();
            }
            const auto t2 = Clock::now();
            std::vector<PeakGroup> groups = EIC::groupPeaks(eics, 5, 0.5f);
            const auto t3 = Clock::now();
            r.groups += groups.size();
            r.eics += eics.size();
            r.extractSeconds += seconds(t0, t1);
            r.detectSeconds += seconds(t1, t2);
            r.groupSeconds += seconds(t2, t3);
            // The groups live until the end of this iteration, past the deletion of the EICs, so
            // they are detached first. This comes after t3 and is not timed.
            for (PeakGroup& g : groups) g.detachEICs();
            delete_all(eics);
        }
    }
    delete_all(samples);
    return r;
}

// A folder that cannot be opened sets ec and gives an empty list instead of an exception. The
// suffix match is case-sensitive, and a name that consists of the suffix alone is left out.
std::vector<fs::path> filesWithSuffix(const fs::path& dir, const std::string& suffix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(entry.path());
    }
    // Directory order is unspecified; sorting fixes the order in which samples are loaded and
    // handed to grouping.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t sliceLimit = 1000;
    int repeat = 1;
    for (int i = 1; i < argc; ++i) {
        // A flag given last, without its value, fails the i + 1 test and ends in the usage
        // message.
        if (std::strcmp(argv[i], "--slices") == 0 && i + 1 < argc) sliceLimit = std::strtoul(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--slices N] [--repeat R]\n", argv[0]);
            return 2;
        }
    }

    const fs::path data = KELVRA_SHARED_DATA;
    struct Set {
        const char* name;
        fs::path dir;
        const char* suffix;
        float binWidth;  // faahKO is on a 0.1 m/z grid; ncGTW is high resolution
    } sets[] = {
        {"faahKO", data / "faahKO", ".CDF", 0.1f},
        {"ncGTW", data / "ncGTW", ".mzxml", 0.01f},
    };

    // The column widths here must match those of the row format below.
    std::printf("%-8s %7s %6s %7s %9s %8s %7s %9s %9s %12s %10s %11s\n", "set", "samples", "slices", "EICs",
                "points", "peaks", "groups", "detect s", "group s", "peaks/s", "EICs/s", "extract s");
    for (const Set& set : sets) {
        const std::vector<fs::path> files = filesWithSuffix(set.dir, set.suffix);
        if (files.empty()) {
            std::printf("%-8s no files in %s\n", set.name, set.dir.c_str());
            continue;
        }
        const SetResult r = runSet(files, set.binWidth, sliceLimit, repeat);
        // Extraction is left out of both rates: 50,000 peaks with 2 s of detection and 0.5 s of
        // grouping print as 20,000 peaks/s. The total stays 0 when no sample loads, hence the
        // checks before dividing.
        const double timed = r.detectSeconds + r.groupSeconds;
        std::printf("%-8s %7zu %6zu %7zu %9zu %8zu %7zu %9.3f %9.3f %12.0f %10.0f %11.3f\n", set.name, r.samples,
                    r.slices, r.eics, r.points, r.peaks, r.groups, r.detectSeconds, r.groupSeconds,
                    timed > 0 ? static_cast<double>(r.peaks) / timed : 0.0,
                    timed > 0 ? static_cast<double>(r.eics) / timed : 0.0, r.extractSeconds);
    }
    return 0;
}
