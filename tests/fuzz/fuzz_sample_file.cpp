// Loads arbitrary bytes as a sample file. The readers take a path, so the bytes
// go to a temporary file whose suffix picks the reader under test.
#include "FuzzFile.h"
#include "mzSample.h"

#ifndef KELVRA_FUZZ_SUFFIX
#define KELVRA_FUZZ_SUFFIX ".mzXML"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = writeFuzzFile(data, size, KELVRA_FUZZ_SUFFIX);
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
