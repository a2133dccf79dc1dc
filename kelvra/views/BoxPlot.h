#pragma once

// The per-set summary of a peak group in the chromatogram view: the samples'
// values pooled by sample set, a dot per member and a translucent bar from
// the set's smallest to its largest value, with the set's mean.

#include <QColor>
#include <QGraphicsItem>
#include <QObject>
#include <QString>
#include <QVector>

class MainWindow;
class PeakGroup;

class BoxPlot : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    BoxPlot(QGraphicsItem* parent, QGraphicsScene* scene);

    QVector<QString> labels;  // one set name per entry
    QVector<QColor> colors;
    QVector<float> yvalues;
    int width = 0;
    int height = 0;
    float barheight = 10.0f;
    MainWindow* mainwindow = nullptr;

    // The quantity shown by every box plot (a PeakGroup::QType value)
    static int qtype;

    void setPeakGroup(PeakGroup* group);
    void clear();
    void switchQuantType();

    // The set names of a sample's set text: parts split at tabs, '*', '|',
    // white space, ',' and ';', empty parts dropped
    static QStringList setNames(const QString& setName);
    // Mix of a set's colour with a member's: packed RGB values summed (wrapping) and halved
    static QColor mixColors(const QColor& old, const QColor& member);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
};
