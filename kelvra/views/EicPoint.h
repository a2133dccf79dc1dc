#pragma once

// The clickable circle on the apex of a peak in the chromatogram view: its size
// tells the peak's quality, its tooltip the peak's numbers; a press sends the
// peak and its group on to the rest of the workbench, its menu copies, links,
// marks and sorts.

#include <QBrush>
#include <QColor>
#include <QGraphicsItem>
#include <QObject>
#include <QPen>

#include "ViewItemTypes.h"

class WindowHub;
class Peak;
class PeakGroup;

class EicPoint : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    enum { Type = viewitems::EicPointType };

    EicPoint(float x, float y, Peak* peak, WindowHub* mw);
    ~EicPoint() override;

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The circle's diameter for a scene of that height and a peak of that quality
    static int circleDiameter(qreal sceneHeight, float quality);
    // The HTML of the tooltip: the sample (escaped) and the peak's numbers
    static QString tooltipText(const Peak& peak);

    float x = 0;
    float y = 0;
    Peak* peak = nullptr;        // not owned
    PeakGroup* group = nullptr;  // not owned
    WindowHub* mainwindow = nullptr;
    QColor color;
    QPen pen;
    QBrush brush;

signals:
    void peakSelected(Peak* peak);
    void peakGroupSelected(PeakGroup* group);
    void peakGroupFocus(PeakGroup* group);

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void bookmark();
    void linkCompound();
    void reorderSamples();
    void setClipboardToGroup();
    void setClipboardToIsotopes();

private:
    void repaintGroupMarkers();
    void contextMenu(const QPoint& screenPos);
    bool isSelectedGroup() const;
};
