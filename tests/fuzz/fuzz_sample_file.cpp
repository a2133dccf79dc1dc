// Loads arbitrary bytes as a sample file. The readers take a path, so the bytes
// go to a temporary file whose suffix picks the reader under test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "mzSample.h"

#ifndef KELVRA_FUZZ_SUFFIX
#define KELVRA_FUZZ_SUFFIX ".mzXML"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path =
        "/tmp/kelvra-fuzz-" + std::to_string(::getpid()) + KELVRA_FUZZ_SUFFIX;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    {
        mzSample sample;
        sample.loadSample(path.c_str());
        // Every loaded scan must keep its invariants.
        for (const Scan* scan : sample.scans) {
            if (scan->mz.size() != scan->intensity.size()) __builtin_trap();
        }
    }
    return 0;
}
