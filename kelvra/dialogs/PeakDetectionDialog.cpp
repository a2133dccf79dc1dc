/*
 * Builds the form for a peak detection run and carries its values into a background worker. The
 * mode picks which option boxes are visible, the table title, the job name and whether a compound
 * list is loaded. A run goes from findPeaks, which makes a new worker, copies the form into it and
 * has the table connected, to runBackgroupJob, which names the job and starts the thread. Progress
 * comes back by signal, and the end of the thread closes the dialog. One worker is held at a time,
 * and it must have ended before it is replaced or destroyed.
 */
#include "PeakDetectionDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include <iostream>

#include "BackgroundPeakUpdate.h"
#include "Classifier.h"
#include "Database.h"
#include "DialogFields.h"
#include "FileDispatch.h"
#include "WindowHub.h"
#include "WorkbenchSettings.h"
#include "mzSample.h"

namespace {

using jobsform::label;
using jobsform::spinBox;

// Makes a spin box that runs from 0 to max. The caller can still change the minimum or the number
// of decimals afterwards, as is done for rtStep and ppmStep.
QDoubleSpinBox* doubleBox(QWidget* parent, const char* name, double max, double step, double value,
                          const QString& suffix = {})
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // The range has to be set before the value, because setValue() clamps to the current range and
    // a new QDoubleSpinBox ends at 99.99. The 5000 given for minGroupIntensity would otherwise
    // become 99.99.
    box->setRange(0, max);
    box->setSingleStep(step);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

// Hands back the same pointer with its concrete type, so that a layout can be created, named and
// stored in one statement and still offer the grid or box calls.
template <class Layout>
Layout* named(Layout* layout, const char* name)
{
    layout->setObjectName(QLatin1String(name));
    return layout;
}

}  // namespace

