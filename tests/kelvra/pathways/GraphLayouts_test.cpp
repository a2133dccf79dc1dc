#include "Edge.h"
#include "GraphWidget.h"
#include "GuiTest.h"
#include "ForceLayout.h"
#include "Node.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>

namespace {

// Scene rectangle whose node grid (50 steps over width - left) has a step of
// 10 with a grid point at the origin.
const QRectF gridScene(-100, -100, 400, 400);

// The grid point a node moved to (x, y) lands on in gridScene (no other item in the way)
QPointF gridPoint(float x, float y)
{
    auto snap = [](float v) { return -100 + 500 * std::trunc(50.0f * (v + 100) / 500) / 50.0f; };
    return QPointF(snap(x), snap(y));
}

// A parent with n children in the layout tree
QTreeWidgetItem* family(GraphWidget& view, int n, QPointF parentAt)
{
    Node* parent = view.addNode("parent", nullptr);
    parent->setPos(parentAt);
    QTreeWidgetItem* item = new QTreeWidgetItem(view.layoutTree, QStringList("parent"));
    view.treeItems.insert(parent, item);
    for (int i = 0; i < n; ++i) {
        Node* child = view.addNode("child" + std::to_string(i), nullptr);
        view.addEdge(parent, child, "", nullptr);
        view.addToTree(parent, child);
    }
    return item;
}

}  // namespace

// Children of a parent at (60, 80), avgEdgeLength 40, for one, two and three
// children under each layout: positions by the layout's rule, then the grid.
TEST(GraphLayouts, PlaceTreeChildrenForOneTwoThreeChildren)
{
    const float px = 60, py = 80;
    const float a0 = std::atan2(py, px);
    const float pi = static_cast<float>(M_PI);
    for (GraphWidget::LayoutAlgorithm layout :
         {GraphWidget::TreeLayout, GraphWidget::RadialLayout, GraphWidget::FanLayout}) {
        for (int n = 1; n <= 3; ++n) {
            GraphWidget view;
            view.myScene->setSceneRect(gridScene);
            view.avgEdgeLength = 40;
            view.layoutAlgorithm = layout;
            QTreeWidgetItem* item = family(view, n, QPointF(px, py));
            view.placeTreeChildren(item);
            const float w = n > 2 ? 40 * std::log2(3.0f) : 40;
            const int e = n == 1 ? 0 : n / 2;
            for (int i = 0; i < n; ++i) {
                float x = 0, y = 0;
                if (layout == GraphWidget::TreeLayout) {
                    x = px + w;
                    y = py + w * (i - e);
                } else {
                    const float angle = layout == GraphWidget::RadialLayout
                                            ? a0 + 2 * pi * (i + 1) / n
                                            : a0 + 0.9f * pi * (i - e) / n;
                    x = px + w * std::cos(angle);
                    y = py + w * std::sin(angle);
                }
                const QPointF at = view.locateNode(QString("child%1").arg(i))->pos();
                EXPECT_EQ(at, gridPoint(x, y)) << "layout " << layout << ", " << n << " children, child " << i;
            }
        }
    }
}

TEST(GraphLayouts, TreeLayoutExamples)
{
    // One child beside the parent, two at py - w and py, three spread by log2(3).
    GraphWidget view;
    view.myScene->setSceneRect(gridScene);
    view.avgEdgeLength = 40;
    view.placeTreeChildren(family(view, 2, QPointF(0, 0)));
    EXPECT_EQ(view.locateNode("child0")->pos(), QPointF(40, -40));
    EXPECT_EQ(view.locateNode("child1")->pos(), QPointF(40, 0));
}

TEST(GraphLayouts, RadialLastChildLiesBeyondTheParent)
{
    GraphWidget view;
    view.myScene->setSceneRect(gridScene);
    view.avgEdgeLength = 50;
    view.layoutAlgorithm = GraphWidget::RadialLayout;
    view.placeTreeChildren(family(view, 2, QPointF(30, 40)));
    // angle a0 + 2 pi: on the line from the origin through the parent, about 50 further out
    const QPointF at = view.locateNode("child1")->pos();
    EXPECT_NEAR(std::atan2(at.y(), at.x()), std::atan2(40.0, 30.0), 0.15);
    EXPECT_NEAR(std::hypot(at.x(), at.y()), 100, 15);
}

