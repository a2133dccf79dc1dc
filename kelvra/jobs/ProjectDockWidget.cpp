/*
 * Shows the loaded samples as a checkable list inside a dock; the list is rebuilt from the main
 * window's samples on each update and holds no sample pointers of its own.
 */
#include "ProjectDockWidget.h"

#include <QTreeWidget>

#include <algorithm>

#include "MainWindow.h"
#include "mzSample.h"

ProjectDockWidget::ProjectDockWidget(MainWindow* mw) : QDockWidget(mw), mainwindow_(mw)
{
    setObjectName(QStringLiteral("Samples"));
    setWindowTitle(tr("Samples"));
    setFloating(false);
    treeWidget_ = new QTreeWidget(this);
    treeWidget_->setObjectName(QStringLiteral("Samples"));
    treeWidget_->setColumnCount(3);
    treeWidget_->setHeaderHidden(true);
    setWidget(treeWidget_);
}

void ProjectDockWidget::loadProject(QString) {}

void ProjectDockWidget::saveProject() {}

void ProjectDockWidget::updateSampleList()
{
    treeWidget_->clear();
    if (!mainwindow_)
        return;
    // Sorting a copy leaves the main window's own order untouched; the stable sort keeps samples
    // that compare equal in their loaded order.
    std::vector<mzSample*> samples = mainwindow_->samples;
    std::stable_sort(samples.begin(), samples.end(), mzSample::compSampleOrder);
    for (mzSample* sample : samples) {
        auto* item = new QTreeWidgetItem(treeWidget_);
        item->setText(0, QString::fromStdString(sample->sampleName));
        item->setCheckState(0, sample->isSelected ? Qt::Checked : Qt::Unchecked);
    }
}
