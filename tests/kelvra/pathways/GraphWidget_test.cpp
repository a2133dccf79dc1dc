/*
 * Drives GraphWidget from outside, through direct calls and through synthetic Qt key and mouse
 * events, and reads the result back from its public fields. Each test builds its own widget, so
 * nodes, zoom and size factors don't carry over from one test to the next. Nodes come first, edges
 * join two existing nodes, and the layout, deletion and painting tests then work on that graph.
 * Mouse events go straight to the scene, while key presses go to the view.
 */
#include "Compound.h"
#include "Edge.h"
#include "GraphWidget.h"
#include "GuiTest.h"
#include "Node.h"

#include <gtest/gtest.h>

#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

TEST(GraphWidget, AddNodeFindsOrCreates)
{
    GraphWidget view;
    int first = 1, second = 2;
    Node* a = view.addNode("a", &first);
    // The name is the key: a second call with a known name returns the existing node and ignores
    // the new data pointer, so a still points to first and not to second.
    EXPECT_EQ(view.addNode("a", &second), a);
    EXPECT_EQ(a->data, &first);
    EXPECT_EQ(a->label, "a");
    EXPECT_EQ(a->graphWidget, &view);
    // A new node starts hidden, which is why tests that select, lay out or paint nodes show them
    // first.
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(view.locateNode("a"), a);
    EXPECT_EQ(view.locateNode("b"), nullptr);
    EXPECT_EQ(a->scene(), view.myScene);
}

TEST(GraphWidget, EdgesAreFoundInEitherDirection)
{
    GraphWidget view;
    Node* a = view.addNode("a", nullptr);
    Node* b = view.addNode("b", nullptr);
    Node* c = view.addNode("c", nullptr);
    // An edge needs both ends; with a null end the call returns null instead of a half-connected
    // edge.
    EXPECT_EQ(view.addEdge(a, nullptr, "", nullptr), nullptr);
    Edge* ab = view.addEdge(a, b, "note", nullptr);
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->note, "note");
    EXPECT_EQ(ab->scene(), view.myScene);
    // The edge was added from a to b, yet the lookup with the ends swapped must return the same
    // object.
    EXPECT_EQ(view.findEdge(b, a), ab);
    EXPECT_EQ(view.findEdge(a, c), nullptr);
    EXPECT_EQ(view.findEdge(nullptr, a), nullptr);
    c->nodeType = 2;
    EXPECT_EQ(view.getNodes(2), QList<Node*>({c}));
}

TEST(GraphWidget, DeletingATreeNodeRemovesItsEdgesAndEmptiesTheTree)
{
    GraphWidget view;
    Node* a = view.addNode("a", nullptr);
    Node* b = view.addNode("b", nullptr);
    Node* c = view.addNode("c", nullptr);
    view.addEdge(a, b, "", nullptr);
    view.addEdge(b, c, "", nullptr);
    view.addEdge(b, b, "", nullptr);  // a loop stands twice in b's list
    // Fills treeItems with one entry for each of the three nodes, so the deletion below has a tree
    // to empty.
    view.growSpanningTree(a, 0);
    ASSERT_EQ(view.treeItems.size(), 3);
    view.deleteNode(b);
    EXPECT_TRUE(view.treeItems.isEmpty());
    EXPECT_EQ(view.layoutTree->topLevelItemCount(), 0);
    EXPECT_TRUE(a->edges.isEmpty());
    EXPECT_TRUE(c->edges.isEmpty());
    EXPECT_EQ(view.locateNode("b"), nullptr);
    // Only a and c may remain in the scene: all three edges touched b and must have left with it.
    EXPECT_EQ(view.myScene->items().size(), 2);
    // Deleting null must simply return; there is no state left to check afterwards.
    view.deleteNode(nullptr);
}

TEST(GraphWidget, DeleteKeyUnlinksAMetaboliteFirstThenRemovesIt)
{
    Compound compound("C1", "one", "C6H12O6", 0);
    // A non-zero mean m/z makes this a group that can be unlinked, so the first Delete has
    // something to take away from m.
    compound.group.meanMz = 181.07f;
    GraphWidget view;
    Node* m = view.addNode("m", &compound);
    m->nodeType = 2;
    Node* plain = view.addNode("p", nullptr);
    for (Node* n : {m, plain}) {
        // Qt ignores setSelected on a hidden item, so the node has to be shown before it is
        // selected.
        n->show();
        n->setSelected(true);
    }
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(view.locateNode("m"), m);  // unlinked, kept
    EXPECT_TRUE(compound.hasGroup);
    EXPECT_EQ(view.locateNode("p"), nullptr);
    // Selects m explicitly, so the second key press doesn't depend on what the first one did to
    // the selection. With the group gone, Delete now removes the node itself.
    m->setSelected(true);
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(view.locateNode("m"), nullptr);
}

