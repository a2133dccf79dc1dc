/*
 * Pools the values of a peak group by set name and paints one row per set. The base's setPeakGroup
 * calls addEntries, which stores one entry per sample and set name, so a sample in two sets counts
 * in both and one without a set is absent. Grouping happens anew in paint, which numbers the rows,
 * collects values and colours, then draws dots, names and bars in that order. The row numbering
 * there and rowCount must agree, or the height no longer covers the last row.
 */
#include "BoxPlot.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdint>
#include <map>

#include "BarPlot.h"
#include "PeakGroup.h"
#include "mzSample.h"
#include "statistics.h"

BoxPlot::BoxPlot(QGraphicsItem* parent, QGraphicsScene* scene) : GroupPlot(parent, scene) {}

// Splitting "wt, day1" leaves an empty part between the comma and the space, which is dropped.
// Repeated names are kept, so "wt wt" enters the sample twice and weighs it double in the mean.
QStringList BoxPlot::setNames(const QString& setName)
{
    static const QRegularExpression separators(QStringLiteral("[\\t*|\\s*|,|;]"));
    QStringList names;
    for (const QString& part : setName.simplified().split(separators, Qt::KeepEmptyParts)) {
        const QString name = part.simplified();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QColor BoxPlot::mixColors(const QColor& old, const QColor& member)
{
    // The sum runs over whole packed values, so bits pass between channels: pure red and pure blue
    // give (127, 128, 127). Transparency plays no part, because rgb() reports full opacity.
    const std::uint32_t sum = std::uint32_t(old.rgb()) + std::uint32_t(member.rgb());
    QColor mixed(QRgb(sum >> 1));
    mixed.setAlphaF(0.5f);
    return mixed;
}

void BoxPlot::addEntries(const std::vector<mzSample*>& samples, const std::vector<float>& values)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const QColor color = groupplots::sampleColor(samples[i]);
        for (const QString& name : setNames(QString::fromStdString(samples[i]->setName))) {
            labels << name;
            yvalues << values[i];
            colors << color;
        }
    }
}

qsizetype BoxPlot::rowCount() const
{
    // Set rows start at 1: row 0 stays empty
    const qsizetype sets = QSet<QString>(labels.begin(), labels.end()).size();
    return sets > 0 ? sets + 1 : 0;
}

void BoxPlot::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    float M = 0;
    int D = 0, T = 0;
    if (!beginPaint(painter, M, D, T))
        return;

    std::map<QString, int> rows;
    std::map<QString, StatisticsVector<float>> setValues;
    std::map<QString, QColor> setColors;
    for (int i = 0; i < labels.size(); ++i) {
        const QString& name = labels[i];
        // The right side is evaluated before rows[name] inserts the key, so the first set gets row
        // 1. Rows follow first appearance, while the loops over the map below run in name order.
        if (!rows.count(name))
            rows[name] = int(rows.size()) + 1;
        setValues[name].push_back(yvalues[i]);
        const QColor color = i < colors.size() ? colors[i] : QColor(Qt::gray);
        auto found = setColors.find(name);
        if (found == setColors.end()) {
            QColor first = color;
            first.setAlphaF(0.5f);
            setColors[name] = first;
        } else {
            // Repeated halving favours later members: three of them weigh about a quarter, a
            // quarter and a half.
            found->second = mixColors(found->second, color);
        }
    }

    for (int i = 0; i < labels.size(); ++i) {
        const float v = yvalues[i];
        const int y = int(barheight * float(rows[labels[i]]));
        const int x = int(v / M * float(D));
        const int s = int(0.5f * barheight);
        painter->setPen(v == 0 ? Qt::gray : Qt::black);
        painter->setBrush(QBrush(i < colors.size() ? colors[i] : QColor(Qt::gray)));
        // The dot is shifted left by half a row height, so its right side lies near the value.
        painter->drawEllipse(QRect(int(float(x) - 0.5f * barheight), y, s, s));
    }
    for (const auto& [name, row] : rows)
        painter->drawText(QPointF(6, int(barheight + float(int(barheight * float(row))) - 2)), name);
    for (const auto& [name, row] : rows) {
        const StatisticsVector<float>& v = setValues[name];
        const int y = int(barheight * float(row));
        painter->setBrush(QBrush(setColors[name]));
        const int x1 = int(v.min() / M * float(D));
        const int x2 = int(v.max() / M * float(D)) - 1;
        // Both corner points belong to the rectangle, hence the 1 taken off x2. A set with a
        // single value would then end before it starts, and the maximum keeps it one pixel wide.
        painter->drawRect(QRect(QPoint(x1, y), QPoint(std::max(x1, x2), y + int(barheight) - 1)));
        const double mean = v.mean();
        if (mean > 0)
            painter->drawText(QPointF(-T, int(float(y) + barheight - 2)), groupplots::formatValue(float(mean), M));
    }
    painter->setPen(Qt::black);
    painter->setBrush(Qt::NoBrush);
    painter->drawLine(0, 0, 0, height);
}
