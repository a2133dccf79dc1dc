/*
 * Gives tests their data and build folders, fixed at compile time, along with whole-file reading
 * and writing and temporary folders of their own.
 */
#include "TestPaths.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <random>
#include <system_error>
#include <unistd.h>

namespace kelvratest {

std::filesystem::path sharedData() { return std::filesystem::path(KELVRA_SHARED_DATA); }

std::filesystem::path sharedFile(const std::string& relative) {
    auto p = sharedData() / relative;
    // A missing file gives an empty path too, not just a missing folder.
    return std::filesystem::exists(p) ? p : std::filesystem::path();
}

std::filesystem::path projectData() { return std::filesystem::path(KELVRA_DATA_DIR); }

std::filesystem::path buildDir() { return std::filesystem::path(KELVRA_BINARY_DIR); }

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("kelvra-test-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
        std::error_code ec;
        // The result is false when the name already exists, so a folder left by another run is not
        // reused; the next round has a new counter value and random number.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    // With an error_code a failed removal is reported there instead of being thrown from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace kelvratest
