#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QObject>
#include <QString>

// A horizontal progress gauge drawn in a graphics scene: a rounded body, a
// dark track with a coloured bar for where the value lies between min and
// max, tick lines and the percentage in a box at the right end.
class QProg : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)
    Q_PROPERTY(double value READ getValue WRITE setValue)
    Q_PROPERTY(double min READ getMinValue WRITE setMinValue)
    Q_PROPERTY(double max READ getMaxValue WRITE setMaxValue)
    Q_PROPERTY(int font READ getFontDim WRITE setFontDim)
    Q_PROPERTY(int numPrec READ getPrecision WRITE setPrecision)
    Q_PROPERTY(QColor color READ getBarColor WRITE setBarColor)
public:
    // Gauge over 0..100 at 0; added to the scene when one is given
    QProg(QGraphicsItem* parent, QGraphicsScene* scene);

    int font = 20;          // point size of the percentage
    int numPrec = 0;        // decimals of the percentage
    double barLength = 0;   // bar length in item units (0..360) from the last paint
    double min = 0;
    double max = 100;
    double value = 0;
    QColor color = Qt::gray;

    QRectF boundingRect() const override { return QRectF(0, 0, 470, 80); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    double getValue() const { return value; }
    double getMinValue() const { return min; }
    double getMaxValue() const { return max; }
    int getFontDim() const { return font; }
    int getPrecision() const { return numPrec; }
    QColor getBarColor() const { return color; }
    // Text of the value box for the last bar drawn: "50%", "50.00%"
    QString percentText() const;

public slots:
    void setValue(double x);
    void setMaxValue(double x);
    void setMinValue(double x);
    void setFontDim(int f);
    void setPrecision(int p);
    void setBarColor(QColor c);
};
