#pragma once

// A small plot item: one or more data series drawn as filled areas inside a
// fixed rectangle, with a title, an optional vertical marker line at a
// fraction of the x range and optional marked points.

#include <QColor>
#include <QGraphicsItem>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVector>

#include <vector>

class EIC;

class TinyPlot : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    TinyPlot(QGraphicsItem* parent, QGraphicsScene* scene);

    QString title;
    int width = 100;
    int height = 100;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;  // recomputed from the data at every paint
    float currentX = 0;                            // marker line as a fraction of the x range; 0: none
    std::vector<std::vector<QPointF>> data;
    std::vector<QColor> colors;
    std::vector<QPointF> points;

    // One series of (rt, intensity); nothing for a null EIC
    void addData(EIC* eic);
    // One series of (index, value)
    void addData(const QVector<float>& values);
    void addData(const std::vector<float>& values);
    void addColor(QColor color);
    QPointF dataToPoint(float x, float y) const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void findBounds();
};
