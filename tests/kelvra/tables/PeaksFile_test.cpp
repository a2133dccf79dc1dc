/*
 * Saves peak tables as XML text and loads them back, checking that groups, peaks, children and
 * links to samples and compounds survive the trip. The fixture builds one small table in memory.
 * Tests either send it through savePeakTable and a PeaksFileReader on files in a temporary folder,
 * or feed hand-written XML straight to the reader through a buffer. The reader gets its sample
 * list and compound database from outside and appends to the list it is given, so those objects
 * have to outlive the loaded groups. The last test runs the batch program on real data and loads
 * its reports with the same reader.
 */
#include "PeaksFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "PeaksXml.h"
#include "RunProgram.h"
#include "TablesFixtures.h"
#include "TestPaths.h"

namespace {
using namespace tablestest;

// A file that can't be opened gives the same empty array as a file of zero bytes, so a caller that
// must tell the two apart needs a check of its own.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT here leaves only this helper, not the calling test, which then goes on with
// whatever is on disk. The file is closed when f goes out of scope, so the bytes are there for a
// load that follows.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Two samples, a compound and a table of one group with two peaks and one
// isotope child: every field that the file holds has a value of its own.
class PeaksFileTest : public testing::Test {
protected:
    // The fractions set here, such as 0.125 and 2.5, are exact in binary and in four decimals, so
    // they come back unchanged. changePValue is too small for four decimals and shows up in
    // exponent form in the golden text.
    void SetUp() override {
        compound = new Compound("HMDB0000122", "glucose", "C6H12O6", 0);
        compound->db = "KNOWNS";
        db.addCompound(compound);
        auto g = std::make_unique<PeakGroup>();
        g->groupId = 4;
        g->tagString = "tag";
        g->metaGroupId = 2;
        g->expectedRtDiff = 0.125f;
        g->groupRank = 56;
        g->label = 'g';
        g->changeFoldRatio = 2.5f;
        g->changePValue = 0.000123f;
        g->compound = compound;
        // The last argument scales the areas and intensities: 1 gives a peakArea of 123456.5, 2
        // gives 246913 and 0.25 gives 30864.125, as the golden text shows. Ranks and positions
        // stay the same for all three peaks.
        g->peaks.push_back(makePeak(samples.list[0], 181.0707f, 3.5f, 1));
        g->peaks.push_back(makePeak(samples.list[1], 181.0712f, 3.625f, 2));
        PeakGroup child;
        child.tagString = "C13-label-1";
        child.type = 5;
        child.groupRank = 0;
        child.srmId = "srm 1";
        child.peaks.push_back(makePeak(samples.list[0], 182.0741f, 3.5f, 0.25f));
        // The list stores a copy, so the child has to be complete, peaks included, before this
        // line. Its parent pointer isn't set here; the round trip checks that loading sets it.
        g->children.push_back(child);
        groups.push_back(std::move(g));
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // The reader works on the caller's list, the fixture's samples and its database, so pointers
    // in the loaded groups can be compared directly with those of the fixture.
    PeaksFileLoad load(const QString& file, PeakGroupList& into) {
        PeaksFileReader reader(into, samples.list, db);
        return reader.loadPeakTable(file);
    }

    // Parses XML from memory through the same reader class, without touching the disk. The data is
    // set before the buffer is opened because QBuffer ignores setData while it is open.
    PeaksFileLoad loadText(const QByteArray& text, PeakGroupList& into) {
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        PeaksFileReader reader(into, samples.list, db);
        return reader.read(buffer);
    }

    // Members are destroyed in reverse order, so the groups go before the database and the samples
    // that their peaks point to. Keep groups last.
    QTemporaryDir dir;
    TwoSamples samples;
    Database db;
    Compound* compound = nullptr;
    PeakGroupList groups;
};

// The raw string starts with a line break and ends without one, and the writer has to match both.
// Labels are written as character codes: 'g' is 103 and 'b' is 98. An attribute with nothing to
// say is left out: the outer group has no srmId and the child has no compound attributes. The
// child's expectedRtDiff of -1 is a default, since the fixture doesn't set it.
const char* const kGolden = R"(
<PeakGroups>
    <PeakGroup groupId="4" tagString="tag" metaGroupId="2" expectedRtDiff="0.1250" groupRank="56.0000" label="103" type="0" changeFoldRatio="2.5000" changePValue="1.230000e-04" compoundId="HMDB0000122" compoundDB="KNOWNS" compoundName="glucose">
        <Peak pos="12" minpos="10" maxpos="15" rt="3.5000" rtmin="3.2500" rtmax="4.0000" mzmin="181.0697" mzmax="181.0717" scan="101" minscan="99" maxscan="104" peakArea="123456.5000" peakAreaCorrected="120000.2500" peakAreaTop="4567.7500" peakAreaFractional="0.5000" peakRank="3.0000" peakIntensity="8900.5000" peakBaseLineLevel="12.1250" peakMz="181.0707" medianMz="181.0709" baseMz="181.0706" quality="0.8750" width="6" gaussFitSigma="1.5000" gaussFitR2="0.2500" groupNum="99" noNoiseObs="7" noNoiseFraction="0.6250" symmetry="2.5000" signalBaselineRatio="734.0625" groupOverlap="0.7500" groupOverlapFrac="-0.5000" localMaxFlag="1" fromBlankSample="0" label="98" sample="s1"/>
        <Peak pos="12" minpos="10" maxpos="15" rt="3.6250" rtmin="3.3750" rtmax="4.1250" mzmin="181.0702" mzmax="181.0722" scan="101" minscan="99" maxscan="104" peakArea="246913.0000" peakAreaCorrected="240000.5000" peakAreaTop="9135.5000" peakAreaFractional="0.5000" peakRank="3.0000" peakIntensity="17801.0000" peakBaseLineLevel="12.1250" peakMz="181.0712" medianMz="181.0714" baseMz="181.0711" quality="0.8750" width="6" gaussFitSigma="1.5000" gaussFitR2="0.2500" groupNum="99" noNoiseObs="7" noNoiseFraction="0.6250" symmetry="2.5000" signalBaselineRatio="734.0625" groupOverlap="0.7500" groupOverlapFrac="-0.5000" localMaxFlag="1" fromBlankSample="0" label="98" sample="s2"/>
        <children>
            <PeakGroup groupId="0" tagString="C13-label-1" metaGroupId="0" expectedRtDiff="-1.0000" groupRank="0.0000" label="0" type="5" changeFoldRatio="0.0000" changePValue="0.000000e+00" srmId="srm 1">
                <Peak pos="12" minpos="10" maxpos="15" rt="3.5000" rtmin="3.2500" rtmax="4.0000" mzmin="182.0731" mzmax="182.0751" scan="101" minscan="99" maxscan="104" peakArea="30864.1250" peakAreaCorrected="30000.0625" peakAreaTop="1141.9375" peakAreaFractional="0.5000" peakRank="3.0000" peakIntensity="2225.1250" peakBaseLineLevel="12.1250" peakMz="182.0741" medianMz="182.0743" baseMz="182.0740" quality="0.8750" width="6" gaussFitSigma="1.5000" gaussFitR2="0.2500" groupNum="99" noNoiseObs="7" noNoiseFraction="0.6250" symmetry="2.5000" signalBaselineRatio="734.0625" groupOverlap="0.7500" groupOverlapFrac="-0.5000" localMaxFlag="1" fromBlankSample="0" label="98" sample="s1"/>
            </PeakGroup>
        </children>
    </PeakGroup>
</PeakGroups>)";

// The whole text is compared, so a change in attribute order, indentation or number format fails
// here. The groupNum of 99 also shows that saving writes the peaks as they are and doesn't
// renumber them.
TEST_F(PeaksFileTest, WritesTheGoldenText) {
    ASSERT_TRUE(savePeakTable(path("table.mzPeaks"), groups));
    EXPECT_EQ(QString::fromUtf8(readBytes(path("table.mzPeaks"))), QString::fromUtf8(kGolden));
}

// The file's numbers are those Qt's conversions have always written: every
// single-precision bit pattern class, and ties at the fourth and sixth digit;
// except that a value that rounds to zero is written without Qt's minus sign
// (read back as zero, it would be saved without one)
TEST(PeaksFileNumbers, FixedAndExponentFormsAreQtsOwn) {
    // The fixed seed gives the same values on every run, so a mismatch can be reproduced.
    std::mt19937 random(20261226);
    // The hand-picked values include exact ties. 0.03125 lies midway between 0.0312 and 0.0313,
    // and 12345.625 is 1.2345625e+04, midway at the sixth digit. 99999995 is 9.9999995e+07, where
    // rounding up carries through every digit to 1.000000e+08.
    std::vector<double> values = {0.0, -0.0, 0.03125, -0.15625, 12345.625, 99999995.0, 0.00048828125};
    for (int i = 0; i < 200000; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(random());
        float f;
        // Copying the bits turns any 32-bit pattern into a float, so infinities, NaNs and
        // subnormal values turn up too. The comparison below is between texts, so a NaN can still
        // match.
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
    }
    // Values with few binary fraction digits hold the exact ties
    for (int i = 0; i < 20000; ++i)
        values.push_back(static_cast<double>(static_cast<int>(random() % 2000001) - 1000000) / (1 << (random() % 30)));
    for (double v : values) {
        QString qt = QString::number(v, 'f', 4);
        // Only a text that is all zeros loses its sign: -0.00003 becomes 0.0000, while -0.0001
        // keeps its minus. The exponent form is compared as Qt gives it.
        if (qt == QStringLiteral("-0.0000")) qt.remove(0, 1);
        // The value is added to the message because the loop index alone would not tell which
        // random number failed. ASSERT stops at the first mismatch instead of reporting thousands.
        ASSERT_EQ(QString::fromStdString(fixed4Text(v)), qt) << v;
        ASSERT_EQ(QString::fromStdString(exponent6Text(v)), QString::number(v, 'e', 6)) << v;
    }
}

TEST_F(PeaksFileTest, RoundTripKeepsEveryFieldTheTreeAndTheLinks) {
    // Loading recomputes the statistics (the overlap fractions of the peaks among them)
    groups[0]->groupStatistics();
    // Both groups need this before the save, because the fields checked below are compared with
    // these in-memory objects. The child's statistics matter for the text comparison at the end,
    // where its peak is written again after loading.
    groups[0]->children.front().groupStatistics();
    ASSERT_TRUE(savePeakTable(path("table.mzPeaks"), groups));
    PeakGroupList loaded;
    const PeaksFileLoad result = load(path("table.mzPeaks"), loaded);
    ASSERT_TRUE(result.complete) << result.message.toStdString();
    ASSERT_EQ(result.groupsAdded, 1);
    ASSERT_EQ(loaded.size(), 1u);
    const PeakGroup& g = *loaded[0];
    const PeakGroup& o = *groups[0];
    EXPECT_EQ(g.groupId, 1);  // renumbered by the table
    EXPECT_EQ(g.tagString, o.tagString);
    EXPECT_EQ(g.metaGroupId, 2);
    EXPECT_FLOAT_EQ(g.expectedRtDiff, 0.125f);
    EXPECT_EQ(g.groupRank, 56u);
    EXPECT_EQ(g.label, 'g');
    EXPECT_FLOAT_EQ(g.changeFoldRatio, 2.5f);
    EXPECT_FLOAT_EQ(g.changePValue, 0.000123f);
    // The file holds only the compound's id, database and name, so getting the very same pointer
    // back shows that the reader looked it up in db rather than building a new one.
    EXPECT_EQ(g.compound, compound);
    EXPECT_EQ(g.parent, nullptr);
    ASSERT_EQ(g.peaks.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Peak& p = g.peaks[i];
        const Peak& q = o.peaks[i];
        EXPECT_EQ(p.sample, samples.list[i]);
        // The 99 in the file is replaced by the new id of the group that holds the peak.
        EXPECT_EQ(p.groupNum, 1);
        EXPECT_EQ(std::make_tuple(p.pos, p.minpos, p.maxpos, p.scan, p.minscan, p.maxscan, p.width, p.noNoiseObs),
                  std::make_tuple(q.pos, q.minpos, q.maxpos, q.scan, q.minscan, q.maxscan, q.width, q.noNoiseObs));
        // Four decimals: every value of the fixture is exact at that precision but the m/z values
        for (auto [a, b] : {std::pair{p.rt, q.rt}, {p.rtmin, q.rtmin}, {p.rtmax, q.rtmax}, {p.peakArea, q.peakArea},
                            {p.peakAreaCorrected, q.peakAreaCorrected}, {p.peakAreaTop, q.peakAreaTop},
                            {p.peakAreaFractional, q.peakAreaFractional}, {p.peakRank, q.peakRank},
                            {p.peakIntensity, q.peakIntensity}, {p.peakBaseLineLevel, q.peakBaseLineLevel},
                            {p.quality, q.quality}, {p.gaussFitSigma, q.gaussFitSigma}, {p.gaussFitR2, q.gaussFitR2},
                            {p.noNoiseFraction, q.noNoiseFraction}, {p.symmetry, q.symmetry},
                            {p.signalBaselineRatio, q.signalBaselineRatio}, {p.groupOverlap, q.groupOverlap},
                            {p.groupOverlapFrac, q.groupOverlapFrac}})
            EXPECT_FLOAT_EQ(a, b);
        // Rounding to four decimals shifts a value by up to 0.00005. Near 181 neighbouring floats
        // are about 0.000015 apart, so reading back can add half of that, about 0.000008. The sum,
        // 0.000058, just fits the tolerance.
        for (auto [a, b] : {std::pair{p.mzmin, q.mzmin}, {p.mzmax, q.mzmax}, {p.peakMz, q.peakMz},
                            {p.medianMz, q.medianMz}, {p.baseMz, q.baseMz}})
            EXPECT_NEAR(a, b, 0.00006);
        EXPECT_TRUE(p.localMaxFlag);
        EXPECT_FALSE(p.fromBlankSample);
        EXPECT_EQ(p.label, 'b');
    }
    ASSERT_EQ(g.children.size(), 1u);
    const PeakGroup& child = g.children.front();
    // The parent has to be the group as it now lies in the loaded table, not a temporary used
    // while parsing.
    EXPECT_EQ(child.parent, &g);
    EXPECT_EQ(child.type, 5);
    EXPECT_EQ(child.srmId, "srm 1");
    EXPECT_EQ(child.tagString, "C13-label-1");
    EXPECT_EQ(child.compound, nullptr);
    ASSERT_EQ(child.peaks.size(), 1u);
    // Only top-level groups are renumbered. The child keeps its 0, and its peak takes that in
    // place of 99.
    EXPECT_EQ(child.peaks[0].groupNum, 0);
    EXPECT_GT(g.meanMz, 0.0f);  // statistics were computed

    // Written again, the loaded table gives the same text but for the new group id
    ASSERT_TRUE(savePeakTable(path("again.mzPeaks"), loaded));
    // The expected text is the first file with its ids patched, so any other difference between
    // the two saves, down to a single digit, shows up as a failure.
    QByteArray expected = readBytes(path("table.mzPeaks"));
    // Peaks take their group's id: the row's new 1 for the two of the row, the child's 0 for the third
    expected.replace("groupId=\"4\"", "groupId=\"1\"");
    for (const char* number : {"1", "1", "0"}) {
        // Each search finds the first 99 still left, since those already replaced no longer match.
        // The order of the list is therefore document order: the two outer peaks, then the
        // child's. The 13 below is the length of the searched text.
        const qsizetype at = expected.indexOf("groupNum=\"99\"");
        ASSERT_GE(at, 0);
        expected.replace(at, 13, QByteArray("groupNum=\"") + number + "\"");
    }
    EXPECT_EQ(QString::fromUtf8(readBytes(path("again.mzPeaks"))), QString::fromUtf8(expected));
}

TEST_F(PeaksFileTest, LoadingAppendsAndRenumbersTheGroups) {
    PeakGroupList table;
    const QByteArray text = "<PeakGroups><PeakGroup groupId=\"7\"><Peak groupNum=\"3\" sample=\"s1\"/></PeakGroup>"
                            "<PeakGroup groupId=\"9\"/><PeakGroup groupId=\"12\"><Peak sample=\"s2\"/></PeakGroup>"
                            "</PeakGroups>";
    // Loading the same text twice into one list shows that the reader appends. The ids 7, 9 and 12
    // become 1, 2 and 3 on the first load and 4, 5 and 6 on the second, by position in the list.
    ASSERT_TRUE(loadText(text, table).complete);
    ASSERT_TRUE(loadText(text, table).complete);
    ASSERT_EQ(table.size(), 6u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i]->groupId, static_cast<int>(i + 1));
        // The middle group of each load has no peaks and is kept all the same; the loop simply
        // does nothing for it.
        for (const Peak& p : table[i]->peaks) EXPECT_EQ(p.groupNum, table[i]->groupId);
    }
}