// The main window is passed on only as the Qt parent. The owner has to assign mainwindow and
// settings itself: until mainwindow is set, findPeaks() returns at once and show() leaves the
// form's numbers as they are.
PeakDetectionDialog::PeakDetectionDialog(WindowHub* mw) : QDialog(mw)
{
    setObjectName(QStringLiteral("PeakDetectionDialog"));
    setWindowTitle(tr("Peak Detection"));
    resize(548, 701);
    // Non-modal, so the main window stays usable while a job runs and the progress is shown here.
    setModal(false);
    auto* grid = named(new QGridLayout(this), "gridLayout_7");

    dbOptions = new QGroupBox(tr("Compound Database"), this);
    dbOptions->setObjectName(QStringLiteral("dbOptions"));
    auto* dbGrid = named(new QGridLayout(dbOptions), "gridLayout_2");
    compoundDatabase = new QComboBox(dbOptions);
    compoundDatabase->setObjectName(QStringLiteral("compoundDatabase"));
    matchRt = new QCheckBox(tr("Match Retention Times"), dbOptions);
    matchRt->setObjectName(QStringLiteral("matchRt"));
    reportIsotopes = new QCheckBox(tr("Report Isotopic Peaks"), dbOptions);
    reportIsotopes->setObjectName(QStringLiteral("reportIsotopes"));
    compoundPPMWindow = doubleBox(dbOptions, "compoundPPMWindow", 1e6, 1, 20, tr(" ppm"));
    compoundRTWindow = doubleBox(dbOptions, "compoundRTWindow", 1e9, 0.5, 2, tr(" min"));
    dbGrid->addWidget(label(dbOptions, "label_3", tr("Compound Subset")), 0, 0);
    dbGrid->addWidget(compoundDatabase, 0, 2);
    dbGrid->addWidget(matchRt, 1, 0);
    dbGrid->addWidget(reportIsotopes, 1, 2);
    dbGrid->addWidget(compoundPPMWindow, 2, 2);
    dbGrid->addWidget(label(dbOptions, "label_11", tr("EIC Extraction Window  +/- PPM ")), 2, 0);
    dbGrid->addWidget(label(dbOptions, "label_4", tr("Compound Retention Time Matching Window")), 3, 0);
    dbGrid->addWidget(compoundRTWindow, 3, 2);

    featureOptions = new QGroupBox(tr("Feature Detection"), this);
    featureOptions->setObjectName(QStringLiteral("featureOptions"));
    auto* featureGrid = named(new QGridLayout(featureOptions), "gridLayout");
    rtStep = doubleBox(featureOptions, "rtStep", 1e6, 5, 10, tr(" scans"));
    // Whole scans only, and at least one. findPeaks() casts this value to int, so no fraction is
    // lost there, and the minimum of 1 replaces the 0 set by doubleBox(), which keeps the step
    // size from being zero.
    rtStep->setDecimals(0);
    rtStep->setMinimum(1);
    rtStep->setStatusTip(tr("mz-rt matrix binning"));
    ppmStep = doubleBox(featureOptions, "ppmStep", 1e9, 1, 20);
    // Three decimals instead of the default two, so a resolution such as 0.125 ppm is kept and not
    // rounded when it is typed.
    ppmStep->setDecimals(3);
    featureGrid->addWidget(label(featureOptions, "label", tr("Time Domain Resolution (scans)")), 4, 0);
    featureGrid->addWidget(rtStep, 4, 1);
    featureGrid->addWidget(ppmStep, 0, 1);
    featureGrid->addWidget(label(featureOptions, "label_7", tr("Mass Domain Resolution (ppm)")), 0, 0);

    eicOptions = new QGroupBox(tr("EIC Processing"), this);
    eicOptions->setObjectName(QStringLiteral("eicOptions"));
    auto* eicGrid = named(new QGridLayout(eicOptions), "gridLayout_5");
    grouping_maxRtDiff = doubleBox(eicOptions, "grouping_maxRtDiff", 1e6, 0.1, 0.5, tr(" min"));
    eic_smoothingWindow = spinBox(eicOptions, "eic_smoothingWindow", 1, 1000000, 10, tr(" scans"));
    auto* baseline = new QGroupBox(tr("Baseline Calculation"), eicOptions);
    baseline->setObjectName(QStringLiteral("groupBox"));
    auto* baselineGrid = named(new QGridLayout(baseline), "gridLayout_6");
    baseline_smoothing = spinBox(baseline, "baseline_smoothing", 0, 1000000, 5, tr(" scans"));
    baseline_quantile = spinBox(baseline, "baseline_quantile", 0, 100, 80, tr(" %"));
    baselineGrid->addWidget(label(baseline, "label_8", tr("Baseline Smooting ")), 1, 0);
    baselineGrid->addWidget(baseline_smoothing, 1, 1);
    baselineGrid->addWidget(baseline_quantile, 0, 1);
    baselineGrid->addWidget(label(baseline, "label_15", tr("Drop top x%  intensities from chromatogram")), 0, 0);
    eicGrid->addWidget(label(eicOptions, "label_13", tr("EIC Smoothing")), 0, 0);
    eicGrid->addWidget(label(eicOptions, "label_14", tr("Peak Grouping (Max Group Rt Difference)")), 2, 0);
    eicGrid->addWidget(grouping_maxRtDiff, 2, 1);
    eicGrid->addWidget(eic_smoothingWindow, 0, 1);
    eicGrid->addWidget(baseline, 3, 0, 1, 2);

    // This layout has no parent yet. The addLayout() call on the main grid further down gives it
    // to the dialog, as it does for the output row.
    auto* scoring = named(new QHBoxLayout(), "peakScoringOptions");
    auto* scoringBox = new QGroupBox(tr("Peak Scoring"), this);
    scoringBox->setObjectName(QStringLiteral("groupBox_5"));
    scoring->addWidget(scoringBox);
    auto* scoringGrid = named(new QGridLayout(scoringBox), "gridLayout_3");
    minGoodGroupCount = spinBox(scoringBox, "minGoodGroupCount", 0, 100000000, 1, tr(" peaks"));
    sigBaselineRatio = spinBox(scoringBox, "sigBaselineRatio", 0, 10000000, 2);
    sigBlankRatio = doubleBox(scoringBox, "sigBlankRatio", 1e7, 1, 2);
    minGroupIntensity = doubleBox(scoringBox, "minGroupIntensity", 1e9, 1, 5000, tr(" ions"));
    minNoNoiseObs = spinBox(scoringBox, "minNoNoiseObs", 1, 1000000000, 3, tr(" scans"));
    loadModelButton = new QPushButton(tr("Load Model"), scoringBox);
    loadModelButton->setObjectName(QStringLiteral("loadModelButton"));
    classificationModelFilename = new QLineEdit(QStringLiteral("default.model"), scoringBox);
    classificationModelFilename->setObjectName(QStringLiteral("classificationModelFilename"));
    scoringGrid->addWidget(label(scoringBox, "label_9", tr("Min. Signal/Blank Ratio")), 3, 2);
    scoringGrid->addWidget(label(scoringBox, "label_5", tr("Min. Good Peak / Group")), 3, 0);
    scoringGrid->addWidget(minGoodGroupCount, 3, 1);
    scoringGrid->addWidget(label(scoringBox, "label_6", tr("Min. Signal/BaseLine Ratio")), 4, 0);
    scoringGrid->addWidget(sigBaselineRatio, 4, 1);
    scoringGrid->addWidget(sigBlankRatio, 3, 3);
    scoringGrid->addWidget(minGroupIntensity, 4, 3);
    scoringGrid->addWidget(label(scoringBox, "label_10", tr("Min. Peak Intensity")), 4, 2);
    scoringGrid->addWidget(minNoNoiseObs, 5, 1);
    scoringGrid->addWidget(label(scoringBox, "label_12", tr("Min. Peak Width")), 5, 0);
    scoringGrid->addWidget(loadModelButton, 1, 3);
    scoringGrid->addWidget(classificationModelFilename, 1, 2);
    scoringGrid->addWidget(label(scoringBox, "label_100", tr("Peak Classifier Model File")), 1, 1);

    auto* output = named(new QHBoxLayout(), "horizontalLayout_2");
    outputDirName = new QLineEdit(this);
    outputDirName->setObjectName(QStringLiteral("outputDirName"));
    setOutputDirButton = new QPushButton(tr("Set Directory"), this);
    setOutputDirButton->setObjectName(QStringLiteral("setOutputDirButton"));
    output->addWidget(label(this, "label_2", tr("Output Directory")));
    output->addWidget(outputDirName);
    output->addWidget(setOutputDirButton);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame_2"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto* frameGrid = named(new QGridLayout(frame), "gridLayout_4");
    computeButton = new QPushButton(tr("Find Peaks"), frame);
    computeButton->setObjectName(QStringLiteral("computeButton"));
    cancelButton = new QPushButton(tr("Cancel"), frame);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    progressBar = new QProgressBar(frame);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setValue(0);
    statusText = label(frame, "statusText", QString());  // the progress text of a running job
    frameGrid->addWidget(computeButton, 1, 2);
    frameGrid->addWidget(cancelButton, 1, 3);
    frameGrid->addWidget(progressBar, 1, 1);
    frameGrid->addWidget(statusText, 0, 1);

    grid->addWidget(dbOptions, 0, 0);
    grid->addWidget(featureOptions, 1, 0);
    grid->addWidget(eicOptions, 2, 0);
    grid->addLayout(scoring, 4, 0);
    grid->addLayout(output, 5, 0);
    grid->addWidget(frame, 6, 0);

    connect(computeButton, &QPushButton::clicked, this, &PeakDetectionDialog::findPeaks);
    connect(cancelButton, &QPushButton::clicked, this, &PeakDetectionDialog::cancel);
    connect(loadModelButton, &QPushButton::clicked, this, &PeakDetectionDialog::loadModel);
    connect(setOutputDirButton, &QPushButton::clicked, this, &PeakDetectionDialog::setOutputDir);
    // Comes last because it hides and shows dbOptions and featureOptions, which must exist by
    // then, and then fits the dialog to what is left visible.
    setFeatureDetection(CompoundDB);
}

