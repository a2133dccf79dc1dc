/*
 * Builds and paints the per-sample rows of a peak group, and holds the base that the box plot
 * shares. The data path starts in setPeakGroup: sampleValues fetches the sorted samples and their
 * values, sceneGeometry picks the row height, the subclass's addEntries fills the parallel lists,
 * and fitGeometry settles the size. Painting reads those stored lists and does not go back to the
 * group, so a changed quantity shows after the next setPeakGroup, for instance through a mouse
 * press. The row height must be known before the fonts and the height are derived from it.
 */
#include "BarPlot.h"

#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QPainter>

#include <QDebug>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "EicWidget.h"
#include "WindowHub.h"
#include "PeakGroup.h"
#include "mzSample.h"

namespace groupplots {

// The largest value M sets the precision, so the numbers of one plot share a format. With M = 250,
// 12.34 becomes "12.3"; with M = 25000, two significant digits remain and 25000 becomes "2.5e+04".
QString formatValue(float value, float M)
{
    // Rounded as the C library rounds (an exact tie goes to the even digit),
    // in the classic locale whatever the process locale
    std::chars_format format = std::chars_format::fixed;
    int precision = 3;
    if (M >= 10000) {
        format = std::chars_format::general;
        precision = 2;
    } else if (M >= 1000) {
        precision = 0;
    } else if (M >= 100) {
        precision = 1;
    } else if (M >= 1) {
        precision = 2;
    }
    // The conversion writes no terminating zero, so the length comes from result.ptr. A number
    // that does not fit the buffer yields an empty string.
    char text[64];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, double(value), format, precision);
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(text, int(result.ptr - text));
}

QString quantityTitle(int qtype)
{
    switch (qtype) {
    case PeakGroup::AreaTop: return QStringLiteral("Peak AreaTop");
    case PeakGroup::Area: return QStringLiteral("Peak Area");
    case PeakGroup::Height: return QStringLiteral("Peak Height");
    case PeakGroup::RetentionTime: return QStringLiteral("RetentionTime");
    case PeakGroup::Quality: return QStringLiteral("Peak Quality");
    case PeakGroup::SNRatio: return QStringLiteral("Peak S/N Ratio");
    default: return QString();
    }
}

bool sampleValues(WindowHub* mw, PeakGroup* group, int& qtype, std::vector<mzSample*>& samples,
                  std::vector<float>& values)
{
    if (!group || !mw)
        return false;
    qtype = mw->getUserQuantType();
    samples = mw->getVisibleSamples();
    // The sort comes before the values are fetched because callers pair samples[i] with values[i].
    // Samples of equal order keep the sequence the window gave them.
    std::stable_sort(samples.begin(), samples.end(), mzSample::compSampleOrder);
    values = group->getOrderedIntensityVector(samples, PeakGroup::QType(qtype));
    // Also false when no sample is visible or the counts differ; by then the output arguments have
    // already been overwritten.
    return !samples.empty() && values.size() == samples.size();
}

void sceneGeometry(const QGraphicsItem* item, std::size_t rows, int& width, float& barheight)
{
    if (!item->scene() || rows == 0)
        return;
    const QRectF r = item->scene()->sceneRect();
    width = int(0.2 * r.width());
    // In a scene 600 high, 10 rows would get 45 and are cut to 15, 100 rows get 4.5, and 300 rows
    // would get 1.5 and are raised to 3, so that many rows run past the scene height.
    barheight = std::clamp(float(0.75 * r.height() / double(rows)), 3.0f, 15.0f);
}

QColor sampleColor(const mzSample* sample)
{
    return QColor::fromRgbF(sample->color[0], sample->color[1], sample->color[2], sample->color[3]);
}

// The item must be in a scene, as the pointer is not tested here; beginPaint and fitGeometry check
// it before calling.
int valueRoom(const QGraphicsItem* item)
{
    return std::clamp(int(0.25 * item->scene()->sceneRect().width()), 10, 200);
}

QFont plotFont(float barheight)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(std::max(1.0, 0.8 * double(barheight)));
    return font;
}

int numberRoom(const QFont& font)
{
    return QFontMetrics(font).size(0, QStringLiteral("100e+10")).width();
}

void fitGeometry(const QGraphicsItem* item, float barheight, qsizetype rows, int& width, int& height)
{
    if (!item->scene() || rows == 0)
        return;
    // The top of the last row is truncated to an integer just as the paint methods do it. One
    // sample in one set with a row height of 15 starts with a height of 15, but its 2 rows reach
    // 30, so the height becomes 31. The height is only raised here, never reduced.
    const float lastBottom = float(int(barheight * float(rows - 1))) + barheight;
    if (lastBottom > float(height))
        height = int(lastBottom + 1);
    // Replaces the width that sceneGeometry set.
    width = valueRoom(item) + numberRoom(plotFont(barheight));
}

}  // namespace groupplots

