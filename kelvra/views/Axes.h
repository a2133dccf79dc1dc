#pragma once

// One axis of a plot scene: a horizontal axis along the bottom or a vertical
// one along the left edge, with ticks at round steps, labels and, for a
// vertical axis, optional dotted grid lines across the scene.

#include <QGraphicsItem>
#include <QList>
#include <QString>

#include "ViewItemTypes.h"

class Axes : public QGraphicsItem {
public:
    enum { Type = viewitems::AxesType };

    // type 0: x axis, 1: y axis; the creator adds the item to its scene
    Axes(int type, float min, float max, int nticks);

    int type() const override { return Type; }
    int axisType() const { return type_; }
    float min = 0;
    float max = 0;
    int nticks = 0;  // requested intervals; 0 stands for 2
    int offset = 0;  // distance from the scene bottom (x) or left edge (y)
    bool tickLinesFlag = false;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The step between ticks for a range split into nticks intervals; 0 draws nothing
    static float tickStep(float range, int nticks);

    // One tick label as paint draws it: its text and the box it covers, in
    // item coordinates (those of the scene rectangle's origin)
    struct Label {
        QString text;
        QPointF baseline;  // left end of the text's base line
        QRectF box;
    };
    // The labels of the current range in the current scene. Every box lies
    // inside the scene rectangle: a label that would run past an edge is
    // moved along its axis, an x label with no room below the axis line goes
    // just above it, and a y label that would fall into the strip of the x
    // axis labels at the bottom is left out, as is a label that would run
    // into the one before it on a narrow or short axis.
    QList<Label> labels() const;

private:
    int type_ = 0;
};
