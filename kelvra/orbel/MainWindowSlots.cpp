// The main window's slots: focus routing, samples, bookmarks, links and the
// status bar.

#include "MainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QSettings>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

#include "AlignmentDialog.h"
#include "BackgroundPeakUpdate.h"
#include "Classifier.h"
#include "Compound.h"
#include "Database.h"
#include "EicWidget.h"
#include "ExternalLinks.h"
#include "FileDispatch.h"
#include "GroupTextExport.h"
#include "IsotopeMatrix.h"
#include "IsotopeWidget.h"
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

bool shown(const QWidget* widget)
{
    return widget && widget->isVisible();
}

}  // namespace

std::vector<mzSample*> MainWindow::getVisibleSamples()
{
    std::vector<mzSample*> visible;
    for (mzSample* sample : samples)
        if (sample && sample->isSelected)
            visible.push_back(sample);
    return visible;
}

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
    const int charge = ionizationMode ? ionizationMode : scan->polarity;
    if (shown(spectraDockWidget))
        spectraWidget->setScan(peak);
    if (shown(massCalcWidget)) {
        massCalcWidget->setCharge(float(charge));
        massCalcWidget->setMass(peak->peakMz);
    }
    if (shown(isotopeWidget)) {
        isotopeWidget->setIonizationMode(ionizationMode);
        isotopeWidget->setCharge(charge);
        isotopeWidget->setPeak(peak);
    }
    if (shown(fragmentationPanel))
        showFragmentationScans(peak->peakMz);
}

void MainWindow::setProgressBar(QString text, int step, int totalSteps)
{
    setStatusText(text);
    progressBar->setRange(0, totalSteps);
    progressBar->setValue(step);
    progressBar->setVisible(step != totalSteps);
}

void MainWindow::setStatusText(QString text)
{
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setText(text);
}

void MainWindow::setStatusText()
{
    setStatusText(QString());
}

void MainWindow::setMzValue()
{
    bool ok = false;
    const float mz = QLocale::c().toFloat(searchText ? searchText->text().trimmed() : QString(), &ok);
    if (!ok)
        return;
    setMzValue(mz);
    if (suggestPopup)
        suggestPopup->addToHistory(QString::number(mz, 'f', 5));
}

void MainWindow::setMzValue(float mz)
{
    if (searchText)
        searchText->setText(QString::number(mz, 'f', 8));
    if (shown(eicWidget))
        eicWidget->setMzSlice(mz);
    if (shown(massCalcWidget))
        massCalcWidget->setMass(mz);
    if (shown(fragmentationPanel))
        showFragmentationScans(mz);
}

void MainWindow::loadModel()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Select Classification Model"), QStringLiteral("."),
                                                          tr("Model file (*.model)"));
    if (!fileName.isEmpty() && clsf && clsf->loadModel(orbel::corePath(fileName)))
        TableDockWidget::modelReplaced();  // the tables score their groups anew
}

void MainWindow::loadCompoundsFile()
{
    const QStringList fileNames = QFileDialog::getOpenFileNames(
        this, tr("Select Compound List"), orbel::settingString(*settings, QStringLiteral("lastDir")),
        tr("Compound lists (*.csv *.tab *.txt *.msp)"));
    for (const QString& fileName : fileNames)
        loadCompoundsFile(fileName);
}

void MainWindow::loadCompoundsFile(QString filename)
{
    const int loaded = DB.loadCompoundCSVFile(orbel::corePath(filename));
    if (loaded <= 0)
        return;
    settings->setValue(QStringLiteral("lastDatabaseFile"), filename);
    if (ligandWidget) {
        ligandWidget->updateDatabaseList();
        if (ligandWidget->isVisible())
            ligandWidget->setDatabase(QFileInfo(filename).completeBaseName());
    }
}

bool MainWindow::addSample(mzSample* sample)
{
    if (!sample)
        return false;
    if (sample->scans.empty()) {
        delete sample;
        return false;
    }
    sample->sampleOrder = int(samples.size());
    samples.push_back(sample);
    if (sample->scans.front()->polarity != 0)
        setIonizationMode(sample->scans.front()->polarity);
    return true;
}

