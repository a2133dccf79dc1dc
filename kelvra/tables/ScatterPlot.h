#pragma once

// The two-set comparison plot of a table's groups: x is a group's mean
// intensity in sample set 1, y in set 2, both axes logarithmic; red where
// set 1 is higher, blue otherwise, the colour's strength following the
// p-value and the point's size the fold change.

#include <QBrush>
#include <QDockWidget>
#include <QPointF>
#include <QPointer>

#include <vector>

#include "statistics.h"

class CompareSamplesDialog;
class MainWindow;
class PeakGroup;
class QAction;
class QGraphicsScene;
class QGraphicsView;
class QMenu;
class TableDockWidget;

// The look of one point: its fill (alpha and strength from the p-value,
// a p-value that is not a number counting as 1) and its diameter
struct ScatterPointStyle {
    QColor color;
    double size = 10;
};
ScatterPointStyle scatterPointStyle(float x, float y, float pValue, float foldRatio);

// A logarithmic axis range over the values: 0.8 x the smallest to 1.1 x the
// largest; a range without width or reaching 0 or below is widened to one
// that a logarithmic axis can show
struct ScatterRange {
    double low = 1;
    double high = 10;
};
ScatterRange scatterRange(const std::vector<float>& values);

class ScatterPlot : public QDockWidget {
    Q_OBJECT

public:
    explicit ScatterPlot(MainWindow* mw);
    ~ScatterPlot() override;

    void setTable(TableDockWidget* table);
    TableDockWidget* table() const;

    // Draws one point per group; nothing when the lists are empty or differ in length
    void drawScatter(StatisticsVector<float>& x, StatisticsVector<float>& y, std::vector<PeakGroup*> groups);
    // Marks the groups of the table close to the given one and shows them in the gallery
    void showSimilar(PeakGroup* group);

    QGraphicsView* view = nullptr;
    QGraphicsScene* scene = nullptr;
    QMenu* contextMenu = nullptr;
    QAction* showSimilarAction = nullptr;
    CompareSamplesDialog* compareSamplesDialog = nullptr;
    ScatterRange xDim, yDim;

    // Scene point of a data point
    QPointF toSceneCoordinates(double x, double y) const;

signals:
    void groupSelected(PeakGroup* group);

public slots:
    void replot();
    void contrastGroups();
    void showSelectedGroups(QPointF from, QPointF to);
    // A comparison dialog has finished: the plot follows its sets and thresholds
    void comparisonDone();
    void selectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void draw();
    void addAxes();

    MainWindow* mainwindow_ = nullptr;
    QPointer<TableDockWidget> table_;  // a table that goes leaves the plot without one
    QPointer<CompareSamplesDialog> comparison_;
    QPointF dragFrom_;
    bool dragging_ = false;
};
