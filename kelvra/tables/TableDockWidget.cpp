#include "TableDockWidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "Aligner.h"
#include "AlignmentDialog.h"
#include "Classifier.h"
#include "ClassifierNeuralNet.h"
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
#include "NumericTreeWidgetItem.h"
#include "ParallelFor.h"
#include "PeakGroup.h"
#include "ScatterPlot.h"
#include "TrainDialog.h"

Q_DECLARE_METATYPE(PeakGroup*)

namespace {

constexpr int kColumns = 11;
// Largest good-peak count the filter offers

// Appends the suffix (".csv") unless the name ends with it in any letter case
QString withSuffix(QString name, const QString& suffix)
{
    if (!name.endsWith(suffix, Qt::CaseInsensitive))
        name += suffix;
    return name;
}

// Hands the reason to the caller who asked for it; false, for a failure
bool failWith(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

QString startFolder(const WindowHub* mw)
{
    if (mw && mw->settings && mw->settings->contains(QStringLiteral("lastDir")))
        return mw->settings->value(QStringLiteral("lastDir")).toString();
    return QStringLiteral(".");
}

// A group row that parses its texts once per update instead of at every
// comparison of a sort: the same order as NumericTreeWidgetItem's
class GroupRowItem final : public NumericTreeWidgetItem {
public:
    GroupRowItem() : NumericTreeWidgetItem(0) {}

    void updateKeys()
    {
        for (int column = 0; column < kColumns; ++column)
            key_[column] = text(column).toFloat(&numeric_[column]);
    }

    bool operator<(const QTreeWidgetItem& other) const override
    {
        const QTreeWidget* tree = treeWidget();
        const int column = tree ? tree->sortColumn() : 0;
        const auto* row = dynamic_cast<const GroupRowItem*>(&other);
        if (!row || column < 0 || column >= kColumns || !numeric_[column])
            return NumericTreeWidgetItem::operator<(other);
        // The other side counts as 0 when it is not a number
        return key_[column] < (row->numeric_[column] ? row->key_[column] : 0.0f);
    }

private:
    float key_[kColumns] = {};
    bool numeric_[kColumns] = {};
};

// The texts of a group row, columns 0 to 10
void setRowTexts(GroupRowItem* item, const PeakGroup* group)
{
    item->setText(0, TableDockWidget::groupTagString(group));
    item->setText(1, QString::number(group->meanMz, 'f', 4));
    item->setText(2, QString::number(group->meanRt, 'f', 2));
    item->setText(3, QString::number(group->sampleCount));
    item->setText(4, QString::number(group->goodPeakCount));
    item->setText(5, QString::number(group->maxNoNoiseObs));
    item->setText(6, QString::number(group->maxIntensity, 'g', 2));
    item->setText(7, QString::number(group->maxSignalBaselineRatio, 'f', 0));
    item->setText(8, QString::number(group->maxQuality, 'f', 2));
    if (group->changeFoldRatio >= 0) {
        item->setText(9, QString::number(group->changeFoldRatio, 'f', 3));
        item->setText(10, QString::number(group->changePValue, 'f', 6));
    } else {
        item->setText(9, QString::number(group->changeFoldRatio, 'f', 2));
        item->setText(10, QString::number(group->changePValue, 'e', 4));
    }
    item->updateKeys();
}

void setLabelIcon(QTreeWidgetItem* item, char label)
{
    if (label == 'g')
        item->setIcon(0, QIcon(QStringLiteral(":/images/good.png")));
    else if (label == 'b')
        item->setIcon(0, QIcon(QStringLiteral(":/images/bad.png")));
}

// The groups of the table and their child groups, depth first
void collectWithChildren(PeakGroup* group, std::vector<const PeakGroup*>& out)
{
    out.push_back(group);
    for (PeakGroup& child : group->children)
        collectWithChildren(&child, out);
}

// The one classifier is shared by every table: a new model anywhere makes
// every table's scores stale
std::uint64_t modelGeneration = 1;

}  // namespace

void TableDockWidget::modelReplaced()
{
    ++modelGeneration;
}

TableDockWidget::TableDockWidget(WindowHub* mw, QString title, int)
    : QDockWidget(mw), mainwindow_(mw), random_(std::random_device{}())
{
    setWindowTitle(title);
    setObjectName(title);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setFloating(false);

    treeWidget_ = new QTreeWidget(this);
    treeWidget_->setObjectName(QStringLiteral("PeakTable"));
    treeWidget_->setSortingEnabled(false);
    treeWidget_->setColumnCount(kColumns);
    treeWidget_->setUniformRowHeights(true);
    treeWidget_->installEventFilter(this);
    setWidget(treeWidget_);
    setupPeakTable();

    traindialog_ = new TrainDialog(this);
    connect(traindialog_->saveButton, &QPushButton::clicked, this, qOverload<>(&TableDockWidget::saveModel));
    connect(traindialog_->trainButton, &QPushButton::clicked, this, &TableDockWidget::Train);
    connect(treeWidget_, &QTreeWidget::itemSelectionChanged, this, &TableDockWidget::showSelectedGroup);

    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(title + QStringLiteral(" tools"));
    toolBar->setFloatable(false);
    toolBar->setMovable(false);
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
    auto* spacer = new QWidget();
    spacer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    toolBar->addWidget(spacer);
    addButton("/hide.png", QString(), this, &QWidget::hide);
    setTitleBarWidget(toolBar);

    setupFiltersDialog();
}

TableDockWidget::~TableDockWidget()
{
    // The rows point into the groups: take them down first
    treeWidget_->clear();
}

void TableDockWidget::setupPeakTable()
{
    treeWidget_->setHeaderLabels({tr("ID"), tr("m/z"), tr("rt"), tr("#peaks"), tr("#good"), tr("Max Width"),
                                  tr("Max Intensity"), tr("Max S/N"), tr("Max Quality"), tr("Ratio Change"),
                                  tr("P-value")});
    treeWidget_->setSortingEnabled(true);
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
    for (const char* name : {"PeakQuality", "PeakIntensity", "PeakWidth", "GaussianFit", "PeakAreaFractional",
                             "PeakAreaTop", "S/N Ratio", "GoodPeakCount"})
        sliders_[QLatin1String(name)] = new QHistogramSlider(this);
    // Shown in the order of their names, each under a caption that tells it apart
    for (const auto& [name, slider] : sliders_) {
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
    const int room = screen ? screen->availableGeometry().height() * 4 / 5 : 600;
    filtersDialog_->resize(filtersDialog_->minimumWidth(), std::min(content->sizeHint().height() + 4, room));
    connect(filtersDialog_, &QDialog::finished, this, &TableDockWidget::filterPeakTable);
}

QHistogramSlider* TableDockWidget::slider(const QString& name) const
{
    const auto found = sliders_.find(name);
    return found == sliders_.end() ? nullptr : found->second;
}

QString TableDockWidget::groupTagString(const PeakGroup* group)
{
    if (!group)
        return QString();
    const QString tag = QString::fromStdString(group->tagString);
    QString text = group->compound ? QString::fromStdString(group->compound->name) : tag;
    if (!tag.isEmpty())
        text += QStringLiteral(" | ") + tag;
    if (!group->srmId.empty())
        text += QStringLiteral(" | ") + QString::fromStdString(group->srmId);
    if (text.isEmpty())
        text = QString::number(group->groupId);
    return text;
}

PeakGroup* TableDockWidget::groupOfItem(const QTreeWidgetItem* item)
{
    if (!item)
        return nullptr;
    const QVariant v = item->data(0, Qt::UserRole);
    if (!v.canConvert<PeakGroup*>())
        return nullptr;
    return v.value<PeakGroup*>();
}

bool TableDockWidget::hasPeakGroup(PeakGroup* group)
{
    if (!group)
        return false;
    for (const auto& stored : allgroups) {
        if (stored.get() == group)
            return true;
        if (std::abs(stored->meanMz - group->meanMz) < 1e-5 && std::abs(stored->meanRt - group->meanRt) < 1e-5)
            return true;
    }
    return false;
}

PeakGroup* TableDockWidget::addPeakGroup(PeakGroup* group)
{
    if (!group)
        return nullptr;
    allgroups.push_back(std::make_unique<PeakGroup>(*group));
    PeakGroup* copy = allgroups.back().get();
    // The chromatograms belong to whoever made the group (the view frees its
    // own at the next recompute): the table's copy keeps none of them
    copy->detachEICs();
    copy->groupId = int(allgroups.size());
    return copy;
}

std::vector<PeakGroup*> TableDockWidget::getGroups()
{
    std::vector<PeakGroup*> groups;
    groups.reserve(allgroups.size());
    for (const auto& group : allgroups)
        groups.push_back(group.get());
    return groups;
}

PeakGroup* TableDockWidget::getSelectedGroup()
{
    return groupOfItem(treeWidget_->currentItem());
}

std::vector<mzSample*> TableDockWidget::allSamples() const
{
    if (mainwindow_)
        return mainwindow_->samples;
    return {};
}

// ---- rows

const Classifier* TableDockWidget::scoringClassifier()
{
    const Classifier* clsf = mainwindow_ ? mainwindow_->clsf.get() : nullptr;
    // Scores of another classifier say nothing about this one
    if (clsf && clsf != scoredClassifier_) {
        scoredWith_.clear();
        scoredClassifier_ = clsf;
    }
    return clsf;
}

void TableDockWidget::scoreGroup(PeakGroup* group)
{
    if (!group)
        return;
    const Classifier* clsf = scoringClassifier();
    if (!clsf)
        return;
    auto& generation = scoredWith_[group];
    if (generation == modelGeneration)
        return;
    clsf->classify(group);
    group->updateQuality();
    generation = modelGeneration;
    ++classifyCount_;
}

void TableDockWidget::scoreGroups(const std::vector<PeakGroup*>& groups)
{
    const Classifier* clsf = scoringClassifier();
    if (!clsf)
        return;
    std::vector<const PeakGroup*> all;
    for (PeakGroup* group : groups)
        collectWithChildren(group, all);
    std::vector<PeakGroup*> stale;
    for (const PeakGroup* group : all) {
        auto& generation = scoredWith_[group];
        if (generation != modelGeneration) {
            stale.push_back(const_cast<PeakGroup*>(group));
            generation = modelGeneration;
        }
    }
    // Scoring only reads the model and writes each group's own peaks, so the
    // groups are scored side by side
    const unsigned threads = stale.size() < 256 ? 1u : std::max(1u, std::thread::hardware_concurrency());
    parallelFor(stale.size(), threads, [&](std::size_t i) {
        clsf->classify(stale[i]);
        stale[i]->updateQuality();
    });
    classifyCount_ += stale.size();
}

void TableDockWidget::classifierChanged()
{
    modelReplaced();
    scoreGroups(getGroups());
    updateTable();
}

void TableDockWidget::forgetScores(const PeakGroup* group)
{
    std::vector<const PeakGroup*> gone;
    collectWithChildren(const_cast<PeakGroup*>(group), gone);
    for (const PeakGroup* g : gone)
        scoredWith_.erase(g);
}

bool TableDockWidget::rowPassesFilter(const PeakGroup* group) const
{
    const QHistogramSlider* goodPeaks = slider(QStringLiteral("GoodPeakCount"));
    return !goodPeaks || (group->goodPeakCount >= float(goodPeaks->minBoundValue()) &&
                          group->goodPeakCount <= float(goodPeaks->maxBoundValue()));
}

QTreeWidgetItem* TableDockWidget::makeRow(PeakGroup* group)
{
    if (!group || group->peaks.empty() || group->meanMz <= 0)
        return nullptr;
    auto* item = new GroupRowItem();
    item->setData(0, Qt::UserRole, QVariant::fromValue(group));
    updateItem(item);
    for (PeakGroup& child : group->children)
        if (QTreeWidgetItem* childItem = makeRow(&child))
            item->addChild(childItem);
    return item;
}

void TableDockWidget::updateItem(QTreeWidgetItem* item)
{
    PeakGroup* group = groupOfItem(item);
    auto* row = dynamic_cast<GroupRowItem*>(item);
    if (!group || !row)
        return;
    scoreGroup(group);
    setRowTexts(row, group);

    int good = 0;
    for (const Peak& peak : group->peaks)
        if (peak.quality > 0.5f)
            ++good;
    const int peaks = int(group->peaks.size());
    const int bad = peaks - good;
    if (group->label == 'b' && good > 0)
        item->setBackground(0, QBrush(QColor::fromRgbF(0.8f, 0, 0, float(good) / peaks)));
    else if (group->label == 'g' && bad > 0)
        item->setBackground(0, QBrush(QColor::fromRgbF(0.8f, 0, 0, float(bad) / peaks)));
    else
        item->setBackground(0, QBrush());
    setLabelIcon(item, group->label);

    if (filtersDialog_ && filtersDialog_->isVisible())
        item->setHidden(!rowPassesFilter(group));
}

void TableDockWidget::showAllGroups()
{
    treeWidget_->clear();
    if (allgroups.empty())
        return;
    treeWidget_->setSortingEnabled(false);
    treeWidget_->setUpdatesEnabled(false);

    scoreGroups(getGroups());
    QList<QTreeWidgetItem*> topLevel;
    std::map<int, QTreeWidgetItem*> metaRows;
    for (const auto& stored : allgroups) {
        PeakGroup* group = stored.get();
        QTreeWidgetItem* row = makeRow(group);
        if (!row)
            continue;
        if (group->metaGroupId != 0) {
            QTreeWidgetItem*& meta = metaRows[group->metaGroupId];
            if (!meta) {
                meta = new QTreeWidgetItem(0);
                meta->setText(0, QStringLiteral("MetaGroup ") + QString::number(group->metaGroupId));
                meta->setText(3, QString::number(group->meanRt, 'f', 2));
                topLevel << meta;
            }
            meta->addChild(row);
        } else {
            topLevel << row;
        }
    }
    treeWidget_->addTopLevelItems(topLevel);
    for (const auto& [id, meta] : metaRows)
        meta->setExpanded(true);

    treeWidget_->setSortingEnabled(true);
    treeWidget_->setUpdatesEnabled(true);
    treeWidget_->verticalScrollBar()->setValue(treeWidget_->verticalScrollBar()->maximum());
    updateStatus();
}

void TableDockWidget::updateTable()
{
    // Every group row, nested ones included; sorted once at the end
    const bool sorting = treeWidget_->isSortingEnabled();
    treeWidget_->setSortingEnabled(false);
    treeWidget_->setUpdatesEnabled(false);
    for (QTreeWidgetItemIterator it(treeWidget_); *it; ++it)
        updateItem(*it);
    treeWidget_->setSortingEnabled(sorting);
    treeWidget_->setUpdatesEnabled(true);
    updateStatus();
}

void TableDockWidget::updateStatus()
{
    int good = 0, bad = 0;
    for (const auto& group : allgroups) {
        if (group->label == 'g')
            ++good;
        else if (group->label == 'b')
            ++bad;
    }
    const QString text =
        tr("Group Validation Status: Good=%2 Bad=%3 Total=%1").arg(allgroups.size()).arg(good).arg(bad);
    if (mainwindow_)
        mainwindow_->setStatusText(text);
    setStatusTip(text);
}

void TableDockWidget::filterPeakTable()
{
    const bool filtering = filtersDialog_->isVisible();
    treeWidget_->setUpdatesEnabled(false);
    for (QTreeWidgetItemIterator it(treeWidget_); *it; ++it) {
        const PeakGroup* group = groupOfItem(*it);
        if (group && filtering)
            (*it)->setHidden(!rowPassesFilter(group));
    }
    treeWidget_->setUpdatesEnabled(true);
}

void TableDockWidget::showFiltersDialog()
{
    filtersDialog_->setVisible(!filtersDialog_->isVisible());
    if (filtersDialog_->isVisible()) {
        for (const auto& entry : sliders_)
            entry.second->clearData();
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
        for (const auto& group : allgroups)
            most = std::max(most, group->goodPeakCount);
        std::vector<int> counts(std::size_t(most) + 1, 0);
        for (const auto& group : allgroups)
            if (group->goodPeakCount >= 0)
                ++counts[std::size_t(group->goodPeakCount)];
        for (int i = 0; i <= most; ++i)
            goodPeaks->addDataPoint(QPointF(i, counts[std::size_t(i)]));
        quality->setPrecision(2);
        for (const auto& entry : sliders_)
            entry.second->recalculatePlotBounds();
    }
    filterPeakTable();
}

void TableDockWidget::sortBy(int column)
{
    treeWidget_->sortByColumn(column, Qt::AscendingOrder);
}

// ---- selection and navigation

void TableDockWidget::showSelectedGroup()
{
    const QList<QTreeWidgetItem*> selected = treeWidget_->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.first();
    if (PeakGroup* group = groupOfItem(item)) {
        if (mainwindow_)
            mainwindow_->setPeakGroup(group);
    }
    if (item->childCount() > 0) {
        std::vector<PeakGroup*> members;
        for (int i = 0; i < item->childCount(); ++i)
            if (PeakGroup* g = groupOfItem(item->child(i)))
                members.push_back(g);
        if (!members.empty() && mainwindow_ && mainwindow_->galleryWidget && mainwindow_->galleryWidget->isVisible()) {
            mainwindow_->galleryWidget->clear();
            mainwindow_->galleryWidget->addEicPlots(members);
        }
    }
}

void TableDockWidget::showNextGroup()
{
    QTreeWidgetItem* item = treeWidget_->currentItem();
    if (!item)
        return;
    if (QTreeWidgetItem* next = treeWidget_->itemBelow(item))
        treeWidget_->setCurrentItem(next);
}

void TableDockWidget::showLastGroup()
{
    QTreeWidgetItem* item = treeWidget_->currentItem();
    if (!item)
        return;
    treeWidget_->setCurrentItem(treeWidget_->itemAbove(item));
}

void TableDockWidget::showPeakGroup(int x)
{
    QTreeWidgetItem* item = treeWidget_->itemAt(x, 0);
    PeakGroup* group = groupOfItem(item);
    if (!group)
        return;
    treeWidget_->setCurrentItem(item);
    if (mainwindow_)
        mainwindow_->setPeakGroup(group);
}

// ---- labels, keys and menu

void TableDockWidget::setGroupLabel(char label)
{
    QTreeWidgetItem* item = treeWidget_->currentItem();
    if (PeakGroup* group = groupOfItem(item)) {
        group->label = label;
        updateItem(item);
    }
    updateStatus();
}

void TableDockWidget::markGroupGood()
{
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
    if (watched == treeWidget_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (handleKey(key->key())) {
            // Training says in the status bar what it did; the label count would hide it
            if (key->key() != Qt::Key_T)
                updateStatus();
            return true;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}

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
    menu.exec(event->globalPos());
}

void TableDockWidget::fillContextMenu(QMenu& menu)
{
    QMenu* analysis = menu.addMenu(tr("Cluster Analysis"));
    connect(analysis->addAction(tr("Cluster Groups by Retention Time")), &QAction::triggered, this,
            &TableDockWidget::clusterGroups);
    connect(analysis->addAction(tr("Collapse All")), &QAction::triggered, treeWidget_, &QTreeWidget::collapseAll);
    connect(analysis->addAction(tr("Expand All")), &QAction::triggered, treeWidget_, &QTreeWidget::expandAll);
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
    QTreeWidgetItem* item = treeWidget_->currentItem();
    PeakGroup* group = groupOfItem(item);
    if (!item || !group)
        return;
    if (!group->parent) {
        auto stored = std::find_if(allgroups.begin(), allgroups.end(),
                                   [group](const std::unique_ptr<PeakGroup>& g) { return g.get() == group; });
        if (stored == allgroups.end())
            return;
        forgetScores(group);
        delete item;
        allgroups.erase(stored);
    } else {
        PeakGroup* parent = group->parent;
        forgetScores(group);
        if (parent->children.empty() || !parent->deleteChild(group))
            return;
        delete item;
    }
    treeWidget_->update();
    if (mainwindow_ && mainwindow_->eicWidget)
        mainwindow_->eicWidget->replotForced();
}

void TableDockWidget::deleteAll()
{
    treeWidget_->clear();
    allgroups.clear();
    scoredWith_.clear();
    if (mainwindow_ && mainwindow_->eicWidget)
        mainwindow_->eicWidget->replotForced();
    if (mainwindow_ && mainwindow_->heatmap) {
        mainwindow_->heatmap->setTable(this);
        mainwindow_->heatmap->replot();
    }
}

// ---- files

void TableDockWidget::loadPeakTable()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Load Saved Peaks"), startFolder(mainwindow_),
                                                          tr("Peaks List (*.mzPeaks);;All Files(*)"));
    if (!fileName.isEmpty())
        loadPeakTable(fileName);
}

void TableDockWidget::loadPeakTable(QString fileName)
{
    std::vector<mzSample*> noSamples;
    PeaksFileReader reader(allgroups, mainwindow_ ? mainwindow_->samples : noSamples, DB);
    const PeaksFileLoad load = reader.loadPeakTable(fileName);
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
    if (!::savePeakTable(fileName, allgroups, &error))
        QMessageBox::warning(this, tr("Error"), error);
}

void TableDockWidget::writePeakTableXML(QXmlStreamWriter& xml)
{
    ::writePeakTableXML(xml, allgroups);
}

QString TableDockWidget::askSaveFile(const QString& caption, const QString& filter, const QString& suffix)
{
    const QString name = QFileDialog::getSaveFileName(this, caption, startFolder(mainwindow_), filter);
    if (name.isEmpty())
        return name;
    return withSuffix(name, suffix);
}

namespace {

bool writeReport(const std::vector<mzSample*>& samples, int quantType, const PeakGroupList& groups,
                 const QString& fileName, bool peaks, QString* error)
{
    if (groups.empty())
        return failWith(error, QObject::tr("Peaks Table is Empty"));
    if (samples.empty())
        return failWith(error, QObject::tr("No samples are loaded"));
    CsvReportWriter writer(samples);
    writer.userQuantType = quantType;
    const std::string name = QFile::encodeName(fileName).toStdString();
    const bool opened = peaks ? writer.openPeakReport(name) : writer.openGroupReport(name);
    if (!opened)
        return failWith(error, QString::fromStdString(writer.error()));
    for (const auto& group : groups)
        writer.addGroup(group.get());
    if (!writer.closeFiles())
        return failWith(error, QString::fromStdString(writer.error()));
    return true;
}

}  // namespace

bool TableDockWidget::exportGroupsToSpreadsheet(const QString& fileName, QString* error)
{
    return writeReport(allSamples(), mainwindow_ ? mainwindow_->getUserQuantType() : 0, allgroups, fileName, false,
                       error);
}

bool TableDockWidget::exportPeaksToSpreadsheet(const QString& fileName, QString* error)
{
    return writeReport(allSamples(), mainwindow_ ? mainwindow_->getUserQuantType() : 0, allgroups, fileName, true,
                       error);
}

void TableDockWidget::askAndExport(bool peaks)
{
    if (allgroups.empty()) {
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
    if (allgroups.empty())
        return failWith(error, tr("Peaks Table is Empty"));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failWith(error, tr("failed to open file, is it writable?") + QStringLiteral(" ") + file.errorString());
    {
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("ORBEL"));
        pdf.setTitle(windowTitle());
        pdf.setResolution(96);
        pdf.setPageOrientation(QPageLayout::Landscape);
        QPainter painter;
        if (!painter.begin(&pdf))
            return failWith(error, tr("failed to open file, is it writable?"));
        EicWidget* eic = mainwindow_ ? mainwindow_->eicWidget : nullptr;
        bool first = true;
        for (const auto& group : allgroups) {
            if (!first && !pdf.newPage()) {
                painter.end();
                return failWith(error, tr("failed in flushing page to disk, disk full?"));
            }
            first = false;
            const QRect page = painter.viewport();
            if (eic) {
                eic->setPeakGroup(group.get());
                eic->render(&painter, QRectF(page), eic->viewport()->rect(), Qt::KeepAspectRatio);
            } else {
                painter.drawText(page, Qt::AlignTop | Qt::AlignHCenter, groupTagString(group.get()));
            }
        }
        painter.end();
    }
    if (!file.commit())
        return failWith(error,
                        tr("failed in flushing page to disk, disk full?") + QStringLiteral(" ") + file.errorString());
    return true;
}

void TableDockWidget::printPdfReport()
{
    const QString name =
        QFileDialog::getSaveFileName(this, tr("Save Group Report a PDF File"), startFolder(mainwindow_), tr("*.pdf"));
    if (name.isEmpty())
        return;
    QString error;
    if (!printPdfReport(withSuffix(name, QStringLiteral(".pdf")), &error))
        QMessageBox::warning(this, tr("Error"), error);
}

// ---- training

void TableDockWidget::Train()
{
    Classifier* clsf = mainwindow_ ? mainwindow_->clsf.get() : nullptr;
    if (allgroups.empty() || !clsf)
        return;
    std::vector<PeakGroup*> good, bad;
    for (const auto& group : allgroups) {
        if (group->label == 'g')
            good.push_back(group.get());
        else if (group->label == 'b')
            bad.push_back(group.get());
    }
    if (good.size() < std::size_t(kMinTrainingGroups) || bad.size() < std::size_t(kMinTrainingGroups)) {
        // Half of each label is held out to judge the new model: with fewer
        // there is nothing to judge it by
        const QString text = tr("Training needs at least %1 groups labelled good and %1 labelled bad; "
                                "%2 good and %3 bad are labelled. The model in use is kept.")
                                 .arg(kMinTrainingGroups)
                                 .arg(good.size())
                                 .arg(bad.size());
        traindialog_->accuracy->setText(tr("too few labels"));
        for (QLabel* count : {traindialog_->FN, traindialog_->FP, traindialog_->TN, traindialog_->TP})
            count->setText(QStringLiteral("-"));
        traindialog_->setToolTip(text);
        traindialog_->show();
        if (mainwindow_)
            mainwindow_->setStatusText(text);
        return;
    }
    std::shuffle(good.begin(), good.end(), random_);
    std::shuffle(bad.begin(), bad.end(), random_);
    std::vector<PeakGroup*> trainSet, testSet;
    for (const std::vector<PeakGroup*>* list : {&good, &bad})
        for (std::size_t i = 0; i < list->size(); ++i)
            (i % 2 == 0 ? trainSet : testSet).push_back((*list)[i]);
    // The classifier learns one example after the other: mixed, it does not
    // end up leaning towards whichever label came last
    std::shuffle(trainSet.begin(), trainSet.end(), random_);

    // A copy learns, going on from the model in use, which stays until the
    // user takes the new one
    auto candidate = std::make_unique<ClassifierNeuralNet>();
    if (clsf->hasModel()) {
        QTemporaryDir dir;
        const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("current.model"))).toStdString();
        if (!dir.isValid() || !clsf->saveModel(path) || !candidate->loadModel(path)) {
            if (mainwindow_)
                mainwindow_->setStatusText(tr("Training stopped: the model in use could not be copied"));
            return;
        }
    }
    candidate->train(trainSet);
    candidate->classify(testSet);
    const float accuracy = showAccuracy(testSet);
    const QString question =
        tr("The new model scores %1% of the held-out peaks right (%2 good and %3 bad groups labelled). "
           "Replace the model in use with it? Every table is rescored with the model you keep.")
            .arg(QString::number(double(accuracy) * 100, 'f', 2))
            .arg(good.size())
            .arg(bad.size());
    const bool replace = askReplaceModel_ ? askReplaceModel_(question)
                                          : QMessageBox::question(this, tr("Replace the Peak Model?"), question,
                                                                  QMessageBox::Yes | QMessageBox::No,
                                                                  QMessageBox::No) == QMessageBox::Yes;
    if (!replace) {
        // The held-out groups were scored by the candidate: score them again
        for (const PeakGroup* group : testSet)
            forgetScores(group);
        scoreGroups(testSet);
        updateTable();
        if (mainwindow_)
            mainwindow_->setStatusText(tr("The new model (accuracy %1%) was discarded; the model in use is kept")
                                           .arg(QString::number(double(accuracy) * 100, 'f', 2)));
        return;
    }
    mainwindow_->clsf = std::move(candidate);
    classifierChanged();
    if (mainwindow_)
        mainwindow_->setStatusText(tr("The new model (accuracy %1%) is in use")
                                       .arg(QString::number(double(accuracy) * 100, 'f', 2)));
}

