// ANDI/MS netCDF reader: fixtures written through the netCDF API by
// NetCdfWriter, and the real runs of the shared data folder checked against
// ncdump (Debian's netcdf-bin), an independent reader of the same files.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "NetCdfWriter.h"
#include "RunProgram.h"
#include "TestPaths.h"
#include "mzSample.h"

extern char** environ;

namespace {

// Five MS1 scans (the third empty) with m/z on a 0.01 grid, rt in minutes
SyntheticRun fiveScanRun(int polarity = 1) {
    // Scan i holds 3 + i points, except scan 2 with none: 3, 4, 0, 6 and 7, 20 in all. The second
    // point of scan 3 is m/z 110.03 with intensity 2003, so a value by itself tells which scan and
    // point it belongs to, and a shifted read shows up at once.
    SyntheticRun run;
    run.name = "five";
    for (int i = 0; i < 5; ++i) {
        SyntheticScan s;
        s.rt = 1.0f + 0.5f * i;
        s.polarity = polarity;
        if (i != 2) {
            for (int k = 0; k < 3 + i; ++k) {
                s.mz.push_back(100.0 + 10 * k + 0.01 * i);
                s.intensity.push_back(1000.0 * (k + 1) + i);
            }
        }
        run.scans.push_back(s);
    }
    return run;
}

// Keeps the return value and both output streams next to the sample, so that a test can check what
// was reported as well as what was loaded.
struct Loaded {
    std::unique_ptr<mzSample> sample;
    int result = 0;
    std::string err;
    std::string out;
};

Loaded load(const std::string& path) {
    Loaded l;
    l.sample = std::make_unique<mzSample>();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Calls the reader directly and not through loadSample, because the tests need its return
    // value and the scans it had read before a failure.
    l.result = l.sample->parseCDF(path.c_str(), 1);
    l.out = testing::internal::GetCapturedStdout();
    l.err = testing::internal::GetCapturedStderr();
    return l;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search goes on one character after each hit, so overlapping occurrences count too.
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(cdfReader, FiveScansThirdEmptyShortMassesNegative) {
    kelvratest::TempDir dir;
    NetCdfWriterOptions o;
    o.massType = NetCdfWriterOptions::Short;
    // m/z 110.03 is stored as the whole number 11003. The largest m/z of the run, 160.04, becomes
    // 16004 and so stays below the 16-bit limit of 32767.
    o.massScale = 0.01;
    o.writeFormatAttributes = false;
    o.pointCountFactor = 2.7;  // stale, as in real files
    const std::string path = dir.file("five.cdf").string();
    ASSERT_TRUE(NetCdfWriter(o).write(fiveScanRun(-1), path));

    Loaded l = load(path);
    EXPECT_EQ(l.result, 1);
    EXPECT_EQ(l.out, "");  // the summary goes to the error stream
    EXPECT_NE(l.err.find("Number of scans\t\t5"), std::string::npos) << l.err;
    ASSERT_EQ(l.sample->scans.size(), 5u);  // the empty scan neither ends the file nor disappears
    const SyntheticRun run = fiveScanRun(-1);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Scan* s = l.sample->scans[i];
        EXPECT_EQ(s->scannum, i);
        EXPECT_EQ(s->polarity, -1);
        EXPECT_EQ(s->mslevel, 1);
        EXPECT_TRUE(s->centroided);
        EXPECT_FLOAT_EQ(s->rt, run.scans[i].rt);  // minutes
        // The stored point counts are wrong in this file, so the sizes come out right only if the
        // reader goes by where each scan starts.
        ASSERT_EQ(s->mz.size(), run.scans[i].mz.size());
        for (std::size_t k = 0; k < s->mz.size(); ++k) {
            // A whole number times 0.01, narrowed to float, need not equal the original double,
            // hence the tolerance.
            EXPECT_NEAR(s->mz[k], run.scans[i].mz[k], 1e-4);
            EXPECT_FLOAT_EQ(s->intensity[k], run.scans[i].intensity[k]);
        }
    }
    EXPECT_TRUE(l.sample->scans[2]->mz.empty());
}

TEST(cdfReader, AttributeTable) {
    // A row names the options that differ from the writer's defaults and what every scan of the
    // loaded file must then carry. To cover another attribute, add a row; the loop below needs no
    // change.
    struct Case {
        const char* name;
        NetCdfWriterOptions options;
        int polarity;
        int mslevel;
        bool centroided;
    };
    std::vector<Case> cases;
    {
        Case c{"defaults", {}, 1, 1, true};
        cases.push_back(c);
    }
    {
        Case c{"no polarity attribute", {}, 1, 1, true};
        // Without the attribute the scans must still come out with polarity 1.
        c.options.writePolarity = false;
        cases.push_back(c);
    }
    {
        Case c{"selected ion detection", {}, 1, 2, true};
        c.options.scanFunction = "Selected Ion Detection";
        cases.push_back(c);
    }
    {
        Case c{"other function", {}, 1, 3, true};
        // A function the reader has no level for gives level 3, while a missing one, in the next
        // row, counts as level 1.
        c.options.scanFunction = "Other Function";
        cases.push_back(c);
    }
    {
        Case c{"no scan function, continuum", {}, 1, 1, false};
        c.options.scanFunction = "";
        c.options.experimentType = "Continuum Mass Spectrum";
        cases.push_back(c);
    }
    {
        Case c{"double masses, no scale attributes", {}, 1, 1, true};
        c.options.massType = NetCdfWriterOptions::Double;
        // With no scale attributes to read, the masses have to be taken as they stand.
        c.options.writeScaleAttributes = false;
        c.options.writeGlobalRanges = false;
        cases.push_back(c);
    }
    {
        Case c{"long intensities with scale and offset", {}, 1, 1, true};
        c.options.intensityType = NetCdfWriterOptions::Long;
        // With this scale and offset an intensity of 1000 is stored as 1980, since 1980 * 0.5 + 10
        // = 1000. Steps of 0.5 hold the whole-number intensities of the run exactly, so the sums
        // below can be compared closely.
        c.options.intensityScale = 0.5;
        c.options.intensityOffset = 10;
        c.options.writePointCount = false;
        c.options.unlimitedPoints = true;
        cases.push_back(c);
    }
    const SyntheticRun run = fiveScanRun();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelvratest::TempDir dir;
        const std::string path = dir.file("run.cdf").string();
        ASSERT_TRUE(NetCdfWriter(c.options).write(run, path));
        Loaded l = load(path);
        EXPECT_EQ(l.result, 1);
        ASSERT_EQ(l.sample->scans.size(), 5u);
        // The sums run over the whole file. An offset of 10 left out would shift them by 200 over
        // the 20 points, far outside the tolerance.
        double sum = 0, expected = 0;
        for (int i = 0; i < 5; ++i) {
            const Scan* s = l.sample->scans[i];
            EXPECT_EQ(s->polarity, c.polarity);
            EXPECT_EQ(s->mslevel, c.mslevel);
            EXPECT_EQ(s->centroided, c.centroided);
            ASSERT_EQ(s->mz.size(), run.scans[i].mz.size());
            for (std::size_t k = 0; k < s->mz.size(); ++k) {
                EXPECT_NEAR(s->mz[k], run.scans[i].mz[k], 1e-4);
                sum += s->intensity[k];
                expected += run.scans[i].intensity[k];
            }
        }
        EXPECT_NEAR(sum, expected, 1e-3);
        EXPECT_EQ(l.err.find("Negative mass"), std::string::npos);
    }
}

