#include "BackgroundPeakUpdate.h"
#include "Compound.h"
#include "Database.h"
#include "Edge.h"
#include "EnzymeNode.h"
#include "GuiTest.h"
#include "MetaboliteNode.h"
#include "PathwayFixture.h"
#include "ForceLayout.h"
#include "PathwayWidget.h"
#include "TinyPlot.h"
#include "BarPlot.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace {

using pathwaytest::runSql;
using pathwaytest::shippedSchema;

void runScript(const std::filesystem::path& file, const std::string& sql)
{
    runSql(file, QString::fromStdString(sql).split(';'));
}

// Species, reactions and pathways of the fixture:
//   RXN1: alpha + ATP -> beta + water    (ATP is C00002, water is written c00001)
//   RXN2: beta + ATP -> gamma
//   RXN3: products only
//   P1 lists RXN1 and P2, P2 lists RXN2 and P1: sub-pathways in a cycle
//   PL: RXNL: l1 + l3 -> l2 + l4 for the stored-layout cases
const char* const kRows = R"(
INSERT INTO species VALUES ('A', 'alpha', 'C3H6O3', 0, 'test');
INSERT INTO species VALUES ('B', 'beta', 'C3H4O3', 0, 'test');
INSERT INTO species VALUES ('C', 'gamma', 'C2H4O2', 0, 'test');
INSERT INTO species VALUES ('C00002', 'ATP', 'C10H16N5O13P3', 0, 'test');
INSERT INTO species VALUES ('c00001', 'water', 'H2O', 0, 'test');
INSERT INTO species VALUES ('L1', 'l1', 'CH4', 0, 'test');
INSERT INTO species VALUES ('L2', 'l2', 'CH4', 0, 'test');
INSERT INTO species VALUES ('L3', 'l3', 'CH4', 0, 'test');
INSERT INTO species VALUES ('L4', 'l4', 'CH4', 0, 'test');
INSERT INTO reactions VALUES ('RXN1', 'A', 'R', 1, 0, 'test');
INSERT INTO reactions VALUES ('RXN1', 'C00002', 'R', 1, 0, 'test');
INSERT INTO reactions VALUES ('RXN1', 'B', 'P', 1, 0, 'test');
INSERT INTO reactions VALUES ('RXN1', 'c00001', 'P', 1, 0, 'test');
INSERT INTO reactions VALUES ('RXN2', 'B', 'R', 1, 1, 'test');
INSERT INTO reactions VALUES ('RXN2', 'C00002', 'R', 1, 1, 'test');
INSERT INTO reactions VALUES ('RXN2', 'C', 'P', 1, 1, 'test');
INSERT INTO reactions VALUES ('RXN3', 'C', 'P', 1, 0, 'test');
INSERT INTO reactions VALUES ('RXNL', 'L1', 'R', 1, 0, 'test');
INSERT INTO reactions VALUES ('RXNL', 'L3', 'R', 1, 0, 'test');
INSERT INTO reactions VALUES ('RXNL', 'L2', 'P', 1, 0, 'test');
INSERT INTO reactions VALUES ('RXNL', 'L4', 'P', 1, 0, 'test');
INSERT INTO pathways VALUES ('P1', 'first', 'RXN1', 'test');
INSERT INTO pathways VALUES ('P1', 'first', 'P2', 'test');
INSERT INTO pathways VALUES ('P2', 'second', 'RXN2', 'test');
INSERT INTO pathways VALUES ('P2', 'second', 'P1', 'test');
INSERT INTO pathways VALUES ('P3', 'one-sided', 'RXN3', 'test');
INSERT INTO pathways VALUES ('PL', 'stored', 'RXNL', 'test');
)";

using Rows = std::map<std::string, QPointF>;

class PathwayMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file_ = dir_.file("ligand.db");
        runScript(file_, shippedSchema() + kRows + extraRows());
        ASSERT_TRUE(DB.connect(file_.string()));
        DB.loadDatabase();
    }
    void TearDown() override { DB.deleteAll(); }
    virtual std::string extraRows() const { return {}; }

    static QSqlQuery select(const char* sql, const QString& pathwayId)
    {
        QSqlQuery query(DB.ligandDB);
        query.prepare(sql);
        query.addBindValue(pathwayId);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        return query;
    }
    // The stored layout of a pathway, by species id
    Rows storedLayout(const QString& pathwayId) const
    {
        Rows rows;
        QSqlQuery query = select("select species_id, x, y from pathways_layout where pathway_id = ?", pathwayId);
        while (query.next()) {
            const std::string id = query.value(0).toString().toStdString();
            EXPECT_EQ(rows.count(id), 0u) << "stored twice: " << id;
            rows[id] = QPointF(query.value(1).toDouble(), query.value(2).toDouble());
        }
        return rows;
    }
    QStringList storedReactions(const QString& pathwayId) const
    {
        QStringList ids;
        QSqlQuery query = select("select reaction_id from pathways where pathway_id = ? order by reaction_id", pathwayId);
        while (query.next())
            ids << query.value(0).toString();
        return ids;
    }
    void storeLayout(const QString& pathwayId, const Rows& rows)
    {
        QStringList statements;
        for (const auto& [id, p] : rows)
            statements << QString("INSERT INTO pathways_layout VALUES ('%1', '%2', %3, %4)")
                              .arg(pathwayId, QString::fromStdString(id))
                              .arg(p.x(), 0, 'g', 17)
                              .arg(p.y(), 0, 'g', 17);
        runSql(file_, statements);
    }
    static Rows positions(const PathwayWidget& map)
    {
        Rows rows;
        for (Node* n : map.orderedNodes())
            rows[n->id.toStdString()] = n->pos();
        return rows;
    }

    kelvratest::TempDir dir_;
    std::filesystem::path file_;
};

// Showing a stored layout ends with the view's normalising zoom, which moves
// every shown node by one shift and one uniform scale: the stored geometry is
// kept, the coordinates are not. The transform is fitted on two nodes.
struct Normalisation {
    double scale = 1;
    QPointF shift;
    QPointF operator()(const QPointF& stored) const { return shift + scale * stored; }
};

Normalisation fitted(const QPointF& stored1, const QPointF& shown1, const QPointF& stored2, const QPointF& shown2)
{
    const QPointF ds = stored2 - stored1;
    const QPointF dp = shown2 - shown1;
    Normalisation n;
    n.scale = std::hypot(dp.x(), dp.y()) / std::hypot(ds.x(), ds.y());
    n.shift = shown1 - n.scale * stored1;
    return n;
}

// Every visible node of the map stands where the stored rows put it, up to the
// normalisation; rows of hidden nodes are not checked
void expectStoredGeometry(const PathwayWidget& map, const Rows& stored, const char* a, const char* b)
{
    const Node* na = map.locateNode(a);
    const Node* nb = map.locateNode(b);
    ASSERT_TRUE(na && nb);
    const Normalisation normalise = fitted(stored.at(a), na->pos(), stored.at(b), nb->pos());
    for (const auto& [id, p] : stored) {
        const Node* n = map.locateNode(QString::fromStdString(id));
        ASSERT_NE(n, nullptr) << id;
        if (!n->isVisible())
            continue;
        EXPECT_NEAR(n->x(), normalise(p).x(), 1e-3) << id;
        EXPECT_NEAR(n->y(), normalise(p).y(), 1e-3) << id;
    }
}

QStringList nodeIds(const PathwayWidget& map, int nodeType)
{
    QStringList ids;
    for (Node* n : map.getNodes(nodeType))
        ids << n->id;
    return ids;
}

