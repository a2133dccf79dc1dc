// trovix on the same runs given in different orders: the same groups, and an
// alignment on the ions the samples share even when a blank comes first.
#include "MzXmlWriter.h"
#include "RunTrovix.h"
#include "SyntheticRun.h"
#include "TestPaths.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using trovixtest::ProcessResult;

// A blank that holds two background ions only, and five samples of a study:
// the background ions and sixty compounds, each run with a drift of its own
std::vector<std::string> writeStudyWithBlank(const kelvratest::TempDir& folder) {
    const std::vector<SyntheticCompound> background = {{"bg1", 301.1412, 2.5, 0.06, 3e4}, {"bg2", 455.2871, 6.5, 0.06, 2e4}};
    std::vector<SyntheticCompound> study = background;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> mz(150.0, 900.0), rt(0.8, 9.2), height(1e4, 4e5), sigma(0.04, 0.08);
    for (int i = 0; i < 60; ++i) study.push_back({"c" + std::to_string(i), mz(rng), rt(rng), sigma(rng), height(rng)});
    std::vector<std::string> files;
    const char* names[] = {"Blank01", "QC_a", "QC_b", "QC_c", "S_1", "S_2"};
    for (int i = 0; i < 6; ++i) {
        SyntheticRunOptions options;
        options.seed = 40 + static_cast<std::uint32_t>(i);
        options.ms2Every = 0;
        options.noisePoints = 30;
        options.rtDrift = i == 0 ? 0.0 : 0.06 * (i - 3);
        options.rtDriftSlope = i == 0 ? 0.0 : 0.01 * (i % 3);
        options.compounds = i == 0 ? background : study;
        const auto path = folder.file(std::string(names[i]) + ".mzXML");
        if (!MzXmlWriter().write(generateSyntheticRun(options), path.string())) return {};
        files.push_back(path.string());
    }
    return files;
}

// What a report says of its groups: per group, its peaks as sample, m/z, rt
// and intensity, in a text that sorts; the groups sorted. The same runs must
// give the same list whatever their order.
std::vector<std::string> groupsOf(const pugi::xml_document& doc) {
    std::vector<std::string> groups;
    for (pugi::xml_node g : doc.child("Trovix").child("PeakGroups").children("PeakGroup")) {
        std::vector<std::string> peaks;
        for (pugi::xml_node p : g.children("Peak")) {
            std::ostringstream peak;
            peak << p.attribute("sample").value() << ' ' << p.attribute("peakMz").value() << ' '
                 << p.attribute("rt").value() << ' ' << p.attribute("peakIntensity").value();
            peaks.push_back(peak.str());
        }
        std::sort(peaks.begin(), peaks.end());
        std::string text;
        for (const std::string& p : peaks) text += p + "; ";
        groups.push_back(text);
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

std::vector<std::string> sampleNames(const pugi::xml_document& doc) {
    std::vector<std::string> names;
    for (pugi::xml_node s : doc.child("Trovix").child("samples").children("sample"))
        names.push_back(s.attribute("sampleName").value());
    return names;
}

// The number N of "Aligning on N groups" in a log; -1 when missing
int anchors(const std::string& log) {
    const std::string key = "Aligning on ";
    const std::size_t at = log.find(key);
    return at == std::string::npos ? -1 : std::stoi(log.substr(at + key.size()));
}

}  // namespace

TEST(SampleOrder, SameRunsInAnotherOrderGiveTheSameGroupsAndAnchors) {
    kelvratest::TempDir data;
    const std::vector<std::string> files = writeStudyWithBlank(data);
    ASSERT_EQ(files.size(), 6u);
    // The blank first (as a shell lists the folder), and the blank last with the samples turned round
    std::vector<std::string> reversed(files.rbegin(), files.rend());
    struct Outcome {
        std::vector<std::string> groups, samples;
        int anchors;
    };
    auto run = [&](const std::vector<std::string>& order) {
        kelvratest::TempDir work, scratch;
        std::vector<std::string> args = {"-a", "-m", (kelvratest::projectData() / "default.model").string(), "-o",
                                         "out"};
        args.insert(args.end(), order.begin(), order.end());
        const ProcessResult r = trovixtest::runTrovix(args, work.path(), scratch.path());
        EXPECT_EQ(r.status, 0) << r.err;
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file((work.path() / "out" / "allslices.mzPeaks").c_str())) << r.err;
        return Outcome{groupsOf(doc), sampleNames(doc), anchors(r.err)};
    };
    const Outcome first = run(files), second = run(reversed);
    ASSERT_GT(first.groups.size(), 50u);
    EXPECT_EQ(first.groups, second.groups);
    EXPECT_EQ(first.anchors, second.anchors);
    // The anchors are the study's compounds, not the blank's two ions
    EXPECT_GE(first.anchors, 40);
    // The reports list the samples as the command line gave them
    auto names = [](const std::vector<std::string>& paths) {
        std::vector<std::string> out;
        for (const std::string& p : paths) out.push_back(std::filesystem::path(p).filename().string());
        return out;
    };
    EXPECT_EQ(first.samples, names(files));
    EXPECT_EQ(second.samples, names(reversed));
}