// Defined here and not in the header, since the unique_ptr member needs the full worker type to
// delete it and the header only declares that class.
PeakDetectionDialog::~PeakDetectionDialog()
{
    // The worker ends before it is freed with the dialog
    if (peakupdater) {
        // The stop request goes first, so that the job can end early. wait() then blocks the
        // calling thread until run() has returned, because destroying a QThread that is still
        // running aborts the program.
        peakupdater->stopped = true;
        peakupdater->wait();
    }
}

// Records the mode that findPeaks() will use and shows the options that belong to it. QQQ hides
// both boxes, which leaves the EIC, scoring and output options.
void PeakDetectionDialog::setFeatureDetection(FeatureDetectionType type)
{
    featureDetectionType_ = type;
    switch (type) {
    case FullSpectrum:
        dbOptions->hide();
        featureOptions->show();
        break;
    case CompoundDB:
        dbOptions->show();
        featureOptions->hide();
        break;
    case QQQ:
        dbOptions->hide();
        featureOptions->hide();
        break;
    }
    // Hidden boxes give up their space in the layout, but the window keeps its old size until it
    // is told to fit the contents again.
    adjustSize();
}

// QWidget::show() is not virtual, so this version runs only when it is called through a
// PeakDetectionDialog. A call through a QWidget or QDialog pointer shows the form without
// refilling it.
void PeakDetectionDialog::show()
{
    if (mainwindow && settings) {
        // Read as a double and then cut to an int, so a stored 7.9 gives 7 scans.
        eic_smoothingWindow->setValue(int(settings->value(QStringLiteral("eic_smoothingWindow")).toDouble()));
        grouping_maxRtDiff->setValue(settings->value(QStringLiteral("grouping_maxRtWindow")).toDouble());
    }
    // The list is rebuilt each time the dialog is shown, so databases loaded since the last time
    // appear in it.
    compoundDatabase->clear();
    for (const auto& entry : DB.getDatabaseNames())
        if (!entry.first.empty())
            compoundDatabase->addItem(QString::fromStdString(entry.first));
    const QString library = libraryDatabase_ ? libraryDatabase_() : QString();
    // Adding the first item to an empty combo box selects it, so the index is set explicitly. It
    // is -1 when no library database is known or when its name is not in the list, and
    // currentText() is then empty. MatchFixedString compares without regard to case.
    compoundDatabase->setCurrentIndex(library.isEmpty() ? -1
                                                        : compoundDatabase->findText(library, Qt::MatchFixedString));
    // The main window's ppm replaces whatever was typed here before, so an edit of this box lasts
    // only until the dialog is next shown.
    if (mainwindow)
        compoundPPMWindow->setValue(mainwindow->getUserPPM());
    QDialog::show();
}

