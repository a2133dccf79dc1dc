#pragma once

#include <cstddef>
#include <string>

namespace kelvratest {

// What loading one run through mzSample::loadSample gave: its scan count,
// the sample's load error and what the reader wrote to the error stream
struct LoadedRun {
    std::size_t scans = 0;
    std::string loadError;
    std::string err;
};

LoadedRun loadRun(const std::string& path);

}  // namespace kelvratest