// Values as the batch program writes them (and worse) read into sound fields
TEST_F(PeaksFileTest, ReadsBatchFormsAndClampsWhatDoesNotFit) {
    struct Case {
        const char* groupRank;
        unsigned int rank;
        const char* flag;
        bool flagValue;
    };
    // Ranks are read as real numbers and then fitted to the unsigned field: 1e+12 stops at the
    // largest value, while -5, nan and an empty text give 0. A flag is true for "true" or a number
    // other than zero, so "2" is true and "yes" is false.
    const Case cases[] = {
        {"12", 12u, "true", true},
        {"56.0000", 56u, "false", false},
        {"1e+06", 1000000u, "1", true},
        {"1e+12", std::numeric_limits<unsigned int>::max(), "0", false},
        {"-5", 0u, "2", true},
        {"nan", 0u, "yes", false},
        {"", 0u, "", false},
    };
    for (const Case& c : cases) {
        PeakGroupList table;
        const QByteArray text = QByteArray("<Trovix><PeakGroups><PeakGroup groupRank=\"") + c.groupRank +
                                "\" changeFoldRatio=\"2\" changePValue=\"0\"><Peak localMaxFlag=\"" + c.flag +
                                "\" fromBlankSample=\"" + c.flag + "\" sample=\"s2.mzXML\"/></PeakGroup>"
                                "</PeakGroups></Trovix>";
        // A value that doesn't fit is no reason to give up: the load has to count as complete in
        // every case. The extra element around PeakGroups has to be passed over as well.
        ASSERT_TRUE(loadText(text, table).complete) << c.groupRank;
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table[0]->groupRank, c.rank) << c.groupRank;
        EXPECT_FLOAT_EQ(table[0]->changeFoldRatio, 2.0f);
        ASSERT_EQ(table[0]->peaks.size(), 1u);
        EXPECT_EQ(table[0]->peaks[0].localMaxFlag, c.flagValue) << c.flag;
        EXPECT_EQ(table[0]->peaks[0].fromBlankSample, c.flagValue) << c.flag;
        EXPECT_EQ(table[0]->peaks[0].sample, samples.list[1]);  // the name without the file's suffix
    }
}

