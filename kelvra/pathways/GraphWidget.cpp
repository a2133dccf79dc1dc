/*
 * Holds a graph of nodes and edges on a graphics scene and handles its building, deletion, zooming
 * and key commands. Nodes are hashed by id, while an edge is listed in both of its end nodes, so
 * edges are reached through nodes and removal has to clear both lists. The scene turns mouse
 * gestures into signals, and its zoom rectangle comes back to the view to be fitted. Size changes
 * only adjust a shared factor and ask for a repaint. Deleting a node or emptying the view also
 * drops the layout tree, whose map is keyed by node pointers.
 */
#include "GraphWidget.h"

#include "Edge.h"
#include "Node.h"

#include <QDebug>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

void MyScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    pressPos = event->buttonDownScenePos(Qt::LeftButton);
    QGraphicsScene::mousePressEvent(event);
    emit mousePressed();
    qDebug() << "mousePressed() ";
}

void MyScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsScene::mouseMoveEvent(event);
}

void MyScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    releasePos = event->scenePos();
    QGraphicsScene::mouseReleaseEvent(event);
    // The comparison is exact, so Ctrl together with Shift counts as a plain release. One release
    // emits either zoomArea or mouseReleased, not both.
    if (event->modifiers() == Qt::ControlModifier) {
        // The extents are signed and truncated toward zero: a drag from (100, 100) to (40.5, 160)
        // gives a width of -59 and a height of 60.
        const int width = static_cast<int>(releasePos.x() - pressPos.x());
        const int height = static_cast<int>(releasePos.y() - pressPos.y());
        emit zoomArea(QRectF(pressPos.x(), pressPos.y(), width, height));
    } else {
        emit mouseReleased();
    }
}

GraphWidget::GraphWidget()
{
    myScene = new MyScene(this);
    myScene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(myScene);
    const int w = width();
    const int h = height();
    // Puts the origin in the middle of the view, using the widget's size at construction: 640 by
    // 480 gives a rectangle starting at (-320, -240). drawBackground centres its picture on the
    // same origin.
    myScene->setSceneRect(-(w / 2), -(h / 2), w, h);
    setCacheMode(CacheBackground);
    setRenderHint(QPainter::Antialiasing);
    setTransformationAnchor(AnchorUnderMouse);
    setResizeAnchor(AnchorViewCenter);
    setDragMode(RubberBandDrag);
    // Items take their outlines from their last paint: repaint the whole
    // viewport so that none is left stale.
    setViewportUpdateMode(FullViewportUpdate);
    connect(myScene, &MyScene::zoomArea, this, &GraphWidget::zoomArea);
    layoutTree = new QTreeWidget(this);
    layoutTree->hide();
}

GraphWidget::~GraphWidget()
{
    // The scene is a child object, which the base destructor would delete only after nodes and
    // treeItems are gone. Clearing here deletes the items while those members still exist.
    clear();
}

Node* GraphWidget::locateNode(const QString& id) const
{
    return nodes.value(id, nullptr);
}

Node* GraphWidget::addNode(const std::string& id, void* data)
{
    const QString key = QString::fromStdString(id);
    if (Node* existing = locateNode(key))
        return existing;
    Node* node = new Node(nullptr, myScene);
    node->setLabel(key);
    node->setId(key);
    node->setDataObject(data);
    node->setGraphWidget(this);
    // deleteNode looks the entry up through node->id, so a node's id must not change while it is
    // in the hash.
    nodes.insert(key, node);
    return node;
}

// Makes a new edge on every call, even when the two nodes are already joined; callers wanting one
// edge per pair must ask findEdge first.
Edge* GraphWidget::addEdge(Node* source, Node* dest, const std::string& note, void* data)
{
    if (!source || !dest)
        return nullptr;
    Edge* edge = new Edge();
    edge->setSourceNode(source);
    edge->setDestNode(dest);
    edge->setNote(QString::fromStdString(note));
    edge->setData(data);
    source->addEdge(edge);
    dest->addEdge(edge);
    myScene->addItem(edge);
    return edge;
}

