/*
 * Turns a formula and a charge into a table of isotope forms, and runs a background isotope pull
 * for a peak group whose result ends on the clipboard. A change of formula, charge, compound or
 * peak leads to computeIsotopes, which refills links_ from the mass calculator and the scans
 * around scan_ before showTable draws them. In a pull, pullIsotopes starts the worker or queues
 * the group, takePulledIsotopes moves the result into the source group, and the setClipboard
 * without arguments closes the job and starts the queued one. running_ and queued_ are plain
 * pointers held across that time, so both are looked up again by groupStillExists before their
 * groups are changed or pulled.
 */
#include "IsotopeWidget.h"

#include <QApplication>
#include <QDebug>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

#include "Compound.h"
#include "EicWidget.h"
#include "GalleryWidget.h"
#include "WindowHub.h"
#include "NumericTreeWidgetItem.h"
#include "Peak.h"
#include "PeakGroup.h"
#include "Scan.h"
#include "TableDockWidget.h"
#include "WorkbenchSettings.h"
#include "mzSample.h"

namespace {

// QString::number ignores the user's locale, so table and clipboard carry a decimal point
// everywhere: 1234.5 becomes 1234.50.
QString twoDecimals(double v)
{
    return QString::number(v, 'f', 2);
}

// The first non-empty of tag, compound name, SRM id, else the group id
QString groupName(const PeakGroup* g)
{
    if (!g->tagString.empty())
        return QString::fromStdString(g->tagString);
    if (g->compound && !g->compound->name.empty())
        return QString::fromStdString(g->compound->name);
    if (!g->srmId.empty())
        return QString::fromStdString(g->srmId);
    return QString::number(g->groupId);
}

}  // namespace

IsotopeWidget::IsotopeWidget(WindowHub* mw) : QDockWidget(mw), mainWindow(mw)
{
    // Made before any signal is connected: userChangedFormula and showInfo use it without a null
    // check.
    placeholderCompound_ = std::make_unique<Compound>("Unknown", "Unknown", "", 0);

    setObjectName(QStringLiteral("isotopesWidget"));
    resize(479, 412);
    setMaximumSize(524287, 524287);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    dockWidgetContents = new QWidget();
    dockWidgetContents->setObjectName(QStringLiteral("dockWidgetContents"));
    gridLayout_2 = new QGridLayout(dockWidgetContents);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    formula = new QLineEdit(dockWidgetContents);
    formula->setObjectName(QStringLiteral("formula"));
    gridLayout_2->addWidget(formula, 1, 1);
    ionization = new QDoubleSpinBox(dockWidgetContents);
    ionization->setObjectName(QStringLiteral("ionization"));
    ionization->setDecimals(1);
    // A spin box starts at 0 by default and would clamp negative charges, among them the initial
    // -1 set below.
    ionization->setMinimum(-100);
    gridLayout_2->addWidget(ionization, 1, 3);
    label_2 = new QLabel(dockWidgetContents);
    label_2->setObjectName(QStringLiteral("label_2"));
    gridLayout_2->addWidget(label_2, 1, 2);
    label = new QLabel(dockWidgetContents);
    label->setObjectName(QStringLiteral("label"));
    gridLayout_2->addWidget(label, 1, 0);
    treeWidget = new QTreeWidget(dockWidgetContents);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    gridLayout_2->addWidget(treeWidget, 2, 0, 1, 4);
    setWidget(dockWidgetContents);
    setWindowTitle(QCoreApplication::translate("isotopesWidget", "Isotopes"));
    label_2->setText(QCoreApplication::translate("isotopesWidget", "Ionization"));
    label->setText(QCoreApplication::translate("isotopesWidget", "Formula"));

    connect(treeWidget, &QTreeWidget::itemSelectionChanged, this, &IsotopeWidget::showInfo);
    // textEdited fires for typing but not for setText. That lets setCompound fill the field
    // without its compound being replaced by the placeholder.
    connect(formula, &QLineEdit::textEdited, this, &IsotopeWidget::userChangedFormula);
    // Set before the connection below, so building the dock does not run setCharge.
    ionization->setValue(charge_);
    connect(ionization, &QDoubleSpinBox::valueChanged, this, &IsotopeWidget::setCharge);

    workerThread_ = std::make_unique<BackgroundPeakUpdate>(this);
    workerThread_->setObjectName(QStringLiteral("isotopeWorker"));
    workerThread_->setRunFunction(QStringLiteral("pullIsotopes"));
    workerThread_->mainwindow = mw;
    workerThread_->settings.minGoodGroupCount = 1;
    workerThread_->settings.minSignalBlankRatio = 2;
    workerThread_->settings.minSignalBaseLineRatio = 2;
    workerThread_->settings.minNoNoiseObs = 2;
    workerThread_->settings.minGroupIntensity = 0;
    workerThread_->alignSamplesFlag = false;
    workerThread_->writeCSVFlag = false;
    workerThread_->settings.matchRtFlag = false;
    workerThread_->showProgressFlag = true;
    workerThread_->pullIsotopesFlag = true;
    workerThread_->keepFoundGroups = true;
    // Both come from the worker's thread: queued into this one
    connect(workerThread_.get(), &BackgroundPeakUpdate::isotopesPulled, this, &IsotopeWidget::takePulledIsotopes,
            Qt::QueuedConnection);
    // Events queued from one thread to one receiver arrive in the order they were posted. A result
    // emitted during the run is therefore taken before this slot clears running_, without which it
    // would be refused.
    connect(workerThread_.get(), &QThread::finished, this, qOverload<>(&IsotopeWidget::setClipboard),
            Qt::QueuedConnection);
}