TEST_F(PeaksFileTest, SampleNamesMatchExactlyOrWithoutTheFileSuffix) {
    samples.list[0]->sampleName = "ko15.CDF";  // the workbench keeps an upper-case .CDF
    samples.list[1]->sampleName = "run2";
    // A suffix is taken off the name in the file, never off the loaded sample. So "run2.cdf" finds
    // "run2", but "ko15" doesn't find "ko15.CDF". The two-part suffix .mzdata.xml goes as a whole,
    // letter case counts, and a mere beginning such as "run" is no match.
    const std::pair<const char*, mzSample*> cases[] = {
        {"ko15.CDF", samples.list[0]}, {"run2.mzXML", samples.list[1]}, {"run2.mzdata.xml", samples.list[1]},
        {"run2.cdf", samples.list[1]},  {"RUN2", nullptr},               {"", nullptr},
        {"ko15", nullptr},               {"run", nullptr},
    };
    for (const auto& [name, sample] : cases) {
        PeakGroupList table;
        ASSERT_TRUE(loadText(QByteArray("<PeakGroups><PeakGroup><Peak sample=\"") + name + "\"/></PeakGroup></PeakGroups>",
                             table)
                        .complete);
        // A name that matches nothing leaves the peak in place with a null sample; it neither
        // drops the peak nor fails the load.
        ASSERT_EQ(table.at(0)->peaks.size(), 1u);
        EXPECT_EQ(table[0]->peaks[0].sample, sample) << name;
    }
}

