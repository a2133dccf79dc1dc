#pragma once

// The readers under test take a path: each fuzz input is written to a
// temporary file of this process first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

inline std::string writeFuzzFile(const uint8_t* data, size_t size, const char* suffix) {
    const std::string path = "/tmp/kelvra-fuzz-" + std::to_string(::getpid()) + suffix;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
