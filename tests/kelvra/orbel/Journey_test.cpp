// The journey of a scientist through the real window on two faahKO runs:
// load, Find Peaks, click a group, act on it from the chromatogram view's
// toolbar and the table, close during a job, and open bad files.
#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <locale>
#include <memory>
#include <sstream>
#include <vector>

#include "BackgroundPeakUpdate.h"
#include "Compound.h"
#include "EIC.h"
#include "EicLine.h"
#include "EicWidget.h"
#include "GuiTest.h"
#include "PeakDetectionDialog.h"
#include "ProjectDockWidget.h"
#include "Scan.h"
#include "SpectraWidget.h"
#include "PeakGroup.h"
#include "Database.h"
#include "PeaksFile.h"
#include "RunProgram.h"
#include "TableDockWidget.h"
#include "TestPaths.h"
#include "mzMassCalculator.h"
#include "mzSample.h"

namespace {

QString faahKo(const char* run)
{
    return QString::fromStdString(kelvratest::sharedFile(std::string("faahKO/") + run).string());
}

// Handles GUI events until the condition holds; false when it never did
// within a limit no loaded machine reaches
bool processEventsUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(120000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool noJobRuns(MainWindow& window)
{
    for (const QPointer<QThread>& job : window.jobs)
        if (job && job->isRunning())
            return false;
    for (BackgroundPeakUpdate* worker : BackgroundPeakUpdate::liveWorkers())
        if (worker->isRunning())
            return false;
    return true;
}

// The window with the two runs loaded
std::unique_ptr<MainWindow> windowWithRuns()
{
    auto window = std::make_unique<MainWindow>();
    window->openFiles({faahKo("ko15.CDF"), faahKo("ko16.CDF")});
    EXPECT_TRUE(processEventsUntil([&] { return window->samples.size() == 2 && noJobRuns(*window); }));
    QCoreApplication::processEvents();
    return window;
}

// Clicks Find Peaks in the dialog opened for untargeted detection; the new table
TableDockWidget* clickFindPeaks(MainWindow& window)
{
    PeakDetectionDialog* dialog = window.peakDetectionDialog;
    dialog->setFeatureDetection(PeakDetectionDialog::FullSpectrum);
    dialog->show();
    const int tables = int(window.groupTables.size());
    dialog->computeButton->click();
    if (int(window.groupTables.size()) != tables + 1)
        return nullptr;
    return window.groupTables.last().data();
}

QAction* toolbarAction(QToolBar* bar, const QString& tip)
{
    for (QAction* action : bar->actions())
        if (action->toolTip() == tip)
            return action;
    return nullptr;
}

QToolButton* tableButton(TableDockWidget* table, const QString& tip)
{
    for (QToolButton* button : table->findChildren<QToolButton*>())
        if (button->toolTip() == tip)
            return button;
    return nullptr;
}

// Dotted lines of the chromatogram view: its TIC traces
int ticLines(EicWidget* view)
{
    int count = 0;
    for (QGraphicsItem* item : view->scene()->items())
        if (auto* line = dynamic_cast<EicLine*>(item); line && line->pen.style() == Qt::DotLine)
            ++count;
    return count;
}

// The groups as text: per group its peaks' samples, apex scans, rts,
// intensities and qualities
std::string groupsText(const std::vector<const PeakGroup*>& groups)
{
    // Six significant digits, as the peaks file keeps them
    std::ostringstream text;
    text.imbue(std::locale::classic());
    for (const PeakGroup* group : groups) {
        text << "group\n";
        for (const Peak& peak : group->peaks)
            text << (peak.sample ? peak.sample->sampleName : std::string("?")) << ' ' << peak.scan << ' ' << peak.rt
                 << ' ' << peak.peakIntensity << ' ' << peak.quality << '\n';
    }
    return text.str();
}

class Journey : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELVRA_REQUIRE_SHARED_DATA();
        window = windowWithRuns();
        ASSERT_EQ(window->samples.size(), 2u);
    }
    std::unique_ptr<MainWindow> window;
};

