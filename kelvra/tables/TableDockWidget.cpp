/*
 * Shows peak groups in a dock and offers the work on them: labelling, filtering, clustering,
 * training, reports and files. The model holds the groups, a proxy stands between it and the tree
 * view, and indexes have to be mapped when they cross from one to the other. Selecting a row
 * passes its group to the main window; labels and tags are written into the group and the rows
 * refreshed afterwards. The good-peak filter lives in the filter dialog's slider, so syncFilter
 * runs before rows are refreshed or rebuilt. Methods that need the main window do without it when
 * it is null.
 */
#include "TableDockWidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <set>

#include "Aligner.h"
#include "AlignmentDialog.h"
#include "Classifier.h"
#include "CompareSamplesDialog.h"
#include "Compound.h"
#include "CsvReportWriter.h"
#include "Database.h"
#include "EicWidget.h"
#include "GalleryWidget.h"
#include "GroupClustering.h"
#include "HeatMap.h"
#include "QHistogramSlider.h"
#include "WindowHub.h"
#include "PeakGroup.h"
#include "PeakTableModel.h"
#include "ScatterPlot.h"
#include "TablePdfReport.h"
#include "TrainDialog.h"

namespace {

// Appends the suffix (".csv") unless the name ends with it in any letter case
QString withSuffix(QString name, const QString& suffix)
{
    // "peaks.CSV" stays as it is, "peaks" becomes "peaks.csv" and "peaks.txt" becomes
    // "peaks.txt.csv".
    if (!name.endsWith(suffix, Qt::CaseInsensitive))
        name += suffix;
    return name;
}

// Hands the reason to the caller who asked for it; false, for a failure
bool failWith(QString* error, const QString& why)
{
    // A caller that does not want the reason passes null.
    if (error)
        *error = why;
    return false;
}

// The folder a file dialog opens in: the stored "lastDir" setting, or the working directory when
// there is no window, no settings or no such entry. It is read here, not written.
QString startFolder(const WindowHub* mw)
{
    if (mw && mw->settings && mw->settings->contains(QStringLiteral("lastDir")))
        return mw->settings->value(QStringLiteral("lastDir")).toString();
    return QStringLiteral(".");
}

}  // namespace

// The generator is seeded from the system's random device, so the training splits drawn from it
// differ from run to run.
TableDockWidget::TableDockWidget(WindowHub* mw, QString title, int)
    : QDockWidget(mw), mainwindow_(mw), random_(std::random_device{}())
{
    setWindowTitle(title);
    setObjectName(title);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setFloating(false);

    model_ = new PeakTableModel(this);
    // The model is given a way to ask for the classifier, not the pointer itself: Train replaces
    // the object, and a stored pointer would then lead to a freed one.
    model_->setClassifier([this]() -> const Classifier* { return mainwindow_ ? mainwindow_->clsf.get() : nullptr; });
    proxy_ = new PeakTableProxy(model_, this);
    view_ = new QTreeView(this);
    view_->setObjectName(QStringLiteral("PeakTable"));
    view_->setSortingEnabled(false);
    // Rows of one height: the view lays out and paints only the rows in sight
    view_->setUniformRowHeights(true);
    view_->setModel(proxy_);
    // Key presses go to the tree while it has the focus; the filter lets eventFilter see them
    // first.
    view_->installEventFilter(this);
    setWidget(view_);
    // Turns sorting on, now that the view has its model.
    setupPeakTable();

    // Made before the tool bar, because the train button below takes this pointer as its receiver.
    traindialog_ = new TrainDialog(this);
    connect(traindialog_->saveButton, &QPushButton::clicked, this, qOverload<>(&TableDockWidget::saveModel));
    connect(traindialog_->trainButton, &QPushButton::clicked, this, &TableDockWidget::Train);
    // setModel gives the view a new selection model, so this connection has to come after it.
    // Setting another model later would need the connection made again.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TableDockWidget::showSelectedGroup);

    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(title + QStringLiteral(" tools"));
    toolBar->setFloatable(false);
    toolBar->setMovable(false);
    // Receiver and slot are left generic so that one helper takes this dock's slots, the training
    // dialog's show and the overloads picked with qOverload.
    auto addButton = [&](const char* icon, const QString& tip, auto receiver, auto slot) {
        auto* button = new QToolButton(toolBar);
        button->setIcon(QIcon(QStringLiteral(":/images") + QLatin1String(icon)));
        button->setToolTip(tip);
        connect(button, &QToolButton::clicked, receiver, slot);
        toolBar->addWidget(button);
        return button;
    };
    addButton("/markgood.png", tr("Mark Group as Good"), this, &TableDockWidget::markGroupGood);
    addButton("/markbad.png", tr("Mark Good as Bad"), this, &TableDockWidget::markGroupBad);
    addButton("/train.png", tr("Train Neural Net"), traindialog_, &QDialog::show);
    addButton("/delete.png", tr("Delete Group"), this, &TableDockWidget::deleteGroup);
    toolBar->addSeparator();
    addButton("/scatterplot.png", tr("Show ScatterPlot"), this, &TableDockWidget::showScatterPlot);
    addButton("/gallery.png", tr("Show Gallery"), this, &TableDockWidget::showGallery);
    addButton("/heatmap.png", tr("Show HeatMap"), this, &TableDockWidget::showHeatMap);
    addButton("/cluster.png", tr("Cluster Groups"), this, &TableDockWidget::clusterGroups);
    addButton("/filter.png", tr("Filter Groups"), this, &TableDockWidget::showFiltersDialog);
    toolBar->addSeparator();
    addButton("/PDF.png", tr("Generate PDF Report"), this, qOverload<>(&TableDockWidget::printPdfReport));
    addButton("/exportcsv.png", tr("Export Groups To SpreadSheet (.csv) "), this,
              qOverload<>(&TableDockWidget::exportGroupsToSpreadsheet));
    addButton("/exportcsv.png", tr("Export Peaks To SpreadSheet (.csv) "), this,
              qOverload<>(&TableDockWidget::exportPeaksToSpreadsheet));
    toolBar->addSeparator();
    addButton("/exportxml.png", tr("Save Peaks"), this, qOverload<>(&TableDockWidget::savePeakTable));
    addButton("/fileopen.png", tr("Load Peaks"), this, qOverload<>(&TableDockWidget::loadPeakTable));
    // An empty widget that takes up the free width and so pushes the hide button to the far end.
    auto* spacer = new QWidget();
    spacer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    toolBar->addWidget(spacer);
    addButton("/hide.png", QString(), this, &QWidget::hide);
    // The tool bar stands in for the dock's title bar; its last button hides the dock.
    setTitleBarWidget(toolBar);

    setupFiltersDialog();
}

