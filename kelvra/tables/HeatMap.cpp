/*
 * Draws peak groups against samples as a grid of coloured log2 ratios, with compound names on the
 * left, sample names on top and a colour scale. replot() rebuilds it all: it takes the table's
 * groups and the visible samples, fills matrix, rows_ and columns_, then creates items that read
 * these members whenever they paint. The old items therefore have to go before the data changes. A
 * new gamma needs no rebuild, only updateColors(), and a click on the grid or the names is traced
 * back to its group by groupAt().
 */
#include "HeatMap.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

#include "WindowHub.h"
#include "PeakGroup.h"
#include "Compound.h"
#include "FollowTable.h"
#include "TableDockWidget.h"
#include "mzSample.h"
#include "mzUtils.h"

// Lets an item's data(0) hold a group, which mousePressEvent() looks for on items other than the
// grid and the names.
Q_DECLARE_METATYPE(PeakGroup*)

float heatMapReference(const std::vector<float>& values)
{
    if (values.empty())
        return 1;
    // The median comes first, and each fallback serves only when the one before gives 0: amounts
    // 0, 0, 0, 8 have median 0, so their mean 2 is used.
    float reference = mzUtils::median(values);
    if (reference == 0)
        reference = std::accumulate(values.begin(), values.end(), 0.0f) / float(values.size());
    if (reference == 0)
        reference = values.front();
    // Whatever the amounts, the result is finite and not 0, so heatMapRow() can divide by it.
    if (reference == 0 || !std::isfinite(reference))
        reference = 1;
    return reference;
}

// Amounts 2, 4, 8 have the reference 4 and become -1, 0, 1: each step is a doubling.
std::vector<float> heatMapRow(const std::vector<float>& values)
{
    const float reference = heatMapReference(values);
    // Cells without a usable ratio stay 0, which is also the value of an amount equal to the
    // reference, so both are painted black.
    std::vector<float> row(values.size(), 0.0f);
    for (std::size_t c = 0; c < values.size(); ++c) {
        const float ratio = values[c] / reference;
        // A negative amount has no logarithm; it counts as no amount
        if (ratio > 0 && std::isfinite(ratio))
            row[c] = std::log2(ratio);
    }
    return row;
}

QColor heatMapColor(float value, float minValue, float maxValue, float gamma)
{
    gamma = std::clamp(gamma, 0.01f, 20.0f);
    if (value == 0 || !std::isfinite(value))
        return QColor::fromRgbF(0, 0, 0, 1);
    const float extreme = value < 0 ? minValue : maxValue;
    const float hue = value < 0 ? 0.6f : 0.1f;
    // An extreme of 0 (or of the wrong sign) leaves the value at full strength
    const float x = extreme != 0 ? std::fabs(value / extreme) : 1.0f;
    // Capped because a value may lie beyond the given extreme, and fromHsvF() takes components up
    // to 1.
    const float c = std::min(std::pow(x, gamma), 1.0f);
    return QColor::fromHsvF(hue, c, c, 1.0f);
}

// The part of an item's rectangle that can reach the device: the exposed
// rectangle, cut to what the painter's device shows (a render into an image
// may hand the whole item as exposed)
QRectF visiblePart(QPainter* painter, const QStyleOptionGraphicsItem* option, const QRectF& bounds)
{
    QRectF part = option->exposedRect.intersected(bounds);
    const QPaintDevice* device = painter->device();
    // A view's viewport hands the exposed part itself; only other devices are cut here
    if (device && device->devType() != QInternal::Widget) {
        bool invertible = false;
        // Turns the device's rectangle back into item coordinates. A transform without an inverse
        // leaves the exposed part uncut.
        const QTransform toItem = painter->deviceTransform().inverted(&invertible);
        if (invertible)
            part = part.intersected(toItem.mapRect(QRectF(0, 0, device->width(), device->height())));
    }
    return part;
}

// The grid of cells: paints the cells inside the exposed rectangle only, each
// a solid square of its colour with a black outline.
class HeatMap::Cells : public QGraphicsItem {
public:
    // Without this flag Qt passes the whole bounding rectangle as exposed, and each repaint would
    // go through the entire grid.
    explicit Cells(HeatMap* map) : map_(map) { setFlag(ItemUsesExtendedStyleOption); }

