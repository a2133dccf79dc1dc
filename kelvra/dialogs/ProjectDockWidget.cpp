/*
 * Shows the loaded samples as rows of a tree, writes edits of those rows back to the samples, and
 * saves and loads project files. Each row holds a plain pointer to its sample, which sampleOfItem
 * reads back for the handlers. updateSampleList sorts the samples and setInfo rebuilds the rows,
 * with the itemChanged handlers disconnected while it does so. Edits then go straight into the
 * shared sample objects, and signals tell the other views. Loading a project adds its samples to
 * the main window first and rebuilds the tree afterwards, so that the rows show the restored
 * names, sets, order and colours.
 */
#include "ProjectDockWidget.h"

#include <QColorDialog>
#include <QDebug>
#include <QDir>
#include <QDropEvent>
#include <QErrorMessage>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QSettings>
#include <QSplitter>
#include <QTextEdit>
#include <QTreeWidget>

#include <algorithm>
#include <iostream>

#include "WindowHub.h"
#include "SampleColors.h"
#include "WorkbenchSettings.h"
#include "mzFileIO.h"
#include "mzSample.h"

namespace {

// The four components are red, green, blue and alpha as fractions from 0 to 1, the form in which
// changeSampleColor() stores them.
QColor sampleColor(const mzSample& sample)
{
    return QColor::fromRgbF(sample.color[0], sample.color[1], sample.color[2], sample.color[3]);
}

// A sample's name cell: the sample's colour at half strength over white, as
// the chromatogram view fills the sample's traces, under text of the better
// contrast (the check box is drawn in the text colour, so it stays visible too)
void paintSampleCell(QTreeWidgetItem* item, const QColor& color)
{
    QColor shown = color;
    shown.setAlphaF(0.5f * color.alphaF());
    // Blends each channel with white by the halved alpha. Opaque red (1, 0, 0) has a shown alpha
    // of 0.5 and becomes (1, 0.5, 0.5). The result has no transparency left, so the text colour is
    // chosen against the colour that is really seen.
    const QColor opaque = QColor::fromRgbF(float(shown.redF() * shown.alphaF() + (1 - shown.alphaF())),
                                           float(shown.greenF() * shown.alphaF() + (1 - shown.alphaF())),
                                           float(shown.blueF() * shown.alphaF() + (1 - shown.alphaF())));
    item->setBackground(0, opaque);
    item->setForeground(0, orbel::readableTextOn(opaque));
}

// The first scan stands for the whole sample. The result is 0 if there are no scans or the first
// pointer is null, and setInfo() then picks the unknown icon.
int firstPolarity(const mzSample& sample)
{
    return sample.scans.empty() || !sample.scans.front() ? 0 : sample.scans.front()->polarity;
}

}  // namespace

// The handlers below use this to accept any item, null included: an item that is not a sample row
// gives null and they return. The type is checked before the data is read, so the pointer is taken
// only from rows that setInfo() made. The row does not own the sample, which must therefore
// outlive it.
mzSample* sampleOfItem(const QTreeWidgetItem* item)
{
    if (!item || item->type() != ProjectDockWidget::SampleType)
        return nullptr;
    return item->data(0, Qt::UserRole).value<mzSample*>();
}

// Builds an empty tree above a description field. The mouse handlers are connected later, when
// setInfo() first fills the tree.
ProjectDockWidget::ProjectDockWidget(WindowHub* mw) : QDockWidget(mw), mainwindow_(mw)
{
    setWindowTitle(tr("Samples"));
    setObjectName(QStringLiteral("Samples"));
    setFloating(false);

    description_ = new QTextEdit(this);
    description_->setObjectName(QStringLiteral("projectDescription"));
    description_->setFont(QFont(QStringLiteral("Helvetica"), 10));
    description_->setToolTip(tr("Project Description."));
    // Only plain text is read back for the project file, so pasted formatting would be lost on
    // saving and is refused here.
    description_->setAcceptRichText(false);
    description_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    treeWidget_ = new QTreeWidget(this);
    treeWidget_->setObjectName(QStringLiteral("Samples"));
    treeWidget_->setColumnCount(3);
    treeWidget_->setHeaderHidden(true);
    treeWidget_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    connect(treeWidget_, &QTreeWidget::itemSelectionChanged, this, &ProjectDockWidget::showInfo);

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("samplesSplitter"));
    splitter_->addWidget(treeWidget_);
    splitter_->addWidget(description_);
    splitter_->setChildrenCollapsible(true);
    // The tree can't be collapsed, but the description can. It starts with height 0, so the user
    // opens it by dragging the splitter handle.
    splitter_->setCollapsible(0, false);
    splitter_->setCollapsible(1, true);
    splitter_->setSizes({100, 0});
    setWidget(splitter_);
}

