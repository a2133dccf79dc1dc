// What the parts below the window ask of the docks above them: each request
// is a signal of the window hub, and the window built for the program
// connects it to the dock that answers. Each case makes the request as its
// part does and checks the dock's state afterwards.
#include "MainWindow.h"

#include <QDockWidget>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "AdductWidget.h"
#include "Compound.h"
#include "EicWidget.h"
#include "GuiTest.h"
#include "LigandWidget.h"
#include "Peak.h"
#include "Scan.h"
#include "SettingsForm.h"
#include "massCalcGui.h"
#include "NotesWidget.h"
#include "UserNote.h"
#include "mzSample.h"

namespace {

// A sample of one MS1 scan holding one centroid, and a peak at that scan
mzSample* sampleWithOneScan(MainWindow& window)
{
    auto* sample = new mzSample();
    sample->sampleName = "one";
    sample->isSelected = true;
    auto* scan = new Scan(sample, 0, 1, 1.0f, 0, 1);
    scan->mz = {180.0634f};
    scan->intensity = {1000.0f};
    sample->addScan(scan);
    sample->calculateMzRtRange();
    window.samples.push_back(sample);
    return sample;
}

}  // namespace

TEST(MainWindowPartRequests, EachReachesTheDockThatAnswersIt)
{
    MainWindow window;
    window.resize(1200, 900);
    window.show();

    struct Case {
        const char* what;
        std::function<void()> request;
        std::function<bool()> answered;
    };
    Compound compound("c1", "glucose", "C6H12O6", 0);
    compound.db = "my library";
    const Case cases[] = {
        {"mass chosen in the spectrum: the calculator takes charge and m/z",
         [&] { emit window.massChosen(181.0707f, -1.0f); },
         [&] {
             return std::abs(window.massCalcWidget->searchedMz() - 181.0707) < 1e-3 &&
                    window.massCalcWidget->searchedCharge() == -1.0;
         }},
        {"peak grouping options from the chromatogram",
         [&] { emit window.peakDetectionOptionsWanted(); },
         [&] { return window.settingsForm->isVisible() && window.settingsForm->tabWidget->currentIndex() == 2; }},
        {"isotope detection options from the isotope bars",
         [&] { emit window.isotopeDetectionOptionsWanted(); },
         [&] { return window.settingsForm->isVisible() && window.settingsForm->tabWidget->currentIndex() == 3; }},
        {"a compound linked to a group marks its library changed",
         [&] { emit window.compoundLinked(&compound); },
         [&] { return window.ligandWidget->isDatabaseAltered(QStringLiteral("my library")); }},
    };
    for (const Case& c : cases) {
        window.settingsForm->hide();
        window.settingsForm->tabWidget->setCurrentIndex(0);
        c.request();
        EXPECT_TRUE(c.answered()) << c.what;
    }
}

TEST(MainWindowPartRequests, DocksThatFollowOnlyWhileShown)
{
    MainWindow window;
    window.resize(1200, 900);
    window.show();
    mzSample* sample = sampleWithOneScan(window);
    Peak peak;
    peak.sample = sample;
    peak.scan = 0;
    peak.peakMz = 180.0634f;

    for (const bool shown : {false, true}) {
        window.massCalcWidget->setVisible(shown);
        window.adductWidget->setVisible(shown);
        const float hovered = shown ? 250.5f : 240.5f;
        emit window.massHovered(hovered);
        emit window.peakPicked(&peak);
        EXPECT_EQ(std::abs(window.massCalcWidget->searchedMz() - double(hovered)) < 1e-3, shown)
            << "mass calculator shown " << shown;
        EXPECT_EQ(window.adductWidget->currentScan() == sample->scans[0], shown) << "adduct dock shown " << shown;
    }
}

// The chromatogram's arrow keys step through the compound library
TEST(MainWindowPartRequests, ArrowKeysInTheChromatogramStepTheLibrary)
{
    MainWindow window;
    window.resize(1200, 900);
    window.show();
    QTreeWidget* tree = window.ligandWidget->treeWidget;
    tree->clear();
    for (const char* name : {"first", "second", "third"})
        new QTreeWidgetItem(tree, QStringList{QLatin1String(name)});
    tree->setCurrentItem(tree->topLevelItem(1));

    const struct {
        Qt::Key key;
        const char* current;
    } steps[] = {{Qt::Key_Down, "third"}, {Qt::Key_Down, "third"}, {Qt::Key_Up, "second"}, {Qt::Key_Up, "first"}};
    for (const auto& step : steps) {
        QTest::keyClick(window.eicWidget, step.key);
        ASSERT_NE(tree->currentItem(), nullptr);
        EXPECT_EQ(tree->currentItem()->text(0), QLatin1String(step.current));
    }
}

// The chromatogram draws the notes of the notes dock only while the dock is
// shown, and a chosen note marker opens that note in the dock
TEST(MainWindowPartRequests, NotesComeFromTheNotesDockWhileItIsShown)
{
    MainWindow window;
    window.resize(1200, 900);
    window.show();
    const struct {
        int id;
        float mz;
        const char* title;
    } notes[] = {{7, 150.0f, "inside"}, {8, 300.0f, "outside"}};
    for (const auto& n : notes) {
        auto note = std::make_unique<UserNote>();
        note->noteid = n.id;
        note->mz = n.mz;
        note->title = QString::fromLatin1(n.title);
        window.notesWidget->addNote(std::move(note));
    }
    for (const bool shown : {false, true}) {
        window.notesWidget->setVisible(shown);
        const QList<UserNote*> found = window.shownNotes(100.0f, 200.0f);
        ASSERT_EQ(found.size(), shown ? 1 : 0) << "notes dock shown " << shown;
        if (shown) {
            EXPECT_EQ(found.front()->noteid, 7);
        }
    }
    emit window.noteChosen(8);
    ASSERT_NE(window.notesWidget->currentNote(), nullptr);
    EXPECT_EQ(window.notesWidget->currentNote()->noteid, 8);
}