// Find Peaks with the dialog as it opens fills its table with the groups
// trovix keeps with the same settings; a click on a row shows that group.
TEST_F(Journey, FindPeaksFillsTheTableWithTrovixsGroupsAndAClickShowsTheGroup)
{
    PeakDetectionDialog* dialog = window->peakDetectionDialog;
    TableDockWidget* table = clickFindPeaks(*window);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->windowTitle(), QStringLiteral("Detected Features"));
    ASSERT_TRUE(dialog->peakupdater);
    ASSERT_TRUE(processEventsUntil([&] { return !dialog->peakupdater->isRunning() && !dialog->isVisible(); }));
    QCoreApplication::processEvents();
    ASSERT_GT(table->groupCount(), 0) << "the table stayed empty";
    EXPECT_EQ(table->rowCount(), table->groupCount());

    // trovix on the same runs with the dialog's values
    const std::filesystem::path model = kelvratest::projectData() / "default.model";
    kelvratest::TempDir work, scratch;
    const auto number = [](double v) { return QString::number(v, 'g', 10).toStdString(); };
    std::vector<std::string> args = {
        "-m", model.string(), "-o", "out", "-q", "0",
        "-p", number(dialog->ppmStep->value()), "-r", number(dialog->rtStep->value()),
        "-i", number(dialog->minGroupIntensity->value()), "-b", number(dialog->minGoodGroupCount->value()),
        "-w", number(dialog->minNoNoiseObs->value()), "-y", number(dialog->eic_smoothingWindow->value()),
        "-z", number(dialog->sigBaselineRatio->value()), "-g", number(dialog->grouping_maxRtDiff->value())};
    for (const mzSample* sample : window->samples)
        args.push_back(sample->fileName);
    const kelvratest::ProcessResult r =
        kelvratest::runProgram(kelvratest::buildDir() / "batch" / "trovix", args, work.path(), scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // trovix's report read back as a table reads it: the same groups in the
    // same order, each with the same peaks
    PeakGroupList reported;
    PeaksFileReader reader(reported, window->samples, DB);
    const PeaksFileLoad load =
        reader.loadPeakTable(QString::fromStdString((work.path() / "out" / "allslices.mzPeaks").string()));
    ASSERT_TRUE(load.complete) << load.message.toStdString();
    std::vector<const PeakGroup*> expected;
    for (const auto& group : reported)
        expected.push_back(group.get());
    std::vector<const PeakGroup*> shown;
    for (PeakGroup* group : table->getGroups())
        shown.push_back(group);
    EXPECT_EQ(table->groupCount(), int(reported.size()));
    EXPECT_EQ(groupsText(shown), groupsText(expected));

    // A click on a row shows its group's chromatogram: one trace per run
    // around the group's m/z, with the group's apex in it
    const QModelIndex row = table->rowIndex(0);
    ASSERT_TRUE(row.isValid());
    table->treeView()->setCurrentIndex(row);
    QCoreApplication::processEvents();
    PeakGroup* chosen = table->getSelectedGroup();
    ASSERT_TRUE(chosen);
    const mzSlice slice = window->eicWidget->getMzSlice();
    EXPECT_LE(slice.mzmin, chosen->meanMz);
    EXPECT_GE(slice.mzmax, chosen->meanMz);
    EXPECT_LE(slice.rtmin, chosen->meanRt);
    EXPECT_GE(slice.rtmax, chosen->meanRt);
    ASSERT_EQ(window->eicWidget->getEICs().size(), 2u);
    float highest = 0;
    for (const EIC* eic : window->eicWidget->getEICs())
        for (std::size_t i = 0; i < eic->size(); ++i)
            if (std::fabs(eic->rt[i] - chosen->meanRt) < 0.2f)
                highest = std::max(highest, eic->intensity[i]);
    EXPECT_GE(highest, 0.5f * chosen->maxIntensity) << "the traces do not hold the group's apex";
}

