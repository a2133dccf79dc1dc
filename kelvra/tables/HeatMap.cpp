#include "HeatMap.h"

#include <QGraphicsScene>

#include "MainWindow.h"

HeatMap::HeatMap(MainWindow* mw) : QGraphicsView(static_cast<QWidget*>(nullptr)), mainwindow_(mw)
{
    setObjectName(QStringLiteral("Heatmap"));
    setScene(new QGraphicsScene(this));
}

void HeatMap::replot()
{
    scene()->clear();
}