TEST_F(PeaksFileTest, PeakWithoutItsSampleIsKeptAndWrittenWithAnEmptyName) {
    PeakGroupList table;
    ASSERT_TRUE(loadText("<PeakGroups><PeakGroup><Peak peakIntensity=\"5\" rt=\"2\" sample=\"gone\"/>"
                         "<Peak peakIntensity=\"7\" rt=\"2.5\" sample=\"s1\"/></PeakGroup></PeakGroups>",
                         table)
                    .complete);
    ASSERT_EQ(table.at(0)->peaks.size(), 2u);
    EXPECT_EQ(table[0]->peaks[0].sample, nullptr);
    EXPECT_EQ(table[0]->peaks[1].sample, samples.list[0]);
    // The statistics run over a list that includes a peak with a null sample, so they have to cope
    // with one. The larger of the intensities 5 and 7 is the result.
    EXPECT_FLOAT_EQ(table[0]->maxIntensity, 7.0f);
    ASSERT_TRUE(savePeakTable(path("out.mzPeaks"), table));
    const QByteArray text = readBytes(path("out.mzPeaks"));
    // The name "gone" isn't remembered, so once the table has been saved again the peak can't be
    // linked by name any more.
    EXPECT_TRUE(text.contains("sample=\"\"/>")) << text.constData();
}