void MainWindow::computeKnowsPeaks()
{
    peakDetectionDialog->setFeatureDetection(PeakDetectionDialog::CompoundDB);
    peakDetectionDialog->show();
}

void MainWindow::setUrl(QString url, QString link)
{
    if (url.isEmpty())
        return;
    statusLabel->setTextFormat(Qt::RichText);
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

void MainWindow::setFormulaFocus(QString formula)
{
    int charge = ionizationMode;
    if (charge == 0)
        charge = (!samples.empty() && !samples.front()->scans.empty() && samples.front()->scans.front()->polarity > 0)
                     ? 1
                     : 0;
    const double mz = MassCalculator::computeMass(formula.toStdString(), charge);
    if (shown(eicWidget))
        eicWidget->setMzSlice(float(mz));
    if (isotopeWidget)
        isotopeWidget->setFormula(formula);
}

void MainWindow::Align()
{
    if (samples.size() < 2)
        return;
    BackgroundPeakUpdate* worker = newWorkerThread(QStringLiteral("processMassSlices"));
    worker->setSamples(samples);
    worker->alignSamplesFlag = true;
    worker->minGoodPeakCount = alignmentDialog->minGoodPeakCount->value();
    worker->limitGroupCount = alignmentDialog->limitGroupCount->value();
    worker->minGroupIntensity = float(alignmentDialog->minGroupIntensity->value());
    worker->minSignalBaseLineRatio = float(alignmentDialog->minSN->value());
    worker->eic_smoothingWindow = float(orbel::settingInt(*settings, QStringLiteral("eic_smoothingWindow")));
    connect(worker, &QThread::finished, eicWidget, &EicWidget::replotForced);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void MainWindow::UndoAlignment()
{
    for (mzSample* sample : samples)
        sample->restoreOriginalRetentionTimes();
    if (eicWidget)
        eicWidget->replotForced();
}

void MainWindow::setCompoundFocus(Compound* compound)
{
    if (!compound)
        return;
    if (shown(isotopeWidget))
        isotopeWidget->setCompound(compound);
    if (shown(massCalcWidget))
        massCalcWidget->setMass(compound->adjustedMass(ionizationMode));
    if (shown(eicWidget) && !samples.empty())
        eicWidget->setCompound(compound);
    setUrl(compound);
}

void MainWindow::setPathwayFocus(Pathway* pathway)
{
    if (!pathway || !pathwayWidget)
        return;
    pathwayDockWidget->setVisible(true);
    pathwayWidget->setPathway(QString::fromStdString(pathway->id));
}

void MainWindow::showFragmentationScans(float pmz)
{
    if (!fragmentationPanel)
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
    if (!bookmarkedPeaks->hasPeakGroup(group)) {
        bookmarkedPeaks->addPeakGroup(group);
        bookmarkedPeaks->showAllGroups();
    }
    bookmarkedPeaks->updateTable();
}

void MainWindow::bookmarkPeakGroup()
{
    if (eicWidget)
        bookmarkPeakGroup(eicWidget->getSelectedGroup());
}

void MainWindow::setClipboardToGroup(PeakGroup* group)
{
    if (!group || group->peaks.empty())
        return;
    QApplication::clipboard()->setText(groupTextExport(group));
}

void MainWindow::reorderSamples(PeakGroup* group)
{
    if (!group)
        return;
    std::vector<Peak>& peaks = group->peaks;
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const Peak& a, const Peak& b) { return a.peakIntensity > b.peakIntensity; });
    for (std::size_t i = 0; i < peaks.size(); ++i)
        if (peaks[i].sample)
            peaks[i].sample->sampleOrder = int(i);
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
    settings->setValue(QStringLiteral("eic_smoothingWindow"), value);
    if (eicWidget)
        eicWidget->replotForced();
}

std::vector<mzSlice*> MainWindow::getSrmSlices()
{
    return orbel::getSrmSlices(samples, ionizationMode, DB);
}