    QRectF boundingRect() const override
    {
        // Computed from the map's current matrix, so a resize under a living item would change its
        // bounds unannounced; replot() clears the scene first.
        return QRectF(map_->leftMargin, map_->topMargin, map_->matrix.cols() * map_->cellWidth,
                      map_->matrix.rows() * map_->cellHeight);
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) override
    {
        const Eigen::Index rows = map_->matrix.rows();
        const Eigen::Index cols = map_->matrix.cols();
        // Keeps the divisions below from dividing by 0 and the clamp from getting an upper bound
        // of -1.
        if (rows == 0 || cols == 0 || map_->cellWidth <= 0 || map_->cellHeight <= 0)
            return;
        const QRectF exposed = visiblePart(painter, option, boundingRect());
        if (exposed.isEmpty())
            return;
        // Index of the cell holding an offset: 45 with cells of 20 gives 2. An edge exactly at the
        // end of the grid would give count, so it is clamped to the last cell.
        auto first = [](double from, double size, Eigen::Index count) {
            return std::clamp<Eigen::Index>(Eigen::Index(std::floor(from / size)), 0, count - 1);
        };
        const Eigen::Index r0 = first(exposed.top() - map_->topMargin, map_->cellHeight, rows);
        const Eigen::Index r1 = first(exposed.bottom() - map_->topMargin, map_->cellHeight, rows);
        const Eigen::Index c0 = first(exposed.left() - map_->leftMargin, map_->cellWidth, cols);
        const Eigen::Index c1 = first(exposed.right() - map_->leftMargin, map_->cellWidth, cols);
        QPen pen(Qt::black);
        // Keeps the outline one pixel wide at any zoom.
        pen.setCosmetic(true);
        painter->setPen(pen);
        // Both ends are included: rows 2 to 4 and columns 0 to 1 make 3 x 2 = 6 cells.
        map_->paintedCells_ = std::size_t(r1 - r0 + 1) * std::size_t(c1 - c0 + 1);
        for (Eigen::Index r = r0; r <= r1; ++r) {
            const int y = int(r * map_->cellHeight + map_->topMargin);
            for (Eigen::Index c = c0; c <= c1; ++c) {
                const int x = int(c * map_->cellWidth + map_->leftMargin);
                // The colour is worked out at paint time, so a repaint is enough after a change of
                // gamma.
                painter->setBrush(map_->getColor(map_->matrix(r, c), map_->minValue, map_->maxValue));
                painter->drawRect(QRectF(x, y, map_->cellWidth, map_->cellHeight));
            }
        }
    }

private:
    HeatMap* map_;
};

// The compound names left of the rows, each shrunk to the label band when
// it is wider; only the rows on show are measured and drawn.
class HeatMap::RowLabels : public QGraphicsItem {
public:
    explicit RowLabels(HeatMap* map) : map_(map) { setFlag(ItemUsesExtendedStyleOption); }

    QRectF boundingRect() const override
    {
        return QRectF(0, map_->topMargin, map_->leftMargin, double(map_->rows_.size()) * map_->cellHeight);
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) override
    {
        const auto rows = Eigen::Index(map_->rows_.size());
        if (rows == 0 || map_->cellHeight <= 0)
            return;
        const QRectF exposed = visiblePart(painter, option, boundingRect());
        if (exposed.isEmpty())
            return;
        // The exposed part lies inside the bounds, so the offset isn't negative and plain
        // truncation does; the clamp catches the bottom edge.
        const Eigen::Index r0 =
            std::clamp<Eigen::Index>(Eigen::Index((exposed.top() - map_->topMargin) / map_->cellHeight), 0, rows - 1);
        const Eigen::Index r1 = std::clamp<Eigen::Index>(
            Eigen::Index((exposed.bottom() - map_->topMargin) / map_->cellHeight), 0, rows - 1);
        const QFont font = painter->font();
        const QFontMetricsF metrics(font);
        painter->setPen(Qt::black);
        for (Eigen::Index r = r0; r <= r1; ++r) {
            // A group without a compound leaves its line blank but keeps its place, so names and
            // cells stay level.
            const PeakGroup* group = map_->rows_[std::size_t(r)];
            if (!group || !group->compound)
                continue;
            const QString name = QString::fromStdString(group->compound->name);
            // Names are only ever shrunk: one 250 wide in a band of 100 is drawn at scale 0.4.
            const int width = int(metrics.horizontalAdvance(name));
            // A name without width (empty, or blanks only) is drawn unscaled
            const double scale =
                width > 0 && double(map_->leftMargin) / width < 1 ? double(map_->leftMargin) / width : 1.0;
            // Each name has its own shift and scale; without the restore they would add up from
            // row to row.
            painter->save();
            painter->translate(0, r * map_->cellHeight + map_->topMargin);
            painter->scale(scale, scale);
            // Text is placed by its baseline, so going down by the ascent puts its top at the top
            // of the row.
            painter->drawText(QPointF(0, metrics.ascent()), name);
            painter->restore();
        }
    }

private:
    HeatMap* map_;
};

