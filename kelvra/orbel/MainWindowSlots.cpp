// The main window's slots: focus routing, samples, bookmarks, links and the
// status bar.

#include "MainWindow.h"

#include <QApplication>
#include <QDockWidget>
#include <QGraphicsView>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSplashScreen>
#include <QStatusBar>
#include <QThread>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <set>

#include "AdductWidget.h"
#include "AlignmentDialog.h"
#include "BackgroundPeakUpdate.h"
#include "Classifier.h"
#include "Compound.h"
#include "Database.h"
#include "DockLayout.h"
#include "EicWidget.h"
#include "ExternalLinks.h"
#include "FileDispatch.h"
#include "GalleryWidget.h"
#include "GroupTextExport.h"
#include "IsotopeMatrix.h"
#include "IsotopeWidget.h"
#include "Links.h"
#include "LigandWidget.h"
#include "Pathway.h"
#include "PathwayWidget.h"
#include "Peak.h"
#include "PeakDetectionDialog.h"
#include "PeakGroup.h"
#include "ProjectDockWidget.h"
#include "Reaction.h"
#include "SampleColors.h"
#include "Scan.h"
#include "ScanSearch.h"
#include "ScatterPlot.h"
#include "SpectraWidget.h"
#include "SuggestPopup.h"
#include "TableDockWidget.h"
#include "TreeDockWidget.h"
#include "WorkbenchSettings.h"
#include "massCalcGui.h"
#include "mzFileIO.h"
#include "mzMassCalculator.h"
#include "mzSample.h"

namespace {

// A null pointer counts as hidden, and so does a widget inside a closed dock. The focus methods
// below use this to update just the views on screen, so a view that is opened later keeps its
// earlier content until the next focus change.
bool shown(const QWidget* widget)
{
    return widget && widget->isVisible();
}

}  // namespace

// Keeps the order of `samples`, so a sort in reorderSamples also changes the row order that
// callers see. The pointers are still owned by the window.
std::vector<mzSample*> MainWindow::getVisibleSamples()
{
    std::vector<mzSample*> visible;
    for (mzSample* sample : samples)
        if (sample && sample->isSelected)
            visible.push_back(sample);
    return visible;
}

// The position of the chosen text in `names` is returned as the PeakGroup::QType value, so this
// list must stay in the order of that enum. "Height", for example, gives 2 wherever it stands in
// the box. A missing box or an unknown text falls back to AreaTop.
int MainWindow::getUserQuantType()
{
    if (!quantType)
        return PeakGroup::AreaTop;
    static const QStringList names = {QStringLiteral("AreaTop"), QStringLiteral("Area"),
                                      QStringLiteral("Height"), QStringLiteral("Retention Time"),
                                      QStringLiteral("Quality"), QStringLiteral("S/N Ratio")};
    const int index = int(names.indexOf(quantType->currentText()));
    return index < 0 ? PeakGroup::AreaTop : index;
}

// The group is dereferenced without a check, so callers must pass a real one. Sample selection,
// quantity and the C13 correction setting are read afresh on each call.
Eigen::MatrixXf MainWindow::getIsotopicMatrix(PeakGroup* group)
{
    return orbel::getIsotopicMatrix(*group, getVisibleSamples(), PeakGroup::QType(getUserQuantType()),
                                    orbel::settingBool(*settings, QStringLiteral("isotopeC13Correction")));
}

void MainWindow::showPeakInfo(Peak* peak)
{
    Scan* scan = orbel::apexScan(peak);
    if (!scan)
        return;
    // A set ionization mode wins over the scan. With mode 0 and a scan of polarity -1, the charge
    // passed on is -1.
    const int charge = ionizationMode ? ionizationMode : scan->polarity;
    if (shown(spectraDockWidget))
        spectraWidget->setScan(peak);
    if (shown(massCalcWidget)) {
        massCalcWidget->setMass(peak->peakMz);
        massCalcWidget->setCharge(float(charge));
    }
    if (shown(isotopeWidget)) {
        isotopeWidget->setIonizationMode(charge);
        isotopeWidget->setCharge(charge);
        isotopeWidget->setPeak(peak);
    }
    if (shown(fragmentationPanel))
        showFragmentationScans(peak->peakMz);
}

// The bar hides itself when the last step is reported: 3 of 10 shows it, 10 of 10 hides it. A
// total of 0 with another step gives Qt's busy indicator, because the range is then 0 to 0.
void MainWindow::setProgressBar(QString text, int step, int totalSteps)
{
    setStatusText(text);
    progressBar->setRange(0, totalSteps);
    progressBar->setValue(step);
    progressBar->setVisible(step != totalSteps);
}

