// Projects saved and opened as .kelvra files: the text written for two real
// samples and a bookmarked group, the round trip through a fresh window,
// the search for moved sample files, samples that cannot be loaded, reading
// the same project twice and saves that fail.
#include "ProjectDockWidget.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

#include "FileDispatch.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "PeakGroup.h"
#include "ProjectFile.h"
#include "TableDockWidget.h"
#include "TestPaths.h"
#include "mzFileIO.h"
#include "mzSample.h"

namespace {

// The order here is the loading order: samples[0] of a window is example1 and samples[1] is
// example3.
const char* const kRealSamples[] = {"ncGTW/example1.mzxml", "ncGTW/example3.mzxml"};

QString realSample(const char* relative)
{
    return QString::fromStdString(kelvratest::sharedFile(relative).string());
}

// A window holding the two real samples with their display settings edited
std::unique_ptr<MainWindow> windowWithTwoSamples()
{
    // Uses EXPECT because the fatal ASSERT macros cannot stand in a function that returns a value.
    // If a load fails, at() below throws instead of reading past the end.
    auto window = std::make_unique<MainWindow>();
    for (const char* relative : kRealSamples) {
        mzSample* sample = mzFileIO(nullptr).loadSample(realSample(relative));
        EXPECT_TRUE(sample) << relative;
        EXPECT_TRUE(window->addSample(sample));
    }
    mzSample* first = window->samples.at(0);
    // All four values are exact in binary and have at most two decimals, so they survive being
    // written as text and can be compared exactly after loading.
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::copy(colour, colour + 4, first->color);
    first->setName = "group B";
    mzSample* second = window->samples.at(1);
    second->isSelected = false;
    second->setName = "ctrl";
    // Only red and alpha are set; the two middle channels keep the values they had after
    // addSample, so the expected text has to take them from the window.
    second->color[0] = 0.9f;
    second->color[3] = 0.5f;
    // Shown in the opposite order of loading
    first->sampleOrder = 1;
    second->sampleOrder = 0;
    window->projectDockWidget->setProjectDescription(QStringLiteral("two runs\nwithout a final newline"));
    return window;
}

// Builds a group by hand around the window's first sample, so the window must hold at least one.
// The statistics are worked out after the peak is added, as they are drawn from the group's peaks.
void bookmarkOneGroup(MainWindow& window)
{
    PeakGroup group;
    Peak peak;
    peak.sample = window.samples.front();
    peak.peakMz = 301.25f;
    peak.rt = 2.5f;
    peak.peakIntensity = 1000;
    group.peaks.push_back(peak);
    group.groupStatistics();
    window.bookmarkedPeaks->addPeakGroup(&group);
}

QString readText(const QString& path)
{
    return QString::fromStdString(kelvratest::readFile(orbel::corePath(path)));
}

}  // namespace