TEST(cdfReader, ScansLargerThanTheReadAheadBlock) {
    // Scans of 70000, 10 and 70000 points: blocks of 65536 points are read
    // ahead, so a scan may be larger than a block or start near its end
    SyntheticRun run;
    // The first scan needs 4464 points beyond one block, the second is tiny, and the third starts
    // at point 70010 and again reaches past the end of a block.
    const std::size_t sizes[] = {70000, 10, 70000};
    for (int i = 0; i < 3; ++i) {
        SyntheticScan s;
        s.rt = 1.0f + i;
        for (std::size_t k = 0; k < sizes[i]; ++k) {
            s.mz.push_back(100.0 + 0.01 * static_cast<double>(k));
            // The intensities of the three scans lie in separate ranges, 0 to 999, 1000 to 1999
            // and 2000 to 2999, so points taken from the wrong scan are noticed. A shift by a
            // whole thousand within a scan shows in the m/z, which keeps rising.
            s.intensity.push_back(static_cast<double>(k % 1000) + 1000.0 * i);
        }
        run.scans.push_back(s);
    }
    kelvratest::TempDir dir;
    const std::string path = dir.file("large.cdf").string();
    ASSERT_TRUE(NetCdfWriter().write(run, path));
    Loaded l = load(path);
    EXPECT_EQ(l.result, 1);
    ASSERT_EQ(l.sample->scans.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const Scan* s = l.sample->scans[i];
        ASSERT_EQ(s->mz.size(), sizes[i]);
        for (std::size_t k = 0; k < sizes[i]; ++k) {
            // Fatal on purpose of volume: one misplaced block would otherwise report up to 140010
            // failures.
            ASSERT_EQ(s->mz[k], static_cast<float>(run.scans[i].mz[k])) << i << " " << k;
            ASSERT_EQ(s->intensity[k], static_cast<float>(run.scans[i].intensity[k])) << i << " " << k;
        }
    }
}

