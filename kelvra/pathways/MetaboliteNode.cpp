/*
 * Draws a compound's node as a disc, a 2-D structure or a small cofactor mark, and turns mouse
 * actions on it into signals carrying the compound. Each paint rebuilds the item's outline, and
 * drawing a structure also records the atom centres that a later double click is tested against.
 * The bar plot is likewise created or hidden during painting, so changing its flag takes effect at
 * the next repaint. Without a compound, the node still reacts to hovering and pressing but emits
 * none of the compound signals.
 */
#include "MetaboliteNode.h"

#include "BarPlot.h"
#include "Compound.h"
#include "GraphWidget.h"
#include "Molecule2D.h"
#include "PathwayWidget.h"

#include <QDebug>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QRadialGradient shading(float size, const QColor& base)
{
    // The bright centre sits up and to the left of the node's origin. For size 30 it is at (-10,
    // -10) with radius 30; the disc's lower right rim is about 29 away, at 0.97, where the colour
    // is already darkening.
    QRadialGradient gradient(size / -3.0, size / -3.0, size);
    gradient.setColorAt(0.2, base.lighter(150));
    gradient.setColorAt(0.9, base);
    gradient.setColorAt(1.0, base.darker(200));
    return gradient;
}

QColor atomColour(const std::string& name)
{
    // Searching backwards from position 0 tests just the first character, so "Cl" is coloured like
    // "C". The slight transparency lets overlapping atoms show through.
    if (name.rfind('C', 0) == 0) {
        QColor c(30, 30, 30);
        c.setAlphaF(0.8);
        return c;
    }
    // An empty name becomes a blank and falls through to gray, which keeps name[0] from being read
    // on an empty string.
    switch (name.empty() ? ' ' : name[0]) {
    case 'O': return Qt::darkRed;
    case 'N': return Qt::darkBlue;
    case 'P': return Qt::darkCyan;
    case 'S': return Qt::darkYellow;
    default: return Qt::gray;
    }
}

QRect integerSquare(float left, float top, float side)
{
    // One truncated side serves for both dimensions, so the shape stays square. Truncation is
    // toward zero: a left edge of -7.5 with side 15 becomes -7 and 15.
    const int s = static_cast<int>(side);
    return QRect(static_cast<int>(left), static_cast<int>(top), s, s);
}

}  // namespace

MetaboliteNode::MetaboliteNode(QGraphicsItem* parent, QGraphicsScene* scene) : Node(parent, scene)
{
    nodeType = 2;
}

bool MetaboliteNode::hasLinkedGroup() const
{
    const Compound* c = getCompound();
    return c && c->group.meanMz != 0;
}

void MetaboliteNode::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The drawing methods add to path, so it starts empty at each paint; the previous outline is
    // kept aside for keepOutline at the end.
    const QPainterPath before = path;
    path = QPainterPath();
    if (nodeType == 3) {
        // A cofactor with up to 19 atom coordinates is drawn as a structure with its label; from
        // 20 on, or without a molecule, it falls back to the label mark.
        if (molecule && molecule->coord.size() <= 19) {
            drawMolecule(painter);
            drawLabel(painter);
        } else {
            drawCofactor(painter);
        }
    } else if (molecule && coordinatesVisible) {
        drawMolecule(painter);
    } else {
        drawCircle(painter);
    }
    // An unwanted plot, or one whose group has been unlinked, is hidden rather than deleted, so
    // addBarPlot can reuse it.
    if (barPlotVisible && hasLinkedGroup())
        addBarPlot();
    else if (barPlot)
        barPlot->hide();
    keepOutline(before);
}

