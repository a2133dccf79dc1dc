#pragma once

// The two-set comparison plot of a table's groups: x is a group's mean
// intensity in sample set 1, y in set 2, both axes logarithmic; red where
// set 1 is higher, blue otherwise, the colour's strength following the
// p-value and the point's size the fold change.

#include <QBrush>
#include <QPointF>
#include <QPointer>

#include <vector>

#include "PeakGroup.h"
#include "PlotDockWidget.h"
#include "statistics.h"

class CompareSamplesDialog;
class WindowHub;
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

// The comparison scatter plot on the plot dock: drag zoom with its history,
// reset, guide lines, Shift-drag area selection, "Save To PDF File", and a
// redraw at the dock's size whenever it changes. The points hold copies of
// the groups they show, taken at each redraw: a table that drops or rebuilds
// its groups leaves no point pointing at a freed group.
class ScatterPlot : public PlotDockWidget {
    Q_OBJECT

public:
    explicit ScatterPlot(WindowHub* mw);
    ~ScatterPlot() override;

    void setTable(TableDockWidget* table);
    TableDockWidget* table() const;

    // Draws one point per group; nothing when the lists are empty or differ in length
    void drawScatter(StatisticsVector<float>& x, StatisticsVector<float>& y, std::vector<PeakGroup*> groups);
    // Marks the groups of the table close to the given one and shows them in the gallery
    void showSimilar(PeakGroup* group);

    QAction* showSimilarAction = nullptr;
    QAction* resetZoomAction = nullptr;
    CompareSamplesDialog* compareSamplesDialog = nullptr;
    ScatterRange xDim, yDim;  // the full data ranges of the last drawing
    // The groups of the points on show (copies), in drawing order
    const std::vector<PeakGroup>& shownGroups() const { return shown_; }

public slots:
    void contrastGroups();
    void showSelectedGroups(QPointF from, QPointF to);
    // A comparison dialog has finished: the plot follows its sets and thresholds
    void comparisonDone();

protected:
    void draw() override;

private:
    WindowHub* mainwindow_ = nullptr;
    QPointer<TableDockWidget> table_;  // a table that goes leaves the plot without one
    QPointer<CompareSamplesDialog> comparison_;
    std::vector<PeakGroup> shown_;             // copies the points point at
    std::vector<const void*> shownSource_;     // the table's group each copy was taken from; compared, never read
};