QString ProjectDockWidget::getProjectDescription()
{
    return description_->toPlainText();
}

void ProjectDockWidget::setProjectDescription(QString text)
{
    description_->setPlainText(text);
}

// Switches the handlers that write row edits back to the samples. Turning them on twice without
// turning them off between would connect each handler twice, so setInfo() uses the calls as a
// pair.
void ProjectDockWidget::connectItemChanged(bool on)
{
    if (!on) {
        // A null method removes every connection from itemChanged to this object, so a handler
        // added below needs no line of its own here.
        disconnect(treeWidget_, &QTreeWidget::itemChanged, this, nullptr);
        return;
    }
    connect(treeWidget_, &QTreeWidget::itemChanged, this, &ProjectDockWidget::changeSampleSet);
    connect(treeWidget_, &QTreeWidget::itemChanged, this, &ProjectDockWidget::changeNormalizationConstant);
    connect(treeWidget_, &QTreeWidget::itemChanged, this, &ProjectDockWidget::showSample);
}

void ProjectDockWidget::updateSampleList()
{
    if (!mainwindow_)
        return;
    // Runs before the rows are built, because setInfo() paints them with the samples' colours.
    mainwindow_->setupSampleColors();
    // A copy is sorted, so the main window's own list keeps its order. The sort is stable: samples
    // that compare as equal stay in the order of that list.
    std::vector<mzSample*> samples = mainwindow_->samples;
    std::stable_sort(samples.begin(), samples.end(), mzSample::compSampleOrder);
    if (!samples.empty())
        setInfo(samples);
    emit samplesChanged();
}

// Rebuilds all rows in the order given and skips null entries. Clearing the tree deletes the rows,
// not the samples they point to.
void ProjectDockWidget::setInfo(std::vector<mzSample*>& samples)
{
    // The tree is filled many times but must be connected once, or a single click would run its
    // handlers several times.
    if (!treeWired_ && treeWidget_->topLevelItemCount() == 0) {
        treeWired_ = true;
        treeWidget_->setAcceptDrops(true);
        // itemEntered is sent only while mouse tracking is on, and the sample's tool tip depends
        // on it.
        treeWidget_->setMouseTracking(true);
        connect(treeWidget_, &QTreeWidget::itemClicked, this, &ProjectDockWidget::selectSample);
        // The lambda drops the item and column, which changeSampleOrder() does not take. A row
        // that was moved by dragging is renumbered at the next press at the latest, since the rows
        // are then read as they stand.
        connect(treeWidget_, &QTreeWidget::itemPressed, this, [this] { changeSampleOrder(); });
        connect(treeWidget_, &QTreeWidget::itemDoubleClicked, this, &ProjectDockWidget::changeSampleColor);
        connect(treeWidget_, &QTreeWidget::itemEntered, this, &ProjectDockWidget::showSampleInfo);
    }

    // Filling a row also fires itemChanged. A new row is unchecked until its check state is set,
    // so showSample() would deselect the sample as soon as the row held its pointer.
    connectItemChanged(false);
    treeWidget_->clear();
    treeWidget_->setDragDropMode(QAbstractItemView::InternalMove);
    treeWidget_->setHeaderLabels({tr("Sample"), tr("Set"), tr("Scalling")});
    treeWidget_->header()->setStretchLastSection(true);
    treeWidget_->setHeaderHidden(false);
    treeWidget_->setSelectionMode(QAbstractItemView::SingleSelection);
    treeWidget_->setRootIsDecorated(true);
    treeWidget_->expandToDepth(10);

    for (mzSample* sample : samples) {
        if (!sample)
            continue;
        auto* item = new QTreeWidgetItem(treeWidget_, SampleType);
        item->setText(0, QString::fromStdString(sample->sampleName));
        paintSampleCell(item, sampleColor(*sample));
        const int polarity = firstPolarity(*sample);
        item->setIcon(0, QIcon(polarity > 0   ? QStringLiteral(":/images/positive_ion.png")
                               : polarity < 0 ? QStringLiteral(":/images/negative_ion.png")
                                              : QStringLiteral(":/images/unknown_ion.png")));
        item->setData(0, Qt::UserRole, QVariant::fromValue(sample));
        item->setText(1, QString::fromStdString(sample->setName));
        // The cell shows two decimals, while the sample keeps its full value: 1.23456 appears as
        // 1.23. An edit of the cell stores the text as typed.
        item->setText(2, QString::number(double(sample->normalizationConstant), 'f', 2));
        // The drop flag is left out on purpose for InternalMove: a row can be dropped between
        // others but not onto one, so samples stay at the top level, the only level that
        // changeSampleOrder() walks.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable |
                       Qt::ItemIsEnabled);
        item->setCheckState(0, sample->isSelected ? Qt::Checked : Qt::Unchecked);
        item->setExpanded(true);
    }
    treeWidget_->resizeColumnToContents(0);
    connectItemChanged(true);
}

