// The core's diagnostics sink: the error stream by default, a stream of the
// caller's for a scope or a load, per thread, and held text that formats as
// the stream it was made from.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Diagnostics.h"
#include "Peak.h"
#include "TestPaths.h"
#include "mzSample.h"

namespace fs = std::filesystem;

namespace {

TEST(Diagnostics, WithoutAScopeMessagesReachTheErrorStream) {
    testing::internal::CaptureStderr();
    mzSample empty;
    EXPECT_EQ(empty.getScan(3), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning bad scan number 3\n");
}

TEST(Diagnostics, ScopesNestAndGiveTheSinkBack) {
    std::ostringstream outer, inner;
    testing::internal::CaptureStderr();
    {
        DiagnosticsScope a(outer);
        diagnostics() << "one ";
        {
            DiagnosticsScope b(inner);
            diagnostics() << "two ";
        }
        diagnostics() << "three";
    }
    diagnostics() << "four\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "four\n");
    EXPECT_EQ(outer.str(), "one three");
    EXPECT_EQ(inner.str(), "two ");
}

// A sink bound on one thread is that thread's only: another thread that binds
// none writes to the error stream, one that binds its own writes there
TEST(Diagnostics, ScopeBelongsToItsThread) {
    std::ostringstream mine, theirs;
    testing::internal::CaptureStderr();
    {
        DiagnosticsScope scope(mine);
        std::thread unbound([] { diagnostics() << "unbound thread\n"; });
        unbound.join();
        std::thread bound([&] {
            DiagnosticsScope own(theirs);
            diagnostics() << "bound thread\n";
        });
        bound.join();
        diagnostics() << "calling thread\n";
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unbound thread\n");
    EXPECT_EQ(mine.str(), "calling thread\n");
    EXPECT_EQ(theirs.str(), "bound thread\n");
}

// Every reader's messages reach the stream given to loadSample, and nothing
// reaches the error stream
TEST(Diagnostics, ReadersWriteToTheSinkGiven) {
    kelvratest::TempDir dir;
    kelvratest::writeFile(dir.file("garbage.mzData"), "this is no mzData file");
    kelvratest::writeFile(dir.file("blank_run.mzcsv"),
                          "scan,rt,mz,intensity,mslevel\n1,30,200.5,10,1\n1,30,100.5,20,1\n");
    struct Case {
        fs::path path;
        std::vector<std::string> texts;  // in this order in the sink
    };
    std::vector<Case> cases = {
        {dir.file("missing.mzXML"), {"Failed to load " + dir.file("missing.mzXML").string() + ": No such file"}},
        {dir.file("garbage.mzData"),
         {"Failed to load " + dir.file("garbage.mzData").string() + ": No document element found at offset"}},
        {dir.file("blank_run.mzcsv"),
         {"Loading " + dir.file("blank_run.mzcsv").string() + "\n",
          "parseMzCSV: scan 0 m/z values not ascending; sorted\n", "calculateMzRtRange() rt=0.5-0.5 mz=100.5-200.5\n",
          "Found Blank: " + dir.file("blank_run.mzcsv").string() + "\n"}},
    };
    const fs::path mzxml = kelvratest::sharedFile("pyteomics/test.mzXML");
    const fs::path cdf = kelvratest::sharedFile("faahKO/ko15.CDF");
    const fs::path notAndi = kelvratest::sharedFile("cheminfo-gcms/agilent-hplc.cdf");
    if (!mzxml.empty())
        cases.push_back({mzxml, {"enumerateSRMScans: 1\ncalculateMzRtRange() rt=5.8905-5.94467 mz=223.089-1795.56\n"}});
    if (!cdf.empty())
        // The netCDF reader's summary (once written with the C library's stderr) comes first
        cases.push_back({cdf,
                         {"Centroid\n\n-- Instrument Information --\nNumber_inst_comp\t1\n\n-- Raw Data Information --"
                          "\nNumber of scans\t\t1278\nMass Range\t\t190.00 > 1210.00\n",
                          "parseCDF: " + cdf.string() + ": point_count disagrees with scan_index in 1278 scans",
                          "calculateMzRtRange() rt="}});
    if (!notAndi.empty())
        cases.push_back({notAndi,
                         {"\nopen_cdf_ms: ms_read_global failed!\nparseCDF: " + notAndi.string() +
                          ": no scan_number dimension (not an ANDI/MS file)\n"}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::ostringstream sink;
        testing::internal::CaptureStderr();
        mzSample sample;
        sample.loadSample(c.path.c_str(), sink);
        // The sink was the load's only: later messages go where they went before
        sample.getScan(-1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning bad scan number -1\n");
        const std::string text = sink.str();
        std::size_t from = 0;
        for (const std::string& expected : c.texts) {
            const std::size_t at = text.find(expected, from);
            EXPECT_NE(at, std::string::npos) << "missing or out of order: " << expected << "\nin:\n" << text;
            if (at != std::string::npos) from = at + expected.size();
        }
    }
}

// Held text formats numbers as the stream it was copied from and flushes no
// other stream; writing it out empties it
TEST(Diagnostics, HeldTextFormatsLikeItsStream) {
    std::ostringstream run;
    run.precision(2);
    run << std::fixed;
    HeldDiagnostics held(run);
    EXPECT_EQ(held.stream().tie(), nullptr);
    held.stream() << 3.14159 << ' ' << 100.0f;
    EXPECT_EQ(held.str(), "3.14 100.00");
    run << "before ";
    held.writeTo(run);
    held.writeTo(run);
    EXPECT_EQ(run.str(), "before 3.14 100.00");
    EXPECT_EQ(held.str(), "");

    // Made from the error stream, whose tie is the standard output
    HeldDiagnostics fromErr(std::cerr);
    EXPECT_EQ(fromErr.stream().tie(), nullptr);
    EXPECT_EQ(fromErr.stream().precision(), std::cerr.precision());
}

struct Fragile {
    bool fail;
    int* deleted;
    ~Fragile() noexcept(false) {
        ++*deleted;
        if (fail) throw std::runtime_error("destruction failed");
    }
};

// A destruction that fails is reported with the fixed text and the rest of
// the elements are still deleted
TEST(Diagnostics, DeleteAllReportsAFailedDestruction) {
    int deleted = 0;
    std::vector<Fragile*> v = {new Fragile{false, &deleted}, nullptr, new Fragile{true, &deleted},
                               new Fragile{false, &deleted}};
    std::ostringstream sink;
    {
        DiagnosticsScope scope(sink);
        delete_all(v);
    }
    EXPECT_EQ(sink.str(), "delete_all() sigfaulting.. ");
    EXPECT_EQ(deleted, 3);
    EXPECT_TRUE(v.empty());
}

}  // namespace
