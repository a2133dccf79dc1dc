/*
 * Implements the node that stands for a reaction in the network view: a small dot that grows into
 * a labelled disc when highlighted. Its mouse and hover handlers work through the node's edges,
 * passing highlighting to the neighbours, reversing directions and arranging cofactor nodes around
 * it after a move. It also tracks an amount split into a free and a complexed part. Edge angles
 * drive the cofactor layout, so the edges' end points should be up to date beforehand.
 */
#include "EnzymeNode.h"

#include "Compound.h"
#include "Edge.h"
#include "GraphWidget.h"
#include "Reaction.h"

#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QStringList>

#include <cmath>
#include <iostream>

namespace {

QString joinedNames(const std::deque<Compound*>& compounds)
{
    // Names are escaped because the equation is shown as tooltip markup; null compounds are left
    // out.
    QStringList names;
    for (const Compound* c : compounds)
        if (c)
            names << QString::fromStdString(c->name).toHtmlEscaped();
    return names.join(QStringLiteral(" + "));
}

bool isCofactorNode(const Node* n)
{
    return n && n->nodeType == 3;
}

}  // namespace

EnzymeNode::EnzymeNode(QGraphicsItem* parent, QGraphicsScene* scene) : Node(parent, scene)
{
    // Edge tests for this value to end arrows at the node's centre and to choose the heads of
    // reversible edges. The z value of 3 keeps the node above edges, which use 0.
    nodeType = 1;
    setZValue(3);
    labelVisible = false;
}

QString EnzymeNode::equation(const Reaction* r)
{
    if (!r)
        return QString();
    const QString arrow = r->reversible ? QStringLiteral(" &lt;=&gt; ") : QStringLiteral(" => ");
    return joinedNames(r->reactants) + arrow + joinedNames(r->products);
}

// Two passes over the edges: the first takes the directions of the main edges, the second fans the
// cofactors out on a circle of radius 30, each 0.3 radians further on. With main edges at angle 0,
// incoming cofactors sit at pi + 0.3, pi + 0.6 and outgoing ones at 0.3, 0.6. If several main
// edges enter or leave, the last one sets the angle.
void EnzymeNode::placeCofactors()
{
    const QPointF c = pos() + QPointF(boundingRect().width() / 2 + 10, 0);
    float aIn = 0;
    float aOut = 0;
    bool haveCofactors = false;
    for (const Edge* e : std::as_const(edges)) {
        if (isCofactorNode(e->sourceNode()) || isCofactorNode(e->destNode())) {
            haveCofactors = true;
            continue;
        }
        if (e->sourceNode() == this)
            aOut = static_cast<float>(e->angle());
        if (e->destNode() == this)
            aIn = static_cast<float>(e->angle());
    }
    if (!haveCofactors)
        return;
    float kIn = 0;
    float kOut = 0;
    for (const Edge* e : std::as_const(edges)) {
        if (isCofactorNode(e->sourceNode())) {
            kIn += 0.3f;
            const float theta = aIn + static_cast<float>(M_PI) + kIn;
            e->sourceNode()->setPos(c + 30 * QPointF(std::cos(theta), std::sin(theta)));
        }
        if (isCofactorNode(e->destNode())) {
            kOut += 0.3f;
            const float theta = aOut + kOut;
            e->destNode()->setPos(c + 30 * QPointF(std::cos(theta), std::sin(theta)));
        }
    }
}

// Puts the whole amount in the free part, so that free plus complexed equals the total.
void EnzymeNode::setInitialAmount(float amount)
{
    initialConcentration = amount;
    Node::setConcentration(amount);
    freeAmount = amount;
    complexAmount = 0;
}

// Returns to the state with nothing bound: the free part is the initial amount again and the
// result is 0.
float EnzymeNode::computeComplexFormation()
{
    std::cerr << "computeComplexFormation() " << std::endl;
    complexAmount = 0;
    freeAmount = initialConcentration;
    return 0;
}

void EnzymeNode::printAmounts() const
{
    std::cerr << "\tTotal: " << initialConcentration << "\n"
              << "\tFree: " << freeAmount << "\n"
              << "\tIn Complex: " << complexAmount << std::endl;
}

void EnzymeNode::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The previous outline is kept because path is rebuilt below, and keepOutline() gets the old
    // one once the new one is complete.
    const QPainterPath before = path;
    path = QPainterPath();
    path.addEllipse(QRectF(-2, 2, 4, 4));
    painter->drawPath(path);
    if (isSelected() || hovered || labelVisible) {
        drawLabel(painter);
        path = QPainterPath();
        // The disc is 5% of the average edge length across: 100 gives 5. Without a view the size
        // is 0.
        const float d = 0.05f * (graphWidget ? graphWidget->getAvgEdgeLength() : 0.0f);
        painter->setPen(Qt::gray);
        painter->setBrush(QBrush(Qt::gray, Qt::SolidPattern));
        painter->drawEllipse(QRect(static_cast<int>(-d / 2), static_cast<int>(-d / 2), static_cast<int>(d),
                                   static_cast<int>(d)));
        path.addEllipse(QRectF(-d / 2, -d / 2, d, d));
    }
    keepOutline(before);
}

void EnzymeNode::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsItem::mousePressEvent(event);
    setSelected(true);
    if (reaction())
        emit enzymeFocused(reaction());
    update();
}

void EnzymeNode::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsItem::mouseReleaseEvent(event);
    // The node may have been dragged, so its cofactors are laid out again around the new position.
    placeCofactors();
    update();
}

void EnzymeNode::mouseDoubleClickEvent(QGraphicsSceneMouseEvent*)
{
    if (Reaction* r = reaction())
        r->reversible = !r->reversible;
    for (Edge* e : std::as_const(edges))
        e->reverse();
}

// Sets or clears the flag on this node, its edges and the nodes at both their ends. Entering and
// leaving must both come through here, or neighbours would stay highlighted.
void EnzymeNode::setNeighbourhoodHovered(bool on)
{
    hovered = on;
    for (Edge* e : std::as_const(edges)) {
        e->setHovered(on);
        for (Node* end : {e->sourceNode(), e->destNode()}) {
            if (!end)
                continue;
            end->hovered = on;
            end->update();
        }
        e->update();
    }
}

void EnzymeNode::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    setNeighbourhoodHovered(true);
    if (reaction())
        setToolTip(equation(reaction()));
    update();
}

void EnzymeNode::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    setNeighbourhoodHovered(false);
    update();
}

void EnzymeNode::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    QMenu menu;
    QAction* remove = menu.addAction(tr("Remove Reaction"));
    // Without a view the entry is still shown but has no effect. exec() blocks until the menu
    // closes, so a local menu is enough.
    if (graphWidget)
        connect(remove, &QAction::triggered, graphWidget, &GraphWidget::removeSelectedNodes);
    menu.exec(event->screenPos());
}