// Only the two database modes use the name: CompoundDB with "abc" gives "DB Search abc", while
// FullSpectrum ignores it.
QString PeakDetectionDialog::tableTitle(FeatureDetectionType type, const QString& database)
{
    switch (type) {
    case FullSpectrum:
        return QStringLiteral("Detected Features");
    case CompoundDB:
        return QStringLiteral("DB Search ") + database;
    case QQQ:
        return QStringLiteral("QQQ DB Search ") + database;
    }
    // Reached only by a value outside the enum, since the switch covers all three modes.
    return QString();
}

// The returned text is handed unchanged to the worker's setRunFunction(), so these strings are
// keys and not display text: they must not be translated or reworded on one side only.
QString PeakDetectionDialog::jobName(FeatureDetectionType type)
{
    switch (type) {
    case QQQ:
        return QStringLiteral("findPeaksQQQ");
    case FullSpectrum:
        return QStringLiteral("processMassSlices");
    default:
        return QStringLiteral("computePeaks");
    }
}

// Prepares a run in a fixed order: retire the old worker, create a new one, copy the form, connect
// the table, then start. Everything is set before start(), because the worker's thread may read it
// from then on.
void PeakDetectionDialog::findPeaks()
{
    if (!mainwindow || mainwindow->samples.empty())
        return;
    if (peakupdater) {
        // A click during a run only asks that run to stop. cancel() does not wait, so if the
        // thread is still busy this call gives up, and the user has to click again once it has
        // ended.
        if (peakupdater->isRunning()) {
            cancel();
            if (peakupdater->isRunning())
                return;
        }
        // isRunning() can turn false slightly before the thread has fully wound down, so wait()
        // makes sure of the end before the object is deleted.
        peakupdater->wait();
        peakupdater.reset();
    }
    peakupdater = std::make_unique<BackgroundPeakUpdate>(this);
    peakupdater->mainwindow = mainwindow;
    // The connection type is automatic: a signal emitted on the worker's thread is queued to the
    // dialog's thread, the only one that may touch the widgets.
    connect(peakupdater.get(), &BackgroundPeakUpdate::updateProgressBar, this, &PeakDetectionDialog::setProgressBar);

    // From here on the form's values are copied, so later edits affect the next run and not this
    // one. Some names differ between the two sides: grouping_maxRtDiff fills grouping_maxRtWindow,
    // and ppmStep fills ppmMerge.
    peakupdater->settings.eic_smoothingWindow = int(eic_smoothingWindow->value());
    peakupdater->settings.matchRtFlag = matchRt->isChecked();
    peakupdater->settings.minGoodGroupCount = minGoodGroupCount->value();
    peakupdater->settings.minNoNoiseObs = int(minNoNoiseObs->value());
    peakupdater->settings.minSignalBaseLineRatio = float(sigBaselineRatio->value());
    peakupdater->settings.minSignalBlankRatio = float(sigBlankRatio->value());
    peakupdater->settings.minGroupIntensity = float(minGroupIntensity->value());
    peakupdater->pullIsotopesFlag = reportIsotopes->isChecked();
    peakupdater->settings.compoundPPMWindow = float(compoundPPMWindow->value());
    peakupdater->settings.grouping_maxRtWindow = float(grouping_maxRtDiff->value());
    peakupdater->settings.ppmMerge = float(ppmStep->value());
    peakupdater->settings.compoundRTWindow = float(compoundRTWindow->value());
    peakupdater->settings.rtStepSize = int(rtStep->value());
    // A folder name is what turns the CSV output on. With the field empty, both members keep the
    // values of a newly made worker.
    if (!outputDirName->text().isEmpty()) {
        peakupdater->outputdir = outputDirName->text();
        peakupdater->writeCSVFlag = true;
    }

    const QString database = compoundDatabase->currentText();
    // The table is connected before the thread starts, so it can't miss groups that are found
    // early.
    const QString title = tableTitle(featureDetectionType_, database);
    if (tableMaker_)
        tableMaker_(peakupdater.get(), title);
    // Any end of the thread closes the dialog, whether the job was completed or stopped.
    connect(peakupdater.get(), &QThread::finished, this, &QDialog::close);
    // Of the three modes only CompoundDB passes this test, and only it is given a compound list
    // here.
    if (featureDetectionType_ != QQQ && featureDetectionType_ != FullSpectrum)
        peakupdater->compounds = DB.getCompoundsSubset(database.toStdString());
    runBackgroupJob(jobName(featureDetectionType_));
}

