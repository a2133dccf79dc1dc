// The pathway map's measured amounts, their animation, the model file, atom
// tracing, drops and its exports.
#include "Compound.h"
#include "Database.h"
#include "Edge.h"
#include "EnzymeNode.h"
#include "GuiTest.h"
#include "FakeWindow.h"
#include "MetaboliteNode.h"
#include "MovieRecorder.h"
#include "PathwayFixture.h"
#include "PathwayWidget.h"
#include "PeakGroup.h"
#include "QProg.h"
#include "Reaction.h"
#include "TestPaths.h"
#include "mzSample.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTimerEvent>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pathwaytest::runSql;
using pathwaytest::shippedSchema;

// RXN1: A -> B, RXN2: B -> C00002 (a cofactor). The pair RP1 maps atoms of
// A and B; RP2 would carry B's atoms into the cofactor, RP9 belongs to a
// reaction that is not on the map.
const char* const kRows = R"(
INSERT INTO species VALUES ('A', 'alpha', 'C3H6O3', 0, 'test');
INSERT INTO species VALUES ('B', 'beta', 'C3H4O3', 0, 'test');
INSERT INTO species VALUES ('glc', 'glucose', 'C6H12O6', -1, 'test');
INSERT INTO species VALUES ('C00002', 'ATP', 'C10H16N5O13P3', 0, 'test');
INSERT INTO reactions VALUES ('RXN1', 'A', 'R', 1, 0, 'test');
INSERT INTO reactions VALUES ('RXN1', 'B', 'P', 1, 0, 'test');
INSERT INTO reactions VALUES ('RXN2', 'B', 'R', 1, 0, 'test');
INSERT INTO reactions VALUES ('RXN2', 'C00002', 'P', 1, 0, 'test');
INSERT INTO pathways VALUES ('P1', 'first', 'RXN1', 'test');
INSERT INTO pathways VALUES ('P1', 'first', 'RXN2', 'test');
INSERT INTO reactions_rpairs VALUES ('RXN1', 'RP1', 'A', 'B');
INSERT INTO reactions_rpairs VALUES ('RXN2', 'RP2', 'B', 'C00002');
INSERT INTO reactions_rpairs VALUES ('RXN9', 'RP9', 'A', 'B');
INSERT INTO rpairs VALUES ('RP1', 3, 5, 'C', 'C');
INSERT INTO rpairs VALUES ('RP1', 4, 7, 'O', 'O');
INSERT INTO rpairs VALUES ('RP2', 1, 1, 'C', 'C');
INSERT INTO rpairs VALUES ('RP9', 5, 1, 'C', 'C');
)";

// Gives each test a fresh database file with the shipped schema and the rows above, loaded into
// the global DB. Because DB outlives the tests, TearDown empties it so that compounds changed by
// one test don't reach the next.
class PathwayAnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file_ = dir_.file("ligand.db");
        // The script is cut at each semicolon into single statements, so no value in the rows may
        // contain one.
        runSql(file_, QString::fromStdString(shippedSchema() + kRows).split(';'));
        // The connection has to exist before loadDatabase reads from it; a failure here ends the
        // set-up and the test body doesn't run.
        ASSERT_TRUE(DB.connect(file_.string()));
        DB.loadDatabase();
    }
    void TearDown() override { DB.deleteAll(); }

    QString path(const char* name) const { return QString::fromStdString(dir_.file(name).string()); }

    kelvratest::TempDir dir_;
    std::filesystem::path file_;
};

// Sets only the sample and the top area, the measured amount the expected series below are worked
// out from.
Peak peakOf(mzSample* s, float areaTop)
{
    Peak p;
    p.sample = s;
    p.peakAreaTop = areaTop;
    return p;
}

// An area of 0 adds no peak at all, so that sample is missing from the group instead of being
// present with a zero. The mean m/z of 100 marks the group as one with data.
PeakGroup groupOf(const std::vector<mzSample*>& samples, const std::vector<float>& areas)
{
    PeakGroup g;
    g.meanMz = 100;
    for (std::size_t j = 0; j < samples.size() && j < areas.size(); ++j)
        if (areas[j] > 0)
            g.peaks.push_back(peakOf(samples[j], areas[j]));
    return g;
}

// One child group of a test case, with one area per sample. Type 5 is used for the isotope
// children, and abundance is their expected natural share.
struct Child {
    std::string tag;
    int type;
    float abundance;
    std::vector<float> areas;
};