TEST(cdfReader, ConcurrentLoadsOfSeveralFiles) {
    // The netCDF library is not thread-safe; the reader serialises its calls
    kelvratest::TempDir dir;
    const SyntheticRun run = fiveScanRun();
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir.file("run" + std::to_string(i) + ".cdf").string());
        ASSERT_TRUE(NetCdfWriter().write(run, paths.back()));
    }
    // Both vectors get their full size before any thread starts. Each thread then writes only to
    // its own element, so no lock is needed and nothing moves under a running thread.
    std::vector<std::unique_ptr<mzSample>> samples(paths.size());
    std::vector<int> results(paths.size(), -1);
    // The capture acts on the whole process, so it is opened before the threads start and closed
    // after the last has joined. For the same reason the threads cannot use load, which opens
    // captures of its own.
    testing::internal::CaptureStderr();
    {
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < paths.size(); ++t) {
            // The index is copied because the loop changes it while the threads run. Everything
            // else is taken by reference and outlives them, as they are joined before the block
            // ends.
            threads.emplace_back([&, t] {
                samples[t] = std::make_unique<mzSample>();
                // Repeating the load gives the threads more chances to overlap than a single short
                // read would.
                for (int repeat = 0; repeat < 5; ++repeat) {
                    samples[t] = std::make_unique<mzSample>();
                    results[t] = samples[t]->parseCDF(paths[t].c_str(), 0);
                }
            });
        }
        for (auto& th : threads) th.join();
    }
    testing::internal::GetCapturedStderr();
    for (std::size_t t = 0; t < paths.size(); ++t) {
        EXPECT_EQ(results[t], 1);
        ASSERT_EQ(samples[t]->scans.size(), 5u);
        // The last scan of the run has 3 + 4 points.
        EXPECT_EQ(samples[t]->scans[4]->mz.size(), 7u);
    }
}

TEST(cdfReader, FlagWarningOncePerScan) {
    kelvratest::TempDir dir;
    NetCdfWriterOptions o;
    o.flaggedScans = {1, 3};
    const std::string path = dir.file("flags.cdf").string();
    ASSERT_TRUE(NetCdfWriter(o).write(fiveScanRun(), path));
    Loaded l = load(path);
    EXPECT_EQ(l.result, 1);
    EXPECT_EQ(count(l.err, "Warning: There are flags in scan 1 (ignored)."), 1u);
    EXPECT_EQ(count(l.err, "Warning: There are flags in scan 3 (ignored)."), 1u);
    // Matches the start of the message for any scan, so the total of two shows that scans 0, 2 and
    // 4 gave no warning.
    EXPECT_EQ(count(l.err, "Warning: There are flags"), 2u);
    EXPECT_EQ(l.out, "");
}

