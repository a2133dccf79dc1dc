/*
 * Keeps an edge's end points in step with its two nodes and paints the arrow between them.
 * adjust() sets the points to the node centres, from which boundingRect() follows; paint() picks
 * the directions and drawArrow() recomputes the points, moves them to the arrow's ends and stores
 * the outline in path, which shape() returns for hit tests. The mouse handlers change the
 * selection or the direction and ask for a repaint, while a timer repaints the edge for a limited
 * number of steps.
 */
#include "Edge.h"

#include "GraphWidget.h"
#include "Node.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QTimerEvent>

#include <cmath>
#include <utility>

Edge::Edge() : QObject(), QGraphicsItem(nullptr)
{
    setFlags(ItemIsSelectable);
    setAcceptHoverEvents(true);
    setZValue(0);
    // adjust() skips hidden edges, so after showing the edge and its nodes call it again; until
    // then the bounding rectangle does not follow the nodes.
    hide();
}

QRectF Edge::viewSceneRect() const
{
    if (source && source->graphWidget)
        return source->graphWidget->sceneRect();
    return scene() ? scene()->sceneRect() : QRectF();
}

void Edge::setSourceNode(Node* node)
{
    source = node;
    adjust();
}

void Edge::setDestNode(Node* node)
{
    destination = node;
    adjust();
}

void Edge::reverse()
{
    std::swap(source, destination);
}

void Edge::adjust()
{
    if (!isVisible() || !source || !destination || !source->isVisible() || !destination->isVisible())
        return;
    // Must come before the points change, because boundingRect() is computed from them and the
    // scene has to drop the old rectangle first.
    prepareGeometryChange();
    sourcePoint = mapFromItem(source, 0, 0);
    destPoint = mapFromItem(destination, 0, 0);
}

double Edge::length() const
{
    return std::hypot(destPoint.x() - sourcePoint.x(), destPoint.y() - sourcePoint.y());
}

double Edge::angleBetween(const QPointF& p, const QPointF& q)
{
    return std::atan2(q.y() - p.y(), q.x() - p.x());
}

// A quarter of the average edge length times the size factor, plus 5 for each doubling of the
// flux. With length 50 and factor 1, flux 4 gives 12.5 + 10 = 22.5, and flux 0.1 falls below zero
// and is raised to 2. Flux of 0 or less skips the logarithm.
float Edge::computeWidth(float f) const
{
    const GraphWidget* view = source ? source->graphWidget : nullptr;
    const float edgeLength = view ? view->avgEdgeLength : 50.0f;
    const float factor = view ? view->edgeSizeFactor : 1.0f;
    float w = 0.25f * edgeLength * factor;
    if (f > 0)
        w = w + 5 * std::log2(f);
    return std::max(w, 2.0f);
}

QRectF Edge::boundingRect() const
{
    if (!source || !destination)
        return QRectF();
    return QRectF(sourcePoint, destPoint).normalized().adjusted(-5, -5, 5, 5);
}

void Edge::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const bool sourceReaction = source && source->nodeType == 1;
    const bool destReaction = destination && destination->nodeType == 1;
    // A reversible edge that touches a reaction node gets its head at the other end; with no
    // reaction node it is drawn twice, once towards each end.
    if (!reversible) {
        drawArrow(painter, 0);
    } else if (sourceReaction) {
        drawArrow(painter, +1);
    } else if (destReaction) {
        drawArrow(painter, -1);
    } else {
        drawArrow(painter, -1);
        drawArrow(painter, +1);
    }
}

