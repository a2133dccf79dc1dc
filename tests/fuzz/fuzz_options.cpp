// The trovix command line from arbitrary bytes: NUL bytes separate the words.
#include <sstream>
#include <string>
#include <vector>

#include "BatchSettings.h"

// Cuts the input into words, puts a fixed program name before them and passes the resulting argv
// to parseOptions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"trovix"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    // The last word needs no closing NUL, while two NULs in a row give an empty word.
    if (!word.empty()) words.push_back(word);
    std::vector<const char*> argv;
    // These pointers borrow from words, which must not change from here on.
    for (const auto& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);

    BatchSettings settings;
    std::vector<std::string> filenames;
    std::ostringstream err;
    parseOptions(static_cast<int>(words.size()), argv.data(), settings, filenames, err);
    return 0;
}