TEST_F(PeaksFileTest, GroupTreeOfTheWorkbenchAndOfTheBatchProgram) {
    // A child with a child of its own; after the inner children end, a second
    // child attaches to the outer group again. The batch program nests child
    // groups directly in their parent.
    const QByteArray texts[] = {
        "<PeakGroups><PeakGroup tagString=\"a\"><children><PeakGroup tagString=\"b\"><children>"
        "<PeakGroup tagString=\"c\"/></children></PeakGroup><PeakGroup tagString=\"d\"/></children></PeakGroup>"
        "<PeakGroup tagString=\"e\"/></PeakGroups>",
        "<Trovix><samples><sample sampleName=\"s1\"/></samples><PeakGroups><PeakGroup tagString=\"a\">"
        "<PeakGroup tagString=\"b\"><PeakGroup tagString=\"c\"/></PeakGroup><PeakGroup tagString=\"d\"/></PeakGroup>"
        "<PeakGroup tagString=\"e\"/></PeakGroups></Trovix>",
    };
    // Both spellings have to give the same tree: a holds b and d, b holds c, and e stands beside
    // a.
    for (const QByteArray& text : texts) {
        PeakGroupList table;
        ASSERT_TRUE(loadText(text, table).complete);
        ASSERT_EQ(table.size(), 2u);
        const PeakGroup& a = *table[0];
        EXPECT_EQ(a.tagString, "a");
        EXPECT_EQ(table[1]->tagString, "e");
        ASSERT_EQ(a.children.size(), 2u);
        const PeakGroup& b = a.children[0];
        EXPECT_EQ(b.tagString, "b");
        EXPECT_EQ(b.parent, &a);
        EXPECT_EQ(a.children[1].tagString, "d");
        EXPECT_EQ(a.children[1].parent, &a);
        ASSERT_EQ(b.children.size(), 1u);
        EXPECT_EQ(b.children[0].tagString, "c");
        // The link has to hold the address where b finally lies, even if adding d to the same list
        // moved b after c was attached.
        EXPECT_EQ(b.children[0].parent, &b);
    }
}

