#pragma once

// A dock for two-dimensional data plots: a view on a PlotScene with linear
// or logarithmic axes, mouse zoom with a history, Shift-drag selection of the
// items that carry a peak group, axis titles and a PDF export. Derived plots
// set the scene's data ranges, override draw() and place their items with the
// scene's coordinate mapping.

#include <QDockWidget>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class Note;
class Peak;
class PeakGroup;
class Scan;
class QGraphicsLineItem;
class QGraphicsRectItem;
class QGraphicsTextItem;
class QGraphicsView;
class QMenu;
class QToolBar;

class PlotScene : public QGraphicsScene {
    Q_OBJECT

public:
    explicit PlotScene(QObject* parent = nullptr);
    ~PlotScene() override;

    QPointF pressPos;
    QPointF releasePos;
    QRectF plotDim;
    bool logX = false;
    bool logY = false;
    QPointF xDim, yDim;          // full data ranges (min, max)
    QPointF zoomXDim, zoomYDim;  // ranges shown (min, max)
    // Kept across plots: the scene's own items are cleared around them, and
    // they go with the scene object (each line with its note, a child item)
    std::unique_ptr<QGraphicsRectItem> selectionRect;
    std::unique_ptr<QGraphicsLineItem> vLine;
    std::unique_ptr<QGraphicsLineItem> hLine;
    std::unique_ptr<QGraphicsTextItem> yLabel;
    std::unique_ptr<QGraphicsTextItem> xLabel;
    Note* hLineNote = nullptr;  // child item of hLine
    Note* vLineNote = nullptr;  // child item of vLine
    bool mousePressed = false;
    bool mouseReleased = true;

    // Data to scene coordinates (the y axis points up) and back
    QPointF toSceneCoordinates(float x, float y) const;
    QPointF toPlotCoordinates(float x, float y) const;
    void setXLabel(QString html);
    void setYLabel(QString html);
    // Takes the kept items out of the scene, then deletes every other item
    void clearPlot();

signals:
    void zoomArea(QPointF from, QPointF to);
    void selectArea(QPointF from, QPointF to);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void takeOut(QGraphicsItem* item);
};

class PlotAxes : public QGraphicsItem {
public:
    PlotAxes(int type, int nticks, QGraphicsItem* parent = nullptr);

    int type = 0;  // 0 the x axis, 1 the y axis
    int nticks = 5;
    bool showTicLines = false;
    bool logTransformed = false;

    // The tick interval of a range split into nticks intervals (0 counts as
    // 2): the first multiple 1..9 of the power of ten below range/nticks
    // that exceeds it; 0 when nothing is to be drawn
    static float tickInterval(float range, int nticks);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

class PlotDockWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit PlotDockWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~PlotDockWidget() override;

    std::vector<std::pair<QPointF, QPointF>> zoomHistory;  // (x range, y range), newest last
    QWidget* container = nullptr;
    QGraphicsView* view = nullptr;
    PlotScene* scene = nullptr;
    QToolBar* toolBar = nullptr;
    QMenu* contextMenu = nullptr;

    void setupToolBar();
    void addAxes();

signals:
    void groupSelected(PeakGroup* group);
    void peakSelected(Peak* peak);
    void scanSelected(Scan* scan);

public slots:
    void replot();
    void selectionChanged();
    void exportPDF();
    // Writes the view as a one-page PDF; false when the file cannot be written
    bool exportPDF(QString fileName);
    void resetZoom();
    void zoomArea(QPointF from, QPointF to);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    virtual void draw();
    virtual void redrawAxes(QPointF from, QPointF to);
};
