// The trovix program maps the netCDF library (and the forty-odd libraries
// behind it) only when it reads a netCDF run: the dynamic loader's own
// account of what the program loaded, for a run of mzXML files and for one
// with a netCDF file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MzXmlWriter.h"
#include "NetCdfWriter.h"
#include "RunTrovix.h"
#include "SyntheticRun.h"
#include "TestPaths.h"

namespace {

namespace fs = std::filesystem;
using trovixtest::ProcessResult;

// What the dynamic loader wrote (LD_DEBUG=files) while trovix ran with args
struct Traced {
    ProcessResult run;
    std::string loader;
};

Traced tracedTrovix(const std::vector<std::string>& args, const kelvratest::TempDir& work) {
    kelvratest::TempDir scratch, trace;
    std::vector<std::string> command = {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (trace.path() / "ld").string(),
                                        trovixtest::trovixPath().string()};
    command.insert(command.end(), args.begin(), args.end());
    Traced t;
    t.run = kelvratest::runProgram("env", command, work.path(), scratch.path());
    for (const fs::directory_entry& e : fs::directory_iterator(trace.path()))
        t.loader += kelvratest::readFile(e.path());
    return t;
}

}  // namespace

TEST(TrovixNetCdfLibrary, NotLinked) {
    kelvratest::TempDir work, scratch;
    const ProcessResult r = kelvratest::runProgram(
        "env", {"LD_TRACE_LOADED_OBJECTS=1", trovixtest::trovixPath().string()}, work.path(), scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("libc.so"), std::string::npos) << r.out;  // the list is there
    EXPECT_EQ(r.out.find("libnetcdf"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("libhdf5"), std::string::npos) << r.out;
}

TEST(TrovixNetCdfLibrary, LoadedOnlyForANetCdfRun) {
    kelvratest::TempDir data, work;
    SyntheticRunOptions options;
    options.seed = 5;
    const SyntheticRun run = generateSyntheticRun(options);
    const std::string a = data.file("a.mzXML").string(), b = data.file("b.mzXML").string();
    const std::string cdf = data.file("c.cdf").string();
    ASSERT_TRUE(MzXmlWriter().write(run, a));
    ASSERT_TRUE(MzXmlWriter().write(run, b));
    ASSERT_TRUE(NetCdfWriter().write(run, cdf));

    const Traced mzxml = tracedTrovix({"-o", "mzxml", a, b}, work);
    ASSERT_EQ(mzxml.run.status, 0) << mzxml.run.err;
    EXPECT_NE(mzxml.run.err.find("loadSamples done: loaded 2 samples"), std::string::npos) << mzxml.run.err;
    EXPECT_NE(mzxml.loader.find("file=libc.so"), std::string::npos) << mzxml.loader;  // the trace is there
    EXPECT_EQ(mzxml.loader.find("libnetcdf"), std::string::npos) << mzxml.loader;

    const Traced mixed = tracedTrovix({"-o", "mixed", a, cdf}, work);
    ASSERT_EQ(mixed.run.status, 0) << mixed.run.err;
    EXPECT_NE(mixed.run.err.find("loadSamples done: loaded 2 samples"), std::string::npos) << mixed.run.err;
    EXPECT_NE(mixed.loader.find("file=libnetcdf.so.19"), std::string::npos) << mixed.loader;
}
