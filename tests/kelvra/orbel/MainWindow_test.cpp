// The main window built against an empty settings store: its docks, the
// state it leaves in the store, the crash check and the sample list.
#include "MainWindow.h"

#include <QApplication>

#include <QDockWidget>
#include <QFile>
#include <QToolButton>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "EicWidget.h"
#include "FileDispatch.h"
#include "Classifier.h"
#include "Database.h"
#include "GuiTest.h"
#include "MzXmlWriter.h"
#include "ProjectDockWidget.h"
#include "ScatterPlot.h"
#include "SyntheticRun.h"
#include "TableDockWidget.h"
#include "TreeDockWidget.h"
#include "WorkbenchSettings.h"
#include "mzFileIO.h"
#include "mzSample.h"

namespace {

// Starts and closes main windows and checks what they show and what they leave for the next one.
// The settings store carries state between windows: one window writes it, and the next reads it
// while being built. Tests about this put each window or store in a block of its own, so that it
// is gone before the next one opens. The remaining tests stay with one window and look at its
// docks, its sample list and its pictures. The names below are the object names by which the docks
// are looked up.
const char* const dockNames[] = {
    "Compounds", "Pathways", "Covariants", "AdductWidget", "isotopesWidget", "MassCalcWidget",
    "Fragmentation", "Bookmarked Groups", "PathwayViewer", "Spectra", "Scatter Plot", "NotesWidget",
    "HeatMap", "Gallery", "Samples", "SRM List",
};

// A small positive-mode run written by our own writer
std::unique_ptr<mzSample> writtenSample(const QTemporaryDir& dir, const QString& name, int polarity)
{
    SyntheticRunOptions options;
    options.rtEnd = 2.0;
    options.ms2Every = 0;
    options.polarity = polarity;
    const QString path = dir.filePath(name);
    // The run goes through a file so that the polarity is the one the loader reads, not one set on
    // the sample by the test. A failed write does not stop the helper, so the caller checks the
    // returned pointers.
    EXPECT_TRUE(MzXmlWriter().write(generateSyntheticRun(options), orbel::corePath(path)));
    return std::unique_ptr<mzSample>(mzFileIO(nullptr).loadSample(path));
}

}  // namespace

TEST(MainWindow, FirstStartBuildsEveryDockWithItsName)
{
    auto window = std::make_unique<MainWindow>();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ORBEL 2011.6.17"));
    for (const char* name : dockNames) {
        // Looks through all descendants for a dock widget with this object name, so a dock that
        // exists under another name is not found.
        auto* dock = window->findChild<QDockWidget*>(QLatin1String(name));
        ASSERT_NE(dock, nullptr) << name;
        EXPECT_FALSE(dock->features() & QDockWidget::DockWidgetClosable) << name;
    }
    EXPECT_TRUE(window->projectDockWidget->isVisible());
    EXPECT_FALSE(window->scatterplot->isVisible());
    EXPECT_FALSE(window->fragmentationPanel->isVisible());

    // With nothing stored, the chromatogram starts with an empty m/z range and retention times
    // from 0 to 100.
    const mzSlice slice = window->eicWidget->getMzSlice();
    EXPECT_EQ(slice.mzmin, 0.0f);
    EXPECT_EQ(slice.mzmax, 0.0f);
    EXPECT_EQ(slice.rtmin, 0.0f);
    EXPECT_EQ(slice.rtmax, 100.0f);
    EXPECT_FALSE(window->statusLabel->text().contains(QLatin1String("Woops")));
    // The mark is 0 while a window is open and becomes 1 when it closes, which is what the next
    // start uses to recognise a run that did not close.
    EXPECT_EQ(window->settings->value(QStringLiteral("closeEvent")).toInt(), 0);
    EXPECT_TRUE(window->samples.empty());
}

TEST(MainWindow, CrashLinkOnlyAfterARunThatDidNotClose)
{
    const struct {
        bool closeFirst;
        bool crashLink;
    } cases[] = {{false, true}, {true, false}};
    // In the first case the window is destroyed without close, the mark stays 0 and the second
    // window shows the link. In the second case close stores 1 and no link appears.
    for (const auto& c : cases) {
        {
            MainWindow first;
            if (c.closeFirst)
                first.close();
        }
        {
            QSettings store(QLatin1String(orbel::settingsOrganisation), QLatin1String(orbel::settingsApplication));
            // A missing key would read as 0 too, so this value alone does not prove that the first
            // window wrote it. The link in the second window tells the two apart, because a first
            // start shows none.
            EXPECT_EQ(store.value(QStringLiteral("closeEvent")).toInt(), c.closeFirst ? 1 : 0);
        }
        MainWindow second;
        EXPECT_EQ(second.statusLabel->text().contains(QLatin1String("Woops")), c.crashLink) << c.closeFirst;
        second.close();
    }
}

