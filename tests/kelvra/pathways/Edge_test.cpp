/*
 * Checks how an edge takes its width, outline and end points from its two nodes. Most tests build
 * a Pair, change a node or the edge, call paint and compare the points of the resulting path with
 * ones worked out by hand. Painting moves the end points from the node centres to the rims, so the
 * results depend on whether paint has run.
 */
#include "Edge.h"
#include "GraphWidget.h"
#include "GuiTest.h"
#include "Node.h"

#include <gtest/gtest.h>

#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

namespace {

// Two shown nodes 100 apart on the x axis, discs of diameter 10, in a
// 400 x 400 scene; the edge runs from a to b.
struct Pair {
    GraphWidget view;
    Node* a;
    Node* b;
    Edge* edge;
    explicit Pair(QPointF bAt = QPointF(100, 0))
    {
        view.myScene->setSceneRect(-200, -200, 400, 400);
        a = view.addNode("a", nullptr);
        b = view.addNode("b", nullptr);
        edge = view.addEdge(a, b, "a to b", nullptr);
        for (Node* n : {a, b}) {
            n->nodeSize = 10;
            n->show();
        }
        edge->show();
        // Moved only once the edge is shown: a node's move updates its edges, but a hidden edge
        // keeps its old points.
        b->setPos(bAt);
    }
    // Paints the edge once and returns its outline's points
    std::vector<QPointF> paint()
    {
        // Left unfilled, since the pixels are never read; the painter only needs a device to draw
        // on.
        QImage image(400, 400, QImage::Format_ARGB32);
        QPainter painter(&image);
        edge->paint(&painter, nullptr, nullptr);
        std::vector<QPointF> points;
        for (int i = 0; i < edge->path.elementCount(); ++i)
            points.push_back(edge->path.elementAt(i));
        return points;
    }
};

void expectNear(QPointF actual, QPointF expected, const char* what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-4) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-4) << what;
}

QPointF polar(double r, double phi)
{
    return QPointF(r * std::cos(phi), r * std::sin(phi));
}

}  // namespace

TEST(NetworkEdge, WidthFollowsEdgeLengthFactorAndFlux)
{
    // Expected widths are a quarter of avgEdgeLength * edgeSizeFactor, plus 5 log2(flux) when flux
    // is not 0, and at least 2. So 80 * 2 / 4 = 40, while 50 * 0.1 / 4 = 1.25 is raised to 2.
    struct Case {
        float avgEdgeLength, edgeSizeFactor, flux, expected;
    } cases[] = {
        {50, 1, 0, 12.5f},
        {50, 1, 4, 22.5f},     // + 5 log2(4)
        {50, 1, 0.01f, 2.0f},  // 5 log2(0.01) is about -33: the minimum
        {50, 0.1f, 0, 2.0f},
        {80, 2, 0, 40},
    };
    for (const Case& c : cases) {
        Pair p;
        p.view.avgEdgeLength = c.avgEdgeLength;
        p.view.edgeSizeFactor = c.edgeSizeFactor;
        EXPECT_FLOAT_EQ(p.edge->computeWidth(c.flux), c.expected) << c.flux;
    }
}

TEST(NetworkEdge, ArrowRunsFromRimToRimWithAHead)
{
    Pair p;
    const std::vector<QPointF> points = p.paint();
    ASSERT_EQ(points.size(), 8u);
    const QPointF S(5, 0), T(95, 0);
    const double r = 1 + 12.5;  // pen width + arrow size
    // Direction from the tip back to the source. The first barb is thus at about (82.2, 4.2): 95 -
    // 13.5 cos 18° and 13.5 sin 18°.
    const double A = M_PI;
    expectNear(points[0], T, "tip");
    expectNear(points[1], T + polar(r, A - M_PI / 10), "barb");
    expectNear(points[2], T + polar(r, A - M_PI / 20), "neck");
    expectNear(points[3], S + polar(r / 20, M_PI / 2), "shaft start");
    expectNear(points[4], S + polar(r / 20, -M_PI / 2), "shaft start");
    expectNear(points[5], T + polar(r, A + M_PI / 20), "neck");
    expectNear(points[6], T + polar(r, A + M_PI / 10), "barb");
    expectNear(points[7], T, "closing tip");
    expectNear(p.edge->sourcePoint, S, "sourcePoint");
    expectNear(p.edge->destPoint, T, "destPoint");
    // Measured between the rims: 100 less a radius of 5 at each end.
    EXPECT_DOUBLE_EQ(p.edge->length(), 90);
    EXPECT_DOUBLE_EQ(p.edge->arrowSize, 12.5);
    EXPECT_NEAR(p.edge->angle(), 0, 1e-12);
}