QList<MetaboliteNode*> sceneCopies(PathwayWidget& map, const QString& id)
{
    QList<MetaboliteNode*> copies;
    for (QGraphicsItem* item : map.myScene->items())
        if (auto* n = qobject_cast<MetaboliteNode*>(qgraphicsitem_cast<Node*>(item)); n && n->id == id)
            copies << n;
    return copies;
}

}  // namespace

TEST_F(PathwayMapTest, SubPathwayCycleIsExpandedOnce)
{
    EXPECT_EQ(PathwayWidget::expandPathwayReactionIds("P1"), QStringList({"RXN1", "P2", "RXN2", "P1"}));
    PathwayWidget map(nullptr);
    ASSERT_TRUE(map.setPathway("P1"));
    EXPECT_EQ(map.currentPathwayId(), "P1");
    EXPECT_EQ(nodeIds(map, 1), QStringList({"RXN1", "RXN2"}));
    EXPECT_EQ(nodeIds(map, 2), QStringList({"A", "B", "C"}));
    // beta is one node shared by both reactions
    Node* beta = map.locateNode("B");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->edges.size(), 2);
    EXPECT_TRUE(beta->isVisible());
}

TEST_F(PathwayMapTest, CofactorsGetACopyPerReactionAndStayHiddenUntilShown)
{
    PathwayWidget map(nullptr);
    EXPECT_TRUE(map.isCofactor("c00001"));
    EXPECT_TRUE(map.isCofactor("C00002"));
    EXPECT_FALSE(map.isCofactor("C00012"));
    ASSERT_TRUE(map.setPathway("P1"));
    EXPECT_EQ(nodeIds(map, 3), QStringList({"C00002", "c00001"}));
    const QList<MetaboliteNode*> atp = sceneCopies(map, "C00002");
    ASSERT_EQ(atp.size(), 2);
    for (MetaboliteNode* copy : atp) {
        EXPECT_EQ(copy->nodeType, 3);
        EXPECT_EQ(copy->edges.size(), 1);
        EXPECT_FALSE(copy->isVisible());
    }
    QStringList notes{atp[0]->edges[0]->note, atp[1]->edges[0]->note};
    notes.sort();
    EXPECT_EQ(notes, QStringList({"RXN1", "RXN2"}));
    EXPECT_EQ(sceneCopies(map, "c00001").size(), 1);

    map.showCofactors(true);
    // each copy sits on the small circle beside its own reaction
    for (MetaboliteNode* copy : atp) {
        EXPECT_TRUE(copy->isVisible());
        auto* reaction = static_cast<EnzymeNode*>(copy->edges[0]->destNode());
        reaction->placeCofactors();
        const QPointF centre = reaction->pos() + QPointF(reaction->boundingRect().width() / 2 + 10, 0);
        const QPointF offset = copy->pos() - centre;
        EXPECT_NEAR(std::hypot(offset.x(), offset.y()), 30.0, 1e-3);
    }
}

TEST_F(PathwayMapTest, OneSidedReactionsMakeNoNode)
{
    PathwayWidget map(nullptr);
    EXPECT_TRUE(map.setPathway("P3"));
    EXPECT_TRUE(map.nodes.isEmpty());
    EXPECT_FALSE(map.setPathway("NOPE"));
    EXPECT_EQ(map.currentPathwayId(), "P3");
    EXPECT_FALSE(map.setPathway(""));
}

TEST_F(PathwayMapTest, ShowingTheSamePathwayAgainKeepsTheMap)
{
    PathwayWidget map(nullptr);
    ASSERT_TRUE(map.setPathway("P1"));
    Node* alpha = map.locateNode("A");
    alpha->setPos(33, 44);
    EXPECT_TRUE(map.setPathway("P1"));
    EXPECT_EQ(map.locateNode("A"), alpha);
    EXPECT_EQ(alpha->pos(), QPointF(33, 44));
    // after clearing, the same id is still "shown": the map stays empty
    map.clear();
    EXPECT_TRUE(map.setPathway("P1"));
    EXPECT_TRUE(map.nodes.isEmpty());
}

