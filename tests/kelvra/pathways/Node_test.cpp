/*
 * Checks how a Node places itself, sizes itself, reports events and looks after its group, label
 * and edge list. Each node is made through GraphWidget::addNode, because placement and size depend
 * on the view's scene rectangle and settings. The placement tests share a small view with a known
 * grid, and the others set up a plain view of their own. Events are handed to the node through the
 * scene's sendEvent, and signal spies then show which node was reported.
 */
#include "Compound.h"
#include "Edge.h"
#include "GraphWidget.h"
#include "GuiTest.h"
#include "Node.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsTextItem>
#include <QSignalSpy>

#include <cmath>

namespace {

// A view whose node grid has a step of 10 with a point at the origin
struct GridView {
    // The view's scene holds the node, so the pointer beside it is valid only as long as this view
    // lives.
    GraphWidget view;
    Node* node;
    GridView()
    {
        // The grid follows from this rectangle, and the positions expected in the tests rely on
        // it.
        view.myScene->setSceneRect(-100, -100, 400, 400);
        node = view.addNode("n", nullptr);
    }
};

}  // namespace

TEST(NetworkNode, SetNewPosSnapsToTheGridAndRespectsPins)
{
    GridView g;
    // Snapping goes to the lower grid line and not to the nearest: 47.5 becomes 40, and -13
    // becomes -20.
    EXPECT_TRUE(g.node->setNewPos(47.5f, -13.0f));
    EXPECT_EQ(g.node->pos(), QPointF(40, -20));
    EXPECT_TRUE(g.node->setNewPos(40, -20));  // the current position: no snap
    EXPECT_EQ(g.node->pos(), QPointF(40, -20));
    g.node->pinned = true;
    // A pinned node refuses the move, returns false and stays where it was.
    EXPECT_FALSE(g.node->setNewPos(0, 0));
    EXPECT_EQ(g.node->pos(), QPointF(40, -20));
}

// An item on the grid point: the node steps along the spiral i (cos i, sin i)
// and stops at the first point that is free.
TEST(NetworkNode, SetNewPosStopsAtTheFirstFreePoint)
{
    // Each step adds to the point before it, and i = 0 adds nothing. The first step lands at about
    // (0.54, 0.84), which is clear of the small blocker but inside the large one. The second adds
    // about (-0.83, 1.82) and ends at (-0.29, 2.66), outside the large one too.
    struct Case {
        double halfBlock;  // half side of a square blocker centred on the grid point
        QPointF offset;    // where the node ends relative to the grid point
    } cases[] = {
        {0.25, QPointF(std::cos(1.0), std::sin(1.0))},
        {1.0, QPointF(std::cos(1.0) + 2 * std::cos(2.0), std::sin(1.0) + 2 * std::sin(2.0))},
    };
    for (const Case& c : cases) {
        GridView g;
        // Centred on (50, 50), the grid point to which the requested (52, 55) snaps.
        auto* blocker = g.view.myScene->addRect(QRectF(50 - c.halfBlock, 50 - c.halfBlock, 2 * c.halfBlock, 2 * c.halfBlock));
        // Makes sure that the blocker alone occupies the grid point, so the node's detour has no
        // other cause.
        ASSERT_EQ(g.view.myScene->items(QPointF(50, 50)).size(), 1);
        EXPECT_TRUE(g.node->setNewPos(52, 55));
        const QPointF expected = QPointF(50, 50) + c.offset;
        EXPECT_NEAR(g.node->pos().x(), expected.x(), 1e-4) << c.halfBlock;
        EXPECT_NEAR(g.node->pos().y(), expected.y(), 1e-4) << c.halfBlock;
        delete blocker;
    }
}

TEST(NetworkNode, SetNewPosTakesTheLastCandidateWhenAllAreTaken)
{
    GridView g;
    // Large enough that no candidate escapes: a hundred steps cover at most 0 + 1 + ... + 99 =
    // 4950 units, and from 50 that reaches 5000, the edge of the rectangle.
    g.view.myScene->addRect(QRectF(-5000, -5000, 10000, 10000));
    EXPECT_TRUE(g.node->setNewPos(52, 55));
    QPointF expected(50, 50);
    // Repeats the whole walk, i from 0 to 99, because the node ends on the last candidate when
    // none is free.
    for (int i = 0; i < 100; ++i)
        expected += QPointF(i * std::cos(double(i)), i * std::sin(double(i)));
    EXPECT_NEAR(g.node->pos().x(), expected.x(), 1e-3);
    EXPECT_NEAR(g.node->pos().y(), expected.y(), 1e-3);
}