GroupPlot::GroupPlot(QGraphicsItem* parent, QGraphicsScene* scene) : QGraphicsItem(parent)
{
    // An item with a parent belongs to the parent's scene, so the scene argument counts only for a
    // top-level item.
    if (scene && !parent)
        scene->addItem(this);
}

void GroupPlot::clear()
{
    labels.clear();
    colors.clear();
    yvalues.clear();
}

// Reads the window's current quantity again through setPeakGroup; it does not choose another one.
// Without a selected group the present entries stay.
void GroupPlot::switchQuantType()
{
    if (!mainwindow || !mainwindow->eicWidget || !mainwindow->eicWidget->getSelectedGroup())
        return;
    setPeakGroup(mainwindow->eicWidget->getSelectedGroup());
    if (scene())
        scene()->update();
}

QRectF GroupPlot::boundingRect() const
{
    return QRectF(0, 0, width, height);
}

void GroupPlot::mousePressEvent(QGraphicsSceneMouseEvent*)
{
    switchQuantType();
    update();
}

bool GroupPlot::beginPaint(QPainter* painter, float& M, int& D, int& T) const
{
    if (yvalues.isEmpty() || !scene())
        return false;
    // Negative values cannot lower M below 0, and the test below keeps the paint methods from
    // dividing by zero.
    M = std::max(0.0f, *std::max_element(yvalues.begin(), yvalues.end()));
    // Nothing to scale against: no value above zero draws nothing
    if (!(M > 0))
        return false;
    D = groupplots::valueRoom(this);
    const QFont font = groupplots::plotFont(barheight);
    painter->setFont(font);
    T = groupplots::numberRoom(font);
    painter->setBrush(QBrush(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f)));
    return true;
}

BarPlot::BarPlot(QGraphicsItem* parent, QGraphicsScene* scene) : GroupPlot(parent, scene)
{
    setFlag(ItemIsMovable);
    setFlag(ItemIsSelectable);
    setFlag(ItemIsFocusable);
}

void GroupPlot::setPeakGroup(PeakGroup* group)
{
    // Clearing comes first, so a null group or a failed fetch leaves an empty plot rather than the
    // previous group's rows.
    clear();
    std::vector<mzSample*> samples;
    std::vector<float> values;
    if (!groupplots::sampleValues(mainwindow, group, qtype, samples, values))
        return;
    groupplots::sceneGeometry(this, samples.size(), width, barheight);
    addEntries(samples, values);
    prepareGeometryChange();
    // Counts entries, not samples, since addEntries may add several per sample or none. The rows
    // painted can differ again, which is why rowCount is consulted next.
    height = int(barheight * float(yvalues.size()));
    if (const qsizetype rows = rowCount(); rows > 0)
        groupplots::fitGeometry(this, barheight, rows, width, height);
}

void BarPlot::addEntries(const std::vector<mzSample*>& samples, const std::vector<float>& values)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const mzSample* sample = samples[i];
        QString label = QString::fromStdString(sample->sampleName);
        // A constant of 2 turns the label into "2.00x " followed by the name; exactly 1 adds
        // nothing.
        if (sample->normalizationConstant != 1)
            label = QString::number(sample->normalizationConstant, 'f', 2) + QStringLiteral("x ") + label;
        labels << label;
        colors << groupplots::sampleColor(sample);
        yvalues << values[i];
    }
}

void BarPlot::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    float M = 0;
    int D = 0, T = 0;
    if (!beginPaint(painter, M, D, T))
        return;

    if (showQValueType)
        painter->drawText(QPointF(-T, -1), groupplots::quantityTitle(qtype));

    for (int j = 0; j < yvalues.size(); ++j) {
        const float v = yvalues[j];
        const int y = int(barheight * float(j));
        // The largest value fills D: with M = 200 and D = 150, a value of 50 gives 37 after
        // truncation.
        const int u = int(v / M * float(D));
        painter->setPen(v == 0 ? Qt::gray : Qt::black);
        painter->setBrush(QBrush(j < colors.size() ? colors[j] : QColor(Qt::gray)));
        painter->drawRect(QRect(3, y, u, int(barheight)));
        if (showSampleNames && j < labels.size())
            painter->drawText(QPointF(6, int(float(y) + barheight - 2)), labels[j]);
        if (v > 0 && showIntensityText)
            painter->drawText(QPointF(-T, int(float(y) + barheight - 2)), groupplots::formatValue(v, M));
    }
    painter->setPen(Qt::black);
    painter->setBrush(Qt::NoBrush);
    painter->drawLine(0, 0, 0, height);
}

void BarPlot::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    qDebug() << "wheelEvent()";
    const double factor = event->delta() > 0 ? 1.2 : 0.9;
    // Scaling up from 1.0 goes 1.2, 1.44, 1.728 and then stops at 2.0. A delta of 0 counts as
    // scaling down.
    setScale(std::clamp(scale() * factor, 0.1, 2.0));
}