TEST_F(PathwayMapTest, HideEmptyHidesMetabolitesWithoutDataAndTheirEdges)
{
    PathwayWidget map(nullptr);
    ASSERT_TRUE(map.setPathway("P1"));
    Compound* beta = DB.findSpeciesById("B");
    ASSERT_NE(beta, nullptr);
    beta->group.meanMz = 89.02f;
    map.hideEmpty();
    for (const char* id : {"A", "C"}) {
        Node* n = map.locateNode(id);
        EXPECT_FALSE(n->isVisible()) << id;
        for (Edge* e : n->edges)
            EXPECT_FALSE(e->isVisible()) << id;
    }
    EXPECT_TRUE(map.locateNode("B")->isVisible());
    EXPECT_TRUE(map.locateNode("RXN1")->isVisible());
    EXPECT_TRUE(map.locateNode("RXN2")->isVisible());
    beta->group.meanMz = 0;
}

// The small plot shows the amounts of the pressed metabolite across the
// samples and outlives a change of map; "Show Bar Plots" puts a bar chart on
// every metabolite that has a peak group, and on no other.
TEST_F(PathwayMapTest, SmallPlotAndBarPlotsOfTheMetabolites)
{
    PathwayWidget map(nullptr);
    map.resize(600, 400);
    ASSERT_TRUE(map.setPathway("P1"));
    ASSERT_NE(map.tinyPlot, nullptr);
    EXPECT_FALSE(map.tinyPlot->isVisible());
    Node* beta = map.locateNode("B");
    Node* alpha = map.locateNode("A");
    ASSERT_TRUE(beta && alpha);
    beta->concentrations = {10, 40, 25};
    emit beta->nodePressed(beta);
    EXPECT_EQ(map.tinyPlot->scene(), map.scene());
    EXPECT_TRUE(map.tinyPlot->isVisible());
    ASSERT_EQ(map.tinyPlot->data.size(), 1u);
    EXPECT_EQ(map.tinyPlot->data.front().size(), 3u);
    EXPECT_EQ(map.tinyPlot->title, beta->label);
    // A node without amounts hides it
    emit alpha->nodePressed(alpha);
    EXPECT_FALSE(map.tinyPlot->isVisible());
    // The animation moves its marker
    emit beta->nodePressed(beta);
    map.showAnimationStep(0.5f);
    EXPECT_FLOAT_EQ(map.tinyPlot->currentX, 0.5f);

    Compound* compound = DB.findSpeciesById("B");
    ASSERT_NE(compound, nullptr);
    compound->group.meanMz = 89.02f;
    map.showBarPlots(true);
    map.grab();  // the charts are made as the nodes paint
    auto barPlotOf = [](Node* n) { return static_cast<MetaboliteNode*>(n)->barPlot; };
    ASSERT_NE(barPlotOf(beta), nullptr);
    EXPECT_TRUE(barPlotOf(beta)->isVisible());
    EXPECT_EQ(barPlotOf(beta)->parentItem(), beta);
    EXPECT_EQ(barPlotOf(alpha), nullptr);
    map.showBarPlots(false);
    map.grab();
    EXPECT_FALSE(barPlotOf(beta)->isVisible());
    compound->group.meanMz = 0;

    // Another map: the plot survives the clearing, out of the scene until pressed again
    TinyPlot* plot = map.tinyPlot.get();
    map.clear();
    EXPECT_EQ(map.tinyPlot.get(), plot);
    EXPECT_EQ(plot->scene(), nullptr);
}