TableDockWidget::~TableDockWidget()
{
    // The view lets go of the rows before the model and its groups go
    view_->setModel(nullptr);
}

void TableDockWidget::setupPeakTable()
{
    // The headers are the model's
    view_->setSortingEnabled(true);
}

void TableDockWidget::setupFiltersDialog()
{
    filtersDialog_ = new QDialog(this);
    filtersDialog_->setObjectName(QStringLiteral("filtersDialog"));
    filtersDialog_->setWindowTitle(tr("Filter Groups"));
    // The eight sliders stand taller than a laptop screen: they scroll inside the dialog
    auto* scroll = new QScrollArea(filtersDialog_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    // These names are also the keys by which syncFilter and showFiltersDialog find their sliders,
    // so a name changed here must be changed there too.
    for (const char* name : {"PeakQuality", "PeakIntensity", "PeakWidth", "GaussianFit", "PeakAreaFractional",
                             "PeakAreaTop", "S/N Ratio", "GoodPeakCount"})
        sliders_[QLatin1String(name)] = new QHistogramSlider(this);
    // Shown in the order of their names, each under a caption that tells it apart
    for (const auto& [name, slider] : sliders_) {
        // Each move of a bound filters the table at once, except while showFiltersDialog refills
        // the sliders.
        connect(slider, &QHistogramSlider::minBoundChanged, this, &TableDockWidget::filterPeakTable);
        connect(slider, &QHistogramSlider::maxBoundChanged, this, &TableDockWidget::filterPeakTable);
        layout->addWidget(new QLabel(name, content));
        layout->addWidget(slider);
    }
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(filtersDialog_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // Wide enough for a histogram between the two bound boxes, as tall as the
    // sliders or as the screen allows
    filtersDialog_->setMinimumWidth(380 + scroll->verticalScrollBar()->sizeHint().width());
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Four fifths of the usable screen height, so 800 of 1000 pixels; 600 when no screen is
    // reported. Longer content scrolls.
    const int room = screen ? screen->availableGeometry().height() * 4 / 5 : 600;
    filtersDialog_->resize(filtersDialog_->minimumWidth(), std::min(content->sizeHint().height() + 4, room));
    // Closing the dialog lifts the filter: it is already hidden when finished is sent, and
    // syncFilter takes a hidden dialog for no filter.
    connect(filtersDialog_, &QDialog::finished, this, &TableDockWidget::filterPeakTable);
}

QHistogramSlider* TableDockWidget::slider(const QString& name) const
{
    // An unknown name gives null and, unlike operator[], adds no entry to the map.
    const auto found = sliders_.find(name);
    return found == sliders_.end() ? nullptr : found->second;
}

QString TableDockWidget::groupTagString(const PeakGroup* group)
{
    return PeakTableModel::groupTagString(group);
}

// Gets indexes of both kinds: showSelectedGroup passes rows of the proxy, getSelectedGroup rows of
// the model.
PeakGroup* TableDockWidget::groupOf(const QModelIndex& index)
{
    return PeakTableModel::groupOf(index);
}

// Counts the model's groups, whereas rowCount counts the top-level rows the proxy offers, so the
// two can differ.
int TableDockWidget::groupCount() const
{
    return int(model_->groups().size());
}

std::uint64_t TableDockWidget::classifyCount() const
{
    return model_->classifyCount();
}

// Row numbers are those of the proxy, so sorting can put another group at the same number.
QModelIndex TableDockWidget::rowIndex(int row, const QModelIndex& parent) const
{
    return proxy_->index(row, 0, parent);
}

QModelIndex TableDockWidget::rowIndex(int row) const
{
    return proxy_->index(row, 0);
}

int TableDockWidget::rowCount() const
{
    return proxy_->rowCount();
}

// A group counts as present if it is the stored object itself or if both its mean m/z and its mean
// retention time lie within 0.00001 of a stored one. With equal m/z, times of 5.0 and 5.00002 are
// two groups.
bool TableDockWidget::hasPeakGroup(PeakGroup* group)
{
    if (!group)
        return false;
    for (const auto& stored : model_->groups()) {
        if (stored.get() == group)
            return true;
        if (std::abs(stored->meanMz - group->meanMz) < 1e-5 && std::abs(stored->meanRt - group->meanRt) < 1e-5)
            return true;
    }
    return false;
}

// Returns the model's pointer to the added group, or null for null. Duplicates are not looked for
// here; a caller that minds them asks hasPeakGroup first.
PeakGroup* TableDockWidget::addPeakGroup(PeakGroup* group)
{
    if (!group)
        return nullptr;
    return model_->addGroup(*group);
}

// Pointers to groups the model holds: they must not be kept past deleteGroup or deleteAll.
std::vector<PeakGroup*> TableDockWidget::getGroups()
{
    return model_->groupPointers();
}

// The current row as the model knows it, in column 0. The view works with proxy indexes, so its
// index is mapped first; with no current row the result is an invalid index.
QModelIndex TableDockWidget::currentSourceRow() const
{
    return proxy_->mapToSource(view_->currentIndex()).siblingAtColumn(0);
}

// Goes by the current row, the one with the keyboard focus, while showSelectedGroup goes by the
// selection.
PeakGroup* TableDockWidget::getSelectedGroup()
{
    return groupOf(currentSourceRow());
}

// Empty without a main window, which writeReport turns into an error message.
std::vector<mzSample*> TableDockWidget::allSamples() const
{
    if (mainwindow_)
        return mainwindow_->samples;
    return {};
}

// ---- rows

void TableDockWidget::classifierChanged()
{
    // Another classifier may live where an earlier one lived: every table of
    // the window drops its scores
    if (mainwindow_)
        for (TableDockWidget* table : mainwindow_->findChildren<TableDockWidget*>())
            table->model_->forgetScores();
    // Covers this table even when there is no window to search or the table is not among its
    // children.
    model_->forgetScores();
    updateTable();
}

void TableDockWidget::syncFilter()
{
    const QHistogramSlider* goodPeaks = slider(QStringLiteral("GoodPeakCount"));
    // The filter counts only while its dialog is visible; otherwise the model is told it is off.
    // This just passes the bounds on, and the callers then refresh, rebuild or apply the filter.
    const bool active = filtersDialog_ && filtersDialog_->isVisible() && goodPeaks;
    model_->setGoodPeakFilter(active, active ? float(goodPeaks->minBoundValue()) : 0.0f,
                              active ? float(goodPeaks->maxBoundValue()) : 0.0f);
}

void TableDockWidget::updateItem(const QModelIndex& row)
{
    syncFilter();
    // Takes an index of the view or of the model. Only the former is mapped, since mapToSource
    // expects an index of the proxy itself.
    const QModelIndex source = row.model() == proxy_ ? proxy_->mapToSource(row) : row;
    model_->refreshRow(source.siblingAtColumn(0));
}

void TableDockWidget::showAllGroups()
{
    // An empty table still has to lose its old rows, but there is nothing to expand or scroll to,
    // and the status text is left as it was.
    if (model_->groups().empty()) {
        model_->rebuild();
        return;
    }
    syncFilter();
    model_->rebuild();
    // A rebuild leaves the meta groups collapsed unless they are opened again. The rows come from
    // the model, and the view needs them as proxy indexes.
    for (const QModelIndex& meta : model_->metaGroupRows())
        view_->expand(proxy_->mapFromSource(meta));
    // Scrolls to the end of the table.
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
    updateStatus();
}

void TableDockWidget::updateTable()
{
    // Every group row, nested ones included; sorted once at the end
    syncFilter();
    model_->refreshRows();
    updateStatus();
}

void TableDockWidget::updateStatus()
{
    int good = 0, bad = 0;
    model_->labelCounts(&good, &bad);
    // arg fills the lowest marker first, so the total goes in before the counts although it is
    // printed last: 40 groups with 12 good and 5 bad read "Good=12 Bad=5 Total=40". Groups without
    // either label show up only in the total.
    const QString text =
        tr("Group Validation Status: Good=%2 Bad=%3 Total=%1").arg(model_->groups().size()).arg(good).arg(bad);
    if (mainwindow_)
        mainwindow_->setStatusText(text);
    setStatusTip(text);
}

void TableDockWidget::filterPeakTable()
{
    // The sliders report each change of a bound, and during a refill those are passing values.
    // showFiltersDialog filters once itself when the refill is over.
    if (refillingFilter_)
        return;
    syncFilter();
    model_->applyFilter();
}

void TableDockWidget::showFiltersDialog()
{
    // Works as a switch: a second call hides the dialog. The call at the end then runs with the
    // dialog hidden and so lifts the filter.
    filtersDialog_->setVisible(!filtersDialog_->isVisible());
    if (filtersDialog_->isVisible()) {
        // The sliders pass through other bounds while they are refilled: the
        // rows are filtered once, by the bounds they end with (a row hidden on
        // the way would lose its place as the current row)
        const bool wasRefilling = refillingFilter_;
        refillingFilter_ = true;
        for (const auto& entry : sliders_)
            entry.second->clearData();
        // operator[] would add a null slider for a name that setupFiltersDialog did not create, so
        // the three names have to match its list.
        QHistogramSlider* quality = sliders_[QStringLiteral("PeakQuality")];
        QHistogramSlider* goodPeaks = sliders_[QStringLiteral("GoodPeakCount")];
        QHistogramSlider* intensity = sliders_[QStringLiteral("PeakIntensity")];
        for (int i = 0; i < 100; ++i) {
            quality->addDataPoint(QPointF(i / 100.0, i));
            intensity->addDataPoint(QPointF(i, i));
        }
        // The good-peak counts of this table's groups: a slider that ends
        // below the largest count would hide the groups of a large sample set
        int most = 49;
        // The scale reaches at least 49 and further if a group needs it: a largest count of 120
        // gives a slider from 0 to 120.
        for (const auto& group : model_->groups())
            most = std::max(most, group->goodPeakCount);
        // One slot for each count from 0 to most, hence the extra one: 50 slots for 49. Negative
        // counts are left out below, since as an unsigned index they would land far outside the
        // vector.
        std::vector<int> counts(std::size_t(most) + 1, 0);
        for (const auto& group : model_->groups())
            if (group->goodPeakCount >= 0)
                ++counts[std::size_t(group->goodPeakCount)];
        for (int i = 0; i <= most; ++i)
            goodPeaks->addDataPoint(QPointF(i, counts[std::size_t(i)]));
        quality->setPrecision(2);
        for (const auto& entry : sliders_)
            entry.second->recalculatePlotBounds();
        // Put back to its former value rather than to false, so that a refill within another one
        // does not end the outer one's guard.
        refillingFilter_ = wasRefilling;
    }
    filterPeakTable();
}

void TableDockWidget::sortBy(int column)
{
    view_->sortByColumn(column, Qt::AscendingOrder);
}

// ---- selection and navigation

void TableDockWidget::showSelectedGroup()
{
    // Runs at each change of the selection. With several rows selected, the first in the list
    // decides.
    const QModelIndexList selected = view_->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const QModelIndex row = selected.first();
    if (PeakGroup* group = groupOf(row)) {
        if (mainwindow_)
            mainwindow_->setPeakGroup(group);
    }
    // A row with rows beneath it stands for a cluster. Its members are read through the proxy, in
    // the order shown, and go to the gallery only if that is already open; a selection never opens
    // it.
    const int children = proxy_->rowCount(row);
    if (children > 0) {
        std::vector<PeakGroup*> members;
        for (int i = 0; i < children; ++i)
            if (PeakGroup* g = groupOf(proxy_->index(i, 0, row)))
                members.push_back(g);
        if (!members.empty() && mainwindow_ && mainwindow_->galleryWidget && mainwindow_->galleryWidget->isVisible()) {
            mainwindow_->galleryWidget->clear();
            mainwindow_->galleryWidget->addEicPlots(members);
        }
    }
}

void TableDockWidget::showNextGroup()
{
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid())
        return;
    // indexBelow follows the rows as displayed, so it steps into an expanded cluster and over a
    // collapsed one. On the last row the current row stays, and moving it elsewhere normally
    // changes the selection and so brings up the new group.
    const QModelIndex next = view_->indexBelow(current);
    if (next.isValid())
        view_->setCurrentIndex(next);
}

// Steps one row up from the current one, the counterpart of showNextGroup.
void TableDockWidget::showLastGroup()
{
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid())
        return;
    // At the first row there is none above: no row stays current
    view_->setCurrentIndex(view_->indexAbove(current));
}