// Copies the check box to the sample. It is called for a change in any column and also by
// showInfo(), so it takes the state from the item and ignores the column.
void ProjectDockWidget::showSample(QTreeWidgetItem* item, int)
{
    mzSample* sample = sampleOfItem(item);
    if (!sample)
        return;
    const bool checked = item->checkState(0) != Qt::Unchecked;
    // itemChanged also fires for text and colour changes. Without this test, each of those would
    // send samplesChanged although the selection of samples is the same.
    if (checked == sample->isSelected)
        return;
    sample->isSelected = checked;
    std::cerr << "ProjectDockWidget::showSample() changed! " << checked << '\n';
    emit samplesChanged();
}

// Runs when the highlighted row changes. Highlighting does not alter a check box, so showSample()
// sends nothing unless the box and the sample disagree.
void ProjectDockWidget::showInfo()
{
    for (QTreeWidgetItem* item : treeWidget_->selectedItems())
        showSample(item, 0);
}

void ProjectDockWidget::selectSample(QTreeWidgetItem* item, int)
{
    mzSample* sample = sampleOfItem(item);
    // A sample without scans has nothing to display, so a click on it sends neither signal.
    if (!sample || sample->scans.empty())
        return;
    emit sampleChosen(sample);
    emit sampleViewChanged();
}

void ProjectDockWidget::changeSampleSet(QTreeWidgetItem* item, int column)
{
    mzSample* sample = sampleOfItem(item);
    if (!sample || column != 1)
        return;
    // Trims the ends and reduces inner runs of white space to one space, so "  drug   A " is
    // stored as "drug A" and such variants count as the same set.
    sample->setName = item->text(1).simplified().toStdString();
}

void ProjectDockWidget::changeNormalizationConstant(QTreeWidgetItem* item, int column)
{
    mzSample* sample = sampleOfItem(item);
    if (!sample || column != 2)
        return;
    bool ok = false;
    // toFloat() expects a point as decimal sign whatever the user's locale: "0.5" is stored, while
    // "0,5" or "abc" fails and leaves the old factor in the sample.
    const float factor = item->text(2).toFloat(&ok);
    if (ok)
        sample->normalizationConstant = factor;
    std::cerr << "changeSampleSet: " << sample->sampleName << "  " << sample->normalizationConstant << '\n';
}

// Handles only the name column, the one that is painted in the sample's colour.
void ProjectDockWidget::changeSampleColor(QTreeWidgetItem* item, int column)
{
    mzSample* sample = sampleOfItem(item);
    if (!sample || column != 0)
        return;
    const QColor color = QColorDialog::getColor(sampleColor(*sample), this, tr("Select Sample Color"),
                                                QColorDialog::ShowAlphaChannel);
    // A cancelled colour dialog returns an invalid colour, and the sample then keeps the one it
    // has.
    if (color.isValid()) {
        sample->color[0] = float(color.redF());
        sample->color[1] = float(color.greenF());
        sample->color[2] = float(color.blueF());
        sample->color[3] = float(color.alphaF());
        // This fires itemChanged for column 0, which does no harm: two of the handlers act only on
        // columns 1 and 2, and showSample() finds the check state unchanged.
        paintSampleCell(item, color);
        treeWidget_->update();
    }
    emit sampleViewChanged();
}

// Numbers the samples from 0 by their row, without gaps. Orders 0, 2, 5 from top to bottom become
// 0, 1, 2. It runs on each press in the tree, so it reports a change only if some number really
// differs.
void ProjectDockWidget::changeSampleOrder()
{
    bool changed = false;
    int order = 0;
    for (int i = 0; i < treeWidget_->topLevelItemCount(); ++i) {
        mzSample* sample = sampleOfItem(treeWidget_->topLevelItem(i));
        if (!sample)
            continue;
        std::cerr << "changeSampleOrder: " << order << ' ' << sample->sampleName << '\n';
        if (sample->sampleOrder != order) {
            sample->sampleOrder = order;
            changed = true;
        }
        ++order;
    }
    if (changed)
        emit sampleViewChanged();
}