// The stored positions of the fixture's layout pathway and where each node
// ends: l1 and l2 stored, l3 without a row, l4 stored at the origin, the
// reaction placed from the neighbours it can count.
TEST_F(PathwayMapTest, LoadLayoutPlacesReactionsFromNeighboursAndHidesNodesAtTheOrigin)
{
    storeLayout("PL", {{"L1", {10.7, 20.2}}, {"L2", {31.5, -4.9}}, {"L4", {0, 0}}});
    PathwayWidget map(nullptr);
    ASSERT_TRUE(map.setPathway("PL"));
    // sums truncated after each addition: x 10 then 41, y 20 then 15
    expectStoredGeometry(map, {{"L1", {10.7f, 20.2f}}, {"L2", {31.5f, -4.9f}}, {"RXNL", {21, 8}}}, "L1", "L2");
    EXPECT_TRUE(map.locateNode("RXNL")->isVisible());
    EXPECT_EQ(map.locateNode("L1")->layoutMark, 1);
    EXPECT_EQ(map.locateNode("RXNL")->layoutMark, -1);  // placed, not read
    // without a row, and stored at the origin: hidden at the origin
    for (const char* id : {"L3", "L4"}) {
        EXPECT_EQ(map.locateNode(id)->pos(), QPointF(0, 0)) << id;
        EXPECT_FALSE(map.locateNode(id)->isVisible()) << id;
    }
}

TEST_F(PathwayMapTest, StoredRowsMatchingNoNodeStillCountAsALayout)
{
    storeLayout("PL", {{"elsewhere", {5, 5}}});
    PathwayWidget map(nullptr);
    ASSERT_TRUE(map.setPathway("PL"));
    ASSERT_EQ(map.nodes.size(), 5);
    for (Node* n : map.orderedNodes()) {
        EXPECT_EQ(n->pos(), QPointF(0, 0)) << n->id.toStdString();
        EXPECT_FALSE(n->isVisible()) << n->id.toStdString();
    }
}

TEST_F(PathwayMapTest, SaveTwiceKeepsOneSetOfRowsAndLoadRestoresEveryNode)
{
    Rows saved;
    {
        PathwayWidget map(nullptr);
        map.showCofactors(true);
        ASSERT_TRUE(map.setPathway("P1"));
        map.locateNode("A")->setPos(-40, 12.5);
        ASSERT_TRUE(map.saveLayout());
        map.locateNode("A")->setPos(-44, 13.25);
        ASSERT_TRUE(map.saveLayout());
        saved = positions(map);
    }
    // every node of the hash under its key, cofactors included, once
    EXPECT_EQ(storedLayout("P1"), saved);
    EXPECT_EQ(saved.at("A"), QPointF(-44, 13.25));
    EXPECT_TRUE(saved.count("C00002"));
    EXPECT_TRUE(storedReactions("P1").contains("RXN1"));  // the database's rows, untouched
    EXPECT_EQ(storedReactions("P1").size(), 2);

    PathwayWidget again(nullptr);
    ASSERT_TRUE(again.setPathway("P1"));
    expectStoredGeometry(again, saved, "A", "C");
    // the cofactor's row is found under the same key (hidden, as cofactors are by default)
    EXPECT_EQ(again.locateNode("C00002")->layoutMark, 1);
}

// A statement that fails half way through a save leaves what was stored before.
TEST_F(PathwayMapTest, FailedSaveRollsBackEveryRow)
{
    PathwayWidget map(nullptr);
    ASSERT_TRUE(map.setPathway("P1"));
    map.locateNode("B")->setPos(70, 80);
    ASSERT_TRUE(map.saveLayout());
    const Rows before = storedLayout("P1");
    ASSERT_EQ(before.at("B"), QPointF(70, 80));

    runSql(file_, {"CREATE TRIGGER no_beta BEFORE INSERT ON pathways_layout WHEN NEW.species_id = 'B' "
                   "BEGIN SELECT RAISE(ABORT, 'beta refused'); END"});
    map.locateNode("A")->setPos(1, 2);
    map.locateNode("B")->setPos(3, 4);
    EXPECT_FALSE(map.saveLayout());
    EXPECT_EQ(storedLayout("P1"), before);
    // the connection is usable again: no transaction was left open
    EXPECT_TRUE(DB.ligandDB.transaction());
    DB.ligandDB.rollback();
}

