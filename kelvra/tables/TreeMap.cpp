/*
 * Draws a table's peak groups as nested rectangles whose areas follow their sizes. A replot
 * empties the scene, builds a one-level tree of leaves sorted from large to small, and lays it out
 * recursively, handing each placed leaf to drawLeaf. Each box carries its group pointer, which a
 * left click reads back and passes to the main window. Changing the table or resizing the view
 * runs the whole replot again.
 */
#include "TreeMap.h"

#include <QDebug>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "Compound.h"
#include "WindowHub.h"
#include "PeakGroup.h"
#include "FollowTable.h"
#include "TableDockWidget.h"

Q_DECLARE_METATYPE(PeakGroup*)

namespace {

// Declared ahead because layoutInto and squarifyChildren call each other, once per level of the
// tree.
void squarifyChildren(TreeMapItem& parent, const std::function<void(TreeMapItem&)>& drawLeaf);

void layoutInto(TreeMapItem& item, const QRectF& rect, const std::function<void(TreeMapItem&)>& drawLeaf)
{
    item.rect = rect;
    if (item.children.empty())
        drawLeaf(item);
    else
        squarifyChildren(item, drawLeaf);
}

// Rows of children across the shorter side of what is left, each row taking
// children while that keeps its worst aspect ratio from growing
void squarifyChildren(TreeMapItem& parent, const std::function<void(TreeMapItem&)>& drawLeaf)
{
    double x = parent.rect.x();
    double y = parent.rect.y();
    double w = parent.rect.width();
    double h = parent.rect.height();
    double remaining = parent.size;
    // Size per unit of area. It stays valid for the whole loop because each row takes area in
    // proportion to its sizes.
    const double k = parent.size / w / h;
    std::size_t next = 0;
    const std::size_t count = parent.children.size();
    while (next < count) {
        const bool column = h <= w;
        const float shortSide = float(std::min(w, h));
        const double hh = k * shortSide * shortSide;
        // The first child stands for the largest of the row and the newest for the smallest, so
        // the children must come sorted by falling size for the ratio below to be the worst one.
        const double r1 = parent.children[next]->size;
        double sum = 0;
        double previousWorst = std::numeric_limits<double>::max();
        std::size_t end = next;
        while (end < count) {
            const double c = parent.children[end]->size;
            if (c == 0)
                break;
            const double s = sum + c;
            // Example: sizes 6, 4, 2 in a 4 x 3 rectangle give k = 1 and hh = 9. The 6 alone
            // scores 1.5; adding the 4 scores 100 / 9 / 4 = 2.78, so the row closes with the 6
            // alone, 6 / 12 * 4 = 2 thick and 3 long.
            const double worst = std::max(hh * r1 / (s * s), s * s / hh / c);
            if (worst > previousWorst)
                break;
            sum = s;
            previousWorst = worst;
            ++end;
        }
        // A child of size 0 can never take room: nothing more can be placed
        if (end == next)
            break;
        float thickness = float(std::max(w, h));
        // The row that uses up the remaining size takes the full thickness left, so rounding
        // leaves no gap at the edge.
        if (sum < remaining)
            thickness = float(sum / remaining * thickness);
        double begin = column ? y : x;
        const double far = begin + shortSide;
        for (std::size_t i = next; i < end; ++i) {
            // The last child of a row gets whatever length is left, which closes the row exactly.
            const double length = i + 1 == end ? far - begin : parent.children[i]->size / sum * shortSide;
            const QRectF box = column ? QRectF(x, begin, thickness, length) : QRectF(begin, y, length, thickness);
            begin += length;
            // Rounding may leave a sliver without area: such a child is not drawn
            if (box.width() > 0 && box.height() > 0)
                layoutInto(*parent.children[i], box, drawLeaf);
        }
        if (column) {
            x += thickness;
            w -= thickness;
        } else {
            y += thickness;
            h -= thickness;
        }
        remaining -= sum;
        next = end;
        if (w <= 0 || h <= 0)
            break;
    }
    if (next < count)
        parent.children[next]->rect = QRectF(-1, -1, -1, -1);
}

}  // namespace

