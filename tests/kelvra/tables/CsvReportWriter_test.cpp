/*
 * Checks the group and peak reports by writing them to a temporary folder and comparing the text
 * with golden lines, then covers a zero mass, failed writes, an empty sample list and the quoting
 * of single cells. The fixture builds one group with a child, and each test drives a writer in the
 * same order: open a report, add groups, close, then read the file back. The golden text fixes
 * column order, number formats and group numbering together, so a change to one of them breaks
 * whole lines.
 */
#include "CsvReportWriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

#include "TablesFixtures.h"
#include "TestPaths.h"

namespace {
using namespace tablestest;

// Two samples (the second named with a comma), a compound whose name holds a
// comma, quotes and an apostrophe, and one group with a child.
class CsvReportTest : public testing::Test {
protected:
    // The last argument of makePeak scales the intensities: 1, 2 and 0.25 come out as heights
    // 8900.5, 17801 and 2225.125 in the group report.
    CsvReportTest() : compound("HMDB,0122", "alpha, \"D\"-glucose's", "C6H12O6", 0) {
        compound.mass = 180.0634f;
        samples.list[1]->sampleName = "s2, blank";
        group.label = 'g';
        group.metaGroupId = 3;
        group.tagString = "tag";
        group.srmId = "srm:";
        group.expectedRtDiff = 0.25f;
        group.compound = &compound;
        group.peaks.push_back(makePeak(samples.list[0], 181.0707f, 3.5f, 1));
        group.peaks.push_back(makePeak(samples.list[1], 181.0712f, 3.625f, 2));
        // Needs the peaks in place, as the report's median and quality columns describe them.
        group.groupStatistics();
        PeakGroup child;
        child.metaGroupId = 9;
        child.peaks.push_back(makePeak(samples.list[0], 182.0741f, 3.5f, 0.25f));
        child.groupStatistics();
        group.children.push_back(child);
        // push_back stored a copy, so the link is set on the stored child, not on the local one.
        group.children.front().parent = &group;
    }

    std::string file(const char* name) const { return (dir.path() / name).string(); }

