// trovix on one thread and on eight: the same reports, byte for byte, and the
// same messages, on a generated 30-sample study and on real netCDF runs.
#include "MzXmlWriter.h"
#include "RunTrovix.h"
#include "SyntheticRun.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using trovixtest::ProcessResult;

using trovixtest::ThreadsVariable;

// One trovix run: its result and every report it wrote, by file name
struct ModeRun {
    ProcessResult result;
    std::map<std::string, std::string> reports;
};

ModeRun runWithThreads(const std::string& threads, const std::vector<std::string>& args) {
    kelvratest::TempDir work, scratch;
    ModeRun run;
    {
        ThreadsVariable variable(threads);
        run.result = trovixtest::runTrovix(args, work.path(), scratch.path());
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(work.path() / "out", ec))
        run.reports[entry.path().filename().string()] = trovixtest::slurp(entry.path());
    return run;
}

// The error stream without its "#Command:" line
std::string withoutCommandLine(const std::string& text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(pos, 9, "#Command:") != 0) out.append(text, pos, end - pos);
        pos = end;
    }
    return out;
}

// Runs the arguments with one thread and with eight and expects the same
// exit status, the same reports (named in expectedReports) and the same
// messages; returns the messages of the one-thread run
std::string expectSameInBothModes(const std::vector<std::string>& args,
                                  const std::vector<std::string>& expectedReports) {
    const ModeRun one = runWithThreads("1", args);
    const ModeRun eight = runWithThreads("8", args);
    EXPECT_EQ(one.result.status, 0) << one.result.err;
    EXPECT_EQ(eight.result.status, 0) << eight.result.err;
    EXPECT_EQ(one.result.out, "");
    EXPECT_EQ(eight.result.out, "");

    std::vector<std::string> names;
    for (const auto& [name, text] : one.reports) names.push_back(name);
    EXPECT_EQ(names, expectedReports);
    for (const auto& [name, text] : one.reports) {
        EXPECT_NE(text.find("<PeakGroup "), std::string::npos) << name << " holds no group";
        auto other = eight.reports.find(name);
        if (other == eight.reports.end()) {
            ADD_FAILURE() << name << " is missing from the threaded run";
            continue;
        }
        // EXPECT_EQ would print two reports of megabytes
        EXPECT_TRUE(other->second == text) << name << " differs between one and eight threads";
    }
    EXPECT_EQ(eight.reports.size(), one.reports.size());
    const std::string messages = withoutCommandLine(one.result.err);
    EXPECT_TRUE(withoutCommandLine(eight.result.err) == messages) << "the messages differ";
    return messages;
}

// Built with the thread checker (about ten times slower): fewer runs
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadChecker = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadChecker = true;
#else
constexpr bool kThreadChecker = false;
#endif
#else
constexpr bool kThreadChecker = false;
#endif

std::string modelPath() { return (kelvratest::projectData() / "default.model").string(); }

// The default compounds plus `extra` more at random m/z and rt (the same
// for every run of a study)
std::vector<SyntheticCompound> studyCompounds(int extra) {
    std::vector<SyntheticCompound> compounds = defaultSyntheticCompounds();
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> mz(320.0, 980.0), rt(0.5, 9.5), height(2e3, 5e5), sigma(0.04, 0.1);
    for (int i = 0; i < extra; ++i)
        compounds.push_back({"extra" + std::to_string(i), mz(rng), rt(rng), sigma(rng), height(rng)});
    return compounds;
}

// Writes `count` generated runs of the compounds into folder, with a drift
// that differs from run to run and noise; no MS2 scans, short runs, so that
// the suites stay quick under the thread checker too
std::vector<std::string> writeStudy(const kelvratest::TempDir& folder, int count,
                                    const std::vector<SyntheticCompound>& compounds) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        SyntheticRunOptions options;
        options.seed = 300 + static_cast<std::uint32_t>(i);
        options.scanInterval = 0.03;
        options.ms2Every = 0;
        options.noisePoints = 30;
        options.rtDrift = 0.015 * (i % 7) - 0.04;
        options.compounds = compounds;
        const auto path = folder.file("s" + std::to_string(i + 10) + ".mzXML");
        if (!MzXmlWriter().write(generateSyntheticRun(options), path.string())) return {};
        files.push_back(path.string());
    }
    return files;
}

// Thirty generated runs of about two hundred compounds
class ParallelTrovixSynthetic : public testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new kelvratest::TempDir();
        compounds_ = studyCompounds(200);
        files_ = writeStudy(*data_, 30, compounds_);
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
        files_.clear();
    }
    void SetUp() override { ASSERT_EQ(files_.size(), 30u); }

    static std::vector<std::string> withFiles(std::vector<std::string> args) {
        args.insert(args.end(), files_.begin(), files_.end());
        return args;
    }

    static kelvratest::TempDir* data_;
    static std::vector<std::string> files_;
    static std::vector<SyntheticCompound> compounds_;
};