TEST(NetworkNode, ComputeNodeSizeByMode)
{
    // Absolute mode multiplies s by log2 of the amount: 8 gives 10 * 3 = 30, while an amount of 1
    // gives plain s. Relative mode uses the ratio to the initial amount: 8 / 4 = 2 gives 20, and
    // 400 / 4 = 100 is cut to 8 and gives 80. For 1e30 the logarithm would give nearly 1000, so
    // the cap of about 316 applies.
    struct Case {
        GraphWidget::sizeNormalization mode;
        float initial;
        float c;
        float expected;  // s = 0.25 * 1 * 40 * 1 = 10
    } cases[] = {
        {GraphWidget::FixedSize, 0, 123, 10},
        {GraphWidget::AbsoluteIntensitySize, 0, 1, 10},
        {GraphWidget::AbsoluteIntensitySize, 0, 8, 30},
        {GraphWidget::AbsoluteIntensitySize, 0, 1.01f, 0},  // log2 near 0: below 1 becomes 0
        {GraphWidget::RelativeIntensitySize, 4, 8, 20},
        {GraphWidget::RelativeIntensitySize, 4, 400, 80},  // ratio capped at 8
        {GraphWidget::RelativeIntensitySize, 0, 8, 1},     // no reference: s * 0.1
        {GraphWidget::PairwiseDifferenceSize, 0, 10, 10},
        {GraphWidget::AbsoluteIntensitySize, 0, 1e30f, std::sqrt(1000.0f * 1000 / 10)},  // cap
    };
    for (const Case& c : cases) {
        GraphWidget view;
        // The cap in the last case depends on this area: the square root of 1000 * 1000 / 10.
        view.myScene->setSceneRect(-500, -500, 1000, 1000);
        view.avgEdgeLength = 40;
        view.nodeSizeNormalization = c.mode;
        Node* node = view.addNode("n", nullptr);
        node->initialConcentration = c.initial;
        EXPECT_FLOAT_EQ(node->computeNodeSize(c.c), c.expected) << c.mode << " " << c.c;
        // The computed size is stored in the node as well as returned.
        EXPECT_FLOAT_EQ(node->nodeSize, c.expected);
    }
    GraphWidget flat;
    // A scene without height has no area; the size comes back as 0 and the stored nodeSize is left
    // alone.
    flat.myScene->setSceneRect(0, 0, 100, 0);
    Node* node = flat.addNode("n", nullptr);
    EXPECT_EQ(node->computeNodeSize(5), 0);
    EXPECT_FLOAT_EQ(node->nodeSize, 5);  // unchanged
}

TEST(NetworkNode, EventsEmitTheirSignals)
{
    GraphWidget view;
    Node* node = view.addNode("n", nullptr);
    node->show();
    QSignalSpy pressed(node, &Node::nodePressed);
    QSignalSpy doubled(node, &Node::nodeDoubleClicked);
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setButton(Qt::LeftButton);
    // Hands the event straight to the node, so no position or hit test is involved.
    view.myScene->sendEvent(node, &press);
    QGraphicsSceneMouseEvent twice(QEvent::GraphicsSceneMouseDoubleClick);
    twice.setButton(Qt::LeftButton);
    view.myScene->sendEvent(node, &twice);
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed.at(0).at(0).value<Node*>(), node);
    ASSERT_EQ(doubled.count(), 1);
    EXPECT_EQ(doubled.at(0).at(0).value<Node*>(), node);

    // Opposite notches don't cancel out: one each way leaves the factor at 0.96.
    for (int delta : {120, -120}) {
        QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
        wheel.setDelta(delta);
        view.myScene->sendEvent(node, &wheel);
    }
    EXPECT_FLOAT_EQ(node->scalingFactor, 0.96f);
}

