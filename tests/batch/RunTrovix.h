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

}  // namespace trovixtest
