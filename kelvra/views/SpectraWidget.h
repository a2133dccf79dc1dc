#pragma once

// The spectrum view: the sticks of one scan over an m/z and an intensity
// axis, the strongest labelled, the focused m/z in red, with zoom, stepping
// through the scans of a sample, an overlay of a second stick list, the m/z
// difference and intensity ratio to a reference stick, and the links
// (isotopes, charge states, adducts, fragments, parents) of an m/z in a scan.

#include <QGraphicsView>
#include <QList>
#include <QPointF>
#include <QString>

#include <vector>

#include "mzLink.h"

class WindowHub;
class Peak;
class Scan;
class mzSample;
class QGraphicsItem;
class QGraphicsLineItem;
class QGraphicsTextItem;

class SpectraWidget : public QGraphicsView {
    Q_OBJECT

public:
    explicit SpectraWidget(WindowHub* mw);
    ~SpectraWidget() override;

    Scan* currentScan() const { return _currentScan; }
    Scan* lastScan() const { return _lastScan; }
    float minMz() const { return _minX; }
    float maxMz() const { return _maxX; }
    float minIntensity() const { return _minY; }
    float maxIntensity() const { return _maxY; }
    QPointF focusCoord() const { return _focusCoord; }
    QPointF nearestCoord() const { return _nearestCoord; }
    QGraphicsTextItem* mzLabel() const { return _mzLabel; }
    QGraphicsTextItem* ratioLabel() const { return _ratioLabel; }
    QGraphicsLineItem* pointerLine() const { return _pointerLine; }
    QGraphicsLineItem* focusDiffLine() const { return _focusDiffLine; }
    // Every item made by the last redraw (sticks, labels, axes, overlay)
    const std::vector<QGraphicsItem*>& drawnItems() const { return _items; }

    // Links from centerMz to the m/z values present in the scan within ppm
    static std::vector<mzLink> findLinks(float centerMz, Scan* scan, float ppm, int ionizationMode);

    // Index of the scan point nearest to the view position p, or -1
    int findNearestCentroid(QPointF p);
    // The blue pointer line and label, the red line and ratio to the reference point
    void showMzDifference(float mz1, float intensity1, float mz2, float intensity2);
    // A text item at the position of (mz, intensity)
    void addLabel(QString text, float mz, float intensity);

public slots:
    void setScan(Scan* scan);
    void setScan(Scan* scan, float mzmin, float mzmax);
    void setScan(Peak* peak);
    void setScan(mzSample* sample, int scanNum);
    void setMzFocus(float mz);
    void setMzFocus(Peak* peak);
    void showScan(int increment);
    void gotoScan();
    void showNextScan();
    void showLastScan();
    void replot();
    void spectraToClipboard();
    void overlaySpectra(QList<double> mzs, QList<double> intensities);
    void resetZoom();
    void zoomIn();
    void zoomOut();

protected:
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void findBounds(bool checkX, bool checkY);
    void showSpectra();
    void addAxes();
    void setTitle(QString title);
    void makeCurrent(Scan* scan);
    void hideDifference();
    float toX(float mz) const;
    float toY(float intensity) const;
    float mzAt(float x) const;
    float intensityAt(float y) const;

    WindowHub* mainwindow = nullptr;
    Scan* _currentScan = nullptr;
    Scan* _lastScan = nullptr;
    bool _showXAxis = true;
    bool _showYAxis = true;
    float _minX = 0, _maxX = 0;
    float _minY = 0, _maxY = 0;
    QPointF _mouseStartPos;
    QPointF _mouseEndPos;
    QPointF _focusCoord;
    QPointF _nearestCoord;
    QGraphicsTextItem* _mzLabel = nullptr;
    QGraphicsTextItem* _ratioLabel = nullptr;
    QGraphicsLineItem* _pointerLine = nullptr;
    QGraphicsLineItem* _focusDiffLine = nullptr;
    std::vector<QGraphicsItem*> _items;
};
