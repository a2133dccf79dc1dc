/*
 * Checks the text and the files that the peak report code produces. Expected text comes from two
 * sources: strings spelled out by hand for small reports, and the same elements saved by pugixml
 * as one document for long ones. A shared fixture supplies samples, a compound and a group tree
 * linked by pointers, which tests change or copy before they ask for the text. The later tests go
 * through the file system and check return values, log text and the failure flag as well.
 */
#include "BatchRun.h"
#include "Compound.h"
#include "PeakGroup.h"
#include "PeaksReport.h"
#include "TestPaths.h"
#include "mzSample.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using kelvratest::readFile;

// Two samples, one group with a peak in each, a child group and a compound.
struct ReportFixture {
    mzSample a, b;
    // Points at the two members above, so a copied fixture would still refer to the samples of the
    // original. Tests therefore build one in place and keep it alive while its groups are in use.
    std::vector<mzSample*> samples{&a, &b};
    Compound compound{"HMDB0000123", "glycine", "C2H5NO2", 1};
    std::vector<PeakGroup> groups;

    ReportFixture() {
        a.sampleName = "run1.mzXML";
        b.sampleName = "run2.mzXML";
        compound.db = "knowns";
        PeakGroup g;
        g.groupId = 7;
        g.metaGroupId = 2;
        g.expectedRtDiff = 0.25f;
        g.groupRank = 12;
        // These three values change form on the way out: the character 'g' is written as its code
        // 103, 2.9 is cut to 2, and -0.5 becomes 0 without a sign.
        g.label = 'g';
        g.changeFoldRatio = 2.9f;
        g.changePValue = -0.5f;
        g.compound = &compound;
        g.peaks.push_back(makePeak(&a, 76.0393f, 1.2f, 4.0e5f));
        g.peaks.push_back(makePeak(&b, 76.0394f, 1.25f, 3.5e5f));
        // The child leaves its meta group, rt difference, rank and compound unset, so the golden
        // text also pins the defaults: 0, -1, 2.14748e+09 and no compound attributes.
        PeakGroup child;
        child.groupId = 8;
        child.tagString = "C13-label-1";
        child.type = 5;
        child.peaks.push_back(makePeak(&a, 77.0427f, 1.2f, 9000.0f));
        // push_back stores a copy, so the child must be complete before it goes into its parent,
        // and the parent before it goes into the list.
        g.children.push_back(child);
        groups.push_back(g);
    }

    // Fills a peak whose numbers all derive from m/z, rt and height; the rest are constants that
    // peakLine repeats as text. A constant changed here must be changed there too. The two flags
    // that peakLine expects to be false are left at their defaults.
    static Peak makePeak(mzSample* sample, float mz, float rt, float height) {
        Peak p;
        p.sample = sample;
        p.pos = 10;
        p.minpos = 5;
        p.maxpos = 15;
        p.rt = rt;
        p.rtmin = rt - 0.1f;
        p.rtmax = rt + 0.1f;
        p.mzmin = mz - 0.001f;
        p.mzmax = mz + 0.001f;
        p.scan = 60;
        p.minscan = 55;
        p.maxscan = 65;
        // The factors keep the two areas apart from the height in the text. A height of 400000
        // gives 1.6e+06 and 1.2e+06, while 400000 itself still fits six digits and stays plain.
        p.peakArea = height * 4;
        p.peakAreaCorrected = height * 3;
        p.peakAreaTop = height;
        p.peakAreaFractional = 0.5f;
        p.peakRank = 0;
        p.peakIntensity = height;
        p.peakBaseLineLevel = 200;
        p.peakMz = mz;
        p.medianMz = mz;
        p.baseMz = mz;
        p.quality = 0.875f;
        p.width = 11;
        p.gaussFitSigma = 2.5f;
        p.gaussFitR2 = 0.01f;
        p.groupNum = 1;
        p.noNoiseObs = 9;
        p.noNoiseFraction = 0.75f;
        p.symmetry = 4;
        p.signalBaselineRatio = 150;
        p.groupOverlap = 0.5f;
        p.groupOverlapFrac = -0.125f;
        p.label = 'b';
        return p;
    }
};