// Samples owned by the window, in an order that differs from their sample order
std::vector<mzSample*> addSamples(FakeWindow& window, int count)
{
    // The window receives the samples from last to first, while the returned list is indexed by
    // sample order. With count 4 the window holds s3, s2, s1, s0 and the caller gets s0 to s3.
    std::vector<mzSample*> ordered(std::size_t(count), nullptr);
    for (int i = count - 1; i >= 0; --i) {
        auto* s = new mzSample;
        s->sampleName = "s" + std::to_string(i);
        s->sampleOrder = i;
        window.samples.push_back(s);
        ordered[std::size_t(i)] = s;
    }
    return ordered;
}

MetaboliteNode* shownNode(PathwayWidget& map, const QString& id, Compound* c)
{
    // The compound may be null; the tests then write the node's series by hand.
    MetaboliteNode* n = map.addCompound(id, c);
    n->show();
    return n;
}

}  // namespace

// Totals and labelled amounts from a compound's group and its child groups:
// the C12 parent child replaces the parent, isotope children are summed and
// lose their natural-abundance share, and an empty sample repeats the last.
TEST(PathwayConcentrations, ComeFromTheGroupAndItsChildren)
{
    struct Case {
        const char* what;
        std::vector<float> parent;
        std::vector<Child> children;
        std::vector<float> total;
        std::vector<float> labeled;
    };
    // In the third case, sample 0 has 10 in the parent child and 4 in the isotope child. The
    // natural share is 0.1 * (10 + 4) = 1.4, which leaves 2.6 labelled and 12.6 in total. Sample 1
    // would give 1 - 0.1 * 21, below zero, so its labelled amount is 0. In the last case the share
    // is 0.5 * (2 + 6) = 4, which leaves 6 - 4 = 2 labelled and 8 + 2 = 10 in total.
    const std::vector<Case> cases = {
        {"no children", {5, 0, 0, 7}, {}, {5, 5, 5, 7}, {0, 0, 0, 0}},
        {"leading zero stays", {0, 3, 0, 4}, {}, {0, 3, 3, 4}, {0, 0, 0, 0}},
        {"parent child and isotope",
         {1, 1, 1, 1},
         {{"C12 PARENT", 0, 0, {10, 20, 30, 40}}, {"C13-label-1", 5, 0.1f, {4, 1, 10, 0}}},
         {12.6f, 20, 36, 40},
         {2.6f, 0, 6, 0}},
        {"non-isotope child counts in the total only",
         {8, 8, 8, 8},
         {{"other", 0, 0, {2, 2, 2, 2}}, {"C13-label-1", 5, 0.5f, {6, 6, 6, 6}}},
         {10, 10, 10, 10},
         {2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        // The window is declared before the map, so it outlives the map that holds a pointer to
        // it.
        FakeWindow window;
        const std::vector<mzSample*> samples = addSamples(window, 4);
        Compound compound("X", "x", "C6H12O6", 0);
        compound.group = groupOf(samples, c.parent);
        for (const Child& child : c.children) {
            PeakGroup g = groupOf(samples, child.areas);
            g.tagString = child.tag;
            g.type = child.type;
            g.expectedAbundance = child.abundance;
            compound.group.children.push_back(g);
        }
        PathwayWidget map(&window);
        MetaboliteNode* n = shownNode(map, "X", &compound);
        // One call computes the series and also rebuilds the animation matrices, which are checked
        // below without a separate set-up call.
        map.updateCompoundConcentrations();
        ASSERT_EQ(n->concentrations.size(), 4u) << c.what;
        for (std::size_t j = 0; j < 4; ++j) {
            EXPECT_NEAR(n->concentrations[j], c.total[j], 1e-4) << c.what << " sample " << j;
            EXPECT_NEAR(n->labeledConcentrations[j], c.labeled[j], 1e-4) << c.what << " sample " << j;
        }
        EXPECT_EQ(n->initialConcentration, n->concentrations[0]);
        // the matrices hold whole numbers in sample order
        ASSERT_EQ(map.animationNodes, QList<Node*>{n});
        EXPECT_EQ(map.timerMaxSteps, 4);
        // The node keeps the exact amount while the matrix drops the fraction, so 12.6 appears as
        // 12.
        EXPECT_EQ(map.animationMatrix[0][0], std::trunc(c.total[0])) << c.what;
        // The map holds the samples sorted by their order, although the window lists them the
        // other way round.
        EXPECT_EQ(map.samples, samples);
    }
}

TEST(PathwayConcentrations, NodesWithoutDataOrSamplesKeepTheirSeries)
{
    FakeWindow window;
    // A compound without measured data: its group counts as empty, so an update must not overwrite
    // the node's series.
    Compound empty("E", "e", "CH4", 0);  // group mean m/z 0
    PathwayWidget map(&window);
    MetaboliteNode* n = shownNode(map, "E", &empty);
    n->concentrations = {3, 4};
    map.updateCompoundConcentrations();  // no sample loaded
    EXPECT_EQ(n->concentrations, (std::vector<float>{3, 4}));
    EXPECT_TRUE(map.animationNodes.isEmpty());

    addSamples(window, 2);
    // With samples loaded the matrices are built even though the compound has no data; the node
    // takes part with the series it already had.
    map.updateCompoundConcentrations();
    EXPECT_EQ(n->concentrations, (std::vector<float>{3, 4}));
    EXPECT_EQ(map.timerMaxSteps, 2);
    EXPECT_EQ(map.animationNodes, QList<Node*>{n});
}

TEST(PathwayConcentrations, MatricesTruncateAndPadAndPairwiseGivesRatios)
{
    PathwayWidget map(nullptr);
    MetaboliteNode* a = shownNode(map, "a", nullptr);
    MetaboliteNode* b = shownNode(map, "b", nullptr);
    // Truncation goes towards zero: 0.9 and -0.5 both become 0, and 7.5 becomes 7.
    a->concentrations = {0.9f, -0.5f, 7.5f};
    a->labeledConcentrations = {0, 0, 3};
    b->concentrations = {4, 6};
    b->labeledConcentrations = {1, 3};
    map.setupAnimationMatrix();
    ASSERT_EQ(map.animationNodes, (QList<Node*>{a, b}));
    EXPECT_EQ(map.animationMatrix[0], (std::vector<float>{0, 0, 7}));
    // Rows are as long as the longest series, here 3; the place that b has no value for is filled
    // with -1.
    EXPECT_EQ(map.animationMatrix[1], (std::vector<float>{4, 6, -1}));
    EXPECT_EQ(map.labeledAnimationMatrix[1], (std::vector<float>{1, 3, -1}));

    map.normalizeNodeSizes(GraphWidget::PairwiseDifferenceSize);
    // a's first total is 0: its ratio is 0 everywhere; b: 2 * 6 / 4
    EXPECT_EQ(map.animationMatrix[0], (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(map.animationMatrix[1], (std::vector<float>{3, 3, 3}));
    // Labelled amounts keep their share of each sample's original total: 1 of 4 turns the ratio 3
    // into 0.75, and 3 of 6 turns it into 1.5.
    EXPECT_EQ(map.labeledAnimationMatrix[1][0], 3 * 1 / 4.0f);
    EXPECT_EQ(map.labeledAnimationMatrix[1][1], 3 * 3 / 6.0f);
    // The ratios replaced only the matrix rows. The nodes still hold their series, so leaving
    // pairwise mode brings back the original rows, padding included.
    map.normalizeNodeSizes(GraphWidget::FixedSize);
    EXPECT_EQ(map.animationMatrix[1], (std::vector<float>{4, 6, -1}));
}

// Steps of the animation between samples, and the slider's jumps
TEST(PathwayAnimation, StepsGlideBetweenNeighbouringSamples)
{
    // Declared before the map, which keeps pointers to them, so the samples are destroyed after
    // it.
    mzSample samples[4];
    PathwayWidget map(nullptr);
    for (int i = 0; i < 4; ++i) {
        samples[i].sampleName = "sample " + std::to_string(i);
        if (i == 3)
            samples[i].sampleName = "sample <3>";  // names go to a rich-text label
        // Without a window there is no source of samples, so the test fills the list from which
        // the step titles are taken.
        map.samples.push_back(&samples[i]);
    }
    MetaboliteNode* n = shownNode(map, "a", nullptr);
    n->concentrations = {10, 30, 50, 90};
    n->labeledConcentrations = {0, 2, 4, 8};
    // The steps read the matrices, so these have to be built after the series are assigned.
    map.setupAnimationMatrix();
    QSignalSpy titles(&map, &GraphWidget::titleChanged);

    struct Step {
        float fraction;
        float total;
        float labeled;
        const char* title;
    };
    // The fraction times the number of samples gives the place in the series. 0.375 * 4 = 1.5 is
    // halfway from sample 1 to 2, so 30 and 50 give 40, titled by the sample being left. 0.875 * 4
    // = 3.5 lies past the last sample, which has no successor, so its 90 is held. -2 is treated as
    // 0.
    for (const Step& s : {Step{0.5f, 50, 4, "sample 2"}, Step{0.375f, 40, 3, "sample 1"},
                          Step{-2, 10, 0, "sample 0"}, Step{0.125f, 20, 1, "sample 0"},
                          Step{0.875f, 90, 8, "sample &lt;3&gt;"}}) {
        titles.clear();
        map.showAnimationStep(s.fraction);
        EXPECT_FLOAT_EQ(n->concentration, s.total) << s.fraction;
        EXPECT_FLOAT_EQ(n->labeledConcentration, s.labeled) << s.fraction;
        ASSERT_EQ(titles.count(), 1);
        EXPECT_EQ(titles.first().at(0).toString(), QString(s.title));
    }
    // fraction 1 and beyond leave the amounts as they are
    map.showAnimationStep(0.5f);
    map.showAnimationStep(1.5f);
    EXPECT_FLOAT_EQ(n->concentration, 50);
    // The step at 0.5 moved the amount from 90 to 50. If the step at 1.5 had set the amount again,
    // the previous one would now be 50.
    EXPECT_FLOAT_EQ(n->previousConcentration, 90);

    // slider positions: i / (n - 1) of the series, clamped to the range
    map.showSample(-3);
    EXPECT_FLOAT_EQ(n->concentration, 10);
    map.showSample(1);  // fraction 1/3: a third of the way from sample 1 to 2
    // 1/3 * 4 is about 1.33, so the amount is 30 plus a third of the 20 up to the next sample,
    // about 36.67.
    EXPECT_NEAR(n->concentration, 30 + 20 * (1.0f / 3 * 4 - 1), 1e-3);
    titles.clear();
    map.showSample(99);
    // 99 is clamped to the last position, whose fraction is 1, so the amounts stay as the jump
    // before left them; the title still changes to the last sample.
    EXPECT_NEAR(n->concentration, 30 + 20 * (1.0f / 3 * 4 - 1), 1e-3);
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.first().at(0).toString(), QStringLiteral("sample &lt;3&gt;"));
}

TEST(PathwayAnimation, TimerAdvancesAHundredthPerTickForFourSamplesAndStopsAfterOne)
{
    PathwayWidget map(nullptr);
    MetaboliteNode* n = shownNode(map, "a", nullptr);
    n->concentrations = {1, 2, 3, 4};
    map.startSimulation();
    ASSERT_NE(map.timerId, 0);
    ASSERT_NE(map.animationGauge, nullptr);
    EXPECT_TRUE(map.animationGauge->isVisible());
    // Delivers a timer event by hand, so the test runs without waiting for real time. The id is
    // read at each tick because starting and stopping change it.
    const auto tick = [&map] {
        QTimerEvent event(map.timerId);
        QApplication::sendEvent(&map, &event);
    };
    tick();
    EXPECT_NEAR(map.timerStep, 0.01, 1e-6);
    int ticks = 1;
    // The bound of 1000 ends the loop even if the timer never stops.
    while (map.timerId != 0 && ticks < 1000) {
        tick();
        ++ticks;
    }
    EXPECT_EQ(map.timerId, 0);
    // A small range, because adding 0.01 again and again in floating point may pass 1 a tick
    // earlier or later.
    EXPECT_GE(ticks, 101);
    EXPECT_LE(ticks, 103);
    EXPECT_EQ(map.timerStep, 0);
    EXPECT_FALSE(map.animationGauge->isVisible());

    // the entry toggles
    map.startSimulation();
    ASSERT_NE(map.timerId, 0);
    map.startSimulation();
    EXPECT_EQ(map.timerId, 0);

    // clearing the map stops a running animation; the next start starts one
    map.startSimulation();
    ASSERT_NE(map.timerId, 0);
    map.clear();
    EXPECT_EQ(map.timerId, 0);
    // Clearing removed the first node, so the next run needs a new one with a series of its own.
    MetaboliteNode* again = shownNode(map, "b", nullptr);
    again->concentrations = {1, 2};
    map.startSimulation();
    EXPECT_NE(map.timerId, 0);
}

// ---- the model file

TEST_F(PathwayAnimationTest, ModelFileRoundTripLowerCasesIds)
{
    PathwayWidget map(nullptr);
    ASSERT_TRUE(map.setPathway("P1"));
    Node* alpha = map.locateNode("A");
    Node* rxn = map.locateNode("RXN1");
    ASSERT_TRUE(alpha && rxn);
    alpha->setPos(120, -40);
    // The fractions and the trailing zero must survive the file: the node's own series is saved,
    // not the truncated matrix row.
    alpha->concentrations = {1.5f, 2, 0};
    alpha->labeledConcentrations = {0.25f};
    // The node's data pointer is untyped; the cast is valid because this node stands for a
    // metabolite, whose data is a compound.
    static_cast<Compound*>(alpha->data)->expectedRt = 3.25f;
    rxn->setPos(60, 10);
    // A hidden node is still written, with visible set to 0, and must come back hidden.
    map.locateNode("B")->hide();
    const QString file = path("model.xml");
    ASSERT_TRUE(map.saveModelFile(file));
    // The byte array copies the text, so the temporary string returned by readFile may go at the
    // end of this statement.
    const QByteArray text = kelvratest::readFile(dir_.file("model.xml")).c_str();
    EXPECT_TRUE(text.trimmed().startsWith("<model>")) << text.toStdString();
    EXPECT_TRUE(text.contains(R"(<species id="A" name="alpha" type="metabolite" visible="1" xcoord="120" ycoord="-40")"));
    EXPECT_TRUE(text.contains(R"(<species id="B" name="beta" type="metabolite" visible="0")"));
    // cofactor copies are not written
    EXPECT_FALSE(text.contains("<species id=\"C00002\""));

    PathwayWidget again(nullptr);
    again.loadModelFile(file);
    // Pairs each lower-cased id with its node type: 1 for reactions, 2 for metabolites and 3 for
    // cofactors.
    QStringList ids;
    for (Node* n : again.orderedNodes())
        ids << n->id + ":" + QString::number(n->nodeType);
    // the cofactor participant gets a copy of its own
    EXPECT_EQ(ids, QStringList({"a:2", "b:2", "c00002:3", "rxn1:1", "rxn2:1"}));
    Node* a = again.locateNode("a");
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(again.locateNode("b")->isVisible());
    EXPECT_EQ(a->concentrations, (std::vector<float>{1.5f, 2, 0}));
    EXPECT_EQ(a->labeledConcentrations, (std::vector<float>{0.25f}));
    // "a" is not a database id (the database has "A"): a compound of the file
    auto* c = static_cast<Compound*>(a->data);
    ASSERT_NE(c, nullptr);
    // The database lookup respects case, so the lower-cased id doesn't find A and the map makes a
    // compound from the file's attributes.
    EXPECT_NE(c, DB.findSpeciesById("A"));
    EXPECT_EQ(c->name, "alpha");
    EXPECT_EQ(c->formula, "C3H6O3");
    EXPECT_FLOAT_EQ(c->expectedRt, 3.25f);
    // the reaction's participants and edges come back
    auto* r = static_cast<Reaction*>(again.locateNode("rxn1")->data);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->reactants.size(), 1u);
    // The reaction has to refer to the very compound its node shows, not to a second copy with the
    // same id.
    EXPECT_EQ(r->reactants[0], c);
    EXPECT_EQ(again.locateNode("rxn1")->edges.size(), 2);
    // The longest series read from the file, a's three values, sets the number of steps.
    EXPECT_EQ(again.timerMaxSteps, 3);

    // saving over a file replaces it; cofactor copies are not written, so
    // the metabolites and reactions come back
    ASSERT_TRUE(again.saveModelFile(file));
    PathwayWidget third(nullptr);
    third.loadModelFile(file);
    for (int type : {1, 2}) {
        // Compares the id lists as they come, so the order of the nodes has to survive as well.
        // Cofactors have type 3 and are left out.
        QStringList before, after;
        for (Node* n : again.getNodes(type))
            before << n->id;
        for (Node* n : third.getNodes(type))
            after << n->id;
        EXPECT_EQ(after, before);
    }
}

TEST_F(PathwayAnimationTest, ChargeAndRetentionTimeChangeOnlyWhenTheFileStatesThem)
{
    struct Case {
        const char* attributes;
        int charge;
        float rt;
    };
    // The row in the database gives glc a charge of -1, and -1 is also the retention time it has
    // without a stated one. A missing attribute must keep both, and a charge of 2.7 is cut to 2.
    for (const Case& c : {Case{"", -1, -1}, Case{" charge=\"2.7\"", 2, -1}, Case{" expectedRt=\"4.5\"", -1, 4.5f}}) {
        // Loading a model file writes into the database's own compound, so the database is read
        // afresh before each case.
        DB.deleteAll();
        DB.loadDatabase();
        const std::string xml = std::string("<model><species id=\"GLC\" visible=\"1\"") + c.attributes +
                                "/></model>";
        kelvratest::writeFile(dir_.file("charge.xml"), xml);
        PathwayWidget map(nullptr);
        map.loadModelFile(path("charge.xml"));
        Compound* glc = DB.findSpeciesById("glc");
        ASSERT_NE(glc, nullptr);
        ASSERT_NE(map.locateNode("glc"), nullptr);
        // The file's GLC becomes glc, which is a database id here, so the node uses the database's
        // compound and not a new one.
        EXPECT_EQ(map.locateNode("glc")->data, glc) << c.attributes;
        EXPECT_EQ(glc->charge, c.charge) << c.attributes;
        EXPECT_FLOAT_EQ(glc->expectedRt, c.rt) << c.attributes;
    }
}

TEST_F(PathwayAnimationTest, MalformedFileKeepsWhatWasReadBeforeTheError)
{
    // The file breaks inside the tag of species Y, after X and R are complete. One of R's
    // reactants names a species that doesn't exist and has to be skipped without losing the other.
    kelvratest::writeFile(dir_.file("broken.xml"),
                          "<model>\n<species id=\"X\" visible=\"1\" xcoord=\"5\" ycoord=\"6\">"
                          "<concentration>1,,2,</concentration></species>\n"
                          "<reaction id=\"R\" visible=\"1\"><reactant id=\"x\"/><reactant id=\"nowhere\"/>"
                          "</reaction>\n<species id=\"Y\" visible=\"1\" <broken");
    PathwayWidget map(nullptr);
    map.loadModelFile(path("broken.xml"));
    Node* x = map.locateNode("x");
    Node* r = map.locateNode("r");
    ASSERT_TRUE(x && r);
    EXPECT_EQ(map.locateNode("y"), nullptr);
    // Each empty field counts as 0, including the one after the last comma, so "1,,2," gives four
    // values.
    EXPECT_EQ(x->concentrations, (std::vector<float>{1, 0, 2, 0}));
    ASSERT_EQ(r->edges.size(), 1);
    EXPECT_TRUE(r->edges[0]->isVisible());
    EXPECT_EQ(static_cast<Reaction*>(r->data)->reactants.size(), 1u);

    // a missing file leaves the map as it was
    map.loadModelFile(path("missing.xml"));
    EXPECT_EQ(map.locateNode("x"), x);
}

TEST_F(PathwayAnimationTest, BackgroundImageIsReadBesideTheModelFileAndOnlyAsAnImage)
{
    // The model file and its picture share a subfolder while the XML gives only the bare file
    // name, so the picture is found only if the name is resolved against the model file's folder.
    std::filesystem::create_directory(dir_.file("maps"));
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir_.file("maps/back.png").string())));
    kelvratest::writeFile(dir_.file("maps/notes.png"), "not a picture");
    struct Case {
        const char* filename;
        bool loaded;
    };
    for (const Case& c : {Case{"back.png", true}, Case{"notes.png", false}, Case{"missing.png", false}}) {
        kelvratest::writeFile(dir_.file("maps/m.xml"), std::string("<model><species id=\"q\" visible=\"1\"/>"
                                                                   "<backgroundImage filename=\"") +
                                                           c.filename + "\"/></model>");
        PathwayWidget map(nullptr);
        map.loadModelFile(path("maps/m.xml"));
        EXPECT_EQ(!map.backgroundImage.isNull(), c.loaded) << c.filename;
        // The name is kept only when the picture could be read; after a failed load it is empty.
        EXPECT_EQ(map.getBackgroundImageFilename().isEmpty(), !c.loaded) << c.filename;
        if (c.loaded) {
            EXPECT_EQ(map.backgroundImage.size(), QSize(8, 6));
        }
    }
}

