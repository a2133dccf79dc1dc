/*
 * Draws one trace of the chromatogram as a scene item, as a filled polygon or as a plain line. The
 * creator appends points to `line` and sets pen and brush; the first paint with a scene and points
 * closes the shape down to the scene bottom, and `endsFixed` keeps that from being repeated.
 * Points must therefore all be appended before the item is painted.
 */
#include "EicLine.h"

#include <QDebug>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>

EicLine::EicLine(QGraphicsItem* parent, QGraphicsScene* scene) : QGraphicsItem(parent)
{
    setAcceptHoverEvents(false);
    if (scene && !parent)
        scene->addItem(this);
}

QRectF EicLine::boundingRect() const
{
    QRectF rect = line.boundingRect();
    // The closing segments reach the scene bottom: the rectangle covers them
    // before the first paint already, so the geometry never grows while painting.
    if (!line.isEmpty() && !endsFixed && scene())
        rect.setBottom(std::max(rect.bottom(), scene()->sceneRect().height()));
    // The margin covers the highlight pen, which is 2 wider than the normal one, plus 1: a pen of
    // 2 gives 5 on each side.
    const qreal margin = pen.widthF() + 2 + 1;
    return rect.adjusted(-margin, -margin, margin, margin);
}

QPainterPath EicLine::shape() const
{
    QPainterPath path;
    path.addPolygon(line);
    return path;
}

void EicLine::closePolygon()
{
    if (line.isEmpty() || !scene())
        return;
    // The ends are copied by value first, because appending can move the points in memory.
    const QPointF first = line.first();
    const QPointF last = line.last();
    const qreal bottom = scene()->sceneRect().height();
    line << QPointF(last.x(), bottom) << QPointF(first.x(), bottom) << first;
    endsFixed = true;
}

void EicLine::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!endsFixed)
        closePolygon();
    painter->setPen(pen);
    painter->setBrush(brush);
    if (highlighted) {
        QColor c = color;
        c.setAlphaF(0.7);
        painter->setBrush(QBrush(c, Qt::SolidPattern));
        painter->setPen(QPen(c.darker(200), pen.widthF() + 2));
    }
    if (fillPath)
        painter->drawPolygon(line, Qt::OddEvenFill);
    else
        painter->drawPolyline(line);
}

void EicLine::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    qDebug() << "EicLine:: HoverEntered..";
    QGraphicsItem::hoverEnterEvent(event);
    highlighted = true;
    setZValue(zValue() + 1);
    if (scene())
        scene()->update();
}

void EicLine::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    highlighted = false;
    setZValue(zValue() - 1);
    if (scene())
        scene()->update();
}
