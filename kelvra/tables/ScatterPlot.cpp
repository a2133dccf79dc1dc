#include "ScatterPlot.h"

#include <QGraphicsScene>
#include <QGraphicsView>

#include "MainWindow.h"

ScatterPlot::ScatterPlot(MainWindow* mw) : QDockWidget(mw), mainwindow_(mw)
{
    setObjectName(QStringLiteral("Scatter Plot"));
    setWindowTitle(tr("Scatter Plot"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* view = new QGraphicsView(this);
    view->setScene(new QGraphicsScene(view));
    setWidget(view);
}

void ScatterPlot::showSimilar(PeakGroup*) {}
