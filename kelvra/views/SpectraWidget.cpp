#include "SpectraWidget.h"

#include <QGraphicsScene>

#include <algorithm>
#include <iostream>

#include "MainWindow.h"
#include "Peak.h"
#include "Scan.h"
#include "ScanSearch.h"
#include "mzSample.h"

SpectraWidget::SpectraWidget(MainWindow* mw) : QGraphicsView(static_cast<QWidget*>(nullptr)), mainwindow(mw)
{
    setObjectName(QStringLiteral("SpectraWidget"));
    auto* scene = new QGraphicsScene(this);
    scene->setSceneRect(0, 0, 600, 200);
    setScene(scene);
    setRenderHint(QPainter::Antialiasing);
}

std::vector<mzLink> SpectraWidget::findLinks(float, Scan*, float, int)
{
    return {};
}

void SpectraWidget::setScan(Scan* scan)
{
    if (!scan)
        return;
    std::cerr << "SpectraWidget::setScan(scan) " << std::endl;
    _lastScan = _currentScan;
    _currentScan = scan;
    findBounds(0, 0);
    drawScan();
}

void SpectraWidget::setScan(Scan* scan, float mzmin, float mzmax)
{
    if (!scan)
        return;
    _lastScan = _currentScan;
    _currentScan = scan;
    findBounds(mzmin, mzmax);
    drawScan();
}

void SpectraWidget::setScan(Peak* peak)
{
    Scan* scan = orbel::apexScan(peak);
    if (!scan)
        return;
    setScan(scan, peak->peakMz - 2, peak->peakMz + 4);
}

void SpectraWidget::overlaySpectra(QList<double>, QList<double>) {}

void SpectraWidget::replot()
{
    drawScan();
}

void SpectraWidget::findBounds(float mzmin, float mzmax)
{
    const Scan* scan = _currentScan;
    if (mzmin < mzmax) {
        _minX = mzmin;
        _maxX = mzmax;
    } else if (!scan->mz.empty()) {
        _minX = scan->mz.front();
        _maxX = scan->mz.back();
    }
    _minY = 0;
    _maxY = 1;
    for (std::size_t i = 0; i < scan->mz.size(); ++i)
        if (scan->mz[i] >= _minX && scan->mz[i] <= _maxX)
            _maxY = std::max(_maxY, scan->intensity[i]);
}

void SpectraWidget::drawScan()
{
    scene()->clear();
    const Scan* scan = _currentScan;
    if (!scan || _maxX <= _minX)
        return;
    const QRectF area = scene()->sceneRect().adjusted(10, 10, -10, -10);
    for (std::size_t i = 0; i < scan->mz.size(); ++i) {
        if (scan->mz[i] < _minX || scan->mz[i] > _maxX)
            continue;
        const qreal x = area.left() + (scan->mz[i] - _minX) / (_maxX - _minX) * area.width();
        const qreal y = area.bottom() - scan->intensity[i] / _maxY * area.height();
        scene()->addLine(x, area.bottom(), x, y, QPen(Qt::black));
    }
}