TEST_F(PeaksFileTest, MalformedFileKeepsTheGroupsReadAndSaysWhereItStopped) {
    PeakGroupList table;
    const QByteArray text = "<PeakGroups>\n<PeakGroup tagString=\"one\"><Peak sample=\"s1\" rt=\"1\"/></PeakGroup>\n"
                            "<PeakGroup tagString=\"two\"><Peak sample=\"s2\" rt=\"2\" peakIntensity=\"5\"/>\n"
                            "<Peak sample=\"s1\" rt=\"3\"</PeakGroup>\n<PeakGroup tagString=\"three\"/>\n";
    writeBytes(path("bad.mzPeaks"), text);
    const PeaksFileLoad result = load(path("bad.mzPeaks"), table);
    EXPECT_TRUE(result.opened);
    EXPECT_FALSE(result.complete);
    // The tag on the fourth line breaks off at a "<" before it is closed. The peak it belongs to
    // is dropped, and the group on the fifth line is never reached.
    EXPECT_EQ(result.line, 4);
    EXPECT_FALSE(result.message.isEmpty());
    // The count includes the group that was still open when parsing stopped, along with the peak
    // it had already received.
    ASSERT_EQ(result.groupsAdded, 2);
    EXPECT_EQ(table[0]->tagString, "one");
    EXPECT_EQ(table[1]->tagString, "two");
    EXPECT_EQ(table[1]->peaks.size(), 1u);
    EXPECT_FLOAT_EQ(table[1]->meanRt, 2.0f);  // an unfinished group still gets its statistics
}

TEST_F(PeaksFileTest, NestingDeeperThanTheLimitIsRefused) {
    QByteArray text;
    for (int i = 0; i < 200; ++i) text += "<PeakGroup>";
    for (int i = 0; i < 200; ++i) text += "</PeakGroup>";
    PeakGroupList table;
    const PeaksFileLoad result = loadText(text, table);
    EXPECT_FALSE(result.complete);
    // The message has to name the limit itself, so changing kMaxPeaksFileDepth means changing this
    // text too.
    EXPECT_TRUE(result.message.contains(QStringLiteral("32"))) << result.message.toStdString();
    // The groups above the limit stay: one top-level group holding a chain of 31
    ASSERT_EQ(table.size(), 1u);
    // Counting starts at 1 for the top-level group, and each step to a first child adds one.
    int depth = 1;
    for (const PeakGroup* g = table[0].get(); !g->children.empty(); g = &g->children.front()) ++depth;
    EXPECT_EQ(depth, kMaxPeaksFileDepth);

    PeakGroupList fits;
    text.clear();
    // Nesting exactly as deep as the limit still loads, here with elements of another name, so the
    // refusal starts one level further down.
    for (int i = 0; i < kMaxPeaksFileDepth; ++i) text += "<a>";
    for (int i = 0; i < kMaxPeaksFileDepth; ++i) text += "</a>";
    EXPECT_TRUE(loadText(text, fits).complete);
}