IsotopeWidget::~IsotopeWidget()
{
    // Destroying a QThread that still runs ends the program, so the worker is asked to stop and
    // then waited for. If it was never started, wait returns at once.
    if (workerThread_) {
        workerThread_->stopped = true;
        workerThread_->wait();
    }
}

void IsotopeWidget::setCharge(double charge)
{
    if (float(charge) == charge_)
        return;
    // Stored before setValue, which emits valueChanged and so calls this slot again. Going from -1
    // to -2, the inner call finds -2 already stored and returns, and the table is computed once.
    charge_ = float(charge);
    ionization->setValue(charge);
    computeIsotopes(formula_);
}

void IsotopeWidget::setFormula(QString f)
{
    formula->setText(f);
    // Called by hand because setText does not emit textEdited.
    userChangedFormula(f);
}

void IsotopeWidget::userChangedFormula(QString f)
{
    const std::string text = f.toStdString();
    // An unchanged text returns here and keeps the current compound and group, even when the
    // compound came from setCompound.
    if (text == formula_)
        return;
    formula_ = text;
    // With no current group, a pull that ends later leaves the clipboard and the selected group of
    // the EIC view alone.
    group_ = nullptr;
    // One placeholder is rewritten in place for each typed formula, so compound_ stays valid while
    // the dock lives. Typing C6H12O6 names it Unknown_C6H12O6.
    placeholderCompound_->formula = text;
    placeholderCompound_->name = "Unknown_" + text;
    placeholderCompound_->id = "unknown";
    compound_ = placeholderCompound_.get();
    setWindowTitle(QStringLiteral("Unknown_") + f);
    computeIsotopes(formula_);
}

void IsotopeWidget::setCompound(Compound* c)
{
    if (!c)
        return;
    group_ = nullptr;
    compound_ = c;
    setWindowTitle(tr("Isotopes:") + QString::fromStdString(c->name));
    formula->setText(QString::fromStdString(c->formula));
    // Two compounds can share a formula, as glucose and fructose do. The table depends on formula,
    // charge, scan and settings, not on the compound, so it is not computed again for the second
    // one.
    if (c->formula != formula_) {
        formula_ = c->formula;
        computeIsotopes(formula_);
    }
}