void TableDockWidget::showPeakGroup(int x)
{
    // x is a horizontal position in the view, not a row number: together with the height of 0 it
    // picks the topmost row in sight.
    const QModelIndex row = view_->indexAt(QPoint(x, 0));
    PeakGroup* group = groupOf(row.siblingAtColumn(0));
    if (!group)
        return;
    view_->setCurrentIndex(row);
    if (mainwindow_)
        mainwindow_->setPeakGroup(group);
}

// ---- labels, keys and menu

void TableDockWidget::setGroupLabel(char label)
{
    // Fetched once and used for both steps, so that the row refreshed is the one whose group got
    // the label.
    const QModelIndex row = currentSourceRow();
    if (PeakGroup* group = groupOf(row)) {
        group->label = label;
        updateItem(row);
    }
    updateStatus();
}

void TableDockWidget::markGroupGood()
{
    // The label comes first, because showNextGroup moves the current row that setGroupLabel works
    // on.
    setGroupLabel('g');
    showNextGroup();
}

void TableDockWidget::markGroupBad()
{
    setGroupLabel('b');
    showNextGroup();
}

void TableDockWidget::markGroupIgnored()
{
    setGroupLabel('i');
    showNextGroup();
}

bool TableDockWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The tree would take letters for its type-ahead search: the table's
    // keys go to the table first
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        // The cast holds because the event type was checked just above.
        auto* key = static_cast<QKeyEvent*>(event);
        if (handleKey(key->key())) {
            // Training says in the status bar what it did; the label count would hide it
            if (key->key() != Qt::Key_T)
                updateStatus();
            // True ends the event here, so the tree does not also search for a row starting with
            // that letter.
            return true;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}