TEST(cdfReader, DamagedScanIndexEndsTheReadCleanly) {
    kelvratest::TempDir dir;
    const std::string path = dir.file("damaged.cdf").string();
    ASSERT_TRUE(NetCdfWriter().write(fiveScanRun(), path));
    // Point scan 3 far beyond the stored points
    int ncid, varid;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &ncid), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(ncid, "scan_index", &varid), NC_NOERR);
    // This entry was 7, the 3 + 4 + 0 points of the scans before it. It serves both as the start
    // of scan 3 and as the end of scan 2.
    const std::size_t index = 3;
    const int huge = 2000000000;
    ASSERT_EQ(nc_put_var1_int(ncid, varid, &index, &huge), NC_NOERR);
    // Closing writes the change out, which must happen before the reader opens the same path.
    ASSERT_EQ(nc_close(ncid), NC_NOERR);

    Loaded l = load(path);
    // The direct call reports the failure but leaves the scans read so far in the sample; the
    // loadSample call further down must drop them.
    EXPECT_EQ(l.result, 0);
    // Scan 2 would end at the damaged index: it fails, the two before it stay
    EXPECT_EQ(l.sample->scans.size(), 2u);
    EXPECT_NE(l.err.find("readchro: ms_read_per_scan failed (scan 2)!"), std::string::npos) << l.err;

    // A load through loadSample keeps nothing of a run it could not read whole
    mzSample sample;
    testing::internal::CaptureStderr();
    sample.loadSample(path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sample.scans.empty());
    // The ranges must be reset along with the scans, or they would describe a run that is no
    // longer there.
    EXPECT_EQ(sample.maxMz, 0.0f);
    EXPECT_NE(sample.loadError.find("scan 2: scan_index"), std::string::npos) << sample.loadError;
    EXPECT_NE(err.find("parseCDF: " + path + ": scan 2: scan_index"), std::string::npos) << err;

    // The same sample then loads a good file as if it were new
    ASSERT_TRUE(NetCdfWriter().write(fiveScanRun(), path));
    testing::internal::CaptureStderr();
    sample.loadSample(path.c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sample.scans.size(), 5u);
    // The message of the failed load must not survive a good one, since callers could take it for
    // a failure of the new file.
    EXPECT_EQ(sample.loadError, "");
}

TEST(cdfReader, UnreadableFiles) {
    kelvratest::TempDir dir;
    Loaded missing = load(dir.file("absent.cdf").string());
    EXPECT_EQ(missing.result, 0);
    EXPECT_TRUE(missing.sample->scans.empty());
    EXPECT_NE(missing.err.find("open_cdf_ms: ms_open_read failed!"), std::string::npos);

    // A netCDF file without the MS variables
    const std::string path = dir.file("other.nc").string();
    int ncid, dim, var;
    // This is a valid netCDF file, so opening it succeeds and the failure comes one step later
    // than for the absent file, with a different message.
    ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER, &ncid), NC_NOERR);
    nc_def_dim(ncid, "x", 3, &dim);
    nc_def_var(ncid, "ordinate_values", NC_FLOAT, 1, &dim, &var);
    ASSERT_EQ(nc_close(ncid), NC_NOERR);
    Loaded other = load(path);
    EXPECT_EQ(other.result, 0);
    EXPECT_TRUE(other.sample->scans.empty());
    EXPECT_NE(other.err.find("open_cdf_ms: ms_read_global failed!"), std::string::npos);
}

TEST(cdfReader, ChromatogramFileFailsCleanly) {
    KELVRA_REQUIRE_SHARED_DATA();
    // Real counterpart of the small file above: it opens as netCDF but lacks the data of an MS
    // run, so the same message is expected.
    const auto path = kelvratest::sharedFile("cheminfo-gcms/agilent-hplc.cdf");
    ASSERT_FALSE(path.empty());
    mzSample sample;
    testing::internal::CaptureStderr();
    sample.loadSample(path.string().c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sample.scans.empty());
    EXPECT_NE(err.find("open_cdf_ms: ms_read_global failed!"), std::string::npos);
}

