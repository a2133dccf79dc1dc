// Load benchmark of the mzXML reader.
//
// For each real mzXML file of the shared data folder and for a generated
// synthetic run of about 200 MB (written to a temporary folder and removed
// afterwards), times mzSample::loadSample and, beside it, the practical limit:
// a bare pugixml parse of the same file plus a bare base64 decode (and zlib
// inflate) of every peak array. Prints MB/s of both, their ratio and the peak
// memory of the load against the size of the decoded points.
//
//   kelvra_load_bench [--synthetic-mb N] [--no-real] [--keep FOLDER]
#include <fcntl.h>
#include <pugixml.hpp>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "MzXmlWriter.h"
#include "SyntheticRun.h"
#include "base64.h"
#include "mzSample.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Silences the readers' progress lines on stderr while timing.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(2);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 2);
            close(devnull);
        }
    }
    ~QuietStderr() {
        std::cerr.flush();
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }

private:
    int saved_ = -1;
};

long statusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

// Resets the peak resident size to the current one (Linux >= 4.0).
bool resetPeakRss() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    return static_cast<bool>(f);
}

// The limit: parse with pugixml and decode every peak array, keeping nothing.
std::size_t bareParseAndDecode(const std::string& path) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str(), pugi::parse_minimal)) return 0;
    std::vector<unsigned char> raw, inflated;
    std::size_t bytes = 0;
    std::vector<pugi::xml_node> stack;
    pugi::xml_node run = doc.document_element().child("msRun");
    for (pugi::xml_node top = run.child("scan"); top; top = top.next_sibling("scan")) {
        stack.push_back(top);
        while (!stack.empty()) {
            pugi::xml_node scan = stack.back();
            stack.pop_back();
            pugi::xml_node peaks = scan.child("peaks");
            const char* text = peaks.child_value();
            raw.clear();
            base64::decodeBytes(text, std::strlen(text), raw);
            if (strcasecmp(peaks.attribute("compressionType").value(), "zlib") == 0) {
                std::string error;
                base64::inflateZlib(raw.data(), raw.size(), inflated, &error);
                bytes += inflated.size();
            } else {
                bytes += raw.size();
            }
            for (pugi::xml_node c = scan.child("scan"); c; c = c.next_sibling("scan")) stack.push_back(c);
        }
    }
    return bytes;
}

struct Timing {
    double best = 1e30;
    int runs = 0;
};

// Best time of repeated calls: at least 3 runs and about 0.5 s in total.
template <typename F>
Timing timeBest(F&& f) {
    Timing t;
    double total = 0;
    while (t.runs < 3 || (total < 0.5 && t.runs < 200)) {
        const auto start = Clock::now();
        f();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        t.best = std::min(t.best, s);
        total += s;
        ++t.runs;
    }
    return t;
}

void benchFile(const std::string& label, const std::string& path) {
    const double mb = static_cast<double>(fs::file_size(path)) / 1e6;
    std::size_t points = 0;
    std::size_t scans = 0;
    long peakKb = -1;
    long baseKb = -1;
    Timing load, limit;
    {
        QuietStderr quiet;
        // One measured load for the memory figure.
        const bool canReset = resetPeakRss();
        baseKb = statusKb("VmRSS:");
        {
            mzSample sample;
            sample.loadSample(path.c_str());
            for (const Scan* s : sample.scans) points += s->mz.size();
            scans = sample.scans.size();
            if (canReset) peakKb = statusKb("VmHWM:");
        }
        load = timeBest([&] {
            mzSample sample;
            sample.loadSample(path.c_str());
        });
        limit = timeBest([&] { bareParseAndDecode(path); });
    }
    const double decodedMb = static_cast<double>(points) * 2 * sizeof(float) / 1e6;
    const double peakMb = peakKb >= 0 ? static_cast<double>(peakKb - baseKb) / 1e3 : -1;
    std::printf("%-34s %8.2f %7zu %10zu %9.1f %9.1f %6.2f %10.1f %8.2f\n", label.c_str(), mb, scans, points,
                mb / load.best, mb / limit.best, load.best / limit.best, peakMb,
                decodedMb > 0 && peakMb >= 0 ? peakMb / decodedMb : 0.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    double syntheticMb = 200;
    bool real = true;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--synthetic-mb" && i + 1 < argc)
            syntheticMb = std::atof(argv[++i]);
        else if (a == "--no-real")
            real = false;
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else {
            std::cerr << "usage: kelvra_load_bench [--synthetic-mb N] [--no-real] [--keep FOLDER]" << std::endl;
            return 2;
        }
    }

    std::printf("%-34s %8s %7s %10s %9s %9s %6s %10s %8s\n", "file", "MB", "scans", "points", "load MB/s",
                "limit MB/s", "ratio", "peak MB", "peak/dec");
    if (real) {
        std::vector<fs::path> files;
        std::error_code ec;
        const fs::path shared(KELVRA_SHARED_DATA);
        if (fs::exists(shared, ec)) {
            for (const auto& e : fs::recursive_directory_iterator(shared, ec)) {
                std::string ext = e.path().extension().string();
                std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
                if (e.is_regular_file() && ext == ".mzxml") files.push_back(e.path());
            }
        } else {
            std::cerr << "kelvra_load_bench: " << shared << " is absent; real files skipped" << std::endl;
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) benchFile(fs::relative(f, shared).string(), f.string());
    }

    if (syntheticMb > 0) {
        const fs::path folder = keep.empty() ? fs::temp_directory_path() / ("kelvra-bench-" + std::to_string(getpid()))
                                             : fs::path(keep);
        fs::create_directories(folder);
        const fs::path path = folder / "synthetic.mzXML";
        {
            // About 10.7 characters per 32-bit pair: size the noise to reach the target.
            SyntheticRunOptions o;
            o.seed = 7;
            o.rtStart = 0;
            o.rtEnd = 30;
            o.scanInterval = 0.01;
            o.ms2Every = 5;
            o.ms2Points = 200;
            const double pairs = syntheticMb * 1e6 / 10.7;
            o.noisePoints = std::max(10, static_cast<int>(pairs / 3001 - 40));
            const SyntheticRun run = generateSyntheticRun(o);
            if (!MzXmlWriter().write(run, path.string())) return 1;
        }
        benchFile("synthetic (32-bit, network, no zlib)", path.string());
        if (keep.empty()) fs::remove_all(folder);
    }
    return 0;
}
