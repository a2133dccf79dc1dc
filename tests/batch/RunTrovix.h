#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TestPaths.h"

namespace trovixtest {

using kelvratest::ProcessResult;
using kelvratest::runProgram;

inline std::string slurp(const std::filesystem::path& path) { return kelvratest::readFile(path); }

// The trovix program of this build.
inline std::filesystem::path trovixPath() { return kelvratest::buildDir() / "batch" / "trovix"; }

inline ProcessResult runTrovix(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                               const std::filesystem::path& scratch) {
    return runProgram(trovixPath(), args, workDir, scratch);
}

// The twelve faahKO runs (ANDI/MS netCDF, positive mode, m/z on a 0.1 grid):
// the knock-out runs, then the wild-type runs.
inline std::vector<std::string> faahKoFiles() {
    std::vector<std::string> files;
    for (const char* group : {"ko", "wt"})
        for (int n : {15, 16, 18, 19, 21, 22})
            files.push_back((kelvratest::sharedData() / "faahKO" / (group + std::to_string(n) + ".CDF")).string());
    return files;
}

}  // namespace trovixtest