TEST(GraphLayouts, ResetZoomSingleNodeExample)
{
    GraphWidget view;
    Node* node = view.addNode("only", nullptr);
    node->nodeSize = 8;  // a 10 x 10 bounding rectangle before the first paint
    node->setPos(100, 100);
    node->show();
    ASSERT_EQ(node->boundingRect().size(), QSizeF(10, 10));
    view.resetZoom();
    // W = 130 and H = 120 before the least extent of 300
    EXPECT_EQ(node->pos(), QPointF(0, 0));
    EXPECT_EQ(view.sceneRect(), QRectF(-165, -165, 330, 330));
    EXPECT_FLOAT_EQ(view.avgEdgeLength, 50);
}

TEST(GraphLayouts, ResetZoomBringsTheTypicalEdgeTo50)
{
    GraphWidget view;
    Node* a = view.addNode("a", nullptr);
    Node* b = view.addNode("b", nullptr);
    view.addEdge(a, b, "", nullptr);
    a->nodeSize = b->nodeSize = 0;
    a->setPos(-100, 0);
    b->setPos(100, 0);
    a->show();
    b->show();
    view.resetZoom();
    EXPECT_FLOAT_EQ(view.avgEdgeLength, 50);
    EXPECT_EQ(a->pos(), QPointF(-25, 0));
    EXPECT_EQ(b->pos(), QPointF(25, 0));
}

TEST(GraphLayouts, ForceLayoutFromClearedLayoutSeparatesNodesAndKeepsPins)
{
    GraphWidget view;
    view.myScene->setSceneRect(-300, -200, 600, 400);
    view.layoutAlgorithm = GraphWidget::ForceDirectedLayout;
    QList<Node*> all;
    for (int i = 0; i < 20; ++i) {
        all.append(view.addNode("n" + std::to_string(i), nullptr));
        if (i > 0)
            view.addEdge(all[i / 3], all[i], "", nullptr);
    }
    view.clearLayout();
    view.adjustLayout();
    std::set<std::pair<qreal, qreal>> seen;
    for (Node* n : all) {
        EXPECT_TRUE(std::isfinite(n->pos().x()) && std::isfinite(n->pos().y())) << n->id.toStdString();
        EXPECT_TRUE(seen.insert({n->pos().x(), n->pos().y()}).second) << n->id.toStdString();
    }
    // One node's neighbourhood: only its direct neighbours move, and no pin is left.
    QHash<Node*, QPointF> before;
    for (Node* n : all)
        before.insert(n, n->pos());
    view.adjustLayout(all[1]);
    for (Node* n : all) {
        const bool neighbour = !n->edgesWith(all[1]).isEmpty() && n != all[1];
        if (!neighbour) {
            EXPECT_EQ(n->pos(), before.value(n)) << n->id.toStdString();
        }
        EXPECT_FALSE(n->pinned);
    }
}

TEST(GraphLayouts, NewLayoutOnEmptyViewChangesNothing)
{
    GraphWidget view;
    const QRectF rect = view.sceneRect();
    view.newLayout();
    view.layoutAlgorithm = GraphWidget::ForceDirectedLayout;
    view.newLayout();
    EXPECT_EQ(view.sceneRect(), rect);
    EXPECT_EQ(view.layoutTree->topLevelItemCount(), 0);
}