void MainWindow::setStatusText(QString text)
{
    // setUrl leaves the label in rich text mode. Without this reset, a message or file name
    // containing "<" would be read as markup.
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setText(text);
}

void MainWindow::reportOpenFailures(QStringList failures)
{
    if (failures.isEmpty())
        return;
    // Both arguments are filled in by one arg() call, so a "%1" inside a file name is not replaced
    // in turn. Two failures, a.cdf and b.cdf, read "Could not open 2 files: a.cdf; b.cdf".
    const QString text = (failures.size() == 1 ? tr("Could not open %1") : tr("Could not open %1 files: %2"))
                             .arg(failures.size() == 1 ? failures.first() : QString::number(failures.size()),
                                  failures.join(QStringLiteral("; ")));
    setStatusText(text);
    // The status line may be too narrow for a long list, so the tooltip repeats it with one
    // failure per line.
    statusLabel->setToolTip(failures.join(QLatin1Char('\n')));
}

void MainWindow::setStatusText()
{
    setStatusText(QString());
}

void MainWindow::setMzValue()
{
    bool ok = false;
    // The C locale keeps the point as decimal separator whatever the system language, matching the
    // QString::number text that the other overload writes into the box. Empty or non-numeric text
    // leaves `ok` false, and the views do not move.
    const float mz = QLocale::c().toFloat(searchText ? searchText->text().trimmed() : QString(), &ok);
    if (ok)
        showMz(mz);
    if (suggestPopup)
        suggestPopup->addToHistory(QString::number(ok ? mz : 0.0f, 'f', 5));
}

// The search box is rewritten with eight decimals before the views move. Code that must keep what
// the user typed calls showMz instead.
void MainWindow::setMzValue(float mz)
{
    if (searchText)
        searchText->setText(QString::number(mz, 'f', 8));
    showMz(mz);
}

void MainWindow::showMz(float mz)
{
    if (shown(eicWidget))
        eicWidget->setMzSlice(mz);
    if (shown(massCalcWidget))
        massCalcWidget->setMass(mz);
    if (shown(fragmentationPanel))
        showFragmentationScans(mz);
}

// Mode -1 returns -1. With mode 0, a first scan of polarity 1 gives 1, while a negative first
// scan, or no samples at all, gives 0. addSample sets the mode from scan polarity, so the fallback
// matters mainly while the mode is 0.
int MainWindow::focusCharge()
{
    if (ionizationMode != 0)
        return ionizationMode;
    const bool positive =
        !samples.empty() && !samples.front()->scans.empty() && samples.front()->scans.front()->polarity > 0;
    return positive ? 1 : 0;
}

// Cancelling the dialog returns an empty list and keeps the current model. If several files are
// chosen, just the first is loaded.
void MainWindow::loadModel()
{
    const QStringList fileNames = QFileDialog::getOpenFileNames(this, tr("Select Model To Load"), QStringLiteral("."),
                                                                tr("All Files(*.model)"));
    // A loaded model is a new model version: the tables score their groups anew
    if (!fileNames.isEmpty() && clsf)
        clsf->loadModel(orbel::corePath(fileNames.first()));
}

void MainWindow::loadCompoundsFile()
{
    const QStringList fileNames = QFileDialog::getOpenFileNames(
        this, tr("Select Compounds File To Load"), QStringLiteral("."), tr("CSV File(*.csv);;NIST Library(*.msp)"));
    if (!fileNames.isEmpty() && !fileNames.first().isEmpty())
        loadCompoundsFile(fileNames.first());
}

void MainWindow::loadCompoundsFile(QString filename)
{
    // Only the last suffix is cut off, so "lipids.v2.csv" selects the database "lipids.v2" in the
    // ligand list.
    const QString dbName = QFileInfo(filename).completeBaseName();
    int loaded = 0;
    if (filename.endsWith(QLatin1String("msp"), Qt::CaseInsensitive))
        loaded = mzFileIO(nullptr).loadNISTLibrary(filename);
    else
        loaded = DB.loadCompoundCSVFile(orbel::corePath(filename));
    // The list is refreshed before the new database is selected, so that its name can be found
    // there. A load that yields no compounds leaves the current selection alone.
    if (loaded > 0 && ligandWidget) {
        ligandWidget->updateDatabaseList();
        if (ligandWidget->isVisible())
            ligandWidget->setDatabase(dbName);
    }
    settings->setValue(QStringLiteral("lastDatabaseFile"), filename);
    setStatusText(tr("loadCompounds: done after loading %1 compounds").arg(loaded));
}