// ---- independent reading with ncdump ----

// Standard output of ncdump run with an argument vector (no shell); empty when
// it cannot be started or fails
std::string runNcdump(const std::vector<std::string>& args) {
    kelvratest::TempDir scratch;
    const kelvratest::ProcessResult r = kelvratest::runProgram("ncdump", args, scratch.path(), scratch.path());
    // A failed run and a run without output look the same to the caller. Either leads to an empty
    // map in ncdumpValues, and the size checks of the test then fail.
    return r.status == 0 ? r.out : std::string();
}

bool haveNcdump() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t p = 0;
    // Walks the colon-separated directories. For "/usr/bin:/bin" the pieces are 0 to 8 and 9 to
    // 13, and the next start, 14, is past the size of 13 and ends the loop. An empty piece is
    // skipped.
    while (p <= dirs.size()) {
        std::size_t q = dirs.find(':', p);
        if (q == std::string::npos) q = dirs.size();
        const std::string candidate = dirs.substr(p, q - p) + "/ncdump";
        if (q > p && access(candidate.c_str(), X_OK) == 0) return true;
        p = q + 1;
    }
    return false;
}

// The values of some variables as ncdump prints them ("name = v, v, ... ;")
std::map<std::string, std::vector<double>> ncdumpValues(const std::string& path, const std::string& vars) {
    std::map<std::string, std::vector<double>> result;
    // 9 digits for float and 17 for double are enough to recover the exact binary value from the
    // printed text.
    const std::string text = runNcdump({"-p", "9,17", "-v", vars, path});
    // The header comes first and also contains " = " for dimensions and attributes, so the search
    // for variables must not start before the data section.
    const std::size_t data = text.find("\ndata:\n");
    if (data == std::string::npos) return result;
    std::size_t p = data + 7;
    while (true) {
        const std::size_t eq = text.find(" = ", p);
        if (eq == std::string::npos) break;
        // The name starts after the last line break before the equals sign. The section marker
        // itself ends in a line break, so one is found for the first variable too.
        std::size_t nameStart = text.rfind('\n', eq);
        std::string name = text.substr(nameStart + 1, eq - nameStart - 1);
        name.erase(0, name.find_first_not_of(" \t"));
        const std::size_t end = text.find(';', eq);
        std::vector<double>& values = result[name];
        const char* s = text.c_str() + eq + 3;
        const char* e = text.c_str() + end;
        // Skips separators, then reads one number, until the semicolon is reached. Text that is
        // not a number, such as the underscore ncdump prints for a fill value, ends the list
        // early, and the size checks in the test then notice the missing values.
        while (s < e) {
            while (s < e && (*s == ' ' || *s == ',' || *s == '\n' || *s == '\t')) ++s;
            if (s >= e) break;
            double v = 0;
            auto r = std::from_chars(s, e, v);
            if (r.ec != std::errc()) break;
            values.push_back(v);
            s = r.ptr;
        }
        p = end + 1;
    }
    return result;
}

// The expected totals are fixed here so that a short ncdump result and an equally short load
// cannot agree with each other unnoticed.
struct RealFile {
    const char* path;
    std::size_t scans;
    std::size_t points;
};