void ProjectDockWidget::dropEvent(QDropEvent* event)
{
    std::cerr << "ProjectDockWidget::dropEvent() \n";
    // The base class handles the drop first, so the rows are read afterwards.
    QDockWidget::dropEvent(event);
    if (sampleOfItem(treeWidget_->currentItem()))
        changeSampleOrder();
}

void ProjectDockWidget::showSampleInfo(QTreeWidgetItem* item, int)
{
    const mzSample* sample = sampleOfItem(item);
    if (!sample)
        return;
    // The text is set on the dock and replaced whenever the mouse enters another sample's row.
    // Each arg() fills the lowest marker still left, so the calls must stay in the order of %1 to
    // %7.
    setToolTip(tr("m/z Range: %1-%2<br> rt Range: %3-%4<br> Scan#: %5 <br> MRMs #: %6<br> Ionization: %7")
                   .arg(sample->minMz)
                   .arg(sample->maxMz)
                   .arg(sample->minRt)
                   .arg(sample->maxRt)
                   .arg(sample->scans.size())
                   .arg(sample->srmScans.size())
                   .arg(firstPolarity(*sample) < 0 ? QStringLiteral("Negative") : QStringLiteral("Positive")));
}

// Keeps the message in lastError_, logs it and shows it. A later successful save, or a project
// that opens, clears lastError_ again.
void ProjectDockWidget::showError(const QString& message)
{
    lastError_ = message;
    std::cerr << message.toStdString() << '\n';
    // Created at the first error and then reused, so that a user's choice not to see a message
    // again, which QErrorMessage remembers per object, stays in force.
    if (!errorDialog_) {
        errorDialog_ = new QErrorMessage(this);
        errorDialog_->setObjectName(QStringLiteral("projectErrorMessage"));
    }
    // QErrorMessage displays rich text, so a "<" in a file name or message would be taken as
    // markup if it were not escaped.
    errorDialog_->showMessage(message.toHtmlEscaped());
}

// Writes the main window's samples and the description to the file. An empty name or a missing
// main window returns false without a message, while a failed write is also shown to the user.
bool ProjectDockWidget::saveProject(QString fileName)
{
    if (fileName.isEmpty() || !mainwindow_)
        return false;
    QString error;
    if (!writeProjectFile(fileName, mainwindow_->samples, getProjectDescription(), groupWriter_, &error)) {
        showError(error);
        return false;
    }
    lastError_.clear();
    // Recorded only after a successful write, because the other saveProject() uses it to decide
    // whether it may save without asking.
    if (mainwindow_->settings)
        mainwindow_->settings->setValue(QStringLiteral("lastSavedProject"), fileName);
    return true;
}

void ProjectDockWidget::saveProject()
{
    if (!mainwindow_ || !mainwindow_->settings)
        return;
    QSettings& settings = *mainwindow_->settings;
    QString folder = QStringLiteral(".");
    const QString lastDir = orbel::settingString(settings, QStringLiteral("lastDir"));
    if (!lastDir.isEmpty() && QDir(lastDir).exists())
        folder = lastDir;
    const QString opened = orbel::settingString(settings, QStringLiteral("lastOpenedProject"));
    // Saves without asking only if the project last opened is also the one last saved. After
    // opening a.kelvra, the first save asks for a name. If a.kelvra is chosen, later saves go
    // straight to it. If b.kelvra is chosen, the two names differ and the next save asks again.
    if (!opened.isEmpty() && opened == orbel::settingString(settings, QStringLiteral("lastSavedProject"))) {
        saveProject(opened);
        return;
    }
    QString fileName =
        QFileDialog::getSaveFileName(this, tr("Save Project (.kelvra)"), folder, tr("Kelvra Project(*.kelvra)"));
    if (fileName.isEmpty())
        return;
    // Adds the ending if it is absent, in any case: "run1" becomes "run1.kelvra", while
    // "run1.KELVRA" stays as typed.
    if (!fileName.endsWith(QLatin1String(".kelvra"), Qt::CaseInsensitive))
        fileName += QLatin1String(".kelvra");
    saveProject(fileName);
}