void IsotopeWidget::setIonizationMode(int mode)
{
    setCharge(mode);
}

void IsotopeWidget::setPeak(Peak* peak)
{
    // A peak without a sample, or one whose scan is not found, leaves the former scan_ in use.
    if (!peak || !peak->sample)
        return;
    Scan* scan = peak->sample->getScan(peak->scan);
    if (!scan)
        return;
    scan_ = scan;
    if (!formula_.empty())
        computeIsotopes(formula_);
}

void IsotopeWidget::computeIsotopes(std::string f)
{
    if (f.empty())
        return;
    links_.clear();
    // The field allows one decimal, but masses are computed for a whole charge. The cast cuts
    // toward zero, so 1.5 counts as 1.
    const int z = int(charge_);
    const float parentMass = float(MassCalculator::computeMass(f, z));
    const float parentIntensity = getIsotopeIntensity(parentMass);

    // Without settings no label is on and the limit is 100 percent, so the forms with a heavy
    // isotope are judged by their natural abundance alone.
    float maxErr = 100;
    bool labeled[4] = {false, false, false, false};
    if (mainWindow && mainWindow->settings) {
        const QSettings& s = *mainWindow->settings;
        maxErr = float(orbel::settingDouble(s, QStringLiteral("maxNaturalAbundanceErr")));
        const char* keys[4] = {"C13Labeled", "N15Labeled", "S34Labeled", "D2Labeled"};
        for (int i = 0; i < 4; ++i)
            labeled[i] = orbel::settingInt(s, QString::fromLatin1(keys[i])) != 0;
    }

    for (const Isotope& x : MassCalculator::computeIsotopes(f, z)) {
        // A form passes when each heavy isotope in it has its label switched on. With just C13 on,
        // a form holding one C13 and one N15 fails and goes to the abundance test. The form with
        // no heavy isotope passes under any settings.
        const bool allLabelsOn = (x.C13 == 0 || labeled[0]) && (x.N15 == 0 || labeled[1]) &&
                                 (x.S34 == 0 || labeled[2]) && (x.H2 == 0 || labeled[3]);
        const float intensity = getIsotopeIntensity(float(x.mass));
        bool listed = allLabelsOn;
        if (!listed) {
            const float a = float(x.abundance);
            // Rarer forms are dropped unless their labels are on. The bound also keeps the
            // division by a away from zero.
            if (a >= 1e-8f) {
                // The share of this form in parent plus form is compared with its expected
                // abundance. With 900000 at the parent and 100000 here the share is 0.1; against
                // an expected 0.08 that is off by 25 percent. A form without signal beside a
                // visible parent is off by about 100 percent, so a limit of 50 drops it.
                const float total = parentIntensity + intensity;
                // Nothing seen at either mass: the ratio is undefined and the form stays
                listed = total <= 0 || 100 * std::fabs(intensity / total - a) / a <= maxErr;
            }
        }
        if (!listed)
            continue;
        mzLink link(parentMass, float(x.mass), x.name);
        // value1 holds the expected abundance as a fraction and value2 the measured intensity;
        // showTable reads them in these meanings.
        link.value1 = float(x.abundance);
        link.value2 = intensity;
        links_.push_back(link);
    }
    showTable();
}

