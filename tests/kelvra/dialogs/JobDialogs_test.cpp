// The two dialogs that start jobs: the peak-detection form filled from the
// settings and the main window, its modes, the values it hands to a new
// worker and the table it makes; the alignment form's limits, and alignment
// and its undo refused while a job runs.
#include "AlignmentDialog.h"
#include "PeakDetectionDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSemaphore>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "BackgroundPeakUpdate.h"
#include "GuiTest.h"
#include "JobsFixtures.h"
#include "MainWindow.h"
#include "TableDockWidget.h"
#include "mzFileIO.h"
#include "mzSample.h"

namespace {

// Writes count small files d0.mzXML, d1.mzXML and so on into dir and loads each into the window.
// The last argument is i + 1, so it differs from file to file. The helper has to return void for
// ASSERT_TRUE to compile, and a failed check leaves only this helper, not the test that called it.
void addWrittenSamples(MainWindow& window, const QTemporaryDir& dir, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString path = jobstest::writeSampleFile(dir, QStringLiteral("d%1.mzXML").arg(i), 1, std::uint32_t(i + 1));
        ASSERT_TRUE(window.addSample(mzFileIO(nullptr).loadSample(path)));
    }
}

// A job that runs until released
class HeldJob : public QThread {
public:
    // Starts with no permits, so the thread blocks in run() until a test calls release.release()
    // once.
    QSemaphore release;

protected:
    void run() override { release.acquire(); }
};

}  // namespace

TEST(PeakDetectionDialog, ShowFillsTheFormFromSettingsAndMainWindow)
{
    auto window = std::make_unique<MainWindow>();
    PeakDetectionDialog* dialog = window->peakDetectionDialog;
    // A fraction on purpose: the form's field holds whole numbers, and 7.9 must arrive as 7, cut
    // off and not rounded to 8.
    window->settings->setValue(QStringLiteral("eic_smoothingWindow"), 7.9);
    // The setting's key and the form's field differ in name: grouping_maxRtWindow fills
    // grouping_maxRtDiff.
    window->settings->setValue(QStringLiteral("grouping_maxRtWindow"), 0.7);
    window->setUserPPM(12.5);
    // The source has to be set before show(), which asks it for the database to select. The
    // lower-case name must still find the entry KNOWNS.
    dialog->setLibraryDatabaseSource([] { return QStringLiteral("knowns"); });
    dialog->show();
    EXPECT_EQ(dialog->eic_smoothingWindow->value(), 7);
    EXPECT_DOUBLE_EQ(dialog->grouping_maxRtDiff->value(), 0.7);
    EXPECT_DOUBLE_EQ(dialog->compoundPPMWindow->value(), window->getUserPPM());
    // The database shown in the compound library, whatever its letter case
    ASSERT_GT(dialog->compoundDatabase->count(), 0);
    EXPECT_EQ(dialog->compoundDatabase->currentText(), QStringLiteral("KNOWNS"));

    // Pictures are written only when the variable names a folder; a plain run skips this block and
    // its checks stay the same.
    const QString out = qEnvironmentVariable("KELVRA_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        dialog->grab().save(QDir(out).filePath(QStringLiteral("peak-detection.png")));
        window->alignmentDialog->show();
        window->alignmentDialog->grab().save(QDir(out).filePath(QStringLiteral("alignment.png")));
        window->alignmentDialog->close();
    }

    // The form is still open here, and Qt sends no second show event to a visible widget, so the
    // refill has to come from the show() call itself.
    dialog->setLibraryDatabaseSource([] { return QStringLiteral("no such database"); });
    dialog->show();
    // An index of -1 means nothing is selected: an unknown name must clear the choice rather than
    // leave KNOWNS from the first show() standing.
    EXPECT_EQ(dialog->compoundDatabase->currentIndex(), -1);
    dialog->close();
}