TableDockWidget* HeatMap::table() const
{
    return table_;
}

void HeatMap::setTable(TableDockWidget* table)
{
    // The drawing points into the table's groups: a table that goes takes it along
    followTable(this, table_, table, [this]() { replot(); });
}

HeatMap::HeatMap(WindowHub* mw) : QGraphicsView(static_cast<QWidget*>(nullptr)), mainwindow_(mw)
{
    setObjectName(QStringLiteral("Heatmap"));
    setScene(new QGraphicsScene(this));
}

HeatMap::~HeatMap()
{
    // The items read the map's matrix: they go before it
    delete scene();
}

QColor HeatMap::getColor(float value, float minValue, float maxValue)
{
    // Limits the member itself, not just the value passed on, so that repeated key presses can't
    // carry it far out of range and delay the way back.
    colorGamma = std::clamp(colorGamma, 0.01f, 20.0f);
    return heatMapColor(value, minValue, maxValue, colorGamma);
}

// Sets row and column only when it returns true. With a left margin of 100 and cells 20 wide, x =
// 145 gives 2.25, so column 2.
bool HeatMap::cellAt(QPointF scenePos, int* row, int* column) const
{
    if (cellWidth <= 0 || cellHeight <= 0)
        return false;
    const double x = (scenePos.x() - leftMargin) / cellWidth;
    const double y = (scenePos.y() - topMargin) / cellHeight;
    // Tested before the cast, since truncating -0.5 would give 0 and take a point in the margin
    // for the first cell.
    if (x < 0 || y < 0 || x >= double(matrix.cols()) || y >= double(matrix.rows()))
        return false;
    *row = int(y);
    *column = int(x);
    return true;
}

// A cell gives its group in any case, a name only when the group has a compound, as otherwise
// nothing is drawn there.
PeakGroup* HeatMap::groupAt(QPointF scenePos) const
{
    int row = 0;
    int column = 0;
    if (cellAt(scenePos, &row, &column))
        return rows_[std::size_t(row)];
    if (!labels_ || !labels_->boundingRect().contains(scenePos) || cellHeight <= 0)
        return nullptr;
    // The label rectangle includes its lower edge, where r equals the number of rows; the size
    // check below catches that.
    const auto r = std::size_t((scenePos.y() - topMargin) / cellHeight);
    if (r >= rows_.size() || !rows_[r] || !rows_[r]->compound)
        return nullptr;
    return rows_[r];
}