// Shared by eventFilter and keyPressEvent; the result tells whether the key was one of the
// table's. Just the key code is looked at, so modifier keys make no difference.
bool TableDockWidget::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Delete:
        deleteGroup();
        return true;
    case Qt::Key_T:
        Train();
        return true;
    case Qt::Key_G:
        markGroupGood();
        return true;
    case Qt::Key_B:
        markGroupBad();
        return true;
    default:
        return false;
    }
}

void TableDockWidget::keyPressEvent(QKeyEvent* event)
{
    // For key presses that reach the dock itself. One handled in eventFilter has ended there and
    // does not arrive here, so no key acts twice.
    handleKey(event->key());
    QDockWidget::keyPressEvent(event);
    // Training says in the status bar what it did; the label count would hide it
    if (event->key() != Qt::Key_T)
        updateStatus();
}

void TableDockWidget::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu;
    fillContextMenu(menu);
    // exec returns only after the menu has closed, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

// Filling is kept apart from showing, so a menu can be built without opening it. The actions
// belong to the menu, and their connections end with it.
void TableDockWidget::fillContextMenu(QMenu& menu)
{
    QMenu* analysis = menu.addMenu(tr("Cluster Analysis"));
    connect(analysis->addAction(tr("Cluster Groups by Retention Time")), &QAction::triggered, this,
            &TableDockWidget::clusterGroups);
    connect(analysis->addAction(tr("Collapse All")), &QAction::triggered, view_, &QTreeView::collapseAll);
    connect(analysis->addAction(tr("Expand All")), &QAction::triggered, view_, &QTreeView::expandAll);
    connect(menu.addAction(tr("Copy to Clipboard")), &QAction::triggered, this, &TableDockWidget::setClipboard);
    connect(menu.addAction(tr("Align Groups")), &QAction::triggered, this, &TableDockWidget::align);
    connect(menu.addAction(tr("Find Matching Compound")), &QAction::triggered, this,
            &TableDockWidget::findMatchingCompounds);
    connect(menu.addAction(tr("Compare Sample Sets")), &QAction::triggered, this,
            &TableDockWidget::showCompareSamples);
    connect(menu.addAction(tr("Filter Groups")), &QAction::triggered, this, &TableDockWidget::showFiltersDialog);
    connect(menu.addAction(tr("Delete All Groups")), &QAction::triggered, this, &TableDockWidget::deleteAll);
    connect(menu.addAction(tr("Print PDF Report")), &QAction::triggered, this,
            qOverload<>(&TableDockWidget::printPdfReport));
}

