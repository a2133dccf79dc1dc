// The classic netCDF header is checked against the file's real size before
// libnetcdf opens it: damaged counts and truncated files are rejected with a
// message instead of allocating gigabytes or loading missing data as zeros.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AndiMS.h"
#include "NetCdfWriter.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace fs = std::filesystem;

namespace {

SyntheticRun gridRun(int scans, int points) {
    SyntheticRun run;
    run.name = "grid";
    for (int i = 0; i < scans; ++i) {
        SyntheticScan s;
        s.rt = 0.1f * i;
        for (int k = 0; k < points; ++k) {
            s.mz.push_back(100.0 + k + 0.001 * i);
            s.intensity.push_back(1000.0 + k);
        }
        run.scans.push_back(s);
    }
    return run;
}

std::vector<char> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void putU32(std::vector<char>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

struct Load {
    int result = 0;
    std::size_t scans = 0;
    std::string err;
};

Load load(const fs::path& path) {
    Load l;
    mzSample sample;
    testing::internal::CaptureStderr();
    l.result = sample.parseCDF(path.c_str(), 0);
    l.err = testing::internal::GetCapturedStderr();
    l.scans = sample.scans.size();
    return l;
}

}  // namespace

TEST(AndiMSHeader, WrittenFilesPassTheCheck) {
    kelvratest::TempDir dir;
    for (bool unlimited : {false, true}) {
        NetCdfWriterOptions options;
        options.unlimitedPoints = unlimited;
        const fs::path path = dir.file(unlimited ? "records.cdf" : "fixed.cdf");
        ASSERT_TRUE(NetCdfWriter(options).write(gridRun(20, 30), path.string()));
        const Load l = load(path);
        EXPECT_EQ(l.result, 1) << l.err;
        EXPECT_EQ(l.scans, 20u);
    }
    // No records yet: the record variables begin at the end of the file
    NetCdfWriterOptions options;
    options.unlimitedPoints = true;
    const fs::path path = dir.file("norecords.cdf");
    ASSERT_TRUE(NetCdfWriter(options).write(gridRun(3, 0), path.string()));
    const Load l = load(path);
    EXPECT_EQ(l.result, 1) << l.err;
    EXPECT_EQ(l.scans, 3u);
}

TEST(AndiMSHeader, RealFilesPassTheCheck) {
    KELVRA_REQUIRE_SHARED_DATA();
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kelvratest::sharedData())) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!entry.is_regular_file() || ext != ".cdf") continue;
        ++files;
        std::string why;
        const int id = ms_open_read(entry.path().c_str(), &why);
        EXPECT_GE(id, 0) << entry.path() << ": " << why;
        if (id >= 0) ms_close(id);
    }
    EXPECT_GT(files, 0);
}

TEST(AndiMSHeader, DamagedFilesAreRejectedWithAMessage) {
    kelvratest::TempDir dir;
    const fs::path good = dir.file("good.cdf");
    ASSERT_TRUE(NetCdfWriter().write(gridRun(200, 50), good.string()));
    const std::vector<char> bytes = readAll(good);
    ASSERT_GT(bytes.size(), 80000u);

    // Offsets of a CDF-1 header: magic 0, record count 4, dimension list tag 8,
    // dimension count 12, first dimension's name length 16
    struct Case {
        const char* name;
        std::vector<char> bytes;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "shorter than a netCDF header"});
    cases.push_back({"text", std::vector<char>{'s', 'c', 'a', 'n', ',', 'r', 't', '\n'}, "not a classic netCDF file"});
    {
        std::vector<char> b = bytes;
        const char hdf5[] = "\x89HDF\r\n\x1a\n";
        std::copy(hdf5, hdf5 + 8, b.begin());
        cases.push_back({"HDF5 magic", b, "not an ANDI/MS file"});
    }
    {
        std::vector<char> b = bytes;
        b[3] = 3;
        cases.push_back({"unknown version", b, "not a classic netCDF file"});
    }
    {
        std::vector<char> b = bytes;
        putU32(b, 12, 0x7FFFFFFF);
        cases.push_back({"dimension count", b, "header list count beyond the file's size"});
    }
    {
        std::vector<char> b = bytes;
        putU32(b, 16, 0xFFFFFFF0u);
        cases.push_back({"name length", b, "name length beyond the file's size"});
    }
    cases.push_back({"header cut", std::vector<char>(bytes.begin(), bytes.begin() + 40), "beyond the file's size"});
    cases.push_back({"data cut", std::vector<char>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * 6 / 10)),
                     "variable data beyond the end of the file"});

    for (const Case& c : cases) {
        const fs::path path = dir.file("damaged.cdf");
        writeAll(path, c.bytes);
        const Load l = load(path);
        EXPECT_EQ(l.result, 0) << c.name;
        EXPECT_EQ(l.scans, 0u) << c.name;
        EXPECT_NE(l.err.find(c.message), std::string::npos) << c.name << ": " << l.err;
    }
}

