// The netCDF library under the ANDI/MS reader, loaded at the first netCDF
// read: what a run looks like when it cannot be loaded, and the loading from
// several threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "AndiMSLibrary.h"
#include "MzXmlWriter.h"
#include "NetCdfWriter.h"
#include "SampleLoads.h"
#include "TestPaths.h"
#include "mzSample.h"

using kelvratest::LoadedRun;
using kelvratest::loadRun;

namespace {

SyntheticRun threeScanRun() {
    SyntheticRun run;
    run.name = "three";
    for (int i = 0; i < 3; ++i) {
        SyntheticScan s;
        s.rt = 1.0f + 0.5f * i;
        s.mz = {100.0, 150.0 + i};
        s.intensity = {1000.0, 2000.0 + i};
        run.scans.push_back(s);
    }
    return run;
}

}  // namespace

// A library that cannot be had fails each netCDF run with its reason on the
// error stream and leaves the sample empty; the other formats do not need it,
// and a name further down the list serves when the first is missing.
TEST(AndiMSLibrary, LibraryThatCannotBeLoaded) {
    kelvratest::TempDir dir;
    const std::string cdf = dir.file("three.cdf").string();
    const std::string mzxml = dir.file("three.mzXML").string();
    ASSERT_TRUE(NetCdfWriter().write(threeScanRun(), cdf));
    ASSERT_TRUE(MzXmlWriter().write(threeScanRun(), mzxml));

    struct Case {
        std::vector<std::string> names;
        std::string error;  // start of the reason; empty: the run reads
    };
    const Case cases[] = {
        {{"libkelvra-absent-netcdf.so.0"},
         "cannot read netCDF runs: libkelvra-absent-netcdf.so.0 not found (libkelvra-absent-netcdf.so.0: "},
        {{"libkelvra-absent-netcdf.so.0", "libkelvra-absent-netcdf.so"},
         "cannot read netCDF runs: libkelvra-absent-netcdf.so.0 not found (libkelvra-absent-netcdf.so.0: "},
        // A shared library that is no netCDF library
        {{"libz.so.1"}, "cannot read netCDF runs: libz.so.1 has no nc_open ("},
        {{"libkelvra-absent-netcdf.so.0", "libnetcdf.so.19"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.front() + " of " + std::to_string(c.names.size()));
        NetCdfLibrary library(c.names);
        NetCdfLibraryOverride use(library);
        for (int attempt = 0; attempt < 2; ++attempt) {  // the second finds the first's outcome
            SCOPED_TRACE(attempt);
            const LoadedRun l = loadRun(cdf);
            if (c.error.empty()) {
                EXPECT_EQ(l.scans, 3u) << l.err;
                EXPECT_EQ(l.loadError, "");
                continue;
            }
            EXPECT_EQ(l.scans, 0u);
            EXPECT_EQ(l.loadError.rfind(c.error, 0), 0u) << l.loadError;
            EXPECT_NE(l.err.find(cdf + ": " + l.loadError), std::string::npos) << l.err;
            if (c.names.size() > 1) {  // every name tried is in the reason
                EXPECT_NE(l.loadError.find("; libkelvra-absent-netcdf.so: "), std::string::npos) << l.loadError;
            }
        }
        const LoadedRun other = loadRun(mzxml);
        EXPECT_EQ(other.scans, 3u);
        EXPECT_EQ(other.err.find("netCDF"), std::string::npos) << other.err;
    }
    // The installed library again, once the override is gone
    EXPECT_EQ(loadRun(cdf).scans, 3u);
}

// Threads that need the library at once wait for the one loading it and get
// the same functions
TEST(AndiMSLibrary, LoadedOnceForThreadsAtOnce) {
    for (int round = 0; round < 4; ++round) {
        NetCdfLibrary library({"libnetcdf.so.19"});
        std::vector<const NetCdfFunctions*> got(4, nullptr);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < got.size(); ++t)
            threads.emplace_back([&library, &got, t] { got[t] = library.functions(); });
        for (std::thread& t : threads) t.join();
        ASSERT_NE(got[0], nullptr);
        for (const NetCdfFunctions* f : got) EXPECT_EQ(f, got[0]);
        EXPECT_NE(got[0]->nc_open, nullptr);
        EXPECT_NE(got[0]->nc_get_vara_double, nullptr);
    }
}
