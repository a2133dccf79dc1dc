/*
 * Runs trovix as a separate process on small generated inputs and judges it by its exit status,
 * the text of its error stream and the XML report it leaves. The fixture writes two mzXML runs
 * once for the whole suite, and the tests share them read-only, while each test gets its own
 * working folder for lists, models and reports. A test builds its arguments, usually with the
 * shared runs appended, starts the program, then loads the report and reduces its groups to mean
 * m/z and rt. These are compared with the compounds the input was generated from, so the expected
 * values never come from trovix itself.
 */
#include "MzXmlWriter.h"
#include "RunTrovix.h"
#include "SyntheticRun.h"
#include "TestPaths.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <fstream>
#include <map>

namespace {

using trovixtest::ProcessResult;
using trovixtest::runTrovix;
using trovixtest::slurp;
using kelvratest::writeFile;
namespace fs = std::filesystem;

// Two generated runs with the default compounds, the second drifted a little.
class TrovixProgram : public testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite. A test that changed or
    // removed these files would disturb the tests after it.
    static void SetUpTestSuite() {
        data_ = new kelvratest::TempDir();
        for (int i = 0; i < 2; ++i) {
            SyntheticRunOptions options;
            options.seed = 11 + i;
            // The first run gets seed 11 and no drift, the second seed 12 and a drift of 0.02.
            options.rtDrift = 0.02 * i;
            SyntheticRun run = generateSyntheticRun(options);
            // The expected compounds are taken from the run whose drift is 0.
            if (i == 0) compounds_ = run.compounds;
            const auto path = data_->file("run" + std::to_string(i + 1) + ".mzXML");
            ASSERT_TRUE(MzXmlWriter().write(run, path.string()));
            runs_.push_back(path.string());
        }
    }
    static void TearDownTestSuite() {
        // The paths must be cleared along with the folder: if the suite is repeated in one
        // process, set-up appends again, and old entries would name deleted files. The compounds
        // need no clearing, as set-up assigns them anew.
        delete data_;
        data_ = nullptr;
        runs_.clear();
    }

    // The program runs inside work_, so a relative -o and the default report folder both end up
    // there.
    ProcessResult trovix(std::vector<std::string> args) {
        return runTrovix(args, work_.path(), scratch_.path());
    }

    // The runs go last, after the options. An option whose value is optional must therefore be
    // followed by "--", or it would take the first path as its value.
    static std::vector<std::string> withRuns(std::vector<std::string> args) {
        args.insert(args.end(), runs_.begin(), runs_.end());
        return args;
    }

    static kelvratest::TempDir* data_;
    static std::vector<std::string> runs_;
    static std::vector<SyntheticCompound> compounds_;
    // Not static, unlike the members above: GoogleTest makes a new fixture object for each test,
    // so checks that a folder does not exist can't be upset by an earlier test.
    kelvratest::TempDir work_;
    kelvratest::TempDir scratch_;
};

kelvratest::TempDir* TrovixProgram::data_ = nullptr;
std::vector<std::string> TrovixProgram::runs_;
std::vector<SyntheticCompound> TrovixProgram::compounds_;

// Mean peak m/z and rt of a PeakGroup element.
struct GroupSummary {
    // Both hold sums while the peaks are read and become means at the end.
    double mz = 0, rt = 0;
    int peaks = 0;
    std::string compoundId;
};

// Reads only the groups directly below PeakGroups, in document order; groups nested in another
// group are not visited. Two peaks at rt 1.20 and 1.22 give one summary with rt 1.21 and peaks 2.
std::vector<GroupSummary> groupsOf(const pugi::xml_document& doc) {
    std::vector<GroupSummary> out;
    for (pugi::xml_node g : doc.child("Trovix").child("PeakGroups").children("PeakGroup")) {
        GroupSummary s;
        // A group without this attribute gives an empty string, as pugixml returns an empty value
        // for a missing attribute.
        s.compoundId = g.attribute("compoundId").value();
        for (pugi::xml_node p : g.children("Peak")) {
            s.mz += p.attribute("peakMz").as_double();
            s.rt += p.attribute("rt").as_double();
            ++s.peaks;
        }
        // A group without peaks is kept with zero means, and the test avoids a division by zero.
        if (s.peaks) {
            s.mz /= s.peaks;
            s.rt /= s.peaks;
        }
        out.push_back(s);
    }
    return out;
}