float TableDockWidget::showAccuracy(std::vector<PeakGroup*>& groups)
{
    if (groups.empty())
        return 0;
    int total = 0, goodCount = 0, badCount = 0, tp = 0, fn = 0, tn = 0, fp = 0;
    for (const PeakGroup* group : groups) {
        if (group->label != 'g' && group->label != 'b')
            continue;
        for (const Peak& peak : group->peaks) {
            ++total;
            // A peak without its own label is judged by its group's
            const char label = (peak.label == 'g' || peak.label == 'b') ? peak.label : group->label;
            if (label == 'g') {
                ++goodCount;
                if (peak.quality > 0.5f)
                    ++tp;
                else if (peak.quality < 0.5f)
                    ++fn;
            } else {
                ++badCount;
                if (peak.quality < 0.5f)
                    ++tn;
                else if (peak.quality > 0.5f)
                    ++fp;
            }
        }
    }
    const float accuracy = total > 0 ? 1.0f - float(fn + fp) / float(total) : 0.0f;
    std::cerr << "TOTAL=" << total << "\n";
    if (total == 0)
        return accuracy;
    std::cerr << "GC=" << goodCount << " BC=" << badCount << "\n"
              << "TP=" << tp << " FN=" << fn << "\n"
              << "TN=" << tn << " FP=" << fp << "\n"
              << "Accuracy=" << accuracy << std::endl;
    traindialog_->FN->setText(QString::number(fn));
    traindialog_->FP->setText(QString::number(fp));
    traindialog_->TN->setText(QString::number(tn));
    traindialog_->TP->setText(QString::number(tp));
    traindialog_->accuracy->setText(QString::number(accuracy * 100, 'f', 2));
    traindialog_->show();
    const QString text = tr("Good Groups=%1 Bad Groups=%2 Accuracy=%3")
                             .arg(goodCount)
                             .arg(badCount)
                             .arg(QString::number(accuracy * 100, 'g', 6));
    if (mainwindow_)
        mainwindow_->setStatusText(text);
    return accuracy;
}

