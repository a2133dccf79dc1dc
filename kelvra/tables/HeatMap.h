#pragma once

// The heat map of a table's peak groups against the visible samples: one row
// per group (most significant change first), one column per sample, the
// colour telling the log2 ratio of the sample's amount to the group's
// typical amount. The cells and the row labels are each drawn by one item
// that paints only what is on show, so a map of many thousand groups stays
// a handful of scene items.

#include <QColor>
#include <QGraphicsView>

#include <Eigen/Core>

#include <vector>

class WindowHub;
class PeakGroup;
class TableDockWidget;
class mzSample;

// The value that a group's per-sample values are compared with: their
// median; when that is 0 their mean; then the first value; then 1
float heatMapReference(const std::vector<float>& values);
// The log2 ratios of the values to their reference; a ratio of 0 (no peak)
// and a value that is not a finite number stay 0
std::vector<float> heatMapRow(const std::vector<float>& values);
// Colour of a value: black at 0, blue (hue 0.6) below and orange (hue 0.1)
// above, saturation and value (|v| / extreme)^gamma up to 1; gamma is held
// between 0.01 and 20
QColor heatMapColor(float value, float minValue, float maxValue, float gamma);

class HeatMap : public QGraphicsView {
    Q_OBJECT

public:
    explicit HeatMap(WindowHub* mw);
    ~HeatMap() override;

    TableDockWidget* table() const;

    // Colour of a value with the map's gamma (clamped into range first)
    QColor getColor(float value, float minValue, float maxValue);

    // The groups of the rows, top to bottom, after the last replot
    const std::vector<PeakGroup*>& rowGroups() const { return rows_; }
    // The samples of the columns, left to right
    const std::vector<mzSample*>& columnSamples() const { return columns_; }
    // The group of the cell or row label at a scene point, or null
    PeakGroup* groupAt(QPointF scenePos) const;
    // Cells drawn by the last paint of the grid
    std::size_t paintedCells() const { return paintedCells_; }
    // Row and column of the cell at a scene point; false outside the grid
    bool cellAt(QPointF scenePos, int* row, int* column) const;

    Eigen::MatrixXf matrix;  // log2 ratios: rows = groups, columns = samples
    float maxValue = 0;
    float minValue = 0;
    float colorGamma = 1.0f;
    int topMargin = 100;
    int leftMargin = 150;
    float cellWidth = 30;
    float cellHeight = 30;

public slots:
    // Stores the table whose groups the next replot draws
    void setTable(TableDockWidget* table);
    void replot();
    void updateColors();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Cells;
    class RowLabels;

    WindowHub* mainwindow_ = nullptr;
    TableDockWidget* table_ = nullptr;
    std::vector<PeakGroup*> rows_;
    std::vector<mzSample*> columns_;
    Cells* cells_ = nullptr;
    RowLabels* labels_ = nullptr;
    std::size_t paintedCells_ = 0;
};