TEST_F(TrovixProgram, NoArgumentsExitsOne) {
    ProcessResult r = trovix({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 can match only at position 0, so this checks how the
    // stream starts.
    EXPECT_EQ(r.err.rfind("#Command:\t\nLoading classifiation model\n", 0), 0u) << r.err;
    // Both lines are matched as one string, so nothing may be printed between them.
    EXPECT_NE(r.err.find("Loading samples\nloadSamples done: loaded 0 samples\n"
                         "Exiting .. nothing to process \n"),
              std::string::npos)
        << r.err;
    // With no -o the report folder would be "reports"; a run with nothing to process must not
    // create it.
    EXPECT_FALSE(std::filesystem::exists(work_.file("reports")));
}

TEST_F(TrovixProgram, HelpExitsZero) {
    // Help is asked for after another option, and must still win over running: the command line is
    // not echoed.
    ProcessResult r = trovix({"-p", "5", "-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("usage: trovix [-a|--alignSamples [<value>]]", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("files ...\n"), std::string::npos);
    EXPECT_EQ(r.err.find("#Command:"), std::string::npos);
}

TEST_F(TrovixProgram, CompoundListWritesOnlyCompoundsIntoNestedFolders) {
    const auto list = work_.file("knowns.csv");
    // Two compounds give a formula and no m/z, the other two an m/z and no formula, so both ways
    // to a mass are covered.
    std::ofstream(list) << "compound,id,formula,mz,rt,charge\n"
                           "glycine,K1,C2H5NO2,,1.2,1\n"
                           "leucine,K2,C6H13NO2,,3.4,1\n"
                           "creatinine,K3,,114.06619,2.5,1\n"
                           "tryptophan,K4,,205.09716,5.9,1\n";
    // None of these three folders exists yet, so the program has to create the whole chain.
    const auto out = work_.path() / "out" / "nested" / "deeper";
    ProcessResult r = trovix(withRuns({"-e", "-d", list.string(), "-o", out.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Loading ligand database\n"), std::string::npos);
    EXPECT_NE(r.err.find("processCompounds: compounds\n"), std::string::npos);

    std::vector<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(out)) written.push_back(e.path().filename());
    // Comparing the full listing also rules out an allslices report or a leftover file beside the
    // compound report.
    EXPECT_EQ(written, std::vector<std::string>{"compounds.mzPeaks"});

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((out / "compounds.mzPeaks").c_str()));
    // For K1 and K2 the m/z is that of the protonated formula: glycine weighs 75.03203, plus
    // 1.00728 for the proton gives 76.0393.
    const std::map<std::string, std::pair<double, double>> expected = {
        {"K1", {76.03930, 1.2}}, {"K2", {132.10191, 3.4}}, {"K3", {114.06619, 2.5}}, {"K4", {205.09716, 5.9}}};
    std::map<std::string, int> found;
    for (const GroupSummary& g : groupsOf(doc)) {
        auto it = expected.find(g.compoundId);
        // Each group must belong to a compound of the list; an unknown or empty id ends the test.
        ASSERT_NE(it, expected.end()) << g.compoundId;
        // A compound may have further groups at another rt or with a peak from one run only; these
        // are passed over. For a group that counts, 5 ppm at m/z 76.0393 is about 0.0004.
        if (std::fabs(g.rt - it->second.second) < 0.1 && g.peaks == 2) {
            EXPECT_LT(std::fabs(g.mz - it->second.first) / it->second.first * 1e6, 5) << g.compoundId;
            ++found[g.compoundId];
        }
    }
    // Indexing the map gives 0 for a compound never found, so a missing compound fails here just
    // as one split into two matching groups does.
    for (const auto& [id, where] : expected) EXPECT_EQ(found[id], 1) << id;
    // The database name is the list's file name without its extension.
    EXPECT_STREQ(doc.child("Trovix").child("PeakGroups").child("PeakGroup").attribute("compoundDB").value(),
                 "knowns");
}

TEST_F(TrovixProgram, AllSlicesFindsTheKnownCompoundsAndRepeatsByteForByte) {
    ProcessResult first = trovix(withRuns({"-o", "a"}));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "");
    const auto report = work_.path() / "a" / "allslices.mzPeaks";
    ASSERT_TRUE(std::filesystem::exists(report));
    EXPECT_FALSE(std::filesystem::exists(work_.path() / "a" / "compounds.mzPeaks"));

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(report.c_str()));
    std::vector<std::string> names;
    for (pugi::xml_node s : doc.child("Trovix").child("samples").children("sample"))
        names.push_back(s.attribute("sampleName").value());
    // Samples are named by file name without the folder, in the order of the command line.
    EXPECT_EQ(names, (std::vector<std::string>{"run1.mzXML", "run2.mzXML"}));

    const std::vector<GroupSummary> groups = groupsOf(doc);
    for (const SyntheticCompound& c : compounds_) {
        bool seen = false;
        // Two peaks mean that the group covers both runs. Groups that match no compound are
        // allowed here, since this search has no list to go by.
        for (const GroupSummary& g : groups)
            if (g.peaks == 2 && std::fabs(g.mz - c.mz) / c.mz * 1e6 < 5 && std::fabs(g.rt - c.rt) < 0.1) seen = true;
        EXPECT_TRUE(seen) << c.name;
    }

    // Only the output folder differs from the first run, so a report that recorded that folder or
    // the time of writing would fail the comparison.
    ProcessResult second = trovix(withRuns({"-o", "b"}));
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(slurp(work_.path() / "b" / "allslices.mzPeaks"), slurp(report));
}

TEST_F(TrovixProgram, ConverterLayoutGivesTheReportOfItsRtOrderedTwin) {
    // Every MS1 scan first, then the MS2 scans nested in the last one: the same
    // run as one written in rt order, under the same file name. Five MS2 scans
    // per cycle, as in data-dependent runs: most scans of the file are MS2 scans.
    SyntheticRunOptions options;
    options.seed = 21;
    options.ms2Every = 1;
    options.ms2PerCycle = 5;
    const SyntheticRun run = generateSyntheticRun(options);
    // Separate folders let both files be called dda.mzXML. The report holds the sample's file
    // name, so different names would make the two reports differ.
    std::filesystem::create_directories(work_.path() / "ordered");
    std::filesystem::create_directories(work_.path() / "converted");
    const auto ordered = work_.path() / "ordered" / "dda.mzXML";
    const auto converted = work_.path() / "converted" / "dda.mzXML";
    ASSERT_TRUE(MzXmlWriter().write(run, ordered.string()));
    ASSERT_TRUE(MzXmlWriter().write(converterLayout(run), converted.string()));

    ProcessResult a = trovix({"-o", "a", ordered.string()});
    ProcessResult b = trovix({"-o", "b", converted.string()});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // The message must appear for the second file alone, which shows that the two inputs really
    // differ in scan order and that the program noticed.
    EXPECT_EQ(a.err.find("scans not in retention-time order"), std::string::npos);
    EXPECT_NE(b.err.find("scans not in retention-time order"), std::string::npos) << b.err;
    const std::string report = slurp(work_.path() / "a" / "allslices.mzPeaks");
    EXPECT_EQ(slurp(work_.path() / "b" / "allslices.mzPeaks"), report);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(report.c_str()));
    // Equal reports could both be empty or wrong, so the compounds are looked for as well. There
    // is one sample, hence no condition on the number of peaks.
    const std::vector<GroupSummary> groups = groupsOf(doc);
    for (const SyntheticCompound& c : run.compounds) {
        bool seen = false;
        for (const GroupSummary& g : groups)
            if (std::fabs(g.mz - c.mz) / c.mz * 1e6 < 5 && std::fabs(g.rt - c.rt) < 0.1) seen = true;
        EXPECT_TRUE(seen) << c.name;
    }
}

TEST_F(TrovixProgram, AlignmentRunWritesOneReport) {
    // "--" keeps the optional value of -a from taking the first file name
    ProcessResult r = trovix(withRuns({"-a", "--"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("loadSamples done: loaded 2 samples\n"), std::string::npos);
    EXPECT_NE(r.err.find("Aligning samples\n"), std::string::npos);
    EXPECT_NE(r.err.find("Aligner="), std::string::npos);
    // No -o was given, so this also pins the default report folder.
    EXPECT_TRUE(std::filesystem::exists(work_.path() / "reports" / "allslices.mzPeaks"));
}

// A negative-mode run: compound m/z values follow the ionization mode of the
// first scan, so a formula is searched as its [M-H]- ion.
TEST_F(TrovixProgram, NegativeModeCompoundsUseDeprotonatedIons) {
    SyntheticRunOptions options;
    options.seed = 5;
    options.polarity = -1;
    SyntheticCompound glycine, leucine;
    glycine.name = "glycine";
    // Glycine's mass of 75.03203 less 1.00728 for the proton; the protonated ion would lie at
    // 76.0393, about 2 higher.
    glycine.mz = 74.02475;  // [M-H]-
    glycine.rt = 3.0;
    glycine.height = 5.0e5;
    leucine.name = "leucine";
    leucine.mz = 130.08736;
    leucine.rt = 6.0;
    leucine.height = 8.0e5;
    options.compounds = {glycine, leucine};
    const auto run = work_.file("negative.mzXML");
    ASSERT_TRUE(MzXmlWriter().write(generateSyntheticRun(options), run.string()));
    const auto list = work_.file("neg.csv");
    // The list has no m/z column, so the program has to work out the ion from the formula and the
    // run's polarity.
    std::ofstream(list) << "compound,id,formula,rt\nglycine,N1,C2H5NO2,3.0\nleucine,N2,C6H13NO2,6.0\n";

    ProcessResult r = trovix({"-d", list.string(), "-o", "neg", run.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((work_.path() / "neg" / "compounds.mzPeaks").c_str()));
    std::map<std::string, int> found;
    // Any id other than N1 is held to leucine's values. Groups outside the tolerances are not
    // counted, and each compound needs exactly one group inside them.
    for (const GroupSummary& g : groupsOf(doc)) {
        const double mz = g.compoundId == "N1" ? 74.02475 : 130.08736;
        const double rt = g.compoundId == "N1" ? 3.0 : 6.0;
        if (std::fabs(g.mz - mz) / mz * 1e6 < 5 && std::fabs(g.rt - rt) < 0.1) ++found[g.compoundId];
    }
    EXPECT_EQ(found["N1"], 1);
    EXPECT_EQ(found["N2"], 1);
}

// A run of SRM transitions only (no full scans): one slice per filter line.
TEST_F(TrovixProgram, SrmRunIsProcessedPerFilterLine) {
    SyntheticRun run;
    run.name = "srm";
    const char* lines[] = {"+ c ESI SRM ms2 150.000@cid20.00 [90.000-90.100]",
                           "+ c ESI SRM ms2 200.000@cid25.00 [120.000-120.100]"};
    const double apex[] = {2.0, 4.0};
    // Even scans belong to the first transition and odd ones to the second. Each thus has 300
    // points, 0.02 apart in rt, over a run that ends at 5.99.
    for (int k = 0; k < 600; ++k) {
        const int t = k % 2;
        SyntheticScan scan;
        scan.rt = 0.01 * k;
        scan.mslevel = 2;
        scan.precursorMz = t == 0 ? 150 : 200;
        scan.collisionEnergy = t == 0 ? 20 : 25;
        scan.filterLine = lines[t];
        // Distance from the apex in units of the peak's standard deviation, 0.05. Scan 204 has rt
        // 2.04, so x is 0.8 and the intensity is 100 + 72,615 + 10, about 72,725.
        const double x = (scan.rt - apex[t]) / 0.05;
        scan.mz = {t == 0 ? 90.05 : 120.05};
        // The last term cycles through 0 to 60, which keeps the baseline from being flat while the
        // data stay the same on each run.
        scan.intensity = {100 + 1.0e5 * std::exp(-0.5 * x * x) + 10 * (k % 7)};
        run.scans.push_back(scan);
    }
    const auto path = work_.file("srm.mzXML");
    ASSERT_TRUE(MzXmlWriter().write(run, path.string()));

    ProcessResult r = trovix({"-o", "srm", path.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("getSrmSlices() 2\n"), std::string::npos) << r.err;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((work_.path() / "srm" / "allslices.mzPeaks").c_str()));
    std::map<std::string, double> rtBySrm;
    // Groups with the same srmId share one entry, which keeps the rt of the last one's first peak.
    // A group without the attribute would add an empty key and break the count of two below.
    for (pugi::xml_node g : doc.child("Trovix").child("PeakGroups").children("PeakGroup"))
        rtBySrm[g.attribute("srmId").value()] = g.child("Peak").attribute("rt").as_double();
    ASSERT_EQ(rtBySrm.size(), 2u);
    EXPECT_NEAR(rtBySrm[lines[0]], 2.0, 0.05);
    // No scan of this transition falls on 4.0 itself; its nearest points are 3.99 and 4.01, well
    // inside the tolerance.
    EXPECT_NEAR(rtBySrm[lines[1]], 4.0, 0.05);
}

// The program ends its process itself once the run is complete: every
// message is out, the report is whole and the status is the run's
TEST_F(TrovixProgram, EndsWithItsReportWholeAndEveryMessageOut) {
    ProcessResult r = trovix(withRuns({"-o", "end", "--"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = slurp(work_.path() / "end" / "allslices.mzPeaks");
    // Without this guard, a shorter report would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(report.size(), 10u);
    // The closing tag and its newline are ten characters; finding them at the very end shows that
    // the report was not cut off.
    EXPECT_EQ(report.substr(report.size() - 10), "</Trovix>\n");
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(report.c_str()));
    EXPECT_FALSE(doc.child("Trovix").child("PeakGroups").children("PeakGroup").empty());
    // The last thing the run says is the count of the groups it reported
    const std::size_t count = r.err.rfind("done final group count(): ");
    ASSERT_NE(count, std::string::npos) << r.err;
    // The first newline after the message must be the last byte of the stream. If there is none,
    // npos + 1 wraps to 0 and the check fails too.
    EXPECT_EQ(r.err.find('\n', count) + 1, r.err.size()) << r.err.substr(count);
    // and no file of its own is left beside the report
    std::size_t files = 0;
    // Each entry adds 1 if it is a regular file and 0 otherwise.
    for (const auto& entry : fs::directory_iterator(work_.path() / "end")) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(TrovixProgram, UnwritableReportFolderExitsTwo) {
    // A regular file in place of a parent folder makes creating the report folder fail whatever
    // rights the user has, which a write-protected folder would not do for root.
    std::ofstream(work_.file("blocker")) << "not a folder";
    ProcessResult r = trovix(withRuns({"-o", (work_.path() / "blocker" / "sub").string()}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot"), std::string::npos) << r.err;
}

TEST_F(TrovixProgram, UnreadableCompoundListExitsTwo) {
    ProcessResult r = trovix(withRuns({"-d", work_.file("missing.csv").string()}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("loadCompoundCSVFile(): cannot read"), std::string::npos) << r.err;
    // The run ends before the report folder is made.
    EXPECT_FALSE(std::filesystem::exists(work_.file("reports")));
}

// A list that yields no compound leaves the run nothing to report: trovix
// says why and fails before any sample is read or any folder is made.
TEST_F(TrovixProgram, CompoundListOfNoCompoundExitsTwoAndSaysWhy) {
    // Binary junk: a header of no known column and three rows
    const char garbage[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe,;;\nlorem ipsum dolor\n";
    const struct {
        const char* file;
        std::string text;
        const char* why;
    } cases[] = {
        {"empty.csv", "", "the file is empty"},
        {"header.csv", "name,mz,rt,formula\n", "it holds no row below its header line"},
        {"comments.csv", "# nothing yet\nid,name,mz\n# still nothing\n", "it holds no row below its header line"},
        {"garbage.csv", std::string(garbage, sizeof garbage - 1), "none of its 3 rows gives an m/z"},
        {"onerow.csv", "name,mz\nglucose,\n", "its one row gives no m/z"},
        {"nomass.csv", "name,rt,id\nglucose,5.2,g1\nserine,3.1,s1\n", "none of its 2 rows gives an m/z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(work_.file(c.file), c.text);
        // Valid runs are passed along, so the failure can only come from the list.
        ProcessResult r = trovix(withRuns({"-d", work_.file(c.file).string()}));
        EXPECT_EQ(r.status, 2);
        // The message must name the list by the path given on the command line, followed directly
        // by the reason.
        EXPECT_NE(r.err.find("the compound list " + work_.file(c.file).string() + " yields no compound: " + c.why),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Loading samples"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(work_.file("reports")));
    }
}

TEST_F(TrovixProgram, ModelIsLookedForInTheWorkingFolderThenTheDataFolders) {
    const fs::path shipped = kelvratest::projectData() / "default.model";
    const fs::path own = work_.file("mine.model");
    // Under a name of its own the copy can be found only in the working folder, which tells that
    // place apart from the data folders.
    fs::copy_file(shipped, own);
    const fs::path build = fs::weakly_canonical(kelvratest::buildDir());
    // Pins the whole search order: the working folder, the share folder of the build tree, the
    // source data folder, then the build folder itself. The closing newline rules out a fifth
    // place.
    const std::string bad = "Can't load nosuch.model; looked in: " +
                            (fs::weakly_canonical(work_.path()) / "nosuch.model").string() + ", " +
                            (build / "share" / "kelvra" / "nosuch.model").string() + ", " +
                            (kelvratest::projectData() / "nosuch.model").string() + ", " +
                            (build / "nosuch.model").string() + "\n";
    struct Case {
        const char* name;
        std::vector<std::string> model;  // the -m option, if any
        std::string message;             // expected in the error stream
        // Whether any model at all is expected to be read.
        bool hasModel;
    } cases[] = {
        {"no -m", {}, "Read in classification model " + shipped.string() + "\n", true},
        {"a file of the working folder", {"-m", "mine.model"}, "Read in classification model mine.model\n", true},
        {"a name found in the data folder", {"-m", "default.model"},
         "Read in classification model " + shipped.string() + "\n", true},
        {"a name found nowhere", {"-m", "nosuch.model"}, bad, false},
        {"an absolute path", {"-m", "/nonexistent/x.model"},
         "Can't load /nonexistent/x.model; looked in: /nonexistent/x.model\n", false},
    };
    // A model found in the working folder is reported by the bare name given, one found in a data
    // folder by its full path. An absolute path is tried as it stands and nowhere else.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.model;
        args.insert(args.end(), {"-o", "out", runs_[0]});
        ProcessResult r = trovix(args);
        // Even when the named model isn't found the run goes on and ends with 0.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Checked in both directions: a named model that is missing must not be quietly replaced
        // by the shipped one.
        EXPECT_EQ(r.err.find("Read in classification model") != std::string::npos, c.hasModel) << r.err;
    }

    // A default.model of the working folder that cannot be read: the shipped one is used
    writeFile(work_.file("default.model"), "not a model\n");
    ProcessResult r = trovix({"-o", "out", runs_[0]});
    ASSERT_EQ(r.status, 0) << r.err;
    // The two messages are matched together, so the shipped model must be read straight after the
    // failure.
    EXPECT_NE(r.err.find("Can't load default.model\nRead in classification model " + shipped.string() + "\n"),
              std::string::npos)
        << r.err;
}

TEST_F(TrovixProgram, LinksNoQt) {
    ProcessResult r = trovixtest::runProgram("/usr/bin/ldd", {trovixtest::trovixPath().string()}, work_.path(),
                                             scratch_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Shows that ldd really printed a list; with empty output the next check would pass without
    // proving anything.
    EXPECT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
    // The prefix matches a Qt library of whatever version, including one pulled in through another
    // library, since ldd lists those as well.
    EXPECT_EQ(r.out.find("libQt"), std::string::npos) << r.out;
}

}  // namespace