TEST_F(PathwayMapTest, EmptyPathwayIdTouchesNothing)
{
    PathwayWidget map(nullptr);
    EXPECT_FALSE(map.saveLayout());
    EXPECT_FALSE(map.loadLayout(""));
    EXPECT_TRUE(storedLayout("").empty());
}

// One compound taking part in 25 reactions: hub -> product i.
class PathwayHubTest : public PathwayMapTest {
protected:
    std::string extraRows() const override
    {
        std::string rows = "INSERT INTO species VALUES ('HUB', 'hub', 'C6H12O6', 0, 'test');\n";
        for (int i = 1; i <= 25; ++i) {
            char id[8];
            std::snprintf(id, sizeof id, "%02d", i);
            rows += std::string("INSERT INTO species VALUES ('X") + id + "', 'x" + id + "', 'CH4', 0, 'test');\n";
            rows += std::string("INSERT INTO reactions VALUES ('RXNH") + id + "', 'HUB', 'R', 1, 0, 'test');\n";
            rows += std::string("INSERT INTO reactions VALUES ('RXNH") + id + "', 'X" + id + "', 'P', 1, 0, 'test');\n";
        }
        return rows;
    }
};

TEST_F(PathwayHubTest, CompoundContributesItsFirstTwentyReactions)
{
    Compound* hub = DB.findSpeciesById("HUB");
    ASSERT_NE(hub, nullptr);
    ASSERT_EQ(hub->reactions.size(), 25u);
    const QStringList ids = PathwayWidget::getCompoundReactionIds(hub);
    ASSERT_EQ(ids.size(), 20);
    EXPECT_EQ(ids.front(), "RXNH01");
    EXPECT_EQ(ids.back(), "RXNH20");
    EXPECT_TRUE(PathwayWidget::getCompoundReactionIds(nullptr).isEmpty());

    PathwayWidget map(nullptr);
    map.setCompound(hub);
    EXPECT_EQ(map.currentPathwayId(), "CUSTOM_hub");
    EXPECT_EQ(map.focusedCompound, hub);
    EXPECT_EQ(map.getNodes(1).size(), 20);
    EXPECT_EQ(map.locateNode("HUB")->edges.size(), 20);
    EXPECT_EQ(map.locateNode("X21"), nullptr);

    // growing the map around the hub adds nothing beyond the same twenty
    map.expandOnCompound(hub);
    EXPECT_EQ(map.getNodes(1).size(), 20);
}

TEST_F(PathwayHubTest, CustomPathwayIsStoredAndShownAgainFromTheDatabase)
{
    Compound* hub = DB.findSpeciesById("HUB");
    ASSERT_NE(hub, nullptr);
    Rows saved;
    {
        PathwayWidget map(nullptr);
        map.setCompound(hub);
        ASSERT_TRUE(map.saveLayout());
        ASSERT_TRUE(map.saveLayout());
        saved = positions(map);
    }
    const QStringList reactions = storedReactions("CUSTOM_hub");
    ASSERT_EQ(reactions.size(), 20);
    EXPECT_EQ(reactions.front(), "RXNH01");
    EXPECT_EQ(storedLayout("CUSTOM_hub"), saved);

    PathwayWidget again(nullptr);
    again.setCompound(hub);
    EXPECT_EQ(again.currentPathwayId(), "CUSTOM_hub");
    EXPECT_EQ(again.focusedCompound, nullptr);  // shown as a stored pathway
    expectStoredGeometry(again, saved, "X01", "X02");
    for (Node* n : again.orderedNodes())
        EXPECT_TRUE(n->isVisible()) << n->id.toStdString();
}