// The data files are found from the build tree, ligand.db (built into the
// build folder) included; a database or model that is not found is said
TEST(MainWindow, DataFilesAreFoundAndAMissingDatabaseIsSaid)
{
    {
        MainWindow window;
        // DB is a global object that the window fills while it is being built, so it can be
        // checked without asking the window.
        EXPECT_FALSE(DB.pathwaysDB.empty()) << "ligand.db was not found";
        EXPECT_FALSE(window.statusLabel->text().contains(QLatin1String("not found")))
            << window.statusLabel->text().toStdString();
        EXPECT_TRUE(window.clsf->hasModel());
        window.close();
    }
    {
        // The names have to be stored before the window is built, because it looks for both files
        // during construction. Leaving the block writes the store out.
        QSettings store(QLatin1String(orbel::settingsOrganisation), QLatin1String(orbel::settingsApplication));
        store.setValue(QStringLiteral("ligandDbFilename"), QStringLiteral("nosuch.db"));
        store.setValue(QStringLiteral("clsfModelFilename"), QStringLiteral("nosuch.model"));
    }
    MainWindow window;
    const QString status = window.statusLabel->text();
    // Both messages share one status text, with the database first, so the second message must not
    // replace the first.
    EXPECT_TRUE(status.startsWith(QLatin1String("Compound database nosuch.db not found"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QLatin1String("Peak classifier model nosuch.model not found"))) << status.toStdString();
    window.close();
}

TEST(MainWindow, CloseStoresTheWindowAndTheSlice)
{
    {
        MainWindow window;
        // The bounds are given as lowest and highest m/z, then lowest and highest retention time.
        // They differ from the first-start values, so finding them again proves that they were
        // stored.
        window.eicWidget->setMzSlice(mzSlice(100.0f, 100.5f, 1.0f, 3.0f));
        window.close();
    }
    MainWindow again;
    const mzSlice slice = again.eicWidget->getMzSlice();
    EXPECT_FLOAT_EQ(slice.mzmin, 100.0f);
    EXPECT_FLOAT_EQ(slice.mzmax, 100.5f);
    EXPECT_FLOAT_EQ(slice.rtmin, 1.0f);
    EXPECT_FLOAT_EQ(slice.rtmax, 3.0f);
    EXPECT_TRUE(again.settings->contains(QStringLiteral("windowState")));
}

// The window comes back as the user left it: maximised when closed maximised,
// at the same frame when closed in a normal frame. The first start is 400 x 400
// at (200, 200).
TEST(MainWindow, TheWindowComesBackAsItWasLeft)
{
    {
        MainWindow first;
        EXPECT_EQ(first.size(), QSize(400, 400));
        EXPECT_EQ(first.pos(), QPoint(200, 200));
        first.showMaximized();
        // Lets the window system's change of state reach the window before it is asked whether it
        // is maximised.
        QApplication::processEvents();
        ASSERT_TRUE(first.isMaximized());
        first.close();
    }
    {
        MainWindow again;
        QApplication::processEvents();
        EXPECT_TRUE(again.isMaximized());
        EXPECT_TRUE(again.isVisible());
        // The maximised state has to end first, so that the new geometry is that of the normal
        // frame and close stores it as such.
        again.showNormal();
        again.setGeometry(150, 120, 700, 520);
        QApplication::processEvents();
        again.close();
    }
    MainWindow third;
    QApplication::processEvents();
    EXPECT_FALSE(third.isMaximized());
    // Compares the size of the inner area only; the position is left unchecked.
    EXPECT_EQ(third.geometry().size(), QSize(700, 520));
}

TEST(MainWindow, AddSampleNumbersSamplesAndTakesTheirPolarity)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MainWindow window;
    EXPECT_FALSE(window.addSample(nullptr));
    // The window takes ownership even of a sample it refuses, so the caller must not delete it
    // afterwards.
    EXPECT_FALSE(window.addSample(new mzSample));  // no scans: deleted

    std::unique_ptr<mzSample> negative = writtenSample(dir, QStringLiteral("neg.mzXML"), -1);
    std::unique_ptr<mzSample> positive = writtenSample(dir, QStringLiteral("pos.mzXML"), 1);
    ASSERT_TRUE(negative && positive);
    // Called on the GUI thread, so the sample is in the list when the call returns and no events
    // need delivering. The release hands ownership to the window.
    EXPECT_TRUE(window.addSample(negative.release()));
    EXPECT_EQ(window.ionizationMode, -1);
    EXPECT_TRUE(window.addSample(positive.release()));
    // The latest sample decides: the mode goes from -1 to 1 although the negative sample is still
    // loaded.
    EXPECT_EQ(window.ionizationMode, 1);
    ASSERT_EQ(window.samples.size(), 2u);
    EXPECT_EQ(window.samples[0]->sampleOrder, 0);
    EXPECT_EQ(window.samples[1]->sampleOrder, 1);

    // Deselecting hides a sample without removing it, so the list keeps two entries while one is
    // visible.
    window.samples[0]->isSelected = false;
    const std::vector<mzSample*> visible = window.getVisibleSamples();
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible[0], window.samples[1]);
}

// Every button of a peak table and of its scatter plot shows a picture, and so do the
// marks of a group and the polarity of a sample (a button without one is invisible)
TEST(MainWindow, ToolButtonsAndMarksHaveTheirPictures)
{
    MainWindow window;
    TableDockWidget* table = window.addPeaksTable(QStringLiteral("Group Set a.mzPeaks"));
    std::vector<QToolButton*> buttons;
    for (QWidget* owner : std::initializer_list<QWidget*>{table, window.scatterplot})
        for (QToolButton* button : owner->findChildren<QToolButton*>())
            if (!button->toolTip().isEmpty()) buttons.push_back(button);
    // Without this lower limit the loop below would pass even if the search had found no buttons
    // at all.
    ASSERT_GE(buttons.size(), 10u);
    // An icon whose image could not be loaded gives a null pixmap, which is how a missing picture
    // shows up here.
    for (QToolButton* button : buttons)
        EXPECT_FALSE(button->icon().pixmap(16).isNull()) << button->toolTip().toStdString();
    for (const char* mark : {"good", "bad", "link", "positive_ion", "negative_ion", "unknown_ion"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/images/%1.png").arg(QLatin1String(mark)))) << mark;
}
