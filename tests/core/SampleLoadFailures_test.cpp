// A sample load either gives a whole run or an empty sample with the reason
// in loadError; every reader's failure message names the file and says why.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <filesystem>
#include <string>

#include "NetCdfWriter.h"
#include "SyntheticRun.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace fs = std::filesystem;

namespace {

SyntheticRun fiveScans() {
    SyntheticRun run;
    run.name = "five";
    for (int i = 0; i < 5; ++i) {
        SyntheticScan s;
        s.rt = 1.0f + 0.1f * i;
        for (int k = 0; k < 4; ++k) {
            s.mz.push_back(200.0 + k);
            s.intensity.push_back(100.0 * (k + 1));
        }
        run.scans.push_back(s);
    }
    return run;
}

struct Loaded {
    std::size_t scans = 0;
    std::string error;  // loadError
    std::string err;    // what was written
};

Loaded load(const fs::path& path) {
    mzSample sample;
    testing::internal::CaptureStderr();
    sample.loadSample(path.c_str());
    Loaded l;
    l.err = testing::internal::GetCapturedStderr();
    l.scans = sample.scans.size();
    l.error = sample.loadError;
    return l;
}

}  // namespace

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
        const Loaded l = load(path);
        EXPECT_EQ(l.scans, 0u) << c.file;
        EXPECT_NE(l.error.find(c.reason), std::string::npos) << c.file << ": " << l.error;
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
        const Loaded l = load(dir.file(name));
        EXPECT_EQ(l.scans, 0u) << name;
        EXPECT_EQ(l.error, "not a regular file") << name;
        EXPECT_NE(l.err.find("Failed to load " + dir.file(name).string() + ": not a regular file"), std::string::npos)
            << l.err;
    }
}

// A file that parses but holds no scan is no sample either; nothing is wrong
// with the reading, so no reader writes a failure.
TEST(SampleLoadFailures, AFileWithoutScansSaysSo) {
    kelvratest::TempDir dir;
    kelvratest::writeFile(dir.file("header.mzCSV"), "scan,rt,mz,intensity,mslevel\n");
    const Loaded l = load(dir.file("header.mzCSV"));
    EXPECT_EQ(l.scans, 0u);
    EXPECT_EQ(l.error, "no scans in the file");
}

// The netCDF reader keeps the scans before a damaged one (its own contract);
// a load through loadSample keeps nothing of a run it could not read whole.
TEST(SampleLoadFailures, AFailedReadLeavesNoScansBehind) {
    kelvratest::TempDir dir;
    const std::string path = dir.file("damaged.cdf").string();
    ASSERT_TRUE(NetCdfWriter().write(fiveScans(), path));
    int ncid = -1, varid = -1;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &ncid), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(ncid, "scan_index", &varid), NC_NOERR);
    const std::size_t index = 3;
    const int huge = 2000000000;
    ASSERT_EQ(nc_put_var1_int(ncid, varid, &index, &huge), NC_NOERR);
    ASSERT_EQ(nc_close(ncid), NC_NOERR);

    {
        mzSample direct;
        testing::internal::CaptureStderr();
        EXPECT_EQ(direct.parseCDF(path.c_str(), 0), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(direct.scans.size(), 2u);
    }
    mzSample sample;
    testing::internal::CaptureStderr();
    sample.loadSample(path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sample.scans.empty());
    EXPECT_EQ(sample.maxMz, 0.0f);
    EXPECT_NE(sample.loadError.find("scan 2: scan_index"), std::string::npos) << sample.loadError;
    EXPECT_NE(err.find("parseCDF: " + path + ": scan 2: scan_index"), std::string::npos) << err;

    // The same sample object loads a good file afterwards as if new
    ASSERT_TRUE(NetCdfWriter().write(fiveScans(), path));
    testing::internal::CaptureStderr();
    sample.loadSample(path.c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sample.scans.size(), 5u);
    EXPECT_EQ(sample.loadError, "");
}