// Compares the head of the file character by character and the groups just by their number. The
// layout is part of what is tested: a changed indent, attribute order or number of decimals fails
// here.
TEST(ProjectFile, SavedProjectHoldsSamplesDescriptionAndBookmarks)
{
    KELVRA_REQUIRE_SHARED_DATA();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto window = windowWithTwoSamples();
    bookmarkOneGroup(*window);
    const QString project = dir.filePath(QStringLiteral("two.kelvra"));
    ASSERT_TRUE(window->projectDockWidget->saveProject(project));

    const QString text = readText(project);
    const QString first = realSample(kRealSamples[0]);
    const QString second = realSample(kRealSamples[1]);
    // The attribute names do not follow the channel order: color[1] is stored under blue and
    // color[2] under green, so the first sample's 0.5 appears as blue and its 0.75 as green.
    // Writer and reader must keep the same pairing, or saved projects would open with other
    // colours. The later arg calls fill %3 and %4 in turn, as each replaces the lowest marker
    // left.
    const QString expectedSamples =
        QStringLiteral("\n<project>\n"
                       "    <sample name=\"example1\" filename=\"%1\" sampleOrder=\"1\" setName=\"group B\" "
                       "isSelected=\"1\">\n"
                       "        <color red=\"0.25\" blue=\"0.50\" green=\"0.75\" alpha=\"1.00\"/>\n"
                       "    </sample>\n"
                       "    <sample name=\"example3\" filename=\"%2\" sampleOrder=\"0\" setName=\"ctrl\" "
                       "isSelected=\"0\">\n"
                       "        <color red=\"0.90\" blue=\"%3\" green=\"%4\" alpha=\"0.50\"/>\n"
                       "    </sample>\n"
                       "    <projectDescription>two runs\nwithout a final newline</projectDescription>\n"
                       "    <PeakGroups>\n")
            .arg(first, second)
            .arg(double(window->samples[1]->color[1]), 0, 'f', 2)
            .arg(double(window->samples[1]->color[2]), 0, 'f', 2);
    // Compares just as many characters as expected, since the group data that follows is not
    // spelled out here.
    EXPECT_EQ(text.left(expectedSamples.size()), expectedSamples);
    // The blank after the name keeps the enclosing PeakGroups element from being counted.
    EXPECT_EQ(text.count(QStringLiteral("<PeakGroup ")), 1);
    EXPECT_TRUE(text.endsWith(QStringLiteral("    </PeakGroups>\n</project>")))
        << text.right(60).toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("<?xml")));
    EXPECT_EQ(window->settings->value(QStringLiteral("lastSavedProject")).toString(), project);

    // Without bookmarks the project has no PeakGroups element
    auto plain = windowWithTwoSamples();
    const QString noGroups = dir.filePath(QStringLiteral("plain.kelvra"));
    ASSERT_TRUE(plain->projectDockWidget->saveProject(noGroups));
    const QString plainText = readText(noGroups);
    // Shows that the file was written to its end, so that the missing element below is not simply
    // the result of an empty file.
    EXPECT_TRUE(plainText.contains(QStringLiteral("</project>"))) << plainText.toStdString();
    EXPECT_FALSE(plainText.contains(QStringLiteral("PeakGroups")));
}

