/*
 * Fills a tree with items for links, slices, pathways, compounds, peak groups and scans, and
 * reacts when one is selected. Each add or fill method creates an item whose type says what it
 * stands for, and stores the matching object, copy or id under Qt::UserRole in column 0; link
 * items carry just text. A selection change runs showInfo(), which reads type and data back and
 * hands them to the main window or one of its views. An item type and the data stored with it must
 * therefore change in both places together. Deleting a group or compound item goes through
 * unlinkGroup(), which alters the underlying objects as well as the tree.
 */
#include "TreeDockWidget.h"

#include <QDebug>
#include <QKeyEvent>
#include <QTreeWidget>

#include <iostream>

#include "Compound.h"
#include "EicWidget.h"
#include "MainWindow.h"
#include "Pathway.h"
#include "PathwayWidget.h"
#include "PeakGroup.h"
#include "Scan.h"
#include "SpectraWidget.h"
#include "TreeItemType.h"
#include "mzSample.h"
#include "mzSlice.h"

namespace {

// A new item below parent, or at the top of the tree without one
QTreeWidgetItem* newItem(QTreeWidget* tree, QTreeWidgetItem* parent, int type)
{
    return parent ? new QTreeWidgetItem(parent, type) : new QTreeWidgetItem(tree, type);
}

}  // namespace

// The window argument is not used: the dock starts without a parent, and the main window becomes
// its parent when it takes the dock in.
TreeDockWidget::TreeDockWidget(MainWindow*, QString title, int numColumns) : QDockWidget(static_cast<QWidget*>(nullptr))
{
    treeWidget = new QTreeWidget(this);
    treeWidget->setColumnCount(numColumns);
    treeWidget->setObjectName(title);
    treeWidget->setHeaderHidden(true);
    connect(treeWidget, &QTreeWidget::itemSelectionChanged, this, &TreeDockWidget::showInfo);
    setWidget(treeWidget);
    setWindowTitle(title);
    // QMainWindow's saveState() and restoreState() recognise docks by object name, so two docks
    // need different titles, and a changed title no longer matches a layout saved under the old
    // one.
    setObjectName(title);
}

// Null until a MainWindow is the dock's direct parent, so callers have to check the result.
MainWindow* TreeDockWidget::mainWindow() const
{
    return qobject_cast<MainWindow*>(parent());
}

// Runs on each selection change and treats the selected items one after another, so with several
// selected the last one of a kind decides what a view ends up showing. Without a main window
// nothing happens.
void TreeDockWidget::showInfo()
{
    MainWindow* mw = mainWindow();
    if (!mw)
        return;
    for (QTreeWidgetItem* item : treeWidget->selectedItems()) {
        const QVariant data = item->data(0, Qt::UserRole);
        switch (item->type()) {
        case PeakGroupType:
            if (auto* group = data.value<PeakGroup*>())
                mw->setPeakGroup(group);
            break;
        case CompoundType:
            if (auto* compound = data.value<Compound*>())
                mw->setCompoundFocus(compound);
            break;
        case ScanType:
            if (auto* scan = data.value<Scan*>(); scan && mw->spectraWidget)
                mw->spectraWidget->setScan(scan);
            break;
        case SRMType:
            if (mw->eicWidget)
                mw->eicWidget->setSrmId(item->text(0).toStdString());
            break;
        case PathwayType:
            if (mw->pathwayDockWidget)
                mw->pathwayDockWidget->show();
            if (mw->pathwayWidget)
                mw->pathwayWidget->setPathway(data.toString());
            break;
        case mzSliceType: {
            // An item without a stored slice yields a default-constructed one, which is still sent
            // to the view.
            const mzSlice slice = data.canConvert<mzSlice>() ? data.value<mzSlice>() : mzSlice();
            qDebug() << "showInfo() mzSlice: " << QString::fromStdString(slice.srmId);
            if (mw->eicWidget) {
                mw->eicWidget->setMzSlice(slice);
                mw->eicWidget->resetZoom();
            }
            break;
        }
        case mzLinkType: {
            // Links store no object, so the mass is read back from the label with its four
            // decimals: 180.06339 is shown and focused as 180.0634. Text that is not a number
            // converts to 0 and is skipped. The root item has the same type, so selecting it
            // focuses mz1.
            const float mz = item->text(0).toFloat();
            if (mz > 0)
                mw->setMzValue(mz);
            break;
        }
        default:
            std::cerr << "UNKNOWN TYPE=" << data.typeId() << '\n';
        }
    }
}