TEST(PeakDetectionDialog, ModesShowTheirOptionsTitleTheTableAndNameTheJob)
{
    auto window = std::make_unique<MainWindow>();
    PeakDetectionDialog* dialog = window->peakDetectionDialog;
    // One row for each mode: whether the database options and the feature options are on view, the
    // title of the table and the name of the job. QQQ shows neither group of options.
    const struct {
        PeakDetectionDialog::FeatureDetectionType type;
        bool db;
        bool features;
        const char* title;
        const char* job;
    } cases[] = {
        {PeakDetectionDialog::FullSpectrum, false, true, "Detected Features", "processMassSlices"},
        {PeakDetectionDialog::CompoundDB, true, false, "DB Search KNOWNS", "computePeaks"},
        {PeakDetectionDialog::QQQ, false, false, "QQQ DB Search KNOWNS", "findPeaksQQQ"},
    };
    for (const auto& c : cases) {
        dialog->setFeatureDetection(c.type);
        EXPECT_EQ(dialog->featureDetectionType(), c.type);
        // The dialog is never shown in this test, so isVisible() would be false for both groups in
        // every mode. isHidden() tells whether the group itself was hidden, whatever the state of
        // its parent.
        EXPECT_EQ(!dialog->dbOptions->isHidden(), c.db) << c.title;
        EXPECT_EQ(!dialog->featureOptions->isHidden(), c.features) << c.title;
        EXPECT_EQ(PeakDetectionDialog::tableTitle(c.type, QStringLiteral("KNOWNS")), QLatin1String(c.title));
        EXPECT_EQ(PeakDetectionDialog::jobName(c.type), QLatin1String(c.job));
    }
    // Without a database name the prefix stays as it is, with its trailing blank.
    EXPECT_EQ(PeakDetectionDialog::tableTitle(PeakDetectionDialog::CompoundDB, QString()),
              QStringLiteral("DB Search "));
}

TEST(PeakDetectionDialog, WithoutSamplesFindPeaksDoesNothing)
{
    auto window = std::make_unique<MainWindow>();
    // The number of tables is taken first, so the check holds however many a new window starts
    // with.
    const auto tables = window->groupTables.size();
    window->peakDetectionDialog->findPeaks();
    EXPECT_EQ(window->peakDetectionDialog->peakupdater, nullptr);
    EXPECT_EQ(window->groupTables.size(), tables);
}

