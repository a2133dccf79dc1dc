#pragma once

// One trace of the chromatogram view: an EIC (filled down to the scene bottom),
// a baseline, a total-ion-current trace, a fitted peak shape or the outline of
// an integrated area. The creator appends scene points to `line`.

#include <QBrush>
#include <QColor>
#include <QGraphicsItem>
#include <QPen>
#include <QPolygonF>

#include "ViewItemTypes.h"

class EIC;
class QGraphicsScene;

class EicLine : public QGraphicsItem {
public:
    enum { Type = viewitems::EicLineType };

    // Added to `scene` at once when one is given
    EicLine(QGraphicsItem* parent, QGraphicsScene* scene);

    bool highlighted = false;
    EIC* eic = nullptr;  // the EIC the trace was made from (not owned, never read here)
    QPolygonF line;      // trace points in scene coordinates
    QColor color;        // highlight colour
    QPen pen;
    QBrush brush;
    bool endsFixed = false;  // the polygon has been closed down to the scene bottom
    bool fillPath = false;   // filled polygon instead of a polyline

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Runs the polygon down to the scene bottom and back to its first point;
    // nothing while the line is empty or the item is in no scene
    void closePolygon();

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
};
