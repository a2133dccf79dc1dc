#pragma once

// Per-sample plots of a peak group in the chromatogram view: one horizontal
// bar per visible sample whose length is the sample's value of the chosen
// quantity, with the sample name, the number and the quantity's title.

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QObject>
#include <QString>
#include <QVector>

#include <vector>

class WindowHub;
class PeakGroup;
class mzSample;

namespace groupplots {

// The number format of a plot whose largest value is M
QString formatValue(float value, float M);

// The quantity's title drawn above the bars ("Peak AreaTop" ... "Peak S/N Ratio")
QString quantityTitle(int qtype);

// The shared first steps of the group plots: the visible samples sorted by
// sampleOrder and their values of qtype. False (and nothing filled) when the
// group or the window is missing; qtype is taken from the window.
bool sampleValues(WindowHub* mw, PeakGroup* group, int& qtype, std::vector<mzSample*>& samples,
                  std::vector<float>& values);

// Width and bar height for a plot in a scene: 0.2 of the scene width, and
// 0.75 of its height split over the rows, clamped to [3, 15]
void sceneGeometry(const QGraphicsItem* item, std::size_t rows, int& width, float& barheight);

// Colour of a sample
QColor sampleColor(const mzSample* sample);

// The length that M maps to: a quarter of the scene width, clamped to [10, 200]
int valueRoom(const QGraphicsItem* item);

// The font of the plot's texts: Helvetica at 0.8 of a row's height, at least 1 point
QFont plotFont(float barheight);

// The room left of the axis for numbers: the width of "100e+10"
int numberRoom(const QFont& font);

// The geometry the painting settles on: rows' room below and the numbers'
// room beside the bars (nothing outside a scene)
void fitGeometry(const QGraphicsItem* item, float barheight, qsizetype rows, int& width, int& height);

}  // namespace groupplots

// What the bar and the box plot share: per-entry labels, colours and values
// of one group, the geometry, and a press that rebuilds from the chromatogram
// view's selected group. The items do their own painting.
class GroupPlot : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    GroupPlot(QGraphicsItem* parent, QGraphicsScene* scene);

    QVector<QString> labels;
    QVector<QColor> colors;
    QVector<float> yvalues;
    int width = 0;
    int height = 0;
    float barheight = 10.0f;
    WindowHub* mainwindow = nullptr;
    // The quantity this plot shows (a PeakGroup::QType value), taken from the
    // main window by every setPeakGroup that has one
    int qtype = 0;

    // Rebuilds the entries for the group's visible samples (nothing for a
    // null group or without a main window)
    void setPeakGroup(PeakGroup* group);
    void clear();
    // Rebuilds from the chromatogram view's selected group, when there is one
    void switchQuantType();

    QRectF boundingRect() const override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    // The common start of painting: M the largest value (above 0), D the
    // length it maps to, T the room for numbers; false when nothing is drawn
    bool beginPaint(QPainter* painter, float& M, int& D, int& T) const;
    // Appends the entries of the samples (sorted by sampleOrder) and their values
    virtual void addEntries(const std::vector<mzSample*>& samples, const std::vector<float>& values) = 0;
    // Rows the painting fills
    virtual qsizetype rowCount() const { return yvalues.size(); }
};

class BarPlot : public GroupPlot {
    Q_OBJECT

public:
    BarPlot(QGraphicsItem* parent, QGraphicsScene* scene);

    bool showSampleNames = true;
    bool showIntensityText = true;
    bool showQValueType = true;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void addEntries(const std::vector<mzSample*>& samples, const std::vector<float>& values) override;
};