TEST(PeakDetectionDialog, FormValuesReachTheWorkerAndItsTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto window = std::make_unique<MainWindow>();
    // At least one sample is needed, or findPeaks() returns without making a worker.
    addWrittenSamples(*window, dir, 1);
    PeakDetectionDialog* dialog = window->peakDetectionDialog;
    dialog->setLibraryDatabaseSource([] { return QStringLiteral("KNOWNS"); });
    dialog->setFeatureDetection(PeakDetectionDialog::CompoundDB);
    // show() fills the form from the settings, so the values below must be entered after it;
    // entered earlier, they would be overwritten.
    dialog->show();
    // Each value from here to rtStep differs from the worker's own default, for example 9 against
    // 10 for the smoothing window and 15 against 20 for the RT step. A field that is not handed
    // over therefore fails its check below.
    dialog->eic_smoothingWindow->setValue(9);
    dialog->matchRt->setChecked(true);
    dialog->reportIsotopes->setChecked(true);
    dialog->minGoodGroupCount->setValue(4);
    dialog->minNoNoiseObs->setValue(6);
    dialog->sigBaselineRatio->setValue(3);
    dialog->sigBlankRatio->setValue(2.5);
    dialog->minGroupIntensity->setValue(7000);
    dialog->compoundPPMWindow->setValue(15);
    dialog->grouping_maxRtDiff->setValue(0.4);
    dialog->ppmStep->setValue(12);
    dialog->compoundRTWindow->setValue(1.5);
    dialog->rtStep->setValue(15);
    // The folder does two things: it becomes the worker's outputdir, and it turns on writeCSVFlag,
    // which is off by default.
    dialog->outputDirName->setText(dir.path());
    const auto tables = window->groupTables.size();

    dialog->findPeaks();
    // A plain pointer for reading only; the dialog keeps the ownership and frees the worker on its
    // next run or with itself.
    BackgroundPeakUpdate* worker = dialog->peakupdater.get();
    ASSERT_NE(worker, nullptr);
    // Waiting for the thread to end first keeps the checks from reading fields while the job still
    // uses them. It handles no events, so what is queued for the GUI thread waits until
    // processEventsUntil() below.
    ASSERT_TRUE(worker->wait(120000));
    EXPECT_EQ(worker->runFunction(), QStringLiteral("computePeaks"));
    EXPECT_EQ(worker->mainwindow, window.get());
    EXPECT_FLOAT_EQ(worker->settings.eic_smoothingWindow, 9);
    EXPECT_TRUE(worker->settings.matchRtFlag);
    EXPECT_TRUE(worker->pullIsotopesFlag);
    EXPECT_EQ(worker->settings.minGoodGroupCount, 4);
    EXPECT_FLOAT_EQ(worker->settings.minNoNoiseObs, 6);
    EXPECT_FLOAT_EQ(worker->settings.minSignalBaseLineRatio, 3);
    EXPECT_FLOAT_EQ(worker->settings.minSignalBlankRatio, 2.5);
    EXPECT_FLOAT_EQ(worker->settings.minGroupIntensity, 7000);
    EXPECT_FLOAT_EQ(worker->settings.compoundPPMWindow, 15);
    EXPECT_TRUE(worker->writeCSVFlag);
    EXPECT_FALSE(worker->compounds.empty());
    // Several fields change their name on the way: grouping_maxRtDiff becomes
    // grouping_maxRtWindow, ppmStep becomes ppmMerge, and rtStep becomes rtStepSize.
    EXPECT_FLOAT_EQ(worker->settings.grouping_maxRtWindow, 0.4f);
    EXPECT_FLOAT_EQ(worker->settings.ppmMerge, 12);
    EXPECT_FLOAT_EQ(worker->settings.compoundRTWindow, 1.5f);
    EXPECT_FLOAT_EQ(worker->settings.rtStepSize, 15);
    EXPECT_EQ(worker->outputdir, dir.path());
    // No sample list of its own: the job takes all of the main window's samples
    EXPECT_EQ(worker->jobSamples(), window->samples);
    // This has to be an ASSERT: last() on the next line needs a list that is not empty.
    ASSERT_EQ(window->groupTables.size(), tables + 1);
    EXPECT_EQ(window->groupTables.last()->windowTitle(), QStringLiteral("DB Search KNOWNS"));
    // Finishing closes the dialog
    ASSERT_TRUE(jobstest::processEventsUntil([&] { return !dialog->isVisible(); }));
    // The worker wrote its report itself, into the folder of the form
    EXPECT_TRUE(worker->reportFailure().isEmpty()) << worker->reportFailure().toStdString();
    // The file is named after the set of the job, compounds for computePeaks, and not after the
    // database KNOWNS.
    EXPECT_TRUE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("compounds.csv"))));
}

// The dialog owns the worker of its last run: a new run frees the one
// before, and the worker goes with the dialog
TEST(PeakDetectionDialog, OwnsTheWorkerOfItsLastRunOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto window = std::make_unique<MainWindow>();
    addWrittenSamples(*window, dir, 1);
    PeakDetectionDialog* dialog = window->peakDetectionDialog;
    dialog->setFeatureDetection(PeakDetectionDialog::FullSpectrum);
    dialog->show();
    dialog->findPeaks();
    // A QPointer turns null when its object is destroyed, so the test can see the worker being
    // freed without owning it or touching freed memory.
    QPointer<BackgroundPeakUpdate> first = dialog->peakupdater.get();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->wait(120000));
    // The end of the first run must be handled before the second starts; otherwise its late
    // closing of the dialog could fall into the second run.
    ASSERT_TRUE(jobstest::processEventsUntil([&] { return !dialog->isVisible(); }));
    // Compared with the count after the second run, so the check asks for a replacement and not
    // for a fixed number of workers.
    const std::size_t live = BackgroundPeakUpdate::liveWorkers().size();
    dialog->show();
    dialog->findPeaks();
    EXPECT_TRUE(first.isNull()) << "the worker of the run before was not freed";
    QPointer<BackgroundPeakUpdate> second = dialog->peakupdater.get();
    ASSERT_TRUE(second);
    // One worker in place of the other
    EXPECT_EQ(BackgroundPeakUpdate::liveWorkers().size(), live);
    // The second run is not waited for, so its job may still be going when the window is
    // destroyed. Qt aborts the program when a running QThread is destroyed, so the owner has to
    // end the job before it frees the worker.
    window.reset();
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(BackgroundPeakUpdate::liveWorkers().empty());
}