void ProjectDockWidget::loadProject()
{
    QString folder = QStringLiteral(".");
    if (mainwindow_ && mainwindow_->settings && mainwindow_->settings->contains(QStringLiteral("lastDir")))
        folder = orbel::settingString(*mainwindow_->settings, QStringLiteral("lastDir"));
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Select Project To Open"), folder,
                                                          tr("All Files(*.kelvra *.Kelvra)"));
    if (!fileName.isEmpty())
        loadProject(fileName);
}

// Adds the project's samples to those already loaded and does not clear the list first. A sample
// that fails is noted and the loop goes on, so one bad file does not stop the rest.
void ProjectDockWidget::loadProject(QString fileName)
{
    if (!mainwindow_)
        return;
    const ProjectContents project = readProjectFile(fileName);
    // A file that can't be opened ends the call here, before samples, description or settings have
    // been touched.
    if (!project.opened) {
        showError(project.message);
        return;
    }
    lastError_.clear();
    // A project that could be read only in part is still used: the samples read so far are loaded,
    // and the place where reading stopped goes to the log.
    if (!project.complete)
        std::cerr << "loadProject: " << fileName.toStdString() << ": read up to " << project.message.toStdString()
                  << '\n';
    QSettings* settings = mainwindow_->settings;
    // The project's own folder is listed first, so a project that was moved together with its
    // sample files can still find them.
    const QStringList searchFolders = {QFileInfo(fileName).absolutePath(), QStringLiteral("."),
                                       settings ? orbel::settingString(*settings, QStringLiteral("lastDir"))
                                                : QString()};
    QStringList missing;
    for (const ProjectSample& entry : project.samples) {
        mainwindow_->setStatusText(tr("Loading sample: %1").arg(entry.name));
        const std::string name = entry.name.toStdString();
        // Samples are matched by name. One that is already loaded is not read again and keeps its
        // present set, order, selection and colour.
        const bool loaded = std::any_of(mainwindow_->samples.begin(), mainwindow_->samples.end(),
                                        [&](const mzSample* s) { return s && s->sampleName == name; });
        if (loaded)
            continue;
        const QString path = findProjectSampleFile(entry.fileName, searchFolders);
        if (path.isEmpty())
            continue;
        mzSample* sample = nullptr;
        {
            // The loader lives only inside this block and has no parent, so it is destroyed before
            // the sample is handed to the main window.
            mzFileIO loader(nullptr);
            loader.setMainWindow(mainwindow_);
            sample = loader.loadSample(path);
        }
        // addSample() is called only with a sample that was really loaded. Either failure puts the
        // entry on the list for the closing message, by file name if it has no sample name.
        if (!sample || !mainwindow_->addSample(sample)) {
            missing << (entry.name.isEmpty() ? entry.fileName : entry.name);
            continue;
        }
        // From here on, only the attributes present in the project replace what the loader set. An
        // empty field means it was not stored: isSelected "0" deselects the sample, while an empty
        // one leaves its state alone.
        if (!entry.name.isEmpty())
            sample->sampleName = name;
        if (!entry.setName.isEmpty())
            sample->setName = entry.setName.toStdString();
        if (!entry.sampleOrder.isEmpty())
            sample->sampleOrder = entry.sampleOrder.toInt();
        if (!entry.isSelected.isEmpty())
            sample->isSelected = entry.isSelected.toInt() != 0;
        if (entry.hasColor)
            std::copy(entry.color, entry.color + 4, sample->color);
    }
    setProjectDescription(project.description);
    // Follows the loop because it sorts by the restored sampleOrder and paints the restored
    // colours.
    updateSampleList();
    mainwindow_->showSRMList();
    // Sent once the samples are in place, so that receivers which look up samples for the
    // project's groups can find them.
    emit projectGroupsFound(fileName);
    // Shows the first scan of the first sample in the main window's list, which need not be the
    // top row of the sorted tree. getScan() may give null, and then nothing is sent.
    if (!mainwindow_->samples.empty() && mainwindow_->samples.front())
        if (Scan* scan = mainwindow_->samples.front()->getScan(0))
            emit scanChosen(scan);
    if (settings)
        settings->setValue(QStringLiteral("lastOpenedProject"), fileName);
    // Reported once at the end, so that several failures make one message. Passing both texts to a
    // single arg() call fills them in together, so a "%2" inside the file name is not taken as a
    // marker.
    if (!missing.isEmpty())
        showError(tr("These samples of %1 could not be loaded: %2").arg(fileName, missing.join(QStringLiteral(", "))));
}