TEST(cdfReader, RealRunsMatchNcdump) {
    KELVRA_REQUIRE_SHARED_DATA();
    if (!haveNcdump()) GTEST_SKIP() << "ncdump (netcdf-bin) is not installed";
    const RealFile files[] = {
        {"faahKO/ko15.CDF", 1278, 445769},          {"faahKO/ko16.CDF", 1278, 440794},
        {"faahKO/ko18.CDF", 1278, 442516},          {"faahKO/ko19.CDF", 1278, 444623},
        {"faahKO/ko21.CDF", 1278, 453257},          {"faahKO/ko22.CDF", 1278, 451578},
        {"faahKO/wt15.CDF", 1278, 445106},          {"faahKO/wt16.CDF", 1278, 450065},
        {"faahKO/wt18.CDF", 1278, 444570},          {"faahKO/wt19.CDF", 1278, 443433},
        {"faahKO/wt21.CDF", 1278, 449852},          {"faahKO/wt22.CDF", 1278, 452332},
        {"cheminfo-gcms/advion-expression.cdf", 60, 199393},
        {"cheminfo-gcms/agilent-gcms.cdf", 6401, 157201},
    };
    for (const RealFile& f : files) {
        SCOPED_TRACE(f.path);
        const auto path = kelvratest::sharedFile(f.path);
        ASSERT_FALSE(path.empty());
        // Not const, because the lookups below use operator[], which adds an empty vector for a
        // name ncdump did not print. Such a vector then fails the size check before anything is
        // indexed.
        auto ref = ncdumpValues(path.string(), "scan_index,scan_acquisition_time,intensity_values,mass_values");
        const std::vector<double>& index = ref["scan_index"];
        const std::vector<double>& times = ref["scan_acquisition_time"];
        const std::vector<double>& inten = ref["intensity_values"];
        const std::vector<double>& mass = ref["mass_values"];
        ASSERT_EQ(index.size(), f.scans);
        ASSERT_EQ(inten.size(), f.points);
        ASSERT_EQ(mass.size(), f.points);

        mzSample sample;
        testing::internal::CaptureStderr();
        sample.loadSample(path.string().c_str());
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(sample.scans.size(), f.scans);

        // Per scan: the point count from scan_index, rt in minutes, the
        // intensity sum and the m/z of the first and last point
        std::size_t total = 0;
        for (std::size_t i = 0; i < f.scans; ++i) {
            const Scan* s = sample.scans[i];
            const std::size_t first = static_cast<std::size_t>(index[i]);
            // A scan ends where the next one starts; the last has no successor and ends at the
            // total number of points.
            const std::size_t end = i + 1 < f.scans ? static_cast<std::size_t>(index[i + 1]) : f.points;
            ASSERT_EQ(s->mz.size(), end - first) << "scan " << i;
            ASSERT_FLOAT_EQ(s->rt, static_cast<float>(times[i] / 60.0)) << "scan " << i;
            double ours = 0, theirs = 0;
            for (std::size_t k = 0; k < s->intensity.size(); ++k) ours += s->intensity[k];
            // The sample stores floats, so each reference value is narrowed before it is added.
            // Summing the doubles would compare different numbers.
            for (std::size_t k = first; k < end; ++k) theirs += static_cast<float>(inten[k]);
            // The tolerance is relative, but never below 1e-9, so that an empty scan with sum 0
            // still has a usable limit.
            ASSERT_NEAR(ours, theirs, 1e-9 * std::max(1.0, theirs)) << "scan " << i;
            // An empty scan has no first or last point to look at.
            if (end > first) {
                ASSERT_FLOAT_EQ(s->mz.front(), static_cast<float>(mass[first])) << "scan " << i;
                ASSERT_FLOAT_EQ(s->mz.back(), static_cast<float>(mass[end - 1])) << "scan " << i;
            }
            total += s->mz.size();
        }
        EXPECT_EQ(total, f.points);
        // The first and last times can stand for the smallest and largest because the scans of
        // these runs are stored in rising time.
        EXPECT_FLOAT_EQ(sample.minRt, static_cast<float>(times.front() / 60.0));
        EXPECT_FLOAT_EQ(sample.maxRt, static_cast<float>(times.back() / 60.0));
    }
}

// The points of a file as the netCDF library reads them, scaled as the
// reader scales them: m/z and intensity of every stored point, in file order
struct LibraryPoints {
    std::vector<float> mz, intensity;
};