TEST(GraphLayouts, LayoutOgdfRootsMetabolitesAndPlacesEveryNode)
{
    // A cycle of metabolites, each with an incoming edge, through reactions.
    GraphWidget view;
    view.myScene->setSceneRect(-400, -300, 800, 600);
    QList<Node*> metabolites, reactions;
    for (int i = 0; i < 3; ++i) {
        metabolites.append(view.addNode("m" + std::to_string(i), nullptr));
        metabolites.last()->nodeType = 2;
        reactions.append(view.addNode("r" + std::to_string(i), nullptr));
        reactions.last()->nodeType = 1;
    }
    for (int i = 0; i < 3; ++i) {
        view.addEdge(metabolites[i], reactions[i], "", nullptr);
        view.addEdge(reactions[i], metabolites[(i + 1) % 3], "", nullptr);
    }
    Node* lonely = view.addNode("r-alone", nullptr);
    lonely->nodeType = 1;
    view.newLayout();
    EXPECT_EQ(view.treeItems.size(), 7);
    EXPECT_EQ(view.layoutTree->topLevelItemCount(), 2);  // the cycle and the lone reaction
}

TEST(GraphLayouts, UpdateLayoutKeepsPlacedNodesAndFansOutNewOnes)
{
    GraphWidget view;
    view.myScene->setSceneRect(gridScene);
    Node* placed = view.addNode("placed", nullptr);
    placed->setPos(50, 50);
    Node* fresh = view.addNode("fresh", nullptr);
    view.addEdge(placed, fresh, "", nullptr);
    view.growSpanningTree(placed, 0);  // fresh becomes the child of placed
    view.updateLayout();
    EXPECT_EQ(placed->pos(), QPointF(50, 50));
    // one child fanned out along the line from the origin through its parent
    const float a0 = std::atan2(50.0f, 50.0f);
    EXPECT_EQ(fresh->pos(), gridPoint(50 + 50 * std::cos(a0), 50 + 50 * std::sin(a0)));
    EXPECT_EQ(view.layoutAlgorithm, GraphWidget::FanLayout);
    EXPECT_FALSE(placed->pinned);
}

TEST(GraphLayouts, AdjustEnzymePositionsWeighsReactantsTwice)
{
    GraphWidget view;
    Node* reactant = view.addNode("s", nullptr);
    Node* product = view.addNode("p", nullptr);
    Node* onlyProduct = view.addNode("p2", nullptr);
    Node* r = view.addNode("r", nullptr);
    Node* r2 = view.addNode("r2", nullptr);
    r->nodeType = r2->nodeType = 1;
    reactant->setPos(30, 0);
    product->setPos(0, 30);
    onlyProduct->setPos(90, 90);
    r2->setPos(7, 7);
    view.addEdge(reactant, r, "", nullptr);
    view.addEdge(r, product, "", nullptr);
    view.addEdge(r2, onlyProduct, "", nullptr);
    view.adjustEnzymePositions();
    EXPECT_FLOAT_EQ(r->pos().x(), 20);
    EXPECT_FLOAT_EQ(r->pos().y(), 10);
    EXPECT_EQ(r2->pos(), QPointF(7, 7));  // one product: count 1, not moved
}

TEST(GraphLayouts, AvgEdgeLengthIsTheMedianOfVisibleEdges)
{
    GraphWidget view;
    QList<Node*> n;
    for (int i = 0; i < 4; ++i) {
        n.append(view.addNode("n" + std::to_string(i), nullptr));
        n[i]->nodeSize = 10;
    }
    view.computeAvgEdgeLength();
    EXPECT_FLOAT_EQ(view.avgEdgeLength, 50);  // no visible edge
    n[1]->setPos(40, 0);
    n[2]->setPos(40, 100);
    n[3]->setPos(0, 300);
    view.addEdge(n[0], n[1], "", nullptr);  // 40 - 10
    view.addEdge(n[1], n[2], "", nullptr);  // 100 - 10
    view.addEdge(n[0], n[3], "", nullptr);  // 300 - 10
    for (Node* node : n)
        node->show();
    view.computeAvgEdgeLength();
    EXPECT_FLOAT_EQ(view.avgEdgeLength, 90);
}