Edge* GraphWidget::findEdge(Node* a, Node* b) const
{
    if (!a || !b)
        return nullptr;
    // Edges made by addEdge stand in both lists, so the scan of a normally settles it. With a == b
    // only a loop matches.
    for (const Node* n : {a, b}) {
        for (Edge* e : n->edges) {
            if ((e->sourceNode() == a && e->destNode() == b) || (e->sourceNode() == b && e->destNode() == a))
                return e;
        }
    }
    return nullptr;
}

QList<Node*> GraphWidget::orderedNodes() const
{
    QList<Node*> ordered = nodes.values();
    // Ids compare as text, character by character, so "C10" comes before "C2".
    std::sort(ordered.begin(), ordered.end(), [](const Node* a, const Node* b) { return a->id < b->id; });
    return ordered;
}

QList<Node*> GraphWidget::getNodes(int nodeType) const
{
    QList<Node*> found;
    for (Node* n : orderedNodes())
        if (n->nodeType == nodeType)
            found.append(n);
    return found;
}

void GraphWidget::deleteNode(Node* node)
{
    if (!node)
        return;
    qDebug() << "Removing: " << node->id;
    node->hide();
    if (node->scene())
        node->scene()->removeItem(node);
    // Works on a copy because removeEdge changes node->edges during the loop.
    const QList<Edge*> edges = node->edges;
    for (Edge* edge : edges) {
        if (!node->edges.contains(edge))
            continue;  // a loop stands twice in the list and is deleted once
        edge->hide();
        if (edge->scene())
            edge->scene()->removeItem(edge);
        node->removeEdge(edge);
        // The far end must forget the edge too, or its list would keep a pointer to deleted
        // memory. For a loop, other is the node itself and needs no second removal.
        Node* other = edge->sourceNode() == node ? edge->destNode() : edge->sourceNode();
        if (other && other != node)
            other->removeEdge(edge);
        delete edge;
    }
    // The whole tree goes, not just this node's item, so inLayoutTree is false for every node
    // until a layout grows the tree again.
    if (treeItems.contains(node)) {
        treeItems.clear();
        layoutTree->clear();
    }
    // Guards against removing another node's entry when this one is not the node stored under its
    // id.
    if (nodes.value(node->id) == node)
        nodes.remove(node->id);
    delete node;
}

void GraphWidget::clear()
{
    // The hash and the tree map are emptied before the scene deletes the items, so neither is left
    // holding dead pointers. Size factors and zoom are kept.
    nodes.clear();
    treeItems.clear();
    layoutTree->clear();
    myScene->clear();
    backgroundImage = QPixmap();
}

void GraphWidget::scaleView(qreal factor)
{
    // Tries the zoom on a copy of the transform first. At a scale of 90, a factor of 1.2 would
    // give 108, so the view stays at 90.
    const qreal mapped = transform().scale(factor, factor).mapRect(QRectF(0, 0, 1, 1)).width();
    if (mapped < 0.07 || mapped > 100)
        return;
    scale(factor, factor);
}

void GraphWidget::zoomIn()
{
    scale(1.2, 1.2);
}

void GraphWidget::zoomOut()
{
    scale(1 / 1.2, 1 / 1.2);
}

void GraphWidget::zoomArea(QRectF sceneArea)
{
    fitInView(sceneArea, Qt::KeepAspectRatio);
}

void GraphWidget::increaseLabelSize()
{
    // The steps are not inverses: one increase and one decrease leave 1.1 * 0.9 = 0.99 of the
    // size. Changing the size also switches labels on for visible nodes.
    labelSizeFactor *= 1.1f;
    showLabels(true);
    myScene->update();
}

void GraphWidget::decreaseLabelSize()
{
    labelSizeFactor *= 0.9f;
    showLabels(true);
    myScene->update();
}