void MetaboliteNode::addBarPlot()
{
    Compound* c = getCompound();
    if (!c || c->group.meanMz == 0 || !scene())
        return;
    // The plot gets its main window through the first view. With no view, or one that is not a
    // PathwayWidget, map is null and so is the plot's main window.
    auto* map = scene()->views().isEmpty() ? nullptr : qobject_cast<PathwayWidget*>(scene()->views().constFirst());
    if (!barPlot)
        barPlot = new BarPlot(this, nullptr);
    barPlot->mainwindow = map ? map->mainwindow : nullptr;
    barPlot->showSampleNames = false;
    barPlot->showIntensityText = false;
    barPlot->showQValueType = false;
    barPlot->setPeakGroup(&c->group);
    // Beside the disc, clear of the label under it
    const QRectF disc = QRectF(-nodeSize / 2, -nodeSize / 2, nodeSize, nodeSize);
    // With a node size of 20 and a plot 60 high, the position is (14, -40): 4 units right of the
    // disc and half the plot's height above its top edge.
    barPlot->setPos(disc.right() + 4, disc.top() - barPlot->boundingRect().height() / 2);
    barPlot->setZValue(2);
    barPlot->show();
}

void MetaboliteNode::drawCircle(QPainter* painter)
{
    const float size = computeNodeSize(concentration);
    // The labeled share stays 0 unless both amounts are positive, which also avoids dividing by
    // zero.
    const float f = (labeledConcentration > 0 && concentration > 0) ? labeledConcentration / concentration : 0;
    const QColor base = (hasLinkedGroup() && concentration > 0) ? QColor(Qt::blue) : QColor(Qt::gray);
    // Width 0 makes a cosmetic pen, one pixel wide at any zoom.
    QPen pen(hovered ? Qt::yellow : Qt::black, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter->setPen(pen);
    painter->setBrush(shading(size, base));
    const QRect square = integerSquare(-size / 2, -size / 2, size);
    painter->drawEllipse(square);
    path.addEllipse(QRectF(-size / 2, -size / 2, size, size));
    if (f > 0) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(shading(size, Qt::red));
        // Pie angles are in sixteenths of a degree, counter-clockwise from three o'clock: a share
        // of 0.25 gives 1440, a quarter turn.
        painter->drawPie(square, 0, static_cast<int>(f * 360 * 16));
    }
}

void MetaboliteNode::drawMolecule(QPainter* painter)
{
    if (!molecule || molecule->coord.empty())
        return;
    const float d = computeNodeSize(concentration);
    // The bounds start at opposite extremes so that the first atom sets all four. lowest() is
    // needed because min() of a double is a small positive number.
    double minX = std::numeric_limits<double>::max(), maxX = std::numeric_limits<double>::lowest();
    double minY = minX, maxY = maxX;
    for (const QPointF& p : molecule->coord) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    // The larger extent scales both axes, which keeps the structure's proportions. It is 0 when
    // all atoms coincide, as with a single one, and returning then avoids a division by zero.
    const double R = std::max(maxX - minX, maxY - minY);
    if (R == 0)
        return;
    atomPositions.clear();
    path = QPainterPath();
    const int n = static_cast<int>(molecule->coord.size());
    // The integer division makes the structure grow in steps: up to 4 atoms span d, 5 to 7 span 2d
    // and 12 span 4d. With d = 10 and 12 atoms, centres on the longer axis run from -20 to 20.
    const float S = n > 4 ? d * static_cast<float>(1 + n / 4) : d;
    for (int i = 0; i < n; ++i) {
        // The name list may be shorter than the coordinates; an atom without a name is drawn gray.
        const std::string name = i < static_cast<int>(molecule->atoms.size()) ? molecule->atoms[i] : std::string();
        if (i == selectedAtom) {
            painter->setPen(Qt::black);
            painter->setBrush(Qt::yellow);
        } else {
            painter->setPen(Qt::gray);
            painter->setBrush(atomColour(name));
        }
        const QPointF& p = molecule->coord[i];
        const QPointF centre(-S / 2 + S * (p.x() - minX) / R, -S / 2 + S * (p.y() - minY) / R);
        // Pushed once per atom in order, so an index from atomAt also fits molecule->coord.
        atomPositions.push_back(centre);
        path.addEllipse(centre, d / 2, d / 2);
        painter->drawEllipse(integerSquare(centre.x() - d / 2, centre.y() - d / 2, d));
    }
}

void MetaboliteNode::drawCofactor(QPainter* painter)
{
    // The outline is a fixed circle 10 units across, whatever the concentration.
    path.addEllipse(QPointF(0, 0), 5, 5);
    drawLabel(painter);
    labelVisible = false;
}