TEST(GraphLayouts, HideLongEdgesHidesThoseBeyondTwiceTheTypicalLength)
{
    GraphWidget view;
    view.myScene->setSceneRect(-500, -500, 1000, 1000);
    QList<Node*> n;
    for (int i = 0; i < 4; ++i) {
        n.append(view.addNode("n" + std::to_string(i), nullptr));
        n[i]->nodeSize = 0;
        n[i]->show();
    }
    QList<Edge*> e = {view.addEdge(n[0], n[1], "", nullptr), view.addEdge(n[1], n[2], "", nullptr),
                      view.addEdge(n[2], n[3], "", nullptr)};
    for (Edge* edge : e)
        edge->show();
    n[1]->setPos(30, 0);
    n[2]->setPos(30, 30);
    n[3]->setPos(30, 230);
    view.hideLongEdges();
    EXPECT_FLOAT_EQ(view.avgEdgeLength, 30);
    EXPECT_TRUE(e[0]->isVisible());
    EXPECT_TRUE(e[1]->isVisible());
    EXPECT_FALSE(e[2]->isVisible());
}

// The same network laid out twice, its nodes created in opposite orders, ends
// the same: the layout does not depend on the hash's order.
TEST(GraphLayouts, ForceLayoutIsTheSameWhateverTheOrderOfCreation)
{
    GraphWidget forward, backward;
    for (GraphWidget* view : {&forward, &backward}) {
        view->myScene->setSceneRect(-300, -200, 600, 400);
        for (int k = 0; k < 30; ++k) {
            const int i = view == &forward ? k : 29 - k;
            view->addNode("n" + std::to_string(i), nullptr);
        }
        for (int i = 1; i < 30; ++i)
            view->addEdge(view->locateNode(QString("n%1").arg(i / 2)), view->locateNode(QString("n%1").arg(i)), "",
                          nullptr);
        view->adjustLayout();
    }
    for (int i = 0; i < 30; ++i) {
        const QString id = QString("n%1").arg(i);
        EXPECT_EQ(forward.locateNode(id)->pos(), backward.locateNode(id)->pos()) << id.toStdString();
    }
}

namespace {

// Pairs of visible nodes whose boxes on the map (disc and label) overlap
int overlappingNodes(GraphWidget& view)
{
    ForceNetwork net;
    std::vector<NodeBox> boxes;
    for (QGraphicsItem* item : view.myScene->items()) {
        if (item->type() != Node::Type || !item->isVisible())
            continue;
        const Node* n = static_cast<const Node*>(item);
        net.addNode(float(n->pos().x()), float(n->pos().y()));
        boxes.push_back(GraphWidget::mapBox(n));
    }
    return countOverlappingBoxes(net, boxes);
}

}  // namespace

// A generated network of 1,000 labelled nodes, laid out by the force-directed
// and by the radial layout as the user starts them (newLayout, which ends with
// the normalising zoom): no two nodes or labels lie on one another.
TEST(GraphLayouts, AThousandLabelledNodesEndApartInEveryLayout)
{
    for (auto algorithm : {GraphWidget::ForceDirectedLayout, GraphWidget::RadialLayout}) {
        GraphWidget view;
        view.resize(900, 700);
        view.myScene->setSceneRect(-450, -350, 900, 700);
        view.layoutAlgorithm = algorithm;
        std::mt19937 random(23);
        QList<Node*> all;
        for (int i = 0; i < 1000; ++i) {
            Node* n = view.addNode("m" + std::to_string(i), nullptr);
            n->setLabel(QStringLiteral("metabolite %1").arg(i));
            n->nodeSize = 8;
            n->show();
            all.append(n);
            if (i > 0)
                view.addEdge(all[std::uniform_int_distribution<int>(0, i - 1)(random)], n, "", nullptr);
        }
        view.newLayout();
        EXPECT_EQ(overlappingNodes(view), 0) << algorithm;
        // The normalising zoom again (the "1:1" button) keeps them apart
        view.resetZoom();
        EXPECT_EQ(overlappingNodes(view), 0) << algorithm;
        for (Node* n : all)
            EXPECT_TRUE(view.sceneRect().contains(n->pos())) << n->id.toStdString();
    }
}
