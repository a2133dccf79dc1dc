#pragma once

// Reading the runs a benchmark times.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mzSample.h"

#include "BenchUtil.h"

namespace bench {

// The runs read from files (their names without the extension, runs without
// scans left out), quietly; `owned` keeps them
inline std::vector<mzSample*> loadRuns(const std::vector<std::filesystem::path>& files,
                                       std::vector<std::unique_ptr<mzSample>>& owned) {
    std::vector<mzSample*> samples;
    QuietStderr quiet;
    for (const std::filesystem::path& file : files) {
        auto s = std::make_unique<mzSample>();
        s->loadSample(file.string().c_str());
        s->sampleName = file.stem().string();
        if (s->scans.empty()) continue;
        samples.push_back(s.get());
        owned.push_back(std::move(s));
    }
    return samples;
}

#ifdef KELVRA_SHARED_DATA
// The twelve faahKO runs of the shared data, in name order: what a benchmark
// times when it is given no runs
inline std::vector<std::filesystem::path> faahKORuns() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KELVRA_SHARED_DATA) / "faahKO", ec))
        if (entry.path().extension() == ".CDF") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}
#endif

}  // namespace bench