bool libraryPoints(const std::string& path, LibraryPoints& out) {
    int ncid = -1;
    if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return false;
    // Reads one variable and its scaling. A missing attribute leaves its scaling neutral, factor 1
    // or offset 0, and is not an error, whereas a missing variable is.
    auto values = [&](const char* name, double& factor, double& offset, std::vector<double>& v) {
        int varid = -1, dim = -1;
        std::size_t n = 0;
        if (nc_inq_varid(ncid, name, &varid) != NC_NOERR || nc_inq_vardimid(ncid, varid, &dim) != NC_NOERR ||
            nc_inq_dimlen(ncid, dim, &n) != NC_NOERR)
            return false;
        if (nc_get_att_double(ncid, varid, "scale_factor", &factor) != NC_NOERR) factor = 1;
        if (nc_get_att_double(ncid, varid, "add_offset", &offset) != NC_NOERR) offset = 0;
        v.resize(n);
        // The library converts any stored number type to double, so one call serves short, long,
        // float and double arrays. An empty array is not read at all.
        return n == 0 || nc_get_var_double(ncid, varid, v.data()) == NC_NOERR;
    };
    double massFactor = 1, massOffset = 0, intensityFactor = 1, intensityOffset = 0;
    std::vector<double> mass, intensity;
    const bool ok = values("mass_values", massFactor, massOffset, mass) &&
                    values("intensity_values", intensityFactor, intensityOffset, intensity);
    // Closed before the result is looked at, so the file is released on failure as well.
    nc_close(ncid);
    if (!ok) return false;
    out.mz.clear();
    out.intensity.clear();
    // The arithmetic is done in double and rounded to float once at the end. Since the comparison
    // is on bits, another order of steps could fail in the last digit.
    for (double m : mass) out.mz.push_back(static_cast<float>(m * massFactor));
    for (double v : intensity) out.intensity.push_back(static_cast<float>(v * intensityFactor + intensityOffset));
    return true;
}

// The loaded sample's points, scan after scan, equal the library's bit for bit
void expectLibraryPoints(const mzSample& sample, const LibraryPoints& ref) {
    std::size_t at = 0;
    for (const Scan* s : sample.scans) {
        // Checked before the inner loop, which would otherwise index past the end of the
        // reference.
        ASSERT_LE(at + s->mz.size(), ref.mz.size());
        for (std::size_t k = 0; k < s->mz.size(); ++k, ++at) {
            // Comparing memory is stricter than ==, which treats 0.0 and -0.0 as equal, and it
            // accepts identical NaN patterns, which == never does.
            ASSERT_EQ(std::memcmp(&s->mz[k], &ref.mz[at], sizeof(float)), 0) << "point " << at;
            ASSERT_EQ(std::memcmp(&s->intensity[k], &ref.intensity[at], sizeof(float)), 0) << "point " << at;
        }
    }
    // Catches a sample that stops early: its points could all match and still not be the whole
    // file.
    EXPECT_EQ(at, ref.mz.size());
}