// ---- deleting

void TableDockWidget::deleteGroup()
{
    PeakGroup* group = getSelectedGroup();
    // Nothing is redrawn when no row is current or the model does not remove the group. After a
    // removal the pointer must not be used again.
    if (!group || !model_->removeGroup(group))
        return;
    // The EIC view may still be showing the group that has just gone.
    if (mainwindow_ && mainwindow_->eicWidget)
        mainwindow_->eicWidget->replotForced();
}

void TableDockWidget::deleteAll()
{
    model_->clear();
    if (mainwindow_ && mainwindow_->eicWidget)
        mainwindow_->eicWidget->replotForced();
    if (mainwindow_ && mainwindow_->heatmap) {
        // The heat map is pointed at this table, now empty, before its redraw, even if it was
        // showing another one.
        mainwindow_->heatmap->setTable(this);
        mainwindow_->heatmap->replot();
    }
}

// ---- files

void TableDockWidget::loadPeakTable()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Load Saved Peaks"), startFolder(mainwindow_),
                                                          tr("Peaks List (*.mzPeaks);;All Files(*)"));
    // A cancelled dialog returns an empty name.
    if (!fileName.isEmpty())
        loadPeakTable(fileName);
}

void TableDockWidget::loadPeakTable(QString fileName)
{
    // An empty list to refer to when there is no window; declared before the reader so that it
    // outlives it.
    std::vector<mzSample*> noSamples;
    PeaksFileReader reader(model_->groups(), mainwindow_ ? mainwindow_->samples : noSamples, DB);
    const PeaksFileLoad load = reader.loadPeakTable(fileName);
    // The reader fills the model's list directly, so the rows have to be rebuilt. This is done
    // after a failure as well, because the groups read before a damaged place stay in the table.
    showAllGroups();
    if (!load.opened || !load.complete) {
        std::cerr << "loadPeakTable: " << QFile::encodeName(fileName).constData() << ": "
                  << load.message.toStdString() << " (" << load.groupsAdded << " groups read)" << std::endl;
        // Said after the table's own count, which would hide it
        const QString name = QFileInfo(fileName).fileName();
        const QString text =
            !load.opened ? tr("Could not open %1: %2").arg(name, load.message)
                         : tr("%1 is damaged at line %2: %3; %4 groups read")
                               .arg(name).arg(load.line).arg(load.message).arg(load.groupsAdded);
        if (mainwindow_)
            mainwindow_->setStatusText(text);
    }
}

void TableDockWidget::savePeakTable()
{
    const QString fileName = askSaveFile(tr("Save Peaks to a File"), tr("Peaks List (*.mzPeaks)"), ".mzPeaks");
    if (!fileName.isEmpty())
        savePeakTable(fileName);
}