// Takes ownership of the sample. On the GUI thread, false for a non-null sample means it had no
// scans and has been deleted. From another thread, true only means that the call was queued, and
// the same check can still delete the sample later, so the caller must not rely on the pointer
// afterwards.
bool MainWindow::addSample(mzSample* sample)
{
    if (!sample)
        return false;
    if (QThread::currentThread() != thread()) {
        // Called from a loader thread: the list and the widgets are touched
        // on the GUI thread only, in the order the samples arrive.
        QMetaObject::invokeMethod(this, [this, sample] { addSample(sample); }, Qt::QueuedConnection);
        return true;
    }
    if (sample->scans.empty()) {
        delete sample;
        return false;
    }
    // The order number is taken before the sample is appended, so numbering starts at 0 and the
    // third sample gets 2.
    sample->sampleOrder = int(samples.size());
    samples.push_back(sample);
    // The mode follows the latest sample whose first scan has a polarity: a positive file followed
    // by a negative one leaves the window in negative mode. Polarity 0 changes nothing.
    if (sample->scans.front()->polarity != 0)
        setIonizationMode(sample->scans.front()->polarity);
    return true;
}

void MainWindow::computeKnowsPeaks()
{
    peakDetectionDialog->setFeatureDetection(PeakDetectionDialog::CompoundDB);
    peakDetectionDialog->show();
}

// Switches the label to rich text so that the link can be shown as one; the next setStatusText
// switches it back. An empty address leaves the current message in place.
void MainWindow::setUrl(QString url, QString link)
{
    if (url.isEmpty())
        return;
    statusLabel->setTextFormat(Qt::RichText);
    // Strict parsing does not repair a malformed address. The compound and reaction overloads
    // therefore hand over fully encoded text, which passes through the string form unchanged.
    statusLabel->setText(orbel::statusLink(QUrl(url, QUrl::StrictMode), link));
}

void MainWindow::setUrl(QString url)
{
    setUrl(url, QString());
}

void MainWindow::setUrl(Compound* compound)
{
    if (!compound)
        return;
    setUrl(orbel::compoundPageUrl(*compound, settings).toString(QUrl::FullyEncoded),
           QString::fromStdString(compound->name));
}

void MainWindow::setUrl(Reaction* reaction)
{
    if (!reaction)
        return;
    setUrl(orbel::reactionPageUrl(*reaction, settings).toString(QUrl::FullyEncoded),
           QString::fromStdString(reaction->name));
}

// The formula's mass is computed at focusCharge, so the same formula lands on a different m/z when
// the ionization mode changes. The isotope widget receives the formula even while hidden, unlike
// the chromatogram view.
void MainWindow::setFormulaFocus(QString formula)
{
    const double mz = MassCalculator::computeMass(formula.toStdString(), focusCharge());
    if (shown(eicWidget))
        eicWidget->setMzSlice(float(mz));
    if (isotopeWidget)
        isotopeWidget->setFormula(formula);
}

// Alignment needs at least two samples to compare, and it is refused while the dialog's job is
// running. Both checks come before the worker is created, so a refusal leaves nothing to clean up.
void MainWindow::Align()
{
    if (samples.size() < 2)
        return;
    if (alignmentDialog->jobRunning()) {
        setStatusText(tr("Alignment waits until the running job has finished"));
        return;
    }
    BackgroundPeakUpdate* worker = newWorkerThread(QStringLiteral("processMassSlices"));
    worker->setSamples(samples);
    worker->alignSamplesFlag = true;
    worker->settings.minGoodGroupCount = alignmentDialog->minGoodPeakCount->value();
    worker->settings.limitGroupCount = alignmentDialog->limitGroupCount->value();
    worker->settings.minGroupIntensity = float(alignmentDialog->minGroupIntensity->value());
    worker->settings.minSignalBaseLineRatio = float(alignmentDialog->minSN->value());
    worker->settings.eic_smoothingWindow = int(alignmentDialog->groupingWindow->value());
    worker->settings.minNoNoiseObs = int(alignmentDialog->minPeakWidth->value());
    worker->keepFoundGroups = false;
    // The aligner reads these when its step begins: later edits still count
    worker->alignMaxIterations = alignmentDialog->maxItterations->value();
    worker->alignPolynomialDegree = alignmentDialog->polynomialDegree->value();
    // The worker is the context object of these connections, so Qt drops them when it is deleted
    // and a later edit in the dialog cannot reach a freed worker.
    connect(alignmentDialog->maxItterations, qOverload<int>(&QSpinBox::valueChanged), worker,
            [worker](int value) { worker->alignMaxIterations = value; });
    connect(alignmentDialog->polynomialDegree, qOverload<int>(&QSpinBox::valueChanged), worker,
            [worker](int value) { worker->alignPolynomialDegree = value; });
    // The chromatograms are redrawn once the worker ends, since alignment changes the retention
    // times they are plotted against.
    connect(worker, &QThread::finished, eicWidget, &EicWidget::replotForced);
    connect(worker, &QThread::started, alignmentDialog, &QWidget::close);
    // Connections and registration come before start(), so that a very short run cannot finish
    // before its signals are wired or stopJobs knows about it.
    addJob(worker);
    worker->start(QThread::InheritPriority);
}

