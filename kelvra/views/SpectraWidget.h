#pragma once

// The spectrum view: the sticks of one scan, with the scan shown before it
// kept as the previous one.

#include <QGraphicsView>
#include <QList>

#include <vector>

#include "mzLink.h"

class MainWindow;
class Peak;
class Scan;

class SpectraWidget : public QGraphicsView {
    Q_OBJECT

public:
    explicit SpectraWidget(MainWindow* mw);

    Scan* currentScan() const { return _currentScan; }
    Scan* lastScan() const { return _lastScan; }
    float minMz() const { return _minX; }
    float maxMz() const { return _maxX; }

    // Links from mz to the m/z values present in the scan within ppm
    std::vector<mzLink> findLinks(float centerMz, Scan* scan, float ppm, int ionizationMode);

public slots:
    void setScan(Scan* scan);
    void setScan(Scan* scan, float mzmin, float mzmax);
    void setScan(Peak* peak);
    void overlaySpectra(QList<double> mzs, QList<double> intensities);
    void replot();

private:
    void findBounds(float mzmin, float mzmax);
    void drawScan();

    MainWindow* mainwindow = nullptr;
    Scan* _currentScan = nullptr;
    Scan* _lastScan = nullptr;
    float _minX = 0, _maxX = 0;
    float _minY = 0, _maxY = 0;
};