QTreeWidgetItem* TreeDockWidget::addLink(mzLink* s, QTreeWidgetItem* parent)
{
    if (!s)
        return nullptr;
    QTreeWidgetItem* item = newItem(treeWidget, parent, mzLinkType);
    item->setText(0, QString::number(s->mz2, 'f', 4));
    item->setText(1, QString::number(s->correlation, 'f', 2));
    item->setText(2, QString::fromStdString(s->note));
    return item;
}

// Shows the links below one root labelled with the first link's mz1, which assumes that they share
// it. Their values are copied as text, so the vector may go away after the call. An empty vector
// leaves a cleared tree with its earlier header.
void TreeDockWidget::setInfo(std::vector<mzLink>& links)
{
    clearTree();
    if (links.empty())
        return;
    treeWidget->setHeaderLabels({tr("m/z"), tr("correlation"), tr("note")});
    // Sorting stays off while the rows go in, so the tree is not reordered at each insertion; the
    // sort by correlation follows once at the end.
    treeWidget->setSortingEnabled(false);
    auto* root = new QTreeWidgetItem(treeWidget, mzLinkType);
    root->setText(0, QString::number(links.front().mz1, 'f', 4));
    root->setExpanded(true);
    for (mzLink& link : links)
        addLink(&link, root);
    treeWidget->setSortingEnabled(true);
    treeWidget->sortByColumn(1, Qt::DescendingOrder);
}

void TreeDockWidget::setInfo(std::vector<mzSlice*>& slices)
{
    clearTree();
    treeWidget->setHeaderLabels({tr("Slices")});
    treeWidget->setSortingEnabled(true);
    for (const mzSlice* slice : slices) {
        if (!slice)
            continue;
        auto* item = new QTreeWidgetItem(treeWidget, mzSliceType);
        const QString srmId = QString::fromStdString(slice->srmId);
        item->setText(0, srmId);
        // The item keeps its own copy of the slice, so the caller's slice may be freed later. The
        // compound item below it holds a pointer instead, and that compound must outlive the item.
        item->setData(0, Qt::UserRole, QVariant::fromValue(*slice));
        if (slice->compound) {
            addCompound(slice->compound, item);
            item->setText(0, tr("%1 %2").arg(QString::fromStdString(slice->compound->name), srmId));
        }
    }
}

void TreeDockWidget::setInfo(std::deque<Pathway*>& pathways)
{
    clearTree();
    treeWidget->setHeaderLabels({tr("Pathway")});
    treeWidget->setSortingEnabled(true);
    for (const Pathway* pathway : pathways) {
        if (!pathway)
            continue;
        auto* item = new QTreeWidgetItem(treeWidget, PathwayType);
        const QString id = QString::fromStdString(pathway->id);
        item->setText(0, QString::fromStdString(pathway->name) + QLatin1Char('(') + id + QLatin1Char(')'));
        // Stores the id rather than the pointer, as showInfo() passes a string to setPathway(). A
        // pathway named Glycolysis with id P1 is labelled "Glycolysis(P1)".
        item->setData(0, Qt::UserRole, id);
    }
}

QTreeWidgetItem* TreeDockWidget::addCompound(Compound* c, QTreeWidgetItem* parent)
{
    if (!c)
        return nullptr;
    QTreeWidgetItem* item = newItem(treeWidget, parent, CompoundType);
    item->setText(0, QString::fromStdString(c->name));
    item->setData(0, Qt::UserRole, QVariant::fromValue(c));
    // A mean m/z of 0 is taken as a group that has not been filled, and gets no child item.
    if (c->group.meanMz != 0)
        addPeakGroup(&c->group, item);
    return item;
}

