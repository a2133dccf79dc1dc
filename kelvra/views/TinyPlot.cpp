/*
 * Copies added data into point series, and each paint that has something to draw rescans them for
 * the axis bounds and maps them through those bounds into the item's rectangle. The order matters,
 * since dataToPoint reads the bounds just found. Frame and title are drawn first, then the filled
 * areas in the order they were added, so a later series can cover an earlier one, then the marked
 * points and the marker line.
 */
#include "TinyPlot.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPolygonF>

#include <limits>

#include "EIC.h"

TinyPlot::TinyPlot(QGraphicsItem* parent, QGraphicsScene* scene) : QObject(nullptr), QGraphicsItem(parent)
{
    // An item with a parent joins the parent's scene through Qt, so only a top-level one is added
    // here.
    if (scene && !parent)
        scene->addItem(this);
}

void TinyPlot::addData(EIC* eic)
{
    if (!eic)
        return;
    std::vector<QPointF> series;
    series.reserve(eic->intensity.size());
    // An intensity without a matching rt is kept at x = 0.
    for (std::size_t i = 0; i < eic->intensity.size(); ++i)
        series.emplace_back(i < eic->rt.size() ? eic->rt[i] : 0.0f, eic->intensity[i]);
    data.push_back(std::move(series));
}

void TinyPlot::addData(const QVector<float>& values)
{
    addData(std::vector<float>(values.begin(), values.end()));
}

void TinyPlot::addData(const std::vector<float>& values)
{
    std::vector<QPointF> series;
    series.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        series.emplace_back(double(i), values[i]);
    data.push_back(std::move(series));
}

void TinyPlot::addColor(QColor color)
{
    colors.push_back(color);
}

QPointF TinyPlot::dataToPoint(float x, float y) const
{
    // Bounds still at their initial zeros would divide by zero below, so the point falls on the
    // bottom left corner.
    if ((minX == 0 && maxX == 0) || (minY == 0 && maxY == 0))
        return QPointF(0, height);
    // y is flipped because the painter's y grows downwards: minY maps to height, maxY to 0.
    return QPointF((x - minX) / (maxX - minX) * float(width), float(height) - float(height) * (y - minY) / (maxY - minY));
}

QRectF TinyPlot::boundingRect() const
{
    return QRectF(0, 0, width, height);
}

void TinyPlot::findBounds()
{
    minX = minY = std::numeric_limits<float>::max();
    maxX = maxY = std::numeric_limits<float>::min();
    for (const auto& series : data)
        for (const QPointF& p : series) {
            const float x = float(p.x()), y = float(p.y());
            // The bound includes a 20 % margin and moves only when a value passes it: 100 sets
            // maxY to 120, 110 leaves it there, 130 raises it to 156.
            if (y > maxY)
                maxY = 1.2f * y;
            if (y < minY)
                minY = 0.8f * y;
            if (x > maxX)
                maxX = 1.2f * x;
            if (x < minX)
                minX = 0.8f * x;
        }
}

void TinyPlot::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (width < 1 || height < 1 || data.empty())
        return;
    findBounds();

    painter->setPen(Qt::gray);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(boundingRect());
    painter->setPen(QPen(QBrush(Qt::gray), 5));
    painter->drawLine(0, height + 2, width + 2, height + 2);
    painter->drawLine(width + 2, 2, width + 2, height);

    if (!title.isEmpty()) {
        // The title may come from a file: the tool tip shows it as text
        setToolTip(QStringLiteral("<p>%1</p>").arg(title.toHtmlEscaped()));
        painter->setPen(Qt::black);
        painter->setBrush(Qt::black);
        const float size = float(width) / 30.0f;
        // A width of 100 gives 3.33 and a 3 point title; at 90 the size is exactly 3 and only the
        // tool tip carries the title.
        if (size > 3) {
            QFont font(QStringLiteral("Helvetica"));
            font.setPointSize(int(size));
            painter->setFont(font);
            painter->drawText(QPointF(0, int(size + 1)), title);
        }
    }

    if (colors.empty())
        colors = {Qt::blue, Qt::red, Qt::yellow, Qt::green};
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::vector<QPointF>& series = data[i];
        // Colours repeat when series outnumber them: with the four defaults, the fifth series is
        // blue again.
        const QColor c = colors[i % colors.size()];
        QPolygonF polygon;
        if (!series.empty()) {
            // Starting and ending on the baseline makes the fill cover the area under the curve.
            polygon << dataToPoint(float(series.front().x()), minY);
            for (const QPointF& p : series)
                polygon << dataToPoint(float(p.x()), float(p.y()));
            polygon << dataToPoint(float(series.back().x()), minY);
        }
        polygon << dataToPoint(minX, minY);
        painter->setPen(width > 20 ? QColor(Qt::black) : c);
        painter->setBrush(QBrush(c, Qt::SolidPattern));
        painter->drawPolygon(polygon, Qt::OddEvenFill);
    }

    const int radius = height / 30;
    for (const QPointF& p : points) {
        painter->setBrush(QBrush(Qt::gray, Qt::SolidPattern));
        painter->drawEllipse(dataToPoint(float(p.x()), float(p.y())), radius, radius);
    }

    if (currentX != 0) {
        const float xv = currentX * (maxX - minX);
        painter->setPen(Qt::red);
        painter->setBrush(Qt::red);
        painter->drawLine(dataToPoint(xv, minY), dataToPoint(xv, maxY));
    }
}
