#pragma once

#include <filesystem>
#include <string>

namespace kelvratest {

// Folder of the real public instrument files (read only).
std::filesystem::path sharedData();
// Path of one real file below sharedData(); empty when the folder is absent.
std::filesystem::path sharedFile(const std::string& relative);
// The project's own data folder (KNOWNS.csv, ADDUCTS.csv, default.model, ...).
std::filesystem::path projectData();
// The build folder (programs such as trovix live below it).
std::filesystem::path buildDir();

// The whole content of a file (empty when it cannot be read).
std::string readFile(const std::filesystem::path& path);
// Writes text to a file, replacing it.
void writeFile(const std::filesystem::path& path, const std::string& text);

// A fresh temporary folder removed when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace kelvratest

// Skips the current test with a clear message when the real data folder is missing.
#define KELVRA_REQUIRE_SHARED_DATA()                                                  \
    do {                                                                              \
        if (!std::filesystem::exists(kelvratest::sharedData()))                       \
            GTEST_SKIP() << "real data folder " << kelvratest::sharedData()           \
                         << " is absent";                                             \
    } while (0)