TEST(AlignmentDialog, FieldsKeepTheirLimits)
{
    auto window = std::make_unique<MainWindow>();
    AlignmentDialog* dialog = window->alignmentDialog;
    // The starting values come first, because the cases below change the same boxes.
    EXPECT_EQ(dialog->minGoodPeakCount->value(), 2);
    EXPECT_EQ(dialog->limitGroupCount->value(), 1000);
    EXPECT_EQ(dialog->groupingWindow->value(), 20);
    EXPECT_DOUBLE_EQ(dialog->minGroupIntensity->value(), 5000);
    EXPECT_EQ(dialog->minSN->value(), 5);
    EXPECT_EQ(dialog->minPeakWidth->value(), 5);
    EXPECT_EQ(dialog->maxItterations->value(), 10);
    EXPECT_EQ(dialog->polynomialDegree->value(), 5);
    // A spin box pulls a value outside its range to the nearest limit: a degree of 9 becomes 5 and
    // a degree of 0 becomes 1. The degree thus starts at its upper limit.
    const struct {
        QSpinBox* box;
        int typed;
        int kept;
    } cases[] = {
        {dialog->polynomialDegree, 9, 5},
        {dialog->polynomialDegree, 0, 1},
        {dialog->maxItterations, 0, 1},
        {dialog->groupingWindow, 0, 1},
    };
    for (const auto& c : cases) {
        c.box->setValue(c.typed);
        EXPECT_EQ(c.box->value(), c.kept) << c.box->objectName().toStdString();
    }
}

TEST(AlignmentDialog, AlignAndUndoWaitWhileAJobRuns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto window = std::make_unique<MainWindow>();
    addWrittenSamples(*window, dir, 2);
    mzSample* sample = window->samples.front();
    // Kept to tell a refused undo from one that ran.
    const float rt = sample->scans.front()->rt;

    HeldJob job;
    window->jobs.append(&job);
    job.start();
    // A QThread counts as running as soon as start() returns, so there is no need to wait until
    // run() has been entered.
    ASSERT_TRUE(window->alignmentDialog->jobRunning());
    window->alignmentDialog->show();
    window->Align();
    // No alignment started: the dialog closes only when one does
    EXPECT_TRUE(window->alignmentDialog->isVisible());
    EXPECT_TRUE(window->statusLabel->text().contains(QStringLiteral("waits")));

    sample->scans.front()->rt = rt + 1;  // as an alignment leaves it
    window->UndoAlignment();
    // An undo that ran would have put the stored times back; the shifted time still being there
    // shows that it was refused.
    EXPECT_FLOAT_EQ(sample->scans.front()->rt, rt + 1);

    job.release.release();
    ASSERT_TRUE(job.wait(120000));
    // The test does not take the job off the window's list, so a thread that has ended must no
    // longer count as running.
    EXPECT_FALSE(window->alignmentDialog->jobRunning());
    // Cleared so that the message of the refused call cannot be taken for one of the next call.
    window->statusLabel->clear();
    window->Align();
    EXPECT_FALSE(window->statusLabel->text().contains(QStringLiteral("waits")));
    // The alignment started here has to end before the window is destroyed with the test.
    ASSERT_TRUE(jobstest::processEventsUntil([&] { return !window->alignmentDialog->jobRunning(); }));
}