void GraphWidget::increaseNodeSize()
{
    nodeSizeFactor *= 1.1f;
    myScene->update();
}

void GraphWidget::decreaseNodeSize()
{
    nodeSizeFactor *= 0.9f;
    myScene->update();
}

void GraphWidget::increaseEdgeSize()
{
    edgeSizeFactor *= 1.1f;
    myScene->update();
}

void GraphWidget::decreaseEdgeSize()
{
    edgeSizeFactor *= 0.9f;
    myScene->update();
}

void GraphWidget::showNodes(bool show)
{
    for (Node* n : std::as_const(nodes))
        n->setVisible(show);
}

void GraphWidget::showEdges(bool show)
{
    // An edge between two nodes is reached from both ends; setting the same visibility twice does
    // no harm.
    for (Node* n : std::as_const(nodes))
        for (Edge* e : std::as_const(n->edges))
            e->setVisible(show);
}

void GraphWidget::showLabels(bool show)
{
    for (Node* n : std::as_const(nodes)) {
        if (show) {
            if (n->isVisible())
                n->updateLabel();
        } else {
            n->labelVisible = false;
        }
    }
}

void GraphWidget::setBackgroundImage(QString filename)
{
    if (filename.isEmpty()) {
        backgroundImageFilename.clear();
        backgroundImage = QPixmap();
        return;
    }
    backgroundImageFilename = filename;
    // A file that cannot be loaded gives a null pixmap, for which drawBackground paints nothing,
    // though the name is still remembered.
    backgroundImage = QPixmap(filename);
}

void GraphWidget::drawBackground(QPainter* painter, const QRectF&)
{
    if (backgroundImage.isNull())
        return;
    painter->drawPixmap(-(backgroundImage.width() / 2), -(backgroundImage.height() / 2), backgroundImage);
}

void GraphWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
        scale(1.2, 1.2);
        break;
    case Qt::Key_Minus:
        scale(1 / 1.2, 1 / 1.2);
        break;
    case Qt::Key_A:
        adjustEnzymePositions();
        resetZoom();
        break;
    case Qt::Key_0:
        resetZoom();
        break;
    case Qt::Key_E:
        adjustLayout();
        break;
    case Qt::Key_H:
        showEdges(false);
        break;
    case Qt::Key_L:
        hideLongEdges();
        break;
    case Qt::Key_N:
        newLayout();
        break;
    case Qt::Key_Delete:
        removeSelectedNodes();
        break;
    default:
        // Other keys go on to the base view. Delete is consumed above, so it does not reach the
        // scene's items from here.
        QGraphicsView::keyPressEvent(event);
    }
    myScene->update();
}

void GraphWidget::removeSelectedNodes()
{
    // The selection is collected before anything is deleted, since deleteNode takes items out of
    // the scene. The type test makes the cast valid, as edges share the scene.
    QList<Node*> selected;
    for (QGraphicsItem* item : myScene->selectedItems())
        if (item->type() == Node::Type)
            selected.append(static_cast<Node*>(item));
    for (Node* node : selected) {
        // A type 2 node whose unlinkGroup returns true stays on the map; when it returns false,
        // the node itself is deleted.
        if (node->nodeType != 2 || !node->unlinkGroup())
            deleteNode(node);
    }
}

void GraphWidget::dump()
{
    for (Node* n : orderedNodes()) {
        qDebug() << "Network:" << n->id;
        // Hidden nodes get their "Network:" line but no edge details.
        if (!n->isVisible())
            continue;
        qDebug() << "\t Node:" << n->id;
        qDebug() << "\t Edge: ";
        for (Edge* e : std::as_const(n->edges))
            qDebug() << "\t\t:" << e->destNode()->id << " " << e->sourceNode()->id;
        for (Edge* e : n->outEdges())
            qDebug() << "\t\tout:" << e->destNode()->id;
        for (Edge* e : n->inEdges())
            qDebug() << "\t\tin:" << e->sourceNode()->id;
    }
}
