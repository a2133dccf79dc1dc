#pragma once

// A range slider drawn over a histogram: the data points are bars (x a value,
// y its height), two handles mark the lower and the upper bound of the chosen
// range, and the two bound values stand in boxes at the ends of the strip.

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <vector>

class QHistogramSlider : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double maxBound READ maxBoundValue WRITE setMaxBound)
    Q_PROPERTY(double minBound READ minBoundValue WRITE setMinBound)
    Q_PROPERTY(double min READ minValue WRITE setMinValue)
    Q_PROPERTY(double max READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int font READ fontDim WRITE setFontDim)
    Q_PROPERTY(int numPrec READ precision WRITE setPrecision)
    Q_PROPERTY(QColor color READ barColor WRITE setBarColor)

public:
    explicit QHistogramSlider(QWidget* parent = nullptr);
    ~QHistogramSlider() override = default;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    double minBoundValue() const { return minBound; }
    double maxBoundValue() const { return maxBound; }
    double minValue() const { return min; }
    double maxValue() const { return max; }
    double minYValue() const { return minY; }
    double maxYValue() const { return maxY; }
    int fontDim() const { return font; }
    int precision() const { return numPrec; }
    QColor barColor() const { return color; }
    const std::vector<QPointF>& points() const { return dataPoints; }

    // The label text of a bound: fixed point with numPrec decimals
    QString boundText(double value) const;
    // The value a drag at pixel x asks for (the strip is width x height);
    // min when the value scale has no room or no span
    static double dragValue(int x, int width, int height, double min, double max);

signals:
    void valueChanged(double value);
    void minBoundChanged(double value);
    void maxBoundChanged(double value);
    void minValueChanged(double value);
    void maxValueChanged(double value);

public slots:
    void addDataPoint(QPointF point);
    void clearData();
    void recalculatePlotBounds();
    void setMaxValue(double value);
    void setMinValue(double value);
    void setMinBound(double value);
    void setMaxBound(double value);
    void setFontDim(int size);
    void setPrecision(int decimals);
    void setBarColor(QColor c);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Pixel of a value on the value scale
    double pos(double value) const;
    void drawLabel(double value, const QRectF& box);
    void drawHandle(double value, bool upper);

    std::vector<QPointF> dataPoints;
    int font = 20;
    int numPrec = 0;
    double min = 0;
    double max = 0;
    double maxY = 0;
    double minY = 0;
    double maxBound = 0;
    double minBound = 0;
    QColor color{70, 70, 70, 255};
};