// Takes the numbers as ready text, so the expected line does not pass through the formatting under
// test. The m/z fills three attributes and the height two, because makePeak sets those fields to
// the same value.
std::string peakLine(const char* indent, const char* mz, const char* mzmin, const char* mzmax,
                     const char* rt, const char* rtmin, const char* rtmax, const char* area,
                     const char* corrected, const char* height, const char* sample) {
    return std::string(indent) + "<Peak pos=\"10\" minpos=\"5\" maxpos=\"15\" rt=\"" + rt +
           "\" rtmin=\"" + rtmin + "\" rtmax=\"" + rtmax + "\" mzmin=\"" + mzmin + "\" mzmax=\"" +
           mzmax + "\" scan=\"60\" minscan=\"55\" maxscan=\"65\" peakArea=\"" + area +
           "\" peakAreaCorrected=\"" + corrected + "\" peakAreaTop=\"" + height +
           "\" peakAreaFractional=\"0.5\" peakRank=\"0\" peakIntensity=\"" + height +
           "\" peakBaseLineLevel=\"200\" peakMz=\"" + mz + "\" medianMz=\"" + mz + "\" baseMz=\"" +
           mz +
           "\" quality=\"0.875\" width=\"11\" gaussFitSigma=\"2.5\" gaussFitR2=\"0.01\" "
           "groupNum=\"1\" noNoiseObs=\"9\" noNoiseFraction=\"0.75\" symmetry=\"4\" "
           "signalBaselineRatio=\"150\" groupOverlap=\"0.5\" groupOverlapFrac=\"-0.125\" "
           "localMaxFlag=\"false\" fromBlankSample=\"false\" label=\"98\" sample=\"" +
           sample + "\" />\n";
}

// The report of the groups as one document saved whole, against which the
// text written in pieces is compared
std::string wholeDocumentText(const std::vector<mzSample*>& samples, const std::vector<PeakGroup>& groups) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Trovix");
    writeSamplesXML(root, samples);
    // The list element is added even when there are no groups, whereas the report leaves it out
    // then. The comparison therefore holds for non-empty lists.
    pugi::xml_node list = root.append_child("PeakGroups");
    for (const PeakGroup& g : groups) writePeakGroupXML(list, &g);
    std::ostringstream whole;
    // No declaration node is added by hand: pugixml writes the XML declaration itself unless told
    // not to, and the report must start with the same line.
    doc.save(whole, "\t", pugi::format_default);
    return whole.str();
}

TEST(PeaksReport, GoldenDocumentWithChildGroupAndCompound) {
    ReportFixture f;
    // Pins the order of attributes and of elements: the peaks of a group come first, then its
    // child groups, one tab deeper.
    const std::string expected =
        "<?xml version=\"1.0\"?>\n"
        "<Trovix>\n"
        "\t<samples>\n"
        "\t\t<sample sampleName=\"run1.mzXML\" />\n"
        "\t\t<sample sampleName=\"run2.mzXML\" />\n"
        "\t</samples>\n"
        "\t<PeakGroups>\n"
        "\t\t<PeakGroup groupId=\"7\" tagString=\"\" metaGroupId=\"2\" expectedRtDiff=\"0.25\" "
        "groupRank=\"12\" label=\"103\" type=\"0\" changeFoldRatio=\"2\" changePValue=\"0\" "
        "compoundId=\"HMDB0000123\" compoundDB=\"knowns\">\n" +
        peakLine("\t\t\t", "76.0393", "76.0383", "76.0403", "1.2", "1.1", "1.3", "1.6e+06",
                 "1.2e+06", "400000", "run1.mzXML") +
        peakLine("\t\t\t", "76.0394", "76.0384", "76.0404", "1.25", "1.15", "1.35", "1.4e+06",
                 "1.05e+06", "350000", "run2.mzXML") +
        "\t\t\t<PeakGroup groupId=\"8\" tagString=\"C13-label-1\" metaGroupId=\"0\" "
        "expectedRtDiff=\"-1\" groupRank=\"2.14748e+09\" label=\"0\" type=\"5\" "
        "changeFoldRatio=\"0\" changePValue=\"0\">\n" +
        peakLine("\t\t\t\t", "77.0427", "77.0417", "77.0437", "1.2", "1.1", "1.3", "36000",
                 "27000", "9000", "run1.mzXML") +
        "\t\t\t</PeakGroup>\n"
        "\t\t</PeakGroup>\n"
        "\t</PeakGroups>\n"
        "</Trovix>\n";
    EXPECT_EQ(peaksXMLText(f.samples, f.groups), expected);

    kelvratest::TempDir dir;
    std::ostringstream err;
    ASSERT_TRUE(writePeaksXML(dir.file("r.mzPeaks"), f.samples, f.groups, err));
    EXPECT_EQ(readFile(dir.file("r.mzPeaks")), expected);
    // Listing the folder shows that the report is the one entry left there, with no helper file
    // beside it.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"r.mzPeaks"});
    EXPECT_EQ(err.str(), "");
}