TEST_F(PeaksFileTest, ControlCharactersAreNotWritten) {
    // The literals are split because a hex escape takes in every hex digit after it: "\x01b" would
    // be one character. The length 7 counts a, two control characters, b, c, the tab and d. The
    // tab is the one that has to survive.
    groups[0]->tagString = std::string("a\x01" "b\x1f" "c\td", 7);
    samples.list[0]->sampleName = std::string("s\x02" "1");
    ASSERT_TRUE(savePeakTable(path("ctl.mzPeaks"), groups));
    PeakGroupList table;
    // The file now says "s1", with the control character left out. The sample has to bear that
    // name before loading, or the peak would find no match.
    samples.list[0]->sampleName = "s1";
    const PeaksFileLoad result = load(path("ctl.mzPeaks"), table);
    ASSERT_TRUE(result.complete) << result.message.toStdString();
    EXPECT_EQ(table.at(0)->tagString, "abc\td");
    EXPECT_EQ(table[0]->peaks.at(0).sample, samples.list[0]);
}

TEST_F(PeaksFileTest, FailedSaveIsReportedAndLeavesTheOldFile) {
    QString error;
    EXPECT_FALSE(savePeakTable(path("missing/table.mzPeaks"), groups, &error));
    // The message carries the full path, and no missing folder is created along the way.
    EXPECT_EQ(error, QStringLiteral("File open ") + path("missing/table.mzPeaks") + QStringLiteral(" failed"));
    EXPECT_FALSE(QFile::exists(path("missing/table.mzPeaks")));

    // A folder in the way of the file stays a folder
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.mzPeaks")));
    EXPECT_FALSE(savePeakTable(path("taken.mzPeaks"), groups, &error));
    EXPECT_TRUE(QFileInfo(path("taken.mzPeaks")).isDir());

    // A good save replaces the old text in one piece
    writeBytes(path("old.mzPeaks"), "old");
    ASSERT_TRUE(savePeakTable(path("old.mzPeaks"), groups));
    EXPECT_TRUE(readBytes(path("old.mzPeaks")).startsWith("\n<PeakGroups>"));
    // One file in the list means that neither the failed saves nor the good one left a temporary
    // file behind. The folder taken.mzPeaks doesn't appear because only files are listed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"old.mzPeaks"}));
}

TEST_F(PeaksFileTest, EmptyTableGivesAnEmptyFileThatLoads) {
    PeakGroupList none;
    ASSERT_TRUE(savePeakTable(path("empty.mzPeaks"), none));
    // A table without groups writes no root element at all. XML demands one, so the reader has to
    // accept an empty file as a special case instead of reporting an error.
    EXPECT_EQ(readBytes(path("empty.mzPeaks")), QByteArray());
    PeakGroupList table;
    const PeaksFileLoad result = load(path("empty.mzPeaks"), table);
    EXPECT_TRUE(result.complete) << result.message.toStdString();
    EXPECT_TRUE(table.empty());

    const PeaksFileLoad missing = load(path("nothing.mzPeaks"), table);
    // The opened flag separates a file that isn't there from an empty one, which loads as complete
    // with no groups.
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(missing.message, QStringLiteral("File open: ") + path("nothing.mzPeaks") + QStringLiteral(" failed"));
}