// Refused while the job runs, because restoring the times would change samples that the job is
// working on.
void MainWindow::UndoAlignment()
{
    if (alignmentDialog && alignmentDialog->jobRunning()) {
        setStatusText(tr("Undo waits until the running job has finished"));
        return;
    }
    for (mzSample* sample : samples)
        sample->restoreOriginalRetentionTimes();
    if (eicWidget)
        eicWidget->replotForced();
}

void MainWindow::setCompoundFocus(Compound* compound)
{
    if (!compound)
        return;
    const int charge = focusCharge();
    // A compound with a formula is shown at its mass adjusted for the charge. Without a formula,
    // or at charge 0, its stored mass is used as it is. Only the mass calculator receives this
    // value; the other views get the compound itself.
    const float mz = !compound->formula.empty() && charge != 0 ? compound->adjustedMass(charge) : compound->mass;
    if (shown(isotopeWidget))
        isotopeWidget->setCompound(compound);
    if (shown(massCalcWidget))
        massCalcWidget->setMass(mz);
    if (shown(eicWidget) && !samples.empty())
        eicWidget->setCompound(compound);
    setUrl(compound);
}

void MainWindow::setPathwayFocus(Pathway* pathway)
{
    if (!pathway || !pathwayWidget)
        return;
    // The map is seen only with its dock
    pathwayDockWidget->setVisible(true);
    pathwayWidget->setVisible(true);
    pathwayWidget->setPathway(QString::fromStdString(pathway->id));
}

// Clearing comes before the search, so an m/z without matching scans leaves an empty panel instead
// of the previous list. With a hidden panel or no samples the method returns before clearing.
void MainWindow::showFragmentationScans(float pmz)
{
    if (!shown(fragmentationPanel) || samples.empty())
        return;
    fragmentationPanel->clearTree();
    for (Scan* scan : orbel::findFragmentationScans(samples, pmz))
        fragmentationPanel->addScanItem(scan);
}

QString MainWindow::groupTextExport(PeakGroup* group)
{
    return orbel::groupTextExport(group);
}

void MainWindow::bookmarkPeakGroup(PeakGroup* group)
{
    if (!bookmarkedPeaks || !group)
        return;
    if (!bookmarkedPeaks->isVisible())
        bookmarkedPeaks->setVisible(true);
    // Bookmarking the same group twice adds it only once. The table is still updated below, so a
    // label that markGroup has just changed shows up on a group already listed.
    if (!bookmarkedPeaks->hasPeakGroup(group)) {
        bookmarkedPeaks->addPeakGroup(group);
        bookmarkedPeaks->showAllGroups();
    }
    bookmarkedPeaks->updateTable();
}

void MainWindow::bookmarkPeakGroup()
{
    // With nothing selected the pointer may be null, which the other overload ignores.
    if (eicWidget)
        bookmarkPeakGroup(eicWidget->getSelectedGroup());
}

void MainWindow::copyIsotopeTable(PeakGroup* group)
{
    if (group && isotopeWidget)
        isotopeWidget->setClipboard(group);
}

// Without the mass calculator there is nothing to search with, and the result is an empty set.
std::set<Compound*> MainWindow::findMatchingCompounds(float mz, float ppm, float charge)
{
    if (!massCalcWidget)
        return {};
    return massCalcWidget->findMathchingCompounds(mz, ppm, charge);
}

void MainWindow::setClipboardToGroup(PeakGroup* group)
{
    if (!group || group->peaks.empty())
        return;
    QApplication::clipboard()->setText(groupTextExport(group));
}