// With no groups the PeakGroups element is missing altogether, not written as an empty element.
TEST(PeaksReport, EmptyPassHasOnlySamples) {
    ReportFixture f;
    EXPECT_EQ(peaksXMLText(f.samples, {}),
              "<?xml version=\"1.0\"?>\n"
              "<Trovix>\n"
              "\t<samples>\n"
              "\t\t<sample sampleName=\"run1.mzXML\" />\n"
              "\t\t<sample sampleName=\"run2.mzXML\" />\n"
              "\t</samples>\n"
              "</Trovix>\n");
}

TEST(PeaksReport, GroupWithoutCompoundOrSrmIdHasNineAttributes) {
    pugi::xml_document doc;
    PeakGroup g;
    writePeakGroupXML(doc, &g);
    // A null group must add nothing. The sibling check below proves it, since a second element
    // would follow the first.
    writePeakGroupXML(doc, nullptr);
    pugi::xml_node e = doc.child("PeakGroup");
    std::vector<std::string> names;
    for (pugi::xml_attribute a : e.attributes()) names.push_back(a.name());
    EXPECT_EQ(names, (std::vector<std::string>{"groupId", "tagString", "metaGroupId", "expectedRtDiff",
                                               "groupRank", "label", "type", "changeFoldRatio",
                                               "changePValue"}));
    EXPECT_FALSE(e.next_sibling());

    g.srmId = "SRM 1";
    // A fresh document is needed because child() returns the first match, which in the old one is
    // the element without the id.
    pugi::xml_document withSrm;
    writePeakGroupXML(withSrm, &g);
    EXPECT_STREQ(withSrm.child("PeakGroup").attribute("srmId").value(), "SRM 1");
}

TEST(PeaksReport, NumberFormats) {
    struct Case {
        float expectedRtDiff;
        unsigned int rank;
        float foldRatio;
        char label;
        const char* rtDiffText;
        const char* rankText;
        const char* foldText;
        const char* labelText;
    };
    // Floats and the unsigned rank are written with six significant digits, so 100000 stays plain
    // and 1000000 becomes 1e+06. The fold ratio becomes an integer by dropping its fraction, -3.7
    // giving -3, and 1e12 is held at the largest int, 2147483647.
    const Case cases[] = {
        {0, 0, 0, 0, "0", "0", "0", "0"},
        {2.5f, 7, 2.9f, 'g', "2.5", "7", "2", "103"},
        {1234567.0f, 4294967295u, -0.5f, 'b', "1.23457e+06", "4.29497e+09", "0", "98"},
        {0.0001f, 100000, -3.7f, 'i', "0.0001", "100000", "-3", "105"},
        {0.00001f, 1000000, 1e12f, 0, "1e-05", "1e+06", "2147483647", "0"},
    };
    for (const auto& c : cases) {
        PeakGroup g;
        g.expectedRtDiff = c.expectedRtDiff;
        g.groupRank = c.rank;
        g.changeFoldRatio = c.foldRatio;
        g.label = c.label;
        pugi::xml_document doc;
        writePeakGroupXML(doc, &g);
        pugi::xml_node e = doc.child("PeakGroup");
        // The rt text differs in each row, so it is enough to tell which case failed.
        SCOPED_TRACE(c.rtDiffText);
        EXPECT_STREQ(e.attribute("expectedRtDiff").value(), c.rtDiffText);
        EXPECT_STREQ(e.attribute("groupRank").value(), c.rankText);
        EXPECT_STREQ(e.attribute("changeFoldRatio").value(), c.foldText);
        EXPECT_STREQ(e.attribute("label").value(), c.labelText);
    }
}