TEST_F(PathwayHubTest, FailedCustomSaveKeepsLayoutAndReactionRows)
{
    Compound* hub = DB.findSpeciesById("HUB");
    ASSERT_NE(hub, nullptr);
    PathwayWidget map(nullptr);
    map.setCompound(hub);
    ASSERT_TRUE(map.saveLayout());
    const Rows layout = storedLayout("CUSTOM_hub");
    const QStringList reactions = storedReactions("CUSTOM_hub");
    ASSERT_EQ(reactions.size(), 20);

    runSql(file_, {"CREATE TRIGGER no_tenth BEFORE INSERT ON pathways WHEN NEW.reaction_id = 'RXNH10' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END"});
    map.locateNode("HUB")->setPos(123, 456);
    EXPECT_FALSE(map.saveLayout());
    EXPECT_EQ(storedLayout("CUSTOM_hub"), layout);
    EXPECT_EQ(storedReactions("CUSTOM_hub"), reactions);
}

// Glycolysis of our shipped database, drawn by the map itself.
TEST(PathwayMapPicture, GlycolysisFromTheShippedDatabase)
{
    const auto shipped = kelvratest::buildDir() / "ligand.db";
    if (!std::filesystem::exists(shipped))
        GTEST_SKIP() << "no ligand.db in " << kelvratest::buildDir();
    kelvratest::TempDir dir;
    const auto copy = dir.file("ligand.db");
    std::filesystem::copy_file(shipped, copy);
    ASSERT_TRUE(DB.connect(copy.string()));
    DB.loadDatabase();
    {
        PathwayWidget map(nullptr);
        map.resize(900, 700);
        ASSERT_TRUE(map.setPathway("KP0001"));
        EXPECT_EQ(map.getNodes(1).size(), 11);
        map.showEnzymes(true);
        map.resetZoom();
        // Nodes and labels apart: no two boxes on the map overlap
        {
            ForceNetwork net;
            std::vector<NodeBox> boxes;
            for (QGraphicsItem* item : map.myScene->items()) {
                if (item->type() != Node::Type || !item->isVisible())
                    continue;
                net.addNode(float(item->pos().x()), float(item->pos().y()));
                boxes.push_back(GraphWidget::mapBox(static_cast<const Node*>(item)));
            }
            EXPECT_GT(net.size(), 11);
            EXPECT_EQ(countOverlappingBoxes(net, boxes), 0);
        }
        const QImage image = map.grab().toImage();
        int gray = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                gray += c.red() == c.green() && c.green() == c.blue() && c.red() > 60 && c.red() < 200;
            }
        EXPECT_GT(gray, 500);  // metabolite discs without data are gray
        const QString folder = qEnvironmentVariable("KELVRA_PICTURE_DIR");
        EXPECT_TRUE(image.save(folder.isEmpty() ? QString::fromStdString(dir.file("glycolysis.png").string())
                                                : QDir(folder).filePath("glycolysis.png")));
    }
    DB.deleteAll();
}

namespace {

// A detection job that runs until it is asked to stop, then notes that it ended.
class StoppableJob : public BackgroundPeakUpdate {
public:
    explicit StoppableJob(std::atomic_bool& ended) : BackgroundPeakUpdate(nullptr), ended_(ended) {}
    std::atomic_bool started{false};

protected:
    void run() override
    {
        started = true;
        while (!stopped)
            QThread::msleep(1);
        ended_ = true;
    }

private:
    std::atomic_bool& ended_;
};

}  // namespace

TEST(PathwayMapThreads, DestroyingTheMapStopsTheJobAndWaitsForIt)
{
    std::atomic_bool ended{false};
    {
        PathwayWidget map(nullptr);
        auto* job = new StoppableJob(ended);
        map.workerThread.reset(job);
        job->start();
        while (!job->started)
            QThread::msleep(1);
        EXPECT_TRUE(job->isRunning());
    }
    EXPECT_TRUE(ended);
}
