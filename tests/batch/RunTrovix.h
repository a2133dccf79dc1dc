#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestPaths.h"

extern char** environ;

namespace trovixtest {

// Exit status and both output streams of one program run.
struct ProcessResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string slurp(const std::filesystem::path& path) { return kelvratest::readFile(path); }

// The trovix program of this build.
inline std::filesystem::path trovixPath() { return kelvratest::buildDir() / "batch" / "trovix"; }

// Runs a program with an argument vector (no shell) in workDir, capturing
// its standard output and error streams in files of scratch.
inline ProcessResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& workDir, const std::filesystem::path& scratch) {
    const auto outPath = scratch / "stdout.txt";
    const auto errPath = scratch / "stderr.txt";
    std::vector<std::string> words;
    words.push_back(program.string());
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = 0;
    ProcessResult result;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return result;
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

inline ProcessResult runTrovix(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                               const std::filesystem::path& scratch) {
    return runProgram(trovixPath(), args, workDir, scratch);
}

}  // namespace trovixtest
