/*
 * Draws a progress gauge as a scene item and keeps its range ordered. The setters store a figure
 * and call update(), so the scene repaints later instead of at once. Painting turns the value into
 * a bar length, and the percentage text is then worked out from that length, not from the value,
 * so the bar has to be computed before the text is drawn.
 */
#include "QProg.h"

#include <QGraphicsScene>
#include <QLinearGradient>
#include <QPainter>

QProg::QProg(QGraphicsItem* parent, QGraphicsScene* scene) : QObject(), QGraphicsItem(parent)
{
    // An item with a parent joins the parent's scene by itself, so only a parentless gauge is
    // added here.
    if (scene && !parent)
        scene->addItem(this);
}

void QProg::setValue(double x)
{
    value = x > max ? max : x < min ? min : x;
    update();
}

void QProg::setMaxValue(double x)
{
    // A maximum below the minimum swaps the roles to keep min <= max: with 0..100, setting -10
    // gives the range -10..0 and the value -10.
    if (x < min) {
        max = min;
        min = x;
        value = x;
    } else {
        max = x;
    }
    update();
}

void QProg::setMinValue(double x)
{
    if (x > max) {
        min = max;
        max = x;
        value = min;
    } else {
        min = x;
    }
    update();
}

void QProg::setFontDim(int f)
{
    font = f;
    update();
}

void QProg::setPrecision(int p)
{
    numPrec = p;
    update();
}

void QProg::setBarColor(QColor c)
{
    color = c;
    update();
}

QString QProg::percentText() const
{
    return QString("%1").arg(barLength * 100 / 360, 0, 'f', numPrec, QLatin1Char(' ')) + "%";
}

void QProg::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Roundness is relative to the rectangle's size, 0 to 100, on each axis.
    auto rounded = [painter](const QRectF& r, int xRound, int yRound) {
        painter->drawRoundedRect(r, xRound, yRound, Qt::RelativeSize);
    };
    // Body and value box
    QLinearGradient gradient(5, 40, 15, 40);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, Qt::gray);
    painter->setBrush(gradient);
    rounded(QRectF(5, 5, 460, 70), 3, 25);
    painter->setBrush(QBrush(QColor(70, 70, 70), Qt::SolidPattern));
    rounded(QRectF(385, 10, 75, 60), 15, 25);
    // Track and bar
    painter->setBrush(QBrush(QColor(70, 70, 70), Qt::SolidPattern));
    rounded(QRectF(20, 10, 360, 60), 3, 25);
    if (!(value > max || value < min)) {
        painter->setBrush(QBrush(color, Qt::SolidPattern));
        // An empty range would divide by zero below, so four fixed blocks stand in for a
        // proportional bar.
        if (max == min) {
            for (int x : {40, 130, 220, 310})
                rounded(QRectF(x, 10, 40, 60), 3, 25);
        } else {
            // In 0..100 a value of 25 gives 90 of the 360 units, which percentText() turns back
            // into "25%".
            barLength = 360 * (value - min) / (max - min);
            rounded(QRectF(20, 10, barLength, 60), 3, 25);
        }
    }
    // Ticks
    painter->setPen(QPen(Qt::gray, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (int x = 20; x <= 380; x += 9)
        painter->drawLine(x, 10, x, 70);
    // Percentage
    QFont textFont("Arial", font, 50, false);
    painter->setFont(textFont);
    painter->setPen(Qt::white);
    painter->drawText(QRectF(385, 10, 75, 60), Qt::AlignHCenter | Qt::AlignVCenter, percentText());
}
