#include "RunTrovix.h"
#include "TestPaths.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <fstream>
#include <set>

namespace {

using trovixtest::ProcessResult;

using trovixtest::faahKoFiles;

// Strong features present in all twelve runs (the data set's own published
// feature table): m/z and retention time in minutes.
struct Feature {
    const char* id;
    double mz;
    double rt;
};
const Feature kStrongFeatures[] = {
    {"F508", 508.2, 58.8}, {"F522", 522.2, 56.5}, {"F343", 343.0, 44.7},
    {"F530", 530.2, 55.9}, {"F502", 502.1, 52.75}, {"F360", 360.0, 44.8},
};

// True when, for every sample name, a peak lies within 0.15 m/z of the
// feature's m/z and 1 minute of its rt (the runs drift by up to about half a
// minute): all in one top-level group, or, given a compound id, in any of the
// groups linked to that compound. The runs record m/z on a 0.1 grid and an
// ion's apex may fall on either grid value beside its mass.
bool foundInEverySample(const pugi::xml_document& doc, const std::vector<std::string>& samples, const Feature& f,
                        const char* compoundId = nullptr) {
    std::set<std::string> seen;
    for (pugi::xml_node g : doc.child("Trovix").child("PeakGroups").children("PeakGroup")) {
        if (compoundId && std::string(g.attribute("compoundId").value()) != compoundId) continue;
        if (!compoundId) seen.clear();
        for (pugi::xml_node p : g.children("Peak")) {
            const double mz = p.attribute("peakMz").as_double();
            const double rt = p.attribute("rt").as_double();
            if (std::fabs(mz - f.mz) < 0.15 && std::fabs(rt - f.rt) < 1.0)
                seen.insert(p.attribute("sample").value());
        }
        if (seen.size() == samples.size()) return true;
    }
    return false;
}

std::vector<std::string> sampleNames(const pugi::xml_document& doc) {
    std::vector<std::string> names;
    for (pugi::xml_node s : doc.child("Trovix").child("samples").children("sample"))
        names.push_back(s.attribute("sampleName").value());
    return names;
}

const std::vector<std::string> kExpectedNames = {"ko15.CDF", "ko16.CDF", "ko18.CDF", "ko19.CDF",
                                                 "ko21.CDF", "ko22.CDF", "wt15.CDF", "wt16.CDF",
                                                 "wt18.CDF", "wt19.CDF", "wt21.CDF", "wt22.CDF"};

TEST(TrovixRealData, AllSlicesOfTheFaahKoSet) {
    KELVRA_REQUIRE_SHARED_DATA();
    kelvratest::TempDir work, scratch;
    std::vector<std::string> args = {"-m", (kelvratest::projectData() / "default.model").string(), "-o", "first"};
    for (const auto& f : faahKoFiles()) args.push_back(f);
    ProcessResult r = trovixtest::runTrovix(args, work.path(), scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    pugi::xml_document doc;
    const auto report = work.path() / "first" / "allslices.mzPeaks";
    ASSERT_TRUE(doc.load_file(report.c_str()));
    EXPECT_EQ(sampleNames(doc), kExpectedNames);
    for (const Feature& f : kStrongFeatures) EXPECT_TRUE(foundInEverySample(doc, kExpectedNames, f)) << f.id;

    args[3] = "second";
    ProcessResult again = trovixtest::runTrovix(args, work.path(), scratch.path());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(trovixtest::slurp(work.path() / "second" / "allslices.mzPeaks"), trovixtest::slurp(report));
}

TEST(TrovixRealData, CompoundListOnTheFaahKoSet) {
    KELVRA_REQUIRE_SHARED_DATA();
    kelvratest::TempDir work, scratch;
    const auto list = work.file("features.csv");
    {
        std::ofstream out(list);
        out << "id,name,mz,rt\n";
        for (const Feature& f : kStrongFeatures) out << f.id << ",feature " << f.mz << "," << f.mz << "," << f.rt << "\n";
    }
    std::vector<std::string> args = {"-m", (kelvratest::projectData() / "default.model").string(), "-d",
                                      list.string(), "-o", "out"};
    for (const auto& f : faahKoFiles()) args.push_back(f);
    ProcessResult r = trovixtest::runTrovix(args, work.path(), scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_FALSE(std::filesystem::exists(work.path() / "out" / "allslices.mzPeaks"));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((work.path() / "out" / "compounds.mzPeaks").c_str()));
    EXPECT_EQ(sampleNames(doc), kExpectedNames);
    for (const Feature& f : kStrongFeatures) EXPECT_TRUE(foundInEverySample(doc, kExpectedNames, f, f.id)) << f.id;
}

// One bad file cannot end a batch: two good runs with every kind of hostile
// input between them (cut files, garbage, an empty file, a folder named like
// a run, a missing file, a tiny netCDF file whose header claims four billion
// points) give a report of the two runs, and every bad file is dropped with
// a message naming it and the reason; on one loading thread and on several.
TEST(TrovixRealData, HostileFilesBetweenTwoGoodRunsAreDroppedByName) {
    KELVRA_REQUIRE_SHARED_DATA();
    kelvratest::TempDir bad;
    const std::string mzxml = kelvratest::readFile(kelvratest::sharedFile("mzmine/DOM_b.mzXML"));
    const std::string cdf = kelvratest::readFile(kelvratest::sharedFile("faahKO/ko16.CDF"));
    ASSERT_GT(mzxml.size(), 10000u);
    ASSERT_GT(cdf.size(), 10000u);
    kelvratest::writeFile(bad.file("cut.mzXML"), mzxml.substr(0, mzxml.size() / 2));
    kelvratest::writeFile(bad.file("cut.cdf"), cdf.substr(0, cdf.size() * 6 / 10));
    kelvratest::writeFile(bad.file("garbage.mzData"), "this is no mzData file\n\x01\x02\x03");
    kelvratest::writeFile(bad.file("garbage.mzCSV"), std::string("\x7f\x45LF\x02\x01junk,junk\nmore junk\n"));
    kelvratest::writeFile(bad.file("empty.mzXML"), "");
    std::filesystem::create_directory(bad.file("x.mzXML"));
    const std::string header = kelvratest::readFile(kelvratest::projectData().parent_path() / "tests" / "fuzz" /
                                                    "regressions" / "fuzz_netcdf" / "oom-record-count-all-ones-1.cdf");
    ASSERT_FALSE(header.empty());
    kelvratest::writeFile(bad.file("four-billion-points.cdf"), header);
    const std::vector<std::string> badFiles = {
        bad.file("cut.mzXML").string(),     bad.file("cut.cdf").string(),     bad.file("garbage.mzData").string(),
        bad.file("garbage.mzCSV").string(), bad.file("empty.mzXML").string(), bad.file("x.mzXML").string(),
        bad.file("missing.mzXML").string(), bad.file("four-billion-points.cdf").string()};

    std::vector<std::string> args = {"-m", (kelvratest::projectData() / "default.model").string(), "-o", "out"};
    args.push_back(faahKoFiles()[0]);
    args.insert(args.end(), badFiles.begin(), badFiles.end());
    args.push_back(faahKoFiles()[6]);
    for (const char* threads : {"1", "4"}) {
        kelvratest::TempDir work, scratch;
        ProcessResult r;
        {
            trovixtest::ThreadsVariable variable(threads);
            r = trovixtest::runTrovix(args, work.path(), scratch.path());
        }
        ASSERT_EQ(r.status, 0) << threads << " threads: " << r.err;
        EXPECT_NE(r.err.find("loadSamples done: loaded 2 samples"), std::string::npos) << r.err;
        for (const std::string& file : badFiles) {
            const std::string dropped = "Dropped " + file + ": ";
            const std::size_t at = r.err.find(dropped);
            ASSERT_NE(at, std::string::npos) << threads << " threads: " << file << "\n" << r.err;
            EXPECT_EQ(r.err.find(dropped, at + 1), std::string::npos) << "one message for " << file;
            EXPECT_NE(r.err[at + dropped.size()], '\n') << "a reason for " << file;
        }
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((work.path() / "out" / "allslices.mzPeaks").c_str())) << threads << " threads";
        EXPECT_EQ(sampleNames(doc), (std::vector<std::string>{"ko15.CDF", "wt15.CDF"})) << threads << " threads";
        EXPECT_GT(std::distance(doc.child("Trovix").child("PeakGroups").children("PeakGroup").begin(),
                                doc.child("Trovix").child("PeakGroups").children("PeakGroup").end()),
                  0);
    }
}

}  // namespace
