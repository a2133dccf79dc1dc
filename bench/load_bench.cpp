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
#include <sys/wait.h>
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

#include "BenchUtil.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::QuietStderr;
using bench::seconds;

namespace {

long statusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

// Peak resident memory (MB) that one load adds, measured by running this
// program again with --measure-load; -1 when that fails.
double measurePeakMb(const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl("/proc/self/exe", "kelvra_load_bench", "--measure-load", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return -1;
    return std::atof(out.c_str()) / 1e3;
}

// The child side of measurePeakMb: prints the kB that loading the file adds to the peak.
int measureLoad(const char* path) {
    const long base = statusKb("VmRSS:");
    {
        QuietStderr quiet;
        mzSample sample;
        sample.loadSample(path);
    }
    std::printf("%ld\n", statusKb("VmHWM:") - base);
    return 0;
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

// Best times of a and b, run alternately so that a change in the machine's load
// hits both: at least 5 rounds and about 1 s in total.
template <typename A, typename B>
std::pair<double, double> timeBestPair(A&& a, B&& b) {
    double bestA = 1e30, bestB = 1e30, total = 0;
    for (int round = 0; round < 5 || (total < 1.0 && round < 500); ++round) {
        auto start = Clock::now();
        a();
        const double ta = std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        b();
        const double tb = std::chrono::duration<double>(Clock::now() - start).count();
        bestA = std::min(bestA, ta);
        bestB = std::min(bestB, tb);
        total += ta + tb;
    }
    return {bestA, bestB};
}

void benchFile(const std::string& label, const std::string& path) {
    const double mb = static_cast<double>(fs::file_size(path)) / 1e6;
    std::size_t points = 0;
    std::size_t scans = 0;
    std::pair<double, double> best;
    {
        QuietStderr quiet;
        {
            mzSample sample;
            sample.loadSample(path.c_str());
            for (const Scan* s : sample.scans) points += s->mz.size();
            scans = sample.scans.size();
        }
        best = timeBestPair(
            [&] {
                mzSample sample;
                sample.loadSample(path.c_str());
            },
            [&] { bareParseAndDecode(path); });
    }
    const double decodedMb = static_cast<double>(points) * 2 * sizeof(float) / 1e6;
    // Memory is measured in a fresh process: in this one the allocator would
    // serve the load from memory freed earlier. Shown when the decoded points
    // reach 1 MB; below that the process's fixed overhead dominates.
    const double peakMb = measurePeakMb(path);
    char peak[32] = "-", ratio[32] = "-";
    if (peakMb >= 0 && decodedMb >= 1.0) {
        std::snprintf(peak, sizeof(peak), "%.1f", peakMb);
        std::snprintf(ratio, sizeof(ratio), "%.2f", peakMb / decodedMb);
    }
    std::printf("%-36s %8.2f %7zu %10zu %9.1f %10.1f %6.2f %10s %8s\n", label.c_str(), mb, scans, points,
                mb / best.first, mb / best.second, best.first / best.second, peak, ratio);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    double syntheticMb = 200;
    bool real = true;
    std::string keep;
    if (argc == 3 && std::strcmp(argv[1], "--measure-load") == 0) return measureLoad(argv[2]);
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

    std::printf("%-36s %8s %7s %10s %9s %10s %6s %10s %8s\n", "file", "MB", "scans", "points", "load MB/s",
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