TEST(PeaksReport, SampleNamesAreValidUtf8) {
    // Each byte that is not part of a valid sequence becomes one replacement character, EF BF BD:
    // the surrogate's three bytes give three, the cut sequence's two bytes give two. The literal
    // before "b" is split because b is a hex digit and would be read into the escape.
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain.mzXML", "plain.mzXML"},
        {"\xC3\xA9t\xC3\xA9.cdf", "\xC3\xA9t\xC3\xA9.cdf"},            // valid two-byte letters
        {"caf\xE9.cdf", "caf\xEF\xBF\xBD.cdf"},                        // Latin-1 byte
        {"a\xC0\xAF" "b", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},            // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},     // surrogate
        {"x\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x80"},                    // four-byte character
        {"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},               // truncated at the end
    };
    for (const auto& c : cases) EXPECT_EQ(validUtf8(c.in), c.out);

    // The same rule seen from outside: the name goes through the whole report and is read back by
    // a parser, which must accept the text.
    mzSample s;
    s.sampleName = "caf\xE9.cdf";
    std::vector<mzSample*> samples{&s};
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(peaksXMLText(samples, {}).c_str()));
    EXPECT_STREQ(doc.child("Trovix").child("samples").child("sample").attribute("sampleName").value(),
                 "caf\xEF\xBF\xBD.cdf");
}

// XML 1.0 has no form for a control character, not even a character reference:
// one in a name would make the report unreadable, so it is left out and the
// rest of the name stays (tab, line feed and carriage return are escaped)
TEST(PeaksReport, CharactersXmlCannotCarryAreLeftOut) {
    ReportFixture f;
    // The explicit length of 12 carries the name past its embedded zero byte, where a plain C
    // string would end. The peaks hold pointers to the sample, so they see the new name as well.
    f.a.sampleName = std::string("run\x01" "1\0.mzXML", 12);
    // Of the three special characters here, 0x1F and U+FFFF vanish and the tab becomes &#09;,
    // which is the single reference counted below.
    f.groups[0].tagString = "tag\x1f\tend\xEF\xBF\xBF";
    const std::string text = peaksXMLText(f.samples, f.groups);
    EXPECT_NE(text.find("<sample sampleName=\"run1.mzXML\" />"), std::string::npos) << text;
    EXPECT_NE(text.find("tagString=\"tag&#09;end\""), std::string::npos);
    std::size_t references = 0;
    for (std::size_t at = text.find("&#"); at != std::string::npos; at = text.find("&#", at + 1)) ++references;
    EXPECT_EQ(references, 1u);
    // Two peaks belong to the first sample, one in the group and one in its child. Both must carry
    // the same cleaned name as the sample list, or a reader could not match them.
    std::size_t peaksOfRun1 = 0;
    for (std::size_t at = text.find("sample=\"run1.mzXML\""); at != std::string::npos;
         at = text.find("sample=\"run1.mzXML\"", at + 1))
        ++peaksOfRun1;
    EXPECT_EQ(peaksOfRun1, 2u);
}

// A list too long to be built at once is printed piece by piece: the text is
// the one pugixml saves for the whole document, escapes included
TEST(PeaksReport, LongListIsTheTextOfTheWholeDocument) {
    ReportFixture f;
    // Every character an attribute can carry below 128, and a few beyond
    std::string all = "\t\n\r";
    for (int c = 32; c < 128; ++c) all += static_cast<char>(c);
    const std::string texts[] = {all, "", "&&<<\"\"''>>", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "plain"};
    f.compound.name = all;
    // The groups copied below share this compound by pointer, so each one that keeps it writes
    // this id and needs its escapes.
    f.compound.id = "id&<\"x";
    std::vector<PeakGroup> groups;
    // The different periods mix the shapes of groups. Group 3 has no peaks, group 5 has neither
    // child nor compound, and groups 17 and 101 lack all three, which leaves an element without
    // content.
    for (int k = 0; k < 150; ++k) {
        PeakGroup g = f.groups[0];
        g.groupId = k;
        g.tagString = texts[k % 5];
        g.srmId = texts[(k + 2) % 5];
        if (k % 4 == 1) g.children.clear();
        if (k % 7 == 3) g.peaks.clear();
        if (k % 6 == 5) g.compound = nullptr;
        groups.push_back(g);
    }
    const std::string whole = wholeDocumentText(f.samples, groups);
    // Guards the reference itself: equal texts would prove little about escaping if the escapes
    // were not in them. Single quotes and > stay as they are.
    ASSERT_NE(whole.find("tagString=\"&amp;&amp;&lt;&lt;&quot;&quot;''>>\""), std::string::npos);
    ASSERT_NE(whole.find("&#09;&#10;&#13; !&quot;#$%&amp;'()"), std::string::npos);
    // The thread count must not affect the text, so pieces have to be joined in list order.
    // Comparing inside EXPECT_TRUE keeps two very long strings out of a failure message.
    for (unsigned threads : {1u, 4u}) EXPECT_TRUE(peaksXMLText(f.samples, groups, threads) == whole) << threads;
}