void HeatMap::replot()
{
    // Deletes the items, so cells_ and labels_ are reset right after. The early returns below then
    // leave an empty but consistent map.
    scene()->clear();
    cells_ = nullptr;
    labels_ = nullptr;
    rows_.clear();
    columns_.clear();
    matrix.resize(0, 0);
    if (!table_)
        return;
    std::vector<PeakGroup*> groups = table_->getGroups();
    // Nulls go before the sort and the row loop, which both dereference the groups.
    groups.erase(std::remove(groups.begin(), groups.end(), nullptr), groups.end());
    std::vector<mzSample*> samples = mainwindow_ ? mainwindow_->getVisibleSamples() : std::vector<mzSample*>();
    // This order sets the columns and is also handed to getOrderedIntensityVector(), so each value
    // lands under its sample.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const mzSample* a, const mzSample* b) { return a->sampleOrder < b->sampleOrder; });
    if (groups.empty() || samples.empty())
        return;

    matrix = Eigen::MatrixXf::Zero(Eigen::Index(groups.size()), Eigen::Index(samples.size()));
    // Starting from 0 keeps minValue at or below 0 and maxValue at or above it, even when the data
    // lie on one side only.
    maxValue = 0;
    minValue = 0;
    // The lowest changePValue goes on top; equal groups keep the table's order.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const PeakGroup* a, const PeakGroup* b) { return a->changePValue < b->changePValue; });
    for (std::size_t r = 0; r < groups.size(); ++r) {
        const std::vector<float> row =
            heatMapRow(groups[r]->getOrderedIntensityVector(samples, PeakGroup::AreaTop));
        // Bounded by both lengths; a column without a value keeps the 0 the matrix was filled
        // with.
        for (std::size_t c = 0; c < row.size() && c < samples.size(); ++c) {
            matrix(Eigen::Index(r), Eigen::Index(c)) = row[c];
            maxValue = std::max(maxValue, row[c]);
            minValue = std::min(minValue, row[c]);
        }
    }
    // From here on groups and samples are moved from; the code below reads rows_ and columns_.
    rows_ = std::move(groups);
    columns_ = std::move(samples);

    const int sceneWidth = int(double(columns_.size()) * cellWidth + leftMargin);
    const int sceneHeight = int(double(rows_.size()) * cellHeight + topMargin);
    scene()->setSceneRect(0, 0, sceneWidth, sceneHeight);

    // Created after the data is in place, because adding an item makes the scene ask for its
    // bounds.
    cells_ = new Cells(this);
    scene()->addItem(cells_);
    labels_ = new RowLabels(this);
    scene()->addItem(labels_);

    for (std::size_t c = 0; c < columns_.size(); ++c) {
        auto* text = new QGraphicsSimpleTextItem(QString::fromStdString(columns_[c]->sampleName));
        const QRectF box = text->boundingRect();
        const int width = int(box.width());
        if (width > 0 && double(topMargin) / width < 1)
            text->setScale(double(topMargin) / width);
        // Turned by 90 degrees the name runs downwards and its height extends to the left of its
        // origin, so x is moved right by that height.
        text->setPos(int(double(c) * cellWidth + leftMargin + int(box.height())), 0);
        text->setRotation(90);
        scene()->addItem(text);
    }

    // The scale has 16 squares, each a sixteenth of the grid's width: 20 for a grid of 320. They
    // stand in a column left of the grid.
    const int square = int((sceneWidth - leftMargin) * 0.0625);
    if (square > 0) {
        for (int k = 0; k < 16; ++k) {
            // Steps of a sixteenth of the range: from -2 to 2, square 0 stands for -2, square 8
            // for 0 and square 15 for 1.75.
            const float value = minValue + float(k) * 0.0625f * (maxValue - minValue);
            auto* box = new QGraphicsRectItem(-square / 2, -square / 2, square, square);
            box->setPen(QPen(Qt::black));
            box->setBrush(QBrush(getColor(value, minValue, maxValue), Qt::SolidPattern));
            box->setPos(-square, k * square);
            // The value stays with the square, so updateColors() can recolour it without knowing
            // its place.
            box->setData(1, value);
            scene()->addItem(box);
            auto* label = new QGraphicsSimpleTextItem(QString::number(double(value), 'f', 0));
            label->setPos(-square, k * square);
            scene()->addItem(label);
        }
    }
    scene()->update();
}

// Recolours without rebuilding: the scale's squares get new brushes, while the grid works out its
// colours when it repaints.
void HeatMap::updateColors()
{
    for (QGraphicsItem* item : scene()->items()) {
        // Gives null for the texts, the grid and the names, so only the scale's squares go on.
        auto* box = qgraphicsitem_cast<QGraphicsRectItem*>(item);
        if (!box)
            continue;
        const float value = box->data(1).toFloat();
        // The square for 0 is black at any gamma and needs no new brush.
        if (value != 0)
            box->setBrush(QBrush(getColor(value, minValue, maxValue), Qt::SolidPattern));
    }
    if (cells_)
        cells_->update();
}

// Left lowers gamma and brightens the weak cells, Right raises it and darkens them; the limits are
// applied in getColor().
void HeatMap::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left) {
        colorGamma /= 1.2f;
        updateColors();
    } else if (event->key() == Qt::Key_Right) {
        colorGamma *= 1.2f;
        updateColors();
    } else {
        QGraphicsView::keyPressEvent(event);
    }
    scene()->update();
}

void HeatMap::wheelEvent(QWheelEvent* event)
{
    // A delta of 120 upwards gives a factor of about 0.71, so two such steps halve the view;
    // downwards enlarges it by the same factor.
    const float s = std::pow(2.0f, -float(event->angleDelta().y()) / 240.0f);
    // Measures the total zoom that would result on a copy of the transform, so a step beyond the
    // limits is dropped before the view changes.
    const double f = transform().scale(s, s).mapRect(QRectF(0, 0, 1, 1)).width();
    if (f < 0.07 || f > 100)
        return;
    scale(s, s);
}

void HeatMap::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    QGraphicsItem* item = itemAt(at);
    std::cerr << "Item=" << static_cast<const void*>(item) << std::endl;
    if (!item)
        return;
    PeakGroup* group = nullptr;
    // The grid and the names are one item each, so only the scene position tells which row was
    // hit.
    if (item == cells_ || item == labels_)
        group = groupAt(mapToScene(at));
    else if (item->data(0).canConvert<PeakGroup*>())
        group = item->data(0).value<PeakGroup*>();
    if (group && mainwindow_)
        mainwindow_->setPeakGroup(group);
}

void HeatMap::resizeEvent(QResizeEvent* event)
{
    // The view's own handling keeps the scroll bars fitting the new size
    QGraphicsView::resizeEvent(event);
    viewport()->update();
}