kelvratest::TempDir* ParallelTrovixSynthetic::data_ = nullptr;
std::vector<std::string> ParallelTrovixSynthetic::files_;
std::vector<SyntheticCompound> ParallelTrovixSynthetic::compounds_;

TEST_F(ParallelTrovixSynthetic, AllSlicesPass) {
    const std::string messages =
        expectSameInBothModes(withFiles({"-m", modelPath(), "-o", "out"}), {"allslices.mzPeaks"});
    EXPECT_NE(messages.find("loadSamples done: loaded 30 samples\n"), std::string::npos) << messages;
}

TEST_F(ParallelTrovixSynthetic, CompoundPass) {
    kelvratest::TempDir lists;
    const auto list = lists.file("compounds.csv");
    {
        std::ofstream out(list);
        out << "id,name,mz,rt\n";
        int id = 1;
        for (const SyntheticCompound& c : compounds_) out << "C" << id++ << "," << c.name << "," << c.mz << "," << c.rt << "\n";
    }
    expectSameInBothModes(withFiles({"-m", modelPath(), "-d", list.string(), "-o", "out"}), {"compounds.mzPeaks"});
}

TEST_F(ParallelTrovixSynthetic, AlignedRun) {
    const std::string messages =
        expectSameInBothModes(withFiles({"-m", modelPath(), "-o", "out", "-a", "--"}), {"allslices.mzPeaks"});
    EXPECT_NE(messages.find("Aligner="), std::string::npos) << messages;
}

// Four runs (two under the thread checker) with the default compounds over
// 1500 ions that stay level all run long (slices of enough intensity but no
// peak): the all-slices pass ends by the convergence rule, and both modes stop at the same slice (same
// progress lines, same groups) although the threaded run has worked on
// slices past it.
TEST(ParallelTrovixConvergence, ConvergedPassStopsAtTheSameSlice) {
    std::vector<SyntheticCompound> compounds = defaultSyntheticCompounds();
    for (int i = 0; i < 1500; ++i)
        compounds.push_back({"level" + std::to_string(i), 320.0 + 0.4 * i, 5.0, 1000.0, 400.0});
    kelvratest::TempDir data;
    const int runs = kThreadChecker ? 2 : 4;
    std::vector<std::string> args = writeStudy(data, runs, compounds);
    ASSERT_EQ(args.size(), static_cast<std::size_t>(runs));
    args.insert(args.begin(), {"-o", "out"});
    const std::string messages = expectSameInBothModes(args, {"allslices.mzPeaks"});
    EXPECT_NE(messages.find("Processing slices:0% groups=0\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find("Converged.. \n"), std::string::npos) << messages;
}

// Four of the twelve faahKO runs, two under the thread checker (ANDI/MS
// netCDF; the whole set takes half a minute on one thread): every pass kind,
// the netCDF reader's summaries included in the comparison.
class ParallelTrovixFaahKo : public testing::Test {
protected:
    static std::vector<std::string> withFiles(std::vector<std::string> args) {
        const std::vector<const char*> names = kThreadChecker
                                                   ? std::vector<const char*>{"ko15.CDF", "wt15.CDF"}
                                                   : std::vector<const char*>{"ko15.CDF", "ko16.CDF", "wt15.CDF", "wt16.CDF"};
        for (const char* name : names) args.push_back((kelvratest::sharedData() / "faahKO" / name).string());
        return args;
    }
};

TEST_F(ParallelTrovixFaahKo, AllSlicesPass) {
    KELVRA_REQUIRE_SHARED_DATA();
    const std::string messages =
        expectSameInBothModes(withFiles({"-m", modelPath(), "-o", "out"}), {"allslices.mzPeaks"});
    EXPECT_NE(messages.find("-- Raw Data Information --"), std::string::npos) << messages;
}

TEST_F(ParallelTrovixFaahKo, CompoundPassAndAlignment) {
    KELVRA_REQUIRE_SHARED_DATA();
    kelvratest::TempDir lists;
    const auto list = lists.file("features.csv");
    // Strong features of the set (its published feature table): m/z, rt in minutes
    std::ofstream(list) << "id,name,mz,rt\nF508,f508,508.2,58.8\nF522,f522,522.2,56.5\nF343,f343,343.0,44.7\n"
                           "F530,f530,530.2,55.9\nF502,f502,502.1,52.75\nF360,f360,360.0,44.8\n";
    // With a compound list there is no all-slices pass: the alignment's own
    // pass over the 1000 strongest slices, then the compound report
    const std::string messages = expectSameInBothModes(
        withFiles({"-m", modelPath(), "-d", list.string(), "-o", "out", "-a", "--"}), {"compounds.mzPeaks"});
    EXPECT_NE(messages.find("Aligner="), std::string::npos) << messages;
}

}  // namespace