void TableDockWidget::savePeakTable(QString fileName)
{
    QString error;
    // The leading :: picks the free function; without it the name would mean this class's own
    // methods.
    if (!::savePeakTable(fileName, model_->groups(), &error))
        QMessageBox::warning(this, tr("Error"), error);
}

void TableDockWidget::writePeakTableXML(QXmlStreamWriter& xml)
{
    ::writePeakTableXML(xml, model_->groups());
}

QString TableDockWidget::askSaveFile(const QString& caption, const QString& filter, const QString& suffix)
{
    const QString name = QFileDialog::getSaveFileName(this, caption, startFolder(mainwindow_), filter);
    // Cancelling has to stay recognisable: with the suffix added, an empty name would turn into a
    // file called ".csv".
    if (name.isEmpty())
        return name;
    return withSuffix(name, suffix);
}

namespace {

bool writeReport(const std::vector<mzSample*>& samples, int quantType, const PeakGroupList& groups,
                 const QString& fileName, bool peaks, QString* error)
{
    // Both checks come before a file is opened, so a report that would have no groups or no
    // samples does not touch an existing file of that name.
    if (groups.empty())
        return failWith(error, QObject::tr("Peaks Table is Empty"));
    if (samples.empty())
        return failWith(error, QObject::tr("No samples are loaded"));
    CsvReportWriter writer(samples);
    writer.userQuantType = quantType;
    // The writer takes a plain byte string, so the name is put into the encoding Qt uses for file
    // names on this system.
    const std::string name = QFile::encodeName(fileName).toStdString();
    const bool opened = peaks ? writer.openPeakReport(name) : writer.openGroupReport(name);
    if (!opened)
        return failWith(error, QString::fromStdString(writer.error()));
    for (const auto& group : groups)
        writer.addGroup(group.get());
    // The result of closing counts too: a failure reported only at the end must not pass for a
    // written report.
    if (!writer.closeFiles())
        return failWith(error, QString::fromStdString(writer.error()));
    return true;
}

}  // namespace

bool TableDockWidget::exportGroupsToSpreadsheet(const QString& fileName, QString* error)
{
    // Differs from the peak export just in the flag. Without a window the quantity type is 0, but
    // the empty sample list then stops the report anyway.
    return writeReport(allSamples(), mainwindow_ ? mainwindow_->getUserQuantType() : 0, model_->groups(), fileName,
                       false, error);
}

bool TableDockWidget::exportPeaksToSpreadsheet(const QString& fileName, QString* error)
{
    return writeReport(allSamples(), mainwindow_ ? mainwindow_->getUserQuantType() : 0, model_->groups(), fileName,
                       true, error);
}

void TableDockWidget::askAndExport(bool peaks)
{
    // Asked before the file dialog, so that nobody picks a name for nothing. writeReport checks
    // again for callers that come with a file name.
    if (model_->groups().empty()) {
        QMessageBox::warning(this, tr("Error"), tr("Peaks Table is Empty"));
        return;
    }
    const QString fileName = askSaveFile(tr("Export Peaks Table to .csv File"), tr("CSV File(*.csv)"), ".csv");
    if (fileName.isEmpty())
        return;
    QString error;
    const bool written =
        peaks ? exportPeaksToSpreadsheet(fileName, &error) : exportGroupsToSpreadsheet(fileName, &error);
    if (!written)
        QMessageBox::warning(this, tr("Error"), error);
}

void TableDockWidget::exportGroupsToSpreadsheet()
{
    askAndExport(false);
}

void TableDockWidget::exportPeaksToSpreadsheet()
{
    askAndExport(true);
}

// ---- PDF report

bool TableDockWidget::printPdfReport(const QString& fileName, QString* error)
{
    EicWidget* eic = mainwindow_ ? mainwindow_->eicWidget : nullptr;
    // Each page the EIC view showing the group; without one, the group's name
    const DrawGroupPage draw = [eic](PeakGroup* group, QPainter& painter, const QRect& page) {
        if (eic) {
            // The group has to be set before the view is rendered. The view on screen is the one
            // used, so it shows the last printed group afterwards.
            eic->setPeakGroup(group);
            eic->render(&painter, QRectF(page), eic->viewport()->rect(), Qt::KeepAspectRatio);
        } else {
            // Top centre of the page.
            painter.drawText(page, Qt::AlignTop | Qt::AlignHCenter, groupTagString(group));
        }
    };
    return writeGroupsPdf(fileName, windowTitle(), getGroups(), draw, error);
}

void TableDockWidget::printPdfReport()
{
    const QString name =
        QFileDialog::getSaveFileName(this, tr("Save Group Report a PDF File"), startFolder(mainwindow_), tr("*.pdf"));
    // Tested before the suffix is added, for the same reason as in askSaveFile.
    if (name.isEmpty())
        return;
    QString error;
    if (!printPdfReport(withSuffix(name, QStringLiteral(".pdf")), &error))
        QMessageBox::warning(this, tr("Error"), error);
}

// ---- training