bool TableDockWidget::saveModel(const QString& fileName, QString* error)
{
    Classifier* clsf = mainwindow_ ? mainwindow_->clsf.get() : nullptr;
    if (!clsf)
        return failWith(error, tr("No classifier is loaded"));
    const QString modelFile = withSuffix(fileName, QStringLiteral(".model"));
    if (!clsf->saveModel(QFile::encodeName(modelFile).toStdString()))
        return failWith(error, tr("Could not write the model to %1").arg(modelFile));
    std::vector<PeakGroup*> labelled;
    for (const auto& group : allgroups)
        if (group->label == 'g' || group->label == 'b')
            labelled.push_back(group.get());
    const QString featuresFile = modelFile + QStringLiteral(".csv");
    if (!clsf->saveFeatures(labelled, QFile::encodeName(featuresFile).toStdString()))
        return failWith(error, tr("Could not write the features to %1").arg(featuresFile));
    return true;
}

void TableDockWidget::saveModel()
{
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
    orbel::ClusterSettings limits;
    if (mainwindow_ && mainwindow_->settings) {
        QSettings* s = mainwindow_->settings;
        limits.maxRtDiff = s->value(QStringLiteral("maxRtDiff")).toDouble();
        limits.minSampleCorrelation = s->value(QStringLiteral("minSampleCorrelation")).toDouble();
        limits.minRtCorrelation = s->value(QStringLiteral("minRtCorrelation")).toDouble();
    }
    limits.ppm = mainwindow_ ? float(mainwindow_->userPPM) : 0.0f;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    orbel::clusterGroups(allgroups, allSamples(), limits);
    QApplication::restoreOverrideCursor();
    showAllGroups();
}

