#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelvratest {

// Exit status and both output streams of one program run.
struct ProcessResult {
    int status = -1;  // exit status, or -1 when the program did not start or exit normally
    std::string out;
    std::string err;
};

// Runs a program with an argument vector (no shell) in workDir, capturing its
// standard output and error streams through files of scratch. A program name
// without a '/' is looked up on PATH.
ProcessResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& workDir, const std::filesystem::path& scratch);

}  // namespace kelvratest