void MainWindow::reorderSamples(PeakGroup* group)
{
    if (group)
        group->reorderSamples();
    // The stable sort keeps samples with equal order numbers in their present sequence. A null
    // group skips the renumbering but still sorts by the existing numbers. The views are refreshed
    // afterwards, so they read the new order.
    std::stable_sort(samples.begin(), samples.end(), mzSample::compSampleOrder);
    if (projectDockWidget)
        projectDockWidget->updateSampleList();
    if (eicWidget)
        eicWidget->replot();
    if (pathwayWidget)
        pathwayWidget->updateCompoundConcentrations();
}

void MainWindow::updateEicSmoothingWindow(int value)
{
    // The value is stored before recompute, so anything that reads the setting during the
    // recomputation finds the new window.
    settings->setValue(QStringLiteral("eic_smoothingWindow"), value);
    if (eicWidget) {
        eicWidget->recompute();
        eicWidget->replot();
    }
}

// The slices are allocated objects that pass to the caller, who must delete them as showSRMList
// does.
std::vector<mzSlice*> MainWindow::getSrmSlices()
{
    return orbel::getSrmSlices(samples, ionizationMode, DB);
}

void MainWindow::open()
{
    QString dir = QStringLiteral(".");
    if (settings->contains(QStringLiteral("lastDir"))) {
        const QString lastDir = settings->value(QStringLiteral("lastDir")).toString();
        // A remembered folder may have been removed or be on an unmounted drive; the dialog then
        // starts in the current directory.
        if (QFileInfo(lastDir).isDir())
            dir = lastDir;
    }
    const QString filter =
        tr("All Known Formats(*.kelvra *.mzPeaks *.mzXML *.mzxml *.mzdata *.mzData *.mzData.xml *.cdf *.nc);;") +
        tr("mzXML Format(*.mzXML *.mzxml);;") + tr("mzData Format(*.mzdata *.mzData *.mzData.xml);;") +
        tr("NetCDF Format(*.cdf *.nc);;") + tr("Orbel Project File (*.kelvra);;") +
        tr("Orbel Peaks File (*.mzPeaks);;") + tr("All Files(*.*)");
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Select projects, peaks, samples to open:"), dir,
                                                            filter);
    if (!files.isEmpty())
        openFiles(files);
}

void MainWindow::openFiles(QStringList files)
{
    if (files.isEmpty())
        return;
    const QFileInfo first(files.first());
    if (first.absoluteDir().exists())
        settings->setValue(QStringLiteral("lastDir"), first.absoluteDir().absolutePath());
    // The title names the first file that opens: a file that fails leaves it
    const auto titleFrom = [this](const QString& file) {
        setWindowTitle(QStringLiteral("ORBEL 2011.6.17 ") + QFileInfo(file).fileName());
    };

    const orbel::OpenedFiles opened = orbel::sortOpenedFiles(files);
    // A project takes precedence over everything else: the first one is loaded, and other
    // projects, tables and samples in the same selection are not opened.
    if (!opened.projects.isEmpty()) {
        titleFrom(opened.projects.first());
        projectDockWidget->loadProject(opened.projects.first());
        return;
    }
    if (!opened.peaks.isEmpty())
        titleFrom(opened.peaks.first());
    // Peaks tables are loaded here and now, before the background loader for the samples is
    // created.
    for (const QString& peaks : opened.peaks) {
        TableDockWidget* table = addPeaksTable(tr("Group Set ") + QFileInfo(peaks).fileName());
        table->loadPeakTable(peaks);
    }
    // Without samples no loader is started, so the skipped files have to be reported at once.
    if (opened.samples.isEmpty()) {
        reportOpenFailures(opened.skipped);
        return;
    }
    auto* loader = new mzFileIO(nullptr);
    loader->setMainWindow(this);
    if (projectDockWidget)
        connect(loader, &QThread::finished, projectDockWidget, &ProjectDockWidget::updateSampleList);
    const bool titled = !opened.peaks.isEmpty();
    // The flag is shared because the handler runs after this method has returned. It starts true
    // when a peaks table has already set the title; otherwise the first sample that loads sets it
    // and turns the flag on, and later samples leave the title alone.
    auto named = std::make_shared<bool>(titled);
    connect(loader, &mzFileIO::sampleLoaded, this, [titleFrom, named](mzSample* sample) {
        if (sample && !*named) {
            *named = true;
            titleFrom(QFile::decodeName(sample->fileName.c_str()));
        }
    });
    // Files dropped before loading are named with the loader's own failures
    const QStringList skipped = opened.skipped;
    if (!skipped.isEmpty()) {
        // The plain connection is removed so that skipped and failed files arrive in one message;
        // two messages would overwrite each other. Skipped x.txt and failed b.cdf give "Could not
        // open 2 files: x.txt; b.cdf".
        disconnect(loader, &mzFileIO::loadFailed, this, &MainWindow::reportOpenFailures);
        connect(loader, &mzFileIO::loadFailed, this,
                [this, skipped](QStringList failures) { reportOpenFailures(skipped + failures); });
        // Covers the run in which every sample opened and the failure handler has nothing to add.
        // It is connected before addJob connects deleteLater, so the loader still exists when its
        // failures are read.
        connect(loader, &QThread::finished, this, [this, loader, skipped] {
            if (loader->failures().isEmpty())
                reportOpenFailures(skipped);
        });
    }
    addJob(loader);
    // Handing over the files comes last, once every handler is connected and the job is
    // registered.
    loader->setFileList(opened.samples);
}