// ---- atom tracing

TEST_F(PathwayAnimationTest, AtomsAreCarriedThroughReactantPairsOfReactionsOnTheMap)
{
    PathwayWidget map(nullptr);
    ASSERT_TRUE(map.setPathway("P1"));
    auto* a = qobject_cast<MetaboliteNode*>(map.locateNode("A"));
    auto* b = qobject_cast<MetaboliteNode*>(map.locateNode("B"));
    ASSERT_TRUE(a && b);
    Compound* ca = static_cast<Compound*>(a->data);
    Compound* cb = static_cast<Compound*>(b->data);

    // Atoms are counted from 0 here but from 1 in the rpairs rows. Atom 2 is the row's 3, whose
    // partner 5 becomes atom 4 in B.
    map.startAtomTransformationAnimation(ca, 2);
    // RXN9 is not on the map: its pair is loaded but never followed
    EXPECT_EQ(map.reactionPairs.size(), 2u);
    EXPECT_NE(map.timerId, 0);
    // Makes one step of the trace directly instead of waiting for the timer. Afterwards
    // selectedAtoms holds only the compounds reached by this step, and those are where the next
    // one starts.
    map.showAtomTrasformations();
    EXPECT_EQ(b->selectedAtom, 4);
    EXPECT_EQ(a->selectedAtom, -1);
    ASSERT_EQ(map.selectedAtoms.size(), 1u);
    EXPECT_EQ(map.selectedAtoms.begin()->first, cb);
    // from B the atom goes back to A; RP2's partner is a cofactor and is never reached
    map.showAtomTrasformations();
    EXPECT_EQ(a->selectedAtom, 2);
    ASSERT_EQ(map.selectedAtoms.size(), 1u);
    EXPECT_EQ(map.selectedAtoms.begin()->first, ca);
    // B already shows the mapped atom: it is not reached again, the trace ends
    map.showAtomTrasformations();
    EXPECT_TRUE(map.selectedAtoms.empty());

    // The same pair read backwards: atom 6 of B is the row's 7, whose partner 4 becomes atom 3 in
    // A.
    map.startAtomTransformationAnimation(cb, 6);
    EXPECT_EQ(b->selectedAtom, -1);  // a new start clears every highlight
    map.showAtomTrasformations();
    EXPECT_EQ(a->selectedAtom, 3);
    // Ends the timer that the start of the trace set going.
    map.stopSimulation();
}