TEST(ProjectFile, OpenedProjectRestoresSamplesColoursSetsAndBookmarks)
{
    KELVRA_REQUIRE_SHARED_DATA();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath(QStringLiteral("round.kelvra"));
    {
        // The inner block destroys this window before the project is opened, so the samples and
        // bookmarks seen later must come from the file.
        auto window = windowWithTwoSamples();
        bookmarkOneGroup(*window);
        ASSERT_TRUE(window->projectDockWidget->saveProject(project));
    }
    auto saved = windowWithTwoSamples();  // what the first window held

    auto window = std::make_unique<MainWindow>();
    window->projectDockWidget->loadProject(project);
    EXPECT_TRUE(window->projectDockWidget->lastError().isEmpty()) << window->projectDockWidget->lastError().toStdString();
    ASSERT_EQ(window->samples.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const mzSample& a = *window->samples[i];
        const mzSample& b = *saved->samples[i];
        EXPECT_EQ(a.sampleName, b.sampleName);
        EXPECT_EQ(a.fileName, b.fileName);
        EXPECT_EQ(a.setName, b.setName);
        EXPECT_EQ(a.sampleOrder, b.sampleOrder);
        EXPECT_EQ(a.isSelected, b.isSelected);
        EXPECT_EQ(a.scans.size(), b.scans.size());
        // Colours are stored with two decimals, so a value can move by up to 0.005: a channel of
        // 0.333 is written as 0.33 and comes back 0.003 lower.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.color[c], b.color[c], 0.005) << a.sampleName << " colour " << c;
    }
    // The exact colour survives the swapped attribute names
    EXPECT_FLOAT_EQ(window->samples[0]->color[1], 0.5f);
    // If the names were swapped on one side alone, these two channels would come back as 0.75 and
    // 0.5.
    EXPECT_FLOAT_EQ(window->samples[0]->color[2], 0.75f);
    EXPECT_EQ(window->projectDockWidget->getProjectDescription(),
              QStringLiteral("two runs\nwithout a final newline"));
    EXPECT_EQ(window->bookmarkedPeaks->groupCount(), 1);
    EXPECT_EQ(window->settings->value(QStringLiteral("lastOpenedProject")).toString(), project);

    // The dock lists the samples by their order
    QTreeWidget* tree = window->projectDockWidget->sampleTree();
    // Fatal, because topLevelItem returns null for an index that is out of range.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // example3 was loaded second but has sampleOrder 0, so it stands first here while it stays
    // second in window->samples.
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("example3"));

    // Opening it again adds no second copy of the samples, but the bookmarks again
    window->projectDockWidget->loadProject(project);
    EXPECT_EQ(window->samples.size(), 2u);
    // The count goes from 1 to 2: opening a project appends its bookmarks to those already in the
    // table.
    EXPECT_EQ(window->bookmarkedPeaks->groupCount(), 2);

    // Saved again under its own name: from then on a save needs no dialog
    ASSERT_TRUE(window->projectDockWidget->saveProject(project));
    window->projectDockWidget->setProjectDescription(QStringLiteral("quick save"));
    // Takes no path, so it depends on the save just above having settled the name; with the order
    // reversed it could wait for a dialog.
    window->projectDockWidget->saveProject();
    EXPECT_TRUE(readText(project).contains(QStringLiteral("<projectDescription>quick save</projectDescription>")));
    // Puts the first description back and saves it, so that the window opened below reads a text
    // that has gone through the file more than once.
    window->projectDockWidget->setProjectDescription(QStringLiteral("two runs\nwithout a final newline"));
    ASSERT_TRUE(window->projectDockWidget->saveProject(project));
    // The description still has no final newline
    auto again = std::make_unique<MainWindow>();
    again->projectDockWidget->loadProject(project);
    EXPECT_EQ(again->projectDockWidget->getProjectDescription(),
              QStringLiteral("two runs\nwithout a final newline"));
}

TEST(ProjectFile, MovedSampleIsFoundAndUnreadableSamplesAreReported)
{
    KELVRA_REQUIRE_SHARED_DATA();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The first sample now sits next to the project; the second is gone
    ASSERT_TRUE(QFile::copy(realSample(kRealSamples[0]), dir.filePath(QStringLiteral("example1.mzxml"))));
    const QString project = dir.filePath(QStringLiteral("moved.kelvra"));
    // Written by hand, because a saved project would hold paths that exist. Both folders are made
    // up, but the first file name matches the copy beside the project. The second sample also
    // leaves out the order, set and selection attributes.
    kelvratest::writeFile(orbel::corePath(project),
                          "<project>\n"
                          "    <sample name=\"first\" filename=\"/no/such/folder/example1.mzxml\" sampleOrder=\"0\""
                          " setName=\"A\" isSelected=\"1\">\n"
                          "        <color red=\"0.10\" blue=\"0.20\" green=\"0.30\" alpha=\"1.00\"/>\n"
                          "    </sample>\n"
                          "    <sample name=\"second\" filename=\"/no/such/folder/gone.mzxml\">\n"
                          "        <color red=\"0.50\" blue=\"0.50\" green=\"0.50\" alpha=\"1.00\"/>\n"
                          "    </sample>\n"
                          "    <projectDescription>moved</projectDescription>\n"
                          "</project>\n");
    auto window = std::make_unique<MainWindow>();
    window->projectDockWidget->loadProject(project);
    ASSERT_EQ(window->samples.size(), 1u);
    const mzSample& sample = *window->samples.front();
    // The name comes from the project, not from the file, which is called example1.
    EXPECT_EQ(sample.sampleName, "first");
    // The path is that of the copy that was found, so a later save would no longer carry the stale
    // folder.
    EXPECT_EQ(sample.fileName, orbel::corePath(dir.filePath(QStringLiteral("example1.mzxml"))));
    EXPECT_FLOAT_EQ(sample.color[1], 0.2f);
    EXPECT_FLOAT_EQ(sample.color[2], 0.3f);
    // The sample that could not be loaded is named in the error, while the first one stays in the
    // window.
    EXPECT_TRUE(window->projectDockWidget->lastError().contains(QStringLiteral("second")))
        << window->projectDockWidget->lastError().toStdString();
    // The description follows the missing sample in the file, so reading must go on after the
    // failed load.
    EXPECT_EQ(window->projectDockWidget->getProjectDescription(), QStringLiteral("moved"));
}