void layoutTreeMap(TreeMapItem& item, const QRectF& rect, const std::function<void(TreeMapItem&)>& drawLeaf)
{
    // Written as negated comparisons so that NaN is refused along with zero and negative values.
    if (!(rect.width() > 0) || !(rect.height() > 0) || !(item.size > 0))
        return;
    layoutInto(item, rect, drawLeaf);
}

TableDockWidget* TreeMap::table() const
{
    return table_;
}

void TreeMap::setTable(TableDockWidget* table)
{
    // The drawing points into the table's groups: a table that goes takes it along
    followTable(this, table_, table, [this]() { replot(); });
}

TreeMap::TreeMap(WindowHub* mw) : QGraphicsView(static_cast<QWidget*>(nullptr)), mainwindow_(mw)
{
    setObjectName(QStringLiteral("Treemap"));
    setScene(new QGraphicsScene(this));
}

TreeMap::~TreeMap() = default;

void TreeMap::layoutItem(TreeMapItem& item, const QRectF& rect)
{
    layoutTreeMap(item, rect, [this](TreeMapItem& leaf) { drawLeaf(leaf); });
}

// Divides the rectangle the item already has, so that must be set beforehand. Unlike layoutItem,
// it draws nothing for an item without children.
void TreeMap::squarify(TreeMapItem& item)
{
    if (item.rect.width() > 0 && item.rect.height() > 0 && item.size > 0)
        squarifyChildren(item, [this](TreeMapItem& leaf) { drawLeaf(leaf); });
}

void TreeMap::drawLeaf(TreeMapItem& item)
{
    auto* box = scene()->addRect(item.rect, QPen(Qt::black), QBrush(item.color, Qt::SolidPattern));
    if (item.group)
        box->setData(0, QVariant::fromValue(item.group));
    QString tip;
    // The tip is rich text because of its line break, so a name containing "<" or "&" has to be
    // escaped.
    if (item.group && item.group->compound)
        tip = QString::fromStdString(item.group->compound->name).toHtmlEscaped();
    tip += QStringLiteral("<br>") + QString::number(item.size, 'g', 6);
    box->setToolTip(tip);
}

void TreeMap::replot()
{
    // Old boxes hold raw group pointers, so they go first; each early return below then leaves an
    // empty map rather than a stale one.
    scene()->clear();
    root_.reset();
    if (!table_)
        return;
    std::vector<std::unique_ptr<TreeMapItem>> leaves;
    for (PeakGroup* group : table_->getGroups()) {
        if (!group)
            continue;
        double sum = 0;
        for (const Peak& peak : group->peaks)
            sum += peak.peakAreaCorrected;
        if (!(sum > 0) || !std::isfinite(sum))
            continue;
        // The logarithm is cut to a whole number: an area of 1000 gives 9, and one below 2 gives 0
        // and is left out.
        const int size = int(std::log2(sum));
        if (size <= 0)
            continue;
        auto leaf = std::make_unique<TreeMapItem>();
        leaf->size = size;
        leaf->group = group;
        leaves.push_back(std::move(leaf));
    }
    if (leaves.empty())
        return;
    // The row building relies on this falling order; the stable sort keeps groups of equal size in
    // table order.
    std::stable_sort(leaves.begin(), leaves.end(), [](const auto& a, const auto& b) { return a->size > b->size; });
    root_ = std::make_unique<TreeMapItem>();
    // The root's size must equal the sum of its leaves, since the layout shares out the area by
    // that ratio.
    for (const auto& leaf : leaves)
        root_->size += leaf->size;
    root_->children = std::move(leaves);
    const QRectF area(20, 20, width() - 20, height() - 20);
    // A view too small to leave room keeps its tree but draws nothing
    if (area.width() <= 0 || area.height() <= 0)
        return;
    scene()->setSceneRect(area);
    layoutItem(*root_, area);
}

void TreeMap::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    QGraphicsItem* item = itemAt(event->position().toPoint());
    std::cerr << "Item=" << static_cast<const void*>(item) << std::endl;
    if (!item)
        return;
    // A box without a stored group yields null here, and the click does nothing.
    auto* group = item->data(0).value<PeakGroup*>();
    if (group && mainwindow_)
        mainwindow_->setPeakGroup(group);
}

void TreeMap::resizeEvent(QResizeEvent*)
{
    replot();
    viewport()->update();
}
