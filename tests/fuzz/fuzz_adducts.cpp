// ADDUCTS.csv and FRAGMENTS.csv lines of arbitrary bytes, line by line and as files.
#include <string_view>

#include "AdductFile.h"
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Adduct a;
    compoundfile::parseAdductLine(text, a);
    Adduct f;
    compoundfile::parseFragmentLine(text, f);
    const std::string path = writeFuzzFile(data, size, ".csv");
    compoundfile::readAdducts(path);
    compoundfile::readFragments(path);
    return 0;
}
