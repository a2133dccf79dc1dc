/*
 * Draws a histogram strip with two draggable bounds and turns mouse positions into values. Points
 * are collected first, then recalculatePlotBounds() derives the value and height ranges from them
 * and resets both bounds to the full range; painting and dragging depend on those ranges. A drag
 * runs from mouseMoveEvent() through dragValue() to a bound setter, which limits the value, emits
 * a signal and requests a repaint. The strip is laid out from its height: a square box of that
 * side at each end holds a bound's text, and the scale lies between the boxes.
 */
#include "QHistogramSlider.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

QHistogramSlider::QHistogramSlider(QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(100);
    setMinimumHeight(20);
    setMaximumWidth(5000);
    setMaximumHeight(1000);
    setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed, QSizePolicy::Slider));
    setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
}

QSize QHistogramSlider::sizeHint() const
{
    return QSize(100, 30);
}

QSize QHistogramSlider::minimumSizeHint() const
{
    return QSize(width(), width() / 3);
}

void QHistogramSlider::addDataPoint(QPointF point)
{
    // Only stores the point. The ranges keep their old values until recalculatePlotBounds() runs,
    // so call it after the last point of a batch.
    dataPoints.push_back(point);
}

void QHistogramSlider::clearData()
{
    dataPoints.clear();
}

void QHistogramSlider::recalculatePlotBounds()
{
    if (dataPoints.empty()) {
        // The range is zeroed before the bounds because the bound setters limit their value to
        // min..max; with an old min of 5, setMinBound(0) would store 5.
        setMinValue(0);
        setMaxValue(0);
        setMinBound(0);
        setMaxBound(0);
        return;
    }
    // Seeding from the first point, not from 0, keeps 0 out of the range when all values lie above
    // or below it. These are direct assignments, so no bound signal is emitted on this path.
    min = max = dataPoints.front().x();
    minY = maxY = dataPoints.front().y();
    for (const QPointF& p : dataPoints) {
        min = std::min(min, p.x());
        max = std::max(max, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    minBound = min;
    maxBound = max;
}

void QHistogramSlider::setMinValue(double value)
{
    min = value;
    update();
}

void QHistogramSlider::setMaxValue(double value)
{
    max = value;
    update();
}

// A value within min..max but above the upper bound stops there: with a range of 0 to 10 and
// maxBound 6, asking for 8 stores 6. The signal carries the stored value, not the requested one,
// and is sent even if nothing changed.
void QHistogramSlider::setMinBound(double value)
{
    double result = value;
    if (value < min)
        result = min;
    else if (value > max)
        result = max;
    else if (value > maxBound)
        result = maxBound;
    minBound = result;
    emit minBoundChanged(result);
    update();
}

void QHistogramSlider::setMaxBound(double value)
{
    double result = value;
    if (value < min)
        result = min;
    else if (value > max)
        result = max;
    else if (value < minBound)
        result = minBound;
    maxBound = result;
    emit maxBoundChanged(result);
    update();
}

void QHistogramSlider::setFontDim(int size)
{
    font = size;
    update();
}

void QHistogramSlider::setPrecision(int decimals)
{
    numPrec = decimals;
    update();
}

void QHistogramSlider::setBarColor(QColor c)
{
    color = c;
    update();
}

// QWidget's own handler ignores the event, which passes it on to the parent. The empty override
// leaves the press accepted by this widget.
void QHistogramSlider::mousePressEvent(QMouseEvent*) {}

void QHistogramSlider::mouseReleaseEvent(QMouseEvent*) {}

double QHistogramSlider::dragValue(int x, int width, int height, double min, double max)
{
    // The two end boxes are squares of side height, so the scale is what remains of the width
    // between them.
    const double room = double(width) - 2.0 * height;
    if (room <= 0)
        return min;
    // The added 1 lets the last pixel before the right box reach max. At 300 x 50 the room is 200:
    // x = 249 gives 200 / 200 = 1, and x = 149 gives 0.5, which is 5 on a scale from 0 to 10.
    const double frac = (x - height + 1) / room;
    return min + frac * (max - min);
}

void QHistogramSlider::mouseMoveEvent(QMouseEvent* event)
{
    const int w = width();
    const int h = height();
    const QPoint at = event->position().toPoint();
    // Positions over the end boxes are ignored, and the height test also protects the division
    // below.
    if (h <= 0 || !(at.x() > h && at.x() < w - h))
        return;
    const double v = dragValue(at.x(), w, h, min, max);
    const double depth = double(at.y()) / h;
    // The vertical position picks the bound, matching the arrows: the lower bound's arrow sits at
    // the bottom edge, the upper bound's at the top. The middle band between 0.3 and 0.7 moves
    // neither.
    if (depth > 0.7)
        setMinBound(v);
    else if (depth < 0.3)
        setMaxBound(v);
}

void QHistogramSlider::resizeEvent(QResizeEvent*)
{
    // Ties the minimum height to the width: 500 pixels wide needs at least 100. At the largest
    // width, 5000, this reaches exactly the maximum height of 1000.
    setMinimumHeight(width() / 5);
}

double QHistogramSlider::pos(double value) const
{
    const double w = width();
    const double h = height();
    // Without a span the division would be by zero, so the left end of the scale is used.
    if (max == min)
        return h;
    return h + (w - 2 * h) * (value - min) / (max - min);
}

QString QHistogramSlider::boundText(double value) const
{
    return QStringLiteral("%1").arg(value, 0, 'f', std::max(0, numPrec));
}

void QHistogramSlider::drawLabel(double value, const QRectF& box)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setWindow(rect());
    const float h = float(height());
    font = int(h / 2);
    // Qt refuses point sizes below 1: a strip this thin gets the smallest text
    double size = std::max(1, font);
    QFont f(QStringLiteral("Arial"), int(size), QFont::Normal, false);
    f.setPointSizeF(size);
    const QString text = boundText(value);
    // Shrinks the text by a tenth per round until it fits in 80% of the box side. At a height of
    // 50 it starts at size 25 and goes to 22.5, then 20.25, until the width is at most 40. The
    // round limit ends the loop even if the measured width stops shrinking.
    for (int i = 0; i < 100 && QFontMetricsF(f).horizontalAdvance(text) > 0.8 * h; ++i) {
        size *= 0.9;
        f.setPointSizeF(size);
    }
    painter.setFont(f);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, text);
}