// The batch program's reports of two real runs, one of them a blank, without
// and with a compound list, read back with every group, its flags, its sample
// links and its compounds. Saved as the workbench's own file, the table reads
// back as the same table: saved again, it gives the same text.
TEST(PeaksFileBatchReport, ReportOfTrovixLoadsWithGroupsFlagsAndSamples) {
    KELVRA_REQUIRE_SHARED_DATA();
    namespace fs = std::filesystem;
    const std::string knowns = (kelvratest::projectData() / "KNOWNS.csv").string();
    Database db;
    // The same list is given to the batch program in the second run, so the ids in its report can
    // be found in this database.
    ASSERT_GT(db.loadCompoundCSVFile(knowns), 0);
    struct Run {
        std::vector<std::string> options;
        const char* report;
        std::size_t leastGroups;
    };
    // Without options the report has no compounds and needs at least 100 groups. With the compound
    // list a single group is enough, but then at least one compound id has to appear.
    const Run runs[] = {{{}, "allslices.mzPeaks", 100}, {{"-d", knowns}, "compounds.mzPeaks", 1}};
    for (const Run& r : runs) {
        SCOPED_TRACE(r.report);
        kelvratest::TempDir work, scratch;
        const fs::path blank = work.file("blank_wt15.CDF");
        // The link gives the second run a name of its own without copying or changing the shared
        // file. Its peaks are the ones expected to carry the blank flag.
        fs::create_symlink(kelvratest::sharedFile("faahKO/wt15.CDF"), blank);
        const fs::path trovix = kelvratest::buildDir() / "batch" / "trovix";
        std::vector<std::string> args = {"-m", (kelvratest::projectData() / "default.model").string(), "-o", "out"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        args.push_back(kelvratest::sharedFile("faahKO/ko15.CDF").string());
        args.push_back(blank.string());
        // The output folder "out" is relative, so the report turns up below the working folder
        // passed here.
        const kelvratest::ProcessResult run = kelvratest::runProgram(trovix, args, work.path(), scratch.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const QString report = QString::fromStdString((work.path() / "out" / r.report).string());
        const QByteArray text = readBytes(report);
        ASSERT_TRUE(text.startsWith("<?xml version=\"1.0\"?>\n<Trovix>"));

        // The workbench keeps the .CDF of ko15.CDF; a sample may also go by the name without it
        mzSample ko, wt;
        ko.sampleName = "ko15.CDF";
        wt.sampleName = "blank_wt15";
        // The list points at objects on the stack, declared before the table so that they outlive
        // the peaks linked to them.
        const std::vector<mzSample*> loadedSamples = {&ko, &wt};
        PeakGroupList table;
        PeaksFileReader reader(table, loadedSamples, db);
        const PeaksFileLoad result = reader.loadPeakTable(report);
        ASSERT_TRUE(result.complete) << result.message.toStdString();

        int groups = 0, peaks = 0, blankPeaks = 0, localMax = 0;
        std::vector<std::string> linked;
        // The function calls itself for the children, which a lambda held in an auto variable
        // could not do by name. It visits a group before its children, the same order in which
        // their start tags stand in the text.
        std::function<void(const PeakGroup&)> count = [&](const PeakGroup& g) {
            ++groups;
            if (g.compound) linked.push_back(g.compound->id);
            for (const Peak& p : g.peaks) {
                ++peaks;
                // ASSERT leaves only the current call of this function. The counts then come out
                // short, so the comparisons below fail as well.
                ASSERT_TRUE(p.sample == &ko || p.sample == &wt);
                EXPECT_EQ(p.fromBlankSample, p.sample == &wt);
                EXPECT_EQ(p.groupNum, g.groupId);
                if (p.fromBlankSample) ++blankPeaks;
                if (p.localMaxFlag) ++localMax;
            }
            for (const PeakGroup& c : g.children) {
                EXPECT_EQ(c.parent, &g);
                count(c);
            }
        };
        for (const auto& g : table) count(*g);
        EXPECT_GE(table.size(), r.leastGroups);
        // The space after the name matters: without it the enclosing PeakGroups tag would be
        // counted too, and "<Peak" would match every group.
        EXPECT_EQ(groups, text.count("<PeakGroup "));
        EXPECT_EQ(peaks, text.count("<Peak "));
        EXPECT_EQ(blankPeaks, text.count("fromBlankSample=\"true\""));
        EXPECT_GT(blankPeaks, 0);
        EXPECT_EQ(localMax, text.count("localMaxFlag=\"true\""));
        // The ranks the report holds come back as numbers
        EXPECT_EQ(text.count("groupRank=\"0\""), std::count_if(table.begin(), table.end(), [](const auto& g) {
                      return g->groupRank == 0;
                  }));
        // Every compound of the report, in document order, is linked by its id
        std::vector<std::string> named;
        const QByteArray key = "compoundId=\"";
        // Each id runs from just after the opening quote to the next quote. Starting the next
        // search at at + 1 moves past the match just handled.
        for (qsizetype at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1)) {
            const qsizetype begin = at + key.size();
            named.push_back(text.mid(begin, text.indexOf('"', begin) - begin).toStdString());
        }
        // Order and repeats count here: a compound named by two groups has to appear twice in both
        // lists.
        EXPECT_EQ(linked, named);
        EXPECT_EQ(named.empty(), r.options.empty());

        const QString saved = QString::fromStdString(work.file("table.mzPeaks").string());
        const QString savedAgain = QString::fromStdString(work.file("again.mzPeaks").string());
        ASSERT_TRUE(savePeakTable(saved, table));
        PeakGroupList again;
        ASSERT_TRUE(PeaksFileReader(again, loadedSamples, db).loadPeakTable(saved).complete);
        EXPECT_EQ(again.size(), table.size());
        ASSERT_TRUE(savePeakTable(savedAgain, again));
        const QByteArray own = readBytes(saved);
        EXPECT_EQ(own.count("<PeakGroup "), groups);
        // The batch report writes the flag as "true" and the saved table writes it as "1", so the
        // same peaks are counted under a different spelling.
        EXPECT_EQ(own.count("fromBlankSample=\"1\""), blankPeaks);
        EXPECT_EQ(own.count("compoundName="), static_cast<qsizetype>(named.size()));
        // The first save rounds the values, and the second has to repeat that text byte for byte.
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
        EXPECT_TRUE(readBytes(savedAgain) == own);
    }
}

}  // namespace