TEST(GraphWidget, KeysRunTheirLayouts)
{
    GraphWidget view;
    view.myScene->setSceneRect(-300, -300, 600, 600);
    Node* a = view.addNode("a", nullptr);
    Node* b = view.addNode("b", nullptr);
    Edge* e = view.addEdge(a, b, "", nullptr);
    a->show();
    b->show();
    e->show();
    // Puts b off to one side, so that the centring check below tests where the layout places the
    // nodes.
    b->setPos(100, 0);
    QTest::keyClick(&view, Qt::Key_N);  // new tree layout, then the normalising zoom
    EXPECT_EQ(view.treeItems.size(), 2);
    EXPECT_NEAR(a->pos().x() + b->pos().x(), 0, 1e-3);  // centred on the origin
    QTest::keyClick(&view, Qt::Key_H);
    EXPECT_FALSE(e->isVisible());
    // Taken after the N key, which has already changed the zoom; the plus key is then measured as
    // a factor of 1.2 on that value.
    const QTransform before = view.transform();
    QTest::keyClick(&view, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(view.transform().m11(), before.m11() * 1.2);
}

TEST(GraphWidget, CtrlReleaseZoomsOtherReleasesReport)
{
    GraphWidget view;
    QSignalSpy zoom(view.myScene, &MyScene::zoomArea);
    QSignalSpy released(view.myScene, &MyScene::mouseReleased);
    QSignalSpy pressed(view.myScene, &MyScene::mousePressed);
    // Ctrl must be the sole modifier: Ctrl with Shift counts as an ordinary release and is
    // reported through mouseReleased.
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool zooms;
    } cases[] = {{Qt::ControlModifier, true}, {Qt::ControlModifier | Qt::ShiftModifier, false}, {Qt::NoModifier, false}};
    for (const Case& c : cases) {
        // These two spies start empty for each case, while pressed keeps counting and reaches 3
        // after the loop.
        zoom.clear();
        released.clear();
        QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
        press.setButton(Qt::LeftButton);
        press.setButtonDownScenePos(Qt::LeftButton, QPointF(10.5, 20.5));
        press.setScenePos(QPointF(10.5, 20.5));
        QCoreApplication::sendEvent(view.myScene, &press);
        QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
        release.setButton(Qt::LeftButton);
        release.setScenePos(QPointF(50.9, 81.2));
        release.setModifiers(c.modifiers);
        QCoreApplication::sendEvent(view.myScene, &release);
        EXPECT_EQ(zoom.count(), c.zooms ? 1 : 0) << int(c.modifiers);
        EXPECT_EQ(released.count(), c.zooms ? 0 : 1) << int(c.modifiers);
        if (c.zooms && zoom.count() == 1) {
            // The corner keeps its fraction, but the width 50.9 - 10.5 = 40.4 becomes 40 and the
            // height 81.2 - 20.5 = 60.7 becomes 60, not 61.
            EXPECT_EQ(zoom.at(0).at(0).toRectF(), QRectF(10.5, 20.5, 40, 60));  // truncated sizes
        }
    }
    EXPECT_EQ(pressed.count(), 3);
    EXPECT_EQ(view.myScene->pressPos, QPointF(10.5, 20.5));
}

TEST(GraphWidget, ScaleViewKeepsItsLimits)
{
    GraphWidget view;
    view.scaleView(0.07);  // exactly the lower limit: applied
    EXPECT_DOUBLE_EQ(view.transform().m11(), 0.07);
    // The scale is judged by its result: 0.07 * 0.5 = 0.035 lies under the limit, so the transform
    // stays as it was.
    view.scaleView(0.5);  // below: ignored
    EXPECT_DOUBLE_EQ(view.transform().m11(), 0.07);
    // Back to scale 1, so that the next factors equal the resulting scales: 101 is refused and
    // 100, the upper limit itself, is applied.
    view.resetTransform();
    view.scaleView(101);
    EXPECT_DOUBLE_EQ(view.transform().m11(), 1);
    view.scaleView(100);
    EXPECT_DOUBLE_EQ(view.transform().m11(), 100);
}

TEST(GraphWidget, SizeSlotsScaleTheirFactors)
{
    GraphWidget view;
    view.increaseNodeSize();
    view.decreaseEdgeSize();
    view.increaseLabelSize();
    EXPECT_FLOAT_EQ(view.nodeSizeFactor, 1.1f);
    EXPECT_FLOAT_EQ(view.edgeSizeFactor, 0.9f);
    EXPECT_FLOAT_EQ(view.labelSizeFactor, 1.1f);
}

TEST(GraphWidget, ClearKeepsTheBackgroundFileName)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("background.png");
    QPixmap picture(20, 10);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(file));
    GraphWidget view;
    view.setBackgroundImage(file);
    EXPECT_FALSE(view.backgroundImage.isNull());
    view.addNode("a", nullptr);
    view.clear();
    EXPECT_TRUE(view.nodes.isEmpty());
    EXPECT_TRUE(view.myScene->items().isEmpty());
    EXPECT_TRUE(view.backgroundImage.isNull());
    // Clearing drops the picture but not its name, so the name can still be asked for afterwards.
    EXPECT_EQ(view.getBackgroundImageFilename(), file);
    view.setBackgroundImage(dir.filePath("missing.png"));
    EXPECT_TRUE(view.backgroundImage.isNull());
    view.setBackgroundImage("");
    EXPECT_TRUE(view.getBackgroundImageFilename().isEmpty());
}

// A laid-out network painted by the view itself: nodes and edges reach the pixels.
TEST(GraphWidget, LaidOutNetworkPaints)
{
    GraphWidget view;
    view.resize(400, 300);
    QList<Node*> all;
    for (int i = 0; i < 7; ++i) {
        all.append(view.addNode("n" + std::to_string(i), nullptr));
        all.last()->brush = QBrush(Qt::red);
        // Builds a binary tree in which node i hangs from node (i - 1) / 2; nodes 5 and 6, for
        // example, both hang from node 2.
        if (i > 0)
            view.addEdge(all[(i - 1) / 2], all[i], "", nullptr)->show();
    }
    view.showNodes(true);
    view.showEdges(true);
    view.newLayout();
    const QImage image = view.grab().toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            red += image.pixelColor(x, y) == QColor(Qt::red);
    // Only pure red pixels are counted, so blended rims of the discs don't help to reach the bar
    // of 140.
    EXPECT_GT(red, 7 * 20);  // seven discs of several pixels each
}