// Adds the group and, by recursion, its whole subtree of children. Items hold the addresses of the
// groups themselves, so the groups must stay in place for as long as the items are used.
QTreeWidgetItem* TreeDockWidget::addPeakGroup(PeakGroup* group, QTreeWidgetItem* parent)
{
    if (!group)
        return nullptr;
    QTreeWidgetItem* item = newItem(treeWidget, parent, PeakGroupType);
    item->setText(0, QString::fromStdString(group->getName()));
    item->setData(0, Qt::UserRole, QVariant::fromValue(group));
    item->setExpanded(true);
    for (PeakGroup& child : group->children)
        addPeakGroup(&child, item);
    return item;
}

// Appends one row without clearing, so a caller that wants a fresh list calls clearTree() first.
// Numbers keep six significant digits: 1234.5678 appears as 1234.57.
void TreeDockWidget::addScanItem(Scan* scan)
{
    if (!scan)
        return;
    auto* item = new QTreeWidgetItem(treeWidget, ScanType);
    item->setText(0, QString::number(scan->precursorMz, 'g', 6));
    item->setData(0, Qt::UserRole, QVariant::fromValue(scan));
    item->setText(1, QString::number(scan->rt, 'g', 6));
    item->setText(2, QString::fromStdString(scan->filterLine));
    if (scan->sample)
        item->setText(3, QString::fromStdString(scan->sample->sampleName));
}

void TreeDockWidget::clearTree()
{
    treeWidget->clear();
}

// Tests just the first column of top-level items, ignoring case; children disappear with a hidden
// parent but are not searched themselves. An empty needle shows the top-level items again.
void TreeDockWidget::filterTree(QString needle)
{
    for (int i = 0; i < treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = treeWidget->topLevelItem(i);
        item->setHidden(!needle.isEmpty() && !item->text(0).contains(needle, Qt::CaseInsensitive));
    }
}

void TreeDockWidget::keyPressEvent(QKeyEvent* event)
{
    QTreeWidgetItem* item = treeWidget->currentItem();
    if (event->key() == Qt::Key_Delete && item && (item->type() == PeakGroupType || item->type() == CompoundType))
        unlinkGroup();
}

// Works on the current item, which need not be the whole selection. A child group is removed from
// its parent group, a top-level group is emptied, and a compound has its group cleared. A group
// without a parent group that sits below another item is left as it is.
void TreeDockWidget::unlinkGroup()
{
    QTreeWidgetItem* item = treeWidget->currentItem();
    if (!item || (item->type() != PeakGroupType && item->type() != CompoundType))
        return;
    MainWindow* mw = mainWindow();
    if (item->type() == PeakGroupType) {
        if (auto* group = item->data(0, Qt::UserRole).value<PeakGroup*>()) {
            if (PeakGroup* parentGroup = group->parent) {
                // The item goes away after the parent group has agreed to drop the child. From
                // here on the code uses parentGroup alone, since the child may no longer exist.
                if (parentGroup->deleteChild(group)) {
                    QTreeWidgetItem* parentItem = item->parent();
                    if (parentItem)
                        parentItem->removeChild(item);
                    delete item;
                    if (mw && mw->eicWidget)
                        mw->eicWidget->setPeakGroup(parentGroup);
                }
            } else if (treeWidget->indexOfTopLevelItem(item) >= 0) {
                item->setHidden(true);
                treeWidget->removeItemWidget(item, 0);
                delete item;
                group->clearPeaks();
                group->deleteChildren();
                // Compares addresses to tell the group stored inside the compound from another
                // group that merely refers to it. The compound pointer is saved first because
                // clear() acts on the group that holds it.
                if (group->compound && &group->compound->group == group) {
                    Compound* compound = group->compound;
                    group->clear();
                    compound->hasGroup = true;
                    std::cerr << "Unlinking compound " << static_cast<const void*>(group) << '\n';
                }
            }
        }
    } else if (auto* compound = item->data(0, Qt::UserRole).value<Compound*>()) {
        compound->group.clear();
        compound->hasGroup = true;
        if (mw)
            mw->setCompoundFocus(compound);
    }
    treeWidget->update();
    if (mw && mw->pathwayWidget)
        mw->pathwayWidget->updateCompoundConcentrations();
}
