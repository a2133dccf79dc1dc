#pragma once

// The readers under test take a path: each fuzz input is written to a
// temporary file of this process first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>

// Removes the process's temporary files when the fuzzer exits.
struct FuzzFileCleanup {
    std::set<std::string> paths;
    ~FuzzFileCleanup() {
        for (const std::string& path : paths) std::remove(path.c_str());
    }
};

inline std::string writeFuzzFile(const uint8_t* data, size_t size, const char* suffix) {
    static FuzzFileCleanup cleanup;
    const std::string path = "/tmp/kelvra-fuzz-" + std::to_string(::getpid()) + suffix;
    cleanup.paths.insert(path);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
