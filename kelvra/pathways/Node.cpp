/*
 * Draws a disc whose diameter follows its concentration and keeps the position, label boxes and
 * touching edges in step with it. Control mostly starts in paint: computeNodeSize turns the
 * concentration and the view's settings into a diameter, and the resulting outline is stored in
 * path, from which boundingRect and shape answer the scene until the next paint. A change of path
 * therefore has to be announced to the scene while the old outline is still in place. Positions
 * take another route: setNewPos and mouse drags end in snapTo, and each resulting setPos comes
 * back through itemChange, which adjusts the edges.
 */
#include "Node.h"

#include "Compound.h"
#include "Edge.h"
#include "GraphWidget.h"

#include <QFont>
#include <QFontMetrics>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>
#include <iostream>

Node::Node(QGraphicsItem* parent, QGraphicsScene* scene) : QObject(), QGraphicsItem(parent)
{
    // ItemSendsGeometryChanges is what makes Qt call itemChange for position changes; without it
    // the edges would stay behind when a layout moves the node.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    setZValue(1);
    setPos(0, 0);
    hide();
    // A node with a parent joins that parent's scene by itself, so only a parentless one is added
    // here.
    if (scene && !parent)
        scene->addItem(this);
}

Node::~Node()
{
    for (QGraphicsItem* item : {static_cast<QGraphicsItem*>(labelItem), static_cast<QGraphicsItem*>(labelFrame)}) {
        if (!item)
            continue;
        if (item->scene())
            item->scene()->removeItem(item);
        // Deleting a child also detaches it from this node, so the base destructor, which deletes
        // the children still attached, does not meet it a second time.
        delete item;
    }
}

QRectF Node::boundingRect() const
{
    // Before the first paint the outline is empty: the disc of the last size
    // stands in, so that the view paints the node at all.
    if (path.isEmpty()) {
        // With the initial nodeSize of 5, half is 3.5 and the rectangle is a 7 by 7 square around
        // the origin.
        const qreal half = nodeSize / 2 + 1;
        return QRectF(-half, -half, 2 * half, 2 * half);
    }
    return path.boundingRect();
}

QPainterPath Node::shape() const
{
    // Before the first paint this is empty, so the node has no hit area yet although boundingRect
    // already reports one.
    return path;
}

QVariant Node::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Edges take their bounding rectangles from their ends: keep them in step
    // with every move, the layouts' included.
    if (change == ItemPositionHasChanged) {
        for (Edge* edge : std::as_const(edges))
            edge->adjust();
    }
    return QGraphicsItem::itemChange(change, value);
}

void Node::setConcentration(float value)
{
    previousConcentration = concentration;
    concentration = value;
}

void Node::addEdge(Edge* edge)
{
    edges.append(edge);
    edge->adjust();
}

void Node::removeEdge(Edge* edge)
{
    edges.removeAll(edge);
}

// The body of this template is visible in this source file alone, so its callers have to stay here
// too.
template <typename Test>
QList<Edge*> Node::edgesWhere(Test test) const
{
    QList<Edge*> found;
    for (Edge* e : edges)
        if (test(e))
            found.append(e);
    return found;
}

// Passing the node itself as other returns the whole list, since an edge kept here has this node
// at one end.
QList<Edge*> Node::edgesWith(Node* other) const
{
    return edgesWhere([other](const Edge* e) { return e->sourceNode() == other || e->destNode() == other; });
}

QList<Edge*> Node::outEdges() const
{
    return edgesWhere([this](const Edge* e) { return e->sourceNode() == this; });
}

QList<Edge*> Node::inEdges() const
{
    return edgesWhere([this](const Edge* e) { return e->destNode() == this; });
}

QRectF Node::viewSceneRect() const
{
    if (graphWidget)
        return graphWidget->sceneRect();
    // An empty rectangle, when there is neither view nor scene, makes computeNodeSize return 0 and
    // snapTo leave the coordinates unrounded.
    return scene() ? scene()->sceneRect() : QRectF();
}

bool Node::occupiedByOther(const QPointF& point) const
{
    if (!scene())
        return false;
    // The node's own label items do not count as obstacles, but edges and the labels of other
    // nodes do.
    for (QGraphicsItem* item : scene()->items(point)) {
        if (item != this && item->parentItem() != this)
            return true;
    }
    return false;
}

// True means that the node may move, not that it did: a node already at (x, y) also gives true.
bool Node::setNewPos(float x, float y)
{
    if (pinned)
        return false;
    if (QPointF(x, y) == pos())
        return true;
    snapTo(x, y);
    return true;
}