float IsotopeWidget::getIsotopeIntensity(float mz)
{
    // Without a scan all intensities are 0, which computeIsotopes takes as nothing seen rather
    // than as a mismatch.
    if (!scan_ || !scan_->sample)
        return 0;
    const double ppm = mainWindow ? mainWindow->userPPM : 5.0;
    // The window is relative to the mass: at m/z 500 and 5 ppm it reaches 0.0025 to either side,
    // from 499.9975 to 500.0025.
    const float mzmin = float(mz - mz * ppm / 1e6);
    const float mzmax = float(mz + mz * ppm / 1e6);
    mzSample* sample = scan_->sample;
    // scannum is used as an index into this list. For scan 10 the loop covers 8 to 11, for scan 0
    // it covers 0 and 1, and with an empty list last is -1 and nothing is read.
    const int last = int(sample->scans.size()) - 1;
    float best = 0;
    // Two scans before, the scan itself and one after, within the scan list
    for (int i = std::max(0, scan_->scannum - 2); i <= std::min(last, scan_->scannum + 1); ++i) {
        const Scan* s = sample->scans[std::size_t(i)];
        if (!s)
            continue;
        // The highest single point in the window counts, not a sum over points or scans.
        for (int pos : s->findMatchingMzs(mzmin, mzmax))
            best = std::max(best, s->intensity[std::size_t(pos)]);
    }
    return best;
}

void IsotopeWidget::showTable()
{
    treeWidget->clear();
    treeWidget->setColumnCount(5);
    treeWidget->setHeaderLabels(
        {tr("Isotope Name"), tr("m/z"), tr("Intensity"), tr("%Labeling"), tr("%Expected")});
    treeWidget->setSortingEnabled(true);
    // The measured share is taken over the listed forms, so a form filtered out earlier changes
    // the percentages of the others. Intensities of 300 and 100 give 75.0 and 25.0; a sum of 0
    // gives 0.0 throughout.
    double sum = 0;
    for (const mzLink& l : links_)
        sum += l.value2;
    for (const mzLink& l : links_) {
        auto* item = new NumericTreeWidgetItem(treeWidget, 5006);
        item->setText(0, QString::fromStdString(l.note));
        // showInfo reads this text back as a number, so the five decimals also set the precision
        // of the m/z it sends to the EIC view.
        item->setText(1, QString::number(double(l.mz2), 'f', 5));
        item->setText(2, twoDecimals(l.value2));
        item->setText(3, QString::number(sum > 0 ? 100 * l.value2 / sum : 0.0, 'f', 1));
        item->setText(4, twoDecimals(100 * double(l.value1)));
    }
    treeWidget->resizeColumnToContents(0);
    treeWidget->sortByColumn(1, Qt::AscendingOrder);
}

void IsotopeWidget::showInfo()
{
    const QList<QTreeWidgetItem*> selected = treeWidget->selectedItems();
    if (selected.isEmpty() || !mainWindow || !mainWindow->eicWidget)
        return;
    // toFloat gives 0 for text that is not a number, and the test below turns that away.
    const float mz = selected.first()->text(1).toFloat();
    if (!(mz > 0))
        return;
    const double ppm = mainWindow->userPPM;
    // The current slice is the starting point, so whatever is not set below, such as its time
    // range, stays as the user has it.
    mzSlice slice = mainWindow->eicWidget->getMzSlice();
    slice.mzmin = float(mz - mz * ppm / 1e6);
    slice.mzmax = float(mz + mz * ppm / 1e6);
    slice.compound = compound_ ? compound_ : placeholderCompound_.get();
    mainWindow->eicWidget->setMzSlice(slice);
}

void IsotopeWidget::setPeakGroup(PeakGroup* group)
{
    if (!group)
        return;
    // Remembered before the type check: an isotope child becomes the current group but starts no
    // pull of its own.
    group_ = group;
    if (group->type == 5)
        return;
    pullIsotopes(group);
}

void IsotopeWidget::pullIsotopes(PeakGroup* group)
{
    if (!group)
        return;
    // The clipboard gets what the group holds now, so there is something to paste before the
    // worker has finished.
    setClipboard(group);
    if (!group->compound) {
        if (mainWindow)
            mainWindow->setStatusText(
                tr("Unknown compound. Clipboard set to %1").arg(QString::fromStdString(group->tagString)));
        return;
    }
    if (workerThread_->isRunning()) {
        // The running job keeps its inputs; this group follows once it ends
        workerThread_->stopped = true;
        // There is one waiting place. If A runs and B and then C are asked for, C takes the place
        // of B and is the one that follows A.
        queued_ = group;
        if (mainWindow)
            mainWindow->setStatusText(tr("IsotopeWidget:: pullIsotopes queued"));
        return;
    }
    startPull(group);
}

