/*
 * Drives the pathway map's node classes directly and checks placement, label text, painted bounds,
 * amounts and atom picking. The reaction tests wire an EnzymeNode and its metabolite neighbours
 * into a small GraphWidget, while the last three use a lone MetaboliteNode without a scene.
 * Several results, such as bounds and atom positions, are read only after paintNode has run,
 * because painting is what updates them. The picture itself is never inspected.
 */
#include "Compound.h"
#include "Edge.h"
#include "EnzymeNode.h"
#include "GraphWidget.h"
#include "GuiTest.h"
#include "MetaboliteNode.h"
#include "Molecule2D.h"
#include "Reaction.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>

namespace {

// A reaction node in a plain view with metabolite neighbours made on request.
struct ReactionScene {
    // Must stay ahead of enzyme: members initialise in declaration order, and enzyme's initialiser
    // reads view.myScene.
    GraphWidget view;
    Reaction reaction;
    EnzymeNode* enzyme = new EnzymeNode(nullptr, view.myScene);

    ReactionScene()
    {
        enzyme->setGraphWidget(&view);
        enzyme->setDataObject(&reaction);
        enzyme->show();
    }
    MetaboliteNode* neighbour(const QPointF& at, int nodeType, bool consumed)
    {
        auto* m = new MetaboliteNode(nullptr, view.myScene);
        m->setGraphWidget(&view);
        m->setNodeType(nodeType);
        m->setPos(at);
        m->show();
        // Edge direction carries the role: a consumed metabolite points at the reaction, a
        // produced one is pointed at by it.
        Edge* e = consumed ? view.addEdge(m, enzyme, "", &reaction) : view.addEdge(enzyme, m, "", &reaction);
        e->show();
        e->adjust();
        return m;
    }
};

// Paints a node into a picture, as the view would
void paintNode(QGraphicsItem* item)
{
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Moves the node's origin to the middle of the picture, since its bounds extend to negative
    // coordinates.
    painter.translate(100, 100);
    item->paint(&painter, nullptr, nullptr);
}

}  // namespace

TEST(EnzymeNode, ConsumedCofactorsFanOutFromTheIncomingReactant)
{
    ReactionScene s;
    // the reactant comes in from the left: a_in = angle of the edge = 0
    s.neighbour({-50, 0}, 2, true);
    QList<MetaboliteNode*> cofactors;
    // All three start at the same point, so only placeCofactors can separate them.
    for (int i = 0; i < 3; ++i)
        cofactors << s.neighbour({5, 5}, 3, true);
    s.enzyme->placeCofactors();
    const QPointF c = s.enzyme->pos() + QPointF(s.enzyme->boundingRect().width() / 2 + 10, 0);
    for (int i = 0; i < 3; ++i) {
        // Steps of 0.3 rad starting from the side facing the reactant. For i = 0 the angle is pi +
        // 0.3, which puts the cofactor about (-28.7, -8.9) from the centre c on the circle of
        // radius 30.
        const float theta = static_cast<float>(M_PI) + 0.3f * static_cast<float>(i + 1);
        EXPECT_NEAR(cofactors[i]->x(), c.x() + 30 * std::cos(theta), 1e-4) << i;
        EXPECT_NEAR(cofactors[i]->y(), c.y() + 30 * std::sin(theta), 1e-4) << i;
    }
}

TEST(EnzymeNode, WithoutCofactorsNothingMoves)
{
    ReactionScene s;
    MetaboliteNode* m = s.neighbour({-50, 7}, 2, true);
    s.enzyme->placeCofactors();
    EXPECT_EQ(m->pos(), QPointF(-50, 7));
}

TEST(EnzymeNode, EquationAndTitleFollowTheReactionsDirection)
{
    Compound a("a", "alpha", "", 0), b("b", "beta <x>", "", 0);
    Reaction r;
    // The null entry must be skipped without leaving a stray " + ", and the empty reactant list
    // leaves nothing before the arrow.
    r.products = {&b, nullptr, &a};
    EXPECT_EQ(EnzymeNode::equation(&r), " => beta &lt;x&gt; + alpha");
    r.reactants = {&a};
    r.reversible = true;
    EXPECT_EQ(EnzymeNode::equation(&r), "alpha &lt;=&gt; beta &lt;x&gt; + alpha");
    EXPECT_TRUE(EnzymeNode::equation(nullptr).isEmpty());
}