TEST(NetworkNode, DragSnapsAndReportsTheMove)
{
    GraphWidget view;
    view.myScene->setSceneRect(-100, -100, 400, 400);
    Node* node = view.addNode("n", nullptr);
    node->show();
    QSignalSpy moved(node, &Node::nodeMoved);
    QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
    // No press came before this event, so the held button and the starting points that Qt's
    // default dragging reads are filled in by hand.
    move.setButtons(Qt::LeftButton);
    move.setButtonDownScenePos(Qt::LeftButton, QPointF(0, 0));
    move.setButtonDownPos(Qt::LeftButton, QPointF(0, 0));
    move.setLastScenePos(QPointF(0, 0));
    move.setScenePos(QPointF(33, 47));
    view.myScene->sendEvent(node, &move);
    // the default handling moves the grabbed item only; the snap then moves it onto the grid
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).value<Node*>(), node);
    // The drag to (33, 47) ends on the lower grid point, just as a direct setNewPos would.
    EXPECT_EQ(node->pos(), QPointF(30, 40));
}

TEST(NetworkNode, UnlinkGroupOnlyForMetabolitesWithAGroup)
{
    Compound compound("C1", "one", "C6H12O6", 0);
    compound.group.meanMz = 181.07f;
    GraphWidget view;
    Node* plain = view.addNode("plain", &compound);
    // The compound has a group, but this node's type was never set to 2, so nothing is unlinked.
    EXPECT_FALSE(plain->unlinkGroup());
    Node* metabolite = view.addNode("m", &compound);
    metabolite->nodeType = 2;
    metabolite->concentrations = {1, 2};
    metabolite->initialConcentration = 1;
    // Gives the node a current amount of 2, which must turn up as the previous amount once
    // unlinking sets the current one to 0.
    metabolite->setConcentration(2);
    EXPECT_TRUE(metabolite->unlinkGroup());
    EXPECT_TRUE(compound.hasGroup);
    // hasGroup stays true after unlinking; the mean m/z of 0 is what shows that the group was
    // emptied.
    EXPECT_EQ(compound.group.meanMz, 0);
    EXPECT_TRUE(metabolite->concentrations.empty());
    EXPECT_EQ(metabolite->concentration, 0);
    EXPECT_EQ(metabolite->previousConcentration, 2);
    EXPECT_FALSE(metabolite->unlinkGroup());  // nothing left to unlink
}

TEST(NetworkNode, LabelShownBelowTheNodeAndHiddenWhenNotVisible)
{
    GraphWidget view;
    view.myScene->setSceneRect(-500, -500, 1000, 1000);
    Node* node = view.addNode("glucose", nullptr);
    node->show();
    EXPECT_FLOAT_EQ(node->getLabelSize(), 5);  // 0.1 * 50 * 1
    view.showLabels(true);
    ASSERT_NE(node->labelItem, nullptr);
    EXPECT_TRUE(node->labelItem->isVisible());
    EXPECT_GT(node->labelItem->pos().y(), 0);
    view.showLabels(false);
    view.showLabels(true);  // labelVisible stays false
    EXPECT_FALSE(node->labelItem->isVisible());
}

TEST(NetworkNode, EdgeListQueries)
{
    GraphWidget view;
    Node* a = view.addNode("a", nullptr);
    Node* b = view.addNode("b", nullptr);
    Node* c = view.addNode("c", nullptr);
    Edge* ab = view.addEdge(a, b, "", nullptr);
    Edge* ca = view.addEdge(c, a, "", nullptr);
    Edge* ba = view.addEdge(b, a, "", nullptr);
    // Direction matters here: ab leaves a, while ca and ba arrive, listed in the order they were
    // added. edgesWith ignores direction and finds both ab and ba.
    EXPECT_EQ(a->outEdges(), QList<Edge*>({ab}));
    EXPECT_EQ(a->inEdges(), QList<Edge*>({ca, ba}));
    EXPECT_EQ(a->edgesWith(b), QList<Edge*>({ab, ba}));
    a->removeEdge(ab);
    EXPECT_EQ(a->edgesWith(b), QList<Edge*>({ba}));
}
