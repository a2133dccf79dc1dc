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

class MainWindow;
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
bool sampleValues(MainWindow* mw, PeakGroup* group, int& qtype, std::vector<mzSample*>& samples,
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

class BarPlot : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    BarPlot(QGraphicsItem* parent, QGraphicsScene* scene);

    QVector<QString> labels;
    QVector<QColor> colors;
    QVector<float> yvalues;
    int width = 0;
    int height = 0;
    float barheight = 10.0f;
    bool showSampleNames = true;
    bool showIntensityText = true;
    bool showQValueType = true;
    MainWindow* mainwindow = nullptr;

    // The quantity shown by every bar plot (a PeakGroup::QType value)
    static int qtype;

    void setPeakGroup(PeakGroup* group);
    void clear();
    void switchQuantType();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
};