TEST(EnzymeNode, IdleNodeIsOnlyTheDotUntilHoveredOrLabelled)
{
    ReactionScene s;
    // Painting twice shows that the bounds don't drift from one paint to the next.
    for (int i = 0; i < 2; ++i) {
        paintNode(s.enzyme);
        EXPECT_EQ(s.enzyme->boundingRect(), QRectF(-2, 2, 4, 4));
    }
    s.enzyme->hovered = true;
    paintNode(s.enzyme);
    // The hovered size follows the map's scale: an average edge length of 100 would give a square
    // of side 5 centred on the node.
    const float d = 0.05f * s.view.getAvgEdgeLength();
    EXPECT_EQ(s.enzyme->boundingRect(), QRectF(-d / 2, -d / 2, d, d));
}

TEST(EnzymeNode, AmountsStartFree)
{
    ReactionScene s;
    s.enzyme->setInitialAmount(4);
    EXPECT_FLOAT_EQ(s.enzyme->getFreeAmount(), 4);
    EXPECT_FLOAT_EQ(s.enzyme->initialConcentration, 4);
    EXPECT_FLOAT_EQ(s.enzyme->concentration, 4);
    EXPECT_FLOAT_EQ(s.enzyme->complexAmount, 0);
    // With no neighbours nothing is bound, so the free amount stays at 4.
    EXPECT_FLOAT_EQ(s.enzyme->computeComplexFormation(), 0);
    EXPECT_FLOAT_EQ(s.enzyme->getFreeAmount(), 4);
}

TEST(MetaboliteNode, NearestAtomWithinThePickSquareIsPicked)
{
    MetaboliteNode node(nullptr, nullptr);
    node.atomPositions = {{0, 0}, {6, 0}, {30, 30}};
    struct Case {
        QPointF at;
        int atom;
    };
    // (4, 1) lies 2 from atom 1 in x but 4 from atom 0, so atom 1 wins. (15, 15) and (-10, 0) are
    // at least 10 from every atom along some axis and give -1.
    for (const Case& c : {Case{{4, 1}, 1}, Case{{2, 0}, 0}, Case{{29, 31}, 2}, Case{{15, 15}, -1},
                          Case{{-10, 0}, -1}}) {
        EXPECT_EQ(node.atomAt(c.at), c.atom) << c.at.x() << "," << c.at.y();
    }
}

TEST(MetaboliteNode, CofactorDrawsItsStructureOnlyWhenSmall)
{
    // The two counts straddle the limit: 19 atoms are still drawn as a structure, 20 are not.
    for (const int atoms : {19, 20}) {
        Molecule2D molecule;
        for (int i = 0; i < atoms; ++i) {
            molecule.coord.emplace_back(i, i % 3);
            molecule.atoms.push_back(i % 2 ? "O" : "Cl");
        }
        MetaboliteNode node(nullptr, nullptr);
        node.setNodeType(3);
        node.setMolecularCoordinates(&molecule);
        paintNode(&node);
        if (atoms == 19) {
            EXPECT_EQ(node.atomPositions.size(), 19u);
        } else {
            EXPECT_TRUE(node.atomPositions.empty());
            EXPECT_FALSE(node.labelVisible);  // drawn as its own label box
        }
    }
}

TEST(MetaboliteNode, StructureWithoutExtentDrawsNothing)
{
    Molecule2D molecule;
    // Both atoms share one point, so width and height are zero and no scale can be derived from
    // them.
    molecule.coord = {{1, 1}, {1, 1}};
    molecule.atoms = {"C", "O"};
    MetaboliteNode node(nullptr, nullptr);
    node.setMolecularCoordinates(&molecule);
    // Drawing is switched on explicitly, so the empty result comes from the missing extent.
    node.showCoordinates(true);
    paintNode(&node);
    EXPECT_TRUE(node.atomPositions.empty());
    EXPECT_TRUE(node.path.isEmpty());
}