// Unlike openFiles, this loads every project named and then the samples too. It changes neither
// the window title nor the remembered folder.
void MainWindow::openCommandLine(const QStringList& arguments, QSplashScreen* splash)
{
    const orbel::CommandLineFiles files = orbel::dispatchCommandLine(arguments);
    for (const QString& project : files.projects)
        projectDockWidget->loadProject(project);
    if (splash)
        for (const QString& sample : files.samples)
            splash->showMessage(tr("Loading ") + sample, Qt::AlignLeft, Qt::white);
    if (files.samples.isEmpty())
        return;
    auto* loader = new mzFileIO(nullptr);
    loader->setMainWindow(this);
    if (projectDockWidget)
        connect(loader, &QThread::finished, projectDockWidget, &ProjectDockWidget::updateSampleList);
    addJob(loader);
    loader->setFileList(files.samples);
}

void MainWindow::addJob(QThread* job)
{
    if (!job)
        return;
    // A QPointer becomes null when its thread object is deleted. Dropping those entries here keeps
    // the list from growing with each finished job.
    jobs.removeAll(QPointer<QThread>());
    jobs.append(job);
    // The job frees itself, so callers must not delete it or keep a plain pointer to it beyond its
    // end.
    connect(job, &QThread::finished, job, &QObject::deleteLater);
}

void MainWindow::stopJobs()
{
    // All jobs are asked to stop before any is waited for, so they wind down side by side and the
    // total wait is near that of the slowest. Peak workers get their own `stopped` flag in
    // addition to Qt's interruption request.
    for (const QPointer<QThread>& job : jobs) {
        if (!job)
            continue;
        if (auto* worker = qobject_cast<BackgroundPeakUpdate*>(job.data()))
            worker->stopped = true;
        job->requestInterruption();
    }
    // Workers started by the dialogs and views are not in the list
    BackgroundPeakUpdate::stopAll();
    // This blocks the calling thread until each run function returns, so a job that ignores both
    // requests holds up closing for as long as it runs.
    for (const QPointer<QThread>& job : jobs)
        if (job)
            job->wait();
    if (galleryWidget)
        galleryWidget->stopLoading();
}

namespace {

// The chromatogram view drawn into a paint device that is already open
void renderView(QGraphicsView* view, QPainter& painter)
{
    // An empty target rectangle stands for the whole device, so one call serves the PDF page, the
    // printer and the pixmap. The source is the viewport, so anything scrolled out of view is not
    // drawn.
    view->render(&painter, QRectF(), view->viewport()->rect(), Qt::KeepAspectRatio);
}

}  // namespace

bool MainWindow::writePdf(QString fileName)
{
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setOutputFileName(fileName);
    QPainter painter;
    // Format, orientation and file name must be set before begin(), which opens the output and
    // fails if the file cannot be created.
    if (!painter.begin(&printer)) {
        qWarning() << "failed to open file, is it writable?" << fileName;
        statusBar()->showMessage(tr("failed to open file, is it writable?") + QLatin1Char(' ') + fileName);
        return false;
    }
    renderView(eicWidget, painter);
    // Output is completed in end(), so a document that began well can still fail here and must not
    // be reported as written.
    if (!painter.end()) {
        statusBar()->showMessage(tr("failed to open file, is it writable?") + QLatin1Char(' ') + fileName);
        return false;
    }
    return true;
}

void MainWindow::exportPDF()
{
    const QString fileName =
        QFileDialog::getSaveFileName(this, tr("Export File Name"), QString(), tr("PDF Documents (*.pdf)"));
    // The result can be ignored, since writePdf reports its own failures in the status bar. A
    // cancelled dialog gives an empty name.
    if (!fileName.isEmpty())
        writePdf(fileName);
}