void QHistogramSlider::drawHandle(double value, bool upper)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setWindow(rect());
    const float h = float(height());
    const double p = pos(value);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(color, Qt::SolidPattern));
    painter.drawRoundedRect(QRectF(p, 0, 3, h), 3, 25, Qt::RelativeSize);
    const int side = int(h / 4);
    if (side <= 0)
        return;
    QStyleOption option;
    option.initFrom(this);
    const QIcon icon = style()->standardIcon(upper ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp, &option, this);
    const QPixmap arrow = icon.pixmap(QSize(side, side), QIcon::Normal);
    // Half of the arrow lies outside the widget and is clipped. With a height of 80 the arrow is
    // 20 high and starts at -10 or at 70, so 10 pixels show at either edge.
    const int top = upper ? int(-h / 8) : int(h - h / 8);
    painter.drawPixmap(int(p - h / 8), top, arrow);
}

void QHistogramSlider::paintEvent(QPaintEvent*)
{
    const float w = float(width());
    const float h = float(height());
    {
        // Qt allows one active painter per widget, and the label and handle helpers open their
        // own. The enclosing block ends this painter before they are called.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setWindow(rect());
        painter.setPen(QPen());
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(0, 0, w, h), 2, 25, Qt::RelativeSize);
        painter.setBrush(QBrush(QColor(70, 70, 70, 255), Qt::SolidPattern));
        painter.drawRoundedRect(QRectF(w - h, 0, h, h), 0, 25, Qt::RelativeSize);
        painter.drawRoundedRect(QRectF(0, 0, h, h), 0, 25, Qt::RelativeSize);
    }
    drawLabel(maxBound, QRectF(w - h, 0, h, h));
    drawLabel(minBound, QRectF(0, 0, h, h));

    // With no points, no span or no room between the two boxes there is no
    // scale to draw on
    const double room = double(w) - 2.0 * h;
    if (dataPoints.empty() || max == min || room <= 0)
        return;
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setWindow(rect());
        QPen pen(Qt::white);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(QBrush(Qt::blue, Qt::SolidPattern));
        const double n = double(dataPoints.size());
        // Holds back one bar's share so that the bar at max still fits before the right box. With
        // 10 points and a room of 200, span is 180 and bars are 18 wide; the last starts at 180
        // and ends at 198.
        const double span = room - room / n;
        const int barWidth = int(span / n);
        // With equal heights the base moves to 0, so nonzero bars fill the strip instead of
        // dividing by zero. The field itself changes, so minYValue() reports 0 afterwards.
        if (maxY == minY)
            minY = 0;
        const double yRange = maxY - minY;
        for (const QPointF& p : dataPoints) {
            const int left = int(h + span * (p.x() - min) / (max - min));
            // All heights equal to 0: every bar lies on the floor
            const int top = yRange != 0 ? int(h - h * (p.y() - minY) / yRange) : int(h);
            // The rectangle is as tall as the strip whatever its top, so the part below the bottom
            // edge is clipped and the bar appears to stand on the floor.
            painter.drawRect(QRect(left, top, barWidth, int(h)));
        }
    }
    // Handles come last so that they lie over the bars.
    drawHandle(maxBound, true);
    drawHandle(minBound, false);
}
