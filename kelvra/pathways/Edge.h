#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QObject>
#include <QPainterPath>
#include <QString>

class Node;

// A directed link between two nodes of a network view, drawn as a filled
// arrow from the rim of the source disc to the rim of the destination disc
// (into the centre of reaction nodes); a double click reverses it.
class Edge : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)
public:
    enum { Type = UserType + 2 };

    // Hidden edge without nodes; the view adds it to its scene
    Edge();

    Node* source = nullptr;       // not owned
    Node* destination = nullptr;  // not owned
    QPointF sourcePoint;          // start of the drawn arrow, edge coordinates
    QPointF destPoint;            // tip of the drawn arrow
    QString note;
    QColor color = Qt::black;
    double arrowSize = 10.0;
    bool reversible = false;
    void* data = nullptr;         // not owned
    bool hovered = false;
    bool noteVisible = false;
    float flux = 0;
    int timerId = 0;
    int animationStep = 0;
    int animationInterval = 0;
    int animationMaxSteps = 20;
    QPainterPath path;            // outline of the last drawn arrow

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override { return path; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void setSourceNode(Node* node);
    void setDestNode(Node* node);
    Node* sourceNode() const { return source; }
    Node* destNode() const { return destination; }
    void setNote(const QString& text) { note = text; }
    QString getNote() const { return note; }
    void setColor(const QColor& c) { color = c; }
    QColor getColor() const { return color; }
    void setReversible(bool r) { reversible = r; }
    bool isReversible() const { return reversible; }
    void setData(void* object) { data = object; }
    void* getData() const { return data; }
    void setHovered(bool h) { hovered = h; }
    void setNoteVisible(bool v) { noteVisible = v; }
    void setFlux(float f) { flux = f; }
    float getFlux() const { return flux; }

    // Swaps source and destination
    void reverse();
    // Points at the two node centres, when the edge and both nodes are shown
    void adjust();
    // Length from sourcePoint to destPoint
    double length() const;
    // Angle of sourcePoint -> destPoint in radians
    double angle() const { return angleBetween(sourcePoint, destPoint); }
    static double angleBetween(const QPointF& p, const QPointF& q);
    // Arrow width for a flux value, at least 2
    float computeWidth(float flux) const;

    void startAnimation();
    void stopAnimation();

protected:
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    // One outline: direction 0 source to destination, +1 / -1 a head only
    void drawArrow(QPainter* painter, int direction);
    QRectF viewSceneRect() const;
};