void IsotopeWidget::startPull(PeakGroup* group)
{
    // The worker's inputs have to be in place before start. Samples and ppm are read here and not
    // when the group was queued, so a waiting group is pulled with the values current at its
    // start.
    workerThread_->group = group;
    if (mainWindow) {
        workerThread_->setSamples(mainWindow->getVisibleSamples());
        workerThread_->settings.compoundPPMWindow = float(mainWindow->userPPM);
    }
    // takePulledIsotopes accepts a result for this group only, so it is noted before the worker
    // can deliver one.
    running_ = group;
    workerThread_->start();
    if (mainWindow)
        mainWindow->setStatusText(tr("IsotopeWidget:: pullIsotopes(() started"));
}

bool IsotopeWidget::groupStillExists(PeakGroup* group) const
{
    if (!group)
        return false;
    if (group->compound && group == &group->compound->group)
        return true;
    if (group == &placeholderCompound_->group)
        return true;
    if (!mainWindow)
        return false;
    QList<TableDockWidget*> tables;
    // A QPointer turns null when its table is destroyed, so closed tables are passed over.
    for (const QPointer<TableDockWidget>& t : mainWindow->groupTables)
        if (t)
            tables.append(t.data());
    if (mainWindow->bookmarkedPeaks)
        tables.append(mainWindow->bookmarkedPeaks);
    for (TableDockWidget* t : tables)
        if (t->hasPeakGroup(group))
            return true;
    if (EicWidget* eic = mainWindow->eicWidget) {
        if (eic->getSelectedGroup() == group || &eic->integratedGroup() == group)
            return true;
        // Taken by reference because the test compares addresses; a copy would never match.
        for (PeakGroup& g : eic->getPeakGroups())
            if (&g == group)
                return true;
    }
    return false;
}

void IsotopeWidget::takePulledIsotopes(PeakGroup* source, SharedPeakGroup pulled)
{
    // A result whose source is not the group of the current job is ignored.
    if (!source || !pulled || source != running_)
        return;
    if (!groupStillExists(source)) {
        qDebug() << "pullIsotopes: the group is gone; its isotopes are dropped";
        running_ = nullptr;
        return;
    }
    // The new children replace the old ones, so pulling the same group twice does not double them.
    // Pointers to the former children must not be used after this.
    source->children.clear();
    for (const PeakGroup& child : pulled->children) {
        source->children.push_back(child);
        // The copied child has to point to the group it now lives in, not to the one the worker
        // built.
        source->children.back().parent = source;
    }
}

void IsotopeWidget::setClipboard()
{
    running_ = nullptr;
    if (queued_) {
        PeakGroup* next = queued_;
        // Emptied before the start, so that the end of the next job does not pull the same group
        // again.
        queued_ = nullptr;
        if (groupStillExists(next)) {
            startPull(next);
            // The clipboard and views are left for the end of the job just started. If the queued
            // group is gone, the code goes on to refresh them now.
            return;
        }
    }
    if (!group_ || !mainWindow)
        return;
    // This concerns the group that is current now, which can differ from the one just pulled if
    // the user has moved on.
    setClipboard(group_);
    if (mainWindow->eicWidget) {
        mainWindow->eicWidget->setSelectedGroup(group_);
        if (QGraphicsScene* scene = mainWindow->eicWidget->scene())
            scene->update();
    }
    // The gallery is refilled only while its dock is visible, so a hidden one costs no plotting.
    if (mainWindow->galleryDockWidget && mainWindow->galleryDockWidget->isVisible() && mainWindow->galleryWidget) {
        std::vector<PeakGroup*> isotopes;
        for (PeakGroup& child : group_->children)
            if (child.type == 5)
                isotopes.push_back(&child);
        mainWindow->galleryWidget->clear();
        mainWindow->galleryWidget->addEicPlots(isotopes);
    }
}