// Saved inputs that once ran out of memory: header counts of about 4 GB inside
// nc_open, a point dimension of two billion that no array uses, and record
// counts of all ones (4294967295 points) in files of 2 to 3 KB. Each must be
// turned away by a bound before a single scan is read, not by running out of
// memory: the reason names a bound, and the scans are never reached.
TEST(AndiMSHeader, SavedOutOfMemoryInputsAreRejectedByABound) {
    const fs::path dir = kelvratest::projectData().parent_path() / "tests" / "fuzz" / "regressions" / "fuzz_netcdf";
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("oom-", 0) != 0) continue;
        ++files;
        const Load l = load(entry.path());
        EXPECT_EQ(l.result, 0) << entry.path();
        EXPECT_EQ(l.scans, 0u) << entry.path();
        EXPECT_NE(l.err.find("parseCDF: " + entry.path().string() + ": "), std::string::npos) << l.err;
        EXPECT_EQ(l.err.find("ms_read_per_scan"), std::string::npos) << entry.path() << ": " << l.err;
        EXPECT_EQ(l.err.find("out of memory"), std::string::npos) << entry.path() << ": " << l.err;
    }
    EXPECT_GE(files, 6);
}

// Record variables interleave record by record, so each one alone fitting
// into the file's tail says little: a file missing its last record would
// load zeros. The header walk checks the records of every variable.
TEST(AndiMSHeader, RecordDataCutShortIsRejected) {
    kelvratest::TempDir dir;
    NetCdfWriterOptions options;
    options.unlimitedPoints = true;
    const fs::path path = dir.file("records.cdf");
    ASSERT_TRUE(NetCdfWriter(options).write(gridRun(5, 10), path.string()));
    const std::vector<char> bytes = readAll(path);
    ASSERT_EQ(load(path).scans, 5u);
    writeAll(path, std::vector<char>(bytes.begin(), bytes.end() - 4));
    const Load l = load(path);
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(l.scans, 0u);
    EXPECT_NE(l.err.find("variable data beyond the end of the file"), std::string::npos) << l.err;
}

namespace {

// A run with one record dimension (scan_number or point_number) and the
// other one fixed; scan_index and scan_acquisition_time run over the scans,
// the two point arrays over the points
void writeRecordRun(const std::string& path, bool scansAreRecords, int scans, int points, int format) {
    int nc = -1, scanDim = -1, pointDim = -1;
    ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER | format, &nc), NC_NOERR);
    const std::size_t nScans = static_cast<std::size_t>(scans), nPoints = static_cast<std::size_t>(points);
    ASSERT_EQ(nc_def_dim(nc, "scan_number", scansAreRecords ? NC_UNLIMITED : nScans, &scanDim), NC_NOERR);
    ASSERT_EQ(nc_def_dim(nc, "point_number", scansAreRecords ? nPoints : NC_UNLIMITED, &pointDim), NC_NOERR);
    int index = -1, time = -1, mass = -1, intensity = -1;
    ASSERT_EQ(nc_def_var(nc, "scan_index", NC_INT, 1, &scanDim, &index), NC_NOERR);
    ASSERT_EQ(nc_def_var(nc, "scan_acquisition_time", NC_DOUBLE, 1, &scanDim, &time), NC_NOERR);
    ASSERT_EQ(nc_def_var(nc, "mass_values", NC_FLOAT, 1, &pointDim, &mass), NC_NOERR);
    ASSERT_EQ(nc_def_var(nc, "intensity_values", NC_FLOAT, 1, &pointDim, &intensity), NC_NOERR);
    ASSERT_EQ(nc_enddef(nc), NC_NOERR);
    std::vector<int> starts;
    std::vector<double> times;
    std::vector<float> values;
    for (int i = 0; i < scans; ++i) {
        starts.push_back(i * points / scans);
        times.push_back(60.0 + i);
    }
    for (int k = 0; k < points; ++k) values.push_back(100.0f + static_cast<float>(k));
    const std::size_t zero = 0;
    ASSERT_EQ(nc_put_vara_int(nc, index, &zero, &nScans, starts.data()), NC_NOERR);
    ASSERT_EQ(nc_put_vara_double(nc, time, &zero, &nScans, times.data()), NC_NOERR);
    ASSERT_EQ(nc_put_vara_float(nc, mass, &zero, &nPoints, values.data()), NC_NOERR);
    ASSERT_EQ(nc_put_vara_float(nc, intensity, &zero, &nPoints, values.data()), NC_NOERR);
    ASSERT_EQ(nc_close(nc), NC_NOERR);
}

}  // namespace

