#pragma once

// Reading the runs a benchmark times.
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

}  // namespace bench