// Also a public slot, so it can be called without findPeaks() and has to check for a missing or
// busy worker itself. When findPeaks() calls it, the worker is new and idle, and both checks pass.
void PeakDetectionDialog::runBackgroupJob(QString func)
{
    if (!peakupdater)
        return;
    if (peakupdater->isRunning()) {
        cancel();
        if (peakupdater->isRunning())
            return;
    }
    // The job has to be named before start(), which begins run() on the other thread.
    peakupdater->setRunFunction(func);
    peakupdater->start();
}

// Serves two purposes: during a run it sets the stop flag and returns without waiting, and the
// dialog closes later through the finished signal. With no run in progress it closes the dialog
// directly.
void PeakDetectionDialog::cancel()
{
    if (peakupdater && peakupdater->isRunning())
        peakupdater->stopped = true;
    else
        close();
}

void PeakDetectionDialog::setProgressBar(QString text, int progress, int totalSteps)
{
    showInfo(text);
    // The range comes before the value, because QProgressBar ignores a value outside its range:
    // step 250 of 500 would be dropped while the maximum was still 100. A total of 0 turns the bar
    // into a busy indicator.
    progressBar->setRange(0, totalSteps);
    progressBar->setValue(progress);
}

void PeakDetectionDialog::showInfo(QString text)
{
    statusText->setText(text);
}

void PeakDetectionDialog::loadModel()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Select Classification Model"),
                                                          QStringLiteral("."), tr("Model File (*.model)"));
    classificationModelFilename->setText(fileName);
    // The tests run from left to right, so the model is read only if there is a classifier and a
    // file was chosen. Closing the file dialog gives an empty name, which stops before the load.
    if (mainwindow && mainwindow->clsf && !fileName.isEmpty() &&
        !mainwindow->clsf->loadModel(orbel::corePath(fileName)))
        std::cerr << "Can't load " << fileName.toStdString() << '\n';
}

void PeakDetectionDialog::setOutputDir()
{
    // Closing the folder dialog returns an empty string, which clears the field, and findPeaks()
    // then leaves the CSV output off.
    outputDirName->setText(QFileDialog::getExistingDirectory(this, tr("Save Reports to a Folder"),
                                                             QStringLiteral("."), QFileDialog::ShowDirsOnly));
}