TEST(cdfReader, PointArraysOfEveryTypeAndLayoutAsTheLibraryReadsThem) {
    // Values with many significant digits, negative intensities included,
    // over several read-ahead blocks
    SyntheticRun run;
    // Four scans of 30000 points make 120000. The first block boundary, point 65536, falls inside
    // scan 2, which covers points 60000 to 89999.
    for (int i = 0; i < 4; ++i) {
        SyntheticScan s;
        s.rt = 1.0f + 0.37f * i;
        for (int k = 0; k < 30000; ++k) {
            s.mz.push_back(80.0 + 0.0137 * k + 1e-5 * i);
            s.intensity.push_back(1234.5678 * std::sin(0.01 * k + i) * (k % 7 + 1));
        }
        run.scans.push_back(s);
    }
    using T = NetCdfWriterOptions;
    struct Case {
        T::Type mass, intensity;
        double massScale, intensityScale, intensityOffset;
    };
    // The scales keep the integer types in range. The largest m/z, about 491, is 9820 in steps of
    // 0.05, and the largest intensity, about 8642, is some 17290 in steps of 0.5, both below
    // 32767.
    const Case cases[] = {
        {T::Float, T::Float, 1, 1, 0},        {T::Double, T::Double, 1, 1, 0},
        {T::Short, T::Long, 0.05, 0.001, 7},  {T::Long, T::Short, 1e-6, 0.5, -3},
        {T::Double, T::Float, 1, 1, 0.25},    {T::Float, T::Double, 1, 1, 0},
    };
    kelvratest::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        // Each type combination is written twice, with the points on a fixed and on an unlimited
        // dimension, because the classic netCDF format stores records differently from a fixed
        // array.
        for (bool record : {false, true}) {
            SCOPED_TRACE("case " + std::to_string(n) + (record ? " record" : " fixed"));
            NetCdfWriterOptions o;
            o.massType = c.mass;
            o.intensityType = c.intensity;
            o.massScale = c.massScale;
            o.intensityScale = c.intensityScale;
            o.intensityOffset = c.intensityOffset;
            o.unlimitedPoints = record;
            // The counter moves on only here, after the trace has used it, so the trace and the
            // file name carry the same number and each of the 12 files has its own name.
            const std::string path = dir.file("types" + std::to_string(n++) + ".cdf").string();
            ASSERT_TRUE(NetCdfWriter(o).write(run, path));
            LibraryPoints ref;
            // The reference is read back from the file and not taken from the run, since storing
            // values as scaled integers rounds them and the run would no longer match to the bit.
            ASSERT_TRUE(libraryPoints(path, ref));
            Loaded l = load(path);
            ASSERT_EQ(l.result, 1) << l.err;
            ASSERT_EQ(l.sample->scans.size(), 4u);
            expectLibraryPoints(*l.sample, ref);
        }
    }
}

TEST(cdfReader, RealRunsBitForBitAsTheLibraryReadsThem) {
    KELVRA_REQUIRE_SHARED_DATA();
    // Compares every point of these runs, where the ncdump test compares sums and end points per
    // scan, and needs nothing but the netCDF library.
    for (const char* name : {"faahKO/ko15.CDF", "faahKO/wt22.CDF", "cheminfo-gcms/agilent-gcms.cdf",
                             "cheminfo-gcms/advion-expression.cdf"}) {
        SCOPED_TRACE(name);
        const std::string path = kelvratest::sharedFile(name).string();
        LibraryPoints ref;
        ASSERT_TRUE(libraryPoints(path, ref));
        mzSample sample;
        testing::internal::CaptureStderr();
        sample.loadSample(path.c_str());
        testing::internal::GetCapturedStderr();
        ASSERT_FALSE(sample.scans.empty());
        expectLibraryPoints(sample, ref);
    }
}

TEST(cdfReader, FaahKoFiguresWithoutNcdump) {
    // The same figures for one run, fixed, so the check holds where ncdump is absent
    KELVRA_REQUIRE_SHARED_DATA();
    const auto path = kelvratest::sharedFile("faahKO/ko15.CDF");
    ASSERT_FALSE(path.empty());
    mzSample sample;
    testing::internal::CaptureStderr();
    sample.loadSample(path.string().c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(sample.scans.size(), 1278u);
    std::size_t points = 0;
    for (const Scan* s : sample.scans) {
        points += s->mz.size();
        EXPECT_EQ(s->polarity, 1);
        EXPECT_EQ(s->mslevel, 1);
    }
    EXPECT_EQ(points, 445769u);
    EXPECT_EQ(sample.scans.front()->mz.size(), 429u);  // point_count says 1140
    // The file gives seconds and the sample minutes: 2501.38 s is about 41.69 min.
    EXPECT_NEAR(sample.minRt, 2501.38 / 60, 1e-3);
    EXPECT_NEAR(sample.maxRt, 4499.82 / 60, 1e-3);
    EXPECT_NEAR(sample.minMz, 200.0, 1e-3);
    EXPECT_NEAR(sample.maxMz, 600.0, 1e-3);
    // The wrong counts are reported as one total for the file, here covering every scan, while the
    // sizes above still follow scan_index.
    EXPECT_NE(err.find("point_count disagrees with scan_index in 1278 scans"), std::string::npos) << err;
}

}  // namespace
