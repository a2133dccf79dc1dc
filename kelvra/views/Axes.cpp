/*
 * Turns a value range into round tick positions and draws them, with their labels, along one side
 * of the scene. Both paint and labels take the scene rectangle, get a step from tickStep and walk
 * the ticks from min upwards with the same arithmetic, so a change to the tick positions in one
 * has to be made in the other. Paint draws the line and ticks first, then the optional grid, and
 * asks labels for the text last. Without a scene, or with a step of 0, nothing is drawn.
 */
#include "Axes.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QLocale>
#include <QPainter>

#include <algorithm>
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

// Takes the first multiple of a power of ten that is strictly above range / ticks. A range of 100
// in 3 intervals gives s = 33.3 and b = 10, so the step is 40; an s of exactly 20 moves on to 30.
// An s above 9 * b finds no multiple in the loop and gets 9 * b, which yields more intervals than
// requested.
float Axes::tickStep(float range, int ticks)
{
    if (ticks == 0)
        ticks = 2;
    const float s = range / float(ticks);
    // Written as a negation so that NaN is caught together with an empty or reversed range.
    if (!(s > 0) || !std::isfinite(s))
        return 0;
    const float b = std::pow(10.0f, std::floor(std::log10(s)));
    for (int i = 0; i <= 9; ++i)
        if (s < b * float(i))
            return b * float(i);
    return 9 * b;
}

namespace {

// Shared by labels, which measures with it, and paint, which draws with it; different fonts would
// make the boxes miss their text.
QFont axisFont()
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSize(8);
    return font;
}

}  // namespace

QList<Axes::Label> Axes::labels() const
{
    QList<Label> out;
    if (!scene() || (type_ != 0 && type_ != 1))
        return out;
    // This method is const, so the default goes into a local, while paint stores it in nticks.
    const int ticks = nticks == 0 ? 2 : nticks;
    const QRectF rect = scene()->sceneRect();
    const float W = float(rect.width());
    const float H = float(rect.height());
    const float range = max - min;
    const float step = tickStep(range, ticks);
    if (step == 0)
        return out;
    // The interval count stays fractional, so the last tick stops at or before max. With a range
    // of 100, a step of 40 and a width of 500, n is 2.5 and p is 200, giving ticks at 0, 200 and
    // 400.
    const float n = range / step;
    const QLocale c = QLocale::c();
    const QFontMetricsF metrics(axisFont());
    const qreal ascent = metrics.ascent();
    const qreal descent = metrics.descent();
    auto boxAt = [&](const QString& text, QPointF at) {
        return QRectF(at.x(), at.y() - ascent, metrics.horizontalAdvance(text), ascent + descent);
    };

    if (type_ == 0) {
        const int y0 = int(H - float(offset));
        const float p = float(int(W)) / n;
        for (int k = 0; float(k) <= n; ++k) {
            const int x = int(float(k) * p);
            const QString text = c.toString(min + step * float(k), 'f', 2);
            const qreal width = metrics.horizontalAdvance(text);
            QPointF at(x, y0 + 10);
            if (at.y() + descent > H)  // no room below the line: just above it, clear of the tick
                at = QPointF(x + 3, y0 - 3 - descent);
            // The left edge is applied last, so a text wider than the scene starts at 0 and
            // overruns on the right.
            at.setX(std::max<qreal>(0, std::min<qreal>(at.x(), W - width)));
            // Compared with the last label kept, not the last tick, so a skipped label frees its
            // space for the next.
            const QRectF box = boxAt(text, at);
            // On a narrow axis a label that would run into the one before is left out
            if (!out.isEmpty() && box.left() < out.back().box.right() + 4)
                continue;
            out.append({text, at, box});
        }
        return out;
    }

    const int x0 = offset;
    const int yb = int(H);
    // Negative because scene y grows downwards: k = 0 sits at the bottom and higher values move
    // up.
    const float p = -float(yb) / n;
    // The x axis labels take the bottom strip of one line of text
    const qreal bottomStrip = ascent + descent + 3 + descent;
    for (int k = 0; float(k) <= n; ++k) {
        const int y = int(float(k) * p + float(yb));
        const float value = min + step * float(k);
        // The choice depends on max rather than on the value, so one axis does not mix the two
        // formats.
        const QString text = max < 10000 ? c.toString(value, 'f', 1) : c.toString(value, 'g', 2);
        QPointF at(x0 + 2, y);
        at.setY(std::max<qreal>(at.y(), ascent));
        if (at.y() + descent > H - bottomStrip)
            continue;
        at.setX(std::max<qreal>(0, std::min<qreal>(at.x(), W - metrics.horizontalAdvance(text))));
        const QRectF box = boxAt(text, at);
        // On a short axis a label that would run into the one below is left out
        if (!out.isEmpty() && box.bottom() > out.back().box.top() - 2)
            continue;
        out.append({text, at, box});
    }
    return out;
}

void Axes::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!scene() || (type_ != 0 && type_ != 1))
        return;
    painter->setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setFont(axisFont());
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

    if (type_ == 0) {
        const int y0 = int(H - float(offset));
        painter->drawLine(0, y0, int(W), y0);
        const float p = float(int(W)) / n;
        for (int k = 0; float(k) <= n; ++k) {
            const int x = int(float(k) * p);
            painter->drawLine(x, y0 - 5, x, y0 + 5);
        }
    } else {
        const int x0 = offset;
        const int yb = int(H);
        painter->drawLine(x0, yb, x0, 0);
        const float p = -float(yb) / n;
        for (int k = 0; float(k) <= n; ++k) {
            const int y = int(float(k) * p + float(yb));
            painter->drawLine(x0 - 5, y, x0 + 5, y);
        }
        if (tickLinesFlag) {
            // The saved state brings back the black solid pen, which the label text below is drawn
            // with.
            painter->save();
            painter->setPen(QPen(QBrush(Qt::gray), 0.1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
            for (int k = 0; float(k) <= n; ++k) {
                const int y = int(float(k) * p + float(yb));
                painter->drawLine(x0 - 5, y, int(W), y);
            }
            painter->restore();
        }
    }
    // Labels sit inside the plot: a pale box under each keeps it readable on
    // the traces and peak labels it covers
    for (const Label& label : labels()) {
        painter->fillRect(label.box, QColor(255, 255, 255, 210));
        painter->drawText(label.baseline, label.text);
    }
}