int MetaboliteNode::atomAt(const QPointF& p) const
{
    int best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    const double half = atomPickSize / 2;
    for (size_t i = 0; i < atomPositions.size(); ++i) {
        const QPointF delta = atomPositions[i] - p;
        // The square's border does not count: with the default side of 20, an offset of 10 misses.
        // An offset of (9, 9) hits, though its distance is about 12.7; distance only ranks the
        // hits, and a tie goes to the lower index.
        if (std::abs(delta.x()) >= half || std::abs(delta.y()) >= half)
            continue;
        const double distance = std::hypot(delta.x(), delta.y());
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

void MetaboliteNode::expandOnCompound()
{
    if (Compound* c = getCompound())
        emit expandOnCompound(c);
}

void MetaboliteNode::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    Node::mousePressEvent(event);
    // Unlike the raise on hover, which hoverLeaveEvent takes back, this one stays, so a pressed
    // node keeps its higher place in the stack.
    setZValue(zValue() + 1);
    if (Compound* c = getCompound()) {
        emit nodePressed(this);
        emit compoundFocused(c);
        update();
    }
}

void MetaboliteNode::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    Node::mouseDoubleClickEvent(event);
    Compound* c = getCompound();
    if (!c)
        return;
    const QPointF p(static_cast<float>(event->pos().x()), static_cast<float>(event->pos().y()));
    // Event position and atom centres are both in node coordinates. A miss stores -1, so the next
    // paint highlights no atom.
    selectedAtom = atomAt(p);
    if (selectedAtom < 0)
        return;
    const bool named = molecule && selectedAtom < static_cast<int>(molecule->atoms.size());
    qDebug() << "atom=" << (named ? QString::fromStdString(molecule->atoms[selectedAtom]) : QString())
             << " atom# " << selectedAtom;
    emit atomSelected(c, selectedAtom);
}

void MetaboliteNode::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    Node::hoverEnterEvent(event);
    setToolTip(label);
    setZValue(zValue() + 1);
    hovered = true;
    if (Compound* c = getCompound()) {
        emit compoundHover(c);
        // Escaping makes characters such as < or & in a compound's name appear as themselves where
        // the title is read as markup.
        if (auto* map = qobject_cast<PathwayWidget*>(graphWidget))
            map->setTitle(QString::fromStdString(c->name).toHtmlEscaped());
    }
    update();
}

void MetaboliteNode::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    hovered = false;
    setZValue(zValue() - 1);
    update();
}

void MetaboliteNode::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete)
        unlinkGroup();
    else
        event->ignore();
}

void MetaboliteNode::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    QMenu menu;
    if (hasLinkedGroup()) {
        connect(menu.addAction(tr("Edit Group")), &QAction::triggered, this, &MetaboliteNode::editGroup);
        connect(menu.addAction(tr("Unlink Group")), &QAction::triggered, this, &Node::unlinkGroup);
    }
    QAction* remove = menu.addAction(tr("Remove Metabolite"));
    // Acts on the scene's selection rather than on this node as such, and so follows
    // removeSelectedNodes in unlinking a group before deleting. Without a view the entry does
    // nothing.
    if (graphWidget)
        connect(remove, &QAction::triggered, graphWidget, &GraphWidget::removeSelectedNodes);
    // The empty overload picks the slot without arguments; the signal of the same name takes a
    // compound.
    connect(menu.addAction(tr("Expend on Metabolite")), &QAction::triggered, this,
            qOverload<>(&MetaboliteNode::expandOnCompound));
    if (hasLinkedGroup()) {
        QAction* bars = menu.addAction(tr("Show Bar Plot"));
        bars->setCheckable(true);
        // Set before toggled is connected, so that showing the current state does not count as a
        // change by the user.
        bars->setChecked(barPlotVisible);
        connect(bars, &QAction::toggled, this, [this](bool on) {
            showBarPlot(on);
            update();
        });
    }
    // Must stay the last statement: the removal entry can delete this node while exec is running,
    // after which no member may be touched.
    menu.exec(event->screenPos());
}
