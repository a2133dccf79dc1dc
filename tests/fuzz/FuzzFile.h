#pragma once

// The readers under test take a path: each fuzz input is written to a
// temporary file of this process first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

// Removes the process's temporary file when the fuzzer exits.
struct FuzzFileCleanup {
    std::string path;
    ~FuzzFileCleanup() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

inline std::string writeFuzzFile(const uint8_t* data, size_t size, const char* suffix) {
    static FuzzFileCleanup cleanup;
    const std::string path = "/tmp/kelvra-fuzz-" + std::to_string(::getpid()) + suffix;
    cleanup.path = path;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