TEST(NetworkEdge, EdgeIntoAReactionEndsInABandAtItsCentre)
{
    Pair p(QPointF(0, 60));
    // Set before painting, which then leaves this end at the node's centre instead of its rim; the
    // source end still starts at the rim, (0, 5).
    p.b->nodeType = 1;
    const std::vector<QPointF> points = p.paint();
    ASSERT_EQ(points.size(), 8u);
    const QPointF S(0, 5), T(0, 60);
    const double r = 1 + 12.5;
    // The edge points along +y, so its sides lie at x = -0.675 and x = +0.675. Barb and neck fall
    // together on each side, which leaves eight points but no wider head.
    const QPointF side1 = polar(r / 20, M_PI / 2 + M_PI / 2);
    const QPointF side2 = polar(r / 20, M_PI / 2 - M_PI / 2);
    expectNear(points[0], T, "centre");
    expectNear(points[1], T + side1, "band");
    expectNear(points[2], T + side1, "band");
    expectNear(points[3], S + side1, "shaft");
    expectNear(points[4], S + side2, "shaft");
    expectNear(points[5], T + side2, "band");
    expectNear(points[6], T + side2, "band");
}

TEST(NetworkEdge, ReversibleEdgeBetweenMetabolitesDrawsBothHeads)
{
    Pair p;
    p.edge->reversible = true;
    const std::vector<QPointF> points = p.paint();
    // the last arrow drawn points at the destination and tapers to one point
    ASSERT_EQ(points.size(), 7u);
    expectNear(points[0], QPointF(95, 0), "tip");
    expectNear(points[3], QPointF(5, 0), "tapered start");
}

TEST(NetworkEdge, NothingDrawnForCoincidentNodesOrBeyondTheDiagonal)
{
    Pair p;
    p.paint();
    // A copy by value, so later paints cannot change what they are compared with.
    const QPainterPath before = p.edge->path;
    p.b->setPos(0, 0);
    p.paint();
    EXPECT_EQ(p.edge->path, before);  // the previous outline is kept
    p.b->setPos(1000, 0);             // longer than the 566 diagonal
    p.paint();
    EXPECT_EQ(p.edge->path, before);
}

TEST(NetworkEdge, ShortEdgeGetsAHeadOfHalfItsLength)
{
    Pair p(QPointF(10, 0));
    p.paint();
    // Half the distance between centres, not between rims: the two discs of radius 5 touch here,
    // which leaves no gap between them.
    EXPECT_DOUBLE_EQ(p.edge->arrowSize, 5);  // centre distance 10 < width 12.5
}

TEST(NetworkEdge, DoubleClickReversesAndBoundsFollowTheNodes)
{
    Pair p;
    QGraphicsSceneMouseEvent twice(QEvent::GraphicsSceneMouseDoubleClick);
    twice.setButton(Qt::LeftButton);
    // Sent straight to the edge through the scene, so no cursor position has to hit the thin
    // shape.
    p.view.myScene->sendEvent(p.edge, &twice);
    EXPECT_EQ(p.edge->sourceNode(), p.b);
    EXPECT_EQ(p.edge->destNode(), p.a);
    p.view.myScene->sendEvent(p.edge, &twice);
    EXPECT_EQ(p.edge->sourceNode(), p.a);
    // a moved node adjusts its edges: the bounds span both centres, grown by 5
    p.b->setPos(50, 80);
    EXPECT_EQ(p.edge->boundingRect(), QRectF(-5, -5, 60, 90));
}

TEST(NetworkEdge, HiddenEdgeKeepsItsPoints)
{
    Pair p;
    p.edge->hide();
    p.b->setPos(70, 70);
    // Still b's centre from before the move, not its rim at 95, because this edge has not been
    // painted.
    EXPECT_EQ(p.edge->destPoint, QPointF(100, 0));
    // Item types count from QGraphicsItem::UserType, 65536: edges are 2 above it and nodes 10, and
    // casts by type rely on the two being different.
    EXPECT_EQ(p.edge->type(), 65538);
    EXPECT_EQ(p.a->type(), 65546);
}