void Node::snapTo(float x, float y)
{
    const QRectF r = viewSceneRect();
    const float L = r.left(), T = r.top(), W = r.width(), H = r.height();
    // With a scene rectangle of 1000 by 1000 at the origin the grid step is 20: x = 437 gives
    // 21.85, cut to 21, so gx = 420. Truncation picks the grid line toward the origin side rather
    // than the nearest one. A zero span skips the division and keeps the coordinate.
    float gx = x, gy = y;
    // Grid of 50 steps per span; the spans are width - left and height - top.
    if (W - L != 0)
        gx = L + (W - L) * std::trunc(50.0f * (x - L) / (W - L)) / 50.0f;
    if (H - T != 0)
        gy = T + (H - T) * std::trunc(50.0f * (y - T) / (H - T)) / 50.0f;
    QPointF target(gx, gy);
    if (target == pos())
        return;
    QGraphicsItem* top = scene() ? scene()->itemAt(target, QTransform()) : nullptr;
    // When this node already lies on top at the target, it moves without the search; an edge lying
    // beneath it would otherwise push it away.
    if (top == this) {
        setPos(target);
        return;
    }
    // Step along a spiral until the point is free; taken to the last
    // candidate when none of the 100 is.
    for (int i = 0; i < 100 && occupiedByOther(target); ++i)
        target += QPointF(i * std::cos(static_cast<double>(i)), i * std::sin(static_cast<double>(i)));
    setPos(target);
}

float Node::computeNodeSize(float c)
{
    const float factor = graphWidget ? graphWidget->nodeSizeFactor : 1.0f;
    const float edgeLength = graphWidget ? graphWidget->avgEdgeLength : 50.0f;
    const int mode = graphWidget ? graphWidget->nodeSizeNormalization : GraphWidget::FixedSize;
    // A factor of 1, an average edge of 50 and no wheel scaling give s = 12.5, the size used in
    // the examples below.
    const float s = 0.25f * factor * edgeLength * scalingFactor;
    const QRectF r = viewSceneRect();
    const float area = r.height() * r.width();
    // No area to draw in: nodeSize keeps its former value.
    if (area == 0)
        return 0;
    float size = s;
    switch (mode) {
    case GraphWidget::RelativeIntensitySize:
        setZValue(zValue() + 1);
        // The ratio to the first amount scales the disc: 200 against an initial 100 gives 25, and
        // the clamp holds the result between 1.25 and 100.
        size = initialConcentration > 0 ? s * std::clamp(c / initialConcentration, 0.1f, 8.0f) : s * 0.1f;
        break;
    case GraphWidget::AbsoluteIntensitySize:
        // An amount of 8 gives 3 * 12.5 = 37.5; amounts up to 1 would make the logarithm zero or
        // negative and take s instead.
        size = c > 1 ? s * std::log2(c) : s;
        break;
    case GraphWidget::PairwiseDifferenceSize:
        // Here c is a ratio from the pairwise matrix, where equal amounts are 2: sqrt(12.5 * 2) =
        // 5.
        size = std::sqrt(s * std::clamp(c, 0.1f, 20.0f));
        break;
    default:
        break;
    }
    // A disc may cover about a tenth of the scene. In a 100 by 100 scene a size of 50 covers about
    // 1969, more than 1000, and is cut to sqrt(1000), about 31.6.
    if (3.15f * (size / 2) * (size / 2) > area / 10)
        size = std::sqrt(area / 10);
    if (size < 1)
        size = 0;
    nodeSize = size;
    return size;
}

float Node::getLabelSize() const
{
    int a = 100;
    float b = 1.0f;
    const float sceneHeight = viewSceneRect().height();
    if (graphWidget) {
        b = graphWidget->labelSizeFactor;
        a = static_cast<int>(graphWidget->avgEdgeLength);
        // The edge length is capped by the scene height: at a height of 400, a length of 100
        // becomes 80, and a type 2 node with factor 1 gets 0.12 * 80 = 9.6.
        if (a > sceneHeight / 5)
            a = static_cast<int>(sceneHeight / 5);
    }
    const float c = nodeType == 2 ? 0.12f : nodeType == 1 ? 0.08f : 0.1f;
    float size = c * a * b;
    if (size > sceneHeight / 20)
        size = sceneHeight / 20;
    if (size < 1)
        return 0;
    return size;
}

