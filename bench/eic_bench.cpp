// EIC extraction benchmark, with the load times of the netCDF and mzData readers.
//
// For each real sample of the shared data folder (ANDI/MS netCDF, mzData and
// mzXML): times loadSample beside a bare read of the same data (netCDF: the
// two point arrays in one call each; XML: a pugixml parse plus a base64
// decode, and zlib inflate where the file says so, of every
// array), then extracts 10,000 random narrow EICs (10 ppm
// around the m/z of a random MS1 point, the full rt range, MS level 1) and,
// beside it, runs the bare limit over the same windows: for every MS1 scan a
// binary search into its m/z and a walk of the window, keeping only the most
// intense point, with no allocation. Prints EICs per second of both and the
// ratio; then builds the sample's EicIndex and prints its bytes a point, its
// build time and its EICs per second over the same windows.
//
//   kelvra_eic_bench [--windows N] [FILE...]
#include <fcntl.h>
#include <netcdf.h>
#include <pugixml.hpp>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EIC.h"
#include "EicIndex.h"
#include "base64.h"
#include "mzSample.h"

#include "BenchUtil.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::QuietStderr;
using bench::seconds;

namespace {

// Best of a few runs of f
template <typename F>
double bestOf(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, seconds(t0, Clock::now()));
    }
    return best;
}

bool hasSuffix(const std::string& path, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (path.size() < n) return false;
    return strcasecmp(path.c_str() + path.size() - n, suffix) == 0;
}

// Bare read of a netCDF run: both point arrays, one call each
std::size_t bareNetcdf(const std::string& path) {
    int ncid, dim, vm, vi;
    std::size_t n = 0;
    if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return 0;
    if (nc_inq_dimid(ncid, "point_number", &dim) == NC_NOERR && nc_inq_dimlen(ncid, dim, &n) == NC_NOERR &&
        nc_inq_varid(ncid, "mass_values", &vm) == NC_NOERR && nc_inq_varid(ncid, "intensity_values", &vi) == NC_NOERR) {
        std::vector<float> mz(n), in(n);
        nc_get_var_float(ncid, vm, mz.data());
        nc_get_var_float(ncid, vi, in.data());
    }
    nc_close(ncid);
    return n;
}

// Bare read of an XML run: parse, then decode (and inflate) the text of every
// element named "peaks" or "data"
std::size_t bareXml(const std::string& path) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str(), 0)) return 0;
    std::vector<unsigned char> raw;
    std::size_t bytes = 0;
    struct Walker : pugi::xml_tree_walker {
        std::vector<unsigned char>* raw;
        std::vector<unsigned char> inflated;
        std::size_t* bytes;
        bool for_each(pugi::xml_node& node) override {
            if (std::strcmp(node.name(), "peaks") == 0 || std::strcmp(node.name(), "data") == 0) {
                const char* text = node.child_value();
                raw->clear();
                base64::decodeBytes(text, std::strlen(text), *raw);
                if (strcasecmp(node.attribute("compressionType").value(), "zlib") == 0) {
                    std::string error;
                    base64::inflateZlib(raw->data(), raw->size(), inflated, &error);
                    *bytes += inflated.size();
                } else {
                    *bytes += raw->size();
                }
            }
            return true;
        }
    } walker;
    walker.raw = &raw;
    walker.bytes = &bytes;
    doc.traverse(walker);
    return bytes;
}

struct Window {
    float mzmin, mzmax;
};

// The limit of one extraction: binary search and walk per MS1 scan, no allocation
float bareExtract(const std::vector<const Scan*>& ms1, const Window& w) {
    float sink = 0;
    for (const Scan* s : ms1) {
        const float* begin = s->mz.data();
        const float* end = begin + s->mz.size();
        const float* p = std::lower_bound(begin, end, w.mzmin);
        float best = 0;
        for (; p != end && *p <= w.mzmax; ++p) {
            const float v = s->intensity[static_cast<std::size_t>(p - begin)];
            if (v > best) best = v;
        }
        sink += best;
    }
    return sink;
}