void MainWindow::open()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Select Projects, Peaks, Samples to open"), orbel::settingString(*settings, QStringLiteral("lastDir")),
        tr("All Known Formats(*.mzXML *.mzdata *.mzData *.mzCSV *.cdf *.netcdf *.nc *.kelvra *.mzPeaks)"));
    if (files.isEmpty())
        return;
    settings->setValue(QStringLiteral("lastDir"), QFileInfo(files.first()).absolutePath());
    const orbel::OpenedFiles opened = orbel::sortOpenedFiles(files);
    for (const QString& project : opened.projects)
        projectDockWidget->loadProject(project);
    for (const QString& peaks : opened.peaks) {
        TableDockWidget* table = addPeaksTable(QFileInfo(peaks).fileName());
        table->loadPeakTable(peaks);
        table->setVisible(true);
    }
    if (!opened.samples.isEmpty()) {
        auto* loader = new mzFileIO(this);
        loader->setMainWindow(this);
        connect(loader, &QThread::finished, loader, &QObject::deleteLater);
        loader->setFileList(opened.samples);
    }
}

void MainWindow::print() {}

void MainWindow::exportPDF() {}

void MainWindow::exportSVG() {}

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
    if (!group->peaks.empty())
        showPeakInfo(&group->peaks.front());
}

void MainWindow::hideDockWidgets()
{
    for (QDockWidget* dock : findChildren<QDockWidget*>())
        dock->hide();
}

void MainWindow::doSearch(QString text)
{
    if (shown(ligandWidget))
        ligandWidget->setFilterString(text);
    if (shown(pathwayPanel))
        pathwayPanel->filterTree(text);
}

void MainWindow::setupSampleColors()
{
    orbel::setupSampleColors(samples);
}

void MainWindow::showMassSlices()
{
    peakDetectionDialog->setFeatureDetection(PeakDetectionDialog::FullSpectrum);
    peakDetectionDialog->show();
}

void MainWindow::showSRMList()
{
    std::vector<mzSlice*> slices = getSrmSlices();
    if (srmDockWidget)
        srmDockWidget->setInfo(slices);
    for (mzSlice* slice : slices)
        delete slice;
}

void MainWindow::addToHistory(mzSlice slice)
{
    history.addToHistory(slice);
}

void MainWindow::historyNext()
{
    if (!history.isEmpty() && eicWidget)
        eicWidget->setMzSlice(history.next());
}

void MainWindow::historyLast()
{
    if (!history.isEmpty() && eicWidget)
        eicWidget->setMzSlice(history.last());
}

void MainWindow::getLinks(Peak* peak)
{
    Scan* scan = orbel::apexScan(peak);
    if (!scan || !spectraWidget)
        return;
    const int charge = ionizationMode ? ionizationMode : scan->polarity;
    std::vector<mzLink> links = spectraWidget->findLinks(peak->peakMz, scan, float(userPPM), charge);
    if (covariantsPanel)
        covariantsPanel->setInfo(links);
}

void MainWindow::markGroup(PeakGroup* group, char label)
{
    if (!group)
        return;
    group->label = label;
    bookmarkPeakGroup(group);
}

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
    addDockWidget(Qt::BottomDockWidgetArea, table, Qt::Horizontal);
    groupTables.append(table);
    if (sideBar) {
        auto* button = new QToolButton(sideBar);
        button->setIcon(QIcon(QStringLiteral(":/images/featuredetect.png")));
        button->setCheckable(true);
        button->setChecked(true);
        button->setToolTip(title);
        connect(button, &QToolButton::toggled, table, &QWidget::setVisible);
        connect(table, &QDockWidget::visibilityChanged, button, &QToolButton::setChecked);
        sideBar->addWidget(button);
    }
    return table;
}

BackgroundPeakUpdate* MainWindow::newWorkerThread(QString job)
{
    auto* worker = new BackgroundPeakUpdate(this);
    worker->mainwindow = this;
    connect(worker, &BackgroundPeakUpdate::updateProgressBar, this, &MainWindow::setProgressBar);
    worker->setRunFunction(job);
    return worker;
}
