#include "TableDockWidget.h"

#include <QTreeWidget>

#include <cmath>

#include "Compound.h"
#include "Database.h"
#include "MainWindow.h"
#include "PeakGroup.h"

TableDockWidget::TableDockWidget(MainWindow* mw, QString title, int) : QDockWidget(mw), mainwindow_(mw)
{
    setWindowTitle(title);
    setObjectName(title);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setFloating(false);
    treeWidget_ = new QTreeWidget(this);
    treeWidget_->setObjectName(QStringLiteral("PeakTable"));
    treeWidget_->setHeaderLabels({tr("ID"), tr("m/z"), tr("rt"), tr("Compound")});
    setWidget(treeWidget_);
}

TableDockWidget::~TableDockWidget() = default;

bool TableDockWidget::hasPeakGroup(PeakGroup* group)
{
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

void TableDockWidget::loadPeakTable(QString fileName)
{
    std::vector<mzSample*> noSamples;
    PeaksFileReader reader(allgroups, mainwindow_ ? mainwindow_->samples : noSamples, DB);
    reader.loadPeakTable(fileName);
    showAllGroups();
}

void TableDockWidget::showAllGroups()
{
    treeWidget_->clear();
    for (const auto& group : allgroups) {
        auto* item = new QTreeWidgetItem(treeWidget_);
        item->setData(0, Qt::UserRole, QVariant::fromValue(group.get()));
    }
    updateTable();
}

void TableDockWidget::updateTable()
{
    const int rows = treeWidget_->topLevelItemCount();
    for (int i = 0; i < rows && i < int(allgroups.size()); ++i) {
        QTreeWidgetItem* item = treeWidget_->topLevelItem(i);
        const PeakGroup* group = allgroups[std::size_t(i)].get();
        item->setText(0, QString::number(group->groupId));
        item->setText(1, QString::number(group->meanMz, 'f', 4));
        item->setText(2, QString::number(group->meanRt, 'f', 2));
        item->setText(3, group->compound ? QString::fromStdString(group->compound->name) : QString());
    }
}

void TableDockWidget::Train() {}