// A study of many samples: few groups, each with a peak of every sample
// (and one group alone larger than a piece), saved in pieces: the text of the
// whole document all the same
TEST(PeaksReport, GroupsOfManyPeaksAreTheTextOfTheWholeDocument) {
    ReportFixture f;
    for (std::size_t count : {3u, 40u}) {
        SCOPED_TRACE(count);
        std::vector<PeakGroup> groups;
        for (std::size_t k = 0; k < count; ++k) {
            PeakGroup g = f.groups[0];
            g.groupId = static_cast<int>(k);
            // Sizes vary widely: group 0 gets no peaks, group 1 gets 5000, group 2 gets 778 and
            // group 3 gets 267.
            const std::size_t peaks = k == 1 ? 5000 : (k * 389) % 900;
            g.peaks.resize(peaks, g.peaks[k % 2]);
            // Gives each peak of a group its own intensity, at most 34994 and so printed in full.
            // A peak lost, doubled or swapped at the border of two pieces then changes the text.
            for (std::size_t p = 0; p < peaks; ++p) g.peaks[p].peakIntensity = static_cast<float>(p * 7 + k);
            groups.push_back(g);
        }
        const std::string whole = wholeDocumentText(f.samples, groups);
        for (unsigned threads : {1u, 4u}) EXPECT_TRUE(peaksXMLText(f.samples, groups, threads) == whole) << threads;
    }
}

TEST(PeaksReport, WriteReportCreatesNestedFoldersAndReplacesOldReport) {
    kelvratest::TempDir dir;
    BatchRun run;
    std::ostringstream err;
    run.log = &err;
    run.settings.outputdir = dir.path() / "a" / "b" / "c";
    // With merging off, the log holds just the two lines compared below.
    run.settings.reduceGroupsFlag = false;
    std::filesystem::create_directories(run.settings.outputdir);
    std::ofstream(run.settings.outputdir / "compounds.mzPeaks") << "old";
    // Removes the tree from its top folder, so writeReport has to create three levels and log the
    // path.
    std::filesystem::remove_all(dir.path() / "a");

    ASSERT_TRUE(writeReport(run, "compounds"));
    const auto report = run.settings.outputdir / "compounds.mzPeaks";
    EXPECT_NE(readFile(report).find("<Trovix>"), std::string::npos);
    EXPECT_EQ(err.str(), "Creating path: " + run.settings.outputdir.string() + "\nwriteReport() 0 groups \n");
    EXPECT_FALSE(run.reportFailed);

    // Switched off, writing counts as success but leaves no file. The earlier report is removed
    // first, since it would otherwise satisfy the existence check.
    run.settings.writeReportFlag = false;
    std::filesystem::remove(report);
    EXPECT_TRUE(writeReport(run, "compounds"));
    EXPECT_FALSE(std::filesystem::exists(report));
}

TEST(PeaksReport, UnwritableFolderIsAFailure) {
    kelvratest::TempDir dir;
    // A plain file where the folder should be: it can be neither created nor written into.
    std::ofstream(dir.file("blocker")) << "x";
    BatchRun run;
    std::ostringstream err;
    run.log = &err;
    // A path below a plain file fails whatever rights the user has, unlike a folder made
    // read-only, which root could still write to.
    run.settings.outputdir = dir.file("blocker") / "sub";
    EXPECT_FALSE(writeReport(run, "allslices"));
    // The failure is kept in the run besides being returned, so it can still be seen after the
    // call.
    EXPECT_TRUE(run.reportFailed);
    EXPECT_NE(err.str().find("cannot"), std::string::npos);

    std::ostringstream err2;
    // Calls the writer directly, without the step that creates folders, so its own message can be
    // compared word for word, path included.
    EXPECT_FALSE(writePeaksXML(dir.file("blocker") / "x.mzPeaks", {}, {}, err2));
    EXPECT_EQ(err2.str(), "writePeaksXML(): cannot write " + (dir.file("blocker") / "x.mzPeaks").string() + "\n");
}

}  // namespace
