// The layouts of the network view: spanning-tree placement (tree, radial,
// fan), the force-directed layout, reaction centring, the typical edge length
// and the normalising zoom.
#include "GraphWidget.h"

#include "Edge.h"
#include "ForceLayout.h"
#include "Node.h"

#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace {

// The origin doubles as "not placed yet": clearLayout() puts the nodes there, updateLayout() pins
// only nodes away from it, and adjustEnzymePositions() leaves neighbours lying on it out of its
// mean. A node placed exactly on (0, 0) therefore counts as unplaced.
bool awayFromOrigin(const QPointF& p)
{
    return std::abs(p.x()) > 1e-12 || std::abs(p.y()) > 1e-12;
}

// Middle value of a sorted copy; mean of the two middle values for an even count
float medianOf(std::vector<float> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

void GraphWidget::newLayout()
{
    std::cerr << "newLayout() " << std::endl;
    // Clearing comes first because the spanning tree takes in only nodes that are not in it yet.
    // For the force-directed layout it puts the nodes on one point, from which
    // separateCoincidentNodes() spreads the unpinned ones over a spiral before any force is
    // computed.
    clearLayout();
    if (layoutAlgorithm == ForceDirectedLayout)
        adjustLayout();
    else
        layoutOGDF();
    resetZoom();
}

void GraphWidget::clearLayout()
{
    std::cerr << "clearLayout() " << std::endl;
    // Clearing the widget deletes its items, so treeItems has to be emptied with it or it would
    // keep dangling pointers.
    layoutTree->clear();
    treeItems.clear();
    for (Node* n : std::as_const(nodes)) {
        n->layoutMark = -1;
        n->setPos(0, 0);
    }
}

void GraphWidget::layoutOGDF()
{
    std::cerr << "layoutOGDF() " << std::endl;
    if (nodes.isEmpty())
        return;
    QList<Node*> roots = getNodes(2);
    if (roots.isEmpty())
        roots = getNodes(0);
    // Roots without incoming edges go first, so that trees start at the sources of the network.
    // The second pass takes the roots still left over, such as those on a cycle, and the third the
    // type 1 nodes that no tree has reached.
    for (Node* root : std::as_const(roots))
        if (!inLayoutTree(root) && root->inEdges().isEmpty())
            growSpanningTree(root, 0);
    for (Node* root : std::as_const(roots))
        if (!inLayoutTree(root))
            growSpanningTree(root, 0);
    for (Node* n : getNodes(1))
        if (!inLayoutTree(n))
            growSpanningTree(n, 0);
    // Placement waits until the whole forest has grown, since the distance and angle of a child
    // depend on the final number of its siblings.
    for (int i = 0; i < layoutTree->topLevelItemCount(); ++i)
        placeTreeChildren(layoutTree->topLevelItem(i));
    adjustEnzymePositions();
}

void GraphWidget::growSpanningTree(Node* n, int depth)
{
    if (!n)
        return;
    QTreeWidgetItem* item = treeItems.value(n, nullptr);
    if (!item) {
        // A node outside the tree with a neighbour inside it does not start a tree of its own:
        // growth moves over to that neighbour, which then takes the node in as a child unless it
        // is of type 3. This is how updateLayout() attaches new nodes to an existing tree.
        for (Edge* e : std::as_const(n->edges)) {
            Node* other = e->sourceNode() == n ? e->destNode() : e->sourceNode();
            if (other == n || !other)
                continue;
            if (inLayoutTree(other)) {
                n = other;
                item = treeItems.value(other);
                break;
            }
        }
    }
    if (!item) {
        item = new QTreeWidgetItem(layoutTree, QStringList(n->id));
        // The first root keeps its position and a later one starts a scene width to the right,
        // away from the first tree. The test has to precede the insert below, or the first root
        // would be moved as well.
        if (!treeItems.isEmpty())
            n->setPos(sceneRect().width(), 0);
        treeItems.insert(n, item);
    }
    QList<Node*> children;
    // Entering a child at once, before any recursion, keeps all free neighbours directly under n
    // instead of deep in a sibling's branch. The membership test also ends the recursion on
    // cycles, and type 3 nodes stay out of the tree.
    auto consider = [&](Node* c) {
        if (c && c != n && c->nodeType != 3 && !inLayoutTree(c)) {
            addToTree(n, c);
            children.append(c);
        }
    };
    for (Edge* e : n->outEdges())
        consider(e->destNode());
    for (Edge* e : n->inEdges())
        consider(e->sourceNode());
    for (Node* child : std::as_const(children))
        growSpanningTree(child, depth + 1);
}

void GraphWidget::addToTree(Node* a, Node* b)
{
    // Without a given parent, one is looked for among the tree nodes joined to b. Source ends are
    // tried before destination ends, so that b hangs below a node leading to it where there is
    // one.
    if (!a) {
        for (Node* m : orderedNodes()) {
            if (!inLayoutTree(m))
                continue;
            Node* parent = nullptr;
            const QList<Edge*> joining = m->edgesWith(b);
            for (Edge* e : joining)
                if (inLayoutTree(e->sourceNode())) {
                    parent = e->sourceNode();
                    break;
                }
            if (!parent)
                for (Edge* e : joining)
                    if (inLayoutTree(e->destNode())) {
                        parent = e->destNode();
                        break;
                    }
            if (parent)
                a = parent;
        }
        if (!a)
            return;
    }
    // A second item for b would have it placed twice, so a node enters the tree once and only
    // below a node already in it.
    if (!b || !inLayoutTree(a) || inLayoutTree(b))
        return;
    QTreeWidgetItem* parentItem = treeItems.value(a, nullptr);
    if (!parentItem)
        return;
    treeItems.insert(b, new QTreeWidgetItem(parentItem, QStringList(b->id)));
}

void GraphWidget::placeTreeChildren(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // An item carries only the node's id as its text, so the node is looked up again by that id.
    Node* node = locateNode(item->text(0));
    if (!node)
        return;
    const float px = node->pos().x();
    const float py = node->pos().y();
    node->setNewPos(px, py);
    const int n = item->childCount();
    if (n == 0)
        return;
    // Direction from the origin to the parent, which turns radial and fan children outwards. A
    // parent on the origin gives 0, so its fan opens to the right.
    const float a0 = std::atan2(py, px);
    // Index of the child that lies straight ahead: 3 children get the offsets -1, 0, 1 and 4
    // children get -2, -1, 0, 1.
    const int e = n == 1 ? 0 : n / 2;
    for (int i = 0; i < n; ++i) {
        Node* c = locateNode(item->child(i)->text(0));
        if (!c)
            continue;
        // Children stay at least 10 away even when the typical edge is very short or negative.
        // More than two are moved out further to make room: 4 children lie twice as far away, 8
        // three times.
        float w = std::max(avgEdgeLength, 10.0f);
        if (n > 2)
            w *= std::log2(static_cast<float>(n));
        switch (layoutAlgorithm) {
        case TreeLayout:
            c->setNewPos(px + w, py + w * (i - e));
            break;
        case RadialLayout: {
            // Equal steps around the full circle: 4 children lie at 90, 180, 270 and 360 degrees
            // from a0, the last of them straight ahead.
            const float angle = a0 + 2 * static_cast<float>(M_PI) * static_cast<float>(i + 1) / n;
            c->setNewPos(px + w * std::cos(angle), py + w * std::sin(angle));
            break;
        }
        case FanLayout: {
            // The fan spreads over less than a half circle, 162 degrees divided by n per step: 3
            // children lie at -54, 0 and 54 degrees from a0.
            const float angle = a0 + 0.9f * static_cast<float>(M_PI) * static_cast<float>(i - e) / n;
            c->setNewPos(px + w * std::cos(angle), py + w * std::sin(angle));
            break;
        }
        default:
            break;
        }
    }
    // Descending comes after the loop above because each child's own position is the starting
    // point for its children.
    for (int i = 0; i < n; ++i)
        placeTreeChildren(item->child(i));
}

void GraphWidget::updateLayout()
{
    std::cerr << "updateLayout() " << std::endl;
    if (nodes.isEmpty())
        return;
    // The choice outlasts this call: a later newLayout() also grows a fan unless the algorithm is
    // set again.
    layoutAlgorithm = FanLayout;
    // Nodes that already have a place are marked as pinned while the tree is placed; the marks are
    // removed before the type 1 nodes are centred.
    for (Node* n : std::as_const(nodes))
        if (awayFromOrigin(n->pos()))
            n->pinned = true;
    for (Node* n : orderedNodes())
        if (!inLayoutTree(n))
            growSpanningTree(n, 0);
    if (treeItems.isEmpty()) {
        layoutOGDF();
    } else {
        for (int i = 0; i < layoutTree->topLevelItemCount(); ++i)
            placeTreeChildren(layoutTree->topLevelItem(i));
    }
    for (Node* n : std::as_const(nodes))
        n->pinned = false;
    adjustEnzymePositions();
}

void GraphWidget::adjustEnzymePositions()
{
    for (Node* r : orderedNodes()) {
        if (r->nodeType != 1)
            continue;
        float sx = 0, sy = 0, count = 0;
        for (Edge* e : std::as_const(r->edges)) {
            Node* other = e->sourceNode() == r ? e->destNode() : e->sourceNode();
            // Unplaced neighbours would drag the mean towards the origin, and type 3 nodes are
            // arranged around the reaction, so neither may decide where it goes.
            if (!other || other->nodeType == 3 || !awayFromOrigin(other->pos()))
                continue;
            // With a reactant at x = 30 and a product at x = 120 the node lands at (2 * 30 + 120)
            // / 3 = 60, nearer to the reactant.
            const float weight = e->destNode() == r ? 2 : 1;  // reactants count twice
            sx += weight * other->pos().x();
            sy += weight * other->pos().y();
            count += weight;
        }
        // Without a counted neighbour there is nothing to divide by, and with a single product as
        // the only one the node would land on top of it; in both cases it stays where it is.
        if (count > 1)
            r->setPos(sx / count, sy / count);
    }
}

void GraphWidget::adjustLayout()
{
    std::cerr << "GraphWidget::adjustLayout() " << std::endl;
    if (nodes.isEmpty())
        return;
    // The loop works on index arrays: nodes ordered by id, each edge's other
    // end by index.
    std::vector<Node*> order;
    order.reserve(nodes.size());
    QHash<Node*, int> index;
    for (Node* n : orderedNodes()) {
        index.insert(n, static_cast<int>(order.size()));
        order.push_back(n);
    }
    ForceNetwork net;
    for (Node* n : order)
        net.addNode(n->pos().x(), n->pos().y(), n->pinned);
    for (size_t i = 0; i < order.size(); ++i) {
        Node* v = order[i];
        for (Edge* e : std::as_const(v->edges)) {
            Node* u = e->destNode() == v ? e->sourceNode() : e->destNode();
            const int j = index.value(u, -1);
            // The list is filled directly instead of through addEdge(), which enters both ends:
            // the edge is met again from its other end, and its pull would count twice. An end
            // that is not among the ordered nodes has no index and is skipped.
            if (j >= 0)
                net.neighbours[i].push_back(j);
        }
    }
    const QRectF r = sceneRect();
    // The layout frame is centred on the origin and half as large again as the scene: a 400 x 300
    // scene gives 600 x 450. An empty scene rectangle leaves the positions unchanged.
    forceDirectedLayout(net, static_cast<int>(1.5 * r.width()), static_cast<int>(1.5 * r.height()));
    for (size_t i = 0; i < order.size(); ++i)
        if (!order[i]->pinned)
            order[i]->setPos(net.x[i], net.y[i]);
}

void GraphWidget::adjustLayout(Node* n)
{
    std::cerr << "adjustLayout(n1) " << std::endl;
    if (!n)
        return;
    // Only the direct neighbours of n are freed. Everything else stays put but still repels them,
    // so they settle around n without disturbing the rest of the map.
    for (Node* m : std::as_const(nodes))
        m->pinned = true;
    n->pinned = true;
    for (Edge* e : std::as_const(n->edges))
        for (Node* end : {e->sourceNode(), e->destNode()})
            if (end && end != n)
                end->pinned = false;
    adjustLayout();
    // All pins are cleared here, including those set before the call.
    for (Node* m : std::as_const(nodes))
        m->pinned = false;
}

void GraphWidget::computeAvgEdgeLength()
{
    // This value remains when no visible edge can be measured.
    avgEdgeLength = 50;
    std::vector<float> lengths;
    for (Node* n : std::as_const(nodes)) {
        for (Edge* e : std::as_const(n->edges)) {
            Node* s = e->sourceNode();
            Node* d = e->destNode();
            if (!s || !d || !s->isVisible() || !d->isVisible())
                continue;
            const QPointF delta = s->pos() - d->pos();
            // Measured from rim to rim: centres 80 apart with node sizes 20 and 10 give 65, and
            // overlapping discs give a negative length. An edge met from both its ends is entered
            // twice, which does not shift the median.
            const float length = std::hypot(delta.x(), delta.y()) - s->nodeSize / 2 - d->nodeSize / 2;
            if (length != 0)
                lengths.push_back(length);
        }
    }
    if (!lengths.empty())
        avgEdgeLength = medianOf(lengths);
}

void GraphWidget::hideLongEdges()
{
    computeAvgEdgeLength();
    adjustEnzymePositions();
    // The limit follows the median, so a few very long edges hardly raise it: at a typical length
    // of 50, edges longer than 100 are hidden.
    for (Node* n : std::as_const(nodes))
        for (Edge* e : std::as_const(n->edges))
            if (e->length() > 2 * avgEdgeLength)
                e->hide();
}

void GraphWidget::resetZoom()
{
    normaliseZoom(true);
}

void GraphWidget::normaliseZoom(bool separate)
{
    std::cerr << "resetZoom()" << std::endl;
    computeAvgEdgeLength();
    // Starting from 0 keeps the origin inside the measured extent, even when all nodes lie to one
    // side of it.
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    double sumX = 0, sumY = 0;
    int count = 0;
    QList<Node*> shown;
    for (QGraphicsItem* item : myScene->items()) {
        // Hidden nodes are neither measured nor moved, so they keep their old coordinates while
        // the visible ones are rescaled.
        if (item->type() != Node::Type || !item->isVisible())
            continue;
        Node* node = static_cast<Node*>(item);
        const QRectF box = node->boundingRect();
        const float w = box.width(), h = box.height();
        const float x = node->pos().x(), y = node->pos().y();
        if (minX > x) minX = x - w;
        if (x > maxX) maxX = x + w;
        if (minY > y) minY = y - h;
        if (y > maxY) maxY = y + h;
        sumX += x;
        sumY += y;
        ++count;
        shown.append(node);
    }
    if (count == 0)
        return;
    const float mx = sumX / count, my = sumY / count;
    // Brings the typical edge to about 50: a median of 25 doubles all distances. A zero or
    // negative median, as with overlapping discs, leaves the scale at 1 instead of dividing by
    // zero or mirroring the map.
    const float s = avgEdgeLength > 0 ? 50 / avgEdgeLength : 1;
    float W = ((maxX + 10) - (minX - 10)) * s;
    float H = (maxY - (minY - 10)) * s;
    // The lower limit keeps fitInView() from blowing up a map of one or a few nodes.
    W = std::max(W, 300.0f);
    H = std::max(H, 300.0f);
    // The mean position moves to the origin, on which the frame below is centred.
    for (Node* node : std::as_const(shown))
        node->setPos((node->pos().x() - mx) * s, (node->pos().y() - my) * s);
    const QRectF frame(-0.55 * W, -0.55 * H, 1.1 * W, 1.1 * H);
    myScene->setSceneRect(frame);
    fitInView(frame, Qt::KeepAspectRatio);
    myScene->update();
    computeAvgEdgeLength();
    if (!separate)
        return;
    // At the normalised scale, nodes and labels that lie on one another are
    // pushed apart, so that every one of them can be read and picked. Node
    // and label sizes follow the typical edge length, which stays the one
    // measured above: the boxes kept apart are the boxes drawn.
    const QRectF taken = separateOverlaps(shown);
    // An empty result means there were fewer than two nodes to separate. Otherwise the view
    // changes only if a box sticks out, and then it only grows, so the normalised frame stays
    // visible.
    if (taken.isNull() || frame.contains(taken))
        return;
    const QRectF wider = frame.united(taken.adjusted(-10, -10, 10, 10));
    myScene->setSceneRect(wider);
    fitInView(wider, Qt::KeepAspectRatio);
    myScene->update();
}

// The box is relative to the node's position, as separateOverlappingBoxes() expects, so it stays
// valid while the node is being moved.
NodeBox GraphWidget::mapBox(const Node* node)
{
    QRectF box = node->boundingRect();
    if (node->labelItem && node->labelItem->isVisible())
        box |= node->childrenBoundingRect();
    else if (!node->label.isEmpty() && node->labelVisible) {
        // A label not built yet takes the place it will have: under the disc
        const QRect text = node->getTextRect(node->label, 0);
        if (text.width() > 0) {
            // A text of 40 x 12 becomes a box of 48 x 20, reaching from -24 to 24 across and from
            // 15 to 35 below the node's position.
            const qreal w = text.width() + 8, h = text.height() + 8;
            box |= QRectF(-w / 2, h / 2 + 5, w, h);
        }
    }
    NodeBox out;
    out.left = static_cast<float>(box.left());
    out.top = static_cast<float>(box.top());
    out.right = static_cast<float>(box.right());
    out.bottom = static_cast<float>(box.bottom());
    return out;
}

QRectF GraphWidget::separateOverlaps(const QList<Node*>& shown)
{
    if (shown.size() < 2)
        return QRectF();
    ForceNetwork net;
    std::vector<NodeBox> boxes;
    boxes.reserve(static_cast<size_t>(shown.size()));
    // Nodes, network entries and boxes share one index, which is how the results find their way
    // back below.
    for (Node* node : shown) {
        net.addNode(static_cast<float>(node->pos().x()), static_cast<float>(node->pos().y()), node->pinned);
        boxes.push_back(mapBox(node));
    }
    separateOverlappingBoxes(net, boxes, 4.0f);
    QRectF taken;
    for (int i = 0; i < shown.size(); ++i) {
        Node* node = shown[i];
        const QPointF to(net.x[static_cast<size_t>(i)], net.y[static_cast<size_t>(i)]);
        if (node->pos() != to)
            node->setPos(to);
        const NodeBox& b = boxes[static_cast<size_t>(i)];
        // Uniting with a null rectangle gives the other one, so the result covers just the boxes
        // and does not include the origin by default.
        taken |= QRectF(QPointF(to.x() + b.left, to.y() + b.top), QPointF(to.x() + b.right, to.y() + b.bottom));
    }
    return taken;
}