// Each action of the chromatogram view's toolbar and of the table, triggered
// as a click would, and what it did
TEST_F(Journey, ToolbarAndTableActionsDoWhatTheySay)
{
    PeakDetectionDialog* dialog = window->peakDetectionDialog;
    TableDockWidget* table = clickFindPeaks(*window);
    ASSERT_TRUE(table);
    ASSERT_TRUE(processEventsUntil([&] { return !dialog->peakupdater->isRunning() && !dialog->isVisible(); }));
    QCoreApplication::processEvents();
    ASSERT_GE(table->groupCount(), 3);
    QTreeView* tree = table->treeView();
    tree->setCurrentIndex(table->rowIndex(0));
    QCoreApplication::processEvents();
    const float firstMz = table->getSelectedGroup()->meanMz;
    ASSERT_TRUE(window->eicWidget->getSelectedGroup());

    QToolBar* bar = window->eicToolBar;
    const auto trigger = [bar](const char* tip) {
        QAction* action = toolbarAction(bar, QString::fromLatin1(tip));
        EXPECT_TRUE(action) << tip;
        if (action)
            action->trigger();
        QCoreApplication::processEvents();
    };

    const int bookmarks = window->bookmarkedPeaks->groupCount();
    trigger("Bookmark Group (Ctrl+D)");
    EXPECT_EQ(window->bookmarkedPeaks->groupCount(), bookmarks + 1);

    QApplication::clipboard()->clear();
    trigger("Copy Group Information to Clipboard (Ctrl+C)");
    const QString copied = QApplication::clipboard()->text();
    EXPECT_FALSE(copied.isEmpty());
    EXPECT_TRUE(copied.contains(QStringLiteral("ko15")) && copied.contains(QStringLiteral("ko16"))) << copied.toStdString();

    trigger("Bookmark as Good Group (G)");
    EXPECT_EQ(window->eicWidget->getSelectedGroup()->label, 'g');
    trigger("Bookmark as Bad Group (B)");
    EXPECT_EQ(window->eicWidget->getSelectedGroup()->label, 'b');

    // History: a second group, then back and forward again
    tree->setCurrentIndex(table->rowIndex(1));
    QCoreApplication::processEvents();
    const float secondMz = table->getSelectedGroup()->meanMz;
    ASSERT_NE(firstMz, secondMz);
    const int position = window->history.currentIndex;
    trigger("History Back (Ctrl+Left)");
    EXPECT_EQ(window->history.currentIndex, position - 1);
    EXPECT_NEAR(window->eicWidget->getMzSlice().mz, firstMz, 0.01);
    trigger("History Forward (Ctrl+Right)");
    EXPECT_EQ(window->history.currentIndex, position);
    EXPECT_NEAR(window->eicWidget->getMzSlice().mz, secondMz, 0.01);

    // TIC traces: one per run while the toggle is on, none while it is off
    QAction* tic = toolbarAction(bar, QStringLiteral("Show TICs"));
    ASSERT_TRUE(tic);
    for (int round = 0; round < 2; ++round) {
        tic->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(ticLines(window->eicWidget), tic->isChecked() ? 2 : 0) << "toggle " << tic->isChecked();
    }

    // Zoom out shows the whole run again
    const float rt = window->eicWidget->getMzSlice().rt;
    window->eicWidget->setRtWindow(rt - 0.5f, rt + 0.5f);
    ASSERT_LT(window->eicWidget->getMzSlice().rtmax - window->eicWidget->getMzSlice().rtmin, 1.1f);
    trigger("Zoom out (0)");
    EXPECT_GT(window->eicWidget->getMzSlice().rtmax - window->eicWidget->getMzSlice().rtmin, 10.0f);

    // The view's picture on the clipboard: the traces' own colours in it
    QApplication::clipboard()->clear();
    trigger("Copy EIC Image to Clipboard");
    const QImage picture = QApplication::clipboard()->image();
    ASSERT_FALSE(picture.isNull());
    int coloured = 0;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4) {
            const QColor c = picture.pixelColor(x, y);
            coloured += c.saturation() > 80 ? 1 : 0;
        }
    EXPECT_GT(coloured, 100) << "the picture holds no trace";

    // The view's PDF
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("eic.pdf"));
    ASSERT_TRUE(window->writePdf(pdf));
    QFile written(pdf);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.read(5).startsWith("%PDF"));
    EXPECT_GT(written.size(), 1000);

    // The table's own buttons
    tree->setCurrentIndex(table->rowIndex(2));
    QCoreApplication::processEvents();
    PeakGroup* third = table->getSelectedGroup();
    ASSERT_TRUE(third);
    QToolButton* good = tableButton(table, QStringLiteral("Mark Group as Good"));
    ASSERT_TRUE(good);
    good->click();
    EXPECT_EQ(third->label, 'g');
    tree->setCurrentIndex(table->rowIndex(2));
    third = table->getSelectedGroup();
    QToolButton* bad = tableButton(table, QStringLiteral("Mark Good as Bad"));
    ASSERT_TRUE(bad);
    bad->click();
    EXPECT_EQ(third->label, 'b');
    // The context menu's entries
    QMenu menu;
    table->fillContextMenu(menu);
    const auto entry = [&menu](const char* text) -> QAction* {
        for (QAction* action : menu.actions())
            if (action->text() == QLatin1String(text))
                return action;
        return nullptr;
    };
    tree->setCurrentIndex(table->rowIndex(0));
    QCoreApplication::processEvents();
    QApplication::clipboard()->clear();
    ASSERT_TRUE(entry("Copy to Clipboard"));
    entry("Copy to Clipboard")->trigger();
    // The isotope table: a line per sample with the sample's name
    const QString isotopes = QApplication::clipboard()->text();
    EXPECT_TRUE(isotopes.contains(QStringLiteral("ko15")) && isotopes.contains(QStringLiteral("ko16")))
        << isotopes.toStdString();
    EXPECT_NE(isotopes, window->groupTextExport(table->getSelectedGroup()));

    // Find Matching Compound tags a group at a compound's mass, again on each run
    const std::vector<Compound*> spermine = DB.findSpeciesByName("Spermine", "KNOWNS");
    ASSERT_FALSE(spermine.empty());
    PeakGroup* tagged = table->getGroups().back();
    tagged->meanMz = float(MassCalculator::computeMass(spermine.front()->formula, window->ionizationMode));
    tagged->tagString.clear();
    ASSERT_TRUE(entry("Find Matching Compound"));
    entry("Find Matching Compound")->trigger();
    EXPECT_EQ(tagged->tagString, " |Spermine");
    entry("Find Matching Compound")->trigger();
    EXPECT_EQ(tagged->tagString, " |Spermine |Spermine");

    // Align Groups moves the runs' retention times, with the alignment dialog's settings
    const float before = window->samples[1]->scans[500]->rt;
    ASSERT_TRUE(entry("Align Groups"));
    entry("Align Groups")->trigger();
    EXPECT_NE(window->samples[1]->scans[500]->rt, before);

    const int groups = table->groupCount();
    QToolButton* remove = tableButton(table, QStringLiteral("Delete Group"));
    ASSERT_TRUE(remove);
    tree->setCurrentIndex(table->rowIndex(0));
    remove->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(table->groupCount(), groups - 1);
    EXPECT_EQ(table->rowCount(), groups - 1);
}