// Real accurate-mass runs: part of the Orbitrap urine study (its two blanks,
// two samples and six QC pools of the first batch) with a blank first, as a
// shell lists the folder, and the other way round; and three runs of another
// lab. The same groups either way, and the study aligns on the hundreds of
// ions its samples share.
TEST(SampleOrder, RealAccurateMassRunsInEitherOrder) {
    KELVRA_REQUIRE_SHARED_DATA();
    const std::filesystem::path urine = kelvratest::sharedData() / "mtbls404";
    const std::filesystem::path emzed = kelvratest::sharedData() / "emzed";
    if (!std::filesystem::is_directory(urine) || !std::filesystem::is_directory(emzed))
        GTEST_SKIP() << "no accurate-mass runs in " << kelvratest::sharedData();
    struct Case {
        std::vector<std::string> files;
        int leastAnchors;
    };
    std::vector<Case> cases(2);
    for (const char* name : {"Blanc04", "Blanc04_b2", "HU_neg_017", "HU_neg_044", "QC1_001", "QC1_002", "QC1_003",
                             "QC1_004", "QC1_005", "QC1_006"})
        cases[0].files.push_back((urine / (std::string(name) + ".mzXML")).string());
    cases[0].leastAnchors = 300;
    for (const char* name : {"example1", "example2", "example3"})
        cases[1].files.push_back((emzed / (std::string(name) + ".mzXML")).string());
    cases[1].leastAnchors = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front());
        std::vector<int> anchorCounts;
        std::vector<std::vector<std::string>> reports;
        for (bool reverse : {false, true}) {
            std::vector<std::string> order = c.files;
            if (reverse) std::reverse(order.begin(), order.end());
            kelvratest::TempDir work, scratch;
            std::vector<std::string> args = {"-a", "-m", (kelvratest::projectData() / "default.model").string(), "-o",
                                             "out"};
            args.insert(args.end(), order.begin(), order.end());
            const ProcessResult r = trovixtest::runTrovix(args, work.path(), scratch.path());
            ASSERT_EQ(r.status, 0) << r.err;
            pugi::xml_document doc;
            ASSERT_TRUE(doc.load_file((work.path() / "out" / "allslices.mzPeaks").c_str()));
            reports.push_back(groupsOf(doc));
            anchorCounts.push_back(anchors(r.err));
        }
        EXPECT_GT(reports[0].size(), 500u);
        EXPECT_EQ(reports[0], reports[1]);
        EXPECT_EQ(anchorCounts[0], anchorCounts[1]);
        EXPECT_GE(anchorCounts[0], c.leastAnchors);
    }
}
