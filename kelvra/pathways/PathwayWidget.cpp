#include "PathwayWidget.h"

#include <QSettings>

#include "Database.h"
#include "MainWindow.h"
#include "Pathway.h"
#include "WorkbenchSettings.h"

PathwayWidget::PathwayWidget(MainWindow* mw) : mainwindow_(mw)
{
    setParent(mw);
    setObjectName(QStringLiteral("PathwayWidget"));
    setAcceptDrops(true);
    nodeSizeNormalization = FixedSize;
    if (mw && mw->settings)
        setPathway(orbel::settingString(*mw->settings, QStringLiteral("pathwayId")));
}

bool PathwayWidget::setPathway(QString pathwayId)
{
    if (pathwayId.isEmpty())
        return false;
    if (pathwayId == pathwayId_)
        return true;
    clear();
    pathwayId_ = pathwayId;
    const std::string id = pathwayId.toStdString();
    for (const Pathway* pathway : DB.pathwaysDB) {
        if (pathway && pathway->id == id) {
            emit titleChanged(QString::fromStdString(pathway->name));
            break;
        }
    }
    if (mainwindow_ && mainwindow_->settings)
        mainwindow_->settings->setValue(QStringLiteral("pathwayId"), pathwayId);
    return true;
}

void PathwayWidget::recalculateConcentrations() {}

void PathwayWidget::updateCompoundConcentrations()
{
    scene()->update();
}

bool PathwayWidget::saveLayout()
{
    return false;
}

void PathwayWidget::loadModelFile() {}

void PathwayWidget::showSample(int) {}
