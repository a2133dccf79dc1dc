#include "Axes.h"

#include <QFont>
#include <QGraphicsScene>
#include <QLocale>
#include <QPainter>

#include <cmath>

Axes::Axes(int type, float minValue, float maxValue, int ticks)
    : min(minValue), max(maxValue), nticks(ticks), type_(type)
{
}

QRectF Axes::boundingRect() const
{
    if (!scene())
        return QRectF(0, 0, 0, 0);
    const QRectF r = scene()->sceneRect();
    if (type_ != 0)
        return QRectF(0, 0, 50, 50 + r.height());
    return QRectF(0, r.height() - 50, r.width(), r.height() - 50);
}

float Axes::tickStep(float range, int ticks)
{
    if (ticks == 0)
        ticks = 2;
    const float s = range / float(ticks);
    if (!(s > 0) || !std::isfinite(s))
        return 0;
    const float b = std::pow(10.0f, std::floor(std::log10(s)));
    for (int i = 0; i <= 9; ++i)
        if (s < b * float(i))
            return b * float(i);
    return 9 * b;
}

void Axes::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!scene() || (type_ != 0 && type_ != 1))
        return;
    painter->setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSize(8);
    painter->setFont(font);
    if (nticks == 0)
        nticks = 2;

    const QRectF rect = scene()->sceneRect();
    const float W = float(rect.width());
    const float H = float(rect.height());
    const float range = max - min;
    const float step = tickStep(range, nticks);
    if (step == 0)
        return;
    const float n = range / step;
    const QLocale c = QLocale::c();

    if (type_ == 0) {
        const int y0 = int(H - float(offset));
        painter->drawLine(0, y0, int(W), y0);
        const float p = float(int(W)) / n;
        for (int k = 0; float(k) <= n; ++k) {
            const int x = int(float(k) * p);
            painter->drawLine(x, y0 - 5, x, y0 + 5);
            painter->drawText(QPointF(x, y0 + 10), c.toString(min + step * float(k), 'f', 2));
        }
        return;
    }

    const int x0 = offset;
    const int yb = int(H);
    painter->drawLine(x0, yb, x0, 0);
    const float p = -float(yb) / n;
    for (int k = 0; float(k) <= n; ++k) {
        const int y = int(float(k) * p + float(yb));
        painter->drawLine(x0 - 5, y, x0 + 5, y);
        const float value = min + step * float(k);
        const QString label = max < 10000 ? c.toString(value, 'f', 1) : c.toString(value, 'g', 2);
        painter->drawText(QPointF(x0 + 2, y), label);
    }
    if (tickLinesFlag) {
        painter->setPen(QPen(QBrush(Qt::gray), 0.1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
        for (int k = 0; float(k) <= n; ++k) {
            const int y = int(float(k) * p + float(yb));
            painter->drawLine(x0 - 5, y, int(W), y);
        }
    }
}
