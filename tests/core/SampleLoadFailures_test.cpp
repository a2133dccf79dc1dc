// A sample load either gives a whole run or an empty sample with the reason
// in loadError; every reader's failure message names the file and says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SampleLoads.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace fs = std::filesystem;

using kelvratest::LoadedRun;
using kelvratest::loadRun;

TEST(SampleLoadFailures, EveryReaderNamesTheFileAndTheReason) {
    kelvratest::TempDir dir;
    struct Case {
        const char* file;
        const char* content;  // null: nothing written
        const char* reason;   // part of loadError and of the message after the file name
    };
    const Case cases[] = {
        {"missing.mzXML", nullptr, "No such file"},
        {"missing.mzData", nullptr, "No such file"},
        {"missing.mzCSV", nullptr, "No such file"},
        {"missing.cdf", nullptr, "No such file"},
        {"garbage.mzData", "this is no mzData file", "No document element found at offset"},
        {"garbage.mzXML", "<mzXML><msRun><scan>", "at offset"},
        {"empty.mzXML", "", "No document element found at offset 0"},
        {"nomsrun.mzXML", "<mzXML><scan/></mzXML>", "<msRun> section"},
        {"garbage.cdf", "scan,rt,mz\n1,2,3\n", "not a classic netCDF file"},
        {"empty.cdf", "", "shorter than a netCDF header"},
    };
    for (const Case& c : cases) {
        const fs::path path = dir.file(c.file);
        if (c.content) kelvratest::writeFile(path, c.content);
        const LoadedRun l = loadRun(path);
        EXPECT_EQ(l.scans, 0u) << c.file;
        EXPECT_NE(l.loadError.find(c.reason), std::string::npos) << c.file << ": " << l.loadError;
        // One line holds the file and the reason
        bool named = false;
        for (std::size_t start = 0; start < l.err.size();) {
            std::size_t end = l.err.find('\n', start);
            if (end == std::string::npos) end = l.err.size();
            const std::string line = l.err.substr(start, end - start);
            named = named || (line.find(path.string()) != std::string::npos && line.find(c.reason) != std::string::npos);
            start = end + 1;
        }
        EXPECT_TRUE(named) << c.file << ":\n" << l.err;
    }

    // A folder named like a run is no run, whatever reader its name picks
    for (const char* name : {"x.mzXML", "x.mzData", "x.mzCSV", "x.cdf"}) {
        fs::create_directory(dir.file(name));
        const LoadedRun l = loadRun(dir.file(name));
        EXPECT_EQ(l.scans, 0u) << name;
        EXPECT_EQ(l.loadError, "not a regular file") << name;
        EXPECT_NE(l.err.find("Failed to load " + dir.file(name).string() + ": not a regular file"), std::string::npos)
            << l.err;
    }
}

// A file that parses but holds no scan is no sample either; nothing is wrong
// with the reading, so no reader writes a failure.
TEST(SampleLoadFailures, AFileWithoutScansSaysSo) {
    kelvratest::TempDir dir;
    kelvratest::writeFile(dir.file("header.mzCSV"), "scan,rt,mz,intensity,mslevel\n");
    const LoadedRun l = loadRun(dir.file("header.mzCSV"));
    EXPECT_EQ(l.scans, 0u);
    EXPECT_EQ(l.loadError, "no scans in the file");
}