TEST(ProjectFile, MissingOrMalformedProjectsKeepWhatCouldBeRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto window = std::make_unique<MainWindow>();
    const QString absent = dir.filePath(QStringLiteral("absent.kelvra"));
    window->projectDockWidget->loadProject(absent);
    EXPECT_EQ(window->projectDockWidget->lastError(), QStringLiteral("File open: ") + absent + QStringLiteral(" failed"));
    // A failed open is not remembered as the last project. This relies on the setting being empty
    // before the test as well.
    EXPECT_TRUE(window->settings->value(QStringLiteral("lastOpenedProject")).toString().isEmpty());

    // Feeds the parser directly, without a window. A sample counts once its start tag is complete,
    // so the text cut inside the tag of "b" gives 1. Root name and nesting do not matter: a sample
    // inside an unknown element is found, and the text around and inside a nested tag is joined,
    // "x", "y" and "z" giving "xyz". complete is false when the XML ends early or is no XML, and
    // what was read before that point is kept.
    const struct {
        const char* text;
        int samples;
        const char* description;
        bool complete;
    } cases[] = {
        {"<project><sample name=\"a\" filename=\"x\"/><projectDescription>d</projectDescription></project>", 1, "d",
         true},
        {"<project><sample name=\"a\"><color red=\"z\" blue=\"0.5\"/></sample><sample name=\"b\"", 1, "", false},
        {"<other><unknown><sample name=\"a\"/></unknown><projectDescription>x<b>y</b>z</projectDescription></other>",
         1, "xyz", true},
        {"not xml at all", 0, "", false},
        {"", 0, "", false},
    };
    for (const auto& c : cases) {
        // QBuffer works on this array by pointer and makes no copy, so bytes must be declared
        // first and outlive it.
        QByteArray bytes(c.text);
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const ProjectContents contents = readProjectXML(buffer);
        EXPECT_EQ(int(contents.samples.size()), c.samples) << c.text;
        EXPECT_EQ(contents.description, QLatin1String(c.description)) << c.text;
        EXPECT_EQ(contents.complete, c.complete) << c.text;
    }
}

TEST(ProjectFile, FailedSaveReportsAndKeepsTheOldProject)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A name so long that no temporary file can be made beside it: the save
    // fails however privileged the test runs
    const QString project = dir.filePath(QString(243, QLatin1Char('p')) + QStringLiteral(".kelvra"));
    kelvratest::writeFile(orbel::corePath(project), "<project/>\n");
    auto window = std::make_unique<MainWindow>();
    window->projectDockWidget->setProjectDescription(QStringLiteral("new text"));
    EXPECT_FALSE(window->projectDockWidget->saveProject(project));
    EXPECT_FALSE(window->projectDockWidget->lastError().isEmpty());
    // The old content must be intact after the failure, so the target may not be emptied or
    // overwritten before the new text is complete.
    EXPECT_EQ(readText(project), QStringLiteral("<project/>\n"));
    EXPECT_TRUE(window->settings->value(QStringLiteral("lastSavedProject")).toString().isEmpty());

    // A folder that does not exist
    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/p.kelvra"));
    // Here it is the parent folder that is missing; the save has to report failure and leave no
    // file behind.
    EXPECT_FALSE(window->projectDockWidget->saveProject(nowhere));
    EXPECT_FALSE(QFile::exists(nowhere));
}
