#pragma once

// The isotope plot of a labelled peak group in the chromatogram view: one row
// per visible sample, split into coloured segments whose lengths are the
// fractions of the sample's signal in each isotope child group. A segment
// (IsotopeBar) carries its isotope group, shows a tool tip on hover and
// deletes its isotope with the Delete or Backspace key.

#include <QGraphicsItem>
#include <QGraphicsRectItem>
#include <QObject>
#include <QString>

#include <vector>

class WindowHub;
class PeakGroup;
class mzSample;

class IsotopeBar : public QObject, public QGraphicsRectItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    IsotopeBar(QGraphicsItem* parent, QGraphicsScene* scene);

signals:
    void groupSelected(PeakGroup* g);
    void groupUpdated(PeakGroup* g);
    void showInfo(QString text, int xpos = 0, int ypos = 0);
    void showMiniEICPlot(PeakGroup* g);

protected:
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class IsotopePlot : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    IsotopePlot(QGraphicsItem* parent, QGraphicsScene* scene);

    float width = 0;
    float height = 0;
    float barheight = 0;
    std::vector<mzSample*> samples;
    WindowHub* mainwindow = nullptr;
    PeakGroup* group = nullptr;
    std::vector<PeakGroup*> isotopes;

    void setMainWindow(WindowHub* mw);
    void setPeakGroup(PeakGroup* group);
    void showBars();
    void clear();
    // Rebuilds the segments once control is back in the event loop (a
    // segment's own key handler asks for it and must not be deleted under it)
    void showBarsLater();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
};