TEST_F(PathwayAnimationTest, ReactionPairsOfManyReactionsAreReadInChunks)
{
    // Two full chunks and a rest of 17, so both a full query and a shorter last one are covered.
    const int count = PathwayWidget::kMaxBoundIds * 2 + 17;
    QStringList statements;
    for (int i = 0; i < count; ++i)
        statements << QString("INSERT INTO reactions_rpairs VALUES ('BIG%1', 'RPB%1', 'A', 'B')").arg(i);
    runSql(file_, statements);
    PathwayWidget map(nullptr);
    // The test owns the reactions, and the map only borrows pointers to them.
    std::vector<std::unique_ptr<Reaction>> reactions;
    for (int i = 0; i < count; ++i) {
        reactions.push_back(std::make_unique<Reaction>());
        reactions.back()->id = QString("BIG%1").arg(i).toStdString();
        map.addReaction(QString::fromStdString(reactions.back()->id), reactions.back().get());
    }
    map.getReactionPairs();
    EXPECT_EQ(map.reactionPairs.size(), std::size_t(count));
    // Locals are destroyed in reverse order, so the reactions go before the map. Clearing first
    // removes the nodes that still point to them.
    map.clear();
}

// ---- drops, keys, wheel

TEST_F(PathwayAnimationTest, DroppedCompoundRowsBecomeNodesAtTheDropPoint)
{
    PathwayWidget map(nullptr);
    map.resize(400, 300);
    map.show();
    QStandardItemModel model;
    auto* row = new QStandardItem(QStringLiteral("beta"));
    // The user role holds the name of the database the compound comes from. The second row has
    // none and therefore can't be resolved.
    row->setData(QStringLiteral("test"), Qt::UserRole);
    model.appendRow(row);
    model.appendRow(new QStandardItem(QStringLiteral("lonely")));
    // Plays a whole drag: the enter event has to be accepted before the drop is sent. The data
    // comes from the model itself, so it has the format that Qt's item views produce.
    const auto drop = [&](const QModelIndexList& rows, QPoint at) {
        // mimeData hands the object to the caller; it is declared before the events, so it lives
        // longer than they do.
        std::unique_ptr<QMimeData> mime(model.mimeData(rows));
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(map.viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(map.viewport(), &event);
    };
    drop({model.index(1, 0)}, QPoint(50, 50));
    EXPECT_TRUE(map.nodes.isEmpty());

    drop({model.index(0, 0)}, QPoint(100, 120));
    // The node goes by the name in the dropped row, while its data is the database compound with
    // id B.
    Node* beta = map.locateNode("beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->data, DB.findSpeciesById("B"));
    EXPECT_TRUE(beta->isVisible());
    const QPointF first = beta->pos();
    drop({model.index(0, 0)}, QPoint(200, 60));
    // Dropping the same compound again moves its node to the new point instead of adding a second
    // one.
    EXPECT_EQ(map.locateNode("beta"), beta);
    EXPECT_NE(beta->pos(), first);
    EXPECT_EQ(map.nodes.size(), 1);

    // a drag of anything else is refused
    QMimeData text;
    text.setText(QStringLiteral("beta"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Starts out refused, so the check also holds when the handler leaves the event untouched.
    enter.setAccepted(false);
    QApplication::sendEvent(map.viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(PathwayAnimationTest, WheelZoomsUnlessNodesAreSelected)
{
    PathwayWidget map(nullptr);
    ASSERT_TRUE(map.setPathway("P1"));
    const qreal before = map.transform().m11();
    // One notch backwards enlarges the map by the square root of 2, about 1.41.
    QWheelEvent back(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(map.viewport(), &back);
    EXPECT_NEAR(map.transform().m11(), before * std::sqrt(2.0), 1e-9);
    // Qt ignores setSelected unless the item has this flag, so it is set first.
    map.locateNode("A")->setFlag(QGraphicsItem::ItemIsSelectable);
    map.locateNode("A")->setSelected(true);
    // The first notch has already changed the scale, so the comparison starts from here.
    const qreal zoomed = map.transform().m11();
    QApplication::sendEvent(map.viewport(), &back);
    EXPECT_EQ(map.transform().m11(), zoomed);
}

TEST_F(PathwayAnimationTest, KeysClearTheMapAndHideMetabolitesWithoutData)
{
    PathwayWidget map(nullptr);
    // Sends the key straight to the map, so it needs neither focus nor a visible window.
    const auto press = [&map](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&map, &event);
    };
    press(Qt::Key_C);  // an empty map stays empty
    EXPECT_TRUE(map.nodes.isEmpty());
    ASSERT_TRUE(map.setPathway("P1"));
    press(Qt::Key_H);  // no compound has data: the metabolites go, and every edge
    EXPECT_FALSE(map.locateNode("A")->isVisible());
    EXPECT_FALSE(map.locateNode("B")->isVisible());
    for (Node* n : map.orderedNodes())
        for (Edge* e : std::as_const(n->edges))
            EXPECT_FALSE(e->isVisible());
    press(Qt::Key_C);
    EXPECT_TRUE(map.nodes.isEmpty());
}

// ---- exports

TEST_F(PathwayAnimationTest, PdfExportWritesAPdfFile)
{
    PathwayWidget map(nullptr);
    ASSERT_TRUE(map.setPathway("P1"));
    map.resize(300, 200);
    ASSERT_TRUE(map.exportPDF(path("map.pdf")));
    // A PDF file begins with these four characters, so this shows that a document was written and
    // not just an empty file.
    EXPECT_EQ(kelvratest::readFile(dir_.file("map.pdf")).substr(0, 4), "%PDF");
    // The target folder doesn't exist; the export has to report that instead of claiming success.
    EXPECT_FALSE(map.exportPDF(path("no/such/folder/map.pdf")));
}

TEST(PathwaySpreadsheet, ReadsEveryLineAndChangesNothing)
{
    kelvratest::TempDir dir;
    kelvratest::writeFile(dir.file("t.csv"), "a,b,,c\n1,2\n");
    PathwayWidget map(nullptr);
    // The result is the number of lines read, whatever their number of fields; a file that can't
    // be opened gives -1.
    EXPECT_EQ(map.loadSpreadsheet(QString::fromStdString(dir.file("t.csv").string())), 2);
    EXPECT_EQ(map.loadSpreadsheet(QString::fromStdString(dir.file("none.csv").string())), -1);
    EXPECT_TRUE(map.nodes.isEmpty());
}