void TableDockWidget::align()
{
    if (allgroups.empty())
        return;
    Aligner aligner;
    // The alignment dialog's settings, as the main window's alignment uses them
    if (mainwindow_ && mainwindow_->alignmentDialog) {
        aligner.maxIterations = mainwindow_->alignmentDialog->maxItterations->value();
        aligner.polynomialDegree = mainwindow_->alignmentDialog->polynomialDegree->value();
    }
    aligner.doAlignment(getGroups());
    if (mainwindow_ && mainwindow_->eicWidget)
        mainwindow_->eicWidget->replotForced();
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
    for (const auto& group : allgroups) {
        const std::set<Compound*> matches = mainwindow_->findMatchingCompounds(group->meanMz, ppm, charge);
        if (!matches.empty())
            group->tagString += " |" + (*matches.begin())->name;
        std::cerr << group->meanMz << ' ' << matches.size() << '\n';
    }
    updateTable();
}

void TableDockWidget::showHeatMap()
{
    if (!mainwindow_)
        return;
    if (mainwindow_->heatMapDockWidget)
        mainwindow_->heatMapDockWidget->show();
    if (mainwindow_->heatmap) {
        mainwindow_->heatmap->setTable(this);
        mainwindow_->heatmap->replot();
    }
}

void TableDockWidget::showScatterPlot()
{
    if (allgroups.empty() || !mainwindow_ || !mainwindow_->scatterplot)
        return;
    mainwindow_->scatterplot->show();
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
        mainwindow_->galleryWidget->clear();
        mainwindow_->galleryWidget->addEicPlots(groups);
    }
}

void TableDockWidget::showCompareSamples()
{
    if (!compareDialog_) {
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
    compareDialog_->setTable(this);
    compareDialog_->show();
}