void TableDockWidget::Train()
{
    // Null without a window, so past the next check the window is known to exist.
    Classifier* clsf = mainwindow_ ? mainwindow_->clsf.get() : nullptr;
    if (model_->groups().empty() || !clsf)
        return;
    int good = 0, bad = 0;
    model_->labelCounts(&good, &bad);
    // Both kinds are needed in number: many good groups do not make up for too few bad ones. The
    // model and its scores are untouched at this point.
    if (good < kMinTrainingGroups || bad < kMinTrainingGroups) {
        // The first arg replaces both places of %1, so three calls fill four places.
        const QString text = tr("Training needs at least %1 groups labelled good and %1 labelled bad; "
                                "%2 good and %3 bad are labelled. The model in use is kept.")
                                 .arg(kMinTrainingGroups)
                                 .arg(good)
                                 .arg(bad);
        traindialog_->showTooFewLabels(text);
        if (mainwindow_)
            mainwindow_->setStatusText(text);
        return;
    }
    // The split draws from random_ and moves it on, so training twice on the same labels need not
    // hold out the same groups.
    const TrainingSets sets = splitForTraining(getGroups(), random_);
    // A copy learns, going on from the model in use, which stays until the
    // user takes the new one
    QString why;
    std::unique_ptr<Classifier> candidate = trainCandidate(*clsf, sets.train, &why);
    // The reason goes to the status bar, and the model in use has not been touched.
    if (!candidate) {
        if (mainwindow_)
            mainwindow_->setStatusText(why);
        return;
    }
    // Scored on the held-out groups, not on those it learned from, so the accuracy tells how it
    // does on groups new to it. This overwrites their scores from the model in use.
    std::vector<PeakGroup*> testSet = sets.test;
    candidate->classify(testSet);
    const float accuracy = showAccuracy(testSet);
    // The accuracy is a share between 0 and 1, shown as a percentage with two decimals: 0.875
    // reads 87.50%.
    const QString question =
        tr("The new model scores %1% of the held-out peaks right (%2 good and %3 bad groups labelled). "
           "Replace the model in use with it? Every table is rescored with the model you keep.")
            .arg(QString::number(double(accuracy) * 100, 'f', 2))
            .arg(sets.good)
            .arg(sets.bad);
    // A function set in askReplaceModel_ answers in place of the message box. In the box the
    // default is No, so a stray Enter keeps the model in use.
    const bool replace = askReplaceModel_ ? askReplaceModel_(question)
                                          : QMessageBox::question(this, tr("Replace the Peak Model?"), question,
                                                                  QMessageBox::Yes | QMessageBox::No,
                                                                  QMessageBox::No) == QMessageBox::Yes;
    if (!replace) {
        // The held-out groups were scored by the candidate: score them again
        for (const PeakGroup* group : testSet)
            model_->forgetScores(group);
        // The refresh follows the dropped scores, so the rows no longer show what the candidate
        // gave.
        updateTable();
        if (mainwindow_)
            mainwindow_->setStatusText(tr("The new model (accuracy %1%) was discarded; the model in use is kept")
                                           .arg(QString::number(double(accuracy) * 100, 'f', 2)));
        return;
    }
    // The former classifier is given up here, so clsf must not be used below this line.
    mainwindow_->clsf = std::move(candidate);
    // Must follow the exchange directly: the stored scores still come from the former model.
    classifierChanged();
    if (mainwindow_)
        mainwindow_->setStatusText(tr("The new model (accuracy %1%) is in use")
                                       .arg(QString::number(double(accuracy) * 100, 'f', 2)));
}

float TableDockWidget::showAccuracy(std::vector<PeakGroup*>& groups)
{
    // With no groups, or none that count, the dialog and the status bar keep what they show. Train
    // relies on the returned share for its question.
    if (groups.empty())
        return 0;
    const AccuracyCounts c = countAccuracy(groups);
    std::cerr << "TOTAL=" << c.total << "\n";
    if (c.total == 0)
        return c.accuracy;
    std::cerr << "GC=" << c.good << " BC=" << c.bad << "\n"
              << "TP=" << c.tp << " FN=" << c.fn << "\n"
              << "TN=" << c.tn << " FP=" << c.fp << "\n"
              << "Accuracy=" << c.accuracy << std::endl;
    traindialog_->showCounts(c);
    const QString text = tr("Good Groups=%1 Bad Groups=%2 Accuracy=%3")
                             .arg(c.good)
                             .arg(c.bad)
                             .arg(QString::number(c.accuracy * 100, 'g', 6));
    // Train writes its own message over this one once the user has answered.
    if (mainwindow_)
        mainwindow_->setStatusText(text);
    return c.accuracy;
}

bool TableDockWidget::saveModel(const QString& fileName, QString* error)
{
    Classifier* clsf = mainwindow_ ? mainwindow_->clsf.get() : nullptr;
    if (!clsf)
        return failWith(error, tr("No classifier is loaded"));
    // The groups are handed over along with the classifier, because the features are saved
    // together with the model.
    return saveModelAndFeatures(*clsf, getGroups(), fileName, error);
}

void TableDockWidget::saveModel()
{
    // The name is used just as it was typed or picked; no suffix is added here.
    const QString name = QFileDialog::getSaveFileName(this, tr("Save Classification Model to a File"));
    if (name.isEmpty())
        return;
    QString error;
    if (!saveModel(name, &error))
        QMessageBox::warning(this, tr("Error"), error);
}

// ---- grouping, alignment and views