void Node::updateLabel()
{
    const float size = getLabelSize();
    if (!labelVisible || size < 1) {
        if (labelItem)
            labelItem->hide();
        if (labelFrame)
            labelFrame->hide();
        return;
    }
    QFont font("Helvetica");
    font.setPointSize(static_cast<int>(size));
    if (!labelItem)
        labelItem = new QGraphicsTextItem(this);
    if (!labelFrame)
        labelFrame = new QGraphicsRectItem(this);
    labelItem->setFont(font);
    labelItem->setHtml("<b>" + label.toHtmlEscaped() + "</b>");
    // Measured only after font and text are set, because the rectangle depends on both.
    const QRectF textRect = labelItem->boundingRect();
    const int w = static_cast<int>(textRect.width());
    const int h = static_cast<int>(textRect.height());
    const QPointF at(-(w / 2), h / 2 + 5);
    labelItem->setZValue(1);
    labelItem->setPos(at);
    labelFrame->setRect(textRect);
    labelFrame->setPen(QPen(Qt::black));
    QColor fill(Qt::white);
    fill.setAlphaF(0.5);
    labelFrame->setBrush(QBrush(fill, Qt::SolidPattern));
    labelFrame->setZValue(0);
    labelFrame->setPos(at);
    labelItem->show();
    labelFrame->show();
    path.moveTo(at);
    path.addRect(labelFrame->boundingRect());
}

QRect Node::getTextRect(const QString& text, float pointSize) const
{
    if (pointSize == 0)
        pointSize = getLabelSize();
    QFont font("Helvetica");
    font.setPointSizeF(pointSize > 0 ? pointSize : 1);
    return QFontMetrics(font).boundingRect(text);
}

void Node::drawLabel(QPainter* painter)
{
    const float s = getLabelSize();
    if (s == 0)
        return;
    // Read before the label box joins path and widens it. With an outline 20 wide and a box 14
    // high, the box centre is at 10 + 2 + 7 = 19, leaving a gap of 2 under the disc.
    const int p = static_cast<int>(path.boundingRect().width());
    QRect r = getTextRect(label, s).adjusted(-2, -2, 2, 2);
    r.moveCenter(QPoint(0, p / 2 + 2 + r.height() / 2));
    painter->setPen((isSelected() || hovered) ? Qt::yellow : Qt::black);
    painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    painter->drawRect(r);
    painter->setPen(Qt::black);
    QFont font("Helvetica");
    font.setPointSize(static_cast<int>(s));
    painter->setFont(font);
    painter->drawText(r, Qt::AlignHCenter | Qt::AlignVCenter, label);
    path.moveTo(0, p / 2 + 2 + r.height() / 2);
    path.addRect(r);
}

void Node::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const int d = static_cast<int>(computeNodeSize(concentration));
    const int h = -(d / 2);
    painter->setBrush(QBrush(Qt::gray, Qt::SolidPattern));
    painter->drawEllipse(QRect(h + 1, h + 1, d, d));
    painter->setBrush(brush);
    painter->drawEllipse(QRect(h, h, d, d));
    QPainterPath outline;
    outline.addEllipse(QRectF(h, h, d, d));
    // Must run while path still holds the old outline, since the scene needs the old rectangle to
    // clear the area being left.
    if (outline.boundingRect() != boundingRect())
        prepareGeometryChange();
    path = outline;
}

void Node::keepOutline(const QPainterPath& before)
{
    if (path.boundingRect() == before.boundingRect())
        return;
    const QPainterPath now = path;
    // The old outline is put back for the moment of the call, because prepareGeometryChange has to
    // see the rectangle the scene knows.
    path = before;
    prepareGeometryChange();
    path = now;
}

bool Node::unlinkGroup()
{
    // The cast below relies on this test: data is an untyped pointer, and node type 2 is what
    // marks it as a Compound.
    if (!data || nodeType != 2)
        return false;
    Compound* compound = static_cast<Compound*>(data);
    if (compound->group.meanMz == 0)
        return false;
    compound->group.clear();
    compound->hasGroup = true;
    concentrations.clear();
    labeledConcentrations.clear();
    initialConcentration = 0;
    setConcentration(0);
    labeledConcentration = 0;
    update();
    return true;
}

void Node::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsItem::mouseMoveEvent(event);
    for (Edge* edge : std::as_const(edges))
        edge->adjust();
    if (scene())
        scene()->update();
    // The drag has already put the node where the pointer took it, so
    // setNewPos would see no move: snap that position directly.
    if (!pinned)
        snapTo(pos().x(), pos().y());
    // Sent after snapping, so receivers read the final position.
    emit nodeMoved(this);
}

void Node::mousePressEvent(QGraphicsSceneMouseEvent*)
{
    if (scene())
        scene()->clearSelection();
    emit nodePressed(this);
}

void Node::mouseDoubleClickEvent(QGraphicsSceneMouseEvent*)
{
    emit nodeDoubleClicked(this);
}

void Node::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    // Steps multiply and do not cancel: one up and one down give 1.2 * 0.8 = 0.96. The factor
    // reaches the disc through computeNodeSize at the next paint.
    scalingFactor *= event->delta() > 0 ? 1.2f : 0.8f;
    std::cerr << "scalingFactor=" << scalingFactor << std::endl;
}