std::vector<mzSample*> IsotopeWidget::orderedVisibleSamples() const
{
    std::vector<mzSample*> samples;
    if (mainWindow)
        samples = mainWindow->getVisibleSamples();
    // Header and value cells both use this order, which keeps the columns aligned. The stable sort
    // leaves samples of equal order as the main window lists them.
    std::stable_sort(samples.begin(), samples.end(), mzSample::compSampleOrder);
    return samples;
}

QString IsotopeWidget::isotopeClipboardText(PeakGroup* group)
{
    if (!group)
        return {};
    const std::vector<mzSample*> samples = orderedVisibleSamples();
    QStringList lines;
    QString header = groupName(group);
    for (const mzSample* s : samples)
        header += QLatin1Char('\t') + QString::fromStdString(s->sampleName);
    lines << header;

    std::vector<PeakGroup*> isotopes;
    for (PeakGroup& child : group->children)
        if (child.type == 5)
            isotopes.push_back(&child);
    if (!isotopes.empty()) {
        // Line i below takes matrix column i, so this order has to agree with the columns of
        // getIsotopicMatrix, as the sample order has to agree with its rows.
        std::stable_sort(isotopes.begin(), isotopes.end(), PeakGroup::compIsotopeIndexPtr);
        Eigen::MatrixXf matrix;
        if (!samples.empty() && mainWindow)
            matrix = mainWindow->getIsotopicMatrix(group);
        for (std::size_t i = 0; i < isotopes.size(); ++i) {
            QString line = QString::fromStdString(isotopes[i]->tagString);
            for (std::size_t j = 0; j < samples.size(); ++j) {
                // A default matrix has no rows or columns. Cells outside it are written as 0.00,
                // so each line keeps as many cells as the header.
                const bool inside = Eigen::Index(j) < matrix.rows() && Eigen::Index(i) < matrix.cols();
                line += QLatin1Char('\t') + twoDecimals(inside ? matrix(Eigen::Index(j), Eigen::Index(i)) : 0.0f);
            }
            lines << line;
        }
    } else {
        lines << groupTextEport(group);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void IsotopeWidget::setClipboard(PeakGroup* group)
{
    if (!group)
        return;
    // This affects the status message alone; isotopeClipboardText makes the same type test to
    // choose its layout.
    bool hasIsotopes = false;
    for (const PeakGroup& child : group->children)
        hasIsotopes = hasIsotopes || child.type == 5;
    const QString text = isotopeClipboardText(group);
    if (mainWindow)
        mainWindow->setStatusText(hasIsotopes ? tr("Clipboard set to isotope summary")
                                              : tr("Clipboard to group summary"));
    QApplication::clipboard()->setText(text);
}

QString IsotopeWidget::groupTextEport(PeakGroup* group)
{
    if (!group)
        return {};
    QString line = QString::fromStdString(group->tagString);
    const std::vector<mzSample*> samples = orderedVisibleSamples();
    // Without visible samples the line is just the tag, matching a header that has no sample
    // columns either.
    if (samples.empty())
        return line;
    const int quantType = mainWindow ? mainWindow->getUserQuantType() : 0;
    const std::vector<float> values = group->getOrderedIntensityVector(samples, PeakGroup::QType(quantType));
    // A value vector shorter than the sample list is filled up with 0.00 to keep the columns in
    // step.
    for (std::size_t i = 0; i < samples.size(); ++i)
        line += QLatin1Char('\t') + twoDecimals(i < values.size() ? values[i] : 0.0f);
    return line;
}

Peak* IsotopeWidget::getSamplePeak(PeakGroup* group, mzSample* sample)
{
    if (!group)
        return nullptr;
    // The result points into the group's own peak list and is valid only until that list changes.
    for (Peak& p : group->peaks)
        if (p.sample == sample)
            return &p;
    return nullptr;
}