// Closing the window while Find Peaks runs stops that worker and waits for it
TEST_F(Journey, ClosingDuringFindPeaksStopsTheJobAndWaits)
{
    PeakDetectionDialog* dialog = window->peakDetectionDialog;
    ASSERT_TRUE(clickFindPeaks(*window));
    BackgroundPeakUpdate* worker = dialog->peakupdater.get();
    ASSERT_TRUE(worker);
    const bool wasRunning = worker->isRunning();
    window->close();
    for (BackgroundPeakUpdate* live : BackgroundPeakUpdate::liveWorkers())
        EXPECT_FALSE(live->isRunning()) << "a worker still runs after the window closed";
    if (wasRunning) {
        EXPECT_TRUE(worker->stopped);
    }
    window.reset();
    EXPECT_TRUE(BackgroundPeakUpdate::liveWorkers().empty());
}

// The groups leave as reports and a peaks file, and a saved project opens
// again with its runs and its bookmarked, labelled group
TEST_F(Journey, ExportsAndAProjectThatOpensAgain)
{
    PeakDetectionDialog* dialog = window->peakDetectionDialog;
    TableDockWidget* table = clickFindPeaks(*window);
    ASSERT_TRUE(table);
    ASSERT_TRUE(processEventsUntil([&] { return noJobRuns(*window) && !dialog->isVisible(); }));
    QCoreApplication::processEvents();
    const int groups = table->groupCount();
    ASSERT_GT(groups, 0);
    QTreeView* tree = table->treeView();
    tree->setCurrentIndex(table->rowIndex(0));
    QCoreApplication::processEvents();
    const float bookmarkedMz = table->getSelectedGroup()->meanMz;
    window->markGroup(window->eicWidget->getSelectedGroup(), 'g');  // the view's G button
    ASSERT_EQ(window->bookmarkedPeaks->groupCount(), 1);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto lines = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        int n = 0;
        for (const QByteArray& line : file.readAll().split('\n'))
            n += line.isEmpty() ? 0 : 1;
        return n;
    };
    QString error;
    ASSERT_TRUE(table->exportGroupsToSpreadsheet(dir.filePath(QStringLiteral("groups.csv")), &error))
        << error.toStdString();
    EXPECT_EQ(lines(dir.filePath(QStringLiteral("groups.csv"))), groups + 1);
    ASSERT_TRUE(table->exportPeaksToSpreadsheet(dir.filePath(QStringLiteral("peaks.csv")), &error))
        << error.toStdString();
    EXPECT_GT(lines(dir.filePath(QStringLiteral("peaks.csv"))), groups);
    const QString peaksFile = dir.filePath(QStringLiteral("run.mzPeaks"));
    table->savePeakTable(peaksFile);
    const QString project = dir.filePath(QStringLiteral("study.kelvra"));
    ASSERT_TRUE(window->projectDockWidget->saveProject(project));
    window.reset();

    auto again = std::make_unique<MainWindow>();
    again->openFiles({project});
    ASSERT_TRUE(processEventsUntil([&] { return again->samples.size() == 2 && noJobRuns(*again); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(again->samples[0]->sampleName, "ko15");
    EXPECT_EQ(again->samples[1]->sampleName, "ko16");
    ASSERT_EQ(again->bookmarkedPeaks->groupCount(), 1);
    const PeakGroup* kept = again->bookmarkedPeaks->getGroups().front();
    EXPECT_EQ(kept->label, 'g');
    EXPECT_NEAR(kept->meanMz, bookmarkedMz, 1e-3);

    again->openFiles({peaksFile});
    ASSERT_FALSE(again->groupTables.isEmpty());
    EXPECT_EQ(again->groupTables.last()->groupCount(), groups);
}

// An output folder in the dialog gets the group report of the run, one row
// per group the table shows; with "Report Isotopic Peaks" a compound search
// hands over groups that hold their isotopes
TEST_F(Journey, OutputFolderGetsTheReportAndIsotopesArePulled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PeakDetectionDialog* dialog = window->peakDetectionDialog;
    dialog->outputDirName->setText(dir.filePath(QStringLiteral("reports")));
    TableDockWidget* table = clickFindPeaks(*window);
    ASSERT_TRUE(table);
    ASSERT_TRUE(processEventsUntil([&] { return noJobRuns(*window) && !dialog->isVisible(); }));
    QCoreApplication::processEvents();
    ASSERT_GT(table->groupCount(), 0);
    QFile report(dir.filePath(QStringLiteral("reports/allslices.csv")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly)) << "no report written";
    const QList<QByteArray> lines = report.readAll().split('\n');
    int rows = 0;
    for (const QByteArray& line : lines)
        rows += line.isEmpty() ? 0 : 1;
    EXPECT_EQ(rows, table->groupCount() + 1) << "a header and one row per group";
    EXPECT_TRUE(lines.first().contains("ko15") && lines.first().contains("ko16")) << lines.first().toStdString();

    dialog->outputDirName->clear();
    dialog->setFeatureDetection(PeakDetectionDialog::CompoundDB);
    dialog->show();
    dialog->compoundDatabase->setCurrentIndex(dialog->compoundDatabase->findText(QStringLiteral("KNOWNS")));
    ASSERT_GE(dialog->compoundDatabase->currentIndex(), 0);
    dialog->reportIsotopes->setChecked(true);
    const int tables = int(window->groupTables.size());
    dialog->computeButton->click();
    ASSERT_EQ(int(window->groupTables.size()), tables + 1);
    TableDockWidget* search = window->groupTables.last().data();
    ASSERT_TRUE(processEventsUntil([&] { return noJobRuns(*window) && !dialog->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(search->windowTitle(), QStringLiteral("DB Search KNOWNS"));
    ASSERT_GT(search->groupCount(), 0);
    int withIsotopes = 0;
    for (PeakGroup* group : search->getGroups()) {
        bool any = false;
        for (const PeakGroup& child : group->children)
            any = any || child.type == 5;
        withIsotopes += any ? 1 : 0;
    }
    EXPECT_GT(withIsotopes, 0) << "no group of " << search->groupCount() << " holds its isotopes";
}

// A compound chosen in the library shows its signal on grid data: the window
// is the batch's, which takes in the neighbouring grid values
TEST_F(Journey, ACompoundClickShowsItsSignal)
{
    const std::vector<Compound*> found = DB.findSpeciesByName("Spermine", "KNOWNS");
    ASSERT_FALSE(found.empty()) << "KNOWNS.csv holds Spermine";
    window->show();
    QCoreApplication::processEvents();
    window->setCompoundFocus(found.front());
    QCoreApplication::processEvents();
    const mzSlice slice = window->eicWidget->getMzSlice();
    EXPECT_LE(slice.mzmin, 203.2f);
    EXPECT_GE(slice.mzmax, 203.2f);
    ASSERT_EQ(window->eicWidget->getEICs().size(), 2u);
    for (const EIC* eic : window->eicWidget->getEICs())
        EXPECT_GT(eic->maxIntensity, 1000) << eic->sample->sampleName;
}

// A click on a sample in the samples dock shows the same scan number of that
// sample in the spectrum view
TEST_F(Journey, ASampleClickKeepsTheScanNumber)
{
    window->spectraWidget->setScan(window->samples[0], 300);
    ASSERT_TRUE(window->spectraWidget->currentScan());
    ASSERT_EQ(window->spectraWidget->currentScan()->scannum, 300);
    QTreeWidget* tree = window->projectDockWidget->sampleTree();
    QTreeWidgetItem* second = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == QLatin1String("ko16"))
            second = *it;
    ASSERT_TRUE(second);
    emit tree->itemClicked(second, 0);
    QCoreApplication::processEvents();
    Scan* shown = window->spectraWidget->currentScan();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->sample, window->samples[1]);
    EXPECT_EQ(shown->scannum, 300);
}

// A bad sample file and a damaged peaks file are named in the status bar with
// their reason; the title keeps the name of what opened
TEST_F(Journey, BadFilesAreNamedInTheStatusBar)
{
    const QString title = window->windowTitle();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString garbage = dir.filePath(QStringLiteral("noise.mzXML"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x9c'));
    }
    const QString text = dir.filePath(QStringLiteral("readme.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a run\n");
    }
    // A chromatography-only netCDF file and a path that is not there, besides
    const QString chromatogram =
        QString::fromStdString(kelvratest::sharedFile("cheminfo-gcms/agilent-hplc.cdf").string());
    const QString missing = dir.filePath(QStringLiteral("gone.mzXML"));
    window->openFiles({garbage, text, chromatogram, missing});
    ASSERT_TRUE(processEventsUntil([&] { return noJobRuns(*window); }));
    ASSERT_TRUE(processEventsUntil([&] { return window->statusLabel->text().startsWith(QLatin1String("Could not")); }));
    const QString status = window->statusLabel->text();
    EXPECT_TRUE(status.contains(QStringLiteral("noise.mzXML: "))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("readme.txt: not a sample, project or peaks file"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("gone.mzXML: no such file"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("agilent-hplc.cdf: "))) << status.toStdString();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Could not open 4 files: "))) << status.toStdString();
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_EQ(window->samples.size(), 2u);

    // A peaks file cut in the middle: what was read stays, and the cut is said
    TableDockWidget* table = clickFindPeaks(*window);
    ASSERT_TRUE(table);
    ASSERT_TRUE(processEventsUntil([&] { return noJobRuns(*window) && !window->peakDetectionDialog->isVisible(); }));
    QCoreApplication::processEvents();
    const QString whole = dir.filePath(QStringLiteral("whole.mzPeaks"));
    table->savePeakTable(whole);
    QFile saved(whole);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    ASSERT_GT(bytes.size(), 1000);
    const QString cut = dir.filePath(QStringLiteral("cut.mzPeaks"));
    {
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.left(bytes.size() / 2));
    }
    window->openFiles({cut});
    EXPECT_TRUE(window->statusLabel->text().startsWith(QStringLiteral("cut.mzPeaks is damaged at line ")))
        << window->statusLabel->text().toStdString();
}

}  // namespace