    // The group points into samples and compound, so it is declared after them and destroyed
    // first.
    kelvratest::TempDir dir;
    TwoSamples samples;
    Compound compound;
    PeakGroup group;
};

TEST_F(CsvReportTest, GroupReportGoldenLines) {
    {
        CsvReportWriter writer(samples.list);
        // Selects what the sample columns hold; with Height they match the peakIntensity values of
        // the peak report.
        writer.userQuantType = PeakGroup::Height;
        ASSERT_TRUE(writer.openGroupReport(file("groups.csv")));
        writer.addGroup(&group);
        PeakGroup plain;  // unlabelled, without compound
        plain.peaks.push_back(makePeak(samples.list[1], 100.5f, 1.5f, 1));
        plain.groupStatistics();
        writer.addGroup(&plain);
        ASSERT_TRUE(writer.closeFiles()) << writer.error();
    }
    // One addGroup writes the group and then its child, both drawing on the same counter, so the
    // plain group gets number 3. The parent column holds the parent's medMz, or the row's own when
    // there is no parent. The ppmDiff is the gap to the compound's mass: about 1.0074 / 180.0634 *
    // 1e6, near 5595. A sample without a peak gives 0.
    EXPECT_EQ(kelvratest::readFile(file("groups.csv")),
              "label,metaGroupId,groupId,goodPeakCount,medMz,medRt,maxQuality,note,compound,compoundId,"
              "expectedRtDiff,ppmDiff,parent,s1,\"s2, blank\"\n"
              "g,3,1,2, 181.0708,3.5625,0.875,srm:tag,\"alpha, \"\"D\"\"-glucose's\",\"HMDB,0122\",0.25,"
              "5594.869,181.0708,8900.5,17801\n"
              ",3,2,1, 182.074,3.5,0.875,,,,0,0,181.0708,2225.125,0\n"
              ",0,3,1, 100.4999,1.5,0.875,,,,0,0,100.4999,0,8900.5\n");
    EXPECT_EQ(group.children.front().metaGroupId, 3);  // children take the parent's metaGroupId
}

TEST_F(CsvReportTest, PeakReportGoldenLinesNumberTheGroupsInOrder) {
    {
        CsvReportWriter writer(samples.list);
        ASSERT_TRUE(writer.openPeakReport(file("peaks.csv")));
        writer.addGroup(&group);
        // The peak report does not descend into children: the first call writes just the group's
        // two peaks, so the child is added by hand and becomes number 2.
        writer.addGroup(&group.children.front());
        ASSERT_TRUE(writer.closeFiles()) << writer.error();
    }
    // The m/z columns keep eight significant digits, so the float nearest 181.0707 shows as
    // 181.07069. Times and intensities keep three: 3.625 becomes 3.62 and 17801 becomes 1.78e+04.
    EXPECT_EQ(kelvratest::readFile(file("peaks.csv")),
              "groupId,compound,compoundId,sample,peakMz,medianMz,baseMz,rt,rtmin,rtmax,quality,peakIntensity,"
              "peakArea,peakAreaTop,peakAreaCorrected,noNoiseObs,signalBaseLineRatio,fromBlankSample\n"
              "1,\"alpha, \"\"D\"\"-glucose's\",\"HMDB,0122\",s1,181.07069,181.07089,181.07059,3.5,3.25,4,0.875,"
              "8.9e+03,1.23e+05,4.57e+03,1.2e+05,7,734,0,\n"
              "1,\"alpha, \"\"D\"\"-glucose's\",\"HMDB,0122\",\"s2, blank\",181.0712,181.0714,181.07109,3.62,3.38,"
              "4.12,0.875,1.78e+04,2.47e+05,9.14e+03,2.4e+05,7,734,0,\n"
              "2,,,s1,182.0741,182.0743,182.07399,3.5,3.25,4,0.875,2.23e+03,3.09e+04,1.14e+03,3e+04,7,734,0,\n");
}

TEST_F(CsvReportTest, CompoundWithoutMassGivesPpmDiffZero) {
    compound.mass = 0;
    {
        CsvReportWriter writer(samples.list);
        ASSERT_TRUE(writer.openGroupReport(file("groups.csv")));
        writer.addGroup(&group);
        ASSERT_TRUE(writer.closeFiles());
    }
    const std::string text = kelvratest::readFile(file("groups.csv"));
    // The three cells are expectedRtDiff, ppmDiff and parent; dividing by the zero mass would put
    // inf in the middle one.
    EXPECT_NE(text.find(",0.25,0,181.0708,"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos);
}

TEST_F(CsvReportTest, WriteFailureIsReportedAndLeavesTheOldFile) {
    kelvratest::writeFile(file("old.csv"), "old");
    std::filesystem::create_directory(dir.path() / "taken.csv");
    CsvReportWriter writer(samples.list);
    // Neither target can be written, one being a directory and the other lying in a folder that
    // does not exist, yet both opens succeed. The failure surfaces in closeFiles, and error() must
    // name both files.
    ASSERT_TRUE(writer.openGroupReport(file("taken.csv")));
    ASSERT_TRUE(writer.openPeakReport((dir.path() / "missing" / "peaks.csv").string()));
    writer.addGroup(&group);
    EXPECT_FALSE(writer.closeFiles());
    EXPECT_NE(writer.error().find("taken.csv"), std::string::npos) << writer.error();
    EXPECT_NE(writer.error().find("peaks.csv"), std::string::npos) << writer.error();
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken.csv"));
    EXPECT_EQ(kelvratest::readFile(file("old.csv")), "old");
}

TEST_F(CsvReportTest, NoSamplesWritesNothing) {
    CsvReportWriter writer({});
    EXPECT_FALSE(writer.openGroupReport(file("groups.csv")));
    EXPECT_FALSE(writer.openPeakReport(file("peaks.csv")));
    // With no report open, adding a group must do nothing, and closing still counts as success.
    writer.addGroup(&group);
    EXPECT_TRUE(writer.closeFiles());
    EXPECT_FALSE(std::filesystem::exists(file("groups.csv")));
    EXPECT_FALSE(std::filesystem::exists(file("peaks.csv")));
}

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    // A comma, quote, line feed or carriage return forces quotes, and inner quotes are doubled; an
    // apostrophe or an empty text does not.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},          {"", ""},
        {"a,b", "\"a,b\""},          {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""},
        {"it's", "it's"},
    };
    for (const auto& [text, cell] : cases) EXPECT_EQ(csvField(text), cell) << text;
}

}  // namespace