void MainWindow::print()
{
    QPrinter printer(QPrinter::ScreenResolution);
    QPrintDialog dialog(&printer);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Applied after the dialog, so the page is landscape whatever orientation was picked there,
    // and before begin(), so the first page already has it.
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setCreator(QStringLiteral("ORBEL Analyzer"));
    QPainter painter;
    if (!painter.begin(&printer)) {
        qWarning() << "failed to open file, is it writable?";
        statusBar()->showMessage(tr("failed to open file, is it writable?"));
        return;
    }
    renderView(eicWidget, painter);
    if (!painter.end())
        statusBar()->showMessage(tr("failed to open file, is it writable?"));
}

// Copies a bitmap of the view to the clipboard and writes no file. A view of 800 by 400 pixels
// becomes an image of 1600 by 800.
void MainWindow::exportSVG()
{
    QPixmap image(eicWidget->width() * 2, eicWidget->height() * 2);
    // A new pixmap has undefined contents, so it is filled before anything is drawn on it.
    image.fill(Qt::white);
    QPainter painter(&image);
    renderView(eicWidget, painter);
    // Painting must end before the pixmap is handed to the clipboard.
    painter.end();
    QApplication::clipboard()->setPixmap(image, QClipboard::Clipboard);
    statusBar()->showMessage(tr("EIC Image copied to Clipboard"));
}

void MainWindow::setPeakGroup(PeakGroup* group)
{
    if (!group)
        return;
    if (searchText)
        searchText->setText(QString::number(group->meanMz, 'f', 8));
    if (shown(eicWidget))
        eicWidget->setPeakGroup(group);
    if (group->compound) {
        if (shown(isotopeWidget))
            isotopeWidget->setCompound(group->compound);
        setUrl(group->compound);
    }
    if (shown(scatterplot))
        scatterplot->showSimilar(group);
    // The first peak stands for the whole group. It is passed as a pointer into the group's own
    // list, and it comes last, so the isotope widget receives the peak after the compound.
    if (!group->peaks.empty())
        showPeakInfo(&group->peaks.front());
}

void MainWindow::hideDockWidgets()
{
    // The search covers nested children too, so the tables made by addPeaksTable are hidden along
    // with the fixed docks.
    for (QDockWidget* dock : findChildren<QDockWidget*>())
        dock->hide();
}