// The header walk and libnetcdf once read one count differently: a record
// count of all ones, which libnetcdf takes as it stands. Such a file is
// turned away by the header walk in each classic format, and, whatever
// opened it, by the global read, which holds the point and scan dimensions
// (as libnetcdf reports them) to the bytes their variables take before any
// buffer is sized by them.
TEST(AndiMSHeader, RecordCountOfAllOnesIsHeldToTheFileSize) {
    struct Case {
        const char* name;
        bool scansAreRecords;
        const char* message;
    };
    const Case cases[] = {
        {"points are records", false, "point_number of 4294967295 points is more than the file's"},
        {"scans are records", true, "scan_number of 4294967295 scans is more than the file's"},
    };
    struct Format {
        const char* name;
        int mode;
        bool wideCount;  // the record count takes 8 bytes
    };
    const Format formats[] = {{"CDF-1", 0, false}, {"CDF-2", NC_64BIT_OFFSET, false}, {"CDF-5", NC_64BIT_DATA, true}};
    kelvratest::TempDir dir;
    for (const Format& f : formats) {
        for (const Case& c : cases) {
            const std::string what = std::string(f.name) + ", " + c.name;
            const fs::path path = dir.file("records.cdf");
            writeRecordRun(path.string(), c.scansAreRecords, 6, 60, f.mode);
            ASSERT_EQ(load(path).scans, 6u) << what << ": the file as written loads";
            std::vector<char> bytes = readAll(path);
            putU32(bytes, 4, f.wideCount ? 0 : 0xFFFFFFFFu);  // the record count after the magic
            if (f.wideCount) putU32(bytes, 8, 0xFFFFFFFFu);
            writeAll(path, bytes);

            const Load l = load(path);
            EXPECT_EQ(l.scans, 0u) << what;
            EXPECT_NE(l.err.find("variable data beyond the end of the file"), std::string::npos) << what << l.err;

            int ncid = -1;
            ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &ncid), NC_NOERR) << what;
            AndiAdminData admin;
            AndiSampleData sample;
            AndiTestData test;
            AndiRawGlobal raw;
            ms_init_global(0, admin, sample, test, raw);
            std::string why;
            EXPECT_EQ(ms_read_global(ncid, admin, sample, test, raw, &why), -1) << what;
            EXPECT_NE(why.find(c.message), std::string::npos) << what << ": " << why;
            EXPECT_TRUE(raw.scanIndex.empty()) << what;
            ms_init_global(1, admin, sample, test, raw);
            nc_close(ncid);
        }
    }
}

// Arrays over a dimension other than the one they belong to are refused. A
// point_number of two billion that no variable uses costs nothing in the
// file, and scan_index may point anywhere below it: unless the point arrays
// run over it, the last scan would size a buffer of 16 GB. The per-scan
// arrays likewise run over scan_number, the dimension held to the file's size.
TEST(AndiMSHeader, ArraysOverAnotherDimensionAreRejected) {
    struct Case {
        const char* name;
        std::size_t points;
        bool pointsElsewhere, indexElsewhere;
        const char* message;
    };
    const Case cases[] = {
        {"point arrays", 2000000000, true, false, "mass_values does not hold point_number values"},
        {"scan_index", 4, false, true, "scan_index does not have one value per scan"},
    };
    kelvratest::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("elsewhere.cdf").string();
        int nc = -1, scans = -1, points = -1, fourPoints = -1, twoScans = -1;
        ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER, &nc), NC_NOERR);
        ASSERT_EQ(nc_def_dim(nc, "scan_number", 2, &scans), NC_NOERR);
        ASSERT_EQ(nc_def_dim(nc, "point_number", c.points, &points), NC_NOERR);
        ASSERT_EQ(nc_def_dim(nc, "four", 4, &fourPoints), NC_NOERR);
        ASSERT_EQ(nc_def_dim(nc, "two", 2, &twoScans), NC_NOERR);
        const int pointDim = c.pointsElsewhere ? fourPoints : points;
        const int indexDim = c.indexElsewhere ? twoScans : scans;
        int mass = -1, intensity = -1, index = -1, time = -1;
        ASSERT_EQ(nc_def_var(nc, "mass_values", NC_FLOAT, 1, &pointDim, &mass), NC_NOERR);
        ASSERT_EQ(nc_def_var(nc, "intensity_values", NC_FLOAT, 1, &pointDim, &intensity), NC_NOERR);
        ASSERT_EQ(nc_def_var(nc, "scan_index", NC_INT, 1, &indexDim, &index), NC_NOERR);
        ASSERT_EQ(nc_def_var(nc, "scan_acquisition_time", NC_DOUBLE, 1, &scans, &time), NC_NOERR);
        ASSERT_EQ(nc_enddef(nc), NC_NOERR);
        const float values[4] = {100, 200, 300, 400};
        const int starts[2] = {0, 0};
        const double times[2] = {1, 2};
        ASSERT_EQ(nc_put_var_float(nc, mass, values), NC_NOERR);
        ASSERT_EQ(nc_put_var_float(nc, intensity, values), NC_NOERR);
        ASSERT_EQ(nc_put_var_int(nc, index, starts), NC_NOERR);
        ASSERT_EQ(nc_put_var_double(nc, time, times), NC_NOERR);
        ASSERT_EQ(nc_close(nc), NC_NOERR);
        ASSERT_LT(fs::file_size(path), 4096u) << c.name;

        const Load l = load(path);
        EXPECT_EQ(l.result, 0) << c.name;
        EXPECT_EQ(l.scans, 0u) << c.name;
        EXPECT_NE(l.err.find(c.message), std::string::npos) << c.name << ": " << l.err;
    }
}