void TableDockWidget::clusterGroups()
{
    // Without settings the limits keep the defaults of ClusterSettings, apart from ppm, which is 0
    // when there is no window.
    orbel::ClusterSettings limits;
    if (mainwindow_ && mainwindow_->settings) {
        QSettings* s = mainwindow_->settings;
        limits.maxRtDiff = s->value(QStringLiteral("maxRtDiff")).toDouble();
        limits.minSampleCorrelation = s->value(QStringLiteral("minSampleCorrelation")).toDouble();
        limits.minRtCorrelation = s->value(QStringLiteral("minRtCorrelation")).toDouble();
    }
    limits.ppm = mainwindow_ ? float(mainwindow_->userPPM) : 0.0f;
    // Override cursors stack up, so each one set needs its own restore. A return added between the
    // two calls would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Needs the namespace: inside the class the bare name means this method.
    orbel::clusterGroups(model_->groups(), allSamples(), limits);
    QApplication::restoreOverrideCursor();
    // Clustering changes which rows lie beneath which, so the rows are rebuilt and not just
    // refreshed.
    showAllGroups();
}

void TableDockWidget::align()
{
    if (model_->groups().empty())
        return;
    Aligner aligner;
    // The alignment dialog's settings, as the main window's alignment uses them
    if (mainwindow_ && mainwindow_->alignmentDialog) {
        // Without the dialog the aligner keeps its own defaults for both values.
        aligner.maxIterations = mainwindow_->alignmentDialog->maxItterations->value();
        aligner.polynomialDegree = mainwindow_->alignmentDialog->polynomialDegree->value();
    }
    aligner.doAlignment(getGroups());
    // The EIC view still shows the times from before the alignment.
    if (mainwindow_ && mainwindow_->eicWidget)
        mainwindow_->eicWidget->replotForced();
    // Passes the selected group to the main window again, as if it had just been picked.
    showSelectedGroup();
}

void TableDockWidget::setClipboard()
{
    // The group's isotope table, by sample
    if (PeakGroup* group = getSelectedGroup())
        if (mainwindow_)
            mainwindow_->copyIsotopeTable(group);
}

void TableDockWidget::findMatchingCompounds()
{
    if (!mainwindow_)
        return;
    const float ppm = float(mainwindow_->userPPM);
    const float charge = float(mainwindow_->ionizationMode);
    for (const auto& group : model_->groups()) {
        const std::set<Compound*> matches = mainwindow_->findMatchingCompounds(group->meanMz, ppm, charge);
        // At most one name is added however many compounds match, the first of the set: a tag "x"
        // becomes "x |Glucose". The earlier text stays in front.
        if (!matches.empty())
            group->tagString += " |" + (*matches.begin())->name;
        std::cerr << group->meanMz << ' ' << matches.size() << '\n';
    }
    // The tags are written straight into the groups, so the rows are refreshed once after the
    // loop.
    updateTable();
}

void TableDockWidget::showHeatMap()
{
    if (!mainwindow_)
        return;
    if (mainwindow_->heatMapDockWidget)
        mainwindow_->heatMapDockWidget->show();
    if (mainwindow_->heatmap) {
        // The table is set before the redraw, since several tables share the window's one heat
        // map.
        mainwindow_->heatmap->setTable(this);
        mainwindow_->heatmap->replot();
    }
}

void TableDockWidget::showScatterPlot()
{
    if (model_->groups().empty() || !mainwindow_ || !mainwindow_->scatterplot)
        return;
    mainwindow_->scatterplot->show();
    // Set before the comparison starts, because comparisonDone redraws from whichever table the
    // plot holds at that moment.
    mainwindow_->scatterplot->setTable(this);
    showCompareSamples();
}

void TableDockWidget::showGallery()
{
    if (!mainwindow_)
        return;
    if (mainwindow_->galleryDockWidget)
        mainwindow_->galleryDockWidget->show();
    if (mainwindow_->galleryWidget) {
        std::vector<PeakGroup*> groups = getGroups();
        // Cleared first, so that the gallery ends up with this table's groups alone.
        mainwindow_->galleryWidget->clear();
        mainwindow_->galleryWidget->addEicPlots(groups);
    }
}

void TableDockWidget::showCompareSamples()
{
    if (!compareDialog_) {
        // Made at the first use and then kept, so what the user enters is still there the next
        // time. The presets and connections below are made just this once; repeated, each
        // connection would deliver its signal twice.
        compareDialog_ = new CompareSamplesDialog(this);
        // The presets of the scatter plot's comparison
        compareDialog_->minPValue->setValue(1);
        compareDialog_->minIntensity->setValue(0);
        compareDialog_->missingValue->setValue(100);
        compareDialog_->minGoodSamples->setValue(0);
        if (mainwindow_)
            connect(compareDialog_, &CompareSamplesDialog::setProgressBar, mainwindow_, &WindowHub::setProgressBar);
        // The scatter plot draws the outcome of every comparison of this table
        if (mainwindow_ && mainwindow_->scatterplot)
            connect(compareDialog_, &CompareSamplesDialog::compared, mainwindow_->scatterplot,
                    &ScatterPlot::comparisonDone);
    }
    // Done at each call, before the dialog is shown, so that it works on this table.
    compareDialog_->setTable(this);
    compareDialog_->show();
}
