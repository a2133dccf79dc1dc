#include "TreeDockWidget.h"

#include <QTreeWidget>

#include "Compound.h"
#include "MainWindow.h"
#include "Pathway.h"
#include "Scan.h"
#include "TreeItemType.h"
#include "mzSlice.h"

TreeDockWidget::TreeDockWidget(MainWindow*, QString title, int numColumns) : QDockWidget(static_cast<QWidget*>(nullptr))
{
    treeWidget = new QTreeWidget(this);
    treeWidget->setColumnCount(numColumns);
    treeWidget->setObjectName(title);
    treeWidget->setHeaderHidden(true);
    connect(treeWidget, &QTreeWidget::itemSelectionChanged, this, &TreeDockWidget::showInfo);
    setWidget(treeWidget);
    setWindowTitle(title);
    setObjectName(title);
}

void TreeDockWidget::showInfo() {}

void TreeDockWidget::setInfo(std::vector<mzLink>& links)
{
    clearTree();
    for (const mzLink& link : links) {
        auto* item = new QTreeWidgetItem(treeWidget, mzLinkType);
        item->setText(0, QString::number(link.mz2, 'f', 4));
        item->setText(1, QString::fromStdString(link.note));
    }
}

void TreeDockWidget::setInfo(std::vector<mzSlice*>& slices)
{
    clearTree();
    for (const mzSlice* slice : slices) {
        if (!slice)
            continue;
        auto* item = new QTreeWidgetItem(treeWidget, mzSliceType);
        QString text = QString::fromStdString(slice->srmId);
        if (slice->compound)
            text = QString::fromStdString(slice->compound->name) + QLatin1Char(' ') + text;
        item->setText(0, text);
        item->setData(0, Qt::UserRole, QVariant::fromValue(*slice));
    }
}

void TreeDockWidget::setInfo(std::deque<Pathway*>& pathways)
{
    clearTree();
    for (const Pathway* pathway : pathways) {
        if (!pathway)
            continue;
        auto* item = new QTreeWidgetItem(treeWidget, PathwayType);
        item->setText(0, QString::fromStdString(pathway->name));
        item->setText(1, QString::fromStdString(pathway->id));
        item->setData(0, Qt::UserRole, QString::fromStdString(pathway->id));
    }
}

void TreeDockWidget::addScanItem(Scan* scan)
{
    if (!scan)
        return;
    auto* item = new QTreeWidgetItem(treeWidget, ScanType);
    item->setText(0, QString::number(scan->precursorMz, 'f', 4));
    item->setData(0, Qt::UserRole, QVariant::fromValue(scan));
}

void TreeDockWidget::clearTree()
{
    treeWidget->clear();
}

void TreeDockWidget::filterTree(QString needle)
{
    for (int i = 0; i < treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = treeWidget->topLevelItem(i);
        bool match = needle.isEmpty();
        for (int column = 0; !match && column < item->columnCount(); ++column)
            match = item->text(column).contains(needle, Qt::CaseInsensitive);
        item->setHidden(!match);
    }
}