void Edge::drawArrow(QPainter* painter, int direction)
{
    if (!source || !destination || !source->isVisible() || !destination->isVisible())
        return;
    const QPointF sourceCentre = mapFromItem(source, 0, 0);
    const QPointF destCentre = mapFromItem(destination, 0, 0);
    // Starts again from the centres, because an earlier pass left the points on the arrow's ends,
    // swapped for direction -1.
    sourcePoint = sourceCentre;
    destPoint = destCentre;
    if (std::abs(destPoint.x() - sourcePoint.x()) <= 1e-12 && std::abs(destPoint.y() - sourcePoint.y()) <= 1e-12)
        return;
    const float L = static_cast<float>(length());
    if (L <= 0)
        return;
    const float w = computeWidth(flux);
    const QRectF r = viewSceneRect();
    const double diagonal = std::hypot(r.width(), r.height());
    if (L > diagonal)
        return;  // longer than the scene's diagonal: not drawn
    // A head wider than the edge is long is cut to half the length: for L = 10 and w = 12.5 it
    // becomes 5.
    arrowSize = w > L ? L / 2 : w;

    double a = angleBetween(sourcePoint, destPoint);
    // nodeSize acts as a diameter. Centres at (0,0) and (100,0) with size 20 give S = (10,0) and T
    // = (90,0).
    QPointF S = sourcePoint + QPointF(std::cos(a), std::sin(a)) * (source->nodeSize / 2);
    QPointF T = destPoint + QPointF(std::cos(a + M_PI), std::sin(a + M_PI)) * (destination->nodeSize / 2);
    if (source->nodeType == 1)
        S = source->centerPoint();
    if (destination->nodeType == 1)
        T = destination->centerPoint();

    const bool highlighted = isSelected() || hovered;
    QPen pen(highlighted ? QColor(Qt::yellow) : color, highlighted ? 3 : 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(QBrush(highlighted ? Qt::yellow : Qt::gray, Qt::SolidPattern));

    if (direction == -1)
        std::swap(S, T);
    a = angleBetween(S, T);
    const double A = a + M_PI;
    const double radius = pen.widthF() + arrowSize;
    // A point at the given angle on a circle around the tip. Angles near A lie behind the tip: 18
    // degrees off for the barbs, 9 degrees for the neck where the shaft joins.
    auto P = [&](double phi) { return T + QPointF(std::cos(phi), std::sin(phi)) * radius; };

    QPolygonF outline;
    if (direction == 0) {
        const QPointF S1 = S + QPointF(std::cos(a + M_PI / 2), std::sin(a + M_PI / 2)) * (radius / 20);
        const QPointF S2 = S + QPointF(std::cos(a - M_PI / 2), std::sin(a - M_PI / 2)) * (radius / 20);
        outline << T << P(A - M_PI / 10) << P(A - M_PI / 20) << S1 << S2 << P(A + M_PI / 20) << P(A + M_PI / 10) << T;
        // Relies on the order above: 1 and 2 are the barb and neck on S1's side, 5 and 6 those on
        // S2's side.
        if (destination->nodeType == 1) {
            // A band that ends at the reaction node's centre instead of a head
            outline[1] = outline[2] = T + (S1 - S);
            outline[5] = outline[6] = T + (S2 - S);
        }
    } else {
        outline << T << P(A - M_PI / 10) << P(A - M_PI / 20) << S << P(A + M_PI / 20) << P(A + M_PI / 10) << T;
    }
    QPainterPath drawn;
    drawn.addPolygon(outline);
    drawn.closeSubpath();
    path = drawn;
    painter->drawPath(path);
    sourcePoint = S;
    destPoint = T;

    if (noteVisible) {
        const GraphWidget* view = source->graphWidget;
        const float edgeLength = view ? view->avgEdgeLength : 50.0f;
        QFont font("Helvetica");
        font.setPointSize(std::max(1, static_cast<int>(0.08f * edgeLength)));
        painter->save();
        painter->setFont(font);
        const double sx = sourceCentre.x(), sy = sourceCentre.y();
        const double dx = destCentre.x(), dy = destCentre.y();
        // Midpoint of the two centres, moved down by the text height; the saved centres are needed
        // as the points now hold S and T.
        painter->translate(sx - (sx - dx) / 2, sy - (sy - dy) / 2 + static_cast<int>(0.08f * edgeLength + pen.widthF()));
        painter->rotate(a * 180 / M_PI);
        painter->drawText(QPointF(0, 0), note);
        painter->restore();
    }
}

void Edge::startAnimation()
{
    // Stops a running timer first, as its id would be overwritten and it could not be killed any
    // more.
    stopAnimation();
    animationStep = 0;
    timerId = startTimer(animationInterval);
}

void Edge::stopAnimation()
{
    if (timerId != 0)
        killTimer(timerId);
    animationStep = 0;
    timerId = 0;
}

void Edge::timerEvent(QTimerEvent*)
{
    ++animationStep;
    // With the default maximum of 20, the 21st tick ends the animation and resets the step to 0.
    if (animationStep > animationMaxSteps)
        stopAnimation();
    update();
}

void Edge::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsItem::mousePressEvent(event);
    setSelected(true);
    update();
}

void Edge::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsItem::mouseReleaseEvent(event);
    // Selection lasts just while the button is held; the base handler runs first so that it cannot
    // undo this.
    setSelected(false);
    update();
}

void Edge::mouseDoubleClickEvent(QGraphicsSceneMouseEvent*)
{
    reverse();
    update();
}

void Edge::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    setToolTip(note);
    update();
}

void Edge::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    update();
}