void MainWindow::doSearch(QString text)
{
    // Ignoring case makes this match any two adjacent letters. "glucose" therefore filters the
    // lists, "C6H12O6" does not, and "C6H12O6Na" both filters and counts as a formula. Empty text
    // passes as well, which clears the filters.
    static const QRegularExpression words(QStringLiteral("[a-z][A-Z]"), QRegularExpression::CaseInsensitiveOption);
    // Needs a C followed by a digit from 1 to 9 and, somewhere later, H, O or N with such a digit.
    // "C6H12O6" matches; "C6" alone does not. The pattern is not anchored, so it can also match
    // inside a longer text.
    static const QRegularExpression formula(QStringLiteral("C[1-9].*(H[1-9]+|O[1-9]+|N[1-9]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (text.isEmpty() || text.contains(words)) {
        if (ligandWidget)
            ligandWidget->setFilterString(text);
        if (pathwayPanel)
            pathwayPanel->filterTree(text);
    }
    if (text.contains(formula))
        setFormulaFocus(text);
}

void MainWindow::setupSampleColors()
{
    orbel::setupSampleColors(samples, sampleColorsGiven);
}

void MainWindow::showMassSlices()
{
    peakDetectionDialog->setFeatureDetection(PeakDetectionDialog::FullSpectrum);
    peakDetectionDialog->show();
}

void MainWindow::showSRMList()
{
    std::vector<mzSlice*> slices = getSrmSlices();
    if (srmDockWidget && !slices.empty())  // without transitions the list keeps what it shows
        srmDockWidget->setInfo(slices);
    // The slices are freed as soon as the list has been filled, so setInfo must not keep these
    // pointers.
    for (mzSlice* slice : slices)
        delete slice;
}

void MainWindow::addToHistory(mzSlice slice)
{
    history.addToHistory(slice);
}

void MainWindow::historyNext()
{
    // An empty history has no slice to return, so the view stays where it is.
    if (!history.isEmpty() && eicWidget)
        eicWidget->setMzSlice(history.next());
}

void MainWindow::historyLast()
{
    if (!history.isEmpty() && eicWidget)
        eicWidget->setMzSlice(history.last());
}

// Gathers candidates from two sources, the peak's own covariants and the links found in its apex
// scan, then filters them into one list for the panel and the gallery. The charge is chosen as in
// showPeakInfo.
void MainWindow::getLinks(Peak* peak)
{
    Scan* scan = orbel::apexScan(peak);
    if (!scan || !scan->sample || !spectraWidget)
        return;
    const int charge = ionizationMode ? ionizationMode : scan->polarity;
    const float ppm = float(userPPM);
    std::vector<mzLink> candidates = peak->findCovariants();
    std::vector<mzLink> related = spectraWidget->findLinks(peak->peakMz, scan, ppm, charge);
    candidates.insert(candidates.end(), related.begin(), related.end());
    // Gives filterLinks a compound name for an m/z within the user's ppm. An empty string means
    // that nothing matched or that there is no mass calculator.
    const auto compoundNameAt = [this, ppm, charge](float mz) {
        if (!massCalcWidget)
            return std::string();
        const std::set<Compound*> matches = massCalcWidget->findMathchingCompounds(mz, ppm, float(charge));
        return matches.empty() || !*matches.begin() ? std::string() : (*matches.begin())->name;
    };
    std::vector<mzLink> links = orbel::filterLinks(std::move(candidates), *peak, compoundNameAt);
    // When no link survives the filter, the panel and gallery keep their earlier content. The
    // adduct view below is updated either way.
    if (!links.empty()) {
        if (covariantsPanel)
            covariantsPanel->setInfo(links);
        if (shown(galleryDockWidget) && galleryWidget)
            galleryWidget->addEicPlots(links);
    }
    if (shown(adductWidget))
        adductWidget->setPeak(peak);
}

void MainWindow::markGroup(PeakGroup* group, char label)
{
    if (!group)
        return;
    // The label is set before bookmarking, so the group already carries it when it enters the
    // table.
    group->label = label;
    bookmarkPeakGroup(group);
}

// Both widgets are told even while hidden, so they agree with the window when opened. Mode 0 fixes
// no charge, and showPeakInfo and getLinks then use the scan's polarity.
void MainWindow::setIonizationMode(int mode)
{
    ionizationMode = mode;
    if (massCalcWidget)
        massCalcWidget->setCharge(float(mode));
    if (isotopeWidget)
        isotopeWidget->setIonizationMode(mode);
}

int MainWindow::getIonizationMode()
{
    return ionizationMode;
}

void MainWindow::setUserPPM(double ppm)
{
    userPPM = ppm;
}

double MainWindow::getUserPPM()
{
    return userPPM;
}

TableDockWidget* MainWindow::addPeaksTable(QString title)
{
    auto* table = new TableDockWidget(this, title, 0);
    // Saved window state finds docks by object name, so each table gets its own
    const auto taken = [this, table](const QString& name) {
        const QList<QDockWidget*> docks = findChildren<QDockWidget*>(name);
        // The new table is itself a child of the window, so it must not count as a holder of the
        // name.
        return std::any_of(docks.cbegin(), docks.cend(), [table](QDockWidget* dock) { return dock != table; });
    };
    QString name = title;
    // A second table titled "Group Set a.mzPeaks" gets the object name "Group Set a.mzPeaks (2)",
    // and a third gets "(3)". The visible title stays the same for all of them.
    for (int n = 2; taken(name); ++n)
        name = title + QStringLiteral(" (%1)").arg(n);
    table->setObjectName(name);
    table->setWindowTitle(title);
    addDockWidget(Qt::BottomDockWidgetArea, table, Qt::Horizontal);
    // Beside the other bottom docks it would get only its minimum width
    orbel::widenDockInItsRow(table);
    orbel::widenWhenSqueezed(table);
    groupTables.append(table);
    if (sideBar)
        addDockWidgetButton(sideBar, table, QIcon(QStringLiteral(":/images/featuredetect.png")), title);
    return table;
}

// Returns a prepared worker that is not yet running. The caller sets its samples and options,
// registers it with addJob so that it is freed and can be stopped, and then starts it, as Align
// does.
BackgroundPeakUpdate* MainWindow::newWorkerThread(QString job)
{
    auto* worker = new BackgroundPeakUpdate(this);
    worker->mainwindow = this;
    connect(worker, &BackgroundPeakUpdate::updateProgressBar, this, &MainWindow::setProgressBar);
    worker->setRunFunction(job);
    return worker;
}