void benchFile(const std::string& path, int windows) {
    const double mb = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
    std::unique_ptr<mzSample> sample;
    double load;
    {
        QuietStderr quiet;
        load = bestOf(3, [&] {
            sample = std::make_unique<mzSample>();
            sample->loadSample(path.c_str());
        });
    }
    const bool cdf = hasSuffix(path, ".cdf");
    const double bare = bestOf(3, [&] { cdf ? bareNetcdf(path) : bareXml(path); });

    std::vector<const Scan*> ms1;
    std::size_t points = 0;
    for (const Scan* s : sample->scans) {
        points += s->mz.size();
        if (s->mslevel == 1 && !s->mz.empty()) ms1.push_back(s);
    }
    std::printf("%-40s %6.2f MB %6zu scans %8zu points  load %7.1f ms (%6.1f MB/s)  bare %7.1f ms  ratio %.2f\n",
                fs::path(path).filename().c_str(), mb, sample->scans.size(), points, load * 1e3, mb / load,
                bare * 1e3, load / bare);
    if (ms1.empty()) return;

    // Windows of 10 ppm around the m/z of random MS1 points, over the full rt range
    std::mt19937 rng(12345);
    std::vector<Window> list(static_cast<std::size_t>(windows));
    for (Window& w : list) {
        const Scan* s = ms1[std::uniform_int_distribution<std::size_t>(0, ms1.size() - 1)(rng)];
        const float mz = s->mz[std::uniform_int_distribution<std::size_t>(0, s->mz.size() - 1)(rng)];
        w.mzmin = mz - mz * 10e-6f;
        w.mzmax = mz + mz * 10e-6f;
    }

    std::size_t eicPoints = 0;
    const double extract = bestOf(3, [&] {
        eicPoints = 0;
        for (const Window& w : list) {
            EIC* e = sample->getEIC(w.mzmin, w.mzmax, sample->minRt, sample->maxRt, 1);
            eicPoints += e->size();
            delete e;
        }
    });
    volatile float sink = 0;
    const double limit = bestOf(3, [&] {
        float s = 0;
        for (const Window& w : list) s += bareExtract(ms1, w);
        sink = s;
    });
    (void)sink;
    std::printf("%-40s EIC %9.0f /s (%zu points each)  limit %9.0f /s  ratio %.2f\n", "", windows / extract,
                eicPoints / list.size(), windows / limit, extract / limit);

    // The same windows through the sample's m/z band index
    std::unique_ptr<EicIndex> index;
    const double build = bestOf(3, [&] { index = std::make_unique<EicIndex>(sample.get(), 1); });
    if (!index->usable()) return;
    EIC reused;
    const double indexed = bestOf(3, [&] {
        QuietStderr quiet;
        for (const Window& w : list) index->getEIC(w.mzmin, w.mzmax, sample->minRt, sample->maxRt, reused);
    });
    std::printf("%-40s index %5.2f bytes a point (%zu bands, %.2f listings a point), built in %.1f ms; EIC %9.0f /s"
                "  against the walk %.2f\n",
                "", static_cast<double>(index->memoryBytes()) / static_cast<double>(points), index->bandCount(),
                static_cast<double>(index->listingCount()) / static_cast<double>(points), build * 1e3,
                windows / indexed, extract / indexed);
}

}  // namespace

int main(int argc, char** argv) {
    int windows = 10000;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--windows" && i + 1 < argc)
            windows = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(a);
    }
    if (files.empty()) {
        const fs::path data(KELVRA_SHARED_DATA);
        for (const char* folder : {"faahKO", "cheminfo-gcms", "openms-converted", "mzmine", "ncGTW"}) {
            std::vector<std::string> found;
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(data / folder, ec)) {
                const std::string p = entry.path().string();
                if (hasSuffix(p, ".cdf") || hasSuffix(p, ".mzdata") || hasSuffix(p, ".mzxml")) found.push_back(p);
            }
            std::sort(found.begin(), found.end());
            if (std::string(folder) == "ncGTW" && found.size() > 2) found.resize(2);
            files.insert(files.end(), found.begin(), found.end());
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "kelvra_eic_bench: no sample files (give paths, or provide %s)\n", KELVRA_SHARED_DATA);
        return 1;
    }
    std::printf("EIC extraction: %d windows of 10 ppm, full rt range, MS level 1 (best of 3)\n", windows);
    for (const std::string& f : files) benchFile(f, windows);
    return 0;
}
